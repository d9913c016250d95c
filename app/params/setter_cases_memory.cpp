// Memory-geometry cases of the system-parameter setter.
#include "app/params/setter_cases_memory.h"

#include <algorithm>
#include <cstdint>

#include "app/analysis/histogram_display.h"
#include "app/conversion/fifo_conversion.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/scan_time.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "common/limits.h"
#include "tpxlib/param_apply.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

using qd::lim;

// Tests a range of mode codes, so a code numbered between these two counts as a time-window mode
// too.
bool time_window_mode() { return meas_mode >= kModeFit && meas_mode <= kModeFiex; }
// The modes whose steps are not pages unless they scan.
bool scan_family_mode() {
  return (meas_mode >= kModeScanSyncIn && meas_mode <= kModeScanXyOut) ||
         (meas_mode >= kModeFifoImage && meas_mode <= kModeMoments);
}


float module_value(int16_t lib_id) {
  // Starts at 0 so that the result is defined even if the library writes nothing; the return code
  // is dropped.
  float v = 0.0f;
  (void)TPX_get_parameter(act_mod, lib_id, &v);
  return v;
}

// Shared step: the step count limited to what the mode's memory holds. Variant S (the ADC
// resolution) applies the page rule to the scan family while it scans; variant N leaves it.
void limit_step_count(SetterCall& call, bool variant_s) {
  int kind = 0;
  int32_t n = 0;
  const bool page_rule = !time_window_mode() && (!scan_family_mode() || (variant_s && scan_mode));
  if (time_window_mode()) {
    // In the time-window modes a step is a point of a block, so block_length is the limit rather
    // than the number of pages.
    if (no_of_steps > block_length) {
      n = block_length;
      kind = 1;
    }
  } else if (page_rule && no_of_steps > max_page) {
    n = max_page;
    kind = 2;
  }
  // A count that already fits is not stored again, which leaves the call's result alone.
  if (kind == 0) return;
  sp_store_number(call, SP_STEPS, n);
  no_of_steps = n;
  steps = lim(steps, 0, n - 1);
  // Case 2 has just set no_of_steps to max_page, so a first page above 1 comes back to 1. The sum
  // is taken in 64 bits so that it cannot overflow.
  if (kind == 2 && int64_t{meas_page} + no_of_steps - 1 > max_page) {
    meas_page = max_page - no_of_steps + 1;
    sp_store_number(call, SP_PAGE, meas_page);
  }
}

void mirror_steps() {
  // In flow mode this description field holds the number of cycles, as sp_case_steps writes it,
  // and must not be overwritten with steps.
  if (flow_mode == 0) sp_mirror_i16(mi::kSteps, static_cast<int16_t>(no_of_steps));
}

// Gives up routing channels, Y first and one at a time, until the routing bits are at most
// `limit` and both counts fit the memory; both at 1 at the latest.
void shrink_routing(SetterCall& call, int32_t limit) {
  // The test stands at the end because the caller has already found that channels must go: at
  // least one is given up before the limits are checked.
  do {
    // Ends the loop when nothing is left to give up, even if the limit is still not met.
    if (ncx <= 1 && ncy <= 1) break;
    if (ncy > 1) {
      --ncy;
      sp_store_number_keeping_result(call, SP_NCY, ncy);
    } else {
      --ncx;
      sp_store_number_keeping_result(call, SP_NCX, ncx);
    }
    no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  } while (no_of_routing_bits > limit || ncx > max_ncx || ncy > max_ncy);
}

