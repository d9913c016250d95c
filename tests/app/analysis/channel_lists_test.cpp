// Channel lists: appending, spills, range fetches, long distances and memory-only growth.
#include "app/analysis/channel_lists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/app/analysis/channel_lists_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using tpxm::kListBlock;

// Checks a channel's list of photon distances through its whole life: filling, spilling to files,
// fetching across the border between file and memory, and growing when files are switched off. A
// global entry index runs through all of it; entries below list_base have left memory, and
// list_base plus list_cnt gives photon_cnt. Fetches are compared with values computed from the
// index alone, so an entry that is shifted, lost or doubled shows up. The predicate here refuses
// only allocations tagged "analysis", which leaves the test's own allocations working.
bool failing_realloc(std::string_view site, size_t) { return site == "analysis"; }

struct Layout {
  const char* name;
  int words;
  bool with_adc;
};

class ListLayoutTest : public ChannelListsTest, public ::testing::WithParamInterface<Layout> {
 protected:
  // The fetch of the layout's width.
  int fetch(uint32_t first, uint32_t* count, uint32_t** buf, uint32_t* cap) {
    // Both widths share one check, with the last pointer counted in words rather than entries: 10
    // two-word entries end at buf + 19, 10 one-word entries at buf + 9.
    uint32_t* f = nullptr;
    uint32_t* l = nullptr;
    const int r = GetParam().words == 1
                      ? tpxm::copy_diff_list(&rec, first, buf, count, &f, &l, cap)
                      : tpxm::copy_pair_list(&rec, first, buf, count, &f, &l, cap);
    if (r == 0 && *count > 0) {
      EXPECT_EQ(f, *buf);
      EXPECT_EQ(l, *buf + size_t{*count} * GetParam().words - 1);
    }
    return r;
  }
};

