// The scan controller's adjust values and EEPROM data on the virtual card: the text fields of
// the adjust section, store and reload, the limits, the write-enable code of the module data,
// the defines, and what simulation mode gives.
#include "app/scanner/scan_controller_adjust.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_library.h"
#include "platform/lvstr/lvstr.h"
#include "tests/app/scanner/scan_module_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

using namespace tpxm;

// The library's code when the environment sets none.
constexpr uint16_t kDefaultCode = 0x5C93;

// Takes a fixed count instead of stopping at a zero, so fields that fill their width and zeros
// used as padding can both be compared. The caller keeps offset + n inside the memory.
std::string bytes_at(const std::vector<uint8_t>& mem, size_t offset, size_t n) {
  return std::string(reinterpret_cast<const char*>(mem.data() + offset), n);
}

// strncpy pads a short text with zeros up to the field's size, but leaves no terminator when the
// text fills the field. A record with a 16-character serial number must therefore be read back by
// length, not as a C string.
RSX_EEP_Data eep_record(const char* type, const char* serial, const char* date) {
  RSX_EEP_Data d{};
  std::strncpy(d.module_type, type, sizeof d.module_type);
  std::strncpy(d.serial_no, serial, sizeof d.serial_no);
  std::strncpy(d.date, date, sizeof d.date);
  return d;
}

class ScanAdjust : public rsx_sim::ScanModule {
 protected:
  // Source 2 also resets the module's own values, so a test that calls this starts module 0 from
  // the defaults and not only its local copy. The check is an EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  RSX_Adjust_Para defaults() {
    RSX_Adjust_Para a{};
    EXPECT_EQ(RSX_get_adjust_parameters(0, &a, 2), 0);
    return a;
  }
};

// Ties the defaults to the EEPROM layout: times held in seconds are stored as text in ms or us, so
// a line time of 0.0024 becomes "2.400000" and a flyback time of 0.00075 becomes "750.0000". The
// offsets are those of the rows in factory_card_image.
TEST_F(ScanAdjust, DefaultValuesStoreAsTheTextsOfTheirFields) {
  RSX_Adjust_Para a = defaults();
  ASSERT_EQ(RSX_set_adjust_parameters(0, &a, 1), 0);   // no write-enable code needed
  const struct {
    size_t offset;
    const char* text;
  } fields[] = {
      {64, "2.400000"}, {72, "0.400000"}, {80, "750.0000"}, {88, "150.0000"}, {96, "1.20"},
      {100, "000130"},  {106, "0002"},    {110, "1.0000"},  {120, "0010"},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.offset);
    // Each of these texts is exactly as wide as its field, so comparing strlen bytes covers the
    // whole field, and no terminator is expected.
    EXPECT_EQ(bytes_at(eeprom().eeprom(), f.offset, std::strlen(f.text)), f.text);
  }
  EXPECT_TRUE(eep_section_sealed(eeprom().eeprom().data(), rsx_eep_section(1)));
}

// Every value set here differs from its default and lies inside the limits, so a field that is
// dropped, swapped or clipped on the way through the text shows up. The times have few digits, so
// they survive the fixed-width text: 0.0031 s is 3.1 ms.
TEST_F(ScanAdjust, StoredValuesComeBackFromTheEeprom) {
  RSX_Adjust_Para a = defaults();
  a.min_line_time_z1 = 0.0031;
  a.min_line_time_zmax = 0.00052;
  a.max_line_time = 250.5;
  a.flyback_time_z1 = 0.000905;
  a.flyback_time_zmax = 0.0002;
  a.phase_exponent = 1.5;
  a.phase_delay = 999;
  a.dac_step = 1000;
  a.max_zoom = 27;
  a.frame_flyback_lines = 3;   // not stored: a reload keeps the module's own
  ASSERT_EQ(RSX_set_adjust_parameters(0, &a, 1), 0);
  RSX_Adjust_Para back{};
  // Puts the defaults back into the module before the reload; otherwise the values just set would
  // still be there and the checks below would pass without any EEPROM read. The max_zoom of 10
  // shows that the 27 is gone.
  ASSERT_EQ(RSX_get_adjust_parameters(0, &back, 2), 0);
  ASSERT_EQ(back.max_zoom, 10);
  ASSERT_EQ(RSX_get_adjust_parameters(0, &back, 1), 0);
  EXPECT_DOUBLE_EQ(back.min_line_time_z1, 0.0031);
  EXPECT_DOUBLE_EQ(back.min_line_time_zmax, 0.00052);
  EXPECT_DOUBLE_EQ(back.max_line_time, 250.5);
  EXPECT_DOUBLE_EQ(back.flyback_time_z1, 0.000905);
  EXPECT_DOUBLE_EQ(back.flyback_time_zmax, 0.0002);
  EXPECT_DOUBLE_EQ(back.phase_exponent, 1.5);
  EXPECT_EQ(back.phase_delay, 999);
  EXPECT_EQ(back.dac_step, 1000);
  EXPECT_EQ(back.max_zoom, 27);
  // The 3 set above was wiped by the reset to defaults, and the reload from the EEPROM leaves that
  // default of 1 alone.
  EXPECT_EQ(back.frame_flyback_lines, 1);
}