// The routing-bit limit at this ADC resolution, and whether routing channels must be given up
// to fit the memory.
bool routing_limit(int32_t channels, int32_t* limit) {
  bool shrink = false;
  int32_t l = 0;
  if (big_mem_module != 0) {
    l = (module_type == kTpx114 || module_type == kTpx194 || module_116 != 0) ? 7 : 14;
    // 4096 channels take 12 bits, so a limit of 10 routing bits makes 22 bits in all and a limit
    // of 12 makes 24. The 1024-channel case below also comes to 22, as 10 plus 12.
    if (channels == 4096 && no_of_routing_bits > 10 && l == 14) {
      if (big_mem_module == 1) {
        shrink = true;
        l = 10;
      } else if (no_of_routing_bits > 12) {
        shrink = true;
        l = 12;
      }
    }
    if (channels == 1024 && no_of_routing_bits > 12 && new_adc_module == 0) {
      shrink = true;
      l = 12;
    }
  } else {
    // Takes the old bit count as the limit and must therefore come before the count is computed
    // again two lines below; afterwards the limit would simply equal the new count.
    l = no_of_routing_bits;
    if (module_type == kTpx112) l = master_trig_possible != 0 ? 7 : 3;
    no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
    shrink = ncx > max_ncx || ncy > max_ncy;
  }
  if (image_mode != 0) {
    // The image modes drop the verdict reached above. Only the FIFO-image mode of non-EVT modules
    // judges again, by the channel maxima and a limit of 4 bits.
    shrink = false;
    if (fifo_image_mode != 0 && evt_module == 0) {
      l = 4;
      no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
      shrink = ncx > max_ncx || ncy > max_ncy;
    }
  }
  *limit = l;
  return shrink;
}

// The value the selected module holds for lib_id, stored under sp_id (result unchanged).
int32_t take_from_module(SetterCall& call, int16_t lib_id, int16_t sp_id) {
  // Reads the module first and then stores, so the set and the returned value agree with what the
  // module really uses.
  const int32_t v = sp_read_back(lib_id, sp_id).i;
  sp_store_number_keeping_result(call, sp_id, v);
  return v;
}

// After a resolution change in a scan mode: the scan geometry as the modules now hold it.
void read_scan_geometry(SetterCall& call) {
  scan_x = take_from_module(call, SCAN_SIZE_X, SP_SCAN_X);
  scan_y = take_from_module(call, SCAN_SIZE_Y, SP_SCAN_Y);
  // The first argument of find_no_of_bits tells what is counted: in this file 0 goes with routing,
  // 1 with the scan, 2 with the camera image and 3 with the FIFO image.
  no_of_scanning_bits = find_no_of_bits(1, scan_x, scan_y);
  if (scan_rout_mode != 0) {
    ncx = take_from_module(call, SCAN_ROUT_X, SP_SCAN_RX);
    ncy = take_from_module(call, SCAN_ROUT_Y, SP_SCAN_RY);
  } else {
    ncx = ncy = 1;
  }
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  // the flyback word: X in the low 16 bits, Y above
  float fv = static_cast<float>(sp_stored_int(SP_FLB_X) | (int64_t{sp_stored_int(SP_FLB_Y)} << 16));
  (void)TPX_get_parameter(act_mod, SCAN_FLYBACK, &fv);
  // A negative reading becomes 0 before the conversion, because converting a negative float to an
  // unsigned integer is undefined; the upper clamp keeps the word within 32 bits.
  const auto f = static_cast<uint32_t>(qd::liml64u(fv > 0.0f ? static_cast<uint64_t>(fv) : 0, 0,
                                                   UINT32_MAX));
  // A word of 131077 is 2 * 65536 + 5, so X gets 5 and Y gets 2.
  sp_store_number(call, SP_FLB_X, f & 0xFFFF);
  sp_store_number(call, SP_FLB_Y, static_cast<int32_t>(f >> 16));
}

// In the camera mode: image size and routing as the modules hold them.
void read_camera_geometry(SetterCall& call) {
  img_x = take_from_module(call, IMG_SIZE_X, SP_IMG_X);
  img_y = take_from_module(call, IMG_SIZE_Y, SP_IMG_Y);
  no_of_image_bits = find_no_of_bits(2, img_x, img_y);
  ncx = take_from_module(call, IMG_ROUT_X, SP_IMG_RX);
  ncy = take_from_module(call, IMG_ROUT_Y, SP_IMG_RY);
}

