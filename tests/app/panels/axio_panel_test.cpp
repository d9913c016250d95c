// The microscope focus panel: the focus series' counts and limits and the cycles they set, the
// connection and its failures, the moves and their errors, the drive poll and what it shows,
// the bounded wait for a busy drive, and the panel's opening.
#include "app/panels/axio_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/measure/main_panel_dispatch.h"
#include "app/scanner/microscope_focus.h"
#include "app/shell/error_report.h"
#include "tests/app/panels/panels_fixture.h"
#include "tests/support/temp_dir.h"
#include "uir/tpx_spar.h"
#include "uir/tpx_meas.h"
#include "uir/tpx_spar.h"

namespace panels_test {
namespace {

using namespace tpxm;
using plat::focus::Call;

// Drives the focus panel through simulated operator input against a fake focus drive, then checks
// the shared record ExtDev_data, the globals and the controls. Input goes through type() and
// press(), and drive state is planted through focus_drive. test_axio_state() has to run before a
// new drive position shows up in focus_pos(), so tests that place the drive poll before they press
// a relative move.
class AxioPanelTest : public PanelsTest {
 protected:
  // Calls the menu callback directly, which creates or refills the panel and shows it. An ASSERT
  // in a helper like this leaves only the helper, so the calling test still runs on after a
  // failure here.
  void open() {
    InitAxioCallback(0, 0, nullptr, 0);
    ASSERT_GT(axio_panel, 0);
  }
  // Opens the panel and connects to a drive that answers `result`.
  void open_connected(int result = 3) {
    // The panel must exist before the connect button can be operated, and the drive's answer must
    // be set before the press, because the press is what uses it. Failing results are accepted
    // too: only the commit itself is asserted, not the connection state.
    open();
    focus_drive.connect_answers(result);
    ASSERT_EQ(ui::operate_commit(axio_panel, AXIO_CONNECT), 0);
  }
  void type(int ctrl, const ui::Value& v) { ASSERT_EQ(ui::operate_value(axio_panel, ctrl, v), 0); }
  void press(int ctrl) { ASSERT_EQ(ui::operate_commit(axio_panel, ctrl), 0); }
  double shown(int ctrl) { return num(axio_panel, ctrl); }
  // Writes the record directly, past the panel's own fitting, so a test can plant a series that
  // does not fit, such as 20 positions where 11 have room. The fields on the panel are not
  // refreshed by this, and focus_upper is left for the test to set.
  void series(double start, double step, int32_t count) {
    ExtDev_data.focus_start = start;
    ExtDev_data.focus_step = step;
    ExtDev_data.focus_count = count;
  }
};

// popups() gives a popup as its title, a '|' and its text, so this is the title "Axio Observer
// Error" followed by the two-line message.
const char kNotConnected[] = "Axio Observer Error|           Error -1\n .NET error msg : Device not connected";

// The largest count is the room between start and the limit in the step's direction, divided by
// the step size, plus one for the start itself. From 0 by 10 up to 100 that is 100 / 10 + 1 = 11,
// so a typed 20 becomes 11 and the end is 0 + 10 * 10 = 100. Going down from -13990 by 10, only 10
// is left above -14000, which gives 2. A count below one becomes one, and a step of 0 uses no
// room, so 999 stays.
TEST_F(AxioPanelTest, PositionCountFitsTheRoomAndBecomesTheCycles) {
  const struct Case {
    const char* name;
    double start, step, upper;
    int typed;
    int32_t want;
    double want_end;
  } kCases[] = {
      {"room_up_of_100_by_10", 0.0, 10.0, 100.0, 20, 11, 100.0},
      {"room_down_of_10_by_10", -13990.0, -10.0, 14000.0, 5, 2, -14000.0},
      {"fits_as_typed", 0.0, 10.0, 100.0, 5, 5, 40.0},
      {"zero_typed_is_one", 0.0, 10.0, 100.0, 0, 1, 0.0},
      {"step_0_fits_any_count", 100.0, 0.0, 100.0, 999, 999, 100.0},
      {"room_of_0", 14000.0, 5.0, 14000.0, 3, 1, 14000.0},
  };
  open_connected();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExtDev_data.focus_upper = c.upper;
    // The count is put back to 1 for each row, so the value checked below has to come from the
    // typed field and not from the row before.
    series(c.start, c.step, 1);
    type(AXIO_COUNT, c.typed);
    EXPECT_EQ(ExtDev_data.focus_count, c.want);
    // The fitted count must reach both the parameter set and the running cycle number, as the
    // series takes one position per cycle.
    EXPECT_EQ(sp_cycles(), static_cast<uint32_t>(c.want));
    EXPECT_EQ(no_of_cycles, static_cast<uint32_t>(c.want));
    EXPECT_EQ(shown(AXIO_COUNT), c.want);
    EXPECT_DOUBLE_EQ(shown(AXIO_END), c.want_end);
  }
}

// A series of n positions has n - 1 steps, so 5 positions share the room of 100 over 4 steps and a
// typed 50 is cut to 25. The sign picks the limit: -50 * 4 = -200 lies well above the lower one
// and stays. With one position or none there is no step to make, so even 5000 is kept.
TEST_F(AxioPanelTest, StepFieldFitsTheRoom) {
  const struct Case {
    const char* name;
    int32_t count;
    double typed, want;
  } kCases[] = {
      {"up_50_by_4_steps_in_100", 5, 50.0, 25.0},
      {"down_50_fits_the_lower_room", 5, -50.0, -50.0},
      {"one_position_any_step", 1, 5000.0, 5000.0},
      {"no_positions_yet", 0, 5000.0, 5000.0},
      {"step_0", 5, 0.0, 0.0},
  };
  open_connected();
  ExtDev_data.focus_upper = 100.0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The start is 0 in all rows, so the upper room is exactly focus_upper and the expected end is
    // simply the step times the number of steps.
    series(0.0, 1.0, c.count);
    type(AXIO_STEP, c.typed);
    EXPECT_DOUBLE_EQ(focus_step(), c.want);
    EXPECT_DOUBLE_EQ(shown(AXIO_STEP), c.want);
    // With no positions the plain formula would give -1 steps, so counts of 0 and 1 both expect
    // the end to equal the start.
    EXPECT_DOUBLE_EQ(shown(AXIO_END), c.want * (c.count > 1 ? c.count - 1 : 0));
  }
}

