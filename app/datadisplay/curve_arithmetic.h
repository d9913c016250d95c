// Curve arithmetic of the 2D display window: the operations of its data-operation panel on the
// measured curves (clear outside a range, bridge, add a constant, shift, smooth, copy, and the
// point-by-point sum, difference, product and quotient of two curves with a factor), the
// result written back where the curve came from and registered as data of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

// Operation codes: the values of the panel's operation selector.
enum D2dOperCode : int {
  kOperClearOutside = 0,
  kOperBridge = 1,
  kOperAddConstant = 2,
  kOperShift = 3,
  kOperSmooth = 4,
  kOperCopy = 5,
  kOperAdd = 6,
  kOperSubtract = 7,
  kOperMultiply = 8,
  kOperDivide = 9,
};
// Codes 6 to 9 combine two curves through single-precision values.
constexpr bool combines_two_curves(int oper) { return oper >= kOperAdd && oper <= kOperDivide; }

// The settings of the data operations, written by the panel. Pages, curves and frames are
// 1-based and in the panel's numbering (time-window pages in 2D display mode 2), modules
// 0-based.
struct D2dOperSettings {
  int oper = 0;
  int page1 = 1, curve1 = 1, module1 = 0, frame1 = 1;  // operand 1
  int page2 = 1, curve2 = 1, module2 = 0, frame2 = 1;  // operand 2
  int page3 = 1, curve3 = 1, module3 = 0, frame3 = 1;  // destination
  int all_traces = 0;    // 1: every active trace is operand 1 and destination
  int constant = 0;      // added by code 2
  int shift_points = 1;  // display points of code 3, negative towards lower points
  int smooth_count = 1;  // passes of code 4, 1..1000
  float factor = 1.0f;   // factor of codes 6 to 9
};
extern D2dOperSettings d2d_oper_settings;
// State shared with the panel: frames count in comparisons and block numbers (the image-mode
// flag when the panel was set up); time windows per page in 2D display mode 2, else 1; the
// range in display points (fpoint < lpoint) taken from the X cursors.
extern int frames_on;
extern int m_twin;
extern int fpoint, lpoint;

// One operation on arrays of `points` (N) points with `step` (O) points per display step, over
// the display steps first_point .. last_point, that is the points first_point x O to
// (last_point + 1) x O - 1 (clamped into the curve; an empty range touches nothing).
struct CurveOperation {
  int oper = 0;
  int first_point = 0, last_point = 0;
  int32_t points = 0;
  int32_t step = 1;
  int32_t constant = 0, shift_points = 0, smooth_count = 1;
  float factor = 1.0f;
};

// Applies `op` into `data3`, which holds the destination's points: every point not written
// keeps its value. Codes 0 to 5 read operand 1 from `data1`; codes 6 to 9 read operand 1 as
// single-precision values from `data2`, operand 2 from `data1`, leave their results in `data2`
// and convert them into `data3` (limited to 0 .. the word's maximum); without `data2` they
// change nothing. All arrays hold `points` values. False when code 4 could not have its
// smoothing buffer (`data3` unchanged); true otherwise, also for an unknown code (nothing done).
template <class W>
[[nodiscard]] bool apply_curve_operation(const CurveOperation& op, const W* data1, float* data2, W* data3);

// Points of a curve (no_of_steps in 2D display mode 2, else block_length) and points per
// display step (1 in mode 2, else block_length / the ADC resolution, at least 1).
int32_t curve_points();
int32_t points_per_step();
// Words each work buffer of an operation holds: the larger of block_length and curve_points().
size_t curve_buffer_words();

// One operation on 16-bit curves: operand 1, operand 2 and the destination by curve, page,
// frame (1-based, pages and curves already in memory numbering) and module slot; `data1` and
// `data3` hold curve_buffer_words() words, `data2` as many floats and may be null for codes 0
// to 5. Operand 1 is read; the destination is copied from it when they are the same curve,
// else read; codes 6 to 9 read operand 2 too. The result is written to the destination. A
// curve that cannot be read leaves the destination unwritten.
void oper2d(int oper, int first_point, int last_point, int curve1, int page1, int frame1, int module1,
            int curve2, int page2, int frame2, int module2, int curve3, int page3, int frame3,
            int module3, uint16_t* data1, float* data2, uint16_t* data3);
// The same on 32-bit curves.
void oper2d_long(int oper, int first_point, int last_point, int curve1, int page1, int frame1,
                 int module1, int curve2, int page2, int frame2, int module2, int curve3, int page3,
                 int frame3, int module3, uint32_t* data1, float* data2, uint32_t* data3);

// Executes operation `oper` with the selections and parameters of d2d_oper_settings over the
// display steps first_point .. last_point: once on the selected curves, or with `all_traces`
// on every active trace of the 2D display. Traces that show a changed curve are marked to be
// read again; each changed curve is registered (FIFO modes: its channel's histogram
// description; else its block gets a description of its own, the current one staying as it
// was). Returns 1 when done, also when no trace is shown; 0 when a work buffer cannot be had
// ("NOT_ALLOC" with "data1", "data2" or "data3"; no curve changed).
int exec_2doper(int oper, int all_traces, int first_point, int last_point);

// Test seam: while set, `hook` is asked before each work buffer is taken ("data1", "data2",
// "data3", "smooth buffer") and refuses it by returning true; nullptr removes it.
using CurveBufferHook = bool (*)(const char* site);
void set_curve_buffer_hook(CurveBufferHook hook);

// Back to the state after load: the settings' initial values, frames ignored, one time window,
// range 0 .. 0, no hook.
void curve_arithmetic_reset();

}  // namespace tpxm
