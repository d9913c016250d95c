// Painting of graph controls from the model's plot data: plots in their source types with their
// point and line styles, images through their colour schemes, texts, axes and grids, cursors
// and annotations. The data is read in place, never copied.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "platform/ui/qt/qt_view.h"
#include "platform/ui/qt/view_internal.h"

namespace plat::ui::qt {
namespace {

using detail::color_of;

// Each painter here works with the two AxisMaps of a graph, which turn data values into pixels and
// back; axis_map builds them from the control's settings and the plot area found by area_in.
// paint_graph drives the work: background, axes and grids, then, clipped to the plot area, the
// plots by kind, the annotations and the cursors on top. graph_value_at and graph_pixel_of use the
// same area and maps, so positions they report agree with what is painted. Before a value goes
// through a log axis, shows() has to accept it.
constexpr int kTicks = 5;
constexpr double kMarker = 3.5;     // half the size of a point marker
constexpr double kShortCross = 10;  // half the length of a short cross-hair

// One axis from data values to pixels: lo lands on p0, hi on p1.
struct AxisMap {
  // axis_map sets hi above lo, and moves lo above zero on a log axis, because t() divides by the
  // length of the range and takes logarithms of both ends.
  double lo = 0, hi = 1;
  bool log = false;
  double p0 = 0, p1 = 1;
  // The position along the axis as a fraction, 0 at lo and 1 at hi. On a linear axis 10..20 the
  // value 15 gives 0.5; on a log axis 1..1000 the value 10 gives 1/3. Values outside the range
  // give fractions below 0 or above 1.
  double t(double v) const {
    if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
    return (v - lo) / (hi - lo);
  }
  double px(double v) const { return p0 + t(v) * (p1 - p0); }
  // The inverse of px(). It divides by p1 - p0, so the two ends must lie on different pixels;
  // graph_value_at and paint_graph turn away areas less than 2 pixels wide or high for that
  // reason.
  double value(double px) const {
    const double f = (px - p0) / (p1 - p0);
    if (log) return std::pow(10.0, std::log10(lo) + f * (std::log10(hi) - std::log10(lo)));
    return lo + f * (hi - lo);
  }
  // False for NaN and infinities, and on a log axis for zero and negative values too, which have
  // no logarithm. Painters treat such a value as a gap or leave the item out.
  bool shows(double v) const { return std::isfinite(v) && (!log || v > 0); }
};

// p0 and p1 are the pixels of the axis's left (bottom) and right (top) end; a reversed axis
// runs the other way.
AxisMap axis_map(int panel, int ctrl, int axis, double p0, double p1) {
  AxisSettings a;
  (void)get_axis(panel, ctrl, axis, &a);
  AxisMap m;
  m.log = a.log;
  (void)get_axis_range(panel, ctrl, axis, &m.lo, &m.hi);
  // With hi = 1000 the low end becomes 0.001, six decades down. This has to come before the next
  // check, since raising lo can put it above a hi that is itself zero or negative.
  if (m.log && m.lo <= 0) m.lo = m.hi > 1 ? m.hi / 1e6 : 1e-6;   // a log axis needs positive ends
  // An empty range such as 5..5 becomes 5..6. Written as a negation so that a NaN high end is
  // replaced as well.
  if (!(m.hi > m.lo)) m.hi = m.lo + 1;
  // Reversal is a plain swap of the end pixels; px() and value() then need no special case, but
  // code that steps along pixels must allow for a negative scale.
  m.p0 = a.reversed ? p1 : p0;
  m.p1 = a.reversed ? p0 : p1;
  return m;
}

int ctrl_int(int panel, int ctrl, int attr, int fallback) {
  // Starts as the fallback, so that is what comes back if the read leaves v untouched.
  int v = fallback;
  (void)get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

// The plot area painted into `rect`: the model's own when the rectangle has the control's
// size (the view's widget), else the one a control of the rectangle's size would have.
QRect area_in(const QRect& rect, int panel, int ctrl) {
  Rect a = plot_area_for(rect.height(), rect.width());
  // The fallback of -1 matches no ordinary rectangle, so a control whose size can't be read keeps
  // the area computed from the rectangle.
  if (ctrl_int(panel, ctrl, kAttrHeight, -1) == rect.height() && ctrl_int(panel, ctrl, kAttrWidth, -1) == rect.width())
    (void)get_plot_area(panel, ctrl, &a);
  return QRect(rect.left() + a.left, rect.top() + a.top, a.width, a.height);
}

// Pixels far outside the area are pulled in, so that huge values still draw as edges.
double clamp_px(double v) { return std::clamp(v, -1e6, 1e6); }

// The clamp catches huge values and infinities but lets NaN through, so on a log axis callers ask
// shows() first.
QPointF point(const AxisMap& x, const AxisMap& y, double vx, double vy) {
  return {clamp_px(x.px(vx)), clamp_px(y.px(vy))};
}

Qt::PenStyle pen_style(int line_style) {
  switch (line_style) {
    case kLineDash: return Qt::DashLine;
    case kLineDot: return Qt::DotLine;
    case kLineDashDot: return Qt::DashDotLine;
    case kLineDashDotDot: return Qt::DashDotDotLine;
    // Solid also serves for any style not listed above.
    default: return Qt::SolidLine;
  }
}

// A point marker of `style` centred on `at`, in `color`.
void paint_marker(QPainter* p, QPointF at, int style, const QColor& color) {
  const double r = kMarker;
  // Pen and brush change below; the save and restore keep them from leaking into the line or bars
  // the caller is drawing.
  p->save();
  p->setPen(QPen(color, 1));
  p->setBrush(Qt::NoBrush);
  const QRectF box(at.x() - r, at.y() - r, 2 * r, 2 * r);
  const auto diamond = [&] {
    return QPolygonF({QPointF(at.x(), at.y() - r), QPointF(at.x() + r, at.y()), QPointF(at.x(), at.y() + r),
                      QPointF(at.x() - r, at.y())});
  };
  const auto triangle = [&] {
    return QPolygonF({QPointF(at.x(), at.y() - r), QPointF(at.x() + r, at.y() + r), QPointF(at.x() - r, at.y() + r)});
  };
  switch (style) {
    case kPointSolidSquare: p->fillRect(box, color); break;
    case kPointEmptySquare: p->drawRect(box); break;
    // The solid shapes set the brush and then fall into the empty shape's case, so both are drawn
    // with the same outline.
    case kPointSolidCircle: p->setBrush(color); [[fallthrough]];
    case kPointEmptyCircle: p->drawEllipse(at, r, r); break;
    case kPointSolidDiamond: p->setBrush(color); [[fallthrough]];
    case kPointEmptyDiamond: p->drawPolygon(diamond()); break;
    case kPointSolidTriangle: p->setBrush(color); [[fallthrough]];
    case kPointEmptyTriangle: p->drawPolygon(triangle()); break;
    case kPointCross:
      p->drawLine(box.topLeft(), box.bottomRight());
      p->drawLine(box.bottomLeft(), box.topRight());
      break;
    case kPointPlus:
      p->drawLine(QPointF(at.x() - r, at.y()), QPointF(at.x() + r, at.y()));
      p->drawLine(QPointF(at.x(), at.y() - r), QPointF(at.x(), at.y() + r));
      break;
    case kPointAsterisk:
      p->drawLine(QPointF(at.x() - r, at.y()), QPointF(at.x() + r, at.y()));
      p->drawLine(QPointF(at.x(), at.y() - r), QPointF(at.x(), at.y() + r));
      p->drawLine(box.topLeft(), box.bottomRight());
      p->drawLine(box.bottomLeft(), box.topRight());
      break;
    case kPointBoldDot: p->fillRect(QRectF(at.x() - 1.5, at.y() - 1.5, 3, 3), color); break;
    case kPointSmallSolidSquare: p->fillRect(QRectF(at.x() - 2, at.y() - 2, 4, 4), color); break;
    // Rounded down to a whole pixel, so that the dot fills exactly one: 10.7 is painted at 10.
    case kPointSimpleDot: p->fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), color); break;
    default: break;   // kPointNone
  }
  p->restore();
}

// The minimum and maximum of n values; NaN compares false and is skipped. Four independent
// minima and maxima keep the comparisons from waiting on each other: this is the one pass
// over the data that a repaint makes.
template <class T>
void column_min_max(const T* v, size_t n, double* lo, double* hi) {
  // With n = 10 the main loop handles indices 0 to 7, and the last two values go into lane 0. The
  // results are merged into *lo and *hi, so the caller must set those to +infinity and -infinity
  // first.
  constexpr size_t kLanes = 4;
  using V = std::conditional_t<std::is_integral_v<T>, T, double>;
  V l[kLanes], h[kLanes];
  if constexpr (std::is_integral_v<T>) {
    for (size_t k = 0; k < kLanes; ++k) {
      // Each lane starts inverted, minimum above maximum, so a lane that receives no value can be
      // told apart at the end.
      l[k] = std::numeric_limits<T>::max();
      h[k] = std::numeric_limits<T>::min();
    }
  } else {
    for (size_t k = 0; k < kLanes; ++k) {
      l[k] = HUGE_VAL;
      h[k] = -HUGE_VAL;
    }
  }
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) {
      const V d = static_cast<V>(v[i + k]);
      l[k] = d < l[k] ? d : l[k];
      h[k] = d > h[k] ? d : h[k];
    }
  for (; i < n; ++i) {
    const V d = static_cast<V>(v[i]);
    l[0] = d < l[0] ? d : l[0];
    h[0] = d > h[0] ? d : h[0];
  }
  for (size_t k = 0; k < kLanes; ++k) {
    // Happens when n is below 4 or when a lane saw nothing but NaN. If it holds for all lanes, *lo
    // and *hi stay as the caller set them.
    if (l[k] > h[k]) continue;   // a lane without values
    *lo = std::min(*lo, static_cast<double>(l[k]));
    *hi = std::max(*hi, static_cast<double>(h[k]));
  }
}