// The start is limited so that the last position also stays inside. With 5 positions and step 10
// the series spans 40, so 14000 is pulled back to 13960, while -20000 only has to rise to -14000
// because the series runs upwards from there. A negative step mirrors this: -14000 becomes -13960
// and 20000 becomes 14000.
TEST_F(AxioPanelTest, StartFieldKeepsTheWholeSeriesInsideTheLimits) {
  const struct Case {
    double step, typed, want;
  } kCases[] = {
      {10.0, 14000.0, 13960.0},  {10.0, -20000.0, -14000.0}, {10.0, 5.5, 5.5},
      {-10.0, -14000.0, -13960.0}, {-10.0, 20000.0, 14000.0}, {-10.0, -5.5, -5.5},
  };
  open_connected();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.step);
    SCOPED_TRACE(c.typed);
    series(0.0, c.step, 5);
    type(AXIO_START, c.typed);
    EXPECT_DOUBLE_EQ(focus_start(), c.want);
    EXPECT_DOUBLE_EQ(shown(AXIO_START), c.want);
    EXPECT_DOUBLE_EQ(shown(AXIO_END), c.want + 4 * c.step);
  }
  // the current position taken as the start follows the same limits
  focus_drive->place(13990.0);
  series(0.0, 10.0, 5);
  // The poll reads the placed 13990 as the current position. Taken as the start it would end at
  // 13990 + 40 = 14030, above the limit, so 13960 is expected.
  ASSERT_EQ(test_axio_state(), 0);
  press(AXIO_TAKE_START);
  EXPECT_DOUBLE_EQ(focus_start(), 13960.0);
}

