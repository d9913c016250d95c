// Decoding of the photon records of every FIFO format (48-bit, the 32-bit types, EVT normal
// and raw words) into the channel lists of a slot, with two policies on one core:
// - the analysis task's record step (analysis_record_step): display counts, image memory and
//   image traces, FIFO-overflow flags, the record limit in image mode, progress and abort;
// - the off-line analysis's record step (offline_record_step) for saved photon files: no
//   display, no overflow flag, the stop action 3 skip after every stored photon.
//
// A record's effects (stamp, overflow and gap counts, image state, list entry) are applied
// whole or not at all: when a list growth or a marker append fails, or the portion ends before
// the record, the record leaves nothing behind, so a later run that meets it again decodes it
// as if for the first time.
//
// Time distances are 64-bit and never wrap: a distance beyond 32 bits goes to the channel's
// store of long distances (channel_lists.h).
//
// Threads: one slot is decoded by one thread at a time (the slot's task, or the user-interface
// thread inline). Display counts, image counts and sav_fifo_overflow are written with relaxed
// atomic stores (one writer per count) while the display reads them with relaxed loads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

// What a record step asks of its loop.
enum class RecordStep : int8_t {
  next,        // the record is done
  end_before,  // the portion ends before this record (it is not analysed)
  end_after,   // the portion ends after this record (it counts as analysed)
  fail_slot,   // a list growth failed: the run (off-line: the slot's reading) ends with result
  fail_all,    // a marker append or (off-line, TPX image mode) a growth failed: ends at once
};

// The context of a slot's decoding. The caller sets the first block for the run; the second
// block is taken from the program's settings by record_decode_begin.
struct record_decode_ctx {
  int slot = 0;                         // analysis slot 0..7
  int module = 0;                       // module 0..3 of the channel lists
  fcs_module_state* slot_rec = nullptr; // the slot's record: raw decoding state, limit_state
  fcs_module_state* mod_rec = nullptr;  // the module's record: channels and image state
  phot_stamp* stamp = nullptr;          // the slot's stamp
  int chan_offset = 0;                  // EVT: added to the channel field (-1 normal form)
  int ref_chan = -1;                    // EVT reference channel, -1 none
  int image_kind = 1;                   // analysis task: 1, 2 MCS image; off-line: entry width
  // Off-line: the MCS-image markers are listed as the analysis task lists them (an analysis
  // that builds MCS-TA images from the lists); the analysis task always lists them.
  bool mcs_image_markers = false;
  // The analysis task's run: 1 inline (events and the progress dialog), 0 a pool run (neither),
  // -1 taken from the slot's analysis_pending (0: inline).
  int inline_run = -1;
  // The portion, for the analysis task's progress: records of the portion and records done.
  uint32_t rec_count = 0;
  uint32_t rec_index = 0;

  // Results.
  int last_chan = -1;         // channel of the latest record that carried one
  int result = 0;             // the failure code after fail_slot or fail_all
  uint32_t progress_cnt = 0;  // photons since the last progress action

  // Taken from the settings at the start of a portion.
  int16_t fifo_type = 0;
  bool image = false;          // FIFO image mode
  bool evt = false;            // an EVT module
  bool display = false;        // decay counts into the display buffer
  bool evt_display = false;    // EVT photon counts into the display buffer
  bool image_step = false;     // counts into the image memory
  bool mcsta = false;          // the MCS-TA block records markers
  bool pixel_clock = false;    // pixel positions from pixel markers or clocks
  bool autosave = false;
  bool fifo_mode = false;
  bool dither = false;
  bool memory_only = false;    // no_diff_lists_files
  bool img_traces = false;     // image traces receive the photons
  bool raw_switch = false;
  uint32_t ov_base = 0;
  int rchan = 0;               // channel records of a slot (max_fifo_rchan)
  uint32_t* disp = nullptr;    // display buffer of the module, null none
  size_t disp_words = 0;
  uint32_t disp_block = 0;     // block_length + 2
  uint16_t* img = nullptr;     // image memory of the module, null none
  size_t img_words = 0;
  int64_t img_x = 0, img_y = 0, max_imgx = 0, frame_length = 0, block_length = 0;
  int64_t rout_mask = 0;
  int frame_clk = -1, line_clk = -1;
  uint32_t progress_limit = 0;
  uint64_t thread_tag = 0;
  shared_count<int32_t>* gap_counted = nullptr;  // the gap count the current record raised
};

