// The information panel over a fake module library: module lines by init state, the mode
// ring, the use boxes, apply and OK with firmware updates, and the About form.
#include "app/shell/info_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/shell/command_line.h"
#include "app/shell/firmware_services.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/tpx_library.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using tpxm::info_list_panel;
using tpxm::info_panel;

// Index i in both arrays is module slot i, so the helpers and tests can name a box or a line by
// slot number: slot 1 is shown as "M2" and uses INFOLIST_USE_2 and INFOLIST_LINE_2.
constexpr std::array<int, 4> kUse{INFOLIST_USE_1, INFOLIST_USE_2, INFOLIST_USE_3, INFOLIST_USE_4};
constexpr std::array<int, 4> kLine{INFOLIST_LINE_1, INFOLIST_LINE_2, INFOLIST_LINE_3,
                                   INFOLIST_LINE_4};

// One recorded TPX_set_mode call. The use flags are copied out of the caller's array, so a later
// change to that array does not alter the record.
struct SetModeCall {
  int16_t mode, force;
  std::array<int32_t, 4> use;
};

// The module library as the panel sees it: eight modules of which the panel shows the first
// four, a mode, and TPX_set_mode that takes the wanted modules unless another program holds
// them and force is off.
struct FakeLibrary {
  // 0 means real hardware. Another value is the module type being simulated, so 184 simulates a
  // TPX-184.
  int16_t mode = 0;
  std::array<TPXModInfo, 8> mods{};
  std::vector<SetModeCall> calls;
  // Returned after the fake has changed mode and in_use, so a nonzero value here reports an error
  // without undoing the call's effects.
  int16_t set_mode_result = 0;
  std::string error_text = "Error in WinDriver";
  int init_calls = 0;
  // When set, it replaces the default initialisation entirely; the call is still counted in
  // init_calls.
  std::function<int16_t(const char*)> init_hook;
  // A module_type of -1 marks a slot as empty, and the other functions here test for that value.
  // The fields after type and slot are in_use 0, init -1 and base address 0.
  FakeLibrary() {
    for (auto& m : mods) m = {-1, -1, -1, 0, -1, 0};
  }
} g_lib;

// The entries are positional and capture nothing: they reach their state through g_lib. Replacing
// g_lib with a fresh object therefore resets the library without installing this table again.
const tpxm::InfoLibrary kFake{
    [] { return g_lib.mode; },
    [](int16_t mode, int16_t force, int32_t* use) {
      // Recorded before anything changes, so the tests can check the wanted flags and force
      // exactly as the panel passed them.
      g_lib.calls.push_back({mode, force, {use[0], use[1], use[2], use[3]}});
      g_lib.mode = mode;
      for (int i = 0; i < 4; ++i) {
        // Held by reference, since the steps below change the library's own entry. In simulation
        // with mode 112 and use {1,0,0,0}, an empty slot 0 becomes type 112 with in_use 1, init 0
        // and base address 0.
        TPXModInfo& m = g_lib.mods[i];
        // simulation gives each wanted slot a simulated module of the type
        if (mode != 0 && use[i] == 1 && m.module_type == -1)
          m = {int16_t(mode & 0xFFF), 0, int16_t(i), 1, 0, 0};
        // On hardware a wanted but empty slot stays empty: asking for a module does not create
        // one.
        if (m.module_type == -1) continue;
        // in_use is -1 when another program holds the module, 0 when free and 1 when held here. A
        // wanted module held elsewhere is taken with force 1 and otherwise stays at -1. Release
        // acts on 1 alone, so another program's hold survives a use flag of 0.
        if (use[i] == 1 && (m.in_use >= 0 || force == 1)) m.in_use = 1;
        else if (use[i] == 0 && m.in_use == 1) m.in_use = 0;
      }
      return g_lib.set_mode_result;
    },
    [](int16_t i, TPXModInfo* info) {
      // Refuses a slot outside 0 to 7 before the array is indexed, leaving *info unwritten.
      if (i < 0 || i >= 8) return int16_t(-32);
      *info = g_lib.mods[i];
      return int16_t(0);
    },
    [](int16_t i, TPX_EEP_Data* eep) {
      // The serial number is the slot plus one, which is why the expected lines for slot 0 read
      // "S/N S1".
      std::snprintf(eep->serial_no, sizeof eep->serial_no, "S%d", i + 1);
      return int16_t(0);
    },
    [](int16_t, char* text, int16_t max) {
      std::snprintf(text, static_cast<size_t>(max), "%s", g_lib.error_text.c_str());
      return int16_t(0);
    },
    // system initialisation without a file: only modules of the first active module's type
    // stay in use, unless the test's hook says otherwise
    [](const char* ini_file) {
      // Counted before the hook is tried, so a test that installs its own hook can still check how
      // often the panel initialised.
      ++g_lib.init_calls;
      if (g_lib.init_hook) return g_lib.init_hook(ini_file);
      // 0 stands for no type chosen yet. The first active slot sets the type and later active
      // slots of another type are dropped: with 184 in slot 0 and 164 in slot 1 both active, slot
      // 1 is cleared and the count goes from 2 to 1.
      int16_t type = 0;
      for (int i = 0; i < 4; ++i) {
        if (tpxm::mod_active[i] == 0) continue;
        if (type == 0) type = tpxm::mod_info[i].module_type;
        if (tpxm::mod_info[i].module_type == type) continue;
        tpxm::mod_active[i] = 0;
        --tpxm::no_of_active_tpx;
      }
      return int16_t(0);
    },
    [](int16_t mod_no, uint16_t* version) {
      // The failing case leaves *version unwritten, so the caller has to go by the return value.
      if (mod_no < 0 || mod_no >= 8) return int16_t(-1);
      *version = static_cast<uint16_t>(tpx::FPGA_ver[static_cast<size_t>(mod_no)]);
      return int16_t(0);
    }};

