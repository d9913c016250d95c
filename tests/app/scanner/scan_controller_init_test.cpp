// Bringing the scan-controller library up on the simulated bus: card discovery and numbering,
// the INI file, the module initialisation in hardware and simulation, two library instances on
// one card, the mode switch, the version and the release at exit.
#include "app/scanner/scan_controller_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/scanner/confocal_box.h"
#include "app/scanner/scan_controller_library.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_controller_std.h"
#include "app/shell/shutdown.h"
#include "common/pci_bridge.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/scanner/scan_card_model.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;
namespace sim = plat::pci::sim;

// The per-module request for RSX_set_mode, asking for module 0 alone.
constexpr int32_t kModule0[kRsxModules] = {1, 0, 0, 0};

// FreshProgram takes care of the library and program state, while SetUp and TearDown empty the
// bus. Cards therefore have to be added inside the test, before the RSX_init that is meant to find
// them.
class RsxInit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    sim::reset();
  }
  void TearDown() override { sim::reset(); }

  // A card at its own slot and port base; `serial` in its serial-number row.
  rsx_sim::VirtualScanCard add_card(const std::string& serial, uint16_t version = 264) {
    // The number of cards added so far decides the place of the next: the first gets slot 5 and
    // port base 0x3000, the second slot 6 and 0x3100. A test that resets the bus between cases
    // must also clear cards_ to begin at slot 5 again.
    cards_.push_back(rsx_sim::add_numbered_scan_card(cards_.size(), serial, version));
    return cards_.back();
  }
  std::string ini(const std::string& text) {
    // A new name for each call, so one test can write several files without replacing an earlier
    // one.
    const std::string path = dir_.file("rsx" + std::to_string(++files_) + ".ini");
    qd_test::write_bytes(path, text);
    return path;
  }

  tpxm_test::FreshProgram fresh_;   // first: the state after load before everything below and after it
  plat::clock::FakeClock clock_{1000.0};
  qd_test::TempDir dir_;
  std::vector<rsx_sim::VirtualScanCard> cards_;
  int files_ = 0;
};

TEST_F(RsxInit, CardsAreNumberedBySerialNumberNotByScanOrder) {
  // The serial numbers run against the order of discovery: the card found first has the higher one
  // and must become module 1.
  const auto first = add_card("20");
  const auto second = add_card("10");
  ASSERT_EQ(RSX_init(ini("RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 1\n[RSX_MODULE2]\nACTIVE = 1\n").c_str()), 0);
  EXPECT_EQ(rsx_lib.no_of_modules, 2u);
  RSXModInfo m0{}, m1{};
  ASSERT_EQ(RSX_get_module_info(0, &m0), 0);
  ASSERT_EQ(RSX_get_module_info(1, &m1), 0);
  EXPECT_STREQ(m0.serial_no, "10");
  EXPECT_STREQ(m1.serial_no, "20");
  EXPECT_EQ(m0.slot_number, 6);   // the card found second
  EXPECT_EQ(m1.slot_number, 5);
  // RSXcardNum leads from the module to the card's place in the scan, so module 0 points to card 1
  // and the other way round.
  EXPECT_EQ(rsx_lib.RSXcardNum[0], 1);
  EXPECT_EQ(rsx_lib.RSXcardNum[1], 0);
  // each module drives its own card
  EXPECT_TRUE(second.model->in_use());
  EXPECT_TRUE(first.model->in_use());
  // 0x3100 is the port base of the second card, so module 0 really drives the card with serial
  // number 10.
  EXPECT_EQ(rsx_lib.rsx_priv[0].reg_base, 0x3100u);
  EXPECT_EQ(m0.init, kRsxInitDone);
  EXPECT_EQ(m1.init, kRsxInitDone);
  EXPECT_EQ(rsx_lib.rsx_active_count, 2);
}

