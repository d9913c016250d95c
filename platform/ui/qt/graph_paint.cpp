// Painting of graph controls from the model's plot data: plots, axes, grid, cursors and
// annotations. The data is read in place, never copied.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/qt/qt_view.h"
#include "platform/ui/qt/view_internal.h"

namespace plat::ui::qt {
namespace {

using detail::color_of;

// Room around the plot area for tick labels and axis labels.
constexpr int kMarginLeft = 56, kMarginRight = 12, kMarginTop = 10, kMarginBottom = 34;
constexpr int kTicks = 5;

// One axis from data values to pixels: lo lands on p0, hi on p1.
struct AxisMap {
  double lo = 0, hi = 1;
  bool log = false;
  double p0 = 0, p1 = 1;
  double t(double v) const {
    if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
    return (v - lo) / (hi - lo);
  }
  double px(double v) const { return p0 + t(v) * (p1 - p0); }
  double value(double px) const {
    const double f = (px - p0) / (p1 - p0);
    if (log) return std::pow(10.0, std::log10(lo) + f * (std::log10(hi) - std::log10(lo)));
    return lo + f * (hi - lo);
  }
  bool shows(double v) const { return std::isfinite(v) && (!log || v > 0); }
};

AxisMap axis_map(int panel, int ctrl, int axis, double p0, double p1) {
  AxisSettings a;
  (void)get_axis(panel, ctrl, axis, &a);
  AxisMap m;
  m.log = a.log;
  (void)get_axis_range(panel, ctrl, axis, &m.lo, &m.hi);
  if (m.log && m.lo <= 0) m.lo = m.hi > 1 ? m.hi / 1e6 : 1e-6;   // a log axis needs positive ends
  if (!(m.hi > m.lo)) m.hi = m.lo + 1;
  m.p0 = p0;
  m.p1 = p1;
  return m;
}

// Pixels far outside the area are pulled in, so that huge values still draw as edges.
double clamp_px(double v) { return std::clamp(v, -1e6, 1e6); }

QPointF point(const AxisMap& x, const AxisMap& y, double vx, double vy) {
  return {clamp_px(x.px(vx)), clamp_px(y.px(vy))};
}

// The minimum and maximum of n values; NaN compares false and is skipped. Four independent
// minima and maxima keep the comparisons from waiting on each other: this is the one pass
// over the data that a repaint makes.
void column_min_max(const double* v, size_t n, double* lo, double* hi) {
  constexpr size_t kLanes = 4;
  double l[kLanes] = {*lo, *lo, *lo, *lo}, h[kLanes] = {*hi, *hi, *hi, *hi};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) {
      const double d = v[i + k];
      l[k] = d < l[k] ? d : l[k];
      h[k] = d > h[k] ? d : h[k];
    }
  for (; i < n; ++i) {
    l[0] = v[i] < l[0] ? v[i] : l[0];
    h[0] = v[i] > h[0] ? v[i] : h[0];
  }
  for (size_t k = 0; k < kLanes; ++k) {
    *lo = l[k] < *lo ? l[k] : *lo;
    *hi = h[k] > *hi ? h[k] : *hi;
  }
}

// A waveform with more points than columns: per pixel column the minimum and maximum of the
// points that fall on it, one pass over the data, then one vertical stroke per column joined
// to its neighbours.
void paint_decimated(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y, const QRect& area) {
  const size_t n = plot.y.size();
  const int columns = area.width();
  const double* ys = plot.y.data();
  // Point i lies at pixel x.px(x0 + i dx); on a linear axis that is a + b i.
  std::vector<std::pair<size_t, size_t>> spans(static_cast<size_t>(columns), {n, n});
  if (!x.log) {
    const double a = x.px(plot.x0), b = x.px(plot.x0 + plot.dx) - a;
    for (int c = 0; c < columns; ++c) {
      // Indices whose pixel rounds to column c: px in [c - 0.5, c + 0.5).
      const double left = area.left() + c - 0.5, right = left + 1;
      double i0 = (left - a) / b, i1 = (right - a) / b;
      if (i0 > i1) std::swap(i0, i1);
      const double first = std::max(0.0, std::ceil(i0)), last = std::min(static_cast<double>(n), std::ceil(i1));
      if (first < last) spans[static_cast<size_t>(c)] = {static_cast<size_t>(first), static_cast<size_t>(last)};
    }
  } else {
    // A log x axis: the columns are found point by point (still one pass).
    for (size_t i = 0; i < n; ++i) {
      const double vx = plot.x0 + plot.dx * static_cast<double>(i);
      if (!x.shows(vx)) continue;
      const long c = std::lround(x.px(vx)) - area.left();
      if (c < 0 || c >= columns) continue;
      auto& s = spans[static_cast<size_t>(c)];
      if (s.first == n) s = {i, i + 1};
      else s.second = i + 1;
    }
  }
  QPen pen(color_of(plot.color));
  pen.setWidth(1);
  p->setPen(pen);
  bool have_prev = false;
  double prev_last = 0;
  std::vector<QLineF> lines;
  lines.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const auto [first, last] = spans[static_cast<size_t>(c)];
    if (first >= last) { have_prev = false; continue; }
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    column_min_max(ys + first, last - first, &lo, &hi);
    if (y.log) {
      // Non-positive values have no place on a log axis: take the column's positive ones.
      if (lo <= 0) {
        lo = HUGE_VAL;
        for (size_t i = first; i < last; ++i)
          if (ys[i] > 0 && ys[i] < lo) lo = ys[i];
      }
      if (!(hi > 0)) { have_prev = false; continue; }
    }
    if (!(lo <= hi)) { have_prev = false; continue; }
    const double top = clamp_px(y.px(hi)), bottom = clamp_px(y.px(lo));
    double y0 = std::max(top, bottom), y1 = std::min(top, bottom);
    if (have_prev) {   // join to the previous column's last point
      y0 = std::max(y0, prev_last);
      y1 = std::min(y1, prev_last);
    }
    const double px = area.left() + c;
    lines.emplace_back(px, y0, px, y1);
    const double last_v = ys[last - 1];
    prev_last = y.shows(last_v) ? clamp_px(y.px(last_v)) : (top + bottom) / 2;
    have_prev = true;
  }
  p->drawLines(lines.data(), static_cast<int>(lines.size()));
}

