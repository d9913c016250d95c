// The 2D traces: one record per curve a graph window shows, eight per window kind (trace
// number = kind x 8 + row; kind 0 holds the eight decay traces of the curve windows).
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

struct trace_2d {
  int16_t active;      // the trace is shown
  int32_t colour;      // RGB colour of the curve (and fill)
  int32_t module;      // module slot 0..3
  int32_t page;        // page, 1-based
  int32_t frame;       // frame, 1-based
  // Curve (block within the frame), 1-based; the routing channel of a histogram trace.
  int32_t curve;
  int32_t block_no;    // absolute block number of the curve in the module memory
  int16_t x_win, y_win;    // routing X and Y window numbers, 1-based
  int16_t t_win;           // time-window number, or the time gate of a moment trace
  int16_t sx_win, sy_win;  // scan X and Y window numbers
  void* poly16_base;       // storage shared by both polygon buffers of a kind-0 trace
  uint16_t* poly16;        // 16-bit polygon: base line, data, base line
  uint16_t* data16;        // 16-bit curve data, poly16 + 1
  uint32_t* ovfl;          // overflow counts of the curve
  int32_t plot_panel, plot_ctrl;  // where the trace was last plotted
  int32_t plot;            // plot handle, 0 when none
  int32_t plotted;         // the plot is current
  int16_t valid;           // 0 data to be fetched, 1 current, 2 calculated and not yet shown
  int16_t sim_valid;       // simulated data generated for the current page
  int16_t sim_pos, sim_step;  // simulated peak position 0..499 and its step
  uint32_t* data32;        // 32-bit curve data, poly32 + 1 (MCS, MCS-TA, moment-0 counts)
  uint32_t* poly32;        // 32-bit polygon: own storage or a row of the FIFO display buffer
  double* yval;            // histogram values (FCS, FIDA, FILDA, M1, M2)
  double* fit;             // FCS fit curve
  int32_t npoints;         // histogram points
  double* xval;            // histogram X values (FCS correlation times)
  int32_t cross_chan;      // FCS partner routing channel, 1-based
  int32_t cross_module;    // FCS partner module
  int32_t fcs_first, fcs_last;  // FCS: first and last point shown
  // Kind 0: the trace's own polygon storage (buf_points + 2 words), owned by the trace table.
  uint32_t* poly32_store;
  uint32_t max_count;      // largest count over the shown range
  int16_t fit_on, fit_valid, fit_start;
  void* fit_result;        // FCS fit result record
  // Points the buffer under data32 holds (the polygon storage of a kind-0 trace, an MCS
  // trace's own display buffer); 0 sizes it anew.
  int32_t buf_points;
};

inline constexpr int kNoOfTraces = 80;
inline constexpr int kTracesPerKind = 8;

extern std::array<trace_2d, kNoOfTraces> traces;
extern trace_2d* trace;  // the trace being worked on; many routines leave it where they stopped
// Active 3D windows and those of them that show MCS data in 3D.
extern int32_t no_of_active_3dtraces, no_of_active_mcs_3dtraces;

// Writes the time-interval traces of `module` back into the blocks of the page being measured
// and marks blocks and page used; with `free_flag` set the page buffer is released.
void save_ti_traces(int module, int free_flag);

// Fetches the curve of decay trace `t` (row `row` of the table) by the 2D display mode: one
// block of its page, the sum over its routing (and image) windows into its sum buffer and
// data32, or the block of its time-window page; in simulation without file data the curve is
// generated once per measured page and written into the page copy too. 1 fetched, 0 nothing
// fetched (another page than the measured one in simulation, no sum buffer, a current trace, a
// page beyond the memory), 2 the photon analysis provides the data (FIFO histograms, moments).
int16_t get_trace_data(int row, trace_2d* t);
// A simulated count folded back into 1..65535: below 1 it becomes 2 - v, above 65535
// 131070 - v.
double fold_sim_count(double v);

// Fetches trace `t` (row `row`) when it is not current and plots it into graph `ctrl` of
// `panel` unless it has a plot: a filled polygon (trace style 3) or a waveform in the trace's
// colour, over the active window's shown points; a log count scale plots doubles with 0 as
// 1e-06. A refused plot deletes every plot of the graph, clears the trace's and the active
// window's curve-plot handles and reports "DISP_CURVE".
void display_2D_trace(int row, trace_2d* t, int panel, int ctrl);

// Decay trace `row`'s own storage grown to block_length + 2 words when the layout grew (its
// buffers repointed); false when it cannot be had.
bool fit_decay_storage(int row);

struct graph_window;

// The largest count of points first..last of `t`'s 16- or 32-bit data (by ulong_2Ddisp), kept
// in its max_count; with null the largest over the active decay traces (their stored maxima
// while the trace statistics are shown). 0 while the moments display is off.
uint32_t find_trace_max(trace_2d* t, int first, int last);
// Makes `m` the active window's maximum count and brings its slider, axes and the display
// attributes of the zoom level along.
void apply_trace_max(uint32_t m);
// The largest value of the active traces of histogram or moment kind `kind` (2..9) over their
// shown points (counts for kinds 5 to 7); the window scale's maximum when none has any.
double find_hst_trace_max(int kind, graph_window* w);

// The table's start-up values: rows below no_of_active_traces shown, the active module,
// page, frame, curve and windows 1, the default colours, a random simulation start, and for
// the decay traces their own polygon storage of block_length + 2 words (freed by
// traces_reset). 0, or -1 when that storage cannot be had (the decay traces then have none).
int16_t init_trace_table();

// Back to a cleared table, with `trace` at its first record.
void traces_reset();

}  // namespace tpxm
