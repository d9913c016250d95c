// Writes the C++ header of constants of one panel file: uir_header_gen <panel file> <header>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/ui.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: uir_header_gen <panel file> <header>\n");
    return 2;
  }
  std::string in = argv[1];
  // A bare name would be looked up in the panel directory; the tool reads the file it is given.
  if (in.find('/') == std::string::npos) in = "./" + in;
  std::vector<plat::ui::FileConstant> constants;
  if (const int rc = plat::ui::panel_file_constants(in, &constants); rc != plat::ui::kOk) {
    std::fprintf(stderr, "uir_header_gen: %s: %s\n", argv[1], std::string(plat::ui::error_text(rc)).c_str());
    return 1;
  }
  const std::string file = std::filesystem::path(in).filename().string();
  std::string text = "// Constants of the panel file " + file +
                     ": panel numbers, control ids and menu ids.\n"
                     "// Generated at build time from the panel file; edit that file instead.\n"
                     "#pragma once\n\n";
  for (const auto& c : constants) text += "inline constexpr int " + c.name + " = " + std::to_string(c.value) + ";\n";
  // Written beside the target and renamed over it, so a failed run leaves no cut header.
  const std::string out = argv[2];
  const std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
      std::fprintf(stderr, "uir_header_gen: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "uir_header_gen: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    std::filesystem::remove(tmp, ec);
    return 1;
  }
  return 0;
}
