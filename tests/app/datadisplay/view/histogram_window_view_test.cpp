// A histogram window as the operator sees it in the Qt view: the graph with an MCS curve, the
// Y slider at its left and the X slider under it, on the kind's ranges. QD_VIEW_HOLD_MS keeps
// the window on the screen that long and QD_VIEW_SHOT saves a picture of it, to be looked at.
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/histogram_slides.h"
#include "app/datadisplay/histogram_windows.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/graph_windows.h"
#include "platform/ui/qt/qt_view.h"
#include "platform/ui/ui.h"
#include "tests/app/datadisplay/view/view_hold.h"
#include "tests/app/support/fresh_program.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace qt = plat::ui::qt;

class HistogramWindowView : public ::testing::Test {
 protected:
  FreshProgram fresh_;
  void SetUp() override {
    ui::reset();
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    register_histogram_window_callbacks();
    ASSERT_EQ(qt::start_view(), 0);
  }
  void TearDown() override {
    qt::stop_view();
    ui::reset();
    ui::set_panel_dir("");
  }
};

TEST_F(HistogramWindowView, SlidersStandBesideTheGraphOnTheMcsRanges) {
  const int p = ui::load_panel(0, "tpx_meas.uir", HSTWND);
  ASSERT_GT(p, 0);
  hst_panel[kHstMcs] = p;
  graph_window& w = grdata[kFirstHistWindow + kHstMcs];
  w.panel = p;
  init_grdata(kFirstHistWindow + kHstMcs);
  init_hst_vslide(kMcsWnd);
  init_hst_hslide(kMcsWnd);
  hst_par_block& b = HSTpar[kHstMcs];
  b.time_par = 1.0f;  // 1 ms bins
  b.disp.count_ceiling.set_count(65535);
  b.disp.maxcnt.set_count(500);
  b.disp.back_color = 0xFFFFFF;
  update_HST_Vslide(kMcsWnd);
  update_HST_Hslide(kMcsWnd);
  update_mt_x_range(2.0);
  init_hst_panel(kMcsWnd);
  set_mt_yscale(kMcsWnd);
  std::vector<double> y(2000);
  for (size_t i = 0; i < y.size(); ++i) y[i] = 250.0 + 200.0 * ((i / 50) % 2 == 0 ? 1 : -1) * (i % 50) / 50.0;
  ASSERT_GT(ui::plot_waveform(p, w.graph_ctrl, y, 0.001, 0.001, 0x0000C0), 0);
  ASSERT_EQ(ui::set_panel_attr(p, ui::kAttrTitle, std::string("MCS Display")), 0);
  ASSERT_EQ(ui::display_panel(p), 0);
  settle_view();

  QWidget* graph = qt::ctrl_widget(p, HSTWND_GRAPH);
  QWidget* x_slide = qt::ctrl_widget(p, hst_hslide[kHstMcs].lower_slide);
  QWidget* y_slide = qt::ctrl_widget(p, hst_vslide[kHstMcs].lower_slide);
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(x_slide, nullptr);
  ASSERT_NE(y_slide, nullptr);
  EXPECT_TRUE(x_slide->isVisible());
  EXPECT_TRUE(y_slide->isVisible());
  EXPECT_GE(x_slide->y(), graph->y() + graph->height()) << "the X slider under the graph";
  EXPECT_LE(y_slide->x() + y_slide->width(), graph->x()) << "the Y slider left of it";
  // after a run the MCS window shows all of its 2000 bins
  EXPECT_DOUBLE_EQ(hst_hslide[kHstMcs].lower, 0.001);
  EXPECT_DOUBLE_EQ(hst_hslide[kHstMcs].upper, 2.0);
  if (const char* out = std::getenv("QD_VIEW_SHOT")) (void)qt::panel_window(p)->grab().toImage().save(out);
}

}  // namespace
}  // namespace tpxm_test
