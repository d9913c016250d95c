// The 2D traces: their maxima, the count scale that follows them, and their invalidation.
#include "app/display/traces.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "app/analysis/hst_trace_data.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/count_scale.h"
#include "app/datadisplay/data_display.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/display_attributes.h"
#include "app/display/display_controls.h"
#include "app/display/fit_mcs_traces.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"
#include "app/shell/extended_slider.h"

namespace tpxm {

namespace {

// Finds the largest count of the 2D traces, fits the count scale to it, and marks traces as stale
// so that they are read or computed again. The traces array holds kTracesPerKind consecutive
// records per kind, so record i of a kind lies at kind * kTracesPerKind + i. Maxima are computed
// from the curve buffers, with atomic loads while a measurement runs, and apply_trace_max carries
// a result to the scale, slide and graph of the active window. Invalidation frees no buffers; it
// resets flags and lengths that later fetches and searches test.
constexpr int kKinds = kNoOfTraces / kTracesPerKind;

// The moments display is switched off: its traces show nothing.
bool moments_display_off() { return moments_mode != 0 && (MOMpar[0].flags & 1) == 0; }

// While a measurement runs the photon analysis may be counting into the buffers: each count
// has one writer, and the display reads it with relaxed atomic loads.
bool measurement_runs() { return system_status != STAT_IDLE && system_status != STAT_STOP; }

template <class T>
T load_count(const T* p, bool atomic) {
  return atomic ? std::atomic_ref<const T>(*p).load(std::memory_order_relaxed) : *p;
}

// Both ends are included and neither is checked against the buffer, so the caller must pass a
// range that lies inside it.
template <class T>
uint32_t max_of(const T* data, int first, int last, bool atomic) {
  T top = 0;
  if (atomic) {
    for (int i = first; i <= last; ++i) top = std::max(top, load_count(data + i, true));
  } else {
    for (int i = first; i <= last; ++i) top = std::max(top, data[i]);
  }
  return top;
}

// An empty range or a missing buffer gives 0. The result is also kept in max_count, which
// find_trace_max reuses while the statistics are shown.
uint32_t trace_max(trace_2d* t, int first, int last) {
  const bool atomic = measurement_runs();
  uint32_t m = 0;
  if (first <= last) {
    if (ulong_2Ddisp != 0) {
      if (t->data32 != nullptr) m = max_of(t->data32, first, last, atomic);
    } else if (t->data16 != nullptr) {
      m = max_of(t->data16, first, last, atomic);
    }
  }
  t->max_count = m;
  return m;
}

}  // namespace

// A null trace asks for the largest maximum over the active decay traces. With the statistics
// shown, the range is then ignored and the stored maxima are used.
uint32_t find_trace_max(trace_2d* t, int first, int last) {
  if (moments_display_off()) return 0;
  if (t != nullptr) return trace_max(t, first, last);
  uint32_t top = 0;
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace_2d& r = traces[static_cast<size_t>(i)];
    if (r.active == 0) continue;
    // With the trace statistics shown their pass has just computed the maxima.
    const uint32_t m = display_statistics != 0 ? r.max_count : trace_max(&r, first, last);
    top = std::max(top, m);
  }
  return top;
}

// Needs an active window, as active_gr is used without a test. The count scale comes first because
// the slide and the graph attributes are set after it.
void apply_trace_max(uint32_t m) {
  graph_window* w = active_gr;
  (void)upgrade_max_count(m, 0, w);
  if (w->vslide != nullptr && w->scale != nullptr) {
    // The slide is rescaled only when its full range falls short: at 1000 against a scale maximum
    // of 4096 it is updated, at 8192 it is not.
    if (w->vslide->full_max < static_cast<double>(w->scale->maxcnt.count())) update_yscale_slide(w->vslide);
    set_curr_slide_values(w->vslide);
  }
  // The bars keep their place and values; only their scale follows the new maximum.
  bars_relayout = 0;
  set_2dgraph_attributes(0, w->panel);
  bars_relayout = 1;
  get_display_attributes(&disp_attr[static_cast<size_t>(std::clamp(zoomlevel, 0, kZoomLevels - 1))], w);
}