// In the FIFO-image mode: the image lines that fit one bank at this resolution.
void fit_fifo_image(SetterCall& call) {
  if (evt_module != 0) {
    sp_set_dependent(SP_IMG_RX, read_parameter(syst_params, SP_IMG_RX));
  } else {
    // Routing channels may just have been given up to fit the memory, so the image's routing
    // parameters are brought in line with ncx and ncy.
    sp_store_number_keeping_result(call, SP_IMG_RX, ncx);
    sp_store_number_keeping_result(call, SP_IMG_RY, ncy);
  }
  img_x = sp_stored_int(SP_IMG_X);
  img_y = sp_stored_int(SP_IMG_Y);
  // 2^exponent in 64 bits; 31 bits or more leave no line, and the image keeps one
  const int64_t exponent = int64_t{tpx::get_bits_no(img_x)} + no_of_adc_bits + no_of_routing_bits;
  // One image line takes 2^exponent entries, so the shift gives the lines per bank: a length of
  // 4194304 with an exponent of 16 leaves 64 lines.
  const int64_t m = (exponent < 0 || exponent >= 31) ? 0 : int64_t{img_bank_length} >> exponent;
  img_y = m < 1 ? 1 : static_cast<int32_t>(std::clamp<int64_t>(img_y, 1, m));
  no_of_image_bits = find_no_of_bits(3, img_x, img_y);
  (void)configure_memory();
  // The maxima are compared after configure_memory has run. Either size may drop once more, which
  // is why the image bits are counted again at the end.
  if (img_y > max_imgy) img_y = max_imgy;
  sp_store_number(call, SP_IMG_Y, img_y);
  if (img_x > max_imgx) {
    img_x = max_imgx;
    sp_store_number(call, SP_IMG_X, img_x);
  }
  no_of_image_bits = find_no_of_bits(3, img_x, img_y);
}

template <class V>
void zero_first(V& v, int64_t n) {
  // Holds the count between 0 and the vector's size, so a block total larger than the vector
  // cannot write past its end.
  const auto end = static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(v.size())));
  std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(end), typename V::value_type{});
}

// A new resolution makes the measured data meaningless: no block counts as used or unsaved, no
// page as read, only description 0 remains.
void clear_measured_bookkeeping() {
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[m] == 0) continue;
    // With block info in use the marks run over max_block_no blocks and each existing info record
    // is cut from its description; otherwise there are only total_block used marks to clear.
    if (can_use_binfo != 0) {
      zero_first(m_block_used[m], max_block_no);
      zero_first(m_not_saved[m], max_block_no);
      const int64_t n = std::min<int64_t>(max_block_no, m_block_info[m].size());
      for (int64_t b = 0; b < n; ++b) {
        if (BlockInfo* info = m_block_info[m][static_cast<size_t>(b)]; info != nullptr) {
          info->block_type = 0;
          info->meas_info_no = 0;
        }
      }
    } else {
      zero_first(m_block_used[m], total_block);
    }
    for (int32_t& valid : bank_data_valid[m])
      if ((valid & 2) != 0) valid = 0;
    std::vector<uint8_t>& read = m_page_read[m];
    // Pages up to max_page are cleared only where bit 1 is set; the loop after this one clears the
    // rest, up to total_block, without looking at the bit.
    const int64_t pages = std::min<int64_t>({total_block, max_page, static_cast<int64_t>(read.size())});
    for (int64_t p = 0; p < pages; ++p)
      if ((read[static_cast<size_t>(p)] & 2) != 0) read[static_cast<size_t>(p)] = 0;
    const int64_t end = std::min<int64_t>(total_block, static_cast<int64_t>(read.size()));
    for (int64_t p = std::max<int64_t>(max_page, 0); p < end; ++p) read[static_cast<size_t>(p)] = 0;
    m_total_block_used[m] = 0;
    m_total_not_saved[m] = 0;
    m_total_minfo_not_saved[m] = 0;
    // Starts at 1 because description 0 stays in use. Each record is emptied before its block is
    // freed.
    for (int32_t i = 1; i < no_of_meas_info_blocks && i < kMaxMinfoRecords; ++i) {
      m_minfo[m][i] = MinfoRecord{};
      free_meas_info_block(m, i);
    }
    rate_meas_no[m] = -1;
  }
  // Set after the module loop, not inside it: the loop uses the old count as its bound for every
  // active module, and an early 1 would leave the later modules' descriptions in place.
  no_of_meas_info_blocks = 1;
  was_fifo_meas = 0;
  // nothing may go on naming a freed description
  cur_meas_info_no = 0;
  for (int m = 0; m < kModuleSlots; ++m)
    m_cur_meas_info[m] = m_meas_info[m] != nullptr ? m_meas_info[m][0] : nullptr;
  cur_meas_info = m_cur_meas_info[std::clamp<int>(act_mod, 0, kModuleSlots - 1)];
  if (scan_meas_info_no != nullptr)
    std::fill(scan_meas_info_no, scan_meas_info_no + std::max(no_of_steps, 0), int16_t{0});
}

