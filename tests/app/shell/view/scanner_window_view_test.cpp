// The scanner window of the running program through its real widgets: opened from the
// Parameters menu without a scanner it shows only its use switch; with the scanner used (the
// library falls back to its simulation) the row of tabs, the scan settings and the zoom area.
#include <QApplication>
#include <QTabBar>
#include <QTest>

#include <cstdlib>
#include <string>

#include "app/scanner/scan_panel.h"
#include "app/scanner/scanner_device.h"
#include "app/scanner/scanner_records.h"
#include "platform/ui/qt/qt_view.h"
#include "tests/app/shell/view/program_view_fixture.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace {

namespace ui = plat::ui;
namespace qv = plat::ui::qt;
using program_view::ProgramView;

// With QD_SHOT_DIR set, the window's picture is written there to be looked at.
void keep_picture(int panel, const char* name) {
  const char* dir = std::getenv("QD_SHOT_DIR");
  if (dir == nullptr) return;
  (void)qv::panel_window(panel)->grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

TEST_F(ProgramView, TheScannerWindowFromTheParametersMenu) {
  const int rc = run_program({"-s184"}, [&] {
    click_menu(MEASBAR_PARAMETERS_SCAN);
    run_for(0.3);
    ASSERT_GT(tpxm::scan_panel, 0);
    QWidget* window = qv::panel_window(tpxm::scan_panel);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    QWidget* use = qv::ctrl_widget(tpxm::scan_panel, SCAN_USE);
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->isVisible());
    keep_picture(tpxm::scan_panel, "scanner-unused.png");

    // Close, set the scanner used as a setup would, and open again: the window is built anew
    // with the tabs of a used scanner.
    tpxm::free_scan_ctrls();
    tpxm::RSXpar.use_scanner = 1;
    tpxm::RSXpar.rsx.frame_size = 8;
    tpxm::RSXpar.rsx.frame_counter = 1;
    tpxm::RSXpar.rsx.zoom_factor = 2.0f;
    tpxm::RSXpar.rsx.scan_rate = 1;
    tpxm::RSXpar.rsx.line_time = 0.004f;
    click_menu(MEASBAR_PARAMETERS_SCAN);
    run_for(0.3);
    ASSERT_GT(tpxm::rsx_ctrl_panel, 0);
    auto* bar = qv::ctrl_widget(tpxm::scan_panel, SCAN_CANVAS)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->count(), 4);
    EXPECT_TRUE(qv::panel_window(tpxm::rsx_ctrl_panel)->isVisible());
    EXPECT_TRUE(qv::panel_window(tpxm::zoom_panel)->isVisible());
    keep_picture(tpxm::scan_panel, "scanner-used.png");

    // The operator picks the information tab and comes back.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    run_for(0.1);
    EXPECT_FALSE(qv::panel_window(tpxm::rsx_ctrl_panel)->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    run_for(0.1);
    EXPECT_TRUE(qv::panel_window(tpxm::rsx_ctrl_panel)->isVisible());
    tpxm::RSXpar.use_scanner = 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
