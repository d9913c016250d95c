// Parameter files: tag test, section search, every value type, and a rewrite with comments.
#include <cstdint>
#include <cstdio>

#include "common/param_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/fs/fs.h"

namespace {

// The tables pair up by index, and the id in the loop below indexes both: id 4 reads CFD_LIMIT_LOW
// as type 'F'. A new key needs its type at the same place; the assertion catches a difference in
// length but not in order.
const char* const kKeys[] = {"SIMULATION", "PCI_BUS_NO", "PCI_CARD_NO", "MODE", "CFD_LIMIT_LOW",
                             "UNIT", "SCAN_SIZE_X", "ADDRESS", "FLAG"};
constexpr char kTypes[] = {'B', 'I', 'U', 'L', 'F', 'S', 'D', 'X', 'C'};
static_assert(std::size(kKeys) == std::size(kTypes));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Run must come before the input file, because its constructor empties the folder the input is
  // written to.
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  qd::check_if_valid(in.path(), "TPXM");

  FILE* src = plat::fs::open_stream(in.path(), "rb");
  if (src == nullptr) return 0;
  FILE* dst = std::fopen("/dev/null", "wb");
  for (const char* section : {"TPX_BASE", "TPX_MODULE"}) {
    qd::parset set;
    if (qd::create_parset(&set, int32_t(std::size(kKeys)), kKeys) != 0) break;
    set.section = section;
    const int32_t pos = qd::get_section_pos(src, &set);
    for (int32_t id = 0; id < set.no_of_keys; ++id) {
      union {
        int32_t i;
        uint32_t u;
        float f;
        double d;
        char c;
        char s[qd::kParLineBuf];
      } value{};
      // A key that is not read as 1 is never rewritten, so the writer only gets a value the reader
      // filled under the same type.
      if (qd::get_parameter(src, &set, pos, id, &value, kTypes[id]) == 1 && dst != nullptr) {
        char line[qd::kParLineBuf];
        qd::WriteModifiedParToFile(src, &set, pos, id, &value, kTypes[id], line, dst, 1);
      }
    }
    qd::free_parset(&set);
  }
  if (dst != nullptr) std::fclose(dst);
  // The stream must be closed before the function returns, since Run's destructor aborts on a
  // memory file left open.
  std::fclose(src);
  return 0;
}
