/*
 * Plays small generated XSVF streams through the firmware update of an EVT module, on virtual
 * hardware and in simulation. A stream is written to a file in the test's folder and handed to
 * update_evt_firmware or, with log header and dialog around it, to update_firmware; the result
 * code is then compared with the recorded register writes, scans, popups and log. Tests that
 * depend on time install a clock that moves only through waits, open popups and the tests
 * themselves. The update works on program globals, so each case resets them at its end, before the
 * library goes.
 */
#include "app/shell/evt_firmware.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/shell/progress_dialog.h"
#include "platform/fs/fs_fault.h"
#include "app/shell/firmware_services.h"
#include "app/shell/program_start.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/platform/jtag/xsvf_builder.h"
#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/evt_jtag.h"

namespace {

using jtag_test::Xsvf;
namespace jtag = plat::jtag;

// A clock that records every wait; a hook may act on a wait (an operator pressing Cancel).
struct Waits {
  double now = 1000.0;
  std::vector<double> sleeps;
  // Called with the length of the wait after the clock has moved, so a hook sees the time at which
  // the wait ends.
  void (*on_sleep)(double) = nullptr;
} g_waits;

// The functions of this backend capture nothing, so what they record has to be in the global
// g_waits.
const plat::clock::Backend kRecordingClock{
    .name = "recording",
    .now = [] { return g_waits.now; },
    .sleep =
        [](double s) {
          g_waits.sleeps.push_back(s);
          // No real time passes: a wait just moves the clock. A wait of 0 or less is recorded but
          // does not turn the clock back.
          if (s > 0) g_waits.now += s;
          if (g_waits.on_sleep != nullptr) g_waits.on_sleep(s);
        },
    .today = [] { return plat::clock::Date{2024, 3, 3}; },
    .local_time = [] { return plat::clock::LocalTime{{2024, 3, 3}, 12, 0, 0}; },
};

// The IDCODE of the configuration memory, read and compared.
Xsvf idcode_stream(uint32_t expected = tpx::kEvtTapIdcode) {
  Xsvf x;
  // The closing XCOMPLETE is a single byte at the end; other tests remove it with pop_back, append
  // more commands and complete the stream again.
  x.sir(tpx::kEvtTapIrBits, tpx::kEvtTapIdcodeInstruction).sdr_size(32).sdr_tdo(0, expected)
      .complete();
  return x;
}

// A popup stays open for popup_seconds.
struct FrameResponder : plat::ui::ScriptedResponder {
  double popup_seconds = 0;
  plat::ui::PopupAnswer popup(const plat::ui::PopupRequest& r) override {
    // The time passes before the answer is given, as if the operator had thought for that long.
    g_waits.now += popup_seconds;
    return ScriptedResponder::popup(r);
  }
};

class EvtFirmware : public tpx_test::HwTest {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    HwTest::SetUp();
    start_case();
  }
  void TearDown() override {
    end_case();
    HwTest::TearDown();
  }
  // A row of a table starts here: the previous row's program state, log, popups and modules
  // gone, an empty bus.
  void start_row() {
    // The program's state is reset before the library is taken down, in the same order as at the
    // end of a test.
    end_case();
    HwTest::TearDown();
    HwTest::SetUp();
    start_case();
  }
  void start_case() {
    responder_ = FrameResponder{};
    plat::ui::set_responder(&responder_);
    g_waits = Waits{};
    log_path_ = dir_.file("xsvf_log.txt");
    tpxm::logfile = std::fopen(log_path_.c_str(), "ab");
    ASSERT_NE(tpxm::logfile, nullptr);
  }
  void end_case() {
    plat::ui::set_responder(nullptr);
    // Without record_waits this is the backend found when the fixture was built, so setting it
    // changes nothing.
    plat::clock::set_backend(previous_clock_);
    if (tpxm::logfile != nullptr) std::fclose(tpxm::logfile);
    tpxm::logfile = nullptr;  // the test's file
    tpxm::program_state_reset();  // the program's tasks end before the library goes
  }
  // An EVT-121 on the bus, taken in hardware mode.
  tpx_sim::VirtualModule hardware_evt(const std::string& type_text = "") {
    tpx_sim::ModuleSpec s;
    s.type = 121;
    s.bus = 3;
    s.slot = 4;
    s.version = 0x106;
    s.type_text = type_text;
    tpx_sim::VirtualModule m = tpx_sim::add_module(s);
    attach();
    EXPECT_EQ(init_hardware(), 0);
    // Clearing the register record here and the bus log below drops the traffic of the
    // initialisation, which leaves the tests just the accesses of the update.
    m.jtag->clear_writes();
    plat::pci::sim::clear_log();
    return m;
  }
  void simulated_evt() {
    attach();
    ASSERT_EQ(init_with("SIMULATION = 121\r\n"), 0);
  }
  std::string stream_file(const Xsvf& x, const std::string& name = "fw.xsvf") {
    const std::string path = dir_.file(name);
    // Built from the byte range, so that zero bytes in the stream do not end the file early.
    qd_test::write_bytes(path, std::string(x.bytes.begin(), x.bytes.end()));
    return path;
  }
  void record_waits() {
    // To be called once in a case: a second call would keep the recording clock itself as the one
    // to restore.
    previous_clock_ = plat::clock::set_backend(&kRecordingClock);
  }
  std::string log() {
    // The log is read by its name, so buffered text must be written out first. Once the frame has
    // closed its log, logfile is null, and fflush then flushes the open output streams instead.
    std::fflush(tpxm::logfile);
    return qd_test::read_bytes(log_path_);
  }
  static std::vector<uint32_t> cntrl_writes() {
    std::vector<uint32_t> v;
    for (const auto& op : plat::pci::sim::ops(plat::pci::sim::OpKind::kSpaceWrite))
      if (op.space == 0 && op.addr == 0x6C) v.push_back(op.value);
    return v;
  }