TEST_F(RsxInit, IniFileCasesInSimulation) {
  struct Case {
    const char* name;
    std::string text;           // empty: no file at all
    int16_t result;
    int16_t mode;
    std::vector<int16_t> active;   // per module after the call
    uint16_t frame_counter0;
  };
  // A null file name stands for defaults with module 0 active. A file without its tag or base
  // section is refused, and the mode then stays at hardware although simulation was forced. A file
  // that names modules but activates none still takes the simulation mode and then fails with the
  // no-active error.
  const std::vector<Case> cases = {
      {"no file", "", 0, kRsxSimulation, {1, 0, 0, 0}, 1},
      {"tag missing", "[RSX_BASE]\nSIMULATION = 360\n", -2, kRsxHardware, {0, 0, 0, 0}, 0},
      {"no base section", "RSX360\n[RSX_MODULE1]\nACTIVE = 1\n", -1, kRsxHardware, {0, 0, 0, 0}, 0},
      {"simulation 5 is ignored", "RSX360\n[RSX_BASE]\nSIMULATION = 5\n", 0, kRsxSimulation, {1, 0, 0, 0}, 1},
      {"active 7 counts as 1", "RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 0\n[RSX_MODULE2]\nACTIVE = 7\n", 0,
       kRsxSimulation, {0, 1, 0, 0}, 0},
      {"frame counter 0 becomes 1", "RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 1\nFRAME_COUNTER = 0\n", 0,
       kRsxSimulation, {1, 0, 0, 0}, 1},
      {"module 5 is never read", "RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 1\n[RSX_MODULE5]\nACTIVE = 1\n", 0,
       kRsxSimulation, {1, 0, 0, 0}, 1},
      {"a section without modules", "RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 0\n", kRsxErrNoActive,
       kRsxSimulation, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the state after load; forcing the mode has to follow the reset so
    // that it holds for the RSX_init below.
    program_state_reset();
    RSX_force_mode(kRsxSimulation);
    // Kept in a variable because RSX_init receives a pointer into this string.
    const std::string path = c.text.empty() ? std::string() : ini(c.text);
    EXPECT_EQ(RSX_init(c.text.empty() ? nullptr : path.c_str()), c.result);
    EXPECT_EQ(RSX_get_mode(), c.mode);
    for (int16_t m = 0; m < kRsxModules; ++m) EXPECT_EQ(RSX_test_if_active(m), c.active[m]) << "module " << m;
    // Zero marks the cases in which module 0 is not set up and its frame counter is not looked at.
    if (c.frame_counter0 != 0) {
      // The unary plus hands EXPECT_EQ a copy of the value, as the macro would otherwise bind a
      // reference to the record's field.
      EXPECT_EQ(+rsx_lib.rsx[0].frame_counter, c.frame_counter0);
    }
  }
}

TEST_F(RsxInit, IniValuesReachTheModuleLimitedAndTheBoxBytesSplit) {
  // Simulation is enough here, since the values are followed from the file into the records and no
  // card is needed.
  RSX_force_mode(kRsxSimulation);
  ASSERT_EQ(RSX_init(ini("RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 1\nFRAME_SIZE = 2\nZOOM_FACTOR = 2.5\n"
                         "OFFSET_X = 150\nL1_POWER = 20\nCFX_CTRL = 0x1234\n").c_str()),
            0);
  EXPECT_EQ(+rsx_lib.rsx_orig[0].frame_size, 2);   // the INI record as read
  EXPECT_EQ(+rsx_lib.rsx[0].frame_size, 4);        // the module's record, limited
  EXPECT_FLOAT_EQ(+rsx_lib.rsx_orig[0].zoom_factor, 2.5f);
  EXPECT_FLOAT_EQ(+rsx_lib.rsx_orig[0].offset_x, 150.0f);
  // 150 is beyond the limit, so the module's record must hold 100 at most while the INI record
  // still shows 150.
  EXPECT_LE(+rsx_lib.rsx[0].offset_x, 100.0f);
  EXPECT_GT(+rsx_lib.rsx[0].zoom_factor, 2.0f);
  EXPECT_FLOAT_EQ(+rsx_lib.rsx[0].l1_power, 20.0f);
  // The word 0x1234 is split with its low byte 0x34 in ctrl0 and its high byte 0x12 in ctrl1. The
  // bits that are always set are added to the latter, which makes 0x12 into 0x92.
  EXPECT_EQ(rsx_lib.cfx_orig[0].ctrl0, 0x34);
  EXPECT_EQ(rsx_lib.cfx_orig[0].ctrl1, 0x12 | kCfxCtrl1Always);
  EXPECT_EQ(rsx_lib.cfx[0].ctrl1, 0x92);
  RSXModInfo mi{};
  ASSERT_EQ(RSX_get_module_info(0, &mi), 0);
  EXPECT_EQ(mi.module_type, kRsxModuleType);
  // Slot 10 is what a simulated module reports; the virtual cards begin at slot 5.
  EXPECT_EQ(mi.slot_number, 10);
  EXPECT_EQ(mi.in_use, 1);
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 1);
}

