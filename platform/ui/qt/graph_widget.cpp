// The graph widget, the surfaces of the OpenGL controls and the pop-up menus of the view:
// painted from the model, reporting the operator's drags, clicks and keys to it.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/ogl/ogl.h"
#include "platform/ui/qt/qt_view.h"
#include "platform/ui/qt/view_internal.h"

namespace plat::ui::qt {
namespace {

using detail::color_of;

// How near the pointer must come to a cursor, in pixels, to take hold of it.
constexpr double kGrip = 5;

int ctrl_int(int panel, int ctrl, int attr, int fallback = 0) {
  int v = fallback;
  (void)get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

// A graph: painted from the model's data. A left press near a cursor takes hold of it: the
// drag moves it and the release lets go (the model's commit); a press elsewhere is a click,
// which brings the active cursor there. The graph takes the focus on a click, so that its keys
// reach the model (through the control's event filter), which moves the active cursor.
class GraphWidget final : public QWidget {
 public:
  GraphWidget(int panel, int ctrl, QWidget* parent) : QWidget(parent), panel_(panel), ctrl_(ctrl) {
    setFocusPolicy(Qt::ClickFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_graph(&p, rect(), panel_, ctrl_);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !reachable()) return;
    double x = 0, y = 0;
    const QPoint at = e->position().toPoint();
    if (!graph_value_at(rect(), panel_, ctrl_, at, &x, &y)) return;
    drag_ = cursor_near(at);
    if (drag_ == 0) (void)operate_graph_click(panel_, ctrl_, x, y);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    double x = 0, y = 0;
    if (drag_ > 0 && (e->buttons() & Qt::LeftButton) && value_at(e, &x, &y))
      (void)move_graph_cursor(panel_, ctrl_, drag_, x, y);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    double x = 0, y = 0;
    const int cursor = std::exchange(drag_, 0);
    if (cursor > 0 && e->button() == Qt::LeftButton && value_at(e, &x, &y))
      (void)operate_cursor_drag(panel_, ctrl_, cursor, x, y);
  }

 private:
  bool reachable() const {
    return ctrl_int(panel_, ctrl_, kAttrDimmed) == 0 && ctrl_int(panel_, ctrl_, kAttrCtrlMode) != kModeIndicator;
  }
  // The value under the pointer, held inside the plot area.
  bool value_at(QMouseEvent* e, double* x, double* y) const {
    const QRect area = graph_plot_area(rect(), panel_, ctrl_);
    if (area.width() < 2 || area.height() < 2) return false;
    const QPoint at(std::clamp(e->position().toPoint().x(), area.left(), area.right()),
                    std::clamp(e->position().toPoint().y(), area.top(), area.bottom()));
    return graph_value_at(rect(), panel_, ctrl_, at, x, y);
  }
  // The cursor whose cross-hair or marker lies within reach of `at`, the active one first.
  int cursor_near(const QPoint& at) const {
    int count = 0, active = 0;
    (void)get_num_cursors(panel_, ctrl_, &count);
    (void)get_active_graph_cursor(panel_, ctrl_, &active);
    int best = 0;
    double best_d = kGrip;
    for (int i = 1; i <= count; ++i) {
      GraphCursor c;
      QPointF px;
      if (get_graph_cursor(panel_, ctrl_, i, &c) != 0 || !c.visible ||
          !graph_pixel_of(rect(), panel_, ctrl_, c.x, c.y, &px))
        continue;
      const double dx = std::fabs(px.x() - at.x()), dy = std::fabs(px.y() - at.y());
      double d = std::hypot(dx, dy);
      if (c.crosshair == kCrossLong) d = std::min(dx, dy);
      else if (c.crosshair == kCrossVertical) d = dx;
      else if (c.crosshair == kCrossHorizontal) d = dy;
      if (d < best_d || (d == best_d && i == active)) {
        best = i;
        best_d = d;
      }
    }
    return best;
  }
  int panel_, ctrl_;
  int drag_ = 0;   // the cursor held, 0 none
};

// ---------------------------------------------------------------------------------------------
// Surfaces of the OpenGL controls.

// The surface of an OpenGL control, over the control's viewport on its panel.
class SurfaceWidget final : public QWidget {
 public:
  SurfaceWidget(int panel, int ctrl, QWidget* parent) : QWidget(parent), panel_(panel), ctrl_(ctrl) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_surface(&p, rect(), panel_, ctrl_);
  }

 private:
  int panel_, ctrl_;
};

std::map<std::pair<int, int>, QPointer<SurfaceWidget>>& surfaces() {
  static std::map<std::pair<int, int>, QPointer<SurfaceWidget>> s;
  return s;
}

ogl::RefreshHook& chained_hook() {
  static ogl::RefreshHook h;
  return h;
}

double ogl_attr(int panel, int ctrl, int attr, double fallback) {
  double v = fallback;
  (void)ogl::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

// A redraw of an OpenGL control: its surface widget takes the viewport and is painted anew.
void surface_redrawn(int panel, int ctrl) {
  QWidget* client = panel_client(panel);
  if (client == nullptr) return;
  QPointer<SurfaceWidget>& w = surfaces()[{panel, ctrl}];
  if (w == nullptr || w->parentWidget() != client) {
    delete w.data();
    w = new SurfaceWidget(panel, ctrl, client);
    w->setObjectName(QStringLiteral("surface_%1").arg(ctrl));
  }
  const auto at = [&](int attr) { return static_cast<int>(std::lround(ogl_attr(panel, ctrl, attr, 0))); };
  w->setGeometry(at(ogl::kAttrViewportLeft), at(ogl::kAttrViewportTop), at(ogl::kAttrViewportWidth),
                 at(ogl::kAttrViewportHeight));
  w->setVisible(ogl_attr(panel, ctrl, ogl::kAttrCtrlVisible, 1) != 0 && ctrl_int(panel, ctrl, kAttrVisible, 1) != 0);
  w->raise();
  w->update();
}

}  // namespace

QWidget* surface_widget(int panel, int ctrl) {
  const auto it = surfaces().find({panel, ctrl});
  return it == surfaces().end() ? nullptr : it->second.data();
}

void paint_surface(QPainter* p, const QRect& rect, int panel, int ctrl) {
  if (p == nullptr) return;
  p->fillRect(rect, Qt::white);
  const ogl::SurfacePlot* s = ogl::surface(panel, ctrl);
  if (s == nullptr || s->columns < 1 || s->rows < 1) return;
  const double cw = static_cast<double>(rect.width()) / s->columns;
  const double ch = static_cast<double>(rect.height()) / s->rows;
  const auto columns = static_cast<size_t>(s->columns);
  p->save();
  p->setPen(Qt::NoPen);
  for (int r = 0; r < s->rows; ++r)
    for (int c = 0; c < s->columns; ++c) {
      const double v = s->z[static_cast<size_t>(r) * columns + static_cast<size_t>(c)];
      // Row 0 at the bottom.
      const QRectF cell(rect.left() + c * cw, rect.top() + (s->rows - 1 - r) * ch, cw, ch);
      p->fillRect(cell, color_of(scheme_color(s->colors, v)));
    }
  if (cw >= 4 && ch >= 4) {   // the grid lines between the cells, where there is room
    p->setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    for (int c = 0; c <= s->columns; ++c) p->drawLine(QPointF(rect.left() + c * cw, rect.top()), QPointF(rect.left() + c * cw, rect.top() + rect.height()));
    for (int r = 0; r <= s->rows; ++r) p->drawLine(QPointF(rect.left(), rect.top() + r * ch), QPointF(rect.left() + rect.width(), rect.top() + r * ch));
  }
  p->restore();
}

namespace detail {

void start_surfaces() {
  chained_hook() = ogl::set_refresh_hook([](int panel, int ctrl) {
    surface_redrawn(panel, ctrl);
    if (const ogl::RefreshHook next = chained_hook(); next) next(panel, ctrl);
  });
}

void stop_surfaces() {
  (void)ogl::set_refresh_hook(std::exchange(chained_hook(), {}));
  for (auto& [key, w] : surfaces()) delete w.data();
  surfaces().clear();
}

QWidget* make_graph_widget(int panel, int ctrl, QWidget* parent) { return new GraphWidget(panel, ctrl, parent); }

// A pop-up menu of the model as a Qt menu at its place on the panel; the item chosen, 0 none.
PopupAnswer popup_menu(const PopupRequest& r) {
  QMenu menu(QApplication::activeWindow());
  std::map<int, QMenu*> menus{{r.menu, &menu}};
  std::map<QAction*, int> ids;
  for (const MenuEntry& e : r.entries) {
    const auto parent = menus.find(e.parent);
    if (parent == menus.end()) continue;
    const QString name = QString::fromStdString(e.name);
    if (e.submenu != 0) {
      QMenu* sub = parent->second->addMenu(name);
      sub->setEnabled(!e.dimmed);
      menus[e.submenu] = sub;
      continue;
    }
    QAction* a = parent->second->addAction(name);
    a->setEnabled(!e.dimmed);
    a->setCheckable(e.checked);
    a->setChecked(e.checked);
    ids[a] = e.id;
  }
  QWidget* client = panel_client(r.panel);
  const QPoint at = client != nullptr ? client->mapToGlobal(QPoint(r.left, r.top)) : QPoint(r.left, r.top);
  QAction* chosen = menu.exec(at);
  const auto it = ids.find(chosen);
  return {it == ids.end() ? 0 : it->second, {}};
}

}  // namespace detail
}  // namespace plat::ui::qt
