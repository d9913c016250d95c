// Panel utilities: desktop and panel geometry, centring and moving controls, lists of the
// visible panels and their images as pictures on one panel, print settings, and the panel
// loader.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/ui.h"

namespace qd {

// Desktop size: one monitor gives the primary screen's size; several give as width the sum
// of the widths of the monitors whose top edge is 0 and as height the sum of the heights of
// those whose left edge is 0. Either pointer may be null. 0, or -1 without a screen.
int32_t GetDesktopSize(int32_t* height, int32_t* width);
// The primary screen's size in pixels. 0, or -1 without a screen.
int32_t GetFullScreenSize(int32_t* height, int32_t* width);
// A panel's top and left, and its height and width; either pointer may be null. 0 or the UI
// library's error.
int32_t GetPanelPos(int32_t panel, int32_t* top, int32_t* left);
int32_t GetPanelSize(int32_t panel, int32_t* height, int32_t* width);
// The outer rectangle of a panel with its frame and title bar (top at least 0).
void GetPanelBoundingRect(int32_t panel, plat::ui::Rect* rect);
// Centres the control with its label in the rectangle: vertically only for a `height` other
// than 0, horizontally only for a `width` other than 0. 0.
int32_t MyCenterCtrl(int32_t panel, int32_t ctrl, int32_t top, int32_t left, int32_t height,
                     int32_t width);
// Moves every listed control by `distance` pixels: its top when `vertical` is not 0, else its
// left. The variadic form takes `count` control ids (int). 0 or the first UI-library error.
int32_t ShiftCtrls(int32_t panel, int32_t vertical, int16_t distance, int32_t count, ...);
int32_t ShiftCtrlsForList(int32_t panel, const std::vector<int32_t>& list, int32_t vertical,
                          int16_t distance);
// Adds `increment` to an integer attribute of every listed control. 0 or the first error.
int32_t IncrCtrlsAttribute(int32_t panel, int32_t attribute, int16_t increment, int32_t count,
                           ...);
int32_t IncrCtrlsAttrForList(int32_t panel, const std::vector<int32_t>& list, int32_t attribute,
                             int16_t increment);

// One visible panel and the picture of it made on a target panel.
struct visible_panel_item {
  int32_t panel = 0;
  int32_t bitmap = 0;        // captured display bitmap, 0 none
  int32_t picture_ctrl = 0;  // picture control on the target panel, 0 none
};
// Lists the visible top-level panels other than the two excluded ones, `start` first, then
// the others in creation order, at most `max` when `max` is positive. `list` (may be null) is
// emptied first. The number found.
int32_t CreateVisiblePanelsList(int32_t start, int32_t exclude1,
                                std::vector<visible_panel_item>* list, int32_t max,
                                int32_t exclude2);
// Puts a picture of every listed panel other than 0 and `exclude` on `target`, at its place
// relative to the target. A step that fails leaves that item as it was. 0.
int32_t DuplicateVisiblePanels(int32_t target, int32_t exclude,
                               std::vector<visible_panel_item>* list);
// Discards the recorded bitmaps and pictures and zeroes them in the items. 0.
int32_t DiscardDuplicatedPanels(int32_t target, std::vector<visible_panel_item>* list);
// Writes a region of the panel's display bitmap to `path` as a bitmap file. 0 or a negative
// error.
int32_t MySavePanelDisplayToFile(int32_t panel, int32_t scope, int32_t top, int32_t left,
                                 int32_t height, int32_t width, const char* path);

// The print attributes as one record, in the order of kPrintAttrIds; the tenth is spare.
struct print_attr {
  int32_t color_mode;
  int32_t bitmap_printing;
  int32_t duplex;
  int32_t eject_after;
  int32_t orientation;
  int32_t area_height;
  int32_t area_width;
  int32_t x_offset;
  int32_t y_offset;
  int32_t spare;
};
inline constexpr int32_t kPrintAttrIds[9] = {1303, 1327, 1308, 1310, 1300, 1301, 1302, 1306, 1307};
// Fills the record with the defaults.
void DefaultPrintAttr(print_attr* attr);
// Applies the nine fields to the print attributes after matching the print area to the
// orientation (the record keeps the corrected values), then sets 1304, 1305 and 1309 to -1.
void SetPrintAttr(print_attr* attr);
// Reads the nine print attributes back into the record.
void GetPrintAttr(print_attr* attr);

// The UI library's panel loader. The panel handle or its negative error.
int32_t LoadPanel55(int32_t parent, const char* uir_file, int32_t resource_id);
// Nothing: programs that retitle panels have their own.
void SetPanelTitle();

}  // namespace qd
