// Module type texts, library error reports and the graph windows' 3D display mode.
#include "app/measure/module_type_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// The entry is read up to its first NUL, so a text left without its terminator would run past the
// array.
std::string text_of(int slot) { return module_type_txt[static_cast<size_t>(slot)].data(); }

using ModuleTypeText = MeasureTest;

TEST_F(ModuleTypeText, ModelNames) {
  const struct {
    int16_t type;
    const char* text;
  } cases[] = {{164, "TPX-164"}, {166, "TPX-166"}, {172, "TPX-172"}, {174, "TPX-174"},
               {112, "TPX-112"}, {113, "TPX-112-EM"}, {114, "TPX-114"}, {116, "TPX-116"},
               {118, "TPX-118"}, {184, "TPX-184"}, {194, "TPX-194"}, {150, ""}, {-1, ""}};
  // Each type is tried twice. With one active module the text is the bare name; with three, slot 2
  // gets the prefix "M3  ", the slot number plus one. Types 150 and -1 have no name, so they leave
  // an empty text or the prefix alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    mod_info[2].module_type = c.type;
    no_of_active_tpx = 1;
    get_module_type_txt(2);
    EXPECT_EQ(text_of(2), c.text);
    no_of_active_tpx = 3;
    get_module_type_txt(2);
    EXPECT_EQ(text_of(2), std::string("M3  ") + c.text);
  }
  EXPECT_EQ(text_of(0), "");  // other entries untouched
}

TEST_F(ModuleTypeText, SlotOutsideTheTableDoesNothing) {
  mod_info[0].module_type = 184;
  // Slot 0 holds a type with a name, so an index clamped or wrapped onto it would show up as
  // "TPX-184".
  for (int slot : {-1, 4, 100}) get_module_type_txt(slot);
  for (int slot = 0; slot < kModuleSlots; ++slot) EXPECT_EQ(text_of(slot), "");
}

TEST_F(ModuleTypeText, EvtVersions) {
  const struct {
    const char* name;
    int16_t type;
    int32_t hard, add_on;
    int16_t active;
    // The longest text that fits has 19 characters: 4 for "M2  ", 9 for "EVT-136-A" and 6 for "
    // v.999". Version 1234 would need 20, so its last digit is dropped. The value 0x13 ends in the
    // bits for 3 and gives the third letter, C. Version 40000 would turn negative in a signed
    // 16-bit value.
    const char* text;
  } cases[] = {
      {"121_version_3", 121, 3, 0, 1, "EVT-121 v.3"},
      {"121_second_of_two", 121, 3, 0, 2, "M2  EVT-121 v.3"},
      {"121_version_0", 121, 0, 0, 1, "EVT-121"},
      {"121_add_on_not_shown", 121, 5, 2, 1, "EVT-121 v.5"},
      {"136_add_on_1_no_version", 136, 0, 1, 1, "EVT-136-A"},
      {"136_add_on_2_version_12", 136, 12, 2, 1, "EVT-136-B v.12"},
      {"136_letter_from_low_bits", 136, 0, 0x13, 1, "EVT-136-C"},
      {"136_version_only", 136, 7, 0, 1, "EVT-136 v.7"},
      {"136_longest_fits", 136, 999, 1, 2, "M2  EVT-136-A v.999"},
      {"136_four_digits_cut", 136, 1234, 1, 2, "M2  EVT-136-A v.123"},
      {"136_unsigned_version", 136, 40000, 0, 1, "EVT-136 v.40000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The library is closed first so that each row initialises its own simulated type; the row's
    // versions are then put over what that left.
    tpx::close();
    simulate(c.type, true);
    tpx::mod_hver[1] = c.hard;
    tpx::add_on_hver[1] = c.add_on;
    mod_info[1].module_type = c.type;
    no_of_active_tpx = c.active;
    get_module_type_txt(1);
    EXPECT_EQ(text_of(1), c.text);
    EXPECT_EQ(module_type_txt[1][kModuleTypeTextLength - 1], '\0');
  }
}

TEST_F(ModuleTypeText, FailedVersionReadLeavesTheModelName) {
  simulate(136);  // module 0 only: module 1's versions cannot be read
  for (int16_t type : {121, 136}) {
    SCOPED_TRACE(type);
    mod_info[1].module_type = type;
    get_module_type_txt(1);
    EXPECT_EQ(text_of(1), type == 121 ? "EVT-121" : "EVT-136");
  }
}

TEST_F(ModuleTypeText, LibraryErrorReportedWithItsText) {
  // Code 0 is reported like the errors: the caller decides whether there is anything to report.
  for (int16_t code : {int16_t{-15}, int16_t{-33}, int16_t{-99}, int16_t{0}}) {
    SCOPED_TRACE(code);
    char text[1000] = {};
    (void)TPX_get_error_string(code, text, sizeof text);
    ReportRecorder rec;
    EXPECT_EQ(manage_tpx_error(code), 1);  // the report's result
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_TRUE(rec.reports[0].id.empty());
    EXPECT_EQ(rec.reports[0].text, text);
    EXPECT_FALSE(rec.reports[0].text.empty());
    EXPECT_EQ(rec.reports[0].severity, 'E');
  }
}

TEST_F(ModuleTypeText, ThreeDModeReachesOnlyTheCurveWindows) {
  std::array<style3d_par, kNoOfGraphWindows> records{};
  for (int i = 0; i < kNoOfGraphWindows; ++i) {
    records[i].mode3d = 1;
    records[i].style = 2;
    grdata[i].style3d = &records[i];
  }
  // Record 10 stays in the array but no window points to it, so it must keep mode 1 although 10
  // lies within 8 to 14.
  grdata[10].style3d = nullptr;  // a window without its record is skipped
  set_graphs_3d_mode(3);
  for (int i = 0; i < kNoOfGraphWindows; ++i) {
    SCOPED_TRACE(i);
    const bool curve_window = i == 0 || (i >= 8 && i <= 14 && i != 10);
    EXPECT_EQ(records[i].mode3d, curve_window ? 3 : 1);
    // The style shares the record with the mode and must survive the change.
    EXPECT_EQ(records[i].style, 2);
  }
}

}  // namespace
}  // namespace tpxm_test
