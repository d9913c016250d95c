// The popup of a step-motor library error, with the choice to take a controller that another
// program holds or whose EEPROM is damaged.
#include <array>

#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

int manage_mtr_error(int16_t code) {
  std::array<char, 1001> text{};
  (void)MTR_get_error_string(code, text.data(), static_cast<int16_t>(text.size()));
  const int cursor = ui::get_mouse_cursor();
  ui::set_mouse_cursor(ui::kMouseNormal);
  // -21: held by another program; -24: a damaged EEPROM
  const bool can_force = code == -21 || code == -24;
  const int button = ui::generic_message_popup("Warning", text.data(), "Cancel",
                                               can_force ? "Force Use" : "", "", 1, 1, 1);
  ui::set_mouse_cursor(cursor);
  return can_force && button == 2 ? 1 : 0;
}

}  // namespace tpxm