// Errors of this file's refusals go to the error log only, as the parameter set's do.
void log_refusal(int16_t id) {
  // The screen flag is global, so it is saved and put back around the one call that must stay in
  // the log.
  const int saved = errmsg_to_screen;
  errmsg_to_screen = 0;
  error("PARMST_INVPMVAL", static_cast<int>(id), "set_system_parameter");
  errmsg_to_screen = saved;
}

}  // namespace

void sp_case_adc_resolution(SetterCall& call) {
  int32_t value = call.value.i;
  // A negative count has no bit number; descriptions must not be freed under a running
  // measurement.
  if (value < 0 || measure_in_progress != 0) {
    // Only a negative value is logged; a call during a measurement is turned down with result -1
    // alone.
    if (value < 0) log_refusal(SP_ADC_RE);
    call.result = -1;
    return;
  }
  sp_reset_description_index();
  // Read before the new resolution is sent, since the comparison near the end needs the old one to
  // tell whether the measured data still apply.
  const float old = module_value(ADC_RESOLUTION);
  const int32_t prev = (fifo_image_mode != 0 || was_fifo_meas == 2)
                           ? no_of_adc_bits
                           : static_cast<uint16_t>(static_cast<uint32_t>(std::max(old, 0.0f)));
  if (evt_mode == 32) value = 0;
  sp_request(call, SetterRequest::kTimePerChannel);
  int32_t bits = -1;
  // Finds the highest set bit: 4096 gives 12, 5000 gives 12 as well, and 0 leaves -1.
  for (int32_t v = value; v != 0; v >>= 1) ++bits;
  // In the FIFO-image mode the modules are not told the resolution unless they are EVT modules;
  // the bits computed above then stand as they are.
  if (fifo_image_mode == 0 || evt_module != 0) {
    call.library_error = TPX_set_parameter(-1, ADC_RESOLUTION, static_cast<float>(bits));
    if (evt_module != 0) {
      // The library reports the range in nanoseconds, while the set and the description hold
      // seconds. EVT modules are asked for it again after each resolution change.
      const double r = module_value(TAC_RANGE) / 1e9;
      sp_store_number(call, SP_TAC_R, r);
      sp_mirror_f32(mi::kTacRange, static_cast<float>(r));
    }
    bits = static_cast<int32_t>(module_value(ADC_RESOLUTION));
  }
  no_of_adc_bits = bits;
  // Built from the bits the module reports, so the stored count may differ from the one passed;
  // bit counts outside 0 to 30 store 0.
  const int32_t channels = (bits >= 0 && bits < 31) ? int32_t{1} << bits : 0;
  sp_store_number(call, SP_ADC_RE, channels);

  int32_t limit = 0;
  // Routing is cut first because fit_fifo_image sizes the image with the remaining channels. In a
  // scan mode read_scan_geometry then replaces ncx and ncy with the modules' values.
  if (routing_limit(channels, &limit)) shrink_routing(call, limit);
  if (scan_mode != 0) read_scan_geometry(call);
  if (meas_mode == kModeCamera) read_camera_geometry(call);
  if (meas_mode == kModeFifoImage) fit_fifo_image(call);
  calc_scan_time();
  (void)configure_memory();
  if (evt_module != 0) update_trace_buffers();

  meas_page = sp_stored_int(SP_PAGE);
  if (meas_page > max_page) {
    meas_page = max_page;
    sp_store_number(call, SP_PAGE, meas_page);
  }
  // Comes after the first page has been held to max_page, because the step limit may move
  // meas_page again.
  limit_step_count(call, true);

  sp_mirror_i16(mi::kRoutingX, static_cast<int16_t>(ncx));
  sp_mirror_i16(mi::kRoutingY, static_cast<int16_t>(ncy));
  if (scan_mode != 0) {
    sp_mirror_i32(mi::kScanRoutX, ncx);
    sp_mirror_i32(mi::kScanRoutY, ncy);
    sp_mirror_i32(mi::kScanSizeX, scan_x);
    sp_mirror_i32(mi::kScanSizeY, scan_y);
  }
  if (meas_mode == kModeCamera || fifo_image_mode != 0) {
    sp_mirror_i32(mi::kImgRoutX, ncx);
    sp_mirror_i32(mi::kImgRoutY, ncy);
    sp_mirror_i32(mi::kImgSizeX, img_x);
    sp_mirror_i32(mi::kImgSizeY, img_y);
  }
  sp_mirror_i16(mi::kFirstPage, static_cast<int16_t>(meas_page));
  mirror_steps();
  sp_mirror_i16(mi::kAdcResolution, static_cast<int16_t>(sp_stored_int(SP_ADC_RE)));

  // Setting the resolution already in use keeps the measured blocks, unless was_fifo_meas is 1.
  if (no_of_adc_bits != prev || was_fifo_meas == 1) clear_measured_bookkeeping();
  first_disp_point = 0;
  last_disp_point = block_length - 1;
}

