/*
 * Checks how identity and calibration data travel between the library and the EEPROMs of virtual
 * modules. An image holds type, serial and date, then the calibration values as short texts, and
 * is guarded by check bytes that bring the byte sum to 0x55. It lies at the start of the module's
 * own EEPROM or at byte 100 of the bridge EEPROM, depending on the type. Tests add a card, attach
 * the library, initialise it and then compare three views: the raw stored bytes, the values the
 * API reports, and the traffic on the bus. Refused or failed calls are checked for leaving these
 * views as they were.
 */
#include "tpxlib/module_eeprom.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/lvstr/lvstr.h"
#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/module_discovery.h"

namespace tpx_test {
namespace {

namespace sim = plat::pci::sim;

// The module code the library accepts when the environment names none.
constexpr uint16_t kCode = 0x7E3A;

// Byte sum modulo 256 over from to to, both ends included, so a range that ends on its check byte
// gives 0x55.
uint8_t sum(const std::vector<uint8_t>& b, size_t from, size_t to) {
  uint8_t s = 0;
  for (size_t i = from; i <= to; ++i) s = static_cast<uint8_t>(s + b[i]);
  return s;
}

// Bytes [start, start + n) of a bridge EEPROM (byte 2k is the low byte of word k).
std::vector<uint8_t> bridge_bytes(sim::MicrowireEeprom& e, size_t start, size_t n) {
  // The bridge EEPROM is organised in words, so byte addresses are split here: byte 149 is the
  // high half of word 74. Odd start addresses and odd lengths work.
  std::vector<uint8_t> out;
  for (size_t a = start; a < start + n; ++a) {
    const uint16_t w = e.words()[a / 2];
    out.push_back(static_cast<uint8_t>(a % 2 == 0 ? w & 0xFF : w >> 8));
  }
  return out;
}

// Gives each test a known starting point: no write code from the environment and no remembered
// serials.
class Eeprom : public HwTest {
 protected:
  void SetUp() override {
    HwTest::SetUp();
    // A code set in the shell that runs the tests would replace the built-in one and turn the
    // expected writes into refusals.
    unsetenv(tpx::kWriteEnableVariable);
    // The cache belongs to the process, not to a library session, so serials from an earlier test
    // could otherwise answer for this test's modules.
    tpx::clear_serial_cache();
  }
  void TearDown() override {
    unsetenv(tpx::kWriteEnableVariable);
    HwTest::TearDown();
  }
  tpx_sim::VirtualModule add_spec(int16_t type, const std::string& serial, const std::string& type_text = "",
                                  bool in_use = false) {
    tpx_sim::ModuleSpec s;
    s.type = type;
    // Cards get bus 0 and slots counted from 1 in the order of the calls. sim::reset() does not
    // restart this counter, which matters to tests that build a lock path from the slot number.
    s.slot = next_slot_++;
    s.serial = serial;
    s.type_text = type_text;
    s.in_use = in_use;
    if (type == 121 || type == 136) s.version = 0x905;  // firmware the library accepts
    tpx_sim::VirtualModule m = tpx_sim::add_module(s);
    give_detector_files(type, m);
    return m;
  }
  // The image bytes as the module keeps them.
  static std::vector<uint8_t> stored(tpx_sim::VirtualModule& m, size_t n) {
    // Types with their own EEPROM keep the image from address 0; the others keep it in the bridge
    // EEPROM from byte 100.
    if (m.module_eeprom != nullptr) return {m.module_eeprom->eeprom().begin(), m.module_eeprom->eeprom().begin() + n};
    return bridge_bytes(*m.eeprom, 100, n);
  }
  // Texts longer than 15 characters are cut, so the fields end in a zero byte. The calibration
  // values stay 0 and must be filled in by tests that care about them.
  static TPX_EEP_Data record(const char* type, const char* serial, const char* date) {
    TPX_EEP_Data d{};
    std::snprintf(d.module_type, 16, "%s", type);
    std::snprintf(d.serial_no, 16, "%s", serial);
    std::snprintf(d.date, 16, "%s", date);
    return d;
  }
  uint32_t next_slot_ = 1;
};

TEST(CalValue, FourCharactersOfTheTextWithSixDecimals) {
  const struct {
    float value;
    const char* text;  // null: refused
    float back;
  } kCases[] = {
      {1.0f, "1.00", 1.0f},       {12.345f, "12.3", 12.3f},   {0.98765f, "0.98", 0.98f},
      {123.45f, "123.", 123.0f},  {1234.5f, "1234", 1234.0f}, {-1.5f, "-1.5", -1.5f},
      {-12.5f, "-12.", -12.0f},   {-123.9f, "-123", -123.0f}, {0.0f, "0.00", 0.0f},
      {9999.4f, "9999", 9999.0f}, {12345.0f, nullptr, 0},     {99999.0f, nullptr, 0},
      {-1234.0f, nullptr, 0},     {INFINITY, nullptr, 0},     {NAN, nullptr, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    // Filled with a marker and without a closing zero: the encoder writes exactly four characters,
    // so the checks pass the length 4 explicitly.
    char out[4] = {'x', 'x', 'x', 'x'};
    ASSERT_EQ(tpx::encode_cal_value(c.value, out), c.text != nullptr);
    if (c.text == nullptr) {
      EXPECT_EQ(std::string(out, 4), "xxxx");  // nothing written
      continue;
    }
    EXPECT_EQ(std::string(out, 4), c.text);
    EXPECT_FLOAT_EQ(tpx::decode_cal_value(out), c.back);
  }
}

// Only a sign, digits and one point make a value; what else stands in the four characters is
// damaged and gives the default, never a NaN or an infinity that would reach the TAC range.
TEST(CalValue, DamagedTextsTakeTheDefault) {
  // The texts are padded to four characters with zero bytes or blanks, as they stand in an image.
  // Padding after the number is accepted, and so is a leading blank or sign, but a blank between
  // digits, an exponent or a second point spoils the whole text.
  const struct { const char* text; float want; } kCases[] = {
      {"nan\0", tpx::kCalDefault}, {"inf\0", tpx::kCalDefault}, {"-inf", tpx::kCalDefault},
      {"NAN\0", tpx::kCalDefault}, {"1e5\0", tpx::kCalDefault}, {"0x1p", tpx::kCalDefault},
      {"ab.c", tpx::kCalDefault},   {"1..2", tpx::kCalDefault},   {"1.2x", tpx::kCalDefault},
      {"1 2\0", tpx::kCalDefault}, {"-\0\0\0", tpx::kCalDefault}, {".\0\0\0", tpx::kCalDefault},
      {"\0\0\0\0", tpx::kCalDefault}, {"+-1\0", tpx::kCalDefault},
      {" 1.5", 1.5f},             {"+2.5", 2.5f},             {"-.25", -0.25f},
      {"7\0\0\0", 7.0f},           {"3.  ", 3.0f},             {"-0.0", 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_FLOAT_EQ(tpx::decode_cal_value(c.text), c.want);
  }
}

// Writes one record to types of both storage places and follows it through the raw bytes, the
// module's working values and a fresh read. The EVT image ends after 49 bytes and has no
// calibration part.
TEST_F(Eeprom, ImagesRoundTripWithTheirCheckBytes) {
  for (int16_t type : {184, 164, 112, 194, 116, 118, 136}) {
    SCOPED_TRACE(type);
    sim::reset();
    tpx_sim::VirtualModule m = add_spec(type, "A100");
    attach();
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(TPX_get_init_status(0), 0);
    const bool evt = type == 136;
    // the byte after an EVT image shares its bridge word and must survive the write
    if (evt) tpx_sim::put_eeprom_bytes(*m.eeprom, 149, "\x5A");

    TPX_EEP_Data d = record("TPX-X", "B777 new", "2026-12-19");
    TPX_Adjust_Para& a = d.adj_para;
    // Values chosen to show the conversion: 12.345 does not survive in four characters, while 1.5
    // and 2.25 do.
    a = {10, 20, 30, 40, 1.5f, 2.25f, 12.345f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 2};
    ASSERT_EQ(TPX_write_eeprom_data(0, kCode, &d), 0);
    // The caller's record comes back with the stored values, so the text has to be unchanged here
    // and the weight cut further down.
    EXPECT_STREQ(d.serial_no, "B777 new");

    // The EVT image is three texts of 16 bytes and one check byte. The longer one has 4 DAC bytes
    // at 48, nine weights of 4 characters from 52, a check byte at 88, the clock variant at 89 and
    // a second check byte at 137.
    const size_t n = evt ? 49 : 138;
    const std::vector<uint8_t> img = stored(m, n);
    EXPECT_EQ(std::string(img.begin() + 16, img.begin() + 24), "B777 new");
    EXPECT_EQ(sum(img, 0, n - 1), 0x55);
    if (evt) {
      // The image covers bytes 100 to 148 and the bridge writes whole words, so the last write has
      // to read the word first and put the high half back.
      EXPECT_EQ(bridge_bytes(*m.eeprom, 149, 1)[0], 0x5A);
      continue;
    }
    // The basic part has its own check byte inside the full image. Both sums being 0x55, bytes 89
    // to 137 must add up to 0: with clock variant 2 and zeros between, the last byte is 0xFE.
    EXPECT_EQ(sum(img, 0, 88), 0x55);
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + 48, img.begin() + 52), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(std::string(img.begin() + 52, img.begin() + 64), "1.502.2512.3");
    EXPECT_EQ(img[89], 2);
    for (size_t i = 90; i < 137; ++i) EXPECT_EQ(img[i], 0) << i;

    // the module works with the values as stored, and reading gives them back
    EXPECT_FLOAT_EQ(a.gain_weight_4, 12.3f);
    TPX_Adjust_Para now{};
    ASSERT_EQ(TPX_get_adjust_parameters(0, &now), 0);
    EXPECT_FLOAT_EQ(now.gain_weight_4, 12.3f);
    EXPECT_EQ(now.cal_dac_c, 30);
    TPX_EEP_Data back{};
    ASSERT_EQ(TPX_get_eeprom_data(0, &back), 0);
    EXPECT_STREQ(back.module_type, "TPX-X");
    EXPECT_STREQ(back.date, "2026-12-19");
    EXPECT_FLOAT_EQ(back.adj_para.gain_weight_2, 2.25f);
    EXPECT_FLOAT_EQ(back.adj_para.range_cal_100, 5.0f);
    EXPECT_EQ(back.adj_para.clock_variant, type == 184 ? 2 : 2);
    tpx::close();
  }
}

// The two check bytes are judged separately. If just the extension fails, the read succeeds and
// the clock variant is taken as 0; if the basic part fails, the read gives -6.
TEST_F(Eeprom, OldImageWithoutExtensionLoadsWithClockVariantZero) {
  tpx_sim::VirtualModule m = add_spec(184, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  // A reference to the chip's own cells, so the changes below reach the next read without a write
  // cycle.
  auto& mem = m.module_eeprom->eeprom();
  mem[89] = 2;
  mem[100] = 0x33;  // the extension no longer sums to 0x55; the basic part still does
  TPX_EEP_Data d{};
  ASSERT_EQ(TPX_get_eeprom_data(0, &d), 0);
  EXPECT_EQ(d.adj_para.clock_variant, 0);
  EXPECT_STREQ(d.serial_no, "A1");
  mem[20] ^= 1;  // the basic part is damaged too
  EXPECT_EQ(TPX_get_eeprom_data(0, &d), -6);
}

// A damaged image does not stop the initialisation: the call returns 0, the module's status
// becomes -2, and the calibration falls back to 128 for the DACs and 1.0 for the weights.
TEST_F(Eeprom, InitialisationTakesTheCalibrationValuesOrReportsTheImage) {
  const struct {
    const char* name;
    bool damage;
    int16_t want_init;
  } kCases[] = {{"sealed", false, 0}, {"damaged", true, -2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    tpx_sim::ModuleSpec s;
    s.type = 116;
    s.serial = "C5";
    tpx_sim::VirtualModule m = tpx_sim::add_module(s);
    std::string img = tpx_sim::factory_image(s, 2);
    img[48] = 0x21;
    img[52] = '2';  // gain weight 1: "2.00"
    // The inner check byte is sealed first because the outer sum includes it; in the other order
    // the outer one would be wrong.
    tpx_sim::seal(&img, 88);
    tpx_sim::seal(&img, 137);
    // The damage follows the sealing, otherwise the check bytes would be made to match it.
    if (c.damage) img[30] ^= 0x40;
    tpx_sim::put_eeprom_bytes(*m.eeprom, 100, img);
    attach();
    ASSERT_EQ(init_hardware(), 0);
    EXPECT_EQ(TPX_get_init_status(0), c.want_init);
    TPX_Adjust_Para a{};
    ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
    EXPECT_EQ(a.cal_dac_a, c.damage ? 128 : 0x21);
    EXPECT_FLOAT_EQ(a.gain_weight_1, c.damage ? 1.0f : 2.0f);
    if (!c.damage) {
      EXPECT_EQ(a.clock_variant, 2);
      EXPECT_EQ(m.regs->reg(0x06) & 0x0008, 0x0008);  // clock variant 2 sets bit 3
    }
    tpx::close();
  }
}

// Calibration texts that are no plain decimal ("nan", "inf") take the default, so the values
// the module reports can be set again as they are.
TEST_F(Eeprom, DamagedCalibrationTextsLoadAsTheDefault) {
  tpx_sim::ModuleSpec s;
  s.type = 184;
  s.serial = "C5";
  tpx_sim::VirtualModule m = tpx_sim::add_module(s);
  std::string img = tpx_sim::factory_image(s, 1);
  // The length is given explicitly: without it the text would end at the zero byte, three
  // characters would replace four, and the rest of the image would move.
  img.replace(52, 4, std::string("nan\0", 4));
  img.replace(56, 4, "-inf");
  img.replace(64, 4, "2.50");
  // Sealed again, so the image passes as intact and the bad texts are met by the decoder and not
  // by the check sum.
  tpx_sim::seal(&img, 88);
  tpx_sim::seal(&img, 137);
  std::copy(img.begin(), img.end(), m.module_eeprom->eeprom().begin());
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(TPX_get_init_status(0), 0);
  TPX_Adjust_Para a{};
  ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
  EXPECT_EQ(a.gain_weight_1, tpx::kCalDefault);
  EXPECT_EQ(a.gain_weight_2, tpx::kCalDefault);
  EXPECT_FLOAT_EQ(a.gain_weight_8, 2.5f);
  // A NaN would be refused here with -14, so reading the values and setting them again works only
  // because the defaults were put in their place.
  EXPECT_EQ(TPX_set_adjust_parameters(0, &a), 0);
  float range = 0;
  ASSERT_EQ(TPX_get_parameter(0, 8, &range), 0);  // TAC_RANGE
  EXPECT_TRUE(std::isfinite(range));
}

// A close empties the serial numbers found at discovery; the next initialisation takes the
// module's own from its EEPROM image, for the data files and the lock file.
TEST_F(Eeprom, SerialOfAReinitialisedModuleComesFromItsImage) {
  (void)add_spec(184, "A100");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  EXPECT_EQ(tpx::module_serial[0], "A100");
  tpx::close();
  EXPECT_EQ(tpx::module_serial[0], "");
  // No attach() before this call, so no discovery runs and the serial has to come from the
  // module's image.
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(TPX_test_id(0), 184);
  EXPECT_EQ(tpx::module_serial[0], "A100");
  // The first card of a test sits in slot 1 of bus 0; its lock file must carry the serial again
  // after the second initialisation.
  EXPECT_EQ(qd_test::read_bytes(tpx::lock_path({0, 1, 0})), "A100");
}

// In simulation a TPX-184 has clock variant 1 whether its values are applied or only read.
TEST_F(Eeprom, SimulatedTpx184ReadsClockVariantOne) {
  attach();
  // With the EEPROM test switched off the initialisation loads no calibration, which makes the
  // state before the first read visible.
  ASSERT_EQ(init_with("SIMULATION = 184\r\nTEST_EEPROM = 0\r\nPCI_CARD_NO = 0\r\n"), 0);
  TPX_Adjust_Para a{};
  ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
  EXPECT_EQ(a.clock_variant, 0);  // nothing loaded yet
  TPX_EEP_Data d{};
  // Reading the EEPROM data also updates the module's working values, so the next query shows the
  // variant without a separate set call.
  ASSERT_EQ(TPX_get_eeprom_data(0, &d), 0);
  ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
  EXPECT_EQ(a.clock_variant, 1);
}

// The environment variable replaces the built-in code, in decimal or hexadecimal form. A setting
// that is no clean 16-bit number refuses the write instead of being bent into one: 70000 must not
// match its low 16 bits, "12ab" must not match 12, and "-1" must not match 0xFFFF.
TEST_F(Eeprom, WriteEnableCodeIsASettingAndAWrongCodeTouchesNothing) {
  tpx_sim::VirtualModule m = add_spec(184, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  const struct {
    const char* env;  // null: not set
    uint16_t code;
    int16_t want;
  } kCases[] = {
      {nullptr, kCode + 1, -9}, {nullptr, 0, -9},     {"4660", 4660, 0},     {"0x1234", 0x1234, 0},
      {"0x1234", kCode, -9},    {"70000", 70000 & 0xFFFF, -9}, {"12ab", 12, -9}, {"-1", 0xFFFF, -9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.env == nullptr ? "default" : c.env) + " / " + std::to_string(c.code));
    if (c.env != nullptr) setenv(tpx::kWriteEnableVariable, c.env, 1);
    else unsetenv(tpx::kWriteEnableVariable);
    // Taken anew in each round, since the successful rows change the stored image.
    const std::vector<uint8_t> before = stored(m, 138);
    TPX_Adjust_Para values{};
    ASSERT_EQ(TPX_get_adjust_parameters(0, &values), 0);
    // Error code, bus log and start counter are cleared after the reads above, so what they show
    // later comes from the write call.
    tpx::tpx_error = 0;
    sim::clear_log();
    m.module_eeprom->clear_counts();
    TPX_EEP_Data d = record("TPX-184", "Z9", "2026");
    d.adj_para = {c.code == 4660 ? int16_t(5) : int16_t(6), 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int16_t rc = TPX_write_eeprom_data(0, c.code, &d);
    EXPECT_EQ(rc, c.want);
    // What follows holds for a refused code: -9 is returned, but tpx_error stays 0, no bus access
    // takes place, and neither the image nor the working values change.
    if (c.want != -9) continue;
    EXPECT_TRUE(sim::log().empty());
    EXPECT_EQ(m.module_eeprom->starts(), 0);
    EXPECT_EQ(tpx::tpx_error, 0);
    EXPECT_EQ(stored(m, 138), before);
    TPX_Adjust_Para a{};
    ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
    EXPECT_EQ(a.cal_dac_a, values.cal_dac_a);
  }
}

// The working values are replaced only after a successful write. A silent or protected EEPROM
// gives -8; a weight that cannot be written in four characters gives -15 and must be noticed
// before the first byte is stored.
TEST_F(Eeprom, FailedOrRefusedWriteLeavesTheModulesValues) {
  const struct {
    const char* name;
    bool stuck, protect;
    float weight;
    int16_t want;
  } kCases[] = {
      {"eeprom_never_answers", true, false, 1.5f, -8},
      {"write_does_not_stick", false, true, 1.5f, -8},
      {"value_too_large_for_four_characters", false, false, 12345.0f, -15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    tpx_sim::VirtualModule m = add_spec(184, "A1");
    attach();
    ASSERT_EQ(init_hardware(), 0);
    TPX_Adjust_Para before{};
    ASSERT_EQ(TPX_get_adjust_parameters(0, &before), 0);
    const std::vector<uint8_t> image = stored(m, 138);
    m.module_eeprom->set_stuck(c.stuck);
    m.module_eeprom->set_write_protect(c.protect);
    TPX_EEP_Data d = record("TPX-184", "A1", "2026");
    // Starts from the valid current values and changes two, so an outcome other than -15 in the
    // first two rows is due to the EEPROM and not to the data.
    d.adj_para = before;
    d.adj_para.cal_dac_b = 77;
    d.adj_para.gain_weight_8 = c.weight;
    EXPECT_EQ(TPX_write_eeprom_data(0, kCode, &d), c.want);
    TPX_Adjust_Para after{};
    ASSERT_EQ(TPX_get_adjust_parameters(0, &after), 0);
    EXPECT_EQ(after.cal_dac_b, before.cal_dac_b);
    EXPECT_FLOAT_EQ(after.gain_weight_8, before.gain_weight_8);
    // The image has to be unchanged as a whole: in the last row the good DAC value 77 must not be
    // stored either.
    EXPECT_EQ(stored(m, 138), image);
    tpx::close();
  }
}

// The chip holds 512 bytes and takes the ninth address bit with the device byte, so one transfer
// cannot cross address 256. Reading 10 bytes from 250 becomes 6 and 4.
TEST_F(Eeprom, RangesSplitAtTheNinthAddressBitAndWritesGoByPages) {
  tpx_sim::VirtualModule m = add_spec(184, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  auto& mem = m.module_eeprom->eeprom();
  // Each cell holds the low byte of its address, so a read that wrapped or restarted at the wrong
  // place would show: 256 reads 0.
  for (size_t i = 240; i < 270; ++i) mem[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> buf(64);
  m.module_eeprom->clear_counts();
  ASSERT_EQ(tpx::eeprom_read(0, 250, 10, buf.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 10),
            (std::vector<uint8_t>{250, 251, 252, 253, 254, 255, 0, 1, 2, 3}));
  EXPECT_EQ(m.module_eeprom->starts(), 4);  // two reads, each a write start and a read start
  // 505 + 10 passes the end at 512. Ranges beyond the end and empty ranges are refused for reads
  // and writes alike.
  EXPECT_EQ(tpx::eeprom_read(0, 505, 10, buf.data()), -1);
  EXPECT_EQ(tpx::eeprom_read(0, 0, 0, buf.data()), -1);
  EXPECT_EQ(tpx::eeprom_write(0, 505, 10, buf.data()), -1);

  // Whole pages of 16 go out in one write cycle and the remainder byte by byte: 40 bytes from
  // address 16 are two pages and 8 single bytes. 20 bytes from 10 reach address 16 with 14 left,
  // less than a page, so they stay single.
  const struct {
    int32_t address, count;
    std::vector<size_t> sizes;
  } kWrites[] = {
      {10, 20, std::vector<size_t>(20, 1)},
      {16, 40, {16, 16, 1, 1, 1, 1, 1, 1, 1, 1}},
      {300, 4, {1, 1, 1, 1}},
  };
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.address);
    std::vector<uint8_t> data(static_cast<size_t>(w.count));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC0 + i);
    m.module_eeprom->clear_counts();
    ASSERT_EQ(tpx::eeprom_write(0, w.address, w.count, data.data()), 0);
    EXPECT_EQ(m.module_eeprom->write_sizes(), w.sizes);
    EXPECT_EQ(std::vector<uint8_t>(mem.begin() + w.address, mem.begin() + w.address + w.count), data);
  }
}

TEST_F(Eeprom, WriteWaitsWhileTheEepromIsBusy) {
  tpx_sim::VirtualModule m = add_spec(184, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  m.module_eeprom->set_write_time(0.015);  // longer than the wait after each write
  clock_.set_step(0.0002);                 // the retries of the device byte take time
  const uint8_t data[3] = {1, 2, 3};
  m.module_eeprom->clear_counts();
  ASSERT_EQ(tpx::eeprom_write(0, 1, 3, data), 0);
  // Three bytes from address 1 are three single writes, and each must finish although the chip
  // stays busy for longer than the fixed wait.
  EXPECT_EQ(m.module_eeprom->write_cycles(), 3);
  EXPECT_GT(m.module_eeprom->starts(), 3);  // the device byte was repeated while busy
  EXPECT_EQ(m.module_eeprom->eeprom()[3], 3);
}

// Serials are upper-cased and cut at the first blank, and the table is sorted by them. The card
// found as 164 is listed as 166 because of its type text, even with more words behind it.
TEST_F(Eeprom, DiscoveryReadsSerialsOfOwnEepromTypesAndTheirTypeText) {
  add_spec(184, "d400 x");
  add_spec(164, "B200", "TPX-166 rev 2");
  add_spec(172, "C300");
  add_spec(112, "A100");
  attach();
  std::vector<std::pair<int16_t, std::string>> got;
  for (int n = 0; n < 4; ++n) got.emplace_back(tpx::orig_hard_tpx_mod[n].module_type, tpx::module_serial[n]);
  EXPECT_EQ(got, (std::vector<std::pair<int16_t, std::string>>{{112, "A100"}, {166, "B200"}, {172, "C300"}, {184, "D400"}}));
}

// Reading a module's own EEPROM means driving its lines through registers, which would disturb the
// holder. Such modules are listed as in use with an empty serial, while type 116 still shows its
// serial from the bridge EEPROM.
TEST_F(Eeprom, DiscoveryWritesNoRegisterOfAModuleHeldElsewhere) {
  const struct {
    int16_t type;
    const char* want_serial;  // the bridge EEPROM can be read without a module register
  } kCases[] = {{184, ""}, {194, ""}, {116, "A1"}, {114, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    sim::reset();
    tpx_sim::VirtualModule m = add_spec(c.type, "A1", "", true);
    // the holder drives the master clock
    m.regs->set_reg(0x06, 0x2020);
    attach();
    // Goes through the 16-bit registers below 0x40 and expects no write at all, not even one that
    // puts the same value back.
    for (uint32_t off = 0; off < 0x40; off += 2) EXPECT_EQ(m.regs->writes_to(off), 0u) << off;
    EXPECT_EQ(m.regs->reg(0x06), 0x2020);
    EXPECT_EQ(tpx::orig_hard_tpx_mod[0].in_use, -1);
    EXPECT_EQ(tpx::module_serial[0], c.want_serial);
  }
}

// The lock file passes the serial on, so other processes can name and sort a held module without
// touching it.
TEST_F(Eeprom, HolderLeavesTheSerialInTheLockFileForOtherProcesses) {
  tpx_sim::VirtualModule m = add_spec(184, "k700 spare");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(TPX_test_id(0), 184);
  EXPECT_EQ(qd_test::read_bytes(tpx::lock_path({0, 1, 0})), "K700");

  // another process holds a card whose lock file names its serial
  sim::reset();
  // The second card gets slot 2, because the slot counter goes on after the reset; the lock path
  // below depends on it.
  tpx_sim::VirtualModule other = add_spec(184, "A1", "", true);
  const std::string path = tpx::lock_path({0, 2, 0});
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  // The line end and the control byte test the clean-up of foreign text: the serial ends at B2. It
  // also differs from A1 in the EEPROM, which shows where it was taken from.
  ASSERT_EQ(::write(fd, "B2\n\x01", 4), 4);
  attach();
  EXPECT_EQ(tpx::module_serial[0], "B2");
  EXPECT_EQ(tpx::orig_hard_tpx_mod[0].in_use, -1);
  for (uint32_t off = 0; off < 0x40; off += 2) EXPECT_EQ(other.regs->writes_to(off), 0u) << off;
  ::close(fd);
}

// A record whose type field holds "ASK" asks for the identity alone. That works on a module this
// process may not use, and the second round must be answered from the cache without bus traffic.
TEST_F(Eeprom, AskQueryWorksOnAHeldModuleAndIsCached) {
  tpx_sim::VirtualModule m = add_spec(116, "e55 spare", "", true);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(TPX_test_id(0), -33);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    sim::clear_log();
    TPX_EEP_Data d{};
    std::strcpy(d.module_type, "ASK");
    ASSERT_EQ(TPX_get_eeprom_data(0, &d), 0);
    EXPECT_STREQ(d.serial_no, "E55");
    if (round == 1) {
      EXPECT_TRUE(sim::log().empty());
    }
  }
  EXPECT_EQ(m.regs->writes_to(0x06), 0u);

  // a new library load asks the modules again
  tpx::close();
  // Byte 116 is the serial field: the image starts at 100 and the serial follows the 16 bytes of
  // the type. The old answer would be E55, so F66 shows that attach() emptied the cache.
  tpx_sim::put_eeprom_bytes(*m.eeprom, 116, std::string("F66\0", 4));
  attach();
  ASSERT_EQ(init_hardware(), 0);
  TPX_EEP_Data d{};
  std::strcpy(d.module_type, "ASK");
  ASSERT_EQ(TPX_get_eeprom_data(0, &d), 0);
  EXPECT_STREQ(d.serial_no, "F66");
}

// A simulated module makes up its identity: the serial is the module number plus one in four
// digits, so module 1 has 0002. A null record gives -14 when reading but -15 when writing, and -1
// is no shorthand for all modules here.
TEST_F(Eeprom, ReadsOfSimulatedModulesAndArgumentChecks) {
  attach();
  ASSERT_EQ(init_with("SIMULATION = 136\r\n"), 0);
  TPX_EEP_Data d{};
  ASSERT_EQ(TPX_get_eeprom_data(1, &d), 0);
  EXPECT_STREQ(d.module_type, "EVT-136");
  EXPECT_STREQ(d.serial_no, "0002");
  EXPECT_EQ(TPX_get_eeprom_data(0, nullptr), -14);
  EXPECT_EQ(TPX_get_eeprom_data(8, &d), -32);
  EXPECT_EQ(TPX_write_eeprom_data(0, kCode, nullptr), -15);
  EXPECT_EQ(TPX_write_eeprom_data(-1, kCode, &d), -32);
  EXPECT_EQ(TPX_write_eeprom_data(0, kCode, &d), 0);
  // EVT modules have no calibration values: nothing is copied
  TPX_Adjust_Para a{};
  // A marker that must survive: the call succeeds on an EVT module and leaves the caller's record
  // as it is.
  a.cal_dac_a = 99;
  EXPECT_EQ(TPX_get_adjust_parameters(0, &a), 0);
  EXPECT_EQ(a.cal_dac_a, 99);
  EXPECT_EQ(TPX_set_adjust_parameters(0, &a), 0);

  plat::lvstr::LStrHandle type = plat::lvstr::new_handle();
  plat::lvstr::LStrHandle serial = plat::lvstr::new_handle();
  ASSERT_NE(type, nullptr);
  ASSERT_NE(serial, nullptr);
  // Output handles that the caller does not want may be null and are passed over.
  EXPECT_EQ(TPX_LV_get_eeprom_data(0, reinterpret_cast<TPXLStrHandle>(type), reinterpret_cast<TPXLStrHandle>(serial),
                                   nullptr, nullptr),
            0);
  // LabVIEW strings carry a length and no closing zero, so the text has to be built from cnt.
  EXPECT_EQ(std::string(reinterpret_cast<char*>((*type)->str), static_cast<size_t>((*type)->cnt)), "EVT-136");
  EXPECT_EQ(std::string(reinterpret_cast<char*>((*serial)->str), static_cast<size_t>((*serial)->cnt)), "0001");
  EXPECT_EQ(TPX_LV_get_eeprom_data(9, nullptr, nullptr, nullptr, nullptr), -32);
  {
    plat::lvstr::LStrHandle empty = plat::lvstr::new_handle();
    ASSERT_NE(empty, nullptr);
    {
      plat::lvstr::FailResize full;  // a handle that cannot grow gives the allocation error
      EXPECT_EQ(TPX_LV_get_eeprom_data(0, nullptr, nullptr, reinterpret_cast<TPXLStrHandle>(empty), nullptr), -3);
    }
    plat::lvstr::dispose_handle(empty);
  }
  plat::lvstr::dispose_handle(type);
  plat::lvstr::dispose_handle(serial);
}

// Runs through the setter's outcomes: no change, refusal with the old values kept, and a change
// that may correct the caller's record.
TEST_F(Eeprom, AdjustValuesAreSetWithTheirEffects) {
  add_spec(116, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  TPX_Adjust_Para a{};
  ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
  EXPECT_EQ(TPX_get_adjust_parameters(0, nullptr), -14);
  EXPECT_EQ(TPX_set_adjust_parameters(0, nullptr), -14);
  EXPECT_EQ(TPX_get_adjust_parameters(3, &a), -33);

  // a weight within 1e-4 is no change
  TPX_Adjust_Para near = a;
  // 0.00005 is below the threshold of 0.0001, so the call succeeds but the old value stays; the
  // comparison below is exact for that reason.
  near.gain_weight_2 += 0.00005f;
  ASSERT_EQ(TPX_set_adjust_parameters(0, &near), 0);
  TPX_Adjust_Para got{};
  ASSERT_EQ(TPX_get_adjust_parameters(0, &got), 0);
  EXPECT_EQ(got.gain_weight_2, a.gain_weight_2);

  // One field is out of range in each row and the others are valid, so the refusal can be traced
  // to that field.
  const struct {
    const char* name;
    TPX_Adjust_Para value;
    int16_t want;
  } kBad[] = {
      {"dac_above_255", {256, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, -14},
      {"negative_dac", {0, 0, 0, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, -14},
      {"clock_variant_3", {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, -14},
      {"weight_nan", {0, 0, 0, 0, NAN, 1, 1, 1, 1, 1, 1, 1, 1, 0}, -14},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    // The setter takes a record it may write to, so it gets a copy and not the constant table row.
    TPX_Adjust_Para v = c.value;
    EXPECT_EQ(TPX_set_adjust_parameters(0, &v), c.want);
    ASSERT_EQ(TPX_get_adjust_parameters(0, &got), 0);
    EXPECT_EQ(got.cal_dac_a, a.cal_dac_a);
  }

  // clock variant 0 is no variant of this type: the caller's record is corrected
  TPX_Adjust_Para v = a;
  // Type 116 knows the variants 1 and 2. A 0 is not refused but becomes 1, both in the module and
  // in the caller's record.
  v.clock_variant = 0;
  v.range_cal_200 = 1.25f;
  ASSERT_EQ(TPX_set_adjust_parameters(0, &v), 0);
  EXPECT_EQ(v.clock_variant, 1);
  v.clock_variant = 2;
  ASSERT_EQ(TPX_set_adjust_parameters(0, &v), 0);
  ASSERT_EQ(TPX_get_adjust_parameters(0, &got), 0);
  EXPECT_EQ(got.clock_variant, 2);
  EXPECT_FLOAT_EQ(got.range_cal_200, 1.25f);
}

// The variant is a bit pattern whose register and bits depend on the type. Type 112 uses bit 3 for
// variant 1 and bit 11 for variant 2, type 114 uses bits 2 and 3 of register 0x1C, and type 194
// sets bit 3 for variant 2 alone.
TEST_F(Eeprom, ClockVariantBitsByModuleType) {
  const struct {
    int16_t type;
    uint32_t reg;
    uint16_t bits;
    std::array<uint16_t, 3> want;  // clock variant 0, 1, 2
  } kCases[] = {
      {112, 0x06, 0x0808, {0x0000, 0x0008, 0x0800}},
      {114, 0x1C, 0x000C, {0x0000, 0x0004, 0x0008}},
      {194, 0x06, 0x0008, {0x0000, 0x0000, 0x0008}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    sim::reset();
    tpx_sim::VirtualModule m = add_spec(c.type, "A1");
    attach();
    ASSERT_EQ(init_hardware(), 0);
    TPX_Adjust_Para a{};
    ASSERT_EQ(TPX_get_adjust_parameters(0, &a), 0);
    // Going down from 2 to 0 makes each step clear the bit of the step before; a setter that
    // merely adds bits would fail.
    for (int16_t cv : {2, 1, 0}) {
      if (cv == 0 && c.type == 194) continue;  // 0 becomes 1 on this type
      a.clock_variant = cv;
      ASSERT_EQ(TPX_set_adjust_parameters(0, &a), 0);
      EXPECT_EQ(m.regs->reg(c.reg) & c.bits, c.want[cv]) << cv;
    }
    tpx::close();
  }
}

// The add-on board has an EEPROM of its own behind the module, with separate error codes, and a
// control byte that is reached through the same transfer calls. The steps build on each other, as
// later ones damage or block the board that earlier ones filled.
TEST_F(Eeprom, AddOnBoardImageAndControlByte) {
  tpx_sim::VirtualModule m = add_spec(136, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(TPX_test_id(0), 136);
  EXPECT_EQ(tpx::test_EVT_DITH_access(0), 0);

  std::vector<uint8_t> img(81);
  // The 80 data bytes add up to 9480, whose low byte is 8, so the check byte at 80 has to be 0x4D
  // to reach 0x55.
  for (size_t i = 0; i < 80; ++i) img[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(tpx::EVT_save_adjust_para_in_eeprom(0, img.data(), 0), 0);
  const auto& mem = m.addon->eeprom();
  EXPECT_EQ(sum(std::vector<uint8_t>(mem.begin(), mem.begin() + 81), 0, 80), 0x55);
  std::vector<uint8_t> back(81);
  ASSERT_EQ(tpx::EVT_load_adjust_para_from_eeprom(0, back.data(), 0), 0);
  EXPECT_EQ(back, img);

  // the board EEPROM's own transfers, across the ninth address bit and by pages
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Bytes 250 to 259 lie behind the 81-byte image, so this transfer crosses address 256 without
  // harming the image used further down.
  ASSERT_EQ(tpx::write_i2c_eeprom(0, 250, 10, bytes.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 250, mem.begin() + 260), bytes);
  std::vector<uint8_t> across(10);
  ASSERT_EQ(tpx::read_i2c_eeprom(0, 250, 10, across.data()), 0);
  EXPECT_EQ(across, bytes);
  EXPECT_EQ(tpx::read_i2c_eeprom(0, 505, 10, across.data()), -4);
  EXPECT_EQ(tpx::write_i2c_eeprom(0, 0, 0, bytes.data()), -4);
  EXPECT_EQ(tpx::read_i2c_eeprom(0, 0, 4, nullptr), -4);

  // only the adjust part moves with from_adjust
  std::vector<uint8_t> part(81, 0xEE);
  // The last argument limits the load to the adjust part from byte 48 on; the 0xEE at 47 shows
  // that the texts before it are not copied.
  ASSERT_EQ(tpx::EVT_load_adjust_para_from_eeprom(0, part.data(), 1), 0);
  EXPECT_EQ(part[47], 0xEE);
  EXPECT_EQ(part[48], img[48]);
  EXPECT_EQ(tpx::EVT_load_adjust_para_from_eeprom(0, nullptr, 0), -1);
  EXPECT_EQ(tpx::EVT_save_adjust_para_in_eeprom(0, nullptr, 0), -1);

  // One flipped bit breaks the sum, and the load gives -46. A save that does not stick gives the
  // same code, while a silent board gives -47 on loading and -48 on saving.
  m.addon->eeprom()[10] ^= 1;
  EXPECT_EQ(tpx::EVT_load_adjust_para_from_eeprom(0, back.data(), 0), -46);
  m.addon->set_write_protect(true);
  EXPECT_EQ(tpx::EVT_save_adjust_para_in_eeprom(0, img.data(), 0), -46);
  m.addon->set_write_protect(false);
  m.addon->set_stuck(true);
  EXPECT_EQ(tpx::EVT_load_adjust_para_from_eeprom(0, back.data(), 0), -47);
  EXPECT_EQ(tpx::EVT_save_adjust_para_in_eeprom(0, img.data(), 0), -48);
  EXPECT_EQ(tpx::test_EVT_DITH_access(0), -5);
  m.addon->set_stuck(false);

  const uint8_t ctrl = 0x3C;
  // The second argument selects the target: 0 is the control byte, which takes a count of 1, and 1
  // is the memory with its 512-byte limit.
  ASSERT_EQ(tpx::write_i2c_eep(0, 0, 0, 1, &ctrl), 0);
  EXPECT_EQ(m.addon->ctrl_byte(), 0x3C);
  uint8_t got = 0;
  ASSERT_EQ(tpx::read_i2c_eep(0, 0, 0, 1, &got), 0);
  EXPECT_EQ(got, 0x3C);
  EXPECT_EQ(tpx::write_i2c_eep(0, 0, 0, 2, img.data()), -4);
  EXPECT_EQ(tpx::read_i2c_eep(0, 1, 500, 20, back.data()), -4);
  EXPECT_EQ(tpx::read_i2c_eep(0, 1, 0, 0, back.data()), -4);

  // Bus lines that are not pulled up give -4, which tells a missing bus level from a board that
  // merely does not answer (-5).
  m.addon->set_pulled_up(false);
  EXPECT_EQ(tpx::test_EVT_DITH_access(0), -4);
}

// The board calls report success for a simulated module and return before any bus access, so code
// above them needs no special case for simulation.
TEST_F(Eeprom, AddOnBoardInSimulationMakesNoBusTraffic) {
  attach();
  ASSERT_EQ(init_with("SIMULATION = 136\r\n"), 0);
  sim::clear_log();
  std::vector<uint8_t> img(81);
  EXPECT_EQ(tpx::EVT_save_adjust_para_in_eeprom(0, img.data(), 0), 0);
  EXPECT_EQ(tpx::EVT_load_adjust_para_from_eeprom(0, img.data(), 0), 0);
  EXPECT_EQ(tpx::read_i2c_eep(0, 1, 0, 81, img.data()), 0);
  EXPECT_EQ(tpx::test_EVT_DITH_access(0), 0);
  EXPECT_TRUE(sim::log().empty());
}

}  // namespace
}  // namespace tpx_test