// Filling the panel works the other way round from typing a count: the cycles are taken as the
// position count, and they are written back only when they had to be cut. The three stages share
// one System Parameters panel, so the values left by one stage are the starting point of the next.
TEST_F(AxioPanelTest, FillTakesTheCyclesAndFitsThemIntoTheRoom) {
  // a System Parameters panel with its cycles field, shown
  qd_test::TempDir d;
  const std::string file = d.file("spar.uir");
  qd_test::write_bytes(file, "[[panel]]\nname = \"SPAR\"\nnumber = 1\ntitle = \"System Parameters\"\n"
                             "  [[panel.control]]\n  name = \"CYCLES\"\n  id = " +
                                 std::to_string(SPAR_CYCLES) +
                                 "\n  type = \"numeric\"\n  label = \"Cycles\"\n"
                                 "  data_type = \"int\"\n");
  spar_panel = ui::load_panel(0, file, 1);
  ASSERT_GT(spar_panel, 0);
  spar_visible = 1;

  // The 20 cycles replace the planted count of 3 and are then cut to the 11 positions that fit
  // between 0 and 100. Both must be set before open(), since opening does the fill.
  set_cycles(20);
  series(0.0, 10.0, 3);
  ExtDev_data.focus_upper = 100.0;
  open();
  EXPECT_EQ(ExtDev_data.focus_count, 11);
  EXPECT_EQ(sp_cycles(), 11u);
  EXPECT_EQ(no_of_cycles, 11u);
  EXPECT_EQ(shown(AXIO_COUNT), 11);
  EXPECT_DOUBLE_EQ(shown(AXIO_END), 100.0);
  EXPECT_EQ(num(spar_panel, SPAR_CYCLES), 11);

  // cycles that fit are only taken over
  set_cycles(4);
  init_axio_panel(0);
  EXPECT_EQ(ExtDev_data.focus_count, 4);
  EXPECT_EQ(shown(AXIO_COUNT), 4);
  EXPECT_EQ(num(spar_panel, SPAR_CYCLES), 11);   // not applied, not written

  // a hidden System Parameters panel is left alone
  spar_visible = 0;
  // The 99 is a marker: it survives only if the fill does not write the field while spar_visible
  // is 0. The cycles themselves are still cut from 30 to 11.
  ASSERT_EQ(ui::set_ctrl_val(spar_panel, SPAR_CYCLES, 99), 0);
  set_cycles(30);
  init_axio_panel(0);
  EXPECT_EQ(sp_cycles(), 11u);
  EXPECT_EQ(num(spar_panel, SPAR_CYCLES), 99);
}

// With rsx_preview set, the count and the cycles are separate. The fill starts from the planted
// count of 20 and cuts it to 11 instead of taking the 3 cycles, and typing 7 changes the count
// alone.
TEST_F(AxioPanelTest, ScannerPreviewKeepsTheCycles) {
  set_cycles(3);
  rsx_preview = 1;
  series(0.0, 10.0, 20);
  ExtDev_data.focus_upper = 100.0;
  open_connected();
  EXPECT_EQ(ExtDev_data.focus_count, 11);   // the panel's own count, fitted
  EXPECT_EQ(shown(AXIO_COUNT), 11);
  type(AXIO_COUNT, 7);
  EXPECT_EQ(ExtDev_data.focus_count, 7);
  EXPECT_EQ(sp_cycles(), 3u);
  EXPECT_EQ(no_of_cycles, 3u);
  rsx_preview = 0;
}

