// The popup log of the program without its windows.
#include "app/shell/headless_popups.h"

#include <cstdio>

#include "app/shell/error_report.h"

namespace tpxm {

int headless = 0;

namespace {

namespace ui = plat::ui;

// Lives as long as the program, since set_responder is given its address.
HeadlessPopupLog g_log;

// The line to standard error and to the error output file; a line that cannot be written
// loses nothing the program needs.
void log_popup(const ui::PopupRequest& r, const std::string& answer_text) {
  const std::string line = popup_log_line(r, answer_text);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  (void)append_error_output(line);
}

}  // namespace

// Buttons count from 1, so the text is at index result - 1. Escape button 2 of "Yes", "No" gives
// result 2 and the text "No"; without an escape button the first one is taken. The other kinds
// keep the result a new PopupAnswer starts with and set only the text.
ui::PopupAnswer unanswered(const ui::PopupRequest& r, std::string* answer_text) {
  ui::PopupAnswer a;
  switch (r.kind) {
    case ui::PopupKind::kGeneric: {
      a.result = r.escape_button > 0 ? r.escape_button : 1;
      const size_t k = static_cast<size_t>(a.result - 1);
      *answer_text = k < r.buttons.size() ? r.buttons[k] : "OK";
      break;
    }
    case ui::PopupKind::kMessage: *answer_text = "OK"; break;
    case ui::PopupKind::kConfirm: *answer_text = "No"; break;
    default: *answer_text = "Cancel"; break;
  }
  return a;
}

// A message " Disk\nfull" titled "Save" becomes: Popup "Save": Disk full (answered "OK"). Only
// leading blanks are cut, and a final line end stays as a blank.
std::string popup_log_line(const ui::PopupRequest& r, const std::string& answer_text) {
  std::string text;
  for (const char c : r.text) text += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
  // the report popups lead their text with blanks
  const size_t first = text.find_first_not_of(' ');
  // A text of blanks alone has no first character to start from, and substr would throw on npos.
  text = first == std::string::npos ? std::string() : text.substr(first);
  return "Popup \"" + r.title + "\": " + text + " (answered \"" + answer_text + "\")";
}

ui::PopupAnswer HeadlessPopupLog::popup(const ui::PopupRequest& r) {
  std::string answer;
  const ui::PopupAnswer a = unanswered(r, &answer);
  log_popup(r, answer);
  return a;
}

bool HeadlessPopupLog::progress(int, std::string_view, int) { return false; }

// Still runs the model's deferred calls while waiting.
bool HeadlessPopupLog::idle(double seconds) {
  (void)ui::wait_for_deferred_call(seconds);
  return false;
}

bool HeadlessPopupLog::font(const ui::PopupRequest& r, ui::FontChoice*) {
  log_popup(r, "Cancel");
  return false;
}

int HeadlessPopupLog::print_dialog(const ui::PopupRequest& r) {
  log_popup(r, "Cancel");
  return ui::kPrintCancelled;
}

void install_headless_popup_log() {
  headless = 1;
  ui::set_responder(&g_log);
}

void headless_popups_reset() {
  headless = 0;
  ui::set_responder(nullptr);
}

}  // namespace tpxm
