// Scan and image geometry cases of the system-parameter setter.
#include "app/params/setter_cases_scan.h"

#include <cstdint>

#include "app/conversion/fifo_conversion.h"
#include "app/datafiles/meas_info.h"
#include "app/display/graph_windows.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/scan_time.h"
#include "app/params/parameter_sets.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/program_start.h"
#include "common/limits.h"
#include "tpxlib/param_apply.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

using qd::lim;

int16_t own_id(const SetterCall& call) { return static_cast<int16_t>(call.id); }


// Cases without the matching module or mode return through this: the value is still kept as a
// parameter, but the case itself makes no library call and leaves geometry and descriptions alone.
void store_value(SetterCall& call) { sp_store(call, own_id(call), call.value); }

// The selected module's 32-bit pattern of lib_id; a refused read gives 0.
uint32_t read_back_pattern(int16_t lib_id) { return sp_read_back_unsigned(lib_id, 0); }

// The upper half of a pattern taken as a signed 32-bit number, shifted right by 16.
int32_t upper_half(uint32_t pattern) { return static_cast<int32_t>(pattern) >> 16; }

// bank / 2^exponent in 64 bits: an exponent of 63 or more leaves nothing.
int64_t bank_share(int64_t exponent) {
  // A negative shift count is undefined, so it counts as 0 and gives the whole bank.
  if (exponent < 0) exponent = 0;
  // Shifting a 64-bit number by 64 or more is undefined, hence the explicit 0.
  if (exponent >= 63) return 0;
  return int64_t{img_bank_length} >> exponent;
}

// Capped before the narrowing, so that a share above INT32_MAX cannot turn into a negative limit.
int32_t share_limit(int64_t exponent) {
  const int64_t m = bank_share(exponent);
  return m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
}

// limit the page: meas_page within 1..max_page, stored.
void limit_page(SetterCall& call) {
  // Starts from the stored page rather than the current meas_page, and compares with max_page as
  // it stands now; the callers therefore run configure_memory() first.
  meas_page = lim(sp_stored_int(SP_PAGE), 1, max_page);
  sp_store_number(call, SP_PAGE, meas_page);
}

// lower the page: the stored or the current first page, lowered to max_page.
void lower_page(SetterCall& call, bool from_stored) {
  // Unlike limit_page, this sets no lower bound and stores the page only when it had to change.
  if (from_stored) meas_page = sp_stored_int(SP_PAGE);
  if (meas_page > max_page) {
    meas_page = max_page;
    sp_store_number(call, SP_PAGE, meas_page);
  }
}

// fit the steps: the sequence from meas_page on stays within the pages.
void fit_steps(SetterCall& call) {
  // The sum is formed in 64 bits so that a large step count cannot overflow. Example: page 5 with
  // 8 steps would end on page 12; with max_page 10, n becomes 10 - 5 + 1 = 6, which covers pages 5
  // to 10. The page has to be brought within max_page beforehand, otherwise n would come out as 0
  // or less.
  if (int64_t{meas_page} + no_of_steps - 1 <= max_page) return;
  const int32_t n = max_page - meas_page + 1;
  sp_store_number(call, SP_STEPS, n);
  no_of_steps = n;
  // The step index counts from 0, so its highest value is one below the new count.
  steps = lim(steps, 0, n - 1);
}

// The scan cases pass flow_mode == 0 here, so with a flow mode active the step count in the
// descriptions stays as it was.
void mirror_page_and_steps(bool with_steps) {
  sp_mirror_i16(mi::kFirstPage, static_cast<int16_t>(meas_page));
  if (with_steps) sp_mirror_i16(mi::kSteps, static_cast<int16_t>(no_of_steps));
}

// Everything that differs between the X and Y scan axis: parameter ids, library ids (_lib),
// pointers to the geometry globals, and description fields (_field). One body can thus serve both
// axes. The pointers refer to the live globals, so writing through them changes the geometry
// itself.
struct ScanAxis {
  int16_t size_id, rout_id;
  int16_t size_lib, rout_lib;
  int32_t* size;
  int32_t* channels;
  int size_field, rout_field, channels_field;
  int window_axis;
};

