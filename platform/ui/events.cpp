// Event delivery: callbacks, the operator's actions, the queue, timers and the loop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::Control;
using detail::find_ctrl;
using detail::find_panel;
using detail::Panel;
using detail::state;
using CT = ControlType;

namespace {

// Deferred calls posted by other threads wait here until the loop takes them over; the rest of
// the model belongs to the user-interface thread alone.
struct Inbox {
  std::mutex mu;
  std::condition_variable posted;
  std::vector<detail::QueuedEvent> calls;
  std::atomic<DeferredWakeup> wakeup{nullptr};
  std::atomic<int> sources{0};     // input sources open on other threads
} g_inbox;

// How long a loop without timers idles at a time while an input source is open.
constexpr double kSourceIdle = 0.1;
// The real pause of an idle step under a fake clock: short, but no spinning.
constexpr auto kFakeIdlePause = std::chrono::milliseconds(1);

void take_inbox() {
  std::lock_guard lock(g_inbox.mu);
  for (detail::QueuedEvent& e : g_inbox.calls) state().queue.push_back(e);
  g_inbox.calls.clear();
}

bool inbox_empty() {
  std::lock_guard lock(g_inbox.mu);
  return g_inbox.calls.empty();
}

// The panel is an installed popup or lies inside one.
bool in_popup(int panel) {
  const auto& popups = state().popups;
  for (const Panel* p = find_panel(panel); p != nullptr; p = find_panel(p->parent))
    if (std::ranges::find(popups, p->handle) != popups.end()) return true;
  return false;
}

// While a popup is installed, the operator reaches only it and its child panels.
bool behind_popup(int panel) {
  const auto& popups = state().popups;
  if (popups.empty()) return false;
  for (int p = panel; p != 0;) {
    if (p == popups.back()) return false;
    const Panel* rec = find_panel(p);
    p = rec == nullptr ? 0 : rec->parent;
  }
  return true;
}

}  // namespace

namespace detail {

int operable(int panel, int ctrl) {
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  int visible = 1, dimmed = 0, mode = kModeHot;
  (void)get_ctrl_attr(panel, ctrl, kAttrVisible, &visible);
  (void)get_ctrl_attr(panel, ctrl, kAttrDimmed, &dimmed);
  (void)get_ctrl_attr(panel, ctrl, kAttrCtrlMode, &mode);
  if (visible == 0 || dimmed != 0 || c->input_off || mode == kModeIndicator ||
      behind_popup(panel))
    return kErrNotOperable;
  return kOk;
}

}  // namespace detail

