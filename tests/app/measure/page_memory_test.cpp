// Page memory bookkeeping: allocation, block-use codes and description use codes, the marks
// before a collection, page entries, page-read marks turned into block codes, server blocks,
// and reads and writes through the copy in simulation.
#include "app/measure/page_memory.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// A hand-made layout: `curves` blocks of `points` points per page (one frame), `pages` pages
// per bank, `banks` banks, bookkeeping for `total` blocks.
struct Layout {
  // The defaults give 2 x 4 = 8 blocks per bank and 16 in both banks, so 16 entries cover every
  // block. A case that lowers total below 16 gets the page layout instead.
  int32_t points = 4, curves = 2, pages = 4, banks = 2, total = 16;
  int32_t bank = 0;
  bool evt = false;
};

// Sets the program's layout variables directly and allocates nothing, so an allocation has to
// follow before the arrays match the new total_block.
void set_layout(const Layout& l) {
  block_length = l.points;
  max_curve = l.curves;
  max_frame = 1;
  blocks_per_page = l.curves;
  max_page = l.pages;
  blocks_per_bank = l.curves * l.pages;
  max_bank = l.banks;
  max_block_no = blocks_per_bank * l.banks;
  evt_module = l.evt ? 121 : 0;
  // Counted in words, not points: an EVT point takes two words, so the default page is 8 words
  // long, or 16 with evt set.
  page_length = l.points * l.curves * (l.evt ? 2 : 1);
  mem_bank = l.bank;
  // Index of the first block entry of the current bank: 8 for bank 1 of the default layout.
  bank_offset = l.evt ? 0 : l.bank * blocks_per_bank;
  total_block = l.total;
  // Must come after max_block_no is computed. One entry per block of all banks selects the block
  // layout: 16 entries for 16 blocks give 1, 10 entries give 0.
  can_use_binfo = total_block >= max_block_no ? 1 : 0;
}

class PageMemory : public MeasureTest {
 protected:
  // Makes `slots` the active ones and gives them their arrays for layout `l`, with a copy of
  // the whole memory.
  void start(const Layout& l, std::initializer_list<int> slots = {0}) {
    // Clears slots left active by an earlier case, since table tests call start once per row.
    mod_active.fill(0);
    for (int s : slots) mod_active[s] = 1;
    no_of_active_tpx = static_cast<int16_t>(slots.size());
    set_layout(l);
    // The default layout has 16 blocks x 4 points = 64 words, and twice that for EVT.
    const int32_t words = max_block_no * block_length * (l.evt ? 2 : 1);
    // The size is passed in bytes, two per word. A failed assertion here leaves only this helper,
    // not the test that called it.
    ASSERT_EQ(allocate_page_memory(2 * words), 0);
  }
  // Returns a reference to the live array, so every use sees the codes as they are at that moment.
  static const std::vector<int32_t>& codes(int slot) { return m_block_used[slot]; }
  // total_block + 1 codes, `code` at the listed entries, 0 elsewhere.
  static std::vector<int32_t> with(const std::vector<int>& entries, int32_t code = 5) {
    // The code array has one entry more than total_block, and comparisons with codes() cover that
    // last entry too. Listed entries must lie in 0..total_block, as the index is not checked.
    std::vector<int32_t> v(static_cast<size_t>(total_block) + 1, 0);
    for (int e : entries) v[static_cast<size_t>(e)] = code;
    return v;
  }
};

// ---- allocation ----

TEST_F(PageMemory, AllocatesArraysForActiveSlotsOnly) {
  mod_active = {1, 0, 1, 0};
  total_block = 16;
  // An odd byte count is rounded down to whole words: 1001 becomes 1000 bytes, which is 500 words.
  ASSERT_EQ(allocate_page_memory(1001), 0);
  EXPECT_EQ(tpx_buf_size, 1000);
  // Page marks have exactly total_block entries, while the codes, the not-saved flags and the
  // block records have one more.
  for (int j : {0, 2}) {
    SCOPED_TRACE(j);
    EXPECT_EQ(tpx_buf[j].size(), 500u);
    EXPECT_EQ(m_page_read[j].size(), 16u);
    EXPECT_EQ(m_block_used[j].size(), 17u);
    EXPECT_EQ(m_not_saved[j].size(), 17u);
    ASSERT_EQ(m_block_info[j].size(), 17u);
    // Each record pointer must refer to the header with the same index in its own slot, so a
    // block's record can be reached through either array.
    for (size_t b = 0; b < 17; ++b) EXPECT_EQ(m_block_info[j][b], &tpx_buf_header[j][b]);
  }
  for (int j : {1, 3}) {
    EXPECT_TRUE(tpx_buf[j].empty());
    EXPECT_TRUE(m_block_used[j].empty());
    EXPECT_TRUE(m_block_info[j].empty());
  }
  // a second call starts from scratch
  tpx_buf[0][3] = 7;
  // Leaves traces in slot 0, which is inactive in the next call; its arrays must be dropped rather
  // than kept with old contents.
  m_block_used[0][3] = 5;
  mod_active = {0, 1, 0, 0};
  ASSERT_EQ(allocate_page_memory(8), 0);
  EXPECT_TRUE(tpx_buf[0].empty());
  EXPECT_EQ(tpx_buf[1], std::vector<uint16_t>(4, 0));
  EXPECT_EQ(m_block_used[1], std::vector<int32_t>(17, 0));
}

