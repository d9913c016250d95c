// FCS model fit over the fitting layer: the program owns the iteration loop, its limit and its
// convergence tests; the layer takes one Levenberg-Marquardt step per call.
#include "app/analysis/fcs_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <vector>

namespace tpxm {

namespace {

constexpr double kEps1 = 1e-12;  // gradient norm of convergence
constexpr double kEps2 = 1e-12;  // relative step and chi-square decrease of convergence
constexpr plat::fit::Solver kDefaultSolver = plat::fit::Solver::kCholesky;
constexpr std::array<double, kFcsModelParams> kUpperLimits{100.0, 50.0, 5.0, 100.0,
                                                           1e6,   1e6,  6.0};

plat::fit::Solver g_solver = kDefaultSolver;

// One component's diffusion term g = 1 / ((1 + t/tau) sqrt(1 + t/(kappa^2 tau))) with its
// derivatives by tau and by kappa.
struct Diffusion {
  double g, d_tau, d_kappa;
};

Diffusion diffusion(double t, double tau, double kappa) {
  const double a = 1.0 + t / tau;
  const double k2 = kappa * kappa;
  const double b = 1.0 + t / (k2 * tau);
  const double g = 1.0 / (a * std::sqrt(b));
  const double ta = t / (tau * tau);
  return {g, g * (ta / a + 0.5 * ta / (k2 * b)), g * t / (k2 * kappa * tau * b)};
}

// The fit's view of the problem: data, weights, and the full parameter vector whose free
// entries the layer's vector overwrites. The Jacobian is asked for at the point whose
// residuals were computed last, and the model gives value and derivatives in one pass, so
// the residual callback keeps the Jacobian of its point.
struct FitData {
  const double* x = nullptr;
  const double* y = nullptr;
  const double* weight = nullptr;  // 1 / sigma per point
  int points = 0;
  double base[8] = {};
  int free_idx[kFcsModelParams] = {};
  int nfree = 0;
  double* jac = nullptr;  // points x nfree, the Jacobian at jac_at
  double jac_at[kFcsModelParams] = {};
  bool jac_valid = false;
};

// The parameters at the layer's vector v, guarded; sign[i] is the sign by which the model's
// derivative by p[i] becomes the derivative by v.
void params_at(const FitData& d, const double* v, double* p, double* sign) {
  for (int i = 0; i < 8; ++i) p[i] = d.base[i];
  for (int j = 0; j < d.nfree; ++j) p[d.free_idx[j]] = v[j];
  if (sign != nullptr)
    for (int i = 0; i < kFcsModelParams; ++i) sign[i] = i > 0 && p[i] < 0.0 ? -1.0 : 1.0;
  guard_fit_params(p);
}

// Residuals (unless r is null) and Jacobian at the layer's vector v.
void evaluate(const FitData& d, const double* v, double* r, double* jac) {
  double p[8], sign[kFcsModelParams], der[kFcsModelParams];
  params_at(d, v, p, sign);
  for (int k = 0; k < d.points; ++k) {
    const double g = fcs_with_derivatives(d.x[k], p, der);
    const double w = d.weight[k];
    if (r != nullptr) r[k] = (g - d.y[k]) * w;
    double* row = jac + static_cast<size_t>(k) * static_cast<size_t>(d.nfree);
    for (int j = 0; j < d.nfree; ++j) {
      const int i = d.free_idx[j];
      row[j] = der[i] * sign[i] * w;
    }
  }
}

int residual(const double* v, double* r, void* data) {
  auto& d = *static_cast<FitData*>(data);
  evaluate(d, v, r, d.jac);
  std::copy(v, v + d.nfree, d.jac_at);
  d.jac_valid = true;
  return 0;
}

int jacobian(const double* v, double* jac, void* data) {
  auto& d = *static_cast<FitData*>(data);
  const size_t n = static_cast<size_t>(d.points) * static_cast<size_t>(d.nfree);
  if (d.jac_valid && std::equal(v, v + d.nfree, d.jac_at))
    std::copy(d.jac, d.jac + n, jac);
  else
    evaluate(d, v, nullptr, jac);
  return 0;
}

double norm(std::span<const double> v) {
  double sum = 0.0;
  for (const double e : v) sum += e * e;
  return std::sqrt(sum);
}

}  // namespace

double fcs(double t, const double* p) {
  const double t1 = p[0] / 100.0;
  const double f = p[3] / 100.0;
  const double k2 = p[6] * p[6];
  const double g1 = 1.0 / ((1.0 + t / p[4]) * std::sqrt(1.0 + t / (k2 * p[4])));
  const double g2 = 1.0 / ((1.0 + t / p[5]) * std::sqrt(1.0 + t / (k2 * p[5])));
  const double triplet = 1.0 - t1 + t1 * std::exp(-t / p[2]);
  return 1.0 + (f * g1 + (1.0 - f) * g2) * triplet / p[1];
}

double fcs_with_derivatives(double t, const double* p, double* d) {
  const double t1 = p[0] / 100.0;
  const double f = p[3] / 100.0;
  const double n = p[1];
  const Diffusion c1 = diffusion(t, p[4], p[6]);
  const Diffusion c2 = diffusion(t, p[5], p[6]);
  const double e = std::exp(-t / p[2]);
  const double triplet = 1.0 - t1 + t1 * e;
  const double mix = f * c1.g + (1.0 - f) * c2.g;
  const double scale = triplet / n;
  d[0] = mix / n * (e - 1.0) / 100.0;
  d[1] = -mix * triplet / (n * n);
  d[2] = mix / n * t1 * e * t / (p[2] * p[2]);
  d[3] = (c1.g - c2.g) * scale / 100.0;
  d[4] = f * c1.d_tau * scale;
  d[5] = (1.0 - f) * c2.d_tau * scale;
  d[6] = (f * c1.d_kappa + (1.0 - f) * c2.d_kappa) * scale;
  return 1.0 + mix * scale;
}

void std_dev(const double* /*times*/, const double* /*values*/, double* sigma, int count,
             int /*mode*/) {
  if (sigma == nullptr) return;
  for (int k = 0; k < count; ++k) sigma[k] = 1.0;
}

int guard_fit_params(double* p) {
  int mirrored = 0;
  for (int i = 1; i < kFcsModelParams; ++i) {
    if (p[i] < 0.0) {
      p[i] = -p[i];
      mirrored = 1;
    }
  }
  if (p[2] == 0.0) p[2] = std::numeric_limits<double>::epsilon();
  return mirrored;
}

void eval_fit_curve(const double* x, const double* y, double* out, int points, double* p) {
  if (p[3] < 100.0 && p[5] < p[4]) {
    const double tau = p[4];
    p[4] = p[5];
    p[5] = tau;
    p[3] = 100.0 - p[3];
  }
  double chi2 = 0.0;
  for (int k = 0; k < points; ++k) {
    out[k] = fcs(x[k], p);
    const double r = out[k] - y[k];
    chi2 += r * r;
  }
  p[7] = chi2;
}

int LMFitWithMaxIters(int max_iters, const double* x, const double* y, double* out, int points,
                      double* p, uint16_t fix_mask, int* iterations) {
  if (p == nullptr || points < 0 ||
      (points > 0 && (x == nullptr || y == nullptr || out == nullptr)))
    return kFitFailed;

  FitData d;
  for (int i = 0; i < kFcsModelParams; ++i)
    if ((fix_mask & (1u << i)) == 0) d.free_idx[d.nfree++] = i;
  if (d.nfree == 0) {
    guard_fit_params(p);
    eval_fit_curve(x, y, out, points, p);
    return kFitConverged;
  }

  std::vector<double> weight, jac;
  try {
    weight.resize(static_cast<size_t>(points));
    jac.resize(static_cast<size_t>(points) * static_cast<size_t>(d.nfree));
  } catch (const std::bad_alloc&) {
    return kFitNoMemory;
  }
  std_dev(x, y, weight.data(), points, 2);
  for (double& s : weight) s = 1.0 / s;  // the residuals are multiplied by 1 / sigma
  guard_fit_params(p);
  d.x = x;
  d.y = y;
  d.weight = weight.data();
  d.points = points;
  d.jac = jac.data();
  for (int i = 0; i < 8; ++i) d.base[i] = p[i];

  auto finish = [&](int result, int done) {
    eval_fit_curve(x, y, out, points, p);
    if (iterations != nullptr) *iterations = done;
    return result;
  };
  // the problem is underdetermined: the layer refuses it
  if (points < d.nfree) return finish(kFitFailed, 0);

  double start[kFcsModelParams];
  for (int j = 0; j < d.nfree; ++j) start[j] = p[d.free_idx[j]];
  plat::fit::Problem problem;
  problem.params = static_cast<size_t>(d.nfree);
  problem.points = static_cast<size_t>(points);
  problem.residual = residual;
  problem.jacobian = jacobian;
  problem.data = &d;
  problem.solver = g_solver;
  plat::fit::LeastSquares fit;
  const int opened = fit.open(problem, start);
  if (opened == plat::fit::kNoMemory) return kFitNoMemory;
  if (opened != plat::fit::kOk) return finish(kFitFailed, 0);

  bool converged = fit.gradient_norm() <= kEps1;
  int done = 0;
  int result = -1;
  double current[8];
  params_at(d, fit.position().data(), current, nullptr);
  while (!converged && done < max_iters) {
    const double p_norm = norm(std::span<const double>(current, kFcsModelParams));
    const double chi2 = fit.chi2();
    const int status = fit.iterate();
    if (status == plat::fit::kNoProgress) {
      result = kFitNoProgress;
      break;
    }
    if (status != plat::fit::kOk) {
      result = kFitFailed;
      break;
    }
    ++done;
    params_at(d, fit.position().data(), current, nullptr);
    converged = fit.gradient_norm() <= kEps1 ||
                norm(fit.step()) < (p_norm + kEps2) * kEps2 || chi2 - fit.chi2() < kEps2;
  }
  if (result < 0) result = converged ? kFitConverged : kFitIterLimit;
  for (int i = 0; i < 8; ++i) p[i] = current[i];
  return finish(result, done);
}

int LMFitWithConstraints(int passes, const double* x, const double* y, double* out, int points,
                         double* p, uint16_t fix_mask, int* /*iterations*/) {
  if (p == nullptr) return 0;
  int done = 0;
  uint16_t pinned = 0;
  (void)LMFitWithMaxIters(1, x, y, out, points, p, fix_mask, &done);
  double chi2_ref = p[7];
  (void)LMFitWithMaxIters(1, x, y, out, points, p, fix_mask, &done);
  for (int pass = 0; pass < passes; ++pass) {
    for (int k = 0; k < 2 && !(p[7] < chi2_ref); ++k)
      (void)LMFitWithMaxIters(3, x, y, out, points, p, static_cast<uint16_t>(fix_mask | pinned),
                              &done);
    for (int i = 0; i < kFcsModelParams; ++i) {
      const uint16_t bit = static_cast<uint16_t>(1u << i);
      if (p[i] > kUpperLimits[static_cast<size_t>(i)]) {
        p[i] = kUpperLimits[static_cast<size_t>(i)];
        pinned |= bit;
        break;
      }
      pinned &= static_cast<uint16_t>(~bit);
    }
    chi2_ref = p[7];
  }
  return 0;
}

void set_fcs_fit_solver(plat::fit::Solver solver) { g_solver = solver; }
void fcs_fit_reset() { g_solver = kDefaultSolver; }

}  // namespace tpxm
