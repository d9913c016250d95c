// Graphs painted from the model's data land on the pixels their data and axes say; the graph
// widget takes the operator's keys and drags; OpenGL surfaces are painted at their redraws.
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdint>

#include "platform/ogl/ogl.h"

#include "tests/platform/ui/qt/view_fixture.h"
#include "uir/every_control.h"

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using ui_test::g_rec;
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


// Whether the pixel has exactly that colour.
bool is(const QImage& img, QPoint pt, int rgb) {
  return img.rect().contains(pt) && (img.pixel(pt) & 0xFFFFFF) == static_cast<QRgb>(rgb);
}

TEST_F(GraphPaintTest, TypedWaveformsDrawTheirPlotAndPointStyles) {
  axes(0, 10, false, 0, 10, false);
  // Five points at X 1, 3, 5, 7, 9 and Y 2, 8, 2, 8, 2, from three source types.
  const std::vector<uint16_t> u16{2, 8, 2, 8, 2};
  const std::vector<uint32_t> u32{4, 16, 4, 16, 4};   // gain 0.5
  const std::vector<float> f32{1, 7, 1, 7, 1};        // offset 1
  const struct {
    const char* name;
    int type;   // 0 u16, 1 u32, 2 float
    WaveformStyle style;
    bool line, marker_low, marker_high, bar;
  } kCases[] = {
      {"thin_line", 0, {kPlotThinLine, kPointSolidSquare, kLineSolid, 1, kRed}, true, false, false, false},
      {"scatter_squares", 1, {kPlotScatter, kPointSolidSquare, kLineSolid, 1, kRed}, false, true, true, false},
      {"connected_squares", 2, {kPlotConnectedPoints, kPointSolidSquare, kLineSolid, 1, kRed}, true, true, true, false},
      {"every_second_marker", 0, {kPlotConnectedPoints, kPointSolidSquare, kLineSolid, 2, kRed}, true, true, false, false},
      {"scatter_without_markers", 1, {kPlotScatter, kPointNone, kLineSolid, 1, kRed}, false, false, false, false},
      {"vertical_bars", 2, {kPlotVerticalBar, kPointSolidSquare, kLineSolid, 1, kRed}, false, false, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
    const int h = c.type == 0   ? plot_waveform(p, EVERY_CURVE, u16, 1, 0, 1, 2, c.style)
                  : c.type == 1 ? plot_waveform(p, EVERY_CURVE, u32, 0.5, 0, 1, 2, c.style)
                                : plot_waveform(p, EVERY_CURVE, f32, 1, 1, 1, 2, c.style);
    ASSERT_GT(h, 0);
    const QImage img = paint();
    // Half way between the first two points, on the line joining them.
    EXPECT_EQ(near(img, at(2, 5), kRed), c.line);
    // Inside a solid square, where no line runs: below right of the low point 2 (X 5), above
    // right of the high point 1 (X 3).
    EXPECT_EQ(near(img, at(5, 2) + QPoint(3, 3), kRed), c.marker_low);
    EXPECT_EQ(near(img, at(3, 8) + QPoint(3, -3), kRed), c.marker_high);
    // Between the axis at 0 and the point at X 5.
    EXPECT_EQ(near(img, at(5, 1), kRed), c.bar);
  }
}

TEST_F(GraphPaintTest, AScaledImageMapsItsCellsAndTheValuesAboveItsMap) {
  axes(0, 10, false, 0, 10, false);
  // Two by two cells centred on 2.5 and 7.5, covering the axes; row 0 at the bottom.
  const std::vector<uint16_t> z{0, 50, 100, 200};
  constexpr int kNavy = 0x000080, kLime = 0x00FF00, kAbove = 0xFF0000;
  const struct {
    const char* name;
    bool interpolate;
    int want[4];   // cells (0,0), (1,0), (0,1), (1,1)
  } kCases[] = {
      {"steps", false, {kNavy, kNavy, kLime, kAbove}},
      {"interpolated", true, {kNavy, 0x008040, kLime, kAbove}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
    const ColorScheme scheme{{{0, kNavy}, {100, kLime}}, kAbove, c.interpolate};
    ASSERT_GT(plot_scaled_intensity(p, EVERY_CURVE, z, 2, 2, 5, 2.5, 5, 2.5, scheme), 0);
    const QImage img = paint();
    const double centre[4][2] = {{2.5, 2.5}, {7.5, 2.5}, {2.5, 7.5}, {7.5, 7.5}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(is(img, at(centre[i][0], centre[i][1]), c.want[i])) << "cell " << i;
  }
  // Pixel interpolation smooths between the cell centres: half way across, neither colour.
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
    const ColorScheme scheme{{{0, kNavy}, {100, kLime}}, kAbove, false, smooth};
    ASSERT_GT(plot_scaled_intensity(p, EVERY_CURVE, std::vector<uint16_t>{0, 100, 0, 100}, 2, 2, 5, 2.5, 5, 2.5, scheme), 0);
    const QImage img = paint();
    const QRgb between = img.pixel(at(5.2, 5)) & 0xFFFFFF;
    EXPECT_EQ(between != static_cast<QRgb>(kNavy) && between != static_cast<QRgb>(kLime), smooth);
    EXPECT_TRUE(is(img, at(0.3, 5), kNavy));
  }
  // More cells than pixels: each pixel shows the cell under it; the right half lies above the map.
  ASSERT_EQ(delete_graph_plot(p, EVERY_CURVE, -1), 0);
  std::vector<uint32_t> wide(2000 * 2);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = (i % 2000) < 1000 ? 10 : 500;
  const ColorScheme scheme{{{0, kNavy}, {100, kLime}}, kAbove};
  ASSERT_GT(plot_scaled_intensity(p, EVERY_CURVE, wide, 2000, 2, 0.005, 0, 10, 0, scheme), 0);
  axes(0, 9.995, false, 0, 10, false);
  const QImage img = paint();
  EXPECT_TRUE(is(img, at(2, 5), kNavy));
  EXPECT_TRUE(is(img, at(8, 5), kAbove));
}

TEST_F(GraphPaintTest, CursorsDrawTheirCrossHairStyles) {
  axes(0, 10, false, 0, 10, false);
  ASSERT_EQ(set_num_cursors(p, EVERY_CURVE, 1), 0);
  const QRect area = qv::graph_plot_area(kRect);
  const struct {
    const char* name;
    int crosshair, point_style, color;
    bool far_vertical, far_horizontal, near_centre, marker;
  } kCases[] = {
      {"long_cross", kCrossLong, kPointNone, kGreen, true, true, true, false},
      {"vertical_line", kCrossVertical, kPointNone, kGreen, true, false, false, false},
      {"horizontal_line", kCrossHorizontal, kPointNone, kGreen, false, true, true, false},
      {"no_cross", kCrossNone, kPointNone, kGreen, false, false, false, false},
      {"short_cross", kCrossShort, kPointNone, kGreen, false, false, true, false},
      {"marker_only", kCrossNone, kPointSolidSquare, kGreen, false, false, false, true},
      {"transparent", kCrossLong, kPointSolidSquare, kColorTransparent, false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GraphCursor cur;
    cur.x = 5;
    cur.y = 5;
    cur.crosshair = c.crosshair;
    cur.point_style = c.point_style;
    cur.color = c.color;
    ASSERT_EQ(set_graph_cursor(p, EVERY_CURVE, 1, cur), 0);
    const QImage img = paint();
    const QPoint centre = at(5, 5);
    EXPECT_EQ(is(img, QPoint(centre.x(), area.top() + 3), kGreen), c.far_vertical);
    EXPECT_EQ(is(img, QPoint(area.left() + 3, centre.y()), kGreen), c.far_horizontal);
    EXPECT_EQ(is(img, centre + QPoint(6, 0), kGreen), c.near_centre);
    EXPECT_EQ(is(img, centre + QPoint(2, 2), kGreen), c.marker);
  }
}

TEST_F(GraphPaintTest, TheGraphWidgetMovesItsCursorsByKeysAndDrags) {
  axes(0, 10, false, 0, 100, false);
  ASSERT_EQ(install_ctrl_callback(p, EVERY_CURVE, ui_test::CtrlCallback, nullptr), 0);
  ASSERT_EQ(set_num_cursors(p, EVERY_CURVE, 2), 0);
  ASSERT_EQ(move_graph_cursor(p, EVERY_CURVE, 1, 2, 20), 0);
  ASSERT_EQ(move_graph_cursor(p, EVERY_CURVE, 2, 8, 80), 0);
  QWidget* w = qv::ctrl_widget(p, EVERY_CURVE);
  ASSERT_NE(w, nullptr);
  const QRect area = qv::graph_plot_area(w->rect(), p, EVERY_CURVE);
  const double x_pixel = 10.0 / (area.width() - 1);
  // Cursor 2 taken by its cross-hair and dropped further right.
  QPointF from;
  ASSERT_TRUE(qv::graph_pixel_of(w->rect(), p, EVERY_CURVE, 8, 80, &from));
  const QPoint grip = from.toPoint() + QPoint(0, 15);   // on its vertical line
  const QPoint drop = grip + QPoint(-40, 0);
  g_rec.calls.clear();
  QTest::mousePress(w, Qt::LeftButton, {}, grip);
  QTest::mouseMove(w, drop);
  QTest::mouseRelease(w, Qt::LeftButton, {}, drop);
  GraphCursor c;
  ASSERT_EQ(get_graph_cursor(p, EVERY_CURVE, 2, &c), 0);
  EXPECT_NEAR(c.x, 8 - 40 * x_pixel, x_pixel);
  int active = 0;
  ASSERT_EQ(get_active_graph_cursor(p, EVERY_CURVE, &active), 0);
  EXPECT_EQ(active, 2);
  EXPECT_EQ(ui_test::events_of(p, EVERY_CURVE).back(), kEventCommit);
  // The right arrow on the focused graph moves the active cursor one pixel, after the callback
  // saw the key.
  w->setFocus();
  const double before = c.x;
  g_rec.calls.clear();
  QTest::keyClick(w, Qt::Key_Right);
  ASSERT_EQ(get_graph_cursor(p, EVERY_CURVE, 2, &c), 0);
  EXPECT_NEAR(c.x, before + x_pixel, 1e-9);
  EXPECT_EQ(ui_test::events_of(p, EVERY_CURVE), (std::vector<int>{kEventKeyPress, kEventCommit}));
  ASSERT_EQ(get_graph_cursor(p, EVERY_CURVE, 1, &c), 0);
  EXPECT_EQ(c.x, 2);
}

TEST_F(GraphPaintTest, APopupMenuShowsAsAQtMenuAndReturnsTheChosenItem) {
  const int bar = get_panel_menu_bar(p);
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QStringList offered;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, &offered] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    for (QAction* a : menu->actions()) offered << a->text();
    // The operator picks the item and presses Enter.
    for (QAction* a : menu->actions())
      if (a->text() == "Exit") menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  timer->start();
  EXPECT_EQ(run_popup_menu(bar, EVMENU_FILE, p, 50, 50), EVMENU_FILE_EXIT);
  EXPECT_EQ(offered, (QStringList{"Open...", "Recent files", "Exit"}));
}

TEST_F(GraphPaintTest, ASurfaceIsRedrawnThroughTheRefreshHook) {
  plat::ogl::reset();
  qv::stop_view();   // the view's hook is installed at its start, after the layer's reset
  ASSERT_EQ(qv::start_view(), 0);
  QApplication::processEvents();
  namespace ogl = plat::ogl;
  ASSERT_EQ(ogl::convert_ctrl(p, EVERY_LOGO), EVERY_LOGO);
  EXPECT_EQ(qv::surface_widget(p, EVERY_LOGO), nullptr);   // nothing drawn yet
  const int plot = ogl::plot_3d_uniform(p, EVERY_LOGO, std::vector<uint32_t>{0, 10, 10, 20}, 2, 2, 1, 0, 1, 0);
  ASSERT_GT(plot, 0);
  ASSERT_EQ(ogl::set_plot_color_scheme(p, EVERY_LOGO, plot, ogl::kSchemeColorMap, {{0, kBlue}, {10, kGreen}},
                                       kRed, false),
            ogl::kOk);
  ASSERT_EQ(ogl::refresh(p, EVERY_LOGO), ogl::kOk);
  QWidget* s = qv::surface_widget(p, EVERY_LOGO);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->geometry(), QRect(500, 10, 120, 40));   // the control's viewport
  const auto cell = [&](const QImage& img, int c, int r) {
    // row 0 at the bottom; each cell 60 by 20 pixels
    return img.pixel(30 + 60 * c, 30 - 20 * r) & 0xFFFFFF;
  };
  QImage img = s->grab().toImage();
  EXPECT_EQ(cell(img, 0, 0), static_cast<QRgb>(kBlue));
  EXPECT_EQ(cell(img, 1, 0), static_cast<QRgb>(kGreen));
  EXPECT_EQ(cell(img, 1, 1), static_cast<QRgb>(kRed));   // above the map
  // A new plot shows at the next redraw.
  ASSERT_EQ(ogl::delete_plot(p, EVERY_LOGO, plot), 0);
  const int next = ogl::plot_3d_uniform(p, EVERY_LOGO, std::vector<uint32_t>{20, 20, 20, 0}, 2, 2, 1, 0, 1, 0);
  ASSERT_EQ(ogl::set_plot_color_scheme(p, EVERY_LOGO, next, ogl::kSchemeColorMap, {{0, kBlue}, {10, kGreen}},
                                       kRed, false),
            ogl::kOk);
  ASSERT_EQ(ogl::refresh(p, EVERY_LOGO), ogl::kOk);
  img = s->grab().toImage();
  EXPECT_EQ(cell(img, 0, 0), static_cast<QRgb>(kRed));
  EXPECT_EQ(cell(img, 1, 1), static_cast<QRgb>(kBlue));
  // Hidden by its visibility attribute.
  ASSERT_EQ(ogl::set_ctrl_attr(p, EVERY_LOGO, ogl::kAttrCtrlVisible, 0), ogl::kOk);
  ASSERT_EQ(ogl::refresh(p, EVERY_LOGO), ogl::kOk);
  EXPECT_FALSE(s->isVisible());
  EXPECT_EQ(ogl::refresh_count(p, EVERY_LOGO), 3);
  plat::ogl::reset();
}

}  // namespace
