// The FCS model fit on the fitting layer against a straightforward Levenberg-Marquardt fit of
// the same model: normal equations solved by Gaussian elimination with partial pivoting, the
// damping multiplied by 6 after a rejected step and by 0.2 after an accepted one.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "app/analysis/fcs_fit.h"

namespace {

using tpxm::fcs;
using tpxm::fcs_with_derivatives;
using tpxm::guard_fit_params;

constexpr int kPoints = 200;
constexpr uint16_t kMask = 76;  // the default: T, N, tauD1 and tauD2 free
constexpr std::array<double, 8> kStart{60, 1, 0.3, 100, 60, 200, 2.5, 0};

// A 200-point curve from 1 to 1e6 on a log axis with fixed-seed noise.
struct Curve {
  std::vector<double> x, y;
};

const Curve& curve() {
  static const Curve c = [] {
    Curve c;
    const double truth[7] = {25, 2, 0.3, 100, 80, 200, 2.5};
    uint32_t seed = 2024;
    for (int k = 0; k < kPoints; ++k) {
      const double t = std::pow(10.0, 6.0 * k / (kPoints - 1));
      seed = seed * 1103515245u + 12345u;
      c.x.push_back(t);
      c.y.push_back(fcs(t, truth) + 1e-3 * (((seed >> 8) & 0xffff) / 65535.0 - 0.5));
    }
    return c;
  }();
  return c;
}

// ---- the straightforward fit ----

struct Normal {
  double a[7][7];
  double g[7];
  double chi2;
};

void build(const Curve& c, const double* p, const int* idx, int nf, Normal* s) {
  std::memset(s, 0, sizeof *s);
  double d[7];
  for (int k = 0; k < kPoints; ++k) {
    const double r = c.y[k] - fcs_with_derivatives(c.x[k], p, d);
    for (int j = 0; j < nf; ++j) {
      const double dj = d[idx[j]];
      for (int l = 0; l <= j; ++l) s->a[j][l] += dj * d[idx[l]];
      s->g[j] += dj * r;
    }
    s->chi2 += r * r;
  }
  for (int j = 0; j < nf; ++j)
    for (int l = 0; l < j; ++l) s->a[l][j] = s->a[j][l];
}

// Solves a h = g by Gaussian elimination with partial pivoting. A column that is zero from the
// diagonal down (a parameter without effect, such as tauD2 while F is 100) gets the step 0;
// false when a pivot is not finite.
bool solve(const double (&a_in)[7][7], const double* g, int n, double* h) {
  double a[7][8];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = a_in[i][j];
    a[i][n] = g[i];
  }
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[piv][c])) piv = r;
    if (!std::isfinite(a[piv][c])) return false;
    if (a[piv][c] == 0.0) continue;
    if (piv != c)
      for (int j = c; j <= n; ++j) std::swap(a[c][j], a[piv][j]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int j = c; j <= n; ++j) a[r][j] -= f * a[c][j];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = a[i][n];
    for (int j = i + 1; j < n; ++j) s -= a[i][j] * h[j];
    h[i] = a[i][i] != 0.0 ? s / a[i][i] : 0.0;
  }
  return true;
}

double norm(const double* v, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

int plain_fit(int max_iters, const Curve& c, double* out, double* p, int* iterations) {
  int idx[7], nf = 0;
  for (int i = 0; i < 7; ++i)
    if ((kMask & (1u << i)) == 0) idx[nf++] = i;
  constexpr double eps = 1e-12;
  guard_fit_params(p);
  Normal cur, trial;
  build(c, p, idx, nf, &cur);
  bool converged = norm(cur.g, nf) <= eps;
  double lambda = 0.0;
  for (int j = 0; j < nf; ++j) lambda = std::max(lambda, cur.a[j][j]);
  int iters = 0, rejected = 0, result = -1;
  while (result < 0) {
    if (iters >= max_iters || converged) {
      result = converged ? 0 : 2;
      break;
    }
    for (int j = 0; j < nf; ++j) cur.a[j][j] *= 1.0 + lambda;  // in place: rejections compound
    double h[7];
    if (!solve(cur.a, cur.g, nf, h)) {
      result = 4;
      break;
    }
    if (norm(h, nf) < (norm(p, 7) + eps) * eps) converged = true;
    double q[8];
    std::memcpy(q, p, sizeof q);
    for (int j = 0; j < nf; ++j) q[idx[j]] += h[j];
    guard_fit_params(q);
    build(c, q, idx, nf, &trial);
    const double d = cur.chi2 - trial.chi2;
    if (d <= 0.0) {
      lambda *= 6.0;
      if (++rejected == 21) result = 1;
      continue;
    }
    ++iters;
    std::memcpy(p, q, sizeof q);
    cur = trial;
    converged = d < eps;
    lambda *= 0.2;
    rejected = 0;
  }
  tpxm::eval_fit_curve(c.x.data(), c.y.data(), out, kPoints, p);
  *iterations = iters;
  return result;
}

// ---- benchmarks ----

// Both fits must reach the same chi-square when they converge, or a fast wrong fit would win.
bool same_result(benchmark::State& state) {
  static const bool same = [] {
    std::vector<double> out(kPoints);
    std::array<double, 8> a = kStart, b = kStart;
    int ia = 0, ib = 0;
    const int ra = tpxm::LMFitWithMaxIters(100, curve().x.data(), curve().y.data(), out.data(),
                                           kPoints, a.data(), kMask, &ia);
    const int rb = plain_fit(100, curve(), out.data(), b.data(), &ib);
    return ra == 0 && rb == 0 && std::abs(a[7] - b[7]) <= 1e-9 * b[7];
  }();
  if (!same) state.SkipWithError("the two fits disagree");
  return same;
}

void run_layer_fit(benchmark::State& state, plat::fit::Solver solver) {
  tpxm::set_fcs_fit_solver(solver);
  if (!same_result(state)) return;
  std::vector<double> out(kPoints);
  const int limit = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::array<double, 8> p = kStart;
    int iterations = 0;
    benchmark::DoNotOptimize(tpxm::LMFitWithMaxIters(limit, curve().x.data(), curve().y.data(),
                                                     out.data(), kPoints, p.data(), kMask,
                                                     &iterations));
    benchmark::DoNotOptimize(p.data());
  }
  tpxm::fcs_fit_reset();
  state.SetItemsProcessed(int64_t(state.iterations()));  // fits
}

void BM_fcs_fit_layer_cholesky(benchmark::State& state) {
  run_layer_fit(state, plat::fit::Solver::kCholesky);
}
void BM_fcs_fit_layer_qr(benchmark::State& state) { run_layer_fit(state, plat::fit::Solver::kQr); }

void BM_fcs_fit_plain(benchmark::State& state) {
  if (!same_result(state)) return;
  std::vector<double> out(kPoints);
  const int limit = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::array<double, 8> p = kStart;
    int iterations = 0;
    benchmark::DoNotOptimize(plain_fit(limit, curve(), out.data(), p.data(), &iterations));
    benchmark::DoNotOptimize(p.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_fcs_fit_plain)->Arg(5)->Arg(100);
BENCHMARK(BM_fcs_fit_layer_cholesky)->Arg(5)->Arg(100);
BENCHMARK(BM_fcs_fit_layer_qr)->Arg(5)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
