// The spill files of the channel lists: deleted with their names for the active modules (the
// second TDC of EVT modules and the markers of TPX modules too), and the exit sweep of the data
// folder by age, size and the instance's tag.
#include "app/measure/temp_list_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class TempListFilesTest : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    pdata_dir = dir_.path() + "/";
    max_fifo_rchan = 4;
    fifo_module = 1;
    app_time = 0x5f3e1a2b;
    for (auto& c : chans_) c.assign(static_cast<size_t>(max_fifo_rchan + 4), chan_list_rec{});
    for (size_t s = 0; s < FCSmod.size(); ++s) {
      FCSmod[s].chan = chans_[s].data();
      FCSmod[s].used_chan = used_[s];
    }
  }
  void TearDown() override {
    for (auto& c : chans_)
      for (auto& r : c) {
        std::free(r.diff_file);
        std::free(r.adc_file);
      }
    app_time = 0;
    MeasureTest::TearDown();
  }
  // A spill file of slot s, channel c (its name owned by the channel record), with content.
  std::string spill(int slot, int chan, bool adc, const std::string& content = "x") {
    char name[260];
    std::snprintf(name, sizeof name, "%s$$%s_M%d_C%d_%lx", pdata_dir.c_str(), adc ? "adc" : "diff",
                  slot, chan, static_cast<unsigned long>(app_time));
    qd_test::write_bytes(name, content);
    char* copy = static_cast<char*>(std::malloc(sizeof name));
    std::memcpy(copy, name, sizeof name);
    chan_list_rec& r = chans_[static_cast<size_t>(slot)][static_cast<size_t>(chan)];
    (adc ? r.adc_file : r.diff_file) = copy;
    return name;
  }
  void use_channels(int slot, std::initializer_list<int> channels) {
    FCSmod[static_cast<size_t>(slot)].calc_flags = 1;
    int n = 0;
    for (int c : channels) used_[slot][n++] = c;
    FCSmod[static_cast<size_t>(slot)].no_of_used_chan = n;
  }
  static bool exists(const std::string& p) { return plat::fs::exists(p.c_str()); }
  const chan_list_rec& rec(int slot, int chan) {
    return chans_[static_cast<size_t>(slot)][static_cast<size_t>(chan)];
  }

  std::vector<chan_list_rec> chans_[kAnalysisSlots];
  int32_t used_[kAnalysisSlots][8] = {};
};

TEST_F(TempListFilesTest, DeletesTheSpillFilesOfActiveTpxModules) {
  mod_active = {1, 0, 1, 0};
  evt_module = 0;
  use_channels(0, {1, 3, 9});  // 9 lies beyond the routing channels
  use_channels(2, {0});
  const std::string d1 = spill(0, 1, false), a1 = spill(0, 1, true), d3 = spill(0, 3, false);
  const std::string marker = spill(0, max_fifo_rchan + 2, false);
  const std::string other = spill(2, 0, false);
  const std::string unused = spill(0, 2, false);   // a channel not in the used list
  const std::string inactive = spill(1, 0, false);  // a module that is not active
  use_channels(1, {0});
  delete_temp_list_files(0);
  for (const std::string& gone : {d1, a1, d3, marker, other}) EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_EQ(rec(0, 1).diff_file, nullptr);
  EXPECT_EQ(rec(0, 1).adc_file, nullptr);
  EXPECT_EQ(rec(0, max_fifo_rchan + 2).diff_file, nullptr);
  EXPECT_TRUE(exists(unused));
  EXPECT_TRUE(exists(inactive));
  EXPECT_NE(rec(1, 0).diff_file, nullptr);
}

// EVT modules: the records of both TDCs; their markers are no TPX markers and stay.
TEST_F(TempListFilesTest, DeletesBothTdcsOfEvtModules) {
  mod_active = {0, 1, 0, 0};
  evt_module = 121;
  use_channels(1, {0});
  use_channels(5, {2});
  const std::string first = spill(1, 0, true), second = spill(5, 2, false);
  const std::string marker = spill(1, max_fifo_rchan, false);
  delete_temp_list_files(0);
  EXPECT_FALSE(exists(first));
  EXPECT_FALSE(exists(second));
  EXPECT_EQ(rec(5, 2).diff_file, nullptr);
  EXPECT_TRUE(exists(marker));
}

// Names are freed also when their file is gone or cannot be deleted; without channel lists or
// a FIFO mode nothing is touched.
TEST_F(TempListFilesTest, FreesNamesWhateverTheFilesDo) {
  mod_active = {1, 0, 0, 0};
  use_channels(0, {0, 1});
  const std::string gone = spill(0, 0, false);
  std::remove(gone.c_str());
  const std::string stuck = spill(0, 1, false);
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kUnlink, true);
    delete_temp_list_files(0);
  }
  EXPECT_EQ(rec(0, 0).diff_file, nullptr);
  EXPECT_EQ(rec(0, 1).diff_file, nullptr);
  EXPECT_TRUE(exists(stuck));

  const std::string kept = spill(0, 1, false);
  FCSmod[0].calc_flags = 0;
  delete_temp_list_files(0);
  EXPECT_TRUE(exists(kept));
  FCSmod[0].calc_flags = 1;
  fifo_module = 0;
  delete_temp_list_files(0);
  EXPECT_TRUE(exists(kept));
}

TEST_F(TempListFilesTest, ExitSweepByAgeSizeAndTag) {
  mod_active.fill(0);
  const std::time_t now = std::time(nullptr);
  struct File {
    const char* name;
    std::string content;
    std::time_t age;
    bool stays;
  };
  const File files[] = {
      {"$$diff_M0_C1_1a2b", "data", 3 * 86400 + 60, false},  // more than 3 days old
      {"$$adc_M3_C0_5f3e1a2b", "", 10, false},               // empty, this instance's
      {"$$diff_M0_C0_77", "", 10, true},                     // empty, another instance's
      {"$$diff_M1_C2_5f3e1a2b", "data", 10, true},           // fresh, not empty
      {"$$notes.txt", "", 4 * 86400, true},                  // no spill-file name
      {"$$diff_M0_C1_1a2bx", "", 4 * 86400, true},
  };
  for (const File& f : files) {
    const std::string p = pdata_dir + f.name;
    qd_test::write_bytes(p, f.content);
    const utimbuf t{now - f.age, now - f.age};
    ASSERT_EQ(utime(p.c_str(), &t), 0);
  }
  delete_temp_list_files(0);
  for (const File& f : files) EXPECT_TRUE(exists(pdata_dir + f.name)) << f.name;
  delete_temp_list_files(1);
  for (const File& f : files) EXPECT_EQ(exists(pdata_dir + f.name), f.stays) << f.name;
}

}  // namespace
}  // namespace tpxm_test
