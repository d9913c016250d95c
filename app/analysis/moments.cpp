// Moments values and curves.
#include "app/analysis/moments.h"

#include <algorithm>
#include <cstdlib>

#include "app/datadisplay/mom_buffers.h"
#include "app/display/calc_graph.h"
#include "app/measure/meas_layout.h"

namespace tpxm {

uint32_t* m0_disp_buffer[4][kMomChannels * kMomCounters] = {};
double* m1_disp_buffer[4][kMomChannels] = {};
double* m2_disp_buffer[4][kMomChannels] = {};
uint16_t used_m0[4][kMomChannels * kMomCounters] = {};
uint16_t used_m1[4][kMomChannels] = {};
uint16_t used_m2[4][kMomChannels] = {};

namespace {

constexpr int kMomentWords = 5;  // M0, then M1 and M2 as 64-bit sums, low word first

void* zeroed(size_t count, size_t size) { return std::calloc(count, size); }

MomDispAlloc g_alloc = &zeroed;

// Stores value v of step s into a display buffer, (re)allocating it for no_of_steps values
// when its mark is 0 and clearing it at step 0.
template <class T>
void store(T*& buf, uint16_t& mark, int s, T v) {
  if (mark == 0 || buf == nullptr) {
    std::free(buf);
    buf = nullptr;
    mark = 0;
    // the mark is 16 bits wide: a step count it cannot hold gets no buffer
    if (no_of_steps <= 0 || no_of_steps > UINT16_MAX) return;
    buf = static_cast<T*>(g_alloc(static_cast<size_t>(no_of_steps), sizeof(T)));
    if (buf == nullptr) return;
    mark = static_cast<uint16_t>(no_of_steps);
  } else if (s == 0) {
    std::fill(buf, buf + mark, T{});
  }
  // the marks stay set while no_of_steps may grow: a later step has no element
  if (s < mark) buf[s] = v;
}

// Counters shown per channel: one per time window of the M0 settings.
int counter_count() { return std::clamp<int>(MOMpar[0].gate_count, 0, kMomCounters); }

// Channels of a step that both the frame buffer and the display buffers hold.
int channels_of_frame() { return std::min({ncx, static_cast<int>(mbuf_cfg.channels), kMomChannels}); }

// Frame words of block (s, c) of module m, or null when the configuration gives no valid block.
const uint32_t* block_at(int m, int s, int c) {
  const bool counters = mbuf_cfg.with_counters != 0;
  const int words = mbuf_cfg.words_per_chan;
  if (words < kMomentWords + (counters ? kMomCounters : 0)) return nullptr;
  const size_t index = static_cast<size_t>(s) * static_cast<size_t>(mbuf_cfg.channels) +
                       static_cast<size_t>(c);
  return mom_frame[m] + index * static_cast<size_t>(words);
}

void convert_block(int m, int s, int c, double u) {
  const uint32_t* block = block_at(m, s, c);
  if (block == nullptr) return;
  const bool counters = mbuf_cfg.with_counters != 0;
  if (counters) {
    const int n = counter_count();
    for (int k = 0; k < n; ++k) {
      const int i = c * kMomCounters + k;
      store(m0_disp_buffer[m][i], used_m0[m][i], s, block[k]);
    }
  }
  const uint32_t* mom = block + (counters ? kMomCounters : 0);
  if (mom[0] == 0) return;
  const double m0 = static_cast<double>(mom[0]);
  const double m1 = static_cast<double>(uint64_t{mom[1]} | uint64_t{mom[2]} << 32);
  const double m2 = static_cast<double>(uint64_t{mom[3]} | uint64_t{mom[4]} << 32);
  const double mean = m1 / m0;
  const double var = m2 / m0 - mean * mean;
  store(m1_disp_buffer[m][c], used_m1[m][c], s, mean * u);
  store(m2_disp_buffer[m][c], used_m2[m][c], s, var * u * u);
}

double time_unit() { return calc_gr != nullptr ? calc_gr->time_per_chan : 1.0; }

// A frame made for the present layout (a frame kept from an older one is not read).
bool has_frame(int m) { return mom_frame_in_layout(m) != nullptr; }

}  // namespace

void prepare_mom_values(int module, int step) {
  if (!has_frame(module) || mbuf_cfg.words_per_chan == 0) return;
  if (step < 0 || step >= mbuf_cfg.steps) return;
  const double u = time_unit();
  const int channels = channels_of_frame();
  for (int c = 0; c < channels; ++c) convert_block(module, step, c, u);
}

void prepare_mom_curves(int module) {
  if (mbuf_cfg.words_per_chan == 0) return;
  if (module < -1 || module > 3) return;
  const int first = module < 0 ? 0 : module;
  const int last = module < 0 ? 3 : module;
  const double u = time_unit();
  // the frame holds the steps and channels it was allocated for, whatever the settings say now
  const int steps = std::min(no_of_steps, static_cast<int>(mbuf_cfg.steps));
  const int channels = channels_of_frame();
  for (int m = first; m <= last; ++m) {
    if (mod_active[m] == 0 || !has_frame(m)) continue;
    for (int s = 0; s < steps; ++s)
      for (int c = 0; c < channels; ++c) convert_block(m, s, c, u);
  }
}

void mom_disp_reset() {
  for (int m = 0; m < 4; ++m) {
    for (int i = 0; i < kMomChannels * kMomCounters; ++i) {
      std::free(m0_disp_buffer[m][i]);
      m0_disp_buffer[m][i] = nullptr;
      used_m0[m][i] = 0;
    }
    for (int c = 0; c < kMomChannels; ++c) {
      std::free(m1_disp_buffer[m][c]);
      std::free(m2_disp_buffer[m][c]);
      m1_disp_buffer[m][c] = m2_disp_buffer[m][c] = nullptr;
      used_m1[m][c] = used_m2[m][c] = 0;
    }
  }
  g_alloc = &zeroed;
}

void set_mom_disp_alloc(MomDispAlloc alloc) { g_alloc = alloc != nullptr ? alloc : &zeroed; }

}  // namespace tpxm
