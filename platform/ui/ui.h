// The user-interface model: panels, controls, menus, timers, events, popups and panel files.
//
// Everything the programs show lives here as data; the programs talk only to this model, tests
// drive it headless (fire events, advance the fake clock, script popup answers) and an
// interactive view mirrors it through the change notifications. All calls but those of the
// deferred calls (post_deferred_call and its group) belong to the user-interface thread.
// Handles are positive integers; errors are negative codes (kErr...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat::ui {

// ---------------------------------------------------------------------------------------------
// Errors: every call that can fail returns one of these (0 or a handle on success).
enum Error : int {
  kOk = 0,
  kErrOutOfMemory = -12,
  kErrFileNotFound = -20,     // the panel file does not exist or cannot be read
  kErrFileFormat = -21,       // the panel file is not a valid panel file
  kErrNoResource = -22,       // no panel or menu bar of that name or number in the file
  kErrNoCallback = -23,       // a callback name that no program registered
  kErrFileWrite = -24,        // an image or print file could not be written
  kErrBadPanel = -30,         // unknown panel handle
  kErrBadControl = -31,       // unknown control id on that panel
  kErrBadAttribute = -32,     // unknown attribute id
  kErrAttrNotForType = -33,   // the attribute does not belong to this control type or to panels
  kErrAttrReadOnly = -34,
  kErrValueType = -35,        // a value of the wrong kind (text for a number, or the reverse)
  kErrIndexRange = -36,       // an item index or count outside the list
  kErrValueNotInList = -37,   // no item holds that value
  kErrNoValue = -38,          // the control type holds no value (command button, picture, timer)
  kErrBadMenuBar = -40,
  kErrBadMenuItem = -41,
  kErrBadTimer = -42,
  kErrBadBitmap = -43,
  kErrBadArgument = -44,      // a null pointer or an argument outside its range
  kErrNoInput = -45,          // a wait for input that nothing could ever end
  kErrNotSupported = -46,     // left to the interactive view (images, printing)
  kErrNotPopup = -47,         // the panel is not an installed popup
  kErrNotOperable = -48,      // the operator cannot reach it: dimmed, hidden, an indicator,
                              // or behind a modal popup
  kErrBadPlot = -49,          // no plot of that handle on the graph
  kErrOutsideRange = -50,     // a graph position outside the axis ranges
};
// A short English text for an error code ("" for codes that are not the layer's).
std::string_view error_text(int code);

// ---------------------------------------------------------------------------------------------
// Events. Commit, key press and the user events keep the numbers the programs use.
enum Event : int {
  kEventNone = 0,
  kEventCommit = 1,
  kEventValueChanged = 2,
  kEventLeftClick = 3,
  kEventLeftDoubleClick = 4,
  kEventRightClick = 5,
  kEventRightDoubleClick = 6,
  kEventKeyPress = 7,          // e1: key code (kKey... with modifier bits)
  kEventGotFocus = 8,
  kEventLostFocus = 9,
  kEventClose = 10,            // panel: the operator asked to close it
  kEventPanelSize = 11,
  kEventPanelMove = 12,
  kEventFilesDropped = 13,     // panel: dropped_files() holds the names during the callback
  kEventTimerTick = 14,
  kEventEndTask = 15,          // panel: the session asks the program to end
  kEventMouseMove = 16,        // extended mouse events: e1 vertical, e2 horizontal position
  kEventLeftButtonUp = 17,     // extended mouse events: the left button was released (e1, e2)
  kEventUser = 1000,           // 1000 and above belong to the programs
};

// Key codes of key-press events: printable keys are their character codes.
enum Key : int {
  kKeyEnter = 0x100,
  kKeyEscape = 0x101,
  kKeyTab = 0x102,
  kKeyBackspace = 0x103,
  kKeyDelete = 0x104,
  kKeyUp = 0x600,               // the arrow keys keep the codes the programs compare with
  kKeyDown = 0x700,
  kKeyLeft = 0x107,
  kKeyRight = 0x108,
  kKeyPageUp = 0x109,
  kKeyPageDown = 0x10a,
  kKeyHome = 0x10b,
  kKeyEnd = 0x10c,
  kKeyF1 = 0x111,              // kKeyF1 + n - 1 is function key n (1..12)
  kKeyShift = 0x10000,         // modifier bits, or-ed with a key
  kKeyCtrl = 0x20000,
  kKeyAlt = 0x40000,
};

// Control types. Panel files name them in lower case with '_' (numeric, text_box, path_entry).
enum class ControlType : int {
  kNumeric = 1,
  kString,
  kTextBox,
  kTextMessage,
  kCommandButton,
  kToggleButton,
  kCheckBox,
  kLed,
  kRing,
  kListBox,
  kPicture,
  kTimer,
  kTree,
  kPathEntry,       // a string with a short drop-down history of earlier entries
  kDecoration,
  kGraph,
  kSlide,           // a number shown as a slide or bar; values as kNumeric
};
inline constexpr int kControlTypeCount = 17;

// A colour value that lets the background through (text backgrounds, frames).
inline constexpr int kColorTransparent = 0x1000000;

// The RGB value (red in bits 16..23) of one of the 16 colours of the old text-mode palette,
// index 0 black to 15 white; an index outside 0..15 is returned unchanged.
int dos_color_to_rgb(int index);

