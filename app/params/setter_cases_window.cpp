// Window, stepping, cycle and scan-line cases of the system-parameter setter.
#include "app/params/setter_cases_window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/datafiles/meas_info.h"
#include "app/display/graph_windows.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_codes.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/scan_time.h"
#include "app/params/parameter_sets.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/step_device.h"
#include "app/shell/program_start.h"
#include "common/limits.h"
#include "common/paths.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

using qd::lim;

// The range test includes both ends and relies on the mode codes between kModeFit and kModeFiex
// being contiguous. Inside it, the T window count and the page limit each other.
bool time_window_mode() { return meas_mode >= kModeFit && meas_mode <= kModeFiex; }

// The value as stored: the modules, the flags and the description then agree with the set.
int32_t store_int(SetterCall& call) {
  sp_store(call, static_cast<int16_t>(call.id), call.value);
  return sp_stored_int(static_cast<int16_t>(call.id));
}

// Ties a window-count parameter to its update_window axis number, its display parameter and the
// style3d_par field holding the selected window.
struct WindowAxis {
  int16_t id;
  int axis;
  int16_t display_id;
  int32_t style3d_par::*selection;
};
constexpr std::array<WindowAxis, 3> kWindowAxes = {{
    {SP_YWIN_N, 1, DI_YWIN, &style3d_par::ywin},
    {SP_XWIN_N, 0, DI_XWIN, &style3d_par::xwin},
    {SP_TWIN_N, 2, DI_TWIN, &style3d_par::twin},
}};

}  // namespace

void sp_mirror_cycle_fields() {
  if (flow_mode != 0) {
    sp_mirror_i32(mi::kCycles, flow_accu_cycles);
    sp_mirror_i16(mi::kSteps, static_cast<int16_t>(no_of_cycles));
  } else {
    sp_mirror_i32(mi::kCycles, static_cast<int32_t>(no_of_cycles));
    sp_mirror_i16(mi::kSteps, static_cast<int16_t>(no_of_steps));
  }
}

// An id that is neither the X nor the Y one falls through to axis 2, matching the axis numbers in
// kWindowAxes.
void sp_case_even_split(SetterCall& call) {
  sp_store(call, static_cast<int16_t>(call.id), call.value);
  (void)update_window(call.id == SP_X_EQU ? 0 : call.id == SP_Y_EQU ? 1 : 2);
}

void sp_case_window_count(SetterCall& call) {
  const WindowAxis* a = &kWindowAxes[0];
  for (const WindowAxis& w : kWindowAxes)
    if (w.id == call.id) a = &w;
  const bool twin = a->id == SP_TWIN_N;
  parameter_value value = call.value;
  // The inner max keeps the upper bound at 1 or more when max_page is 0.
  if (twin && time_window_mode()) value.i = lim(value.i, 1, std::max(max_page, 1));
  sp_store(call, a->id, value);
  (void)update_window(a->axis);
  // The count is read back after storing, so the code below works with what was kept, not what was
  // asked for. The floor of 1 also protects the division further down.
  const int32_t n = std::max(sp_stored_int(a->id), 1);
  if (twin) max_twin = n;
  if (active_gr != nullptr) {
    // A selected window beyond the new count is pulled back to the last one; a smaller selection
    // stays.
    if (style3d_par* shown = active_gr->style3d; shown != nullptr && shown->*a->selection > n)
      shown->*a->selection = n;
  } else if (read_parameter(disp_params, a->display_id).i > n) {
    parameter_value v{};
    v.i = n;
    (void)set_parameter(disp_params, a->display_id, v);
  }
  if (!twin || !time_window_mode()) return;
  meas_page = sp_stored_int(SP_PAGE);
  // Pages times windows must fit in max_page: with max_page 10 and 3 windows q is 3, so page 5
  // becomes 3 while page 2 stays.
  const int32_t q = max_page / n;
  if (meas_page > q) {
    meas_page = q;
    sp_store_number_keeping_result(call, SP_PAGE, lim(q, 1, max_page));
    sp_reset_description_index();
    sp_mirror_i16(mi::kFirstPage, static_cast<int16_t>(sp_stored_int(SP_PAGE)));
  }
}