// A waveform with more points than columns: per pixel column the minimum and maximum of the
// points that fall on it, one pass over the data, then one vertical stroke per column joined
// to its neighbours.
template <class T>
void paint_decimated(QPainter* p, const Plot& plot, std::span<const T> ys, const AxisMap& x, const AxisMap& y,
                     const QRect& area) {
  const size_t n = ys.size();
  const int columns = area.width();
  const auto value = [&](T v) { return static_cast<double>(v) * plot.gain + plot.offset; };
  // Point i lies at pixel x.px(x0 + i dx); on a linear axis that is a + b i.
  std::vector<std::pair<size_t, size_t>> spans(static_cast<size_t>(columns), {n, n});
  if (!x.log) {
    // a is the pixel of point 0 and b the pixels per point; b is negative when the axis is
    // reversed or dx is negative.
    const double a = x.px(plot.x0), b = x.px(plot.x0 + plot.dx) - a;
    for (int c = 0; c < columns; ++c) {
      // Indices whose pixel rounds to column c: px in [c - 0.5, c + 0.5).
      const double left = area.left() + c - 0.5, right = left + 1;
      // With the area's left edge and a at 50 and b = 0.1, column 0 covers pixels 49.5 to 50.5,
      // which gives -5 to 5 and so the points 0 to 4; column 1 gives 5 to 15, the points 5 to 14.
      // Rounding both ends up makes neighbouring columns meet without sharing or losing a point.
      double i0 = (left - a) / b, i1 = (right - a) / b;
      // A negative b gives the two bounds in the opposite order.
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
      // first == n marks a column not yet reached. Pixels run one way as i grows, so the points of
      // a column follow one another and extending the end is enough.
      if (s.first == n) s = {i, i + 1};
      else s.second = i + 1;
    }
  }
  QPen pen(color_of(plot.color));
  pen.setWidth(1);
  p->setPen(pen);
  // The vertical pixel of the previous column's last point is carried along to join the strokes;
  // an empty column clears have_prev, which leaves a visible gap there.
  bool have_prev = false;
  double prev_last = 0;
  std::vector<QLineF> lines;
  lines.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const auto [first, last] = spans[static_cast<size_t>(c)];
    if (first >= last) { have_prev = false; continue; }
    double raw_lo = HUGE_VAL, raw_hi = -HUGE_VAL;
    column_min_max(ys.data() + first, last - first, &raw_lo, &raw_hi);
    // Still inverted when the column holds nothing but NaN, which counts as a gap.
    if (!(raw_lo <= raw_hi)) { have_prev = false; continue; }
    // Gain and offset keep or reverse the order of values, so applying them to the two extremes is
    // enough and saves the work per point. A negative gain reverses it: raw 3..5 with gain -2 and
    // offset 1 gives -5 and -9, hence the swap.
    double lo = raw_lo * plot.gain + plot.offset, hi = raw_hi * plot.gain + plot.offset;
    if (lo > hi) std::swap(lo, hi);
    if (y.log) {
      // Non-positive values have no place on a log axis: take the column's positive ones.
      if (lo <= 0) {
        // The raw minimum is of no use here, so the column is read again for its smallest positive
        // value. If there is none, hi is not positive either and the column becomes a gap below.
        lo = HUGE_VAL;
        for (size_t i = first; i < last; ++i)
          if (const double v = value(ys[i]); v > 0 && v < lo) lo = v;
      }
      if (!(hi > 0)) { have_prev = false; continue; }
    }
    const double top = clamp_px(y.px(hi)), bottom = clamp_px(y.px(lo));
    // Pixels grow downwards, so y0 is the lower end of the stroke and y1 the upper one; taking max
    // and min makes this hold on a reversed axis too.
    double y0 = std::max(top, bottom), y1 = std::min(top, bottom);
    if (have_prev) {   // join to the previous column's last point
      // If the previous column ended at pixel 120 and this one covers 80 to 100, the stroke is
      // lengthened to 80..120 and the two touch.
      y0 = std::max(y0, prev_last);
      y1 = std::min(y1, prev_last);
    }
    const double px = area.left() + c;
    lines.emplace_back(px, y0, px, y1);
    const double last_v = value(ys[last - 1]);
    // A last point without a place on the axis, such as NaN, can't be joined to; the middle of the
    // stroke stands in for it.
    prev_last = y.shows(last_v) ? clamp_px(y.px(last_v)) : (top + bottom) / 2;
    have_prev = true;
  }
  p->drawLines(lines.data(), static_cast<int>(lines.size()));
}