// Notes the sleep policy in force when the firmware update reports its file.
struct PolicyResponder : ui::ScriptedResponder {
  // Stays at -1 if no firmware file message was shown, which sets that apart from a policy that
  // was read.
  int policy_at_message = -1;
  ui::PopupAnswer popup(const ui::PopupRequest& r) override {
    // Reads the policy while the message is up, since the update puts the old one back before the
    // panel returns. The request then goes on to the base class, so scripted answers and the list
    // of shown popups work as usual.
    if (r.text.rfind("Firmware file ", 0) == 0) policy_at_message = ui::get_sleep_policy();
    return ui::ScriptedResponder::popup(r);
  }
};

// Gives the panel a scripted operator, the fake library and temporary directories for the registry
// and the program's data. Tests that loop over cases call SetUp and TearDown themselves for each
// case, on top of the calls the framework makes, so both have to work when run repeatedly.
class InfoPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Assigned in place, so steps, answers and shown popups left from an earlier case are gone
    // while the member's address stays valid for set_responder below.
    responder = PolicyResponder{};
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, user_hive_.path());
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, machine_hive_.path());
    ui::reset();
    ui::set_responder(&responder);
    // Without the variable the panel files are looked for under the working directory, which must
    // then be the source root.
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    tpxm::measure_state_reset();
    tpxm::module_type_text_reset();
    tpxm::command_line_reset();
    tpxm::program_start_reset();
    tpxm::info_panel_reset();
    tpxm::firmware_update_reset();
    // Ends in a slash because the tests append file names to it directly.
    tpxm::pdata_dir = data_.path() + "/";
    tpxm::config_path = "/opt/qd/tpxm.ini";
    tpxm::act_mod = -1;
    // The whole library state is replaced, including recorded calls and any init_hook, so a hook
    // set by one test cannot reach the next.
    g_lib = FakeLibrary{};
    tpxm::set_info_library(&kFake);
    // Read as revision C0 for a TPX-184: high byte 3 gives the letter C and low byte 0 the number.
    // The expected module lines contain this text.
    for (auto& v : tpx::FPGA_ver) v = 0x300;
  }
  void TearDown() override {
    // OK on the start form leaves the panel loaded, so it is discarded here, before
    // info_panel_reset.
    if (info_panel > 0) (void)ui::discard_panel(info_panel);
    tpxm::info_panel_reset();
    // The user interface holds a plain pointer to a fixture member, which has to be withdrawn
    // before the fixture is destroyed.
    ui::set_responder(nullptr);
    ui::reset();
    ui::set_panel_dir("");
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, "");
  }

  // Module `i` found: type, in-use state, init state, base address, slot.
  static void module(int i, int16_t type, int16_t use = 0, int16_t init = 0, uint16_t base = 0x1234,
                     int16_t slot = 5) {
    // Writes straight into the library. The totals below are counted again from zero over all
    // eight slots, so redefining a slot does not count it twice. Types 121 and 136 count as EVT
    // modules.
    g_lib.mods[i] = {type, 3, slot, use, init, base};
    tpxm::total_no_of_tpx = 0;
    tpxm::total_no_of_evt = 0;
    for (const auto& m : g_lib.mods) {
      if (m.module_type == -1) continue;
      ++tpxm::total_no_of_tpx;
      if (m.module_type == 121 || m.module_type == 136) ++tpxm::total_no_of_evt;
    }
  }
  // Marks slots as chosen by the program. Call it after module(), because the EVT count reads the
  // type from the library. It adds to the counters without checking the flag, so naming a slot
  // twice counts it twice.
  static void active(std::initializer_list<int> slots) {
    for (int i : slots) {
      tpxm::mod_active[i] = 1;
      ++tpxm::no_of_active_tpx;
      if (g_lib.mods[i].module_type == 121 || g_lib.mods[i].module_type == 136)
        ++tpxm::no_of_active_evt;
    }
  }

  // Runs the panel; each step runs when the panel waits for the operator.
  int run(int about, std::vector<std::function<void()>> steps) {
    // The steps are queued first because tpx_info does not return until the panel closes; the last
    // step therefore has to close it. The result is 0 after OK and 1 after Exit.
    for (auto& s : steps) responder.act(std::move(s));
    return tpxm::tpx_info(about);
  }
  // The control is captured by value, but info_panel is read when the step runs: the panel is not
  // loaded yet when the step is built. tick and choose work the same way.
  static std::function<void()> press(int ctrl) {
    return [ctrl] { ASSERT_EQ(ui::operate_commit(info_panel, ctrl), 0); };
  }
  static std::function<void()> tick(int i, int v = 1) {
    return [i, v] { ASSERT_EQ(ui::operate_value(info_list_panel, kUse[i], v), 0); };
  }
  // Takes the entry's value, not its position: 0 for hardware, a module type to simulate it, or
  // kFirmwareEntry.
  static std::function<void()> choose(int ring_value) {
    return [ring_value] { ASSERT_EQ(ui::operate_value(info_panel, INFO_MODE, ring_value), 0); };
  }

  static std::string text(int panel, int ctrl) {
    std::string s;
    (void)ui::get_ctrl_val(panel, ctrl, &s);
    return s;
  }
  static int attr(int panel, int ctrl, int a) {
    int v = 0;
    (void)ui::get_ctrl_attr(panel, ctrl, a, &v);
    return v;
  }
  static int value(int panel, int ctrl) {
    int v = 0;
    (void)ui::get_ctrl_val(panel, ctrl, &v);
    return v;
  }
  static bool operable(int i) {
    return attr(info_list_panel, kUse[i], ui::kAttrCtrlMode) == ui::kModeHot;
  }
  // Reads the ring in display order. Entries are looked up by value in the tests because removing
  // some of them shifts the positions of the rest.
  static std::vector<int> ring_values() {
    int n = 0;
    (void)ui::get_num_list_items(info_panel, INFO_MODE, &n);
    std::vector<int> out;
    for (int k = 0; k < n; ++k) {
      ui::Value v;
      (void)ui::get_value_from_index(info_panel, INFO_MODE, k, &v);
      out.push_back(std::get<int>(v));
    }
    return out;
  }

  PolicyResponder responder;
  // Popups of the firmware update about its file.
  int firmware_messages() const {
    // A prefix match at position 0, so the question that asks whether to update is not counted.
    // Zero means no update got as far as its file.
    int n = 0;
    for (const auto& p : responder.shown()) n += p.text.rfind("Firmware file ", 0) == 0 ? 1 : 0;
    return n;
  }
  tpxm_test::ReportRecorder recorder;
  qd_test::TempDir user_hive_, machine_hive_, data_;
};