void sp_case_ext_stepping(SetterCall& call) {
  sp_reset_description_index();
  const int32_t on = store_int(call);
  const bool stepping_mode =
      meas_mode == kModeFtxy || meas_mode == kModeFtex || meas_mode == kModeFiex;
  // The stored flag alone is not enough: with the flag at 1 but use_mot and stepping_para_id both
  // 0, the result is 0, and that is what the description gets.
  stepping_used =
      (stepping_mode && on != 0 && (mtrdata.use_mot != 0 || stepping_para_id != 0)) ? 1 : 0;
  sp_mirror_i16(mi::kExtStepping, static_cast<int16_t>(stepping_used));
}

void sp_case_file_cycles(SetterCall& call) {
  sp_store(call, static_cast<int16_t>(call.id), call.value);
  no_of_cycles = read_parameter(syst_params, SP_CYCLES).u;
  // Keeps cycles a valid zero-based index: 7 with 5 cycles becomes 4, and a count of 0 is treated
  // as 1, giving 0.
  cycles = lim(cycles, 0, static_cast<int32_t>(std::max<uint32_t>(no_of_cycles, 1)) - 1);
  if (call.id == SP_SPE_FN) {
    char name[qd::kPathBuf] = "";
    (void)qd::GetValidPath(read_parameter(syst_params, SP_SPE_FN).s, pdata_dir.c_str(), name);
    base_spec_fname = name;
    parameter_value v{};
    // Copying one byte less than the field into a zeroed value keeps the string terminated; a
    // longer path is cut.
    std::strncpy(v.s, name, sizeof v.s - 1);
    sp_store(call, SP_SPE_FN, v);
  }
  if (meas_mode < kModeScanSyncIn) {
    prepare_spec_filename(-1, 1);
  } else {
    prepare_spec_filename(-1, first_file_no & 1);
    if (fifo_mode != 0) {
      for (int m = 0; m < kModuleSlots; ++m) {
        // Each active module has two counters, at m and 4 + m; those of inactive modules are left
        // alone.
        if (mod_active[m] == 0) continue;
        phot_file_no[m] = 1;
        phot_file_no[4 + m] = 1;
      }
    }
  }
  sp_mirror_cycle_fields();
}

void sp_case_accumulate(SetterCall& call) {
  sp_reset_description_index();
  int32_t a = 0;
  const bool fifo_scan =
      meas_mode >= kModeScanSyncIn && meas_mode <= kModeScanXyOut && fifo_mode != 0;
  // Where accumulation does not apply, nothing is stored: the parameter keeps its old value while
  // accumulate and the description get 0.
  if (meas_mode > kModeOsci && !fifo_scan) a = store_int(call);
  accumulate = static_cast<int16_t>(a);
  sp_mirror_i16(mi::kAccumulate, accumulate);
  sp_mirror_cycle_fields();
}

void sp_case_scan_line(SetterCall& call) {
  if (scan_module == 0) {
    sp_store(call, static_cast<int16_t>(call.id), call.value);
    return;
  }
  sp_reset_description_index();
  if (call.id == SP_LDIV) {
    const int32_t v = lim(call.value.i, 0, 7);
    // The parameter and description hold the exponent, the library gets the power of two: 3 is
    // sent as 8, and the limits give 1 to 128.
    call.library_error = TPX_set_parameter(-1, LINE_COMPRESSION, static_cast<float>(1 << v));
    sp_store_number(call, SP_LDIV, v);
    calc_scan_time();
    sp_mirror_i16(mi::kLineCompression, static_cast<int16_t>(v));
    return;
  }
  const bool line = call.id == SP_POL_L;
  const int32_t v = store_int(call);
  float word = 0.0f;
  (void)TPX_get_parameter(act_mod, SCAN_POLARITY, &word);
  // Negative values are raised to 0 first, because converting a negative float to an unsigned type
  // is undefined.
  auto p = static_cast<uint16_t>(static_cast<uint32_t>(std::max(word, 0.0f)));
  if (line) {
    // Clears bits 0 and 8, then sets bit 0 for an odd value: 0x0103 with v = 1 gives 0x0003. The
    // frame bit, bit 1, survives.
    p &= 0xFEFE;
    if ((v & 1) != 0) p |= 1;
  } else {
    // Only bit 1 changes, and any non-zero value sets it: 0x0001 becomes 0x0003.
    p &= 0xFFFD;
    if (v != 0) p |= 2;
  }
  call.library_error = TPX_set_parameter(-1, SCAN_POLARITY, p);
  sp_mirror_i16(line ? mi::kLinePolarity : mi::kFramePolarity, static_cast<int16_t>(v));
}

}  // namespace tpxm