// Data types of numeric controls and slides.
// The unsigned types hold whole numbers of 16 and 32 bits.
enum DataType : int { kTypeInt = 1, kTypeFloat = 2, kTypeDouble = 3, kTypeUnsigned16 = 4, kTypeUnsigned32 = 5 };
// How a numeric control shows its value (kAttrFormat), with kAttrPrecision digits after the
// point for the floating, scientific and engineering forms (engineering: a mantissa from 1 to
// below 1000 and an exponent that is a multiple of 3).
enum NumFormat : int { kFormatFloating = 1, kFormatScientific, kFormatDecimal, kFormatHex, kFormatEngineering };
// `v` as a numeric control or an axis label shows it in `format` with `precision` digits.
std::string format_number(double v, int format, int precision);
// Modes of a control (kAttrCtrlMode): a hot control commits what the operator changes, a
// normal one only reports the change, an indicator takes no input.
enum CtrlMode : int { kModeNormal = 1, kModeIndicator = 2, kModeHot = 3 };
// Slide styles (kAttrSlideStyle): the program tells the horizontal ones by these numbers.
enum SlideStyle : int {
  kSlideVertical = 107, kSlideHorizontal = 108, kSlideVerticalThin = 109,
  kSlideHorizontalThin = 110, kSlideVerticalFlat = 111, kSlideHorizontalFlat = 112,
  kSlideVerticalBar = 113, kSlideHorizontalBar = 114,
};
inline constexpr bool slide_style_horizontal(int style) {
  return style == kSlideHorizontal || style == kSlideHorizontalThin ||
         style == kSlideHorizontalFlat || style == kSlideHorizontalBar;
}
// Fill of a slide's track (kAttrFillOption): none, from the value to the end of the minimum,
// or to the end of the maximum.
enum SlideFill : int { kFillNone = 0, kFillToMin = 1, kFillToMax = 2 };
// A numeric range whose minimum lies above its maximum shows the scale reversed; values stay
// between the two.
// Justification of a control's text (kAttrTextJustify).
enum Justify : int { kJustifyLeft = 0, kJustifyCenter = 1, kJustifyRight = 2 };
// Floating styles of a panel (kAttrFloating); kFloatRestore puts back the panel file's style.
enum FloatStyle : int { kFloatNever = 0, kFloatAppActive = 1, kFloatAlways = 2, kFloatRestore = -50 };
// Scopes of a display bitmap.
enum BitmapScope : int { kScopeClientArea = 1, kScopeFullPanel = 2 };

// Attributes of panels and controls. The activity flag and the scaling on resize keep the
// numbers the programs use; the others are ours. attr_info() tells their kinds.
enum Attr : int {
  // common to controls
  kAttrVisible = 500,
  kAttrDimmed,
  kAttrLabelText,
  kAttrTop,                 // pixels; panels: relative to the screen or the parent's client area
  kAttrLeft,
  kAttrHeight,
  kAttrWidth,
  kAttrLabelTop,
  kAttrLabelLeft,
  kAttrLabelHeight,
  kAttrLabelWidth,
  kAttrLabelVisible,
  kAttrZPlane,              // stacking position; 0 is the front
  kAttrTextFont,
  kAttrTextPointSize,
  kAttrTextColor,           // colours are 0xRRGGBB
  kAttrTextBgColor,
  kAttrLabelColor,
  kAttrFrameColor,
  kAttrCtrlMode,            // CtrlMode
  kAttrCtrlType,            // ControlType, read only
  kAttrConstantName,        // the control's name in its panel file, read only
  kAttrCallbackName,        // the registered name of the callback, read only ("" none)
  kAttrTextBold,            // 1 bold text
  kAttrTextItalic,
  kAttrTextUnderline,
  kAttrTextJustify,         // Justify of the text
  kAttrLabelPointSize,      // the label's text size; follows kAttrTextPointSize until set
  // numeric
  kAttrDataType = 530,      // DataType
  kAttrMinValue,
  kAttrMaxValue,
  kAttrIncrValue,
  kAttrPrecision,           // digits after the point
  kAttrFormat,              // NumFormat of the shown value
  kAttrDefaultValue,
  // text
  kAttrMaxEntryLength = 540,  // strings and path entries: 0 no limit
  kAttrNumLines,              // text boxes: lines held, read only
  kAttrHistoryLength,         // path entries: most items the drop-down keeps
  kAttrSizeToText = 543,      // text messages: width and height follow the text (default on)
  kAttrFirstVisibleLine = 544,  // text boxes: the line shown at the top
  kAttrTextSelStart = 545,      // text boxes: the text position of the caret
  kAttrMasked = 546,            // strings: the view shows a bullet per character, the model
                                // keeps the text (entries of codes)
  // binary controls and LEDs
  kAttrOnColor = 550,
  kAttrOffColor,
  kAttrOnText,
  kAttrOffText,
  // command buttons
  kAttrShortcutKey = 556,   // the key (kKey... with modifier bits) that presses it, 0 none
  // lists (rings, list boxes, trees, path entries)
  kAttrNumItems = 560,      // read only
  kAttrCtrlIndex,           // index of the chosen item, -1 none
  kAttrCheckMode,           // list boxes, trees: 1 shows a check mark beside each item (default 0)
  // timers
  kAttrInterval = 570,      // seconds
  kAttrEnabled,
  // pictures
  kAttrBitmap = 575,        // bitmap handle shown, 0 none
  // slides
  kAttrMarkerStyle = 580,   // how the slide marks its value (0 none, 1..4 styles of the view)
  kAttrTickStyle,           // how the scale is ticked (0 none, 1..4 styles of the view)
  kAttrSlideStyle,          // SlideStyle: the slide's look and orientation
  kAttrFillOption,          // SlideFill: which part of the track is filled
  kAttrFillColor,           // colour of the filled part
  kAttrShowDigitalDisplay,  // 1 shows the slide's value in a box beside it
  kAttrDigDispTop,          // where that box lies on the panel: below the slide, at its left
  kAttrDigDispLeft,         // edge (read only)
  // graphs
  kAttrPlotBgColor = 590,   // the plot area's background
  kAttrGridColor,
  kAttrAxisLabelSize,       // point size of the tick labels
  kAttrAxisNameSize,        // point size of the axis names
  // panels
  kAttrTitle = 600,
  kAttrTitleBarVisible,
  kAttrTitleBarThickness,
  kAttrFrameThickness,
  kAttrBackColor,
  kAttrSizable,
  kAttrMovable,
  kAttrFloating,            // FloatStyle
  kAttrMinimized,
  kAttrParentPanel,         // read only, 0 for a top-level panel
  kAttrPanelFile,           // read only
  kAttrResourceName,        // read only
  kAttrResourceNumber,      // read only
  kAttrActivity = 614,      // 1 while the panel accepts the mouse (the view keeps it; default 1)
  kAttrCloseCtrl,           // control that the Escape key and the close box commit, 0 none
  kAttrConstrainOnResize,
  kAttrScaleContentsOnResize = 618,
  kAttrWindowState = 630,   // WindowState of a top-level panel
  kAttrVScrollBarWidth,     // pixels of the panel's vertical scroll bar, 0 without one
};
enum WindowState : int { kWindowNormal = 0, kWindowMaximized = 1 };

// What an attribute holds and whom it belongs to.
enum class AttrKind : uint8_t { kInt, kDouble, kText };
struct AttrInfo {
  Attr id;
  std::string_view key;      // its key in panel files
  AttrKind kind;
  uint32_t targets;          // bit t for control type t (1..17), bit 0 for panels
  bool read_only;
  double int_or_double;      // the default for numbers
  std::string_view text;     // the default for texts
};
// The attribute's entry, or nullptr for an unknown id.
const AttrInfo* attr_info(int attr);

