// The photon lists of a routing channel: a difference list of W-word entries (word 0 the
// distance in clock ticks to the channel's previous photon; word 1, with W = 2, line << 16 |
// pixel) and, where the appender keeps it, a parallel list of 16-bit micro times. Entries are
// addressed by their global index since the run's start. Full lists are written to spill files
// (spill_files.h) and refilled from index 0; in memory-only mode EVT lists discard what every
// calculator has read, or grow.
//
// Distances never wrap: a distance of 0xFFFFFFFF ticks or more is stored as the escape word
// 0xFFFFFFFF and its full value is kept in the channel's table of long distances. Every walk
// sums distances in 64 bits through entry_distance.
//
// Threads: the slot's task (or the user-interface thread when it runs inline) appends; readers
// are the calculators. photon_cnt, list_cnt and list_base are published with release after the
// entry is written; readers on other threads load them with acquire. Every growth, spill or
// discard holds the channel's lock where one exists, and so do the copying fetches, so a
// reader on another thread never copies a list that is being moved or rewritten.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

inline constexpr uint32_t kListBlock = 2500000;          // entries of a full list
inline constexpr uint32_t kEvtListGrowth = 250000;       // growth of a memory-only EVT list
inline constexpr uint32_t kLongDistance = 0xFFFFFFFFu;   // the escape of a long distance
inline constexpr uint32_t kLowWaterUnset = 0xFFFFFFFFu;  // no calculator recorded a position
inline constexpr uint32_t kMaxStalls = 50;  // growth requests before an unread list is dropped

// Entries of a full list as growth uses them: kListBlock unless a test lowers it, so that small
// streams fill their lists and grow or spill. set_list_block(0) restores kListBlock.
inline std::atomic<uint32_t> list_block_entries{kListBlock};
inline uint32_t list_block() { return list_block_entries.load(std::memory_order_relaxed); }
void set_list_block(uint32_t entries);
// Entries of a full list of `rec`: its block_cap when set and smaller, else list_block().
inline uint32_t rec_list_block(const chan_list_rec* rec) {
  const uint32_t b = list_block();
  return rec->block_cap != 0 && rec->block_cap < b ? rec->block_cap : b;
}

// One distance too long for a list word: the entry's global index and its value in ticks.
struct long_dist_rec {
  uint32_t index;
  uint64_t dist;
};

// Acquire loads of the published counters.
uint32_t photon_count(const chan_list_rec* rec);
uint32_t list_count(const chan_list_rec* rec);
uint32_t list_start(const chan_list_rec* rec);

// The distance in ticks of the entry of global index `index` whose word 0 is `word0`.
uint64_t entry_distance(const chan_list_rec* rec, uint32_t index, uint32_t word0);
// Adds `ticks` (modulo 2^64: a negative step as its two's complement) to the distance of the
// entry of global index `index`, keeping the escape rule: the TDC-offset step on a channel's
// first entry. An entry already spilled is rewritten in the spill file. 0 (an entry beyond the
// list is left alone), or -3 after "NOT_ALLOC" when the table of long distances cannot grow, or
// when a spilled entry cannot be read or written (the entry is then unchanged).
int add_to_distance(chan_list_rec* rec, int words, uint32_t index, uint64_t ticks);

// Appends one photon: grows or spills the lists when they are full (realloc_chan_lists, or
// realloc_evt_chan_lists with `evt`), stores the distance (escaped when long), word 1 (W = 2)
// and the micro time (with_adc), and publishes the new counts. 0, or the growth's -3 (nothing
// appended). A list allocated for fewer words per entry is reallocated first.
int append_list_entry(int mod_no, int chan, chan_list_rec* rec, int with_adc, int words, bool evt,
                      uint64_t dist, uint32_t word1, uint16_t adc);

// Publishes entry `cnt` of the memory list (global index `index`) as appended by `tag`.
inline void publish_list_entry(chan_list_rec* rec, uint32_t cnt, uint32_t index, uint64_t tag) {
  std::atomic_ref<uint64_t>(rec->appender).store(tag, std::memory_order_relaxed);
  std::atomic_ref<uint32_t>(rec->list_cnt).store(cnt + 1, std::memory_order_release);
  std::atomic_ref<uint32_t>(rec->photon_cnt).store(index + 1, std::memory_order_release);
}

