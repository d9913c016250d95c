// The data-file conversion's source taken up from a fuzz input as the conversion panel does:
// the program's state as after start (so no input's path depends on the inputs before it),
// reports to neither screen nor file, an empty registry for the panel's destination history,
// and one model panel for every input, as the program keeps its panel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/program_state.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "fuzz/fuzz_support.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/wfx_conversion_panel_model.h"

namespace qd_fuzz {

class ConversionSource {
 public:
  // Writes the input as "src.wfx" of the input's folder and makes it the current source.
  ConversionSource(const uint8_t* data, size_t size, const std::string& messages) {
    using namespace tpxm;
    program_state_reset();
    error_dat = messages;
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    std::error_code ec;
    for (const auto h : {plat::registry::Hive::kUser, plat::registry::Hive::kMachine}) {
      plat::registry::set_hive_dir(h, registry_folder());
      std::filesystem::remove(plat::registry::hive_file(h), ec);
    }
    static const int panel = tpxm_test::make_wfx_conversion_panel();
    if (panel <= 0) std::abort();
    panel_ = panel;
    conv_panel = panel;
    const std::string source = run_path("src.wfx");
    if (!write_input(source, data, size)) std::abort();
    std::snprintf(wfx_fname, sizeof wfx_fname, "%s", source.c_str());
  }
  // What the input took goes with it.
  ~ConversionSource() {
    tpxm::program_state_reset();
    (void)plat::ui::reset_text_box(panel_, tpxm::kCwFileInfo, "");
    (void)plat::ui::clear_list_ctrl(panel_, tpxm::kCwDestHistory);
  }
  ConversionSource(const ConversionSource&) = delete;
  ConversionSource& operator=(const ConversionSource&) = delete;

  // The file information read and the blocks listed, as the panel's choice of the file does.
  void select() const { tpxm::select_conv_source_file(0); }

 private:
  int panel_ = 0;
};

}  // namespace qd_fuzz
