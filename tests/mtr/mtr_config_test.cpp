// The configuration file: a valid file gives the configured record, a damaged one its error
// code and a text that names the key; error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mtr/mtr_capi.h"
#include "tests/mtr/mtr_fixture.h"

namespace mtr_test {
namespace {

using MtrConfig = MtrTest;

// Loads variations of one valid configuration text and compares the return code, the record and
// the error text. This helper swaps the first occurrence of a fragment; if the fragment is absent
// it fails the test and returns the text unchanged, so a stale case cannot pass unnoticed. The
// fixture's init_with then writes the text to a file and passes it to MTR_init. Later tests go on
// from a failed or successful load to the fall-back to simulation and to answers injected through
// mtr::sim_faults. The last test covers the error texts alone and needs no initialised library.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(MtrConfig, ValidFileGivesTheConfiguredRecord) {
  ASSERT_EQ(init_with(config_text()), 0);
  MTRdata d{};
  ASSERT_EQ(MTR_get_parameters(&d), 0);
  EXPECT_EQ(d.init_marker, MTR_INIT_MARKER);
  EXPECT_EQ(d.mode, MTR_MODE_SIM_PCI);
  EXPECT_EQ(d.use_mot, 1);
  EXPECT_EQ(d.use_dev, 1);
  EXPECT_EQ(d.pci_card_no, 0);
  EXPECT_EQ(d.device[0].min, 400.0f);
  EXPECT_EQ(d.device[0].max, 800.0f);
  EXPECT_EQ(d.device[0].turn_incr, 10.0f);
  EXPECT_STREQ(d.device[0].unit, "nm");
  EXPECT_STREQ(d.device[0].scale, "Wavelength");
  EXPECT_EQ(d.motor[0].min_lim, 1);
  EXPECT_EQ(d.motor[0].max_lim, 1);
  EXPECT_EQ(d.motor[0].steps, 10);
  EXPECT_EQ(d.motor[0].stepping, 0);
  EXPECT_EQ(d.motor[0].position, MTR_UNKNOWN_POSITION);
  // The literal pins the macro's value; the line above would pass with any value the library and
  // header share.
  EXPECT_EQ(d.motor[0].position, -22222222.0f);
  // sections left out are empty in the record
  EXPECT_EQ(d.device[1].turn_incr, 0.0f);
  EXPECT_EQ(d.motor[1].steps, 0);
  // The copy handed out must equal the global record byte for byte, including fields not listed
  // above.
  EXPECT_EQ(std::memcmp(&d, &mtrdata, sizeof d), 0);
}

TEST_F(MtrConfig, ReadsBothMotorsCommentsHexAndAnyKeyCase) {
  const std::string text =
      "; first a comment line\r\n\r\nMTR_CONFIG\r\n"
      "[MTR_BASE]\r\nMODE = 680 ; simulated ISA card\r\nPci_Card_No = 3\r\nuse_mot = 0x3\r\n"
      "[MTR_DEVICE1]\r\nmin = 400\r\nmax = 800\r\nturn_incr = 10\r\n"
      "[MTR_DEVICE2]\r\nmin = -1.5e1\r\nmax = 15\r\nturn_incr = 0.5\r\nunit = mm\r\n"
      "[MTR_MOTOR1]\r\nsteps = 1000\r\n"
      "[MTR_MOTOR2]\r\nsteps = 200\t\r\nmax_lim = 1\r\n";
  // the comment line comes first, so the tag is not on the first non-empty line
  EXPECT_EQ(init_with(text), -2);
  // Cutting at the tag removes only the comment and the blank line, so the refusal above came from
  // them and not from the sections.
  ASSERT_EQ(init_with(text.substr(text.find("MTR_CONFIG"))), 0);
  MTRdata d{};
  ASSERT_EQ(MTR_get_parameters(&d), 0);
  EXPECT_EQ(d.mode, MTR_MODE_SIM_ISA);
  EXPECT_EQ(d.pci_card_no, 3);
  // 0x3 sets bits 0 and 1, one for each motor.
  EXPECT_EQ(d.use_mot, 3);
  EXPECT_EQ(d.use_dev, 0);
  EXPECT_EQ(d.device[1].min, -15.0f);
  EXPECT_STREQ(d.device[1].unit, "mm");
  EXPECT_STREQ(d.device[1].scale, "");
  EXPECT_EQ(d.motor[1].steps, 200);
  EXPECT_EQ(d.motor[1].min_lim, 0);
  EXPECT_EQ(d.motor[1].max_lim, 1);
  // without a device in use each motor moves in the units of its own device
  float pos = 1.2512f;
  // Motor index 1 uses device 2: 1.2512 is 500.48 steps of 0.0025, which rounds to 500 steps, or
  // 1.25.
  ASSERT_EQ(MTR_calibrate(1, &pos), 0);
  EXPECT_FLOAT_EQ(pos, 1.25f);  // 0.5 / 200 = 0.0025 per step
  pos = 600.004f;
  // Motor index 0 uses device 1: 600.004 is 60000.4 steps of 0.01 and rounds down to 600.
  ASSERT_EQ(MTR_calibrate(0, &pos), 0);
  EXPECT_FLOAT_EQ(pos, 600.0f);  // 10 / 1000 = 0.01 per step
}

// Each row departs from the valid text in one respect, so the code and the named key can be put
// down to that change.
TEST_F(MtrConfig, DamagedFilesGiveTheirCodeAndNameTheKey) {
  const std::string good = config_text();
  // The line is only a comment, yet its length alone makes the file unreadable: the code is -4,
  // not the -3 of a bad value.
  const std::string long_line = "; " + std::string(400, 'x') + "\r\n";
  const struct {
    const char* name;
    std::string text;
    int16_t want;
    const char* detail;  // part of the error text, or null
  } kCases[] = {
      {"empty", "", -2, nullptr},
      {"no_tag", good.substr(good.find("[MTR_BASE]")), -2, nullptr},
      {"tag_not_first", "[MTR_BASE]\r\n" + good, -2, nullptr},
      {"over_long_line", replaced(good, "[MTR_DEVICE1]\r\n", "[MTR_DEVICE1]\r\n" + long_line), -4,
       nullptr},
      {"no_base_section", replaced(good, "[MTR_BASE]", "[MTR_BASIS]"), -3, "section [MTR_BASE] missing"},
      {"unknown_mode", replaced(good, "mode = 690", "mode = 123"), -3, "MODE = 123 in [MTR_BASE]"},
      {"mode_not_a_number", replaced(good, "mode = 690", "mode = pci"), -3, "MODE = pci"},
      {"use_mot_too_big", replaced(good, "use_mot = 1", "use_mot = 4"), -3, "USE_MOT = 4"},
      {"use_dev_too_big", replaced(good, "use_dev = 1", "use_dev = 3"), -3, "USE_DEV = 3"},
      {"card_too_big", replaced(good, "mode = 690", "mode = 690\r\npci_card_no = 8"), -3,
       "PCI_CARD_NO = 8"},
      {"steps_zero", replaced(good, "steps = 10", "steps = 0"), -3, "STEPS = 0 in [MTR_MOTOR1]"},
      {"steps_too_many", replaced(good, "steps = 10", "steps = 65536"), -3, "STEPS = 65536"},
      {"steps_fraction", replaced(good, "steps = 10", "steps = 10.5"), -3, "STEPS = 10.5"},
      {"steps_text", replaced(good, "steps = 10", "steps = ten"), -3, "STEPS = ten"},
      {"number_with_unit", replaced(good, "min = 400", "min = 400 nm"), -3,
       "MIN = 400 nm in [MTR_DEVICE1]"},
      {"infinite", replaced(good, "max = 800", "max = inf"), -3, "MAX = inf"},
      {"hex_float", replaced(good, "max = 800", "max = 0x1p9"), -3, "MAX = 0x1p9"},
      {"turn_incr_zero", replaced(good, "turn_incr = 10", "turn_incr = 0"), -3, "TURN_INCR = 0"},
      {"turn_incr_negative", replaced(good, "turn_incr = 10", "turn_incr = -10"), -3,
       "TURN_INCR = -10"},
      {"empty_range", replaced(good, "max = 800", "max = 400"), -3, "MIN equal to MAX"},
      {"unit_too_long", replaced(good, "unit = nm", "unit = nmnm"), -3, "UNIT = nmnm"},
      {"scale_too_long", replaced(good, "scale = Wavelength", "scale = Wavelength_in_vacuum"), -3,
       "SCALE = Wavelength_in_vacuum"},
      {"switch_bit_beyond_0", replaced(good, "min_lim = 1", "min_lim = 2"), -3, "MIN_LIM = 2"},
      {"used_motor_without_section", good.substr(0, good.find("[MTR_MOTOR1]")), -3,
       "section [MTR_MOTOR1] missing"},
      {"used_device_without_key", replaced(good, "turn_incr = 10\r\n", ""), -3,
       "TURN_INCR missing in [MTR_DEVICE1]"},
      {"used_motor_without_steps", replaced(good, "steps = 10\r\n", ""), -3, "STEPS missing"},
      {"range_beyond_step_grid", replaced(good, "min = 400", "min = -1e20"), -3,
       "device range too large"},
      {"device_in_use_without_section",
       replaced(good, "use_dev = 1", "use_dev = 2"), -3, "section [MTR_DEVICE2] missing"},
  };
  // The rows share one library without a reset between them, so each load also has to cope with
  // the failure before it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(init_with(c.text), c.want);
    EXPECT_EQ(mtrdata.init_marker, 0);
    MTRdata d{};
    // This refused call comes between the failed load and the text query, and the detail must
    // survive it.
    EXPECT_EQ(MTR_get_parameters(&d), -5);
    if (c.detail != nullptr) {
      // The text has to be fetched before the next row loads its file, because the detail
      // describes the latest failed load.
      const std::string text = text_of(c.want);
      // The colon and space appear only when a detail follows; without one the text ends at
      // "file".
      EXPECT_NE(text.find("Wrong or missing value in MTR configuration file: "), std::string::npos) << text;
      EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    }
  }
}