void paint_polyline(QPainter* p, const std::vector<QPointF>& pts, const QPen& pen) {
  // Empty runs are accepted, so callers can flush at every gap without checking. A single point is
  // drawn as a dot, because a polyline needs two points to show anything.
  if (pts.empty()) return;
  p->setPen(pen);
  if (pts.size() == 1) p->drawPoint(pts.front());
  else p->drawPolyline(pts.data(), static_cast<int>(pts.size()));
}

template <class T>
void paint_waveform(QPainter* p, const Plot& plot, std::span<const T> ys, const AxisMap& x, const AxisMap& y,
                    const QRect& area) {
  const bool line = plot.plot_style == kPlotThinLine || plot.plot_style == kPlotConnectedPoints;
  const bool markers = (plot.plot_style == kPlotConnectedPoints || plot.plot_style == kPlotScatter) &&
                       plot.point_style != kPointNone;
  // For an area 400 pixels wide, line styles turn into bands above 800 points and the other styles
  // above 1600. Vertical bars are drawn one by one whatever their number.
  const size_t dense = static_cast<size_t>(area.width()) * 2;
  // Denser than the pixels, every style shows as the band of its values.
  if (ys.size() > dense && plot.plot_style != kPlotVerticalBar && (line || ys.size() > dense * 2))
    return paint_decimated(p, plot, ys, x, y, area);
  const QColor color = color_of(plot.color);
  QPen pen(color, 1, pen_style(plot.line_style));
  std::vector<QPointF> pts;
  pts.reserve(ys.size());
  // On a log axis 0 can't be shown, so the bars rise from p0, the pixel of the axis's low end even
  // when it is reversed.
  const double base = y.shows(0) ? y.px(0) : (y.p0);   // vertical bars rise from 0 or the axis end
  // At least 1, since it is the divisor below. A value of 3 marks the points 0, 3, 6 and so on,
  // counted by index, so gaps don't shift the pattern.
  const int freq = std::max(plot.point_freq, 1);
  for (size_t i = 0; i < ys.size(); ++i) {
    const double vx = plot.x0 + plot.dx * static_cast<double>(i);
    const double vy = static_cast<double>(ys[i]) * plot.gain + plot.offset;
    if (!x.shows(vx) || !y.shows(vy)) {   // a gap in the data breaks the line
      // The run collected so far is drawn and a new one starts after the gap.
      if (line) paint_polyline(p, pts, pen);
      pts.clear();
      continue;
    }
    const QPointF at = point(x, y, vx, vy);
    if (plot.plot_style == kPlotVerticalBar) {
      p->setPen(pen);
      p->drawLine(QPointF(at.x(), clamp_px(base)), at);
    }
    // Markers are painted as the points come, while the line follows when its run ends, so the
    // line lies over them.
    if (markers && i % static_cast<size_t>(freq) == 0) paint_marker(p, at, plot.point_style, color);
    if (line) pts.push_back(at);
  }
  // The last run has no gap after it to trigger its drawing.
  if (line) paint_polyline(p, pts, pen);
}