// A value of a control, an attribute or a list item.
using Value = std::variant<int, double, std::string>;

// Callbacks: controls and panels (control 0) share one shape; the return value 1 swallows
// the event (its default action does not happen).
using CtrlCallback = int (*)(int panel, int control, int event, void* data, int e1, int e2);
using MenuCallback = void (*)(int menubar, int item, void* data, int panel);
// Deferred calls run from the event loop.
using DeferredCall = void (*)(void* data);

// ---------------------------------------------------------------------------------------------
// Callback names. Each program registers its callbacks before it loads panel files; loading
// binds the names the file gives. Registering a name again replaces the function.
void register_callback(std::string_view name, CtrlCallback cb);
void register_menu_callback(std::string_view name, MenuCallback cb);
CtrlCallback find_callback(std::string_view name);          // nullptr when unknown
MenuCallback find_menu_callback(std::string_view name);
void clear_callbacks();

// Where panel files are read from. Default: $QD_PANEL_DIR, else the program's own directory.
void set_panel_dir(std::string_view dir);
std::string panel_dir();

// Discards every panel, menu bar, timer, queued event, popup and observer and resets the
// system settings; the callback registry, the panel directory, the responder, the deferred
// wakeup and the open input sources stay.
void reset();

// The user-interface thread: the thread that started the program, or the last one that called
// set_ui_thread. Code that other threads may run asks on_ui_thread before it touches the model.
bool on_ui_thread();
void set_ui_thread();   // makes the calling thread the user-interface thread

// ---------------------------------------------------------------------------------------------
// Panels.
// Loads the panel `resource` (its number) of `file` (a name in the panel directory, or a path
// with a '/') as a child of `parent`, or top-level for parent 0; hidden until displayed.
// Returns the panel handle or kErrFileNotFound, kErrFileFormat, kErrNoResource, kErrNoCallback,
// kErrBadPanel (unknown parent).
[[nodiscard]] int load_panel(int parent, std::string_view file, int resource);
[[nodiscard]] int load_panel_by_name(int parent, std::string_view file, std::string_view name);
[[nodiscard]] int new_panel(int parent, std::string_view title, int top, int left, int height,
                            int width);
// Discards the panel, its child panels, controls, timers and menu bar.
int discard_panel(int panel);
// Shows the panel and makes it the active panel. Neither this nor set_active_panel sends focus
// events: those come from the operator (operate_focus).
int display_panel(int panel);
// Test seam: the next display_panel of a panel loaded as `resource_name` fails with
// kErrOutOfMemory and shows nothing; reset() clears it.
void fail_next_display(std::string_view resource_name);
int hide_panel(int panel);               // a hidden popup is removed as a popup too
bool panel_exists(int panel);
int get_active_panel();                  // 0 none
int set_active_panel(int panel);         // 0 makes no panel active
int set_panel_attr(int panel, int attr, const Value& v);
int get_panel_attr(int panel, int attr, Value* v);
int get_panel_attr(int panel, int attr, int* v);
int get_panel_attr(int panel, int attr, double* v);
int get_panel_attr(int panel, int attr, std::string* v);
int set_panel_pos(int panel, int top, int left);
int set_panel_size(int panel, int height, int width);
int install_panel_callback(int panel, CtrlCallback cb, void* data);
int get_panel_callback(int panel, CtrlCallback* cb, void** data);
// Top-level panels in the order of their creation; with visible_only just the visible ones.
std::vector<int> top_level_panels(bool visible_only);
std::vector<int> child_panels(int panel);   // in creation order
// Minimises every visible top-level panel and returns how many it minimised.
int minimize_all_panels();

// ---------------------------------------------------------------------------------------------
// Controls.
[[nodiscard]] int new_ctrl(int panel, ControlType type, std::string_view label, int top, int left);
// Test seam: the new_ctrl call `n` calls from now (0 the next one) fails with
// kErrOutOfMemory and creates nothing; -1 turns it off.
void fail_new_ctrl_after(int n);
// Copies a control (attributes, items, value, callback) to `dest` with a new label and place;
// the copy gets the next id after the highest one on `dest`, so copies of one template made
// one after the other have consecutive ids. Returns the new id.
[[nodiscard]] int duplicate_ctrl(int panel, int ctrl, int dest, std::string_view label, int top,
                                 int left);
int discard_ctrl(int panel, int ctrl);
bool ctrl_exists(int panel, int ctrl);
std::vector<int> panel_ctrls(int panel);    // control ids in panel order
int get_active_ctrl(int panel);             // 0 none
int set_active_ctrl(int panel, int ctrl);
int set_ctrl_attr(int panel, int ctrl, int attr, const Value& v);
int get_ctrl_attr(int panel, int ctrl, int attr, Value* v);
int get_ctrl_attr(int panel, int ctrl, int attr, int* v);
int get_ctrl_attr(int panel, int ctrl, int attr, double* v);
int get_ctrl_attr(int panel, int ctrl, int attr, std::string* v);
// Sets one attribute of every control of `ctrls`, all of them even when one fails; the first
// error, or 0.
int set_attribute_for_ctrls(int panel, int attr, const Value& v, const std::vector<int>& ctrls);
int install_ctrl_callback(int panel, int ctrl, CtrlCallback cb, void* data);
int get_ctrl_callback(int panel, int ctrl, CtrlCallback* cb, void** data);
// Text measures: the view's own while a view is installed (ViewOps::text_size), else a
// character (point size * 7 + 6) / 12 pixels wide and a line point size + 4 pixels high.
int text_width(std::string_view text, int point_size);    // the widest line
int text_height(std::string_view text, int point_size);   // all lines, at least one
// The control's rectangle together with its label (the smallest one holding both).
struct Rect { int top = 0, left = 0, height = 0, width = 0; };
int get_ctrl_bounding_rect(int panel, int ctrl, Rect* r);

