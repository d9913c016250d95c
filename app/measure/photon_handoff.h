// The hand-off of photon portions to the analysis tasks in the FIFO modes: per module index
// (0..3 the modules, 4..7 the second TDC of the EVT module in slot index - 4) the new records
// of the photon buffer are counted straight into the decay curves, handed to the index's task on
// the thread pool, or analysed inline on the calling thread; the bookkeeping reset before a
// FIFO run; the diagnostic logs.
//
// The functions run on the user-interface thread and never wait for a task. The busy flags,
// the task words and the record counters of FCSmod are shared with the tasks without a lock:
// they are atomics, and a task is scheduled only while its index's busy flag is 0.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "app/measure/meas_codes.h"

namespace tpxm {

inline constexpr int kHandoffIndices = 8;

// 0 idle; 1 a task is scheduled or has started; 2 decoding is done and the calculators run.
extern std::array<std::atomic<int>, kHandoffIndices> AnalyzeThreadBusy;
// A cross-correlation between modules works on the index's channel lists.
extern std::array<std::atomic<int>, kHandoffIndices> CrossFCSBusy;
// The index's analysis state is being prepared again (init_fcs_tables): no run is started.
extern std::array<std::atomic<int>, kHandoffIndices> analysis_hold;
// The kind of the index's analysis run: the index itself for a pool run, -1 an inline run up
// to rec_read, -2 an inline run up to rec_buf_start.
extern std::array<std::atomic<int>, kHandoffIndices> Cmt_mod_no;
extern char CmtErrMsg[256];  // text of the last thread-pool error

// Replay of a recorded run: the handle of the replayed function log (0 none) and its record
// last read, whose first 32-bit word is the record kind (0 consumed).
struct replay_log_record {
  uint32_t kind;
  uint32_t data[3];
};
extern std::array<int, kHandoffIndices> replay_log_file;
extern std::array<replay_log_record, kHandoffIndices> replay_log_rec;
// Per module: its replayed photon files are exhausted (read by the analysis).
extern std::array<int16_t, kModuleSlots> replay_finished;

// The diagnostic logs: paths (made on first use and kept) and handles (0 when not open).
extern std::array<std::string, kHandoffIndices> phot_log_name, func_log_name;
extern std::array<int, kHandoffIndices> phot_log_file, func_log_file;

// Records of an index still unanalysed above which the analysis of the photons left after a
// stop shows a progress dialog.
inline constexpr uint64_t kProgressRecords = 100000;

// Hands the `records` new records that the read-out put into index idx's photon buffer at word
// phot_buf_cnt[idx] (that count is advanced after the call) to the analysis; records 0 drives
// the analysis of records already in the buffer. Returns 0; -1 while the index's previous pool
// task has not finished (or its state cannot be had) or when decay counting finds no decay
// trace of the module; otherwise the non-zero result of an inline run (-3 an analysis error).
int schedule_analysis(int idx, int records);

// Counts `records` records at word phot_buf_cnt[idx] of index idx's photon buffer into the
// FIFO decay curves of its module. Records whose count would fall outside the curves are
// skipped. Overflow marks of EVT streams raise sav_fifo_overflow and the index's gap_cnt.
// 0, or -1 without an active decay trace of the module (nothing counted).
int count_decay_direct(int idx, int records);

// Before a FIFO run: waits for every index's task to end and releases its id, then clears the
// run's read-out, file and analysis bookkeeping. Buffers and file handles are left alone.
void reset_fifo_state();

// Creates the diagnostic logs "<data dir>phot_log<i>.tpx" and "<data dir>func<i>.log" of every
// active module's index (and its second-TDC index on EVT modules), replacing old ones; a log
// that cannot be created keeps handle 0.
void open_log_files();

// Back to the state after load (tests): every task waited for, every log closed.
void photon_handoff_reset();

}  // namespace tpxm
