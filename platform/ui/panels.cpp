// Panels: creation, discarding, showing, the active panel and panel attributes.
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::find_panel;
using detail::notify;
using detail::Panel;
using detail::state;

namespace detail {

// Applies the general check first, which fills `stored`, and then the limits that hold for panels
// only. A height of 0 passes and -1 gives `kErrBadArgument`.
int check_panel_attr(const AttrInfo& info, const Value& v, Value* stored) {
  if (const int rc = check_attr_value(info, v, stored); rc != kOk) return rc;
  // Values that are not integers count as 0 here, so the comparisons below can be written without
  // testing the type each time.
  const int i = std::holds_alternative<int>(*stored) ? std::get<int>(*stored) : 0;
  if (info.id == kAttrFloating && (i < kFloatNever || i > kFloatAlways)) return kErrBadArgument;
  if ((info.id == kAttrHeight || info.id == kAttrWidth || info.id == kAttrVScrollBarWidth) && i < 0)
    return kErrBadArgument;
  if (info.id == kAttrWindowState && i != kWindowNormal && i != kWindowMaximized) return kErrBadArgument;
  return kOk;
}

// Does not check the parent or the size; the callers do that first. Handles come from a counter
// that only goes up here, so discarding a panel does not free its handle for the next one.
// `announce` is false while a panel is being loaded from a file.
int create_panel(int parent, std::string_view title, int top, int left, int height, int width,
                 bool announce) {
  State& s = state();
  const int handle = s.next_panel++;
  Panel p;
  p.handle = handle;
  p.parent = parent;
  p.attrs[kAttrTitle] = std::string(title);
  p.attrs[kAttrTop] = top;
  p.attrs[kAttrLeft] = left;
  p.attrs[kAttrHeight] = height;
  p.attrs[kAttrWidth] = width;
  p.attrs[kAttrVisible] = 0;   // panels wait for display_panel
  s.panels.emplace(handle, std::move(p));
  if (announce) notify(ChangeKind::kPanelCreated, handle);
  return handle;
}

// Attributes kept as fields of `Panel` are answered from those. The rest come from the map, which
// holds only what has been set, and otherwise from the default.
Value panel_attr(const Panel& p, const AttrInfo& info) {
  switch (info.id) {
    case kAttrParentPanel: return p.parent;
    case kAttrPanelFile: return p.file;
    case kAttrResourceName: return p.resource_name;
    case kAttrResourceNumber: return p.resource_number;
    case kAttrCallbackName: return p.cb_name;
    default: break;
  }
  const auto it = p.attrs.find(info.id);
  return it == p.attrs.end() ? attr_default(info) : it->second;
}

}  // namespace detail

int new_panel(int parent, std::string_view title, int top, int left, int height, int width) {
  if (parent != 0 && find_panel(parent) == nullptr) return kErrBadPanel;
  if (height < 0 || width < 0) return kErrBadArgument;
  return detail::create_panel(parent, title, top, left, height, width);
}

int discard_panel(int panel) {
  detail::State& s = state();
  if (find_panel(panel) == nullptr) return kErrBadPanel;
  // Children go first, each with its own subtree, so their notices come before the parent's.
  // `child_panels` returns a copy of the handles, which keeps the loop valid while panels are
  // erased.
  for (const int child : child_panels(panel)) (void)discard_panel(child);
  // Looked up after the children are gone rather than held across calls that change the panel map.
  Panel* p = find_panel(panel);
  // The bar is destroyed with its panel, not merely detached.
  if (p->menubar != 0) (void)discard_menu_bar(p->menubar);
  std::erase(s.popups, panel);
  std::erase_if(s.user_events, [panel](const auto& e) { return e.first == panel; });
  // Only queued events without a function are dropped; entries that carry one stay in the queue
  // even if they name this panel.
  std::erase_if(s.queue, [panel](const detail::QueuedEvent& e) { return e.fn == nullptr && e.panel == panel; });
  s.progress_dialogs.erase(panel);
  std::erase_if(s.tabs, [panel](const auto& t) { return t.first.first == panel; });
  if (s.active_panel == panel) s.active_panel = 0;
  s.panels.erase(panel);
  notify(ChangeKind::kPanelDiscarded, panel);
  return kOk;
}

bool panel_exists(int panel) { return find_panel(panel) != nullptr; }

void fail_next_display(std::string_view resource_name) { state().fail_display = std::string(resource_name); }

int display_panel(int panel) {
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  // Makes one call fail as if memory had run out: the setting is cleared when it matches, so the
  // next attempt succeeds. The panel is neither shown nor activated in that case.
  if (!state().fail_display.empty() && p->resource_name == state().fail_display) {
    state().fail_display.clear();
    return kErrOutOfMemory;
  }
  p->attrs[kAttrVisible] = 1;
  notify(ChangeKind::kPanelAttr, panel, 0, kAttrVisible);
  return set_active_panel(panel);
}

int hide_panel(int panel) {
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  p->attrs[kAttrVisible] = 0;
  // Kept before the notices go out, for the choice of the next active panel below.
  const int parent = p->parent;
  // A hidden popup no longer holds the input, or the operator could reach nothing.
  if (std::ranges::find(state().popups, panel) != state().popups.end()) {
    std::erase(state().popups, panel);
    notify(ChangeKind::kPopup, panel);
  }
  notify(ChangeKind::kPanelAttr, panel, 0, kAttrVisible);
  // Activity passes to the parent. For a top-level panel that is 0, which means no panel is
  // active.
  if (state().active_panel == panel) (void)set_active_panel(parent);
  return kOk;
}

