// The photon time-difference file: the differences of each record kind, the overflow and gap
// rules (also across the pieces the file is read in), the summary and the failure paths.
#include "app/conversion/dt_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "common/byte_codec.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/dir_listing.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

constexpr uint32_t kMtov = 0x40000000u, kGap = 0x20000000u, kInvalid = 0x80000000u;
constexpr double kRes = 50e-9, kPeriod = 4096 * 50e-9;

// A type-4 record with macro time `m` and the flag bits `flags`.
uint32_t rec4(uint32_t m, uint32_t flags = 0) { return flags | (m & 0xFFF); }

class DtFile : public ::testing::Test {
  tpxm_test::FreshProgram
      fresh_;  // first: the state after load before everything below and after it

 protected:
  DtFile() {
    plat::ui::reset();
    plat::ui::set_responder(&responder);
    file_fifo_mode = 4;
    mt_resolution = kRes;
    ov_time = kPeriod;
    std::snprintf(s_fname, sizeof s_fname, "%s", dir.file("p.tpx").c_str());
    out = dir.file("p.dt");
  }
  ~DtFile() override {
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
  }

  // The photon file: a header word, then the records.
  void write_photons(const std::vector<uint32_t>& records) const {
    std::vector<uint8_t> bytes(4 * (records.size() + 1));
    qd::store_le32(bytes.data(), 0x12345678u);
    for (size_t i = 0; i < records.size(); ++i)
      qd::store_le32(bytes.data() + 4 * (i + 1), records[i]);
    FILE* f = std::fopen(s_fname, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::vector<double> entries() const {
    std::vector<double> v;
    FILE* f = std::fopen(out.c_str(), "rb");
    if (f == nullptr) return v;
    uint8_t b[8];
    while (std::fread(b, 1, 8, f) == 8) v.push_back(qd::load_le_f64(b));
    std::fclose(f);
    return v;
  }
  std::vector<std::string> popups() const {
    std::vector<std::string> v;
    for (size_t i = base_; i < responder.shown().size(); ++i)
      v.push_back(responder.shown()[i].text);
    return v;
  }

  // A row of a table sees the popups from its start on.
  void start_row() { base_ = responder.shown().size(); }

  qd_test::TempDir dir;
  std::string out;
  size_t base_ = 0;
  plat::ui::ScriptedResponder responder;
  tpxm_test::ReportRecorder reports;
};

TEST_F(DtFile, OtherFileTypesAreLeftAlone) {
  write_photons({rec4(5)});
  for (int mode : {6, 9, 2, 8}) {
    SCOPED_TRACE(mode);
    file_fifo_mode = mode;
    EXPECT_EQ(create_dt_file(out.c_str()), 0);
    EXPECT_FALSE(plat::fs::exists(out.c_str()));
    EXPECT_TRUE(popups().empty());
  }
}

TEST_F(DtFile, AHeaderOnlyFileGivesAnEmptyFileAndTheStartValues) {
  write_photons({});
  EXPECT_EQ(create_dt_file(out.c_str()), 0);
  EXPECT_EQ(plat::fs::file_size(out.c_str()), 0);
  EXPECT_EQ(popups(),
            std::vector<std::string>{
                "Total 0 entries, Min delta = 100000.000000000 s, Max delta = 0.000000000 s "});
}

TEST_F(DtFile, DifferencesFollowTheRecordRules) {
  const struct {
    const char* name;
    int fifo_mode;
    std::vector<uint32_t> records;
    std::vector<double> want;
  } cases[] = {
      {"the first entry is the first photon's time",
       4,
       {rec4(10), rec4(30)},
       {10 * kRes, 20 * kRes}},
      {"type 3 macro times in bits 8-24",
       3,
       {uint32_t{7} << 8 | 0xFF, uint32_t{9} << 8},
       {7 * kRes, 2 * kRes}},
      {"an overflow flag without a gap is an entry with its overflow",
       4,
       {rec4(4000), rec4(5, kMtov)},
       {4000 * kRes, kPeriod + 5 * kRes - 4000 * kRes}},
      {"an overflow flag with a gap counts and is no entry",
       4,
       {rec4(100), rec4(0, kMtov | kGap), rec4(1)},
       {100 * kRes, kPeriod + 1 * kRes - 100 * kRes}},
      {"an overflow count record adds its count",
       4,
       {rec4(1), kInvalid | kMtov | 3, rec4(1)},
       {kRes, 3 * kPeriod}},
      {"a gap at its predecessor's time is an entry",
       4,
       {rec4(50), rec4(50, kGap)},
       {50 * kRes, 0.0}},
      {"a gap below its predecessor adds an overflow and is no entry",
       4,
       {rec4(50), rec4(20, kGap), rec4(60)},
       {50 * kRes, kPeriod + 10 * kRes}},
      {"a gap right behind the header compares with 0", 4, {rec4(0, kGap)}, {0.0}},
      {"invalid records are entries", 5, {rec4(8, kInvalid), rec4(9)}, {8 * kRes, kRes}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_row();
    file_fifo_mode = c.fifo_mode;
    write_photons(c.records);
    ASSERT_EQ(create_dt_file(out.c_str()), 0);
    const std::vector<double> got = entries();
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-15) << i;
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(
        popups()[0].rfind("Total " + std::to_string(c.want.size()) + " entries, Min delta = ", 0),
        0u);
  }
}

// Many pieces: a gap as the first word of a piece compares with the last word of the one before,
// the entries sum to the last photon's time, and the summary gives their extremes.
TEST_F(DtFile, PiecesDoNotChangeTheResult) {
  std::vector<uint32_t> records;
  uint32_t m = 0;
  for (int i = 0; i < 25000; ++i) {
    m += 37;
    if (m >= 4096) {
      m -= 4096;
      records.push_back(rec4(m, kMtov));
    } else {
      records.push_back(rec4(m));
    }
  }
  // the header and 9,999 records fill the first piece of 40,000 bytes: record 9,999 is the
  // first of the second piece, a gap below its predecessor
  records[9999] = rec4(0, kGap);
  write_photons(records);
  ASSERT_EQ(create_dt_file(out.c_str()), 0);
  const std::vector<double> got = entries();
  ASSERT_EQ(got.size(), records.size() - 1);
  double sum = 0.0, lo = 1e9, hi = 0.0;
  for (double d : got) {
    sum += d;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  // overflows: every wrap of m, and the gap's
  uint64_t ovfl = 1;
  for (size_t i = 0; i < records.size(); ++i)
    if ((records[i] & kMtov) != 0) ++ovfl;
  const double last = double(records.back() & 0xFFF) * kRes + double(ovfl) * kPeriod;
  EXPECT_NEAR(sum, last, 1e-9);
  char want[160];
  std::snprintf(want, sizeof want, "Total %zu entries, Min delta = %.9f s, Max delta = %.9f s ",
                got.size(), lo, hi);
  EXPECT_EQ(popups(), std::vector<std::string>{want});
}

TEST_F(DtFile, FailuresLeaveNoOutput) {
  const struct {
    const char* name;
    bool photons;
    unsigned fail_kinds;  // 0: none
    int fail_at;
    const char* id;  // nullptr: no report
  } cases[] = {
      {"missing photon file", false, 0, 0, nullptr},
      {"photon file cannot be opened", true, plat::fs_test::kOpen, 0, "BFILE_OPEN"},
      {"output cannot be opened", true, plat::fs_test::kOpen, 1, "BFILE_OPEN"},
      {"a write fails", true, plat::fs_test::kWrite, 0, "BFILE_WRITE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_row();
    reports.reports.clear();
    (void)plat::fs::ops().unlink(s_fname);
    if (c.photons) write_photons({rec4(1), rec4(2)});
    int rc = 0;
    if (c.fail_kinds != 0) {
      const plat::fs_test::FailNth fail(c.fail_at, c.fail_kinds);
      rc = create_dt_file(out.c_str());
    } else {
      rc = create_dt_file(out.c_str());
    }
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(plat::fs::exists(out.c_str()));
    for (const std::string& text : popups()) EXPECT_EQ(text.find("Total"), std::string::npos) << text;
    EXPECT_EQ(reports.ids(),
              c.id != nullptr ? std::vector<std::string>{c.id} : std::vector<std::string>{});
    // nothing left beside the output
    for (const std::string& name : qd_test::listing(dir.path()))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
