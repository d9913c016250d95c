// Graphs painted from the model's data land on the pixels their data and axes say.
#include <QImage>
#include <QPainter>

#include <cmath>

#include "tests/platform/ui/qt/view_fixture.h"
#include "uir/every_control.h"

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using view_test::ViewTest;

constexpr int kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00C000;
const QRect kRect(0, 0, 400, 300);

// The pixel that an axis from lo to hi puts value v on, spanning the plot area's pixels.
double pixel(double v, double lo, double hi, bool log, int first, int last) {
  const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo)) : (v - lo) / (hi - lo);
  return first + t * (last - first);
}

class GraphPaintTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    p = load_shown();
  }
  void axes(double x0, double x1, bool xlog, double y0, double y1, bool ylog) {
    ASSERT_EQ(set_axis(p, EVERY_CURVE, kAxisX, {x0, x1, false, xlog, "Time"}), 0);
    ASSERT_EQ(set_axis(p, EVERY_CURVE, kAxisLeftY, {y0, y1, false, ylog, "Counts"}), 0);
    xa = {x0, x1, xlog};
    ya = {y0, y1, ylog};
  }
  QImage paint() {
    QImage img(kRect.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter painter(&img);
    qv::paint_graph(&painter, kRect, p, EVERY_CURVE);
    return img;
  }
  // The pixel of data point (x, y) on the axes set last.
  QPoint at(double x, double y) const {
    const QRect a = qv::graph_plot_area(kRect);
    return {static_cast<int>(std::lround(pixel(x, xa.lo, xa.hi, xa.log, a.left(), a.right()))),
            static_cast<int>(std::lround(pixel(y, ya.lo, ya.hi, ya.log, a.bottom(), a.top())))};
  }
  // Whether the colour lies on the pixel or one of its neighbours (lines may round either way).
  static bool near(const QImage& img, QPoint pt, int rgb) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QPoint q = pt + QPoint(dx, dy);
        if (img.rect().contains(q) && (img.pixel(q) & 0xFFFFFF) == static_cast<QRgb>(rgb)) return true;
      }
    return false;
  }
  struct Range { double lo = 0, hi = 1; bool log = false; } xa, ya;
  int p = 0;
};

