// The rates panel as the operator sees it: the switch clicked on its button turns the rate
// display off and on, the bars and values follow the display cycle, and the FIFO-usage bar
// and sync LED of the main panel take their values and colours.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "app/datadisplay/main_panel_indicators.h"
#include "app/datadisplay/rate_display.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/datadisplay/rate_display_fixture.h"

namespace rates_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace qv = plat::ui::qt;

// The tests act through the Qt widgets and then check the program's own state, so the path from a
// mouse click to the callback is covered as well as the drawing.
class RatesPanelView : public RateDisplayTest {
 protected:
  void SetUp() override {
    // The view has to run before the two panels are displayed. If this ASSERT fails, gtest skips
    // the test body but still calls TearDown.
    ASSERT_EQ(qv::start_view(), 0);
    (void)ui::display_panel(meas_panel);
    (void)ui::display_panel(rate_panel);
    QApplication::processEvents();
  }
  void TearDown() override { qv::stop_view(); }

  template <typename W>
  static W* widget(int panel, int ctrl) {
    // qobject_cast gives null for a missing control and also for one of another widget class. The
    // EXPECT names the control but does not stop the test, so callers assert the pointer again
    // before they use it.
    W* w = qobject_cast<W*>(qv::ctrl_widget(panel, ctrl));
    EXPECT_NE(w, nullptr) << "control " << ctrl;
    return w;
  }
};

TEST_F(RatesPanelView, SwitchButtonTurnsTheDisplayOffAndOn) {
  ASSERT_EQ(ui::set_ctrl_val(rate_panel, RATES_ON, 1), 0);
  g_lib.next = rate_values{1000.0f, 100.0f, 10.0f, 2.0f};
  display_rates_and_sync();
  QApplication::processEvents();
  QSlider* sync_bar = widget<QSlider>(rate_panel, RATES_SYNC_BAR);
  ASSERT_NE(sync_bar, nullptr);
  EXPECT_GT(sync_bar->value(), sync_bar->minimum()) << "1000/s fills part of the bar";
  QPushButton* on = widget<QPushButton>(rate_panel, RATES_ON);
  ASSERT_NE(on, nullptr);
  EXPECT_TRUE(on->isChecked());

  QTest::mouseClick(on, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(disp_rates, 0);
  EXPECT_EQ(read_parameter(disp_params, DI_RATE).i, 0);
  EXPECT_FALSE(on->isChecked());
  EXPECT_EQ(sync_bar->value(), sync_bar->minimum()) << "off: every bar at 0";

  g_lib.calls.clear();
  display_rates_and_sync();
  EXPECT_EQ(g_lib.count("read_rates 0"), 0);

  // Non-zero leftovers are planted so that the zero expected below can come only from switching
  // the display on.
  rates[0] = rate_values{5, 5, 5, 5};
  QTest::mouseClick(on, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(disp_rates, 1);
  EXPECT_EQ(read_parameter(disp_params, DI_RATE).i, 1);
  EXPECT_EQ(rates[0].sync_rate, 0.0f);
}

TEST_F(RatesPanelView, UsageBarAndSyncLedShowOnTheMainPanel) {
  fifo_mode = 1;
  init_fifo_scan_leds();
  measure_in_progress = 1;
  mod_state[0] = 0x80;
  g_lib.usage = 0.9f;
  g_lib.sync_state[0] = 1;
  display_rates_and_sync();
  QApplication::processEvents();
  QSlider* usage = widget<QSlider>(meas_panel, MAIN_FSLIDE_1);
  ASSERT_NE(usage, nullptr);
  EXPECT_TRUE(usage->isVisible());
  // The limit is 80% of the slider's travel: on a 0..100 slider a usage of 0.9 has to stand above
  // 80. Multiplying by 8 before dividing by 10 keeps the integer division from losing the
  // fraction.
  EXPECT_GT(usage->value(), (usage->maximum() - usage->minimum()) * 8 / 10 + usage->minimum());
  QWidget* led = qv::ctrl_widget(meas_panel, MAIN_SLED_1);
  ASSERT_NE(led, nullptr);
  EXPECT_TRUE(led->isVisible());
  int lit = 0;
  ASSERT_EQ(ui::get_ctrl_val(meas_panel, MAIN_SLED_1, &lit), 0);
  EXPECT_EQ(lit, 1);
  measure_in_progress = 0;
}

}  // namespace
}  // namespace rates_test
