// The photon lists of the routing channels: appending, growth, spills, discards and fetches.
#include "app/analysis/channel_lists.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/analysis/spill_files.h"
#include "app/shell/error_report.h"
#include "common/alloc.h"
#include "platform/threads/threads.h"

namespace tpxm {
namespace {

// Stores each channel's photons as a window of entries in diff_list that starts at global index
// list_base, and decides what happens when that window is full. append_list_entry makes room
// through the realloc functions, which allocate, spill to files or, for memory-only EVT lists,
// shed what has been read. It writes the words first and then calls publish_list_entry. Distances
// too long for one word are marked kLongDistance and kept in a table sorted by global index.
// Fetches copy under the channel's lock, while the appender itself may read in place. The counters
// are loaded with acquire and stored with release, so a thread that sees a new count also sees the
// data written before it.
uint32_t load(const uint32_t& v) {
  return std::atomic_ref<const uint32_t>(v).load(std::memory_order_acquire);
}
void store(uint32_t& v, uint32_t x) {
  std::atomic_ref<uint32_t>(v).store(x, std::memory_order_release);
}

std::atomic<uint64_t> g_next_tag{0};

// Holds the channel's lock (when it has one) for its lifetime.
class ChannelLock {
 public:
  // The handle is copied, so the destructor releases the lock that was taken even if the record's
  // field changes meanwhile.
  explicit ChannelLock(const chan_list_rec* rec) : handle_(rec->lock) {
    (void)plat::threads::lock_get(handle_);
  }
  ~ChannelLock() { (void)plat::threads::lock_release(handle_); }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