// The answer of the link decides focus_used: 3 for a real microscope, 2 for a simulated one, and 0
// for a failure. A failure with hardware set to 0 gives 1 instead, which counts as connected for
// the controls although the error is still reported. The MTB message is added only to the generic
// text; the three known causes have fixed texts and ignore it.
TEST_F(AxioPanelTest, ConnectResultsSetTheStateAndTellWhatFailed) {
  const std::string generic = "Error|Could not connect - Error -25\n .NET error msg : bridge";
  const struct Case {
    const char* name;
    int result, hardware;
    const char* mtb;
    int16_t want_state;
    std::vector<std::string> want_popups;
  } kCases[] = {
      {"connected", 3, 1, "", 3, {}},
      {"simulated_microscope", 2, 1, "", 2,
       {"Warning|     The microscope works currently in simulation mode\n"
        "  Use Zeiss utility 'MTB Configuration' to change the mode"}},
      {"no_interface", kAxioNoInterface, 1, "", 0,
       {"Error|Could not find the .NET assembly file MTBApi.dll\n"
        "   Zeiss MTB2004 software must be installed"}},
      {"no_interface_with_message", kAxioNoInterface, 1, "gone", 0,
       {"Error|Could not find the .NET assembly file MTBApi.dll\n"
        "   Zeiss MTB2004 software must be installed"}},
      {"no_runtime", kAxioNoRuntime, 1, "", 0, {"Error|.NET Framework 2.0 must be installed"}},
      {"no_runtime_with_message", kAxioNoRuntime, 1, "gone", 0,
       {"Error|.NET Framework 2.0 must be installed"}},
      {"no_service", kAxioNoService, 1, "", 0,
       {"Error|Could not connect - Microscope is switched off or MTBApi service isn't running \n"
        "   or missing MTBApi.dll.config file - Zeiss MTB2004 software must be installed"}},
      {"no_service_with_message", kAxioNoService, 1, "gone", 0,
       {"Error|Could not connect - Microscope is switched off or MTBApi service isn't running \n"
        "   or missing MTBApi.dll.config file - Zeiss MTB2004 software must be installed"}},
      {"other_error", -25, 1, "", 0, {generic}},
      {"other_error_with_message", -25, 1, "no focus", 0, {generic + "\n MTB error msg :no focus"}},
      {"failure_without_hardware", -25, 0, "", 1, {generic}},
  };
  for (const Case& c : kCases) {
    for (const int16_t image : {0, 1}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(image);
      start_row();
      image_mode = image;
      hardware = c.hardware;
      open();
      (void)popups();
      focus_drive.connect_answers(c.result, "bridge", c.mtb);
      press(AXIO_CONNECT);
      EXPECT_EQ(popups(), c.want_popups);
      EXPECT_EQ(ExtDev_data.focus_used, c.want_state);
      // axio_used needs both a nonzero state and image mode, which is why every case is run with
      // image_mode 0 and 1.
      EXPECT_EQ(axio_used, image != 0 && c.want_state != 0 ? 1 : 0);
      const bool on = c.want_state != 0;
      EXPECT_EQ(text(axio_panel, AXIO_STATE), on ? "Connected" : "Disconnected");
      EXPECT_EQ(attr(axio_panel, AXIO_CONNECT, ui::kAttrDimmed), on ? 1 : 0);
      for (const int ctrl : {AXIO_DISCONNECT, AXIO_POSITION, AXIO_START, AXIO_STEP, AXIO_COUNT,
                             AXIO_GOTO_END, AXIO_TAKE_START})
        EXPECT_EQ(attr(axio_panel, ctrl, ui::kAttrDimmed), on ? 0 : 1) << ctrl;
      for (const int ctrl : {AXIO_BUSY_LED, AXIO_BUSY_TEXT, AXIO_LIMIT_TEXT})
        EXPECT_EQ(attr(axio_panel, ctrl, ui::kAttrVisible), on ? 1 : 0) << ctrl;
      // The note about the missing microscope belongs to state 1 alone, so neither a real nor a
      // simulated connection may show it.
      EXPECT_EQ(attr(axio_panel, AXIO_NO_MICROSCOPE, ui::kAttrVisible), c.want_state == 1 ? 1 : 0);
    }
  }
}

// Checks that disconnecting both releases the drive, with one logout and no handle left open, and
// undoes what connecting set. Image mode is on so that axio_used really is 1 beforehand and its
// return to 0 means something.
TEST_F(AxioPanelTest, DisconnectGoesBackToTheStart) {
  image_mode = 1;
  open_connected();
  ASSERT_EQ(axio_used, 1);
  press(AXIO_DISCONNECT);
  EXPECT_EQ(focus_drive.calls(Call::kLogout), 1);
  EXPECT_EQ(focus_drive->open_handles(), 0);
  EXPECT_EQ(ExtDev_data.focus_used, 0);
  EXPECT_EQ(axio_used, 0);
  EXPECT_EQ(text(axio_panel, AXIO_STATE), "Disconnected");
  EXPECT_EQ(attr(axio_panel, AXIO_CONNECT, ui::kAttrDimmed), 0);
  EXPECT_EQ(attr(axio_panel, AXIO_DISCONNECT, ui::kAttrDimmed), 1);
  EXPECT_EQ(attr(axio_panel, AXIO_BUSY_TEXT, ui::kAttrVisible), 0);
}

// The steps are relative to the position last read, and the rows build on each other: 50 + 10 =
// 60, then 60 - 10 = 50. The other two targets come from the series, 100 for the start and 100 + 4
// * 10 = 140 for the end.
TEST_F(AxioPanelTest, MovesGoToTheirTargets) {
  open_connected();
  series(100.0, 10.0, 5);
  focus_drive->place(50.0);
  ASSERT_EQ(test_axio_state(), 0);
  const struct Case {
    int ctrl;
    double want;
  } kCases[] = {
      {AXIO_STEP_UP, 60.0}, {AXIO_STEP_DOWN, 50.0}, {AXIO_GOTO_START, 100.0}, {AXIO_GOTO_END, 140.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ctrl);
    // Empties the move log so that the comparison proves exactly one move for this press.
    focus_drive->clear_log();
    press(c.ctrl);
    EXPECT_EQ(focus_drive->moves(), (std::vector<double>{c.want}));
    // Reads the reached position back. Without this poll the next step would start from the old
    // one.
    ASSERT_EQ(test_axio_state(), 0);
    EXPECT_DOUBLE_EQ(focus_pos(), c.want);
    EXPECT_DOUBLE_EQ(shown(AXIO_POSITION), c.want);
  }
  focus_drive->clear_log();
  type(AXIO_POSITION, 25.5);
  EXPECT_EQ(focus_drive->moves(), (std::vector<double>{25.5}));
  EXPECT_TRUE(popups().empty());
}