  // The frame opens its own log in the data directory.
  void use_frame_log() {
    std::fclose(tpxm::logfile);
    tpxm::logfile = nullptr;
    // The frame's log has the same name in the data directory, which the tests point at this
    // folder; removing the file ensures that the text read later comes from the frame.
    std::remove(log_path_.c_str());
  }
  // Popups that named `file` as no valid update.
  int refusals(const std::string& file) const {
    int n = 0;
    for (const auto& p : responder_.shown())
      n += p.title == "Firmware Update" &&
                   p.text == "Firmware file " + file + " is not a valid update for this module\n"
               ? 1
               : 0;
    return n;
  }

  FrameResponder responder_;
  std::string log_path_;
  const plat::clock::Backend* previous_clock_ = plat::clock::backend();
};

// Every write between the port-on word and the closing words changes TCK and nothing can
// reach the register without a clock edge.
void expect_clock_edges_only(const std::vector<uint32_t>& w) {
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w.front(), tpx::kJtagPortOn);
  EXPECT_EQ(std::vector<uint32_t>(w.end() - 3, w.end()),
            (std::vector<uint32_t>{0, tpx::kJtagStrobe, 0}));
  // The bound i + 3 stops before the three closing words. The edges begin with low at index 1, so
  // odd indices are low and even ones high.
  for (size_t i = 1; i + 3 < w.size(); ++i) {
    EXPECT_NE(w[i] & tpx::kJtagPortOn, 0u) << i;
    EXPECT_EQ(w[i] & (tpx::kJtagTdo | tpx::kJtagStrobe), 0u) << i;
    EXPECT_EQ(w[i] & tpx::kJtagTck, i % 2 == 0 ? 1u : 0u) << i;  // low, high, low, ...
  }
}

