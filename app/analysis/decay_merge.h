// A batch of the TCSPC decay walk as a vector merge of photon times against reference times
// (AVX2). With c the current reference event, a photon at p that lies on no reference event
// ends up timed to the first event at or after it whatever c was, so every photon's event is
// found independently: photons in blocks of eight are placed in a window of eight reference
// times, and from one block to the next only the window's start is carried, in four chains
// that run interleaved over quarters of the batch. Periods, offsets and the counted photons
// follow in a second pass without any carried value. A photon exactly on an event may instead
// take the one after it (when that event is already the current one); those few photons are
// walked again one by one, correcting their counts, until the walk agrees with the merge again.
//
// The multiscaler's batches find each photon's sweep the same way, among the batch's sweep
// starts (the last one at or before the photon); sweeps follow from the reference events alone.
//
// The counted offsets go into kMergeSubHists sub-histograms, so consecutive counts of one bin do
// not wait on each other; the caller adds them into its curve.
#pragma once

#include <cstdint>
#include <vector>

#include "app/analysis/tick_divider.h"

namespace tpxm {

inline constexpr uint32_t kMergePhotons = 2048;  // photons of a batch
inline constexpr uint32_t kMergeSubHists = 4;
inline constexpr uint32_t kMergeMaxBins = 4096;  // curves up to this many bins
inline constexpr uint32_t kMergeSentinels = 16;  // INT32_MAX words after the event times

// The work arrays of a batch (kept by the caller between batches).
struct MergeScratch {
  std::vector<int32_t> ph;    // photon times after the last photon walked
  std::vector<int32_t> ref;   // the current reference event and the ones after it
  std::vector<int32_t> next;  // from word 8 on, per photon: time of the first event at or after it
  std::vector<int32_t> index;  // and its index
  std::vector<uint32_t> off;  // counted offsets, packed
  std::vector<uint8_t> ties;  // per block of 8 photons: those with an event at their time
  uint32_t packed = 0;        // counted offsets
  uint32_t nref = 0;
  uint32_t ref_cap = 0;  // reference times the batch may take
};

// One batch: kMergePhotons photon distances against the reference distances after the current
// event.
struct TcspcMergeIn {
  const uint32_t* e;
  const uint32_t* r;
  uint32_t refs;      // distances r holds
  int64_t d;          // time of the current reference event after the last photon walked
  int64_t ref_extra;  // added to the first distance of r
  int64_t rt;         // TAC range in ticks
  uint32_t multi;     // 1: every photon of a period is counted
  uint64_t counted_below;  // offsets rt - d below this are counted (bins * bin width at most)
};

struct TcspcMergeOut {
  int64_t d;           // time of the current event after the batch's last photon
  uint32_t refs_used;  // distances of r consumed
  bool last_start;     // the batch's last photon started a period
  uint32_t starts;     // photons that started a period
};

// True when this processor runs the merge (AVX2, BMI2 and POPCNT).
bool decay_merge_available();

// The stages of tcspc_merge_batch, one after the other (the benchmark times them apart).
// Photon and reference times; false when the batch does not fit the merge (a long or large
// distance, two events at one time, too many events, the references run out).
bool tcspc_merge_times(const TcspcMergeIn& in, MergeScratch* s);
// The merge, the offsets and their packing; the starts.
uint32_t tcspc_merge_rank(const TcspcMergeIn& in, MergeScratch* s, uint32_t* last_ref);
// Counts the packed offsets into the sub-histograms (kMergeSubHists of `stride` words).
void merge_count(const MergeScratch& s, const TickDivider& div, uint32_t* sub, uint32_t stride);
// Walks the photons on reference events again and corrects the sub-histograms; fills *out.
void tcspc_merge_fix(const TcspcMergeIn& in, const MergeScratch& s, const TickDivider& div,
                     uint32_t last_ref, uint32_t starts, uint32_t* sub, TcspcMergeOut* out);

// The whole batch into the sub-histograms; false (nothing counted) when it does not fit.
bool tcspc_merge_batch(const TcspcMergeIn& in, const TickDivider& div, MergeScratch* s,
                       uint32_t* sub, uint32_t stride, TcspcMergeOut* out);

// A multiscaler batch: kMergePhotons photons from the current one, photon 0 at time a after
// the current sweep start and photon k e[k] after photon k - 1, against the reference
// distances after the event of that start. Sweeps start at the current event and at every
// event at least rt after the previous start; photons are counted when their offset since
// their sweep's start lies below counted_below. The batch ends at the last sweep start its
// photons reach, with the first photon of that sweep current.
struct MscMergeIn {
  const uint32_t* e;
  const uint32_t* r;
  uint32_t refs;  // distances r holds
  int64_t a;
  int64_t rt;
  uint64_t counted_below;
};

struct MscMergeOut {
  uint32_t photons;    // photons walked
  uint32_t refs_used;  // distances of r up to the event of the last sweep start
  int64_t a;           // time of the next photon after that start
  uint32_t sweeps;     // sweeps started
};

// The whole multiscaler batch into the sub-histograms; false (nothing counted) when it does not
// fit the merge.
bool msc_merge_batch(const MscMergeIn& in, const TickDivider& div, MergeScratch* s,
                     uint32_t* sub, uint32_t stride, MscMergeOut* out);

}  // namespace tpxm
