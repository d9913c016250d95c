// The curve arithmetic of the 2D display window: every operation against a plain per-point
// model, the edge values of each operation, the all-traces order, buffer failures, the mode of
// step curves and the registration of changed blocks.
#include "app/datadisplay/curve_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/display/traces.h"
#include "tests/app/datadisplay/curve_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

struct Params {
  int32_t constant = 0, shift = 0, passes = 1;
  float factor = 1.0f;
};

// What each code does to one destination curve, point by point, as the operations are
// described: x operand 1, y operand 2, d the destination's points, MAX the word's maximum.
std::vector<uint32_t> model(int code, const std::vector<uint32_t>& x, const std::vector<uint32_t>& y,
                            std::vector<uint32_t> d, int fp, int lp, int o, const Params& p, bool wide) {
  const int64_t n = int64_t(d.size()), s = int64_t(fp) * o, e = int64_t(lp + 1) * o - 1;
  const double max = wide ? 4294967295.0 : 65535.0;
  auto sat = [&](double v) { return v <= 0 ? 0u : v >= max ? uint32_t(max) : uint32_t(v); };
  switch (code) {
    case 0:
      for (int64_t i = 0; i < n; ++i)
        if (i < s || i > e) d[size_t(i)] = 0;
      break;
    case 1: {
      auto mean = [&](int64_t k) {
        uint64_t sum = 0;
        for (int64_t i = k * o; i < k * o + o; ++i) sum += x[size_t(i)];
        return sum / uint64_t(o);
      };
      uint64_t left = 0, right = 0;
      int64_t from = s, to = e, span = int64_t(lp - fp + 2) * o;
      if (fp > 0) {
        left = mean(fp - 1);
      } else {
        for (int64_t i = 0; i < o; ++i) d[size_t(i)] = 0;
        from = o;
        span -= o;
      }
      if (int64_t(lp + 1) * o < n) {
        right = mean(lp + 1);
      } else {
        for (int64_t i = int64_t(lp) * o; i <= e; ++i) d[size_t(i)] = 0;
        to = int64_t(lp) * o - 1;
        span -= o;
      }
      const float slope = float((double(right) - double(left)) / double(span));
      for (int64_t i = from, k = 1; i <= to; ++i, ++k)
        d[size_t(i)] = uint32_t(int64_t(left) + int64_t(std::trunc(float(k) * slope)));
      break;
    }
    case 2:
      for (int64_t i = s; i <= e; ++i) d[size_t(i)] = sat(double(x[size_t(i)]) + p.constant);
      break;
    case 3: {
      const int64_t by = int64_t(std::abs(p.shift)) * o;
      if (p.shift > 0)
        for (int64_t i = e; i >= s; --i) d[size_t(i)] = i - by < s ? 0 : x[size_t(i - by)];
      if (p.shift < 0)
        for (int64_t i = s; i <= e; ++i) d[size_t(i)] = i + by > e ? 0 : x[size_t(i + by)];
      break;
    }
    case 4: {
      const int64_t a = fp > 0 ? s - o : s, b = int64_t(lp + 1) * o < n ? e + o : e;
      std::vector<uint64_t> w(x.begin(), x.end());
      for (int pass = 0; pass < p.passes; ++pass) {
        const std::vector<uint64_t> old = w;
        for (int64_t i = a + 1; i < b; ++i)
          w[size_t(i)] = (old[size_t(i - 1)] + 2 * old[size_t(i)] + old[size_t(i + 1)]) / 4;
      }
      for (int64_t i = s; i <= e; ++i) d[size_t(i)] = uint32_t(w[size_t(i)]);
      break;
    }
    case 5:
      for (int64_t i = s; i <= e; ++i) d[size_t(i)] = x[size_t(i)];
      break;
    case 6: case 7: case 8: case 9:
      for (int64_t i = s; i <= e; ++i) {
        const float a = float(x[size_t(i)]), b = float(y[size_t(i)]);
        float r = 0;
        if (code == 6) r = (a + b) * p.factor;
        if (code == 7) r = (a - b) * p.factor;
        if (code == 8) r = a * b * p.factor;
        if (code == 9) r = y[size_t(i)] == 0 ? (p.factor > 0 ? float(max) : 0.0f) : a / b * p.factor;
        d[size_t(i)] = sat(double(r));
      }
      break;
    default: break;
  }
  return d;
}