TEST_F(EvtFirmware, HardwareUpdatePlaysThroughTheRegisterStrobesAndRereadsTheVersion) {
  tpx_sim::VirtualModule m = hardware_evt();
  // Set after the initialisation, so FPGA_ver can become 0x7109 only through the reading that
  // follows the update.
  m.tdc[0]->set_ctrl(0, 0x7109);   // the version the new firmware reports
  record_waits();
  const Xsvf x = idcode_stream();
  EXPECT_EQ(tpxm::update_evt_firmware(0, stream_file(x).c_str()), 0);
  expect_clock_edges_only(m.jtag->writes());
  // the identity check (its data scan ends in the reset that starts the play), then the play
  ASSERT_EQ(m.jtag->tap().scans().size(), 4u);
  for (size_t i : {0u, 2u}) EXPECT_TRUE(m.jtag->tap().scans()[i].ir);
  for (size_t i : {1u, 3u}) EXPECT_EQ(m.jtag->tap().scans()[i].bits.size(), 32u);
  // USERO pulsed low once after the play
  const std::vector<uint32_t> c = cntrl_writes();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0] & 0x10000u, 0u);
  // Apart from 0x10000 the two writes must agree, so the pulse leaves the other bits of the
  // register alone.
  EXPECT_EQ(c[1], c[0] | (c[1] & 0x10000u));
  // the 1 ms strobe, then the 2 s before the version is read again
  EXPECT_EQ(g_waits.sleeps, (std::vector<double>{0.001, 2.0}));
  EXPECT_EQ(tpx::FPGA_ver[0], 0x7109);
  const std::string text = log();
  EXPECT_NE(text.find("\nXilinx programming started\n"), std::string::npos) << text;
  char size_line[80];
  const unsigned long crc = crc32(0L, x.bytes.data(), static_cast<uInt>(x.bytes.size()));
  std::snprintf(size_line, sizeof size_line, "XSVF file size = %zu bytes, CRC-32 = %08lX\n",
                x.bytes.size(), crc);
  EXPECT_NE(text.find(size_line), std::string::npos) << text;
  EXPECT_NE(text.find("SUCCESS - Completed XSVF execution.\n"), std::string::npos);
  // The stream has no waits and the clock stands still otherwise; the 1 ms of the strobe is not
  // part of the time either.
  EXPECT_NE(text.find("Execution Time = 0.000 seconds\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Mismatch"), std::string::npos);
}

TEST_F(EvtFirmware, ExecutionTimeSurvivesAClockWrap) {
  hardware_evt();
  record_waits();
  // The start is at 4294966500 ms, and 1.2 s later a 32-bit counter has wrapped to 404. The
  // unsigned difference 404 - 4294966500 is 1200 modulo 2^32, which gives the 1.200 seconds
  // expected below.
  g_waits.now = 4294966.5;   // 0.796 s before the millisecond clock wraps
  Xsvf x = idcode_stream();
  x.bytes.pop_back();
  x.wait(jtag::kRunTestIdle, jtag::kRunTestIdle, 1200000).complete();
  EXPECT_EQ(tpxm::update_evt_firmware(0, stream_file(x).c_str()), 0);
  EXPECT_NE(log().find("Execution Time = 1.200 seconds\n"), std::string::npos) << log();
}

TEST_F(EvtFirmware, HardwareVersionTwoIsRefusedBeforeAnyAccess) {
  tpx_sim::VirtualModule m = hardware_evt("EVT-121 v.2");
  ASSERT_EQ(tpx::mod_hver[0], 2);
  EXPECT_EQ(tpxm::update_evt_firmware(0, stream_file(idcode_stream()).c_str()),
            tpxm::kFwHardwareChange);
  EXPECT_TRUE(m.jtag->writes().empty());
  // The refusal rests on the version found at the initialisation, so there is not even a read on
  // the bus.
  EXPECT_TRUE(plat::pci::sim::log().empty());
  EXPECT_EQ(log(), "");
}

TEST_F(EvtFirmware, AttachedCableIsRefusedWithItsOwnResult) {
  tpx_sim::VirtualModule m = hardware_evt();
  m.bridge->set_cable_attached(true);
  EXPECT_EQ(tpxm::update_evt_firmware(0, stream_file(idcode_stream()).c_str()),
            tpxm::kFwCableAttached);
  EXPECT_TRUE(m.jtag->writes().empty());
  EXPECT_TRUE(cntrl_writes().empty());
  EXPECT_EQ(log(), "\n Cannot start - Remove Xilinx parallel cable\n");
}