// Values: numbers are coerced into [min, max] and rounded for integer controls; a ring, list
// box or tree takes the value of one of its items; binary controls and LEDs hold 0 or 1.
int set_ctrl_val(int panel, int ctrl, const Value& v);
int get_ctrl_val(int panel, int ctrl, Value* v);
int get_ctrl_val(int panel, int ctrl, int* v);
int get_ctrl_val(int panel, int ctrl, double* v);
int get_ctrl_val(int panel, int ctrl, std::string* v);
// Input mode: 0 stops the operator from operating the control (or every control of the panel
// with ctrl -1), 1 lets him again. Independent of kAttrDimmed, so a control dimmed on purpose
// stays dimmed when the panel's input comes back.
int set_input_mode(int panel, int ctrl, int mode);
int get_input_mode(int panel, int ctrl, int* mode);   // 1 takes input, 0 not
// Back to kAttrDefaultValue (numbers), off, the first item or empty; nothing for controls
// without a value (a reset command button stays as it is).
int default_ctrl(int panel, int ctrl);
// The text a control shows for its value: numbers in their format and precision, the chosen
// item's label for lists, "On"/"Off" texts of binary controls, texts as they are (a masked
// string: one bullet per character).
int get_ctrl_display_text(int panel, int ctrl, std::string* text);

// Items of rings, list boxes, trees and path entries. Index -1 appends.
int insert_list_item(int panel, int ctrl, int index, std::string_view label, const Value& v);
// Deletes `count` items from `index`; count -1 deletes to the end.
int delete_list_item(int panel, int ctrl, int index, int count);
int clear_list_ctrl(int panel, int ctrl);
// Moves the item at `from` to position `to` (both 0..count-1), keeping its label, value, colour
// and mark; the chosen item stays chosen.
int move_list_item(int panel, int ctrl, int from, int to);
int replace_list_item(int panel, int ctrl, int index, std::string_view label, const Value& v);
int get_num_list_items(int panel, int ctrl, int* count);
int get_index_from_value(int panel, int ctrl, int* index, const Value& v);
int get_label_from_index(int panel, int ctrl, int index, std::string* label);
int get_value_from_index(int panel, int ctrl, int index, Value* v);
int get_ctrl_index(int panel, int ctrl, int* index);
int set_ctrl_index(int panel, int ctrl, int index);
// Trees: an item with a label colour (0xRRGGBB, -1 the control's text colour).
int insert_tree_item(int panel, int ctrl, int index, std::string_view label, const Value& v,
                     int label_color);
int get_tree_item_color(int panel, int ctrl, int index, int* color);
// Path entries: puts `path` at the top of the drop-down history, removing an equal entry and
// the oldest ones beyond kAttrHistoryLength, and makes it the value.
int add_path_history(int panel, int ctrl, std::string_view path);

// Text boxes.
int append_text_box_line(int panel, int ctrl, std::string_view line);
int reset_text_box(int panel, int ctrl, std::string_view text);
int get_text_box_line(int panel, int ctrl, int index, std::string* line);

// Timer controls: kAttrInterval and kAttrEnabled as attributes.
int reset_timer(int panel, int ctrl);       // the next tick is one interval from now

