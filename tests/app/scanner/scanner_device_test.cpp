// The program side of the scan controller over the library, in simulation and on virtual
// cards: choosing the controller and applying RSXpar, the limit warning after a setup load,
// starting for a measurement, the lasers switched off and the library's errors shown.
#include "app/scanner/scanner_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/scanner/scan_controller.h"
#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_waveform.h"
#include "app/measure/measure_state.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "platform/ui/ui.h"
#include "tests/app/scanner/scan_card_model.h"
#include "tests/app/support/fresh_program.h"
#include "uir/tpx_meas.h"

namespace {

using namespace tpxm;
namespace sim = plat::pci::sim;
namespace ui = plat::ui;

// Runs the program's scanner code against the simulated PCI backend, with a scripted responder
// that records the popups. A test adds virtual cards or picks simulation mode, fills RSXpar
// through setup_record(), calls init_rsx_modules() and then checks the globals, the library's
// state and the popups. Cards and mode must be in place before the init, which chooses the
// controller.
class ScannerDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    sim::reset();
    // The ui keeps a pointer to the member, so TearDown() takes it away again before responder_ is
    // destroyed.
    ui::set_responder(&responder_);
  }
  void TearDown() override {
    ui::set_responder(nullptr);
    sim::reset();
  }
  rsx_sim::VirtualScanCard add_card(const std::string& serial) {
    // The size before the push is the card's number: the first card gets 0, the second 1. The card
    // is returned by value, since a reference into the vector would dangle once a later push_back
    // reallocates it.
    cards_.push_back(rsx_sim::add_numbered_scan_card(cards_.size(), serial));
    return cards_.back();
  }
  // A setup's scanner record: used, with a frame of 2^6 pixels and the box bytes 0x12/0x85.
  static void setup_record(int16_t module_no) {
    RSXpar.use_scanner = 1;
    RSXpar.module_no = module_no;
    // Shifts bind tighter than the bitwise or, so this is 0x120 | 0x85000 = 0x85120: the first box
    // byte lies in bits 4-11, the second in bits 12-19. After the init they are expected apart
    // again in ctrl0 and ctrl1.
    RSXpar.cfx_ctrl = 0x12 << 4 | 0x85 << 12;
    // Clears what an earlier init read back into the record, because a test may call this function
    // once for each of its cases.
    RSXpar.rsx = RSXdata{};
    RSXpar.rsx.frame_size = 6;
    RSXpar.rsx.frame_counter = 1;
    RSXpar.rsx.line_time = 0.004f;
    RSXpar.rsx.zoom_factor = 1.0f;
  }
  // Returns the texts of the popups with exactly this title, in the order shown since the test
  // began. Comparing the whole vector therefore also proves that no further popup of that title
  // came up.
  std::vector<std::string> popups(const char* title) const {
    std::vector<std::string> t;
    for (const auto& p : responder_.shown())
      if (p.title == title) t.push_back(p.text);
    return t;
  }

  tpxm_test::FreshProgram fresh_;   // first: the state after load before everything below and after it
  plat::clock::FakeClock clock_{1000.0};
  ui::ScriptedResponder responder_;
  std::vector<rsx_sim::VirtualScanCard> cards_;
};

// With no card added and no simulation chosen, the init finds nothing, although the setup asks for
// module 0. The -1 in act_rsx[0] means that no module is active.
TEST_F(ScannerDevice, NoControllerLeavesNoneActive) {
  setup_record(0);
  init_rsx_modules();
  EXPECT_EQ(act_rsx[0], -1);
  EXPECT_EQ(no_of_active_rsx, 0);
  EXPECT_EQ(total_no_of_rsx, 0);
}

