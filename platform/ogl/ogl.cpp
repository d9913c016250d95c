// The model of the OpenGL controls: their attributes, their surface plot, redraw counts and the
// refresh hook.
#include "platform/ogl/ogl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <utility>

namespace plat::ogl {
namespace {

// Any 32-bit value, signed or not: the room of the attributes whose meaning the callers keep.
constexpr double kAnyLo = -2147483648.0, kAnyHi = 4294967295.0;
constexpr double kNumberLo = -1e300, kNumberHi = 1e300;

constexpr AttrInfo number(int id, double min = kAnyLo, double max = kAnyHi, double initial = 0) {
  return {id, false, false, min, max, initial};
}
// The zero range of a text entry is never tested: lookup turns away numeric calls on it before
// check_number runs.
constexpr AttrInfo text(int id) { return {id, false, true, 0, 0, 0}; }
constexpr AttrInfo plot_number(int id) { return {id, true, false, kAnyLo, kAnyHi, 0}; }
constexpr AttrInfo flag(int id, double initial = 0) { return number(id, 0, 1, initial); }
constexpr AttrInfo angle(int id) { return number(id, -360, 360); }
constexpr AttrInfo divisions(int id) { return number(id, 0, 100); }
constexpr AttrInfo precision(int id) { return number(id, -1, 15); }
constexpr AttrInfo range_mode(int id) { return number(id, -10, 10); }
constexpr AttrInfo limit(int id) { return number(id, kNumberLo, kNumberHi); }
constexpr AttrInfo pixels(int id) { return number(id, -kMaxPixels, kMaxPixels); }
constexpr AttrInfo size(int id) { return number(id, 0, kMaxPixels); }

// An entry's position here is also its index in Control::values and SurfacePlot::attrs. Entries
// must stay in ascending id order, which the binary search in attr_index relies on and the
// assertion below enforces.
constexpr auto kAttrs = std::to_array<AttrInfo>({
    number(10001), number(kAttrCtrlVisible, 0, 1, 1), number(10030),
    angle(kAttrViewAngle1), angle(kAttrViewAngle2), number(kAttrViewDistance, 0, 1000),
    number(10035), number(kAttrViewCentreX, -1000, 1000), number(kAttrViewCentreY, -1000, 1000),
    number(kAttrViewCentreZ, -1000, 1000), number(10045), flag(kAttrMouseInteraction),
    number(10048), number(10051), number(10052), number(10053), number(10057), number(10070),
    number(10071), number(10072), number(10073), number(10074), number(10075), number(10100),
    number(10102), number(10106), number(10111), number(10117), text(kAttrXName),
    divisions(kAttrXDivisions), precision(kAttrXPrecision), flag(kAttrXReversed), limit(kAttrXMin),
    limit(kAttrXMax), range_mode(kAttrXRangeMode), number(10200), number(10202), number(10206),
    number(10211), number(10217), text(kAttrYName), divisions(kAttrYDivisions),
    precision(kAttrYPrecision), flag(kAttrYReversed), limit(kAttrYMin), limit(kAttrYMax),
    range_mode(kAttrYRangeMode), number(10301), number(10305), number(10307), number(10310),
    number(10312), number(10316), text(kAttrZName), number(kAttrZMapping, kZLinear, kZLog, kZLinear),
    number(10324), number(10325), limit(kAttrZMin), limit(kAttrZMax), range_mode(10331),
    number(10403), number(10404), number(10405), number(10406), number(10407), number(10408),
    plot_number(10481), plot_number(10490), pixels(kAttrViewportLeft), pixels(kAttrViewportTop),
    size(kAttrViewportWidth), size(kAttrViewportHeight),
});
static_assert(std::ranges::is_sorted(kAttrs, {}, &AttrInfo::id));
static_assert(kAttrs[1].id == kAttrCtrlVisible);
// Every numeric entry must start inside its own range, so a fresh control or plot never holds a
// value that its setter would refuse. Text entries have no numeric start and are exempt.
static_assert(std::ranges::all_of(kAttrs, [](const AttrInfo& a) {
  return a.text || (a.min <= a.initial && a.initial <= a.max);
}));

// Index of an attribute in kAttrs, or -1.
int attr_index(int attr) {
  // lower_bound stops at the first id not below the one asked for, so the id must still be
  // compared: 10002 lands on 10003 at index 1 and gives -1.
  const auto it = std::ranges::lower_bound(kAttrs, attr, {}, &AttrInfo::id);
  return it != kAttrs.end() && it->id == attr ? static_cast<int>(it - kAttrs.begin()) : -1;
}

// The viewport attributes start at the control's own place or size (attributes of the UI model).
constexpr std::array<std::pair<int, int>, 4> kViewport{{
    {kAttrViewportLeft, ui::kAttrLeft},
    {kAttrViewportTop, ui::kAttrTop},
    {kAttrViewportWidth, ui::kAttrWidth},
    {kAttrViewportHeight, ui::kAttrHeight},
}};

// The vector spans the whole table for controls and plots alike, so one index from attr_index fits
// both. Entries that belong to the other kind stay 0 and lookup keeps callers away from them.
std::vector<double> initial_values(bool plot) {
  std::vector<double> v(kAttrs.size());
  for (size_t i = 0; i < kAttrs.size(); ++i)
    if (kAttrs[i].plot == plot) v[i] = kAttrs[i].initial;
  return v;
}

struct Control {
  std::vector<double> values = initial_values(false);   // in kAttrs order
  // Keyed by attribute id and filled only by the text setter, so an id that is absent here reads
  // as an empty text.
  std::map<int, std::string> texts;
  SurfacePlot plot;                                       // handle 0: none
  // Only ever counts up, even when a plot is deleted or replaced, so an old handle does not match
  // a later plot of the same control.
  int next_plot = 1;
  int refreshes = 0;
};

struct Model {
  std::map<std::pair<int, int>, Control> ctrls;   // by panel and control id
  RefreshHook hook;
  int fail_convert = kOk;
} g_model;

// The OpenGL control of (panel, ctrl), or null with *err set. A control discarded from the
// user-interface model is forgotten here.
Control* find(int panel, int ctrl, int* err) {
  const auto key = std::make_pair(panel, ctrl);
  // The user-interface model is asked before the map, so a leftover entry is never returned for a
  // control that is gone. Because of the erase, even plain queries such as is_ogl_ctrl can change
  // the model and end the life of a Control.
  if (!ui::ctrl_exists(panel, ctrl)) {
    g_model.ctrls.erase(key);
    *err = kErrBadControl;
    return nullptr;
  }
  const auto it = g_model.ctrls.find(key);
  if (it == g_model.ctrls.end()) {
    *err = kErrNotOglControl;
    return nullptr;
  }
  return &it->second;
}

// The attribute's entry for a control (plot false) or plot (true) attribute call, or an error.
int lookup(int attr, bool plot, bool text, const AttrInfo** info) {
  // Returns the index (0 or more) or a negative error, so callers test only the sign. An attribute
  // of the wrong owner is reported as unknown; a mismatch between text and number gets its own
  // error.
  const int i = attr_index(attr);
  if (i < 0 || kAttrs[static_cast<size_t>(i)].plot != plot) return kErrBadAttribute;
  *info = &kAttrs[static_cast<size_t>(i)];
  if ((*info)->text != text) return kErrValueKind;
  return i;
}

// Both ends of the range are allowed: a flag takes 0 and 1, and also 0.5, since fractions are not
// refused. NaN and infinities fail on the finite test.
int check_number(const AttrInfo& info, double value) {
  return std::isfinite(value) && value >= info.min && value <= info.max ? kOk : kErrBadValue;
}

SurfacePlot* plot_of(Control* c, int plot, int* err) {
  // An empty plot has handle 0, so without the first test a caller passing 0 would be given the
  // empty plot as if it existed.
  if (c->plot.handle == 0 || plot != c->plot.handle) {
    *err = kErrBadPlot;
    return nullptr;
  }
  return &c->plot;
}

struct ErrorText {
  int code;
  std::string_view text;
};
constexpr std::array kErrorTexts{
    ErrorText{kOk, "No error"},
    ErrorText{kErrBadControl, "No such panel or control"},
    ErrorText{kErrNotOglControl, "The control is no OpenGL control"},
    ErrorText{kErrBadAttribute, "Unknown OpenGL control attribute"},
    ErrorText{kErrBadValue, "Attribute value out of range"},
    ErrorText{kErrBadArgument, "Bad argument"},
    ErrorText{kErrNoContext, "No OpenGL drawing context could be created"},
    ErrorText{kErrBadPlot, "No such plot on the OpenGL control"},
    ErrorText{kErrValueKind, "A text for a numeric attribute, or a number for a text attribute"},
    ErrorText{kErrOutOfMemory, "Out of memory"},
};
// Keeps the promise of kMaxErrorText at compile time: a longer text added to the table stops the
// build.
static_assert(std::ranges::all_of(kErrorTexts, [](const ErrorText& e) { return e.text.size() <= kMaxErrorText; }));

}  // namespace

std::string_view error_text(int code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return "";
}

std::span<const AttrInfo> known_attrs() { return kAttrs; }

int convert_ctrl(int panel, int ctrl) {
  int err = kOk;
  // A control already converted returns here, before the test seam, so its attributes survive and
  // a pending failure is not used up. A missing control does not use it up either; only
  // kErrNotOglControl goes on to convert.
  if (find(panel, ctrl, &err) != nullptr) return ctrl;
  if (err == kErrBadControl) return err;
  // Reading the code also clears it, so just one conversion fails and the next attempt can
  // succeed.
  if (g_model.fail_convert != kOk) return std::exchange(g_model.fail_convert, kOk);
  Control c;
  for (const auto& [attr, geometry] : kViewport) {
    const auto i = static_cast<size_t>(attr_index(attr));
    int v = 0;
    (void)ui::get_ctrl_attr(panel, ctrl, geometry, &v);
    // The place or size is forced into the attribute's range, as the setter would demand: a width
    // of 40000 becomes 32767, and a negative width becomes 0.
    c.values[i] = std::clamp(static_cast<double>(v), kAttrs[i].min, kAttrs[i].max);
  }
  // The control enters the map only when its values are complete, so a failure above leaves it
  // unconverted.
  g_model.ctrls[{panel, ctrl}] = std::move(c);
  return ctrl;
}

bool is_ogl_ctrl(int panel, int ctrl) {
  int err = kOk;
  return find(panel, ctrl, &err) != nullptr;
}

int set_ctrl_attr(int panel, int ctrl, int attr, double value) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  const AttrInfo* info = nullptr;
  const int i = lookup(attr, false, false, &info);
  if (i < 0) return i;
  // The range is tested before the store, so a refused value leaves the old one in force. Nothing
  // is redrawn here; callers ask for that through refresh.
  if (const int rc = check_number(*info, value); rc != kOk) return rc;
  c->values[static_cast<size_t>(i)] = value;
  return kOk;
}