void paint_xy(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y) {
  std::vector<QPointF> pts;
  // If the two columns differ in length, the surplus values of the longer one are ignored.
  const size_t n = std::min(plot.x.size(), plot.y.size());
  pts.reserve(n);
  const QPen pen(color_of(plot.color), 1);
  for (size_t i = 0; i < n; ++i) {
    if (!x.shows(plot.x[i]) || !y.shows(plot.y[i])) {
      paint_polyline(p, pts, pen);
      pts.clear();
      continue;
    }
    pts.push_back(point(x, y, plot.x[i], plot.y[i]));
  }
  paint_polyline(p, pts, pen);
}

// Transparent means no brush, so only the outline is drawn.
QBrush fill_of(int color) { return color == kColorTransparent ? QBrush(Qt::NoBrush) : QBrush(color_of(color)); }

void paint_polygon(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y) {
  QPolygonF poly;
  // The nested visits hand over both columns in their own element types, so the loop is compiled
  // for each pair of types and converts to double per point.
  plot.x.visit([&](auto xs) {
    plot.y.visit([&](auto ys) {
      const size_t n = std::min(xs.size(), ys.size());
      poly.reserve(static_cast<qsizetype>(n));
      for (size_t i = 0; i < n; ++i) {
        const double vx = static_cast<double>(xs[i]), vy = static_cast<double>(ys[i]);
        // A point without a place on the axes is dropped and its neighbours are joined directly,
        // as a polygon can't have a gap.
        if (x.shows(vx) && y.shows(vy)) poly << point(x, y, vx, vy);
      }
    });
  });
  p->setPen(QPen(color_of(plot.color), 1));
  p->setBrush(fill_of(plot.fill_color));
  p->drawPolygon(poly);
  // The brush is cleared because later drawing, such as the annotation circles, doesn't set one
  // and would be filled with this colour.
  p->setBrush(Qt::NoBrush);
}

QFont font_of(std::string_view name, const QFont& fallback) {
  if (name.empty()) return fallback;
  const MetaFont f = meta_font(name);
  QFont q(QString::fromStdString(f.typeface));
  // Qt takes only pixel sizes above zero, hence the lower bound of 1. The font's point_size is
  // used directly as pixels.
  q.setPixelSize(std::max(f.point_size, 1));
  q.setBold(f.bold);
  q.setItalic(f.italic);
  return q;
}

