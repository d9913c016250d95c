// System initialisation: mode forcing, module survey, type properties, limits per module type
// and the copy of the modules' settings into the parameter sets and descriptions.
#include "app/measure/system_init.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "app/datafiles/meas_info.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_type_text.h"
#include "app/measure/module_version.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm {

namespace {

// A slot number of one digit makes the prefix four characters long, as in "M1  ". init_slot skips
// that many to show the bare model name, so this value and the prefix format have to change
// together.
constexpr int kPrefixLength = 4;  // "M%d  " before the model name with several modules


// The model names the survey gives the slots it finds.
struct SurveyName {
  int16_t type;
  std::string_view text;
};
// Two types may share one text. A type without a row here leaves its slot's entry empty.
constexpr std::array<SurveyName, 13> kSurveyNames{{
    {kTpx112, "TPX-112"},
    {kTpx112Em, "TPX-112-EM"},
    {kTpx114, "TPX-114"},
    {kTpx116, "TPX-116"},
    {kTpx118, "TPX-118"},
    {kEvt121, "EVT-121"},
    {kEvt136, "EVT-136"},
    {kTpx164, "TPX-16x"},
    {kTpx166, "TPX-16x"},
    {kTpx172, "TPX-17x"},
    {kTpx174, "TPX-17x"},
    {kTpx184, "TPX-184"},
    {kTpx194, "TPX-194"}}};

// Clears the whole entry first, so no tail of a longer earlier name survives. The copy stops one
// short of the entry's size, which keeps the last byte as terminator.
void put_survey_name(int slot, int16_t type) {
  auto& entry = module_type_txt[slot];
  entry.fill('\0');
  for (const SurveyName& n : kSurveyNames) {
    if (n.type != type) continue;
    std::copy_n(n.text.begin(), std::min(n.text.size(), entry.size() - 1), entry.begin());
  }
}

// The mode the command line asks for, in the order of precedence of its switches.
void force_mode() {
  // 0 stands for no usable module count. Each branch below then takes its own default: one module
  // for sim_switch, four for hard_switch.
  const int16_t n = (sim_mod_no >= 1 && sim_mod_no <= 4) ? sim_mod_no : int16_t{0};
  if (sim_switch != 0) {
    // Packs two switches into one type word: sim_mver_switch from bit 12 upwards, sim_switch below
    // it. With 2 and 118 the result is 8192 + 118 = 8310, so sim_switch has to stay below 4096 to
    // keep the two apart.
    const int16_t type = static_cast<int16_t>((sim_mver_switch << 12) | sim_switch);
    TPX_force_mode(0, type, n != 0 ? n : int16_t{1}, first_mod_no, raw_switch);
  } else if (hard_switch != 0) {
    TPX_force_mode(1, hard_switch, n != 0 ? n : int16_t{4}, first_mod_no, raw_switch);
  } else if (n != 0) {
    // With a count alone, type 0 is passed and the count is set for both values of the first
    // argument, the one used with hard_switch and the one used with sim_switch.
    TPX_force_mode(1, 0, n, first_mod_no, raw_switch);
    TPX_force_mode(0, 0, n, first_mod_no, raw_switch);
  } else if (raw_switch != 0) {
    TPX_force_mode(-1, 0, 0, 0, raw_switch);
  }
}

// First call: library start and survey of slots 0..3. Returns 1 to go on, else sets *result.
bool start_library(const char* ini_file, int16_t* result) {
  // No module is chosen until init_slot meets the first active one; init_system tests for this -1
  // before it prepares a file name.
  act_mod = -1;
  force_mode();
  // A writable copy, because ini_file is const while data() of a non-const string gives a plain
  // char pointer.
  std::string path(ini_file);
  const int16_t r = TPX_init(path.data());
  // Codes -4 to -1 end the start at once and are shown. Any other negative code lets the survey
  // below run first, so the counts and names are filled in before it is returned.
  if (r >= -4 && r <= -1) {
    manage_tpx_error(r);
    *result = r;
    return false;
  }
  total_no_of_tpx = no_of_active_tpx = total_no_of_evt = no_of_active_evt = 0;
  for (int slot = 0; slot < kModuleSlots; ++slot) {
    if (TPX_get_module_info(static_cast<int16_t>(slot), &mod_info[slot]) != 0)
      mod_info[slot] = TPXModInfo{-1, -1, -1, 0, -1, 0};
    const int16_t type = mod_info[slot].module_type;
    // Type -1 marks an empty slot. A slot with any other type counts as found, even when its init
    // code keeps it from being active.
    if (type != -1) {
      ++total_no_of_tpx;
      if (is_evt_type(type)) ++total_no_of_evt;
      put_survey_name(slot, type);
    }
    mod_active[slot] = mod_info[slot].init == 0 ? 1 : 0;
    if (mod_active[slot] != 0) {
      ++no_of_active_tpx;
      if (is_evt_type(type)) ++no_of_active_evt;
    }
  }
  // The start needs at least one module and all the modules found must be active: two found with
  // one active gives -1, just as none found does.
  if (total_no_of_tpx == 0 || total_no_of_tpx != no_of_active_tpx) {
    *result = -1;
    return false;
  }
  if (r < 0) {
    *result = r;
    return false;
  }
  return true;
}

// The modules in use must share type, hardware and add-on version with the first of them.
void agree_modules() {
  // The first active slot is the reference. A later slot that differs from it is taken out of use
  // here, before init_system's loop, so that init_slot never sees it.
  bool first = true;
  for (int slot = 0; slot < kModuleSlots; ++slot) {
    if (mod_active[slot] == 0) continue;
    (void)TPX_get_module_info(static_cast<int16_t>(slot), &mod_info[slot]);
    int16_t hv = 0, av = 0;
    // A failed query counts as version 0 for both values, which gives the comparison below defined
    // numbers.
    if (TPX_get_hard_version(static_cast<int16_t>(slot), &hv, &av) != 0) hv = av = 0;
    mod_ver[slot] = static_cast<uint16_t>(hv);
    add_on_ver[slot] = static_cast<uint16_t>(av);
    const int16_t type = mod_info[slot].module_type;
    if (first) {
      module_type = type;
      first_tpx = slot;
      first = false;
    } else if (type != module_type || mod_ver[slot] != mod_ver[first_tpx] ||
               add_on_ver[slot] != add_on_ver[first_tpx]) {
      // The active counts must follow the flag, because settle_capabilities compares its
      // capability counters with no_of_active_tpx. The totals of modules found stay as surveyed.
      mod_active[slot] = 0;
      --no_of_active_tpx;
      if (is_evt_type(type)) --no_of_active_evt;
    }
  }
}

// A type without a family entry counts as not x30 here, whereas family_of puts such a type among
// the new ones.
bool is_x30_type(int16_t type) {
  const TypeFamily* f = type_family(type);
  return f != nullptr && f->new_family;
}

// Has to run before the slot loop: several of these are counters that later modules add to, so
// values left from an earlier initialisation would spoil the comparison with the number of active
// modules.
void reset_type_properties() {
  new_adc_module = long_serdac = tpx_x30 = 0;
  scan_clk_available.fill(0);
  no_of_scan_clk_mod = 0;
  evt_module = fifo_image_module = master_trig_possible = new_112_module = 0;
  dspar1_module = 0;
  fifo_stopt_module = fifo_stopt_possible = MCSTA_possible = MCSTA_module = 0;
  module_118 = module_116 = evt_hard_hist = evt_dither = mod_version = evt_dither_active = 0;
}

// The count goes up on every call, whatever the flag already held, so it relies on
// reset_type_properties having cleared both.
void give_scan_clock(int slot) {
  scan_clk_available[slot] = 1;
  ++no_of_scan_clk_mod;
}

// The properties of the first module's type; fpga is the slot's FPGA version.
void first_module_properties(int slot, int16_t type, uint16_t fpga) {
  // Works in two steps: flags from the family table that hold for the type as such, then the
  // switch for what depends on the FPGA version. Capabilities that are counted start at 1 here,
  // which stands for this first module.
  const TypeFamily* f = type_family(type);
  if (f == nullptr) return;
  // what the type can do whatever its FPGA
  if (f->new_family) tpx_new_family = 1;
  if (f->fifo) fifo_module = 1;
  if (f->scan) scan_module = 1;
  if (f->new_adc) new_adc_module = 1;
  if (f->long_serdac) long_serdac = 1;
  if (f->fam_116) module_116 = 1;
  if (f->big_mem != 0) big_mem_module = f->big_mem;
  // Holds the type number rather than 1; other code tests it against 0 as a flag.
  if (f->evt) evt_module = type;
  // Keeps the high byte for the version tests. For kTpx112, 0x0305 gives major 0x300 and so the
  // master trigger, but not the stop time, which needs 0x0306 or more.
  const unsigned major = fpga & 0xFF00u;
  switch (type) {
    case kTpx112:
      if (major >= 0x300) new_112_module = master_trig_possible = 1;
      if (fpga > 0x305) fifo_stopt_module = fifo_stopt_possible = 1;
      return;
    case kTpx164:
    case kTpx166:
      if (fpga > 0x207) fifo_stopt_module = fifo_stopt_possible = 1;
      return;
    case kTpx172:
    case kTpx174:
      if (major == 0x300) give_scan_clock(slot);
      return;
    case kEvt121:
    case kEvt136:
      fifo_image_module = 1;
      dspar1_module = 1;
      // The FIFO rest count in stop_interrupt.cpp divides words by this, so 100 words left there
      // count as 50 photons.
      words_per_frame = 2;
      fifo_stopt_module = fifo_stopt_possible = 1;
      give_scan_clock(slot);
      if (type == kEvt121) {
        // The mask ignores bits 4 to 7, so 0x0931 is treated like 0x0901. The low digit then
        // selects between dithering and hardware histograms.
        if ((fpga & 0xFF0F) == 0x901) {
          evt_dither = kEvt121;
          mod_version = 1;
          evt_dither_active = 1;
        } else if ((fpga & 0xFF0F) == 0x902) {
          evt_hard_hist = kEvt121;
          mod_version = 2;
        }
      } else {
        // Relies on agree_modules having stored the add-on version of this slot beforehand.
        mod_version = add_on_ver[slot] == 1 ? 3 : 0;
      }
      return;
    default:  // the types of the newer ADC
      // The cases that follow leave step by step: kTpx184 and kTpx194 return before the master
      // trigger is set, and kTpx114 returns before the capabilities that the remaining types get
      // whatever their FPGA version.
      if (f->scan) give_scan_clock(slot);
      fifo_stopt_module = fifo_stopt_possible = 1;
      if (type == kTpx184) {
        if (major >= 0x300) fifo_image_module = MCSTA_module = MCSTA_possible = 1;
        return;
      }
      if (type == kTpx194) return;
      master_trig_possible = 1;
      if (type == kTpx114) {
        if (major >= 0x200) fifo_image_module = MCSTA_module = MCSTA_possible = 1;
        return;
      }
      MCSTA_module = MCSTA_possible = 1;
      if (type != kTpx112Em) fifo_image_module = 1;
      if (type == kTpx118) module_118 = 1;
      return;
  }
}

// A later module adds to the counters of the capabilities it has.
void later_module_counters(int slot, int16_t type, uint16_t fpga) {
  // Only counters grow here; the "possible" flags stay as the first module set them until
  // settle_capabilities compares the counters with the active modules. The type already agrees
  // with the first module, but the FPGA version may differ, which is why the version tests are
  // repeated.
  const TypeFamily* f = type_family(type);
  const unsigned major = fpga & 0xFF00u;
  // scan_module was set from the first module, which is enough because the modules in use share
  // its type.
  if (scan_module != 0) {
    if (((type == kTpx172 || type == kTpx174) && major == 0x300) || new_adc_module != 0)
      give_scan_clock(slot);
    if ((type == kTpx114 && major >= 0x200) || (type == kTpx184 && major >= 0x300) ||
        type == kTpx116 || type == kTpx118) {
      ++fifo_image_module;
      ++MCSTA_module;
    }
    if (f != nullptr && f->scan && f->new_adc) ++fifo_stopt_module;
  }
  switch (type) {
    case kTpx112:
      if (major >= 0x300) ++new_112_module;
      if (fpga > 0x305) ++fifo_stopt_module;
      break;
    case kTpx164:
    case kTpx166:
      if (fpga > 0x207) ++fifo_stopt_module;
      break;
    case kEvt121:
    case kEvt136:
      ++fifo_stopt_module;
      give_scan_clock(slot);
      break;
    case kTpx112Em:
      ++fifo_stopt_module;
      ++MCSTA_module;
      break;
    default: break;
  }
}

// Limits written straight into a record: floats for F parameters, 32-bit integers otherwise
// (a discrete parameter's maximum is its last list index).
void put_limit(parameter_set* set, int16_t id, bool has_min, double lo, bool has_max, double hi) {
  // A missing set, an id outside the set or an empty record is passed over silently, so callers
  // can apply one table to any set.
  if (set == nullptr || set->records == nullptr || id < 0 || id >= set->count) return;
  parameter_record* rec = set->records[id];
  if (rec == nullptr) return;
  auto put = [rec](par_slot* s, double v) {
    // An index of 0 or more marks a discrete parameter. Its limit is a list position and is stored
    // as an integer even when the type is F.
    if (rec->type == 'F' && rec->index < 0)
      s->f = static_cast<float>(v);
    else
      s->i = static_cast<int32_t>(v);
  };
  if (has_min) put(&rec->min, lo);
  if (has_max) put(&rec->max, hi);
}

enum class Family : uint8_t { kEvt, kNew, kOld };

// EVT types are sorted out first, whatever their table entry says about the new family. A type
// without an entry is treated as new.
Family family_of(int16_t type) {
  if (is_evt_type(type)) return Family::kEvt;
  const TypeFamily* f = type_family(type);
  if (f != nullptr && !f->new_family) return Family::kOld;
  return Family::kNew;
}

// The limits of one parameter per family: {has_min, min, has_max, max}; a missing bound keeps
// the limit of the definition table.
struct Bounds {
  bool has_min;
  double min;
  bool has_max;
  double max;
};
// The three bounds stand in the order EVT, new family, old family. SP_CFD_LL, for instance, may
// run from -510 to 0, from -500 to 0, or from 5 to 80.
struct TypeLimit {
  int16_t sp;  // -1: module set only
  int16_t mp;  // -1: system set only
  Bounds evt, newer, older;
};
// Both flags are off, so the zeros are placeholders and never reach a record.
constexpr Bounds kKeep{false, 0, false, 0};
// SP_TAC_R is limited in seconds, the unit copy_settings stores it in, and has no module
// counterpart. SP_TAC_OF gets a new minimum for EVT types but keeps its maximum.
constexpr std::array<TypeLimit, 10> kTypeLimits{{
    {SP_CFD_LL, MP_CFD_LL, {true, -510, true, 0}, {true, -500, true, 0}, {true, 5, true, 80}},
    {SP_CFD_LH, MP_CFD_LH, {true, -510, true, 0}, kKeep, kKeep},
    {SP_CFD_HF, MP_CFD_HF, {true, -510, true, 0}, kKeep, kKeep},
    {SP_CFD_ZC, MP_CFD_ZC, {true, -510, true, 0}, {true, -96, true, 96}, {true, -10, true, 10}},
    {SP_SYN_ZC, MP_SYN_ZC, {true, -96, true, 96}, {true, -96, true, 96}, {true, -10, true, 10}},
    {SP_SYN_FQ, MP_SYN_FQ, {true, -96, true, 96}, kKeep, kKeep},
    {SP_SYN_HF, MP_SYN_HF, {true, -96, true, 96}, kKeep, kKeep},
    {SP_TAC_LH, MP_TAC_LH, {true, -96, true, 96}, kKeep, kKeep},
    {SP_TAC_R, -1, {true, 4.11525e-11, true, 0.011}, {true, 5e-08, true, 5e-06},
     {true, 5e-08, true, 5e-06}},
    {SP_TAC_OF, MP_TAC_OF, {true, -100, false, 0}, kKeep, kKeep},
}};

// Narrows the limits of the system set (system) or of a module set to the module type.
void set_type_limits(parameter_set* set, bool system, int16_t type) {
  const Family f = family_of(type);
  for (const TypeLimit& l : kTypeLimits) {
    const int16_t id = system ? l.sp : l.mp;
    if (id < 0) continue;
    const Bounds& b = f == Family::kEvt ? l.evt : f == Family::kNew ? l.newer : l.older;
    put_limit(set, id, b.has_min, b.min, b.has_max, b.max);
  }
  // This maximum goes to system and module sets alike; the mode, flyback and border limits further
  // down belong to the system set only.
  const int last_divider = (f == Family::kNew && (type == kTpx112 || type == kTpx114)) ? 2 : 4;
  put_limit(set, system ? int16_t{SP_SYN_FD} : int16_t{MP_SYN_FD}, false, 0, true, last_divider);
  if (!system) return;
  // 10 stays for new-family types not named below. For types other than EVT, settle_capabilities
  // may later raise the maximum to 13, 14 or 15.
  double mode_max = 10;
  if (f == Family::kEvt) {
    mode_max = type == kEvt121 ? 141 : 4237;
  } else if (f == Family::kNew) {
    if (type == kTpx194)
      mode_max = 12;
    else if (type == kTpx114 || type == kTpx116 || type == kTpx118 || type == kTpx112Em ||
             type == kTpx174 || type == kTpx184)
      mode_max = 11;
  } else {
    mode_max = type == kTpx172 ? 11 : 10;
  }
  put_limit(set, SP_MODE, true, 0, true, mode_max);
  const double scan_max = (f == Family::kNew && (type == kTpx184 || type == kTpx194)) ? 65535 : 255;
  for (int16_t id : {SP_FLB_Y, SP_FLB_X, SP_BORD_U, SP_BORD_L})
    put_limit(set, id, false, 0, true, scan_max);
}

// The floor of log2 of a line compression factor; 0 for 0 and 1.
int32_t log2_of(uint32_t v) {
  // Each halving counts one: 12 goes to 6, 3 and 1, which gives 3.
  int32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Copies the module's settings into its description, its module set and the system set: the
// "first" settings from the first module only, the "each" settings from every module in turn.
void copy_settings(int slot, bool first, const TPXdata& d) {
  // The caller must have pointed cur_meas_info at this slot's block and created its module set.
  // System settings written for each module end up with the values of the last one.
  meas_info_block* info = cur_meas_info;
  parameter_set* mset = mod_par[slot];
  // Converts the number to the type the parameter is declared with, so integer, character and
  // float settings can share one call.
  auto sys = [](int16_t id, double v) {
    (void)set_parameter(syst_params, id, sp_value_of_type(parameter_type(syst_params, id), v));
  };
  // The module set takes its own value every time, while the system set keeps that of the first
  // module.
  auto front = [&](int16_t sp, int16_t mp, double v) {
    if (first) sys(sp, v);
    (void)set_parameter(mset, mp, sp_value_of_type(parameter_type(mset, mp), v));
  };
  put_meas_info_f32(info, mi::kCfdLimitLow, d.cfd_limit_low);
  front(SP_CFD_LL, MP_CFD_LL, d.cfd_limit_low);
  put_meas_info_f32(info, mi::kCfdLimitHigh, d.cfd_limit_high);
  front(SP_CFD_LH, MP_CFD_LH, d.cfd_limit_high);
  put_meas_info_f32(info, mi::kCfdZcLevel, d.cfd_zc_level);
  front(SP_CFD_ZC, MP_CFD_ZC, d.cfd_zc_level);
  put_meas_info_f32(info, mi::kCfdHoldoff, d.cfd_holdoff);
  front(SP_CFD_HF, MP_CFD_HF, d.cfd_holdoff);
  put_meas_info_f32(info, mi::kSyncZcLevel, d.sync_zc_level);
  front(SP_SYN_ZC, MP_SYN_ZC, d.sync_zc_level);
  put_meas_info_i16(info, mi::kSyncFreqDiv, d.sync_freq_div);
  front(SP_SYN_FD, MP_SYN_FD, d.sync_freq_div);
  put_meas_info_f32(info, mi::kSyncHoldoff, d.sync_holdoff);
  front(SP_SYN_HF, MP_SYN_HF, d.sync_holdoff);
  put_meas_info_f32(info, mi::kSyncThreshold, d.sync_threshold);
  front(SP_SYN_FQ, MP_SYN_FQ, d.sync_threshold);
  put_meas_info_f32(info, mi::kTacLimitLow, d.tac_limit_low);
  front(SP_TAC_LL, MP_TAC_LL, d.tac_limit_low);
  put_meas_info_f32(info, mi::kTacLimitHigh, d.tac_limit_high);
  front(SP_TAC_LH, MP_TAC_LH, d.tac_limit_high);

  put_meas_info_i16(info, mi::kTrigger, static_cast<int16_t>(d.trigger));
  // Where a master trigger is possible, the system set gets the low 12 bits only, so 0x3001
  // becomes 1. The description and the module set keep the full word.
  if (first) sys(SP_TRIGGER, master_trig_possible != 0 ? (d.trigger & 0xFFF) : d.trigger);
  (void)set_parameter(mset, MP_TRIGGER, sp_value_of_type('I', d.trigger));
  // Both bits 12 and 13 must be set. The first such slot becomes the master, since the test for a
  // negative trigger_master shuts out later ones.
  if (master_trig_possible != 0 && (d.trigger & 0x3000) == 0x3000 && trigger_master < 0)
    trig_master = trigger_master = slot;

  front(SP_TAC_OF, MP_TAC_OF, d.tac_offset);

  // 50 ns becomes 5e-08 s, which is the lower limit of SP_TAC_R for types that are not EVT.
  const float tac_range_s = d.tac_range * 1e-9f;  // the library holds nanoseconds
  put_meas_info_f32(info, mi::kTacRange, tac_range_s);
  sys(SP_TAC_R, tac_range_s);
  put_meas_info_i16(info, mi::kTacGain, d.tac_gain);
  sys(SP_TAC_G, d.tac_gain);
  // Turns a bit count into a channel count: 12 bits give 4096. Counts outside 0 to 30 give 0,
  // because the shift would leave the range of a 32-bit integer.
  const int32_t channels = (d.adc_resolution >= 0 && d.adc_resolution < 31)
                               ? int32_t{1} << d.adc_resolution
                               : 0;
  put_meas_info_i16(info, mi::kAdcResolution, static_cast<int16_t>(channels));
  sys(SP_ADC_RE, channels);
  put_meas_info_i16(info, mi::kExtLatchDelay, d.ext_latch_delay);
  sys(SP_EAL_DE, d.ext_latch_delay);
  // This global is also what IntrCallback compares with 1 s when it decides whether a stop may
  // wait for the collection to end.
  col_time = d.collect_time;
  put_meas_info_f32(info, mi::kCollectTime, d.collect_time);
  sys(SP_COL_T, d.collect_time);
  dis_time = d.display_time;
  sys(SP_DIS_T, d.display_time);
  rep_time = d.repeat_time;
  put_meas_info_f32(info, mi::kRepeatTime, d.repeat_time);
  sys(SP_REP_T, d.repeat_time);
  put_meas_info_i16(info, mi::kStopOnTime, d.stop_on_time);
  sys(SP_STOPT, d.stop_on_time);
  const char ovfl = d.stop_on_ovfl == 0 ? 'N' : 'S';
  put_meas_info_char(info, mi::kStopOnOvfl, ovfl);
  sys(SP_OVERFL, ovfl);
  put_meas_info_i16(info, mi::kDitherRange, d.dither_range);
  sys(SP_DITH, d.dither_range);
  put_meas_info_i16(info, mi::kCountIncr, d.count_incr);
  sys(SP_INCR, d.count_incr);
  mem_bank = d.mem_bank;
  put_meas_info_i16(info, mi::kMemBank, d.mem_bank);
  sys(SP_MEM_BANK, d.mem_bank);
  put_meas_info_i16(info, mi::kDeadTimeComp, d.dead_time_comp);
  sys(SP_DTCOMP, d.dead_time_comp);
  sys(SP_ROUT, d.routing_mode);
  sys(SP_TAC_EH, d.tac_enable_hold);
  cur_meas_info_no = 0;
  // One bit each: a polarity word of 5 sets SP_POL_L and SP_POL_P to 1 and SP_POL_F to 0.
  sys(SP_POL_L, d.scan_polarity & 1);
  sys(SP_POL_F, (d.scan_polarity >> 1) & 1);
  sys(SP_POL_P, (d.scan_polarity >> 2) & 1);
  sys(SP_PIX_T, d.pixel_time);
  // The parameter holds the exponent, not the factor: a compression of 16 is stored as 4.
  sys(SP_LDIV, log2_of(d.line_compression));
  // Two 16-bit values share one word, Y in the upper half and X in the lower: 0x00020005 gives 2
  // and 5. The borders below are split the same way.
  sys(SP_FLB_Y, d.scan_flyback >> 16);
  sys(SP_FLB_X, d.scan_flyback & 0xFFFF);
  sys(SP_BORD_U, d.scan_borders >> 16);
  sys(SP_BORD_L, d.scan_borders & 0xFFFF);
  sys(SP_PIX_CLK, d.pixel_clock);
  sys(SP_SCAN_X, d.scan_size_x);
  sys(SP_SCAN_Y, d.scan_size_y);
  sys(SP_SCAN_RX, d.scan_rout_x);
  sys(SP_SCAN_RY, d.scan_rout_y);
  sys(SP_EPX_DIV, d.ext_pixclk_div);
  sys(SP_MTCLK, d.macro_time_clk);
  sys(SP_ADD_SEL, d.add_select);
  sys(SP_ADC_ZOOM, d.adc_zoom);
  sys(SP_XY_GAIN, d.xy_gain);
  sys(SP_IMG_X, d.img_size_x);
  sys(SP_IMG_Y, d.img_size_y);
  sys(SP_IMG_RX, d.img_rout_x);
  sys(SP_IMG_RY, d.img_rout_y);
  // Only bit 0 comes from the module; the other bits of the parameter are kept. A stored 6 becomes
  // 7 when the module's bit is set.
  const int32_t mst = (read_parameter(syst_params, SP_MST_CLK).i & ~1) | (d.master_clock & 1);
  sys(SP_MST_CLK, mst);
  sys(SP_ADC_DE, d.adc_sample_delay);
  sys(SP_DET_TYP, d.detector_type);
  sys(SP_X_AXIS, d.x_axis_type);
  sys(SP_CH_EN, d.chan_enable);
  sys(SP_CH_SL, d.chan_slope);
}

// The module EEPROM: serial number and the last adjust value.
void read_eeprom(int slot, int16_t* result) {
  // On failure the error is shown and handed back through result, and the slot keeps the empty
  // serial number and the 0 that init_slot has just set. The initialisation goes on with the next
  // steps.
  TPX_EEP_Data eep{};
  const int16_t r = TPX_get_eeprom_data(static_cast<int16_t>(slot), &eep);
  if (r != 0) {
    manage_tpx_error(r);
    *result = r;
    return;
  }
  auto& serial = module_serial_no[slot];
  serial.fill('\0');
  // Copies 15 bytes and ends them explicitly, so the text is terminated even when the EEPROM field
  // fills all of them.
  std::memcpy(serial.data(), eep.serial_no, 15);
  serial[15] = '\0';
  sync_div_val[slot] = eep.adj_para.clock_variant;
}

// One module in use: the first of them also sets the type, properties and system limits.
void init_slot(int slot, bool first, int16_t* result) {
  // Must come first: copy_settings and the model name further down write through this pointer.
  cur_meas_info = m_cur_meas_info[slot];
  TPXdata data{};
  (void)TPX_get_parameters(static_cast<int16_t>(slot), &data);
  // Version 0 passes none of the FPGA tests, so it grants no capability that depends on the
  // version.
  fpga_version[slot] = 0;
  (void)TPX_get_version(static_cast<int16_t>(slot), &fpga_version[slot]);
  const int16_t type = mod_info[slot].module_type;
  if (first) {
    act_mod = static_cast<int16_t>(slot);
    parameter_value wr{};
    wr.i = data.test_eep;
    (void)set_parameter(prog_params, PR_WR_EEP, wr);
    module_type = type;
    // first_module_properties only sets flags and never clears them, so flags of a previously used
    // type have to go before it is called.
    fifo_image_mode = scan_module = scan_mode = fifo_mode = 0;
    big_mem_module = tpx_new_family = fifo_module = image_mode = 0;
    first_module_properties(slot, type, fpga_version[slot]);
    tpx_x30 = is_x30_type(type) ? 1 : 0;
    set_type_limits(syst_params, true, type);
    coltime_hard_limit = 80.0f;
    no_of_adc_bits = data.adc_resolution;
    // Points into the slot's entry instead of copying it, so text that is written to the entry
    // afterwards shows through.
    module_type_text = module_type_txt[slot].data() + (no_of_active_tpx > 1 ? kPrefixLength : 0);
  } else {
    later_module_counters(slot, type, fpga_version[slot]);
  }
  if (mod_par[slot] == nullptr)
    mod_par[slot] = create_parameter_set(mod_par[slot], "module_parameters",
                                         module_par_table.data(), nullptr,
                                         mod_discrete_table.data(), kNoOfModParameters);
  set_type_limits(mod_par[slot], false, type);
  get_module_type_txt(slot);
  // Cleared for each module, because the EEPROM is read only under the condition below and old
  // values would otherwise remain.
  sync_div_val[slot] = 0;
  module_serial_no[slot].fill('\0');
  if (data.test_eep != 0 && mod_info[slot].init != -2) read_eeprom(slot, result);
  // Stands after the EEPROM read on purpose: for kTpx184 the fixed 1 replaces the value read.
  if (type == kTpx184) sync_div_val[slot] = 1;

  copy_settings(slot, first, data);

  put_meas_info_text(cur_meas_info, mi::kModelName, mi::kModelNameLength, module_type_text);
  put_meas_info_i16(cur_meas_info, mi::kModuleType, module_type);
  no_of_routing_bits = find_no_of_bits(0, read_parameter(syst_params, SP_NCX).i,
                                       read_parameter(syst_params, SP_NCY).i);
  if (data.mode == 0) *result = configure_memory();
  base_spec_fname = read_parameter(syst_params, SP_SPE_FN).s;
}

// A capability holds only when every module in use has it; the FIFO-image mode widens the
// range of SP_MODE.
void settle_capabilities() {
  // Two kTpx112 modules with FPGA 0x306 and 0x300 give a stop-time count of 1 against 2 active
  // modules, so the stop time is switched off; both count as new, so the master trigger stays. A
  // counter of 0 leaves its flag untouched.
  if (fifo_stopt_module > 0 && fifo_stopt_module != no_of_active_tpx) fifo_stopt_possible = 0;
  if (MCSTA_module > 0 && MCSTA_module != no_of_active_tpx) MCSTA_possible = 0;
  if (new_112_module > 0 && new_112_module != no_of_active_tpx) master_trig_possible = 0;
  // kTpx112Em enters by its type, since its image counter is not set by the first module's
  // properties.
  if ((fifo_image_module > 0 && fifo_image_module == no_of_active_tpx) || module_type == kTpx112Em) {
    if (evt_module == 0) {
      // Replaces the maximum that set_type_limits wrote for the first module, so it has to run
      // after the slot loop. EVT types keep their own maximum.
      const double mode_max = module_118 != 0 ? 15 : module_116 != 0 ? 14 : 13;
      put_limit(syst_params, SP_MODE, false, 0, true, mode_max);
    }
  } else {
    // A partial count would read as true elsewhere, so it is cleared when some module lacks the
    // capability.
    fifo_image_module = 0;
  }
}

}  // namespace

int16_t init_system(const char* ini_file) {
  multi_photon = 0;
  cycles = 0;
  test_trigger = 0;
  accumulate = 0;
  axio_used = 0;
  // A valid start value for the paths that return before init_slot picks the first module's text.
  module_type_text = module_type_txt[0].data();
  scan_meas_info_no = nullptr;
  // the size limit of the photon files follows its parameter, which a setup may have turned off
  disk_space_limited =
      syst_params == nullptr || read_parameter(syst_params, SP_EN_DLIM).i != 0 ? 1 : 0;
  int16_t result = 0;

  // A null ini_file repeats the initialisation without restarting the library or surveying the
  // slots; it then works with the modules marked active so far.
  if (ini_file != nullptr && !start_library(ini_file, &result)) return result;

  // Reached only when the start succeeded; a failed start leaves the status as it was.
  system_status = STAT_IDLE;
  // Runs before the loop because it decides which slots stay active and stores the versions that
  // init_slot's helpers read.
  agree_modules();
  reset_type_properties();
  bool first = true;
  for (int slot = 0; slot < kModuleSlots; ++slot) {
    if (mod_active[slot] == 0) continue;
    init_slot(slot, first, &result);
    first = false;
  }
  // Needs the counters of all the active modules, hence its place after the loop.
  settle_capabilities();
  // Skipped when no module has been chosen, in which case act_mod is still negative.
  if (act_mod >= 0) prepare_spec_filename(-1, 1);
  return result;
}

}  // namespace tpxm