namespace {

using detail::operable;

// The command button of the panel that `key` presses, 0 none.
int shortcut_button(int panel, int key) {
  const Panel* p = find_panel(panel);
  if (p == nullptr || key == 0) return 0;
  for (const Control& c : p->ctrls) {
    if (c.type != CT::kCommandButton) continue;
    int shortcut = 0;
    (void)get_ctrl_attr(panel, c.id, kAttrShortcutKey, &shortcut);
    if (shortcut == key && operable(panel, c.id) == kOk) return c.id;
  }
  return 0;
}

// The menu bar that takes the keys of `panel`: its own, or for a child panel without one the
// bar of the nearest parent that has one (the child is part of that window); 0 none.
int key_menu_bar(int panel) {
  for (int p = panel; p > 0;) {
    if (const int bar = get_panel_menu_bar(p); bar > 0) return bar;
    int parent = 0;
    if (get_panel_attr(p, kAttrParentPanel, &parent) != kOk) return 0;
    p = parent;
  }
  return 0;
}

// The item of that menu bar that `key` operates, 0 none: the first that is not a submenu, not
// dimmed, and has the key as its shortcut.
int shortcut_menu_item(int bar, int key) {
  const detail::MenuBar* b = detail::find_bar(bar);
  if (b == nullptr || key == 0) return 0;
  for (const detail::MenuItem& it : b->items)
    if (!it.is_submenu && !it.dimmed && it.shortcut == key) return it.id;
  return 0;
}

int swallowed(int rc) { return rc < 0 ? rc : (rc != 0 ? 1 : 0); }

// After the operator changed a value: value changed, then a commit when the control is hot.
int report_change(int panel, int ctrl) {
  const int changed = call_ctrl_callback(panel, ctrl, kEventValueChanged, 0, 0);
  if (changed < 0) return changed;
  int mode = kModeHot;
  (void)get_ctrl_attr(panel, ctrl, kAttrCtrlMode, &mode);
  if (mode != kModeHot || !ctrl_exists(panel, ctrl)) return swallowed(changed);
  return operate_commit(panel, ctrl);
}

// A timer control that can tick now or later: enabled, not dimmed, with a callback.
bool timer_live(int panel, const Control& c) {
  if (c.type != CT::kTimer || c.cb == nullptr) return false;
  int enabled = 0, dimmed = 0;
  (void)get_ctrl_attr(panel, c.id, kAttrEnabled, &enabled);
  (void)get_ctrl_attr(panel, c.id, kAttrDimmed, &dimmed);
  return enabled != 0 && dimmed == 0;
}

// Time until the next timer that may tick, or a negative value when none can.
double next_timer_wait() {
  double due = std::numeric_limits<double>::infinity();
  for (const auto& [h, p] : state().panels)
    for (const Control& c : p.ctrls)
      if (!c.in_tick && timer_live(h, c)) due = std::min(due, c.next_due);
  for (const auto& [id, t] : state().timers)
    if (t.enabled && !t.in_tick) due = std::min(due, t.next_due);
  if (due == std::numeric_limits<double>::infinity()) return -1;
  return std::max(0.0, due - clock::now());
}

int tick_timer_ctrls() {
  struct Due { int panel, ctrl; };
  std::vector<Due> due;
  const double now = clock::now();
  for (const auto& [h, p] : state().panels)
    for (const Control& c : p.ctrls)
      if (c.type == CT::kTimer && !c.in_tick && now >= c.next_due) due.push_back({h, c.id});
  int n = 0;
  for (const Due& d : due) {
    Control* c = find_ctrl(find_panel(d.panel), d.ctrl);
    if (c == nullptr || c->in_tick || !timer_live(d.panel, *c)) continue;
    double interval = 0;
    (void)get_ctrl_attr(d.panel, d.ctrl, kAttrInterval, &interval);
    // Ticks missed while the loop was busy are not made up: the next is one interval on.
    c->next_due += interval;
    if (c->next_due <= now) c->next_due = now + interval;
    const CtrlCallback cb = c->cb;
    void* data = c->cb_data;
    c->in_tick = true;
    cb(d.panel, d.ctrl, kEventTimerTick, data, 0, 0);
    if (Control* after = find_ctrl(find_panel(d.panel), d.ctrl)) after->in_tick = false;
    ++n;
  }
  return n;
}

int tick_async_timers() {
  std::vector<int> due;
  const double now = clock::now();
  for (const auto& [id, t] : state().timers)
    if (t.enabled && !t.in_tick && now >= t.next_due) due.push_back(id);
  int n = 0;
  for (const int id : due) {
    auto it = state().timers.find(id);
    if (it == state().timers.end() || !it->second.enabled || it->second.in_tick) continue;
    detail::AsyncTimer& t = it->second;
    t.next_due += t.interval;
    if (t.next_due <= now) t.next_due = now + t.interval;
    if (t.count > 0) --t.count;
    const bool last = t.count == 0;
    const CtrlCallback cb = t.cb;
    void* data = t.data;
    t.in_tick = true;
    if (cb != nullptr) cb(0, id, kEventTimerTick, data, 0, 0);
    it = state().timers.find(id);
    if (it != state().timers.end()) {
      it->second.in_tick = false;
      if (last) state().timers.erase(it);
    }
    ++n;
  }
  return n;
}

}  // namespace