const ScanAxis& scan_axis(bool x) {
  static const ScanAxis kX{SP_SCAN_X, SP_SCAN_RX, SCAN_SIZE_X, SCAN_ROUT_X, &scan_x, &ncx,
                           mi::kScanSizeX, mi::kScanRoutX, mi::kRoutingX, 3};
  static const ScanAxis kY{SP_SCAN_Y, SP_SCAN_RY, SCAN_SIZE_Y, SCAN_ROUT_Y, &scan_y, &ncy,
                           mi::kScanSizeY, mi::kScanRoutY, mi::kRoutingY, 4};
  return x ? kX : kY;
}

// The selected FIFO-image size after the memory layout: within max_imgx / max_imgy, stored.
void clamp_fifo_image(SetterCall& call, bool width_first) {
  // The axis the user changed is stored in either case, the other one only if it exceeds its
  // limit. Both limits are read here, so the memory has to be configured before the call.
  if (width_first) {
    if (img_x > max_imgx) img_x = max_imgx;
    sp_store_number(call, SP_IMG_X, img_x);
    if (img_y > max_imgy) {
      img_y = max_imgy;
      sp_store_number(call, SP_IMG_Y, img_y);
    }
  } else {
    if (img_y > max_imgy) img_y = max_imgy;
    sp_store_number(call, SP_IMG_Y, img_y);
    if (img_x > max_imgx) {
      img_x = max_imgx;
      sp_store_number(call, SP_IMG_X, img_x);
    }
  }
}

// The image routing of the camera module (type 194) on one axis.
void camera_image_routing(SetterCall& call, bool x) {
  sp_reset_description_index();
  const int16_t id = x ? SP_IMG_RX : SP_IMG_RY;
  sp_apply_to_all_modules(call, x ? IMG_ROUT_X : IMG_ROUT_Y, static_cast<float>(call.value.i), id);
  // Taken from the stored parameter, not from call.value, so that the globals and descriptions
  // follow what the apply step left there.
  const int32_t r = sp_stored_int(id);
  // Outside the camera mode the channel counts belong to other settings, so only the parameter and
  // its own description field change.
  if (meas_mode == kModeCamera) {
    (x ? ncx : ncy) = r;
    // configure_memory() takes no arguments, so channel counts and routing bits must be in the
    // globals before it runs; page and steps are fitted to the result afterwards, page first.
    no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
    (void)configure_memory();
    lower_page(call, false);
    fit_steps(call);
  }
  sp_mirror_i32(x ? mi::kImgRoutX : mi::kImgRoutY, r);
  if (meas_mode == kModeCamera) {
    sp_mirror_i16(x ? mi::kRoutingX : mi::kRoutingY, static_cast<int16_t>(x ? ncx : ncy));
    mirror_page_and_steps(true);
  }
}

}  // namespace

// Both axes share one 32-bit library parameter, Y in the upper 16 bits and X in the lower. The
// case reads the pattern, replaces one half and writes it back, so the other axis survives.
// Example: old pattern 0x00020005 and a new Y of 3 give 0x00030005.
void sp_case_flyback(SetterCall& call) {
  if (scan_module == 0) return store_value(call);
  // The request is also kept unmasked in flby_orig or flbx_orig, since the parameter itself later
  // takes the value read back from the module.
  const bool y = call.id == SP_FLB_Y;
  (y ? flby_orig : flbx_orig) = call.value.i;
  sp_reset_description_index();
  const uint32_t old = read_back_pattern(SCAN_FLYBACK);
  // The mask keeps the value from spilling into the other axis' half.
  const uint32_t v = static_cast<uint32_t>(call.value.i) & 0xFFFFu;
  const uint32_t pattern = y ? (old & 0xFFFFu) + v * 65536u : (old & 0xFFFF0000u) | v;
  call.library_error = TPX_set_parameter(-1, SCAN_FLYBACK, static_cast<float>(pattern));
  const uint32_t now = read_back_pattern(SCAN_FLYBACK);
  // The upper half is taken as signed and the lower as unsigned: 0xFFFF reads as -1 for Y and as
  // 65535 for X.
  sp_store_number(call, own_id(call), y ? upper_half(now) : static_cast<int32_t>(now & 0xFFFFu));
  calc_scan_time();
  sp_mirror_i32(y ? mi::kFlybackY : mi::kFlybackX, sp_stored_int(own_id(call)));
}

