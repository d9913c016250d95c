// The TPX photon decoders of the conversion over any bytes as a photon file of each record
// type (or two files of a sequence), in decay and histogram mode, with a small curve length,
// any window and routing selection, with and without order warnings: they read nothing
// outside their buffer, touch no point outside the curve buffers, write only whole curve sets
// and leave no file open.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/evt_conversion.h"
#include "app/analysis/histogram_par.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/fifo_file_conversion.h"
#include "app/conversion/photon_file_streams.h"
#include "app/conversion/tpx_decoders.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/startup.h"
#include "common/file_class.h"
#include "fuzz/fuzz_support.h"

namespace {

const std::string& kept_messages() {
  static const std::string path = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
  return path;
}

// The program as after start, with its parameter sets and a conversion record.
void fresh_state() {
  using namespace tpxm;
  program_state_reset();
  error_dat = kept_messages();
  errmsg_to_screen = 0;
  errmsg_to_file = 0;
  parameter_tables_reset();
  prog_params = create_parameter_set(prog_params, "program_parameters", prog_par_table.data(),
                                     prog_par_strings.data(), nullptr, kNoOfProgParameters);
  disp_params = create_parameter_set(disp_params, "display_parameters", disp_par_table.data(),
                                     nullptr, nullptr, kNoOfDispParameters);
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  pdata_dir = qd_fuzz::run_path("");
  max_fifo_rchan = 16;
  act_mod = 0;
  if (init_FCSconv(1) != 0) std::abort();
}

struct Type {
  int fifo_type;
  tpxm::TpxRecords kind;
  double res;
  double period;
  int rows;
};
constexpr Type kTypes[] = {{3, tpxm::TpxRecords::k17Bit, 50e-9, 131072, 8},
                           {5, tpxm::TpxRecords::k12Bit, 25e-9, 4096, 16},
                           {2, tpxm::TpxRecords::k48Bit, 50e-9, 16777216, 256}};

}  // namespace

// Bytes 0..3 choose the type and mode, the routing, the window and where a second file
// begins; the rest is the photon data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  if (size < 4) return 0;
  fresh_state();
  qd_fuzz::Run run;
  const Type& t = kTypes[data[0] % 3];
  const int mode = (data[0] >> 2) % 3;  // decay, histograms, image
  mt_warning = (data[0] >> 4) & 1;
  ignore_routing = (data[0] >> 5) & 1;
  block_length = 16 << ((data[0] >> 6) & 1);
  first_rout_chan = data[1] & 3;
  r_chan = ignore_routing != 0 ? 1 : first_rout_chan + 1 + ((data[1] >> 2) & 7);
  curves = 1 + ((data[1] >> 5) & 7);
  const double span = t.period * (1 + data[2] % 8);
  ftime = (data[2] >> 4) * span / 16 * t.res;
  curve_time = span / curves * t.res;
  const size_t cut = (size - 4) * data[3] / 256;
  data += 4;
  size -= 4;
  const std::string first = qd_fuzz::run_path("run000.tpx"), second = qd_fuzz::run_path("run001.tpx");
  if (!qd_fuzz::write_input(first, data, cut == 0 ? size : cut)) return 0;
  if (cut != 0 && !qd_fuzz::write_input(second, data + cut, size - cut)) return 0;

  file_fifo_mode = t.fifo_type;
  mt_resolution = t.res;
  ov_time = t.period * t.res;
  conv_ov_base = static_cast<uint32_t>(t.period);
  create_fcs_file = mode;
  no_of_cu = mode == kConvFlowFile ? curves : 1;
  conv_adc_div = 4096 / block_length;
  start_cnt = 0;
  test_fname64(first.c_str(), &stream, 0);
  use_stream = stream.files_to_use > 1 ? 1 : 0;
  std::snprintf(s_fname, sizeof s_fname, "%s", first.c_str());
  if (mode != kConvFlowFile && init_FCSconv(0) != 0) return 0;
  const size_t points = static_cast<size_t>(t.rows * block_length);
  const bool none = t.fifo_type >= 4 && mode == kConvImageFile;
  // buffers of their exact size, so that a point outside them is seen
  curve_buf.assign(none ? 0 : points, 0);
  lcurve_buf.assign(none ? 0 : points, 0);
  curve_size = block_length * 2 * std::min(r_chan, t.rows);
  conv_minfo_buf.assign(16 * 512, 0);
  const std::string out = qd_fuzz::run_path("curves.wfx");
  if (qd::create_file(&spec_file, out.c_str()) < 0) return 0;

  (void)convert_tpx_photons(t.kind);
  close_stream_file();
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
  const int64_t written = qd::seek_file64(&spec_file, 0, 2);
  if (written < 0 || written % curve_size != 0 || written / curve_size > curves) std::abort();
  (void)qd::close_and_free(&spec_file);
  program_state_reset();
  return 0;
}
