// The measurement start: every refusal (its message, buttons, and that nothing was started or
// locked), the questions that let the start go on, a fresh start, a continuation, the rollback
// when the run status cannot be entered, and the cycle-file warning's names.
#include "app/measure/measurement_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/moments.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/analysis/photon_state.h"
#include "app/display/traces.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/flow_files.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "app/panels/evt_inputs.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "app/shell/status_line.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Runs StartCallback against simulated modules, a scripted user and a replaceable disk query, and
// checks what a start leaves behind. Each case sets the program's globals and parameter sets,
// queues the answers, calls the callback and then looks at the popups shown, the run status and
// the lock on the System Parameters panel. A refused start has to leave the program idle and
// unlocked, a successful one running and locked. Answers must be queued before the call, because
// popups are answered while it runs. Tables that need the state after load build a FreshProgram
// per row and call start_case again.
long long g_free_bytes = 0;
// Stands in for the platform's disk query: it reports success with a fixed total of 1 TB and
// whatever the test put into g_free_bytes.
int fake_disk_space(const char*, long long* total, long long* free_bytes) {
  *total = 1LL << 40;
  *free_bytes = g_free_bytes;
  return 0;
}
int failing_disk_space(const char*, long long*, long long*) { return -1; }

// Fixture of all start tests. start_case can run several times within one test, so it has to undo
// what an earlier row left in the user interface and in the folder, not only in the program's
// globals.
class Start : public MeasureTest {
 public:  // the rows of the refusal table set the fixture up through these
  // A fresh popup log and script, an empty folder, the disk's own free space, simulated
  // TPX-112 modules with slot 0 in use, and the main and System Parameters panels.
  void start_case() override {
    // The base part comes first: it attaches the library and creates the parameter sets that the
    // steps below and set_sys need.
    MeasureTest::start_case();
    ui::reset();
    // A new responder drops the popups recorded and the answers left by the row before, so the
    // counts in a row are its own.
    responder_ = ui::ScriptedResponder();
    ui::set_responder(&responder_);
    (void)plat::fs::set_disk_space_fn(nullptr);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    // A data file left by an earlier row would bring up an overwrite question in the next one.
    // This has to come before modules, which writes its configuration file into the same folder.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(e.path());
    errmsg_to_screen = 0;
    modules(112);
    meas_panel = ui::new_panel(0, "Measurement", 0, 0, 700, 1000);
    spar_panel = ui::new_panel(0, "System Parameters", 0, 0, 300, 300);
    // Serves as the probe for the lock: locked() reads the input mode of this one control.
    spar_ctrl_ = ui::new_ctrl(spar_panel, ui::ControlType::kNumeric, "a", 10, 10);
    spar_visible = 1;
    mod_active = {1, 0, 0, 0};
    no_of_active_tpx = 1;
    // A defined position, so that only the row that sets MTR_UNKNOWN_POSITION is refused for it.
    motor_.position = 0;
  }
  void TearDown() override {
    (void)plat::fs::set_disk_space_fn(nullptr);
    // The user interface holds a pointer to the responder_ member, so it must let go before the
    // fixture is destroyed.
    ui::set_responder(nullptr);
    ui::reset();
    MeasureTest::TearDown();
  }
  static void set_sys(int id, int value) {
    parameter_value v{};
    v.i = value;
    ASSERT_EQ(set_parameter(syst_params, static_cast<int16_t>(id), v), 0);
  }
  // Simulated modules of `type` in all slots, slot 0 active: the start arms them.
  void modules(int16_t type) {
    // simulate initialises the library again, so the simulation started before, for instance the
    // default one of type 112, is closed first.
    tpx::close();
    simulate(type, true);
  }
  bool locked() const {
    // Starts at a value that is neither locked nor unlocked, so a failed query is not taken for a
    // lock.
    int mode = -1;
    EXPECT_EQ(ui::get_input_mode(spar_panel, spar_ctrl_, &mode), 0);
    return mode == 0;
  }
  // Both are needed: the rollback test has STAT_RUN without a measurement in progress.
  bool started() const { return system_status == STAT_RUN && measure_in_progress == 1; }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  // Autosave of data files in a histogram mode, one file per cycle (1) or one for all.
  void data_autosave(int mode, uint32_t cycles, const std::string& base) {
    incr_page_address = 1;
    set_sys(SP_ASAVE, mode);
    no_of_cycles = cycles;
    base_spec_fname = base;
  }
  void fifo_with_photon_files() {
    fifo_mode = 1;
    // Selections with 0x10 or 0x20 set turn the photon files off; 0 keeps them on, and with them
    // the check of the free disk space.
    set_sys(SP_ASAVE, 0);
    base_spec_fname = path("run.wfx");
  }

