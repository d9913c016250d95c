// FCS correlogram files of FCS data blocks: the file of a block byte for byte, what the
// description gives of the pair and the measurement, blocks whose data do not hold their
// points, combined-layout blocks without FCS, and failures that leave an existing file whole.
#include "app/conversion/fcs_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/datafiles/file_info.h"
#include "app/measure/measure_state.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

// The block data: n times, then n values, as little-endian doubles.
std::vector<uint8_t> fcs_data(const std::vector<double>& t, const std::vector<double>& v) {
  // All times come before all values, not in pairs: two points take 32 bytes, with the times at 0
  // and 8 and the values at 16 and 24. memcpy keeps the host's byte order, so the little-endian
  // layout needs a little-endian host.
  std::vector<uint8_t> out;
  for (const auto* a : {&t, &v}) {
    for (const double d : *a) {
      uint8_t b[8];
      std::memcpy(b, &d, 8);
      out.insert(out.end(), b, b + 8);
    }
  }
  return out;
}

// The writer receives only a path and the block's data; the pair, counts, time and number of
// points reach it through conv_m_info, and the module type and file layout through evt_module and
// c_fcs_data_file. A test therefore sets these globals before it calls write_zeiss_fcs_file.
class FcsExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file's date and time come from this clock, with the year cut to two digits: 26/12/28 and
    // 17:05:09.
    clock_.set_local_time({{2026, 12, 28}, 17, 5, 9});
    // Module 0 and channel 2 on both sides make an auto correlation of Ch3. The 2 points match the
    // 32 bytes of data_.
    describe(0, 2, 0, 2, 1000, 0, 2.0f, 2);
  }
  // The description of a block: modules, channels (from 0), photons, time, points.
  static void describe(int m1, int c1, int m2, int c2, int32_t count, int32_t partner, float t,
                       int32_t points) {
    put_meas_info_u16(&conv_m_info, mi::kModuleNo, uint16_t(m1));
    put_meas_info_u16(&conv_m_info, mi::kHistChannel, uint16_t(c1));
    put_meas_info_u16(&conv_m_info, mi::kCrossModule, uint16_t(m2));
    put_meas_info_u16(&conv_m_info, mi::kCrossChannel, uint16_t(c2));
    // The photon fields are signed here, so a count from 2^31 up goes in as a negative number with
    // the same bits.
    put_meas_info_i32(&conv_m_info, mi::kCalcPhotons, count);
    put_meas_info_i32(&conv_m_info, mi::kCrossPhotons, partner);
    put_meas_info_f32(&conv_m_info, mi::kLastPhotonTime, t);
    put_meas_info_i32(&conv_m_info, mi::kFcsPoints, points);
  }
  static std::string read(const std::string& path) { return qd_test::read_bytes(path); }
  // Every entry is counted, so a leftover temporary file beside the result makes the answer false.
  // It suits only tests that keep a single file in the folder.
  bool only_the_file_in_the_folder() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      (void)e;
      ++n;
    }
    return n == 1;
  }

  tpxm_test::FreshProgram fresh_;
  plat::clock::FakeClock clock_{1000.0};
  qd_test::TempDir dir_;
  const std::vector<uint8_t> data_ = fcs_data({1.5, 10.0}, {0.75, 0.5});
};

TEST_F(FcsExportTest, AutoCorrelationBlockFile) {
  const std::string path = dir_.file("name_3.fcs");
  ASSERT_EQ(write_zeiss_fcs_file(path.c_str(), data_), 0);
  EXPECT_EQ(read(path),
            "##DATE=26/12/28\r\n"
            "##TIME=17:05:09\r\n"
            "##DATA TYPE=FCS Correlogram\r\n"
            "Comment =  Auto correlation Ch3\r\n"
            "Comment = Measurement time [s] : 2.0000000000\r\n"
            "Comment = Mean countrate [kHz] : 0.5000000000\r\n"
            "\r\n"
            "##NPOINTS=2\r\n"
            "##XYPOINTS=(XY..XY)\r\n"
            "0.001500000, 0.7500000000\r\n"
            "0.010000000, 0.5000000000\r\n"
            "##DATA TYPE=FCS Count Rates\r\n"
            "##XYPOINTS=(XY..XY)\r\n");
  EXPECT_TRUE(only_the_file_in_the_folder());
}

