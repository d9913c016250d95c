// The histogram passes of a conversion run over the channel lists of FCSconv.
#include "app/conversion/conversion_passes.h"

#include <algorithm>
#include <cstdint>

#include "app/analysis/calc_shared.h"
#include "app/analysis/decay_calc.h"
#include "app/analysis/fcs_auto.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fida_filda.h"
#include "app/analysis/mcs_trace.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/fifo_file_conversion.h"
#include "app/conversion/scale_limits.h"
#include "app/display/graph_windows.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "app/shell/progress_dialog.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace {

using Calculator = int (*)(fcs_module_state*, int, int, int, int);

fcs_module_state& st = FCSconv;

bool image_run() { return create_fcs_file == kConvImageFile; }

// Raw EVT data without fine resolution: their ticks are half as long.
bool halved_ticks() { return file_fifo_mode == 8 && file_raw_data != 0 && file_evt_dither == 0; }

size_t sz(int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 0)); }

// The channel at position k of the used list, or null.
chan_list_rec* used_record(int k, int* c) {
  if (st.chan == nullptr || st.used_chan == nullptr) return nullptr;
  *c = st.used_chan[k];
  return *c >= 0 && *c < kConvChanRecords ? &st.chan[*c] : nullptr;
}

// Closes the dialog a previous pass left open and opens this pass's one (clearing user_abort).
void open_pass_dialog(const char* title) {
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
  prog_hndl = std::max(CreateProgressDlg(fconv_panel, title, "", 1, 3, "__Cancel"), 0);
}

void close_pass_dialog() {
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
}

void raise(double& top, double v) {
  if (v > top) top = v;
}

// Every value of a u32 histogram, read as unsigned, raises the kind's maximum.
void raise_u32(double& top, const uint32_t* h, size_t n) {
  if (h == nullptr) return;
  for (size_t j = 0; j < n; ++j) raise(top, static_cast<double>(h[j]));
}

// A histogram count as a whole number; what is not one counts nothing.
uint64_t whole_count(double v) {
  if (!(v >= 1.0)) return 0;
  return v >= 1.8446744073709552e19 ? UINT64_MAX : static_cast<uint64_t>(v);
}

// Normalises the first `n` points of `h` to the sum over all `len` points into `row` (room for
// `room` values), each value raising `top`. A sum of 0 leaves the row as it is.
void normalise(const double* h, uint32_t len, uint32_t n, double* row, size_t room, double& top) {
  if (h == nullptr || row == nullptr) return;
  uint64_t s = 0;
  for (uint32_t j = 0; j < len; ++j) {
    const uint64_t c = whole_count(h[j]);
    s = c > UINT64_MAX - s ? UINT64_MAX : s + c;
  }
  if (s == 0) return;
  const size_t m = std::min<size_t>(n, room);
  for (size_t j = 0; j < m; ++j) {
    row[j] = h[j] / static_cast<double>(s);
    raise(top, row[j]);
  }
}

// Row c of a result buffer of rows of `width` values, or null when the buffer lacks it.
template <class T>
T* row_of(std::vector<T>& buf, int c, size_t width) {
  if (c < 0 || width == 0 || (sz(c) + 1) * width > buf.size()) return nullptr;
  return buf.data() + sz(c) * width;
}

// ---- FCS ----

struct FcsKind {
  const char* title;
  Calculator calc;
  bool multi_tau;
};

