// The analysis state of a module before photons are analysed into histograms: the time base of
// its slots, the FCS correlation tables, the image-scan timing, the MCS-TA, multi-image and EVT
// decay geometry, and the histograms, counters and spill files of the chosen kinds in the
// channel records. Runs on the user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tpxm {

// Histogram kinds of init_fcs_tables and of a slot's calc_flags.
inline constexpr int kKindEvtDecay = 1;
inline constexpr int kKindFcs = 2;
inline constexpr int kKindFida = 4;
inline constexpr int kKindFilda = 8;
inline constexpr int kKindMcs = 16;
inline constexpr int kKindFcsImage = 32;
inline constexpr int kKindMcsta = 64;   // MCS-TA and multi-image; kKindMcsta2 selects them too
inline constexpr int kKindMcsta2 = 128;
inline constexpr int kKindsAll = 255;   // the full initialisation at the start of a run

// Prepares slot `module` (0..3), and slot module + 4 of an EVT module, for the analysis with
// macro-time clock `clock` (in 0.1 ns for TPX modules, 1 fs for EVT modules). `kinds` 255 starts
// a run: the run counters, portions, channel lists and spill files (kept while
// conv_and_load_fcs is set) are reset and every enabled kind is marked in calc_flags; any other
// value prepares again the kinds whose bits it holds, keeping the run's lists. The FCS longest
// correlation time in HSTpar is limited to [min_cortime, max_cortime] and written back.
//
// The module's analysis tasks are held off (analysis_hold) and waited for first, so that no
// task reads a buffer that is reallocated or a lock that is discarded. A call made on the thread
// of an inline run of one of the module's slots (from the events that run processes) is held
// until that run has ended and then carried out once, with the kinds of every call held and the
// last clock. A buffer that cannot be had is reported ("NOT_ALLOC" with its name) and its kind
// stays out of calc_flags.
void init_fcs_tables(int module, uint32_t clock, int kinds);

// While alive, the analysis runs of module `module`'s slots (module and module + 4) are held off
// from scheduling (analysis_hold), and those scheduled or running when it was made have ended;
// with `until_idle` also until the slots' busy flags (AnalyzeThreadBusy) are 0. Holds nest: each gives the slots back as it found them. An inline run under way on the
// calling thread cannot be waited for (callers check inline_run_under_way first).
class AnalysisHold {
 public:
  explicit AnalysisHold(int module, bool until_idle = false);
  ~AnalysisHold();
  AnalysisHold(const AnalysisHold&) = delete;
  AnalysisHold& operator=(const AnalysisHold&) = delete;

 private:
  std::array<size_t, 2> slots() const;
  int module_;
  std::array<int, 2> saved_{};
};

// Carries out the initialisation held for `module` on this thread, if any (the analysis task
// calls it when the module's inline runs have ended).
void run_held_fcs_tables(int module);

}  // namespace tpxm