void paint_text(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y) {
  if (plot.x.empty() || plot.y.empty() || !x.shows(plot.x[0]) || !y.shows(plot.y[0])) return;
  p->save();
  p->setFont(font_of(plot.font, p->font()));
  // Measured after the font is set, so that the background box fits the text as drawn.
  const QFontMetrics fm(p->font());
  const QString s = QString::fromStdString(plot.text);
  // The point is the text's top left corner.
  const QPointF at = point(x, y, plot.x[0], plot.y[0]);
  const QRectF box(at, QSizeF(fm.horizontalAdvance(s), fm.height()));
  if (plot.text_bg_color != kColorTransparent) p->fillRect(box, color_of(plot.text_bg_color));
  p->setPen(color_of(plot.color));
  // drawText wants the baseline, not the top: with the top at 100 and an ascent of 12 the text is
  // drawn at 112.
  p->drawText(QPointF(at.x(), at.y() + fm.ascent()), s);
  p->restore();
}

void paint_shape(QPainter* p, const Plot& plot, const AxisMap& x, const AxisMap& y) {
  if (plot.x.size() < 2 || plot.y.size() < 2) return;
  const double x0 = plot.x[0], y0 = plot.y[0], x1 = plot.x[1], y1 = plot.y[1];
  if (!x.shows(x0) || !y.shows(y0) || !x.shows(x1) || !y.shows(y1)) return;
  p->setPen(QPen(color_of(plot.color), 1));
  p->setBrush(fill_of(plot.fill_color));
  if (plot.kind == PlotKind::kLine) p->drawLine(point(x, y, x0, y0), point(x, y, x1, y1));
  else p->drawRect(QRectF(point(x, y, x0, y0), point(x, y, x1, y1)).normalized());
  p->setBrush(Qt::NoBrush);
}

// The colour of every 16-bit value under a scheme, so that an image of counts maps each cell
// by one look-up.
std::vector<QRgb> u16_table(const Plot& plot) {
  // Covers the whole range of the type, so a cell value can index it without a check. It is built
  // anew for each painting of such an image.
  std::vector<QRgb> t(65536);
  for (size_t v = 0; v < t.size(); ++v)
    t[v] = 0xFF000000u | static_cast<QRgb>(intensity_color(plot, static_cast<double>(v)));
  return t;
}

template <class T>
auto cell_colors(const Plot& plot, std::span<const T> z) {
  if constexpr (std::is_same_v<T, uint16_t>) {
    // The function returned owns the table but only views the cells; the other variant also refers
    // to the plot. Neither may outlive the plot being painted.
    return [table = u16_table(plot), z](size_t i) { return table[z[i]]; };
  } else {
    return [&plot, z](size_t i) {
      return 0xFF000000u | static_cast<QRgb>(intensity_color(plot, static_cast<double>(z[i])));
    };
  }
}

// An image plot: cell (c, r) covers x0 + (c + shift) dx .. x0 + (c + shift + 1) dx, shift 0 for
// the double images (cells from their corner) and -1/2 for the scaled ones (cells about their
// centre); row 0 at y0.
template <class T>
void paint_image(QPainter* p, const Plot& plot, std::span<const T> z, const AxisMap& x, const AxisMap& y,
                 const QRect& area) {
  // Tested before the casts below, which would turn a negative count into a huge one.
  if (plot.columns <= 0 || plot.rows <= 0) return;
  const auto columns = static_cast<size_t>(plot.columns), rows = static_cast<size_t>(plot.rows);
  if (z.size() < columns * rows) return;
  const double shift = plot.kind == PlotKind::kScaledIntensity ? -0.5 : 0.0;
  const auto color = cell_colors(plot, z);
  // The outer edges of the image. With x0 = 0, dx = 1 and 4 columns they are 0 and 4 for shift 0,
  // and -0.5 and 3.5 for shift -1/2.
  const double xa = plot.x0 + shift * plot.dx, xb = plot.x0 + (static_cast<double>(columns) + shift) * plot.dx;
  const double ya = plot.y0 + shift * plot.dy, yb = plot.y0 + (static_cast<double>(rows) + shift) * plot.dy;
  // Equal steps of value take unequal widths on a log axis, so one evenly scaled image can't show
  // them. Cells with an edge at or below zero on such an axis are left out.
  if (x.log || y.log) {
    // Log axes: cell by cell.
    p->setPen(Qt::NoPen);
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < columns; ++c) {
        const double cx0 = xa + plot.dx * static_cast<double>(c), cx1 = cx0 + plot.dx;
        const double cy0 = ya + plot.dy * static_cast<double>(r), cy1 = cy0 + plot.dy;
        if (!x.shows(cx0) || !x.shows(cx1) || !y.shows(cy0) || !y.shows(cy1)) continue;
        p->fillRect(QRectF(point(x, y, cx0, cy0), point(x, y, cx1, cy1)).normalized(), QColor::fromRgb(color(r * columns + c)));
      }
    return;
  }
  const QRectF target = QRectF(point(x, y, xa, ya), point(x, y, xb, yb)).normalized();
  if (columns > static_cast<size_t>(area.width()) || rows > static_cast<size_t>(area.height())) {
    // More cells than pixels: each pixel of the area shows the cell under its centre, so a
    // large image costs the area's pixels, not its cells.
    const QRect pixels = target.toAlignedRect().intersected(area);
    if (pixels.isEmpty()) return;
    QImage img(pixels.size(), QImage::Format_RGB32);
    // The column under each pixel is the same for every row, so it is worked out once here.
    std::vector<size_t> col_of(static_cast<size_t>(pixels.width()));
    for (int i = 0; i < pixels.width(); ++i) {
      const double f = (x.value(pixels.left() + i) - xa) / (xb - xa);
      // With 1000 columns, f = 0.25 gives column 250. The aligned rectangle can reach slightly
      // past the image, where f falls below 0 or reaches 1; the bounds keep the index on the first
      // or last column.
      col_of[static_cast<size_t>(i)] = std::min(columns - 1, static_cast<size_t>(std::max(0.0, f * static_cast<double>(columns))));
    }
    for (int j = 0; j < pixels.height(); ++j) {
      // Going back through the axis map handles reversed axes and negative steps here, so no flip
      // is needed as in the scaled case below.
      const double f = (y.value(pixels.top() + j) - ya) / (yb - ya);
      const size_t r = std::min(rows - 1, static_cast<size_t>(std::max(0.0, f * static_cast<double>(rows))));
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(j));
      for (int i = 0; i < pixels.width(); ++i) line[i] = color(r * columns + col_of[static_cast<size_t>(i)]);
    }
    p->drawImage(pixels.topLeft(), img);
    return;
  }
  // The cells as one image, scaled onto their rectangle; row 0 at y0.
  QImage img(plot.columns, plot.rows, QImage::Format_RGB32);
  for (size_t r = 0; r < rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(rows - 1 - r)));
    for (size_t c = 0; c < columns; ++c) line[c] = color(r * columns + c);
  }
  const QPointF a = point(x, y, xa, ya), b = point(x, y, xb, yb);
  // target is normalized and has lost its direction, so it is taken again from the unsorted
  // corners. A reversed axis or a negative step sets a flip; both together cancel out.
  const bool flip_x = b.x() < a.x(), flip_y = b.y() > a.y();
  p->save();
  // Smoothing is switched on or off for this image alone; the restore brings back the previous
  // hint.
  p->setRenderHint(QPainter::SmoothPixmapTransform, plot.colors.interpolate_pixels);
  p->drawImage(target, flip_x || flip_y ? img.mirrored(flip_x, flip_y) : img);
  p->restore();
}

