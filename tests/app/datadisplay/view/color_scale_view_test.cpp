// The colour scale as the operator sees it in the Qt view: the colour controls stand at their
// steps with their labels, and the colour bar runs from the lowest entry's colour at the bottom
// to the highest's at the top. QD_VIEW_HOLD_MS keeps the panel on the screen that long, to be
// looked at.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/datadisplay/color_scale.h"
#include "app/datadisplay/dpar_controls.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/qt/qt_view.h"
#include "platform/ui/ui.h"
#include "tests/app/datadisplay/dpar_test_panel.h"
#include "tests/app/datadisplay/view/view_hold.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace qt = plat::ui::qt;

class ColorScaleView : public ScaleTest {
 protected:
  void SetUp() override {
    ScaleTest::SetUp();
    ASSERT_EQ(qt::start_view(), 0);
  }
  void TearDown() override {
    qt::stop_view();
    ScaleTest::TearDown();
  }
  static void settle() { settle_view(); }
};

TEST_F(ColorScaleView, ControlsAndBarOfALinearScale) {
  const int p = make_dpar_test_panel();
  graph_window& w = grdata[kFirstGraphWindow];
  w.kind = 1;
  w.wnd_no = WindowSlot::of(1).value();
  give_records(w, 1);
  w.scale->maxcnt.set_count(65535);
  w.scale->count_ceiling.set_count(65535);
  w.style3d->col_no = 6;
  // Dark blue at the bottom through to red at the top.
  w.style3d->colors = {0x000080, 0xFF0000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0, 0, 0, 0, 0};
  init_intense_color_variables(&w);
  set_style_attrs(&w);
  RefreshColorScale(&w);
  settle();

  for (int i = 0; i < kMapEntries; ++i) {
    QWidget* c = qt::ctrl_widget(p, col_ctrl_id[static_cast<size_t>(i)]);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(c->isVisible(), i < 6) << i;
  }
  const char* kLabels[] = {"0", "65535", "13107", "26214", "39321", "52428"};
  for (int i = 0; i < 6; ++i) {
    QLabel* l = qt::ctrl_label(p, col_ctrl_id[static_cast<size_t>(i)]);
    ASSERT_NE(l, nullptr) << i;
    EXPECT_EQ(l->text().toStdString(), kLabels[i]);
  }
  // Entry 2 one step above entry 0, entry 5 one step below entry 1.
  const QWidget* e0 = qt::ctrl_widget(p, col_ctrl_id[0]);
  const QWidget* e2 = qt::ctrl_widget(p, col_ctrl_id[2]);
  const QWidget* e5 = qt::ctrl_widget(p, col_ctrl_id[5]);
  EXPECT_EQ(e0->y() - e2->y(), 40);
  EXPECT_EQ(e5->y() - qt::ctrl_widget(p, col_ctrl_id[1])->y(), 40);
  EXPECT_EQ(e2->x(), e0->x());

  QWidget* bar = qt::ctrl_widget(p, DPAR_COLSCALE);
  ASSERT_NE(bar, nullptr);
  const QImage shot = bar->grab().toImage();
  if (const char* out = std::getenv("QD_VIEW_SHOT")) shot.save(out);
  const QRect area = qt::graph_plot_area(QRect(QPoint(0, 0), bar->size()), p, DPAR_COLSCALE);
  const QPoint mid_x(area.center().x(), 0);
  const QRgb bottom = shot.pixel(mid_x.x(), area.bottom() - 2);
  const QRgb top = shot.pixel(mid_x.x(), area.top() + 2);
  EXPECT_GT(qBlue(bottom), qRed(bottom));  // the lowest entry's dark blue
  EXPECT_GT(qRed(top), qBlue(top));        // the highest entry's red
}

}  // namespace
}  // namespace tpxm_test
