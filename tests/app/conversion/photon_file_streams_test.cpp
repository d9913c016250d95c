// The numbered photon-file streams over a temporary folder: names, numbers, sizes, the next
// file and its failures.
#include "app/conversion/photon_file_streams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/fs/fs_fault.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

TEST(PhotonFileStreams, SetExtensionTable) {
  struct Case {
    const char* name;
    const char* ext;
    const char* want;
  };
  const Case kCases[] = {
      {"data/run.wfx", ".tpx", "data/run.tpx"},
      {"data/run", ".tpx", "data/run.tpx"},
      {"da.ta/run", ".tpx", "da.ta/run.tpx"},
      {"da.ta\\run", ".tpx", "da.ta\\run.tpx"},
      {"data/run.wfx", "_1.tpx", "data/run_1.tpx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char name[kStreamNameLength] = {};
    std::snprintf(name, sizeof name, "%s", c.name);
    set_extension(name, c.ext);
    EXPECT_STREQ(name, c.want);
  }
}

class StreamTest : public ::testing::Test {
 protected:
  StreamTest() {
    photon_file_streams_reset();
    for (const auto& [name, size] : {std::pair{"run000.tpx", 10}, {"run001.tpx", 20},
                                     {"run002.tpx", 30}, {"single.tpx", 5}})
      std::ofstream(path(name), std::ios::binary) << std::string(size_t(size), 'x');
  }
  ~StreamTest() override { photon_file_streams_reset(); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  qd_test::TempDir dir;
};

TEST_F(StreamTest, FindsTheNumberedFilesFromTheFirstNumber) {
  struct Case {
    const char* name;
    int files_to_use;
    int found;
    uint32_t first;
    const char* first_file;
    uint64_t total;
  };
  const Case kCases[] = {
      {"run000.tpx", 0, 3, 0, "run000.tpx", 60},
      {"run001.tpx", 0, 2, 1, "run001.tpx", 50},
      {"run000.tpx", 2, 2, 0, "run000.tpx", 30},
      {"single", 0, 1, 0, "single.tpx", 5},
      {"missing.tpx", 0, 0, 0, "missing.tpx", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fifo_stream s{};
    init_fdata64(&s);
    EXPECT_EQ(test_fname64(path(c.name).c_str(), &s, c.files_to_use), c.found);
    EXPECT_EQ(s.files_found, uint32_t(c.found));
    EXPECT_EQ(s.files_to_use, uint32_t(c.found));
    EXPECT_EQ(s.first_no, c.first);
    EXPECT_EQ(std::string(s.fname), path(c.first_file));
    EXPECT_EQ(s.size_to_read, c.total);
    EXPECT_EQ(s.sizes.size(), size_t(c.found));
  }
}

TEST_F(StreamTest, NextFileOpensInNumberOrderAndReportsTheMissingOne) {
  fifo_stream s{};
  init_fdata64(&s);
  ASSERT_EQ(test_fname64(path("run000.tpx").c_str(), &s, 0), 3);
  for (const char* next : {"run001.tpx", "run002.tpx"}) {
    SCOPED_TRACE(next);
    ASSERT_EQ(open_next_file64(&s), 0);
    EXPECT_GT(fhndl, 0);
    EXPECT_EQ(std::string(s.fname), path(next));
    EXPECT_EQ(total_file_rbytes, 0u);
  }
  EXPECT_EQ(open_next_file64(&s), -1);
  EXPECT_EQ(fhndl, 0);
  EXPECT_EQ(conv_message, "File " + path("run003.tpx") + " doesn't exist");

  init_fdata64(&s);
  ASSERT_EQ(test_fname64(path("run000.tpx").c_str(), &s, 0), 3);
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kOpen);
    EXPECT_EQ(open_next_file64(&s), -1);
  }
  EXPECT_EQ(fhndl, 0);
  EXPECT_EQ(conv_message, "Can't open file " + path("run001.tpx"));
}

}  // namespace