int get_ctrl_attr(int panel, int ctrl, int attr, double* value) {
  // Tested before the control is looked up, so a null pointer gives kErrBadArgument even when the
  // control does not exist. The output is written only on success.
  if (value == nullptr) return kErrBadArgument;
  int err = kOk;
  const Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  const AttrInfo* info = nullptr;
  const int i = lookup(attr, false, false, &info);
  if (i < 0) return i;
  *value = c->values[static_cast<size_t>(i)];
  return kOk;
}

int set_ctrl_attr(int panel, int ctrl, int attr, std::string_view text) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  const AttrInfo* info = nullptr;
  if (const int i = lookup(attr, false, true, &info); i < 0) return i;
  // The text is copied, so the caller's buffer may go away after the call. An empty text is stored
  // like any other.
  c->texts[attr] = std::string(text);
  return kOk;
}

int get_ctrl_attr(int panel, int ctrl, int attr, std::string* text) {
  if (text == nullptr) return kErrBadArgument;
  int err = kOk;
  const Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  const AttrInfo* info = nullptr;
  if (const int i = lookup(attr, false, true, &info); i < 0) return i;
  const auto it = c->texts.find(attr);
  *text = it == c->texts.end() ? std::string() : it->second;
  return kOk;
}

int plot_3d_uniform(int panel, int ctrl, std::span<const uint32_t> z, int columns, int rows, double x_gain,
                    double x_offset, double y_gain, double y_offset) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  // The lower limits come first, so the division has no zero divisor and the casts see no negative
  // numbers. Dividing before multiplying keeps the product from overflowing: 3 columns by 2 rows
  // with 7 values pass the division (7 / 2 is 3) but fail the exact product, 6.
  if (columns < 2 || rows < 2 || static_cast<size_t>(columns) > z.size() / static_cast<size_t>(rows) ||
      z.size() != static_cast<size_t>(columns) * static_cast<size_t>(rows))
    return kErrBadArgument;
  if (!std::isfinite(x_gain) || !std::isfinite(x_offset) || !std::isfinite(y_gain) || !std::isfinite(y_offset))
    return kErrBadArgument;
  // The new plot is built aside, so when memory runs out the control keeps its old plot and no
  // handle is spent.
  SurfacePlot p;
  try {
    p.z.assign(z.begin(), z.end());
    p.attrs = initial_values(true);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  p.handle = c->next_plot++;
  p.columns = columns;
  p.rows = rows;
  p.x_gain = x_gain;
  p.x_offset = x_offset;
  p.y_gain = y_gain;
  p.y_offset = y_offset;
  // The old plot goes with its colours and attributes; the new one starts from the defaults. Its
  // handle stops working too: after plots 1 and 2 are made, calls with 1 give kErrBadPlot.
  c->plot = std::move(p);
  return c->plot.handle;
}

