// The model's state and the helpers its files share; only platform/ui includes this.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ui/print_sink.h"
#include "platform/ui/ui.h"

namespace plat::ui::detail {

struct Item {
  std::string label;
  Value value;
  int label_color = -1;
  bool checked = false;           // list boxes in check mode: the item's check mark
};

// The span of a plot's data on each axis, linear and log, taken when autoscaling first asks
// for it (a plot's data never changes): a plot call costs no pass over its points, and later
// autoscaling none either. lo > hi: no data.
struct PlotSpan {
  double lo[2][2], hi[2][2];      // [y axis 0 / x axis 1][linear 0 / log 1]
};
PlotSpan plot_span(const Plot& p);

// The plots of a graph by handle, in the order drawn. Handles only grow, so the plots lie in
// one array sorted by handle: a new plot is appended, a lookup is a binary search, and a plot
// costs no allocation of its own beside its data.
class PlotList {
 public:
  using Entry = std::pair<int, Plot>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;
  iterator begin() { return v_.begin(); }
  iterator end() { return v_.end(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }
  bool empty() const { return v_.empty(); }
  // `handle` lies above every handle held.
  void append(int handle, Plot&& p) { v_.emplace_back(handle, std::move(p)); }
  // A new plot made in place at the end, for the caller to fill; drop_last takes it back.
  Plot& append_new(int handle) {
    return v_.emplace_back(std::piecewise_construct, std::forward_as_tuple(handle), std::forward_as_tuple()).second;
  }
  void drop_last() { v_.pop_back(); }
  iterator find(int handle) {
    const auto it = std::ranges::lower_bound(v_, handle, {}, &Entry::first);
    return it != v_.end() && it->first == handle ? it : v_.end();
  }
  const_iterator find(int handle) const { return const_cast<PlotList*>(this)->find(handle); }
  bool contains(int handle) const { return find(handle) != end(); }
  size_t erase(int handle) {
    const auto it = find(handle);
    if (it == v_.end()) return 0;
    v_.erase(it);
    return 1;
  }
  void clear() { v_.clear(); }

 private:
  std::vector<Entry> v_;
};

struct GraphData {
  PlotList plots;
  std::map<int, PlotSpan> spans;  // by plot handle, filled as autoscaling asks
  int next_plot = 1;
  int fail_next_plot = 0;         // the test seam: the next plot call returns this
  std::map<int, AxisSettings> axes;
  std::map<int, double> numbers;  // set_graph_number
  std::vector<GraphCursor> cursors;
  int active_cursor = 0;          // 1-based, 0 none
  std::vector<Annotation> annotations;
  Rect plot_area;                 // set by set_plot_area; empty: from the control's size
  bool refresh = true;
  bool redraw_pending = false;    // a change waits for the refresh switch or the loop
  int redraws = 0;
};

// A callback chained in front of a control's own, under a type name.
struct ChainedCallback {
  std::string type;
  CtrlCallback cb = nullptr;
  void* data = nullptr;
};

struct Control {
  int id = 0;
  ControlType type = ControlType::kNumeric;
  std::string const_name;
  std::map<int, Value> attrs;     // attributes set away from their defaults
  Value value;                    // numbers as double, texts as string, binary as int
  std::vector<Item> items;
  int index = -1;                 // chosen item of lists
  std::vector<std::string> lines; // text boxes
  GraphData graph;                // graphs
  CtrlCallback cb = nullptr;
  void* cb_data = nullptr;
  std::string cb_name;
  double next_due = 0;            // timers: clock time of the next tick
  bool in_tick = false;
  bool input_off = false;         // set_input_mode 0: the operator cannot operate it
  std::vector<ChainedCallback> chain;  // front first
  bool movable = false;           // the operator may move it with a Ctrl-drag
  int size_mode = 0;              // SizeMode of a movable control
  double mouse_interval = 0;      // extended mouse events: poll interval, 0 off
  double mouse_due = 0;           // clock time of the next pointer poll
  int mouse_seen_x = 0, mouse_seen_y = 0;  // the pointer at the last move event (screen)
  bool mouse_seen = false;
  bool size_given = false;        // pictures: a height or width was set, which a bitmap keeps
};

struct Panel {
  int handle = 0;
  int parent = 0;
  std::string file, resource_name;
  int resource_number = 0;
  std::map<int, Value> attrs;
  std::vector<Control> ctrls;     // panel order
  CtrlCallback cb = nullptr;
  void* cb_data = nullptr;
  std::string cb_name;
  int menubar = 0;
  int active_ctrl = 0;
  int file_float_style = kFloatNever;
};

struct MenuItem {
  int id = 0;
  int parent = 0;                 // 0: a menu on the bar; else the menu or submenu holding it
  bool is_submenu = false;
  std::string const_name, name, cb_name;
  bool dimmed = false, checked = false;
  int shortcut = 0;
  int submenu = 0;                // the submenu this item opens
  MenuCallback cb = nullptr;
  void* data = nullptr;
};

struct MenuBar {
  int handle = 0;
  int panel = 0;
  std::vector<MenuItem> items;
};

struct QueuedEvent {
  int panel, ctrl, event, e1, e2;
  DeferredCall fn = nullptr;      // a deferred call instead of an event
  void* data = nullptr;
  bool operator_key = false;      // an operator's key press (post_key_press): e1 the key
};

struct AsyncTimer {
  double interval = 0;
  int count = -1;
  bool enabled = false;
  CtrlCallback cb = nullptr;
  void* data = nullptr;
  double next_due = 0;
  bool in_tick = false;
};

struct Bitmap {
  int panel = 0;
  int scope = 0;
  Rect area;
  int height = 0, width = 0;   // the picture's size when it was taken
};

// The room a text takes: the view's measure while a view is installed, else the model's.
struct TextSize {
  int height = 0, width = 0;
};
TextSize measure_text(std::string_view text, int point_size, bool bold);

// A tab control: the child panels it shows, one at a time.
struct TabCtrl {
  std::vector<int> panels;        // tab order
  int active = 0;                 // the panel shown, 0 none
  std::map<int, int> label_colors;
  Rect bounds;
  int label_pad = 4;
};

struct State {
  std::map<int, Panel> panels;
  std::map<std::pair<int, int>, TabCtrl> tabs;   // by (panel, canvas)
  std::string fail_display;  // test seam: the resource whose next display_panel fails
  int next_panel = 1;
  std::map<int, MenuBar> bars;
  int next_bar = 1;
  int active_panel = 0;
  std::map<int, AsyncTimer> timers;
  int next_timer = 1;
  std::deque<QueuedEvent> queue;
  std::vector<int> popups;                       // installed modal panels, top last
  std::deque<std::pair<int, int>> user_events;   // commits on the top popup
  std::vector<int> quit_codes;                   // one per nested run_user_interface
  std::vector<bool> quit_asked;
  std::map<int, Observer> observers;
  int next_observer = 1;
  std::vector<std::string> dropped;
  std::vector<std::string> popup_dirs;
  std::map<int, int> print_attrs;
  std::map<int, Bitmap> bitmaps;
  PrintSink* print_sink = nullptr;   // takes print jobs before the view, null none
  int next_bitmap = 1;
  std::vector<Monitor> monitors{Monitor{}};
  int mouse_x = 0, mouse_y = 0;
  bool mouse_left = false;        // the left button is down
  int mouse_modifiers = 0;        // kKeyShift | kKeyCtrl while held
  int cursor = kMouseNormal;
  std::map<int, int> sys_colors;
  int beeps = 0;
  int sleep_policy = 0;
  bool resize_events_suppressed = false;
  std::map<std::string, MetaFont, std::less<>> meta_fonts;
  std::vector<std::pair<int, int>> graph_redraws_due;   // (panel, graph) for the loop
  CtrlCallback main_cb = nullptr;                // the program's main callback
  void* main_cb_data = nullptr;
  bool main_cb_all = false;                      // it sees every event, not just the few
  struct Progress {
    int percent = 0;
    bool cancelled = false;     // the operator pressed its cancel button
  };
  std::map<int, Progress> progress_dialogs;      // by dialog (panel) handle
  int user_event_waiters = 0;                    // get_user_event calls waiting now
};

State& state();
std::map<std::string, CtrlCallback, std::less<>>& ctrl_registry();
std::map<std::string, MenuCallback, std::less<>>& menu_registry();
Responder& responder();
// One idle step of a loop that waits: kOk, or kErrNoInput when nothing can ever arrive.
int wait_step();
// Drops the deferred calls that other threads posted and the loop has not taken yet.
void clear_inbox();

void notify(ChangeKind kind, int panel, int ctrl = 0, int attr = 0);

Panel* find_panel(int panel);
// Hands a print job to the installed sink (which must exist): panels, or one control.
int sink_print(const std::vector<int>& panels, int ctrl, std::string_view file, int scale, int scope,
               bool interactive);
Control* find_ctrl(Panel* p, int ctrl);
// Both lookups at once: sets *err to kErrBadPanel or kErrBadControl on failure.
Control* find_ctrl(int panel, int ctrl, int* err);
// The graph data of a graph control, or null with *err set (kErrAttrNotForType for another
// control type).
GraphData* find_graph(int panel, int ctrl, int* err);
// A change of what a graph shows: drawn now when its refresh is on (and `now`), else kept for
// the refresh switch or, with `now` false, for the loop's next pass.
void graph_changed(int panel, int ctrl, GraphData* g, bool now = true);
// Draws the graphs whose drawing the loop owes (delayed deletions); from process_system_events.
void flush_graph_redraws();
// One axis as the graph maps it onto the plot area's pixels: lo lands on p0, hi on p1.
struct AxisScale {
  double lo = 0, hi = 1;
  bool log = false;
  double p0 = 0, p1 = 1;
  // 0 at lo, 1 at hi.
  double fraction(double v) const;
  double pixel(double v) const { return p0 + fraction(v) * (p1 - p0); }
  double value(double pixel) const;
  // Within lo..hi, and positive on a log axis.
  bool inside(double v) const;
};
// Both axes of a graph (X and left Y) over its plot area, as the graph holds them now.
struct GraphScales {
  Rect area;
  AxisScale x, y;
};
GraphScales graph_scales(int panel, int ctrl);
// The operator's key on a graph that no callback swallowed: 1 when it moved the active cursor
// (the graph's commit went out, its result in *rc), 0 when the key is not the graph's.
int graph_key(int panel, int ctrl, int key, int* rc);
// 0 when the operator can reach the control now, else kErrNotOperable or a lookup error.
int operable(int panel, int ctrl);
MenuBar* find_bar(int menubar);
MenuItem* find_item(MenuBar* b, int item);

// Attribute storage shared by panels and controls.
constexpr uint32_t kPanelTarget = 1u;
constexpr uint32_t type_bit(ControlType t) { return 1u << static_cast<int>(t); }
// The attribute a panel-file key names for a target (kPanelTarget or a type bit), or nullptr.
const AttrInfo* attr_by_key(std::string_view key, uint32_t target);
bool is_list_type(ControlType t);
bool is_numeric_type(ControlType t);
bool is_text_type(ControlType t);
Value attr_default(const AttrInfo& info);
int check_attr_value(const AttrInfo& info, const Value& v, Value* stored);
int to_int(const Value& v, int* out);
int to_double(const Value& v, double* out);
bool values_equal(const Value& a, const Value& b);
// A value read through a typed getter: converted, or kErrValueType / kErrBadArgument (null).
int value_as(const Value& x, int* v);
int value_as(const Value& x, double* v);
int value_as(const Value& x, std::string* v);

// Control set-up used by new_ctrl and the panel-file loader.
Control make_ctrl(ControlType type, int id);
// Applies an attribute to a control with its side effects (range coercion, timer restart).
int apply_ctrl_attr(Control* c, int attr, const Value& v);
int apply_ctrl_value(Control* c, const Value& v);
Value ctrl_attr(const Control& c, const AttrInfo& info);
Value panel_attr(const Panel& p, const AttrInfo& info);

// Creates a panel record (parent checked by the caller) and returns its handle; without
// `announce` the caller tells the observers once the panel is complete.
int create_panel(int parent, std::string_view title, int top, int left, int height, int width,
                 bool announce = true);
// Checks a panel attribute's value as set_panel_attr and panel files take it.
int check_panel_attr(const AttrInfo& info, const Value& v, Value* stored);
void start_timer(Control* c);
// Sends the pointer-move events that are due to the controls with extended mouse events;
// returns how many it sent.
int poll_extended_mouse();

// Parsed panel files.
struct CtrlDesc {
  std::string name;
  int id = 0;
  ControlType type = ControlType::kNumeric;
  std::vector<std::pair<int, Value>> attrs;
  std::string callback;
  std::vector<Item> items;
  bool has_value = false;
  Value value;
};
struct PanelDesc {
  std::string name;
  int number = 0;
  std::vector<std::pair<int, Value>> attrs;
  std::string callback;
  std::string menu_bar;
  std::vector<CtrlDesc> ctrls;
};
struct MenuItemDesc {
  std::string const_name, label, callback;
  int id = 0, parent = 0, submenu = 0, shortcut = 0;
  bool is_submenu = false, dimmed = false, checked = false;
};
struct MenuBarDesc {
  std::string name;
  int number = 0;
  std::vector<MenuItemDesc> items;   // menus, items and submenus in file order
};
struct PanelFileDesc {
  std::vector<PanelDesc> panels;
  std::vector<MenuBarDesc> bars;
};
// Reads and checks a panel file; 0 or kErrFileNotFound / kErrFileFormat.
int read_panel_file(std::string_view file, PanelFileDesc* out);
// Builds a menu bar from its description, binding callbacks by name.
int build_menu_bar(int panel, const MenuBarDesc& d);

}  // namespace plat::ui::detail