TEST_F(GraphPaintTest, PlotsLandOnThePixelsOfTheirDataOnLinearAndLogAxes) {
  const struct {
    const char* name;
    bool xlog, ylog;
    double x0, x1, y0, y1;
    std::vector<double> wave;   // at wave_x0, wave_x0 + wave_dx, ...
    double wave_x0, wave_dx;
    double xy_y, xy_from, xy_to, xy_inside, xy_outside;   // a flat XY line
    double cur_x, cur_y;
  } kCases[] = {
      {"linear", false, false, 0, 10, 0, 10, {1, 5, 8}, 2.5, 2.5, 5, 1, 9, 3, 0.3, 7, 8},
      {"log_y", false, true, 0, 10, 1, 1000, {2, 10, 800}, 2.5, 2.5, 10, 1, 9, 3, 0.3, 7, 100},
      {"log_both", true, true, 1, 100, 1, 1000, {2, 10, 800}, 10, 10, 10, 2, 50, 4, 1.2, 20, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
    axes(c.x0, c.x1, c.xlog, c.y0, c.y1, c.ylog);
    ASSERT_GT(plot_waveform(p, EVERY_CURVE, c.wave, c.wave_x0, c.wave_dx, kRed), 0);
    ASSERT_GT(plot_xy(p, EVERY_CURVE, {c.xy_from, c.xy_to}, {c.xy_y, c.xy_y}, kBlue), 0);
    ASSERT_EQ(set_num_cursors(p, EVERY_CURVE, 1), 0);
    GraphCursor cur;
    cur.x = c.cur_x;
    cur.y = c.cur_y;
    cur.color = kGreen;
    ASSERT_EQ(set_graph_cursor(p, EVERY_CURVE, 1, cur), 0);
    const QImage img = paint();
    for (size_t i = 0; i < c.wave.size(); ++i)
      EXPECT_TRUE(near(img, at(c.wave_x0 + c.wave_dx * static_cast<double>(i), c.wave[i]), kRed)) << i;
    EXPECT_TRUE(near(img, at(c.xy_inside, c.xy_y), kBlue));
    EXPECT_FALSE(near(img, at(c.xy_outside, c.xy_y), kBlue));
    // The cursor crosses the plot area at its x and at its y.
    const QRect area = qv::graph_plot_area(kRect);
    EXPECT_TRUE(near(img, QPoint(at(c.cur_x, c.y1).x(), area.top() + 3), kGreen));
    EXPECT_TRUE(near(img, QPoint(area.left() + 3, at(c.x1, c.cur_y).y()), kGreen));
    // Outside the plot area only the axes are drawn.
    EXPECT_FALSE(near(img, QPoint(2, 2), kRed));
  }
}

TEST_F(GraphPaintTest, IntensityImageCellsTakeTheirColourMapColours) {
  axes(0, 10, false, 0, 10, false);
  // Two by two cells over the whole area; row 0 sits at y0, the bottom.
  const std::vector<ColorStep> map = {{0, 0x000080}, {1, 0x00FF00}, {2, 0xFFFF00}, {3, 0xFF00FF}};
  ASSERT_GT(plot_intensity(p, EVERY_CURVE, {0, 1, 2, 3}, 2, 2, 0, 5, 0, 5, map), 0);
  const QImage img = paint();
  const struct { double x, y; int color; } kCells[] = {
      {2.5, 2.5, 0x000080}, {7.5, 2.5, 0x00FF00}, {2.5, 7.5, 0xFFFF00}, {7.5, 7.5, 0xFF00FF}};
  for (const auto& c : kCells) {
    SCOPED_TRACE(c.color);
    // Grid lines cross the cell centres of this layout; the colour surrounds them.
    EXPECT_EQ(img.pixel(at(c.x, c.y) + QPoint(7, 7)) & 0xFFFFFF, static_cast<QRgb>(c.color));
  }
}

TEST_F(GraphPaintTest, AMillionPointWaveformPaintsEveryColumnFromItsMinimumToItsMaximum) {
  constexpr size_t kPoints = 1000000;
  std::vector<double> y(kPoints);
  for (size_t i = 0; i < kPoints; ++i) y[i] = (i % 2 == 0) ? 2.0 : 8.0;   // each column spans 2..8
  y[kPoints / 2] = 9.5;                                                // one spike in the middle
  axes(0, static_cast<double>(kPoints - 1), false, 0, 10, false);
  ASSERT_GT(plot_waveform(p, EVERY_CURVE, y, 0, 1, kRed), 0);
  const QImage img = paint();
  const QRect a = qv::graph_plot_area(kRect);
  int painted = 0;
  for (int x = a.left(); x <= a.right(); ++x)
    if ((img.pixel(x, at(0, 5).y()) & 0xFFFFFF) == static_cast<QRgb>(kRed)) ++painted;
  EXPECT_GE(painted, a.width() - 1);
  // The spike shows although it is one point in about 2800 of its column.
  EXPECT_TRUE(near(img, at(kPoints / 2.0, 9.4), kRed));
  EXPECT_FALSE(near(img, at(kPoints / 4.0, 9.4), kRed));
}

TEST_F(GraphPaintTest, TheGraphWidgetPaintsTheModelsChanges) {
  axes(0, 10, false, 0, 10, false);
  QWidget* w = qv::ctrl_widget(p, EVERY_CURVE);
  ASSERT_NE(w, nullptr);
  const QRect area = qv::graph_plot_area(w->rect());
  const auto shows_red = [&] {
    const QImage img = w->grab().toImage();
    for (int x = area.left(); x <= area.right(); ++x)
      if ((img.pixel(x, area.center().y()) & 0xFFFFFF) == static_cast<QRgb>(kRed)) return true;
    return false;
  };
  EXPECT_FALSE(shows_red());
  ASSERT_GT(plot_line(p, EVERY_CURVE, 0, 5, 10, 5, kRed), 0);
  EXPECT_TRUE(shows_red());
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
  EXPECT_FALSE(shows_red());
}

}  // namespace
