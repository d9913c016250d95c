// Helpers shared by the readers and writers of the data behind a 3D trace: the width of a
// count, a block's counts read through the page-memory accessors, the EVT input mapping of the
// routing-X windows, and the simulation's synthetic curves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/display/trace3d.h"

namespace tpxm::data3d {

// 16-bit words of one count: two on EVT modules (low word first), one in the MCS images.
int count_width(bool mcs);

// The count at index i of words laid out `width` words per count.
inline uint32_t count_at(const uint16_t* words, int width, size_t i) {
  return width == 2 ? uint32_t{words[2 * i]} | uint32_t{words[2 * i + 1]} << 16 : words[i];
}
inline void put_count(uint16_t* words, int width, size_t i, uint32_t v) {
  if (width == 2) {
    words[2 * i] = static_cast<uint16_t>(v);
    words[2 * i + 1] = static_cast<uint16_t>(v >> 16);
  } else {
    words[i] = static_cast<uint16_t>(v);
  }
}

// The counts of points from .. to of one block, read through read_data_block into a buffer of
// its own. A library error is reported once per read; a failed read leaves no counts.
class BlockCounts {
 public:
  // True when the counts were read; false (nothing held) when the read failed or the buffer
  // could not be had.
  bool read(int16_t module, int32_t block, int32_t group, int32_t page, int32_t from, int32_t to,
            bool mcs);
  uint32_t at(int32_t point) const { return count_at(words_.data(), width_, static_cast<size_t>(point)); }
  // The sum of points from .. to (read before).
  uint64_t sum(int32_t from, int32_t to) const;

 private:
  std::vector<uint16_t> words_;
  int width_ = 1;
  bool held_ = false;  // the last read succeeded
};

// The MCS images are read for a trace whose mcs_source is above 0.
inline bool mcs_of(const trace3d& t) { return t.mcs_source > 0; }

// Simulated data stand in for module memory: no hardware, no data loaded from a file.
bool simulating();
// The generated flag of a block of the module (the block modulo total_block); false without
// bookkeeping.
bool block_generated(int16_t module, int64_t block);
void mark_generated(int16_t module, int64_t block);

// The routing-X indices of window w: with EVT inputs mapped (EVT module, `map_evt`) each index
// becomes its frame channel and indices without one are left out.
std::vector<int32_t> routing_x(const trace3d_window& w, bool map_evt);
// The EVT mapping applies to sources 0 to 2 in image mode.
bool maps_evt(const trace3d& t);

// The row offset of the drifting spot of the simulation for curve or row j.
int32_t sim_offset(const trace3d& t, int32_t j);
// The synthetic count of channel ch (already shifted by the caller) of a curve of `res`
// channels at offset d, for module m: 65535 x exp(-((m + 1) d^2 / 512 + (ch - res/2)^2 / 1536))
// folded into 1..65535.
uint16_t sim_count(int16_t module, int32_t d, int64_t ch, int64_t res);

// Channels of a trace's curves: adc_res, 0 standing for 65536.
inline int64_t trace_res(const trace3d& t) { return t.adc_res == 0 ? 65536 : static_cast<uint16_t>(t.adc_res); }

// Generates the whole simulated curve of row `row` (channels 0 .. res - 1, each repeated
// block_length / res times), stores it as measured data into the block generated_block names
// (or the first MCS image of an MCS trace in a 3D mode) and marks that block generated.
// `shift` is added to the channel in the formula. `values` receives the res channel values.
// False when the curve could not be stored (nothing marked).
bool generate_curve(const trace3d& t, int16_t module, int32_t row, int shift,
                    std::vector<uint16_t>& values);

// One curve of memory as the accessors take it: its block (curve in page or pixel), routing
// group and page.
struct CurveRef {
  int32_t block, group, page;
};
inline int64_t width_of(const trace3d_window& w) { return int64_t{w.last} - w.first + 1; }

// The curves whose points are summed into row `row` of a trace of source 0, 1 or 3 on page
// `page` (source 3: page + row): every position of the trace's windows (`several`), else the
// first of each window, which is the row's one curve. Blocks are counted from the page.
std::vector<CurveRef> row_curves(const trace3d& t, int32_t row, int32_t page, bool several);
// The curves of point p of row `row` of a trace of source 2 (image rows): one per routing
// position of the trace's windows (`several`, else the first), each summed over the channel
// window.
std::vector<CurveRef> point_curves(const trace3d& t, int32_t row, int32_t p, int32_t page, bool several);
// The channel window of a source-2 trace: win_c in image mode, else win_a.
inline const trace3d_window& channel_window(const trace3d& t, bool image) { return image ? t.win_c : t.win_a; }

}  // namespace tpxm::data3d
