// Popups, dialogs, progress dialogs and modal panels, all answered through the responder.
#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::find_panel;
using detail::notify;
using detail::state;

namespace {

// Without a view nobody can answer: every popup takes its cancel or escape choice.
class HeadlessResponder final : public Responder {
 public:
  // Generic buttons count from 1, so without an escape button the first one is taken. Other kinds
  // get a default-constructed answer.
  PopupAnswer popup(const PopupRequest& r) override {
    if (r.kind == PopupKind::kGeneric) return {r.escape_button > 0 ? r.escape_button : 1, {}};
    return {};
  }
  bool progress(int, std::string_view, int) override { return false; }
  // Waits on the clock's deferred calls, so timed work can go on without a view. The result is
  // false whatever the wait returned.
  bool idle(double seconds) override {
    (void)wait_for_deferred_call(seconds);
    return false;
  }
};

HeadlessResponder g_headless;
// Never null: set_responder() puts g_headless back when given nullptr, so the callers here use it
// unchecked.
Responder* g_responder = &g_headless;

// Tells the observers which kind of popup is coming before the responder is asked, since the
// answer may take long. The font and print popups don't pass through here, as they call other
// responder methods, and send the same notice themselves.
PopupAnswer ask(const PopupRequest& r) {
  notify(ChangeKind::kPopup, 0, static_cast<int>(r.kind));
  return g_responder->popup(r);
}

// The result of a file or directory selection: an error, 0 for nothing chosen, or 1 (existing)
// and 2 (new) with the path; anything else counts as nothing chosen.
int chosen_path(PopupAnswer a, std::string* path) {
  if (a.result < 0) return a.result;
  // `path` is left alone on every result but 1 and 2, so a caller's earlier value survives a
  // cancelled selection.
  if (a.result == 0 || a.result > 2) return 0;
  *path = std::move(a.text);
  return a.result;
}

// Progress dialogs hold their label (1), bar (2) and cancel button (3).
constexpr int kProgressBar = 2;

// Only marks the dialog; it closes nothing. The caller learns of the click from its next
// update_progress_dialog(), which returns 1 from then on because nothing here clears the mark.
// Events other than a commit are ignored, as are panels not registered as progress dialogs.
int progress_cancel(int panel, int, int event, void*, int, int) {
  auto& dialogs = state().progress_dialogs;
  if (const auto it = dialogs.find(panel); it != dialogs.end() && event == kEventCommit)
    it->second.cancelled = true;
  return 0;
}

}  // namespace

namespace detail {
Responder& responder() { return *g_responder; }
}  // namespace detail

void set_responder(Responder* r) { g_responder = r != nullptr ? r : &g_headless; }

// Nobody to answer: the font popup and the print dialog are cancelled.
bool Responder::font(const PopupRequest&, FontChoice*) { return false; }
int Responder::print_dialog(const PopupRequest&) { return kPrintCancelled; }

