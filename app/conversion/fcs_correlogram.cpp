// The FCS correlogram text: fixed-notation numbers through std::to_chars, which gives the
// bytes of the C locale's "%.Nf" whatever the process's locale.
#include "app/conversion/fcs_correlogram.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace tpxm {
namespace {

constexpr char kEol[] = "\r\n";

// The buffer bounds the number of decimals: the largest double has 309 digits before the point, so
// with sign, point and 13 decimals it needs 324 characters. That is why the result's error code is
// not looked at; many more decimals would need a larger buffer.
void put_fixed(std::string* out, double v, int decimals) {
  char buf[400];   // the widest double in fixed notation with 13 decimals fits
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  out->append(buf, r.ptr);
}

void put_int(std::string* out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

void put_line(std::string* out, std::string_view text) {
  out->append(text);
  out->append(kEol);
}

// Module and channel must both agree: channel 2 of module 1 with channel 2 of module 2 is a cross
// correlation. The title and the mean count rate both depend on this test.
bool is_auto(const CorrelogramRecord& r) {
  return r.module == r.partner_module && r.channel == r.partner_channel;
}

void put_title(std::string* out, const CorrelogramRecord& r) {
  if (is_auto(r)) {
    out->append("Comment =  Auto correlation Ch");
    put_int(out, r.channel);
  } else if (r.module == r.partner_module) {
    // Modules are named only when they differ: channels 1 and 2 of one module give "Ch1 - Ch2",
    // while the same channels on modules 1 and 2 give "M1 Ch1 - M2 Ch2".
    out->append("Comment =  Cross correlation Ch");
    put_int(out, r.channel);
    out->append(" - Ch");
    put_int(out, r.partner_channel);
  } else {
    out->append("Comment =  Cross correlation M");
    put_int(out, r.module);
    out->append(" Ch");
    put_int(out, r.channel);
    out->append(" - M");
    put_int(out, r.partner_module);
    out->append(" Ch");
    put_int(out, r.partner_channel);
  }
  switch (r.title_end) {
    case CorrelogramTitleEnd::kBare: break;
    case CorrelogramTitleEnd::kBlank: out->append(" "); break;
    case CorrelogramTitleEnd::kAfterFitting: out->append(" after fitting"); break;
  }
  out->append(kEol);
}

struct NamedValue {
  const char* name;
  double value;
  int decimals;
};

// A comment line of "name = value" items separated by ", ".
void put_values(std::string* out, std::initializer_list<NamedValue> items) {
  out->append("Comment = ");
  // Empty for the first item only, so no comma leads or trails the line.
  const char* sep = "";
  for (const NamedValue& v : items) {
    out->append(sep).append(v.name).append(" = ");
    put_fixed(out, v.value, v.decimals);
    sep = ", ";
  }
  out->append(kEol);
}

void put_fit(std::string* out, const CorrelogramFit& f) {
  put_line(out, "Comment = Fitting results:");
  put_values(out, {{"chi_square", f.chi_square, 6}, {"F", f.F, 6}, {"N", f.N, 0},
                   {"tau_trip", f.tau_trip, 6}});
  put_values(out, {{"y_1", f.y_1, 6}, {"tau_1", f.tau_1, 6}, {"tau_2", f.tau_2, 6}, {"s", f.s, 6}});
  // An empty line closes the fit section, as one closes the measurement section in
  // correlogram_text.
  out->append(kEol);
}

}  // namespace

double fcs_mean_count_rate(bool cross, uint32_t count, uint32_t partner_count, double seconds) {
  if (!(seconds != 0.0)) return 0.0;
  if (cross && partner_count != 0) {
    // 30000 and 10000 photons in 10 s give 0.001 * 40000 / 20 = 2 kHz, the average of the two
    // channels. Two counts of 3000000000 would not fit 32 bits when added.
    const uint64_t sum = static_cast<uint64_t>(count) + partner_count;
    return 0.001 * static_cast<double>(sum) / (2.0 * seconds);
  }
  return 0.001 * static_cast<double>(count) / seconds;
}

std::string correlogram_text(const CorrelogramRecord& r) {
  const size_t n = std::min(r.times_us.size(), r.values.size());
  std::string out;
  // Only an estimate to save reallocations; longer lines still fit because the string grows.
  out.reserve(256 + n * 40);
  out.append("##DATE=").append(r.date).append(kEol);
  out.append("##TIME=").append(r.time).append(kEol);
  put_line(&out, "##DATA TYPE=FCS Correlogram");
  put_title(&out, r);
  if (r.measurement) {
    const CorrelogramMeasurement& m = *r.measurement;
    out.append("Comment = Measurement time [s] : ");
    put_fixed(&out, m.collection_time, 10);
    out.append(kEol);
    out.append("Comment = Mean countrate [kHz] : ");
    put_fixed(&out, fcs_mean_count_rate(!is_auto(r), m.count, m.partner_count, m.collection_time),
              10);
    out.append(kEol);
    out.append(kEol);
  }
  // Both conditions are needed: a fit in a record with another title end is silently left out.
  if (r.fit && r.title_end == CorrelogramTitleEnd::kAfterFitting) put_fit(&out, *r.fit);
  out.append("##NPOINTS=");
  put_int(&out, static_cast<long long>(n));
  out.append(kEol);
  put_line(&out, "##XYPOINTS=(XY..XY)");
  // Times go out in ms, so nine decimals resolve 1 ps; 1.5 us is written as 0.001500000.
  const int time_decimals = r.evt ? 13 : 9;
  for (size_t i = 0; i < n; ++i) {
    put_fixed(&out, 0.001 * r.times_us[i], time_decimals);
    out.append(", ");
    put_fixed(&out, r.values[i], 10);
    out.append(kEol);
  }
  // The count-rate section has its two heading lines and no points, and it ends the file.
  put_line(&out, "##DATA TYPE=FCS Count Rates");
  put_line(&out, "##XYPOINTS=(XY..XY)");
  return out;
}

}  // namespace tpxm
