// The data-file exports over any container: the input's bytes as the source of the data-file
// conversion, taken up as the conversion panel does, every block chosen, and exported as an
// ASCII table (with and without the setup text), as EI files and as FCS correlogram files.
// Whatever its block headers, lengths and descriptions say, the block reader and the
// exporters read nothing outside their buffers, ask for no room beyond the limit below, and
// leave no file open.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/conversion/data_file_export.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/shell/app_attr.h"
#include "common/alloc.h"
#include "fuzz/fuzz_conversion_source.h"

namespace {

// Block lengths come from the file's own headers; a buffer larger than this is refused, as
// memory that cannot be had is (it also bounds the EI files of one input).
constexpr size_t kMaxBuffer = size_t{64} << 10;

bool refuse_large(std::string_view, size_t bytes, void*) { return bytes > kMaxBuffer; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  static const std::string messages = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
  const qd_fuzz::Run run;
  const qd_fuzz::ConversionSource source(data, size, messages);
  (void)qd::alloc_test::set_seam({&refuse_large, nullptr});
  source.select();
  if (sel_block != nullptr) {
    std::fill(sel_block->begin(), sel_block->end(), 1);
    ctotal = c_file_total;
  }
  dfile_dir = qd_fuzz::run_path("");
  ascii_separator = ",";
  columns = uint16_t(1 + size % 9);
  const struct {
    int32_t format;
    const char* dest;
  } targets[] = {{0, "out.asc"}, {1, "setup.asc"}, {2, "out.eai"}, {4, "out.fcs"}};
  for (const auto& t : targets) {
    file_format = t.format;
    std::snprintf(d_fname, sizeof d_fname, "%s", qd_fuzz::run_path(t.dest).c_str());
    if (convert_file() < 0) std::abort();
  }
  (void)qd::alloc_test::set_seam({});
  return 0;
}
