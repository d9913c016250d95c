// The summary lines of a data file read back: the module's working description for the module,
// the mode, the times and the rates; the histogram descriptions of the FIFO run for the
// channels with their photons; the decay curves and FCS curves the reader stored for the
// curve peaks; and the folder's files.
#include "app/main_job/summary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/memory_config.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"

namespace tpxm::main_job {

namespace {

// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
void add(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* out, const char* format, ...) {
  // Holds 511 characters and the terminator; vsnprintf cuts off whatever is longer, so one call
  // should add no more than a line.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *out += line;
}

std::string text_field(const meas_info_block* d, int offset, int width) {
  // One byte longer than the field and zeroed, so a text that fills the whole width still ends in
  // a zero. The returned string stops at the first zero.
  std::vector<char> buf(static_cast<size_t>(width) + 1, '\0');
  get_meas_info_text(d, offset, width, buf.data());
  return buf.data();
}

// The order must be that of the rates in the description, since the same index picks the name and
// the offset of the minimum and maximum.
constexpr const char* kRateNames[mi::kRates] = {"SYNC", "CFD", "TAC", "ADC"};
constexpr uint16_t kDecayBit = 0x01, kFcsBit = 0x02;

// The largest count of channel ch's decay curve and its point; false without a curve.
bool decay_peak(int m, int ch, uint32_t* peak, int* at) {
  const uint32_t* buf = fifo_disp_buffer[static_cast<size_t>(m)];
  if (buf == nullptr || block_length <= 0) return false;
  // A channel's slot is its curve plus two further values, one of them in front of the curve. With
  // 256 points a slot is 258 long, and the curve of channel 2 starts at 2 * 258 + 1 = 517.
  const size_t slot = static_cast<size_t>(block_length) + 2;
  // disp_buf_size counts bytes, hence the factor 4. The channel's whole slot must fit, so a
  // channel beyond the buffer counts as having no curve.
  if ((static_cast<size_t>(ch) + 1) * slot * 4 > disp_buf_size) return false;
  const uint32_t* c = buf + static_cast<size_t>(ch) * slot + 1;
  // max_element gives the first of equal maxima, so a flat curve reports point 0.
  const uint32_t* top = std::max_element(c, c + block_length);
  *peak = *top;
  *at = static_cast<int>(top - c);
  return true;
}

// The FCS curve of module m's channel pair (correlation values over correlation times in µs, as
// the reader stored them): its points, first and last value and its peak; false without one.
struct FcsCurve {
  double first_tau, first_g, last_tau, last_g, peak_tau, peak_g;
};
bool fcs_curve(int m, const AnalysedChannel& c, FcsCurve* out) {
  double** slots = fcs_disp_buffer[static_cast<size_t>(m)];
  // The channel limits matter for the index below: a partner channel at or above max_fifo_rchan
  // would land in the next channel's row.
  if (slots == nullptr || c.fcs_points <= 0 || c.channel >= max_fifo_rchan ||
      c.cross_channel >= max_fifo_rchan)
    return false;
  // Each channel pair has two neighbouring entries, correlation times and then values, and each
  // partner module its own range. With max_fifo_rchan 4, channel 1 against 2 in partner module 0
  // gives (1 * 4 + 2) * 2 = 12, so times are at 12 and values at 13. The 64-bit type keeps the
  // products from overflowing.
  const int64_t slot = int64_t{c.cross_module & 3} * fcs_mod_offs +
                       (int64_t{c.channel} * max_fifo_rchan + c.cross_channel) * 2;
  // Both entries of the pair must lie inside the table, so the second one is tested.
  if (slot + 1 >= fcs_size) return false;
  const double* tau = slots[slot];
  const double* g = slots[slot + 1];
  if (tau == nullptr || g == nullptr) return false;
  const int n = c.fcs_points;
  // The index of the peak value also picks its correlation time, as both arrays run in step.
  const int top = static_cast<int>(std::max_element(g, g + n) - g);
  *out = {tau[0], g[0], tau[n - 1], g[n - 1], tau[top], g[top]};
  return true;
}

}  // namespace

std::string description_text(const std::string& data_file, std::vector<AnalysedChannel>* channels) {
  std::string out;
  // Cleared first, so the list matches the descriptions of this file even when it is used again.
  channels->clear();
  add(&out, "data file: %s (%s, %d blocks, %d descriptions)\n", data_file.c_str(), file_mod_name.c_str(),
      i_file_total, no_of_meas_hdrs);
  // 64 bits wide, because each channel alone can hold up to 2147483647 photons.
  uint64_t photons = 0;
  for (int i = 0; i < no_of_meas_hdrs; ++i) {
    // Zeroed and then filled with the shorter of block and stored length. Fields beyond a short
    // description therefore read as zero, and the tail of a long one is left out.
    meas_info_block d{};
    std::memcpy(d.bytes, file_meas_info.data() + static_cast<size_t>(i) * static_cast<size_t>(meas_hdr_length),
                std::min<size_t>(sizeof d.bytes, static_cast<size_t>(meas_hdr_length)));
    // The lines on module, times and rates come from the first description only; the others add
    // just their channel. Without descriptions these lines are missing and the photon total is 0.
    if (i == 0) {
      add(&out, "module: %s, mode %u (%s)\n", text_field(&d, mi::kModelName, mi::kModelNameLength).c_str(),
          get_meas_info_u16(&d, mi::kMode), fifo_mode != 0 ? "FIFO" : "histogram");
      add(&out, "measurement time: %g s%s\n", get_meas_info_f32(&d, mi::kCollectTime),
          get_meas_info_i16(&d, mi::kStopOnTime) != 0 ? ", stopped on time" : "");
      // the clock of the photons' macro times: in 0.1 ns, on EVT modules in fs
      const double clock_ns = get_meas_info_u32(&d, mi::kMacroTimeClk) * (evt_module != 0 ? 1e-6 : 0.1);
      // A stored 500 prints as 50 ns; on an EVT module 50000000 does.
      add(&out, "macro-time clock: %g ns\n", clock_ns);
      add(&out, "stop: status 0x%04x after %g s\n", get_meas_info_u16(&d, mi::kStopStatus),
          get_meas_info_f32(&d, mi::kStopTime));
      std::string rates = "rates:";
      for (int r = 0; r < mi::kRates; ++r) {
        const float lo = get_meas_info_f32(&d, mi::kMinRates + 4 * r);
        const float hi = get_meas_info_f32(&d, mi::kMaxRates + 4 * r);
        char one[96];
        // A negative minimum or maximum marks a rate without readings, so both must be zero or
        // more before the range is printed.
        if (lo < 0 || hi < 0)
          std::snprintf(one, sizeof one, " %s not read", kRateNames[r]);
        else
          std::snprintf(one, sizeof one, " %s %.4g..%.4g/s", kRateNames[r], lo, hi);
        rates += one;
      }
      out += rates + "\n";
    }
    AnalysedChannel c;
    c.channel = get_meas_info_u16(&d, mi::kHistChannel);
    c.flags = get_meas_info_u16(&d, mi::kCalcFlags);
    // A negative count becomes 0 here; otherwise the cast to unsigned below would turn it into a
    // huge number and spoil the total.
    c.photons = std::max(get_meas_info_i32(&d, mi::kCalcPhotons), 0);
    c.fcs_points = get_meas_info_i32(&d, mi::kFcsPoints);
    c.cross_channel = get_meas_info_u16(&d, mi::kCrossChannel);
    c.cross_module = get_meas_info_u16(&d, mi::kCrossModule);
    photons += static_cast<uint64_t>(c.photons);
    channels->push_back(c);
  }
  add(&out, "photons read: %llu\n", static_cast<unsigned long long>(photons));
  return out;
}

// Expects the channels from description_text and reads the curve buffers of act_mod, so the file's
// curves must be loaded before the call.
std::string curve_text(const std::vector<AnalysedChannel>& channels) {
  std::string out;
  for (const AnalysedChannel& c : channels) {
    // Channels count from 0 in the descriptions and from 1 in the text, as in the settings table.
    add(&out, "channel %d: %d photons", c.channel + 1, c.photons);
    uint32_t peak = 0;
    int at = 0;
    // The buffer is looked at only when the description says a decay curve was calculated. If the
    // curve is not there, the line simply goes without its peak.
    if ((c.flags & kDecayBit) != 0 && decay_peak(act_mod, c.channel, &peak, &at))
      add(&out, ", decay curve peak %u at point %d", peak, at);
    FcsCurve f{};
    if ((c.flags & kFcsBit) != 0) {
      // The point count comes from the description, so it is printed even when fcs_curve finds no
      // stored curve.
      add(&out, ", FCS curve of %d points", c.fcs_points);
      if (fcs_curve(act_mod, c, &f))
        add(&out, " with channel %d: G(%.4g us) %.4g .. G(%.4g us) %.4g, peak %.4g at %.4g us",
            c.cross_channel + 1, f.first_tau, f.first_g, f.last_tau, f.last_g, f.peak_g, f.peak_tau);
    }
    out += "\n";
  }
  return out;
}

std::string files_text(const std::string& data_file) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, uintmax_t>> files;
  // Looks at the folder itself, not below it, and lists regular files only. This form of
  // directory_iterator reports an unreadable folder by an exception.
  for (const auto& e : fs::directory_iterator(fs::path(data_file).parent_path()))
    if (e.is_regular_file()) files.emplace_back(e.path().filename().string(), e.file_size());
  // The order of a directory listing is unspecified; sorting the pairs by name makes the text
  // repeatable.
  std::sort(files.begin(), files.end());
  std::string out = "files written:\n";
  for (const auto& [name, size] : files) add(&out, "  %s %ju bytes\n", name.c_str(), size);
  return out;
}

}  // namespace tpxm::main_job
