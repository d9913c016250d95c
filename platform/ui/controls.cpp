// Controls: creation and copies, attributes, values, list items and text-box lines.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/clock/clock.h"
#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::Control;
using detail::find_ctrl;
using detail::find_panel;
using detail::Item;
using detail::notify;
using detail::Panel;
using CT = ControlType;

namespace {

// Creates, copies, changes and discards the controls of a panel, together with their attributes,
// values, list items and text-box lines. Public calls take panel and control ids, look up the
// Control, check and change it, often through apply_ctrl_attr or apply_ctrl_value, and notify once
// the change is in place. Reads go through ctrl_attr, which tries live fields, stored attributes,
// derived positions and the table default in that order. Where the value lives depends on the
// type: index for selection lists, lines for text boxes, the value field for numbers, switches and
// other text.
bool is_selection_type(CT t) { return t == CT::kRing || t == CT::kListBox || t == CT::kTree; }
bool is_binary_type(CT t) { return t == CT::kToggleButton || t == CT::kCheckBox || t == CT::kLed; }
// Types count from 1. A CT can carry any number through a cast, so new_ctrl asks here before it
// builds anything.
bool valid_type(CT t) { return static_cast<int>(t) >= 1 && static_cast<int>(t) <= kControlTypeCount; }

// Gives the attribute in effect, derived or default if none is stored. The row is dereferenced
// untested, so attr must be in the table. An attribute holding text reads as 0.
int stored_int(const Control& c, Attr attr) {
  Value v = detail::ctrl_attr(c, *attr_info(attr));
  int i = 0;
  (void)detail::to_int(v, &i);
  return i;
}

double stored_double(const Control& c, Attr attr) {
  Value v = detail::ctrl_attr(c, *attr_info(attr));
  double d = 0;
  (void)detail::to_double(v, &d);
  return d;
}

// Pixels between a slide and the box that shows its value.
constexpr int kDigDispGap = 4;

// A number as the control would hold it: inside its range, rounded to its data type.
double coerce_number(const Control& c, double d) {
  // A reversed range (minimum above maximum) keeps values between its two ends.
  const double a = stored_double(c, kAttrMinValue);
  const double b = stored_double(c, kAttrMaxValue);
  // With a minimum of 10 and a maximum of 0 the range becomes 0 to 10, so 12 is held as 10.
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (d > hi) d = hi;
  if (d < lo) d = lo;
  switch (stored_int(c, kAttrDataType)) {
    case kTypeInt: return std::round(d);
    // Clamped once more after rounding, because the control's own range may reach beyond the type:
    // with the default range -3 becomes 0 and 70000 becomes 65535.
    case kTypeUnsigned16: return std::clamp(std::round(d), 0.0, 65535.0);
    case kTypeUnsigned32: return std::clamp(std::round(d), 0.0, 4294967295.0);
    // Narrowing to float and back drops the digits a float cannot keep, so the control shows what
    // a float variable would hold.
    case kTypeFloat: return static_cast<float>(d);
    default: return d;
  }
}

// Empty text has no lines, while a trailing newline opens one more: "a\n" gives "a" and an empty
// line. Only '\n' separates, so a '\r' stays at the end of its line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    out.emplace_back(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start));
    if (nl == std::string_view::npos) break;
    // After a trailing newline start equals the text's size. The next find then fails and substr
    // yields the final empty line.
    start = nl + 1;
  }
  return out;
}

// One above the highest id in use, so an empty panel starts at 1 and 0 stays free to mean no
// active control. Gaps are not refilled, but the highest id is given out again once its control is
// discarded.
int next_ctrl_id(const Panel& p) {
  int id = 0;
  for (const Control& c : p.ctrls) id = std::max(id, c.id);
  return id + 1;
}

// On null *err says why: find_ctrl's code for a missing panel or control, kErrAttrNotForType for
// one without items. Path entries pass, since their history is a list.
Control* list_ctrl(int panel, int ctrl, int* err) {
  Control* c = find_ctrl(panel, ctrl, err);
  if (c != nullptr && !detail::is_list_type(c->type)) {
    *err = kErrAttrNotForType;
    return nullptr;
  }
  return c;
}

Control* typed_ctrl(int panel, int ctrl, CT type, int* err) {
  Control* c = find_ctrl(panel, ctrl, err);
  if (c != nullptr && c->type != type) {
    *err = kErrAttrNotForType;
    return nullptr;
  }
  return c;
}

// Searches the registry backwards, from function to name. An unregistered function has an empty
// name, and one registered under several names gets the first the registry yields.
std::string callback_name_of(CtrlCallback cb) {
  if (cb == nullptr) return {};
  for (const auto& [name, fn] : detail::ctrl_registry())
    if (fn == cb) return name;
  return {};
}

// add_path_history puts the newest path first, so cutting at the end drops the oldest. The length
// is never negative here, because apply_ctrl_attr refuses such values.
void trim_history(Control* c) {
  const int keep = stored_int(*c, kAttrHistoryLength);
  if (static_cast<int>(c->items.size()) > keep) c->items.resize(static_cast<size_t>(keep));
  // A history length of 0 empties the list and takes the index to -1.
  if (c->index >= static_cast<int>(c->items.size())) c->index = static_cast<int>(c->items.size()) - 1;
}

}  // namespace