void set_params(const Params& p) {
  d2d_oper_settings.constant = p.constant;
  d2d_oper_settings.shift_points = p.shift;
  d2d_oper_settings.smooth_count = p.passes;
  d2d_oper_settings.factor = p.factor;
}

void select(int c1, int c2, int c3, int page = 1) {
  d2d_oper_settings.curve1 = c1;
  d2d_oper_settings.curve2 = c2;
  d2d_oper_settings.curve3 = c3;
  d2d_oper_settings.page1 = d2d_oper_settings.page2 = d2d_oper_settings.page3 = page;
}

using CurveArithmetic = CurveTest;

// Every code in both widths, once on the selection and once on all traces, with one and four
// points per step, over ranges at the start, in the middle, at the end and over the whole
// curve; every other curve stays as it was.
TEST_F(CurveArithmetic, AgreesWithThePointModel) {
  const struct { const char* name; int fp, lp; } kRanges[] = {
      {"start", 0, 5}, {"middle", 4, 9}, {"end", 10, 15}, {"whole", 0, 15}};
  const struct { const char* name; Store store; } kWidths[] = {{"16-bit", Store::kTpx}, {"32-bit", Store::kFifo}};
  const Params kParams[] = {{40000, 3, 3, 1.5f}, {-30000, -2, 1, 0.5f}};
  std::mt19937 rng(131);
  for (const auto& w : kWidths)
    for (int o : {1, 4})
      for (int all = 0; all <= 1; ++all)
        for (const auto& r : kRanges)
          for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 99}) {
            SCOPED_TRACE(testing::Message() << w.name << " O=" << o << (all ? " all traces " : " single ")
                                            << r.name << " code " << code);
            traces_reset();
            use({.points = 16 * o, .curves = 4, .pages = 1, .adc = 16, .store = w.store});
            const Params& p = kParams[size_t(code + all) % 2];
            set_params(p);
            for (int c = 1; c <= 4; ++c) put_curve(c, 1, random_curve(rng));
            const auto before = all_curves();
            const bool wide = w.store != Store::kTpx;
            std::vector<std::vector<uint32_t>> want = before;
            if (all == 0) {
              show_trace(0, 1, 1);
              select(1, 2, 3);
              want[2] = model(code, before[0], before[1], before[2], r.fp, r.lp, o, p, wide);
            } else {
              // traces on curves 1, 3 and 4; operand 2 is curve 2, not shown
              show_trace(0, 1, 1);
              show_trace(3, 3, 1);
              show_trace(5, 4, 1);
              select(1, 2, 3);
              for (int c : {1, 3, 4})
                want[size_t(c - 1)] = model(code, before[size_t(c - 1)], before[1], before[size_t(c - 1)], r.fp,
                                            r.lp, o, p, wide);
            }
            ASSERT_EQ(exec_2doper(code, all, r.fp, r.lp), 1);
            EXPECT_EQ(all_curves(), want);
          }
}

