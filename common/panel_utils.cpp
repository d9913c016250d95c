// Panel geometry, control moves, panel images, print settings and the panel loader.
#include "common/panel_utils.h"

#include <algorithm>
#include <cstdarg>

namespace qd {

namespace ui = plat::ui;

namespace {

// Reads count further arguments as int, so callers must pass exactly that many int ids. A zero or
// negative count gives an empty list. The caller keeps ownership of args and pairs va_start with
// va_end around this call.
std::vector<int32_t> collect_ids(int32_t count, va_list args) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back(va_arg(args, int));
  return ids;
}

// Read-modify-write of an int-valued attribute, one control at a time. The first negative code
// ends the loop, and controls already handled keep their new value. An id listed twice is
// incremented twice.
int32_t add_to_attr(int32_t panel, const std::vector<int32_t>& list, int32_t attribute,
                    int32_t increment) {
  for (const int32_t ctrl : list) {
    int value = 0;
    int rc = ui::get_ctrl_attr(panel, ctrl, attribute, &value);
    if (rc == 0) rc = ui::set_ctrl_attr(panel, ctrl, attribute, value + increment);
    if (rc < 0) return rc;
  }
  return 0;
}

// Maps an index to a field so that the print getter and setter can share one loop. The order here
// must match kPrintAttrIds entry for entry; i is not checked and must be 0 to 8.
int32_t* print_field(print_attr* a, int i) {
  int32_t* fields[] = {&a->color_mode,  &a->bitmap_printing, &a->duplex,
                       &a->eject_after, &a->orientation,     &a->area_height,
                       &a->area_width,  &a->x_offset,        &a->y_offset};
  return fields[i];
}

constexpr int32_t kLandscape = 2;

}  // namespace

int32_t GetDesktopSize(int32_t* height, int32_t* width) {
  const std::vector<ui::Monitor>& m = ui::monitors();
  if (m.empty()) return -1;
  int32_t h = 0, w = 0;
  if (m.size() == 1) {
    if (ui::get_screen_size(&h, &w) != 0) return -1;
  } else {
    // Only monitors touching the top edge add width, and only those touching the left edge add
    // height. Two 1920x1080 monitors side by side, at left 0 and 1920, give width 3840 and height
    // 1080.
    for (const ui::Monitor& mon : m) {
      if (mon.top == 0) w += mon.width;
      if (mon.left == 0) h += mon.height;
    }
  }
  if (height != nullptr) *height = h;
  if (width != nullptr) *width = w;
  return 0;
}

int32_t GetFullScreenSize(int32_t* height, int32_t* width) {
  int32_t h = 0, w = 0;
  if (ui::monitors().empty() || ui::get_screen_size(&h, &w) != 0) return -1;
  if (height != nullptr) *height = h;
  if (width != nullptr) *width = w;
  return 0;
}

// Both values are read into locals first, so a failure leaves the caller's variables untouched.
// Either pointer may be null.
int32_t GetPanelPos(int32_t panel, int32_t* top, int32_t* left) {
  int t = 0, l = 0;
  int rc = ui::get_panel_attr(panel, ui::kAttrTop, &t);
  if (rc == 0) rc = ui::get_panel_attr(panel, ui::kAttrLeft, &l);
  if (rc != 0) return rc;
  if (top != nullptr) *top = t;
  if (left != nullptr) *left = l;
  return 0;
}

int32_t GetPanelSize(int32_t panel, int32_t* height, int32_t* width) {
  int h = 0, w = 0;
  int rc = ui::get_panel_attr(panel, ui::kAttrHeight, &h);
  if (rc == 0) rc = ui::get_panel_attr(panel, ui::kAttrWidth, &w);
  if (rc != 0) return rc;
  if (height != nullptr) *height = h;
  if (width != nullptr) *width = w;
  return 0;
}

// Grows the panel's own area by its frame and title bar. With top 100, left 50, height 200, width
// 300, frame 4 and a 20 high title, the result is top 76, left 46, height 228, width 308. An
// attribute that cannot be read keeps its initial value.
void GetPanelBoundingRect(int32_t panel, ui::Rect* rect) {
  if (rect == nullptr) return;
  int top = 0, left = 0, height = 0, width = 0, frame = 0, title = 0, title_visible = 1;
  (void)GetPanelPos(panel, &top, &left);
  (void)GetPanelSize(panel, &height, &width);
  (void)ui::get_panel_attr(panel, ui::kAttrFrameThickness, &frame);
  (void)ui::get_panel_attr(panel, ui::kAttrTitleBarVisible, &title_visible);
  if (title_visible != 0) (void)ui::get_panel_attr(panel, ui::kAttrTitleBarThickness, &title);
  else title = 0;
  rect->left = left - frame;
  // The top stops at 0, but the height below is not shortened to match.
  rect->top = std::max(0, top - title - frame);
  rect->width = width + 2 * frame;
  rect->height = height + title + 2 * frame;
}