  ui::ScriptedResponder responder_;
  ReportRecorder reports_;
  int spar_ctrl_ = 0;
  // step_motor is only a pointer to this record, so the fixture owns it and keeps it alive during
  // the start.
  MTRmotordata motor_{};
};

// One refused start: how to bring it about, which buttons the user presses, and the one popup
// expected. Answers are button numbers counted from 1, in the order of the popups.
struct Refusal {
  const char* name;
  std::function<void(Start*)> setup;
  std::vector<int> answers;
  ui::PopupKind kind;
  std::string text;
  std::vector<std::string> buttons;  // generic popups
  // Compared for generic popups only, so message rows put 0. An escape button of 0 means none, as
  // in the stepping device's popup with its single "Continue".
  int focus, enter, escape;
};

// The texts are compared as a whole, so line breaks and the padding of the second line count too.
const char* const kRefOne =
    "Cannot start - Reference channel not defined or not active\n"
    "                ( in 'Inputs Configuration' Window )";
const char* const kRefM2 =
    "Cannot start - Reference channel on module M2 not defined or not active\n"
    "                ( in 'Inputs Configuration' Window )";
const char* const kClkOne =
    "Cannot start - Scan clock(s) channels not defined or not active\n"
    "                ( in 'Inputs Configuration' Window )";
const char* const kTdcOne =
    "Cannot start - All Scan clocks are not in the same TDC\n"
    "     ( change it in 'Inputs Configuration' Window )";
const char* const kTdcM1 =
    "Cannot start - All Scan clocks ( module M1 ) are not in the same TDC\n"
    "           ( change it in 'Inputs Configuration' Window )";
std::string traces_text(const char* a, const char* b, const char* c) {
  // With both kinds named, b joins them: "PS FLIM", " and ", "MCS FLIM". For one kind the other
  // two arguments are empty and the spacing stays right.
  return std::string("Cannot calculate all traces :    ") + a + b + c +
         " switched off\n   ( change it in 'System Parameters->Select & configure histograms' "
         "Window )";
}

void store(parameter_set* set, int16_t id, int32_t v) {
  // The module sets of slots 1 to 3 exist only after create_module_sets, so a helper called too
  // early ends here and not in set_parameter.
  ASSERT_NE(set, nullptr);
  parameter_value p{};
  p.i = v;
  ASSERT_EQ(set_parameter(set, id, p), 0) << id;
}