// Each case sets the state of slot 0 and compares its line, colour and box. An address of 0 drops
// the serial number and address part, and a box that errors -5 lock on hardware stays operable in
// simulation.
TEST_F(InfoPanel, ModuleLinesFollowTheInitState) {
  struct Case {
    int16_t mode, use, init;
    uint16_t base;
    bool active;
    const char* line;
    int color;
    bool operable;
  };
  const Case cases[] = {
      {0, 0, 0, 0x1234, false, "M1 -  TPX-184   S/N S1 - C0, addr. 1234 (hex), slot 5",
       tpxm::kBlack, true},
      {0, 1, 0, 0x1234, true, "M1 -  TPX-184   S/N S1 - C0, addr. 1234 (hex), slot 5",
       tpxm::kDarkGreen, true},
      {184, 1, 0, 0, true, "M1 -  TPX-184  No errors", tpxm::kDarkGreen, true},
      {184, 1, 0, 0, false, "M1 -  Not found", tpxm::kBlack, true},
      {0, 0, -1, 0x1234, false,
       "M1 -  TPX-184  Init not done, S/N S1 - C0, addr. 1234 (hex), slot 5", tpxm::kBlack, true},
      {0, 0, -1, 0, false, "M1 -  TPX-184  Init not done", tpxm::kBlack, true},
      {0, -1, -1, 0x1234, false,
       "M1 -  TPX-184  already in use, S/N S1 - C0, addr. 1234 (hex), slot 5", tpxm::kRed, true},
      {0, -1, -6, 0x1234, false,
       "M1 -  TPX-184  already in use, S/N S1 - C0, addr. 1234 (hex), slot 5", tpxm::kRed, true},
      {0, 0, -2, 0x1234, false,
       "M1 -  TPX-184 Wrong EEPROM checksum, S/N S1 - C0, addr. 1234 (hex), slot 5", tpxm::kRed,
       true},
      {0, 0, -4, 0x1234, false,
       "M1 -  TPX-184 Hardware test failed, S/N S1 - C0, addr. 1234 (hex), slot 5", tpxm::kRed,
       true},
      {0, 0, -5, 0x1234, false, "M1 -  Windriver init. error", tpxm::kRed, false},
      {184, 0, -5, 0x1234, false, "M1 -  Windriver init. error", tpxm::kRed, true},
      {0, 0, -7, 0x1234, false, "M1 -  Incorrect WinDriver version", tpxm::kRed, false},
      {0, 0, -9, 0x1234, false,
       "M1 -  TPX-184  Wrong firmware version, S/N S1 - C0, addr. 1234 (hex), slot 5",
       tpxm::kRed, true},
      {0, 0, -101, 0x1234, false,
       "M1 -  TPX-184 Xilinx error -101, S/N S1 - C0, addr. 1234 (hex), slot 5", tpxm::kRed,
       true},
      {0, 0, -3, 0x1234, false,
       "M1 -  TPX-184  Unknown init. error, S/N S1 - C0, addr. 1234 (hex)", tpxm::kRed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "init " << c.init << " mode " << c.mode);
    SetUp();
    // Must come before active(), which looks at the module's type.
    module(0, 184, c.use, c.init, c.base);
    module(1, 184);   // a second module, found and initialised
    g_lib.mode = c.mode;
    if (c.active) active({0});
    std::string line, count;
    int color = -1, mode_color = -1;
    bool op = false;
    // The values are copied out inside the step, while the panel is on screen, and compared after
    // it has closed.
    EXPECT_EQ(run(0, {[&] {
                        line = text(info_list_panel, kLine[0]);
                        color = attr(info_list_panel, kLine[0], ui::kAttrTextColor);
                        op = operable(0);
                        count = text(info_panel, INFO_COUNT_LINE);
                        mode_color = attr(info_panel, INFO_MODE_LINE, ui::kAttrTextColor);
                      },
                      press(INFO_EXIT)}),
              1);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(color, c.color);
    EXPECT_EQ(op, c.operable);
    EXPECT_EQ(count, c.active ? "Number of active modules = 1" : "Number of active modules = 0");
    // green only with a module in use and no line showing an error
    EXPECT_EQ(mode_color, c.active && c.color != tpxm::kRed ? tpxm::kDarkGreen : tpxm::kRed);
    TearDown();
  }
}