TEST_F(EvtFirmware, MissingOrShortFileGivesOneAndWritesNothing) {
  tpx_sim::VirtualModule m = hardware_evt();
  const std::string missing = dir_.file("none.xsvf");
  EXPECT_EQ(tpxm::update_evt_firmware(0, missing.c_str()), tpxm::kFwFileError);
  EXPECT_EQ(log(), "ERROR:  Cannot open file " + missing + "\n");
  const std::string file = stream_file(idcode_stream());
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kRead, true);
    EXPECT_EQ(tpxm::update_evt_firmware(0, file.c_str()), tpxm::kFwFileError);
  }
  // Searched for instead of compared, because the log still holds the line of the missing file.
  EXPECT_NE(log().find("Wrong number of bytes read from file " + file + "\n"), std::string::npos)
      << log();
  EXPECT_TRUE(m.jtag->writes().empty());
  EXPECT_TRUE(tpxm::jtag_data_buf.empty());
}

// Files that fail the checks give 1 and the message; those the parse-only pass or the size
// refuse never reach the register, one for another device only runs the identity check.
TEST_F(EvtFirmware, InvalidFilesAreRefusedBeforeProgramming) {
  Xsvf unknown = idcode_stream();
  unknown.bytes.insert(unknown.bytes.begin(), 0x5C);
  Xsvf truncated = idcode_stream();
  // Cuts off XCOMPLETE and the last two bytes of the command before it.
  truncated.bytes.resize(truncated.bytes.size() - 3);
  Xsvf trailing = idcode_stream();
  trailing.raw(0x00).raw(0x01);
  Xsvf beyond;
  beyond.raw(jtag::kXSir).raw(200).raw(0x12).raw(0x00);   // 200 bits announced, 2 bytes there
  Xsvf oversized;
  // 0x7FFFFFF8 bits are 268435455 bytes; the announced length itself must be refused, before the
  // player makes room for it or looks for the data.
  oversized.sdr_size(0x7FFFFFF8).complete();
  Xsvf no_check;
  // The stream is well formed but compares nothing, so it could not tell one device from another.
  no_check.sir(tpx::kEvtTapIrBits, 3).sdr_size(8).sdr(0x5A).complete();
  Xsvf huge = idcode_stream();
  huge.bytes.pop_back();
  while (huge.bytes.size() < (5u << 20) - 1) huge.comment(std::string(4000, 'c'));
  // Comments fill the stream to at least 5242879 bytes before XCOMPLETE is added. Its commands are
  // valid, so only the size, above 4194304, can be the reason for the refusal.
  huge.complete();
  Xsvf other = idcode_stream(0x12345678);
  Xsvf other_ignoring;
  // XREPEAT 255 lets a play go on after a mismatch; the identity check must refuse the file
  // nevertheless.
  other_ignoring.repeat(255);
  other_ignoring.bytes.insert(other_ignoring.bytes.end(), other.bytes.begin(), other.bytes.end());
  const struct {
    const char* name;
    Xsvf x;
    const char* why;
    bool identity_check;
  } cases[] = {
      {"unknown command", unknown, "ERROR:  Unsupported XSVF command", false},
      {"truncated", truncated, "ERROR:  XSVF data ends inside a command", false},
      {"bytes after the end", trailing, "ERROR:  Data after XCOMPLETE", false},
      {"length beyond the file", beyond, "ERROR:  XSVF data ends inside a command", false},
      {"oversized length", oversized, "ERROR:  Value longer than the player's buffer", false},
      {"no identity check", no_check, "ERROR:  No compared data shift", false},
      {"5 MiB", huge, "more than 4194304", false},
      {"another device", other, "ERROR:  TDO mismatch", true},
      {"another device, ignoring mismatches", other_ignoring, "ERROR:  TDO mismatch", true},
  };
  for (bool hardware : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (hardware ? ", hardware" : ", simulation"));
      start_row();
      const std::vector<uint32_t>* writes = nullptr;
      tpx_sim::VirtualModule m;
      if (hardware) {
        m = hardware_evt();
        writes = &m.jtag->writes();
      } else {
        simulated_evt();
        writes = tpx::sim_jtag_writes(0);
      }
      // The record can hold words from before the update, so only those behind this index are
      // judged.
      const size_t before = writes->size();
      const std::string file = stream_file(c.x);
      EXPECT_EQ(tpxm::update_evt_firmware(0, file.c_str()), tpxm::kFwFileError);
      const std::vector<uint32_t> w(writes->begin() + static_cast<long>(before), writes->end());
      if (c.identity_check) {
        // the check's clocks and the port switched off: no strobe, no programming
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.back(), 0u);
        for (uint32_t v : w) EXPECT_EQ(v & tpx::kJtagStrobe, 0u);
      } else {
        EXPECT_TRUE(w.empty());
      }
      EXPECT_TRUE(cntrl_writes().empty());
      const std::string text = log();
      EXPECT_NE(text.find(c.why), std::string::npos) << text;
      // The line belongs to a completed play, so none may be logged for a refused file.
      EXPECT_EQ(text.find("Execution Time"), std::string::npos);
      EXPECT_EQ(refusals(file), 1);
    }
  }
}