// Sets up an EVT image measurement with its clocks on the channels in clk, where -1 leaves a clock
// out; the third entry is the pixel clock. set_sys(SP_PIX_CLK, 1) has to be added for that one to
// be required.
void evt_image(Start* t, std::array<int16_t, 3> clk) {
  t->modules(136);
  evt_mode = 0x20;
  fifo_mode = 1;
  fifo_image_mode = 1;
  // the clocks as the input configuration holds them (both TDCs on their TTL inputs, except a
  // clock on a CFD input of the second); the start derives the clock channels from it
  std::array<uint32_t, 2> words = {0, 0};
  int32_t det = 6;
  for (size_t k = 0; k < clk.size(); ++k) {
    if (clk[k] < 0) continue;
    const evt_input in = evt_input_of(clk[k]);
    // Each input has three bits in its TDC's word, and the clocks have the codes 2, 3 and 4. The
    // first clock on input index 1 thus gives 2 << 3 = 16.
    words[size_t(in.tdc)] |= uint32_t(k + 2) << (3 * in.index);
    // det starts with bits 1 and 2 set, one per TDC for its TTL inputs; a clock on a CFD input
    // clears the bit of its own TDC.
    if (!in.ttl) det &= in.tdc == 0 ? ~2 : ~4;
  }
  store(syst_params, SP_DET_TYP, static_cast<int32_t>(det));
  store(mod_par[0], MP_CH_F1, static_cast<int32_t>(words[0]));
  store(mod_par[0], MP_CH_F2, static_cast<int32_t>(words[1]));
}
// Copies the inputs of slot 0, so it must follow evt_image. With both modules set alike, the first
// one is reported and the text names M1.
void two_modules() {
  create_module_sets();
  mod_active = {1, 1, 0, 0};
  no_of_active_tpx = 2;
  for (int16_t id : {MP_CH_F1, MP_CH_F2, MP_CH_EN}) store(mod_par[1], id, read_parameter(mod_par[0], id).i);
}
// Multiscaler mode with a reference on TTL input index 1 of the first TDC of every module in
// use, enabled on the modules `enabled`.
void multiscaler_reference(std::initializer_list<int> enabled) {
  create_module_sets();
  // Only the program's globals say EVT here; the simulated modules stay those of start_case.
  evt_module = 136;
  evt_mode = 0x80;
  store(syst_params, SP_DET_TYP, 6);
  for (int m = 0; m < 2; ++m) {
    // Code 1 in the three bits of input index 1. Both modules get the same reference, so the
    // enable mask alone decides which of them lacks it: {0} with two active modules leaves M2
    // without one.
    store(mod_par[size_t(m)], MP_CH_F1, 1 << 3);
    store(mod_par[size_t(m)], MP_CH_EN, 0);
  }
  for (int m : enabled) store(mod_par[size_t(m)], MP_CH_EN, 0x3FF3FF);
}
// all includes the MCS traces: 3 and 1 mean two PS FLIM traces and one MCS FLIM trace, so both
// kinds are named, while 1 and 1 leave only MCS FLIM.
void flim_image(int all, int mcs) {
  fifo_mode = 1;
  fifo_image_mode = 1;
  no_of_active_3dtraces = all;
  no_of_active_mcs_3dtraces = mcs;
  MIMGpar.mcs_image_on = 0;
  HSTpar[kHstFcs].enable = 0;
}