// A failed move is reported with its code and the .NET message; the MTB line appears only when
// that message is not empty.
TEST_F(AxioPanelTest, MoveErrorsShowTheLinkTexts) {
  open_connected();
  for (const char* mtb : {"", "motor stalled"}) {
    SCOPED_TRACE(mtb);
    focus_drive.fail(Call::kSetPosition, -7, "call failed", mtb);
    (void)popups();
    press(AXIO_GOTO_START);
    const std::string want = std::string("Axio Observer Error|           Error -7\n .NET error msg : call failed") +
                             (*mtb != '\0' ? std::string("\n MTB error msg :") + mtb : "");
    EXPECT_EQ(popups(), (std::vector<std::string>{want}));
  }
}

// In state 1 each move reports the device as not connected, yet its target is kept and read back
// as the position. The rows therefore depend on their order: 25.5, then 25.5 + 10 = 35.5, back to
// 25.5, then the series' start 100 and its end 100 + 2 * 10 = 120.
TEST_F(AxioPanelTest, WithoutMicroscopeEveryMoveFailsAndItsTargetIsReadBack) {
  hardware = 0;
  open_connected(-5);
  ASSERT_EQ(ExtDev_data.focus_used, 1);
  EXPECT_EQ(attr(axio_panel, AXIO_NO_MICROSCOPE, ui::kAttrVisible), 1);
  series(100.0, 10.0, 3);
  (void)popups();
  const struct Case {
    int ctrl;
    double typed, want;
  } kCases[] = {
      {AXIO_POSITION, 25.5, 25.5}, {AXIO_STEP_UP, 0.0, 35.5},     {AXIO_STEP_DOWN, 0.0, 25.5},
      {AXIO_GOTO_START, 0.0, 100.0}, {AXIO_GOTO_END, 0.0, 120.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ctrl);
    if (c.ctrl == AXIO_POSITION) {
      type(c.ctrl, c.typed);
    } else {
      press(c.ctrl);
    }
    EXPECT_EQ(popups(), (std::vector<std::string>{kNotConnected}));
    EXPECT_EQ(test_axio_state(), 0);
    EXPECT_DOUBLE_EQ(focus_pos(), c.want);
    EXPECT_DOUBLE_EQ(shown(AXIO_POSITION), c.want);
  }
}

// The poll's result is 1 only in the row that is busy with limit 0; a busy drive with another
// limit value gives 0. The rows also depend on their order, as a limit of -1 leaves the text of
// the row before in place, while 0 clears it.
TEST_F(AxioPanelTest, PollShowsOnlyChangesAndOnlyWhileShown) {
  open_connected();
  const struct Step {
    int busy, limit;
    int want_result;
    const char* busy_text;
    const char* limit_text;
  } kSteps[] = {
      {1, 0, 1, "Busy", ""},
      {1, 1, 0, "Busy", "Upper limit reached"},
      {0, 2, 0, "Ready", "Lower limit reached"},
      {1, -1, 0, "Busy", "Lower limit reached"},
      {0, 0, 0, "Ready", ""},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.busy_text);
    SCOPED_TRACE(s.limit_text);
    focus_drive->forced_busy = s.busy;
    focus_drive->forced_limit = s.limit;
    EXPECT_EQ(test_axio_state(), s.want_result);
    EXPECT_EQ(text(axio_panel, AXIO_BUSY_TEXT), s.busy_text);
    EXPECT_EQ(num(axio_panel, AXIO_BUSY_LED), s.busy);
    EXPECT_EQ(text(axio_panel, AXIO_LIMIT_TEXT), s.limit_text);
  }
  // an unchanged state writes nothing; the refresh after a fill writes everything
  ASSERT_EQ(ui::set_ctrl_val(axio_panel, AXIO_BUSY_TEXT, std::string("x")), 0);
  ASSERT_EQ(ui::set_ctrl_val(axio_panel, AXIO_LIMIT_TEXT, std::string("y")), 0);
  // The drive still stands at 0, so the 3.0 typed over the field here is no change of position for
  // the poll and has to stay until the refill.
  ASSERT_EQ(ui::set_ctrl_val(axio_panel, AXIO_POSITION, 3.0), 0);
  EXPECT_EQ(test_axio_state(), 0);
  EXPECT_EQ(text(axio_panel, AXIO_BUSY_TEXT), "x");
  EXPECT_EQ(text(axio_panel, AXIO_LIMIT_TEXT), "y");
  EXPECT_EQ(shown(AXIO_POSITION), 3.0);
  init_axio_panel(0);
  EXPECT_EQ(text(axio_panel, AXIO_BUSY_TEXT), "Ready");
  EXPECT_EQ(text(axio_panel, AXIO_LIMIT_TEXT), "");
  EXPECT_EQ(shown(AXIO_POSITION), 0.0);

  // a hidden panel keeps its texts while the state follows the drive
  press(AXIO_CLOSE);
  EXPECT_EQ(axio_visible, 0);
  EXPECT_EQ(panel_attr(axio_panel, ui::kAttrVisible), 0);
  focus_drive->forced_busy = 1;
  focus_drive->place(7.0);
  EXPECT_EQ(test_axio_state(), 1);
  EXPECT_EQ(axio_busy, 1);
  EXPECT_DOUBLE_EQ(focus_pos(), 7.0);
  EXPECT_EQ(text(axio_panel, AXIO_BUSY_TEXT), "Ready");
  EXPECT_EQ(shown(AXIO_POSITION), 0.0);
}

