/*
 * Checks the correlation model, its derivatives and the fits built on it against curves computed
 * from known parameters. A typical test samples the model with make_curve, starts fit from other
 * values and lets expect_curve_of confirm that the returned curve, parameters and chi-square
 * belong together. Parameters travel as eight doubles that the fit changes in place: the first
 * seven shape the model, the last receives chi-square. A set bit in the mask holds the parameter
 * of that index fixed. Outputs are preset to values no fit would produce, so a test can tell what
 * a failed call has left untouched.
 */
#include "app/analysis/fcs_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/app/support/fresh_program.h"

namespace {

using namespace tpxm;
using Params = std::array<double, 8>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Besides scaling tolerances, this is the exact value the guard puts in place of a zero triplet
// time.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// A correlation curve on a multi-tau-like axis: `points` times spaced evenly in log from 1 to
// 1e6 (microseconds), values of the model at `truth` plus deterministic noise of amplitude
// `noise`.
struct Curve {
  std::vector<double> x, y, out;
};

// Needs at least two points, since the exponent divides by points - 1; with 200, k = 0 gives t = 1
// and k = 199 gives 1e6. The noise comes from a fixed seed, so each run fits the same data.
Curve make_curve(const Params& truth, double noise = 0.0, int points = 200) {
  Curve c;
  uint32_t seed = 12345;
  for (int k = 0; k < points; ++k) {
    const double t = std::pow(10.0, 6.0 * k / (points - 1));
    seed = seed * 1103515245u + 12345u;
    // Sixteen middle bits of the generator scaled to -0.5..0.5, so noise = 1e-3 moves a value by
    // at most 0.0005 either way.
    const double u = ((seed >> 8) & 0xffff) / 65535.0 - 0.5;
    c.x.push_back(t);
    c.y.push_back(fcs(t, truth.data()) + noise * u);
  }
  // The model stays far from -1 in these tests, so a remaining -1 shows that the fit never wrote
  // the curve.
  c.out.assign(static_cast<size_t>(points), -1.0);
  return c;
}

int fit(int max_iters, Curve& c, Params& p, uint16_t mask, int* iterations) {
  return LMFitWithMaxIters(max_iters, c.x.data(), c.y.data(), c.out.data(),
                           static_cast<int>(c.x.size()), p.data(), mask, iterations);
}

// The curve and chi-square that the fit must leave for the parameters it returned.
void expect_curve_of(const Curve& c, const Params& p) {
  double chi2 = 0.0;
  // Exact equality is intended: the curve must have been evaluated with the very parameters
  // returned, not with those of a rejected or earlier step.
  for (size_t k = 0; k < c.x.size(); ++k) {
    EXPECT_EQ(c.out[k], fcs(c.x[k], p.data())) << k;
    chi2 += (c.out[k] - c.y[k]) * (c.out[k] - c.y[k]);
  }
  // A NaN data point makes the sum NaN, which compares unequal even to itself, so that case needs
  // its own check.
  if (std::isnan(chi2)) {
    EXPECT_TRUE(std::isnan(p[7]));
  } else {
    EXPECT_DOUBLE_EQ(p[7], chi2);
  }
}

// Starts with all seven bits set and clears those listed: free_only({1}) is 0x7f without 0x02,
// that is 0x7d.
constexpr uint16_t free_only(std::initializer_list<int> params) {
  uint16_t mask = 0x7f;
  for (const int i : params) mask = static_cast<uint16_t>(mask & ~(1u << i));
  return mask;
}

// Index 1 is N, 2 the triplet time, 3 the percentage of the first component, 4 and 5 the two
// diffusion times, 6 kappa. At 100 percent the second diffusion time has no influence.
const Params kDefaults{60, 1, 0.3, 100, 60, 200, 2.5, 0};
const Params kOneComponent{25, 2, 0.3, 100, 80, 200, 2.5, 0};
const Params kTwoComponents{20, 3, 3, 70, 40, 1500, 4, 0};

class FcsFitTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  // Runs before the fixture's members are destroyed, so the reset happens while fresh_ still
  // exists.
  void TearDown() override { fcs_fit_reset(); }
};

TEST_F(FcsFitTest, ModelAtZeroTimeIsOnePlusOneOverN) {
  for (const Params& p : {kDefaults, kOneComponent, kTwoComponents})
    EXPECT_DOUBLE_EQ(fcs(0.0, p.data()), 1.0 + 1.0 / p[1]);
}