// The appender's fast path for lists without micro times: appends as append_list_entry does
// when the list has room as it stands (no allocation, growth or spill) and the distance needs
// no escape; `tag` is this_thread_tag() of the caller. False, with nothing changed, when
// append_list_entry must do it.
inline bool append_in_room(chan_list_rec* rec, int words, uint64_t dist, uint32_t word1,
                           uint64_t tag) {
  const uint32_t cnt = rec->list_cnt;  // the appender's own count
  if (cnt >= rec->list_size || rec->list_size < rec_list_block(rec) ||
      rec->list_words < static_cast<uint32_t>(words) || words < 1 || dist >= kLongDistance)
    return false;
  const size_t at = size_t{cnt} * static_cast<size_t>(words);
  rec->diff_list[at] = static_cast<uint32_t>(dist);
  if (words > 1) rec->diff_list[at + 1] = word1;
  publish_list_entry(rec, cnt, rec->photon_cnt, tag);
  return true;
}

// Growth of full lists: the first call allocates rec_list_block() entries (with_adc: the micro-time
// list too); later calls write the lists to the spill files and empty them. 0, or -3 after
// "NOT_ALLOC" ("realloc_chan_lists") or a spill failure (spill_files.h); the lists keep their
// content on failure.
int realloc_chan_lists(int mod_no, int chan, chan_list_rec* rec, int with_adc, int words);
// The same for EVT lists (no micro times). In memory-only mode (no_diff_lists_files) the part
// below low_water is discarded when it lies in memory; a list no calculator reads
// (low_water unset) is emptied after more than kMaxStalls requests; otherwise the list grows by
// kEvtListGrowth entries. 0 or -3.
int realloc_evt_chan_lists(int mod_no, int chan, chan_list_rec* rec, int words);

// Fetches `*count` one-word entries from global index `first` (first + *count <= photon_cnt)
// into the caller's buffer *buf of *buf_size entries (allocated or enlarged as needed; the
// caller frees it). Entries below list_base come from the spill file, the rest from memory.
// On return *count holds the entries delivered, *first_out (when given) the buffer's start and
// *last_out the last word delivered (null for none). 0, or -1 (no spill file, short read, a
// range below list_base in memory-only mode, no buffer): *buf is then freed and null.
int copy_diff_list(chan_list_rec* rec, uint32_t first, uint32_t** buf, uint32_t* count,
                   uint32_t** first_out, uint32_t** last_out, uint32_t* buf_size);
// The same for two-word entries (*buf_size in entries of two words).
int copy_pair_list(chan_list_rec* rec, uint32_t first, uint32_t** buf, uint32_t* count,
                   uint32_t** first_out, uint32_t** last_out, uint32_t* buf_size);
// Entries of `words` words from `first`. To the list's own appender thread a range in memory
// is handed out by pointer (*first_out at entry `first`, *last_out at the last word of the
// memory list, *count unchanged); another thread gets the same entries copied into *buf under
// the channel's lock. A range below list_base is read from the spill file into *buf (*count
// reduced to the entries delivered). 0 or -1 as copy_diff_list.
int map_word_list(chan_list_rec* rec, uint32_t first, uint32_t** buf, uint32_t* count,
                  uint32_t** first_out, uint32_t** last_out, uint32_t* buf_size, int words);

// Memory-only bookkeeping of a calculator: lowers low_water to `pos` (an unset one is
// replaced).
void lower_low_water(chan_list_rec* rec, uint32_t pos);

// The list part of a slot's initialisation for a run: empty lists (the memory blocks are
// kept), the spill files emptied and removed unless `keep_files` (their names kept for reuse),
// photon_cnt 0, chan_no, mod_no, new_phot 0, low_water unset, the table of long distances
// emptied and the channel's lock discarded. stall_cnt and low_water_seen are left alone.
void init_chan_lists(chan_list_rec* rec, int mod_no, int chan, int keep_files);

// The allocator of the lists, the tables of long distances and the portion arrays
// (realloc-like), through the allocation seam as "analysis".
void* analysis_realloc(void* block, size_t bytes);

// A tag of the calling thread, unique for the life of the process (never 0); during an
// analysis run (SlotTag) the tag of the run's slot instead.
uint64_t this_thread_tag();

// While alive, this_thread_tag() on this thread gives the tag of analysis slot `slot`: a
// channel's appender is then its slot, whichever pool thread runs the slot (runs of one slot
// never overlap), and a slot's run never takes another slot's list as its own.
class SlotTag {
 public:
  explicit SlotTag(int slot);
  ~SlotTag();
  SlotTag(const SlotTag&) = delete;
  SlotTag& operator=(const SlotTag&) = delete;

 private:
  uint64_t saved_;
};

}  // namespace tpxm