TEST_F(RsxInit, DamagedFilesFailWithoutReadingAModule) {
  const std::string long_line(400, 'x');
  struct Case {
    const char* name;
    std::string text;
    int16_t result;
  };
  // A line that is too long fails with -4 wherever it stands, in the tag line or in a module
  // section. The binary text is built with an explicit length because it contains a zero byte, at
  // which a plain C string would end; it is not an error, and the call returns 0.
  const std::vector<Case> cases = {
      {"over-long tag line", long_line + "\n", -4},
      {"over-long line in a module section", "RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 1\n" + long_line + "\n", -4},
      {"binary rubbish", std::string("RSX360\n[RSX_BASE]\n\0\xff\x01[RSX_MODULE1\n", 32), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_state_reset();
    RSX_force_mode(kRsxSimulation);
    EXPECT_EQ(RSX_init(ini(c.text).c_str()), c.result);
  }
  program_state_reset();
  // A named file that does not exist is an error, unlike a null name, which means the defaults.
  EXPECT_EQ(RSX_init(dir_.file("missing.ini").c_str()), -1);
}

TEST_F(RsxInit, HardwareWithoutCardsFindsNoModule) {
  // The defaults ask for module 0, but the empty bus has no card for it.
  EXPECT_EQ(RSX_init(nullptr), kRsxErrNoActive);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrNoActive);
  int16_t init = 0;
  // The query itself succeeds; that the module was not initialised is told by the value it
  // returns.
  ASSERT_EQ(RSX_get_init_status(0, &init), 0);
  EXPECT_EQ(init, kRsxInitNot);
  EXPECT_EQ(RSX_test_if_active(0), 0);
}

TEST_F(RsxInit, MoreModulesThanCardsInitialisesNone) {
  const auto card = add_card("7");
  // Two modules are asked for and one card is there. Module 0 is not set up on the card that
  // exists: the whole request fails and the card's in-use bit stays clear.
  EXPECT_EQ(RSX_init(ini("RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 1\n[RSX_MODULE2]\nACTIVE = 1\n").c_str()),
            kRsxErrNoActive);
  int16_t init = 0;
  ASSERT_EQ(RSX_get_init_status(0, &init), 0);
  EXPECT_EQ(init, kRsxInitOpenFailed);
  EXPECT_EQ(RSX_test_if_active(0), 0);
  EXPECT_FALSE(card.model->in_use());
}

TEST_F(RsxInit, HardwareModuleIsTestedCheckedAndTaken) {
  const auto card = add_card("1234");
  // Without a file and without a forced mode the library goes to the hardware and takes the first
  // card as module 0.
  ASSERT_EQ(RSX_init(nullptr), 0);
  EXPECT_EQ(RSX_get_mode(), kRsxHardware);
  RSXModInfo mi{};
  ASSERT_EQ(RSX_get_module_info(0, &mi), 0);
  EXPECT_EQ(mi.init, kRsxInitDone);
  EXPECT_EQ(mi.in_use, 1);
  EXPECT_EQ(mi.base_adr, 0x3000);
  EXPECT_STREQ(mi.serial_no, "1234");
  EXPECT_TRUE(card.model->in_use());
  // A non-zero device means that the handle stays open after a successful init; the failed and
  // released modules in the other tests show 0.
  EXPECT_NE(rsx_lib.rsx_priv[0].device, 0);
  EXPECT_EQ(rsx_lib.rsx_eep_delay_count, 1);   // the platform here takes the short delay
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 1);
  int16_t box = 0;
  ASSERT_EQ(CFX_get_init_status(0, &box), 0);
  EXPECT_EQ(box, kCfxConnected);
}