// The active module's records and copy, once taken, follow every new allocation and are
// dropped with the storage; a failed allocation leaves them dropped.
TEST_F(PageMemory, ActiveModulePointersNeverOutliveTheirStorage) {
  mod_active = {1, 1, 0, 0};
  // Slot 1 rather than 0, so that pointers taken from the first slot by mistake would show.
  act_mod = 1;
  total_block = 16;
  ASSERT_EQ(allocate_page_memory(64), 0);
  EXPECT_EQ(tpx_buffer, nullptr);  // not taken yet
  take_active_module_memory();
  EXPECT_EQ(tpx_buffer, tpx_buf[1].data());
  EXPECT_EQ(block_info, m_block_info[1].data());
  // No second take is needed: once the pointers have been taken, a new allocation points them at
  // the new storage itself.
  ASSERT_EQ(allocate_page_memory(128), 0);
  EXPECT_EQ(tpx_buffer, tpx_buf[1].data());
  EXPECT_EQ(block_info, m_block_info[1].data());
  EXPECT_EQ(meas_info, m_meas_info[1]);
  EXPECT_EQ(cur_meas_info, m_cur_meas_info[1]);
  free_page_memory();
  EXPECT_EQ(tpx_buffer, nullptr);
  EXPECT_EQ(block_info, nullptr);
  // After the free, taking must give null pointers again, not the addresses of the released
  // storage.
  take_active_module_memory();  // nothing to take
  EXPECT_EQ(tpx_buffer, nullptr);
  EXPECT_EQ(block_info, nullptr);
}

// Allocation hook that refuses request number n, counted from 0, and notes its name. The state is
// static because the hook is a static member function. With n at -1 nothing is refused, as calls
// starts at 0.
struct FailNth {
  static inline int n = -1;
  static inline int calls = 0;
  static inline int fired = 0;
  static inline std::string failed;
  static bool hook(const char* name, size_t) {
    // Counts every request, including those let through, so n refers to the position in the whole
    // allocation sequence.
    if (calls++ != n) return false;
    ++fired;
    failed = name;
    return true;
  }
};

TEST_F(PageMemory, RefusedAllocationIsReportedAndLeavesNoHalfSlot) {
  mod_active = {1, 1, 0, 0};
  total_block = 8;
  set_page_memory_alloc_hook(&FailNth::hook);
  // Refuses the first request, then the second and so on. The loop ends at the first n beyond the
  // last request, when the hook no longer fires and the allocation must succeed without a report.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    FailNth::n = n;
    // Both counters must restart each round, otherwise request n would be counted from the
    // previous allocation.
    FailNth::calls = FailNth::fired = 0;
    ReportRecorder rec;
    const int16_t rc = allocate_page_memory(64);
    if (FailNth::fired == 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(rec.reports.empty());
      break;
    }
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].id, "NOT_ALLOC");
    ASSERT_EQ(rec.reports[0].args.size(), 1u);
    EXPECT_EQ(rec.reports[0].args[0], FailNth::failed);
    // Losing bookkeeping is fatal for the whole call: it returns -1 and every slot ends up empty,
    // including one that was already complete.
    if (FailNth::failed == "tpx_buffer_header" || FailNth::failed == "meas_info") {
      EXPECT_EQ(rc, -1);
      for (int j = 0; j < kModuleSlots; ++j) {
        EXPECT_TRUE(m_block_used[j].empty());
        EXPECT_TRUE(m_block_info[j].empty());
        EXPECT_TRUE(tpx_buf[j].empty());
      }
    } else {
      // one copy missing: that slot keeps its bookkeeping, the other slot its copy
      EXPECT_EQ(rc, -2);
      // The two bools add up to 1 only if exactly one of the two active slots lacks its copy.
      EXPECT_EQ(tpx_buf[0].empty() + tpx_buf[1].empty(), 1);
      // 8 blocks plus the extra entry.
      EXPECT_EQ(m_block_used[0].size(), 9u);
      EXPECT_EQ(m_block_used[1].size(), 9u);
    }
  }
}

