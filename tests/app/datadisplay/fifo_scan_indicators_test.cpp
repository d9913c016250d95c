// The FIFO-usage, FIFO-overflow and scan-clock indicators against a scripted module library:
// the bars' percentages and colours, the overflow LEDs and the stop flags they write, the
// scan-clock states, the set-up per measurement mode and the scan-clock panel shown while the
// pointer is over the scan-clock LEDs.
#include "app/datadisplay/main_panel_indicators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "tests/app/datadisplay/rate_display_fixture.h"

namespace rates_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;


// A usage of exactly 0.75 is still green, so yellow starts strictly above it. The percentage is
// limited to 0..100: 1.3 shows 100 and -0.2 shows 0. The tolerance is there because 0.76f times
// 100 is not exactly 76.
TEST(FifoUsage, ShowsPercentGreenUpToThreeQuarters) {
  const struct {
    float usage;
    double percent;
    int color;
  } kCases[] = {{0.76f, 76.0, kYellow}, {0.75f, 75.0, kGreen}, {1.3f, 100.0, kYellow},
                {0.0f, 0.0, kGreen},    {-0.2f, 0.0, kGreen}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.usage);
    const UsageLook look = fifo_usage_look(c.usage);
    EXPECT_NEAR(look.percent, c.percent, 1e-4);
    EXPECT_EQ(look.fill_color, c.color);
  }
}

// Each test starts in FIFO mode with the scan-clock panel loaded under the main panel. Tests about
// other modes set fifo_mode and the rest of the mode variables themselves before they run a step.
class IndicatorTest : public RateDisplayTest {
 protected:
  IndicatorTest() {
    fifo_mode = 1;
    scanclk_panel = ui::load_panel(meas_panel, "tpx_meas.uir", SCANCLK);
    EXPECT_GT(scanclk_panel, 0);
  }
  // Puts phot_from_file back to 0, so that the value one test sets does not outlast that test.
  ~IndicatorTest() override { phot_from_file = 0; }
  // The argument is a slot, not a module. With evt_module 121 each module has two slots, so module
  // 1 owns slots 2 and 3; otherwise the slot is the module number.
  static double usage_bar(int slot) { return val(meas_panel, fslide_ctrl[static_cast<size_t>(slot)]); }
  static int usage_color(int slot) {
    return attr(meas_panel, fslide_ctrl[static_cast<size_t>(slot)], ui::kAttrFillColor);
  }
  static double overflow_led(int slot) { return val(meas_panel, fled_ctrl[static_cast<size_t>(slot)]); }
  static bool shown(int panel, int ctrl) { return attr(panel, ctrl, ui::kAttrVisible) != 0; }
};

