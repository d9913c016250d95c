// The scan-controller library's state and queries: error texts, the null-pointer and module
// number rules of each query, the counted-string module information and the mode.
#include "app/scanner/scan_controller_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/lvstr/lvstr.h"

namespace {

using namespace tpxm;

// Checks the library's queries against its one global state, rsx_lib. Tests write the module
// records they need straight into that state, call a query and compare the returned code, and in
// the error cases also the code left in rsx_err. As the state outlives a test, the fixture resets
// it both before and after, so that no record or mode set here reaches the next test.
class ScanControllerLibrary : public ::testing::Test {
 protected:
  void SetUp() override { rsx_library_reset(); }
  void TearDown() override { rsx_library_reset(); }
};

TEST_F(ScanControllerLibrary, ErrorTextsAreCutToTheBufferAndUnknownIdsNamedAsSuch) {
  struct Case {
    int16_t id;
    // The length counts the terminator: 10 yields the nine characters "memory al", 1 yields an
    // empty string, and 0 or less writes nothing.
    int16_t max_length;
    const char* text;   // what the buffer holds afterwards ("#" untouched)
    // Tells whether the id is known, not whether the text fitted: a cut text still gives 0.
    // Unknown ids give plus 25, whatever their value.
    int16_t result;
  };
  const Case cases[] = {
      {0, 64, "no error", 0},
      {-3, 10, "memory al", 0},
      {-6, 64, "Module number out of range", 0},
      {12, 64, "wrong EEPROM checksum", 0},   // the index is the id's magnitude
      {-24, 64, "CFX-BOX not active - init error or it doesn't exist", 0},
      {-25, 64, "Error ID is out of range", 25},
      {-40, 64, "Error ID is out of range", 25},
      {-32768, 64, "Error ID is out of range", 25},
      {-40, 6, "Error", 25},
      {-12, 1, "", 0},
      {-12, 0, "#", 0},
      {-12, -5, "#", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " in " + std::to_string(c.max_length));
    char buf[80];
    std::memset(buf, '#', sizeof buf);
    // The terminator after one '#' makes an untouched buffer read as "#", so the cases that must
    // write nothing can be compared as strings too.
    buf[1] = '\0';
    EXPECT_EQ(RSX_get_error_string(c.id, buf, c.max_length), c.result);
    EXPECT_STREQ(buf, c.text);
  }
  // Without a buffer the result still tells unknown ids from known ones.
  EXPECT_EQ(RSX_get_error_string(-40, nullptr, 64), 25);
  EXPECT_EQ(RSX_get_error_string(-4, nullptr, 64), 0);
}

TEST_F(ScanControllerLibrary, QueriesRefuseModuleNumbersOutsideTheTable) {
  const std::pair<const char*, std::function<int16_t(int16_t)>> queries[] = {
      {"RSX_test_if_active", [](int16_t m) { return RSX_test_if_active(m); }},
      {"RSX_get_init_status", [](int16_t m) { int16_t s = 0; return RSX_get_init_status(m, &s); }},
      {"RSX_get_module_info", [](int16_t m) { RSXModInfo i{}; return RSX_get_module_info(m, &i); }},
      {"RSX_LV_get_module_info",
       [](int16_t m) { RSX_LV_ModInfo i{}; return RSX_LV_get_module_info(m, &i); }},
      {"the active check", [](int16_t m) { return rsx_check_module(m, true); }},
  };
  for (const auto& [name, query] : queries) {
    // -1 and 4 are the nearest numbers outside modules 0 to 3; to these queries -1 does not mean
    // all modules.
    for (int16_t mod : {int16_t{-1}, int16_t{4}, int16_t{100}, int16_t{-32768}}) {
      SCOPED_TRACE(std::string(name) + " of module " + std::to_string(mod));
      rsx_lib.rsx_err = 0;
      EXPECT_EQ(query(mod), kRsxErrModNo);
      EXPECT_EQ(rsx_lib.rsx_err, kRsxErrModNo);
    }
  }
}

TEST_F(ScanControllerLibrary, NullRecordsGiveTheirOwnResultPerQuery) {
  struct Case {
    const char* name;
    std::function<int16_t()> call;
    int16_t result;
    int16_t err;   // rsx_err afterwards, from 99
  };
  const Case cases[] = {
      {"RSX_get_module_info", [] { return RSX_get_module_info(1, nullptr); }, -15, -15},
      {"RSX_LV_get_module_info", [] { return RSX_LV_get_module_info(1, nullptr); }, -15, -15},
      {"RSX_get_init_status", [] { return RSX_get_init_status(1, nullptr); }, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is none of the expected results, so it shows whether a query wrote rsx_err: the init
    // status query returns 0 for a null pointer and leaves the error alone.
    rsx_lib.rsx_err = 99;
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(rsx_lib.rsx_err, c.err);
  }
}

TEST_F(ScanControllerLibrary, ActiveCheckRefusesInactiveModules) {
  rsx_lib.rsx[2].active = 1;
  struct Case {
    int16_t mod;
    bool need_active;
    int16_t result;
  };
  // Only module 2 is active, so for module 1 the need_active flag alone decides between success
  // and the error.
  const Case cases[] = {{2, true, 0}, {1, true, kRsxErrNotActive}, {1, false, 0}, {3, true, kRsxErrNotActive}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mod) + (c.need_active ? " active" : " any"));
    rsx_lib.rsx_err = 0;
    EXPECT_EQ(rsx_check_module(c.mod, c.need_active), c.result);
    EXPECT_EQ(rsx_lib.rsx_err, c.result);
  }
  EXPECT_EQ(RSX_test_if_active(2), 1);
  EXPECT_EQ(RSX_test_if_active(1), 0);
}

