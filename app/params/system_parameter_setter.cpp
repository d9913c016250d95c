// The system-parameter setter's frame: entry, dispatch, common steps and finish.
#include "app/params/system_parameter_setter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "app/datafiles/meas_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/setter_case_mode.h"
#include "app/params/setter_cases_memory.h"
#include "app/params/setter_cases_scan.h"
#include "app/params/setter_cases_window.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/error_report.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

namespace {

// An id without a case of its own stores the value and applies nothing.
void store_only(SetterCall& call) { sp_store(call, static_cast<int16_t>(call.id), call.value); }

// SP_SCF and SP_PIX: no case; nothing is stored.
void no_case(SetterCall&) {}

// The files of cases, each with its table of ids and handlers.
constexpr std::array<std::span<const SetterCaseEntry>, 6> kSetterCaseTables = {
    std::span<const SetterCaseEntry>(kMemorySetterCases),
    std::span<const SetterCaseEntry>(kWindowSetterCases),
    std::span<const SetterCaseEntry>(kFrontEndSetterCases),
    std::span<const SetterCaseEntry>(kFifoSetterCases),
    std::span<const SetterCaseEntry>(kScanSetterCases),
    std::span<const SetterCaseEntry>(kModeSetterCases),
};

// Each id starts with store_only, and the entries of the case files then replace it. Only SP_SCF,
// SP_PIX and ids already claimed by an entry count as taken, so the default never blocks an entry.
// A second entry for an id, or one for SP_SCF or SP_PIX, reaches the throw, which cannot be
// evaluated at compile time.
consteval std::array<SetterCase, kNoOfSystParameters> build_case_table() {
  std::array<SetterCase, kNoOfSystParameters> table{};
  for (auto& c : table) c = &store_only;
  table[SP_SCF] = &no_case;
  table[SP_PIX] = &no_case;
  std::array<bool, kNoOfSystParameters> taken{};
  // Marked by hand because these two get their handler above and not from a case file; without the
  // marks an entry could silently replace no_case.
  taken[SP_SCF] = taken[SP_PIX] = true;
  for (const auto& group : kSetterCaseTables) {
    for (const SetterCaseEntry& e : group) {
      // an id outside the set, or named by two cases, stops the build here (the handlers are
      // functions of other files, whose addresses the compiler cannot compare here)
      if (e.id < 0 || e.id >= kNoOfSystParameters || taken[e.id])
        throw "setter case id out of range or taken twice";
      taken[e.id] = true;
      table[e.id] = e.handler;
    }
  }
  return table;
}

// The constant copy stays as built, so that set_setter_case and system_parameter_setter_reset have
// something to restore from after g_cases was changed.
constexpr std::array<SetterCase, kNoOfSystParameters> kBuiltInCases = build_case_table();

// The table that set_system_parameter dispatches through. It can be changed at run time by
// set_setter_case, so a replaced handler also serves nested calls made by sp_set_dependent.
std::array<SetterCase, kNoOfSystParameters> g_cases = kBuiltInCases;

// Integer conversions that never overflow: NaN gives 0, values beyond the type its bound.
template <class T>
T truncated(double v) {
  // NaN must go first: it compares false with both bounds and would otherwise reach the cast,
  // whose result is undefined for it.
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  // The bounds are tested before the cast because converting a double outside the type's range is
  // undefined. For int16_t, 40000.7 gives 32767 and -3.9 gives -3; for uint32_t, -5.0 gives 0.
  if (v <= lo) return std::numeric_limits<T>::lowest();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(std::trunc(v));
}

// Hands the description or descriptions in use to `write`, one call each. The index
// cur_meas_info_no is read at the time of the call, so a case that calls
// sp_reset_description_index first writes to description 0 when several modules are in use.
template <class F>
void mirror(F write) {
  if (no_of_active_tpx > 1) {
    for (int i = 0; i < kModuleSlots; ++i) {
      // A slot can be active without having descriptions, and indexing its null pointer would
      // fail, so both conditions are tested before `write` runs.
      if (mod_active[i] == 0 || m_meas_info[i] == nullptr) continue;
      write(m_meas_info[i][cur_meas_info_no]);
    }
  } else {
    write(cur_meas_info);
  }
}

// T1: the time per channel (and per division) from the TAC range, the gain, the ADC
// resolution and the zoom.
void recompute_time_axis(const SetterCall& call) {
  // The inputs come from the stored set and not from the call's value, so the case must have
  // stored its new value before the finish gets here.
  const float tac_r = read_parameter(syst_params, SP_TAC_R).f;
  // With an EVT module the gain counts as 1 whatever SP_TAC_G holds, which also means the
  // zero-gain tests below cannot skip the calculation there.
  const int tac_g = evt_module != 0 ? 1 : read_parameter(syst_params, SP_TAC_G).i;
  const int adc_re = read_parameter(syst_params, SP_ADC_RE).i;
  // Starts from no zoom on each run, so a factor left by an earlier setting does not survive when
  // the zoom bit is cleared or the resolution changes.
  zoom_factor = 1.0f;
  zoom_on = 0;
  if (new_adc_module != 0) {
    int32_t zoom = read_parameter(syst_params, SP_ADC_ZOOM).i;
    // Zoom needs a known resolution below 12 bits and bit 0x10 of the setting. With 10 bits the
    // factor is 4 (1024 * 4 = 4096) and with 8 bits it is 16 (256 * 16 = 4096); the other
    // resolutions below 12 bits also use 16.
    if (no_of_adc_bits > 0 && no_of_adc_bits < 12 && (zoom & 0x10) != 0) {
      zoom_on = 1;
      zoom_factor = no_of_adc_bits == 10 ? 4.0f : 16.0f;
    }
    // Only the local copy is cleared: the measurement description then shows no zoom, while
    // SP_ADC_ZOOM keeps the user's setting and can take effect again at a lower resolution.
    if (zoom_on == 0) zoom = 0;
    sp_mirror_i32(mi::kAdcZoom, zoom);
  }
  // Without time channels or gain there is no time per channel to give: the stored value stays.
  if (adc_re != 0 && tac_g != 0) {
    parameter_value tc{};
    // The division is done in double and narrowed once at the end. A range of 5.0e-8 with gain 1,
    // 1024 channels and zoom factor 4 gives 5.0e-8 / 4096, about 1.22e-11.
    tc.f = static_cast<float>(static_cast<double>(tac_r) / tac_g / adc_re / zoom_factor);
    (void)set_parameter(syst_params, SP_TAC_TC, tc);
  }
  // The time per channel is recomputed for either request, the time per division only when asked
  // for. It spreads the range over ten divisions and takes no account of zoom: 5.0e-8 with gain 2
  // gives 2.5e-9. Both results are written with set_parameter directly, so no case runs for them
  // and the call's result is untouched.
  if (call.recompute_time_per_division && tac_g != 0) {
    parameter_value td{};
    td.f = static_cast<float>(static_cast<double>(tac_r) / (10.0 * tac_g));
    (void)set_parameter(syst_params, SP_TAC_TD, td);
  }
}

// Carries out what the case requested, after all of its stores are done. The order settles the
// return value: configure_memory replaces the result of the last store, even with 0, and a library
// error is returned only if the result is still 0 by then.
int16_t finish(SetterCall& call) {
  if (call.recompute_time_per_channel || call.recompute_time_per_division)
    recompute_time_axis(call);
  if (call.reconfigure_memory) call.result = configure_memory();
  if (call.library_error != 0) {
    // The error is reported even when another non-zero result is returned in its place, so the
    // caller's return value alone does not tell whether a library error occurred.
    manage_tpx_error(call.library_error);
    if (call.result == 0) call.result = call.library_error;
  }
  return call.result;
}

}  // namespace

