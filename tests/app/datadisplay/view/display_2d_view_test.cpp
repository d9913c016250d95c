// The 2D display window as the operator sees it: opened over the main window it shows its
// graph with both curves, the cursor rows and the buttons; its Statistics button clicked opens
// the statistics panel with one coloured row per curve; Return brings the main window back.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "app/analysis/histogram_par.h"
#include "app/analysis/hst_trace_data.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/datadisplay/display_2d_fixture.h"
#include "tests/app/datadisplay/view/view_hold.h"

namespace tpxm_test {
namespace {

namespace qt = plat::ui::qt;

class Display2dView : public Display2dWindow {
 protected:
  void start_case() override {
    Display2dWindow::start_case();
    ASSERT_EQ(qt::start_view(), 0);
  }
  ~Display2dView() override { qt::stop_view(); }
  static void settle() { settle_view(); }
  static void click(int panel, int ctrl) {
    auto* b = qobject_cast<QPushButton*>(qt::ctrl_widget(panel, ctrl));
    ASSERT_NE(b, nullptr) << ctrl;
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }
};

TEST_F(Display2dView, StatisticsOfTheWindowsCurvesAndReturn) {
  cur2d[0] = {1e-8, 2, 3e-8, 8, 2e-8, 5};
  ASSERT_GT(open(), 0);
  settle();
  QWidget* window = qt::panel_window(disp2d_panel);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(qt::ctrl_widget(disp2d_panel, DIS2D_STAT)->isVisible());
  EXPECT_FALSE(qt::ctrl_widget(disp2d_panel, DIS2D_GRAPH_AREA)->isVisible());

  click(disp2d_panel, DIS2D_STAT);
  settle();
  ASSERT_GT(stat_panel, 0);
  QWidget* stat = qt::panel_window(stat_panel);
  ASSERT_NE(stat, nullptr);
  EXPECT_TRUE(stat->isVisible());
  // A row for each curve: the second one a copy one row lower.
  QWidget* first = qt::ctrl_widget(stat_panel, statistics[0][2]);
  QWidget* second = qt::ctrl_widget(stat_panel, statistics[1][2]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(second->y() - first->y(), first->height());
  EXPECT_EQ(second->x(), first->x());

  click(disp2d_panel, DIS2D_RETURN);
  EXPECT_EQ(dis2d_active, 0);
  EXPECT_EQ(display_calls.log.back(), "Meas2DReturn(0)");
}

TEST_F(Display2dView, FitStatisticsPanel) {
  HSTpar[kHstFcs].enable = 2;
  fcs_fit_result r{{1.5, 2.5e-3, 3.5e-6, 0.45, 5.5e-4, 6.5e-2, 7.5}, 1.25, 0, 0, 0};
  trace_2d& t = traces[2 * kTracesPerKind];
  t.active = t.fit_on = 1;
  t.colour = 0x00C000;
  t.fit_result = &r;
  init_fstat_panel();
  ASSERT_GT(fstat_panel, 0);
  view_fit_stat();
  ASSERT_EQ(ui::display_panel(fstat_panel), 0);
  settle();
  QWidget* chi2 = qt::ctrl_widget(fstat_panel, FSTAT_CHI2);
  ASSERT_NE(chi2, nullptr);
  EXPECT_TRUE(chi2->isVisible());
  t.fit_result = nullptr;
}

}  // namespace
}  // namespace tpxm_test