int set_plot_attr(int panel, int ctrl, int plot, int attr, double value) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  SurfacePlot* p = plot_of(c, plot, &err);
  if (p == nullptr) return err;
  const AttrInfo* info = nullptr;
  const int i = lookup(attr, true, false, &info);
  if (i < 0) return i;
  if (const int rc = check_number(*info, value); rc != kOk) return rc;
  // The index comes from the shared table, and attrs has the full table length since
  // plot_3d_uniform filled it, so it is always in range for a plot with a handle.
  p->attrs[static_cast<size_t>(i)] = value;
  return kOk;
}

int get_plot_attr(int panel, int ctrl, int plot, int attr, double* value) {
  if (value == nullptr) return kErrBadArgument;
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  const SurfacePlot* p = plot_of(c, plot, &err);
  if (p == nullptr) return err;
  const AttrInfo* info = nullptr;
  const int i = lookup(attr, true, false, &info);
  if (i < 0) return i;
  *value = p->attrs[static_cast<size_t>(i)];
  return kOk;
}

int set_plot_color_scheme(int panel, int ctrl, int plot, int scheme, const std::vector<ui::ColorStep>& map,
                          int color_above, bool interpolate) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  SurfacePlot* p = plot_of(c, plot, &err);
  if (p == nullptr) return err;
  if (scheme != kSchemeColorMap || !ui::valid_color_map(map)) return kErrBadValue;
  try {
    // The copy is the only step that can run out of memory, so it comes before the other two
    // fields; on failure they keep their values.
    p->colors.map = map;
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  p->colors.color_above = color_above;
  p->colors.interpolate_colors = interpolate;
  return kOk;
}