TEST_F(ScanControllerLibrary, ModuleInformationIsTheStoredRecord) {
  RSXModInfo info{};
  ASSERT_EQ(RSX_get_module_info(0, &info), 0);
  EXPECT_EQ(info.module_type, kRsxNone);   // after load: no card, not initialised
  EXPECT_EQ(info.init, kRsxInitNot);
  EXPECT_EQ(rsx_lib.RSXcardNum[0], -1);
  rsx_lib.rsx_mod[3] = RSXModInfo{kRsxModuleType, 2, 5, 1, kRsxInitChecksum, 0x3000, "0007"};
  ASSERT_EQ(RSX_get_module_info(3, &info), 0);
  EXPECT_EQ(std::memcmp(&info, &rsx_lib.rsx_mod[3], sizeof info), 0);
  int16_t init = 0;
  ASSERT_EQ(RSX_get_init_status(3, &init), 0);
  EXPECT_EQ(init, kRsxInitChecksum);
}

TEST_F(ScanControllerLibrary, CountedStringInformationCarriesTheSerialNumber) {
  struct Case {
    const char* name;
    const char* serial;   // 16 bytes copied into the record
    std::string want;
  };
  const Case cases[] = {
      {"short text", "0001\0", "0001"},
      {"all sixteen characters, no terminator", "0123456789ABCDEF", "0123456789ABCDEF"},
      {"empty", "\0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rsx_lib.rsx_mod[1] = RSXModInfo{kRsxModuleType, 3, 4, -1, kRsxInitInUse, 0x1200, {}};
    // The terminator is copied only if it fits: "0001" takes 5 bytes, while the sixteen characters
    // would need 17 and are cut to 16. The query must therefore stop at the field's end and not
    // rely on finding a zero.
    std::memcpy(rsx_lib.rsx_mod[1].serial_no, c.serial, std::min<size_t>(16, std::strlen(c.serial) + 1));
    RSX_LV_ModInfo info{};
    // Made with 3, less than the four and sixteen characters to come, so the query has to resize
    // the handle. It stays the caller's to dispose of.
    info.serial_no = plat::lvstr::new_handle(3);
    ASSERT_NE(info.serial_no, nullptr);
    EXPECT_EQ(RSX_LV_get_module_info(1, &info), 0);
    EXPECT_EQ(info.module_type, kRsxModuleType);
    EXPECT_EQ(info.bus_number, 3);
    EXPECT_EQ(info.slot_number, 4);
    EXPECT_EQ(info.in_use, -1);
    EXPECT_EQ(info.init, int32_t{kRsxInitInUse});
    EXPECT_EQ(info.base_adr, 0x1200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>((*info.serial_no)->str),
                          static_cast<size_t>((*info.serial_no)->cnt)),
              c.want);
    plat::lvstr::dispose_handle(info.serial_no);
  }
}

TEST_F(ScanControllerLibrary, CountedStringThatCannotGrowGivesTheMemoryError) {
  std::memcpy(rsx_lib.rsx_mod[0].serial_no, "12345678", 9);
  RSX_LV_ModInfo info{};
  info.serial_no = plat::lvstr::new_handle(0);
  {
    // Resizing fails only while this object lives; the inner block ends that before the handle is
    // read and disposed of. The query must pass on the string library's own error code and leave
    // the count at 0.
    plat::lvstr::FailResize no_memory;
    EXPECT_EQ(RSX_LV_get_module_info(0, &info), plat::lvstr::kMemFull);
  }
  EXPECT_EQ((*info.serial_no)->cnt, 0);
  plat::lvstr::dispose_handle(info.serial_no);
}

TEST_F(ScanControllerLibrary, ModeIsTheLibrarysMode) {
  EXPECT_EQ(RSX_get_mode(), kRsxHardware);
  rsx_lib.rsx_hardware = kRsxSimulation;
  EXPECT_EQ(RSX_get_mode(), kRsxSimulation);
}

}  // namespace