// ---------------------------------------------------------------------------------------------
// Graph controls: plots, axes, cursors and annotations (graph.h, part of this interface).
}  // namespace plat::ui
#include "platform/ui/graph.h"  // IWYU pragma: export
namespace plat::ui {

// ---------------------------------------------------------------------------------------------
// Menus. Ids of menus, items and submenus share one space within their bar.
enum MenuAttr : int {
  kMenuItemName = 700,      // text
  kMenuDimmed,
  kMenuChecked,
  kMenuShortcut,            // key code, 0 none
  kMenuCallbackName,        // text, read only
  kMenuSubmenuId,           // the submenu an item opens, 0 none; read only
};
// Loads a menu bar of a panel file (by number) and attaches it to `panel` (0: none).
[[nodiscard]] int load_menu_bar(int panel, std::string_view file, int resource);
[[nodiscard]] int new_menu_bar(int panel);
int discard_menu_bar(int menubar);
int get_panel_menu_bar(int panel);          // 0 none
// A menu bar's height in the model: it sits above the panel's client area.
inline constexpr int kMenuBarHeight = 20;
int menu_bar_height(int panel);             // kMenuBarHeight, 0 without a menu bar, or an error
int set_panel_menu_bar(int panel, int menubar);
// A menu on the bar (before 0: at the end); returns its id.
[[nodiscard]] int new_menu(int menubar, std::string_view name, int before);
// An item in a menu or submenu; returns its id.
[[nodiscard]] int new_menu_item(int menubar, int menu, std::string_view name, int before,
                                int shortcut, MenuCallback cb, void* data);
[[nodiscard]] int new_sub_menu(int menubar, int item);   // returns the submenu's id
int discard_menu_item(int menubar, int item);            // a menu, an item with its submenu
int discard_sub_menu(int menubar, int submenu);          // the submenu and everything in it
bool menu_item_exists(int menubar, int item);
// Ids of the items of a menu or submenu, in order; menu 0 gives the menus of the bar.
std::vector<int> menu_items(int menubar, int menu);
int set_menu_bar_attr(int menubar, int item, int attr, const Value& v);
int get_menu_bar_attr(int menubar, int item, int attr, Value* v);
int get_menu_bar_attr(int menubar, int item, int attr, int* v);
int get_menu_bar_attr(int menubar, int item, int attr, std::string* v);
int install_menu_callback(int menubar, int item, MenuCallback cb, void* data);
// Shows menu (or submenu) `menu` of the bar as a pop-up menu at (top, left) of the panel's
// client area, through the responder, and returns the item chosen: 0 when none was, or when
// the answer names no enabled item below that menu. The items' callbacks are not called.
// kErrBadMenuBar, kErrBadMenuItem (no menu or submenu of that id), kErrBadPanel.
int run_popup_menu(int menubar, int menu, int panel, int top, int left);

// ---------------------------------------------------------------------------------------------
// Events and the loop.
// Calls the callback of a control (panel callback for ctrl 0) as the loop would and returns its
// result (0 when there is none).
int call_ctrl_callback(int panel, int ctrl, int event, int e1, int e2);
// What the operator does, as the view (or a test) reports it. Each returns 1 when a callback
// swallowed the event, 0 when it was delivered, or an error.
int operate_commit(int panel, int ctrl);             // value changed is not sent
int operate_value(int panel, int ctrl, const Value& v);  // sets, then value changed and commit
int operate_index(int panel, int ctrl, int index);   // chooses a list item, as operate_value
// A key press; Enter then commits a command button or a hot number or text entry, Escape
// commits the panel's close control.
// A key that no callback swallowed moves a graph's active cursor (graph.h), else presses the
// panel's visible, undimmed command button whose kAttrShortcutKey it is.
int operate_key(int panel, int ctrl, int key);
int operate_click(int panel, int ctrl, int event);   // a click event; a left click commits a button
// Lost focus to the old, got focus to the new. Panel 0: the focus goes to another application;
// the program has no active panel when the old one gets its lost-focus event.
int operate_focus(int panel);
// The same between controls of a panel; the lost-focus event names the control that gets the
// focus in e1, the got-focus event the one that lost it.
int operate_ctrl_focus(int panel, int ctrl);
int operate_close(int panel);
int operate_resize(int panel, int height, int width);
int operate_move(int panel, int top, int left);
int operate_drop_files(int panel, const std::vector<std::string>& files);
int operate_menu(int menubar, int item);             // calls the item's callback
// End task to the main callback (panel 0), then, unless it swallowed it, to every top-level
// panel.
int operate_end_task();
// The names of the files dropped, while a files-dropped event is being delivered.
const std::vector<std::string>& dropped_files();

// The program's main callback: it gets the end-task request (panel 0, control 0) and the
// panels' got- and lost-focus events, or with `all_events` every event call_ctrl_callback
// delivers, before the callbacks of the panel or control; a result other than 0 swallows the
// event. nullptr removes it.
void install_main_callback(CtrlCallback cb, void* data, bool all_events);

// Queues an event for a control (panel callback for ctrl 0); the loop delivers it.
int post_event(int panel, int ctrl, int event, int e1, int e2);
// Queues a key press of the operator on the panel: the loop delivers it as operate_key(panel, 0,
// key), so a button's shortcut presses the button there.
int post_key_press(int panel, int key);
// Queues a call of fn(data) on the user-interface thread; calls run in the order they were
// posted, from the loop and from process_system_events. Any thread may post, as it may make the
// other calls of this group.
void post_deferred_call(DeferredCall fn, void* data);
// A function that post_deferred_call calls after queueing, on the posting thread: a view
// installs one that wakes its own wait for input. nullptr removes it.
using DeferredWakeup = void (*)();
void set_deferred_wakeup(DeferredWakeup fn);
// An input source (a connection served on another thread) may post calls at any time: while one
// is open, a loop without timers waits for them instead of ending with kErrNoInput. Each open
// needs its close.
void open_input_source();
void close_input_source();
// For responders: waits until a deferred call is queued or `seconds` have passed, and tells
// whether one is queued. Under a fake clock the time passes on the clock, and the real wait is
// at most a millisecond, and only while an input source is open.
bool wait_for_deferred_call(double seconds);
// Delivers the queued events and the ticks of timers that are due, once. Callbacks may call it
// again; a timer whose callback is running does not tick inside it. Returns how many events
// it delivered; off the user-interface thread it does nothing and returns 0.
int process_system_events();
// One turn of the loop for a wait that a view runs itself (its own modal dialogs): the queued
// events and the timer ticks that are due, or, when there were none, one idle step through the
// responder until the next timer or input. 0, or kErrNoInput when nothing could ever come.
int run_loop_step();
// Runs the loop until quit_user_interface; returns the code given there, or kErrNoInput when no
// event, timer or operator could ever end it.
int run_user_interface();
void quit_user_interface(int code);
int loop_depth();                                    // nesting of run_user_interface

// Asynchronous timers: the callback gets panel 0, the timer's id as control and timer ticks;
// count -1 ticks for ever, otherwise the timer is discarded after count ticks.
[[nodiscard]] int new_async_timer(double interval, int count, bool enabled, CtrlCallback cb,
                                  void* data);
int discard_async_timer(int timer);
int set_async_timer_enabled(int timer, bool enabled);
int set_async_timer_interval(int timer, double interval);

// ---------------------------------------------------------------------------------------------
// Control extensions that composite controls are built from.
//
// Chained callbacks: `cb` runs in front of the control's own callback (and in front of the ones
// chained before it), with its own data; a result other than 0 swallows the event for all that
// follow. `type` names the chained callback: chaining a type again replaces its callback and
// data. kErrBadArgument for a null callback or an empty type.
int chain_ctrl_callback(int panel, int ctrl, std::string_view type, CtrlCallback cb, void* data);
// Removes the chained callback of that type: kErrBadArgument when there is none.
int unchain_ctrl_callback(int panel, int ctrl, std::string_view type);
// The data of the chained callback of that type; kErrBadArgument when there is none.
int get_chained_callback_data(int panel, int ctrl, std::string_view type, void** data);
bool ctrl_callback_chained(int panel, int ctrl, std::string_view type);

// Movable controls: the operator moves them by dragging with Ctrl held.
int set_ctrl_movable(int panel, int ctrl, bool movable);
bool ctrl_movable(int panel, int ctrl);
// The operator's Ctrl-drag of a movable control to (top, left): the pointer goes down with Ctrl
// over the control, the controls with extended mouse events get a pointer move, the control
// moves, then the pointer is released over its new place (a pointer move and a left-button-up).
// kErrNotOperable when the control is not movable or cannot be reached.
int operate_ctrl_drag(int panel, int ctrl, int top, int left);

// Extended mouse events: while enabled, the control gets kEventMouseMove when the pointer has
// moved, at most every `interval` seconds on the clock (checked as the loop runs), and
// kEventLeftButtonUp when the left button is released; positions are relative to the panel's
// client area, vertical in e1 and horizontal in e2.
int enable_extended_mouse_events(int panel, int ctrl, double interval);
int disable_extended_mouse_events(int panel, int ctrl);
// The pointer as the operator holds it: position on the screen, the left button and the
// modifiers (kKeyShift, kKeyCtrl). A release of the left button sends kEventLeftButtonUp at once.
int operate_pointer(int x, int y, bool left_down, int modifiers);
struct MouseState {
  int x = 0, y = 0;               // relative to the panel's client area
  bool left_down = false, shift = false, ctrl = false;
};
int get_mouse_state(int panel, MouseState* m);

// Check marks of list-box items (shown while kAttrCheckMode is 1) and the mark states of tree
// items (the operator marks the items a command acts on). Inserting an item leaves it
// unchecked; replacing or moving one keeps its mark.
int check_list_item(int panel, int ctrl, int index, bool checked);
int is_list_item_checked(int panel, int ctrl, int index, bool* checked);
// The operator clicks the check mark of item `index` of a list box in check mode: the item
// becomes the chosen one, its mark flips, then the list gets a commit. kErrNotOperable when
// the list is not in check mode or cannot be reached.
int operate_check(int panel, int ctrl, int index);

// ---------------------------------------------------------------------------------------------
// Popups and dialogs go through one responder: the view shows real dialogs, tests script them.
enum class PopupKind : int {
  kMessage = 1, kConfirm, kGeneric, kPrompt, kFileSelect, kDirSelect, kFont, kPrint,
  kMenu,         // a pop-up menu: the answer's result is the chosen item, 0 none
  kProperties,   // the properties of a 3D plot control: the text lists them
};
// One entry of a pop-up menu: an item, or an item that opens the submenu of its id.
struct MenuEntry {
  int id = 0;
  int parent = 0;         // the menu or submenu it lies in
  std::string name;
  bool dimmed = false, checked = false;
  int submenu = 0;        // the submenu the item opens, 0 none
};
enum FileButton : int { kButtonOk = 1, kButtonSave, kButtonSelect, kButtonLoad };
struct PopupRequest {
  PopupKind kind = PopupKind::kMessage;
  std::string title, text;
  std::vector<std::string> buttons;      // generic popups: one to three
  int focus_button = 1, enter_button = 1, escape_button = 0;   // 1-based, 0 none
  std::string default_text;              // prompts: the proposed reply
  int max_reply = 0;                     // prompts: most characters, 0 no limit
  // file and directory selection
  std::string default_dir, default_spec, type_list;
  int button = kButtonOk;
  bool multiple = false;                 // several existing files: the answer's text holds one per line
  bool restrict_dir = false, restrict_ext = false, allow_cancel = true, allow_make_dir = false;
  // pop-up menus: the menu shown, its items and submenus in order, and where: the panel and
  // the position in its client area
  int menu = 0;
  std::vector<MenuEntry> entries;
  int panel = 0, top = 0, left = 0;
};
struct PopupAnswer {
  int result = 0;       // message 0; confirm 1/0; generic: button; prompt 1/0; file 0/1/2/<0
  std::string text;     // the reply of a prompt, the chosen file or directory
};
// The look of a text as the font popup offers it.
struct FontChoice {
  std::string typeface = "dialog";
  bool bold = false, underline = false, italic = false;
  int justify = kJustifyLeft;
  int color = 0x000000;
  int point_size = 12;
};
class Responder {
 public:
  virtual ~Responder() = default;
  virtual PopupAnswer popup(const PopupRequest& r) = 0;
  // A progress dialog shows `percent`; returns true when the operator asked to cancel.
  virtual bool progress(int dialog, std::string_view title, int percent) = 0;
  // The loop has nothing to do for up to `seconds` (negative: no timer is pending, so nothing
  // but input can end the wait): the view waits for input; a script does its next operator
  // action. Returns false when no input can ever come.
  virtual bool idle(double seconds) = 0;
  // The font popup (font_select_popup): true with *font changed, false cancelled.
  virtual bool font(const PopupRequest& r, FontChoice* font);
  // The print dialog of an interactive print (print_dialog_popup): 0 prints, kPrintCancelled
  // prints nothing. Without an operator the print is cancelled.
  virtual int print_dialog(const PopupRequest& r);
};
// Installs the responder (not owned); nullptr installs the headless default, which answers
// every popup with its cancel or escape choice and has no operator.
void set_responder(Responder* r);

// A responder for tests: answers popups in order (messages take no answer), runs queued
// operator actions when the loop idles, and keeps a log of every popup shown. Without an answer
// a popup takes its cancel or escape choice.
class ScriptedResponder : public Responder {
 public:
  using Action = std::function<void()>;
  void answer(int result, std::string text = {}) { answers_.push_back({result, std::move(text)}); }
  void act(Action a) { actions_.push_back(std::move(a)); }
  void cancel_progress_at(int percent) { cancel_at_ = percent; }
  const std::vector<PopupRequest>& shown() const { return shown_; }
  size_t pending_answers() const { return answers_.size(); }
  PopupAnswer popup(const PopupRequest& r) override;
  bool progress(int dialog, std::string_view title, int percent) override;
  bool idle(double seconds) override;
  // The next font popup takes `f` (logged like the other popups); without one it is cancelled.
  void answer_font(const FontChoice& f);
  bool font(const PopupRequest& r, FontChoice* font) override;
  // The next print dialog answers `result` (0 print, kPrintCancelled); logged like the other
  // popups; without one it is cancelled.
  void answer_print(int result) { prints_.push_back(result); }
  int print_dialog(const PopupRequest& r) override;