void paint_polyline(QPainter* p, const std::vector<QPointF>& pts, int color) {
  if (pts.empty()) return;
  p->setPen(QPen(color_of(color), 1));
  if (pts.size() == 1) p->drawPoint(pts.front());
  else p->drawPolyline(pts.data(), static_cast<int>(pts.size()));
}

void paint_waveform(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y, const QRect& area) {
  if (plot.y.size() > static_cast<size_t>(area.width()) * 2) return paint_decimated(p, plot, x, y, area);
  std::vector<QPointF> pts;
  pts.reserve(plot.y.size());
  for (size_t i = 0; i < plot.y.size(); ++i) {
    const double vx = plot.x0 + plot.dx * static_cast<double>(i), vy = plot.y[i];
    if (!x.shows(vx) || !y.shows(vy)) {   // a gap in the data breaks the line
      paint_polyline(p, pts, plot.color);
      pts.clear();
      continue;
    }
    pts.push_back(point(x, y, vx, vy));
  }
  paint_polyline(p, pts, plot.color);
}

void paint_xy(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y) {
  std::vector<QPointF> pts;
  const size_t n = std::min(plot.x.size(), plot.y.size());
  pts.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!x.shows(plot.x[i]) || !y.shows(plot.y[i])) {
      paint_polyline(p, pts, plot.color);
      pts.clear();
      continue;
    }
    pts.push_back(point(x, y, plot.x[i], plot.y[i]));
  }
  paint_polyline(p, pts, plot.color);
}

