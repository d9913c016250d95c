// The save panel's selection model: which sets and blocks are offered and preselected per mode,
// the items they give, deselections across rebuilds, Select All and Deselect All, Shift ranges.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/save_selection_lists.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Drives the save panel's selection model through global program state. A test activates modules,
// marks used blocks, writes description records and then calls refresh, which resizes and builds
// the selection tables; anything that affects them must be arranged before that call. Checks then
// read the tables' counters and states, or the list items with their labels and values. Item
// values pack the module in bits 24 up, a sub-entry kind from bit 20 and a one-based block or
// description number at the bottom, and the same values are passed back to check, uncheck or
// invert an item.
class SaveSelection : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  // Active modules `mods`, all chosen; `blocks` blocks each, none used.
  static void modules(std::initializer_list<int> mods, int blocks = 8) {
    // Clears only the active flags. mod_save of a module that is not in the list keeps its earlier
    // value, so a second arrangement in one test needs a program reset first.
    mod_active.fill(0);
    for (int m : mods) {
      mod_active[static_cast<size_t>(m)] = 1;
      mod_save[static_cast<size_t>(m)] = 1;
      m_block_used[static_cast<size_t>(m)].assign(static_cast<size_t>(blocks) + 1, 0);
    }
    max_block_no = blocks;
    can_use_binfo = 1;
  }
  static void used(int m, std::initializer_list<int> blocks) {
    // The tests need only a nonzero entry here to mark a block as used. The total below grows by
    // the list length, so naming a block twice would count it twice.
    for (int b : blocks) m_block_used[static_cast<size_t>(m)][static_cast<size_t>(b)] = 7;
    m_total_block_used[static_cast<size_t>(m)] += static_cast<int32_t>(blocks.size());
  }
  static void desc(int m, int d, int16_t kind, int32_t first, int32_t count) {
    // The count covers every position up to d, so a test that starts at description 1 also brings
    // position 0 into range without writing it.
    if (no_of_meas_info_blocks <= d) no_of_meas_info_blocks = d + 1;
    m_minfo[static_cast<size_t>(m)][static_cast<size_t>(d)] = {kind, 7, 1, first, count};
  }
  // Appends instead of writing at a chosen position, so the order of calls fixes the description
  // numbers. The channel key takes the field where desc puts the first block.
  static void fifo_desc(int m, int32_t key, int16_t kind) {
    m_fcs_minfo[static_cast<size_t>(m)].push_back({kind, 7, 1, key, 1});
    no_of_fcs_info_blocks[static_cast<size_t>(m)] = static_cast<int32_t>(m_fcs_minfo[static_cast<size_t>(m)].size());
  }
  static void refresh() {
    resize_save_tables();
    // With argument 1 the build forgets earlier deselections of sets; with 0 it keeps them.
    // Deselected blocks stay deselected either way.
    build_save_selection(1);
    list_items = max_block_no;
  }
  static std::vector<std::string> labels(int type, int32_t page = 0) {
    std::vector<std::string> out;
    for (const SaveListItem& i : save_list_items(type, page)) out.push_back(i.label + (i.checked ? " [x]" : " [ ]"));
    return out;
  }
  static std::vector<uint32_t> values(int type, int32_t page = 0) {
    std::vector<uint32_t> out;
    for (const SaveListItem& i : save_list_items(type, page)) out.push_back(i.value);
    return out;
  }
  static int32_t offered(int type) { return save_tables[static_cast<size_t>(type)].offered; }
  static int32_t selected(int type) { return save_tables[static_cast<size_t>(type)].selected; }
};

const std::string E = "\x1bp5l";

