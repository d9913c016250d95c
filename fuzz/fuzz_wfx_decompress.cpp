// The decompressed copy of a data file: the input's bytes as the source of the data-file
// conversion, taken up as the conversion panel does and copied with its compressed blocks
// expanded. Whatever its block headers, lengths and ZIP members say, the copy neither crashes
// nor asks for room beyond what the file and the block limit allow, and leaves no file open.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/program_state.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "common/alloc.h"
#include "fuzz/fuzz_conversion_source.h"
#include "fuzz/fuzz_support.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/wfx_conversion_panel_model.h"

namespace {

size_t input_size = 0;

// No buffer of the copy may be larger than its piece of 1 MiB or what deflate can make of the
// whole input.
bool refuse_beyond_limit(std::string_view site, size_t bytes, void*) {
  if (site == "conversion data buffer" && bytes > (size_t{1} << 20) + 1032 * input_size) {
    std::fprintf(stderr, "fuzz: %zu bytes asked for the copy\n", bytes);
    std::abort();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  static const std::string messages = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
  const qd_fuzz::Run run;
  const qd_fuzz::ConversionSource source(data, size, messages);
  (void)qd::alloc_test::set_seam({&refuse_beyond_limit, nullptr});
  input_size = size;
  file_format = kConvFormatDecompressed;
  d_fname_ext = ".wfx";
  source.select();
  (void)decompress_wfx_file();
  (void)qd::alloc_test::set_seam({});
  return 0;
}