// Tick values: on a linear axis its divisions (kTicks when the graph chooses) in even steps,
// on a log axis each decade.
std::vector<double> ticks(const AxisMap& m, int divisions) {
  std::vector<double> out;
  if (m.log) {
    // For 0.5 to 200 this gives 1, 10 and 100. The small tolerance keeps a top decade that
    // rounding has pushed just above hi, and the limit of 40 bounds the loop on extreme ranges.
    for (double d = std::pow(10.0, std::ceil(std::log10(m.lo))); d <= m.hi * (1 + 1e-12) && out.size() < 40; d *= 10)
      out.push_back(d);
    // A range inside one decade, such as 2 to 5, holds no power of ten; its two ends are labelled
    // instead.
    if (out.empty()) out = {m.lo, m.hi};
  } else {
    const int n = divisions > 0 ? divisions : kTicks;
    // n divisions give n + 1 ticks: 0 to 10 in 5 parts gives 0, 2, 4, 6, 8 and 10. Each is
    // computed from i, so rounding errors don't add up.
    for (int i = 0; i <= n; ++i) out.push_back(m.lo + (m.hi - m.lo) * i / n);
  }
  return out;
}

// Minor grid values between the ticks: quarters on a linear axis, 2 to 9 in each decade.
std::vector<double> minor_ticks(const AxisMap& m, const std::vector<double>& major) {
  std::vector<double> out;
  if (m.log) {
    // Starts from the decade at or below lo, since its multiples may already be in range: 30 to
    // 200 starts at 10 and gives 40 to 90. The ends themselves are excluded, and major is not used
    // on a log axis.
    for (double d = std::pow(10.0, std::floor(std::log10(m.lo))); d <= m.hi && out.size() < 400; d *= 10)
      for (int k = 2; k <= 9; ++k)
        if (d * k > m.lo && d * k < m.hi) out.push_back(d * k);
    return out;
  }
  for (size_t i = 0; i + 1 < major.size(); ++i)
    for (int k = 1; k < 4; ++k) out.push_back(major[i] + (major[i + 1] - major[i]) * k / 4);
  return out;
}

QString tick_text(double v, const AxisSettings& a) {
  // Labels are shown in units of a power of ten: with exponent 3 the value 2500 reads as 2.5.
  const double shown = a.exponent != 0 ? v / std::pow(10.0, a.exponent) : v;
  if (a.format != kFormatFloating) return QString::fromStdString(format_number(shown, a.format, std::max(a.precision, 2)));
  // A negative precision means four significant digits, so 0.123456 reads 0.1235; otherwise
  // precision is the number of decimals.
  if (a.precision < 0) return QString::number(shown, 'g', 4);
  return QString::number(shown, 'f', a.precision);
}