TEST_F(RsxInit, FailedSelfTestOrChecksumLeavesTheModuleActive) {
  struct Case {
    const char* name;
    bool stick_register;
    bool break_checksum;
    int16_t init;
  };
  // Both faults leave a card that can be opened. The init state names the problem, but the module
  // stays active, the card is marked in use and RSX_init returns 0, so a caller has to ask for the
  // init state to notice.
  const Case cases[] = {
      {"register stuck", true, false, kRsxInitTestFailed},
      {"card image check byte wrong", false, true, kRsxInitChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_state_reset();
    sim::reset();
    // Begins the numbering again, so the card of each case gets the first slot and port base.
    cards_.clear();
    const auto card = add_card("55");
    // One bit of the register at 0x0A is held at zero, so a value written with that bit set does
    // not read back.
    if (c.stick_register) card.model->stick_bit(0x0A, 0x0100, false);
    // Flipping one bit in the card's stored bytes without renewing the check byte makes the check
    // fail.
    if (c.break_checksum) card.model->eeprom().eeprom()[3] ^= 0x01;
    EXPECT_EQ(RSX_init(nullptr), 0);
    int16_t init = 0;
    ASSERT_EQ(RSX_get_init_status(0, &init), 0);
    EXPECT_EQ(init, c.init);
    EXPECT_EQ(RSX_test_if_active(0), 1);
    EXPECT_TRUE(card.model->in_use());
    EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 1);
  }
}

TEST_F(RsxInit, SecondInstanceOnOneCardGetsInUseThenTakesItOverByForce) {
  const auto card = add_card("99");
  ASSERT_EQ(RSX_init(nullptr), 0);
  ASSERT_TRUE(card.model->in_use());
  // another process: a library of its own after load, the same card
  rsx_library_reset();
  // RSX_init returns 0 even though the module was not taken; the in_use value of -1 and the init
  // state tell that someone else holds the card.
  EXPECT_EQ(RSX_init(nullptr), 0);
  RSXModInfo mi{};
  ASSERT_EQ(RSX_get_module_info(0, &mi), 0);
  EXPECT_EQ(mi.in_use, -1);
  EXPECT_EQ(mi.init, kRsxInitInUse);
  EXPECT_EQ(RSX_test_if_active(0), 0);
  // The handle is closed again when the card turns out to be taken.
  EXPECT_EQ(rsx_lib.rsx_priv[0].device, 0);

  // The second argument set to 1 takes the card in spite of its in-use bit. On success the call
  // returns the mode now in force, not 0.
  EXPECT_EQ(RSX_set_mode(kRsxHardware, 1, kModule0), kRsxHardware);
  ASSERT_EQ(RSX_get_module_info(0, &mi), 0);
  EXPECT_EQ(mi.in_use, 1);
  EXPECT_EQ(mi.init, kRsxInitDone);
  EXPECT_EQ(RSX_test_if_active(0), 1);
  EXPECT_TRUE(card.model->in_use());
}