 private:
  std::deque<FontChoice> fonts_;
  std::deque<int> prints_;
  std::deque<PopupAnswer> answers_;
  std::deque<Action> actions_;
  std::vector<PopupRequest> shown_;
  int cancel_at_ = -1;
};

// Asks the responder a request as it stands (logged for observers as every popup is): for
// the layers built on the model whose dialogs are their own (a 3D plot's properties).
PopupAnswer show_popup(const PopupRequest& r);
int message_popup(std::string_view title, std::string_view text);
int confirm_popup(std::string_view title, std::string_view text);   // 1 yes, 0 no
// Buttons b2, b3 may be empty. Returns the number (1..3) of the button chosen.
int generic_message_popup(std::string_view title, std::string_view text, std::string_view b1,
                          std::string_view b2, std::string_view b3, int focus, int enter,
                          int escape);
// 1 with the reply in *reply, 0 cancelled.
int prompt_popup(std::string_view title, std::string_view text, std::string* reply, int max_len);
// 0 cancelled, 1 an existing file, 2 a new file, or an error; the path in *path.
int file_select_popup(const PopupRequest& r, std::string* path);
// Several existing files (the request's `multiple` set): 1 with the paths in *paths, 0 when
// cancelled or none was chosen, or an error.
int multi_file_select_popup(const PopupRequest& r, std::vector<std::string>* paths);
// 0 cancelled, 1 an existing directory, 2 a new one, or an error.
int dir_select_popup(std::string_view default_dir, std::string_view title, bool allow_cancel,
                     bool allow_make_dir, std::string* path);
// The font popup: `sample` shown in the look chosen, sizes min_size..max_size; *font holds the
// look offered and, on 1, the one chosen (its size within the bounds). 0 cancelled.
int font_select_popup(std::string_view title, std::string_view sample, int min_size,
                      int max_size, FontChoice* font);
// The print dialog, asked by the view before an interactive print that would go to `target`
// ("" the printer): 0 print, kPrintCancelled (0x400) cancelled; other answers count as
// cancelled.
int print_dialog_popup(std::string_view title, std::string_view target);
// The directory history that file-selection popups offer.
void add_file_popup_dir(std::string_view dir);
const std::vector<std::string>& file_popup_dirs();

// Progress dialogs: a panel of their own (so a view shows them) with the label, a bar and, when
// a cancel text is given, a cancel button. Update returns 1 once the operator cancelled (the
// button or the responder), 0 otherwise.
[[nodiscard]] int create_progress_dialog(std::string_view title, std::string_view label,
                                         bool modal, std::string_view cancel_text);
int update_progress_dialog(int dialog, int percent, bool process_events);
int discard_progress_dialog(int dialog);

// Modal panels: an installed popup takes the input; commits of its controls (and of its child
// panels' controls) are also queued for get_user_event, as are commits anywhere while
// get_user_event waits with no popup installed.
int install_popup(int panel);
int remove_popup(int panel);                 // 0 removes the top popup
int top_popup();                             // 0 none
// The next queued commit: with `wait` the loop runs until one comes.
// Returns 1 with *panel and *ctrl set, 0 when none is queued (wait false), or an error.
int get_user_event(bool wait, int* panel, int* ctrl);
// The next queued commit without taking it: 1 with *panel and *ctrl set, 0 when none is queued.
int peek_user_event(int* panel, int* ctrl);

// ---------------------------------------------------------------------------------------------
// Screen, mouse and system.
struct Monitor { int top = 0, left = 0, height = 1080, width = 1920; bool primary = true; };
void set_monitors(const std::vector<Monitor>& m);    // the view, or tests
const std::vector<Monitor>& monitors();
int get_screen_size(int* height, int* width);        // the primary monitor's
// The mouse position on the screen (set by the view or tests) and relative to a panel's client
// area (top-level panels are placed on the screen, child panels in their parent).
void set_mouse_screen_pos(int x, int y);
int get_relative_mouse_pos(int panel, int* x, int* y);
enum MouseCursor : int { kMouseNormal = 0, kMouseBusy = 1, kMouseWait = 2 };
void set_mouse_cursor(int cursor);
int get_mouse_cursor();
enum SysColor : int { kSysToolTipBack = 0, kSysToolTipText, kSysPanelBack, kSysText };
int system_color(int which);                 // 0xRRGGBB
void set_system_color(int which, int color);
void beep();
int beep_count();
// The platform code the program runs on; callers that time bit-level buses by it take 3 (the
// code of the system family with fine-grained port access) for their short delays.
inline constexpr int kPlatformNtFamily = 3;
int get_platform();
// The process sleep policy the program asks for (the view may use it while it waits).
void set_sleep_policy(int policy);
int get_sleep_policy();
// A switch the program sets around its own resize of a panel so that no events are processed
// meanwhile. The model's resizes never deliver events (only operate_resize reports a size), so
// the switch only keeps its value for the code that reads it.
void set_resize_events_suppressed(bool on);
bool resize_events_suppressed();

// Print attributes 1300..1327 as plain integers kept for the printing of the view.
enum PrintAttr : int {
  kPrintOrientation = 1300,
  kPrintAreaHeight = 1301,
  kPrintAreaWidth = 1302,
  kPrintColorMode = 1303,
  kPrintXOffset = 1306,
  kPrintYOffset = 1307,
  kPrintDuplex = 1308,
  kPrintEjectAfter = 1310,
  kPrintBitmapPrinting = 1327,
};
int set_print_attr(int attr, int value);
int get_print_attr(int attr, int* value);

// Printing, done by the view. Each panel is one page: the panel with its frame and menu bar
// (kScopeFullPanel) or its client area; scale 1 fits it into the print area, 0 prints it at its
// screen size. `file` names the PDF to write; "" prints to the printer, which is a PDF in
// $QD_PRINT_DIR unless the operator picks a printer in the print dialog (interactive only).
// Returns 0, kPrintCancelled when the operator cancelled the print dialog, or an error
// (kErrNotSupported without a view).
inline constexpr int kPrintCancelled = 0x400;
int print_panels(const std::vector<int>& panels, std::string_view file, int scale, int scope,
                 bool interactive);
int print_panel(int panel, std::string_view file, int scale, int scope, bool interactive);

// Display bitmaps: the model records which panel region a bitmap shows; the view takes the
// picture when the bitmap is made. A height or width of 0 reaches to the panel's edge.
[[nodiscard]] int get_panel_display_bitmap(int panel, int scope, const Rect& area, int* bitmap);
int discard_bitmap(int bitmap);
bool bitmap_exists(int bitmap);
// The size of the picture a bitmap holds (the whole panel includes the menu bar).
int get_bitmap_size(int bitmap, int* height, int* width);
// Writes the bitmap as PNG, or as BMP for a name ending in ".bmp" (any case); the old file
// stays whole when writing fails. 0, kErrBadBitmap, kErrFileWrite, or kErrNotSupported without
// a view.
int save_bitmap_to_file(int bitmap, std::string_view path);

// ---------------------------------------------------------------------------------------------
// Tab controls: a control of a panel (its canvas) becomes a row of tabs, each of which shows one
// child panel of that panel in the tab control's bounds, below the row. Only the active tab's
// panel is visible. The tab control keeps the canvas's id, which is its handle on the panel. When
// the operator picks another tab, the canvas's callback gets kEventTabChanged with the panel left
// in e1 and the panel now shown in e2.
inline constexpr int kEventTabChanged = 900;
inline constexpr int kTabRowHeight = 24;      // pixels of the row of tabs above the panels
// The one attribute of a tab control: the room in pixels around a tab's label (default 4).
inline constexpr int kTabAttrLabelPad = 3803;
[[nodiscard]] int new_tab_ctrl(int panel, int canvas);   // the handle (= canvas) or an error
int discard_tab_ctrl(int panel, int tab);
bool tab_ctrl_exists(int panel, int tab);
// Inserts child panels of `panel` as tabs from `position` (0-based; -1 appends), in the order
// given. A panel that is already a tab, or not a child of `panel`, gives kErrBadPanel and
// nothing is inserted. The first tab of an empty control becomes the active one.
int insert_tab_panels(int panel, int tab, int position, const std::vector<int>& children);
// Removes the tabs of `children` (hidden, not discarded); a panel that is no tab is skipped.
// When the active tab goes, the first tab left becomes active.
int remove_tab_panels(int panel, int tab, const std::vector<int>& children);
std::vector<int> tab_panels(int panel, int tab);     // in tab order; discarded panels drop out
int get_active_tab(int panel, int tab, int* child);  // 0 when there is no tab
int set_active_tab(int panel, int tab, int child);   // by the program: no event
// Colour (0xRRGGBB) of a tab's label; default black.
int set_tab_label_color(int panel, int tab, int child, int color);
int get_tab_label_color(int panel, int tab, int child, int* color);
// The tab control's rectangle on its panel (the canvas's at first); the tabs' panels are moved
// to its left edge, kTabRowHeight below its top.
int set_tab_bounds(int panel, int tab, const Rect& r);
int get_tab_bounds(int panel, int tab, Rect* r);
int set_tab_attr(int panel, int tab, int attr, int value);
int get_tab_attr(int panel, int tab, int attr, int* value);
// The operator clicks the tab of `child`: it becomes active and, when it was not, the canvas's
// callback gets kEventTabChanged. kErrNotOperable when the canvas is dimmed or hidden.
int operate_tab(int panel, int tab, int child);

// Sizable controls and the reports of finished moves. Besides being moved (set_ctrl_movable),
// a movable control may be sized by the operator as its size mode allows. A finished move or
// resize by the operator is reported in ctrl_moved or ctrl_resized as panel << 16 | control;
// the program reads a report and clears it when it takes it (reset() clears both).
inline constexpr int kMovableAttrSizeMode = 1203;
enum SizeMode : int {
  kSizeNone = 0,      // moved only
  kSizeFree = 1,      // height and width
  kSizeWidth = 2,     // width only
};
int set_movable_ctrl_attr(int panel, int ctrl, int attr, int value);
int get_movable_ctrl_attr(int panel, int ctrl, int attr, int* value);
extern int ctrl_moved;
extern int ctrl_resized;
inline constexpr int ctrl_report(int panel, int ctrl) { return panel << 16 | (ctrl & 0xFFFF); }
// The operator's Ctrl-drag of a movable control's lower-right corner to the size (height,
// width), within what its size mode allows (at least 1 pixel). kErrNotOperable when the control
// is not movable, not sizable or cannot be reached.
int operate_ctrl_resize(int panel, int ctrl, int height, int width);

// Places `ctrl` relative to `anchor` on the same panel: centred on it, or `gap` pixels
// above, below, left or right of it, centred along that side.
enum class Placement : int { kCentred, kAbove, kBelow, kLeftOf, kRightOf };
int position_ctrl_relative_to_ctrl(int panel, int anchor, int ctrl, Placement where, int gap);

// The floating-point comparison with a relative tolerance: 0 when a and b differ by no more
// than tolerance times the larger magnitude (or by no more than the tolerance itself near 0),
// else -1 when a is smaller and +1 when it is larger.
inline constexpr double kFpTolerance = 1e-10;
int fp_compare(double a, double b, double tolerance = kFpTolerance);

// A list of items of one fixed size, addressed by 1-based positions: kListFront is position 1,
// kListEnd the position after the last (for insert) or the last (for remove and get).
inline constexpr int kListFront = -1;
inline constexpr int kListEnd = 0;
class ItemList {
 public:
  ItemList(size_t item_size, size_t room);
  size_t item_size() const { return size_; }
  int count() const { return static_cast<int>(bytes_.size() / size_); }
  // 0, or kErrIndexRange for a position outside 1..count+1 (insert) or 1..count.
  int insert(const void* item, int position);
  int remove(void* item_out, int position);      // item_out may be null
  int get(void* item_out, int position) const;
  void clear() { bytes_.clear(); }