TEST_F(PageMemory, SlotWithoutCopyReadsAndWritesNothing) {
  mod_active = {1, 0, 0, 0};
  set_layout({});
  // Refuses only the copy, so the slot has its codes and records but no words to read or write.
  // The layout is set by hand because start() would insist on a return value of 0.
  set_page_memory_alloc_hook([](const char* name, size_t) { return std::string(name) == "tpx_buffer"; });
  ReportRecorder rec;
  ASSERT_EQ(allocate_page_memory(256), -2);
  std::vector<uint16_t> data(4, 0xBEEF);
  const std::vector<uint16_t> ones(4, 1);
  write_data_block(0, 1, 0, 0, 0, 3, ones.data(), 0);
  // A write that stored nothing must not mark the block either, or a later reader would take it
  // for valid data.
  EXPECT_EQ(m_block_used[0][1], 0);
  EXPECT_EQ(read_data_block(0, 1, 0, 0, 0, 3, data.data(), 0), -1);
  EXPECT_EQ(data, std::vector<uint16_t>(4, 0xBEEF));
}

// ---- block-use codes ----

TEST_F(PageMemory, BlockCodesBelowFourAreOredAndFromFourReplaced) {
  // Worked rows: 5 with 2 gives 5 | 2 = 7, and 6 with 3 gives 7. Code 6 on 5 gives 6, where ORing
  // would have given 7. Code 0 is ORed as well and so changes nothing.
  const struct {
    int32_t old, code, want;
  } cases[] = {{5, 2, 7}, {5, 6, 6}, {0, 2, 2}, {1, 2, 3}, {2, 3, 3}, {6, 3, 7},
               {7, 5, 5}, {4, 1, 5}, {2, 4, 4}, {7, 0, 7}};
  start({});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old << " with " << c.code);
    // Entry 5 and the other neighbours start at 0 and must stay 0, which shows that the end of the
    // range 3..5 is exclusive.
    m_block_used[0] = with({3, 4}, c.old);
    set_block_used(3, 5, c.code, 0);
    EXPECT_EQ(codes(0), with({3, 4}, c.want));
  }
}

TEST_F(PageMemory, DescriptionsStartingInTheRangeOrCoveringItsStartTakeTheCode) {
  // A description spans first_block up to first_block + count, end exclusive. From 2 with 3 blocks
  // it ends at 5 and covers block 4, so it takes the code; with 2 blocks it ends at 4 and does
  // not. One without blocks is skipped even though its start, 5, lies in the range.
  const struct {
    const char* name;
    int32_t first_block, count;
    int16_t want;  // the description had 5; the call sets 6 on [4, 8)
  } cases[] = {{"starts_at_first", 4, 2, 6},    {"starts_at_last", 7, 1, 6},
               {"starts_at_end", 8, 3, 5},      {"ends_before_first", 2, 2, 5},
               {"covers_first", 2, 3, 6},       {"no_blocks", 5, 0, 5},
               {"covers_the_range", 0, 16, 6}};
  start({});
  // With 2 descriptions in use and number 0 left out, number 1 is the only one the call may
  // change.
  no_of_meas_info_blocks = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_minfo[0][1] = {1, 5, 0, c.first_block, c.count};
    set_block_used(4, 8, 6, 0);
    EXPECT_EQ(m_minfo[0][1].state, c.want);
  }
  // codes below 4 are ORed into the use code; description 0 and unused numbers stay
  m_minfo[0][0] = {1, 5, 0, 4, 1};
  // Three equal descriptions, so only their number can make a difference: number 1 becomes 5 | 2 =
  // 7, while 0 and 2 keep 5.
  m_minfo[0][1] = {1, 5, 0, 4, 1};
  m_minfo[0][2] = {1, 5, 0, 4, 1};
  set_block_used(4, 5, 2, 0);
  EXPECT_EQ(m_minfo[0][0].state, 5);
  EXPECT_EQ(m_minfo[0][1].state, 7);
  EXPECT_EQ(m_minfo[0][2].state, 5);
}