void sp_case_routing(SetterCall& call) {
  const bool is_x = call.id == SP_NCX;
  const int16_t id = is_x ? SP_NCX : SP_NCY;
  sp_reset_description_index();
  sp_store(call, id, call.value);
  if (image_mode != 0) return;
  // A reference to the global itself, so the limits applied to count below change ncx or ncy
  // directly.
  int32_t& count = is_x ? ncx : ncy;
  count = lim(sp_stored_int(id), 1, 16384);
  // Each time window needs its own share of pages and blocks, so k divides both limits further
  // down; it is 1 in the other modes.
  const int32_t k = time_window_mode() ? std::max(sp_stored_int(SP_TWIN_N), 1) : 1;
  int32_t block_limit = 0;
  if (big_mem_module == 0)
    block_limit = module_type >= kTpx164                                  ? 256
                  : (module_type == kTpx112 && master_trig_possible == 0) ? 8
                                                                          : 128;
  else
    block_limit =
        (module_type == kTpx114 || module_type == kTpx194 || module_116 != 0) ? 128 : 16384;

  if (is_x && fifo_mode != 0) {
    ncy = 1;
    if (fifo_mode == 2) ncx = 256;
    else if (fifo_mode == 5 || fifo_mode == 6 || master_trig_possible != 0) ncx = 16;
    else if (fifo_mode == 8) ncx = 20;
    else ncx = 8;
    // ncx stays at the format's full count while the stored choice may be lower: with 8 channels a
    // request of 12 is stored as 8 and a request of 5 as 5.
    const int32_t n = lim(sp_stored_int(SP_NCX), 1, ncx);
    sp_store_number(call, SP_NCX, n);
    no_of_fifo_routing_bits = find_rout_bits(fifo_mode, n, ncy, 0);
  } else {
    if (!is_x && (fifo_mode != 0 || moments_mode != 0)) {
      ncy = 1;
    } else if (is_x && moments_mode != 0) {
      ncx = lim(ncx, 1, 16);
    } else {
      const int32_t other = std::max(is_x ? max_ncy : max_ncx, 1);
      // With 512 blocks per bank, k = 1, a block limit of 128 and a maximum of 8 on the other
      // axis, count may reach 16. With 64 blocks, k = 2 and a maximum of 4 the bank itself is the
      // limit, and count may reach 8.
      if (blocks_per_bank / k > block_limit)
        count = lim(count, 1, block_limit / other);
      else
        count = lim(count, 1, blocks_per_bank / (other * k));
    }
    sp_store_number(call, id, count);
  }
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  (void)configure_memory();
  meas_page = lim(sp_stored_int(SP_PAGE), 1, max_page / k);
  sp_store_number(call, SP_PAGE, meas_page);
  limit_step_count(call, false);
  if (is_x)
    sp_mirror_i16(mi::kRoutingX, static_cast<int16_t>(ncx));
  else
    sp_mirror_i16(mi::kRoutingY, static_cast<int16_t>(ncy));
  sp_mirror_i16(mi::kFirstPage, static_cast<int16_t>(meas_page));
  mirror_steps();
}