// Channels and modules are stored from 0 and shown from 1. An auto correlation ignores the
// partner's photons: 1000 in 2 s stay 0.5 kHz beside a partner count of 5000. The counts of
// 4000000000 are negative as int32_t and must be read back as unsigned: their mean over 2 s is
// 2000000 kHz.
TEST_F(FcsExportTest, PairAndRateFromTheDescription) {
  const struct Case {
    const char* name;
    int m1, c1, m2, c2;
    int32_t count, partner;
    int16_t evt;
    const char* title;
    const char* rate;
    const char* first_point;
  } kCases[] = {
      {"auto", 0, 2, 0, 2, 1000, 5000, 0, "Comment =  Auto correlation Ch3",
       "Comment = Mean countrate [kHz] : 0.5000000000", "0.001500000, 0.7500000000"},
      {"cross_in_module", 0, 1, 0, 2, 1000, 3000, 0, "Comment =  Cross correlation Ch2 - Ch3",
       "Comment = Mean countrate [kHz] : 1.0000000000", "0.001500000, 0.7500000000"},
      {"across_modules", 0, 2, 1, 3, 1000, 3000, 121, "Comment =  Cross correlation M1 Ch3 - M2 Ch4",
       "Comment = Mean countrate [kHz] : 1.0000000000", "0.0015000000000, 0.7500000000"},
      {"cross_without_partner_photons", 0, 1, 0, 2, 1000, 0, 0,
       "Comment =  Cross correlation Ch2 - Ch3", "Comment = Mean countrate [kHz] : 0.5000000000",
       "0.001500000, 0.7500000000"},
      {"counts_above_31_bits", 0, 1, 0, 2, int32_t(4000000000u), int32_t(4000000000u), 0,
       "Comment =  Cross correlation Ch2 - Ch3",
       "Comment = Mean countrate [kHz] : 2000000.0000000000", "0.001500000, 0.7500000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    describe(c.m1, c.c1, c.m2, c.c2, c.count, c.partner, 2.0f, 2);
    // Set in every round, since the 121 of the across_modules row, which brings thirteen time
    // decimals, would otherwise carry over into the rows after it.
    evt_module = c.evt;
    const std::string path = dir_.file(std::string(c.name) + ".fcs");
    ASSERT_EQ(write_zeiss_fcs_file(path.c_str(), data_), 0);
    const std::string text = read(path);
    // The CR LF added to each text pins the end of its line, so extra decimals or a blank after
    // the title do not pass as a match.
    for (const char* want : {c.title, c.rate, c.first_point})
      EXPECT_NE(text.find(std::string(want) + "\r\n"), std::string::npos) << want << "\n" << text;
  }
}

// Layout 1 needs flag 0x2 for a block to count as FCS, while layout 2 does not look at the flags.
// A point takes 16 bytes, so 2 points need 32: 31 bytes are too short, and so are 32 for 3 points.
// The huge count times 16 does not fit 32 bits and must not wrap into an accepted size. Zero
// points with no data still give a file.
TEST_F(FcsExportTest, BlocksThatGiveNoFile) {
  const struct Case {
    const char* name;
    int16_t layout;
    uint16_t flags;
    int32_t points;
    size_t bytes;
    int want;
  } kCases[] = {
      {"combined_without_fcs", 1, 0x1, 2, 32, kFcsExportNoFcs},
      {"combined_with_fcs", 1, 0x2, 2, 32, 0},
      {"separate_ignores_the_flags", 2, 0x0, 2, 32, 0},
      {"data_shorter_than_the_points", 2, 0x0, 2, 31, kFcsExportShortData},
      {"more_points_than_data", 2, 0x0, 3, 32, kFcsExportShortData},
      {"huge_count", 2, 0x0, 0x7FFFFFFF, 32, kFcsExportShortData},
      {"negative_count", 2, 0x0, -1, 32, kFcsExportShortData},
      {"no_points", 2, 0x0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c_fcs_data_file = c.layout;
    put_meas_info_u16(&conv_m_info, mi::kCalcFlags, c.flags);
    put_meas_info_i32(&conv_m_info, mi::kFcsPoints, c.points);
    const std::string path = dir_.file(std::string(c.name) + ".fcs");
    // first() requires a count no larger than the span, so a row may ask for at most the 32 bytes
    // of data_.
    EXPECT_EQ(write_zeiss_fcs_file(path.c_str(), std::span(data_).first(c.bytes)), c.want);
    // Each row has its own file name, so a file from an earlier row cannot satisfy or break this
    // check.
    EXPECT_EQ(std::filesystem::exists(path), c.want == 0);
  }
}

TEST_F(FcsExportTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  // Only a failed open reports kFcsExportNotCreated; a failure in write, sync or rename reports
  // kFcsExportNotWritten.
  const struct Case {
    const char* name;
    unsigned kinds;
    int want;
  } kCases[] = {
      {"not_created", plat::fs_test::kOpen, kFcsExportNotCreated},
      {"write", plat::fs_test::kWrite, kFcsExportNotWritten},
      {"sync", plat::fs_test::kSync, kFcsExportNotWritten},
      {"rename", plat::fs_test::kRename, kFcsExportNotWritten},
  };
  const std::string path = dir_.file("name_1-2.fcs");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    qd_test::write_bytes(path, "old contents");
    {
      // The inner block ends the life of fail before the file is read back and the folder is
      // listed.
      plat::fs_test::FailNth fail(0, c.kinds, true);
      EXPECT_EQ(write_zeiss_fcs_file(path.c_str(), data_), c.want);
      // Shows that the export reached the failing call, so the row really tested that step.
      EXPECT_GT(fail.fired(), 0);
    }
    EXPECT_EQ(read(path), "old contents");
    EXPECT_TRUE(only_the_file_in_the_folder());
  }
}

}  // namespace

namespace {

// The part of the label before " Fcs" is appended to the base name of dest. The folder comes from
// the first argument, and only the extension is kept from dest: the dot in run.v2 belongs to a
// folder, so that name gets none. Labels of other kinds give an empty name, even 2Fcs_Dec, which
// contains Fcs.
TEST(FcsFileNames, TheLabelUpToItsFcs) {
  const struct Case {
    const char* label;
    const char* dest;
    const char* want;
  } kCases[] = {
      {"1-2 Fcs", "/x/name.fcs", "/out/name_1-2.fcs"},
      {"3 Fcs", "name.fcs", "/out/name_3.fcs"},
      {"1_3-2_4 Fcs", "/x/run.v2/name", "/out/name_1_3-2_4"},
      {"3 Fida", "/x/name.fcs", ""},
      {"2Fcs_Dec", "/x/name.fcs", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tpxm::fcs_file_name("/out/", c.dest, c.label), c.want);
  }
}

}  // namespace