 private:
  int handle_;
};

int not_alloc() {
  (void)error("NOT_ALLOC", "realloc_chan_lists");
  return -3;
}

// Reallocates the lists to `entries` entries of `words` words; the content is kept. False
// when memory cannot be had: the lists then keep their content and list_size.
bool resize_lists(chan_list_rec* rec, uint32_t entries, int words, bool with_adc) {
  // Widened before multiplying, so that with a 64-bit size_t a large list does not wrap at 32
  // bits.
  const size_t diff_bytes = size_t{entries} * static_cast<size_t>(words) * 4;
  auto* diff = static_cast<uint32_t*>(analysis_realloc(rec->diff_list, diff_bytes));
  if (diff == nullptr) return false;
  // Stored at once because realloc may have freed the old block. If the ADC list then fails,
  // diff_list is merely larger than list_size says.
  rec->diff_list = diff;
  if (with_adc) {
    auto* adc = static_cast<uint16_t*>(analysis_realloc(rec->adc_list, size_t{entries} * 2));
    if (adc == nullptr) return false;
    rec->adc_list = adc;
  }
  // Set only after both lists have grown, so list_size never promises more than either of them
  // holds.
  rec->list_size = entries;
  rec->list_words = static_cast<uint32_t>(words);
  return true;
}

// The first allocation, or a list allocated for fewer words per entry.
bool needs_block(const chan_list_rec* rec, int words) {
  return rec->list_size < rec_list_block(rec) || rec->list_words < static_cast<uint32_t>(words);
}

int grow_to_block(chan_list_rec* rec, int words, bool with_adc) {
  // The maximum prevents shrinking: a list of 3000 entries that needs wider entries keeps its 3000
  // even when the block is 1000.
  return resize_lists(rec, std::max(rec->list_size, rec_list_block(rec)), words, with_adc) ? 0
                                                                                   : not_alloc();
}

// Memory-only growth of an EVT list (the channel's lock is held).
int shed_or_grow(chan_list_rec* rec, int words) {
  const uint32_t base = load(rec->list_base);
  const uint32_t cnt = load(rec->list_cnt);
  const uint32_t low = rec->low_water;
  // An unset mark says nothing about what has been read, and a mark at list_base leaves nothing to
  // drop.
  if (low != kLowWaterUnset && low > base) {
    const uint32_t d = low - base;
    rec->stall_cnt = 0;
    rec->low_water_seen = low;
    if (d <= cnt) {
      // The part every calculator has read goes.
      const size_t w = static_cast<size_t>(words);
      // With base 1000, 500 entries and a mark of 1200, the first 200 go and 300 move to the
      // front. Base and count become 1200 and 300, so their sum, the end of the list, stays 1500.
      // The regions may overlap, hence memmove.
      std::memmove(rec->diff_list, rec->diff_list + size_t{d} * w, size_t{cnt - d} * w * 4);
      store(rec->list_cnt, cnt - d);
      store(rec->list_base, low);
      return 0;
    }
  }
  // Counts the full lists in a row that could not be shortened. A mark that advances resets it
  // above.
  rec->stall_cnt += 1;
  if (rec->stall_cnt > kMaxStalls && low == kLowWaterUnset) {
    // Nobody reads the channel: its entries are dropped instead of held.
    store(rec->list_cnt, 0);
    // The base moves to the next photon's index, so an empty window still satisfies base + count =
    // photon count and the following entry gets the right place.
    store(rec->list_base, load(rec->photon_cnt));
    return 0;
  }
  // Without this test the sum would wrap to a small size and the list would be cut.
  if (rec->list_size > UINT32_MAX - kEvtListGrowth) return not_alloc();
  return resize_lists(rec, rec->list_size + kEvtListGrowth, words, false) ? 0 : not_alloc();
}

// Index in the table of long distances of global index `index`, or long_dist_cnt.
uint32_t find_long(const chan_list_rec* rec, uint32_t index) {
  const long_dist_rec* begin = rec->long_dist;
  const long_dist_rec* end = begin + rec->long_dist_cnt;
  const long_dist_rec* p = std::lower_bound(
      begin, end, index, [](const long_dist_rec& r, uint32_t i) { return r.index < i; });
  return (p != end && p->index == index) ? static_cast<uint32_t>(p - begin) : rec->long_dist_cnt;
}

// Records the long distance of entry `index`, which follows every entry in the table or
// replaces its own.
bool put_long(chan_list_rec* rec, uint32_t index, uint64_t dist) {
  const uint32_t at = find_long(rec, index);
  if (at < rec->long_dist_cnt) {
    rec->long_dist[at].dist = dist;
    return true;
  }
  if (rec->long_dist_cnt == rec->long_dist_cap) {
    // Doubling (16, 32, 64) keeps reallocations rare. If it fails, the old table stays valid and
    // the caller reports the error.
    const uint32_t cap = rec->long_dist_cap == 0 ? 16 : rec->long_dist_cap * 2;
    auto* p =
        static_cast<long_dist_rec*>(analysis_realloc(rec->long_dist, sizeof(long_dist_rec) * cap));
    if (p == nullptr) return false;
    rec->long_dist = p;
    rec->long_dist_cap = cap;
  }
  // Entries are appended in rising index; an earlier index (a rewritten first entry) is placed
  // in order.
  long_dist_rec* begin = rec->long_dist;
  long_dist_rec* end = begin + rec->long_dist_cnt;
  long_dist_rec* pos = std::lower_bound(
      begin, end, index, [](const long_dist_rec& r, uint32_t i) { return r.index < i; });
  // Opens a gap at the sorted position. In the usual case of a rising index, pos is the end and
  // nothing moves.
  std::memmove(pos + 1, pos, sizeof(long_dist_rec) * static_cast<size_t>(end - pos));
  *pos = {index, dist};
  rec->long_dist_cnt += 1;
  return true;
}

void drop_long(chan_list_rec* rec, uint32_t index) {
  const uint32_t at = find_long(rec, index);
  // A missing index is no error, so callers may drop without checking first.
  if (at >= rec->long_dist_cnt) return;
  std::memmove(rec->long_dist + at, rec->long_dist + at + 1,
               sizeof(long_dist_rec) * (rec->long_dist_cnt - at - 1));
  rec->long_dist_cnt -= 1;
}

void fail_fetch(uint32_t** buf, uint32_t* buf_size) {
  // Clearing pointer and size along with the free keeps the caller from freeing twice and makes
  // the next fetch allocate anew.
  std::free(*buf);
  *buf = nullptr;
  if (buf_size != nullptr) *buf_size = 0;
}

// Makes *buf hold n entries of `words` words.
bool ensure_buffer(uint32_t** buf, uint32_t* buf_size, uint32_t n, int words) {
  const uint32_t have = buf_size != nullptr ? *buf_size : 0;
  // The size is counted in entries, not bytes, so a buffer must be reused with the same number of
  // words: one made for 100 single words would pass here for 100 pairs. Without buf_size the
  // capacity is unknown and taken as 0.
  if (*buf != nullptr && have >= n) return true;
  // At least 4 bytes are requested, since realloc with size 0 may return null and an empty fetch
  // would look like a failure.
  const size_t bytes = std::max<size_t>(size_t{n} * static_cast<size_t>(words) * 4, 4);
  auto* p = static_cast<uint32_t*>(std::realloc(*buf, bytes));
  if (p == nullptr) return false;
  *buf = p;
  if (buf_size != nullptr) *buf_size = n;
  return true;
}

void set_outputs(uint32_t* start, uint32_t n, int words, uint32_t** first_out,
                 uint32_t** last_out) {
  // The last pointer addresses the last word, not the last entry: 3 entries of 2 words give start
  // + 5. An empty range has a first pointer but a null last one.
  if (first_out != nullptr) *first_out = start;
  if (last_out != nullptr)
    *last_out = n > 0 ? start + size_t{n} * static_cast<size_t>(words) - 1 : nullptr;
}

// The fetch of copy_diff_list and copy_pair_list, and the copying path of map_word_list: with
// `to_end` the memory part runs to the end of the memory list whatever *count says.
int copy_words(chan_list_rec* rec, uint32_t first, uint32_t** buf, uint32_t* count,
               uint32_t** first_out, uint32_t** last_out, uint32_t* buf_size, int words,
               bool to_end) {
  if (rec == nullptr || buf == nullptr || count == nullptr || words < 1) return -1;
  // Held for the whole fetch, so that growing, spilling or shedding cannot move the list during
  // the copy.
  ChannelLock hold(rec);
  const uint32_t base = load(rec->list_base);
  const uint32_t cnt = load(rec->list_cnt);
  uint32_t n = *count;
  if (first < base) {
    // Below list_base the entries live only in the spill files.
    if (no_diff_lists_files != 0 || !ensure_buffer(buf, buf_size, n, words)) {
      // With memory-only lists, the entries below list_base have been shed and there is no file to
      // read them from.
      fail_fetch(buf, buf_size);
      return -1;
    }
    const int got = words == 1 ? fill_diff_list(rec, 0, *buf, first, n)
                               : fill_word_list(rec, words, *buf, first, n);
    if (got < 1 && n > 0) {
      fail_fetch(buf, buf_size);
      return -1;
    }
    // The file part may deliver fewer entries than asked and does not go on into memory. The
    // caller continues from first + *count, as fetch_diff_entries does.
    n = std::min(n, static_cast<uint32_t>(std::max(got, 0)));
  } else {
    const uint32_t at = first - base;
    // Starting exactly at the end is allowed and gives 0 entries. With base 1000 and 500 entries,
    // index 1500 succeeds and 1501 fails.
    if (at > cnt) {
      fail_fetch(buf, buf_size);
      return -1;
    }
    const uint32_t avail = cnt - at;
    const uint32_t take = to_end ? avail : std::min(n, avail);
    if (!ensure_buffer(buf, buf_size, take, words)) {
      fail_fetch(buf, buf_size);
      return -1;
    }
    if (take > 0) {
      const size_t w = static_cast<size_t>(words);
      std::memcpy(*buf, rec->diff_list + size_t{at} * w, size_t{take} * w * 4);
    }
    if (to_end) {
      // *count keeps the caller's value on this path; the end of the data is given by *last_out.
      set_outputs(*buf, take, words, first_out, last_out);
      return 0;
    }
    n = take;
  }
  *count = n;
  set_outputs(*buf, n, words, first_out, last_out);
  return 0;
}

}  // namespace

void set_list_block(uint32_t entries) {
  // A value of 0 restores the default kListBlock.
  list_block_entries.store(entries != 0 ? entries : kListBlock, std::memory_order_relaxed);
}

void* analysis_realloc(void* block, size_t bytes) {
  // A refusal looks like a failed realloc: null is returned and the old block stays valid and
  // owned by the caller.
  return qd::alloc_refused("analysis", bytes) ? nullptr : std::realloc(block, bytes);
}

namespace {
thread_local uint64_t t_slot_tag = 0;  // the analysis run's slot tag, 0 outside a run
constexpr uint64_t kSlotTagBit = uint64_t{1} << 63;  // thread tags count up from 1
}  // namespace

uint64_t this_thread_tag() {
  // The slot's tag goes before the thread's, so runs of one slot on different threads count as the
  // same appender in map_word_list.
  if (t_slot_tag != 0) return t_slot_tag;
  // Drawn once per thread at its first call. Relaxed order is enough because the numbers need only
  // differ, and the 1 added keeps 0 free.
  thread_local const uint64_t tag = g_next_tag.fetch_add(1, std::memory_order_relaxed) + 1;
  return tag;
}

// The previous tag is saved, so nested scopes restore the outer slot's tag instead of clearing it.
SlotTag::SlotTag(int slot) : saved_(t_slot_tag) {
  // Slot 2 gives 0x8000000000000002. The top bit keeps slot tags apart from thread tags, and the
  // cast through 32 bits stops a negative slot from filling the upper half.
  t_slot_tag = kSlotTagBit | static_cast<uint64_t>(static_cast<uint32_t>(slot));
}

SlotTag::~SlotTag() { t_slot_tag = saved_; }

uint32_t photon_count(const chan_list_rec* rec) { return load(rec->photon_cnt); }
uint32_t list_count(const chan_list_rec* rec) { return load(rec->list_cnt); }
uint32_t list_start(const chan_list_rec* rec) { return load(rec->list_base); }

uint64_t entry_distance(const chan_list_rec* rec, uint32_t index, uint32_t word0) {
  if (word0 != kLongDistance) return word0;
  // If the table has no entry for the index, the marker itself is returned as the distance.
  const uint32_t at = find_long(rec, index);
  return at < rec->long_dist_cnt ? rec->long_dist[at].dist : word0;
}

// add_to_distance for an entry in the spill file: read back, changed, written back; the long
// distance table covers the spilled entries too.
static int add_to_spilled_distance(chan_list_rec* rec, int words, uint32_t index, uint64_t ticks) {
  std::vector<uint32_t> entry(static_cast<size_t>(words));
  // Failing here leaves both file and table unchanged.
  if (fill_word_list(rec, words, entry.data(), index, 1) != 1) return -3;
  const uint64_t old = entry_distance(rec, index, entry[0]);
  const uint64_t dist = old + ticks;
  const bool long_dist = dist >= kLongDistance;
  // The table comes before the file, because it can fail for lack of memory while nothing has been
  // written yet.
  if (long_dist && !put_long(rec, index, dist)) return not_alloc();
  const uint32_t word0 = long_dist ? kLongDistance : static_cast<uint32_t>(dist);
  if (write_spilled_word0(rec, words, index, word0) != 0) {
    // the entry as it was
    if (entry[0] == kLongDistance)
      (void)put_long(rec, index, old);
    else if (long_dist)
      drop_long(rec, index);
    return -3;
  }
  // Removed only after the file has taken the short value; earlier, a failed write would leave a
  // marker without its distance.
  if (!long_dist) drop_long(rec, index);
  return 0;
}

int add_to_distance(chan_list_rec* rec, int words, uint32_t index, uint64_t ticks) {
  if (rec == nullptr || words < 1) return 0;
  const uint32_t base = load(rec->list_base);
  if (index < base) return add_to_spilled_distance(rec, words, index, ticks);
  // An index past the end is ignored and reported as success. The subtraction cannot wrap, since
  // smaller indices were handled above.
  if (index - base >= load(rec->list_cnt)) return 0;
  uint32_t& word0 = rec->diff_list[size_t{index - base} * static_cast<size_t>(words)];
  // The full old distance is resolved first; adding to the marker word would lose the value in the
  // table.
  const uint64_t dist = entry_distance(rec, index, word0) + ticks;
  if (dist >= kLongDistance) {
    // Recorded before word0 changes, so a failed allocation leaves the entry as it was.
    if (!put_long(rec, index, dist)) return not_alloc();
    word0 = kLongDistance;
  } else {
    drop_long(rec, index);
    word0 = static_cast<uint32_t>(dist);
  }
  return 0;
}

int append_list_entry(int mod_no, int chan, chan_list_rec* rec, int with_adc, int words, bool evt,
                      uint64_t dist, uint32_t word1, uint16_t adc) {
  if (rec == nullptr || words < 1) return -3;
  // EVT lists carry no ADC values, so with_adc has no effect for them.
  const bool adc_kept = with_adc != 0 && !evt;
  // At most two steps: a first allocation (or a wider one), then a spill of a full list.
  for (int step = 0; step < 2; ++step) {
    if (load(rec->list_cnt) < rec->list_size && !needs_block(rec, words) &&
        !(adc_kept && rec->adc_list == nullptr))
      break;
    const int r = evt ? realloc_evt_chan_lists(mod_no, chan, rec, words)
                      : realloc_chan_lists(mod_no, chan, rec, adc_kept ? 1 : 0, words);
    if (r != 0) return r;
  }
  // Still full after both steps: report it instead of writing past the end of the list.
  if (load(rec->list_cnt) >= rec->list_size) return not_alloc();
  const uint32_t cnt = load(rec->list_cnt);
  // The photon count before this entry is its global index, the key of its long distance.
  const uint32_t index = load(rec->photon_cnt);
  uint32_t word0 = static_cast<uint32_t>(dist);
  if (dist >= kLongDistance) {
    if (!put_long(rec, index, dist)) return not_alloc();
    word0 = kLongDistance;
  }
  const size_t w = static_cast<size_t>(words);
  rec->diff_list[size_t{cnt} * w] = word0;
  if (words > 1) rec->diff_list[size_t{cnt} * w + 1] = word1;
  if (adc_kept) rec->adc_list[cnt] = adc;
  // Comes last, when all words are in place. None of the lines above advances list_cnt, so an
  // early return shows readers no half-written entry.
  publish_list_entry(rec, cnt, index, this_thread_tag());
  return 0;
}

int realloc_chan_lists(int mod_no, int chan, chan_list_rec* rec, int with_adc, int words) {
  if (rec == nullptr || words < 1) return -3;
  ChannelLock hold(rec);
  // A missing ADC list also counts as a first allocation. Otherwise the list is taken to be full
  // and its content goes to the spill file.
  if (needs_block(rec, words) || (with_adc != 0 && rec->adc_list == nullptr))
    return grow_to_block(rec, words, with_adc != 0);
  return spill_lists(mod_no, chan, rec, with_adc, words);
}

int realloc_evt_chan_lists(int mod_no, int chan, chan_list_rec* rec, int words) {
  if (rec == nullptr || words < 1) return -3;
  ChannelLock hold(rec);
  if (needs_block(rec, words)) return grow_to_block(rec, words, false);
  // Without files a full list can only shed entries already read or grow; with files it is
  // spilled.
  if (no_diff_lists_files != 0) return shed_or_grow(rec, words);
  return spill_lists(mod_no, chan, rec, 0, words);
}

int copy_diff_list(chan_list_rec* rec, uint32_t first, uint32_t** buf, uint32_t* count,
                   uint32_t** first_out, uint32_t** last_out, uint32_t* buf_size) {
  return copy_words(rec, first, buf, count, first_out, last_out, buf_size, 1, false);
}

int copy_pair_list(chan_list_rec* rec, uint32_t first, uint32_t** buf, uint32_t* count,
                   uint32_t** first_out, uint32_t** last_out, uint32_t* buf_size) {
  return copy_words(rec, first, buf, count, first_out, last_out, buf_size, 2, false);
}

int map_word_list(chan_list_rec* rec, uint32_t first, uint32_t** buf, uint32_t* count,
                  uint32_t** first_out, uint32_t** last_out, uint32_t* buf_size, int words) {
  if (rec == nullptr || buf == nullptr || count == nullptr || words < 1) return -1;
  // Relaxed order is enough, as the test only asks whether the tag is the caller's own.
  const bool own =
      std::atomic_ref<uint64_t>(rec->appender).load(std::memory_order_relaxed) == this_thread_tag();
  if (own) {
    // The appender itself: nothing moves the list while it reads.
    const uint32_t base = rec->list_base;
    const uint32_t cnt = rec->list_cnt;
    if (first >= base && first - base <= cnt) {
      const size_t w = static_cast<size_t>(words);
      // Points straight into the list without lock or copy. *buf and *count are not touched, and
      // the pointers hold only until the caller's next append, which may move or shed the list.
      if (first_out != nullptr) *first_out = rec->diff_list + size_t{first - base} * w;
      if (last_out != nullptr) *last_out = cnt > 0 ? rec->diff_list + size_t{cnt} * w - 1 : nullptr;
      return 0;
    }
  }
  // Other threads get a copy. From a position in memory it runs to the end of the list; below
  // list_base the caller's *count limits it.
  return copy_words(rec, first, buf, count, first_out, last_out, buf_size, words,
                    first >= list_start(rec));
}

void lower_low_water(chan_list_rec* rec, uint32_t pos) {
  // Keeps the smallest position reported, with the unset value counting as higher than any other.
  if (rec->low_water == kLowWaterUnset || pos < rec->low_water) rec->low_water = pos;
}

void init_chan_lists(chan_list_rec* rec, int mod_no, int chan, int keep_files) {
  // The memory of the lists and of the long-distance table is kept for reuse; only counts and
  // marks are reset. No channel lock is taken, since the lock itself is discarded below, so no
  // other thread may be using the channel.
  if (rec == nullptr) return;
  if (keep_files == 0) remove_spill_files(rec);
  store(rec->list_cnt, 0);
  store(rec->list_base, 0);
  store(rec->photon_cnt, 0);
  rec->chan_no = static_cast<int16_t>(chan);
  rec->mod_no = mod_no;
  rec->new_phot = 0;
  rec->low_water = kLowWaterUnset;
  rec->long_dist_cnt = 0;
  (void)plat::threads::lock_discard(rec->lock);
  rec->lock = 0;
}

}  // namespace tpxm