namespace detail {

// The alternative placed in value is fixed by the type: double for numeric controls, string for
// text, int for the rest. Later std::get calls depend on it, so a change of value must keep the
// alternative.
Control make_ctrl(CT type, int id) {
  Control c;
  c.id = id;
  c.type = type;
  if (is_numeric_type(type)) c.value = 0.0;
  else if (is_text_type(type)) c.value = std::string();
  else c.value = 0;
  // Stored as an attribute, since the table's default for the mode is kModeHot for every type.
  if (type == CT::kTextMessage || type == CT::kLed || type == CT::kDecoration)
    c.attrs[kAttrCtrlMode] = kModeIndicator;
  return c;
}

// Does nothing for other types, so new_ctrl and duplicate_ctrl can call it on whatever they made.
// The interval counts from now, not from the previous due time.
void start_timer(Control* c) {
  if (c->type != CT::kTimer) return;
  c->next_due = clock::now() + stored_double(*c, kAttrInterval);
}

Value ctrl_attr(const Control& c, const AttrInfo& info) {
  // A text message's label is the text it shows.
  if (info.id == kAttrLabelText && c.type == ControlType::kTextMessage) return c.value;
  // These come from the control's own fields and are not looked up in attrs, so they cannot fall
  // out of step with the items, lines or index.
  switch (info.id) {
    case kAttrCtrlType: return static_cast<int>(c.type);
    case kAttrConstantName: return c.const_name;
    case kAttrCallbackName: return c.cb_name;
    case kAttrNumItems: return static_cast<int>(c.items.size());
    case kAttrCtrlIndex: return c.index;
    case kAttrNumLines: return static_cast<int>(c.lines.size());
    default: break;
  }
  // A stored value wins over the derived ones below. Erasing it lets the attribute follow the
  // control again, which duplicate_ctrl uses for the label's place.
  if (const auto it = c.attrs.find(info.id); it != c.attrs.end()) return it->second;
  // A label sits above the control unless placed otherwise; its width follows its text.
  switch (info.id) {
    // A control at top 50 with the default label height of 15 has its label at 35.
    case kAttrLabelTop: return stored_int(c, kAttrTop) - stored_int(c, kAttrLabelHeight);
    case kAttrLabelLeft: return stored_int(c, kAttrLeft);
    case kAttrLabelPointSize: return stored_int(c, kAttrTextPointSize);
    case kAttrLabelWidth: {
      const auto it = c.attrs.find(kAttrLabelText);
      if (it == c.attrs.end()) return 0;
      // The label's own point size counts first, then the control's text size, as for
      // kAttrLabelPointSize above.
      const auto size = c.attrs.find(kAttrLabelPointSize);
      return measure_text(std::get<std::string>(it->second),
                          size != c.attrs.end() ? std::get<int>(size->second)
                                                : stored_int(c, kAttrTextPointSize),
                          stored_int(c, kAttrTextBold) != 0)
          .width;
    }
    default: return attr_default(info);
  }
}

// Changes the control without notifying; that is left to the caller. Each check comes before the
// first change, so a refused value leaves the control as it was. Types without a value, such as
// timers and pictures, give kErrNoValue.
int apply_ctrl_value(Control* c, const Value& v) {
  if (detail::is_numeric_type(c->type)) {
    double d = 0;
    if (const int rc = to_double(v, &d); rc != kOk) return rc;
    // A NaN would slip past coerce_number, where both comparisons with the range are false.
    if (!std::isfinite(d)) return kErrBadArgument;
    c->value = coerce_number(*c, d);
    return kOk;
  }
  if (is_binary_type(c->type)) {
    int i = 0;
    if (const int rc = to_int(v, &i); rc != kOk) return rc;
    // The number is rounded first, so 0.4 is off and 0.5 is on.
    c->value = i != 0 ? 1 : 0;
    return kOk;
  }
  if (is_selection_type(c->type)) {
    // The value is matched against the items' values, not their labels or positions. Of several
    // equal values the first is chosen.
    for (size_t i = 0; i < c->items.size(); ++i)
      if (values_equal(c->items[i].value, v)) {
        c->index = static_cast<int>(i);
        return kOk;
      }
    return kErrValueNotInList;
  }
  if (is_text_type(c->type)) {
    const std::string* s = std::get_if<std::string>(&v);
    if (s == nullptr) return kErrValueType;
    if (c->type == CT::kTextBox) {
      c->lines = split_lines(*s);
      return kOk;
    }
    std::string text = *s;
    // The length limit applies to strings and path entries; a text message has no such attribute.
    // A limit of 0 means none, and a limit of 5 turns "abcdefg" into "abcde".
    const int max_len = c->type == CT::kTextMessage ? 0 : stored_int(*c, kAttrMaxEntryLength);
    if (max_len > 0 && static_cast<int>(text.size()) > max_len) text.resize(static_cast<size_t>(max_len));
    if (c->type == CT::kTextMessage && stored_int(*c, kAttrSizeToText) != 0) {
      const TextSize size = measure_text(text, stored_int(*c, kAttrTextPointSize),
                                         stored_int(*c, kAttrTextBold) != 0);
      // Written straight into attrs and not through apply_ctrl_attr, so the measured size does not
      // count as one given by the caller.
      c->attrs[kAttrWidth] = size.width;
      c->attrs[kAttrHeight] = size.height;
    }
    c->value = std::move(text);
    return kOk;
  }
  return kErrNoValue;
}

// Checks run from the general to the particular: known attribute, right type, writable, right
// kind, then the range. All of them come before the first change, so an error leaves the control
// untouched. The caller notifies.
int apply_ctrl_attr(Control* c, int attr, const Value& v) {
  const AttrInfo* info = attr_info(attr);
  if (info == nullptr) return kErrBadAttribute;
  if ((info->targets & type_bit(c->type)) == 0) return kErrAttrNotForType;
  if (info->read_only) return kErrAttrReadOnly;
  Value stored;
  if (const int rc = check_attr_value(*info, v, &stored); rc != kOk) return rc;
  // Stays 0 for doubles and text. The cases that read i belong to int attributes, apart from the
  // interval, which reads its double.
  const int i = std::holds_alternative<int>(stored) ? std::get<int>(stored) : 0;
  switch (attr) {
    case kAttrCtrlIndex:
      // -1 is allowed and means nothing is chosen. The index lives in its own field, so this case
      // returns before the store into attrs.
      if (i < -1 || i >= static_cast<int>(c->items.size())) return kErrIndexRange;
      c->index = i;
      return kOk;
    case kAttrHeight:
    case kAttrWidth:
      if (i < 0) return kErrBadArgument;
      // From now on a new bitmap no longer changes the size of a picture.
      c->size_given = true;
      break;
    case kAttrMaxEntryLength:
    case kAttrHistoryLength:
      if (i < 0) return kErrBadArgument;
      break;
    case kAttrDataType:
      if (i < kTypeInt || i > kTypeUnsigned32) return kErrBadArgument;
      break;
    case kAttrCtrlMode:
      if (i < kModeNormal || i > kModeHot) return kErrBadArgument;
      break;
    case kAttrFormat:
      if (i < kFormatFloating || i > kFormatEngineering) return kErrBadArgument;
      break;
    case kAttrPrecision:
      if (i < 0 || i > 15) return kErrBadArgument;
      break;
    case kAttrMarkerStyle:
    case kAttrTickStyle:
      if (i < 0 || i > 4) return kErrBadArgument;
      break;
    case kAttrAxisLabelSize:
    case kAttrAxisNameSize:
      if (i < 1) return kErrBadArgument;
      break;
    case kAttrInterval:
      if (std::get<double>(stored) < 0) return kErrBadArgument;
      break;
    default: break;
  }
  // A text message keeps its label as its value, so the text goes there and the control may be
  // resized to fit it.
  if (attr == kAttrLabelText && c->type == CT::kTextMessage) return apply_ctrl_value(c, stored);
  c->attrs[attr] = std::move(stored);
  switch (attr) {
    case kAttrMinValue:
    case kAttrMaxValue:
    case kAttrDataType:
      // coerce_number reads the limits and the type from the control, so this must follow the
      // store above. A value of 80 becomes 50 when the maximum drops to 50, and raising the
      // maximum again does not bring 80 back.
      c->value = coerce_number(*c, std::get<double>(c->value));
      break;
    // The new interval counts from now; time already waited under the old one is lost.
    case kAttrInterval: start_timer(c); break;
    case kAttrEnabled:
      // Enabling starts a full interval, so a timer switched on after a long pause does not fire
      // at once for the time it was off.
      if (i != 0) start_timer(c);
      break;
    case kAttrHistoryLength: trim_history(c); break;
    case kAttrBitmap:
      // A picture given no size shows the whole of its bitmap.
      if (int h = 0, w = 0; !c->size_given && i != 0 && get_bitmap_size(i, &h, &w) == kOk) {
        // Set directly so that size_given stays false, and the next bitmap can size the picture
        // again.
        c->attrs[kAttrHeight] = h;
        c->attrs[kAttrWidth] = w;
      }
      break;
    default: break;
  }
  return kOk;
}

}  // namespace detail