// Centers the control's bounding rectangle, not the control itself, in the given area. A zero
// height or width leaves that direction alone. The result is 0 even when the rectangle cannot be
// read.
int32_t MyCenterCtrl(int32_t panel, int32_t ctrl, int32_t top, int32_t left, int32_t height,
                     int32_t width) {
  ui::Rect b;
  if (ui::get_ctrl_bounding_rect(panel, ctrl, &b) != 0) return 0;
  int ctrl_top = 0, ctrl_left = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, ui::kAttrTop, &ctrl_top);
  (void)ui::get_ctrl_attr(panel, ctrl, ui::kAttrLeft, &ctrl_left);
  // The last term keeps the control's offset inside its bounding rectangle. With top 0, height
  // 100, a rectangle 40 high at 10 and the control at 25, the new top is 0 + 30 + 15 = 45, which
  // puts the rectangle at 30.
  if (height != 0)
    (void)ui::set_ctrl_attr(panel, ctrl, ui::kAttrTop, top + (height - b.height) / 2 + (ctrl_top - b.top));
  if (width != 0)
    (void)ui::set_ctrl_attr(panel, ctrl, ui::kAttrLeft, left + (width - b.width) / 2 + (ctrl_left - b.left));
  return 0;
}

int32_t ShiftCtrls(int32_t panel, int32_t vertical, int16_t distance, int32_t count, ...) {
  va_list args;
  va_start(args, count);
  const std::vector<int32_t> ids = collect_ids(count, args);
  va_end(args);
  return ShiftCtrlsForList(panel, ids, vertical, distance);
}

int32_t ShiftCtrlsForList(int32_t panel, const std::vector<int32_t>& list, int32_t vertical,
                          int16_t distance) {
  return add_to_attr(panel, list, vertical != 0 ? ui::kAttrTop : ui::kAttrLeft, distance);
}

int32_t IncrCtrlsAttribute(int32_t panel, int32_t attribute, int16_t increment, int32_t count,
                           ...) {
  va_list args;
  va_start(args, count);
  const std::vector<int32_t> ids = collect_ids(count, args);
  va_end(args);
  return IncrCtrlsAttrForList(panel, ids, attribute, increment);
}

int32_t IncrCtrlsAttrForList(int32_t panel, const std::vector<int32_t>& list, int32_t attribute,
                             int16_t increment) {
  return add_to_attr(panel, list, attribute, increment);
}

// Returns the number of panels accepted; a null list only counts them. A max of zero or less means
// no limit.
int32_t CreateVisiblePanelsList(int32_t start, int32_t exclude1,
                                std::vector<visible_panel_item>* list, int32_t max,
                                int32_t exclude2) {
  if (list != nullptr) list->clear();
  const std::vector<int> visible = ui::top_level_panels(true);
  std::vector<int32_t> order;
  // A visible start panel goes first, and the others keep the order the ui layer reports.
  if (std::find(visible.begin(), visible.end(), start) != visible.end()) order.push_back(start);
  for (const int p : visible)
    if (p != start) order.push_back(p);
  int32_t found = 0;
  for (const int32_t p : order) {
    if (max > 0 && found >= max) break;
    // Excluded panels do not use up the limit: with max 2 and the second of three panels excluded,
    // the first and third are taken.
    if (p == exclude1 || p == exclude2) continue;
    if (list != nullptr) list->push_back({p, 0, 0});
    ++found;
  }
  return found;
}

