// The measurement state machine: set_status enters a status code with its entry actions (stop
// and final saves, restart of paused modules, intermediate display, the step advance after an
// interrupted step), and the run state those entries and the status polling share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/measure/meas_codes.h"
#include "app/measure/fifo_run_state.h"
#include "app/shell/command_line.h"
#include "common/file_class.h"

namespace tpxm {

// Run state. Per slot: > 0 while the module's collection is paused (interrupt key or an
// intermediate display).
extern std::array<int16_t, kModuleSlots> collection_paused;
extern int32_t fill_mem;    // 1: the module memory is cleared at the next start
extern int32_t incr_page;   // 1: the next step measures into the next page
// was_measure, fifo_set_saved, fifo_stop_action: app/measure/fifo_run_state.h
extern int32_t stop_info_stored;  // 1: the stop info of the current description is written
extern int32_t display_after_each_step;  // 1: the data are shown after every step
// Times of the run in seconds: start of the collection (QDTimer), time since then, and the
// times of the last display and refresh.
extern float rtime, stime, dtime, old_time;
// Per slot the first time window's curves of a time-interval run (max_curve x block_length
// points), and one time-interval/3D block. (Per slot and curve whether its simulated 3D curve
// exists: m_curve3D_generated, app/datafiles/block_bookkeeping.h.)
extern std::array<std::vector<uint16_t>, kModuleSlots> page_buf;
extern std::vector<uint16_t> data3d;
// The automatic-save data file of the run.
extern qd::file_class spec_file;
// Lock handle of the EVT analysis, 0 none.
extern int evt_thread_lock;
// FIFO runs: the histogram descriptions were updated.
extern int16_t FCSInfo_updated;
// FIFO logs asked for on the command line, photons replayed from files; per module index the
// two log files and the photon input file (descriptors, > 0 while open).
// log_fifo, phot_from_file: app/shell/command_line.h
extern std::array<std::array<int, 2>, 8> fifo_log_file;
extern std::array<int, 8> phot_input_file;
// Decay traces of the curve windows that are shown.
extern int32_t no_of_active_traces;

inline constexpr int kDecayTraces = 8;
// Seconds the stop waits for the analysis tasks of the run before it discards their lock.
inline constexpr double kAnalysisEndWait = 5.0;

// Discards the EVT analysis lock once every analysis task of the run has ended (waiting up to
// kAnalysisEndWait); the lock is kept when a task still runs after the wait.
void discard_evt_lock();

// Enters status `code` with its entry actions. 1 when they were carried out; 0 when they
// failed (600: a paused module could not be restarted; 200: the start or continuation failed)
// or the code has none (900, 910 and unknown codes leave system_status as it was). A failed
// 200 in flow mode closes the flow files.
int16_t set_status(int16_t code);

// Back to the start values (buffers freed, no lock, no files).
void state_machine_reset();

}  // namespace tpxm