namespace detail {

void clear_inbox() {
  std::lock_guard lock(g_inbox.mu);
  g_inbox.calls.clear();
}

// One idle step of a waiting loop: the responder waits for input or acts; without input and
// without a timer that could tick, nothing can ever arrive.
int wait_step() {
  double wait = next_timer_wait();
  if (wait < 0 && g_inbox.sources.load() > 0) wait = kSourceIdle;
  const bool acted = responder().idle(wait);
  if (!acted && wait < 0 && state().queue.empty() && inbox_empty()) return kErrNoInput;
  return kOk;
}

}  // namespace detail

int call_ctrl_callback(int panel, int ctrl, int event, int e1, int e2) {
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  const auto& s = state();
  if (s.main_cb != nullptr &&
      (s.main_cb_all ||
       (ctrl == 0 && (event == kEventGotFocus || event == kEventLostFocus)))) {
    const int rc = s.main_cb(panel, ctrl, event, s.main_cb_data, e1, e2);
    if (rc != 0) return rc;
    p = find_panel(panel);
    if (p == nullptr) return kErrBadPanel;
  }
  CtrlCallback cb = p->cb;
  void* data = p->cb_data;
  if (ctrl != 0) {
    const Control* c = find_ctrl(p, ctrl);
    if (c == nullptr) return kErrBadControl;
    // Chained callbacks first, in the order of the chain as the event arrived; one may unchain
    // a link or discard the control, so each link is looked up again before it runs.
    const std::vector<detail::ChainedCallback> chain = c->chain;
    for (const detail::ChainedCallback& link : chain) {
      c = find_ctrl(find_panel(panel), ctrl);
      if (c == nullptr) return 0;
      const auto now = std::ranges::find(c->chain, link.type, &detail::ChainedCallback::type);
      if (now == c->chain.end()) continue;
      const detail::ChainedCallback run = *now;
      if (const int rc = run.cb(panel, ctrl, event, run.data, e1, e2); rc != 0) return rc;
    }
    c = find_ctrl(find_panel(panel), ctrl);
    if (c == nullptr) return 0;
    cb = c->cb;
    data = c->cb_data;
  }
  return cb == nullptr ? 0 : cb(panel, ctrl, event, data, e1, e2);
}

int operate_commit(int panel, int ctrl) {
  if (const int rc = operable(panel, ctrl); rc != kOk) return rc;
  const auto& s = state();
  if (in_popup(panel) || (s.popups.empty() && s.user_event_waiters > 0))
    state().user_events.emplace_back(panel, ctrl);
  return swallowed(call_ctrl_callback(panel, ctrl, kEventCommit, 0, 0));
}

int operate_value(int panel, int ctrl, const Value& v) {
  if (const int rc = operable(panel, ctrl); rc != kOk) return rc;
  if (const int rc = set_ctrl_val(panel, ctrl, v); rc != kOk) return rc;
  return report_change(panel, ctrl);
}

int operate_index(int panel, int ctrl, int index) {
  if (const int rc = operable(panel, ctrl); rc != kOk) return rc;
  Value v;
  if (const int rc = get_value_from_index(panel, ctrl, index, &v); rc != kOk) return rc;
  if (const int rc = set_ctrl_index(panel, ctrl, index); rc != kOk) return rc;
  return report_change(panel, ctrl);
}

