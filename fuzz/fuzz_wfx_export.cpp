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
#include <filesystem>
#include <string>
#include <string_view>

#include "app/conversion/data_file_export.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/program_state.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "common/alloc.h"
#include "fuzz/fuzz_support.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/wfx_conversion_panel_model.h"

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
  program_state_reset();
  error_dat = messages;
  errmsg_to_screen = 0;
  errmsg_to_file = 0;
  // the destination history of the panel goes to a registry of this run, empty for each input
  std::error_code ec;
  for (const auto h : {plat::registry::Hive::kUser, plat::registry::Hive::kMachine}) {
    plat::registry::set_hive_dir(h, qd_fuzz::registry_folder());
    std::filesystem::remove(plat::registry::hive_file(h), ec);
  }
  // the file information reads the blocks for a panel that shows it, one for every input
  static const int panel = tpxm_test::make_wfx_conversion_panel();
  if (panel <= 0) std::abort();
  conv_panel = panel;
  (void)qd::alloc_test::set_seam({&refuse_large, nullptr});
  const std::string source = qd_fuzz::run_path("src.wfx");
  if (!qd_fuzz::write_input(source, data, size)) std::abort();
  std::snprintf(wfx_fname, sizeof wfx_fname, "%s", source.c_str());
  select_conv_source_file(0);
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
  program_state_reset();
  (void)plat::ui::reset_text_box(panel, kCwFileInfo, "");
  (void)plat::ui::clear_list_ctrl(panel, kCwDestHistory);
  return 0;
}