// Checks the id and the value, lets the id's case do the storing and applying, and leaves the
// shared follow-up work to finish. The call's state is local, so a case may set further parameters
// through sp_set_dependent without mixing their flags or results with its own.
int16_t set_system_parameter(int id, parameter_value value) {
  SetterCall call;
  call.id = id;
  call.value = value;
  // This must precede everything that uses the id: it indexes g_cases directly, and the narrowing
  // to int16_t below is lossless only for a valid id.
  if (id < 0 || id >= kNoOfSystParameters) {
    error("PARMST_PIDNTFND", "set_system_parameter", id, 0);
    return -3;
  }
  // Refused before any case runs: a value that is no number reaches neither the modules nor
  // the values derived from it.
  if (!finite_value(parameter_type(syst_params, static_cast<int16_t>(id)), value)) return -1;
  // Storing is up to the handler, nothing is stored here. For SP_SCF and SP_PIX the call does
  // nothing and 0 is returned, since the result starts at 0 and no request is set.
  g_cases[id](call);
  return finish(call);
}

parameter_value sp_value_of_type(char type, double v) {
  parameter_value p;
  // The members differ in size, so clearing the whole union first keeps the bytes outside the
  // chosen member from being indeterminate.
  std::memset(&p, 0, sizeof p);
  switch (type) {
    case 'B':
    case 'I':
    case 'L': p.i = truncated<int32_t>(v); break;
    case 'U':
    case 'M': p.u = truncated<uint32_t>(v); break;
    case 'H': p.h = truncated<int16_t>(v); break;
    case 'G': p.g = truncated<uint16_t>(v); break;
    // Going through int8_t holds the number within -128..127 whether or not plain char is signed
    // on the platform.
    case 'C': p.c = static_cast<char>(truncated<int8_t>(v)); break;
    case 'F': p.f = static_cast<float>(v); break;
    case 'D': p.d = v; break;
    default: break;  // S: a number has no text
  }
  return p;
}

