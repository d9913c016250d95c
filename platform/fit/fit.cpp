// Nonlinear least squares over GSL's trust-region solver with the Levenberg-Marquardt method.
#include "platform/fit/fit.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace plat::fit {

namespace {

// While this is above zero, open() reports kNoMemory without allocating; a count rather than a
// flag lets FailAllocation objects overlap.
std::atomic<int> g_fail_allocation{0};

}  // namespace

// fdf.params points back at this object and the GSL workspace keeps a pointer to fdf, so an Impl
// must stay at one address. Copying is therefore deleted, and moving a LeastSquares hands over
// only the pointer.
struct LeastSquares::Impl {
  Problem problem;
  gsl_multifit_nlinear_fdf fdf{};
  gsl_multifit_nlinear_workspace* w = nullptr;
  std::vector<double> x;  // the parameters handed to the callbacks, always contiguous

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (w != nullptr) gsl_multifit_nlinear_free(w);
  }

  // GSL vectors may have a stride, so the values are gathered into x. The returned pointer is good
  // until the next load() overwrites the same buffer.
  const double* load(const gsl_vector* v) {
    for (size_t i = 0; i < problem.params; ++i) x[i] = gsl_vector_get(v, i);
    return x.data();
  }
};

namespace {

int residual_cb(const gsl_vector* x, void* params, gsl_vector* f) {
  auto* impl = static_cast<LeastSquares::Impl*>(params);
  const Problem& pr = impl->problem;
  // The callback writes straight into f->data, which is right only when the elements are adjacent.
  if (f->stride != 1 || f->size != pr.points) return GSL_EBADFUNC;
  if (pr.residual(impl->load(x), f->data, pr.data) != 0) return GSL_EBADFUNC;
  // A NaN or infinity counts as a failed evaluation, just like a nonzero return from the callback.
  for (size_t k = 0; k < pr.points; ++k)
    if (!std::isfinite(f->data[k])) return GSL_EBADFUNC;
  return GSL_SUCCESS;
}

int jacobian_cb(const gsl_vector* x, void* params, gsl_matrix* jac) {
  auto* impl = static_cast<LeastSquares::Impl*>(params);
  const Problem& pr = impl->problem;
  // Rows must follow each other without padding: with 3 parameters, row 2, column 1 is data[7].
  // The flat check below relies on this too.
  if (jac->tda != pr.params || jac->size1 != pr.points || jac->size2 != pr.params)
    return GSL_EBADFUNC;
  if (pr.jacobian(impl->load(x), jac->data, pr.data) != 0) return GSL_EBADFUNC;
  const size_t n = pr.points * pr.params;
  for (size_t k = 0; k < n; ++k)
    if (!std::isfinite(jac->data[k])) return GSL_EBADFUNC;
  return GSL_SUCCESS;
}

}  // namespace

void init() {
  static std::once_flag once;
  // GSL's default handler aborts the process; with it off, errors come back as the status codes
  // tested below. The setting is process-wide.
  std::call_once(once, [] { gsl_set_error_handler_off(); });
}

LeastSquares::LeastSquares() = default;
LeastSquares::~LeastSquares() = default;
LeastSquares::LeastSquares(LeastSquares&&) noexcept = default;
LeastSquares& LeastSquares::operator=(LeastSquares&&) noexcept = default;

int LeastSquares::open(const Problem& problem, const double* x0) {
  init();
  // The old fit goes first, so a failed open() leaves the object closed.
  impl_.reset();
  if (problem.params == 0 || problem.points < problem.params || problem.residual == nullptr ||
      problem.jacobian == nullptr || x0 == nullptr)
    return kBadProblem;
  if (g_fail_allocation.load() != 0) return kNoMemory;

  std::unique_ptr<Impl> impl;
  try {
    impl = std::make_unique<Impl>();
    impl->x.resize(problem.params);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  impl->problem = problem;

  gsl_multifit_nlinear_parameters par = gsl_multifit_nlinear_default_parameters();
  par.trs = gsl_multifit_nlinear_trs_lm;
  // Marquardt scaling: the damping term grows with the diagonal of the normal matrix.
  par.scale = gsl_multifit_nlinear_scale_marquardt;
  // QR works on the Jacobian itself; Cholesky solves the normal equations, which is cheaper but
  // squares the condition number.
  par.solver = problem.solver == Solver::kQr ? gsl_multifit_nlinear_solver_qr
                                             : gsl_multifit_nlinear_solver_cholesky;
  impl->w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &par, problem.points,
                                       problem.params);
  if (impl->w == nullptr) return kNoMemory;

  impl->fdf.f = residual_cb;
  impl->fdf.df = jacobian_cb;
  impl->fdf.fvv = nullptr;
  impl->fdf.n = problem.points;
  impl->fdf.p = problem.params;
  impl->fdf.params = impl.get();
  const gsl_vector_const_view start = gsl_vector_const_view_array(x0, problem.params);
  // This already runs both callbacks at x0, so a start they reject ends in kFailed. GSL copies x0,
  // which need not outlive the call.
  const int status = gsl_multifit_nlinear_init(&start.vector, &impl->fdf, impl->w);
  if (status == GSL_ENOMEM) return kNoMemory;
  if (status != GSL_SUCCESS) return kFailed;
  // Makes step() read as zeros until the first iterate().
  gsl_vector_set_zero(impl->w->dx);
  impl_ = std::move(impl);
  return kOk;
}

int LeastSquares::iterate() {
  if (!impl_) return kFailed;
  const int status = gsl_multifit_nlinear_iterate(impl_->w);
  if (status == GSL_SUCCESS) return kOk;
  // GSL_ENOPROG means no trial step lowered the sum of squares, so it is kept apart from real
  // failures.
  return status == GSL_ENOPROG ? kNoProgress : kFailed;
}

bool LeastSquares::is_open() const { return impl_ != nullptr; }

// The span views workspace memory: iterate() changes its values, and open() or destruction leaves
// it dangling.
std::span<const double> LeastSquares::position() const {
  if (!impl_) return {};
  return {impl_->w->x->data, impl_->problem.params};
}

std::span<const double> LeastSquares::step() const {
  if (!impl_) return {};
  return {impl_->w->dx->data, impl_->problem.params};
}

double LeastSquares::chi2() const {
  if (!impl_) return 0.0;
  const gsl_vector* f = impl_->w->f;
  double sum = 0.0;
  for (size_t k = 0; k < f->size; ++k) sum += f->data[k] * f->data[k];
  return sum;
}

// There is no factor 2: one residual of 2 with derivative 3 gives 6, while the derivative of
// chi2() is 12.
double LeastSquares::gradient_norm() const {
  if (!impl_) return 0.0;
  // the trust-region state keeps g = J^T r of the position up to date
  const gsl_vector* g = impl_->w->g;
  double sum = 0.0;
  for (size_t j = 0; j < g->size; ++j) sum += g->data[j] * g->data[j];
  return std::sqrt(sum);
}

FailAllocation::FailAllocation() { g_fail_allocation.fetch_add(1); }
FailAllocation::~FailAllocation() { g_fail_allocation.fetch_sub(1); }

}  // namespace plat::fit
