// The model's one state, the callback-name registry, observers, the panel directory and errors.
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/ui/ui_internal.h"

namespace plat::ui {
namespace {

// Keeps the one process-wide object behind the model: the state proper, two maps from names to
// callbacks and the panel directory, reached through small accessors. Model changes go out through
// notify, which hands a record to the registered observers, while a view plugs in through a
// separately stored table of hooks. Lookups return pointers into the state's own containers, so
// they hold only while the entry exists. A reset replaces the state but leaves callbacks,
// directory, UI thread and view table in place. Only the thread id and the view pointer are
// atomic; the rest has no locking of its own.
std::string default_panel_dir() {
  if (const char* env = std::getenv("QD_PANEL_DIR"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// The directory is worked out once, when this object is built, so a later change to the
// environment variable has no effect. The transparent comparator lets the find functions search
// with a string_view without building a string.
struct Globals {
  detail::State state;
  std::map<std::string, CtrlCallback, std::less<>> ctrl_callbacks;
  std::map<std::string, MenuCallback, std::less<>> menu_callbacks;
  std::string panel_dir = default_panel_dir();
};

// Built on the first call, so static initialisers in other source files can register callbacks
// whatever order the files are initialised in.
Globals& globals() {
  static Globals g;
  return g;
}

// The thread of the program's start, where static initialisation runs.
std::atomic<std::thread::id> g_ui_thread{std::this_thread::get_id()};
// Read by post_deferred_call on any thread, hence atomic.
std::atomic<const ViewOps*> g_view_ops{nullptr};

struct ErrorText {
  int code;
  std::string_view text;
};
constexpr std::array kErrorTexts{
    ErrorText{kErrOutOfMemory, "Out of memory"},
    ErrorText{kErrFileNotFound, "Panel file not found"},
    ErrorText{kErrFileFormat, "Panel file is not valid"},
    ErrorText{kErrNoResource, "Panel or menu bar not found in the panel file"},
    ErrorText{kErrNoCallback, "Callback name not registered"},
    ErrorText{kErrFileWrite, "File could not be written"},
    ErrorText{kErrBadPanel, "Invalid panel handle"},
    ErrorText{kErrBadControl, "Invalid control id"},
    ErrorText{kErrBadAttribute, "Invalid attribute"},
    ErrorText{kErrAttrNotForType, "Attribute not valid for this control type"},
    ErrorText{kErrAttrReadOnly, "Attribute is read only"},
    ErrorText{kErrValueType, "Value of the wrong type"},
    ErrorText{kErrIndexRange, "Item index out of range"},
    ErrorText{kErrValueNotInList, "Value not in the list"},
    ErrorText{kErrNoValue, "Control has no value"},
    ErrorText{kErrBadMenuBar, "Invalid menu bar handle"},
    ErrorText{kErrBadMenuItem, "Invalid menu item"},
    ErrorText{kErrBadTimer, "Invalid timer"},
    ErrorText{kErrBadBitmap, "Invalid bitmap"},
    ErrorText{kErrBadArgument, "Invalid argument"},
    ErrorText{kErrNoInput, "No input can arrive"},
    ErrorText{kErrNotSupported, "Not available without a display"},
    ErrorText{kErrNotPopup, "Panel is not an installed popup"},
    ErrorText{kErrNotOperable, "Control cannot be operated now"},
    ErrorText{kErrBadPlot, "Invalid plot handle"},
    ErrorText{kErrOutsideRange, "Position outside the axis ranges"},
};

}  // namespace

namespace detail {

// The reference stays good across reset, which assigns into the same object, but pointers to
// panels or controls inside it do not.
State& state() { return globals().state; }
std::map<std::string, CtrlCallback, std::less<>>& ctrl_registry() { return globals().ctrl_callbacks; }
std::map<std::string, MenuCallback, std::less<>>& menu_registry() { return globals().menu_callbacks; }

void notify(ChangeKind kind, int panel, int ctrl, int attr) {
  // Saves copying the observer table when nobody listens.
  if (state().observers.empty()) return;
  // Copied: an observer may remove itself or others while it runs.
  const auto observers = state().observers;
  const Change c{kind, panel, ctrl, attr};
  // Running from the copy means an observer removed during this round may still be called, and one
  // added now waits for the next change.
  for (const auto& [id, o] : observers) o(c);
}

Panel* find_panel(int panel) {
  auto& panels = state().panels;
  const auto it = panels.find(panel);
  return it == panels.end() ? nullptr : &it->second;
}

// Accepts null so that a failed panel lookup can be passed straight in.
Control* find_ctrl(Panel* p, int ctrl) {
  if (p == nullptr) return nullptr;
  for (Control& c : p->ctrls)
    if (c.id == ctrl) return &c;
  return nullptr;
}

// Writes *err on each path, kOk included, so err must not be null. The panel is checked first, so
// a bad panel with a bad control reports the panel.
Control* find_ctrl(int panel, int ctrl, int* err) {
  Panel* p = find_panel(panel);
  if (p == nullptr) { *err = kErrBadPanel; return nullptr; }
  Control* c = find_ctrl(p, ctrl);
  *err = c == nullptr ? kErrBadControl : kOk;
  return c;
}

}  // namespace detail

// A code outside the table gives empty text rather than a failure.
std::string_view error_text(int code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return "";
}

// Registering a name again replaces its callback. Storing null looks the same to find_callback as
// a name that was never registered.
void register_callback(std::string_view name, CtrlCallback cb) {
  globals().ctrl_callbacks[std::string(name)] = cb;
}
void register_menu_callback(std::string_view name, MenuCallback cb) {
  globals().menu_callbacks[std::string(name)] = cb;
}
CtrlCallback find_callback(std::string_view name) {
  const auto& m = globals().ctrl_callbacks;
  const auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}
MenuCallback find_menu_callback(std::string_view name) {
  const auto& m = globals().menu_callbacks;
  const auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}
void clear_callbacks() {
  globals().ctrl_callbacks.clear();
  globals().menu_callbacks.clear();
}

void set_panel_dir(std::string_view dir) { globals().panel_dir = std::string(dir); }
std::string panel_dir() { return globals().panel_dir; }

// The state goes first, so the view's model_reset hook runs against the fresh model. Observers
// live in the state and vanish with it, and their numbering restarts, so ids from before a reset
// must not be used again.
void reset() {
  globals().state = detail::State{};
  // These two reports are plain globals outside the state, so they need clearing by hand.
  ctrl_moved = 0;
  ctrl_resized = 0;
  detail::clear_inbox();
  if (const ViewOps* ops = view_ops(); ops != nullptr && ops->model_reset != nullptr) ops->model_reset();
}

bool on_ui_thread() { return g_ui_thread.load() == std::this_thread::get_id(); }
void set_ui_thread() { g_ui_thread = std::this_thread::get_id(); }
// Only the pointer is kept: the table must outlive its use by the view_ops callers.
void set_view_ops(const ViewOps* ops) { g_view_ops.store(ops); }
const ViewOps* view_ops() { return g_view_ops.load(); }

int add_observer(Observer o) {
  auto& s = detail::state();
  const int id = s.next_observer++;
  s.observers.emplace(id, std::move(o));
  return id;
}
// An unknown id is ignored.
void remove_observer(int id) { detail::state().observers.erase(id); }

}  // namespace plat::ui
