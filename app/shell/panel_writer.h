// What filling a panel writes: one short call per control. A panel not yet loaded (handle 0 or
// below) takes nothing and is no error; every other result of the model is left unread, since a
// control the operator sees in the wrong state is no reason to stop the program. The one result
// that is our own fault, an unknown control or attribute, is asserted here once.
#pragma once

#include <cassert>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace tpxm {

class PanelWriter {
 public:
  explicit PanelWriter(int panel) : panel_(panel) {}
  int panel() const { return panel_; }

  void value(int ctrl, const plat::ui::Value& v) const {
    done(plat::ui::set_ctrl_val(panel_, ctrl, v));
  }
  void dim(int ctrl, bool on) const { attr(ctrl, plat::ui::kAttrDimmed, on ? 1 : 0); }
  void show(int ctrl, bool on) const { attr(ctrl, plat::ui::kAttrVisible, on ? 1 : 0); }
  void label(int ctrl, std::string_view text) const {
    attr(ctrl, plat::ui::kAttrLabelText, std::string(text));
  }
  void attr(int ctrl, int a, const plat::ui::Value& v) const {
    done(plat::ui::set_ctrl_attr(panel_, ctrl, a, v));
  }
  void dim(std::initializer_list<int> ctrls, bool on) const { dim(std::span(ctrls), on); }
  void show(std::initializer_list<int> ctrls, bool on) const { show(std::span(ctrls), on); }
  void dim(std::span<const int> ctrls, bool on) const {
    for (int c : ctrls) dim(c, on);
  }
  void show(std::span<const int> ctrls, bool on) const {
    for (int c : ctrls) show(c, on);
  }

  // List controls: the item at `index` chosen; items inserted, replaced, deleted or cleared.
  void index(int ctrl, int i) const { done(plat::ui::set_ctrl_index(panel_, ctrl, i)); }
  void insert_item(int ctrl, int i, std::string_view label, const plat::ui::Value& v) const {
    done(plat::ui::insert_list_item(panel_, ctrl, i, label, v));
  }
  void replace_item(int ctrl, int i, std::string_view label, const plat::ui::Value& v) const {
    done(plat::ui::replace_list_item(panel_, ctrl, i, label, v));
  }
  void delete_items(int ctrl, int i, int count) const {
    done(plat::ui::delete_list_item(panel_, ctrl, i, count));
  }
  void clear_items(int ctrl) const { done(plat::ui::clear_list_ctrl(panel_, ctrl)); }
  // The control that takes the keyboard.
  void focus(int ctrl) const { done(plat::ui::set_active_ctrl(panel_, ctrl)); }

 private:
  void done([[maybe_unused]] int rc) const {
    assert(panel_ <= 0 || (rc != plat::ui::kErrBadControl && rc != plat::ui::kErrBadAttribute));
  }
  int panel_;
};

}  // namespace tpxm