namespace detail {

// Asks the view when it can measure text. Without one the size is an estimate from the point size
// and the longest line, counted in bytes, in which bold plays no part.
TextSize measure_text(std::string_view text, int point_size, bool bold) {
  TextSize t;
  if (const ViewOps* ops = view_ops(); ops != nullptr && ops->text_size != nullptr) {
    ops->text_size(text, point_size, bold, &t.height, &t.width);
    return t;
  }
  // Seven twelfths of the point size, rounded to the nearest pixel: 12 points give 90 / 12 = 7 and
  // 10 points give 76 / 12 = 6. Sizes below 1 count as 1.
  const int char_width = (std::max(point_size, 1) * 7 + 6) / 12;
  size_t widest = 0;
  const std::vector<std::string> lines = split_lines(text);
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  t.width = static_cast<int>(widest) * char_width;
  // Empty text still has the height of one line: 16 at 12 points, as against 32 for two lines.
  t.height = static_cast<int>(std::max<size_t>(lines.size(), 1)) * (std::max(point_size, 1) + 4);
  return t;
}

}  // namespace detail

int text_width(std::string_view text, int point_size) {
  return detail::measure_text(text, point_size, false).width;
}

int text_height(std::string_view text, int point_size) {
  return detail::measure_text(text, point_size, false).height;
}