void sp_case_first_page(SetterCall& call) {
  sp_reset_description_index();
  sp_store(call, SP_PAGE, call.value);
  meas_page = sp_stored_int(SP_PAGE);
  if (time_window_mode())
    meas_page = lim(meas_page, 1, max_page / std::max(sp_stored_int(SP_TWIN_N), 1));
  else if ((meas_mode == kModeScanSyncIn || meas_mode == kModeCflow) && flow_mode != 0)
    meas_page = 1;
  meas_page = lim(meas_page, 1, max_page);
  // Moves the start back until the last step falls on max_page: with 100 pages and 20 steps, page
  // 95 becomes 81. Page 1 is left alone, as there is no earlier one.
  if (meas_page > 1 && int64_t{meas_page} + no_of_steps - 1 > max_page)
    meas_page = max_page - no_of_steps + 1;
  sp_store_number(call, SP_PAGE, meas_page);
  sp_mirror_i16(mi::kFirstPage, static_cast<int16_t>(meas_page));
}

void sp_case_steps(SetterCall& call) {
  sp_reset_description_index();
  const int32_t value = call.value.i;
  int32_t n = value;
  // Counts the first page itself: page 81 of 100 leaves 20.
  const int32_t pages_left = max_page - meas_page + 1;
  if (time_window_mode()) {
    n = lim(value, 1, block_length);
    first_disp_point = 0;
    last_disp_point = block_length - 1;
  } else if (meas_mode == kModeMoments) {
    n = lim(value, 8, 65535);
  } else if (scan_family_mode()) {
    // Without scanning, these modes take the step count as passed, because their steps are not
    // pages.
    if (scan_mode != 0) n = lim(value, 1, pages_left);
  } else {
    n = lim(value, 1, pages_left);
  }
  no_of_steps = n;
  if (moments_mode != 0) {
    // The moments mode keeps its count in the window records and leaves SP_STEPS untouched, so the
    // result is set by hand where no store supplies one.
    for (MomWindowPar& mom : MOMpar) mom.step_count = n;
    call.result = 0;
  } else {
    sp_store_number(call, SP_STEPS, n);
  }
  // The current step must stay a valid index after the count has shrunk.
  steps = lim(steps, 0, no_of_steps - 1);
  sp_mirror_i16(mi::kSteps, static_cast<int16_t>(flow_mode != 0 ? static_cast<int32_t>(no_of_cycles)
                                                                 : no_of_steps));
}

void sp_case_mem_bank(SetterCall& call) {
  sp_reset_description_index();
  int32_t value = call.value.i;
  // Bit 2 marks TDC 1 as in use, which the EVT input map relies on, so it is forced on in this
  // mode: a value of 2 becomes 6.
  if ((evt_mode & 0x40) != 0) value |= 4;
  sp_apply_to_all_modules(call, MEM_BANK, static_cast<float>(value), SP_MEM_BANK);
  mem_bank = sp_read_back(MEM_BANK, SP_MEM_BANK).i;
  sp_mirror_i16(mi::kMemBank, static_cast<int16_t>(mem_bank));
  // For EVT modules the value is a set of TDC bits, not a bank number, so no block offset follows
  // from it.
  if (evt_module != 0) return;
  // Bank 1 with 512 blocks per bank starts at block 512. The offset is set before the decay traces
  // are placed.
  bank_offset = mem_bank * blocks_per_bank;
  place_decay_traces();
}

}  // namespace tpxm