// Each case changes one field of a fresh default record and expects the nearest limit in the
// module's values: max_zoom runs from 10 to 32, so 5 becomes 10 and 40 becomes 32. The getters
// return double so that integer and floating-point fields share one table.
TEST_F(ScanAdjust, ValuesAreLimitedWhenSet) {
  struct Case {
    const char* name;
    std::function<void(RSX_Adjust_Para&)> set;
    std::function<double(const RSX_Adjust_Para&)> get;
    double want;
  };
  const Case cases[] = {
      {"max_zoom 5", [](RSX_Adjust_Para& p) { p.max_zoom = 5; }, [](const RSX_Adjust_Para& p) { return p.max_zoom; }, 10},
      {"max_zoom 40", [](RSX_Adjust_Para& p) { p.max_zoom = 40; }, [](const RSX_Adjust_Para& p) { return p.max_zoom; }, 32},
      {"dac_step 0", [](RSX_Adjust_Para& p) { p.dac_step = 0; }, [](const RSX_Adjust_Para& p) { return p.dac_step; }, 1},
      {"dac_step 2000", [](RSX_Adjust_Para& p) { p.dac_step = 2000; }, [](const RSX_Adjust_Para& p) { return p.dac_step; }, 1024},
      {"max_line_time 5000", [](RSX_Adjust_Para& p) { p.max_line_time = 5000; },
       [](const RSX_Adjust_Para& p) { return p.max_line_time; }, 1000},
      {"max_line_time 0", [](RSX_Adjust_Para& p) { p.max_line_time = 0; },
       [](const RSX_Adjust_Para& p) { return p.max_line_time; }, 0.01},
      {"min_line_time_z1 5", [](RSX_Adjust_Para& p) { p.min_line_time_z1 = 5; },
       [](const RSX_Adjust_Para& p) { return p.min_line_time_z1; }, 1.0},
      {"flyback_time_zmax 0", [](RSX_Adjust_Para& p) { p.flyback_time_zmax = 0; },
       [](const RSX_Adjust_Para& p) { return p.flyback_time_zmax; }, 0.0001},
      {"phase_exponent 3", [](RSX_Adjust_Para& p) { p.phase_exponent = 3; },
       [](const RSX_Adjust_Para& p) { return p.phase_exponent; }, 2.0},
      {"phase_delay 5000", [](RSX_Adjust_Para& p) { p.phase_delay = 5000; },
       [](const RSX_Adjust_Para& p) { return p.phase_delay; }, 1000},
      {"frame_flyback_lines 500, not limited", [](RSX_Adjust_Para& p) { p.frame_flyback_lines = 500; },
       [](const RSX_Adjust_Para& p) { return p.frame_flyback_lines; }, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RSX_Adjust_Para a = defaults();
    c.set(a);
    // Clears the count after defaults() has run, so the check for zero starts below covers the set
    // call alone.
    eeprom().clear_counts();
    ASSERT_EQ(RSX_set_adjust_parameters(0, &a, 0), 0);
    EXPECT_DOUBLE_EQ(c.get(rsx_lib.rsx_adj[0]), c.want);
    EXPECT_EQ(eeprom().starts(), 0);   // without store nothing goes to the EEPROM
  }
}

// The steps build on each other: the zoom, the module values and the EEPROM contents left by one
// source are the starting point of the next, so their order matters.
TEST_F(ScanAdjust, SourcesCopyResetOrReload) {
  // source 0: the module's values as they are
  rsx_lib.rsx_adj[0].dac_step = 7;
  RSX_Adjust_Para out{};
  ASSERT_EQ(RSX_get_adjust_parameters(0, &out, 0), 0);
  EXPECT_EQ(out.dac_step, 7);
  // source 2: the module's own values back to the defaults, with the timing of its zoom
  rsx_lib.rsx[0].zoom_factor = 2.0f;
  // Set beforehand so that the check for 0 below proves the reset marks the curve as no longer
  // valid once the timing has changed.
  rsx_lib.sc_info[0].curve_valid = 1;
  ASSERT_EQ(RSX_get_adjust_parameters(0, &out, 2), 0);
  EXPECT_EQ(rsx_lib.rsx_adj[0].dac_step, 2);
  EXPECT_EQ(out.dac_step, 2);
  EXPECT_EQ(out.max_zoom, 10);
  // The timing is a fixed part plus a part divided by the zoom: at zoom 2 the line time is 0.4 ms
  // + 2 ms / 2 = 1.4 ms, and the flyback time is 150 us + 600 us / 2 = 450 us.
  EXPECT_DOUBLE_EQ(rsx_lib.rsx_priv[0].min_line_time, 0.0004 + 0.002 / 2);
  EXPECT_DOUBLE_EQ(rsx_lib.sc_info[0].flyback_time, 0.00015 + 0.0006 / 2);
  EXPECT_EQ(rsx_lib.sc_info[0].curve_valid, 0);
  // source 1: the EEPROM's values
  auto image = rsx_sim::factory_card_image("1");
  std::memcpy(image.data() + 106, "0004", 4);
  // The text change raises the section's sum by 2, so the check byte drops by 2 to keep the total
  // at 0x55; without this the reload would end in a checksum error.
  image[136] = static_cast<uint8_t>(image[136] - 2);   // '4' is two above '2'
  std::copy(image.begin(), image.end(), eeprom().eeprom().begin());
  ASSERT_EQ(RSX_get_adjust_parameters(0, &out, 1), 0);
  EXPECT_EQ(out.dac_step, 4);
  EXPECT_EQ(rsx_lib.rsx_adj[0].dac_step, 4);
  // a section that does not check gives its error and copies nothing
  eeprom().eeprom()[136] ^= 0xFF;
  RSX_Adjust_Para untouched{};
  untouched.dac_step = 99;
  EXPECT_EQ(RSX_get_adjust_parameters(0, &untouched, 1), kRsxErrEepChecksum);
  EXPECT_EQ(untouched.dac_step, 99);
  EXPECT_EQ(rsx_lib.rsx_adj[0].dac_step, 4);
  // The check byte is still wrong at this point, so getting the read error shows that a failed
  // transfer is reported ahead of the checksum.
  eeprom().set_stuck(true);
  EXPECT_EQ(RSX_get_adjust_parameters(0, &untouched, 1), kRsxErrEepRead);
  EXPECT_EQ(untouched.dac_step, 99);
}

// Uses module 2, marked active by hand, and ends by checking that no bus start was seen since the
// counts were cleared. The calls still return 0, and the default max_zoom is 32 here instead of
// the 10 of a real module.
TEST_F(ScanAdjust, SimulationCopiesTheValuesAndTouchesNoEeprom) {
  rsx_lib.rsx_hardware = kRsxSimulation;
  rsx_lib.rsx[2].active = 1;
  RSX_Adjust_Para out{};
  ASSERT_EQ(RSX_get_adjust_parameters(2, &out, 2), 0);
  EXPECT_EQ(out.max_zoom, 32);
  rsx_lib.rsx_adj[2].dac_step = 9;
  eeprom().clear_counts();
  ASSERT_EQ(RSX_get_adjust_parameters(2, &out, 1), 0);
  EXPECT_EQ(out.dac_step, 9);
  ASSERT_EQ(RSX_set_adjust_parameters(2, &out, 1), 0);

  RSX_EEP_Data d = eep_record("x", "y", "z");
  ASSERT_EQ(RSX_get_eeprom_data(2, &d), 0);
  EXPECT_STREQ(d.module_type, "RSX-350");
  EXPECT_STREQ(d.serial_no, "0003");
  EXPECT_STREQ(d.date, "18.05.2006");
  // The call succeeds but fills in nothing, so the caller's buffer has to come back unchanged.
  char defines[24] = "kept";
  ASSERT_EQ(RSX_get_eeprom_defines(2, defines), 0);
  EXPECT_STREQ(defines, "kept");
  RSX_EEP_Data w = eep_record("RSX-360", "0042", "01.01.2020");
  ASSERT_EQ(RSX_write_eeprom_data(2, kDefaultCode, &w), 0);
  // Simulation skips the EEPROM but not the code check: one wrong bit is still refused.
  EXPECT_EQ(RSX_write_eeprom_data(2, kDefaultCode ^ 1, &w), kRsxErrEepDenied);
  ASSERT_EQ(RSX_write_eeprom_defines(2, defines), 0);
  EXPECT_EQ(eeprom().starts(), 0);
}

TEST_F(ScanAdjust, ModuleDataIsWrittenOnlyUnderTheWriteEnableCode) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;   // QD_RSX_EEPROM_CODE, unset when empty
    uint16_t code;
    bool writes;
  };
  // The rejected settings are paired with the code a careless parser would make of them: 70000 cut
  // to 16 bits, 0 for plain text, 0xFFFF for -1, and 0x1234 for a number with text behind it. Each
  // must be refused. The decimal 4660 equals 0x1234.
  const Case cases[] = {
      {"default code", std::nullopt, kDefaultCode, true},
      {"wrong code", std::nullopt, static_cast<uint16_t>(kDefaultCode ^ 0x0100), false},
      {"empty setting keeps the default", std::string(), kDefaultCode, true},
      {"hex setting", std::string("0x1234"), 0x1234, true},
      {"decimal setting", std::string("4660"), 0x1234, true},
      {"the default no longer opens a set code", std::string("0x1234"), kDefaultCode, false},
      {"not a 16-bit number", std::string("70000"), static_cast<uint16_t>(70000 & 0xFFFF), false},
      {"not a number", std::string("code"), 0, false},
      {"negative", std::string("-1"), 0xFFFF, false},
      {"trailing text", std::string("0x1234x"), 0x1234, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qd_test::ScopedEnv env(kRsxWriteEnableVariable);
    // Declared after env, so it is destroyed first and the two guards unwind in reverse order at
    // the end of each case.
    std::optional<qd_test::ScopedEnv> set;
    if (c.setting) set.emplace(kRsxWriteEnableVariable, *c.setting);
    const auto factory = rsx_sim::factory_card_image("1234 RSX");
    // An accepted case rewrites the module data, so every case starts again from the factory
    // image; the refused cases also compare against it.
    std::copy(factory.begin(), factory.end(), eeprom().eeprom().begin());
    eeprom().clear_counts();
    rsx_lib.rsx_err = 0;
    const auto image_before = rsx_lib.eep_buffer;
    RSX_EEP_Data d = eep_record("RSX-360", "0123456789ABCDEF", "01.02.2027");
    const int16_t rc = RSX_write_eeprom_data(0, c.code, &d);
    if (c.writes) {
      ASSERT_EQ(rc, 0);
      // The explicit length of 48 keeps the zeros in the expected string. The literal is split
      // before the serial number because \0 followed by the digits 01 would be read as a single
      // octal escape.
      EXPECT_EQ(bytes_at(eeprom().eeprom(), 0, 48),
                std::string("RSX-360\0\0\0\0\0\0\0\0\0" "0123456789ABCDEF" "01.02.2027\0\0\0\0\0\0", 48));
      EXPECT_TRUE(eep_section_sealed(eeprom().eeprom().data(), rsx_eep_section(0)));
      EXPECT_EQ(std::string(d.serial_no, 16), "0123456789ABCDEF");   // as the EEPROM holds it
    } else {
      EXPECT_EQ(rc, kRsxErrEepDenied);
      EXPECT_EQ(rsx_lib.rsx_err, kRsxErrEepDenied);
      EXPECT_TRUE(std::equal(factory.begin(), factory.end(), eeprom().eeprom().begin()));
      EXPECT_EQ(eeprom().starts(), 0);
      // A refused write must leave the library's own copy of the EEPROM untouched as well, or a
      // later store could carry the rejected data along.
      EXPECT_EQ(rsx_lib.eep_buffer, image_before);
    }
  }
}

