// The trace statistics (FWHM, maximum, total and mean position of each active curve over the
// shown X range) and the FCS fit statistics, each on a small panel with one row per trace.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tpxm {

// The statistics of one curve over points first..last.
struct TraceStatistics {
  uint32_t maximum = 0;
  int32_t max_pos = -1;        // the first point that reaches the maximum
  uint64_t total = 0;
  double weighted = 0;         // sum of i x c(i)
  bool edges = false;          // both half-maximum crossings lie in the range
  int32_t left = 0, right = 0; // the points at or below half maximum beside the peak
  double f_left = 0, f_right = 0;  // the crossings' fractions of a point towards the peak
  double width_points() const { return edges ? (right - left) - f_left - f_right : 0.0; }
};

// Over points first..last of `counts` (held inside the curve; an empty range gives zeros).
TraceStatistics trace_statistics(std::span<const uint16_t> counts, int first, int last);
TraceStatistics trace_statistics(std::span<const uint32_t> counts, int first, int last);

// The part of an axis name from its first "[" on ("Time [ns]" gives "[ns]"), else "".
const char* unit_of_axis_name(const char* name);

// Control ids of the rows: label, FWHM, maximum, total, mean; 0 no row.
extern std::array<std::array<int, 5>, 8> statistics;
// Control ids of the fit rows: label and the eight values; 0 no row.
extern std::array<std::array<int, 9>, 8> fstat_ctrls;
extern const std::array<int, 9> fstat_template;

// Colours one statistics row (fit row) with its trace's colour; the trace becomes `trace`.
void set_stat_color(int slot);
void set_fstat_color(int slot);
// Computes and shows the statistics of trace `slot` over points first..last.
void view_trace_statistics(int slot, int first, int last);
// The FCS traces whose fit can be shown.
int count_fit_stat_traces();

// The panel callback of both statistics panels (a click, focus lost) and the statistics panel's
// close button.
int StatCallback(int panel, int control, int event, void* data, int e1, int e2);
int CloseStatCallbck(int panel, int control, int event, void* data, int e1, int e2);
// Registers the callbacks above under their names in the panel file.
void register_statistics_callbacks();

// Back to no rows.
void statistics_panels_reset();

}  // namespace tpxm
