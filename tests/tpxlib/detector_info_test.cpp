/*
 * Checks the search for numbered detector bit files and the start offset read from a module's TDC
 * registers. The DetectorInfo tests create small files in the test folder, then scan() initialises
 * a simulated module from that folder and lists them, so the files must exist before it runs;
 * next() then asks for the type that follows a given one. The list is global and would outlive a
 * test, so it is freed before and after each. The StartOffset tests set register values on a
 * virtual module, or use a simulated one, and read the result through the C interface.
 */
#include "tpxlib/detector_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/tpxlib/hw_fixture.h"
#include "tests/tpxlib/lib_fixture.h"

namespace tpx_test {
namespace {

namespace sim = plat::pci::sim;

class DetectorInfo : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    tpx::free_detector_list();
  }
  void TearDown() override {
    tpx::free_detector_list();
    LibTest::TearDown();
  }
  void file(const std::string& name) { qd_test::write_bytes(dir_.file(name), "bits"); }
  // Initialises the library from the test folder and lists its bit files.
  void scan() {
    ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
    tpx::scan_detector_files();
  }
  int16_t next(int16_t previous, std::string* name = nullptr) {
    // Neither -2 nor "untouched" is an expected answer, so an output the call left alone can be
    // recognised.
    int16_t t = -2;
    char fname[tpx::kBitFileNameBytes] = "untouched";
    EXPECT_EQ(TPX_get_detector_info(previous, &t, fname), 0);
    if (name != nullptr) *name = fname;
    return t;
  }
};

TEST_F(DetectorInfo, FamiliesAndVariantsAreSearchedUpwards) {
  for (const char* f : {"cool#301.bit", "cool#305.bit", "fast#9901.bit", "x#0702.BIT", "red#704.bit"}) file(f);
  scan();
  const struct {
    // Below 100 the number is a family: the search goes up to the first family with files and
    // takes its highest variant, so 4 passes 5 and 6 and gives 704. From 100 it is a type and the
    // next higher one follows, so 305 gives 702.
    int16_t previous;
    int16_t want;
  } kCases[] = {
      {0, 305},     // family 3 is the first from 1 with files; its highest variant
      {3, 305},     {301, 305}, {305, 702}, {4, 704},  {7, 704}, {702, 704},
      {704, -1},    // 9901 is beyond the types that follow
      {8, -1},      {98, -1},   // family 98 never reaches family 99
      {99, 9901},   {100, 301},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.previous);
    EXPECT_EQ(next(c.previous), c.want);
  }
  std::string name;
  EXPECT_EQ(next(0, &name), 305);
  EXPECT_EQ(name, "cool#305.bit");
  EXPECT_EQ(next(704, &name), -1);
  EXPECT_EQ(name, "untouched");
}

