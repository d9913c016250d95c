// Screen and monitors, the mouse, system colours, beeps, print attributes and display bitmaps.
#include <algorithm>
#include <array>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::find_panel;
using detail::state;

namespace {

// Models the surroundings of the panels: screens, mouse, colours, beeps, print settings and
// pictures of panels. Simple settings are stored in the shared state and read back from there.
// Pictures and printing reach a real display through optional view hooks. A capture draws an id,
// lets the view take its picture, then records the size; that id serves for size queries, saving
// and discarding. Without hooks a capture still succeeds with a computed size, while saving needs
// the view and printing needs either the view or a print sink.
constexpr int kPrintFirst = 1300;
constexpr int kPrintLast = 1327;

struct SysColorDefault {
  int which;
  int color;
};
// Fallbacks for system_color, consulted only when set_system_color has stored nothing for that
// colour.
constexpr std::array kSysColorDefaults{
    SysColorDefault{kSysToolTipBack, 0xFFFFE1}, SysColorDefault{kSysToolTipText, 0x000000},
    SysColorDefault{kSysPanelBack, 0xECECEC}, SysColorDefault{kSysText, 0x000000}};

// The panel's client area in screen coordinates: child panels sit in their parent's area.
void screen_origin(int panel, int* top, int* left) {
  *top = 0;
  *left = 0;
  // Climbs from the panel to its outermost ancestor and stops at the first parent handle that
  // names no panel. A child at top 30, left 10 in a parent at top 100, left 200 gives 130 and 210.
  for (const detail::Panel* p = find_panel(panel); p != nullptr; p = find_panel(p->parent)) {
    int t = 0, l = 0;
    (void)get_panel_attr(p->handle, kAttrTop, &t);
    (void)get_panel_attr(p->handle, kAttrLeft, &l);
    *top += t;
    *left += l;
  }
}

}  // namespace

// An empty list becomes one default monitor, because get_screen_size takes the front element
// without a check.
void set_monitors(const std::vector<Monitor>& m) {
  state().monitors = m.empty() ? std::vector<Monitor>{Monitor{}} : m;
}

const std::vector<Monitor>& monitors() { return state().monitors; }

// Reports the first monitor flagged primary, or the first in the list if none is flagged. Either
// output may be null.
int get_screen_size(int* height, int* width) {
  const auto& ms = state().monitors;
  const Monitor* primary = &ms.front();
  for (const Monitor& m : ms)
    if (m.primary) { primary = &m; break; }
  if (height != nullptr) *height = primary->height;
  if (width != nullptr) *width = primary->width;
  return kOk;
}

int get_platform() { return kPlatformNtFamily; }

void set_mouse_screen_pos(int x, int y) {
  state().mouse_x = x;
  state().mouse_y = y;
}

// The result is negative when the mouse is above or left of the panel. With the mouse at x 150, y
// 90 and the panel at left 100, top 50, it gives x 50, y 40.
int get_relative_mouse_pos(int panel, int* x, int* y) {
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  int top = 0, left = 0;
  screen_origin(panel, &top, &left);
  if (x != nullptr) *x = state().mouse_x - left;
  if (y != nullptr) *y = state().mouse_y - top;
  return kOk;
}

void set_mouse_cursor(int cursor) { state().cursor = cursor; }
int get_mouse_cursor() { return state().cursor; }

// A stored colour wins over the default, and an unknown one yields 0.
int system_color(int which) {
  if (const auto it = state().sys_colors.find(which); it != state().sys_colors.end()) return it->second;
  for (const SysColorDefault& d : kSysColorDefaults)
    if (d.which == which) return d.color;
  return 0;
}

void set_system_color(int which, int color) { state().sys_colors[which] = color; }

void beep() { ++state().beeps; }
int beep_count() { return state().beeps; }

void set_sleep_policy(int policy) { state().sleep_policy = policy; }
int get_sleep_policy() { return state().sleep_policy; }
void set_resize_events_suppressed(bool on) { state().resize_events_suppressed = on; }
bool resize_events_suppressed() { return state().resize_events_suppressed; }

// Both ends of the attribute range are accepted; the value itself is stored unchecked.
int set_print_attr(int attr, int value) {
  if (attr < kPrintFirst || attr > kPrintLast) return kErrBadAttribute;
  state().print_attrs[attr] = value;
  return kOk;
}

