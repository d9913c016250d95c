// The diagnostic log of the FIFO read-out and the replay of a recorded run.
//
// With log_fifo set every read of an index is appended to its photon log (after the run's
// header record and, on EVT modules, its start-offset record) and described by a 16-byte
// record in its function log: kind 1 (a read), the words read, the records read so far by the
// first and by the second TDC of the module, all little-endian 32-bit; the analysis adds its
// own marker records (kinds 2 and more). With phot_from_file set the read-out takes its photons
// from the recorded files (phot_fname, log_fname) in the recorded portions, holding back while
// an analysis marker is pending. Recorded files are outside input: every read is bounded, and a
// short or damaged file ends its index. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tpxm {

inline constexpr int kReplayIndices = 8;

// The replayed photon file of each index (handle, 0 when closed).
extern std::array<int, kReplayIndices> replay_phot_file;
// Recorded words gathered from the function log beyond the free room of the photon buffer;
// they are read in the next calls.
extern std::array<uint32_t, kReplayIndices> replay_carry;

// Largest request of a replayed read while the analysis runs.
inline constexpr uint32_t kReplayMaxWords = 100002;

// One read-out turn of index idx (module m) in replay, for a request above 0 words.
struct ReplayTurn {
  int idx;
  int m;
  bool first;              // the index's first read of the run
  bool first_module_turn;  // the first active module's turn of this call
  uint32_t to_read;        // in: the free words requested; out: the words read
  int final_portion;       // set when the file has ended
  bool allowed;            // cleared when the read is held back by a pending marker
};

// At the index's first read: opens the recorded files of the index. False when there is no
// photon file to replay: the index is then empty (its first-read flag cleared by the caller).
bool replay_open(ReplayTurn* t);

// Reads the next recorded portion into the buffer at phot_buf_cnt. Returns 0 (t->to_read the
// words read, whole records), never a negative value: a failed read ends the file.
int replay_read(ReplayTurn* t);

// At the index's first read, after replay_read: the file's own header record (and EVT start
// record) at the buffer position become the index's header, counted as read, analysed and
// done, and stepped over (t->to_read reduced). Returns the clock for the channel tables.
uint32_t replay_first_read(ReplayTurn* t);

// Phase 2 of the read-out: replay_finished of module m once its photon files are closed.
void replay_mark_finished(int m);

// Log of one read of index idx (module m): `words` words at the buffer position phot_buf_cnt,
// `first` the index's first read of the run.
void log_fifo_read(int idx, int m, bool first, uint32_t words);

// Back to the state after load (tests): every replay file closed, carries cleared.
void fifo_replay_reset();

}  // namespace tpxm