PopupAnswer ScriptedResponder::popup(const PopupRequest& r) {
  // Logged before the answer is looked up, so a popup shows in the log even when the script has
  // run out.
  shown_.push_back(r);
  // A message has only its OK: it is logged but takes no answer from the script.
  if (answers_.empty() || r.kind == PopupKind::kMessage) return g_headless.popup(r);
  PopupAnswer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

bool ScriptedResponder::progress(int, std::string_view, int percent) {
  // A negative cancel_at_ means no cancelling. With 50, a call at 49 goes on, while 50 and each
  // higher percentage ask to cancel.
  return cancel_at_ >= 0 && percent >= cancel_at_;
}

void ScriptedResponder::answer_font(const FontChoice& f) { fonts_.push_back(f); }

// Fonts have a queue of their own, so answers scripted for other popups are neither used up nor
// put out of step. The scripted choice replaces the whole of *font, and an empty queue cancels.
bool ScriptedResponder::font(const PopupRequest& r, FontChoice* font) {
  shown_.push_back(r);
  if (fonts_.empty()) return false;
  *font = std::move(fonts_.front());
  fonts_.pop_front();
  return true;
}

int ScriptedResponder::print_dialog(const PopupRequest& r) {
  shown_.push_back(r);
  if (prints_.empty()) return kPrintCancelled;
  const int result = prints_.front();
  prints_.pop_front();
  return result;
}

bool ScriptedResponder::idle(double seconds) {
  if (actions_.empty()) {
    (void)wait_for_deferred_call(seconds);
    return false;
  }
  // The action leaves the queue before it runs: one that waits in turn and gets back to idle()
  // then takes the next action instead of itself. One action runs per call.
  Action a = std::move(actions_.front());
  actions_.pop_front();
  a();
  return true;
}

PopupAnswer show_popup(const PopupRequest& r) { return ask(r); }

int message_popup(std::string_view title, std::string_view text) {
  PopupRequest r;
  r.kind = PopupKind::kMessage;
  r.title = title;
  r.text = text;
  (void)ask(r);
  return 0;
}

int confirm_popup(std::string_view title, std::string_view text) {
  PopupRequest r;
  r.kind = PopupKind::kConfirm;
  r.title = title;
  r.text = text;
  return ask(r).result != 0 ? 1 : 0;
}

// Returns the number of the chosen button, counted from 1, and never 0. Numbers outside the
// buttons really shown are replaced before the responder sees them, so a responder can rely on
// focus and enter naming a button.
int generic_message_popup(std::string_view title, std::string_view text, std::string_view b1,
                          std::string_view b2, std::string_view b3, int focus, int enter,
                          int escape) {
  PopupRequest r;
  r.kind = PopupKind::kGeneric;
  r.title = title;
  r.text = text;
  for (const std::string_view b : {b1, b2, b3}) {
    // The first empty label ends the list: "Yes", "", "No" gives one button. The button numbers
    // thus stay equal to the argument positions.
    if (b.empty()) break;
    r.buttons.emplace_back(b);
  }
  if (r.buttons.empty()) r.buttons.emplace_back("OK");
  const int n = static_cast<int>(r.buttons.size());
  const auto in_range = [n](int b) { return b >= 1 && b <= n; };
  // With two buttons, focus 5, enter 0 and escape 3 become focus 1, enter 1 (taken from focus) and
  // escape 0, which stands for no escape button. An answer of 7 then yields button 1.
  r.focus_button = in_range(focus) ? focus : 1;
  r.enter_button = in_range(enter) ? enter : r.focus_button;
  r.escape_button = in_range(escape) ? escape : 0;
  const int answer = ask(r).result;
  // An answer that names no button counts as the escape button (or the first).
  if (in_range(answer)) return answer;
  return r.escape_button > 0 ? r.escape_button : 1;
}

// `reply` goes in as the default text and comes out as the answer. It changes only when the result
// is 1.
int prompt_popup(std::string_view title, std::string_view text, std::string* reply, int max_len) {
  if (reply == nullptr || max_len < 0) return kErrBadArgument;
  PopupRequest r;
  r.kind = PopupKind::kPrompt;
  r.title = title;
  r.text = text;
  r.default_text = *reply;
  r.max_reply = max_len;
  PopupAnswer a = ask(r);
  if (a.result != 1) return 0;
  // Enforced here too, since a responder need not keep to max_reply. The length counts bytes, and
  // 0 means no limit: with max_len 3, "abcd" becomes "abc".
  if (max_len > 0 && static_cast<int>(a.text.size()) > max_len) a.text.resize(static_cast<size_t>(max_len));
  *reply = std::move(a.text);
  return 1;
}

int file_select_popup(const PopupRequest& req, std::string* path) {
  if (path == nullptr) return kErrBadArgument;
  // Works on a copy, so the caller may leave `kind` unset and its request stays as it was.
  PopupRequest r = req;
  r.kind = PopupKind::kFileSelect;
  return chosen_path(ask(r), path);
}

int multi_file_select_popup(const PopupRequest& req, std::vector<std::string>* paths) {
  if (paths == nullptr) return kErrBadArgument;
  PopupRequest r = req;
  r.kind = PopupKind::kFileSelect;
  r.multiple = true;
  const PopupAnswer a = ask(r);
  if (a.result < 0) return a.result;
  if (a.result != 1) return 0;
  std::vector<std::string> chosen;
  size_t start = 0;
  // Splits the answer at newlines and drops empty pieces: "a\n\nb" gives "a" and "b". The `<=`
  // lets the last piece through without a closing newline; an empty text runs the loop once and
  // adds nothing, which ends as nothing chosen.
  while (start <= a.text.size()) {
    size_t end = a.text.find('\n', start);
    if (end == std::string::npos) end = a.text.size();
    if (end > start) chosen.emplace_back(a.text.substr(start, end - start));
    start = end + 1;
  }
  if (chosen.empty()) return 0;
  *paths = std::move(chosen);
  return 1;
}

int dir_select_popup(std::string_view default_dir, std::string_view title, bool allow_cancel,
                     bool allow_make_dir, std::string* path) {
  if (path == nullptr) return kErrBadArgument;
  PopupRequest r;
  r.kind = PopupKind::kDirSelect;
  r.title = title;
  r.default_dir = default_dir;
  r.allow_cancel = allow_cancel;
  r.allow_make_dir = allow_make_dir;
  return chosen_path(ask(r), path);
}

void add_file_popup_dir(std::string_view dir) {
  auto& dirs = state().popup_dirs;
  // A directory already listed keeps its place, so the order is that of first use.
  if (std::ranges::find(dirs, dir) == dirs.end()) dirs.emplace_back(dir);
}

const std::vector<std::string>& file_popup_dirs() { return state().popup_dirs; }

// Returns the panel handle, which is also the key of the dialog's state. The label must be created
// before the bar, because update_progress_dialog() addresses the bar by the fixed number
// kProgressBar.
int create_progress_dialog(std::string_view title, std::string_view label, bool modal,
                           std::string_view cancel_text) {
  const int panel = detail::create_panel(0, title, 200, 300, 90, 360);
  const int text = new_ctrl(panel, ControlType::kTextMessage, "", 10, 10);
  (void)set_ctrl_val(panel, text, std::string(label));
  const int bar = new_ctrl(panel, ControlType::kSlide, "", 35, 10);
  (void)set_ctrl_attr(panel, bar, kAttrMinValue, 0.0);
  (void)set_ctrl_attr(panel, bar, kAttrMaxValue, 100.0);
  (void)set_ctrl_attr(panel, bar, kAttrCtrlMode, kModeIndicator);
  // Without a cancel text there is no button, yet the responder's progress() can still cancel the
  // dialog.
  if (!cancel_text.empty()) {
    const int cancel = new_ctrl(panel, ControlType::kCommandButton, cancel_text, 60, 140);
    (void)install_ctrl_callback(panel, cancel, progress_cancel, nullptr);
  }
  // Registered before the panel is shown and observers are told, so that an update or a cancel
  // click finds the entry. A reused handle starts with fresh state.
  state().progress_dialogs[panel] = {};
  (void)display_panel(panel);
  if (modal) (void)install_popup(panel);
  notify(ChangeKind::kProgress, panel);
  return panel;
}

int update_progress_dialog(int dialog, int percent, bool process_events) {
  auto& dialogs = state().progress_dialogs;
  auto it = dialogs.find(dialog);
  if (it == dialogs.end()) return kErrBadPanel;
  // Out-of-range values are pulled to the ends of the bar: 150 counts as 100, -5 as 0.
  percent = std::clamp(percent, 0, 100);
  it->second.percent = percent;
  (void)set_ctrl_val(dialog, kProgressBar, percent);
  notify(ChangeKind::kProgress, dialog);
  // Lets a click on the cancel button reach progress_cancel() within this very call, so it shows
  // in the result below.
  if (process_events) (void)process_system_events();
  std::string title;
  (void)get_panel_attr(dialog, kAttrTitle, &title);
  const bool asked = g_responder->progress(dialog, title, percent);
  it = state().progress_dialogs.find(dialog);   // the events may have discarded it
  if (it == state().progress_dialogs.end()) return kErrBadPanel;
  if (asked) it->second.cancelled = true;
  return it->second.cancelled ? 1 : 0;
}

int discard_progress_dialog(int dialog) {
  // Keeps this call from discarding an ordinary panel whose handle is passed by mistake.
  if (state().progress_dialogs.count(dialog) == 0) return kErrBadPanel;
  return discard_panel(dialog);
}

int install_popup(int panel) {
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  auto& popups = state().popups;
  // A panel is in the stack at most once. Installing it again moves it to the top: with 3 and 5
  // installed, installing 3 leaves 5, 3.
  std::erase(popups, panel);
  popups.push_back(panel);
  (void)display_panel(panel);
  notify(ChangeKind::kPopup, panel);
  return kOk;
}

int remove_popup(int panel) {
  auto& popups = state().popups;
  if (popups.empty()) return kErrNotPopup;
  // 0 stands for the top popup. It is resolved first, as the steps below need the real handle. A
  // named panel may also lie deeper in the stack.
  if (panel == 0) panel = popups.back();
  if (std::ranges::find(popups, panel) == popups.end()) return kErrNotPopup;
  std::erase(popups, panel);
  // Commits still queued for the panel go with it; otherwise get_user_event() would report a
  // control of a popup already taken down.
  std::erase_if(state().user_events, [panel](const auto& e) { return e.first == panel; });
  (void)hide_panel(panel);
  notify(ChangeKind::kPopup, panel);
  return kOk;
}

int top_popup() { return state().popups.empty() ? 0 : state().popups.back(); }

int get_user_event(bool wait, int* panel, int* ctrl) {
  if (panel == nullptr || ctrl == nullptr) return kErrBadArgument;
  // While someone waits without a popup, commits anywhere are queued for it.
  struct Waiting {
    Waiting() { ++state().user_event_waiters; }
    ~Waiting() { --state().user_event_waiters; }
  } waiting;
  // Queued events are handed out first, oldest first. Only with an empty queue are system events
  // processed, which may fill it, and then the queue is looked at again. Without `wait` one such
  // round is all; with it, wait_step() runs between rounds and any result but kOk ends the wait
  // and is returned. The outputs are set only when the result is 1.
  while (true) {
    auto& events = state().user_events;
    if (!events.empty()) {
      *panel = events.front().first;
      *ctrl = events.front().second;
      events.pop_front();
      return 1;
    }
    if (process_system_events() > 0 && !state().user_events.empty()) continue;
    if (!state().user_events.empty()) continue;
    if (!wait) return 0;
    if (const int rc = detail::wait_step(); rc != kOk) return rc;
  }
}

// Looks at the queue as it stands: no events are processed and the entry stays for
// get_user_event().
int peek_user_event(int* panel, int* ctrl) {
  if (panel == nullptr || ctrl == nullptr) return kErrBadArgument;
  const auto& events = state().user_events;
  if (events.empty()) return 0;
  *panel = events.front().first;
  *ctrl = events.front().second;
  return 1;
}

int font_select_popup(std::string_view title, std::string_view sample, int min_size,
                      int max_size, FontChoice* font) {
  if (font == nullptr || min_size < 1 || max_size < min_size) return kErrBadArgument;
  PopupRequest r;
  r.kind = PopupKind::kFont;
  r.title = title;
  r.text = sample;
  notify(ChangeKind::kPopup, 0, static_cast<int>(r.kind));
  // The responder edits a copy, so a cancelled popup leaves the caller's font untouched.
  FontChoice chosen = *font;
  if (!g_responder->font(r, &chosen)) return 0;
  // The responder isn't told the limits, so they are applied afterwards: with 8 to 72, a choice of
  // 100 becomes 72.
  chosen.point_size = std::clamp(chosen.point_size, min_size, max_size);
  *font = std::move(chosen);
  return 1;
}

int print_dialog_popup(std::string_view title, std::string_view target) {
  PopupRequest r;
  r.kind = PopupKind::kPrint;
  r.title = title;
  r.default_spec = target;
  notify(ChangeKind::kPopup, 0, static_cast<int>(r.kind));
  // Any result but kOk, errors included, is reported as cancelled.
  return g_responder->print_dialog(r) == kOk ? kOk : kPrintCancelled;
}

}  // namespace plat::ui