TEST_F(ScanAdjust, ModuleDataReadsTheTextsOfTheEeprom) {
  RSX_EEP_Data d{};
  ASSERT_EQ(RSX_get_eeprom_data(0, &d), 0);
  EXPECT_STREQ(d.module_type, "RSX-360");
  EXPECT_STREQ(d.serial_no, "1234 RSX");
  EXPECT_STREQ(d.date, "18.05.2006");
  // a read that fails leaves the record as it was
  eeprom().set_stuck(true);
  RSX_EEP_Data kept = eep_record("a", "b", "c");
  EXPECT_EQ(RSX_get_eeprom_data(0, &kept), kRsxErrEepRead);
  EXPECT_STREQ(kept.module_type, "a");
  eeprom().set_stuck(false);
  // Flips one bit of the check byte and leaves the texts intact, so the error can only come from
  // the checksum. The record still holds "b" after both failures.
  eeprom().eeprom()[48] ^= 0x01;
  EXPECT_EQ(RSX_get_eeprom_data(0, &kept), kRsxErrEepChecksum);
  EXPECT_STREQ(kept.serial_no, "b");
}

TEST_F(ScanAdjust, CountedStringModuleDataCarriesTheTexts) {
  // The handles start empty, so the first call has to grow them to fit. The text length is in cnt,
  // which is why the helper below reads by count and looks for no terminator.
  RSX_LV_EEP_Data d{plat::lvstr::new_handle(0), plat::lvstr::new_handle(0), plat::lvstr::new_handle(0)};
  ASSERT_EQ(RSX_LV_get_eeprom_data(0, &d), 0);
  const auto text = [](plat::lvstr::LStrHandle h) {
    return std::string(reinterpret_cast<const char*>((*h)->str), static_cast<size_t>((*h)->cnt));
  };
  EXPECT_EQ(text(d.module_type), "RSX-360");
  EXPECT_EQ(text(d.serial_no), "1234 RSX");
  EXPECT_EQ(text(d.date), "18.05.2006");
  // a longer type text that the handle cannot grow to take
  RSX_EEP_Data longer = eep_record("RSX-360 second", "1234 RSX", "18.05.2006");
  ASSERT_EQ(RSX_write_eeprom_data(0, kDefaultCode, &longer), 0);
  {
    plat::lvstr::FailResize no_memory;
    EXPECT_EQ(RSX_LV_get_eeprom_data(0, &d), plat::lvstr::kMemFull);
  }
  // A resize that fails must leave the old text and its count in place, not a cut or half-written
  // one.
  EXPECT_EQ(text(d.module_type), "RSX-360");
  eeprom().set_stuck(true);
  EXPECT_EQ(RSX_LV_get_eeprom_data(0, &d), kRsxErrEepRead);
  for (auto h : {d.module_type, d.serial_no, d.date}) plat::lvstr::dispose_handle(h);
}

