// The decompressed copy of a data file: the input's bytes as the source of the data-file
// conversion, taken up as the conversion panel does and copied with its compressed blocks
// expanded. Whatever its block headers, lengths and ZIP members say, the copy neither crashes
// nor asks for room beyond what the file and the block limit allow, and leaves no file open.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "common/alloc.h"
#include "fuzz/fuzz_support.h"
#include "tests/app/support/wfx_conversion_panel_model.h"

namespace {

size_t input_size = 0;

// No buffer of the copy may be larger than the largest expanded block, nor a piece of the
// file larger than the file.
bool refuse_beyond_limit(std::string_view site, size_t bytes, void*) {
  if (site == "conversion data buffer" && bytes > std::max<size_t>(tpxm::kMaxExpandedBlock, input_size)) {
    std::fprintf(stderr, "fuzz: %zu bytes asked for the copy\n", bytes);
    std::abort();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  static const bool once = [] {
    error_dat = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    conv_panel = tpxm_test::make_wfx_conversion_panel();
    (void)qd::alloc_test::set_seam({&refuse_beyond_limit, nullptr});
    return true;
  }();
  if (!once || conv_panel <= 0) std::abort();
  const qd_fuzz::Run run;
  input_size = size;
  const std::string source = qd_fuzz::run_path("src.wfx");
  if (!qd_fuzz::write_input(source, data, size)) std::abort();
  file_format = kConvFormatDecompressed;
  d_fname_ext = ".wfx";
  std::snprintf(wfx_fname, sizeof wfx_fname, "%s", source.c_str());
  select_conv_source_file(0);
  (void)decompress_wfx_file();
  // What the inspection left goes with the input.
  update_conv_file_list(1);
  file_info_reset();
  (void)plat::ui::reset_text_box(conv_panel, kCwFileInfo, "");
  return 0;
}
