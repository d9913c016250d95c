// The module-parameter setter: front-end settings, channel enable, program-only words and the
// trigger word with its master bits.
#include "app/params/module_parameter_setter.h"

#include <array>
#include <cmath>

#include "app/datafiles/meas_info.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

int32_t common_settings = 0;
int32_t trigger_master = -1;
int32_t trig_master = -1;

namespace {

enum class Pattern : uint8_t { kFrontEnd, kChannelEnable, kProgramOnly, kTrigger };
enum class Copy : uint8_t { kNone, kF32, kI16 };

struct ModParInfo {
  int16_t mp_id;
  Pattern pattern;
  int16_t lib_id;  // -1: none
  int16_t offset;  // of the copy in description 0
  Copy copy;
};

constexpr std::array<ModParInfo, kNoOfModParameters> kModPars = {{
    {MP_CFD_LL, Pattern::kFrontEnd, CFD_LIMIT_LOW, mi::kCfdLimitLow, Copy::kF32},
    {MP_CFD_LH, Pattern::kFrontEnd, CFD_LIMIT_HIGH, mi::kCfdLimitHigh, Copy::kF32},
    {MP_CFD_ZC, Pattern::kFrontEnd, CFD_ZC_LEVEL, mi::kCfdZcLevel, Copy::kF32},
    {MP_CFD_HF, Pattern::kFrontEnd, CFD_HOLDOFF, mi::kCfdHoldoff, Copy::kF32},
    {MP_SYN_ZC, Pattern::kFrontEnd, SYNC_ZC_LEVEL, mi::kSyncZcLevel, Copy::kF32},
    {MP_SYN_FD, Pattern::kFrontEnd, SYNC_FREQ_DIV, mi::kSyncFreqDiv, Copy::kI16},
    {MP_SYN_FQ, Pattern::kFrontEnd, SYNC_THRESHOLD, mi::kSyncThreshold, Copy::kF32},
    {MP_SYN_HF, Pattern::kFrontEnd, SYNC_HOLDOFF, mi::kSyncHoldoff, Copy::kF32},
    {MP_TAC_LL, Pattern::kFrontEnd, TAC_LIMIT_LOW, mi::kTacLimitLow, Copy::kF32},
    {MP_TAC_LH, Pattern::kFrontEnd, TAC_LIMIT_HIGH, mi::kTacLimitHigh, Copy::kF32},
    {MP_TRIGGER, Pattern::kTrigger, TRIGGER, mi::kTrigger, Copy::kI16},
    {MP_TAC_OF, Pattern::kFrontEnd, TAC_OFFSET, mi::kTacOffset, Copy::kF32},
    {MP_XY_GAIN, Pattern::kFrontEnd, XY_GAIN, 0, Copy::kNone},
    {MP_CH_EN, Pattern::kChannelEnable, CHAN_ENABLE, 0, Copy::kNone},
    {MP_CH_SL, Pattern::kFrontEnd, CHAN_SLOPE, 0, Copy::kNone},
    {MP_CH_F1, Pattern::kProgramOnly, -1, 0, Copy::kNone},
    {MP_CH_F2, Pattern::kProgramOnly, -1, 0, Copy::kNone},
}};
static_assert([] {
  for (size_t i = 0; i < kModPars.size(); ++i)
    if (kModPars[i].mp_id != static_cast<int16_t>(i)) return false;
  return true;
}());

// One call: the result of the last store and of the last library call.
struct ModCall {
  int16_t module;
  int id;
  int result = 0;
  int16_t lib_result = 0;
};

bool is_float_id(int id) { return module_par_table[id].type == 'F'; }

// The value as the library takes it.
float lib_value(int id, const parameter_value& v) {
  return is_float_id(id) ? v.f : static_cast<float>(v.i);
}

int32_t truncated_i32(float f) {
  if (std::isnan(f)) return 0;
  if (f <= -2147483648.0f) return INT32_MIN;
  if (f >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(f);
}

// The trigger word: taken as unsigned and cut to 16 bits.
uint16_t trigger_word(float f) {
  if (std::isnan(f) || f <= 0.0f) return 0;
  if (f >= 4294967295.0f) return 0xFFFF;
  return static_cast<uint16_t>(static_cast<uint32_t>(f) & 0xFFFF);
}

// The module's current value of `id`, starting from what `module`'s set holds so that a
// refused read leaves no made-up value.
parameter_value read_back(int16_t read_from, int16_t set_of, int id, int16_t lib_id) {
  parameter_value v = read_parameter(mod_par[set_of], static_cast<int16_t>(id));
  float f = lib_value(id, v);
  if (TPX_get_parameter(read_from, lib_id, &f) != 0) return v;
  if (is_float_id(id))
    v.f = f;
  else
    v.i = truncated_i32(f);
  return v;
}

void set_lib(ModCall& call, int16_t target, int16_t lib_id, float value) {
  call.lib_result = TPX_set_parameter(target, lib_id, value);
}

void store(ModCall& call, int slot, const parameter_value& v) {
  call.result = set_parameter(mod_par[slot], static_cast<int16_t>(call.id), v);
}

void copy_to_description(int slot, const ModParInfo& info, const parameter_value& v) {
  meas_info_block* d = m_meas_info[slot] != nullptr ? m_meas_info[slot][0] : nullptr;
  switch (info.copy) {
    case Copy::kF32: put_meas_info_f32(d, info.offset, v.f); break;
    case Copy::kI16: put_meas_info_i16(d, info.offset, static_cast<int16_t>(v.i)); break;
    case Copy::kNone: break;
  }
}

// Stores into every active slot's set when more than one module is in use (and `all` holds),
// else into the named module's set.
template <class F>
void for_store_slots(const ModCall& call, bool all, F each) {
  if (no_of_active_tpx > 1 && all) {
    for (int i = 0; i < kModuleSlots; ++i)
      if (mod_active[i] != 0) each(i);
  } else {
    each(call.module);
  }
}

void front_end(ModCall& call, const ModParInfo& info, const parameter_value& value) {
  const int16_t target = common_settings != 0 ? int16_t{-1} : call.module;
  set_lib(call, target, info.lib_id, lib_value(call.id, value));
  const parameter_value v = read_back(call.module, call.module, call.id, info.lib_id);
  for_store_slots(call, common_settings != 0, [&](int i) {
    store(call, i, v);
    copy_to_description(i, info, v);
  });
}

void channel_enable(ModCall& call, const ModParInfo& info, parameter_value value) {
  uint32_t bits = value.u;
  if (evt_hard_hist == kEvt136) {
    bits |= 0xC00C0;
  } else if ((evt_mode & 0x40) != 0) {
    bits |= (read_parameter(syst_params, SP_DET_TYP).i & 4) != 0 ? 0x80000u : 0x200000u;
  }
  set_lib(call, -1, info.lib_id, static_cast<float>(bits));  // always every active module
  const parameter_value v = read_back(call.module, call.module, call.id, info.lib_id);
  for_store_slots(call, true, [&](int i) { store(call, i, v); });
}

void program_only(ModCall& call, const parameter_value& value) {
  for_store_slots(call, true, [&](int i) { store(call, i, value); });
}

// Without master triggering: the other modules take over the upper bits of the new word and
// keep their own low bits (the 114 keeps bits 8..15 and 0..3 and takes bits 4..7 only).
void pass_trigger_bits(ModCall& call, int32_t v) {
  set_lib(call, call.module, TRIGGER, static_cast<float>(v));
  for (int i = 0; i < kModuleSlots; ++i) {
    if (mod_active[i] == 0 || i == call.module) continue;
    float f = static_cast<float>(read_parameter(mod_par[i], MP_TRIGGER).i);
    (void)TPX_get_parameter(static_cast<int16_t>(i), TRIGGER, &f);
    uint32_t w = trigger_word(f);
    if (module_type == kTpx114)
      w = (w & 0xFF0F) | (static_cast<uint32_t>(v) & 0xF0);
    else
      w = (w & 0xF) | (static_cast<uint32_t>(v) & 0xFFF0);
    set_lib(call, static_cast<int16_t>(i), TRIGGER, static_cast<float>(w));
  }
}

// The word to the named module alone, or to every module, when no module is master.
void trigger_without_master(ModCall& call, int32_t v) {
  if (common_settings == 0 && trig_master < 0)
    set_lib(call, call.module, TRIGGER, static_cast<float>(v));
  else
    set_lib(call, -1, TRIGGER, static_cast<float>(v));
}

void trigger(ModCall& call, const parameter_value& value) {
  int32_t v = value.i;
  if (master_trig_possible != 0) {
    if (no_of_active_tpx == 1) v &= ~0x3000;
    const int32_t b = v & 0x3000;
    v &= ~0x3000;
    if (b == 0x3000) {
      trigger_master = call.module;
      for (int i = 0; i < kModuleSlots; ++i) {
        if (mod_active[i] == 0) continue;
        const int32_t w = v | (i == call.module ? 0x3000 : 0x1000);
        set_lib(call, static_cast<int16_t>(i), TRIGGER, static_cast<float>(w));
      }
    } else if (b == 0x1000) {
      if (trigger_master >= 0)
        set_lib(call, call.module, TRIGGER, static_cast<float>(v | 0x1000));
      else
        trigger_without_master(call, v);
    } else if (trigger_master == call.module) {
      trigger_master = -1;
      set_lib(call, -1, TRIGGER, static_cast<float>(v));
    } else if (trigger_master < 0) {
      trigger_without_master(call, v);
    } else {
      set_lib(call, call.module, TRIGGER, static_cast<float>(v | 0x1000));
    }
  } else if (common_settings != 0) {
    set_lib(call, -1, TRIGGER, static_cast<float>(v));
  } else {
    pass_trigger_bits(call, v);
  }
  // Every active module's set holds its own word, with bits 4..7 as requested.
  for (int i = 0; i < kModuleSlots; ++i) {
    if (mod_active[i] == 0) continue;
    float f = static_cast<float>(read_parameter(mod_par[i], MP_TRIGGER).i);
    (void)TPX_get_parameter(static_cast<int16_t>(i), TRIGGER, &f);
    parameter_value u{};
    u.i = static_cast<int32_t>((static_cast<uint32_t>(value.i) & 0xF0) | trigger_word(f));
    store(call, i, u);
    meas_info_block* d = m_meas_info[i] != nullptr ? m_meas_info[i][0] : nullptr;
    put_meas_info_i16(d, mi::kTrigger, static_cast<int16_t>(u.i));
  }
}

}  // namespace

int16_t set_module_parameter(int16_t module, int id, parameter_value value) {
  cur_meas_info_no = 0;
  if (id < 0 || id >= kNoOfModParameters || module < 0 || module >= kModuleSlots ||
      mod_par[module] == nullptr)
    return -3;
  // A value that is no number reaches neither the module nor the set.
  if (!finite_value(parameter_type(mod_par[module], static_cast<int16_t>(id)), value)) return -1;
  ModCall call{module, id};
  const ModParInfo& info = kModPars[id];
  // A divider outside the list is refused before the hardware is touched, so set and module
  // stay equal; the store reports the refusal.
  if (id == MP_SYN_FD && i_discrete_index(mod_par[module], MP_SYN_FD, value.i) < 0)
    return static_cast<int16_t>(set_parameter(mod_par[module], MP_SYN_FD, value));
  switch (info.pattern) {
    case Pattern::kFrontEnd: front_end(call, info, value); break;
    case Pattern::kChannelEnable: channel_enable(call, info, value); break;
    case Pattern::kProgramOnly: program_only(call, value); break;
    case Pattern::kTrigger: trigger(call, value); break;
  }
  if (call.lib_result != 0) {
    manage_tpx_error(call.lib_result);
    if (call.result == 0) return call.lib_result;
  }
  return static_cast<int16_t>(call.result);
}

void module_parameter_setter_reset() {
  common_settings = 0;
  trigger_master = -1;
  trig_master = -1;
}

}  // namespace tpxm