// Same packing as the flyback, with the upper border in the upper 16 bits: old pattern 0x00070002
// and a new lower border of 9 give 0x00070009.
void sp_case_border(SetterCall& call) {
  if (scan_module == 0) return store_value(call);
  const bool upper = call.id == SP_BORD_U;
  sp_reset_description_index();
  const uint32_t old = read_back_pattern(SCAN_BORDERS);
  const uint32_t v = static_cast<uint32_t>(call.value.i) & 0xFFFFu;
  const uint32_t pattern = upper ? (old & 0xFFFFu) + v * 65536u : (old & 0xFFFF0000u) | v;
  call.library_error = TPX_set_parameter(-1, SCAN_BORDERS, static_cast<float>(pattern));
  // the border is kept as requested, whatever the module made of it
  sp_store_number(call, own_id(call), v);
  sp_mirror_i32(upper ? mi::kBorderUpper : mi::kBorderLower, sp_stored_int(own_id(call)));
}

void sp_case_pixel_polarity(SetterCall& call) {
  if (scan_module == 0) return store_value(call);
  sp_reset_description_index();
  // Only bit 2 belongs to the pixel polarity; the other bits of the low word are carried over.
  // Example: 0x3 becomes 0x7 for a nonzero value and stays 0x3 for zero.
  auto p = static_cast<uint16_t>(read_back_pattern(SCAN_POLARITY) & 0xFFFFu);
  p = static_cast<uint16_t>(p & ~0x4u);
  if (call.value.i != 0) p = static_cast<uint16_t>(p | 0x4u);
  call.library_error = TPX_set_parameter(-1, SCAN_POLARITY, p);
  store_value(call);
  sp_mirror_i16(mi::kPixelPolarity, static_cast<int16_t>(sp_stored_int(SP_POL_P)));
}

void sp_case_pixel_time(SetterCall& call) {
  if (scan_module == 0 && fifo_image_mode == 0) return store_value(call);
  sp_reset_description_index();
  // Sent to the library in both modes; they differ only in what is stored afterwards, the request
  // or the value read back.
  call.library_error = TPX_set_parameter(-1, PIXEL_TIME, call.value.f);
  // the FIFO-image mode keeps the pixel time as requested: the module does not clock pixels
  const parameter_value v =
      fifo_image_mode != 0 ? call.value : sp_read_back(PIXEL_TIME, SP_PIX_T);
  sp_store(call, SP_PIX_T, v);
  sp_mirror_f32(mi::kPixelTime, read_parameter(syst_params, SP_PIX_T).f);
}

void sp_case_pixel_clock(SetterCall& call) {
  const bool clock = call.id == SP_PIX_CLK;
  // Without a scan module an event module still takes the pixel clock, but not the external
  // divider, which is then just stored.
  if (scan_module == 0 && !(clock && evt_module != 0)) return store_value(call);
  sp_reset_description_index();
  sp_apply_to_all_modules(call, clock ? PIXEL_CLOCK : EXT_PIXCLK_DIV,
                          static_cast<float>(call.value.i), own_id(call));
  const int32_t v = sp_stored_int(own_id(call));
  if (clock)
    sp_mirror_i16(mi::kPixelClock, static_cast<int16_t>(v));
  else
    sp_mirror_i32(mi::kExtPixclkDiv, v);
}

// The size is stored even when no scan mode is active. In a scan mode the value read back replaces
// it, and that one drives scan bits, memory layout, page, scan time and steps, in this order.
void sp_case_scan_size(SetterCall& call) {
  store_value(call);
  if (scan_mode == 0) return;
  const bool x = call.id == SP_SCAN_X;
  const ScanAxis& a = scan_axis(x);
  sp_reset_description_index();
  call.library_error =
      TPX_set_parameter(-1, a.size_lib, static_cast<float>(sp_stored_int(a.size_id)));
  *a.size = sp_read_back(a.size_lib, a.size_id).i;
  sp_store_number(call, a.size_id, *a.size);
  // The flyback is fetched again after the size was set, so that its parameter agrees with the
  // module; only the half of the changed axis is stored.
  const uint32_t fb = read_back_pattern(SCAN_FLYBACK);
  if (x)
    sp_store_number(call, SP_FLB_X, fb & 0xFFFFu);
  else
    sp_store_number(call, SP_FLB_Y, upper_half(fb));
  no_of_scanning_bits = find_no_of_bits(1, scan_x, scan_y);
  (void)configure_memory();
  limit_page(call);
  calc_scan_time();
  fit_steps(call);
  sp_mirror_i32(a.size_field, *a.size);
  mirror_page_and_steps(flow_mode == 0);
}