double find_hst_trace_max(int kind, graph_window* w) {
  if (kind < 2 || kind >= kKinds || w == nullptr) return 0.0;
  const bool counts = kind >= 5 && kind <= 7;
  const bool atomic = measurement_runs();
  // Starting below zero tells "nothing found" from a true maximum of 0. In the first case the
  // present maximum of the window's scale is returned, as it is for curves with only negative
  // values.
  double top = -1.0;
  for (int i = 0; i < kTracesPerKind; ++i) {
    const trace_2d& t = traces[static_cast<size_t>(kind * kTracesPerKind + i)];
    if (t.active == 0) continue;
    // Kind 2 traces carry their own range; the other kinds share the range of the window.
    const int first = kind == 2 ? t.fcs_first : w->hst_first;
    int last = kind == 2 ? t.fcs_last : w->hst_last;
    if (first < 0 || first >= t.npoints) continue;
    // With 100 points a range ending at 150 is cut to 99, while one that starts past the last
    // point is skipped above.
    last = std::min(last, t.npoints - 1);
    if (counts) {
      if (t.data32 == nullptr) continue;
      for (int k = first; k <= last; ++k) top = std::max(top, static_cast<double>(load_count(t.data32 + k, atomic)));
    } else {
      if (t.yval == nullptr) continue;
      for (int k = first; k <= last; ++k) top = std::max(top, load_count(t.yval + k, atomic));
    }
  }
  if (top >= 0.0) return top;
  if (w->scale == nullptr) return 0.0;
  return counts ? static_cast<double>(w->scale->maxcnt.count()) : w->scale->maxcnt.value();
}

void invalidate_traces(int all, int kind) {
  // Windows of kind 1 show the decay traces.
  std::vector<int> kinds;
  // A kind at or beyond kKinds leaves the list empty, so the call does nothing.
  if (kind < 0) kinds = moments_mode != 0 ? std::vector<int>{0, 7, 8, 9} : std::vector<int>{0, 2, 3, 4, 5, 6};
  else if (kind < kKinds) kinds = {kind == 1 ? 0 : kind};
  for (int k : kinds) {
    for (int i = 0; i < kTracesPerKind; ++i) {
      trace_2d& t = traces[static_cast<size_t>(k * kTracesPerKind + i)];
      if (all == 0) {
        // Pages count from 1 in the records, so with act_page 3 the traces showing page 4 are
        // marked.
        if (k == 0 && t.page == act_page + 1) t.valid = 0;
        continue;
      }
      t.valid = 0;
      t.fcs_last = 0;
      // With no points left, find_hst_trace_max passes the trace over until it has been filled
      // again.
      t.npoints = 0;
    }
  }
}

void invalidate_fit_traces() {
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace_2d& t = traces[static_cast<size_t>(2 * kTracesPerKind + i)];
    if (t.fit_on == 0) continue;
    const int idx = get_fcs_buf_idx(i);
    const size_t m = static_cast<size_t>(std::clamp(t.module, 0, kModuleSlots - 1));
    const int16_t* marks = used_fcs[m];
    double** fits = fit_disp_buffer[m];
    const int alloc = FCSmod[m].curve_alloc;
    // Only a cross-correlation result (mark 2) has a fit behind it; its record follows the
    // curve's values.
    if (idx >= 0 && idx / 2 < fcs_size / 2 && marks != nullptr && marks[idx / 2] == 2 && fits != nullptr &&
        fits[idx / 2] != nullptr && alloc > 0) {
      const int32_t zero = 0;
      // The fit record starts alloc doubles into the buffer, right behind the curve. Only its
      // iteration count is zeroed; the bytewise copy avoids accessing the double array through
      // another type.
      std::memcpy(reinterpret_cast<char*>(fits[idx / 2] + alloc) + offsetof(fcs_fit_result, iterations), &zero,
                  sizeof zero);
    }
    // Cleared even when no stored fit was found, so both the curve and its fit count as stale.
    t.fit_valid = 0;
    t.valid = 0;
  }
}

}  // namespace tpxm
