/*
 * Checks the least-squares solver on a two-parameter exponential whose exact answer is known,
 * because the samples are generated from chosen parameters. A Decay holds the samples together
 * with fault switches, and decay_problem hands its address to the solver, which passes it back to
 * the residual and Jacobian callbacks as their data pointer. The callbacks read the switches on
 * each call, so a test can change one between two iterates and see how the solver reacts. The
 * Decay therefore has to outlive every call on the fit that uses it.
 */
#include "platform/fit/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using plat::fit::LeastSquares;
using plat::fit::Problem;
using plat::fit::Solver;

// y = a * exp(-b t) sampled at t = 0 .. 1; parameters {a, b}.
struct Decay {
  std::vector<double> t, y;
  // A negative value turns the fault off, and calls are then not counted either. With 2, the
  // evaluations numbered 0 and 1 succeed and the third fails; with 0, the very next one fails.
  int fail_residual_after = -1;  // the residual fails from this evaluation on
  int residual_calls = 0;
  double jacobian_sign = 1.0;    // -1 points every step the wrong way
  bool zero_second_column = false;
  bool nan_residual = false;
};

// The samples carry no noise, so the sum of squares is zero at exactly {a, b}. The last time is
// 39/40 = 0.975.
Decay make_decay(double a, double b) {
  Decay d;
  for (int k = 0; k < 40; ++k) {
    d.t.push_back(k / 40.0);
    d.y.push_back(a * std::exp(-b * d.t.back()));
  }
  return d;
}

// Residuals are model minus sample, and the Jacobian's signs depend on that order. A nonzero
// return tells the solver that the evaluation failed.
int decay_residual(const double* x, double* r, void* data) {
  auto* d = static_cast<Decay*>(data);
  if (d->fail_residual_after >= 0 && d->residual_calls++ >= d->fail_residual_after) return 1;
  for (size_t k = 0; k < d->t.size(); ++k) r[k] = x[0] * std::exp(-x[1] * d->t[k]) - d->y[k];
  // One bad entry among otherwise finite residuals has to be enough for the solver to notice.
  if (d->nan_residual) r[3] = std::numeric_limits<double>::quiet_NaN();
  return 0;
}

int decay_jacobian(const double* x, double* jac, void* data) {
  auto* d = static_cast<Decay*>(data);
  for (size_t k = 0; k < d->t.size(); ++k) {
    const double e = std::exp(-x[1] * d->t[k]);
    // Rows are stored one point after another, two entries each: point 5 fills jac[10] with the
    // derivative by a and jac[11] with the derivative by b.
    jac[2 * k] = d->jacobian_sign * e;
    jac[2 * k + 1] = d->zero_second_column ? 0.0 : -d->jacobian_sign * x[0] * d->t[k] * e;
  }
  return 0;
}

Problem decay_problem(Decay* d, Solver solver = Solver::kCholesky) {
  Problem p;
  p.params = 2;
  p.points = d->t.size();
  p.residual = decay_residual;
  p.jacobian = decay_jacobian;
  p.data = d;
  p.solver = solver;
  return p;
}

TEST(LeastSquares, RecoversAnExponentialWithEitherSolver) {
  for (const Solver solver : {Solver::kCholesky, Solver::kQr}) {
    SCOPED_TRACE(solver == Solver::kQr ? "qr" : "cholesky");
    Decay d = make_decay(3.0, 2.5);
    LeastSquares fit;
    const double x0[2] = {1.0, 0.5};
    ASSERT_EQ(fit.open(decay_problem(&d, solver), x0), plat::fit::kOk);
    const double chi2_start = fit.chi2();
    EXPECT_GT(chi2_start, 0.1);
    EXPECT_DOUBLE_EQ(fit.step()[0], 0.0);
    // The gradient test ends the loop at convergence, before another iterate is asked to lower a
    // sum with almost nothing left in it; the cap of 50 bounds a fit that does not converge.
    for (int i = 0; i < 50 && fit.gradient_norm() > 1e-12; ++i) ASSERT_EQ(fit.iterate(), plat::fit::kOk);
    EXPECT_NEAR(fit.position()[0], 3.0, 1e-9);
    EXPECT_NEAR(fit.position()[1], 2.5, 1e-9);
    EXPECT_LT(fit.chi2(), 1e-18);
  }
}

TEST(LeastSquares, GradientAndChiSquareBelongToThePosition) {
  Decay d = make_decay(3.0, 2.5);
  LeastSquares fit;
  const double x0[2] = {1.0, 0.5};
  ASSERT_EQ(fit.open(decay_problem(&d), x0), plat::fit::kOk);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const double a = fit.position()[0], b = fit.position()[1];
    // Recomputes the gradient as the Jacobian's transpose times the residuals, without a factor of
    // 2, so this also pins down the solver's scaling.
    double g0 = 0.0, g1 = 0.0, chi2 = 0.0;
    for (size_t k = 0; k < d.t.size(); ++k) {
      const double e = std::exp(-b * d.t[k]);
      const double r = a * e - d.y[k];
      g0 += e * r;
      g1 += -a * d.t[k] * e * r;
      chi2 += r * r;
    }
    // The tolerance is relative for large values and absolute near zero, where a purely relative
    // one would shrink to nothing.
    EXPECT_NEAR(fit.gradient_norm(), std::hypot(g0, g1), 1e-12 * (1 + std::hypot(g0, g1)));
    EXPECT_NEAR(fit.chi2(), chi2, 1e-12 * (1 + chi2));
    ASSERT_EQ(fit.iterate(), plat::fit::kOk);
  }
}