void sp_case_scan_routing(SetterCall& call) {
  if (scan_mode == 0) return store_value(call);
  const bool x = call.id == SP_SCAN_RX;
  const ScanAxis& a = scan_axis(x);
  sp_reset_description_index();
  sp_apply_to_all_modules(call, a.rout_lib, static_cast<float>(call.value.i), a.rout_id);
  // With scan_rout_mode 0 the axis counts as a single channel for the memory layout, while the
  // parameter and the scan routing field still hold r.
  const int32_t r = sp_stored_int(a.rout_id);
  *a.channels = scan_rout_mode != 0 ? r : 1;
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  (void)configure_memory();
  // For X the check starts from the stored page, for Y from the current meas_page.
  lower_page(call, x);
  fit_steps(call);
  sp_mirror_i32(a.rout_field, r);
  sp_mirror_i16(a.channels_field, static_cast<int16_t>(*a.channels));
  mirror_page_and_steps(flow_mode == 0);
}

void sp_case_scan_windows(SetterCall& call) {
  const bool x = call.id == SP_SXWIN_N || call.id == SP_SX_EQU;
  store_value(call);
  (void)update_window(scan_axis(x).window_axis);
  // The equal-width switches do not change the number of windows, so the selection needs no check.
  if (call.id == SP_SX_EQU || call.id == SP_SY_EQU) return;
  const int32_t n = sp_stored_int(own_id(call));
  // A selected window above the new count must not remain: going from 4 windows to 2 moves a
  // selection of 4 to 2. With an active graph its own 3D style is corrected in place, otherwise
  // the display parameter.
  if (active_gr != nullptr) {
    if (style3d_par* shown = active_gr->style3d; shown != nullptr) {
      int32_t& selected = x ? shown->sxwin : shown->sywin;
      if (selected > n) selected = n;
    }
  } else {
    const int16_t display_id = x ? DI_SXWIN : DI_SYWIN;
    if (read_parameter(disp_params, display_id).i > n) {
      parameter_value v{};
      v.i = n;
      (void)set_parameter(disp_params, display_id, v);
    }
  }
}

// The value goes to the active module only; a description entry follows just for module type 194.
void sp_case_xy_gain(SetterCall& call) {
  sp_forward_to_active_module(call, MP_XY_GAIN, call.value, SP_XY_GAIN);
  if (module_type != kTpx194) return;
  sp_reset_description_index();
  // the gain the module uses: what its parameter set holds after the forward
  const bool has_set = act_mod >= 0 && act_mod < kModuleSlots && mod_par[act_mod] != nullptr;
  const int32_t gain =
      has_set ? read_parameter(mod_par[act_mod], MP_XY_GAIN).i : sp_stored_int(SP_XY_GAIN);
  sp_mirror_i16(mi::kXyGain, static_cast<int16_t>(gain));
}

void sp_case_image_width(SetterCall& call) {
  // A camera module or the FIFO-image mode is needed to go beyond storing.
  if (module_type != kTpx194 && fifo_image_mode == 0) return store_value(call);
  sp_reset_description_index();
  if (module_type == kTpx194) {
    call.library_error = TPX_set_parameter(-1, IMG_SIZE_X, static_cast<float>(call.value.i));
    img_x = sp_read_back(IMG_SIZE_X, SP_IMG_X).i;
    sp_store_number(call, SP_IMG_X, img_x);
    // Setting the width may change the height as well, so both are read back and stored.
    img_y = sp_read_back(IMG_SIZE_Y, SP_IMG_Y).i;
    sp_store_number(call, SP_IMG_Y, img_y);
    if (meas_mode == kModeCamera) {
      no_of_image_bits = find_no_of_bits(2, img_x, img_y);
      (void)configure_memory();
      limit_page(call);
      fit_steps(call);
    }
  } else {
    store_value(call);
    img_x = sp_stored_int(SP_IMG_X);
    img_y = sp_stored_int(SP_IMG_Y);
    // The bank is shared by ADC channels, routing channels and image rows; what remains bounds the
    // width. Example: a bank of 2^24 with 8 ADC bits, 3 routing bits and 8 bits for the height
    // leaves 2^5 = 32 columns.
    const int32_t m = share_limit(int64_t{no_of_adc_bits} + no_of_routing_bits +
                                  tpx::get_bits_no(img_y));
    img_x = lim(img_x, 1, m);
    no_of_image_bits = find_no_of_bits(3, img_x, img_y);
    (void)configure_memory();
    clamp_fifo_image(call, true);
  }
  sp_mirror_i32(mi::kImgSizeX, img_x);
  sp_mirror_i32(mi::kImgSizeY, img_y);
  if (meas_mode == kModeCamera) mirror_page_and_steps(true);
}