int get_active_panel() { return state().active_panel; }

int set_active_panel(int panel) {
  if (panel != 0 && find_panel(panel) == nullptr) return kErrBadPanel;
  // Setting the panel that is already active sends no second notice.
  if (state().active_panel == panel) return kOk;
  state().active_panel = panel;
  notify(ChangeKind::kActivePanel, panel);
  return kOk;
}

int set_panel_attr(int panel, int attr, const Value& v) {
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  const AttrInfo* info = attr_info(attr);
  if (info == nullptr) return kErrBadAttribute;
  if ((info->targets & detail::kPanelTarget) == 0) return kErrAttrNotForType;
  if (info->read_only) return kErrAttrReadOnly;
  // Visibility is more than a stored number: showing also activates the panel, and hiding releases
  // a popup and passes activity on, so both go through their own functions.
  if (attr == kAttrVisible) {
    int on = 0;
    if (const int rc = detail::to_int(v, &on); rc != kOk) return rc;
    return on != 0 ? display_panel(panel) : hide_panel(panel);
  }
  Value stored;
  int style = 0;
  // `kFloatRestore` is a request rather than a style, so it is replaced by the style remembered
  // from the file before anything is stored.
  if (attr == kAttrFloating && detail::to_int(v, &style) == kOk && style == kFloatRestore)
    stored = p->file_float_style;
  else if (const int rc = detail::check_panel_attr(*info, v, &stored); rc != kOk)
    return rc;
  p->attrs[attr] = std::move(stored);
  notify(ChangeKind::kPanelAttr, panel, 0, attr);
  return kOk;
}

int get_panel_attr(int panel, int attr, Value* v) {
  if (v == nullptr) return kErrBadArgument;
  const Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  const AttrInfo* info = attr_info(attr);
  if (info == nullptr) return kErrBadAttribute;
  if ((info->targets & detail::kPanelTarget) == 0) return kErrAttrNotForType;
  *v = detail::panel_attr(*p, *info);
  return kOk;
}

// The typed overloads go through the `Value` version and convert its result with `value_as`, so
// handle and attribute errors are the same for all.
int get_panel_attr(int panel, int attr, int* v) {
  Value x;
  if (const int rc = get_panel_attr(panel, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int get_panel_attr(int panel, int attr, double* v) {
  Value x;
  if (const int rc = get_panel_attr(panel, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int get_panel_attr(int panel, int attr, std::string* v) {
  Value x;
  if (const int rc = get_panel_attr(panel, attr, &x); rc != kOk) return rc;
  return detail::value_as(x, v);
}

int set_panel_pos(int panel, int top, int left) {
  if (const int rc = set_panel_attr(panel, kAttrTop, top); rc != kOk) return rc;
  return set_panel_attr(panel, kAttrLeft, left);
}

int set_panel_size(int panel, int height, int width) {
  // Both sizes are checked before either is stored. With height 200 and width -1, the height would
  // otherwise change before the width was refused. A bad handle still takes precedence over a bad
  // size.
  if (height < 0 || width < 0) return find_panel(panel) ? kErrBadArgument : kErrBadPanel;
  if (const int rc = set_panel_attr(panel, kAttrHeight, height); rc != kOk) return rc;
  return set_panel_attr(panel, kAttrWidth, width);
}

int install_panel_callback(int panel, CtrlCallback cb, void* data) {
  Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  p->cb = cb;
  p->cb_data = data;
  // The name must follow the function: it is looked up among the registered callbacks and stays
  // empty for a null or unregistered one.
  p->cb_name.clear();
  for (const auto& [name, fn] : detail::ctrl_registry())
    if (cb != nullptr && fn == cb) p->cb_name = name;
  notify(ChangeKind::kPanelAttr, panel, 0, kAttrCallbackName);
  return kOk;
}

// Either output may be null when the caller wants only the other.
int get_panel_callback(int panel, CtrlCallback* cb, void** data) {
  const Panel* p = find_panel(panel);
  if (p == nullptr) return kErrBadPanel;
  if (cb != nullptr) *cb = p->cb;
  if (data != nullptr) *data = p->cb_data;
  return kOk;
}

std::vector<int> top_level_panels(bool visible_only) {
  std::vector<int> out;
  for (const auto& [h, p] : state().panels) {
    if (p.parent != 0) continue;
    const auto it = p.attrs.find(kAttrVisible);
    // `std::get<int>` relies on visibility being stored as an integer, as `create_panel`,
    // `display_panel` and `hide_panel` do.
    const bool visible = it != p.attrs.end() && std::get<int>(it->second) != 0;
    if (!visible_only || visible) out.push_back(h);
  }
  return out;
}

std::vector<int> child_panels(int panel) {
  std::vector<int> out;
  // Top-level panels have parent 0, so without the second test a call with 0 would list them as
  // children.
  for (const auto& [h, p] : state().panels)
    if (p.parent == panel && panel != 0) out.push_back(h);
  return out;
}

// Returns how many panels it changed, not how many are minimized: with three visible top-level
// panels of which one is already minimized, the result is 2. Hidden panels and child panels are
// left alone.
int minimize_all_panels() {
  int n = 0;
  for (const int h : top_level_panels(true)) {
    int minimized = 0;
    (void)get_panel_attr(h, kAttrMinimized, &minimized);
    if (minimized != 0) continue;
    (void)set_panel_attr(h, kAttrMinimized, 1);
    ++n;
  }
  return n;
}

}  // namespace plat::ui