void paint_shape(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y) {
  const size_t n = std::min(plot.x.size(), plot.y.size());
  QPolygonF poly;
  for (size_t i = 0; i < n; ++i)
    if (x.shows(plot.x[i]) && y.shows(plot.y[i])) poly << point(x, y, plot.x[i], plot.y[i]);
  p->setPen(QPen(color_of(plot.color), 1));
  p->setBrush(plot.fill_color == kColorTransparent ? QBrush(Qt::NoBrush) : QBrush(color_of(plot.fill_color)));
  switch (plot.kind) {
    case PlotKind::kLine:
      if (poly.size() >= 2) p->drawLine(poly[0], poly[1]);
      break;
    case PlotKind::kRect:
      if (poly.size() >= 2) p->drawRect(QRectF(poly[0], poly[1]).normalized());
      break;
    case PlotKind::kPolygon: p->drawPolygon(poly); break;
    case PlotKind::kText:
      if (!poly.isEmpty()) p->drawText(poly[0], QString::fromStdString(plot.text));
      break;
    default: break;
  }
  p->setBrush(Qt::NoBrush);
}

void paint_intensity(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y) {
  if (plot.columns <= 0 || plot.rows <= 0) return;
  const size_t cells = static_cast<size_t>(plot.columns) * static_cast<size_t>(plot.rows);
  if (plot.z.size() < cells) return;
  const auto z_at = [&](int c, int r) { return plot.z[static_cast<size_t>(r) * static_cast<size_t>(plot.columns) + static_cast<size_t>(c)]; };
  if (!x.log && !y.log) {
    // Linear axes: the cells as one image, scaled onto their rectangle (row 0 at y0, at the bottom).
    QImage img(plot.columns, plot.rows, QImage::Format_RGB32);
    for (int r = 0; r < plot.rows; ++r) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(plot.rows - 1 - r));
      for (int c = 0; c < plot.columns; ++c) line[c] = 0xFF000000u | static_cast<QRgb>(intensity_color(plot, z_at(c, r)));
    }
    const QPointF a = point(x, y, plot.x0, plot.y0);
    const QPointF b = point(x, y, plot.x0 + plot.dx * plot.columns, plot.y0 + plot.dy * plot.rows);
    QRectF target(a, b);
    target = target.normalized();
    const bool flip_x = b.x() < a.x(), flip_y = b.y() > a.y();
    p->drawImage(target, flip_x || flip_y ? img.mirrored(flip_x, flip_y) : img);
    return;
  }
  p->setPen(Qt::NoPen);
  for (int r = 0; r < plot.rows; ++r)
    for (int c = 0; c < plot.columns; ++c) {
      const double xa = plot.x0 + plot.dx * c, xb = xa + plot.dx;
      const double ya = plot.y0 + plot.dy * r, yb = ya + plot.dy;
      if (!x.shows(xa) || !x.shows(xb) || !y.shows(ya) || !y.shows(yb)) continue;
      p->fillRect(QRectF(point(x, y, xa, ya), point(x, y, xb, yb)).normalized(), color_of(intensity_color(plot, z_at(c, r))));
    }
}

// Tick values: on a linear axis kTicks + 1 even steps, on a log axis each decade.
std::vector<double> ticks(const AxisMap& m) {
  std::vector<double> out;
  if (m.log) {
    for (double d = std::pow(10.0, std::ceil(std::log10(m.lo))); d <= m.hi * (1 + 1e-12) && out.size() < 40; d *= 10)
      out.push_back(d);
    if (out.empty()) out = {m.lo, m.hi};
  } else {
    for (int i = 0; i <= kTicks; ++i) out.push_back(m.lo + (m.hi - m.lo) * i / kTicks);
  }
  return out;
}

QString tick_text(double v) { return QString::number(v, 'g', 4); }