// The library's text here begins with "WinDriver", unlike the fake's default "Error in WinDriver",
// and the panel shows it in a popup of its own.
TEST_F(InfoPanel, WinDriverErrorTextIsShownWhenTheDriverAddedItsMessage) {
  module(0, 184, 0, -5);
  g_lib.error_text = "WinDriver : device not opened";
  EXPECT_EQ(run(0, {press(INFO_EXIT)}), 1);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown()[0].title, "WinDriver Error");
  EXPECT_EQ(responder.shown()[0].text, "WinDriver : device not opened");
}

// The expert flag keeps types 118 and 136 on the ring, and a found EVT module keeps the firmware
// entry.
TEST_F(InfoPanel, RingEntriesAreRemovedAsLoaded) {
  struct Case {
    int qd, evt;
    std::vector<int> present, absent;
  };
  const Case cases[] = {
      {0, 0, {0, 112, 121, 184, 194}, {tpxm::kFirmwareEntry, 118, 136}},
      {0, 1, {0, tpxm::kFirmwareEntry, 112, 121, 184, 194}, {118, 136}},
      {1, 1, {0, tpxm::kFirmwareEntry, 112, 121, 118, 136}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "qd " << c.qd << " evt " << c.evt);
    SetUp();
    tpxm::qd_flag = c.qd;
    module(0, c.evt != 0 ? 121 : 184);
    std::vector<int> values;
    run(0, {[&] { values = ring_values(); }, press(INFO_EXIT)});
    // The full ring has 15 entries. Without the expert flag two go, and without an EVT module one
    // more: the three cases give 12, 13 and 15.
    EXPECT_EQ(values.size(), 15u - (c.qd != 0 ? 0 : 2) - (c.evt != 0 ? 0 : 1));
    for (int v : c.present) EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v;
    for (int v : c.absent) EXPECT_EQ(std::find(values.begin(), values.end(), v), values.end()) << v;
    TearDown();
  }
}