TEST_F(ScanAdjust, DefinesAreWrittenWithoutACodeAndReadBack) {
  char names[24] = {};
  // The first name fills its 12 bytes, so nothing separates it from the second; both the buffer
  // and the EEPROM have to be compared by length.
  std::memcpy(names, "Laser 488 nm", 12);   // all twelve characters
  std::memcpy(names + 12, "HeNe", 5);
  ASSERT_EQ(RSX_write_eeprom_defines(0, names), 0);
  EXPECT_EQ(bytes_at(eeprom().eeprom(), 256, 24), std::string("Laser 488 nmHeNe\0\0\0\0\0\0\0\0", 24));
  EXPECT_TRUE(eep_section_sealed(eeprom().eeprom().data(), rsx_eep_section(2)));
  char back[24];
  // The filler shows that the read writes all 24 bytes, including the zeros behind the short
  // second name.
  std::memset(back, '#', sizeof back);
  ASSERT_EQ(RSX_get_eeprom_defines(0, back), 0);
  EXPECT_EQ(std::string(back, 24), std::string(names, 24));
}

TEST_F(ScanAdjust, EveryFunctionChecksTheModuleAndTakesANullRecordAsNothingToDo) {
  RSX_Adjust_Para a{};
  RSX_EEP_Data e{};
  RSX_LV_EEP_Data lv{};
  char defines[24] = {};
  struct Call {
    const char* name;
    std::function<int16_t(int16_t, bool)> call;   // module, with a null record
  };
  const Call calls[] = {
      {"get adjust", [&](int16_t m, bool null) { return RSX_get_adjust_parameters(m, null ? nullptr : &a, 1); }},
      {"set adjust", [&](int16_t m, bool null) { return RSX_set_adjust_parameters(m, null ? nullptr : &a, 1); }},
      {"get data", [&](int16_t m, bool null) { return RSX_get_eeprom_data(m, null ? nullptr : &e); }},
      {"LV get data", [&](int16_t m, bool null) { return RSX_LV_get_eeprom_data(m, null ? nullptr : &lv); }},
      {"write data", [&](int16_t m, bool null) { return RSX_write_eeprom_data(m, kDefaultCode, null ? nullptr : &e); }},
      {"get defines", [&](int16_t m, bool null) { return RSX_get_eeprom_defines(m, null ? nullptr : defines); }},
      {"write defines", [&](int16_t m, bool null) { return RSX_write_eeprom_defines(m, null ? nullptr : defines); }},
  };
  // Modules 4 and -1 are out of range, while module 1 is a valid number but not active, which
  // gives a different error. A null record on the active module 0 returns 0 without a single bus
  // start, even for the calls that would otherwise write.
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(4, false), kRsxErrModNo);
    EXPECT_EQ(c.call(-1, false), kRsxErrModNo);
    EXPECT_EQ(c.call(1, false), kRsxErrNotActive);
    eeprom().clear_counts();
    EXPECT_EQ(c.call(0, true), 0);
    EXPECT_EQ(eeprom().starts(), 0);
  }
}

}  // namespace