TEST_F(RsxInit, SetModeSwitchesBetweenHardwareAndSimulation) {
  const int32_t none[kRsxModules] = {0, 0, 0, 0};
  // Before the first RSX_init there is nothing to switch, so the call is refused even for
  // simulation.
  EXPECT_EQ(RSX_set_mode(kRsxSimulation, 0, kModule0), kRsxErrNotInit);
  const auto card = add_card("3");
  ASSERT_EQ(RSX_init(nullptr), 0);
  ASSERT_TRUE(card.model->in_use());

  // to simulation: the card is released, module 0 simulated
  EXPECT_EQ(RSX_set_mode(kRsxSimulation, 0, kModule0), kRsxSimulation);
  EXPECT_FALSE(card.model->in_use());
  RSXModInfo mi{};
  ASSERT_EQ(RSX_get_module_info(0, &mi), 0);
  // Slot 10 and base address 0 show that the module record now describes the simulation. The real
  // values are found again below on the way back, without another RSX_init.
  EXPECT_EQ(mi.slot_number, 10);
  EXPECT_EQ(mi.base_adr, 0);
  EXPECT_EQ(RSX_test_if_active(0), 1);

  // back to the hardware: the card found at discovery, taken again
  EXPECT_EQ(RSX_set_mode(kRsxHardware, 0, kModule0), kRsxHardware);
  ASSERT_EQ(RSX_get_module_info(0, &mi), 0);
  EXPECT_EQ(mi.slot_number, 5);
  EXPECT_STREQ(mi.serial_no, "3");
  EXPECT_TRUE(card.model->in_use());

  // no module asked for: the card is let go
  EXPECT_EQ(RSX_set_mode(kRsxHardware, 0, none), kRsxErrNoActive);
  EXPECT_FALSE(card.model->in_use());
  // With the request empty, the module that was active is switched off as well, not only the card
  // released.
  EXPECT_EQ(RSX_test_if_active(0), 0);
}

TEST_F(RsxInit, ForcedModeTakesEffectAtTheNextInit) {
  const auto card = add_card("3");
  RSX_force_mode(kRsxSimulation);
  // Forcing the mode only notes it for later; the current mode does not change until the next
  // RSX_init.
  EXPECT_EQ(RSX_get_mode(), kRsxHardware);
  ASSERT_EQ(RSX_init(ini("RSX360\n[RSX_BASE]\nSIMULATION = 0\n").c_str()), 0);
  EXPECT_EQ(RSX_get_mode(), kRsxSimulation);   // the forced mode wins over the file
  EXPECT_FALSE(card.model->in_use());
  // The next RSX_init runs without a reset in between, so the change from simulation to hardware
  // has to work in a library that is already initialised.
  RSX_force_mode(kRsxHardware);
  ASSERT_EQ(RSX_init(nullptr), 0);
  EXPECT_EQ(RSX_get_mode(), kRsxHardware);
  EXPECT_TRUE(card.model->in_use());
}

TEST_F(RsxInit, VersionBeforeInitInSimulationAndFromTheCard) {
  uint16_t v = 0;
  EXPECT_EQ(RSX_get_version(0, &v), kRsxErrNotInit);
  // Asking too early returns an error but does not record it in rsx_err.
  EXPECT_EQ(rsx_lib.rsx_err, 0);
  RSX_force_mode(kRsxSimulation);
  ASSERT_EQ(RSX_init(nullptr), 0);
  EXPECT_EQ(RSX_get_version(0, &v), 0);
  EXPECT_EQ(v, 264);
  // Two different refusals: module 1 is a valid number that is not active, while 4 is outside the
  // range of 0 to 3.
  EXPECT_EQ(RSX_get_version(1, &v), kRsxErrNotActive);   // no module 1
  EXPECT_EQ(RSX_get_version(4, &v), kRsxErrModNo);

  program_state_reset();
  // 263 differs from the simulated 264, so the answer must come from the card.
  add_card("1", 263);
  ASSERT_EQ(RSX_init(nullptr), 0);
  EXPECT_EQ(RSX_get_version(0, &v), 0);
  EXPECT_EQ(v, 263);
}