TEST_F(EvtFirmware, SimulationRunsOverTheModulesOwnRegisterAndCountsIgnoredMismatches) {
  simulated_evt();
  const uint16_t version = static_cast<uint16_t>(tpx::FPGA_ver[0]);
  // XREPEAT 0 is taken as 255 without real hardware: the mismatch is ignored and counted
  Xsvf bad = idcode_stream();
  bad.bytes.pop_back();
  // The first scan pair passes the identity check. The second expects the inverted IDCODE, so it
  // is sure to mismatch, and it is counted once in each play.
  bad.repeat(0).sir(tpx::kEvtTapIrBits, tpx::kEvtTapIdcodeInstruction).sdr_size(32)
      .sdr_tdo(0, ~tpx::kEvtTapIdcode).complete();
  const std::string file = stream_file(bad);
  EXPECT_EQ(tpxm::update_evt_firmware(0, file.c_str()), 0);
  expect_clock_edges_only(*tpx::sim_jtag_writes(0));
  // the check's scan pair, then both scan pairs of the play
  EXPECT_EQ(tpx::sim_jtag_tap(0)->scans().size(), 6u);
  EXPECT_NE(log().find(" \n 1 Mismatch errors occured\n "), std::string::npos) << log();
  // the count runs on over the next update
  EXPECT_EQ(tpxm::update_evt_firmware(0, file.c_str()), 0);
  EXPECT_NE(log().find(" \n 2 Mismatch errors occured\n "), std::string::npos);
  // A simulated module has no new firmware to report, so the version stays as it was.
  EXPECT_EQ(tpx::FPGA_ver[0], static_cast<int16_t>(version));
}