int operate_key(int panel, int ctrl, int key) {
  if (ctrl != 0) {
    if (const int rc = operable(panel, ctrl); rc != kOk) return rc;
  } else if (find_panel(panel) == nullptr) {
    return kErrBadPanel;
  } else if (behind_popup(panel)) {
    return kErrNotOperable;
  }
  const int rc = call_ctrl_callback(panel, ctrl, kEventKeyPress, key, 0);
  if (rc != 0) return swallowed(rc);
  // What the key does when no callback swallowed it: a graph moves its active cursor, else a
  // shortcut comes first.
  if (int moved = 0; ctrl != 0 && detail::graph_key(panel, ctrl, key, &moved) != 0) return moved;
  if (const int button = shortcut_button(panel, key); button != 0) return operate_commit(panel, button);
  if (const int bar = key_menu_bar(panel); const int item = shortcut_menu_item(bar, key))
    return operate_menu(bar, item);
  if (key == kKeyEnter && ctrl != 0) {
    const Control* c = find_ctrl(find_panel(panel), ctrl);
    int mode = kModeHot;
    (void)get_ctrl_attr(panel, ctrl, kAttrCtrlMode, &mode);
    const bool entry = c != nullptr && (detail::is_numeric_type(c->type) || c->type == CT::kString ||
                                        c->type == CT::kPathEntry);
    if (c != nullptr && (c->type == CT::kCommandButton || (entry && mode == kModeHot)))
      return operate_commit(panel, ctrl);
  }
  if (key == kKeyEscape) {
    int close = 0;
    (void)get_panel_attr(panel, kAttrCloseCtrl, &close);
    if (close != 0 && ctrl_exists(panel, close)) return operate_commit(panel, close);
  }
  return 0;
}

int operate_click(int panel, int ctrl, int event) {
  if (event < kEventLeftClick || event > kEventRightDoubleClick) return kErrBadArgument;
  if (ctrl != 0) {
    if (const int rc = operable(panel, ctrl); rc != kOk) return rc;
  } else if (find_panel(panel) == nullptr) {
    return kErrBadPanel;
  } else if (behind_popup(panel)) {
    return kErrNotOperable;
  }
  const int rc = call_ctrl_callback(panel, ctrl, event, 0, 0);
  if (rc != 0 || ctrl == 0 || event != kEventLeftClick) return swallowed(rc);
  const Control* c = find_ctrl(find_panel(panel), ctrl);
  if (c == nullptr) return 0;
  // a button, and an LED that takes input (a switch of the program's, not an indicator)
  if (c->type == CT::kCommandButton || c->type == CT::kLed) return operate_commit(panel, ctrl);
  if (c->type == CT::kToggleButton || c->type == CT::kCheckBox) {
    int on = 0;
    (void)get_ctrl_val(panel, ctrl, &on);
    return operate_value(panel, ctrl, on != 0 ? 0 : 1);
  }
  return 0;
}

int operate_focus(int panel) {
  if (panel == 0) {
    const int old = get_active_panel();
    if (old == 0) return 0;
    (void)set_active_panel(0);
    return swallowed(call_ctrl_callback(old, 0, kEventLostFocus, 0, 0));
  }
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  if (behind_popup(panel)) return kErrNotOperable;
  const int old = get_active_panel();
  if (old == panel) return 0;
  if (old != 0) (void)call_ctrl_callback(old, 0, kEventLostFocus, 0, 0);
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  (void)set_active_panel(panel);
  return swallowed(call_ctrl_callback(panel, 0, kEventGotFocus, 0, 0));
}

int operate_ctrl_focus(int panel, int ctrl) {
  if (const int rc = operable(panel, ctrl); rc != kOk) return rc;
  const int old = get_active_ctrl(panel);
  if (old == ctrl) return 0;
  // Each side learns the other: lost focus names the new control in e1, got focus the old.
  if (old > 0 && ctrl_exists(panel, old))
    (void)call_ctrl_callback(panel, old, kEventLostFocus, ctrl, 0);
  if (!ctrl_exists(panel, ctrl)) return kErrBadControl;
  (void)set_active_ctrl(panel, ctrl);
  return swallowed(call_ctrl_callback(panel, ctrl, kEventGotFocus, old, 0));
}

int operate_close(int panel) {
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  if (behind_popup(panel)) return kErrNotOperable;
  const int rc = call_ctrl_callback(panel, 0, kEventClose, 0, 0);
  if (rc != 0) return swallowed(rc);
  int close = 0;
  (void)get_panel_attr(panel, kAttrCloseCtrl, &close);
  if (close != 0 && ctrl_exists(panel, close)) return operate_commit(panel, close);
  return 0;
}