// The edge values of the operations, on the arrays alone.
TEST_F(CurveArithmetic, EdgeValuesOfTheOperations) {
  use({});  // the smoothing buffer comes from the buffer seam
  const struct {
    const char* name;
    CurveOperation op;
    std::vector<uint32_t> x, y, dest, want;
    bool wide = false;
  } kCases[] = {
      // bridge over steps 2..4 of 7 one-point steps, anchors at points 1 and 5
      {"bridge_between_anchors", {.oper = 1, .first_point = 2, .last_point = 4, .points = 7},
       {0, 100, 0, 0, 0, 200, 0}, {}, {9, 9, 9, 9, 9, 9, 9}, {9, 9, 125, 150, 175, 9, 9}},
      {"bridge_from_point_0", {.oper = 1, .first_point = 0, .last_point = 2, .points = 5},
       {50, 50, 50, 80, 0}, {}, {9, 9, 9, 9, 9}, {0, 26, 53, 9, 9}},
      {"bridge_to_the_last_step", {.oper = 1, .first_point = 2, .last_point = 4, .points = 5},
       {0, 90, 7, 7, 7}, {}, {9, 9, 9, 9, 9}, {9, 9, 60, 30, 0}},
      {"bridge_over_the_whole_curve", {.oper = 1, .first_point = 0, .last_point = 3, .points = 4},
       {5, 6, 7, 8}, {}, {9, 9, 9, 9}, {0, 0, 0, 0}},
      {"bridge_of_one_step_over_the_whole_curve", {.oper = 1, .first_point = 0, .last_point = 0, .points = 2,
       .step = 2}, {5, 6}, {}, {9, 9}, {0, 0}},
      {"constant_saturates_at_0", {.oper = 2, .first_point = 0, .last_point = 2, .points = 3, .constant = -10},
       {5, 10, 65535}, {}, {1, 1, 1}, {0, 0, 65525}},
      {"constant_saturates_at_65535", {.oper = 2, .first_point = 0, .last_point = 2, .points = 3, .constant = 10},
       {0, 65525, 65530}, {}, {1, 1, 1}, {10, 65535, 65535}},
      {"constant_saturates_at_4294967295", {.oper = 2, .first_point = 0, .last_point = 1, .points = 2,
       .constant = 10}, {4294967290u, 4294967285u}, {}, {1, 1}, {4294967295u, 4294967295u}, true},
      {"shift_0_writes_nothing", {.oper = 3, .first_point = 0, .last_point = 3, .points = 4, .shift_points = 0},
       {1, 2, 3, 4}, {}, {7, 7, 7, 7}, {7, 7, 7, 7}},
      {"shift_as_large_as_the_range_writes_zeros", {.oper = 3, .first_point = 1, .last_point = 2, .points = 4,
       .shift_points = 2}, {1, 2, 3, 4}, {}, {7, 7, 7, 7}, {7, 0, 0, 7}},
      {"shift_far_beyond_the_curve", {.oper = 3, .first_point = 0, .last_point = 3, .points = 4,
       .shift_points = -2147483647}, {1, 2, 3, 4}, {}, {7, 7, 7, 7}, {0, 0, 0, 0}},
      {"smooth_from_point_0_keeps_point_0", {.oper = 4, .first_point = 0, .last_point = 2, .points = 5,
       .smooth_count = 1}, {100, 0, 0, 40, 0}, {}, {9, 9, 9, 9, 9}, {100, 25, 10, 9, 9}},
      {"divide_0_by_y", {.oper = 9, .first_point = 0, .last_point = 0, .points = 1}, {0}, {7}, {9}, {0}},
      {"divide_by_0_positive_factor", {.oper = 9, .first_point = 0, .last_point = 0, .points = 1}, {5}, {0}, {9},
       {65535}},
      {"divide_by_0_positive_factor_32", {.oper = 9, .first_point = 0, .last_point = 0, .points = 1}, {5}, {0},
       {9}, {4294967295u}, true},
      {"divide_by_0_zero_factor", {.oper = 9, .first_point = 0, .last_point = 0, .points = 1, .factor = 0.0f},
       {5}, {0}, {9}, {0}},
      {"divide_by_0_negative_factor", {.oper = 9, .first_point = 0, .last_point = 0, .points = 1, .factor = -1.0f},
       {5}, {0}, {9}, {0}},
      {"divide_truncates", {.oper = 9, .first_point = 0, .last_point = 0, .points = 1}, {1}, {3}, {9}, {0}},
      {"product_above_65535", {.oper = 8, .first_point = 0, .last_point = 0, .points = 1}, {700}, {100}, {9},
       {65535}},
      {"difference_below_0", {.oper = 7, .first_point = 0, .last_point = 0, .points = 1}, {3}, {5}, {9}, {0}},
      {"range_past_the_curve_is_clamped", {.oper = 5, .first_point = 2, .last_point = 40, .points = 4},
       {1, 2, 3, 4}, {}, {9, 9, 9, 9}, {9, 9, 3, 4}},
      {"empty_range_changes_nothing", {.oper = 0, .first_point = 3, .last_point = 2, .points = 4},
       {1, 2, 3, 4}, {}, {9, 9, 9, 9}, {9, 9, 9, 9}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.dest.size();
    // codes 6 to 9 take operand 1 as floats and operand 2 from data1
    std::vector<float> f(n);
    for (size_t i = 0; i < n && combines_two_curves(c.op.oper); ++i) f[i] = float(c.x[i]);
    const std::vector<uint32_t>& in1 = combines_two_curves(c.op.oper) ? c.y : c.x;
    if (c.wide) {
      std::vector<uint32_t> d = c.dest;
      ASSERT_TRUE(apply_curve_operation<uint32_t>(c.op, in1.data(), f.data(), d.data()));
      EXPECT_EQ(d, c.want);
    } else {
      std::vector<uint16_t> x(in1.begin(), in1.end()), d(c.dest.begin(), c.dest.end());
      ASSERT_TRUE(apply_curve_operation<uint16_t>(c.op, x.data(), f.data(), d.data()));
      EXPECT_EQ(std::vector<uint32_t>(d.begin(), d.end()), c.want);
    }
  }
}

// One point per step from point 10 to 20 between 100 at point 9 and 200 at point 21: the line
// starts at 108 and ends at 191.
TEST_F(CurveArithmetic, BridgeBetweenPoints9And21) {
  use({.points = 64, .adc = 64});
  std::vector<uint32_t> c(64, 0);
  c[9] = 100;
  c[21] = 200;
  put_curve(1, 1, c);
  show_trace(0, 1, 1);
  select(1, 1, 1);
  ASSERT_EQ(exec_2doper(kOperBridge, 0, 10, 20), 1);
  const auto got = curve(1, 1);
  EXPECT_EQ(got[10], 108u);
  EXPECT_EQ(got[20], 191u);
  EXPECT_EQ(got[9], 100u);
  EXPECT_EQ(got[21], 200u);
}

// A result of 70000 saturates at 65535 and a negative one gives 0, for the product and the
// difference of two 16-bit curves through the frame.
TEST_F(CurveArithmetic, CombinedResultsAreLimitedToTheWord) {
  use({.points = 4, .curves = 3, .adc = 4});
  put_curve(1, 1, {700, 3, 35000, 1});
  put_curve(2, 1, {100, 5, 2, 1});
  show_trace(0, 3, 1);
  select(1, 2, 3);
  ASSERT_EQ(exec_2doper(kOperMultiply, 0, 0, 3), 1);
  EXPECT_EQ(curve(3, 1), (std::vector<uint32_t>{65535, 15, 65535, 1}));
  ASSERT_EQ(exec_2doper(kOperSubtract, 0, 0, 3), 1);
  EXPECT_EQ(curve(3, 1), (std::vector<uint32_t>{600, 0, 34998, 0}));
}

// With operand 2 among the traces of a subtraction on all traces, every other trace becomes
// itself minus operand 2, and operand 2, changed last, becomes 0; the traces are read again.
TEST_F(CurveArithmetic, AllTracesChangeOperand2Last) {
  use({.points = 4, .curves = 4, .adc = 4});
  put_curve(1, 1, {10, 20, 30, 40});
  put_curve(2, 1, {1, 2, 3, 4});
  put_curve(3, 1, {5, 5, 5, 5});
  put_curve(4, 1, {100, 100, 100, 100});
  show_trace(0, 2, 1);  // operand 2 shown first
  show_trace(1, 1, 1);
  show_trace(2, 3, 1);
  d2d_oper_settings.curve2 = 2;
  ASSERT_EQ(exec_2doper(kOperSubtract, 1, 0, 3), 1);
  EXPECT_EQ(curve(1, 1), (std::vector<uint32_t>{9, 18, 27, 36}));
  EXPECT_EQ(curve(3, 1), (std::vector<uint32_t>{4, 3, 2, 1}));
  EXPECT_EQ(curve(2, 1), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(curve(4, 1), (std::vector<uint32_t>{100, 100, 100, 100}));
  for (int row : {0, 1, 2}) EXPECT_EQ(traces[size_t(row)].valid, 0) << row;
}

// A single operation marks only the traces that show the destination; with no trace shown
// nothing changes.
TEST_F(CurveArithmetic, SingleOperationTouchesOnlyTheDestinationAndNeedsATrace) {
  use({.points = 4, .curves = 3, .adc = 4});
  put_curve(1, 1, {1, 2, 3, 4});
  select(1, 1, 2);
  const auto before = all_curves();
  ASSERT_EQ(exec_2doper(kOperCopy, 0, 0, 3), 1);
  EXPECT_EQ(all_curves(), before);
  show_trace(0, 1, 1);
  show_trace(1, 2, 1);
  ASSERT_EQ(exec_2doper(kOperCopy, 0, 0, 3), 1);
  EXPECT_EQ(curve(2, 1), curve(1, 1));
  EXPECT_EQ(traces[0].valid, 1);
  EXPECT_EQ(traces[1].valid, 0);
}

struct Refuse {
  static inline std::string site;
  static inline int asked = 0;
  static bool hook(const char* s) {
    ++asked;
    return site == s;
  }
};

// A work buffer that cannot be had is reported with its name and changes no curve and no
// trace; a smoothing buffer that cannot be had leaves the destination as it was.
TEST_F(CurveArithmetic, RefusedBuffersChangeNothing) {
  const struct { const char* site; int code; int result; const char* report; } kCases[] = {
      {"data1", kOperCopy, 0, "data1"},      {"data1", kOperAdd, 0, "data1"},
      {"data2", kOperDivide, 0, "data2"},    {"data3", kOperSubtract, 0, "data3"},
      {"data3", kOperClearOutside, 0, "data3"}, {"smooth buffer", kOperSmooth, 1, nullptr},
  };
  std::mt19937 rng(7);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.site << " code " << c.code);
    traces_reset();
    use({.points = 16, .curves = 3, .adc = 16});
    for (int k = 1; k <= 3; ++k) put_curve(k, 1, random_curve(rng));
    show_trace(0, 1, 1);
    select(1, 2, 3);
    const auto before = all_curves();
    const auto used_before = m_block_used[0];
    Refuse::site = c.site;
    set_curve_buffer_hook(&Refuse::hook);
    ReportRecorder rec;
    EXPECT_EQ(exec_2doper(c.code, 0, 2, 9), c.result);
    set_curve_buffer_hook(nullptr);
    EXPECT_EQ(all_curves(), before);
    if (c.report != nullptr) {
      ASSERT_EQ(rec.reports.size(), 1u);
      EXPECT_EQ(rec.reports[0].id, "NOT_ALLOC");
      EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{c.report});
      EXPECT_EQ(traces[0].valid, 1);
      EXPECT_EQ(m_block_used[0], used_before);
    } else {
      EXPECT_TRUE(rec.reports.empty());
    }
  }
}