TEST_F(RsxInit, CleanupReleasesTheCardsAndClosesTheirHandles) {
  const auto a = add_card("1");
  const auto b = add_card("2");
  ASSERT_EQ(RSX_init(ini("RSX360\n[RSX_BASE]\n[RSX_MODULE1]\nACTIVE = 1\n[RSX_MODULE2]\nACTIVE = 1\n").c_str()), 0);
  ASSERT_TRUE(a.model->in_use());
  ASSERT_TRUE(b.model->in_use());
  rsx_cleanup();
  EXPECT_FALSE(a.model->in_use());
  EXPECT_FALSE(b.model->in_use());
  // After the cleanup the module records can still be queried, but they show no use, no init and
  // no open handle.
  for (int16_t m = 0; m < 2; ++m) {
    RSXModInfo mi{};
    ASSERT_EQ(RSX_get_module_info(m, &mi), 0);
    EXPECT_EQ(mi.in_use, 0);
    EXPECT_EQ(mi.init, kRsxInitNot);
    EXPECT_EQ(rsx_lib.rsx_priv[m].device, 0);
  }
  // a later start opens the cards again
  ASSERT_EQ(RSX_init(nullptr), 0);
  // Only the first card is expected back, since the defaults activate module 0 alone and the lower
  // serial number belongs to card a.
  EXPECT_TRUE(a.model->in_use());
  EXPECT_NE(rsx_lib.rsx_priv[0].device, 0);
}

TEST_F(RsxInit, ProgramShutdownReleasesTheCards) {
  const auto card = add_card("1");
  ASSERT_EQ(RSX_init(nullptr), 0);
  ASSERT_TRUE(card.model->in_use());
  // the program's own release step among steps that touch nothing else
  ShutdownCalls calls = kProgramShutdownCalls;
  // The table starts as a copy of the program's own, and the steps replaced here do nothing. What
  // is left in place includes the step that releases the cards, which is the one under test.
  calls.deactivate_server = [](std::string_view) { return 0; };
  calls.deactivate_client = [](std::string_view) { return 0; };
  calls.quit_hvk_program = [] {};
  calls.delete_temp_list_files = [](int) {};
  calls.delete_parameter_set = [](parameter_set*) {};
  calls.free_module_buffers = calls.free_stream_names = calls.free_display_buffers = [] {};
  calls.free_file_buffers = calls.free_paths = calls.free_traces = calls.freezArray = [] {};
  calls.switch_off_rsx_lasers = calls.tpx_cleanup = calls.mtr_cleanup = [] {};
  calls.axio_disconnect = calls.sdel_disconnect = [] {};
  (void)set_shutdown_calls(&calls);
  // Has to run while the table is installed. The table is local to this test and handed over by
  // address, so it is withdrawn directly afterwards.
  shutdown();
  (void)set_shutdown_calls(nullptr);
  EXPECT_FALSE(card.model->in_use());
  EXPECT_EQ(rsx_lib.rsx_priv[0].device, 0);
}

TEST_F(RsxInit, StandardTwinsForwardWithNarrowedArguments) {
  RSX_force_mode(kRsxSimulation);
  // The twins act on the same library as the plain functions: the mode forced by RSX_force_mode is
  // the one that RSXstd_init takes.
  ASSERT_EQ(RSXstd_init(nullptr), 0);
  EXPECT_EQ(RSXstd_test_if_active(0x10000), 1);   // narrowed to module 0
  EXPECT_EQ(RSXstd_get_mode(), kRsxSimulation);
  // 6 is above the lower limit of 4 for the frame size, so it can be read back unchanged.
  EXPECT_EQ(RSXstd_set_parameter(0, kRsxParFrameSize, 6.0f), 0);
  float v = 0;
  EXPECT_EQ(RSXstd_get_parameter(0, kRsxParFrameSize, &v), 0);
  EXPECT_FLOAT_EQ(v, 6.0f);
  uint16_t version = 0;
  EXPECT_EQ(RSXstd_get_version(0, &version), 0);
  EXPECT_EQ(version, 264);
  char text[64];
  EXPECT_EQ(RSXstd_get_error_string(-6, text, sizeof text), 0);
  EXPECT_STREQ(text, "Module number out of range");
  // 7 survives the narrowing, unlike 0x10000, whose low 16 bits are zero, and is then refused as a
  // module number.
  EXPECT_EQ(RSXstd_test_if_active(7), kRsxErrModNo);
}

}  // namespace