// Takes the settings and the calling thread into `c` and clears last_chan and progress_cnt;
// called at the start of every portion.
void record_decode_begin(record_decode_ctx* c);

// The analysis task's step on the record at `rec` (after record_decode_begin; a 48-bit
// record is read as one 8-byte load, so a tail pad of one record must follow the buffer).
// fail_slot and fail_all end the run with `result`.
RecordStep analysis_record_step(record_decode_ctx* c, const uint16_t* rec);

// The analysis task's record loop over `n` records from word `offset` of the photon buffer
// `buf` of `buf_words` 16-bit words (a whole number of records, a tail pad of one record
// behind them); the read wraps to the buffer's start at its end. Returns the records that
// count as analysed; *step says why the loop ended (next: all n done).
uint32_t analysis_decode_portion(record_decode_ctx* c, const uint16_t* buf, size_t buf_words,
                                 size_t offset, uint32_t n, RecordStep* step);

// How the analysis task's loops over TPX records outside image mode take runs of plain photon
// records (no INVALID, MTOV or GAP flag) through a photon step that keeps the slot's settings
// in registers: 0 never (record by record), 1 with 32-bit runs found four records per SSE2
// compare, 2 eight per AVX2 compare (48-bit records are tested one by one at 1 and 2). The
// default is the widest the processor has; a level it lacks becomes the widest it has.
// Returns the level in force. The results are the same at every level.
int set_record_decode_simd(int level);
// Back to the default level.
void record_decode_reset();

// The analysis task's TDC offset step on channel `ch` of c->mod_rec (once, into the first entry
// of a list that holds photons and was never spilled), with c->dither as the task's settings
// give it. 0, or -3 when the table of long distances cannot grow.
int record_decode_tdc_offset(record_decode_ctx* c, int ch);

// The off-line analysis's step on the record at byte *pos of the portion `buf` of `size`
// bytes (after record_decode_begin); *pos advances by the record's size (4 or 6 bytes) unless
// the step fails. fail_slot: the slot's reading ends with `result`; fail_all: the whole
// analysis ends; end_after: the rest of the portion is skipped (stop action 3).
RecordStep offline_record_step(record_decode_ctx* c, const uint8_t* buf, size_t size,
                               size_t* pos);

// The off-line record loop over the whole records of `buf` from *pos (record_decode_begin
// first); stops at the first step that is not `next` (after the record for end_after) and
// returns it, else next.
RecordStep offline_decode_portion(record_decode_ctx* c, const uint8_t* buf, size_t size,
                                  size_t* pos);

// Photon distance from stamp `b` to the newer stamp `a` in ticks: -1 when a's overflow count
// is below b's; 64-bit throughout.
inline int64_t stamp_distance(const phot_stamp& a, const phot_stamp& b, uint32_t ov_base) {
  if (a.ovfl_cnt == b.ovfl_cnt) return int64_t{a.mtime} - int64_t{b.mtime};
  if (a.ovfl_cnt < b.ovfl_cnt) return -1;
  return static_cast<int64_t>((a.ovfl_cnt - b.ovfl_cnt - 1) * ov_base) +
         (int64_t{ov_base} - int64_t{b.mtime}) + int64_t{a.mtime};
}

// Line time from the line start `b` to stamp `a`: a 32-bit unsigned value (a stamp before the
// line start gives a large one), -1 when a's overflow count is below b's.
inline int64_t line_time(const phot_stamp& a, const phot_stamp& b, uint32_t ov_base) {
  if (a.ovfl_cnt == b.ovfl_cnt) return int64_t{uint32_t(a.mtime - b.mtime)};
  if (a.ovfl_cnt < b.ovfl_cnt) return -1;
  return int64_t{uint32_t((a.ovfl_cnt - b.ovfl_cnt) * ov_base + a.mtime - b.mtime)};
}

}  // namespace tpxm
