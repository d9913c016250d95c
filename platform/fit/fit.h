// Nonlinear least squares: Levenberg-Marquardt in a trust region, one iteration per call, so
// that the caller owns the loop, its limits and its convergence tests. Parameters a caller
// holds fixed simply stay out of the problem.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace plat::fit {

inline constexpr int kOk = 0;
inline constexpr int kNoProgress = 1;   // no trial step reduced the sum of squares
inline constexpr int kFailed = 4;       // singular system, non-finite values, a callback failed
inline constexpr int kNoMemory = -1;    // nothing was evaluated
inline constexpr int kBadProblem = -2;  // no parameters, fewer points than parameters, no callbacks

// Linear solver of each trial step.
enum class Solver { kCholesky, kQr };

// The problem: `points` residuals r(x) over `params` parameters. The callbacks return 0, or
// nonzero to end the fit with kFailed. `jacobian` fills dr/dx row-major (points x params).
struct Problem {
  size_t params = 0;
  size_t points = 0;
  int (*residual)(const double* x, double* r, void* data) = nullptr;
  int (*jacobian)(const double* x, double* jac, void* data) = nullptr;
  void* data = nullptr;
  Solver solver = Solver::kCholesky;
};

// Makes numerical-library errors statuses instead of aborts. Once per process; every open
// calls it too, so a fit never aborts the program.
void init();

// One fit. Any non-finite residual or Jacobian value fails it. The damping scales with the
// diagonal of the normal matrix (a zero column counts as 1), so a parameter without effect on
// the residuals only keeps its value.
class LeastSquares {
 public:
  LeastSquares();
  ~LeastSquares();
  LeastSquares(LeastSquares&&) noexcept;
  LeastSquares& operator=(LeastSquares&&) noexcept;

  // Starts at x0 (problem.params values) and evaluates r and J there. Returns kOk, kNoMemory,
  // kBadProblem, or kFailed when the evaluation at x0 failed (the fit is then closed).
  [[nodiscard]] int open(const Problem& problem, const double* x0);
  // One accepted step: kOk, kNoProgress (the position stays), or kFailed (the position is the
  // last accepted one). kFailed also when not open.
  [[nodiscard]] int iterate();

  bool is_open() const;
  std::span<const double> position() const;  // current parameters; empty when not open
  std::span<const double> step() const;      // the last accepted step; zeros before the first
  double chi2() const;                        // sum of squared residuals at the position
  double gradient_norm() const;               // Euclidean norm of J^T r at the position

  struct Impl;  // opaque: the numerical library's workspace and the callbacks

 private:
  std::unique_ptr<Impl> impl_;
};

// Tests: while alive, every open fails with kNoMemory before it allocates anything.
class FailAllocation {
 public:
  FailAllocation();
  ~FailAllocation();
  FailAllocation(const FailAllocation&) = delete;
  FailAllocation& operator=(const FailAllocation&) = delete;
};

}  // namespace plat::fit