// What gates the poll is the panel's own state, focus_used, and not the link. The link is
// connected directly here, past the panel, so a poll that asked the link would find a busy drive.
TEST_F(AxioPanelTest, DisconnectedPollReadsNothing) {
  open();
  ASSERT_EQ(focus_drive.connect(), 3);   // the link is connected, the panel is not
  focus_drive->forced_busy = 1;
  EXPECT_EQ(test_axio_state(), 0);
  EXPECT_EQ(focus_drive.calls(Call::kIsBusy), 0);
  EXPECT_EQ(axio_busy, 0);
}

TEST_F(AxioPanelTest, FailedReadKeepsThePositionLastRead) {
  open_connected();
  focus_drive->place(42.0);
  ASSERT_EQ(test_axio_state(), 0);
  focus_drive.fail(Call::kPosition, -20, "read failed");
  // The drive moves away while its reads fail. The step up must then count from the 42 last read,
  // giving 43; using the drive's real place or a zero would give 1.
  focus_drive->place(0.0);
  EXPECT_EQ(test_axio_state(), 0);
  EXPECT_DOUBLE_EQ(focus_pos(), 42.0);
  ExtDev_data.focus_step = 1.0;
  press(AXIO_STEP_UP);
  EXPECT_EQ(focus_drive->moves(), (std::vector<double>{43.0}));
}

