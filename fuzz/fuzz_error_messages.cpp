// Message files: the lookup of ids (the file's own and fixed ones) and the checked formatting of
// each found text with arguments of every kind.
#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/error_report.h"
#include "app/shell/shutdown.h"
#include "app/shell/startup.h"
#include "fuzz/fuzz_support.h"

// The target runs without the program's start-up and never reports fatally.
void tpxm::shutdown() {}

namespace {

void format_all(const std::string& format) {
  using tpxm::make_error_arg;
  const std::vector<std::vector<tpxm::ErrorArg>> lists = {
      {},
      {make_error_arg("text")},
      {make_error_arg(-42), make_error_arg("text"), make_error_arg(3.5)},
      {make_error_arg('c'), make_error_arg(uint64_t{1} << 63), make_error_arg(-1e300),
       make_error_arg(int64_t{-1} << 63)},
  };
  for (const auto& args : lists) {
    std::string out;
    (void)tpxm::format_message(format, args, &out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  tpxm::error_dat = in.path();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // the input's first word as an id, beside ids of the installed file
  const std::string first = bytes.substr(0, bytes.find_first_of(" \t\r\n"));
  for (const std::string& id : {std::string("NOT_ALLOC"), std::string("LOAD_PANEL"),
                                std::string("MAIN_F_NOCONFIG"), std::string("A"), first}) {
    std::string format, message;
    if (tpxm::search_error_id(id, &format, &message) != '0') format_all(format);
  }
  // the whole input as a format
  format_all(bytes.substr(0, 2048));
  return 0;
}
