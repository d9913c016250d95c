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
  static const std::string hive = qd_fuzz::registry_folder();
  const qd_fuzz::Run run;
  // The program's state as after start, so that no input's path depends on the inputs before
  // it; then what this target keeps for every input.
  program_state_reset();
  error_dat = messages;
  errmsg_to_screen = 0;
  errmsg_to_file = 0;
  // the destination history of the panel goes to a registry of this run, empty for each input
  std::error_code ec;
  plat::registry::set_hive_dir(plat::registry::Hive::kUser, hive);
  plat::registry::set_hive_dir(plat::registry::Hive::kMachine, hive);
  for (const auto h : {plat::registry::Hive::kUser, plat::registry::Hive::kMachine})
    std::filesystem::remove(plat::registry::hive_file(h), ec);
  (void)qd::alloc_test::set_seam({&refuse_beyond_limit, nullptr});
  // one model panel for every input, as the program keeps its panel
  static const int panel = tpxm_test::make_wfx_conversion_panel();
  if (panel <= 0) std::abort();
  conv_panel = panel;
  input_size = size;
  const std::string source = qd_fuzz::run_path("src.wfx");
  if (!qd_fuzz::write_input(source, data, size)) std::abort();
  file_format = kConvFormatDecompressed;
  d_fname_ext = ".wfx";
  std::snprintf(wfx_fname, sizeof wfx_fname, "%s", source.c_str());
  select_conv_source_file(0);
  (void)decompress_wfx_file();
  // What the input took goes with it.
  (void)qd::alloc_test::set_seam({});
  program_state_reset();
  (void)plat::ui::reset_text_box(panel, kCwFileInfo, "");
  (void)plat::ui::clear_list_ctrl(panel, kCwDestHistory);
  return 0;
}
