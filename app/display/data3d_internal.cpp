// The helpers of the 3D data readers and writers.
#include "app/display/data3d_internal.h"

#include <algorithm>
#include <cmath>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/curve3d.h"
#include "app/measure/meas_layout.h"
#include "app/measure/memory_config.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/measure/page_memory.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "common/alloc.h"

namespace tpxm::data3d {

namespace {
constexpr int16_t kNothingRead = -1;  // read_data_block: no copy, buffer or module to read from

bool module_ok(int16_t module) { return module >= 0 && module < kModuleSlots; }

// The generated flag of `block`, or null without bookkeeping.
uint8_t* generated_flag(int16_t module, int64_t block) {
  // The total_block test must come first, because the block number is reduced modulo total_block
  // below and a zero there would divide by zero.
  if (!module_ok(module) || total_block <= 0) return nullptr;
  auto& flags = m_curve3D_generated[static_cast<size_t>(module)];
  // Adding total_block before the second modulo brings negative block numbers into range: with
  // total_block 8, block -3 gives -3, then 5, and block 13 also gives 5.
  const int64_t b = ((block % total_block) + total_block) % total_block;
  return b < static_cast<int64_t>(flags.size()) ? &flags[static_cast<size_t>(b)] : nullptr;
}
}  // namespace

int count_width(bool mcs) { return !mcs && evt_module != 0 ? 2 : 1; }

bool BlockCounts::read(int16_t module, int32_t block, int32_t group, int32_t page, int32_t from,
                       int32_t to, bool mcs) {
  // Cleared before the first early return, so whatever makes this read fail, sum gives 0 instead
  // of adding up counts left from an earlier read.
  held_ = false;
  if (from < 0 || to < from) return false;
  width_ = count_width(mcs);
  // the buffer grows to the largest range read and is kept for the next reads
  const size_t need = (static_cast<size_t>(to) + 1) * static_cast<size_t>(width_);
  if (words_.size() < need && !qd::try_resize(words_, need, "block_data")) return false;
  const int16_t rc = read_data_block(module, block, group, page, from, to, words_.data(), mcs ? 1 : 0);
  if (rc < 0) {
    // Having nothing to read from is an ordinary outcome and stays silent; other negative codes go
    // to manage_tpx_error.
    if (rc != kNothingRead) (void)manage_tpx_error(rc);
    return false;
  }
  held_ = true;
  return true;
}

uint64_t BlockCounts::sum(int32_t from, int32_t to) const {
  uint64_t s = 0;
  if (!held_) return 0;
  // One-word counts are added straight from the words, without the width test that at() makes for
  // each point. Neither loop checks its range, so from .. to must lie inside the last successful
  // read.
  if (width_ == 1) {
    const uint16_t* w = words_.data();
    for (int32_t i = from; i <= to; ++i) s += w[i];
    return s;
  }
  for (int32_t i = from; i <= to; ++i) s += at(i);
  return s;
}

bool simulating() { return hardware == 0 && data_from_file == 0; }

bool block_generated(int16_t module, int64_t block) {
  const uint8_t* f = generated_flag(module, block);
  return f != nullptr && *f != 0;
}

void mark_generated(int16_t module, int64_t block) {
  if (uint8_t* f = generated_flag(module, block)) *f = 1;
}

std::vector<int32_t> routing_x(const trace3d_window& w, bool map_evt) {
  std::vector<int32_t> out;
  for (int64_t i = w.first; i <= static_cast<int64_t>(w.last); ++i) {
    if (!map_evt) {
      out.push_back(static_cast<int32_t>(i));
      continue;
    }
    // The indices ascend, so the first one past the EVT input table ends the loop. The result may
    // therefore be shorter than the window, or empty.
    if (i >= kEvtInputSlots) break;
    const int16_t f = evt_inp_frame[static_cast<size_t>(i)];
    if (f >= 0) out.push_back(f);
  }
  return out;
}

bool maps_evt(const trace3d& t) { return evt_module != 0 && image_mode != 0 && t.x_source <= 2; }

int32_t sim_offset(const trace3d& t, int32_t j) {
  // The curves in the last, partly filled group of 128, where a remainder of 0 means a full group:
  // 200 curves give 72, 256 give 128.
  const int32_t w = (t.total_curves & 127) == 0 ? 128 : static_cast<int32_t>(t.total_curves & 127);
  const int32_t jm = j % 128;
  // With no measurement running the spot stands still at the middle: with w = 72, row 36 has
  // offset 0 and row 130 becomes 2 - 36 = -34.
  if (measure_in_progress == 0) return jm - w / 2;
  // The product is formed in 64 bits, since max_curve times j could overflow 32 bits before the
  // modulo brings it down to 31 or less.
  if (disp3d == 0) return static_cast<int32_t>((int64_t{max_curve} * j) % 32);
  // The centre row moves down as steps grows: with w = 128, steps 0 puts offset 0 at row 64, and
  // steps 40 gives (128 - 20) / 2 = 54. The last case does the same with xy_incr.
  if (t.x_source == 3) return jm - (w - (steps % 128) / 2) / 2;
  return jm - (w - xy_incr / 2) / 2;
}

uint16_t sim_count(int16_t module, int32_t d, int64_t ch, int64_t res) {
  const double dd = static_cast<double>(d);
  const double c = static_cast<double>(ch - res / 2);
  // The peak of 65535 lies at d = 0 and the middle channel. For module 0 and d = 32 the exponent
  // there is -1024 / 512 = -2, which gives 8869.
  double v = 65535.0 * std::exp(-((module + 1) * dd * dd / 512.0 + c * c / 1536.0));
  // Values below 1 are mirrored at 1, so the far tails give 1 or 2 and never 0: 0.25 becomes 1.75
  // and is cut to 1.
  if (v < 1) v = 2 - v;
  if (v > 65535) v = 131070 - v;
  return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
}

bool generate_curve(const trace3d& t, int16_t module, int32_t row, int shift,
                    std::vector<uint16_t>& values) {
  const int64_t res = trace_res(t);
  const bool mcs = mcs_of(t) && disp3d != 0;
  // How many stored points each channel fills. With block_length 1000 and 256 channels r is 3 and
  // n is 768; with more channels than block_length r stays 1 and n stops at block_length.
  const int64_t r = mcs ? 1 : std::max<int64_t>(int64_t{block_length} / res, 1);
  const int64_t n = mcs ? res : std::min<int64_t>(res * r, block_length);
  if (!module_ok(module) || n <= 0) return false;
  if (!qd::try_resize(values, static_cast<size_t>(res), "block_data")) return false;
  const int32_t d = sim_offset(t, row);
  // `values` gets all res channels even when fewer are stored, and it is already filled if a later
  // step returns false.
  for (int64_t ch = 0; ch < res; ++ch) values[static_cast<size_t>(ch)] = sim_count(module, d, ch + shift, res);
  const int width = count_width(mcs);
  std::vector<uint16_t> words;
  if (!qd::try_resize(words, static_cast<size_t>(n * width), "block_data")) return false;
  for (int64_t k = 0; k < n; ++k) put_count(words.data(), width, static_cast<size_t>(k), values[static_cast<size_t>(k / r)]);
  const auto last = static_cast<int32_t>(n - 1);
  if (mcs) {
    // the image must hold the whole curve, or nothing is stored
    std::vector<uint16_t> probe;
    // One word per count is enough for the probe, because count_width gives 1 for the MCS images.
    // What it reads is thrown away; only the return code matters.
    if (!qd::try_resize(probe, static_cast<size_t>(n), "block_data") ||
        read_data_block(module, row, 0, 0, 0, last, probe.data(), 1) < 0)
      return false;
    write_data_block(module, row, 0, 0, 0, last, words.data(), 1);
  } else {
    // the block as an index from bank_offset: page 0, no group
    write_data_block(module, generated_block(t, row) - bank_offset, 0, 0, 0, last, words.data(), 0);
  }
  // Set only after the write, so the early returns above leave the flag as it was. The flag is
  // indexed by generated_block itself, without the bank_offset subtracted for the write.
  mark_generated(module, generated_block(t, row));
  return true;
}

// The curves of sources 0, 1 and 3 whose points p are summed into row `row` (several) or the
// one curve that is the row (single).
std::vector<CurveRef> row_curves(const trace3d& t, int32_t row, int32_t page, bool several) {
  std::vector<CurveRef> out;
  const bool img = image_mode != 0;
  const trace3d_window& a = t.win_a;
  const trace3d_window& b = t.win_b;
  const trace3d_window& c = t.win_c;
  const trace3d_window& d = t.win_d;
  // For a single curve a window shrinks to its first position, so the loops below serve both
  // cases.
  auto firsts = [several](const trace3d_window& w) {
    return several ? w : trace3d_window{w.first, w.first};
  };
  auto each = [](const trace3d_window& w, auto f) {
    for (int64_t i = w.first; i <= static_cast<int64_t>(w.last); ++i) f(static_cast<int32_t>(i));
  };
  if (t.x_source == 0 || t.x_source == 1) {
    // Source 0 takes the row as the column of the block number and lets the window step through
    // the lines; source 1 swaps them. With max_ncx 16, row 3 and window position 2 give block 35
    // for source 0 and 50 for source 1.
    const bool along_x = t.x_source == 0;
    if (!img) {
      each(firsts(a), [&](int32_t u) {
        out.push_back({along_x ? row + u * max_ncx : u + row * max_ncx, 0, page});
      });
      return out;
    }
    std::vector<int32_t> xs = data3d::routing_x(a, data3d::maps_evt(t));
    // Cut after the mapping, so the single curve belongs to the first index that has a frame
    // channel, which need not be the first of the window.
    if (!several && xs.size() > 1) xs.resize(1);
    for (int32_t x : xs)
      each(firsts(b), [&](int32_t y) {
        each(firsts(c), [&](int32_t s) {
          out.push_back({along_x ? row + s * max_image_x : s + row * max_image_x, x + y * max_ncx, page});
        });
      });
    return out;
  }
  if (t.x_source == 3) {
    // Here the row selects only the page; the blocks and groups taken from the windows are the
    // same for each row.
    const int32_t pg = page + row;
    each(firsts(a), [&](int32_t x) {
      each(firsts(b), [&](int32_t y) {
        if (!img) {
          out.push_back({x + y * max_ncx, 0, pg});
          return;
        }
        each(firsts(c), [&](int32_t s) {
          each(firsts(d), [&](int32_t l) { out.push_back({s + l * max_image_x, x + y * max_ncx, pg}); });
        });
      });
    });
  }
  return out;
}


std::vector<CurveRef> point_curves(const trace3d& t, int32_t row, int32_t p, int32_t page, bool several) {
  std::vector<CurveRef> out;
  // Outside image mode a point is exactly one curve, so `several` makes no difference.
  if (image_mode == 0) {
    out.push_back({row * max_ncx + p, 0, page});
    return out;
  }
  std::vector<int32_t> xs = routing_x(t.win_a, maps_evt(t));
  if (!several && xs.size() > 1) xs.resize(1);
  // An empty `xs` gives no curves at all, so callers must accept an empty result.
  const int64_t last_y = several ? int64_t{t.win_b.last} : int64_t{t.win_b.first};
  for (int32_t x : xs)
    for (int64_t y = t.win_b.first; y <= last_y; ++y)
      out.push_back({row * max_image_x + p, x + static_cast<int32_t>(y) * max_ncx, page});
  return out;
}

}  // namespace tpxm::data3d