int fcs_pass(const FcsKind& kind) {
  if (st.last_phot_time - st.fcs_start_time < 0.001 * double(st.fcs_max_time) || st.last_chan == -1) return -1;
  const PanelWriter main(meas_panel);
  main.attr(MAIN_TIMER, plat::ui::kAttrEnabled, 0);
  open_pass_dialog(kind.title);

  st.fcs_calc_time = st.last_phot_time - 0.001 * double(st.fcs_max_time);
  const double tick = double(st.mt_clock) * st.time_unit;
  st.fcs_calc_ticks = tick > 0.0 ? (st.fcs_calc_time - st.fcs_start_time) / tick : 0.0;
  if (halved_ticks()) st.fcs_calc_ticks /= 2.0;

  const int steps = kind.multi_tau ? st.no_of_cascades + 1 : 1;
  fcs_progress_size = double(st.no_of_used_chan) * steps;
  const double u = (file_fifo_mode == 8 ? 1e-9 : 1e-4) * double(st.mt_clock) * (halved_ticks() ? 2.0 : 1.0);
  const uint64_t* tab = kind.multi_tau ? st.mtau_tab : st.corr_tab;
  const size_t row = sz(conv_fcs_row());
  // the row keeps one value after the last point
  const size_t points = std::min(sz(conv_fcs_points()), row > 0 ? row - 1 : 0);
  double& top = conv_hist_max_of(kConvHistFcs);

  int result = 0;
  for (int k = 0; k < st.no_of_used_chan && result == 0; ++k) {
    int c = 0;
    chan_list_rec* rec = used_record(k, &c);
    if (rec == nullptr) continue;
    curr_progress_size = double(k) * steps;
    // the accumulator holds the whole table, however long, before the calculator adds to it
    if (ensure_fcs_result(rec, row, "fcs_buf") != 0) {
      result = -3;
      break;
    }
    if (user_abort == 0 && kind.calc(&st, 0, k, 1, 1) == -3) result = -3;
    double* times = row_of(fcs_time_buf, c, row);
    double* values = row_of(fcs_data_buf, c, row);
    if (tab == nullptr || times == nullptr || values == nullptr) continue;
    const double norm = rec->fcs_norm;
    for (size_t j = 0; j < points; ++j) {
      times[j] = double(tab[j]) * u;
      const double h = rec->fcs_buf[j] * norm;
      values[j] = j == 0 ? h : h / double(tab[j] - tab[j - 1]);
      raise(top, values[j]);
    }
    values[points] = 0.0;
  }

  close_pass_dialog();
  main.attr(MAIN_TIMER, plat::ui::kAttrEnabled, 1);
  return result;
}

// ---- FIDA, FILDA, MCS, MCS-TA ----

struct CountKind {
  const char* title;
  Calculator calc;
  uint32_t chan_list_rec::*counter;  // photons the calculator took of the channel
  void (*finish)(int c, const chan_list_rec& rec);
};

void finish_fida(int c, const chan_list_rec& rec) {
  const uint32_t n = std::min<uint32_t>(rec.fida_used, kConvFidaPoints);
  normalise(rec.fida_hist, std::min(rec.fida_used, rec.fida_bins), n, row_of(fida_data_buf, c, kConvFidaPoints),
            kConvFidaPoints, conv_hist_max_of(kConvHistFida));
}

void finish_filda(int c, const chan_list_rec& rec) {
  const uint32_t n = std::min<uint32_t>(conv_filda_bins(), kFildaBins);
  normalise(rec.filda_hist, n, n, row_of(filda_data_buf, c, kConvFildaPoints), kConvFildaPoints,
            conv_hist_max_of(kConvHistFilda));
}

void finish_mcs(int, const chan_list_rec& rec) {
  raise_u32(conv_hist_max_of(kConvHistMcs), rec.mcs_trace, std::min(rec.mcs_bins, rec.mcs_len));
}

void finish_mcsta(int, const chan_list_rec& rec) {
  if (image_run()) return;
  const size_t n = std::min<size_t>(sz(st.mcsta_points), kMcstaHistBins);
  raise_u32(conv_hist_max_of(kConvHistMcsta), rec.mcsta_hist, n);
}

int count_pass(const CountKind& kind) {
  open_pass_dialog(kind.title);
  fcs_progress_size = double(static_cast<uint32_t>(conv_photon_total));
  curr_progress_size = 0.0;
  const bool fida = kind.finish == &finish_fida;
  for (int k = 0; k < st.no_of_used_chan; ++k) {
    int c = 0;
    chan_list_rec* rec = used_record(k, &c);
    if (rec == nullptr) continue;
    if (user_abort == 0 && kind.calc(&st, 0, k, 1, 1) == -3) return -3;
    const uint32_t done = rec->*kind.counter;
    curr_progress_size += double(done);
    if (done != 0) kind.finish(c, *rec);
    if (fida) conv_fida_max_pts = std::max(conv_fida_max_pts, double(std::min<uint32_t>(rec->fida_used, kConvFidaPoints)));
  }
  return 0;
}

}  // namespace