TEST_F(MtrConfig, MissingFileOrNoNameCannotBeOpened) {
  EXPECT_EQ(MTR_init(dir_.file("absent.cfg").c_str()), -1);
  EXPECT_EQ(MTR_init(nullptr), -1);
  // Unlike -3, this text is compared whole, as it carries no detail.
  EXPECT_EQ(text_of(-1), "Can't open MTR configuration file");
  // a folder is no configuration file: it is not opened
  EXPECT_EQ(MTR_init(dir_.path().c_str()), -1);
}

TEST_F(MtrConfig, UnusedSectionsMayBeLeftOutButAreCheckedWhenGiven) {
  const std::string minimal = "MTR_CONFIG\r\n[MTR_BASE]\r\n";
  ASSERT_EQ(init_with(minimal), 0);
  MTRdata d{};
  ASSERT_EQ(MTR_get_parameters(&d), 0);
  EXPECT_EQ(d.mode, MTR_MODE_SIM_PCI);  // simulation unless the file asks for hardware
  EXPECT_EQ(d.use_mot, 0);
  float pos = 0;
  // The answer is -20 and not -5: the library is initialised, but the file gives motor 0 no use
  // bit.
  EXPECT_EQ(MTR_get_position(0, &pos), -20);
  // use_mot is 0 here, so motor 2 is not in use, and its step count is refused all the same.
  EXPECT_EQ(init_with(minimal + "[MTR_MOTOR2]\r\nsteps = -1\r\n"), -3);
  EXPECT_NE(text_of(-3).find("STEPS = -1 in [MTR_MOTOR2]"), std::string::npos);
}