 private:
  int resolve(int position, bool inserting) const;   // 0-based index, or -1
  size_t size_;
  std::vector<unsigned char> bytes_;
};

// ---------------------------------------------------------------------------------------------
// The interactive view's share of the work, installed by the view as a table of operations.
// Without one the model keeps working alone: images and printing give kErrNotSupported, the
// loop waits on the clock.
struct ViewOps {
  // Takes the picture of a panel region for the new display bitmap `bitmap`. 0 or an error.
  int (*capture_bitmap)(int bitmap, int panel, int scope, const Rect& area);
  void (*discard_bitmap)(int bitmap);
  int (*save_bitmap)(int bitmap, std::string_view path);
  int (*print_panels)(const std::vector<int>& panels, std::string_view file, int scale,
                      int scope, bool interactive);
  // Once per process_system_events: the view takes its pending input and paints.
  void (*pump)();
  // From any thread: a deferred call was posted, so a waiting loop should wake.
  void (*wake)();
  // reset() discarded everything: the view drops its windows and images.
  void (*model_reset)();
  // The size of the picture the view took for a display bitmap (0 or kErrBadBitmap): the
  // model's bitmap takes it, so that a picture control shows the whole of it.
  int (*bitmap_size)(int bitmap, int* height, int* width);
  // The room a text takes in the font the view draws controls with at `point_size` (bold when
  // asked): the widest line's width and all lines' height in pixels. While a view is
  // installed, the model measures texts with it.
  void (*text_size)(std::string_view text, int point_size, bool bold, int* height, int* width);
};
void set_view_ops(const ViewOps* ops);       // nullptr: no view
const ViewOps* view_ops();

// ---------------------------------------------------------------------------------------------
// Change notifications for a view: one per change of a panel, control, item list or menu bar.
// kPanelCreated comes once a panel is complete (a loaded panel with all its controls);
// kCtrlCreated tells of controls added to it afterwards.
enum class ChangeKind : int {
  kPanelCreated = 1, kPanelDiscarded, kPanelAttr, kActivePanel,
  kCtrlCreated, kCtrlDiscarded, kCtrlAttr, kCtrlValue, kCtrlItems, kCtrlGraph,
  kMenuBar, kPopup, kProgress,
};
struct Change {
  ChangeKind kind;
  int panel = 0;      // panel handle (menu bar handle for kMenuBar)
  int ctrl = 0;       // control id (menu item for kMenuBar)
  int attr = 0;       // the attribute changed, 0 when not one
};
using Observer = std::function<void(const Change&)>;
int add_observer(Observer o);                // returns an id for remove_observer
void remove_observer(int id);

// ---------------------------------------------------------------------------------------------
// Panel files: the constants they define (panel numbers, control ids, menu ids), in file order,
// with the names the generated headers give them: PANEL, PANEL_CONTROL, BAR, BAR_MENU,
// BAR_MENU_ITEM, BAR_MENU_ITEM_SUBMENU, BAR_MENU_ITEM_SUBITEM.
struct FileConstant {
  std::string name;
  int value;
};
int panel_file_constants(std::string_view path, std::vector<FileConstant>* out);

}  // namespace plat::ui