TEST_P(ListLayoutTest, SpillsAtTheFullSizeAndFetchesEveryRangeAsTheGroundTruth) {
  const int w = GetParam().words;
  const bool adc = GetParam().with_adc;
  // Filling the list exactly must not spill it. The spill belongs to the append that finds no
  // room, so a full list stays in memory until another entry arrives.
  ASSERT_EQ(append(0, kListBlock, w, adc), 0);
  EXPECT_EQ(rec.list_size, kListBlock);
  EXPECT_EQ(rec.list_base, 0u);
  EXPECT_FALSE(std::filesystem::exists(diff_name())) << "nothing spilled before the list is full";

  // The 2,500,001st entry spills entries 0 .. 2,499,999 first.
  ASSERT_EQ(append(kListBlock, kListBlock + 1, w, adc), 0);
  EXPECT_EQ(rec.list_base, kListBlock);
  // The new entry goes to the front of the emptied list: base 2,500,000 plus count 1 gives the
  // 2,500,001 photons checked next.
  EXPECT_EQ(rec.list_cnt, 1u);
  EXPECT_EQ(rec.photon_cnt, kListBlock + 1);
  EXPECT_EQ(file_entries<uint32_t>(diff_name()), truth_words(0, kListBlock, w));
  EXPECT_EQ(std::filesystem::exists(adc_name()), adc);

  // A later spill appends to both files.
  ASSERT_EQ(append(kListBlock + 1, 2 * kListBlock + 10, w, adc), 0);
  EXPECT_EQ(rec.list_base, 2 * kListBlock);
  EXPECT_EQ(rec.list_cnt, 10u);
  EXPECT_EQ(file_entries<uint32_t>(diff_name()), truth_words(0, 2 * kListBlock, w));
  if (adc) {
    const std::vector<uint16_t> micro = file_entries<uint16_t>(adc_name());
    ASSERT_EQ(micro.size(), size_t{2} * kListBlock);
    // The micro times repeat every 4096 entries. The stride is odd, so the samples move through
    // that pattern instead of meeting the same few values again.
    for (uint32_t k = 0; k < micro.size(); k += 997) ASSERT_EQ(micro[k], truth_adc(k)) << k;
  }

  struct Range {
    uint32_t first, count;
  };
  const uint32_t base = 2 * kListBlock;
  // The ranges lie inside the first spill, across the seam between the two spills, across file and
  // memory (5 entries from the file, 10 from the list), at the start of the memory list and at its
  // end.
  for (const Range& r : {Range{100, 1000}, Range{kListBlock - 3, 7}, Range{base - 5, 15},
                         Range{base, 10}, Range{base + 4, 6}}) {
    // A null buffer with capacity 0 makes the fetch allocate. The buffer then belongs to the
    // caller, and n carries the request in and the delivered count out.
    uint32_t* buf = nullptr;
    uint32_t cap = 0;
    uint32_t n = r.count;
    ASSERT_EQ(fetch(r.first, &n, &buf, &cap), 0) << r.first;
    EXPECT_EQ(n, r.count);
    EXPECT_EQ(std::vector<uint32_t>(buf, buf + size_t{n} * w), truth_words(r.first, n, w))
        << r.first;
    std::free(buf);
  }
  if (adc) {
    std::vector<uint16_t> micro(15);
    // The second argument selects the list, 1 for micro times and 0 for distances, so the
    // destination must have the matching element width.
    ASSERT_EQ(tpxm::fill_diff_list(&rec, 1, micro.data(), base - 5, 15), 15);
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(micro[i], truth_adc(base - 5 + i));
  }

  // A range starting at list_base is served from memory alone.
  std::filesystem::remove(diff_name());
  uint32_t* buf = nullptr;
  uint32_t cap = 0;
  uint32_t n = 10;
  ASSERT_EQ(fetch(base, &n, &buf, &cap), 0);
  EXPECT_EQ(std::vector<uint32_t>(buf, buf + size_t{n} * w), truth_words(base, 10, w));
  // One reaching below it needs the file: without it the fetch fails and frees the buffer.
  n = 10;
  // The buffer of the previous fetch is handed in again. After the failure pointer and capacity
  // are both cleared, so the caller has nothing left to free and no stale address to use.
  EXPECT_EQ(fetch(base - 1, &n, &buf, &cap), -1);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(cap, 0u);
  // A failed fetch is told by its result alone; it raises no report.
  EXPECT_TRUE(reports.ids().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ListLayoutTest,
                         ::testing::Values(Layout{"OneWord", 1, false},
                                           Layout{"TwoWords", 2, false},
                                           Layout{"WithAdc", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts with 2,500,000 entries in both spill files and 20 more in memory, so ranges around
// kListBlock need both sources.
class SpilledListTest : public ChannelListsTest {
 protected:
  void SetUp() override { ASSERT_EQ(append(0, kListBlock + 20, 1, true), 0); }
};

TEST_F(SpilledListTest, FillRefusesRangesItCannotServe) {
  std::vector<uint32_t> dest(30);
  // A fill must start at or below list_base. Entry kListBlock + 1 does exist in memory, yet it is
  // refused here; the copy and map calls serve such ranges.
  EXPECT_EQ(tpxm::fill_diff_list(&rec, 0, dest.data(), kListBlock + 1, 5), -1)
      << "beyond list_base";
  EXPECT_EQ(tpxm::fill_diff_list(&rec, 0, nullptr, 0, 5), -1);
  // Ten entries come from the file and twenty from memory, and the result is the total number of
  // entries.
  EXPECT_EQ(tpxm::fill_diff_list(&rec, 0, dest.data(), kListBlock - 10, 30), 30);
  EXPECT_EQ(std::vector<uint32_t>(dest.begin(), dest.end()), truth_words(kListBlock - 10, 30, 1));

  // A spill file that lost its end: a read that comes back short is a failure, not a join of
  // the file's rest with the memory list.
  std::filesystem::resize_file(diff_name(), (kListBlock - 4) * 4);
  EXPECT_EQ(tpxm::fill_diff_list(&rec, 0, dest.data(), kListBlock - 10, 30), -1);
  uint32_t* buf = nullptr;
  uint32_t cap = 0;
  uint32_t n = 30;
  EXPECT_EQ(tpxm::copy_diff_list(&rec, kListBlock - 10, &buf, &n, nullptr, nullptr, &cap), -1);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(tpxm::fill_diff_list(&rec, 0, dest.data(), 0, 30), 30) << "the start is still there";

  std::filesystem::remove(diff_name());
  EXPECT_EQ(tpxm::fill_diff_list(&rec, 0, dest.data(), 0, 5), -1);
  // Distances and micro times have separate files, so losing one leaves the other readable.
  EXPECT_EQ(tpxm::fill_diff_list(&rec, 1, dest.data(), 0, 5), 5) << "the micro times remain";
}

TEST_F(SpilledListTest, MapHandsTheAppenderPointersAndOtherThreadsCopies) {
  uint32_t* buf = nullptr;
  uint32_t cap = 0;
  uint32_t n = 5;
  uint32_t* first = nullptr;
  uint32_t* last = nullptr;
  // SetUp appended on this thread, which makes it the appender. Although 5 entries are asked for,
  // the pointers span the rest of the memory list, local entries 2 to 19.
  ASSERT_EQ(tpxm::map_word_list(&rec, kListBlock + 2, &buf, &n, &first, &last, &cap, 1), 0);
  EXPECT_EQ(buf, nullptr) << "no copy for the appender";
  EXPECT_EQ(first, rec.diff_list + 2);
  EXPECT_EQ(last, rec.diff_list + 19);

  // Only the appender may look into the list directly, since growing or spilling it would pull the
  // memory from under another thread. The reader therefore owns its copy and frees it.
  std::thread reader([&] {
    uint32_t* b = nullptr;
    uint32_t c = 0;
    uint32_t k = 5;
    uint32_t* f = nullptr;
    uint32_t* l = nullptr;
    ASSERT_EQ(tpxm::map_word_list(&rec, kListBlock + 2, &b, &k, &f, &l, &c, 1), 0);
    EXPECT_EQ(f, b) << "another thread reads a copy";
    EXPECT_EQ(std::vector<uint32_t>(f, l + 1), truth_words(kListBlock + 2, 18, 1));
    std::free(b);
  });
  reader.join();

  // Below list_base the entries come from the file into the caller's buffer.
  n = 8;
  // Half of the range is in the file, so even the appender gets a joined copy, and this time with
  // exactly the requested count: four entries from the file and four from memory.
  ASSERT_EQ(tpxm::map_word_list(&rec, kListBlock - 4, &buf, &n, &first, &last, &cap, 1), 0);
  EXPECT_EQ(first, buf);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::vector<uint32_t>(first, last + 1), truth_words(kListBlock - 4, 8, 1));
  std::free(buf);
}

TEST_F(SpilledListTest, InitialisationRemovesTheFilesUnlessTheyAreKept) {
  // The last argument 1 keeps the files while the counters start again from zero, so the files now
  // hold entries of a finished run.
  tpxm::init_chan_lists(&rec, kSlot, kChan, 1);
  EXPECT_TRUE(std::filesystem::exists(diff_name()));
  EXPECT_EQ(rec.photon_cnt, 0u);
  EXPECT_EQ(rec.list_base, 0u);
  EXPECT_EQ(rec.low_water, tpxm::kLowWaterUnset);
  ASSERT_NE(rec.diff_file, nullptr) << "names are kept for reuse";
  // The first spill of the next run empties a kept file before it writes.
  std::filesystem::resize_file(adc_name(), 3 * kListBlock);
  ASSERT_EQ(append(0, kListBlock + 1, 1, true), 0);
  EXPECT_EQ(std::filesystem::file_size(diff_name()), uint64_t{kListBlock} * 4);
  EXPECT_EQ(std::filesystem::file_size(adc_name()), uint64_t{kListBlock} * 2);
  tpxm::init_chan_lists(&rec, kSlot, kChan, 0);
  EXPECT_FALSE(std::filesystem::exists(diff_name()));
  EXPECT_FALSE(std::filesystem::exists(adc_name()));
  // The next run spills into fresh files.
  ASSERT_EQ(append(0, kListBlock + 1, 1, true), 0);
  EXPECT_EQ(std::filesystem::file_size(diff_name()), uint64_t{kListBlock} * 4);
}

TEST_F(ChannelListsTest, SpillNamesCarryTheSlotChannelAndInstance) {
  EXPECT_EQ(diff_name(), dir.path() + "/$$diff_M1_C3_6578abcd");
  EXPECT_EQ(adc_name(), dir.path() + "/$$adc_M1_C3_6578abcd");
  char name[tpxm::kSpillNameSize];
  // The directory alone is longer than the name buffer allows. The formatter has to report that
  // instead of giving a cut name, which could belong to another channel. The fixture's destructor
  // restores the directory.
  tpxm::pdata_dir = std::string(300, 'd');
  EXPECT_FALSE(tpxm::format_spill_name(name, "diff", 0, 0)) << "a name that does not fit";
}

TEST_F(ChannelListsTest, AFailedFirstAllocationKeepsTheListEmpty) {
  qd_test::refuse_allocations(&failing_realloc);
  // The refused entry is not counted, so the append at the end can repeat it as entry 0 without
  // leaving a gap.
  EXPECT_EQ(append(0, 1, 1, true), -3);
  EXPECT_EQ(rec.list_size, 0u);
  EXPECT_EQ(rec.photon_cnt, 0u);
  ASSERT_EQ(reports.ids(), std::vector<std::string>{"NOT_ALLOC"});
  EXPECT_EQ(reports.reports[0].args, std::vector<std::string>{"realloc_chan_lists"});
  qd_test::allow_allocations();
  EXPECT_EQ(append(0, 1, 1, true), 0);
}

// Distances of 2^32 ticks and more: the first photon of an EVT channel 0.5 s into the stream
// and a 300 s gap of a TPX channel, in the spilled part and in memory.
TEST_F(ChannelListsTest, LongDistancesComeBackWholeThroughEveryFetch) {
  const uint64_t evt_first = 6075000000;  // 0.5 s of 82.305 ps ticks
  const uint64_t tpx_gap = 6000000000;    // 300 s of 50 ns ticks
  auto dist = [&](uint32_t k) -> uint64_t {
    if (k == 0) return evt_first;
    // Both positions matter: entry 1,234,567 ends up in the spill file, while kListBlock + 5 stays
    // in memory at local index 5.
    if (k == 1234567 || k == kListBlock + 5) return tpx_gap;
    // The list word marks a long distance by this value, so a true distance of the same size would
    // be ambiguous unless it went through the table as well.
    if (k == 77) return tpxm::kLongDistance;  // the escape value itself is stored escaped
    return truth_dist(k);
  };
  const uint32_t total = kListBlock + 50;
  for (uint32_t k = 0; k < total; ++k)
    ASSERT_EQ(tpxm::append_list_entry(kSlot, kChan, &rec, 0, 1, false, dist(k), 0, 0), 0);
  ASSERT_EQ(rec.list_base, kListBlock);
  EXPECT_EQ(rec.diff_list[5], tpxm::kLongDistance) << "escaped in memory";

  // The sum of a range's distances through a copy, a map (pointer or copy) and a fill.
  auto sum_range = [&](uint32_t first, uint32_t count) {
    std::vector<uint64_t> sums;
    uint32_t* buf = nullptr;
    uint32_t cap = 0;
    uint32_t n = count;
    uint32_t* f = nullptr;
    uint32_t* l = nullptr;
    auto add = [&](const uint32_t* p, uint32_t k) {
      uint64_t sum = 0;
      // The lookup needs the global index beside the stored word: an escape says only that the
      // distance is long, and the index finds which one. Passing the local i would miss the entry
      // whenever first is not 0.
      for (uint32_t i = 0; i < k; ++i) sum += tpxm::entry_distance(&rec, first + i, p[i]);
      sums.push_back(sum);
    };
    EXPECT_EQ(tpxm::copy_diff_list(&rec, first, &buf, &n, nullptr, nullptr, &cap), 0);
    add(buf, n);
    // The calls may change n, so it is set again before the map.
    n = count;
    EXPECT_EQ(tpxm::map_word_list(&rec, first, &buf, &n, &f, &l, &cap, 1), 0);
    add(f, n);
    std::vector<uint32_t> dest(count);
    // Fill accepts only ranges that start at or below list_base; the range starting exactly at
    // kListBlock still qualifies.
    if (first <= rec.list_base) {
      EXPECT_EQ(tpxm::fill_diff_list(&rec, 0, dest.data(), first, count), int(count));
      add(dest.data(), count);
    }
    std::free(buf);
    for (uint64_t v : sums) EXPECT_EQ(v, sums[0]);
    return sums[0];
  };
  auto truth_sum = [&](uint32_t first, uint32_t count) {
    uint64_t s = 0;
    for (uint32_t k = first; k < first + count; ++k) s += dist(k);
    return s;
  };
  for (const auto& [first, count] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 100}, {1234560, 10}, {kListBlock - 2, 10}, {kListBlock, 50}, {0, total}})
    EXPECT_EQ(sum_range(first, count), truth_sum(first, count)) << first;

  // The TDC-offset step on a first entry: a long one takes the offset in the table.
  tpxm::chan_list_rec fresh{};
  fresh.low_water = tpxm::kLowWaterUnset;
  ASSERT_EQ(tpxm::append_list_entry(kSlot, kChan, &fresh, 0, 1, true, evt_first, 0, 0), 0);
  ASSERT_EQ(tpxm::append_list_entry(kSlot, kChan, &fresh, 0, 1, true, 4000000000u, 0, 0), 0);
  EXPECT_EQ(tpxm::add_to_distance(&fresh, 1, 0, 1000), 0);
  EXPECT_EQ(tpxm::entry_distance(&fresh, 0, fresh.diff_list[0]), evt_first + 1000);
  // 4,000,000,000 + 300,000,000 = 4,300,000,000 exceeds 4,294,967,295. Stored as a plain word it
  // would wrap to 5,032,704.
  EXPECT_EQ(tpxm::add_to_distance(&fresh, 1, 1, 300000000), 0);
  EXPECT_EQ(fresh.diff_list[1], tpxm::kLongDistance) << "a sum past the word becomes an escape";
  EXPECT_EQ(tpxm::entry_distance(&fresh, 1, fresh.diff_list[1]), 4300000000u);
  // The fixture frees only its own record, so this one has to be released here.
  tpxm::free_chan_buffers(&tpxm::FCSmod[kSlot], &fresh);
}

// Memory-only EVT lists: what a growth request does with a full list of kListBlock entries
// whose first entry has global index 1000.
struct MemoryCase {
  const char* name;
  int64_t low_water;  // relative to list_base; -1 unset
  // Counts growth requests that could not discard anything. It decides how long a list without a
  // reader may keep growing.
  uint32_t stalls_before;
  bool fail_alloc;
  int result;
  uint32_t base_after;  // relative to the old list_base; UINT32_MAX: photon_cnt
  uint32_t size_after;
  uint32_t stalls_after;
};

class MemoryOnlyTest : public ChannelListsTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryOnlyTest, GrowthRequest) {
  const MemoryCase& c = GetParam();
  tpxm::no_diff_lists_files = 1;
  // A base other than 0 keeps global and local indexes apart, so code that confuses them fails.
  constexpr uint32_t kBase = 1000;
  // The first request on an empty record only allocates. The list is then filled by hand to put it
  // in the full state that the second request meets.
  ASSERT_EQ(tpxm::realloc_evt_chan_lists(kSlot, kChan, &rec, 1), 0);
  ASSERT_EQ(rec.list_size, kListBlock);
  for (uint32_t i = 0; i < kListBlock; ++i)
    rec.diff_list[i] = static_cast<uint32_t>(truth_dist(kBase + i));
  rec.list_base = kBase;
  rec.list_cnt = kListBlock;
  rec.photon_cnt = kBase + kListBlock;
  rec.low_water =
      c.low_water < 0 ? tpxm::kLowWaterUnset : kBase + static_cast<uint32_t>(c.low_water);
  rec.stall_cnt = c.stalls_before;
  if (c.fail_alloc) qd_test::refuse_allocations(&failing_realloc);