void paint_axes(QPainter* p, const QRect& rect, const QRect& area, const AxisMap& x, const AxisMap& y,
                int panel, int ctrl) {
  const QColor grid(0xD8, 0xD8, 0xD8), ink(0x20, 0x20, 0x20);
  const QFontMetrics fm(p->font());
  for (const double t : ticks(x)) {
    const double px = x.px(t);
    p->setPen(grid);
    p->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    p->setPen(ink);
    const QString s = tick_text(t);
    p->drawText(QPointF(px - fm.horizontalAdvance(s) / 2.0, area.bottom() + fm.ascent() + 3), s);
  }
  for (const double t : ticks(y)) {
    const double py = y.px(t);
    p->setPen(grid);
    p->drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    p->setPen(ink);
    const QString s = tick_text(t);
    p->drawText(QPointF(area.left() - fm.horizontalAdvance(s) - 4, py + fm.ascent() / 2.0), s);
  }
  p->setPen(ink);
  p->setBrush(Qt::NoBrush);
  p->drawRect(area.adjusted(-1, -1, 0, 0));
  AxisSettings ax, ay;
  (void)get_axis(panel, ctrl, kAxisX, &ax);
  (void)get_axis(panel, ctrl, kAxisLeftY, &ay);
  if (!ax.label.empty()) {
    const QString s = QString::fromStdString(ax.label);
    p->drawText(QPointF(area.center().x() - fm.horizontalAdvance(s) / 2.0, rect.bottom() - 2), s);
  }
  if (!ay.label.empty()) {
    p->save();
    p->translate(rect.left() + fm.ascent(), area.center().y());
    p->rotate(-90);
    const QString s = QString::fromStdString(ay.label);
    p->drawText(QPointF(-fm.horizontalAdvance(s) / 2.0, 0), s);
    p->restore();
  }
}

}  // namespace

QRect graph_plot_area(const QRect& rect) {
  return rect.adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
}

bool graph_value_at(const QRect& rect, int panel, int ctrl, const QPoint& pixel, double* x, double* y) {
  const QRect area = graph_plot_area(rect);
  if (x == nullptr || y == nullptr || !area.contains(pixel) || area.width() < 2 || area.height() < 2) return false;
  *x = axis_map(panel, ctrl, kAxisX, area.left(), area.right()).value(pixel.x());
  *y = axis_map(panel, ctrl, kAxisLeftY, area.bottom(), area.top()).value(pixel.y());
  return true;
}

void paint_graph(QPainter* p, const QRect& rect, int panel, int ctrl) {
  if (p == nullptr) return;
  const QRect area = graph_plot_area(rect);
  p->save();
  p->fillRect(rect, QColor(0xF4, 0xF4, 0xF4));
  p->fillRect(area, Qt::white);
  if (area.width() < 2 || area.height() < 2) {
    p->restore();
    return;
  }
  const AxisMap x = axis_map(panel, ctrl, kAxisX, area.left(), area.right());
  const AxisMap y = axis_map(panel, ctrl, kAxisLeftY, area.bottom(), area.top());
  paint_axes(p, rect, area, x, y, panel, ctrl);
  p->setClipRect(area);
  (void)visit_graph_plots(panel, ctrl, [&](int, const Plot& plot) {
    switch (plot.kind) {
      case PlotKind::kWaveform: paint_waveform(p, plot, x, y, area); break;
      case PlotKind::kXY: paint_xy(p, plot, x, y); break;
      case PlotKind::kIntensity: paint_intensity(p, plot, x, y); break;
      default: paint_shape(p, plot, x, y); break;
    }
  });
  std::vector<Annotation> notes;
  (void)get_annotations(panel, ctrl, &notes);
  p->setPen(QColor(0x20, 0x20, 0x20));
  for (const Annotation& a : notes) {
    if (!x.shows(a.x) || !y.shows(a.y)) continue;
    const QPointF at = point(x, y, a.x, a.y);
    p->drawEllipse(at, 2, 2);
    p->drawText(at + QPointF(4, -4), QString::fromStdString(a.text));
  }
  int cursors = 0;
  (void)get_num_cursors(panel, ctrl, &cursors);
  for (int i = 1; i <= cursors; ++i) {
    GraphCursor c;
    if (get_graph_cursor(panel, ctrl, i, &c) != 0 || !c.visible) continue;
    p->setPen(QPen(color_of(c.color), 1));
    if (x.shows(c.x)) {
      const double px = std::round(x.px(c.x));
      p->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    }
    if (y.shows(c.y)) {
      const double py = std::round(y.px(c.y));
      p->drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    }
  }
  p->restore();
}

}  // namespace plat::ui::qt