TEST_F(FcsFitTest, DerivativesMatchCentralDifferences) {
  for (const Params& p : {kDefaults, kTwoComponents, Params{5, 0.5, 10, 30, 200, 20, 1.5, 0}}) {
    for (const double t : {0.5, 7.0, 90.0, 2500.0, 4e5}) {
      // Seven entries, as chi-square in p[7] is not a model parameter.
      double d[7];
      const double g = fcs_with_derivatives(t, p.data(), d);
      EXPECT_DOUBLE_EQ(g, fcs(t, p.data()));
      for (int i = 0; i < 7; ++i) {
        Params hi = p, lo = p;
        // The step is relative because the parameters span orders of magnitude; a parameter of 0
        // would give h = 0 and divide by zero, so none of the sets has one. For p = 40, h is 4e-4
        // and the rounding allowance 4 * eps / h about 2e-12.
        const double h = 1e-5 * std::abs(p[i]);
        hi[i] += h;
        lo[i] -= h;
        const double numeric = (fcs(t, hi.data()) - fcs(t, lo.data())) / (2 * h);
        // the difference quotient loses about eps / h to rounding
        EXPECT_NEAR(d[i], numeric, 1e-6 * std::abs(numeric) + 4 * kEps / h) << "t " << t << " i " << i;
      }
    }
  }
}