TEST_F(EvtFirmware, WaitTimePulsesShortWaitsAndSlicesLongOnesUnderTheDialog) {
  simulated_evt();
  // waitTime is called directly, so the module, and below the dialog, have to be set by hand.
  tpxm::jtag_mod = 0;
  record_waits();
  const struct {
    int32_t us;
    int dialog;
    // A pulse is two register writes. Below 1000 us the wait is made of pulses, one for each us
    // but at least one, so 999 gives 1998 writes; from 1000 us on there is a single pulse and the
    // time is slept.
    size_t pulses;
    std::vector<double> sleeps;
  } cases[] = {
      {0, 0, 1, {}},
      {999, 0, 999, {}},
      {1000, 0, 1, {0.001}},
      {499000, 1, 1, {0.499}},
      {1200000, 1, 1, {0.5, 0.5, 0.2}},
      {1200000, 0, 1, {1.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.us << " us, dialog " << c.dialog);
    // With a dialog a long wait is cut into slices of at most 0.5 s, between which a Cancel can be
    // noticed: 1.2 s becomes 0.5, 0.5 and 0.2. Without one it is a single sleep.
    tpxm::prog_hndl = c.dialog;
    g_waits.sleeps.clear();
    const size_t before = tpx::sim_jtag_writes(0)->size();
    tpxm::waitTime(c.us);
    EXPECT_EQ(tpx::sim_jtag_writes(0)->size() - before, 2 * c.pulses);
    ASSERT_EQ(g_waits.sleeps.size(), c.sleeps.size());
    for (size_t i = 0; i < c.sleeps.size(); ++i) EXPECT_NEAR(g_waits.sleeps[i], c.sleeps[i], 1e-9);
  }
}

TEST_F(EvtFirmware, AbortConfirmedDuringAWaitEndsWithSeven) {
  simulated_evt();
  record_waits();
  // A dialog handle makes the 3 s wait run in slices; without one it would be a single sleep and
  // the hook would not see its 0.5.
  tpxm::prog_hndl = 1;
  responder_.answer(1);   // "Yes" to the abort question
  g_waits.on_sleep = [](double s) {
    if (s == 0.5) tpxm::user_abort = 1;   // Cancel pressed during the first slice
  };
  Xsvf x = idcode_stream();
  x.bytes.pop_back();
  x.wait(jtag::kRunTestIdle, jtag::kRunTestIdle, 3000000).sir(8, 1).complete();
  EXPECT_EQ(tpxm::update_evt_firmware(0, stream_file(x).c_str()), jtag::kXsvfAborted);
  EXPECT_EQ(tpxm::user_abort, 0);
  ASSERT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(responder_.shown()[0].text,
            "Do You really want to abort programming ( Xilinx contents will be undefined )?");
  // the check's and the play's identity scans; nothing after the wait was shifted
  ASSERT_EQ(tpx::sim_jtag_tap(0)->scans().size(), 4u);
  EXPECT_FALSE(tpx::sim_jtag_tap(0)->scans().back().ir);
  EXPECT_NE(log().find("ERROR:  User Abort\n"), std::string::npos) << log();
  const std::vector<uint32_t>& w = *tpx::sim_jtag_writes(0);
  // An aborted play still ends with the usual three closing words, which leave the port switched
  // off.
  EXPECT_EQ(std::vector<uint32_t>(w.end() - 3, w.end()),
            (std::vector<uint32_t>{0, tpx::kJtagStrobe, 0}));
}

// The bar counts the assumed 65 s from the start; the time an abort question stays open is
// not counted, and its answer decides whether the player stops.
TEST_F(EvtFirmware, ProgressFollowsTheClockLessTheTimeTheAbortQuestionWasOpen) {
  record_waits();
  // the percentage the dialog's slide shows after a tick at `t` s
  const auto tick_at = [](double t) {
    g_waits.now = 1000.0 + t;
    (void)tpxm::XTimerCallback(0, 0, plat::ui::kEventTimerTick, nullptr, 0, 0);
    int v = -1;
    (void)plat::ui::get_ctrl_val(tpxm::prog_hndl, plat::ui::panel_ctrls(tpxm::prog_hndl).at(0), &v);
    return v;
  };
  tpxm::prog_hndl = tpxm::CreateProgressDlg(0, "Programming Xilinx devices", "", 1, 0, nullptr);
  ASSERT_GT(tpxm::prog_hndl, 0);
  tpxm::xstart_time = 1000.0;
  std::vector<int> shown_at;
  // 13 of the 65 s are 20 percent and 65 s are 100; a second later the slide is back at 0.
  for (double t : {13.0, 65.0, 66.0}) shown_at.push_back(tick_at(t));
  EXPECT_EQ(shown_at, (std::vector<int>{20, 100, 0}));

  const struct {
    int button;
    // Yes turns the request from 1 into 2, on which the player stops; No withdraws it to 0.
    int user_abort;
  } answers[] = {{1, 2}, {2, 0}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.button);
    tpxm::xstart_time = 1000.0;
    g_waits.now = 1000.0;
    responder_.popup_seconds = 10;
    responder_.answer(a.button);
    tpxm::user_abort = 1;
    tpxm::AskIfAbort();
    EXPECT_EQ(tpxm::user_abort, a.user_abort);
    const plat::ui::PopupRequest& q = responder_.shown().back();
    EXPECT_EQ(q.title, "");
    EXPECT_EQ(q.buttons, (std::vector<std::string>{"Yes", "No"}));
    // Focus and Escape both lie on No, so a key pressed without thinking lets the programming go
    // on.
    EXPECT_EQ(q.focus_button, 2);
    EXPECT_EQ(q.escape_button, 2);
    // 23 s have passed since the start, of which the question took 10, so 13 count and the slide
    // shows 20.
    EXPECT_EQ(tick_at(10.0 + 13.0), 20);
  }
  // without a request the question is not asked
  const size_t shown = responder_.shown().size();
  tpxm::user_abort = 0;
  tpxm::AskIfAbort();
  EXPECT_EQ(responder_.shown().size(), shown);
  tpxm::DiscardProgressDlg(tpxm::prog_hndl);
  tpxm::prog_hndl = 0;
}