// In the mode of step curves a curve has no_of_steps points, one per step, and the panel's
// curve numbers run over the time windows of a page: curve 3 of page 1 with two curves per
// frame and two time windows is curve 1 of memory page 2. Curves longer than a block are
// worked on whole and written back as far as the block reaches.
TEST_F(CurveArithmetic, StepCurvesMapTimeWindowsAndMayOutgrowTheBlock) {
  use({.points = 64, .curves = 2, .pages = 4, .adc = 16});
  D2_disp_mode = 2;
  m_twin = 2;
  std::mt19937 rng(3);
  for (int p = 1; p <= 4; ++p)
    for (int c = 1; c <= 2; ++c) put_curve(c, p, random_curve(rng));
  put_curve(2, 4, std::vector<uint32_t>(64, 0));
  const auto src = curve(1, 2);
  // a trace on time window 2, curve 2 of panel page 2: panel curve 4, memory curve 2 of page 4
  show_trace(0, 2, 2, 2);
  d2d_oper_settings.curve1 = 3;
  d2d_oper_settings.page1 = 1;
  d2d_oper_settings.curve3 = 4;
  d2d_oper_settings.page3 = 2;
  for (int steps : {40, 200}) {
    SCOPED_TRACE(steps);
    no_of_steps = steps;
    traces[0].valid = 1;
    ASSERT_EQ(exec_2doper(kOperCopy, 0, 5, 150), 1);
    // copied as far as the curve and the block reach, the rest of the block as it was
    const auto got = curve(2, 4);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(got[size_t(i)], i >= 5 && i < steps ? src[size_t(i)] : 0u) << i;
    EXPECT_EQ(traces[0].valid, 0);
    put_curve(2, 4, std::vector<uint32_t>(64, 0));
  }
  // every code on a step curve longer than the block stays inside its buffers
  no_of_steps = 200;
  for (int code = 0; code <= 9; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(exec_2doper(code, 0, 0, 199), 1);
    EXPECT_EQ(exec_2doper(code, 0, 60, 70), 1);
  }
}