TEST_F(Start, Refusals) {
  const std::vector<std::string> kContinueCancel = {"Continue", "Cancel"};
  const std::vector<Refusal> cases = {
      {"reference_channel_one_module", [](Start*) { multiscaler_reference({}); }, {},
       ui::PopupKind::kMessage, kRefOne, {}, 0, 0, 0},
      {"reference_channel_second_module",
       [](Start*) {
         multiscaler_reference({0});
         mod_active = {1, 1, 0, 0};
         no_of_active_tpx = 2;
       },
       {}, ui::PopupKind::kMessage, kRefM2, {}, 0, 0, 0},
      {"line_clock_missing", [](Start* t) { evt_image(t, {3, -1, -1}); }, {},
       ui::PopupKind::kMessage, kClkOne, {}, 0, 0, 0},
      {"pixel_clock_missing_when_on",
       [](Start* t) {
         evt_image(t, {13, 12, -1});
         set_sys(SP_PIX_CLK, 1);
       },
       {}, ui::PopupKind::kMessage, kClkOne, {}, 0, 0, 0},
      {"clocks_on_3_and_12", [](Start* t) { evt_image(t, {3, 12, -1}); }, {},
       ui::PopupKind::kMessage, kTdcOne, {}, 0, 0, 0},
      {"clocks_on_3_and_12_two_modules",
       [](Start* t) {
         evt_image(t, {3, 12, -1});
         two_modules();
       },
       {}, ui::PopupKind::kMessage, kTdcM1, {}, 0, 0, 0},
      {"pixel_clock_on_4_beside_13_and_12",
       [](Start* t) {
         evt_image(t, {13, 12, 4});
         set_sys(SP_PIX_CLK, 1);
       },
       {}, ui::PopupKind::kMessage, kTdcOne, {}, 0, 0, 0},
      {"ps_flim_off_cancel", [](Start*) { flim_image(1, 0); }, {2}, ui::PopupKind::kGeneric,
       traces_text("PS FLIM", "", ""), kContinueCancel, 2, 2, 2},
      {"mcs_flim_off_cancel", [](Start*) { flim_image(1, 1); }, {2}, ui::PopupKind::kGeneric,
       traces_text("", "", "MCS FLIM"), kContinueCancel, 2, 2, 2},
      {"both_off_cancel", [](Start*) { flim_image(3, 1); }, {2}, ui::PopupKind::kGeneric,
       traces_text("PS FLIM", " and ", "MCS FLIM"), kContinueCancel, 2, 2, 2},
      {"stepping_position_undefined",
       [](Start* t) {
         stepping_used = 1;
         use_monochr = 1;
         t->motor_.position = MTR_UNKNOWN_POSITION;
         step_motor = &t->motor_;
       },
       {1}, ui::PopupKind::kGeneric,
       "Cannot start - current position of the stepping device is not defined", {"Continue"},
       1, 1, 0},
      {"disk_space_cancel",
       [](Start* t) {
         t->fifo_with_photon_files();
         disk_space_limited = 1;
         disk_limit = 10u << 20;
         g_free_bytes = 5LL << 20;
         (void)plat::fs::set_disk_space_fn(fake_disk_space);
       },
       {3}, ui::PopupKind::kGeneric, "", {"Yes", "No", "Cancel"}, 3, 3, 3},
      {"file_not_writable",
       [](Start*) { /* below: names a folder that does not exist */ }, {},
       ui::PopupKind::kMessage, "", {}, 0, 0, 0},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the program back to the state after load, which also undoes SetUp, so start_case has
    // to follow. Otherwise the modes and parameters of one row would lead the next one into a
    // different refusal.
    FreshProgram fresh_row;
    start_case();
    // Set to a channel number in advance; the reference rows must still be refused, on the
    // strength of the inputs and enable masks that multiscaler_reference stores.
    FCSmod[0].tcspc_ref_chan = 0;
    c.setup(this);
    std::string text = c.text;
    // These two texts depend on a path or on the test folder, which is known only at run time, so
    // they are completed here.
    if (std::string(c.name) == "file_not_writable") {
      // Selection 2 with a single cycle uses the base name unchanged, so the message shows the
      // path without a cycle number.
      data_autosave(2, 1, "/no_such_folder_qd/meas.wfx");
      text = "File /no_such_folder_qd/meas.wfx cannot be opened for writing";
    }
    if (std::string(c.name) == "disk_space_cancel") {
      text = "System reports only 5.00 MB free on '" + dir_.path() +
             "/' drive\n       Adjust used disk space ? ";
    }
    for (int a : c.answers) responder_.answer(a);
    StartCallback(meas_bar, 72, nullptr, meas_panel);
    EXPECT_EQ(system_status, STAT_IDLE);
    EXPECT_EQ(measure_in_progress, 0);
    EXPECT_FALSE(locked());
    // Stops the test unless there is exactly one popup: the lines below read the first entry, and
    // a second popup would mean that the start went on after the refusal.
    ASSERT_EQ(responder_.shown().size(), 1u);
    const ui::PopupRequest& r = responder_.shown()[0];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.title, "Warning");
    EXPECT_EQ(r.text, text);
    if (c.kind == ui::PopupKind::kGeneric) {
      EXPECT_EQ(r.buttons, c.buttons);
      EXPECT_EQ(r.focus_button, c.focus);
      EXPECT_EQ(r.enter_button, c.enter);
      EXPECT_EQ(r.escape_button, c.escape);
    }
    // An answer left over would mean that the start ended before it asked the expected question.
    EXPECT_EQ(responder_.pending_answers(), 0u);
  }
}