TEST_F(MtrConfig, FailedInitialisationReleasesAndKeepsTheLastConfiguration) {
  ASSERT_EQ(init_with(config_text()), 0);
  // The damaged load follows a good one, so it must both end the earlier use and leave the earlier
  // values alone.
  EXPECT_EQ(init_with(replaced(config_text(), "steps = 10", "steps = x")), -3);
  EXPECT_EQ(mtr::mtr_error, -3);
  MTRdata d{};
  EXPECT_EQ(MTR_get_parameters(&d), -5);
  // d started out zeroed, so the 10 shows that the record is copied despite the -5 and still holds
  // the first file's value.
  EXPECT_EQ(d.motor[0].steps, 10);
  // the detail belongs to that failure only
  ASSERT_EQ(init_with(config_text()), 0);
  EXPECT_EQ(text_of(-3), "Wrong or missing value in MTR configuration file");
}

TEST_F(MtrConfig, HardwareFindsNoControllerAndSimulationTakesOver) {
  // Mode 0 asks for hardware, and the simulated PCI backend chosen by the fixture offers no
  // controller.
  EXPECT_EQ(init_with(config_text("mode = 0\r\nuse_mot = 1\r\nuse_dev = 1\r\npci_card_no = 2\r\n")), -6);
  EXPECT_EQ(text_of(-6), "Wrong MTR module id - no MTR controller found");
  MTRdata d{};
  EXPECT_EQ(MTR_get_parameters(&d), -5);
  EXPECT_EQ(d.mode, MTR_MODE_HARDWARE);
  EXPECT_EQ(d.use_mot, 1);  // the configuration is there for the fall-back
  EXPECT_EQ(d.pci_card_no, 2);
  // -1 means that no controller is taken.
  EXPECT_EQ(mtr::mtr_module_type, -1);
  // Simulation starts from the configuration already read, without another MTR_init. The last
  // argument is the card number and replaces the file's 2 with 0.
  EXPECT_EQ(MTR_set_mode(MTR_MODE_SIM_PCI, 0, 0), 0);
  ASSERT_EQ(MTR_get_parameters(&d), 0);
  EXPECT_EQ(d.mode, MTR_MODE_SIM_PCI);
  EXPECT_EQ(d.pci_card_no, 0);
  EXPECT_EQ(d.init_marker, MTR_INIT_MARKER);
  EXPECT_EQ(mtr::mtr_module_type, MTR_MODE_SIM_PCI);
  // and back to hardware, forced or not
  EXPECT_EQ(MTR_set_mode(MTR_MODE_HARDWARE, 1, 0), -6);
  // The failed switch to hardware also gave up the simulated controller that was in use until
  // then.
  EXPECT_EQ(MTR_get_parameters(&d), -5);
}

