// The FCS correlogram text file: one correlation curve, auto or cross, with a short header,
// the measurement time and mean count rate when they are known, the fit results of a fitted
// curve, the points, and an empty count-rate section. One function turns a plain record into
// the file's bytes; the data-file export and the trace export both write through it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tpxm {

// The measurement behind the curve: its collection time and the photons of both channels.
struct CorrelogramMeasurement {
  double collection_time = 0.0;   // seconds
  uint32_t count = 0;             // photons of the curve's channel
  uint32_t partner_count = 0;     // photons of the partner channel (cross correlation)
};

// The eight FCS fit parameters of a fitted curve.
struct CorrelogramFit {
  double F = 0, N = 0, tau_trip = 0, y_1 = 0, tau_1 = 0, tau_2 = 0, s = 0, chi_square = 0;
};

// How the title line ends: right after the last number (data-file export), with a blank
// (trace export), or with " after fitting" (trace export of the fit curve).
enum class CorrelogramTitleEnd { kBare, kBlank, kAfterFitting };

struct CorrelogramRecord {
  std::string date;   // "YY/MM/DD"
  std::string time;   // "HH:MM:SS"
  // The correlated pair, numbered as the operator sees them (modules and channels from 1).
  int32_t module = 1, channel = 1, partner_module = 1, partner_channel = 1;
  std::optional<CorrelogramMeasurement> measurement;
  std::optional<CorrelogramFit> fit;   // written only with the title end kAfterFitting
  CorrelogramTitleEnd title_end = CorrelogramTitleEnd::kBare;
  bool evt = false;                    // EVT modules: thirteen decimals of the time
  std::span<const double> times_us;    // correlation times in microseconds
  std::span<const double> values;      // as many correlation values
};

// The mean count rate in kHz: an auto correlation, or a cross correlation without photons
// of the partner, counts one channel over the time; a cross correlation both over twice the
// time. The sum is formed in 64 bits; a time of 0 gives 0.
double fcs_mean_count_rate(bool cross, uint32_t count, uint32_t partner_count, double seconds);

// The file's bytes, every line ending in CR LF. Points are written up to the shorter of the
// two arrays.
std::string correlogram_text(const CorrelogramRecord& r);

}  // namespace tpxm