int operate_resize(int panel, int height, int width) {
  if (const int rc = set_panel_size(panel, height, width); rc != kOk) return rc;
  return swallowed(call_ctrl_callback(panel, 0, kEventPanelSize, 0, 0));
}

int operate_move(int panel, int top, int left) {
  if (const int rc = set_panel_pos(panel, top, left); rc != kOk) return rc;
  return swallowed(call_ctrl_callback(panel, 0, kEventPanelMove, 0, 0));
}

int operate_drop_files(int panel, const std::vector<std::string>& files) {
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  state().dropped = files;
  const int rc = call_ctrl_callback(panel, 0, kEventFilesDropped, static_cast<int>(files.size()), 0);
  state().dropped.clear();
  return swallowed(rc);
}

const std::vector<std::string>& dropped_files() { return state().dropped; }

int operate_menu(int menubar, int item) {
  detail::MenuBar* b = detail::find_bar(menubar);
  if (b == nullptr) return kErrBadMenuBar;
  const detail::MenuItem* it = detail::find_item(b, item);
  if (it == nullptr || it->is_submenu) return kErrBadMenuItem;
  if (it->dimmed || behind_popup(b->panel)) return kErrNotOperable;
  const MenuCallback cb = it->cb;
  void* data = it->data;
  const int panel = b->panel;
  if (cb != nullptr) cb(menubar, item, data, panel);
  return 0;
}

void install_main_callback(CtrlCallback cb, void* data, bool all_events) {
  auto& s = state();
  s.main_cb = cb;
  s.main_cb_data = cb != nullptr ? data : nullptr;
  s.main_cb_all = cb != nullptr && all_events;
}

int operate_end_task() {
  if (const auto& s = state(); s.main_cb != nullptr &&
                               s.main_cb(0, 0, kEventEndTask, s.main_cb_data, 0, 0) != 0)
    return 1;
  int any = 0;
  for (const int p : top_level_panels(false))
    if (find_panel(p) != nullptr && call_ctrl_callback(p, 0, kEventEndTask, 0, 0) > 0) any = 1;
  return any;
}

int post_event(int panel, int ctrl, int event, int e1, int e2) {
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  if (ctrl != 0 && find_ctrl(p, ctrl) == nullptr) return kErrBadControl;
  state().queue.push_back({panel, ctrl, event, e1, e2});
  return kOk;
}

int post_key_press(int panel, int key) {
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  detail::QueuedEvent e{panel, 0, kEventKeyPress, key, 0};
  e.operator_key = true;
  state().queue.push_back(e);
  return kOk;
}

void post_deferred_call(DeferredCall fn, void* data) {
  if (fn == nullptr) return;
  {
    std::lock_guard lock(g_inbox.mu);
    g_inbox.calls.push_back({0, 0, 0, 0, 0, fn, data});
  }
  if (const ViewOps* ops = view_ops(); ops != nullptr && ops->wake != nullptr) ops->wake();
  g_inbox.posted.notify_all();
  if (const DeferredWakeup wake = g_inbox.wakeup.load(); wake != nullptr) wake();
}

void set_deferred_wakeup(DeferredWakeup fn) { g_inbox.wakeup.store(fn); }

void open_input_source() { ++g_inbox.sources; }

void close_input_source() {
  int n = g_inbox.sources.load();
  while (n > 0 && !g_inbox.sources.compare_exchange_weak(n, n - 1)) {
  }
}

bool wait_for_deferred_call(double seconds) {
  const bool steady = clock::backend() == &clock::kSteadyBackend;
  if (!steady) clock::sleep(seconds);
  std::unique_lock lock(g_inbox.mu);
  // Under a fake clock only an open source is worth a real wait: nothing else posts.
  if (!(seconds > 0) || (!steady && g_inbox.sources.load() == 0)) return !g_inbox.calls.empty();
  const auto real = steady ? std::chrono::duration<double>(seconds)
                           : std::chrono::duration<double>(kFakeIdlePause);
  return g_inbox.posted.wait_for(lock, real, [] { return !g_inbox.calls.empty(); });
}

