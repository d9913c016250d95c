/*
 * Holds the facts of a photon file and its setup as plain globals, which the conversion's steps
 * share, and puts them all back to their start values in one call. The reset repeats each initial
 * value by hand, so a new variable or a changed start value must be entered in both places.
 */
#include "app/conversion/fifo_conversion_state.h"

#include "app/conversion/conversion_panel.h"

namespace tpxm {

int32_t file_module_type{}, old48bit{}, file_evt_module{}, file_max_block_no{};
uint32_t conv_ov_base{};
double ov_time{};
int32_t file_mode{}, file_with_reference{};
float tac_r{}, tac_of{};
double file_tpc{};
int32_t f_input{}, f_input_func1 = 6, f_input_func2 = 6;
int32_t file_rout_chan = 8, fsyn_fd = 1;
MIMGparams mimg_param{};
int32_t conv_adc_res{}, no_of_rout_chan = 8;
double mt_resolution{};
int16_t file_MCSTA_possible{}, file_with_markers{};

int32_t file_raw_data{}, fifo_header_missing{}, max_time_scan_cancelled{};
int32_t fifo_overruns{};
std::vector<OverrunItem> ovr_list;
int64_t ovfl_cnt{};
uint32_t start_cnt{}, end_cnt{};

void fifo_conversion_state_reset() {
  file_module_type = old48bit = file_evt_module = file_max_block_no = 0;
  conv_ov_base = 0;
  ov_time = 0.0;
  file_mode = file_with_reference = 0;
  tac_r = tac_of = 0.0f;
  file_tpc = 0.0;
  f_input = 0;
  f_input_func1 = f_input_func2 = 6;
  file_rout_chan = 8;
  fsyn_fd = 1;
  mimg_param = MIMGparams{};
  no_of_rout_chan = 8;
  mt_resolution = 0.0;
  file_MCSTA_possible = file_with_markers = 0;
  conv_adc_res = 0;
  file_raw_data = fifo_header_missing = max_time_scan_cancelled = 0;
  fifo_overruns = 0;
  // Swapping with an empty vector releases the memory of a long overrun list; clear() would keep
  // its capacity.
  std::vector<OverrunItem>().swap(ovr_list);
  ovfl_cnt = 0;
  start_cnt = end_cnt = 0;
}

}  // namespace tpxm