  EXPECT_EQ(tpxm::realloc_evt_chan_lists(kSlot, kChan, &rec, 1), c.result);
  // A dropped list keeps no entries, and its base moves up to photon_cnt, so the next photon still
  // gets its proper global index.
  const uint32_t base = c.base_after == UINT32_MAX ? rec.photon_cnt : kBase + c.base_after;
  EXPECT_EQ(rec.list_base, base);
  EXPECT_EQ(rec.list_base + rec.list_cnt, rec.photon_cnt);
  EXPECT_EQ(rec.list_size, c.size_after);
  EXPECT_EQ(rec.stall_cnt, c.stalls_after);
  if (rec.list_cnt > 0) {
    // After a discard the remaining entries move to the front. In ReadPartDiscarded the base goes
    // from 1000 to 701,000, and the first word must be the distance of entry 701,000.
    EXPECT_EQ(rec.diff_list[0], static_cast<uint32_t>(truth_dist(rec.list_base)));
  }
  EXPECT_EQ(reports.ids(),
            c.result == -3 ? std::vector<std::string>{"NOT_ALLOC"} : std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(diff_name())) << "memory-only lists never spill";

  // Entries that are gone are never handed out in place of others.
  if (rec.list_base > kBase) {
    uint32_t* buf = nullptr;
    uint32_t cap = 0;
    uint32_t n = 5;
    // The base has passed entry 1000 and there is no file to fall back on, so both calls must fail
    // instead of returning whatever now lies at the front.
    EXPECT_EQ(tpxm::copy_diff_list(&rec, kBase, &buf, &n, nullptr, nullptr, &cap), -1);
    n = 5;
    uint32_t* first = nullptr;
    EXPECT_EQ(tpxm::map_word_list(&rec, kBase, &buf, &n, &first, nullptr, &cap, 1), -1);
    EXPECT_EQ(buf, nullptr);
  }
}