TEST_F(ScannerDevice, SimulatedControllerTakesTheSetupAndReadsItBackLimited) {
  rsx_mode_choice = kRsxSimulation;
  setup_record(0);
  // Far beyond the limit, so that the value read back can be told from the value asked for.
  RSXpar.rsx.offset_x = 500.0f;
  init_rsx_modules();
  EXPECT_EQ(RSX_get_mode(), kRsxSimulation);
  EXPECT_EQ(act_rsx[0], 0);
  EXPECT_EQ(act_rsx[1], 1);
  EXPECT_EQ(rsx_in_use[0], 1);
  EXPECT_EQ(no_of_active_rsx, 1);
  EXPECT_EQ(RSX_version, 264);
  // The unary plus yields a temporary, so the macro binds its reference to that and not to the
  // field inside the record.
  EXPECT_EQ(+RSXpar.rsx.frame_size, 6);
  EXPECT_LE(+RSXpar.rsx.offset_x, 100.0f);   // read back as the library limited it
  EXPECT_EQ(cfx_data.ctrl0, 0x12);
  EXPECT_EQ(cfx_data.ctrl1, 0x85);
  EXPECT_EQ(rsx_adjpar.max_zoom, 32);
}

TEST_F(ScannerDevice, TwoControllersAndTheSetupNamingTheSecond) {
  const auto first = add_card("10");
  const auto second = add_card("20");
  setup_record(1);
  init_rsx_modules();
  // Element 0 holds the number of the active module, and element n + 1 tells whether module n is
  // active. With module 1 chosen the array starts 1, 0, 1.
  EXPECT_EQ(act_rsx[0], 1);
  EXPECT_EQ(act_rsx[1], 0);
  EXPECT_EQ(act_rsx[2], 1);
  EXPECT_EQ(no_of_active_rsx, 1);
  EXPECT_EQ(total_no_of_rsx, 2);
  // Both cards are counted in total_no_of_rsx, but only the one the setup names may be taken into
  // use.
  EXPECT_FALSE(first.model->in_use());
  EXPECT_TRUE(second.model->in_use());
  EXPECT_EQ(RSXpar.module_no, 1);
  EXPECT_EQ(second.model->box().registers()[kCfxRegControl], 0x12);
}

TEST_F(ScannerDevice, BeamParkedWhenTheSetupWasSavedIsParkedAgain) {
  rsx_mode_choice = kRsxSimulation;
  struct Case {
    int16_t park_center;
    bool parked;
  };
  // The two values differ in bit 4 alone, so the parked flag by itself decides the outcome.
  for (const Case c : {Case{0x11, true}, Case{0x01, false}}) {
    SCOPED_TRACE(c.park_center);
    setup_record(0);
    RSXpar.rsx.park_center = c.park_center;
    // The second pass initialises over the parked state left by the first, so it also shows that
    // an old parked beam does not survive a setup without the flag.
    init_rsx_modules();
    uint16_t state = 0;
    ASSERT_EQ(RSX_test_state(0, &state), 0);
    EXPECT_EQ((state & kRsxStateParked) != 0, c.parked);
    EXPECT_EQ((RSXpar.rsx.park_center & kRsxParkedBit) != 0, c.parked);
  }
}