// The counterpart of sp_value_of_type. A double holds each 32-bit integer exactly, so reading a
// value here and converting it back with the same letter loses nothing; a text parameter reads as
// 0.
double sp_number(int16_t id) {
  const parameter_value p = read_parameter(syst_params, id);
  switch (parameter_type(syst_params, id)) {
    case 'B':
    case 'I':
    case 'L': return p.i;
    case 'U':
    case 'M': return p.u;
    case 'H': return p.h;
    case 'G': return p.g;
    case 'C': return p.c;
    case 'F': return p.f;
    case 'D': return p.d;
    default: return 0.0;
  }
}

// Writes to the system set directly, without running the id's case, so a handler can store its own
// id without recursion. Each call overwrites the result: an error of an earlier store is lost if a
// later one succeeds.
void sp_store(SetterCall& call, int16_t id, parameter_value value) {
  call.result = static_cast<int16_t>(set_parameter(syst_params, id, value));
}

// The type letter is that of the target id, so the caller can pass a plain number without knowing
// which union member the parameter uses.
void sp_store_number(SetterCall& call, int16_t id, double value) {
  sp_store(call, id, sp_value_of_type(parameter_type(syst_params, id), value));
}

// sp_store always writes the result, so it is saved before and put back after. If the result was
// -1 and this store returns 0, the call still returns -1.
void sp_store_keeping_result(SetterCall& call, int16_t id, parameter_value value) {
  const int16_t kept = call.result;
  sp_store(call, id, value);
  call.result = kept;
}

// Used for side values whose failure should not hide the result of the main store; the conversion
// is that of sp_store_number.
void sp_store_number_keeping_result(SetterCall& call, int16_t id, double value) {
  const int16_t kept = call.result;
  sp_store_number(call, id, value);
  call.result = kept;
}

// What is stored is what the module's set holds after the change, so if the module setter adjusted
// the value, the system set shows the adjusted one. The union is copied without conversion, unlike
// in sp_read_back, so both ids must use the same union member.
void sp_forward_to_active_module(SetterCall& call, int16_t mp_id, parameter_value value,
                                 int16_t sp_id) {
  (void)set_module_parameter(act_mod, mp_id, value);
  // Without a valid active module there is nothing to read back: the system parameter and the
  // call's result stay as they were.
  if (act_mod < 0 || act_mod >= kModuleSlots || mod_par[act_mod] == nullptr) return;
  sp_store(call, sp_id, read_parameter(mod_par[act_mod], mp_id));
}

// The read-back takes place even if the library refused the value, so the system set follows what
// the selected module really holds. The library error is overwritten each time, with 0 too, so
// when a case applies several values only the last outcome reaches finish.
void sp_apply_to_all_modules(SetterCall& call, int16_t lib_id, float value, int16_t sp_id) {
  call.library_error = TPX_set_parameter(-1, lib_id, value);
  sp_store(call, sp_id, sp_read_back(lib_id, sp_id));
}