TEST_F(FcsFitTest, GuardMirrorsNegativesAndReplacesZeroTripletTime) {
  const struct {
    const char* name;
    Params in, want;
    // Reports changed signs only: replacing a zero triplet time, even a negative zero, still
    // returns 0. Index 0 and the chi-square slot keep their sign.
    int mirrored;
  } kCases[] = {
      {"unchanged", {-5, 1, 2, 3, 4, 5, 6, 7}, {-5, 1, 2, 3, 4, 5, 6, 7}, 0},
      {"negatives", {-5, -1, -2, -3, -4, -5, -6, -7}, {-5, 1, 2, 3, 4, 5, 6, -7}, 1},
      {"zero_triplet_time", {1, 1, 0, 3, 4, 5, 6, 0}, {1, 1, kEps, 3, 4, 5, 6, 0}, 0},
      {"negative_zero_triplet_time", {1, 1, -0.0, 3, 4, 5, 6, 0}, {1, 1, kEps, 3, 4, 5, 6, 0}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Params p = c.in;
    EXPECT_EQ(guard_fit_params(p.data()), c.mirrored);
    EXPECT_EQ(p, c.want);
  }
}

// Exchanging the times also turns F into 100 - F, here 30 into 70, which leaves the curve the
// same. At 100 percent the times stay as given, even with the longer one first.
TEST_F(FcsFitTest, CurveExchangesDiffusionTimesOnlyBelowFullFraction) {
  const struct {
    const char* name;
    Params in, want;
  } kCases[] = {
      {"exchanged", {20, 3, 3, 30, 1500, 40, 4, 0}, {20, 3, 3, 70, 40, 1500, 4, 0}},
      {"full_fraction_kept", {20, 3, 3, 100, 1500, 40, 4, 0}, {20, 3, 3, 100, 1500, 40, 4, 0}},
      {"in_order_kept", {20, 3, 3, 30, 40, 1500, 4, 0}, {20, 3, 3, 30, 40, 1500, 4, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Curve curve = make_curve(c.in, 1e-3, 50);
    Params p = c.in;
    eval_fit_curve(curve.x.data(), curve.y.data(), curve.out.data(), 50, p.data());
    // Only seven values are compared, because the evaluation writes chi-square into the eighth.
    EXPECT_EQ(std::vector<double>(p.begin(), p.begin() + 7),
              std::vector<double>(c.want.begin(), c.want.begin() + 7));
    // Compares with the model at the parameters before the exchange; the small tolerance leaves
    // room for the two components being summed in another order.
    for (size_t k = 0; k < curve.x.size(); ++k)
      EXPECT_NEAR(curve.out[k], fcs(curve.x[k], c.in.data()), 1e-12) << k;
    expect_curve_of(curve, p);
  }
}

TEST_F(FcsFitTest, RecoversParametersWithEitherSolver) {
  const struct {
    const char* name;
    Params truth, start;
    // 76 is 64 + 8 + 4, so indices 2, 3 and 6 are fixed. Every fixed parameter starts at its true
    // value; otherwise the free ones could not reach theirs.
    uint16_t mask;
    double noise, tolerance;  // relative, on every free parameter
  } kCases[] = {
      {"default_mask", kOneComponent, kDefaults, 76, 0.0, 1e-6},
      {"default_mask_noisy", kOneComponent, kDefaults, 76, 1e-3, 0.03},
      {"all_free", kTwoComponents, {30, 2, 2, 60, 60, 1000, 3, 0}, 0, 0.0, 1e-6},
      {"all_free_noisy", kTwoComponents, {30, 2, 2, 60, 60, 1000, 3, 0}, 0, 1e-4, 0.01},
      {"triplet_free", kTwoComponents, {30, 2, 2, 70, 60, 1500, 3, 0}, free_only({0, 1, 2, 4, 6}),
       1e-4, 0.01},
      {"molecules_only", kTwoComponents, {20, 9, 3, 70, 40, 1500, 4, 0}, free_only({1}), 1e-3,
       1e-3},
  };
  for (const auto solver : {plat::fit::Solver::kCholesky, plat::fit::Solver::kQr}) {
    set_fcs_fit_solver(solver);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (solver == plat::fit::Solver::kQr ? " qr" : " cholesky"));
      Curve curve = make_curve(c.truth, c.noise);
      Params p = c.start;
      int iterations = -1;
      EXPECT_EQ(fit(100, curve, p, c.mask, &iterations), kFitConverged);
      EXPECT_GT(iterations, 0);
      for (int i = 0; i < 7; ++i) {
        if ((c.mask & (1u << i)) != 0) {
          EXPECT_EQ(p[i], c.start[i]) << "fixed " << i;
        } else if (c.truth[3] == 100.0 && i == 5) {
          EXPECT_EQ(p[i], c.start[i]) << "no effect with one component";
        } else {
          EXPECT_NEAR(p[i], c.truth[i], c.tolerance * c.truth[i]) << "free " << i;
        }
      }
      expect_curve_of(curve, p);
    }
  }
}

// Bits above the seventh make no difference. The guard and the evaluation still run, turning -2
// into 2 and 0 into epsilon, but the iteration count is not written.
TEST_F(FcsFitTest, AllFixedEvaluatesOnceWithoutIterations) {
  for (const uint16_t mask : {uint16_t{0x7f}, uint16_t{0xffff}}) {
    Curve curve = make_curve(kOneComponent, 1e-3);
    Params p{25, -2, 0, 100, 80, 200, 2.5, 0};
    int iterations = -7;
    EXPECT_EQ(fit(100, curve, p, mask, &iterations), kFitConverged);
    EXPECT_EQ(iterations, -7);
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(p[2], kEps);
    expect_curve_of(curve, p);
  }
}

TEST_F(FcsFitTest, ExactModelConvergesAfterZeroIterations) {
  Curve curve = make_curve(kOneComponent);
  Params p = kOneComponent;
  int iterations = -1;
  EXPECT_EQ(fit(100, curve, p, 76, &iterations), kFitConverged);
  EXPECT_EQ(iterations, 0);
  // Comparing all eight values also requires chi-square to be exactly 0: data and fit evaluate the
  // same function at the same doubles.
  EXPECT_EQ(p, (Params{25, 2, 0.3, 100, 80, 200, 2.5, 0}));
  expect_curve_of(curve, p);
}

TEST_F(FcsFitTest, IterationLimitFromAFarStart) {
  // data whose fraction lies below 0, reached only slowly through the guard's mirror
  const Params below{20, 3, 3, -20, 40, 1500, 4, 0};
  const struct {
    const char* name;
    Params truth, start;
    uint16_t mask;
    int limit;
  } kCases[] = {
      {"limit_0", kOneComponent, {60, 1, 0.3, 100, 1e5, 200, 2.5, 0}, 76, 0},
      {"limit_5", kOneComponent, {60, 1, 0.3, 100, 1e5, 200, 2.5, 0}, 76, 5},
      {"limit_100", below, {20, 3, 3, 30, 40, 1500, 4, 0}, 0, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Curve curve = make_curve(c.truth);
    Params p = c.start;
    int iterations = -1;
    EXPECT_EQ(fit(c.limit, curve, p, c.mask, &iterations), kFitIterLimit);
    EXPECT_EQ(iterations, c.limit);
    expect_curve_of(curve, p);
    // Saved first, because the zero-iteration fit below overwrites the curve and the count. That
    // second run only supplies chi-square at the start, which a limit above 0 must have improved
    // on.
    const double chi2 = p[7];
    Params start = c.start;
    (void)fit(0, curve, start, c.mask, &iterations);
    if (c.limit > 0) {
      EXPECT_LT(chi2, start[7]);
    }
  }
}

TEST_F(FcsFitTest, NoAcceptableStepEndsWithoutProgress) {
  // F = 0 with data that want F < 0: every step down is mirrored up and rejected
  Curve curve = make_curve({20, 3, 3, -20, 40, 1500, 4, 0});
  const Params start{20, 3, 3, 0, 40, 1500, 4, 0};
  Params p = start;
  int iterations = -1;
  EXPECT_EQ(fit(100, curve, p, free_only({3}), &iterations), kFitNoProgress);
  // Rejected tries do not count as iterations.
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(std::vector<double>(p.begin(), p.begin() + 7),
            std::vector<double>(start.begin(), start.begin() + 7));
  expect_curve_of(curve, p);
}

// A NaN in the data spoils chi-square, while N = 0 makes 1/N infinite. Both must stop before the
// first iteration, with the count set to 0 and the start evaluated.
TEST_F(FcsFitTest, NonFiniteValuesFailWithTheCurveAtTheStart) {
  const struct {
    const char* name;
    Params start;
    bool nan_point;
  } kCases[] = {{"value_not_a_number", kDefaults, true},
                {"no_molecules", {60, 0, 0.3, 100, 60, 200, 2.5, 0}, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Curve curve = make_curve(kOneComponent);
    if (c.nan_point) curve.y[17] = kNaN;
    Params p = c.start;
    int iterations = -1;
    EXPECT_EQ(fit(100, curve, p, 76, &iterations), kFitFailed);
    EXPECT_EQ(iterations, 0);
    EXPECT_EQ(p[4], c.start[4]);
    expect_curve_of(curve, p);
  }
}

// Six of the seven derivatives are zero at every point, so the equations for a step are singular
// unless the solver copes with such parameters.
TEST_F(FcsFitTest, ParameterWithoutEffectKeepsItsValue) {
  // at t = 0 only N shapes the curve: the other six free parameters stay where they start
  Curve curve = make_curve(kTwoComponents, 0.0, 20);
  for (size_t k = 0; k < curve.x.size(); ++k) {
    curve.x[k] = 0.0;
    curve.y[k] = 1.0 + 1.0 / 3.0;
  }
  const Params start{30, 2, 2, 60, 60, 1000, 3, 0};
  Params p = start;
  int iterations = -1;
  EXPECT_EQ(fit(100, curve, p, 0, &iterations), kFitConverged);
  EXPECT_NEAR(p[1], 3.0, 1e-9);
  for (const int i : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(p[i], start[i]) << i;
}

TEST_F(FcsFitTest, FewerPointsThanFreeParametersFailWithTheCurveAtTheStart) {
  // Three points, at 1, 1e3 and 1e6, cannot determine seven free parameters. N = -2 still comes
  // back as 2, so the guard runs before this failure is returned.
  Curve curve = make_curve(kTwoComponents, 0.0, 3);
  Params p{30, -2, 2, 60, 60, 1000, 3, 0};
  int iterations = -1;
  EXPECT_EQ(fit(100, curve, p, 0, &iterations), kFitFailed);
  EXPECT_EQ(iterations, 0);
  EXPECT_EQ(p[1], 2.0);
  expect_curve_of(curve, p);
}

TEST_F(FcsFitTest, AllocationFailureEvaluatesNothing) {
  Curve curve = make_curve(kOneComponent, 1e-3);
  Params p = kDefaults;
  // A sum of squares cannot be negative, so -3 surviving proves that chi-square was not written.
  p[7] = -3.0;
  int iterations = -1;
  plat::fit::FailAllocation fail;
  EXPECT_EQ(fit(100, curve, p, 76, &iterations), kFitNoMemory);
  EXPECT_EQ(iterations, -1);
  EXPECT_EQ(p, (Params{60, 1, 0.3, 100, 60, 200, 2.5, -3.0}));
  for (const double v : curve.out) EXPECT_EQ(v, -1.0);
}

// These calls return the same code as a numerical failure, but the count stays at -1 instead of
// becoming 0.
TEST_F(FcsFitTest, BadArgumentsTouchNothing) {
  Curve curve = make_curve(kOneComponent);
  Params p = kDefaults;
  int iterations = -1;
  EXPECT_EQ(LMFitWithMaxIters(5, nullptr, curve.y.data(), curve.out.data(), 200, p.data(), 76,
                              &iterations),
            kFitFailed);
  EXPECT_EQ(LMFitWithMaxIters(5, curve.x.data(), curve.y.data(), nullptr, 200, p.data(), 76,
                              &iterations),
            kFitFailed);
  EXPECT_EQ(LMFitWithMaxIters(5, curve.x.data(), curve.y.data(), curve.out.data(), -1, p.data(),
                              76, &iterations),
            kFitFailed);
  EXPECT_EQ(LMFitWithMaxIters(5, curve.x.data(), curve.y.data(), curve.out.data(), 200, nullptr,
                              76, &iterations),
            kFitFailed);
  EXPECT_EQ(iterations, -1);
  EXPECT_EQ(p, kDefaults);
  EXPECT_EQ(curve.out[0], -1.0);
}

TEST_F(FcsFitTest, FittedTwoComponentsComeBackWithTheShorterTimeFirst) {
  Curve curve = make_curve(kTwoComponents, 1e-4);
  // the start lies nearer the mirrored solution F 30, tauD1 1500, tauD2 40
  Params p{20, 3, 3, 40, 1000, 60, 4, 0};
  int iterations = -1;
  EXPECT_EQ(fit(100, curve, p, 0, &iterations), kFitConverged);
  // The tolerances are one percent of each true value; without the exchange the result would be
  // near 30, 1500 and 40.
  EXPECT_NEAR(p[3], 70.0, 0.7);
  EXPECT_NEAR(p[4], 40.0, 0.4);
  EXPECT_NEAR(p[5], 1500.0, 15.0);
  expect_curve_of(curve, p);
}

TEST_F(FcsFitTest, NegativeDiffusionTimeProposedByAStepComesBackPositive) {
  // from tauD1 = 5000 the first steps overshoot below 0; the model sees |tauD1|
  Curve curve = make_curve(kOneComponent, 1e-3);
  Params p{60, 1, 0.3, 100, 5000, 200, 2.5, 0};
  int iterations = -1;
  EXPECT_EQ(fit(100, curve, p, 76, &iterations), kFitConverged);
  EXPECT_NEAR(p[4], 80.0, 1.0);
  EXPECT_NEAR(p[1], 2.0, 0.05);
  expect_curve_of(curve, p);
}

TEST_F(FcsFitTest, ZeroTripletTimeIsReplacedByEpsilon) {
  Curve curve = make_curve(kOneComponent, 1e-3);
  Params p{60, 1, 0.0, 100, 60, 200, 2.5, 0};
  int iterations = -1;
  EXPECT_EQ(fit(100, curve, p, 76, &iterations), kFitConverged);
  // Mask 76 fixes this parameter, so the guard changes even a fixed value when it is zero.
  EXPECT_EQ(p[2], kEps);
  EXPECT_NEAR(p[4], 80.0, 1.0);
}

TEST_F(FcsFitTest, ConstraintsPinAParameterAboveItsLimit) {
  // kappa 10 in the data, 6 at most in the fit
  Curve curve = make_curve({0, 2, 0.3, 100, 50, 200, 10, 0});
  Params p{0, 1, 0.3, 100, 60, 200, 3, 0};
  int iterations = -1;
  EXPECT_EQ(LMFitWithConstraints(4, curve.x.data(), curve.y.data(), curve.out.data(), 200,
                                 p.data(), free_only({1, 4, 6}), &iterations),
            0);
  EXPECT_EQ(iterations, -1);
  // Exactly 6, since the parameter is held at its limit rather than fitted close to it. N must
  // still come out near its true value.
  EXPECT_EQ(p[6], 6.0);
  EXPECT_NEAR(p[1], 2.0, 0.1);
}

TEST_F(FcsFitTest, ConstraintsWithinLimitsFitAsUsual) {
  Curve curve = make_curve(kOneComponent, 1e-3);
  Params p{30, 1.8, 0.3, 100, 70, 200, 2.5, 0};
  // The iteration pointer may be null here, and the curve and chi-square must again match the
  // returned parameters.
  EXPECT_EQ(LMFitWithConstraints(5, curve.x.data(), curve.y.data(), curve.out.data(), 200,
                                 p.data(), 76, nullptr),
            0);
  EXPECT_NEAR(p[1], 2.0, 0.05);
  EXPECT_NEAR(p[4], 80.0, 1.0);
  expect_curve_of(curve, p);
}

}  // namespace