int conv_fcs_row() { return std::max(st.curve_alloc, 1); }

int conv_fcs_points() { return (st.fcs_mode & kFcsMultiTau) != 0 ? st.mtau_points : st.fcs_points; }

uint32_t conv_filda_bins() {
  const uint32_t limit = conv_adc_res >= 1 && conv_adc_res <= kConvFildaPoints ? uint32_t(conv_adc_res) : kConvFildaPoints;
  const int32_t points = active_gr != nullptr ? active_gr->points : 0;
  return points > 0 ? std::min(uint32_t(points), limit) : limit;
}

int conv_decay_reference() {
  const int r = (evt_mode & 0x40) != 0 ? st.clk_chan : st.ref_chan;
  if (r < 0 || r >= kConvChanRecords || st.chan == nullptr || st.used_chan == nullptr || st.chan[r].photon_cnt == 0)
    return -1;
  for (int k = 0; k < st.no_of_used_chan; ++k)
    if (st.used_chan[k] == r) return r;
  return -1;
}

int calc_conv_fcs() { return fcs_pass({"Calculating FCS histogram", &calculate_auto_fcs, false}); }

int calc_conv_mtfcs() {
  fifo_stop_action = 0;
  return fcs_pass({"Calculating Multi-Tau FCS histogram", &calculate_auto_mtfcs, true});
}

int calc_conv_fida() {
  return count_pass({"Calculating FIDA histogram", &calculate_fida, &chan_list_rec::fida_phot_cnt, &finish_fida});
}

int calc_conv_filda() {
  return count_pass({"Calculating FILDA histogram", &calculate_filda, &chan_list_rec::filda_phot_cnt, &finish_filda});
}

int calc_conv_mcs() {
  return count_pass({"Calculating Macro Time histogram", &calculate_mt, &chan_list_rec::mcs_phot_cnt, &finish_mcs});
}

int calc_conv_mcsta() {
  return count_pass({"Calculating MCS_TA histogram", image_run() ? &calculate_mcsta_img : &calculate_mcsta,
                     &chan_list_rec::mcsta_phot_cnt, &finish_mcsta});
}

int calc_conv_evt_decay() {
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
  const int r = conv_decay_reference();
  if (r < 0) return 0;
  int p = 0;
  while (st.used_chan[p] != r) ++p;
  open_pass_dialog("Calculating Decay histogram");
  fcs_progress_size = double(static_cast<uint32_t>(conv_photon_total) - st.chan[r].photon_cnt);
  curr_progress_size = 0.0;
  double& top = conv_hist_max_of(kConvHistDecay);
  top = 0.0;
  const bool tcspc = (evt_mode & 0x40) != 0;
  const size_t bl = sz(block_length);
  int result = 0;
  for (int k = 0; k < st.no_of_used_chan && result == 0; ++k) {
    int c = 0;
    chan_list_rec* rec = used_record(k, &c);
    if (k == p || rec == nullptr) continue;
    // the curve is the channel's row of lcurve_buf; without one the calculator is not run, so
    // that it never falls back on a curve of the measurement
    uint32_t* curve = image_run() ? nullptr : row_of(lcurve_buf, c, bl);
    if (!image_run()) rec->decay_hist = curve;
    if (user_abort == 0 && (image_run() || curve != nullptr)) {
      const int rc = tcspc ? calculate_tcspc_decay(act_mod, k, p, 1, 1) : calculate_msc_decay(act_mod, k, p, 1, 1);
      if (rc == -3) result = -3;
    }
    curr_progress_size += double(rec->decay_phot_cnt);
    if (rec->decay_phot_cnt != 0 && curve != nullptr) raise_u32(top, curve, bl);
    // the row goes with the buffer at the end of the conversion: the record keeps no pointer
    if (!image_run()) rec->decay_hist = nullptr;
  }
  return result;
}

}  // namespace tpxm
