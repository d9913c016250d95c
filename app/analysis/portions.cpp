// Portions of a slot's photon stream.
#include "app/analysis/portions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/analysis/channel_lists.h"
#include "app/shell/error_report.h"

namespace tpxm {
namespace {

// The routing channels of the run that the slot's records hold.
int routing_channels(const fcs_module_state* state) {
  return std::min(max_fifo_rchan, slot_routing_records(state));
}

// Reallocates every portion array of the slot to `cap` entries; false when one cannot be had
// (those that could keep the larger size, which holds their content).
bool resize_portions(fcs_module_state* state, int cap) {
  const size_t n = static_cast<size_t>(cap);
  auto* p = static_cast<portion_rec*>(analysis_realloc(state->portions, n * sizeof(portion_rec)));
  if (p == nullptr) return false;
  state->portions = p;
  for (int i = 0; i < routing_channels(state); ++i) {
    chan_list_rec& c = state->chan[i];
    auto* q =
        static_cast<chan_portion_rec*>(analysis_realloc(c.portions, n * sizeof(chan_portion_rec)));
    if (q == nullptr) return false;
    c.portions = q;
  }
  return true;
}

}  // namespace

int init_portions(fcs_module_state* state) {
  if (state == nullptr) return -3;
  if (!resize_portions(state, kPortionStep)) {
    (void)error("NOT_ALLOC", "portions");
    return -3;
  }
  std::memset(state->portions, 0, sizeof(portion_rec) * kPortionStep);
  for (int i = 0; i < routing_channels(state); ++i)
    std::memset(state->chan[i].portions, 0, sizeof(chan_portion_rec) * kPortionStep);
  state->portion_cap = kPortionStep;
  state->portion_idx = 0;
  state->portion_rsv = 0;
  state->portion_time = 0.0;
  return 0;
}

void finish_portion(fcs_module_state* state, int chan, chan_list_rec* rec) {
  if (state == nullptr || rec == nullptr || state->portions == nullptr) return;
  const int idx = state->portion_idx;
  if (idx < 0 || idx >= state->portion_cap) return;
  portion_rec& open = state->portions[idx];
  open.chan = chan;
  open.end_time = get_phot_time(rec->last_phot, chan, state);
  for (int i = 0; i < routing_channels(state); ++i) {
    chan_list_rec& c = state->chan[i];
    if (c.portions == nullptr) continue;
    chan_portion_rec& cp = c.portions[idx];
    cp.total = photon_count(&c);
    if (cp.total == 0) {
      cp.last_time = open.end_time;
      cp.cnt = 0;
    } else {
      cp.last_time = get_phot_time(c.last_phot, i, state);
    }
  }
  // The portion that opens next is never the arrays' last entry.
  if (idx + 1 >= state->portion_cap - 1) {
    if (!resize_portions(state, state->portion_cap + kPortionStep)) {
      (void)error("NOT_ALLOC", "finish_portion");
      return;
    }
    state->portion_cap += kPortionStep;
  }
  const double end = state->portions[idx].end_time;
  const int next = idx + 1;
  state->portions[next] = portion_rec{};
  state->portions[next].start_time = end;
  for (int i = 0; i < routing_channels(state); ++i)
    if (state->chan[i].portions != nullptr) state->chan[i].portions[next] = chan_portion_rec{};
  state->portion_idx = next;
}

}  // namespace tpxm
