// The data and setup file reader: the writer's files back into a fresh program state, the
// revision and resolution rules of the INFO section, the whole-area and per-block paths, the
// operator's answers to a block beyond the memory, and crafted files refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/meas_info_index.h"
#include "tests/app/datafiles/reader_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class Reader : public ReaderTest {};

// Each scenario of the writer saved, then loaded into a fresh state: memory, block bookkeeping
// and the descriptions the blocks carry are what was saved.
TEST_F(Reader, WritersMemoryFilesLoadBackIntoAFreshState) {
  struct Scenario {
    const char* name;
    int16_t modules;
    std::vector<int> slots;
    std::function<void(std::vector<uint32_t>*)> arrange;
  };
  const std::vector<Scenario> scenarios = {
      {"memory_blocks.wfx", 1, {0},
       [](std::vector<uint32_t>* sel) {
         measured_block(0, 2, 3);
         measured_block(0, 5, 4);
         description(0, 3, 2, 1);
         description(0, 4, 5, 1);
         list({4, 3});
         sel->assign(kWBlocks, 0);
         (*sel)[2] = (*sel)[5] = 7;
       }},
      {"modules_0_and_2.wfx", 2, {0, 2},
       [](std::vector<uint32_t>* sel) {
         measured_block(0, 0, 1);
         measured_block(2, 4, 1);
         description(0, 1, 0, 1);
         description(2, 1, 4, 1);
         list({1, 2u << 24 | 1});
         sel->assign(2 * kWBlocks, 0);
         (*sel)[0] = (*sel)[kWBlocks + 4] = 7;
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    TearDown();
    SetUp();
    memory_layout(s.slots);
    std::vector<uint32_t> sel;
    s.arrange(&sel);
    smem_block = sel.data();
    const std::string path = dir.file(s.name);
    ASSERT_EQ(save(0, s.modules, kSaveMemoryBlocks, path.c_str(), nullptr, 0), 0);
    std::vector<ModuleState> saved;
    for (int m : s.slots) saved.push_back(snapshot(m));

    // the setup whole or in the four calls of the start-up, each followed by the memory
    // layout that the start-up then creates; or the data alone
    for (const std::vector<int>& parts : {std::vector<int>{1}, std::vector<int>{2, 5, 3, 4}, std::vector<int>{}}) {
      SCOPED_TRACE(parts.size());
      TearDown();
      SetUp();
      ASSERT_TRUE(inspect(path));
      for (int part : parts) EXPECT_EQ(load(32, path.c_str(), 3, part), 0);
      memory_layout(s.slots);
      ASSERT_TRUE(inspect(path));
      select_all();
      EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
      EXPECT_EQ(data_from_file, 1);
      EXPECT_EQ(load_data_file, 0);
      for (size_t k = 0; k < s.slots.size(); ++k) {
        SCOPED_TRACE(s.slots[k]);
        const ModuleState got = snapshot(s.slots[k]);
        EXPECT_EQ(got.memory, saved[k].memory);
        EXPECT_EQ(got.used, saved[k].used);
        EXPECT_EQ(got.not_saved, saved[k].not_saved);
        EXPECT_EQ(got.total_used, std::count(got.used.begin(), got.used.end(), 7));
        EXPECT_EQ(got.total_not_saved, 0);
        for (size_t b = 0; b < got.block_description.size(); ++b) {
          SCOPED_TRACE(b);
          EXPECT_EQ(got.block_description[b].empty(), saved[k].block_description[b].empty());
          if (!got.block_description[b].empty()) {
            EXPECT_EQ(got.block_description[b].substr(0, 375), saved[k].block_description[b].substr(0, 375));
          }
        }
      }
      // every description of the file got a memory description
      ASSERT_EQ(file_info_blocks.size(), 2u);
      EXPECT_NE(file_info_blocks[0], 0u);
      EXPECT_NE(file_info_blocks[1], 0u);
    }
  }
}

}  // namespace
}  // namespace tpxm_test
