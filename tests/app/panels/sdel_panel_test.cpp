// The external delay-device panel: opening, closing and reopening at its place, the geometry
// the setup keeps for the next start, controls without effect, and a load that fails.
#include "app/panels/sdel_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/params/setup_text_writer.h"
#include "app/shell/error_report.h"
#include "tests/app/panels/panels_fixture.h"
#include "tests/support/temp_dir.h"
#include "uir/tpx_spar.h"

namespace panels_test {
namespace {

using namespace tpxm;

// The panel file's geometry of the panel.
constexpr int kFileTop = 160, kFileLeft = 720, kFileHeight = 150, kFileWidth = 320;

// Drives the panel through its own callback and the setup writer, so geometry travels the same way
// in each test: from the shown panel into ExtDev_data.sdel_wattr when a setup is stored, and back
// to the panel at the first open after a restart.
class SdelPanelTest : public PanelsTest {
 protected:
  void open() {
    InitSdelCallback(0, 0, nullptr, 0);
    ASSERT_GT(sdel_panel, 0);
  }
  void expect_geometry(int top, int left, int height, int width) {
    EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrTop), top);
    EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrLeft), left);
    EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrHeight), height);
    EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrWidth), width);
  }
  // Writes the setup of module 0, as saving a setup does.
  void write_setup() {
    // The call without a buffer only gives the size; the second one fills a block of exactly that
    // size and must return the same count. Tests call this for its side effect on sdel_wattr, the
    // block itself is dropped.
    const int32_t n = store_setup(0, nullptr);
    ASSERT_GT(n, 0);
    std::vector<char> block(static_cast<size_t>(n));
    ASSERT_EQ(store_setup(0, block.data(), block.size()), n);
  }
  // The next start: every panel gone, the record as the setup brought it.
  static void restart() {
    // The handles must be cleared along with the panels, or the next open would take a stale
    // handle for a loaded panel. ExtDev_data is left alone, as it is what carries the geometry
    // over.
    ui::reset();
    panel_handles_reset();
    sdel_visible = 0;
  }
};

TEST_F(SdelPanelTest, OpensClosesAndReopensWhereItWas) {
  // Starts nonzero so that the reset to 0 by the first load can be seen.
  ExtDev_data.sdel_used = 5;
  open();
  EXPECT_EQ(sdel_visible, 1);
  EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrVisible), 1);
  EXPECT_EQ(ExtDev_data.sdel_used, 0);   // the first load starts disconnected
  expect_geometry(kFileTop, kFileLeft, kFileHeight, kFileWidth);
  ASSERT_EQ(ui::operate_move(sdel_panel, 240, 410), 0);
  ASSERT_EQ(ui::operate_commit(sdel_panel, SDEL_CLOSE), 0);
  EXPECT_EQ(sdel_visible, 0);
  EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrVisible), 0);
  // The same handle after reopening shows that closing only hides the panel, which is why the
  // moved position survives without any setup being written.
  const int handle = sdel_panel;
  open();
  EXPECT_EQ(sdel_panel, handle);
  EXPECT_EQ(sdel_visible, 1);
  expect_geometry(240, 410, kFileHeight, kFileWidth);
  // a shown panel is made the active one
  ASSERT_EQ(ui::set_active_panel(0), 0);
  open();
  EXPECT_EQ(ui::get_active_panel(), sdel_panel);
}

