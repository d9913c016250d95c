// The system-parameter setter: the one operation through which a system parameter receives a
// new value, its dispatch over the 97 ids, the common steps the cases are told in and the
// finish that recomputes the time axis, reconfigures the memory and reports library errors.
//
// Cases live in files of their own. Each such file declares in its header
//   inline constexpr std::array<SetterCaseEntry, N> k<Group>SetterCases = {{{SP_..., &case_fn}, ...}};
// (the same handler may serve several ids) and is listed once in kSetterCaseTables in
// system_parameter_setter.cpp; the table of cases is built from those lists at compile time and
// an id named twice does not compile. An id without a case only stores its value; SP_SCF and
// SP_PIX have no case at all and neither store nor apply anything.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"

namespace tpxm {

// The state of one call of the setter; a set-dependent call has its own.
struct SetterCall {
  int id = 0;                 // the SP id of the call
  parameter_value value{};    // the setter's own copy of the value; a case may change it
  int16_t result = 0;         // what the call returns, by the rules of the finish
  int16_t library_error = 0;  // last module-library result a case keeps
  bool recompute_time_per_channel = false;
  bool recompute_time_per_division = false;
  bool reconfigure_memory = false;
};

using SetterCase = void (*)(SetterCall& call);

struct SetterCaseEntry {
  int16_t id;
  SetterCase handler;
};

// Sets system parameter `id` (0..96) to `value`, read as the id's type letter; the caller's
// union is never changed. Returns 0; the error of the last store; configure_memory's result
// when the memory was reconfigured; else the library error, which has then been reported once.
// An id outside 0..96 is reported ("PARMST_PIDNTFND") and returns -3.
int16_t set_system_parameter(int id, parameter_value value);

// The common steps of the cases. Each works on the call it is given.

// store: set_parameter(syst_params, id, value); its return value becomes the result.
void sp_store(SetterCall& call, int16_t id, parameter_value value);
// store of a number: the value put into the member of the id's type letter (integer types
// truncated toward zero and held within their range; NaN gives 0).
void sp_store_number(SetterCall& call, int16_t id, double value);

// store, keeping the result: a store whose return value does not become the call's result.
void sp_store_keeping_result(SetterCall& call, int16_t id, parameter_value value);
void sp_store_number_keeping_result(SetterCall& call, int16_t id, double value);

// forward to the active module: set_module_parameter(act_mod, mp_id, value), then the value the
// module's set now holds is stored under sp_id.
void sp_forward_to_active_module(SetterCall& call, int16_t mp_id, parameter_value value,
                                 int16_t sp_id);

// apply to all modules: TPX_set_parameter(-1, lib_id, value), whose result becomes the library
// error; then the value the selected module holds is read back and stored under sp_id.
void sp_apply_to_all_modules(SetterCall& call, int16_t lib_id, float value, int16_t sp_id);

// set the library mode: mode_err = TPX_set_parameter(-1, MODE, mode_code).
void sp_set_library_mode(int mode_code);

// set on all modules: TPX_set_parameter(-1, lib_id, value), result ignored.
void sp_set_on_all_modules(int16_t lib_id, float value);

// read back: the value the selected module holds for lib_id, converted to the type of sp_id.
// When the library refuses the read, the value the system set holds for sp_id.
parameter_value sp_read_back(int16_t lib_id, int16_t sp_id);
// read back unsigned: the value the selected module holds for lib_id as the 32-bit pattern it
// stands for (truncated; NaN and values up to 0 give 0, values from 2^32 on all ones), or
// `fallback` when the library refuses the read.
uint32_t sp_read_back_unsigned(int16_t lib_id, uint32_t fallback);

// mirror: writes a field of the current measurement description: with more than one module in
// use description cur_meas_info_no of every active slot, else cur_meas_info.
void sp_mirror_i16(int offset, int16_t value);
void sp_mirror_i32(int offset, int32_t value);
void sp_mirror_f32(int offset, float value);
void sp_mirror_char(int offset, char value);
void sp_mirror_text(int offset, int width, const char* text);

// request: the finish carries each request out once, however many steps asked for it.
enum class SetterRequest { kTimePerChannel, kTimePerDivision, kReconfigureMemory };
void sp_request(SetterCall& call, SetterRequest request);

// set dependent: set_system_parameter(id, value) run whole, finish included; result unused.
void sp_set_dependent(int id, parameter_value value);

// reset the description index: cur_meas_info_no = 0.
void sp_reset_description_index();

// The value system parameter `id` holds, read as an int, a float or an unsigned int.
int32_t sp_stored_int(int16_t id);
float sp_stored_float(int16_t id);
uint32_t sp_stored_uint(int16_t id);

// A number as the parameter value of type letter `type` (see sp_store_number).
parameter_value sp_value_of_type(char type, double value);

// The value of system parameter `id` as a number (its type letter's member).
double sp_number(int16_t id);

// Test seam: replaces the case of `id` (0..96) and returns the one it had; null restores the
// built-in case. Ids outside 0..96 do nothing and return null.
SetterCase set_setter_case(int id, SetterCase handler);

// Back to the state after load: the built-in cases and the state the cases keep across calls
// (the setter's globals are reset by system_setter_reset).
void system_parameter_setter_reset();

}  // namespace tpxm