void sp_case_image_height(SetterCall& call) {
  if (fifo_image_mode == 0) {
    // the camera module's height goes with its width (SP_IMG_X)
    if (module_type != kTpx194) store_value(call);
    return;
  }
  store_value(call);
  img_y = sp_stored_int(SP_IMG_Y);
  img_x = sp_stored_int(SP_IMG_X);
  // Mirror image of the width case: the stored width is taken as given and the height gets the
  // remaining share.
  const int32_t m =
      share_limit(int64_t{no_of_adc_bits} + no_of_routing_bits + tpx::get_bits_no(img_x));
  img_y = lim(img_y, 1, m);
  no_of_image_bits = find_no_of_bits(3, img_x, img_y);
  (void)configure_memory();
  clamp_fifo_image(call, false);
  sp_mirror_i32(mi::kImgSizeX, img_x);
  sp_mirror_i32(mi::kImgSizeY, img_y);
}

void sp_case_image_routing_x(SetterCall& call) {
  if (module_type == kTpx194) return camera_image_routing(call, true);
  if (fifo_image_mode == 0) return store_value(call);
  if (evt_module != 0) {
    // the channels come from the EVT input map; the value passed is not used
    ncx = prepare_evt_inp_frame();
    no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
    if (ncx > max_ncx) ncx = max_ncx;
    sp_store_number(call, SP_IMG_RX, ncx);
    // b is the number of bits left for the image once ADC and routing bits are taken from the
    // bank.
    const int32_t b = tpx::get_bits_no(bank_share(int64_t{no_of_adc_bits} + no_of_routing_bits));
    if (b < no_of_image_bits) {
      // the image no longer fits: the largest power-of-two image, the width the larger half
      img_y = int32_t{1} << (b / 2);
      img_x = int32_t{1} << (b - b / 2);
      sp_store_number_keeping_result(call, SP_IMG_Y, img_y);
      sp_store_number_keeping_result(call, SP_IMG_X, img_x);
      no_of_image_bits = find_no_of_bits(3, img_x, img_y);
    }
    (void)configure_memory();
    if (img_y > max_imgy) {
      img_y = max_imgy;
      sp_store_number(call, SP_IMG_Y, img_y);
    }
    if (img_x > max_imgx) {
      img_x = max_imgx;
      sp_store_number(call, SP_IMG_X, img_x);
    }
    // Counted again because the limits of the new memory layout may have reduced the size.
    no_of_image_bits = find_no_of_bits(3, img_x, img_y);
    return;
  }
  store_value(call);
  ncx = sp_stored_int(SP_IMG_RX);
  // The old routing bits are left out of the exponent, since the channel count is what is being
  // determined here.
  ncx = lim(ncx, 1, share_limit(int64_t{no_of_adc_bits} + no_of_image_bits));
  no_of_fifo_routing_bits = find_rout_bits(fifo_mode, ncx, 1, 0);
  no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
  // A second limit besides the share of the bank; the parameter is stored after both.
  if (ncx > max_ncx) ncx = max_ncx;
  sp_store_number(call, SP_IMG_RX, ncx);
  (void)configure_memory();
  sp_mirror_i32(mi::kImgRoutX, ncx);
  sp_mirror_i16(mi::kRoutingX, static_cast<int16_t>(ncx));
}

void sp_case_image_routing_y(SetterCall& call) {
  if (module_type == kTpx194) return camera_image_routing(call, false);
  store_value(call);
  if (fifo_image_mode == 0) return;
  // the FIFO image has one routing row
  ncy = 1;
  // Replaces the value stored above: a request for 8 rows ends as 1 in the parameter, in ncy and
  // in both description fields.
  sp_store_number(call, SP_IMG_RY, 1);
  (void)configure_memory();
  sp_mirror_i32(mi::kImgRoutY, 1);
  sp_mirror_i16(mi::kRoutingY, 1);
}

}  // namespace tpxm