TEST_F(SaveSelection, OfferRulesPerMode) {
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, so an arrangement works
    // through the static helpers and the globals.
    void (*arrange)();
    std::vector<std::string> all, kind;
  };
  const Case cases[] = {
      {"histogram: empty sets not offered, moments descriptions only among all sets",
       [] {
         // Labels show the first block plus one: first blocks 0, 4 and 6 give 1, 5 and 7. The
         // description with first block 2 has a count of 0 and drops out. Only kind 1 also appears
         // in the second list.
         desc(0, 1, 1, 0, 2);
         desc(0, 2, 1, 2, 0);
         desc(0, 3, 0x10A, 4, 1);
         desc(0, 4, 5, 6, 1);
       },
       {E + "1 [x]", E + "5 [x]", E + "7 [x]"},
       {E + "1 [x]"}},
      {"moments: sub-entries by presence bits, plain histogram descriptions not offered",
       [] {
         // The high byte of the kind holds the presence bits: 0x30A has bits 1 and 2, giving Decay
         // and Moments, while 0x10A has bit 1 alone, giving Decay.
         moments_mode = 1;
         desc(0, 1, 0x30A, 0, 2);
         desc(0, 2, 0x10A, 2, 1);
         desc(0, 3, 1, 3, 1);
       },
       {E + "1 Decay [x]", E + "1 Moments [x]", E + "3 Decay [x]"},
       {E + "1 Decay [x]", E + "1 Moments [x]", E + "3 Decay [x]"}},
      {"fifo: channel 3 twice, every type but FCS for the first description only",
       [] {
         fifo_mode = 1;
         // High byte 7 sets bits 1, 2 and 4, for Decay, Fcs and Fida. The next record has the same
         // key and bits 1 and 2, yet adds only Fcs, because Decay was already offered for that
         // channel. The third has different channels, 4 and 3, hence the label 5-4, and its low
         // byte 1 keeps it out of the second list.
         fifo_desc(0, 3 << 8 | 3, 0x708);
         fifo_desc(0, 3 << 8 | 3, 0x308);
         fifo_desc(0, 4 << 8 | 3, 0x201);
       },
       {E + "4 Decay [x]", E + "4 Fcs [x]", E + "4 Fida [x]", E + "4 Fcs [x]", E + "5-4 Fcs [x]"},
       {E + "4 Decay [x]", E + "4 Fcs [x]", E + "4 Fida [x]", E + "4 Fcs [x]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own fresh state, since moments_mode, fifo_mode and the descriptions
    // would otherwise carry over into the next one.
    FreshProgram fresh;
    modules({0});
    c.arrange();
    refresh();
    EXPECT_EQ(labels(kSaveAllSets), c.all);
    EXPECT_EQ(labels(kSaveKindSets), c.kind);
    EXPECT_EQ(offered(kSaveAllSets), static_cast<int32_t>(c.all.size()));
    EXPECT_EQ(selected(kSaveKindSets), static_cast<int32_t>(c.kind.size()));
  }
}

TEST_F(SaveSelection, ItemTextsAndValuesNameTheModuleWithSeveralModules) {
  modules({0, 2});
  moments_mode = 1;
  desc(2, 3, 0x30A, 5, 1);
  refresh();
  EXPECT_EQ(labels(kSaveAllSets), (std::vector<std::string>{E + "3_6 Decay [x]", E + "3_6 Moments [x]"}));
  // Description 3 of module 2 gives 2 in the module bits, 1 or 2 for Decay or Moments, and 3 + 1 =
  // 4 as the number. The label uses the first block instead: 5 + 1 = 6.
  EXPECT_EQ(values(kSaveAllSets), (std::vector<uint32_t>{2u << 24 | 1u << 20 | 4, 2u << 24 | 2u << 20 | 4}));

  tpxm::program_state_reset();  // the second arrangement from the state after load
  modules({0, 1});
  fifo_mode = 1;
  fifo_desc(1, 0x1 << 16 | 2 << 8 | 2, 0x208);  // auto-correlation of module 2, channel 3
  fifo_desc(1, 0x0 << 16 | 2 << 8 | 2, 0x208);  // cross-correlation with module 1
  refresh();
  EXPECT_EQ(labels(kSaveAllSets), (std::vector<std::string>{E + "2_3 Fcs [x]", E + "2_3-1_3 Fcs [x]"}));
  EXPECT_EQ(values(kSaveAllSets), (std::vector<uint32_t>{1u << 24 | 2u << 20 | 1, 1u << 24 | 2u << 20 | 2}));
}

TEST_F(SaveSelection, ModulesNotChosenOfferNothing) {
  modules({0, 1});
  desc(0, 1, 1, 0, 1);
  desc(1, 1, 1, 0, 1);
  used(0, {0});
  used(1, {1});
  // Has to follow modules(), which chooses every module it activates.
  mod_save[0] = 0;
  refresh();
  EXPECT_EQ(values(kSaveAllSets), (std::vector<uint32_t>{1u << 24 | 2}));
  EXPECT_EQ(offered(kSaveBlocks), 1);
  EXPECT_EQ(selected(kSaveBlocks), 1);
  // The list holds all 8 blocks of module 1, used or not, while the offered count above covers
  // just its one used block.
  EXPECT_EQ(save_list_items(kSaveBlocks, 0).size(), 8u);
}

TEST_F(SaveSelection, DeselectedSetSurvivesModuleChangeButNotRefreshBlockSurvivesBoth) {
  modules({0, 1});
  desc(0, 1, 1, 0, 1);
  desc(0, 2, 1, 1, 1);
  used(0, {0, 1});
  refresh();
  // Value 3 is description 2 of module 0, because numbers in values start at one. In the same way
  // value 1 in the next call is block 0.
  ASSERT_TRUE(set_save_item_checked(kSaveAllSets, 3, false));
  ASSERT_TRUE(set_save_item_checked(kSaveBlocks, 1, false));
  EXPECT_EQ(selected(kSaveAllSets), 1);
  EXPECT_EQ(selected(kSaveBlocks), 1);

  mod_save[1] = 0;  // the module ring: module 1 only
  build_save_selection(0);
  // Labels keep the module prefix although one module is chosen, because two are still active.
  EXPECT_EQ(labels(kSaveAllSets), (std::vector<std::string>{E + "1_1 [x]", E + "1_2 [ ]"}));
  EXPECT_EQ(labels(kSaveBlocks)[0], E + "1_1 [ ]");
  EXPECT_EQ(offered(kSaveBlocks), 2);
  EXPECT_EQ(selected(kSaveBlocks), 1);

  refresh();  // the panel refreshed
  EXPECT_EQ(labels(kSaveAllSets), (std::vector<std::string>{E + "1_1 [x]", E + "1_2 [x]"}));
  EXPECT_EQ(labels(kSaveBlocks)[0], E + "1_1 [ ]");
  EXPECT_EQ(labels(kSaveBlocks)[1], E + "1_2 [x]");
}

TEST_F(SaveSelection, SelectAllOnBlocksTakesUsedBlocksThenEveryBlock) {
  modules({0, 1}, 4);
  used(0, {1, 3});
  refresh();
  ASSERT_TRUE(set_save_item_checked(kSaveBlocks, 2, false));
  // The first call only restores the used blocks, 1 and 3, and returns false. The second goes on
  // to all 2 * 4 = 8 blocks and returns true.
  EXPECT_FALSE(select_all_save_items(kSaveBlocks));  // the list shows the used blocks checked
  EXPECT_EQ(selected(kSaveBlocks), 2);
  EXPECT_EQ(list_items, 4);
  EXPECT_TRUE(select_all_save_items(kSaveBlocks));
  EXPECT_EQ(selected(kSaveBlocks), 8);
  for (const SaveListItem& i : save_list_items(kSaveBlocks, 0)) EXPECT_TRUE(i.checked) << i.label;
  deselect_all_save_items(kSaveBlocks);
  EXPECT_EQ(selected(kSaveBlocks), 0);
  for (const SaveListItem& i : save_list_items(kSaveBlocks, 0)) EXPECT_FALSE(i.checked) << i.label;
}

TEST_F(SaveSelection, SelectAllOnSetsOverridesDeselectionsAndLeavesOtherKindsAlone) {
  modules({0});
  desc(0, 1, 1, 0, 1);
  desc(0, 2, 0x10A, 1, 1);
  refresh();
  ASSERT_TRUE(set_save_item_checked(kSaveKindSets, 2, false));
  EXPECT_EQ(selected(kSaveKindSets), 0);
  EXPECT_TRUE(select_all_save_items(kSaveKindSets));
  EXPECT_EQ(selected(kSaveKindSets), 1);
  EXPECT_EQ(list_items, 1);
  // Description 2 is not of the kind this list offers, so selecting all must leave its state
  // untouched instead of marking it selected.
  EXPECT_EQ(save_tables[kSaveKindSets].states[2], kItemNotOffered);
}

TEST_F(SaveSelection, EmptyListsChangeOnlyTheCounters) {
  modules({0});
  refresh();
  EXPECT_FALSE(select_all_save_items(kSaveAllSets));
  // refresh had set this to the block count of 8, so the 0 shows that the call stores the length
  // of the empty list.
  EXPECT_EQ(list_items, 0);
  deselect_all_save_items(kSaveAllSets);
  EXPECT_EQ(selected(kSaveAllSets), 0);
  EXPECT_TRUE(save_list_items(kSaveAllSets, 0).empty());
}

TEST_F(SaveSelection, BlockListsShowOnePageOfEachModule) {
  modules({0, 1}, 1500);
  used(1, {1499});
  refresh();
  const auto first = save_list_items(kSaveBlocks, 0);
  const auto second = save_list_items(kSaveBlocks, 1);
  // A page holds up to 1024 blocks of each module, so page 0 has 2 * 1024 items and page 1 has 2 *
  // (1500 - 1024) = 952. Module 1 therefore starts at index 476 of the second page.
  EXPECT_EQ(first.size(), 2048u);
  ASSERT_EQ(second.size(), 952u);
  EXPECT_EQ(second[0].label, E + "1_1025");
  EXPECT_EQ(second[476].value, 1u << 24 | 1025);
  EXPECT_TRUE(second.back().checked);
  EXPECT_EQ(second.back().value, 1u << 24 | 1500);
}

TEST_F(SaveSelection, EveryItemValueNamesTheEntryItShows) {
  modules({0, 3});
  fifo_mode = 1;
  fifo_desc(3, 1 << 8 | 1, 0xFF08);
  fifo_desc(0, 2 << 8 | 2, 0x0308);
  refresh();
  ASSERT_TRUE(set_save_item_checked(kSaveAllSets, 3u << 24 | 5u << 20 | 1, false));
  for (const SaveListItem& i : save_list_items(kSaveAllSets, 0)) {
    SCOPED_TRACE(i.label);
    size_t k = 0;
    ASSERT_TRUE(save_item_entry(kSaveAllSets, i.value, &k));
    // States above 4 count as checked. The item deselected before the loop makes sure that both
    // outcomes are compared.
    EXPECT_EQ(save_tables[kSaveAllSets].states[k] > 4, i.checked);
  }
  // High byte 0xFF has eight presence bits and 0x03 has two, which makes ten entries.
  EXPECT_EQ(labels(kSaveAllSets).size(), 10u);
  size_t k = 0;
  EXPECT_FALSE(save_item_entry(kSaveAllSets, 1u << 24 | 1u << 20 | 1, &k));  // module 1 not active
  EXPECT_FALSE(save_item_entry(kSaveAllSets, 0u << 24 | 0u << 20 | 1, &k));  // no kind
}

TEST_F(SaveSelection, ShiftRangesInvertFromTheAnchor) {
  using E2 = SaveListEvent;
  // from and to are compared only where invert is true; in the other steps their zeros are
  // placeholders.
  struct Step {
    E2 event;
    int32_t index;
    bool shift;
    bool invert;
    int32_t from, to;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"shift and arrow keys from item 0",
       {{E2::kClick, 0, false, false, 0, 0},
        {E2::kMoved, 1, true, false, 0, 0},
        {E2::kMoved, 2, true, true, 1, 2},
        {E2::kMoved, 3, true, false, 0, 0},
        {E2::kMoved, 4, true, true, 3, 4}}},
      {"moving up starts the range at the item left",
       {{E2::kClick, 5, false, false, 0, 0},
        {E2::kMoved, 4, true, false, 0, 0},
        {E2::kMoved, 2, true, true, 2, 4}}},
      {"shift-click sets the anchor, a second click arms the range",
       {{E2::kClick, 6, true, false, 0, 0},
        {E2::kClick, 6, true, false, 0, 0},
        {E2::kMoved, 2, true, true, 2, 6}}},
      {"without shift nothing is inverted",
       {{E2::kMoved, 1, false, false, 0, 0}, {E2::kMoved, 3, false, false, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The anchor is not passed to save_range_event but remembered between calls, so a case must
    // not inherit it from the one before. Within a case the steps depend on their order: an
    // inverted range uses up the anchor, so the move after it only sets a new one.
    FreshProgram fresh;
    for (const Step& s : c.steps) {
      const SaveRangeResult r = save_range_event(s.event, s.index, s.shift, false);
      EXPECT_EQ(r.invert, s.invert) << s.index;
      if (s.invert) {
        EXPECT_EQ(r.from, s.from);
        EXPECT_EQ(r.to, s.to);
      }
    }
  }
  EXPECT_FALSE(save_range_event(SaveListEvent::kMoved, 3, true, true).invert);  // empty list
}

TEST_F(SaveSelection, InvertingTogglesStateAndCount) {
  modules({0});
  used(0, {0});
  refresh();
  // Item numbers start at one and states at zero, so value 2 toggles states[1]. The result is the
  // new checked state, and one selection plus one deselection leaves the count at 1.
  EXPECT_TRUE(invert_save_item(kSaveBlocks, 2));   // unused block selected
  EXPECT_FALSE(invert_save_item(kSaveBlocks, 1));  // used block deselected
  EXPECT_EQ(selected(kSaveBlocks), 1);
  EXPECT_EQ(save_tables[kSaveBlocks].states[0], kItemDeselected);
  EXPECT_EQ(save_tables[kSaveBlocks].states[1], kItemSelected);
}

TEST_F(SaveSelection, FifoDescriptionsBeyondTheTableAreNotOffered) {
  modules({0, 1});
  fifo_mode = 1;
  // Set before refresh, where the tables are resized. Module 0's third description would fall at
  // index 2 * kFifoHistTypes, which is already the first entry of module 1, so it must be left out
  // and not written there.
  max_fifo_meas_info = 2 * kFifoHistTypes;  // room for two descriptions per module
  for (int ch = 0; ch < 3; ++ch) fifo_desc(0, ch << 8 | ch, 0x0108);
  fifo_desc(1, 0, 0x0108);
  refresh();
  EXPECT_EQ(values(kSaveAllSets),
            (std::vector<uint32_t>{1u << 20 | 1, 1u << 20 | 2, 1u << 24 | 1u << 20 | 1}));
  EXPECT_TRUE(select_all_save_items(kSaveAllSets));
  EXPECT_EQ(list_items, 3);
  EXPECT_EQ(save_tables[kSaveAllSets].states[kFifoHistTypes * 2], kItemSelected);  // module 1's own
}

}  // namespace
}  // namespace tpxm_test