TEST_F(ScannerDevice, LimitWarningTexts) {
  // The limits are written straight into the record that test_rsx_params() compares with, so no
  // controller has to be initialised here.
  rsx_adjpar.max_line_time = 0.5;
  rsx_adjpar.max_zoom = 10;
  struct Case {
    float line_time, zoom;
    std::vector<std::string> texts;
  };
  // Against the limits 0.5 and 10, a line time of 0.6 or a zoom of 12 is over and 0.1 or 5 is not.
  // Two values over the limit give one joint text, not two popups. The odd runs of blanks are part
  // of the expected strings.
  const std::vector<Case> cases = {
      {0.1f, 5.0f, {}},
      {0.6f, 5.0f, {"RSX Line Time   parameter  from the file was limited to RSX EEPROM limit "}},
      {0.1f, 12.0f, {"  RSX Zoom parameter  from the file was limited to RSX EEPROM limit "}},
      {0.6f, 12.0f, {"RSX Line Time and RSX Zoom parameters from the file were limited to RSX EEPROM limits"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.empty() ? "none" : c.texts[0]);
    // The responder keeps the popups of the earlier cases too, so only those from this index on
    // belong to the current one.
    const size_t before = responder_.shown().size();
    ui::set_mouse_cursor(ui::kMouseBusy);
    test_rsx_params(c.line_time, c.zoom);
    std::vector<std::string> shown;
    for (size_t i = before; i < responder_.shown().size(); ++i) {
      EXPECT_EQ(responder_.shown()[i].title, "Warning");
      shown.push_back(responder_.shown()[i].text);
    }
    EXPECT_EQ(shown, c.texts);
    EXPECT_EQ(ui::get_mouse_cursor(), ui::kMouseBusy);   // restored after the popup
  }
}

TEST_F(ScannerDevice, StartForAMeasurementReleasesAParkedBeamAndScans) {
  rsx_mode_choice = kRsxSimulation;
  setup_record(0);
  init_rsx_modules();
  // Parks the beam in the library first. The four assignments that follow set the program's own
  // variables to match, because nothing polls the controller in this test.
  ASSERT_EQ(RSX_park_beam(0, 1, 0, nullptr, nullptr), 0);
  rsx_state = kRsxStateParked;
  rsx_park_cursor = 1;
  start_request_from_rsx = 1;
  rsx_stop_requested = 1;
  StartScanner();
  uint16_t state = 0;
  ASSERT_EQ(RSX_test_state(0, &state), 0);
  EXPECT_NE(state & kRsxStateScanning, 0);
  EXPECT_EQ(state & kRsxStateParked, 0);
  // A start has to clear the parked cursor flag and both pending requests. A stop request left at
  // 1 would end the scan at the next StopScanner(), whatever the options say.
  EXPECT_EQ(rsx_park_cursor, 0);
  EXPECT_EQ(start_request_from_rsx, 0);
  EXPECT_EQ(rsx_stop_requested, 0);
  EXPECT_TRUE(popups("RSX Error").empty());

  // a second start finds the controller scanning and leaves it
  StartScanner();
  EXPECT_TRUE(popups("RSX Error").empty());
}

TEST_F(ScannerDevice, StartThatTheLibraryRefusesIsShown) {
  add_card("1");
  setup_record(0);
  init_rsx_modules();
  ASSERT_EQ(act_rsx[0], 0);
  // Holds bits 0 and 1 of register 0x04 at zero. This needs a virtual card and not simulation
  // mode, since the failure is produced in a card register.
  cards_[0].model->stick_bit(0x04, 0x0003, false);   // the card never reports scanning
  StartScanner();
  EXPECT_EQ(popups("RSX Error"), std::vector<std::string>{"cannot start scanning on RSX module"});
}

TEST_F(ScannerDevice, LasersAreSwitchedOffAndTheScanStopped) {
  const auto card = add_card("1");
  setup_record(0);
  // Bits 0, 1 and 8 are set. After the switch-off only bit 1 is expected to remain, giving 0x0002.
  RSXpar.rsx.lasers_active = 0x0103;
  init_rsx_modules();
  ASSERT_EQ(act_rsx[0], 0);
  ASSERT_EQ(RSX_start_scan(0), 0);
  // The program's copy of the state is set by hand to agree with the scan just started through the
  // library.
  rsx_state = kRsxStateScanning;
  switch_off_rsx_lasers();
  EXPECT_EQ(+RSXpar.rsx.lasers_active, 0x0002);
  // The library's own record must agree with RSXpar, otherwise a later read back would bring the
  // old bits in again.
  EXPECT_EQ(+rsx_lib.rsx[0].lasers_active, 0x0002);
  // Bit 1 of lasers_active appears as bit 9 of the control word: 0x0002 << 8 = 0x0200.
  EXPECT_EQ(card.model->reg(0x02) & 0x0700, 0x0200);   // laser bits 8-10 of the control word
  uint16_t state = 0;
  ASSERT_EQ(RSX_test_state(0, &state), 0);
  EXPECT_EQ(state & kRsxStateScanning, 0);

  // a scanner not used is left alone
  RSXpar.use_scanner = 0;
  // Bit 0 was cleared above while the scanner was in use, so its survival here shows that
  // use_scanner = 0 skips the whole step.
  RSXpar.rsx.lasers_active = 0x0001;
  switch_off_rsx_lasers();
  EXPECT_EQ(+RSXpar.rsx.lasers_active, 0x0001);
}

TEST_F(ScannerDevice, LibraryErrorsAreShownWithTheirText) {
  manage_rsx_error(kRsxErrCfxNotActive);
  manage_rsx_error(-40);
  // The inner parentheses keep the comma of the initialiser list from splitting the macro's
  // arguments. An ID outside the library's list, such as -40, still yields a popup with a text of
  // its own.
  EXPECT_EQ(popups("RSX Error"), (std::vector<std::string>{"CFX-BOX not active - init error or it doesn't exist",
                                                            "Error ID is out of range"}));
}

// Scanning around a measurement in simulation, with the main panel's delayed-stop timer.
class ScannerStartStop : public ScannerDevice {
 protected:
  void SetUp() override {
    // The base part selects the backend and installs the responder, which the panel and controller
    // steps below rely on.
    ScannerDevice::SetUp();
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    register_program_callbacks();
    // This panel owns the timer control that timer() and interval() read, and that the delayed
    // stop arms.
    meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    ASSERT_GT(meas_panel, 0);
    // An empty panel is enough: the callbacks get only its handle, which tells a press on the scan
    // panel from one in the preview.
    scan_panel = ui::new_panel(0, "Scan", 10, 10, 300, 300);
    rsx_mode_choice = kRsxSimulation;
    setup_record(0);
    init_rsx_modules();
    ASSERT_EQ(act_rsx[0], 0);
  }
  // Asks the library and, as a side effect, refreshes rsx_state. Tests therefore call it before
  // StopScanner() or StartScanCallback() even where they have no use for the answer.
  bool scanning() {
    uint16_t state = 0;
    EXPECT_EQ(RSX_test_state(0, &state), 0);
    rsx_state = static_cast<int16_t>(state & 0xFF);   // as the poll would have seen it
    return (state & kRsxStateScanning) != 0;
  }
  int timer(int attr) {
    int v = 0;
    EXPECT_EQ(ui::get_ctrl_attr(meas_panel, MAIN_SCAN_STOP_TIMER, attr, &v), 0);
    return v;
  }
  double interval() {
    double v = 0;
    EXPECT_EQ(ui::get_ctrl_attr(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kAttrInterval, &v), 0);
    return v;
  }
};

TEST_F(ScannerStartStop, MeasurementEndByTheOptions) {
  struct Case {
    const char* name;
    int32_t options;
    bool stopped_at_end;
    bool timer_armed;
  };
  // The delay sits above bit 4, starting at bit 5: 25 << 5 is 0x320, and with bit 4 the options
  // are 0x330. A delay of zero has nothing to wait for, so the scan ends at once.
  const Case cases[] = {
      {"no option: the scan goes on", 0, false, false},
      {"bit 0 only: the scan goes on", 0x0001, false, false},
      {"bit 1: stopped at the end", 0x0002, true, false},
      {"bit 4 with a delay of 25: the timer", 0x0010 | 25 << 5, false, true},
      {"bit 4 without a delay: stopped at the end", 0x0010, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppAttr.scanner_options = c.options;
    (void)ui::set_ctrl_attr(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kAttrEnabled, 0);
    ASSERT_EQ(RSX_start_scan(0), 0);
    ASSERT_TRUE(scanning());
    measure_in_progress = 0;
    StopScanner();
    EXPECT_EQ(!scanning(), c.stopped_at_end);
    EXPECT_EQ(timer(ui::kAttrEnabled) != 0, c.timer_armed);
    if (c.timer_armed) {
      // The interval is six times the delay field: 25 * 6 = 150.
      EXPECT_DOUBLE_EQ(interval(), 150.0);
    }
    (void)RSX_stop_scan(0);
  }
}

TEST_F(ScannerStartStop, DelayedStopIsDisabledByANewStartAndStopsAfterTheDelay) {
  AppAttr.scanner_options = 0x0010 | 25 << 5;
  ASSERT_EQ(RSX_start_scan(0), 0);
  ASSERT_TRUE(scanning());
  // With bit 4 and a delay set, this only arms the timer. The scan itself goes on until a tick
  // arrives.
  StopScanner();
  ASSERT_NE(timer(ui::kAttrEnabled), 0);
  // a tick during a measurement stops nothing, but the timer
  measure_in_progress = 1;
  // The tick disarms the timer even though it leaves the scan running, so an old delay cannot cut
  // into the new measurement later.
  EXPECT_EQ(StopRsxCallback(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kEventTimerTick, nullptr, 0, 0), 1);
  EXPECT_TRUE(scanning());
  EXPECT_EQ(timer(ui::kAttrEnabled), 0);
  // after the measurement the tick stops the scan
  measure_in_progress = 0;
  StopScanner();
  ASSERT_NE(timer(ui::kAttrEnabled), 0);
  // The return value is 1 for this event as well, so it does not tell whether the tick was acted
  // on. Only the state of the scan does.
  EXPECT_EQ(StopRsxCallback(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kEventCommit, nullptr, 0, 0), 1);
  EXPECT_TRUE(scanning());   // other events do nothing
  EXPECT_EQ(StopRsxCallback(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kEventTimerTick, nullptr, 0, 0), 1);
  EXPECT_FALSE(scanning());
  EXPECT_EQ(timer(ui::kAttrEnabled), 0);
}

TEST_F(ScannerStartStop, StopButtonDuringAMeasurementStopsTheMeasurementThenTheScan) {
  // Neither bit 1 nor bit 4 is set, so the measurement's end alone would let the scan go on. What
  // stops it below is the request left by the button.
  AppAttr.scanner_options = 0x0001;
  ASSERT_EQ(RSX_start_scan(0), 0);
  ASSERT_TRUE(scanning());
  measure_in_progress = 1;
  EXPECT_EQ(StopScanCallback(scan_panel, 0, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(rsx_stop_requested, 1);
  // The callback only queues the stop of the measurement. This runs the queued call, and the scan
  // must still be going afterwards.
  EXPECT_TRUE(ui::wait_for_deferred_call(0.0));   // the main panel's Stop, once the button returns
  EXPECT_TRUE(scanning());
  measure_in_progress = 0;
  StopScanner();   // the measurement's end: at once, whatever bits 1 and 4 say
  EXPECT_FALSE(scanning());
  EXPECT_EQ(rsx_stop_requested, 0);
}

TEST_F(ScannerStartStop, StartButtonStartsAtOnceOrAsksForAMeasurement) {
  struct Case {
    const char* name;
    int32_t options;
    int measuring;
    bool from_panel;
    bool scans;
    bool requested;
    bool timer_armed;
  };
  // Bit 0 turns the button into a request for a measurement, but only when it is pressed on the
  // scan panel with no measurement running. Otherwise the scan starts directly, and with bit 4 and
  // a delay the timer is armed as well.
  const Case cases[] = {
      {"no option", 0, 0, true, true, false, false},
      {"bit 0: a measurement start", 0x0001, 0, true, false, true, false},
      {"bit 0 during a measurement", 0x0001, 1, true, true, false, false},
      {"bit 0 from the preview", 0x0001, 0, false, true, false, false},
      {"bit 4 with a delay: the timer", 0x0010 | 3 << 5, 0, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)RSX_stop_scan(0);
    (void)scanning();
    (void)ui::set_ctrl_attr(meas_panel, MAIN_SCAN_STOP_TIMER, ui::kAttrEnabled, 0);
    // The library, rsx_state and the timer have just been brought back to rest, so that what the
    // case before left behind does not count for this one.
    AppAttr.scanner_options = c.options;
    measure_in_progress = c.measuring;
    start_request_from_rsx = 0;
    EXPECT_EQ(StartScanCallback(c.from_panel ? scan_panel : 0, 0, ui::kEventCommit, nullptr, 0, 0), 0);
    EXPECT_EQ(scanning(), c.scans);
    EXPECT_EQ(start_request_from_rsx != 0, c.requested);
    EXPECT_EQ(timer(ui::kAttrEnabled) != 0, c.timer_armed);
    if (c.timer_armed) {
      // The same factor as at a measurement's end: 3 * 6 = 18.
      EXPECT_DOUBLE_EQ(interval(), 18.0);
    }
  }
  measure_in_progress = 0;
}

}  // namespace
