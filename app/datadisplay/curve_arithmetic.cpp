// The curve arithmetic of the 2D display window: the operations over arrays, the frame that
// reads and writes the curves around them, and the execution over the panel's selections.
#include "app/datadisplay/curve_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "app/datadisplay/curve_blocks.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_bookkeeping.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/data_operations_3d.h"
#include "app/display/traces.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Applies arithmetic to a range of steps in measured curves and writes the results back to
// measurement memory. exec_2doper chooses the word width, and exec_with allocates the buffers,
// converts the panel's selections to memory numbering and runs either the one selected operation
// or one per active trace. For each, oper_2d reads the curves, has apply_curve_operation calculate
// on the arrays and writes the destination, after which register_result updates the block
// descriptions. Constants, factor and selections come from the shared d2d_oper_settings, while
// D2_disp_mode, frames_on and m_twin determine how curves are numbered and compared.
D2dOperSettings d2d_oper_settings;
int frames_on = 0;
int m_twin = 1;
int fpoint = 0, lpoint = 0;

namespace {

// The 2D display mode whose curves hold one value per measurement step.
constexpr int32_t kStepCurveMode = 2;
// Use code and kind of the block-info record 0 while a result block is registered.
constexpr int16_t kRegisterState = 4;
constexpr int16_t kRegisterKind = 7;

// A hook that returns true makes the named allocation fail, which lets the out-of-memory paths run
// on demand.
CurveBufferHook g_hook = nullptr;

// `v` as `n` zeroed values; false when the seam refuses or memory is short.
template <class T>
bool take(std::vector<T>& v, size_t n, const char* site) {
  // The hook is asked before anything is allocated, so a refusal leaves the vector as it was.
  if (g_hook != nullptr && g_hook(site)) return false;
  try {
    v.assign(n, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <class W>
constexpr W kMax = std::numeric_limits<W>::max();

// Limits an integer result to the range of the curve word: for 16 bits -5 becomes 0 and 70000
// becomes 65535. The 64-bit argument has room for a 32-bit count plus a constant.
template <class W>
W limited(int64_t v) {
  return v < 0 ? W(0) : v > int64_t(kMax<W>) ? kMax<W> : W(v);
}

// A single-precision result as a curve word: above the maximum the maximum, below 0 (and not
// a number) 0, else truncated.
template <class W>
W word_of(float v) {
  // The limits are compared in double because single precision cannot hold the 32-bit maximum
  // exactly.
  const double d = v;
  // Written as a negated comparison so that a value that is not a number also ends here;
  // converting it to an integer would be undefined.
  if (!(d > 0)) return W(0);
  if (d >= double(kMax<W>)) return kMax<W>;
  return W(d);
}

// Smooths in place. The choice is made at compile time because the two routines take pointers to
// different word types.
template <class W>
void smooth_pass(int count, W* values) {
  if constexpr (sizeof(W) == 2)
    smooth_data(count, values);
  else
    smooth_data_long(count, values);
}

// Mean of the `o` points of step `k`, truncated.
template <class W>
uint64_t step_mean(const W* x, int64_t k, int64_t o) {
  // The sum is 64 bits wide so that many large counts cannot overflow it.
  uint64_t sum = 0;
  for (int64_t i = k * o; i < (k + 1) * o; ++i) sum += x[i];
  return sum / uint64_t(o);
}

// Replaces steps first to last by a straight line between the means of the steps on either side.
// With one point per step, first 2, last 4 and neighbours of 10 and 50, the span is 4 and the
// slope 10, which gives 20, 30 and 40.
template <class W>
void bridge(const W* x, W* dest, int64_t first, int64_t last, int64_t steps, int64_t o) {
  uint64_t left = 0, right = 0;
  int64_t line_first = first, line_last = last;  // steps the line covers
  int64_t span = (last - first + 2) * o;
  if (first > 0) {
    left = step_mean(x, first - 1, o);
  } else {
    // At the start of the curve there is no left neighbour, so step 0 becomes 0 and serves as the
    // left end of the line, which then begins at step 1 and is one step shorter.
    std::fill(dest, dest + o, W(0));
    line_first = 1;
    span -= o;
  }
  if (last + 1 < steps) {
    right = step_mean(x, last + 1, o);
  } else {
    // The same at the end of the curve: the last step becomes 0 and is the right end of the line.
    std::fill(dest + last * o, dest + (last + 1) * o, W(0));
    line_last = last - 1;
    span -= o;
  }
  // Nothing is left to draw when the range consisted only of steps set to 0 above; leaving here
  // also avoids dividing by a span of 0.
  if (line_first > line_last || span <= 0) return;
  const float slope = float((double(right) - double(left)) / double(span));
  // The count starts at 1 because the line's value at 0 is the left mean itself, which belongs to
  // the step before.
  int64_t k = 1;
  for (int64_t i = line_first * o; i <= (line_last + 1) * o - 1; ++i, ++k)
    dest[i] = limited<W>(int64_t(left) + int64_t(std::trunc(float(k) * slope)));
}

// Moves the values within s..e by whole steps. Places whose source lies outside the range become
// 0, so nothing enters from its surroundings: 1, 2, 3, 4, 5 shifted by 2 becomes 0, 0, 1, 2, 3. A
// shift of 0 leaves dest as it is.
template <class W>
void shift(const W* x, W* dest, int64_t s, int64_t e, int32_t shift_points, int64_t o) {
  const int64_t by = std::abs(int64_t(shift_points)) * o;
  if (shift_points > 0) {
    // Runs downwards, and the opposite shift upwards, so that a source value would be read before
    // being overwritten even if both arrays were the same.
    for (int64_t i = e; i >= s; --i) dest[i] = i - by < s ? W(0) : x[i - by];
  } else if (shift_points < 0) {
    for (int64_t i = s; i <= e; ++i) dest[i] = i + by > e ? W(0) : x[i + by];
  }
}

template <class W>
bool smooth(const W* x, W* dest, int64_t s, int64_t e, int64_t first, int64_t last, int64_t steps,
            int64_t o, int32_t passes, int32_t n) {
  std::vector<W> tmp;
  if (!take(tmp, size_t(n), "smooth buffer")) return false;
  // One step on each side is smoothed along where it exists, so the edges of the range blend with
  // their neighbours. Only s..e is copied back, and the neighbours themselves do not change in
  // dest.
  const int64_t from = first > 0 ? s - o : s;
  const int64_t to = last + 1 < steps ? e + o : e;
  std::copy(x + from, x + to + 1, tmp.begin() + from);
  for (int32_t p = 0; p < passes; ++p) smooth_pass(int(to - from + 1), tmp.data() + from);
  std::copy(tmp.begin() + s, tmp.begin() + e + 1, dest + s);
  return true;
}

// The combined value of one point of codes 6 to 9, in single precision.
template <class W>
float combined(int oper, float x, W y, float f) {
  // x is operand 1 and y operand 2, so the difference is first minus second. The factor scales the
  // result, not an operand.
  switch (oper) {
    case kOperAdd: return (x + float(y)) * f;
    case kOperSubtract: return (x - float(y)) * f;
    case kOperMultiply: return x * float(y) * f;
    default:
      // Division by an empty point gives the largest curve word for a positive factor and 0
      // otherwise, instead of an infinity.
      if (y == 0) return f > 0 ? float(kMax<W>) : 0.0f;
      return x / float(y) * f;
  }
}

// Frame numbers count only while frames are in use; otherwise curves that differ in the frame
// alone are the same curve.
bool same_curve(int c1, int p1, int f1, int m1, int c2, int p2, int f2, int m2) {
  return c1 == c2 && p1 == p2 && m1 == m2 && (frames_on == 0 || f1 == f2);
}

}  // namespace

template <class W>
bool apply_curve_operation(const CurveOperation& op, const W* data1, float* data2, W* data3) {
  // A step of at least one point keeps the division below defined.
  const int64_t n = op.points, o = std::max<int32_t>(op.step, 1);
  // Only whole steps count: 10 points with 4 per step make 2 steps, and points 8 and 9 belong to
  // none.
  const int64_t steps = n / o;
  const int64_t first = std::max(op.first_point, 0);
  const int64_t last = std::min<int64_t>(op.last_point, steps - 1);
  // An empty range is not a failure; false is kept for a smoothing buffer that could not be had.
  if (data1 == nullptr || data3 == nullptr || first > last) return true;
  // The point range includes both ends: steps 1 to 2 with 4 points each cover points 4 to 11.
  const int64_t s = first * o, e = (last + 1) * o - 1;
  switch (op.oper) {
    // The range itself keeps what data3 already held. The clearing runs to the last point,
    // including points beyond the last whole step.
    case kOperClearOutside:
      std::fill(data3, data3 + s, W(0));
      std::fill(data3 + e + 1, data3 + n, W(0));
      return true;
    case kOperBridge: bridge(data1, data3, first, last, steps, o); return true;
    case kOperAddConstant:
      for (int64_t i = s; i <= e; ++i) data3[i] = limited<W>(int64_t(data1[i]) + op.constant);
      return true;
    case kOperShift: shift(data1, data3, s, e, op.shift_points, o); return true;
    case kOperSmooth: return smooth(data1, data3, s, e, first, last, steps, o, op.smooth_count, op.points);
    case kOperCopy: std::copy(data1 + s, data1 + e + 1, data3 + s); return true;
    default: break;
  }
  // An unknown code or a missing float array leaves data3 unchanged and still counts as done.
  if (!combines_two_curves(op.oper) || data2 == nullptr) return true;
  // data2 arrives with operand 1 and leaves with the unrounded result, while data1 holds operand
  // 2. Single precision is exact for whole numbers up to 16777216; larger 32-bit counts are
  // rounded.
  for (int64_t i = s; i <= e; ++i) data2[i] = combined(op.oper, data2[i], data1[i], op.factor);
  for (int64_t i = s; i <= e; ++i) data3[i] = word_of<W>(data2[i]);
  return true;
}

// The template's body is in this source file, so other sources can link only against the two word
// widths instantiated here.
template bool apply_curve_operation<uint16_t>(const CurveOperation&, const uint16_t*, float*, uint16_t*);
template bool apply_curve_operation<uint32_t>(const CurveOperation&, const uint32_t*, float*, uint32_t*);

int32_t curve_points() { return D2_disp_mode == kStepCurveMode ? int32_t(no_of_steps) : block_length; }

// A block of 4096 points at a resolution of 256 gives 16 points per step. Curves with one value
// per measurement step always use 1.
int32_t points_per_step() {
  if (D2_disp_mode == kStepCurveMode) return 1;
  const int32_t adc = syst_params != nullptr ? read_parameter(syst_params, SP_ADC_RE).i : 0;
  // A resolution of 0 or one finer than the block would leave no whole point per step.
  return adc > 0 ? std::max(block_length / adc, 1) : 1;
}

// Takes the larger of the two lengths so that the buffers hold a curve in either mode; the 0 keeps
// a negative length from turning into a huge unsigned size.
size_t curve_buffer_words() { return size_t(std::max({block_length, curve_points(), 0})); }

namespace {

template <class W>
void oper_2d(int oper, int first_point, int last_point, int curve1, int page1, int frame1, int module1,
             int curve2, int page2, int frame2, int module2, int curve3, int page3, int frame3,
             int module3, W* data1, float* data2, W* data3) {
  if (data1 == nullptr || data3 == nullptr) return;
  const CurveOperation op{.oper = oper,
                          .first_point = first_point,
                          .last_point = last_point,
                          .points = curve_points(),
                          .step = points_per_step(),
                          .constant = d2d_oper_settings.constant,
                          .shift_points = d2d_oper_settings.shift_points,
                          .smooth_count = d2d_oper_settings.smooth_count,
                          .factor = d2d_oper_settings.factor};
  const size_t n = size_t(std::max(op.points, 0));
  // Curve, frame and page count from 1 here and from 0 in the block functions; the module already
  // counts from 0. A failed read returns before anything is written, so the destination in memory
  // stays as it was.
  if (read_block(int16_t(module1), curve1 - 1, frame1 - 1, page1 - 1, data1) != 0) return;
  // data3 starts as the current destination curve, because the whole curve is written back and
  // points outside the range must keep their values. If the destination is operand 1, the copy
  // saves a second read.
  if (same_curve(curve1, page1, frame1, module1, curve3, page3, frame3, module3))
    std::copy(data1, data1 + n, data3);
  else if (read_block(int16_t(module3), curve3 - 1, frame3 - 1, page3 - 1, data3) != 0)
    return;
  const bool two = combines_two_curves(oper) && data2 != nullptr;
  // Operand 1 moves to data2 so that data1 can take operand 2. This has to follow the filling of
  // data3, which may need operand 1 from data1.
  if (two) {
    for (size_t i = 0; i < n; ++i) data2[i] = float(data1[i]);
    if (read_block(int16_t(module2), curve2 - 1, frame2 - 1, page2 - 1, data1) != 0) return;
  }
  // The busy cursor is set only after the last early return, so it is always set back below.
  plat::ui::set_mouse_cursor(plat::ui::kMouseBusy);
  // Without its smoothing buffer code 4 leaves data3 as read, which goes back unchanged.
  (void)apply_curve_operation(op, data1, two ? data2 : nullptr, data3);
  (void)write_block(int16_t(module3), curve3 - 1, frame3 - 1, page3 - 1, data3);
  plat::ui::set_mouse_cursor(plat::ui::kMouseNormal);
}

// One curve of a selection: 1-based curve, page and frame, 0-based module.
struct Curve {
  int curve, page, frame, module;
};

bool step_curves() { return D2_disp_mode == kStepCurveMode; }
// At least 1, because the conversion below divides by it.
int curves_per_frame() { return std::max(max_curve, 1); }

// A selection of the panel in memory numbering: in mode 2 its curve number runs over the time
// windows of a panel page.
Curve in_memory(const Curve& c) {
  if (!step_curves()) return c;
  const int k = curves_per_frame();
  // With 4 curves per frame and 3 time windows, curve 6 on panel page 2 becomes curve 2 on memory
  // page 1 * 3 + 1 + 1 = 5.
  return {(c.curve - 1) % k + 1, (c.page - 1) * m_twin + (c.curve - 1) / k + 1, c.frame, c.module};
}

// The curve a trace shows, in the panel's numbering (for comparisons with selections) and in
// memory numbering.
Curve shown_by(const trace_2d& t) {
  if (!step_curves()) return {t.curve, t.page, t.frame, t.module};
  // Reverses the curve part of in_memory: curve 2 in time window 2 with 4 curves per frame is the
  // panel's curve 6. The page stays the panel page.
  return {(t.t_win - 1) * curves_per_frame() + t.curve, t.page, t.frame, t.module};
}
Curve memory_curve_of(const trace_2d& t) {
  if (!step_curves()) return {t.curve, t.page, t.frame, t.module};
  // Must give the same page as in_memory for the same curve: panel page 2, time window 2 and 3
  // windows per page again give page 5.
  return {t.curve, (t.page - 1) * m_twin + t.t_win, t.frame, t.module};
}

// c must be a selection in the panel's numbering, not one already converted by in_memory.
bool shows(const trace_2d& t, const Curve& c) {
  const Curve s = shown_by(t);
  return same_curve(s.curve, s.page, s.frame, s.module, c.curve, c.page, c.frame, c.module);
}

template <class W>
void operate(int oper, int first, int last, const Curve& a, const Curve& b, const Curve& d, W* data1,
             float* data2, W* data3) {
  oper_2d<W>(oper, first, last, a.curve, a.page, a.frame, a.module, b.curve, b.page, b.frame, b.module,
             d.curve, d.page, d.frame, d.module, data1, data2, data3);
}

// Registers the changed curve `c` (memory numbering): its channel's histogram description in
// the FIFO modes; else its block gets a description of its own through description 0, which
// comes back as it was.
void register_result(const Curve& c) {
  if (c.module < 0 || c.module >= kModuleSlots) return;
  const auto m = size_t(c.module);
  if (fifo_mode != 0) {
    copy_fcs_info(int16_t(c.module), c.curve - 1);
    return;
  }
  // Blocks run by page, then frame, then curve. With 16 blocks per page, 4 curves per frame and no
  // bank offset, page 2, frame 2, curve 3 is block 16 + 4 + 2 = 22; without frames the frame part
  // drops out and it is 18.
  const int b = bank_offset + (c.page - 1) * blocks_per_page +
                (c.frame - 1) * max_curve * (frames_on != 0 ? 1 : 0) + c.curve - 1;
  cur_meas_info_no = 0;
  meas_info_block* zero = m_meas_info[m] != nullptr ? m_meas_info[m][0] : nullptr;
  meas_info_block saved{};
  // Description 0 is only borrowed, so its contents are saved by value here and put back once
  // fill_block_info and update_meas_info_used have run.
  if (zero != nullptr) saved = *zero;
  MinfoRecord& r = m_minfo[m][0];
  r.state = kRegisterState;
  r.kind = kRegisterKind;
  r.first_block = b;
  r.no_of_blocks = can_use_binfo != 0 ? 0 : 1;
  // The block is marked as generated only if its number lies inside the module's table.
  if (can_use_binfo != 0 && b >= 0 && size_t(b) < m_curve3D_generated[m].size()) m_curve3D_generated[m][size_t(b)] = 1;
  fill_block_info(int16_t(c.module), b, 0);
  (void)update_meas_info_used();
  cur_meas_info_no = 0;
  if (zero != nullptr) *zero = saved;
}

// Returns 0 only when a buffer could not be allocated, after reporting which one; nothing has been
// read or changed by then.
template <class W>
int exec_with(int oper, int all_traces, int first, int last) {
  const size_t words = curve_buffer_words();
  std::vector<float> data2;
  std::vector<W> data1, data3;
  if (combines_two_curves(oper) && !take(data2, words, "data2")) {
    error("NOT_ALLOC", "data2");
    return 0;
  }
  if (!take(data1, words, "data1")) {
    error("NOT_ALLOC", "data1");
    return 0;
  }
  if (!take(data3, words, "data3")) {
    error("NOT_ALLOC", "data3");
    return 0;
  }
  // A null pointer tells oper_2d that there is no second operand to read.
  float* f = data2.empty() ? nullptr : data2.data();
  const D2dOperSettings& st = d2d_oper_settings;
  const Curve sel1{st.curve1, st.page1, st.frame1, st.module1};
  const Curve sel2{st.curve2, st.page2, st.frame2, st.module2};
  const Curve sel3{st.curve3, st.page3, st.frame3, st.module3};
  const Curve op1 = in_memory(sel1), op2 = in_memory(sel2), dest = in_memory(sel3);
  trace_2d* shown = traces.data();
  if (all_traces == 0) {
    // With no active trace the operation is skipped altogether, which still counts as success.
    if (std::none_of(shown, shown + kTracesPerKind, [](const trace_2d& t) { return t.active != 0; }))
      return 1;
    // Selections are compared in the panel's numbering, hence sel3 and not dest. Traces showing
    // the destination lose their valid mark before its data change.
    for (int i = 0; i < kTracesPerKind; ++i)
      if (shown[i].active != 0 && shows(shown[i], sel3)) shown[i].valid = 0;
    operate<W>(oper, first, last, op1, op2, dest, data1.data(), f, data3.data());
    register_result(dest);
    return 1;
  }
  // Operand 2 shown as a trace is changed last, so that every other trace uses it unchanged.
  bool operand2_shown = false;
  // Here each active trace is both operand 1 and destination, so the panel's selections 1 and 3
  // play no part.
  for (int i = 0; i < kTracesPerKind; ++i) {
    trace_2d& t = shown[i];
    if (t.active == 0) continue;
    t.valid = 0;
    // Subtracting B from the traces A, B and C must give A - B and C - B before B - B turns B into
    // 0; in trace order C would be left with nothing to subtract.
    if (combines_two_curves(oper) && shows(t, sel2)) {
      operand2_shown = true;
      continue;
    }
    const Curve own = memory_curve_of(t);
    operate<W>(oper, first, last, own, op2, own, data1.data(), f, data3.data());
    register_result(own);
  }
  // Runs once even if several traces show operand 2, since a second pass would use the changed
  // curve.
  if (operand2_shown) {
    operate<W>(oper, first, last, op2, op2, op2, data1.data(), f, data3.data());
    register_result(op2);
  }
  return 1;
}

}  // namespace

void oper2d(int oper, int first_point, int last_point, int curve1, int page1, int frame1, int module1,
            int curve2, int page2, int frame2, int module2, int curve3, int page3, int frame3,
            int module3, uint16_t* data1, float* data2, uint16_t* data3) {
  oper_2d<uint16_t>(oper, first_point, last_point, curve1, page1, frame1, module1, curve2, page2, frame2,
                    module2, curve3, page3, frame3, module3, data1, data2, data3);
}

void oper2d_long(int oper, int first_point, int last_point, int curve1, int page1, int frame1,
                 int module1, int curve2, int page2, int frame2, int module2, int curve3, int page3,
                 int frame3, int module3, uint32_t* data1, float* data2, uint32_t* data3) {
  oper_2d<uint32_t>(oper, first_point, last_point, curve1, page1, frame1, module1, curve2, page2, frame2,
                    module2, curve3, page3, frame3, module3, data1, data2, data3);
}

int exec_2doper(int oper, int all_traces, int first_point, int last_point) {
  // The width is chosen once per call, so the buffers and the block accesses of one run share the
  // same word type.
  return curves_are_32bit() ? exec_with<uint32_t>(oper, all_traces, first_point, last_point)
                            : exec_with<uint16_t>(oper, all_traces, first_point, last_point);
}

void set_curve_buffer_hook(CurveBufferHook hook) { g_hook = hook; }

void curve_arithmetic_reset() {
  d2d_oper_settings = D2dOperSettings{};
  frames_on = 0;
  m_twin = 1;
  fpoint = lpoint = 0;
  g_hook = nullptr;
}

}  // namespace tpxm