// With no module in the library, the panel proposes simulating the library's mode, 112, with the
// first box ticked. OK passes that on, and the fake then creates a type 112 module in slot 0.
TEST_F(InfoPanel, NoModuleFoundProposesSimulationAndOkTakesIt) {
  g_lib.mode = 112;
  std::string mode_line;
  int ring = -1, box = -1;
  EXPECT_EQ(run(0, {[&] {
                      mode_line = text(info_panel, INFO_MODE_LINE);
                      ring = value(info_panel, INFO_MODE);
                      box = value(info_list_panel, kUse[0]);
                    },
                    press(INFO_OK)}),
            0);
  EXPECT_EQ(mode_line, " Entering Simulation Mode ");
  EXPECT_EQ(ring, 112);
  EXPECT_EQ(box, 1);
  // Guards the back() calls below, which are undefined on an empty vector.
  ASSERT_FALSE(g_lib.calls.empty());
  EXPECT_EQ(g_lib.calls.back().mode, 112);
  EXPECT_EQ(g_lib.calls.back().use, (std::array<int32_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(tpxm::no_of_active_tpx, 1);
  EXPECT_GT(info_panel, 0);   // the start form stays for the main panel's set-up to hide
}

// 0 is the hardware entry. The library holds no module, so the panel restores the ring to the
// simulated type 112.
TEST_F(InfoPanel, HardwareOnTheRingIsPutBackWhenNoHardwareIsPossible) {
  g_lib.mode = 112;
  int ring = -1;
  run(0, {choose(0), [&] { ring = value(info_panel, INFO_MODE); }, press(INFO_EXIT)});
  EXPECT_EQ(ring, 112);
}

TEST_F(InfoPanel, ChoosingASimulatedTypeMakesEveryUseBoxOperable) {
  module(0, 184);
  bool before = true, after = false;
  run(0, {[&] { before = operable(1); }, choose(164), [&] { after = operable(1) && operable(3); },
          press(INFO_EXIT)});
  EXPECT_FALSE(before);   // an empty slot on hardware
  EXPECT_TRUE(after);
  // The choice is remembered as the simulated type as soon as the ring changes; Apply was not
  // pressed in this run.
  EXPECT_EQ(tpxm::sim_switch, 164);
}

// Slot 0 is active with type 184 and the operator ticks slot 1 of type 164. On hardware the box
// springs back to 0; in simulation it stays ticked.
TEST_F(InfoPanel, ModuleOfAnotherTypeIsRefusedOnHardwareAndAcceptedInSimulation) {
  for (int16_t mode : {int16_t(0), int16_t(184)}) {
    SCOPED_TRACE(mode);
    SetUp();
    module(0, 184);
    module(1, 164);
    g_lib.mode = mode;
    active({0});
    int box = -1;
    run(0, {tick(1), [&] { box = value(info_list_panel, kUse[1]); }, press(INFO_EXIT)});
    EXPECT_EQ(box, mode == 0 ? 0 : 1);
    TearDown();
  }
}

TEST_F(InfoPanel, ModuleHeldByAnotherProgramIsForcedOnceTicked) {
  module(0, 184, -1, -1);
  // The first Apply forces, since the module is held elsewhere with in_use -1. The fake then sets
  // in_use to 1, so ticking it again and applying needs no force. Changing a box makes no library
  // call by itself, which is why five calls are expected.
  run(0, {tick(0), press(INFO_APPLY), tick(0, 0), tick(0), press(INFO_APPLY), press(INFO_EXIT)});
  // the first set_mode comes from filling the panel
  ASSERT_EQ(g_lib.calls.size(), 3u + 2u);   // fill, apply, refresh, apply, refresh
  EXPECT_EQ(g_lib.calls[0].force, 0);
  EXPECT_EQ(g_lib.calls[1].force, 1);
  EXPECT_EQ(g_lib.calls[1].use, (std::array<int32_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(g_lib.calls[3].force, 0);
  EXPECT_EQ(tpxm::mod_active[0], 1);
}

// Init state -9 is the wrong firmware version. After the update question is declined, the box and
// mod_active are both expected to equal the expert flag: 0 takes the module out, 1 keeps it.
TEST_F(InfoPanel, WrongFirmwareKeptWithoutUpdateIsDroppedUnlessExpert) {
  for (int qd : {0, 1}) {
    SCOPED_TRACE(qd);
    SetUp();
    tpxm::qd_flag = qd;
    module(0, 121, 1, -9);
    responder.answer(2);   // "Cancel" to the update question
    int box = -1;
    run(0, {tick(0), press(INFO_APPLY), [&] { box = value(info_list_panel, kUse[0]); },
            press(INFO_EXIT)});
    EXPECT_EQ(firmware_messages(), 0);
    EXPECT_EQ(box, qd);
    EXPECT_EQ(tpxm::mod_active[0], qd);
    TearDown();
  }
}

// The inactive type 121 module in slot 1 is enough to keep the firmware entry on the ring, but the
// update needs an active EVT module and the active one is a TPX-184.
TEST_F(InfoPanel, FirmwareEntryWithoutAnActiveEvtModuleKeepsApplyAndOkDimmed) {
  module(0, 184);
  module(1, 121);
  active({0});
  int apply = -1, ok = -1;
  run(0, {choose(tpxm::kFirmwareEntry),
          [&] {
            apply = attr(info_panel, INFO_APPLY, ui::kAttrDimmed);
            ok = attr(info_panel, INFO_OK, ui::kAttrDimmed);
          },
          press(INFO_EXIT)});
  EXPECT_EQ(apply, 1);
  EXPECT_EQ(ok, 1);
}

TEST_F(InfoPanel, OkWithTheMemoryClearBoxClearsTheMemories) {
  for (int clear : {0, 1}) {
    SCOPED_TRACE(clear);
    SetUp();
    module(0, 184);
    active({0});
    EXPECT_EQ(run(0, {[clear] { (void)ui::set_ctrl_val(info_panel, INFO_CLEAR_MEM, clear); },
                      press(INFO_OK)}),
              0);
    // The module library holds no module here, so the fill that the clear starts is refused
    // and reported: one report exactly when the box was set.
    int fills = 0;
    for (const auto& p : responder.shown())
      fills += p.text.find("module not active") != std::string::npos ? 1 : 0;
    EXPECT_EQ(fills, clear);
    // One initialisation is enough when it leaves the count of active modules unchanged.
    EXPECT_EQ(g_lib.init_calls, 1);
    TearDown();
  }
}

TEST_F(InfoPanel, NoModuleChosenOnApplyIsReportedAndThePanelStays) {
  module(0, 184);
  active({0});
  // With its one box unticked the panel has no module to apply. Apply is undimmed by hand so that
  // the press reaches the check behind the button.
  run(0, {tick(0, 0), [] { (void)ui::set_ctrl_attr(info_panel, INFO_APPLY, ui::kAttrDimmed, 0); },
          press(INFO_APPLY), press(INFO_EXIT)});
  EXPECT_EQ(recorder.ids(), (std::vector<std::string>{"TPX_NO_ACT_MOD"}));
}

// The missing default file is a failed update: the module stays on its old firmware and is
// taken out of use even for the expert.
TEST_F(InfoPanel, WrongFirmwareUpdateRunsWithoutSleepingAndAFailureTakesTheModuleOut) {
  tpxm::qd_flag = 1;   // a module still on the old firmware may stay in use
  module(0, 121, 1, -9);
  active({0});
  // A recognisable value: the update has to switch to kSleepNone while it runs and put 3 back
  // afterwards, even though it fails.
  ui::set_sleep_policy(3);
  responder.answer(1);   // "Continue"
  run(0, {tick(0, 0), tick(0), press(INFO_APPLY), press(INFO_EXIT)});
  // Stops the test here if fewer than two popups came, since both are indexed below.
  ASSERT_GE(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[0].title, "Firmware Update");
  EXPECT_EQ(responder.shown()[0].text,
            "To use the software M1 firmware need to be updated\n       ( it can take more "
            "than 1 min ) ");
  EXPECT_EQ(responder.shown()[1].text,
            "Firmware file " + tpxm::pdata_dir + "EEPROM121-V106.xsvf does not exist\n");
  EXPECT_EQ(responder.policy_at_message, tpxm::kSleepNone);
  EXPECT_EQ(ui::get_sleep_policy(), 3);
  // released and taken again: [fill, apply, release copy, take in_use, refresh]
  ASSERT_GE(g_lib.calls.size(), 4u);
  EXPECT_EQ(g_lib.calls[2].use[0], 0);
  // The module whose update failed is not asked for again, so the call that would take it back
  // also carries 0.
  EXPECT_EQ(g_lib.calls[3].use[0], 0);
}

TEST_F(InfoPanel, FirmwareEntryAsksForTheFileAndUpdatesTheChosenEvtModules) {
  module(0, 121);
  module(1, 121);
  active({0, 1});
  const std::string file = data_.file("EEPROM121-V200.xsvf");
  // The file has to exist for the update to start, but its content is no real firmware. The test
  // checks that the chosen file is used for both modules, not that the update succeeds.
  qd_test::write_bytes(file, "x");
  responder.answer(1, file);
  run(0, {choose(tpxm::kFirmwareEntry), press(INFO_APPLY), press(INFO_EXIT)});
  // both modules ran an update from the chosen file: two log headers name it
  const std::string log = qd_test::read_bytes(tpxm::pdata_dir + "xsvf_log.txt");
  size_t headers = 0;
  // Moving on by one after each match lets find reach the next header. The line end in the pattern
  // makes the whole path match, not just its beginning.
  for (size_t at = 0; (at = log.find("XSVF file = " + file + "\n", at)) != std::string::npos; ++at)
    ++headers;
  EXPECT_EQ(headers, 2u);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown()[0].kind, ui::PopupKind::kFileSelect);
  EXPECT_EQ(responder.shown()[0].title, "Select Xilinx File");
  EXPECT_EQ(responder.shown()[0].default_spec, "*.xsvf");
  EXPECT_EQ(responder.shown()[0].default_dir, tpxm::pdata_dir);
}

TEST_F(InfoPanel, CancelledFileChoiceUpdatesNothing) {
  module(0, 121);
  active({0});
  // No answer is scripted, so the file popup is cancelled. The log file is missing afterwards,
  // which shows that no update began.
  run(0, {choose(tpxm::kFirmwareEntry), press(INFO_APPLY), press(INFO_EXIT)});
  EXPECT_FALSE(plat::fs::exists((tpxm::pdata_dir + "xsvf_log.txt").c_str()));
  EXPECT_EQ(g_lib.calls.size(), 2u);   // fill, and the apply's call before the question
}

TEST_F(InfoPanel, ApplyThatNeverSettlesReportsInitFailedAndStays) {
  module(0, 184);
  module(1, 184);
  active({0, 1});
  // every initialisation changes the count of active modules
  g_lib.init_hook = [](const char*) {
    // Leaves the count different from the one it found, 2 to 1 or 1 to 2, so the panel sees a
    // change after each initialisation. OK gives up after five tries, reports, and the panel waits
    // for the Exit press.
    tpxm::no_of_active_tpx = tpxm::no_of_active_tpx == 2 ? 1 : 2;
    return int16_t(0);
  };
  EXPECT_EQ(run(0, {press(INFO_OK), press(INFO_EXIT)}), 1);
  EXPECT_EQ(g_lib.init_calls, 5);
  EXPECT_EQ(recorder.ids(), (std::vector<std::string>{"INIT_FAILED"}));
}

TEST_F(InfoPanel, AboutFormIsReadOnlyAndDiscardedWhenClosed) {
  module(0, 184, 1, 0);
  active({0});
  tpxm::act_mod = 0;
  int height = 0, ring_visible = -1, apply_visible = -1, exit_visible = -1, ok_left = 0;
  bool op = true;
  int ok_left_file = 0;
  {
    // Loads a second copy of the panel to read where the file places OK, so the check below tests
    // the shift of 170 and does not depend on the button's designed position.
    const int p = ui::load_panel(0, "tpx_meas.uir", INFO);
    ASSERT_GT(p, 0);
    ok_left_file = attr(p, INFO_OK, ui::kAttrLeft);
    (void)ui::discard_panel(p);
  }
  EXPECT_EQ(run(1, {[&] {
                      (void)ui::get_panel_attr(info_panel, ui::kAttrHeight, &height);
                      ring_visible = attr(info_panel, INFO_MODE, ui::kAttrVisible);
                      apply_visible = attr(info_panel, INFO_APPLY, ui::kAttrVisible);
                      exit_visible = attr(info_panel, INFO_EXIT, ui::kAttrVisible);
                      ok_left = attr(info_panel, INFO_OK, ui::kAttrLeft);
                      op = operable(0);
                      EXPECT_EQ(ui::top_popup(), info_panel);
                    },
                    press(INFO_OK)}),
            0);
  EXPECT_EQ(height, 390);
  EXPECT_EQ(ring_visible, 0);
  EXPECT_EQ(apply_visible, 0);
  EXPECT_EQ(exit_visible, 0);
  EXPECT_EQ(ok_left, ok_left_file - 170);
  EXPECT_FALSE(op);
  // The About form shows the modules without setting the mode, so opening it cannot take or
  // release one.
  EXPECT_TRUE(g_lib.calls.empty());
  EXPECT_EQ(info_panel, 0);
  EXPECT_EQ(ui::top_popup(), 0);
}

// The About form closes by its OK button whether or not a module is active, and the button
// lies inside the form's height.
TEST_F(InfoPanel, AboutFormClosesByItsOkButtonWithOrWithoutAnActiveModule) {
  for (const bool with_module : {true, false}) {
    SCOPED_TRACE(with_module ? "a module active" : "no module active");
    // This loop does not call SetUp, so the flags and counters are cleared by hand; active() would
    // otherwise add to those of the previous round.
    tpxm::mod_active.fill(0);
    tpxm::no_of_active_tpx = 0;
    tpxm::no_of_active_evt = 0;
    module(0, 184, 1, 0);
    if (with_module) active({0});
    int dimmed = -1, bottom = 0, height = 0;
    EXPECT_EQ(run(1, {[&] {
                        dimmed = attr(info_panel, INFO_OK, ui::kAttrDimmed);
                        // Top plus height is the button's lower edge within the panel; it may not
                        // exceed the panel's height, or the operator could not reach the button.
                        bottom = attr(info_panel, INFO_OK, ui::kAttrTop) + attr(info_panel, INFO_OK, ui::kAttrHeight);
                        (void)ui::get_panel_attr(info_panel, ui::kAttrHeight, &height);
                      },
                      press(INFO_OK)}),
              0);
    EXPECT_EQ(dimmed, 0);
    EXPECT_LE(bottom, height);
    EXPECT_EQ(info_panel, 0);   // closed
  }
}

TEST_F(InfoPanel, PanelThatCannotBeLoadedGivesOne) {
  // The temporary directory holds no panel file, so loading fails. tpx_info is called without
  // steps because it returns before waiting for the operator.
  ui::set_panel_dir(data_.path());
  EXPECT_EQ(tpxm::tpx_info(0), 1);
  EXPECT_EQ(recorder.ids(), (std::vector<std::string>{"LOAD_PANEL"}));
  ASSERT_EQ(recorder.reports[0].args.size(), 1u);
  EXPECT_EQ(recorder.reports[0].args[0], "INFO");
}

TEST_F(InfoPanel, SeveralActiveModulesShowTheirTypesWithoutThePrefix) {
  module(0, 184, 1);
  module(1, 184, 1);
  g_lib.mode = 184;
  active({0, 1});
  // No current module is chosen. Filling the panel is expected to pick the first active one, slot
  // 0, as the last check shows.
  tpxm::act_mod = -1;
  std::string mode_line, line;
  run(0, {[&] {
            mode_line = text(info_panel, INFO_MODE_LINE);
            line = text(info_list_panel, kLine[1]);
          },
          press(INFO_EXIT)});
  EXPECT_EQ(mode_line, " Simulation Mode - TPX-184");
  // Both modules have a base address, yet the line gives no serial number or address: in
  // simulation it reads "No errors" instead.
  EXPECT_EQ(line, "M2 -  TPX-184  No errors");
  EXPECT_EQ(tpxm::act_mod, 0);
}

}  // namespace

namespace {

// The high byte of the version word gives the letter: 1 is A, 2 is B and 3 is C. The same low byte
// 0x0C reads "0c" for an EVT module and "12" for another type.
TEST_F(InfoPanel, FpgaVersionTextByModuleKind) {
  const struct {
    int16_t mod_no;
    int16_t type;
    uint16_t version;
    const char* text;
  } cases[] = {
      {0, 121, 0x1A5, "- Aa5"},   // EVT: the low byte as two hexadecimal digits
      {1, 136, 0x20C, "- B0c"},
      {2, 184, 0x30C, "- C12"},   // others: the low byte in decimal
      {3, 184, 0xFFFF, "- ??"},   // unreadable word
      {5, 136, 0x20C, "- B0c"},   // beyond the program's four slots: the library's type
      {7, 184, 0x30C, "- C12"},
      {-1, 0, 0, "- ??"},         // the library refuses the module number
      {8, 0, 0, "- ??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Module numbers -1 and 8 are outside the arrays, so nothing is stored for them.
    if (c.mod_no >= 0 && c.mod_no < 8) {
      // Slots 0 to 3 get their type in the program's own table while the library's entry stays
      // empty, so a lookup in the wrong place would show.
      if (c.mod_no < 4) tpxm::mod_info[static_cast<size_t>(c.mod_no)].module_type = c.type;
      else g_lib.mods[static_cast<size_t>(c.mod_no)].module_type = c.type;
      // The library stores the word signed: 0xFFFF becomes -1 here, and the fake's cast back to
      // uint16_t restores it.
      tpx::FPGA_ver[static_cast<size_t>(c.mod_no)] = static_cast<int16_t>(c.version);
    }
    // Filled beforehand so that a call which writes nothing fails the comparison, in particular
    // for the refused module numbers.
    char text[16] = "unchanged";
    tpxm::get_fpga_version_text(c.mod_no, text);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