// Ticks, labels and axis names lie outside the plot area, so this must run before paint_graph sets
// its clip.
void paint_axes(QPainter* p, const QRect& rect, const QRect& area, const AxisMap& x, const AxisMap& y, int panel,
                int ctrl) {
  AxisSettings ax, ay;
  (void)get_axis(panel, ctrl, kAxisX, &ax);
  (void)get_axis(panel, ctrl, kAxisLeftY, &ay);
  const QColor grid = color_of(ctrl_int(panel, ctrl, kAttrGridColor, 0xD8D8D8)), ink(0x20, 0x20, 0x20);
  // One third of the grid colour and two thirds white: a channel of 0xD8 (216) becomes 242,
  // fainter than the main grid.
  const QColor minor = QColor::fromRgb(qRgb((grid.red() + 0xFF * 2) / 3, (grid.green() + 0xFF * 2) / 3,
                                            (grid.blue() + 0xFF * 2) / 3));
  QFont label_font = p->font();
  label_font.setPixelSize(std::max(ctrl_int(panel, ctrl, kAttrAxisLabelSize, 10), 1));
  QFont name_font = p->font();
  name_font.setPixelSize(std::max(ctrl_int(panel, ctrl, kAttrAxisNameSize, 11), 1));
  const std::vector<double> xt = ticks(x, ax.divisions), yt = ticks(y, ay.divisions);
  // Grids first, under everything.
  if (ax.minor_grid) {
    p->setPen(minor);
    for (const double t : minor_ticks(x, xt)) p->drawLine(QPointF(x.px(t), area.top()), QPointF(x.px(t), area.bottom()));
  }
  if (ay.minor_grid) {
    p->setPen(minor);
    for (const double t : minor_ticks(y, yt)) p->drawLine(QPointF(area.left(), y.px(t)), QPointF(area.right(), y.px(t)));
  }
  p->setFont(label_font);
  const QFontMetrics fm(label_font);
  for (const double t : xt) {
    const double px = x.px(t);
    if (ax.grid) {
      p->setPen(grid);
      p->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    }
    p->setPen(ink);
    p->drawLine(QPointF(px, area.bottom() + 1), QPointF(px, area.bottom() + 4));
    if (!ax.labels_visible) continue;
    const QString s = tick_text(t, ax);
    // Centred under its tick; the ascent turns the top of the text into a baseline.
    p->drawText(QPointF(px - fm.horizontalAdvance(s) / 2.0, area.bottom() + fm.ascent() + 5), s);
  }
  for (const double t : yt) {
    const double py = y.px(t);
    if (ay.grid) {
      p->setPen(grid);
      p->drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    }
    p->setPen(ink);
    p->drawLine(QPointF(area.left() - 4, py), QPointF(area.left() - 1, py));
    if (!ay.labels_visible) continue;
    const QString s = tick_text(t, ay);
    // Right-aligned to end 6 pixels left of the area, clear of the tick mark, and lowered by half
    // the ascent to sit about level with it.
    p->drawText(QPointF(area.left() - fm.horizontalAdvance(s) - 6, py + fm.ascent() / 2.0), s);
  }
  p->setPen(ink);
  p->setBrush(Qt::NoBrush);
  // drawRect puts its right and bottom lines one pixel beyond the rectangle, so moving the left
  // and top out by one makes the frame surround the area without covering any of it.
  p->drawRect(area.adjusted(-1, -1, 0, 0));
  p->setFont(name_font);
  const QFontMetrics nm(name_font);
  if (!ax.label.empty()) {
    const QString s = QString::fromStdString(ax.label);
    p->drawText(QPointF(area.center().x() - nm.horizontalAdvance(s) / 2.0, rect.bottom() - 2), s);
  }
  if (!ay.label.empty()) {
    p->save();
    // The origin moves to the left edge at mid-height before the turn, so the name reads upwards
    // and is centred by shifting it back half its length.
    p->translate(rect.left() + nm.ascent(), area.center().y());
    p->rotate(-90);
    const QString s = QString::fromStdString(ay.label);
    p->drawText(QPointF(-nm.horizontalAdvance(s) / 2.0, 0), s);
    p->restore();
  }
}

void paint_cursor(QPainter* p, const GraphCursor& c, const AxisMap& x, const AxisMap& y, const QRect& area) {
  if (!c.visible || c.color == kColorTransparent || !x.shows(c.x) || !y.shows(c.y)) return;
  const QColor color = color_of(c.color);
  p->setPen(QPen(color, 1));
  // Whole pixels keep the cross-hair lines and the marker on the same centre.
  const double px = std::round(x.px(c.x)), py = std::round(y.px(c.y));
  switch (c.crosshair) {
    case kCrossLong:
      p->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
      p->drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
      break;
    case kCrossVertical: p->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom())); break;
    case kCrossHorizontal: p->drawLine(QPointF(area.left(), py), QPointF(area.right(), py)); break;
    case kCrossShort:
      p->drawLine(QPointF(px - kShortCross, py), QPointF(px + kShortCross, py));
      p->drawLine(QPointF(px, py - kShortCross), QPointF(px, py + kShortCross));
      break;
    // Without a cross-hair the cursor still shows its marker.
    default: break;   // kCrossNone
  }
  paint_marker(p, QPointF(px, py), c.point_style, color);
}

}  // namespace