TEST_F(SdelPanelTest, SetupWrittenWhileOpenReopensItThereAtTheNextStart) {
  simulate(164);
  give_module_sets();
  prepare_qd_bin_hdr();
  for (const int scale : {0, 1}) {
    SCOPED_TRACE(scale);
    restart();
    scale_on_resize = scale;
    // Without this the second round would open at the geometry the first one stored, and the move
    // and resize would prove nothing.
    ExtDev_data.sdel_wattr = qd::pnl_attr{};
    open();
    ASSERT_EQ(ui::operate_move(sdel_panel, 250, 420), 0);
    ASSERT_EQ(ui::operate_resize(sdel_panel, 170, 360), 0);
    write_setup();
    const qd::pnl_attr kept = ExtDev_data.sdel_wattr;
    EXPECT_EQ(kept.state_bits, 1);
    EXPECT_EQ(kept.top, 250);
    EXPECT_EQ(kept.height, 170);

    restart();
    open();
    expect_geometry(250, 420, 170, 360);
    EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrScaleContentsOnResize), scale);
  }
  // closed when written: the geometry is kept, its state says closed
  ASSERT_EQ(ui::operate_commit(sdel_panel, SDEL_CLOSE), 0);
  // The panel is hidden but still loaded, so its geometry can still be read: left stays 420 while
  // state_bits drops from 1 to 0.
  write_setup();
  const qd::pnl_attr closed = ExtDev_data.sdel_wattr;
  EXPECT_EQ(closed.state_bits, 0);
  EXPECT_EQ(closed.left, 420);
}

TEST_F(SdelPanelTest, SetupWrittenBeforeThePanelWasLoadedCarriesNoGeometry) {
  simulate(164);
  give_module_sets();
  prepare_qd_bin_hdr();
  // Nonzero in every field, so the zeros checked below must come from writing the setup.
  ExtDev_data.sdel_wattr = qd::pnl_attr{100, 100, 200, 200, 1};
  write_setup();
  const qd::pnl_attr a = ExtDev_data.sdel_wattr;
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(a.left, 0);
  EXPECT_EQ(a.height, 0);
  EXPECT_EQ(a.width, 0);
  EXPECT_EQ(a.state_bits, 0);
  restart();
  open();
  // An all-zero record is not applied as a position or size; the panel file's values stand.
  expect_geometry(kFileTop, kFileLeft, kFileHeight, kFileWidth);
}

TEST_F(SdelPanelTest, ControlsOtherThanCloseChangeNothing) {
  open();
  ExtDev_data.sdel_used = 0;
  no_of_sdel = 1;
  // Comparing the raw bytes of the whole record catches a change in any field, not just those of
  // this panel.
  std::vector<unsigned char> before(sizeof ExtDev_data);
  std::memcpy(before.data(), &ExtDev_data, sizeof ExtDev_data);
  ASSERT_EQ(ui::operate_commit(sdel_panel, SDEL_CONNECT), 0);
  ASSERT_EQ(ui::operate_value(sdel_panel, SDEL_DELAY, 12.5), 0);
  // The close button reacts to a commit only.
  for (const int event : {ui::kEventValueChanged, ui::kEventLeftClick})
    EXPECT_EQ(SdelCtrlCallback(sdel_panel, SDEL_CLOSE, event, nullptr, 0, 0), 0);
  EXPECT_EQ(ui::operate_focus(sdel_panel), 0);
  EXPECT_EQ(std::memcmp(before.data(), &ExtDev_data, sizeof ExtDev_data), 0);
  EXPECT_EQ(no_of_sdel, 1);
  EXPECT_EQ(sdel_visible, 1);
  EXPECT_EQ(panel_attr(sdel_panel, ui::kAttrVisible), 1);
  EXPECT_TRUE(popups().empty());
  sdel_disconnect();
  EXPECT_EQ(std::memcmp(before.data(), &ExtDev_data, sizeof ExtDev_data), 0);
}

TEST_F(SdelPanelTest, PanelThatCannotBeLoadedIsReported) {
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  errmsg_to_screen = 1;
  // Called directly because open() asserts a positive handle, and here the load must leave a
  // negative one.
  InitSdelCallback(0, 0, nullptr, 0);
  EXPECT_LT(sdel_panel, 0);
  EXPECT_EQ(sdel_visible, 0);
  const auto shown = popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Cannot load panel SDEL"), std::string::npos) << shown[0];
}

}  // namespace
}  // namespace panels_test