TEST_F(Start, ClocksOnTheSecondTdcAreAccepted) {
  // The same pair as in the refused pixel clock rows, but without a third clock: 13 and 12 lie in
  // one TDC, whereas 3 and 12 do not.
  evt_image(this, {13, 12, -1});
  set_sys(SP_ASAVE, 0x20);  // no photon files
  StartCallback(0, 72, nullptr, 0);
  EXPECT_TRUE(responder_.shown().empty());
  EXPECT_TRUE(started());
}

TEST_F(Start, ASecondStartDuringARunDoesNothing) {
  measure_in_progress = 1;
  system_status = STAT_RUN;
  evt_module = 136;
  evt_mode = 0x80;
  // Multiscaler mode without a reference channel would be refused with a message. No popup
  // therefore shows that a running measurement ends the call before the other checks.
  FCSmod[0].tcspc_ref_chan = -1;
  StartCallback(0, 72, nullptr, 0);
  EXPECT_TRUE(responder_.shown().empty());
  EXPECT_FALSE(locked());
}

TEST_F(Start, FlimTracesContinueGoesOn) {
  flim_image(1, 1);
  set_sys(SP_ASAVE, 0x20);
  responder_.answer(1);
  StartCallback(0, 72, nullptr, 0);
  EXPECT_TRUE(started());
  // The image mode leaves 2 here, the plain FIFO start further down leaves 1.
  EXPECT_EQ(was_fifo_meas, 2);
}

TEST_F(Start, SwarnPanelThatCannotBeLoadedEndsTheStart) {
  // One file per cycle over 12 cycles is what brings up the warning panel, so the failure to load
  // it is reached.
  data_autosave(1, 12, path("meas.wfx"));
  ui::set_panel_dir(dir_.path());  // no panel files there
  StartCallback(0, 72, nullptr, 0);
  EXPECT_EQ(reports_.ids(), std::vector<std::string>{"LOAD_PANEL"});
  ASSERT_FALSE(reports_.reports.empty());
  EXPECT_EQ(reports_.reports[0].args, std::vector<std::string>{"SWARN"});
  EXPECT_EQ(system_status, STAT_IDLE);
  EXPECT_FALSE(locked());
}

TEST_F(Start, CycleFileWarningNamesTheFirstAndLastFile) {
  for (int button : {SWARN_START, SWARN_CANCEL}) {
    SCOPED_TRACE(button);
    FreshProgram fresh_row;
    start_case();
    data_autosave(1, 12, path("meas.wfx"));
    no_of_steps = 4;
    std::string first, last, steps;
    // Runs while the panel is open. The fields have to be read here, before the button is pressed,
    // because the panel is gone when StartCallback returns.
    responder_.act([&] {
      const int p = ui::top_popup();
      ASSERT_GT(p, 0);
      (void)ui::get_ctrl_val(p, SWARN_FIRST, &first);
      (void)ui::get_ctrl_val(p, SWARN_LAST, &last);
      (void)ui::get_ctrl_val(p, SWARN_STEPS, &steps);
      (void)ui::operate_commit(p, button);
    });
    StartCallback(0, 72, nullptr, 0);
    EXPECT_EQ(last, path("meas_c12.wfx"));
    EXPECT_EQ(first, path("meas_c01.wfx"));
    EXPECT_EQ(steps, "4");
    // The last file's name is needed for display only; whichever button is pressed, the prepared
    // name must be that of cycle 1, or the run would save its first cycle under c12.
    EXPECT_EQ(spec_filename, path("meas_c01.wfx"));
    EXPECT_EQ(ui::top_popup(), 0);  // the panel is discarded on every path
    EXPECT_EQ(started(), button == SWARN_START);
    EXPECT_EQ(locked(), button == SWARN_START);
  }
}

TEST_F(Start, ForcedStartSkipsTheCycleWarningAndTheQuestions) {
  data_autosave(1, 12, path("meas.wfx"));
  // An old file within the range c01 to c12, so that both the cycle warning and the overwrite
  // question would have a reason to appear.
  qd_test::write_bytes(path("meas_c03.wfx"), "old");
  force_start = 1;
  StartCallback(0, 72, nullptr, 0);
  EXPECT_TRUE(responder_.shown().empty());
  EXPECT_TRUE(started());
  EXPECT_EQ(force_start, 0);  // for one start only
}