// A move or a disconnect on a busy drive waits until it is ready, for at most kAxioBusyWait.
// Drives busy for 1 s finish inside that time and the action follows without a question. Those
// busy for 3 s bring up the warning, where answer 1 goes ahead anyway and answer 2 cancels,
// leaving the connection as it was.
TEST_F(AxioPanelTest, BusyDriveIsAwaitedForTwoSecondsThenTheOperatorDecides) {
  const struct Case {
    const char* name;
    double busy_for;
    bool disconnect;
    int answer;            // 0 no popup expected
    bool done;
  } kCases[] = {
      {"move_after_1_s", 1.0, false, 0, true},
      {"move_cancelled", 3.0, false, 2, false},
      {"move_anyway", 3.0, false, 1, true},
      {"disconnect_after_1_s", 1.0, true, 0, true},
      {"disconnect_cancelled", 3.0, true, 2, false},
      {"disconnect_anyway", 3.0, true, 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The logout and move counts at the end are totals, so each row needs a drive without calls
    // from the row before.
    start_row();
    series(10.0, 1.0, 1);
    // The drive must already be busy while connecting, so that the panel takes over the busy
    // state. Only afterwards is the busy time set to the one under test, measured from just before
    // the press.
    focus_drive->busy_until = clock.time() + 0.5;
    open_connected();
    ASSERT_EQ(axio_busy, 1);
    focus_drive->busy_until = clock.time() + c.busy_for;
    const size_t shown_before = responder.shown().size();
    if (c.answer != 0) responder.answer(c.answer);
    const double t0 = clock.time();
    press(c.disconnect ? AXIO_DISCONNECT : AXIO_GOTO_START);
    // This local name hides the fixture's shown() for the rest of the loop body. It is the
    // responder's list of popups, compared with the size taken before the press so that earlier
    // ones do not count.
    const auto& shown = responder.shown();
    ASSERT_EQ(shown.size(), shown_before + (c.answer != 0 ? 1 : 0));
    if (c.answer != 0) {
      const ui::PopupRequest& r = shown.back();
      EXPECT_EQ(r.title, "Warning");
      EXPECT_EQ(r.text, "The microscope is in busy state");
      EXPECT_EQ(r.buttons[0], c.disconnect ? "Disconnect" : "Move");
      EXPECT_EQ(r.buttons[1], "Cancel");
      EXPECT_EQ(r.enter_button, 1);
      EXPECT_EQ(r.escape_button, 2);
      // The question must not come before the full wait has passed, nor noticeably after it; the
      // 0.1 s leaves room for the interval between two looks at the drive.
      EXPECT_GE(responder.times.back() - t0, kAxioBusyWait);
      EXPECT_LT(responder.times.back() - t0, kAxioBusyWait + 0.1);
    } else {
      EXPECT_GE(clock.time() - t0, c.busy_for);
      EXPECT_LT(clock.time() - t0, c.busy_for + 0.1);
    }
    if (c.disconnect) {
      EXPECT_EQ(focus_drive.calls(Call::kLogout), c.done ? 1 : 0);
      EXPECT_EQ(ExtDev_data.focus_used, c.done ? 0 : 3);
      EXPECT_TRUE(focus_drive->moves().empty());
    } else {
      EXPECT_EQ(focus_drive->moves().size(), c.done ? 1u : 0u);
      EXPECT_EQ(focus_drive.calls(Call::kLogout), 0);
    }
  }
}

// The typed 80 is already in the field when the operator cancels, so the field has to be written
// again with the real position of 5, although the position itself did not change.
TEST_F(AxioPanelTest, CancelledMoveShowsThePositionAgain) {
  open_connected();
  focus_drive->place(5.0);
  focus_drive->forced_busy = 1;
  ASSERT_EQ(test_axio_state(), 1);
  responder.answer(2);
  type(AXIO_POSITION, 80.0);
  EXPECT_TRUE(focus_drive->moves().empty());
  EXPECT_DOUBLE_EQ(shown(AXIO_POSITION), 5.0);
}

// A state of 3 left in the record must not count as a connection when the panel is first opened,
// so it is reset to 0. The stored place and size are used only if height and width are both
// nonzero; otherwise all four values fall back to the defaults, even a valid top and left.
TEST_F(AxioPanelTest, OpeningStartsDisconnectedWithTheGeometryOfTheFocusPart) {
  const struct Case {
    const char* name;
    qd::pnl_attr geometry;
    int scale;
    int top, left, height, width;
  } kCases[] = {
      {"stored_geometry", {200, 300, 400, 500, 1}, 0, 200, 300, 400, 500},
      {"stored_geometry_scaling", {210, 310, 410, 510, 0}, 1, 210, 310, 410, 510},
      {"no_height", {200, 300, 0, 500, 1}, 1, 120, 700, 330, 380},
      {"no_width", {200, 300, 400, 0, 1}, 0, 120, 700, 330, 380},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    ExtDev_data.focus_used = 3;
    ExtDev_data.axio_wattr = c.geometry;
    scale_on_resize = c.scale;
    open();
    EXPECT_EQ(ExtDev_data.focus_used, 0);
    EXPECT_EQ(axio_visible, 1);
    EXPECT_EQ(panel_attr(axio_panel, ui::kAttrVisible), 1);
    EXPECT_EQ(panel_attr(axio_panel, ui::kAttrTop), c.top);
    EXPECT_EQ(panel_attr(axio_panel, ui::kAttrLeft), c.left);
    EXPECT_EQ(panel_attr(axio_panel, ui::kAttrHeight), c.height);
    EXPECT_EQ(panel_attr(axio_panel, ui::kAttrWidth), c.width);
    EXPECT_EQ(panel_attr(axio_panel, ui::kAttrScaleContentsOnResize), c.scale);
    EXPECT_EQ(text(axio_panel, AXIO_STATE), "Disconnected");
  }
  // a shown panel is only brought to the front: it keeps its connection and is not refilled
  focus_drive.connect_answers(3);
  press(AXIO_CONNECT);
  // Activation is taken away first, so that finding the panel active after open() proves it was
  // brought to the front. The "x" would be replaced by "Ready" if the panel were refilled.
  ASSERT_EQ(ui::set_active_panel(0), 0);
  ASSERT_EQ(ui::set_ctrl_val(axio_panel, AXIO_BUSY_TEXT, std::string("x")), 0);
  open();
  EXPECT_EQ(ExtDev_data.focus_used, 3);
  EXPECT_EQ(ui::get_active_panel(), axio_panel);
  EXPECT_EQ(text(axio_panel, AXIO_BUSY_TEXT), "x");
  // a hidden one is filled and shown again, still connected
  press(AXIO_CLOSE);
  open();
  EXPECT_EQ(ExtDev_data.focus_used, 3);
  EXPECT_EQ(text(axio_panel, AXIO_BUSY_TEXT), "Ready");
}

// Calls the callback itself rather than open(), which asserts that the panel exists. An empty
// panel directory makes the load fail, and the failure must leave axio_panel negative,
// axio_visible at 0 and a single popup.
TEST_F(AxioPanelTest, PanelThatCannotBeLoadedIsReported) {
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  errmsg_to_screen = 1;
  InitAxioCallback(0, 0, nullptr, 0);
  EXPECT_LT(axio_panel, 0);
  EXPECT_EQ(axio_visible, 0);
  const auto shown = popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Cannot load panel AXIO"), std::string::npos) << shown[0];
}

TEST_F(AxioPanelTest, GotFocusRefillsThePanel) {
  open_connected();
  ASSERT_EQ(ui::set_ctrl_val(axio_panel, AXIO_BUSY_TEXT, std::string("x")), 0);
  // Focus goes elsewhere first, so the next call is a real gain of focus for the panel and
  // triggers the refill that replaces the marker.
  ASSERT_EQ(ui::operate_focus(0), 0);
  ASSERT_EQ(ui::operate_focus(axio_panel), 0);
  EXPECT_EQ(text(axio_panel, AXIO_BUSY_TEXT), "Ready");
}

// Checks the link from menu item to callback name and then from that name to the function:
// operating each item has to end with its panel loaded and marked visible.
TEST_F(AxioPanelTest, MenuCommandsOpenTheDevicePanels) {
  register_main_panel_callbacks();   // every name the menu bar binds
  const int main = ui::new_panel(0, "Main", 0, 0, 300, 400);
  const int bar = ui::load_menu_bar(main, kMeasPanelFile, MEASBAR);
  ASSERT_GT(bar, 0);
  std::string name;
  ASSERT_EQ(ui::get_menu_bar_attr(bar, MEASBAR_PARAMETERS_AXIO, ui::kMenuCallbackName, &name), 0);
  EXPECT_EQ(name, "InitAxioCallback");
  ASSERT_EQ(ui::get_menu_bar_attr(bar, MEASBAR_PARAMETERS_SDEL, ui::kMenuCallbackName, &name), 0);
  EXPECT_EQ(name, "InitSdelCallback");
  ASSERT_EQ(ui::operate_menu(bar, MEASBAR_PARAMETERS_AXIO), 0);
  EXPECT_GT(axio_panel, 0);
  EXPECT_EQ(axio_visible, 1);
  ASSERT_EQ(ui::operate_menu(bar, MEASBAR_PARAMETERS_SDEL), 0);
  EXPECT_GT(sdel_panel, 0);
  EXPECT_EQ(sdel_visible, 1);
}

// Filling in the defaults also clears the delay globals outside the passed record. They are set to
// nonzero values beforehand, because zeros afterwards would otherwise prove nothing.
TEST_F(AxioPanelTest, DefaultsOfTheExternalDeviceRecord) {
  ExtDevParams r{};
  no_of_sdel = 2;
  no_of_sdel_used = 1;
  sdel_dev[1].state = 4;
  default_ext_dev_data(&r);
  EXPECT_EQ(r.focus_length, 80);
  EXPECT_EQ(r.sdel_length, 62);
  const double lower = r.focus_lower, upper = r.focus_upper;
  EXPECT_EQ(lower, -14000.0);
  EXPECT_EQ(upper, 14000.0);
  EXPECT_EQ(no_of_sdel, 0);
  EXPECT_EQ(no_of_sdel_used, 0);
  EXPECT_EQ(sdel_dev[1].state, 0);
}

}  // namespace
}  // namespace panels_test