// Curves of 65536 points go through every code in both widths.
TEST_F(CurveArithmetic, LongestBlocksInBothWidths) {
  std::mt19937 rng(65536);
  for (Store store : {Store::kTpx, Store::kEvt}) {
    SCOPED_TRACE(store == Store::kTpx ? "16-bit" : "32-bit");
    traces_reset();
    use({.points = 65536, .curves = 2, .pages = 1, .adc = 16384, .store = store});
    put_curve(1, 1, random_curve(rng));
    put_curve(2, 1, random_curve(rng));
    show_trace(0, 1, 1);
    select(1, 2, 1);
    for (int code = 0; code <= 9; ++code) {
      SCOPED_TRACE(code);
      const auto x = curve(1, 1), y = curve(2, 1);
      ASSERT_EQ(exec_2doper(code, 0, 100, 16383), 1);
      EXPECT_EQ(curve(1, 1), model(code, x, y, x, 100, 16383, 4, {0, 1, 1, 1.0f}, store != Store::kTpx));
    }
  }
}

// Outside the FIFO modes a changed block gets a description of its own, copied from the one
// its data had; the current description and its number are as before.
TEST_F(CurveArithmetic, ChangedBlockGetsADescriptionOfItsOwn) {
  use({.points = 4, .curves = 3, .adc = 4});
  put_meas_info_text(m_meas_info[0][0], mi::kTime, mi::kTimeLength, "11:11:11");
  const meas_info_block zero_before = *m_meas_info[0][0];
  put_curve(1, 1, {1, 2, 3, 4});
  show_trace(0, 2, 1);
  select(1, 1, 2);
  ASSERT_EQ(exec_2doper(kOperCopy, 0, 0, 3), 1);
  const int b = 1;  // curve 2 of page 1
  const int d = m_block_info[0][b]->meas_info_no;
  EXPECT_GT(d, 0);
  EXPECT_EQ(m_block_used[0][b], 7);
  EXPECT_EQ(m_block_info[0][b]->block_type, 4);
  EXPECT_EQ(m_curve3D_generated[0][b], 1);
  EXPECT_EQ(cur_meas_info_no, 0);
  ASSERT_NE(m_meas_info[0][d], nullptr);
  EXPECT_EQ(std::memcmp(m_meas_info[0][0]->bytes, zero_before.bytes, kMeasInfoLength), 0);
  char time[mi::kTimeLength + 1];
  get_meas_info_text(m_meas_info[0][d], mi::kTime, mi::kTimeLength, time);
  EXPECT_STREQ(time, "11:11:11");
  EXPECT_EQ(m_minfo[0][d].no_of_blocks, 1);
  EXPECT_EQ(m_minfo[0][d].first_block, b);
}

// In a FIFO mode a changed curve marks the histogram description of its routing channel.
TEST_F(CurveArithmetic, ChangedFifoCurveMarksItsChannel) {
  use({.points = 4, .curves = 4, .adc = 4, .store = Store::kFifo});
  put_curve(1, 1, {1, 2, 3, 4});
  show_trace(0, 3, 1);
  select(1, 1, 3);
  ASSERT_EQ(exec_2doper(kOperCopy, 0, 0, 3), 1);
  EXPECT_EQ(curve(3, 1), (std::vector<uint32_t>{1, 2, 3, 4}));
  ASSERT_EQ(no_of_fcs_info_blocks[0], 1);
  EXPECT_EQ(m_fcs_minfo[0][0].first_block, 0 * 65536 + 2 * 257);
  EXPECT_EQ(m_block_used[0], std::vector<int32_t>(m_block_used[0].size(), 0));
}

}  // namespace
}  // namespace tpxm_test