TEST_F(Start, ProtectedSetupIsRefusedAlsoOnAForcedStart) {
  for (int forced : {0, 1}) {
    SCOPED_TRACE(forced);
    FreshProgram fresh_row;
    start_case();
    pdata_dir = dir_.path() + "/";
    default_setdir = pdata_dir + "defaultsetups";
    // start_case has emptied the test folder, so the setup folder is created anew for each row.
    std::filesystem::create_directories(default_setdir);
    data_autosave(2, 1, default_setdir + "/meas.wfx");
    qd_test::write_bytes(default_setdir + "/meas.wfx", "setup");
    force_start = forced;
    StartCallback(0, 72, nullptr, 0);
    EXPECT_EQ(system_status, STAT_IDLE);
    EXPECT_FALSE(locked());
    ASSERT_EQ(responder_.shown().size(), 1u);
    EXPECT_NE(responder_.shown()[0].text.find("can't be overwritten"), std::string::npos);
  }
}

TEST_F(Start, LittleDiskSpace) {
  struct Case {
    const char* name;
    long long free_bytes;
    bool query_fails;
    std::vector<int> answers;
    // SP_DLIM counts in KB while the free space is in bytes. (5 << 20) + 3000 bytes are 5120 KB
    // and 2.9 KB more, rounded down to 5122, so the new limit never exceeds what is free.
    int want_dlim_kb;   // SP_DLIM afterwards, -1 unchanged
    size_t questions;
  };
  const std::vector<Case> cases = {
      {"yes_takes_the_free_space", (5LL << 20) + 3000, false, {1}, 5 * 1024 + 2, 1},
      {"no_goes_on_unchanged", 5LL << 20, false, {2}, -1, 1},
      {"zero_free_never_asks", 0, false, {}, -1, 0},
      {"enough_space", 20LL << 20, false, {}, -1, 0},
      {"failed_query_skips_the_check", 0, true, {}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    fifo_with_photon_files();
    disk_space_limited = 1;
    // A limit of 10 MB: 5 MB free raises the question and 20 MB does not.
    disk_limit = 10u << 20;
    g_free_bytes = c.free_bytes;
    (void)plat::fs::set_disk_space_fn(c.query_fails ? failing_disk_space : fake_disk_space);
    // Read after start_case has built the parameter sets and before the start, which may change
    // the value.
    const int before = read_parameter(syst_params, SP_DLIM).i;
    for (int a : c.answers) responder_.answer(a);
    StartCallback(0, 72, nullptr, 0);
    EXPECT_TRUE(started());
    EXPECT_EQ(responder_.shown().size(), c.questions);
    EXPECT_EQ(read_parameter(syst_params, SP_DLIM).i,
              c.want_dlim_kb < 0 ? before : c.want_dlim_kb);
  }
}

TEST_F(Start, FreshFifoStart) {
  fifo_mode = 1;
  set_sys(SP_ASAVE, 0x10);  // no photon files
  // Left over from a stopped measurement; a fresh start has to clear it, or the new run would
  // begin as already stopped.
  user_break = 2;
  moments_mode = 1;
  used_m0[0][0] = 7;
  StartCallback(0, 72, nullptr, 0);
  EXPECT_TRUE(started());
  EXPECT_TRUE(locked());
  EXPECT_EQ(user_break, 0);
  EXPECT_EQ(fifo_autosave, 0);
  // The photon buffers are needed even though fifo_autosave is 0 and no photon file is written.
  EXPECT_NE(phot_buf[0], nullptr);
  EXPECT_EQ(used_m0[0][0], 0);  // a fresh start clears the moment histories
  EXPECT_EQ(was_fifo_meas, 1);
  EXPECT_EQ(measure_data_available, 1);
  EXPECT_EQ(was_ready, 0);
  EXPECT_EQ(mled_color[0], 0xFF00);  // the active module's LED lights green
  EXPECT_EQ(led_color[0], 0xFF00);
  EXPECT_EQ(led_color[1], 0);
}

// A start resets the MCS window to its first 1000 bins, when MCS runs outside the image mode.
class McsStart : public Start, public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(McsStart, WindowStartsAtItsFirst1000Bins) {
  const auto [mcs, image] = GetParam();
  fifo_mode = 1;
  fifo_image_mode = image;
  set_sys(SP_ASAVE, 0x30);  // no photon files
  HSTpar[kHstMcs].enable = mcs;
  // 1000 bins of 2 ms make 2.0 s, the upper end expected after a reset; the lower end of 0.002 s
  // is one bin.
  HSTpar[kHstMcs].time_par = 2.0f;  // ms
  ext_slide& sl = hst_hslide[kHstMcs];
  sl.full_min = 0.002;
  // Neither 50.0 nor 10.0 can come out of a reset, so the checks tell a reset window from an
  // untouched one.
  sl.full_max = sl.upper = 50.0;
  sl.lower = 10.0;
  StartCallback(0, 72, nullptr, 0);
  ASSERT_TRUE(started());
  const bool reset = mcs != 0 && image == 0;
  EXPECT_DOUBLE_EQ(sl.full_max, reset ? 2.0 : 50.0);
  EXPECT_DOUBLE_EQ(sl.upper, sl.full_max);
  EXPECT_DOUBLE_EQ(sl.lower, reset ? 0.002 : 10.0);
}
INSTANTIATE_TEST_SUITE_P(McsOnAndModes, McsStart, testing::Values(std::tuple{1, 0}, std::tuple{0, 0}, std::tuple{1, 1}));

TEST_F(Start, ContinuationAsksNoOverwriteQuestionAndKeepsMomentHistories) {
  data_autosave(2, 1, path("meas.wfx"));
  // Called to learn the name that the start will use, so that a file of just that name can be put
  // there.
  prepare_spec_filename(-1, 1);
  qd_test::write_bytes(spec_filename, "old");
  system_status = STAT_BREAK;  // interrupted: the run goes on where it was broken off
  // The interrupted run is given the mode now selected, as one that is continued without a change
  // of mode.
  measure_mode = static_cast<int16_t>(meas_mode);
  user_break = 1;
  moments_mode = 1;
  used_m0[0][0] = 7;
  StartCallback(0, 72, nullptr, 0);
  EXPECT_TRUE(responder_.shown().empty());
  EXPECT_TRUE(started());
  // A fresh start sets this count to 0; here the 7 must survive, since the histories go on with
  // the run.
  EXPECT_EQ(used_m0[0][0], 7);
  EXPECT_EQ(user, 1);
}

// The counterpart of the continuation: the same file and settings, but an idle program, so the
// question appears and Cancel ends the start.
TEST_F(Start, FreshStartAsksAboutAnExistingDataFile) {
  data_autosave(2, 1, path("meas.wfx"));
  prepare_spec_filename(-1, 1);
  qd_test::write_bytes(spec_filename, "old");
  responder_.answer(2);  // Cancel
  StartCallback(0, 72, nullptr, 0);
  ASSERT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(responder_.shown()[0].text, "File  " + path("meas.wfx") + " exists");
  EXPECT_EQ(system_status, STAT_IDLE);
  EXPECT_FALSE(locked());
}

TEST_F(Start, RollbackWhenTheRunStatusCannotBeEntered) {
  fifo_mode = 1;
  set_sys(SP_ASAVE, 0x10);
  // measure_in_progress stays 0, so the start is not turned away as a second one. It gets as far
  // as entering the status, after the lock and the buffers, and has to take both back.
  system_status = STAT_RUN;  // entering 200 again fails
  StartCallback(0, 72, nullptr, 0);
  EXPECT_EQ(measure_in_progress, 0);
  EXPECT_FALSE(locked());
  EXPECT_EQ(phot_buf[0], nullptr);
  // The size has to go back to 0 together with the pointer, so that nothing takes the freed buffer
  // for one still allocated.
  EXPECT_EQ(phot_buf_size, 0u);
}

}  // namespace
}  // namespace tpxm_test
