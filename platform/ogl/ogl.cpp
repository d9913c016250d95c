// The model of the OpenGL controls: their attributes, redraw counts and the refresh hook.
#include "platform/ogl/ogl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "platform/ui/ui.h"

namespace plat::ogl {
namespace {

// The attributes the layer knows, by id, with their ranges; a conversion starts each viewport
// attribute at the control's own place or size (`geometry`, an attribute of the UI model).
struct AttrInfo {
  int id;
  double min, max;
  int geometry;
};
constexpr std::array<AttrInfo, 4> kAttrs{{
    {kAttrViewportLeft, -kMaxPixels, kMaxPixels, ui::kAttrLeft},
    {kAttrViewportTop, -kMaxPixels, kMaxPixels, ui::kAttrTop},
    {kAttrViewportWidth, 0.0, kMaxPixels, ui::kAttrWidth},
    {kAttrViewportHeight, 0.0, kMaxPixels, ui::kAttrHeight},
}};
static_assert(std::ranges::is_sorted(kAttrs, {}, &AttrInfo::id));

// Index of an attribute in kAttrs, or -1.
int attr_index(int attr) {
  const auto it = std::ranges::lower_bound(kAttrs, attr, {}, &AttrInfo::id);
  return it != kAttrs.end() && it->id == attr ? static_cast<int>(it - kAttrs.begin()) : -1;
}

struct Control {
  std::array<double, kAttrs.size()> values{};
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

}  // namespace

std::string_view error_text(int code) {
  switch (code) {
    case kOk: return "No error";
    case kErrBadControl: return "No such panel or control";
    case kErrNotOglControl: return "The control is no OpenGL control";
    case kErrBadAttribute: return "Unknown OpenGL control attribute";
    case kErrBadValue: return "Attribute value out of range";
    case kErrBadArgument: return "Bad argument";
    case kErrNoContext: return "No OpenGL drawing context could be created";
    default: return "";
  }
}

int convert_ctrl(int panel, int ctrl) {
  int err = kOk;
  if (find(panel, ctrl, &err) != nullptr) return ctrl;
  if (err == kErrBadControl) return err;
  if (g_model.fail_convert != kOk) return std::exchange(g_model.fail_convert, kOk);
  Control c;
  for (size_t i = 0; i < kAttrs.size(); ++i) {
    int v = 0;
    (void)ui::get_ctrl_attr(panel, ctrl, kAttrs[i].geometry, &v);
    c.values[i] = std::clamp(static_cast<double>(v), kAttrs[i].min, kAttrs[i].max);
  }
  g_model.ctrls[{panel, ctrl}] = c;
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
  const int i = attr_index(attr);
  if (i < 0) return kErrBadAttribute;
  const AttrInfo& info = kAttrs[static_cast<size_t>(i)];
  if (!std::isfinite(value) || value < info.min || value > info.max) return kErrBadValue;
  c->values[static_cast<size_t>(i)] = value;
  return kOk;
}

int get_ctrl_attr(int panel, int ctrl, int attr, double* value) {
  if (value == nullptr) return kErrBadArgument;
  int err = kOk;
  const Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  const int i = attr_index(attr);
  if (i < 0) return kErrBadAttribute;
  *value = c->values[static_cast<size_t>(i)];
  return kOk;
}

int refresh(int panel, int ctrl) {
  int err = kOk;
  Control* c = find(panel, ctrl, &err);
  if (c == nullptr) return err;
  ++c->refreshes;
  // a copy: the hook may replace itself
  if (const RefreshHook hook = g_model.hook; hook) hook(panel, ctrl);
  return kOk;
}

int refresh_count(int panel, int ctrl) {
  int err = kOk;
  const Control* c = find(panel, ctrl, &err);
  return c == nullptr ? err : c->refreshes;
}

RefreshHook set_refresh_hook(RefreshHook hook) { return std::exchange(g_model.hook, std::move(hook)); }

void fail_next_convert(int code) { g_model.fail_convert = code < 0 ? code : kOk; }

void reset() { g_model = Model{}; }

}  // namespace plat::ogl