int get_print_attr(int attr, int* value) {
  if (attr < kPrintFirst || attr > kPrintLast) return kErrBadAttribute;
  if (value == nullptr) return kErrBadArgument;
  // Looks up with find, so reading an attribute that was never set gives 0 without adding an
  // entry.
  const auto it = state().print_attrs.find(attr);
  *value = it == state().print_attrs.end() ? 0 : it->second;
  return kOk;
}

// All arguments are checked before an id is drawn, so a refused call uses up no number and leaves
// *bitmap alone.
int get_panel_display_bitmap(int panel, int scope, const Rect& area, int* bitmap) {
  if (bitmap == nullptr) return kErrBadArgument;
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  if (scope != kScopeClientArea && scope != kScopeFullPanel) return kErrBadArgument;
  if (area.height < 0 || area.width < 0) return kErrBadArgument;
  const int id = state().next_bitmap++;
  if (const ViewOps* ops = view_ops(); ops != nullptr && ops->capture_bitmap != nullptr) {
    // If the view cannot capture, its error is passed on: the id is spent, but no bitmap is
    // recorded under it.
    if (const int rc = ops->capture_bitmap(id, panel, scope, area); rc != kOk) return rc;
  }
  // The model's picture: the area, reaching to the client area's edge where it has no size;
  // the whole panel adds the menu bar above the client area.
  int height = 0, width = 0;
  (void)get_panel_attr(panel, kAttrHeight, &height);
  (void)get_panel_attr(panel, kAttrWidth, &width);
  // For a client height of 200 and area.top of 50, a height of 0 becomes 150. An area starting
  // beyond the edge, say at 250, is held at 0 instead of going negative.
  const int h = area.height > 0 ? area.height : std::max(0, height - area.top);
  const int w = area.width > 0 ? area.width : std::max(0, width - area.left);
  const int menu = scope == kScopeFullPanel ? menu_bar_height(panel) : 0;
  detail::Bitmap b{panel, scope, area, h + menu, w};
  // The view's picture has the size the view drew the panel at.
  if (const ViewOps* ops = view_ops(); ops != nullptr && ops->bitmap_size != nullptr)
    (void)ops->bitmap_size(id, &b.height, &b.width);
  state().bitmaps[id] = b;
  *bitmap = id;
  return kOk;
}

int get_bitmap_size(int bitmap, int* height, int* width) {
  const auto it = state().bitmaps.find(bitmap);
  if (it == state().bitmaps.end()) return kErrBadBitmap;
  if (height != nullptr) *height = it->second.height;
  if (width != nullptr) *width = it->second.width;
  return kOk;
}

// The model's record goes first and decides the result, so the view is told only about ids the
// model knew, and a second discard reports kErrBadBitmap.
int discard_bitmap(int bitmap) {
  if (state().bitmaps.erase(bitmap) != 1) return kErrBadBitmap;
  if (const ViewOps* ops = view_ops(); ops != nullptr && ops->discard_bitmap != nullptr)
    ops->discard_bitmap(bitmap);
  return kOk;
}

bool bitmap_exists(int bitmap) { return state().bitmaps.count(bitmap) == 1; }

int save_bitmap_to_file(int bitmap, std::string_view path) {
  if (!bitmap_exists(bitmap)) return kErrBadBitmap;
  if (path.empty()) return kErrBadArgument;
  const ViewOps* ops = view_ops();
  // The model holds only sizes, not pixels, so saving depends on the view.
  if (ops == nullptr || ops->save_bitmap == nullptr) return kErrNotSupported;
  return ops->save_bitmap(bitmap, path);
}

int print_panels(const std::vector<int>& panels, std::string_view file, int scale, int scope,
                 bool interactive) {
  if (panels.empty()) return kErrBadArgument;
  // Every handle is checked before output starts, so one bad panel stops the whole job rather than
  // leaving it half printed.
  for (const int p : panels)
    if (find_panel(p) == nullptr) return kErrBadPanel;
  if (scope != kScopeClientArea && scope != kScopeFullPanel) return kErrBadArgument;
  // A print sink takes precedence over the view, which makes printing possible with no view
  // installed.
  if (state().print_sink != nullptr) return detail::sink_print(panels, 0, file, scale, scope, interactive);
  const ViewOps* ops = view_ops();
  if (ops == nullptr || ops->print_panels == nullptr) return kErrNotSupported;
  return ops->print_panels(panels, file, scale, scope, interactive);
}

int print_panel(int panel, std::string_view file, int scale, int scope, bool interactive) {
  return print_panels({panel}, file, scale, scope, interactive);
}

}  // namespace plat::ui
