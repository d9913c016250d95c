// The attribute table of panels and controls and the value checks shared by both.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/ui/ui_internal.h"

namespace plat::ui {
namespace {

using detail::type_bit;
using CT = ControlType;

// One constexpr table describes the attributes of panels and controls: value kind, the targets
// that take it, whether it is read-only, and its default. attr_info finds a row by id with a
// binary search, attr_by_key by key and target with a scan. A caller takes the row, passes a new
// value through check_attr_value before storing it, and asks attr_default when nothing is stored.
// The type masks serve both the table and is_list_type and is_numeric_type, so widening one
// changes both which attributes apply and how a control is treated.
constexpr uint32_t kPanel = detail::kPanelTarget;
// A control type numbered 18 would need this mask widened, or the rows built on it would refuse
// that type.
constexpr uint32_t kCtrls = 0x3FFFEu;   // every control type, bits 1..17
constexpr uint32_t kNumeric = type_bit(CT::kNumeric) | type_bit(CT::kSlide);
// A path entry counts as a list because it keeps its history as items, yet its value is text and
// not the chosen item.
constexpr uint32_t kLists = type_bit(CT::kRing) | type_bit(CT::kListBox) | type_bit(CT::kTree) |
                            type_bit(CT::kPathEntry);
constexpr uint32_t kBinary = type_bit(CT::kToggleButton) | type_bit(CT::kCheckBox);
constexpr uint32_t kTimer = type_bit(CT::kTimer);
constexpr uint32_t kEntry = type_bit(CT::kString) | type_bit(CT::kPathEntry);

constexpr AttrKind kI = AttrKind::kInt;
constexpr AttrKind kD = AttrKind::kDouble;
constexpr AttrKind kT = AttrKind::kText;

// Sorted by id; the panel-file keys are the attribute keys.
constexpr auto kAttrs = std::to_array<AttrInfo>({
    {kAttrVisible, "visible", kI, kCtrls | kPanel, false, 1, ""},
    {kAttrDimmed, "dimmed", kI, kCtrls | kPanel, false, 0, ""},
    {kAttrLabelText, "label", kT, kCtrls, false, 0, ""},
    {kAttrTop, "top", kI, kCtrls | kPanel, false, 0, ""},
    {kAttrLeft, "left", kI, kCtrls | kPanel, false, 0, ""},
    {kAttrHeight, "height", kI, kCtrls | kPanel, false, 20, ""},
    {kAttrWidth, "width", kI, kCtrls | kPanel, false, 80, ""},
    {kAttrLabelTop, "label_top", kI, kCtrls, false, 0, ""},
    {kAttrLabelLeft, "label_left", kI, kCtrls, false, 0, ""},
    {kAttrLabelHeight, "label_height", kI, kCtrls, false, 15, ""},
    {kAttrLabelWidth, "label_width", kI, kCtrls, false, 0, ""},
    {kAttrLabelVisible, "label_visible", kI, kCtrls, false, 1, ""},
    {kAttrZPlane, "z_plane", kI, kCtrls | kPanel, false, 0, ""},
    {kAttrTextFont, "font", kT, kCtrls, false, 0, "dialog"},
    {kAttrTextPointSize, "point_size", kI, kCtrls, false, 12, ""},
    {kAttrTextColor, "text_color", kI, kCtrls, false, 0x000000, ""},
    {kAttrTextBgColor, "text_bg_color", kI, kCtrls, false, 0xFFFFFF, ""},
    {kAttrLabelColor, "label_color", kI, kCtrls, false, 0x000000, ""},
    {kAttrFrameColor, "frame_color", kI, kCtrls, false, 0xC0C0C0, ""},
    {kAttrCtrlMode, "mode", kI, kCtrls, false, kModeHot, ""},
    {kAttrCtrlType, "", kI, kCtrls, true, 0, ""},
    {kAttrConstantName, "", kT, kCtrls, true, 0, ""},
    {kAttrCallbackName, "", kT, kCtrls | kPanel, true, 0, ""},
    {kAttrTextBold, "bold", kI, kCtrls, false, 0, ""},
    {kAttrTextItalic, "italic", kI, kCtrls, false, 0, ""},
    {kAttrTextUnderline, "underline", kI, kCtrls, false, 0, ""},
    {kAttrTextJustify, "justify", kI, kCtrls, false, kJustifyLeft, ""},
    {kAttrLabelPointSize, "label_point_size", kI, kCtrls, false, 12, ""},
    {kAttrDataType, "data_type", kI, kNumeric, false, kTypeDouble, ""},
    {kAttrMinValue, "min", kD, kNumeric, false, -1e15, ""},
    {kAttrMaxValue, "max", kD, kNumeric, false, 1e15, ""},
    {kAttrIncrValue, "inc", kD, kNumeric, false, 1, ""},
    {kAttrPrecision, "precision", kI, kNumeric, false, 2, ""},
    {kAttrFormat, "format", kI, kNumeric, false, kFormatFloating, ""},
    {kAttrDefaultValue, "default", kD, kNumeric, false, 0, ""},
    {kAttrMaxEntryLength, "max_length", kI, kEntry, false, 0, ""},
    {kAttrNumLines, "", kI, type_bit(CT::kTextBox), true, 0, ""},
    {kAttrHistoryLength, "history_length", kI, type_bit(CT::kPathEntry), false, 10, ""},
    {kAttrSizeToText, "size_to_text", kI, type_bit(CT::kTextMessage), false, 1, ""},
    {kAttrFirstVisibleLine, "first_visible_line", kI, type_bit(CT::kTextBox), false, 0, ""},
    {kAttrTextSelStart, "text_selection_start", kI, type_bit(CT::kTextBox), false, 0, ""},
    {kAttrMasked, "masked", kI, type_bit(CT::kString), false, 0, ""},
    {kAttrOnColor, "on_color", kI, kBinary | type_bit(CT::kLed), false, 0x00C000, ""},
    {kAttrOffColor, "off_color", kI, kBinary | type_bit(CT::kLed), false, 0x404040, ""},
    {kAttrOnText, "on_text", kT, kBinary, false, 0, "On"},
    {kAttrOffText, "off_text", kT, kBinary, false, 0, "Off"},
    {kAttrShortcutKey, "shortcut", kI, type_bit(CT::kCommandButton), false, 0, ""},
    {kAttrNumItems, "", kI, kLists, true, 0, ""},
    {kAttrCtrlIndex, "index", kI, kLists, false, -1, ""},
    {kAttrCheckMode, "check_mode", kI, type_bit(CT::kListBox) | type_bit(CT::kTree), false, 0, ""},
    {kAttrInterval, "interval", kD, kTimer, false, 1.0, ""},
    {kAttrEnabled, "enabled", kI, kTimer, false, 1, ""},
    {kAttrBitmap, "bitmap", kI, type_bit(CT::kPicture), false, 0, ""},
    {kAttrMarkerStyle, "marker_style", kI, type_bit(CT::kSlide), false, 1, ""},
    {kAttrTickStyle, "tick_style", kI, type_bit(CT::kSlide), false, 1, ""},
    {kAttrSlideStyle, "slide_style", kI, type_bit(CT::kSlide), false, kSlideVertical, ""},
    {kAttrFillOption, "fill_option", kI, type_bit(CT::kSlide), false, 0, ""},
    {kAttrFillColor, "fill_color", kI, type_bit(CT::kSlide), false, 0x0000FF, ""},
    {kAttrShowDigitalDisplay, "digital_display", kI, type_bit(CT::kSlide), false, 1, ""},
    {kAttrDigDispTop, "", kI, type_bit(CT::kSlide), true, 0, ""},
    {kAttrDigDispLeft, "", kI, type_bit(CT::kSlide), true, 0, ""},
    {kAttrPlotBgColor, "plot_bg_color", kI, type_bit(CT::kGraph), false, 0xFFFFFF, ""},
    {kAttrGridColor, "grid_color", kI, type_bit(CT::kGraph), false, 0xD8D8D8, ""},
    {kAttrAxisLabelSize, "axis_label_size", kI, type_bit(CT::kGraph), false, 10, ""},
    {kAttrAxisNameSize, "axis_name_size", kI, type_bit(CT::kGraph), false, 11, ""},
    {kAttrTitle, "title", kT, kPanel, false, 0, ""},
    {kAttrTitleBarVisible, "title_bar", kI, kPanel, false, 1, ""},
    {kAttrTitleBarThickness, "title_bar_thickness", kI, kPanel, false, 24, ""},
    {kAttrFrameThickness, "frame_thickness", kI, kPanel, false, 4, ""},
    {kAttrBackColor, "back_color", kI, kPanel, false, 0xECECEC, ""},
    {kAttrSizable, "sizable", kI, kPanel, false, 1, ""},
    {kAttrMovable, "movable", kI, kPanel, false, 1, ""},
    {kAttrFloating, "floating", kI, kPanel, false, kFloatNever, ""},
    {kAttrMinimized, "minimized", kI, kPanel, false, 0, ""},
    {kAttrParentPanel, "", kI, kPanel, true, 0, ""},
    {kAttrPanelFile, "", kT, kPanel, true, 0, ""},
    {kAttrResourceName, "", kT, kPanel, true, 0, ""},
    {kAttrResourceNumber, "", kI, kPanel, true, 0, ""},
    {kAttrActivity, "", kI, kPanel, false, 1, ""},
    {kAttrCloseCtrl, "close_ctrl", kI, kPanel, false, 0, ""},
    {kAttrConstrainOnResize, "constrain_on_resize", kI, kPanel, false, 0, ""},
    {kAttrScaleContentsOnResize, "scale_on_resize", kI, kPanel, false, 0, ""},
    {kAttrWindowState, "window_state", kI, kPanel, false, kWindowNormal, ""},
    {kAttrVScrollBarWidth, "vscroll_bar_width", kI, kPanel, false, 0, ""},
});
// attr_info searches by halves, so a row out of order must stop the build. Equal ids would pass
// this check, and the search would then reach just the first of them.
static_assert(std::ranges::is_sorted(kAttrs, {}, &AttrInfo::id));

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and nobody frees
// it. Unknown ids give null.
const AttrInfo* attr_info(int attr) {
  const auto it = std::ranges::lower_bound(kAttrs, attr, {}, [](const AttrInfo& a) { return int(a.id); });
  // lower_bound stops at the first id not below attr, so an unknown id lands on a neighbouring row
  // or at the end. The tests turn both into null.
  if (it == kAttrs.end() || it->id != attr || it->targets == 0) return nullptr;
  return &*it;
}

namespace detail {

// Rows with an empty key cannot be reached from here, not even by an empty key. The target must
// match too: "title" asked for with a slide's bit gives null, since that row belongs to panels.
const AttrInfo* attr_by_key(std::string_view key, uint32_t target) {
  for (const AttrInfo& a : kAttrs)
    if (!a.key.empty() && a.key == key && (a.targets & target) != 0) return &a;
  return nullptr;
}

bool is_list_type(ControlType t) { return (kLists & type_bit(t)) != 0; }
bool is_numeric_type(ControlType t) { return (kNumeric & type_bit(t)) != 0; }

// These types take text as their value. A text box is among them although it keeps that text as
// separate lines.
bool is_text_type(ControlType t) {
  return t == CT::kString || t == CT::kTextBox || t == CT::kTextMessage || t == CT::kPathEntry;
}

// The table holds int and double defaults in one double field, so the kind decides which
// alternative comes out. An int row such as 0xFFFFFF survives the trip through double exactly.
Value attr_default(const AttrInfo& info) {
  switch (info.kind) {
    case AttrKind::kInt: return static_cast<int>(info.int_or_double);
    case AttrKind::kDouble: return info.int_or_double;
    case AttrKind::kText: return std::string(info.text);
  }
  // Reached just when kind is none of the listed values.
  return 0;
}

// Accepts either number kind and rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. On
// failure *out keeps what it had.
int to_int(const Value& v, int* out) {
  if (const int* i = std::get_if<int>(&v)) { *out = *i; return kOk; }
  if (const double* d = std::get_if<double>(&v)) {
    // The range is tested before the conversion, because a NaN or an oversized number has no
    // defined int result. The bound is symmetric, so the double -2147483648.0 is refused although
    // an int could hold it.
    if (!std::isfinite(*d) || std::fabs(*d) > 2147483647.0) return kErrBadArgument;
    *out = static_cast<int>(std::lround(*d));
    return kOk;
  }
  // Text is not parsed: "12" is a wrong kind, not 12.
  return kErrValueType;
}

// Infinities and NaN pass through here. Callers that store the result test it with std::isfinite
// themselves.
int to_double(const Value& v, double* out) {
  if (const int* i = std::get_if<int>(&v)) { *out = *i; return kOk; }
  if (const double* d = std::get_if<double>(&v)) { *out = *d; return kOk; }
  return kErrValueType;
}

// Numbers compare by value whatever their kind, so int 3 equals double 3.0. Text equals just the
// same text, and a number never equals text.
bool values_equal(const Value& a, const Value& b) {
  double x = 0, y = 0;
  if (to_double(a, &x) == kOk && to_double(b, &y) == kOk) return x == y;
  const std::string* s = std::get_if<std::string>(&a);
  const std::string* t = std::get_if<std::string>(&b);
  return s != nullptr && t != nullptr && *s == *t;
}

// Null is tested here, after the typed getters have fetched the value, so a missing control is
// reported before a null pointer is.
int value_as(const Value& x, int* v) { return v == nullptr ? kErrBadArgument : to_int(x, v); }
int value_as(const Value& x, double* v) { return v == nullptr ? kErrBadArgument : to_double(x, v); }
// Numbers are not formatted into text; they give kErrValueType and leave *v alone.
int value_as(const Value& x, std::string* v) {
  if (v == nullptr) return kErrBadArgument;
  const std::string* s = std::get_if<std::string>(&x);
  if (s == nullptr) return kErrValueType;
  *v = *s;
  return kOk;
}

// The stored value takes the row's kind, not the caller's: int 5 for "interval" is stored as 5.0,
// and 2.5 for "top" as 3. Code that later calls std::get on a stored attribute depends on this. A
// refused value leaves *stored unchanged.
int check_attr_value(const AttrInfo& info, const Value& v, Value* stored) {
  switch (info.kind) {
    case AttrKind::kInt: {
      int i = 0;
      if (const int rc = to_int(v, &i); rc != kOk) return rc;
      *stored = i;
      return kOk;
    }
    case AttrKind::kDouble: {
      double d = 0;
      if (const int rc = to_double(v, &d); rc != kOk) return rc;
      // to_double lets NaN and infinity through, and neither may reach the attributes.
      if (!std::isfinite(d)) return kErrBadArgument;
      *stored = d;
      return kOk;
    }
    case AttrKind::kText:
      if (!std::holds_alternative<std::string>(v)) return kErrValueType;
      *stored = v;
      return kOk;
  }
  return kErrValueType;
}

}  // namespace detail
}  // namespace plat::ui