TEST(LeastSquares, RefusesProblemsItCannotSolve) {
  Decay d = make_decay(1.0, 1.0);
  const double x0[2] = {1.0, 1.0};
  // Each case breaks one thing in an otherwise valid setup, so a refusal can only come from that
  // defect.
  const struct {
    const char* name;
    Problem problem;
    const double* start;
  } kCases[] = {
      {"no_parameters", [&] { Problem p = decay_problem(&d); p.params = 0; return p; }(), x0},
      {"one_point_two_parameters", [&] { Problem p = decay_problem(&d); p.points = 1; return p; }(), x0},
      {"no_residual", [&] { Problem p = decay_problem(&d); p.residual = nullptr; return p; }(), x0},
      {"no_jacobian", [&] { Problem p = decay_problem(&d); p.jacobian = nullptr; return p; }(), x0},
      {"no_start", decay_problem(&d), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LeastSquares fit;
    EXPECT_EQ(fit.open(c.problem, c.start), plat::fit::kBadProblem);
    EXPECT_FALSE(fit.is_open());
    EXPECT_TRUE(fit.position().empty());
    EXPECT_EQ(fit.iterate(), plat::fit::kFailed);
  }
}

TEST(LeastSquares, AllocationSeamFailsOpenUntilReleased) {
  Decay d = make_decay(1.0, 1.0);
  const double x0[2] = {2.0, 2.0};
  LeastSquares fit;
  {
    // The failure lasts until this object leaves the inner scope; the second open then reuses the
    // same fit, which a failed open must leave usable.
    plat::fit::FailAllocation fail;
    EXPECT_EQ(fit.open(decay_problem(&d), x0), plat::fit::kNoMemory);
    EXPECT_FALSE(fit.is_open());
  }
  EXPECT_EQ(fit.open(decay_problem(&d), x0), plat::fit::kOk);
}

TEST(LeastSquares, ParameterWithoutEffectKeepsItsValue) {
  Decay d = make_decay(3.0, 2.0);
  // A zero column makes the normal matrix singular and gives b no gradient. Since b already starts
  // at its true 2.0, a alone can still reach 3.0.
  d.zero_second_column = true;
  LeastSquares fit;
  const double x0[2] = {1.0, 2.0};
  ASSERT_EQ(fit.open(decay_problem(&d), x0), plat::fit::kOk);
  for (int i = 0; i < 20 && fit.gradient_norm() > 1e-12; ++i) ASSERT_EQ(fit.iterate(), plat::fit::kOk);
  EXPECT_NEAR(fit.position()[0], 3.0, 1e-9);
  EXPECT_EQ(fit.position()[1], 2.0);
}

TEST(LeastSquares, NonFiniteOrFailingStartFailsOpen) {
  Decay nan = make_decay(1.0, 1.0);
  nan.nan_residual = true;
  Decay broken = make_decay(1.0, 1.0);
  // The first evaluation already fails, so the error surfaces in open and not in a later iterate.
  broken.fail_residual_after = 0;
  for (Decay* d : {&nan, &broken}) {
    LeastSquares fit;
    const double x0[2] = {2.0, 2.0};
    EXPECT_EQ(fit.open(decay_problem(d), x0), plat::fit::kFailed);
    EXPECT_FALSE(fit.is_open());
  }
}

TEST(LeastSquares, FailingCallbackKeepsTheLastAcceptedPosition) {
  Decay d = make_decay(3.0, 2.5);
  LeastSquares fit;
  const double x0[2] = {1.0, 0.5};
  ASSERT_EQ(fit.open(decay_problem(&d), x0), plat::fit::kOk);
  ASSERT_EQ(fit.iterate(), plat::fit::kOk);
  const std::vector<double> accepted(fit.position().begin(), fit.position().end());
  // Armed only after one good iterate, so the failure hits while there is an accepted position to
  // keep.
  d.fail_residual_after = 0;
  d.residual_calls = 0;
  EXPECT_EQ(fit.iterate(), plat::fit::kFailed);
  EXPECT_EQ(std::vector<double>(fit.position().begin(), fit.position().end()), accepted);
}

TEST(LeastSquares, StepsThatNeverReduceTheSumReportNoProgress) {
  Decay d = make_decay(3.0, 2.5);
  // Negating both columns reverses the computed gradient, so trial steps lead uphill and none gets
  // accepted. Position and sum are then compared exactly, as a rejected trial must leave no trace.
  d.jacobian_sign = -1.0;
  LeastSquares fit;
  const double x0[2] = {1.0, 0.5};
  ASSERT_EQ(fit.open(decay_problem(&d), x0), plat::fit::kOk);
  const double chi2 = fit.chi2();
  EXPECT_EQ(fit.iterate(), plat::fit::kNoProgress);
  EXPECT_EQ(fit.position()[0], 1.0);
  EXPECT_EQ(fit.position()[1], 0.5);
  EXPECT_EQ(fit.chi2(), chi2);
}

}  // namespace