TEST_F(MtrConfig, SeamAnswersOnceWhatOnlyARealControllerWould) {
  // held by another program: the configuration is read, no controller taken
  mtr::sim_faults.init = -21;
  EXPECT_EQ(init_with(config_text()), -21);
  MTRdata d{};
  EXPECT_EQ(MTR_get_parameters(&d), -5);
  EXPECT_EQ(d.use_mot, 1);
  EXPECT_EQ(init_with(config_text()), 0);  // given once
  // a damaged EEPROM: forcing takes the card and still reports the checksum
  mtr::sim_faults.forced_mode = -24;
  // The pending forced answer stays in place through this call, and the forced call below receives
  // it.
  EXPECT_EQ(MTR_set_mode(MTR_MODE_SIM_PCI, 0, 1), 0);  // not forced: not answered
  EXPECT_EQ(MTR_set_mode(MTR_MODE_HARDWARE, 1, 1), -24);
  // -24 is the negative code that still leaves the library initialised, here on card 1 and with
  // the simulated mode in the record.
  ASSERT_EQ(MTR_get_parameters(&d), 0);
  EXPECT_EQ(d.mode, MTR_MODE_SIM_PCI);
  EXPECT_EQ(d.pci_card_no, 1);
  // any other forced answer takes nothing
  mtr::sim_faults.forced_mode = -21;
  EXPECT_EQ(MTR_set_mode(MTR_MODE_HARDWARE, 1, 0), -21);
  EXPECT_EQ(mtr::mtr_error, -21);
  // The same call now gives the ordinary -6, since the injected answer was used up by the one
  // before.
  EXPECT_EQ(MTR_set_mode(MTR_MODE_HARDWARE, 1, 0), -6);
  mtr::sim_faults.init = -4;
  // The reset must drop an injected answer that was not yet used; otherwise the load below would
  // return -4.
  mtr::library_reset();
  EXPECT_EQ(init_with(config_text()), 0);
}

// -3 is not in the table, as its text can carry the detail of an earlier load. Codes in gaps,
// positive codes and the lowest int16_t share one fallback text.
TEST(MtrErrorText, TextsOfTheCodes) {
  const struct {
    int16_t code;
    const char* text;
  } kCases[] = {
      {0, "No error"},
      {-2, "Not a valid MTR configuration file"},
      {-4, "Can't read MTR configuration file"},
      {-5, "MTR library not initialized"},
      {-14, "Can't execute while stepping is in progress"},
      {-20, "Motor not in use"},
      {-21, "Cannot initialize - MTR module already in use"},
      {-24, "Wrong MTR EEPROM checksum"},
      {-17, "Unknown MTR error"},
      {-25, "Unknown MTR error"},
      {5, "Unknown MTR error"},
      {-32768, "Unknown MTR error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    char buf[100];
    ASSERT_EQ(MTR_get_error_string(c.code, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, c.text);
  }
  char small[5] = "zzzz";
  // The size includes the terminator: 5 bytes hold four characters and the zero.
  EXPECT_EQ(MTR_get_error_string(-14, small, 5), 0);
  EXPECT_STREQ(small, "Can'");
  // A size of 1 leaves room for the terminator only, which is a valid, empty result.
  EXPECT_EQ(MTR_get_error_string(-14, small, 1), 0);
  EXPECT_STREQ(small, "");
  // With size 0 not even the terminator fits, so this counts as a bad argument, like the null
  // buffer below.
  EXPECT_EQ(MTR_get_error_string(-14, small, 0), -8);
  EXPECT_EQ(MTR_get_error_string(-14, nullptr, 10), -8);
}

}  // namespace
}  // namespace mtr_test