// Puts a picture of each listed panel onto target. A panel that fails at any step is skipped and
// the result is still 0.
int32_t DuplicateVisiblePanels(int32_t target, int32_t exclude,
                               std::vector<visible_panel_item>* list) {
  if (list == nullptr) return 0;
  int target_top = 0, target_left = 0;
  (void)GetPanelPos(target, &target_top, &target_left);
  for (visible_panel_item& item : *list) {
    if (item.panel == 0 || item.panel == exclude) continue;
    int top = 0, left = 0, height = 0, width = 0;
    if (GetPanelPos(item.panel, &top, &left) != 0 || GetPanelSize(item.panel, &height, &width) != 0)
      continue;
    int bitmap = 0;
    if (ui::get_panel_display_bitmap(item.panel, ui::kScopeFullPanel, ui::Rect{0, 0, height, width},
                                     &bitmap) != 0)
      continue;
    // Screen coordinates become target coordinates by subtracting the target's position: a panel
    // at top 300 over a target at top 100 gets 300 - 100 - 7 = 193.
    const int picture = ui::new_ctrl(target, ui::ControlType::kPicture, "",
                                     top - target_top - 7, left - target_left - 3);
    if (picture < 0) {
      (void)ui::discard_bitmap(bitmap);
      continue;
    }
    if (ui::set_ctrl_attr(target, picture, ui::kAttrBitmap, bitmap) != 0) {
      (void)ui::discard_ctrl(target, picture);
      (void)ui::discard_bitmap(bitmap);
      continue;
    }
    // Handles are stored only once every step has worked, so DiscardDuplicatedPanels finds
    // complete pairs. Discard the old ones before duplicating the same list again, since they are
    // overwritten here.
    item.bitmap = bitmap;
    item.picture_ctrl = picture;
  }
  return 0;
}

// Needs the same target that the pictures were created on.
int32_t DiscardDuplicatedPanels(int32_t target, std::vector<visible_panel_item>* list) {
  if (list == nullptr) return 0;
  for (visible_panel_item& item : *list) {
    if (item.picture_ctrl != 0) (void)ui::discard_ctrl(target, item.picture_ctrl);
    if (item.bitmap != 0) (void)ui::discard_bitmap(item.bitmap);
    // Zero marks nothing held, so a second call has nothing left to discard.
    item.picture_ctrl = 0;
    item.bitmap = 0;
  }
  return 0;
}

int32_t MySavePanelDisplayToFile(int32_t panel, int32_t scope, int32_t top, int32_t left,
                                 int32_t height, int32_t width, const char* path) {
  if (path == nullptr) return ui::kErrBadArgument;
  int bitmap = 0;
  const int rc = ui::get_panel_display_bitmap(panel, scope, ui::Rect{top, left, height, width}, &bitmap);
  if (rc != 0) return rc;
  // The save result is kept so that the bitmap is released whether or not saving worked.
  const int saved = ui::save_bitmap_to_file(bitmap, path);
  (void)ui::discard_bitmap(bitmap);
  return saved;
}

void DefaultPrintAttr(print_attr* attr) {
  if (attr == nullptr) return;
  *attr = print_attr{1, 1, 2, 1, 2, -1, 0, -1, -1, 0};
}

// May change the caller's struct: the swapped print-area pair is written back to it.
void SetPrintAttr(print_attr* attr) {
  if (attr == nullptr) return;
  // The two print-area fields swap their roles with the orientation: a pair that belongs to
  // the other orientation is turned round.
  if (attr->orientation == kLandscape && attr->area_height == 0 && attr->area_width == -1) {
    attr->area_height = -1;
    attr->area_width = 0;
  } else if (attr->orientation != kLandscape && attr->area_height == -1 && attr->area_width == 0) {
    attr->area_height = 0;
    attr->area_width = -1;
  }
  for (int i = 0; i < 9; ++i) (void)ui::set_print_attr(kPrintAttrIds[i], *print_field(attr, i));
  // These ids are set to -1 last, whatever the struct holds.
  for (const int id : {1304, 1305, 1309}) (void)ui::set_print_attr(id, -1);
}

void GetPrintAttr(print_attr* attr) {
  if (attr == nullptr) return;
  for (int i = 0; i < 9; ++i) {
    int v = 0;
    // A failed read leaves the field as it was, so fill the struct beforehand, for example with
    // DefaultPrintAttr.
    if (ui::get_print_attr(kPrintAttrIds[i], &v) == 0) *print_field(attr, i) = v;
  }
}

int32_t LoadPanel55(int32_t parent, const char* uir_file, int32_t resource_id) {
  if (uir_file == nullptr) return ui::kErrBadArgument;
  return ui::load_panel(parent, uir_file, resource_id);
}

void SetPanelTitle() {}

}  // namespace qd