// Uses the size of the rectangle alone, for a graph with no control at hand; the overload below
// takes a control's own area when the sizes match.
QRect graph_plot_area(const QRect& rect) {
  const Rect a = plot_area_for(rect.height(), rect.width());
  return QRect(rect.left() + a.left, rect.top() + a.top, a.width, a.height);
}

QRect graph_plot_area(const QRect& rect, int panel, int ctrl) { return area_in(rect, panel, ctrl); }

bool graph_value_at(const QRect& rect, int panel, int ctrl, const QPoint& pixel, double* x, double* y) {
  const QRect area = area_in(rect, panel, ctrl);
  // Nothing is written to x and y on failure. The right edge of a QRect is left + width - 1, so an
  // area one pixel wide would put both axis ends on the same pixel and value() would divide by
  // zero.
  if (x == nullptr || y == nullptr || !area.contains(pixel) || area.width() < 2 || area.height() < 2) return false;
  *x = axis_map(panel, ctrl, kAxisX, area.left(), area.right()).value(pixel.x());
  *y = axis_map(panel, ctrl, kAxisLeftY, area.bottom(), area.top()).value(pixel.y());
  return true;
}

// The pixel may lie outside the plot area, up to the clamp limits, as values beyond the axis range
// are not refused; callers that need a visible point must test for it.
bool graph_pixel_of(const QRect& rect, int panel, int ctrl, double x, double y, QPointF* pixel) {
  const QRect area = area_in(rect, panel, ctrl);
  const AxisMap mx = axis_map(panel, ctrl, kAxisX, area.left(), area.right());
  const AxisMap my = axis_map(panel, ctrl, kAxisLeftY, area.bottom(), area.top());
  if (pixel == nullptr || !mx.shows(x) || !my.shows(y)) return false;
  *pixel = point(mx, my, x, y);
  return true;
}

void paint_graph(QPainter* p, const QRect& rect, int panel, int ctrl) {
  if (p == nullptr) return;
  const QRect area = area_in(rect, panel, ctrl);
  p->save();
  p->fillRect(rect, QColor(0xF4, 0xF4, 0xF4));
  p->fillRect(area, color_of(ctrl_int(panel, ctrl, kAttrPlotBgColor, 0xFFFFFF)));
  // Too small to map values onto, so only the background is painted; the painter's state still has
  // to be restored before leaving.
  if (area.width() < 2 || area.height() < 2) {
    p->restore();
    return;
  }
  const AxisMap x = axis_map(panel, ctrl, kAxisX, area.left(), area.right());
  const AxisMap y = axis_map(panel, ctrl, kAxisLeftY, area.bottom(), area.top());
  paint_axes(p, rect, area, x, y, panel, ctrl);
  // Plots, annotations and cursors can reach past the axis range and are cut here. The final
  // restore removes the clip.
  p->setClipRect(area);
  (void)visit_graph_plots(panel, ctrl, [&](int, const Plot& plot) {
    switch (plot.kind) {
      case PlotKind::kWaveform: plot.y.visit([&](auto ys) { paint_waveform(p, plot, ys, x, y, area); }); break;
      case PlotKind::kXY: paint_xy(p, plot, x, y); break;
      case PlotKind::kPolygon: paint_polygon(p, plot, x, y); break;
      case PlotKind::kText: paint_text(p, plot, x, y); break;
      case PlotKind::kIntensity:
      case PlotKind::kScaledIntensity: plot.z.visit([&](auto z) { paint_image(p, plot, z, x, y, area); }); break;
      // Draws the line kind and treats any remaining kind as a rectangle between two corners.
      default: paint_shape(p, plot, x, y); break;
    }
  });
  std::vector<Annotation> notes;
  (void)get_annotations(panel, ctrl, &notes);
  // The plots leave their own pens behind, or none after an image on log axes, so the pen is set
  // again for the annotations.
  p->setPen(QColor(0x20, 0x20, 0x20));
  for (const Annotation& a : notes) {
    if (!x.shows(a.x) || !y.shows(a.y)) continue;
    const QPointF at = point(x, y, a.x, a.y);
    p->drawEllipse(at, 2, 2);
    // The text starts 4 pixels right of the point and 4 above it, clear of its circle.
    p->drawText(at + QPointF(4, -4), QString::fromStdString(a.text));
  }
  int cursors = 0;
  (void)get_num_cursors(panel, ctrl, &cursors);
  // Cursors are numbered from 1. They come last, so they stay visible over the plots and
  // annotations.
  for (int i = 1; i <= cursors; ++i) {
    GraphCursor c;
    if (get_graph_cursor(panel, ctrl, i, &c) == 0) paint_cursor(p, c, x, y, area);
  }
  p->restore();
}

}  // namespace plat::ui::qt