int process_system_events() {
  if (!on_ui_thread()) return 0;
  if (const ViewOps* ops = view_ops(); ops != nullptr && ops->pump != nullptr) ops->pump();
  take_inbox();
  int n = 0;
  // Only what was queued before this pass: events posted by the callbacks wait for the next.
  for (size_t pending = state().queue.size(); pending > 0 && !state().queue.empty(); --pending) {
    const detail::QueuedEvent e = state().queue.front();
    state().queue.pop_front();
    if (e.fn != nullptr) e.fn(e.data);
    else if (e.operator_key) (void)(find_panel(e.panel) != nullptr ? operate_key(e.panel, 0, e.e1) : 0);
    else (void)call_ctrl_callback(e.panel, e.ctrl, e.event, e.e1, e.e2);
    ++n;
  }
  detail::flush_graph_redraws();
  n += tick_timer_ctrls();
  n += tick_async_timers();
  n += detail::poll_extended_mouse();
  return n;
}

int run_loop_step() {
  if (process_system_events() > 0) return kOk;
  return detail::wait_step();
}

int run_user_interface() {
  auto& s = state();
  s.quit_codes.push_back(0);
  s.quit_asked.push_back(false);
  const size_t level = s.quit_codes.size();
  int result = 0;
  while (true) {
    const int n = process_system_events();
    if (state().quit_asked.size() >= level && state().quit_asked[level - 1]) {
      result = state().quit_codes[level - 1];
      break;
    }
    if (n == 0 && detail::wait_step() != kOk) {
      result = kErrNoInput;
      break;
    }
  }
  // reset() inside a callback may have emptied the stacks.
  if (state().quit_codes.size() >= level) {
    state().quit_codes.resize(level - 1);
    state().quit_asked.resize(level - 1);
  }
  return result;
}

void quit_user_interface(int code) {
  auto& s = state();
  if (s.quit_asked.empty()) return;
  s.quit_asked.back() = true;
  s.quit_codes.back() = code;
}

int loop_depth() { return static_cast<int>(state().quit_codes.size()); }

int new_async_timer(double interval, int count, bool enabled, CtrlCallback cb, void* data) {
  if (!(interval >= 0) || count == 0 || count < -1) return kErrBadArgument;
  auto& s = state();
  const int id = s.next_timer++;
  detail::AsyncTimer t;
  t.interval = interval;
  t.count = count;
  t.enabled = enabled;
  t.cb = cb;
  t.data = data;
  t.next_due = clock::now() + interval;
  s.timers.emplace(id, t);
  return id;
}

int discard_async_timer(int timer) {
  return state().timers.erase(timer) == 1 ? kOk : kErrBadTimer;
}

int set_async_timer_enabled(int timer, bool enabled) {
  const auto it = state().timers.find(timer);
  if (it == state().timers.end()) return kErrBadTimer;
  if (enabled && !it->second.enabled) it->second.next_due = clock::now() + it->second.interval;
  it->second.enabled = enabled;
  return kOk;
}

int set_async_timer_interval(int timer, double interval) {
  const auto it = state().timers.find(timer);
  if (it == state().timers.end()) return kErrBadTimer;
  if (!(interval >= 0)) return kErrBadArgument;
  it->second.interval = interval;
  it->second.next_due = clock::now() + interval;
  return kOk;
}

int operate_check(int panel, int ctrl, int index) {
  if (const int rc = operable(panel, ctrl); rc != kOk) return rc;
  int mode = 0;
  if (const int rc = get_ctrl_attr(panel, ctrl, kAttrCheckMode, &mode); rc != kOk) return rc;
  if (mode == 0) return kErrNotOperable;
  bool checked = false;
  if (const int rc = is_list_item_checked(panel, ctrl, index, &checked); rc != kOk) return rc;
  if (const int rc = set_ctrl_index(panel, ctrl, index); rc != kOk) return rc;
  (void)check_list_item(panel, ctrl, index, !checked);
  return operate_commit(panel, ctrl);
}

}  // namespace plat::ui