int delete_plot(int panel, int ctrl, int plot) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  if (plot_of(c, plot, &err) == nullptr) return err;
  // A default plot has handle 0, which plot_of and surface read as no plot. The control's
  // next_plot is untouched, so the next plot gets a fresh handle.
  c->plot = SurfacePlot{};
  return kOk;
}

const SurfacePlot* surface(int panel, int ctrl) {
  int err = kOk;
  const Control* c = find(panel, ctrl, &err);
  // The pointer leads into the control's own entry in the model, not to a copy, so discarding the
  // control and then naming it in a call, or reset, leaves it dangling.
  return c == nullptr || c->plot.handle == 0 ? nullptr : &c->plot;
}

int properties_popup(int panel, int ctrl) {
  int err = kOk;
  const Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  ui::PopupRequest r;
  r.kind = ui::PopupKind::kProperties;
  r.title = "3D Plot Properties";
  r.panel = panel;
  // Meant only for ids in kAttrs: attr_index gives -1 for others, which would index far outside
  // the vector.
  const auto value = [&](int attr) { return c->values[static_cast<size_t>(attr_index(attr))]; };
  // The fixed text takes 46 characters and six %g numbers at most 13 each, 124 in all, so the line
  // fits with its terminator.
  char line[160];
  std::snprintf(line, sizeof line, "View angles %g, %g\nView distance %g\nView centre %g, %g, %g",
                value(kAttrViewAngle1), value(kAttrViewAngle2), value(kAttrViewDistance),
                value(kAttrViewCentreX), value(kAttrViewCentreY), value(kAttrViewCentreZ));
  r.text = line;
  (void)ui::show_popup(r);
  return kOk;
}

int refresh(int panel, int ctrl) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  // Counted before the hook runs, so a hook that calls refresh_count sees this redraw included.
  // The control is not touched after the hook, which may therefore convert or discard controls.
  ++c->refreshes;
  // a copy: the hook may replace itself
  if (const RefreshHook hook = g_model.hook; hook) hook(panel, ctrl);
  return kOk;
}

int refresh_count(int panel, int ctrl) {
  int err = kOk;
  const Control* c = find(panel, ctrl, &err);
  // Errors are negative and counts are not, so one return value carries both.
  return c == nullptr ? err : c->refreshes;
}

// The previous hook is handed back so that a caller can put it back later.
RefreshHook set_refresh_hook(RefreshHook hook) { return std::exchange(g_model.hook, std::move(hook)); }

// Only negative codes arm the seam. A positive one turns it off like kOk, since convert_ctrl would
// otherwise return it as if it were a control id.
void fail_next_convert(int code) { g_model.fail_convert = code < 0 ? code : kOk; }

// Pointers from surface are invalid after this, and plot handles start at 1 again on controls
// converted anew.
void reset() { g_model = Model{}; }

}  // namespace plat::ogl