namespace {
std::atomic<int> g_fail_new_ctrl{-1};   // calls until the one that fails, -1 none
}  // namespace

// With n = 2 two calls of new_ctrl pass and the third fails; 0 fails the very next one, and a
// negative n switches this off.
void fail_new_ctrl_after(int n) { g_fail_new_ctrl = n; }

// Returns the new id, or an error code. The control is finished before it joins the panel, so
// whoever hears the notice finds it complete.
int new_ctrl(int panel, CT type, std::string_view label, int top, int left) {
  // The counter drops only while it is not negative, so after the failing call it rests at -1 and
  // later calls pass. Calls with a bad panel or type count as well, since this comes first.
  if (g_fail_new_ctrl.load() >= 0 && g_fail_new_ctrl.fetch_sub(1) == 0) return kErrOutOfMemory;
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  if (!valid_type(type)) return kErrBadArgument;
  Control c = detail::make_ctrl(type, next_ctrl_id(*p));
  c.attrs[kAttrTop] = top;
  c.attrs[kAttrLeft] = left;
  (void)detail::apply_ctrl_attr(&c, kAttrLabelText, std::string(label));
  detail::start_timer(&c);
  // Read before the move, after which c no longer has dependable contents.
  const int id = c.id;
  p->ctrls.push_back(std::move(c));
  notify(ChangeKind::kCtrlCreated, panel, id);
  return id;
}

// The copy keeps the source's value, items, callback and callback data, but takes a new id, place
// and label. dest may be the source's own panel.
int duplicate_ctrl(int panel, int ctrl, int dest, std::string_view label, int top, int left) {
  int err = 0;
  const Control* src = find_ctrl(panel, ctrl, &err);
  if (src == nullptr) return err;
  Panel* d = find_panel(dest);
  if (d == nullptr) return kErrBadPanel;
  // A full copy is taken before anything is added, because src points into a panel's controls and
  // adding to the same panel could move them.
  Control c = *src;
  c.id = next_ctrl_id(*d);
  c.const_name.clear();
  c.in_tick = false;
  c.attrs[kAttrTop] = top;
  c.attrs[kAttrLeft] = left;
  (void)detail::apply_ctrl_attr(&c, kAttrLabelText, std::string(label));
  c.attrs.erase(kAttrLabelTop);   // the label moves with the copy
  c.attrs.erase(kAttrLabelLeft);
  // A stored width belonged to the old label. Without it ctrl_attr measures the new text.
  c.attrs.erase(kAttrLabelWidth);
  detail::start_timer(&c);
  const int id = c.id;
  d->ctrls.push_back(std::move(c));
  notify(ChangeKind::kCtrlCreated, dest, id);
  return id;
}

// Removes the control and then what still refers to it: the panel's active control and waiting
// events. The events must go, because next_ctrl_id can give the same id to a later control, which
// would then receive them.
int discard_ctrl(int panel, int ctrl) {
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  const auto it = std::ranges::find(p->ctrls, ctrl, &Control::id);
  if (it == p->ctrls.end()) return kErrBadControl;
  p->ctrls.erase(it);
  if (p->active_ctrl == ctrl) p->active_ctrl = 0;
  auto& s = detail::state();
  std::erase_if(s.queue, [&](const detail::QueuedEvent& e) {
    // Entries that carry a function of their own stay queued, even if they name this control.
    return e.fn == nullptr && e.panel == panel && e.ctrl == ctrl;
  });
  std::erase_if(s.user_events, [&](const auto& e) { return e.first == panel && e.second == ctrl; });
  notify(ChangeKind::kCtrlDiscarded, panel, ctrl);
  return kOk;
}

bool ctrl_exists(int panel, int ctrl) { return find_ctrl(find_panel(panel), ctrl) != nullptr; }

// An unknown panel gives an empty list, just as a panel without controls does.
std::vector<int> panel_ctrls(int panel) {
  std::vector<int> out;
  if (const Panel* p = find_panel(panel))
    for (const Control& c : p->ctrls) out.push_back(c.id);
  return out;
}

// 0 means no control is active; an unknown panel answers with an error code through the same
// return value.
int get_active_ctrl(int panel) {
  const Panel* p = find_panel(panel);
  return p == nullptr ? kErrBadPanel : p->active_ctrl;
}

int set_active_ctrl(int panel, int ctrl) {
  int err = 0;
  if (find_ctrl(panel, ctrl, &err) == nullptr) return err;
  // The lookup above succeeded, so the panel exists and needs no second test.
  find_panel(panel)->active_ctrl = ctrl;
  notify(ChangeKind::kPanelAttr, panel, ctrl, 0);
  return kOk;
}

// The notice goes out after each accepted call, even when the new value equals the old one.
int set_ctrl_attr(int panel, int ctrl, int attr, const Value& v) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (const int rc = detail::apply_ctrl_attr(c, attr, v); rc != kOk) return rc;
  notify(ChangeKind::kCtrlAttr, panel, ctrl, attr);
  return kOk;
}