// The outcome goes to the global mode_err and not to the call, so finish neither reports nor
// returns it; code that depends on the mode change must test mode_err itself.
void sp_set_library_mode(int mode_code) {
  mode_err = TPX_set_parameter(-1, MODE, static_cast<float>(mode_code));
}

void sp_set_on_all_modules(int16_t lib_id, float value) {
  (void)TPX_set_parameter(-1, lib_id, value);
}

parameter_value sp_read_back(int16_t lib_id, int16_t sp_id) {
  // The float starts as the stored value: a refused read leaves the set as it is.
  float v = static_cast<float>(sp_number(sp_id));
  // Returns the stored parameter itself rather than converting v, because a float cannot hold
  // every 32-bit integer: 16777217 would come back as 16777216.
  if (TPX_get_parameter(act_mod, lib_id, &v) != 0) return read_parameter(syst_params, sp_id);
  return sp_value_of_type(parameter_type(syst_params, sp_id), v);
}

// These three read the union member directly and do not look at the type letter, so they suit only
// ids stored in that member; sp_number handles the others.
int32_t sp_stored_int(int16_t id) { return read_parameter(syst_params, id).i; }
float sp_stored_float(int16_t id) { return read_parameter(syst_params, id).f; }
uint32_t sp_stored_uint(int16_t id) { return read_parameter(syst_params, id).u; }

// Holding the value at the bound matters for large patterns: 0xFFFFFFFF carried as a float rounds
// up to 4294967296.0, which is beyond the type, and comes back as 0xFFFFFFFF.
uint32_t sp_read_back_unsigned(int16_t lib_id, uint32_t fallback) {
  float v = 0.0f;
  if (TPX_get_parameter(act_mod, lib_id, &v) != 0) return fallback;
  return truncated<uint32_t>(v);
}

// The offset must be that of a 16-bit field: the description is addressed by offset, so nothing
// here checks that the field and the width of the value agree. The same holds for the other
// sp_mirror functions and their types.
void sp_mirror_i16(int offset, int16_t value) {
  mirror([&](meas_info_block* b) { put_meas_info_i16(b, offset, value); });
}
void sp_mirror_i32(int offset, int32_t value) {
  mirror([&](meas_info_block* b) { put_meas_info_i32(b, offset, value); });
}
void sp_mirror_f32(int offset, float value) {
  mirror([&](meas_info_block* b) { put_meas_info_f32(b, offset, value); });
}
void sp_mirror_char(int offset, char value) {
  mirror([&](meas_info_block* b) { put_meas_info_char(b, offset, value); });
}
// The field's width travels with the text because, unlike the number fields, its size does not
// follow from the type.
void sp_mirror_text(int offset, int width, const char* text) {
  mirror([&](meas_info_block* b) { put_meas_info_text(b, offset, width, text); });
}

// Only sets flags, so a case may ask before or after its stores and more than once; the work
// starts when the case has returned. A flag is never cleared during the call.
void sp_request(SetterCall& call, SetterRequest request) {
  switch (request) {
    case SetterRequest::kTimePerChannel: call.recompute_time_per_channel = true; break;
    case SetterRequest::kTimePerDivision: call.recompute_time_per_division = true; break;
    case SetterRequest::kReconfigureMemory: call.reconfigure_memory = true; break;
  }
}

// The nested call completes its own finish before this returns, so the steps that follow see its
// recomputed values. A case must not set its own id this way unconditionally, directly or through
// a chain of cases, since the recursion would not end.
void sp_set_dependent(int id, parameter_value value) { (void)set_system_parameter(id, value); }

void sp_reset_description_index() { cur_meas_info_no = 0; }

// The previous handler is returned so that a caller can put it back later. Passing null takes the
// handler from kBuiltInCases, so the table never receives a null entry from here.
SetterCase set_setter_case(int id, SetterCase handler) {
  if (id < 0 || id >= kNoOfSystParameters) return nullptr;
  const SetterCase old = g_cases[id];
  g_cases[id] = handler != nullptr ? handler : kBuiltInCases[id];
  return old;
}

// Drops replaced handlers and clears what the front-end and FIFO cases remember. Those two resets
// also have entries of their own in kStateResets, so they run twice in a full program reset and
// must allow for that.
void system_parameter_setter_reset() {
  g_cases = kBuiltInCases;
  setter_cases_front_end_reset();
  setter_cases_fifo_reset();
}

}  // namespace tpxm
