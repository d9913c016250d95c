// The fixture of the conversion pass tests: a conversion record set up for a file kind, photons
// fed through the conversion's feed, the result buffers as the conversion makes them, a loaded
// main panel and a responder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/fifo_file_conversion.h"
#include "app/conversion/scale_limits.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/startup.h"
#include "app/analysis/calc_shared.h"
#include "platform/fs/fs_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"
#include "uir/tpx_meas.h"

#include "app/conversion/conversion_passes.h"

namespace tpxm_test {

using namespace tpxm;
namespace ui = plat::ui;

// The file kinds of a run: FIFO type, raw EVT data, macro-time resolution.
struct FileKind {
  const char* name;
  int fifo_mode, raw;
  double res;
};
constexpr FileKind kTpx{"tpx", 4, 0, 25e-9};
constexpr FileKind kEvtNormal{"evt_normal", 8, 0, 8.2305e-11};
constexpr FileKind kEvtRaw{"evt_raw_without_dither", 8, 1, 8.2305e-11};

class ConvPasses : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  ConvPasses() {
    tpxm_test::create_program_parameter_sets();
    pdata_dir = dir.path() + "/";
    ui::set_responder(&responder);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    register_program_callbacks();
    meas_panel = ui::load_panel(0, kMeasPanelFile, MAIN);
    EXPECT_GT(meas_panel, 0);
    max_fifo_rchan = 16;
    act_mod = 0;
    block_length = 64;
    conv_adc_res = 256;
    HSTpar[kHstFcs].time_par = 1.0f;
    put_i(SP_ADC_RE, 256);
    AppAttr.conv_fida_time = 0.01f;   // 400 ticks of 25 ns
    AppAttr.conv_filda_time = 0.01f;
    AppAttr.conv_mcs_time = 0.01f;
    EXPECT_EQ(init_FCSconv(1), 0);
  }
  ~ConvPasses() override {
    set_calc_progress_update(nullptr);
    ui::set_responder(nullptr);
  }

  // The operator presses Cancel of the pass's dialog at the first update of its progress.
  static int press_cancel(int handle, int percent, int process_events) {
    if (handle > 0) (void)ui::operate_commit(handle, ui::panel_ctrls(handle).at(1));
    return UpdateProgressDlg(handle, percent, process_events);
  }

  static void put_i(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, tpxm_test::value_of(v)), 0);
  }
  static void put_f(int16_t id, float v) {
    ASSERT_EQ(set_parameter(syst_params, id, tpxm_test::value_of(v)), 0);
  }

  // The set-up of a run of the file kind, and the result buffers as the conversion makes them.
  void set_up(const FileKind& k, uint16_t fcs_points = 0) {
    file_fifo_mode = k.fifo_mode;
    file_raw_data = k.raw;
    mt_resolution = k.res;
    conv_ov_base = 4096;
    AppAttr.conv_fcs_points = fcs_points;
    ASSERT_EQ(init_FCSconv(0), 0);
    const size_t row = static_cast<size_t>(conv_fcs_row());
    fcs_time_buf.assign(kConvChannels * row, -1.0);
    fcs_data_buf.assign(kConvChannels * row, -1.0);
    fida_data_buf.assign(size_t{kConvChannels} * kConvFidaPoints, 0.0);
    filda_data_buf.assign(size_t{kConvChannels} * kConvFildaPoints, 0.0);
    lcurve_buf.assign(20 * static_cast<size_t>(block_length), 0);
    img_mcs_data_buf.assign(static_cast<size_t>(max_fifo_rchan), {});
  }
  // Photons of channel c at the given ticks from the window start.
  static void feed(int c, const std::vector<uint64_t>& ticks, uint16_t adc = 10) {
    for (uint64_t t : ticks)
      ASSERT_EQ(add_conv_photon(c, static_cast<uint32_t>(t / conv_ov_base), static_cast<uint32_t>(t % conv_ov_base), adc), 0);
  }
  // n photons spread pseudo-randomly at a mean distance of `mean` ticks.
  static std::vector<uint64_t> stream(size_t n, uint64_t mean, uint64_t first = 0) {
    std::vector<uint64_t> t;
    uint64_t now = first, x = 12345;
    for (size_t i = 0; i < n; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      now += 1 + (x >> 33) % (2 * mean);
      t.push_back(now);
    }
    return t;
  }
  // What the pass driver does before the passes: the used channels in ascending order, their
  // photons, the end of the data.
  static void use_fed_channels() {
    FCSconv.no_of_used_chan = 0;
    conv_photon_total = 0;
    double last = 0.0;
    for (int c = 0; c < 20; ++c) {
      const chan_list_rec& r = FCSconv.chan[c];
      if (r.photon_cnt == 0) continue;
      FCSconv.used_chan[FCSconv.no_of_used_chan++] = c;
      conv_photon_total += static_cast<int32_t>(r.photon_cnt);
      const double t = get_phot_time(r.last_phot, c, &FCSconv);
      if (t >= last) {
        last = t;
        FCSconv.last_chan = c;
      }
    }
    FCSconv.last_phot_time = last;
  }
  static int timer_enabled() {
    int on = -1;
    EXPECT_EQ(ui::get_ctrl_attr(meas_panel, MAIN_TIMER, ui::kAttrEnabled, &on), 0);
    return on;
  }
  static double* row(std::vector<double>& buf, int c, size_t width) { return buf.data() + size_t(c) * width; }
  // A result a previous pass left open.
  static void open_previous_dialog() { prog_hndl = CreateProgressDlg(0, "previous", "", 1, 3, "__Cancel"); }

  ui::ScriptedResponder responder;
  qd_test::TempDir dir;
};

}  // namespace tpxm_test