TEST_F(EvtFirmware, UpdatesAppendTheirHeadersToTheLogNamedAtTheFirstUpdate) {
  simulated_evt();
  record_waits();
  use_frame_log();
  tpxm::xsvf_iDebugLevel = 2;
  const std::string file = stream_file(idcode_stream());
  tpxm::pdata_dir = dir_.path() + "/";
  EXPECT_EQ(tpxm::update_firmware(0, file.c_str()), 0);
  // The name of the log is kept from the first update, so this directory has no effect and both
  // headers are found in the first file.
  tpxm::pdata_dir = dir_.file("elsewhere/");
  EXPECT_EQ(tpxm::update_firmware(0, file.c_str()), 0);
  EXPECT_EQ(tpxm::logfile, nullptr);
  EXPECT_EQ(tpxm::prog_hndl, 0);
  const std::string text = log();
  const std::string header = "QD XSVF player 1.0, debug level 2\nXSVF file = " + file +
                             "\n03-03-2024 12:00:00\n";
  // rfind from position 0 tests whether the text begins with the header; the search for the second
  // one starts behind the first.
  ASSERT_EQ(text.rfind(header, 0), 0u) << text;
  EXPECT_NE(text.find(header, header.size()), std::string::npos) << text;
  // Searching from index 1 finds the second header, so the SUCCESS behind it belongs to the second
  // update.
  EXPECT_NE(text.find("SUCCESS - Completed XSVF execution.\n", text.find(header, 1)),
            std::string::npos);
}

TEST_F(EvtFirmware, MissingDefaultFileIsReportedWithItsPathAndFails) {
  simulated_evt();
  use_frame_log();
  tpxm::pdata_dir = dir_.path() + "/";
  // A null name selects the module's default file in the data directory, here the one for type 121
  // with version 0x106.
  EXPECT_EQ(tpxm::update_firmware(0, nullptr), tpxm::kFwFileError);
  ASSERT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(responder_.shown()[0].title, "Firmware Update");
  EXPECT_EQ(responder_.shown()[0].text,
            "Firmware file " + dir_.path() + "/EEPROM121-V106.xsvf does not exist\n");
  EXPECT_TRUE(tpx::sim_jtag_writes(0)->empty());
  // The missing file ends the update before a header is written.
  EXPECT_EQ(log(), "");
}

TEST_F(EvtFirmware, OnlyAHardwareChangeLeavesItsLinesInTheLog) {
  const std::string lines =
      "Firmware cannot be updated becuase the module requires hardware changes\n"
      "                Please contact Quandora GmbH\n";
  for (int expected : {tpxm::kFwHardwareChange, tpxm::kFwCableAttached}) {
    SCOPED_TRACE(expected);
    start_row();
    tpx_sim::VirtualModule m =
        hardware_evt(expected == tpxm::kFwHardwareChange ? "EVT-121 v.2" : "");
    if (expected == tpxm::kFwCableAttached) m.bridge->set_cable_attached(true);
    record_waits();
    use_frame_log();
    tpxm::pdata_dir = dir_.path() + "/";
    EXPECT_EQ(tpxm::update_firmware(0, stream_file(idcode_stream()).c_str()), expected);
    // Compares two truth values: the lines must be there for the hardware change and must be
    // missing for the attached cable.
    EXPECT_EQ(log().find(lines) != std::string::npos, expected == tpxm::kFwHardwareChange)
        << log();
    EXPECT_TRUE(m.jtag->writes().empty());
  }
}

}  // namespace