TEST_F(PageMemory, PageLayoutMarksDescriptionsButNoBlocks) {
  // 10 entries for 16 blocks: an entry no longer stands for a block, so block codes must not be
  // written through this call.
  start({.total = 10});
  ASSERT_EQ(can_use_binfo, 0);
  no_of_meas_info_blocks = 2;
  // Starts at block 2, inside the range 0..4, so its use code is replaced by 5 although no block
  // entry changes.
  m_minfo[0][1] = {1, 0, 0, 2, 2};
  set_block_used(0, 4, 5, 0);
  EXPECT_EQ(codes(0), with({}));
  EXPECT_EQ(m_minfo[0][1].state, 5);
}

TEST_F(PageMemory, SlotSelection) {
  start({}, {0, 1, 3});
  set_block_used(0, 2, 6, 1);
  EXPECT_EQ(codes(0), with({}));
  EXPECT_EQ(codes(1), with({0, 1}, 6));
  // Slot -1 means all active slots. Slot 1 keeps its earlier 6 at entries 0 and 1 and gains 5 at
  // entry 2.
  set_block_used(2, 3, 5, -1);
  for (int j : {0, 3}) EXPECT_EQ(codes(j), with({2}));
  EXPECT_EQ(codes(1), (std::vector<int32_t>{6, 6, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(m_block_used[2].empty());
  set_block_used(0, 2, 6, 2);  // an inactive slot
  set_block_used(0, 2, 6, 7);  // no slot
  EXPECT_EQ(codes(0), with({2}));
}

TEST_F(PageMemory, RangesBeyondTheArrayWriteOnlyInside) {
  start({});
  // Clipped to entry 0 at the low end; the next call is clipped to entry 16, the last of the 17.
  set_block_used(-5, 1, 6, 0);
  set_block_used(16, 1000000, 6, 0);
  std::vector<int32_t> want = with({0, 16}, 6);
  EXPECT_EQ(codes(0), want);
}

// ---- marks before a collection ----

struct InvalidateCase {
  const char* name;
  Layout layout;
  // meas_page counts from 1, whereas i_page counts from 0: meas_page 2 and i_page 1 both mean the
  // page holding blocks 2 and 3.
  int32_t meas_page = 1, steps = 1;
  int16_t incr = 0;
  int32_t flow = 0, d2 = 0, i_page = 0, twin = 1;
  std::vector<int> marked;  // entries that get 5
};

TEST_F(PageMemory, InvalidatePageMarksWhatTheCollectionOverwrites) {
  const Layout pages{.total = 10};      // page layout: 5 entries per bank for 4 pages
  // 6 entries for 2 banks leave 3 per bank, fewer than the 4 pages, so no page can be tracked and
  // nothing is marked.
  const Layout too_few{.total = 6};     // 3 entries per bank: unusable
  // Stepping from meas_page 3 over 3 steps covers pages 2, 3 and then 0 of the same bank: blocks
  // 4..7, 0 and 1, or 8 higher in bank 1. In the page layout an entry is bank x pages + page, so
  // the same run in bank 1 marks 4 + 2, 4 + 3 and 4 + 0. A sequence marks the whole current bank,
  // and time windows take precedence over stepping.
  const std::vector<InvalidateCase> cases = {
      {"one_page", {}, 2, 1, 0, 0, 0, 0, 1, {2, 3}},
      {"stepping_wraps", {}, 3, 3, 1, 0, 0, 0, 1, {4, 5, 6, 7, 0, 1}},
      {"stepping_wraps_bank_1", {.bank = 1}, 3, 3, 1, 0, 0, 0, 1, {12, 13, 14, 15, 8, 9}},
      {"steps_without_stepping", {}, 3, 3, 0, 0, 0, 0, 1, {4, 5}},
      {"sequence_whole_bank", {.bank = 1}, 2, 1, 0, 1, 0, 0, 1, {8, 9, 10, 11, 12, 13, 14, 15}},
      {"time_windows", {}, 1, 1, 0, 0, 2, 1, 3, {2, 3, 4, 5, 6, 7}},
      {"time_windows_before_stepping", {}, 1, 3, 1, 0, 2, 0, 1, {0, 1}},
      {"pages_one_page", pages, 2, 1, 0, 0, 0, 0, 1, {1}},
      {"pages_stepping_wraps", pages, 3, 3, 1, 0, 0, 0, 1, {2, 3, 0}},
      {"pages_bank_1", {.pages = 4, .total = 10, .bank = 1}, 3, 3, 1, 0, 0, 0, 1, {6, 7, 4}},
      {"pages_sequence_bank_1", {.total = 10, .bank = 1}, 1, 1, 0, 1, 0, 0, 1, {4, 5, 6, 7}},
      {"pages_time_windows", pages, 1, 1, 0, 0, 2, 2, 3, {2}},
      {"too_few_entries", too_few, 2, 1, 0, 0, 0, 0, 1, {}},
      {"too_few_entries_stepping", too_few, 1, 4, 1, 0, 0, 0, 1, {}},
      {"too_few_entries_sequence", too_few, 1, 1, 0, 1, 0, 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Allocates anew for every row, so marks from the previous row cannot leak into this one.
    start(c.layout);
    meas_page = c.meas_page;
    no_of_steps = c.steps;
    incr_page_address = c.incr;
    flow_mode = c.flow;
    D2_disp_mode = c.d2;
    i_page = c.i_page;
    max_twin = c.twin;
    invalidate_page(0);
    EXPECT_EQ(codes(0), with(c.marked));
  }
}

TEST_F(PageMemory, InvalidatePageReplacesCodesOfSelectedSlots) {
  start({}, {0, 1});
  // 7 becomes 5, not 7, because codes from 4 up replace the old value; an OR would leave the stale
  // bits set.
  m_block_used[0][0] = 7;
  m_block_used[1][0] = 7;
  m_block_used[0][2] = 6;
  invalidate_page(1);
  EXPECT_EQ(codes(0)[0], 7);
  EXPECT_EQ(codes(1)[0], 5);
  invalidate_page(-1);
  EXPECT_EQ(codes(0)[0], 5);
  // Block 2 belongs to the next page, which this collection does not overwrite, so its code
  // survives.
  EXPECT_EQ(codes(0)[2], 6);
}

TEST_F(PageMemory, SetPageUsedWritesPageEntriesOfTheBank) {
  // The end is exclusive and pages wrap inside the bank: 3..5 marks 3 and then 0. Only the lowest
  // bit of the bank counts, so 3 acts as bank 1 and page 0 lands on entry 4. A range of 99 pages
  // marks each of the 4 pages. A start at page 4 is not folded back: that step marks nothing, and
  // the next one marks page 0.
  const struct {
    const char* name;
    Layout layout;
    int first, end, bank;
    std::vector<int> marked;  // entries that get 6
  } cases[] = {
      {"one_page", {.total = 10}, 1, 2, 0, {1}},
      {"wraps_to_page_0", {.total = 10}, 3, 5, 0, {3, 0}},
      {"bank_1", {.total = 10}, 2, 4, 1, {6, 7}},
      {"bank_bit_only", {.total = 10}, 0, 1, 3, {4}},
      {"more_pages_than_a_bank", {.total = 10}, 1, 100, 0, {0, 1, 2, 3}},
      {"too_few_entries", {.total = 6}, 0, 2, 0, {}},
      {"block_layout", {}, 0, 2, 0, {}},
      {"first_past_the_bank_is_skipped", {.total = 10}, 4, 6, 0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.layout);
    set_page_used(c.first, c.end, 6, 0, c.bank);
    EXPECT_EQ(codes(0), with(c.marked, 6));
  }
}

// ---- page-read marks into block codes ----

TEST_F(PageMemory, UpdateBlockUsedTurnsPageMarksIntoBlockCodes) {
  // The marks are 6, 0, 1, 6 for pages 0 to 3, and page p fills blocks p x n up to (p + 1) x n.
  // With n = 2, page 2 gives blocks 4 and 5 the code 1 | 2 = 3, page 3 gives blocks 6 and 7 the
  // code 6, and the unread page 1 leaves blocks 2 and 3 at 0. An n of 0 works like 1.
  const struct {
    const char* name;
    int n;
    std::vector<int32_t> want;  // first 10 codes
  } cases[] = {
      {"pages_of_two", 2, {6, 6, 0, 0, 1 | 2, 1 | 2, 6, 6, 0, 0}},
      {"zero_is_one", 0, {6, 0, 1 | 2, 6, 0, 0, 0, 0, 0, 0}},
      {"one", 1, {6, 0, 1 | 2, 6, 0, 0, 0, 0, 0, 0}},
      {"pages_of_four", 4, {6, 6, 6, 6, 0, 0, 0, 0, 1 | 2, 1 | 2}},
      // the second page would end past total_block
      {"pages_of_nine", 9, {6, 6, 6, 6, 6, 6, 6, 6, 6, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({});
    m_page_read[0][0] = 6;
    m_page_read[0][1] = 0;
    m_page_read[0][2] = 1;
    m_page_read[0][3] = 6;
    update_block_used(c.n);
    const std::vector<int32_t>& got = m_block_used[0];
    EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 10), c.want);
  }
}

// ---- blocks received through the data server ----

TEST_F(PageMemory, ServerBlocksMoveToTheCurrentDescription) {
  // Bit value 4 in the old code means the block is already counted: codes 0 and 2 raise the total
  // from 10 to 11, the others leave it. Bit value 1 means the record's description number holds:
  // with codes 2 and 4 description 1 stays as it was, although the record names it.
  const struct {
    const char* name;
    int32_t code;
    int16_t old_no;         // description number in the block's record
    uint8_t not_saved;
    int32_t old_first, old_count;  // description 1 before
    int32_t want_old_first, want_old_count, want_cur_count;
    int32_t want_used;      // m_total_block_used after (10 before)
    int32_t want_not_saved; // m_total_not_saved after (3 before)
  } cases[] = {
      {"empty_block", 0, 0, 0, 0, 0, 0, 0, 1, 11, 3},
      {"valid_copy_without_description", 2, 1, 0, 5, 2, 5, 2, 1, 11, 3},
      {"counted_without_description", 4, 1, 0, 5, 2, 5, 2, 1, 10, 3},
      {"first_block_of_old", 5, 1, 1, 5, 3, 6, 2, 1, 10, 2},
      {"later_block_of_old", 7, 1, 1, 3, 3, 3, 2, 1, 10, 2},
      {"last_block_of_old", 7, 1, 0, 5, 1, 5, 0, 1, 10, 3},
      {"already_current", 7, 2, 1, 5, 2, 5, 2, 4, 10, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({});
    cur_meas_info_no = 2;
    // When block 5 is the first of description 1, the start moves to 6 and the count drops from 3
    // to 2. A later block only lowers the count, and the last one leaves a count of 0 with the
    // start unchanged.
    m_minfo[0][1] = {1, 5, 0, c.old_first, c.old_count};
    // The current description. It begins with 4 blocks only where block 5 already belongs to it;
    // there the count must stay 4 instead of rising to 5.
    m_minfo[0][2] = {1, 5, 0, 9, c.old_no == 2 ? 4 : 0};
    m_block_used[0][5] = c.code;
    tpx_buf_header[0][5] = {1, c.old_no};
    m_not_saved[0][5] = c.not_saved;
    m_total_block_used[0] = 10;
    m_total_not_saved[0] = 3;
    actualize_server_block_info(0, 5);
    EXPECT_EQ(m_block_used[0][5], 6);
    EXPECT_EQ(tpx_buf_header[0][5].block_type, 3);
    EXPECT_EQ(tpx_buf_header[0][5].meas_info_no, 2);
    // The block came from the server and needs no saving, so its flag is cleared; the total drops
    // from 3 to 2 only if the flag had been set.
    EXPECT_EQ(m_not_saved[0][5], 0);
    EXPECT_EQ(m_minfo[0][1].first_block, c.want_old_first);
    EXPECT_EQ(m_minfo[0][1].no_of_blocks, c.want_old_count);
    EXPECT_EQ(m_minfo[0][2].no_of_blocks, c.want_cur_count);
    EXPECT_EQ(m_total_block_used[0], c.want_used);
    EXPECT_EQ(m_total_not_saved[0], c.want_not_saved);
  }
}

TEST_F(PageMemory, ServerBlockOutsideTheArraysChangesNothing) {
  start({});
  cur_meas_info_no = 1;
  // The last valid entry is 16, so 17 is the first index past the arrays.
  actualize_server_block_info(0, 17);
  actualize_server_block_info(0, -1);
  actualize_server_block_info(1, 2);  // no arrays
  actualize_server_block_info(4, 2);
  EXPECT_EQ(m_minfo[0][1].no_of_blocks, 0);
  EXPECT_EQ(m_total_block_used[0], 0);
  EXPECT_EQ(codes(0), with({}));
}

// ---- the copy in simulation and FIFO runs ----

TEST_F(PageMemory, WithoutHistogramHardwareEveryReadComesFromTheCopy) {
  const struct {
    const char* name;
    int hardware;
    int16_t fifo_type;
  } cases[] = {{"simulation", 0, 0}, {"fifo_on_hardware", 1, 2}};
  for (const auto& c : cases) {
    for (const Layout& l : {Layout{}, Layout{.total = 10}}) {
      SCOPED_TRACE(testing::Message() << c.name << " total " << l.total);
      start(l);
      hardware = c.hardware;
      fifo_type = c.fifo_type;
      // Every word holds its own index, so the values read show directly which words of the copy
      // were used.
      for (size_t i = 0; i < tpx_buf[0].size(); ++i) tpx_buf[0][i] = static_cast<uint16_t>(i);
      std::vector<uint16_t> data(4, 0xBEEF);
      // page 1, block 1: words 12..15; only points 1..2 are copied
      ASSERT_EQ(read_data_block(0, 1, 0, 1, 1, 2, data.data(), 0), 0);
      // Points land at their own index in the caller's buffer, not at its start, so the buffer
      // must reach up to the last point even for a partial read.
      EXPECT_EQ(data, (std::vector<uint16_t>{0xBEEF, 13, 14, 0xBEEF}));
      // These reads never touch a module, so neither block codes nor page marks may claim that one
      // was read.
      EXPECT_EQ(codes(0), with({}));
      EXPECT_EQ(m_page_read[0], std::vector<uint8_t>(static_cast<size_t>(l.total), 0));
    }
  }
}

TEST_F(PageMemory, WritesGoToTheBlockAndMarkItInTheBlockLayout) {
  start({.bank = 1});
  const std::vector<uint16_t> data{1, 2, 3, 4};
  write_data_block(0, 1, 0, 2, 1, 3, data.data(), 0);
  // block index 8 + 2 x 2 + 1 = 13: words 52..55, point 0 untouched
  EXPECT_EQ(std::vector<uint16_t>(tpx_buf[0].begin() + 52, tpx_buf[0].begin() + 56),
            (std::vector<uint16_t>{0, 2, 3, 4}));
  // Even a partial write marks the block, ORing 3 into the old code: 0 becomes 3, and the 5 set
  // below becomes 7.
  EXPECT_EQ(codes(0), with({13}, 3));
  m_block_used[0][13] = 5;
  write_data_block(0, 1, 0, 2, 0, 3, data.data(), 0);
  EXPECT_EQ(codes(0)[13], 7);
  std::vector<uint16_t> back(4);
  ASSERT_EQ(read_data_block(0, 1, 0, 2, 0, 3, back.data(), 0), 0);
  EXPECT_EQ(back, data);
}

TEST_F(PageMemory, WritesAndReadsOutsideTheCopyTouchNothing) {
  start({});
  const std::vector<uint16_t> data(8, 9);
  // Snapshot of the whole copy: a rejected write has to leave every word alone, not just those of
  // the addressed block.
  const std::vector<uint16_t> before = tpx_buf[0];
  write_data_block(0, 1, 0, 8, 0, 3, data.data(), 0);   // page 8: past the copy
  // Point 4 would be the first word of the next block. It still lies inside the copy, so the block
  // length has to be checked as well as the copy's size.
  write_data_block(0, 1, 0, 2, 0, 4, data.data(), 0);   // points past the block
  write_data_block(0, 0, 0, 0, 2, 1, data.data(), 0);   // to before from
  write_data_block(0, 0, 0, 0, -1, 1, data.data(), 0);
  write_data_block(0, 0, 0, 0, 0, 1, nullptr, 0);
  write_data_block(5, 0, 0, 0, 0, 1, data.data(), 0);
  EXPECT_EQ(tpx_buf[0], before);
  EXPECT_EQ(codes(0), with({}));
  std::vector<uint16_t> out(8, 0xBEEF);
  // The same bad ranges as for the writes. A read reports them with -1, while a write returns
  // nothing and just does nothing.
  EXPECT_EQ(read_data_block(0, 1, 0, 8, 0, 3, out.data(), 0), -1);
  EXPECT_EQ(read_data_block(0, 1, 0, 2, 0, 4, out.data(), 0), -1);
  EXPECT_EQ(read_data_block(0, 0, 0, 0, 2, 1, out.data(), 0), -1);
  EXPECT_EQ(read_data_block(0, 0, 0, 0, 0, 1, nullptr, 0), -1);
  EXPECT_EQ(read_data_block(-1, 0, 0, 0, 0, 1, out.data(), 0), -1);
  EXPECT_EQ(out, std::vector<uint16_t>(8, 0xBEEF));
}

TEST_F(PageMemory, EvtPointsAreWordPairsAtTheSameIndices) {
  start({.evt = true});
  const std::vector<uint16_t> data{0, 0, 0x1111, 0x2222, 0x3333, 0x4444};
  // Point p sits at words 2p and 2p + 1 of the caller's buffer, so points 1 and 2 come from
  // data[2] to data[5], and the two leading zeros are never used.
  write_data_block(0, 1, 0, 1, 1, 2, data.data(), 0);
  // block 3: words 24..31, points 1 and 2 at words 26..29
  EXPECT_EQ(std::vector<uint16_t>(tpx_buf[0].begin() + 24, tpx_buf[0].begin() + 32),
            (std::vector<uint16_t>{0, 0, 0x1111, 0x2222, 0x3333, 0x4444, 0, 0}));
  std::vector<uint16_t> back(8, 0xBEEF);
  // Reading point 2 alone fills words 4 and 5 of the buffer and leaves the others as they were.
  ASSERT_EQ(read_data_block(0, 1, 0, 1, 2, 2, back.data(), 0), 0);
  EXPECT_EQ(back, (std::vector<uint16_t>{0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0x3333, 0x4444, 0xBEEF,
                                         0xBEEF}));
}

TEST_F(PageMemory, EvtBlockOf65536PointsRoundTripsThroughTheCopy) {
  // Two blocks of 131072 words each, so word offsets inside a block exceed 16 bits.
  start({.points = 65536, .curves = 2, .pages = 1, .banks = 1, .total = 2, .evt = true});
  std::vector<uint16_t> data(2 * 65536);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>(i * 7 + 1);
  write_data_block(0, 1, 0, 0, 0, 65535, data.data(), 0);
  // Three entries for two blocks; only block 1 was written, so 0 | 3 = 3 appears there alone.
  EXPECT_EQ(codes(0), (std::vector<int32_t>{0, 3, 0}));
  std::vector<uint16_t> back(2 * 65536, 0);
  ASSERT_EQ(read_data_block(0, 1, 0, 0, 0, 65535, back.data(), 0), 0);
  EXPECT_EQ(back, data);
  // Block 0 lies directly before the written block and must not have been reached.
  EXPECT_EQ(std::vector<uint16_t>(tpx_buf[0].begin(), tpx_buf[0].begin() + 4),
            std::vector<uint16_t>(4, 0));
}

TEST_F(PageMemory, McsImageBuffersHold16BitPointsOnEveryModule) {
  for (const bool evt : {false, true}) {
    SCOPED_TRACE(evt ? "evt" : "tpx");
    start({.evt = evt});
    // In these buffers the block stride comes from time_bins, not from block_length, and a point
    // is one word even with evt set.
    MIMGpar.time_bins = 4;
    mcs_img_buffer[0].assign(3, {});
    mcs_img_buffer[0][2].assign(12, 0);
    const std::vector<uint16_t> data{0, 5, 6, 7};
    // The third argument selects buffer 2 here. Block 1 starts at word 1 x 4 = 4, so points 1 to 3
    // go to words 5 to 7.
    write_data_block(0, 1, 2, 0, 1, 3, data.data(), 1);
    EXPECT_EQ(mcs_img_buffer[0][2], (std::vector<uint16_t>{0, 0, 0, 0, 0, 5, 6, 7, 0, 0, 0, 0}));
    // The block codes describe the module memory's copy only, so writing an image buffer must not
    // change them.
    EXPECT_EQ(codes(0), with({}));
    std::vector<uint16_t> back(4, 0xBEEF);
    ASSERT_EQ(read_data_block(0, 1, 2, 0, 2, 3, back.data(), 1), 0);
    EXPECT_EQ(back, (std::vector<uint16_t>{0xBEEF, 0xBEEF, 6, 7}));
    // a missing buffer: -1 and nothing touched
    std::vector<uint16_t> none(4, 0xBEEF);
    // Buffer 1 exists but is empty, while 3 is past the last of the three buffers; both count as
    // missing.
    EXPECT_EQ(read_data_block(0, 1, 1, 0, 0, 3, none.data(), 1), -1);
    EXPECT_EQ(read_data_block(0, 1, 3, 0, 0, 3, none.data(), 1), -1);
    EXPECT_EQ(read_data_block(0, 3, 2, 0, 0, 3, none.data(), 1), -1);  // past its end
    EXPECT_EQ(none, std::vector<uint16_t>(4, 0xBEEF));
    write_data_block(0, 0, 1, 0, 0, 3, data.data(), 1);
    // Block 2 with points 1 to 4 means words 9 to 12, and the buffer ends at 11. The write is
    // dropped whole rather than cut short, so word 11 stays 0.
    write_data_block(0, 2, 2, 0, 1, 4, data.data(), 1);  // would run past its end
    EXPECT_TRUE(mcs_img_buffer[0][1].empty());
    EXPECT_EQ(mcs_img_buffer[0][2][11], 0);
  }
}

}  // namespace
}  // namespace tpxm_test