// The library is asked only while a measurement runs and the module itself is measuring; otherwise
// the bars go to 0 without a call. A failing call leaves the bar at its previous value.
TEST_F(IndicatorTest, UsageStepAsksEachFifoOfTheActiveModules) {
  const struct {
    const char* name;
    int16_t evt;
    int running, measuring;
    int16_t rc;
    std::vector<std::string> calls;
    std::vector<int> slots;   // the bars that show the usage
    double percent;
  } kCases[] = {
      {"tpx module 1", 0, 1, 1, 0, {"fifo_usage 1"}, {1}, 76.0},
      {"evt module 1: the second fifo with module + 8", 121, 1, 1, 0,
       {"fifo_usage 1", "fifo_usage 9"}, {2, 3}, 76.0},
      {"no measurement: 0 without asking", 0, 0, 1, 0, {}, {1}, 0.0},
      {"module not measuring: 0 without asking", 121, 1, 0, 0, {}, {2, 3}, 0.0},
      {"failing call keeps the bar", 0, 1, 1, -26, {"fifo_usage 1"}, {1}, 33.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    evt_module = c.evt;
    mod_active = {0, 1, 0, 0};
    measure_in_progress = c.running;
    // Bit 0x80 of mod_state marks the module as measuring. It is set apart from
    // measure_in_progress, so the rows can show that the usage step needs both.
    mod_state[1] = static_cast<int16_t>(c.measuring != 0 ? 0x80 : 0);
    g_lib = LibraryScript{};
    g_lib.usage = 0.76f;
    g_lib.usage_rc = c.rc;
    // Starting at 33 tells the three results apart: 76 means the usage was written, 0 that the bar
    // was emptied, and 33 that it was left alone.
    for (int s : c.slots) (void)ui::set_ctrl_val(meas_panel, fslide_ctrl[static_cast<size_t>(s)], 33.0);
    show_fifo_indicators();
    // Comparing the whole list also fixes the order of the calls, and shows that the inactive
    // modules 0, 2 and 3 are not asked.
    EXPECT_EQ(g_lib.calls, c.calls);
    for (int s : c.slots) EXPECT_NEAR(usage_bar(s), c.percent, 1e-4) << "slot " << s;
    // Only the rows with a successful reading above 75 have a colour to check; the scripted 0.76
    // gives 76 percent, which is yellow.
    if (c.percent > 75.0 && c.rc == 0) {
      EXPECT_EQ(usage_color(c.slots[0]), kYellow);
    }
  }
}

// Two steps are run on one overflow: the first lights the LED and clears the flag, the second
// finds no flag and turns the LED off again.
TEST_F(IndicatorTest, OverflowLightsTheLedUntilACycleWithoutOne) {
  measure_in_progress = 1;
  mod_state[0] = 0x80;
  meas_info_block* d = description(0);
  // 0x8000 is a marker bit. An OR would leave 0x8001 in the word, so the 1 expected below proves
  // that the overflow overwrites it.
  put_meas_info_u16(d, mi::kStopFlags, 0x8000);
  fifo_overflow[0] = 1;
  show_fifo_indicators();
  EXPECT_EQ(overflow_led(0), 1.0);
  EXPECT_EQ(fifo_led_on[0], 1);
  EXPECT_EQ(fifo_overflow[0], 0) << "the step consumes the flag";
  EXPECT_EQ(stop_flags(d), 1) << "the whole flags word is replaced";
  show_fifo_indicators();
  EXPECT_EQ(overflow_led(0), 0.0);
  EXPECT_EQ(fifo_led_on[0], 0);
}

// Whether the LED lights depends on the module's own state, while the stop flags are written only
// if measure_in_progress is set too, which this test does not do.
TEST_F(IndicatorTest, OverflowOutsideAMeasurementWritesNoDescription) {
  meas_info_block* d = description(0);
  const struct {
    const char* name;
    int16_t state;
    double led;
  } kCases[] = {{"module measuring: LED lit", 0x80, 1.0}, {"module idle: LED stays off", 0, 0.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    put_meas_info_u16(d, mi::kStopFlags, 0x8000);
    mod_state[0] = c.state;
    (void)ui::set_ctrl_val(meas_panel, fled_ctrl[0], 0);
    // The remembered LED state is cleared along with the control, so both agree before each row.
    fifo_led_on[0] = 0;
    // The flag has to be raised again for each row, because the previous step consumed it.
    fifo_overflow[0] = 1;
    show_fifo_indicators();
    EXPECT_EQ(overflow_led(0), c.led);
    // The flag is consumed even when the module is idle, so an old overflow cannot light the LED
    // later.
    EXPECT_EQ(fifo_overflow[0], 0);
    EXPECT_EQ(stop_flags(d), 0x8000);
  }
}

TEST_F(IndicatorTest, SavingFifoTakesTheFlagOfTheSavedPortion) {
  evt_module = 121;
  mod_state[0] = 0x80;
  // The overflow flags of second FIFOs sit at module + 4, so index 4 is the second FIFO of module
  // 0. The library calls use a different offset, module + 8.
  sav_fifo_in_progress[4] = 1;
  sav_fifo_overflow[4] = 1;
  // With the ordinary flag at 0, the LED can only have been lit by the flag of the portion being
  // saved.
  fifo_overflow[4] = 0;
  show_fifo_indicators();
  EXPECT_EQ(overflow_led(1), 1.0) << "the second FIFO of module 0 is slot 1";
  EXPECT_EQ(sav_fifo_overflow[4].load(), 0);
  EXPECT_EQ(overflow_led(0), 0.0);
}

// With photons read from a file the library is not asked for a usage. The bar follows the overflow
// flag alone: 100 in the step that finds it, 0 in the next one.
TEST_F(IndicatorTest, PhotonsFromAFileShowAFullFifoOnOverflow) {
  phot_from_file = 1;
  measure_in_progress = 1;
  mod_state[0] = 0x80;
  (void)description(0);
  fifo_overflow[0] = 1;
  show_fifo_indicators();
  EXPECT_NEAR(usage_bar(0), 100.0, 1e-9);
  // The first step has already consumed the flag, so this one takes the branch without an
  // overflow.
  show_fifo_indicators();
  EXPECT_NEAR(usage_bar(0), 0.0, 1e-9);
  EXPECT_TRUE(g_lib.calls.empty());
}

// ---- scan clocks ----

TEST(ScanClocks, GoodWithLineAndFrameAndAnOutsidePixelClock) {
  // Bit 2 of the state is the frame clock, bit 1 the line clock and bit 0 the pixel clock. State 6
  // has frame and line, which is enough with an inside pixel clock; with an outside one bit 0 is
  // needed as well, so only 7 is good.
  const struct {
    int16_t state;
    bool external, good;
  } kCases[] = {{6, false, true}, {6, true, false}, {7, false, true}, {7, true, true},
                {2, false, false}, {4, false, false}, {5, true, false}, {0, false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.state << (c.external ? " external" : ""));
    EXPECT_EQ(scan_clocks_good(c.state, c.external), c.good);
  }
}

// The steps build on each other, since a repaint depends on the state seen before. In the second
// step state 6 would be bad with an outside pixel clock, yet the LED stays green because the state
// itself has not changed. A failing call shows no clocks, whatever state came with it.
TEST_F(IndicatorTest, ScanClockStepPaintsChangesAndRecordsTheState) {
  fifo_mode = 0;
  scan_clk_available = {1, 0, 0, 0};
  // Module 1 is active but has no scan clocks, so the step must skip it.
  mod_active = {1, 1, 0, 0};
  measure_in_progress = 1;
  meas_info_block* d = description(0);
  // The marker bit must survive here: the scan-clock states are ORed into the flags word, whereas
  // an overflow replaces it.
  put_meas_info_u16(d, mi::kStopFlags, 0x8000);
  const struct {
    int16_t state;
    int16_t rc;
    int32_t external;
    int color;
    int frame, line, pixel;
  } kSteps[] = {
      {6, 0, 0, kGreen, 1, 1, 0}, {6, 0, 1, kGreen, 1, 1, 0},  // no change: not repainted
      {7, 0, 1, kGreen, 1, 1, 1}, {2, 0, 1, kRed, 0, 1, 0},    {5, -26, 1, kRed, 0, 0, 0},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.state);
    ext_pxl_clk = s.external;
    g_lib.scan_state = s.state;
    g_lib.scan_rc = s.rc;
    show_scan_clocks();
    EXPECT_EQ(attr(meas_panel, scled_ctrl[0], ui::kAttrOnColor), s.color);
    EXPECT_EQ(val(scanclk_panel, frled_ctrl[0]), s.frame);
    EXPECT_EQ(val(scanclk_panel, linled_ctrl[0]), s.line);
    EXPECT_EQ(val(scanclk_panel, pixled_ctrl[0]), s.pixel);
  }
  EXPECT_EQ(g_lib.count("scan_clk_state 1"), 0) << "module 1 has no clocks";
  EXPECT_EQ(stop_flags(d), 0x8000 | 7) << "every state seen, ORed";
  // outside a measurement nothing is recorded
  measure_in_progress = 0;
  put_meas_info_u16(d, mi::kStopFlags, 0);
  // State 5 from the last step can now be read successfully. It differs from the failed reading,
  // so the step sees a change and still must not record it outside a measurement.
  g_lib.scan_rc = 0;
  show_scan_clocks();
  EXPECT_EQ(stop_flags(d), 0);
}

// test_sync_clk is on throughout, so the mode alone decides. FIFO mode and an EVT module both
// suppress the step, and the image mode brings it back for FIFO.
TEST_F(IndicatorTest, DisplayCycleRunsTheScanClockStepOnlyWhereTheModeHasClocks) {
  scan_clk_available = {1, 0, 0, 0};
  test_sync_clk = 1;
  const struct {
    const char* name;
    int16_t fifo, image, evt;
    bool asked;
  } kCases[] = {{"scan mode", 0, 0, 0, true},
                {"fifo mode without image", 1, 0, 0, false},
                {"evt without image", 0, 0, 121, false},
                {"fifo image mode", 1, 1, 0, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fifo_mode = c.fifo;
    fifo_image_mode = c.image;
    evt_module = c.evt;
    module_type = c.evt != 0 ? c.evt : int16_t{130};
    evt_mode = 48;
    // Only the log is emptied, so each row counts its own calls.
    g_lib.calls.clear();
    display_rates_and_sync();
    EXPECT_EQ(g_lib.count("scan_clk_state 0"), c.asked ? 1 : 0);
  }
}

// ---- the set-up ----

TEST_F(IndicatorTest, SetUpShowsTheIndicatorsOfTheMode) {
  // Both modules are active but only module 0 has clocks, so the rows with clocks expect the first
  // scan-clock LED and not the second. In the EVT row the same two modules take slots 0 to 3,
  // controls 1 to 4.
  mod_active = {1, 1, 0, 0};
  no_of_active_tpx = 2;
  last_fled = 1;
  scan_clk_available = {1, 0, 0, 0};
  no_of_scan_clk_mod = 1;
  const struct {
    const char* name;
    int16_t scan, fifo, image, evt;
    int32_t mode;
    int16_t want_test;
    std::vector<int> shown, hidden;
  } kCases[] = {
      {"scan mode with clocks", 1, 0, 0, 0, 9, 1,
       {MAIN_MOD_HEAD_SCAN, MAIN_SCLED_HEAD, MAIN_SCLED_1},
       {MAIN_MOD_HEAD_FIFO, MAIN_FLED_HEAD, MAIN_FSLIDE_HEAD, MAIN_SCLED_2, MAIN_FLED_1,
        MAIN_FSLIDE_1, MAIN_FLED_2, MAIN_FSLIDE_2}},
      {"fifo mode", 0, 1, 0, 0, 0, 0,
       {MAIN_MOD_HEAD_FIFO, MAIN_FLED_HEAD, MAIN_FSLIDE_HEAD, MAIN_FLED_1, MAIN_FSLIDE_1,
        MAIN_FLED_2, MAIN_FSLIDE_2},
       {MAIN_MOD_HEAD_SCAN, MAIN_SCLED_HEAD, MAIN_SCLED_1, MAIN_SCLED_2}},
      {"evt fifo: two slots per module", 0, 1, 0, 121, 0, 0,
       {MAIN_FLED_1, MAIN_FSLIDE_1, MAIN_FLED_2, MAIN_FSLIDE_2, MAIN_FLED_3, MAIN_FSLIDE_4},
       {MAIN_SCLED_HEAD, MAIN_SCLED_1}},
      {"fifo image mode: clocks too", 0, 1, 1, 0, 13, 1,
       {MAIN_SCLED_HEAD, MAIN_SCLED_1, MAIN_FLED_HEAD, MAIN_FSLIDE_1},
       {MAIN_SCLED_2, MAIN_MOD_HEAD_SCAN}},
      {"histogram mode: nothing", 0, 0, 0, 0, 0, 0, {},
       {MAIN_MOD_HEAD_SCAN, MAIN_MOD_HEAD_FIFO, MAIN_SCLED_HEAD, MAIN_FLED_HEAD, MAIN_FSLIDE_HEAD,
        MAIN_SCLED_1, MAIN_FLED_1, MAIN_FSLIDE_1, MAIN_FLED_2, MAIN_FSLIDE_2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each listed control starts in the opposite visibility, so one that the set-up does not touch
    // fails the row.
    for (int ctrl : c.hidden) (void)ui::set_ctrl_attr(meas_panel, ctrl, ui::kAttrVisible, 1);
    for (int ctrl : c.shown) (void)ui::set_ctrl_attr(meas_panel, ctrl, ui::kAttrVisible, 0);
    scan_mode = c.scan;
    fifo_mode = c.fifo;
    fifo_image_mode = c.image;
    evt_module = c.evt;
    meas_mode = c.mode;
    // 5 is a value no row expects the set-up to write, so finding it afterwards proves that the
    // histogram mode left the variable alone.
    test_sync_clk = 5;
    // The set-up has to forget the old states, because a step repaints only on a change.
    last_scan_clk_state = {3, 3, 3, 3};
    (void)ui::set_ctrl_val(meas_panel, fled_ctrl[0], 1);
    init_fifo_scan_leds();
    EXPECT_EQ(test_sync_clk, c.scan == 0 && c.fifo == 0 ? 5 : c.want_test) << "kept otherwise";
    EXPECT_EQ(last_scan_clk_state, (std::array<int16_t, 4>{}));
    for (int ctrl : c.shown) EXPECT_TRUE(shown(meas_panel, ctrl)) << "control " << ctrl;
    for (int ctrl : c.hidden) EXPECT_FALSE(shown(meas_panel, ctrl)) << "control " << ctrl;
    // The LED was lit before the set-up, so this also shows that a leftover overflow is cleared.
    if (c.fifo != 0) {
      EXPECT_EQ(overflow_led(0), 0.0);
      EXPECT_EQ(usage_bar(0), 0.0);
      EXPECT_EQ(usage_color(0), kGreen);
    }
    if (c.want_test != 0) {
      EXPECT_EQ(val(meas_panel, MAIN_SCLED_1), 1.0) << "lit red until clocks arrive";
      EXPECT_EQ(attr(meas_panel, MAIN_SCLED_1, ui::kAttrOnColor), kRed);
    }
  }
}

// The pixel LEDs follow SP_PIX_CLK in both modes. The line LEDs are always there in scan mode, but
// in FIFO image mode SP_POL_L decides: 2 hides them and 1 shows them.
TEST_F(IndicatorTest, ScanClockPanelShowsTheLedsTheClocksUse) {
  mod_active = {1, 0, 0, 0};
  no_of_scan_clk_mod = 1;
  scan_clk_available = {1, 0, 0, 0};
  const struct {
    const char* name;
    int16_t scan, fifo, image;
    int32_t mode, pol_l, pix_clk;
    bool touched, lines, pixels;
  } kCases[] = {
      {"scan mode", 1, 0, 0, 9, 2, 0, true, true, false},
      {"scan mode, outside pixel clock", 1, 0, 0, 9, 0, 1, true, true, true},
      {"fifo image mode without line clock", 0, 1, 1, 13, 2, 1, true, false, true},
      {"fifo image mode with line clock", 0, 1, 1, 13, 1, 0, true, true, false},
      {"fifo mode without image: left alone", 0, 1, 0, 0, 2, 1, false, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // All four controls start visible, so a hidden one was hidden by the set-up, and the last row
    // shows that nothing was changed.
    for (int ctrl : {SCANCLK_LIN_HEAD, SCANCLK_PIX_HEAD, SCANCLK_LINLED_1, SCANCLK_PIXLED_1})
      (void)ui::set_ctrl_attr(scanclk_panel, ctrl, ui::kAttrVisible, 1);
    (void)ui::set_ctrl_val(scanclk_panel, SCANCLK_FRLED_1, 1);
    parameter_value v{};
    v.i = c.pol_l;
    ASSERT_EQ(set_parameter(syst_params, SP_POL_L, v), 0);
    v.i = c.pix_clk;
    ASSERT_EQ(set_parameter(syst_params, SP_PIX_CLK, v), 0);
    scan_mode = c.scan;
    fifo_mode = c.fifo;
    fifo_image_mode = c.image;
    meas_mode = c.mode;
    // 7 differs from both values of SP_PIX_CLK in the rows, so it shows whether the set-up copied
    // the parameter.
    ext_pxl_clk = 7;
    init_fifo_scan_leds();
    EXPECT_EQ(val(scanclk_panel, SCANCLK_FRLED_1), c.touched ? 0.0 : 1.0);
    EXPECT_EQ(ext_pxl_clk, c.touched ? c.pix_clk : 7);
    EXPECT_EQ(shown(scanclk_panel, SCANCLK_LIN_HEAD), c.lines);
    EXPECT_EQ(shown(scanclk_panel, SCANCLK_LINLED_1), c.lines);
    EXPECT_EQ(shown(scanclk_panel, SCANCLK_PIX_HEAD), c.pixels);
    EXPECT_EQ(shown(scanclk_panel, SCANCLK_PIXLED_1), c.pixels);
  }
}

// The pointer over the row of scan-clock LEDs and their heading shows the scan-clock panel;
// moved off it, the next move hides it again. The moves arrive as the loop's extended mouse
// events on the LED of the last active module.
TEST_F(IndicatorTest, HoverOverTheScanClockLedsShowsTheScanClockPanel) {
  mod_active = {1, 0, 0, 0};
  scan_clk_available = {1, 0, 0, 0};
  no_of_scan_clk_mod = 1;
  last_fled = 0;
  scan_mode = 1;
  fifo_mode = 0;
  meas_mode = 9;
  init_fifo_scan_leds();
  // The hover needs test_sync_clk, so without this the moves below would prove nothing; the end of
  // the test covers the 0 case.
  ASSERT_EQ(test_sync_clk, 1);
  ui::Rect led;
  ASSERT_EQ(ui::get_ctrl_bounding_rect(meas_panel, MAIN_SCLED_1, &led), 0);
  const int head_left = attr(meas_panel, MAIN_SCLED_HEAD, ui::kAttrLeft);
  ASSERT_LT(head_left, led.left) << "the heading widens the region";
  // screen position of the panel's client area
  ASSERT_EQ(ui::operate_pointer(0, 0, false, 0), 0);
  ui::MouseState origin;
  // With the pointer at screen (0, 0) the panel-relative position is the negated corner of the
  // client area. If that corner is at (60, 80), origin is (-60, -80), and move_to(10, 10) goes to
  // screen (70, 90).
  ASSERT_EQ(ui::get_mouse_state(meas_panel, &origin), 0);
  auto move_to = [&](int x, int y) {
    ASSERT_EQ(ui::operate_pointer(x - origin.x, y - origin.y, false, 0), 0);
    clock.advance(0.15);
    (void)ui::process_system_events();
  };
  // The points lie on both sides of the region's edges. It runs from the heading's left edge to
  // the LED's right edge, and vertically over the LED only: top + height - 1 is inside, top +
  // height is outside.
  const struct {
    const char* name;
    int x, y;
    bool shown;
  } kMoves[] = {
      {"on the LED", led.left + 2, led.top + 2, true},
      {"off to the right", led.left + led.width + 5, led.top + 2, false},
      {"over the heading's column", head_left + 1, led.top + led.height - 1, true},
      {"left of the heading", head_left - 1, led.top + 2, false},
      {"below the LED", led.left + 2, led.top + led.height, false},
  };
  for (const auto& m : kMoves) {
    SCOPED_TRACE(m.name);
    move_to(m.x, m.y);
    EXPECT_EQ(mouse_pt.x, m.x);
    EXPECT_EQ(mouse_pt.y, m.y);
    int visible = -1;
    ASSERT_EQ(ui::get_panel_attr(scanclk_panel, ui::kAttrVisible, &visible), 0);
    EXPECT_EQ(visible != 0, m.shown);
  }
  // without the scan-clock indicators the panel stays as it is
  test_sync_clk = 0;
  // This is the point that showed the panel in the first row. The panel was hidden by the last
  // moves and must stay so.
  move_to(led.left + 2, led.top + 2);
  int visible = -1;
  ASSERT_EQ(ui::get_panel_attr(scanclk_panel, ui::kAttrVisible, &visible), 0);
  EXPECT_EQ(visible, 0);
}

}  // namespace
}  // namespace rates_test
