// The trace table.
#include "app/display/traces.h"

#include <algorithm>
#include <random>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "common/alloc.h"

namespace tpxm {

std::array<trace_2d, kNoOfTraces> traces{};
trace_2d* trace = &traces[0];
int32_t no_of_active_traces = 0;  // declared with the state machine, which counts it
int32_t no_of_active_3dtraces = 0, no_of_active_mcs_3dtraces = 0;

namespace {

// The decay traces' own polygon storage: base line, block_length counts, base line. Raw words
// that the 16- and 32-bit views of a trace share.
std::array<std::vector<uint32_t>, kTracesPerKind> poly_storage;

constexpr std::array<int32_t, kTracesPerKind> kDefaultColours{0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000,
                                                               0xFF00FF, 0xFFFF00, 0xFFFFFF, 0x800000};

}  // namespace

namespace {

// Points the decay trace's buffers at its storage; a 32-bit polygon in a FIFO display buffer
// stays where it is.
void point_at_storage(trace_2d& t, std::vector<uint32_t>& store) {
  const bool own_poly32 = t.poly32 == nullptr || t.poly32 == t.poly32_store;
  t.buf_points = static_cast<int32_t>(store.size() - 2);
  t.poly32_store = store.data();
  t.poly16_base = store.data();
  t.poly16 = reinterpret_cast<uint16_t*>(store.data());
  t.data16 = t.poly16 + 1;
  if (own_poly32) {
    t.poly32 = store.data();
    t.data32 = t.poly32 + 1;
  }
}

size_t storage_words() { return static_cast<size_t>(std::max(block_length, 1)) + 2; }

}  // namespace

bool fit_decay_storage(int row) {
  if (row < 0 || row >= kTracesPerKind) return false;
  std::vector<uint32_t>& store = poly_storage[static_cast<size_t>(row)];
  trace_2d& t = traces[static_cast<size_t>(row)];
  const size_t words = storage_words();
  if (store.size() >= words && t.poly32_store == store.data()) return true;
  if (store.size() < words && !qd::try_resize(store, words, "poly32_store")) return false;
  point_at_storage(t, store);
  return true;
}

int16_t init_trace_table() {
  std::minstd_rand random(std::random_device{}());
  int16_t rc = 0;
  for (int k = 0; k < kNoOfTraces; ++k) {
    trace_2d& t = traces[static_cast<size_t>(k)];
    const int row = k % kTracesPerKind;
    t = trace_2d{};
    t.active = row < no_of_active_traces ? 1 : 0;
    t.module = t.cross_module = act_mod;
    t.page = t.frame = t.curve = t.cross_chan = 1;
    t.x_win = t.y_win = t.t_win = t.sx_win = t.sy_win = 1;
    t.block_no = bank_offset;  // page, frame and curve 1
    t.colour = kDefaultColours[static_cast<size_t>(row)];
    t.sim_pos = static_cast<int16_t>(random() % 500);
    t.sim_step = 2;
    if (k >= kTracesPerKind) continue;
    std::vector<uint32_t>& store = poly_storage[static_cast<size_t>(row)];
    if (!qd::try_resize(store, storage_words(), "poly32_store")) {
      rc = -1;
      continue;
    }
    point_at_storage(t, store);
  }
  trace = &traces[0];
  return rc;
}

void traces_reset() {
  traces.fill(trace_2d{});
  for (auto& s : poly_storage) std::vector<uint32_t>().swap(s);
  trace = &traces[0];
  no_of_active_3dtraces = no_of_active_mcs_3dtraces = 0;
}

}  // namespace tpxm