int get_ctrl_attr(int panel, int ctrl, int attr, Value* v) {
  if (v == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  const AttrInfo* info = attr_info(attr);
  if (info == nullptr) return kErrBadAttribute;
  if ((info->targets & detail::type_bit(c->type)) == 0) return kErrAttrNotForType;
  // The place of a slide's digital display is worked out here and not in ctrl_attr, which would
  // answer with the table's 0. It starts at the slide's left edge, below it: top 10 and height 100
  // give 10 + 100 + 4 = 114.
  if (attr == kAttrDigDispTop || attr == kAttrDigDispLeft) {
    const auto at = [&](int a) { return std::get<int>(detail::ctrl_attr(*c, *attr_info(a))); };
    *v = attr == kAttrDigDispLeft ? at(kAttrLeft) : at(kAttrTop) + at(kAttrHeight) + kDigDispGap;
    return kOk;
  }
  *v = detail::ctrl_attr(*c, *info);
  return kOk;
}

// Fetches the value in its own kind and then converts: a double attribute of 2.6 arrives as 3, and
// text gives kErrValueType.
int get_ctrl_attr(int panel, int ctrl, int attr, int* v) {
  Value x;
  if (const int rc = get_ctrl_attr(panel, ctrl, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int get_ctrl_attr(int panel, int ctrl, int attr, double* v) {
  Value x;
  if (const int rc = get_ctrl_attr(panel, ctrl, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int get_ctrl_attr(int panel, int ctrl, int attr, std::string* v) {
  Value x;
  if (const int rc = get_ctrl_attr(panel, ctrl, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

// A failure does not stop the loop or undo earlier changes: the remaining controls are still set,
// and the first error is returned. An empty list gives kOk.
int set_attribute_for_ctrls(int panel, int attr, const Value& v, const std::vector<int>& ctrls) {
  int first = kOk;
  for (const int ctrl : ctrls)
    if (const int rc = set_ctrl_attr(panel, ctrl, attr, v); rc != kOk && first == kOk) first = rc;
  return first;
}

// A null cb removes the callback and empties its name. The name is looked up on each call so that
// kAttrCallbackName agrees with the function installed.
int install_ctrl_callback(int panel, int ctrl, CtrlCallback cb, void* data) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  c->cb = cb;
  c->cb_data = data;
  c->cb_name = callback_name_of(cb);
  notify(ChangeKind::kCtrlAttr, panel, ctrl, kAttrCallbackName);
  return kOk;
}

// Either pointer may be null when the caller wants just the other.
int get_ctrl_callback(int panel, int ctrl, CtrlCallback* cb, void** data) {
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (cb != nullptr) *cb = c->cb;
  if (data != nullptr) *data = c->cb_data;
  return kOk;
}

// The smallest rectangle around the control and its label. A hidden or empty label adds nothing.
int get_ctrl_bounding_rect(int panel, int ctrl, Rect* r) {
  if (r == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  Rect box{stored_int(*c, kAttrTop), stored_int(*c, kAttrLeft), stored_int(*c, kAttrHeight),
           stored_int(*c, kAttrWidth)};
  const Value label = detail::ctrl_attr(*c, *attr_info(kAttrLabelText));
  if (stored_int(*c, kAttrLabelVisible) != 0 && !std::get<std::string>(label).empty()) {
    const int lt = stored_int(*c, kAttrLabelTop), ll = stored_int(*c, kAttrLabelLeft);
    // Bottom and right are taken before top and left move, since they need the old edges. A box at
    // top 50 and height 20 with a label at 35 and height 15 gives bottom 70, then top 35 and
    // height 35.
    const int bottom = std::max(box.top + box.height, lt + stored_int(*c, kAttrLabelHeight));
    const int right = std::max(box.left + box.width, ll + stored_int(*c, kAttrLabelWidth));
    box.top = std::min(box.top, lt);
    box.left = std::min(box.left, ll);
    box.height = bottom - box.top;
    box.width = right - box.left;
  }
  *r = box;
  return kOk;
}

int set_ctrl_val(int panel, int ctrl, const Value& v) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (const int rc = detail::apply_ctrl_value(c, v); rc != kOk) return rc;
  notify(ChangeKind::kCtrlValue, panel, ctrl);
  return kOk;
}

int get_ctrl_val(int panel, int ctrl, Value* v) {
  if (v == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (is_selection_type(c->type)) {
    // A list with nothing chosen, or with no items, has no value to give and answers
    // kErrIndexRange. The test also guards the access below.
    if (c->index < 0 || c->index >= static_cast<int>(c->items.size())) return kErrIndexRange;
    *v = c->items[static_cast<size_t>(c->index)].value;
    return kOk;
  }
  if (c->type == CT::kTextBox) {
    std::string text;
    // Joins the lines with '\n' between them and none at the end, the reverse of split_lines.
    for (size_t i = 0; i < c->lines.size(); ++i) text += (i ? "\n" : "") + c->lines[i];
    *v = std::move(text);
    return kOk;
  }
  if (detail::is_numeric_type(c->type) || is_binary_type(c->type) || detail::is_text_type(c->type)) {
    // Numbers are held as double whatever the data type. Just kTypeInt is handed out as an int;
    // the unsigned types stay double, as their range goes past int.
    if (detail::is_numeric_type(c->type) && stored_int(*c, kAttrDataType) == kTypeInt)
      *v = static_cast<int>(std::get<double>(c->value));
    else
      *v = c->value;
    return kOk;
  }
  return kErrNoValue;
}

// Converts as the attribute getters do: a held 2.6 arrives as 3, and text gives kErrValueType.
int get_ctrl_val(int panel, int ctrl, int* v) {
  Value x;
  if (const int rc = get_ctrl_val(panel, ctrl, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int get_ctrl_val(int panel, int ctrl, double* v) {
  Value x;
  if (const int rc = get_ctrl_val(panel, ctrl, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int get_ctrl_val(int panel, int ctrl, std::string* v) {
  Value x;
  if (const int rc = get_ctrl_val(panel, ctrl, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

// A ctrl of -1 switches the whole panel, with one notice for control 0 instead of one for each.
// Any mode but 0 turns input on. Controls created later are not affected.
int set_input_mode(int panel, int ctrl, int mode) {
  if (ctrl == -1) {
    Panel* p = find_panel(panel);
    if (p == nullptr) return kErrBadPanel;
    for (Control& c : p->ctrls) c.input_off = mode == 0;
    notify(ChangeKind::kCtrlAttr, panel, 0, 0);
    return kOk;
  }
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  c->input_off = mode == 0;
  notify(ChangeKind::kCtrlAttr, panel, ctrl, 0);
  return kOk;
}

int get_input_mode(int panel, int ctrl, int* mode) {
  if (mode == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  *mode = c->input_off ? 0 : 1;
  return kOk;
}

// Numbers return to their default attribute, switches to off, lists to their first item, and text
// to empty. Other types have nothing to restore and answer kOk without a notice.
int default_ctrl(int panel, int ctrl) {
  int err = 0;
  Control* c = find_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  // The default passes through coerce_number too, so one outside the range ends up at the nearer
  // limit.
  if (detail::is_numeric_type(c->type)) c->value = coerce_number(*c, stored_double(*c, kAttrDefaultValue));
  else if (is_binary_type(c->type)) c->value = 0;
  else if (is_selection_type(c->type)) c->index = c->items.empty() ? -1 : 0;
  else if (c->type == CT::kTextBox) c->lines.clear();
  else if (detail::is_text_type(c->type)) c->value = std::string();
  else return kOk;
  notify(ChangeKind::kCtrlValue, panel, ctrl);
  return kOk;
}

std::string format_number(double d, int format, int precision) {
  // snprintf stops at the buffer's end, so a longer text is cut to 63 characters.
  char buf[64];
  switch (format) {
    case kFormatScientific: std::snprintf(buf, sizeof buf, "%.*e", precision, d); break;
    case kFormatDecimal: std::snprintf(buf, sizeof buf, "%.0f", d); break;
    // The fraction is dropped and the low 32 bits are shown: 255.9 gives FF and -1 gives FFFFFFFF.
    // The step through int64_t gives negative numbers a defined result.
    case kFormatHex: std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<int64_t>(d))); break;
    case kFormatEngineering: {
      // The exponent the scientific form would show, lowered to a multiple of 3; rounding the
      // mantissa can reach 1000, which moves the value to the next multiple.
      int e = d != 0 && std::isfinite(d) ? static_cast<int>(std::floor(std::log10(std::fabs(d)))) : 0;
      // The remainder in C++ takes the sign of e, so 3 is added to bring it into 0..2. For 0.00012
      // e is -4, the remainder 2 and the new e -6, which gives a mantissa of 120.
      e -= ((e % 3) + 3) % 3;
      double m = d / std::pow(10.0, e);
      const double scale = std::pow(10.0, precision);
      // The mantissa is tested as it will print. 999.96 with one decimal rounds to 1000.0, so it
      // becomes 0.99996 with exponent 3 and prints as 1.0e+03.
      if (std::fabs(std::round(m * scale) / scale) >= 1000.0) {
        e += 3;
        m /= 1000.0;
      }
      std::snprintf(buf, sizeof buf, "%.*fe%+03d", precision, m, e);
      break;
    }
    default: std::snprintf(buf, sizeof buf, "%.*f", precision, d); break;
  }
  return buf;
}

int get_ctrl_display_text(int panel, int ctrl, std::string* text) {
  if (text == nullptr) return kErrBadArgument;
  Value v;
  // Success here also proves that the control exists and that a list has a valid index, so the
  // code below uses both without testing.
  if (const int rc = get_ctrl_val(panel, ctrl, &v); rc != kOk) return rc;
  const Control* c = find_ctrl(find_panel(panel), ctrl);
  if (detail::is_numeric_type(c->type)) {
    // The value is an int when the data type is kTypeInt and a double otherwise.
    const double d = std::get_if<double>(&v) ? std::get<double>(v) : std::get<int>(v);
    const int precision = stored_int(*c, kAttrPrecision);
    *text = format_number(d, stored_int(*c, kAttrFormat), precision);
  } else if (is_selection_type(c->type)) {
    *text = c->items[static_cast<size_t>(c->index)].label;
  } else if (c->type == CT::kToggleButton || c->type == CT::kCheckBox) {
    const Value t = detail::ctrl_attr(*c, *attr_info(std::get<int>(v) != 0 ? kAttrOnText : kAttrOffText));
    *text = std::get<std::string>(t);
  } else if (c->type == CT::kLed) {
    text->assign(1, std::get<int>(v) != 0 ? '1' : '0');
  } else if (c->type == CT::kString && stored_int(*c, kAttrMasked) != 0) {
    text->clear();
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a two-byte letter
    // shows one bullet.
    for (const char ch : std::get<std::string>(v))
      if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) *text += "\u2022";   // one per character
  } else {
    *text = std::get<std::string>(v);
  }
  return kOk;
}

int insert_tree_item(int panel, int ctrl, int index, std::string_view label, const Value& v,
                     int label_color) {
  int err = 0;
  Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  const int n = static_cast<int>(c->items.size());
  // Both -1 and the current count append; anything further out is refused.
  if (index < -1 || index > n) return kErrIndexRange;
  const int at = index == -1 ? n : index;
  c->items.insert(c->items.begin() + at, Item{std::string(label), v, label_color});
  // The chosen item stays chosen; a list that was empty chooses its first item.
  if (is_selection_type(c->type)) {
    // Inserting at or before the chosen item pushes it down by one: with item 1 chosen, an insert
    // at 0 makes the index 2.
    if (c->index < 0) c->index = 0;
    else if (at <= c->index) ++c->index;
  }
  // A full history stays within its length, so an insert pushes out the last item.
  if (c->type == CT::kPathEntry) trim_history(c);
  notify(ChangeKind::kCtrlItems, panel, ctrl);
  return kOk;
}

int insert_list_item(int panel, int ctrl, int index, std::string_view label, const Value& v) {
  return insert_tree_item(panel, ctrl, index, label, v, -1);
}

// A count of -1 deletes everything from index to the end. A count of 0 is accepted and changes
// nothing, but still notifies.
int delete_list_item(int panel, int ctrl, int index, int count) {
  int err = 0;
  Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  const int n = static_cast<int>(c->items.size());
  if (index < 0 || index >= n) return kErrIndexRange;
  if (count == -1) count = n - index;
  // Compared with n - index because index + count could overflow for a huge count.
  if (count < 0 || count > n - index) return kErrIndexRange;
  c->items.erase(c->items.begin() + index, c->items.begin() + index + count);
  const int left = n - count;
  // A chosen item behind the gap keeps its choice: index 4 becomes 2 when items 1 and 2 go. If the
  // chosen item itself goes, the one that closes the gap is chosen, else the new last one, and -1
  // when none are left.
  if (c->index >= index + count) c->index -= count;
  else if (c->index >= index) c->index = std::min(index, left - 1);
  if (!is_selection_type(c->type) && c->index >= left) c->index = left - 1;
  notify(ChangeKind::kCtrlItems, panel, ctrl);
  return kOk;
}

int move_list_item(int panel, int ctrl, int from, int to) {
  int err = 0;
  Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  const int n = static_cast<int>(c->items.size());
  if (from < 0 || from >= n || to < 0 || to >= n) return kErrIndexRange;
  if (from == to) return kOk;
  const auto first = c->items.begin();
  // The items between the two places shift by one and keep their order: moving 1 to 3 in A B C D
  // gives A C D B. The index of a chosen C must then drop from 2 to 1.
  if (from < to)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else
    std::rotate(first + to, first + from, first + from + 1);
  // The chosen item stays chosen where it went.
  if (c->index == from) c->index = to;
  else if (from < to && c->index > from && c->index <= to) --c->index;
  else if (to < from && c->index >= to && c->index < from) ++c->index;
  notify(ChangeKind::kCtrlItems, panel, ctrl);
  return kOk;
}

// For a path entry this clears the history; the path it currently holds stays in value.
int clear_list_ctrl(int panel, int ctrl) {
  int err = 0;
  Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  c->items.clear();
  c->index = -1;
  notify(ChangeKind::kCtrlItems, panel, ctrl);
  return kOk;
}

// Only label and value change. The item keeps its colour, its check mark and its place, and the
// list keeps its choice.
int replace_list_item(int panel, int ctrl, int index, std::string_view label, const Value& v) {
  int err = 0;
  Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return kErrIndexRange;
  Item& item = c->items[static_cast<size_t>(index)];
  item.label = std::string(label);
  item.value = v;
  notify(ChangeKind::kCtrlItems, panel, ctrl);
  return kOk;
}

int get_num_list_items(int panel, int ctrl, int* count) {
  if (count == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  *count = static_cast<int>(c->items.size());
  return kOk;
}

// Takes the first item with an equal value, where int 3 matches 3.0. Without a match *index is
// left alone.
int get_index_from_value(int panel, int ctrl, int* index, const Value& v) {
  if (index == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  for (size_t i = 0; i < c->items.size(); ++i)
    if (detail::values_equal(c->items[i].value, v)) {
      *index = static_cast<int>(i);
      return kOk;
    }
  return kErrValueNotInList;
}

int get_label_from_index(int panel, int ctrl, int index, std::string* label) {
  if (label == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return kErrIndexRange;
  *label = c->items[static_cast<size_t>(index)].label;
  return kOk;
}

int get_value_from_index(int panel, int ctrl, int index, Value* v) {
  if (v == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return kErrIndexRange;
  *v = c->items[static_cast<size_t>(index)].value;
  return kOk;
}

int get_tree_item_color(int panel, int ctrl, int index, int* color) {
  if (color == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return kErrIndexRange;
  *color = c->items[static_cast<size_t>(index)].label_color;
  return kOk;
}

// Nothing chosen is not an error here: the result is kOk with an index of -1.
int get_ctrl_index(int panel, int ctrl, int* index) {
  if (index == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = list_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  *index = c->index;
  return kOk;
}

// Choosing an item changes the control's value as well, so a second notice follows the one
// set_ctrl_attr sends. Setting kAttrCtrlIndex directly sends just the attribute notice.
int set_ctrl_index(int panel, int ctrl, int index) {
  int err = 0;
  if (list_ctrl(panel, ctrl, &err) == nullptr) return err;
  const int rc = set_ctrl_attr(panel, ctrl, kAttrCtrlIndex, index);
  if (rc == kOk) notify(ChangeKind::kCtrlValue, panel, ctrl);
  return rc;
}

// Makes path both the newest history item and the control's value, so the items and the value are
// each notified.
int add_path_history(int panel, int ctrl, std::string_view path) {
  int err = 0;
  Control* c = typed_ctrl(panel, ctrl, CT::kPathEntry, &err);
  if (c == nullptr) return err;
  // Removing the old entry first moves a known path to the front instead of listing it twice:
  // adding B to A B C gives B A C.
  std::erase_if(c->items, [&](const Item& i) { return i.label == path; });
  c->items.insert(c->items.begin(), Item{std::string(path), std::string(path), -1});
  c->index = 0;
  trim_history(c);
  c->value = std::string(path);
  notify(ChangeKind::kCtrlItems, panel, ctrl);
  notify(ChangeKind::kCtrlValue, panel, ctrl);
  return kOk;
}

// A text with newlines adds several lines: "a\nb" adds two.
int append_text_box_line(int panel, int ctrl, std::string_view line) {
  int err = 0;
  Control* c = typed_ctrl(panel, ctrl, CT::kTextBox, &err);
  if (c == nullptr) return err;
  std::vector<std::string> lines = split_lines(line);
  // split_lines finds no line in empty text, but appending an empty text should add a blank line.
  if (lines.empty()) lines.emplace_back();
  for (auto& l : lines) c->lines.push_back(std::move(l));
  notify(ChangeKind::kCtrlValue, panel, ctrl);
  return kOk;
}

// Replaces all lines; an empty text leaves the box with none, unlike append_text_box_line.
int reset_text_box(int panel, int ctrl, std::string_view text) {
  int err = 0;
  Control* c = typed_ctrl(panel, ctrl, CT::kTextBox, &err);
  if (c == nullptr) return err;
  c->lines = split_lines(text);
  notify(ChangeKind::kCtrlValue, panel, ctrl);
  return kOk;
}

int get_text_box_line(int panel, int ctrl, int index, std::string* line) {
  if (line == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = typed_ctrl(panel, ctrl, CT::kTextBox, &err);
  if (c == nullptr) return err;
  if (index < 0 || index >= static_cast<int>(c->lines.size())) return kErrIndexRange;
  *line = c->lines[static_cast<size_t>(index)];
  return kOk;
}

// Starts a full interval from now. The enabled attribute is neither read nor changed, and no
// notice is sent.
int reset_timer(int panel, int ctrl) {
  int err = 0;
  Control* c = typed_ctrl(panel, ctrl, CT::kTimer, &err);
  if (c == nullptr) return err;
  detail::start_timer(c);
  return kOk;
}

// Check marks of list boxes, mark states of tree items.
namespace {
// Narrower than list_ctrl: rings and path entries have items too, but they cannot be marked.
Control* markable_ctrl(int panel, int ctrl, int* err) {
  Control* c = find_ctrl(panel, ctrl, err);
  if (c != nullptr && c->type != CT::kListBox && c->type != CT::kTree) {
    *err = kErrAttrNotForType;
    return nullptr;
  }
  return c;
}
}  // namespace

// Marking is separate from choosing: the index stays where it is, and several items can be marked
// at once.
int check_list_item(int panel, int ctrl, int index, bool checked) {
  int err = 0;
  Control* c = markable_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return kErrIndexRange;
  c->items[static_cast<size_t>(index)].checked = checked;
  notify(ChangeKind::kCtrlItems, panel, ctrl);
  return kOk;
}

int is_list_item_checked(int panel, int ctrl, int index, bool* checked) {
  if (checked == nullptr) return kErrBadArgument;
  int err = 0;
  const Control* c = markable_ctrl(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return kErrIndexRange;
  *checked = c->items[static_cast<size_t>(index)].checked;
  return kOk;
}

}  // namespace plat::ui
