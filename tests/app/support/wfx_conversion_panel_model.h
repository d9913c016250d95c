// Test support: a model of the data-file conversion panel with its controls 2 to 30, for the
// file choice and the decompression until the panel itself is built.
#pragma once

#include "app/conversion/wfx_conversion_panel.h"
#include "platform/ui/ui.h"

namespace tpxm_test {

// A new top-level panel whose controls 2 to 30 are of the kinds the file choice writes.
inline int make_wfx_conversion_panel() {
  namespace ui = plat::ui;
  using namespace tpxm;
  const int panel = ui::new_panel(0, "Convert data files", 0, 0, 600, 800);
  const auto type_of = [](int id) {
    switch (id) {
      case kCwSourceName: case kCwDestName: return ui::ControlType::kString;
      case kCwFileList: case kCwBlockList: return ui::ControlType::kListBox;
      case kCwFileCount: case kCwBlockCount: return ui::ControlType::kNumeric;
      case kCwFileInfo: return ui::ControlType::kTextBox;
      case kCwListSwitch: return ui::ControlType::kToggleButton;
      case kCwRange: case kCwDestHistory: return ui::ControlType::kRing;
      case kCwProgress: return ui::ControlType::kSlide;
      case kCwDestExists: return ui::ControlType::kTextMessage;
      default: return ui::ControlType::kCommandButton;
    }
  };
  for (int id = 0; panel > 0 && id >= 0 && id < kCwDestExists;) id = ui::new_ctrl(panel, type_of(id + 1), "", 0, 0);
  return panel;
}

}  // namespace tpxm_test