TEST_F(DetectorInfo, OnlyPlainBitFilesWithATypeBelow10000AreListed) {
  for (const char* f : {"a#301.bit", "nohash.bit", "b#10000.bit", "c#.bit", "d#302.txt", ".e#303.bit"}) file(f);
  // The folder and the link carry well-formed names, so only a check of the file's kind can keep
  // 304 and 305 out.
  ASSERT_EQ(mkdir(dir_.file("f#304.bit").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/etc/hostname", dir_.file("g#305.bit").c_str()), 0);
  scan();
  EXPECT_EQ(tpx::NoOfBitFiles, 1);
  ASSERT_EQ(tpx::bit_list.size(), 1u);
  EXPECT_EQ(tpx::bit_list[0], 301);
  EXPECT_EQ(tpx::fname_list[0], "a#301.bit");
}

TEST_F(DetectorInfo, BitFileIsFoundInTheParameterFileFolderOnly) {
  file("a#301.bit");
  scan();
  std::string path;
  ASSERT_TRUE(tpx::detector_file_path(301, &path));
  char real[4096];
  ASSERT_NE(realpath(dir_.file("a#301.bit").c_str(), real), nullptr);
  EXPECT_EQ(path, real);
  EXPECT_FALSE(tpx::detector_file_path(302, &path));
}

TEST_F(DetectorInfo, ArgumentsAndState) {
  int16_t t = 0;
  // Before initialisation the call returns -28 and leaves tpx_error alone; afterwards a refusal is
  // stored there and a success sets it back to 0.
  tpx::tpx_error = 0;
  EXPECT_EQ(TPX_get_detector_info(0, &t, nullptr), -28);
  EXPECT_EQ(tpx::tpx_error, 0);
  file("a#301.bit");
  scan();
  EXPECT_EQ(TPX_get_detector_info(-1, &t, nullptr), -13);
  EXPECT_EQ(TPX_get_detector_info(10000, &t, nullptr), -13);
  EXPECT_EQ(tpx::tpx_error, -13);
  EXPECT_EQ(TPX_get_detector_info(0, nullptr, nullptr), 0);
  EXPECT_EQ(tpx::tpx_error, 0);
  EXPECT_EQ(TPXstd_get_detector_info(0, &t, nullptr), 0);
  EXPECT_EQ(t, 301);
}

TEST_F(DetectorInfo, FirstTpx194InitialisationBuildsTheList) {
  file("a#301.bit");
  ASSERT_FALSE(tpx::detector_list_exists());
  ASSERT_EQ(init_with("SIMULATION = 194\r\n"), 0);
  EXPECT_TRUE(tpx::detector_list_exists());
  EXPECT_EQ(tpx::NoOfBitFiles, 1);
}

using StartOffset = HwTest;

TEST_F(StartOffset, IsReadOnceLatchedAndKeptForTheMeasurement) {
  tpx_sim::VirtualModule m = add(136, 0, 1, "A1", false, 0x905);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(TPX_test_id(0), 136);
  uint32_t ticks = 7;
  EXPECT_EQ(TPX_get_start_offset(0, 1, &ticks), -30);  // not latched yet
  EXPECT_EQ(ticks, 7u);
  // Bit 0x200 in register 1 makes the offset readable, and the low 17 bits of register 8 are its
  // value: 0xFFF12345 gives 0x12345. The later 0x42 is ignored, as the first reading is kept.
  m.tdc[1]->set_ctrl(1, 0x200);
  m.tdc[1]->set_ctrl(8, 0xFFF12345);
  EXPECT_EQ(TPX_get_start_offset(0, 1, &ticks), 0);
  EXPECT_EQ(ticks, 0x12345u & 0x1FFFF);
  m.tdc[1]->set_ctrl(8, 0x00000042);
  EXPECT_EQ(TPX_get_start_offset(0, 1, &ticks), 0);
  EXPECT_EQ(ticks, 0x12345u & 0x1FFFF);
  EXPECT_EQ(TPX_get_start_offset(0, 0, nullptr), -30);  // each bank latches its own
  EXPECT_EQ(TPXstd_get_start_offset(0, 1, nullptr), 0);
}

TEST_F(StartOffset, Refusals) {
  add(184, 0, 1, "A1");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  const struct {
    int16_t mod, bank, want;
  } kCases[] = {{8, 0, -32}, {-1, 0, -32}, {3, 0, -33}, {0, 0, -26}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mod);
    tpx::tpx_error = 0;
    EXPECT_EQ(TPX_get_start_offset(c.mod, c.bank, nullptr), c.want);
    EXPECT_EQ(tpx::tpx_error, c.want);
  }
}

TEST_F(StartOffset, SimulatedModuleGivesZeroAndChecksTheBank) {
  attach();
  ASSERT_EQ(init_with("SIMULATION = 121\r\n"), 0);
  uint32_t ticks = 9;
  EXPECT_EQ(TPX_get_start_offset(0, 0, &ticks), 0);
  EXPECT_EQ(ticks, 0u);
  EXPECT_EQ(TPX_get_start_offset(0, 2, &ticks), -14);
  EXPECT_EQ(TPX_get_start_offset(0, -1, &ticks), -14);
}

}  // namespace
}  // namespace tpx_test