// The cases turn on the low-water mark. Inside the list or at its end, the part below it is
// discarded and the size stays. At the base nothing can go, so the list grows even after 60
// stalls. With no mark set it grows at 49 earlier stalls and is dropped at 50. A mark beyond the
// end discards nothing and restarts the stall count at 1. A failed growth keeps the old list
// whole.
constexpr uint32_t kGrown = kListBlock + tpxm::kEvtListGrowth;
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryOnlyTest,
    ::testing::Values(
        MemoryCase{"ReadPartDiscarded", 700000, 9, false, 0, 700000, kListBlock, 0},
        MemoryCase{"AllReadDiscarded", kListBlock, 0, false, 0, kListBlock, kListBlock, 0},
        MemoryCase{"ReaderAheadOfTheList", kListBlock + 5, 30, false, 0, 0, kGrown, 1},
        MemoryCase{"NeededListGrows", 0, 60, false, 0, 0, kGrown, 61},
        MemoryCase{"UnreadListGrowsAtFirst", -1, 49, false, 0, 0, kGrown, 50},
        MemoryCase{"UnreadListDropped", -1, 50, false, 0, UINT32_MAX, kListBlock, 51},
        MemoryCase{"GrowthFails", 0, 0, true, -3, 0, kListBlock, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The mark is a minimum over its callers: 500 replaces the unset value, 900 is ignored, and 0 is
// taken. If a later position could raise it, entries that a slower calculation still needs might
// be discarded.
TEST_F(ChannelListsTest, LowWaterIsLoweredByEveryCalculator) {
  tpxm::lower_low_water(&rec, 500);
  EXPECT_EQ(rec.low_water, 500u);
  tpxm::lower_low_water(&rec, 900);
  EXPECT_EQ(rec.low_water, 500u);
  tpxm::lower_low_water(&rec, 0);
  EXPECT_EQ(rec.low_water, 0u) << "0 is a position like any other";
}

}  // namespace
}  // namespace tpxm_test
