// Test support: the checks of a panel's layout as the view shows it with its real fonts. Each
// finding names the panel's resource, the control's constant and what is wrong.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QStyle>
#include <QWidget>

#include <sstream>
#include <string>
#include <vector>

#include "app/shell/extended_slider.h"
#include "platform/ui/qt/qt_view.h"
#include "platform/ui/ui.h"

namespace layout_test {

namespace ui = plat::ui;

struct Problem {
  std::string panel, what;
};

inline std::string report(const std::vector<Problem>& problems) {
  std::ostringstream out;
  for (const Problem& p : problems) out << "  " << p.panel << ": " << p.what << "\n";
  return out.str();
}

inline std::string panel_name(int panel) {
  std::string name;
  (void)ui::get_panel_attr(panel, ui::kAttrResourceName, &name);
  return name.empty() ? "panel " + std::to_string(panel) : name;
}

inline std::string ctrl_name(int panel, int ctrl) {
  std::string name;
  (void)ui::get_ctrl_attr(panel, ctrl, ui::kAttrConstantName, &name);
  return name.empty() ? "control " + std::to_string(ctrl) : name;
}

inline int ctrl_int(int panel, int ctrl, int attr) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

inline ui::ControlType type_of(int panel, int ctrl) {
  return static_cast<ui::ControlType>(ctrl_int(panel, ctrl, ui::kAttrCtrlType));
}

inline std::string size_text(const QSize& need, const QSize& has) {
  std::ostringstream s;
  s << "needs " << need.width() << " x " << need.height() << ", has " << has.width() << " x " << has.height();
  return s.str();
}

// The room a button's text needs: the text and the style's margins and frame.
inline QSize button_need(const QAbstractButton* b) {
  const QFontMetrics fm(b->font());
  const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
  const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
  return {fm.horizontalAdvance(b->text()) + margin + 2 * frame, fm.height() + 2 * frame};
}

// Labels, text messages, check boxes and buttons with less room than their texts need, shown or
// not (a hidden control shows in another state).
inline void check_texts(int panel, std::vector<Problem>* out) {
  const std::string pn = panel_name(panel);
  for (const int ctrl : ui::panel_ctrls(panel)) {
    const std::string cn = ctrl_name(panel, ctrl);
    const ui::ControlType type = type_of(panel, ctrl);
    QWidget* w = ui::qt::ctrl_widget(panel, ctrl);
    if (w == nullptr) continue;
    if (QLabel* label = ui::qt::ctrl_label(panel, ctrl); label != nullptr && !label->text().isEmpty()) {
      const QSize need = label->sizeHint();
      if (need.width() > label->width() || need.height() > label->height())
        out->push_back({pn, cn + " label \"" + label->text().toStdString() + "\" " + size_text(need, label->size())});
    }
    QSize need;
    std::string text;
    if (type == ui::ControlType::kTextMessage) {
      auto* l = static_cast<QLabel*>(w);
      if (l->text().isEmpty()) continue;
      need = l->sizeHint();
      text = l->text().toStdString();
    } else if (type == ui::ControlType::kCheckBox) {
      auto* b = static_cast<QCheckBox*>(w);
      if (b->text().isEmpty()) continue;
      need = b->sizeHint();
      text = b->text().toStdString();
    } else if (type == ui::ControlType::kCommandButton || type == ui::ControlType::kToggleButton) {
      auto* b = static_cast<QAbstractButton*>(w);
      if (b->text().isEmpty()) continue;
      need = button_need(b);
      text = b->text().toStdString();
    } else {
      continue;
    }
    if (need.width() > w->width() || need.height() > w->height())
      out->push_back({pn, cn + " \"" + text + "\" " + size_text(need, w->size())});
  }
}

// The rectangles a control takes on its panel: its own and its label's.
inline std::vector<QRect> ctrl_rects(int panel, int ctrl) {
  std::vector<QRect> r;
  if (QWidget* w = ui::qt::ctrl_widget(panel, ctrl)) r.push_back(w->geometry());
  if (QLabel* l = ui::qt::ctrl_label(panel, ctrl); l != nullptr && !l->text().isEmpty() && !l->isHidden())
    r.push_back(l->geometry());
  return r;
}

// Shown controls and labels, and shown child panels with their frames, that the edge of the
// panel's client area cuts. What lies wholly beyond it is cut away on purpose: the panels size
// themselves to leave sections out.
inline void check_inside(int panel, std::vector<Problem>* out) {
  int height = 0, width = 0;
  (void)ui::get_panel_attr(panel, ui::kAttrHeight, &height);
  (void)ui::get_panel_attr(panel, ui::kAttrWidth, &width);
  const QRect area(0, 0, width, height);
  const auto cut = [&](const std::string& what, const QRect& r) {
    if (area.contains(r) || !area.intersects(r)) return;
    std::ostringstream s;
    s << what << " at " << r.x() << "," << r.y() << " " << r.width() << " x " << r.height()
      << " cut by " << width << " x " << height;
    out->push_back({panel_name(panel), s.str()});
  };
  for (const int ctrl : ui::panel_ctrls(panel)) {
    if (type_of(panel, ctrl) == ui::ControlType::kTimer) continue;
    if (QWidget* w = ui::qt::ctrl_widget(panel, ctrl); w == nullptr || w->isHidden()) continue;
    for (const QRect& r : ctrl_rects(panel, ctrl)) cut(ctrl_name(panel, ctrl), r);
  }
  for (const int child : ui::child_panels(panel))
    if (QWidget* w = ui::qt::panel_window(child); w != nullptr && !w->isHidden())
      cut("panel " + panel_name(child), w->geometry());
}

// The extended slider that control `ctrl` is part of, null for none.
inline void* slider_of(int panel, int ctrl) {
  void* rec = nullptr;
  if (!ui::ctrl_callback_chained(panel, ctrl, tpxm::kExtSlideType)) return nullptr;
  (void)ui::get_chained_callback_data(panel, ctrl, tpxm::kExtSlideType, &rec);
  return rec;
}

// Two shown controls of the panel (labels included) that overlap. A decoration frames the
// controls inside it, and a graph carries the controls laid over it: only their labels count.
// The two pointers of one extended slider lie over each other by design.
inline void check_overlaps(int panel, std::vector<Problem>* out) {
  struct Piece {
    int ctrl;
    QRect rect;
  };
  std::vector<Piece> pieces;
  for (const int ctrl : ui::panel_ctrls(panel)) {
    QWidget* w = ui::qt::ctrl_widget(panel, ctrl);
    if (w == nullptr || w->isHidden()) continue;
    const ui::ControlType type = type_of(panel, ctrl);
    if (type == ui::ControlType::kTimer) continue;
    const bool frame = type == ui::ControlType::kDecoration || type == ui::ControlType::kGraph;
    const std::vector<QRect> rects = ctrl_rects(panel, ctrl);
    for (size_t i = frame ? 1 : 0; i < rects.size(); ++i) pieces.push_back({ctrl, rects[i]});
  }
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = i + 1; j < pieces.size(); ++j)
      if (pieces[i].ctrl != pieces[j].ctrl && pieces[i].rect.intersects(pieces[j].rect) &&
          (slider_of(panel, pieces[i].ctrl) == nullptr ||
           slider_of(panel, pieces[i].ctrl) != slider_of(panel, pieces[j].ctrl)))
        out->push_back({panel_name(panel), ctrl_name(panel, pieces[i].ctrl) + " overlaps " +
                                               ctrl_name(panel, pieces[j].ctrl)});
}

}  // namespace layout_test
