// FCS model fit: two diffusing components and a triplet state fitted to a correlation curve
// G(t) by Levenberg-Marquardt least squares, any of the seven parameters held fixed.
//
// Parameter vector p (eight doubles): 0 T triplet fraction (per cent), 1 N molecules in the
// focus, 2 tauT triplet time, 3 F fraction of component 1 (per cent), 4 tauD1 and 5 tauD2
// diffusion times, 6 kappa structure parameter, 7 the chi-square of the fitted curve. Times
// are in the unit of the correlation times. Bit i of a fix mask holds parameter i fixed.
#pragma once

#include <cstdint>

#include "platform/fit/fit.h"

namespace tpxm {

inline constexpr int kFcsModelParams = 7;

// Results of LMFitWithMaxIters.
inline constexpr int kFitConverged = 0;
inline constexpr int kFitNoProgress = 1;   // no step reduced chi-square any more
inline constexpr int kFitIterLimit = 2;
inline constexpr int kFitFailed = 4;       // non-finite values, too few points, bad arguments
inline constexpr int kFitNoMemory = -1;

// The model G(t) at p[0..6], taken as they are.
double fcs(double t, const double* p);
// G(t) and its partial derivatives d[0..6] with respect to the seven parameters.
double fcs_with_derivatives(double t, const double* p, double* d);

// Fills sigma[0..count) with the data weights of `mode`; every mode gives 1.0 per point (the
// fit uses mode 2).
void std_dev(const double* times, const double* values, double* sigma, int count, int mode);

// Mirrors negative p[1..6] to positive values and replaces a tauT of 0 by the machine
// epsilon; p[0] is left alone. Returns 1 when a value was mirrored, else 0.
int guard_fit_params(double* p);

// The fitted curve: when F < 100 and tauD2 < tauD1 the two times are exchanged and F becomes
// 100 - F (the same curve with tauD1 the shorter time); then out[k] = G(x[k]) and p[7] = the
// sum of (out[k] - y[k])^2.
void eval_fit_curve(const double* x, const double* y, double* out, int points, double* p);

// Fits p to the points (x[k], y[k]) with at most max_iters accepted iterations, the
// parameters of fix_mask held. Whatever the result but -1, the returned parameters are
// guarded, out[] holds the curve and p[7] its chi-square; with at least one free parameter
// *iterations (when not null) receives the accepted iterations. Returns kFitConverged,
// kFitNoProgress, kFitIterLimit, kFitFailed (also for fewer points than free parameters, the
// curve then at the start parameters) or kFitNoMemory (nothing evaluated). Null arrays or a
// negative count: kFitFailed with nothing touched.
int LMFitWithMaxIters(int max_iters, const double* x, const double* y, double* out, int points,
                      double* p, uint16_t fix_mask, int* iterations);

// The fit in passes that pins parameters found above their upper limits (T 100, N 50,
// tauT 5, F 100, tauD1 and tauD2 1e6, kappa 6) to those limits. Returns 0; `iterations` is
// not written.
int LMFitWithConstraints(int passes, const double* x, const double* y, double* out, int points,
                         double* p, uint16_t fix_mask, int* iterations);

// The linear solver of the fit's steps; fcs_fit_reset restores the default.
void set_fcs_fit_solver(plat::fit::Solver solver);
void fcs_fit_reset();

}  // namespace tpxm
