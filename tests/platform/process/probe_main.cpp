// A program for the process tests: writes its arguments after the first, one per line, into the
// file the first names (through a temporary file renamed into place, so a reader sees all or
// nothing), then ends, or with the last argument "--stay" waits up to 30 s to be ended.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  const std::string tmp = out + ".TMP";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return 3;
  for (int i = 2; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), out.c_str()) != 0) return 4;
  if (argc > 2 && std::strcmp(argv[argc - 1], "--stay") == 0)
    for (int i = 0; i < 300; ++i) ::usleep(100000);
  return 0;
}
