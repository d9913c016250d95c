// Popups of the program when it runs without its windows. Nobody can answer them, so each takes
// its cancel or escape choice, as without an operator anywhere; and since nobody sees them
// either, each one, with its title, its text and the answer taken, is written to standard error
// and to the error output file.
#pragma once

#include <string>

#include "platform/ui/ui.h"

namespace tpxm {

// 1 when the program runs without its windows (set at program start).
extern int headless;

// The answer a popup takes without an operator, and the text of that answer ("Cancel", "OK").
plat::ui::PopupAnswer unanswered(const plat::ui::PopupRequest& r, std::string* answer_text);

// One line of the log: `Popup "<title>": <text, its line ends as blanks> (answered "<answer>")`.
std::string popup_log_line(const plat::ui::PopupRequest& r, const std::string& answer_text);

// The responder of a program without windows: every popup answered as `unanswered` says and
// logged as described above. The idle waits are those of the model alone.
class HeadlessPopupLog final : public plat::ui::Responder {
 public:
  plat::ui::PopupAnswer popup(const plat::ui::PopupRequest& r) override;
  bool progress(int dialog, std::string_view title, int percent) override;
  bool idle(double seconds) override;
  bool font(const plat::ui::PopupRequest& r, plat::ui::FontChoice* font) override;
  int print_dialog(const plat::ui::PopupRequest& r) override;
};

// Installs the program's headless responder and sets `headless`.
void install_headless_popup_log();
// Back to the state after load: the model's own responder, `headless` 0.
void headless_popups_reset();

}  // namespace tpxm
