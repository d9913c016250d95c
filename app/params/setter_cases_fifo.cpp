// Photon-file, FIFO-format, module-option, master-clock and EVT channel cases of the
// system-parameter setter, and the EVT input map of the FIFO-image mode.
#include "app/params/setter_cases_fifo.h"

#include <cstdint>

#include "app/analysis/histogram_display.h"
#include "app/conversion/fifo_conversion.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/setter_cases_window.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

int16_t dig_flags_mask = 0;
int16_t master_clock_disabled = 0;
// Filled with -1 because 0 is a valid routing channel: a zero-filled map would count every input
// in channel 0.
std::array<int16_t, kEvtInputSlots> evt_inp_frame = [] {
  std::array<int16_t, kEvtInputSlots> a{};
  a.fill(-1);
  return a;
}();

namespace {

constexpr int32_t kEvtMapMode = 0x40;  // EVT mode bit of the FIFO-image input map


// Returns the value read back from the set, not v, so callers go on with what the set really holds
// when the two differ.
int32_t store_int(SetterCall& call, int16_t id, int32_t v) {
  parameter_value p{};
  p.i = v;
  sp_store(call, id, p);
  return sp_stored_int(id);
}

// The photon-record size of every FIFO format the setter selects.
struct FifoFormat {
  int16_t fifo_mode;
  int32_t ncx;
  uint16_t bytes_per_frame;
  uint16_t words_per_frame;
  int32_t adc_bits;  // 0: the ADC resolution stays
  uint32_t ov_base;
};
// The last row doubles as the fallback of fifo_format, so a new format goes before it. In each row
// words_per_frame is half of bytes_per_frame.
constexpr std::array<FifoFormat, 6> kFifoFormats = {{
    {2, 256, 6, 3, 12, 1u << 24},
    {4, 16, 4, 2, 12, 1u << 12},
    {5, 16, 4, 2, 12, 1u << 12},
    {6, 16, 4, 2, 12, 1u << 12},
    {8, 20, 4, 2, 0, 0},  // ov_base: by the dither in use
    {3, 8, 4, 2, 8, 1u << 17},  // and every other format
}};

// Searches the rows in order; a mode without a row, 0 included, gets the row of format 3.
const FifoFormat& fifo_format(int16_t mode) {
  for (const FifoFormat& f : kFifoFormats)
    if (f.fifo_mode == mode) return f;
  return kFifoFormats.back();
}

// The photon-record format of the FIFO modes for the module type: 48-bit records when the type
// offers them and they are chosen.
int16_t fifo_mode_of_type(int32_t wide_records) {
  switch (module_type) {
    case kTpx112:
      return 4;
    case kTpx112Em:
    case kTpx114:
    case kTpx116:
    case kTpx118:
      return 6;
    case kEvt121:
    case kEvt136:
      return 8;
    case kTpx184:
    case kTpx194:
      return 5;
    // Only the types not named above look at wide_records: 2 is the format with 6-byte records, 3
    // the one with 4-byte records.
    default: return wide_records != 0 ? 2 : 3;
  }
}

}  // namespace

// Works from the global fifo_mode, so a caller assigns that first and calls this afterwards.
void set_fifo_format() {
  const FifoFormat& f = fifo_format(fifo_mode);
  ncx = f.ncx;
  // This and the next override must follow the table's value, which they replace: format 4 drops
  // from 16 to 8 channels without master_trig_possible, format 8 from 20 to 6 when mod_version is
  // 3.
  if (fifo_mode == 4 && master_trig_possible == 0) ncx = 8;
  if (fifo_mode == 8 && mod_version == 3) ncx = 6;
  ncy = 1;
  bytes_per_frame = f.bytes_per_frame;
  words_per_frame = f.words_per_frame;
  if (f.adc_bits != 0) no_of_adc_bits = f.adc_bits;
  ov_base = fifo_mode == 8 ? evt_ov_base() : f.ov_base;
}

namespace {

// The photon files' names are prepared again when the files change between one and several.
void renew_file_names() {
  // One file needs a FIFO mode, the size limit on and fifo_files at 1. With the limit on, going
  // from 1 file to 2 turns this from 1 to 0 and the names are prepared again; going from 2 to 3
  // leaves it at 0 and the names stay.
  const int32_t single =
      (fifo_mode != 0 && disk_space_limited != 0 && fifo_files == 1) ? 1 : 0;
  if (single != single_phot_file) prepare_spec_filename(-1, first_file_no & 1);
}

bool evt_map_mode() { return (evt_mode & kEvtMapMode) != 0; }

// One TDC as prepare_evt_inp_frame sees it. Bit k of enables belongs to input k, and functions
// holds three bits per input, starting at bit 3 * k.
struct TdcInputs {
  bool in_use;
  bool inputs_0_to_7;  // else inputs 8 and 9
  int32_t enables;
  int32_t functions;
};

}  // namespace

void size_photon_files(SetterCall& call) {
  if (disk_space_limited == 0 || fifo_mode == 0) return;
  // both are at least 1 in a FIFO mode; held there should a caller have set them otherwise
  const uint32_t record = bytes_per_frame != 0 ? bytes_per_frame : 1u;
  const auto files = static_cast<uint32_t>(fifo_files > 0 ? fifo_files : 1);
  // Both divisions round down, so the files together stay within the limit: 6000000 bytes in
  // 6-byte records over 2 files give 500000 photons per file.
  sp_store_number(call, SP_PHOT_F, disk_limit / record / files);
  phot_per_file = static_cast<int32_t>(sp_stored_uint(SP_PHOT_F));
}

void sp_case_photons_per_file(SetterCall& call) {
  // While the limit is on in a FIFO mode the number follows from the limit, and the value passed
  // in the call is not used.
  if (disk_space_limited != 0 && fifo_mode != 0) {
    size_photon_files(call);
    return;
  }
  sp_store(call, SP_PHOT_F, call.value);
  phot_per_file = static_cast<int32_t>(sp_stored_uint(SP_PHOT_F));
}

void sp_case_enable_disk_limit(SetterCall& call) {
  // the limit is on or off as the operator or the setup says: a limit the operator turned off
  // must not cut a later run's photon files
  disk_space_limited = store_int(call, SP_EN_DLIM, call.value.i != 0 ? 1 : 0) != 0 ? 1 : 0;
  if (fifo_mode == 0) return;
  // With the limit just turned off this returns at once and SP_PHOT_F keeps its last number; only
  // the file names can still change.
  size_photon_files(call);
  renew_file_names();
}

void sp_case_trigger(SetterCall& call) {
  (void)set_module_parameter(act_mod, MP_TRIGGER, call.value);
  // act_mod indexes mod_par, so it is checked first. Without a set to read from, SP_TRIGGER keeps
  // its old value.
  if (act_mod < 0 || act_mod >= kModuleSlots || mod_par[act_mod] == nullptr) return;
  parameter_value v = read_parameter(mod_par[act_mod], MP_TRIGGER);
  // the master and slave bits above bit 11 belong to the selected module alone
  if (master_trig_possible != 0) v.i &= 0xFFF;
  sp_store(call, SP_TRIGGER, v);
}

void sp_case_fifo_type(SetterCall& call) {
  int32_t v = call.value.i;
  if (module_type <= kEvt121 || module_type >= kTpx184) v = 0;  // only these types offer the choice
  v = store_int(call, SP_FIF_TYP, v);
  // In the FIFO-image mode the choice is stored but nothing is derived from it here. The same
  // holds for scan modules below, except new ADC modules in kModeScanXyOut.
  if (meas_mode == kModeFifoImage) return;
  if (scan_module != 0 && !(new_adc_module != 0 && meas_mode == kModeScanXyOut)) return;
  sp_reset_description_index();
  if (meas_mode == kModeScanSyncOut || meas_mode == kModeScanXyOut) {
    fifo_mode = fifo_mode_of_type(v);
    set_fifo_format();
    int32_t n = sp_stored_int(SP_NCX);
    // A channel count chosen under a wider format may not fit the new one: 256 stored under format
    // 2 becomes 8 under format 3. The store keeps the call's result, which belongs to SP_FIF_TYP.
    if (n > ncx) {
      n = ncx;
      sp_store_number_keeping_result(call, SP_NCX, n);
    }
    // The photon records' routing bits come from the channels chosen, n, whereas
    // no_of_routing_bits below comes from the format's full ncx.
    no_of_fifo_routing_bits = find_rout_bits(fifo_mode, n, 1, 0);
    no_of_routing_bits = find_no_of_bits(0, ncx, ncy);
    if (module_type == kTpx112)
      sp_set_library_mode(2);
    else if (new_adc_module != 0)
      sp_set_library_mode(1);
    else if (evt_module == 0)
      sp_set_library_mode(fifo_mode);
    float bits = static_cast<float>(no_of_adc_bits);
    if (TPX_get_parameter(act_mod, ADC_RESOLUTION, &bits) == 0)
      no_of_adc_bits = static_cast<int32_t>(bits);
    // The shift gives a positive 32-bit number for 0 to 30 bits only; 12 bits store 4096 channels.
    // Outside that range SP_ADC_RE keeps its value.
    if (no_of_adc_bits >= 0 && no_of_adc_bits < 31)
      (void)store_int(call, SP_ADC_RE, 1 << no_of_adc_bits);
    (void)configure_memory();
  } else {
    fifo_mode = 0;
    if (new_adc_module != 0) sp_set_library_mode(0);
  }
  if (evt_module != 0)
    fifo_type = static_cast<int16_t>(evt_hard_hist != 0 ? 0 : 8);
  else
    fifo_type = fifo_mode;
  (void)allocate_phot_buffer(0);
  update_trace_buffers();
  sp_mirror_i16(mi::kFifoType, static_cast<int16_t>(v));
  sp_mirror_i16(mi::kRoutingX, static_cast<int16_t>(ncx));
  sp_mirror_i16(mi::kRoutingY, static_cast<int16_t>(ncy));
  sp_mirror_i16(mi::kAdcResolution, static_cast<int16_t>(sp_stored_int(SP_ADC_RE)));
}

void sp_case_macro_time_clock(SetterCall& call) {
  // Stored first because the modules are then sent the value the set holds. Module types outside
  // the test below keep it in the set alone.
  sp_store(call, SP_MTCLK, call.value);
  if (module_type == kTpx112 || new_adc_module != 0)
    sp_apply_to_all_modules(call, MACRO_TIME_CLK, static_cast<float>(sp_stored_int(SP_MTCLK)),
                            SP_MTCLK);
}

void sp_case_add_select(SetterCall& call) {
  sp_apply_to_all_modules(call, ADD_SELECT, static_cast<float>(call.value.i), SP_ADD_SEL);
}

void sp_case_autosave(SetterCall& call) {
  const int32_t v = store_int(call, SP_ASAVE, call.value.i);
  const bool saves =
      incr_page_address != 0 || meas_mode >= kModeScanSyncIn || (D2_disp_mode == 2 && disp3d == 0);
  // The low four bits are the autosave setting proper; bits 4 and 5 are the no-files flags read
  // below and must not leak into it.
  autosave = saves ? (v & 0xF) : 0;
  fifo_autosave = 0;
  if (meas_mode < kModeScanSyncIn) {
    prepare_spec_filename(-1, 1);
  } else if (fifo_mode == 0) {
    prepare_spec_filename(-1, first_file_no & 1);
  } else {
    // photon files are written unless their bit says otherwise
    const int32_t no_files_bit = fifo_image_mode != 0 ? 0x20 : 0x10;
    // With v = 0x12 bit 4 is set, so a plain FIFO mode writes no photon files, while the
    // FIFO-image mode, which looks at bit 5, still does. autosave is 2 in both.
    fifo_autosave = (v & no_files_bit) == 0 ? 1 : 0;
  }
}

void sp_case_adc_zoom(SetterCall& call) {
  sp_apply_to_all_modules(call, ADC_ZOOM, static_cast<float>(call.value.i), SP_ADC_ZOOM);
  // The zoom changes the width of a channel, so the two derived times are requested here and
  // computed again when the setter finishes.
  sp_request(call, SetterRequest::kTimePerChannel);
  sp_request(call, SetterRequest::kTimePerDivision);
}

void sp_case_fifo_files(SetterCall& call) {
  // an EVT module writes one photon file per TDC
  const int32_t v = evt_module != 0 ? 1 : call.value.i;
  fifo_files = store_int(call, SP_FIF_FNO, v);
  if (fifo_mode == 0) return;
  size_photon_files(call);
  renew_file_names();
}

void sp_case_flow_cycles(SetterCall& call) {
  sp_store(call, SP_FCYCLES, call.value);
  flow_accu_cycles = static_cast<int32_t>(sp_stored_uint(SP_FCYCLES));
  sp_mirror_cycle_fields();
}

void sp_case_master_clock(SetterCall& call) {
  const int32_t value = call.value.i;
  if ((dig_flags_mask & 1) != 0) {
    int32_t cur = sp_stored_int(SP_MST_CLK);
    call.library_error = TPX_set_parameter(act_mod, MASTER_CLOCK, static_cast<float>(value & 1));
    // Bit 0 follows the module's answer, not the request. With 3 stored and an answer of 2, the
    // stored value becomes 2: the flow bit survives, the clock bit goes and master_clock_disabled
    // is set.
    const int32_t r = sp_read_back(MASTER_CLOCK, SP_MST_CLK).i;
    cur &= ~1;
    master_clock_disabled = r == 2 ? 1 : 0;
    if ((r & 1) != 0) cur |= 1;
    (void)store_int(call, SP_MST_CLK, cur);
  }
  if ((dig_flags_mask & 2) != 0) {
    int32_t cur = sp_stored_int(SP_MST_CLK);
    // Acts only when the flow bit changes, so repeating a setting does not configure the memory
    // again or touch the file names.
    if ((cur & 2) != (value & 2)) {
      cur = (cur & ~2) | (value & 2);
      (void)store_int(call, SP_MST_CLK, cur);
      if (module_type == kTpx116 && scan_mode != 0) {
        flow_mode = (value & 2) != 0 ? 1 : 0;
        (void)TPX_enable_sequencer(-1, static_cast<int16_t>(flow_mode));
        (void)configure_memory();
        if (mem_bank != 0 && flow_mode == 0) {
          parameter_value b{};
          b.i = mem_bank;
          sp_set_dependent(SP_MEM_BANK, b);
        }
        // flow files count from 0, the other files of a scan mode from 1
        if (first_file_no == flow_mode) {
          // The number equals flow_mode only when it still belongs to the other kind of file: on
          // entering flow mode a 1 becomes 0, on leaving it a 0 becomes 1.
          first_file_no = static_cast<unsigned char>(1 - flow_mode);
          prepare_spec_filename(-1, first_file_no & 1);
        }
      }
    }
  }
  sp_reset_description_index();
  // Cleared even when no bit was set, so a later call without a fresh mask changes neither the
  // clock nor the flow mode.
  dig_flags_mask = 0;
  sp_mirror_i16(mi::kMasterClock, static_cast<int16_t>(sp_stored_int(SP_MST_CLK)));
  sp_mirror_cycle_fields();
}

void sp_case_adc_option(SetterCall& call) {
  const bool x_axis = call.id == SP_X_AXIS;
  const auto id = static_cast<int16_t>(call.id);
  if (module_type != kTpx194) {
    sp_store(call, id, call.value);
    return;
  }
  sp_reset_description_index();
  sp_apply_to_all_modules(call, x_axis ? X_AXIS_TYPE : ADC_SAMPLE_DELAY,
                          static_cast<float>(call.value.i), id);
  const auto v = static_cast<int16_t>(sp_stored_int(id));
  if (x_axis) x_scale_194adc = (meas_mode == kModeSing || meas_mode == kModeOsci) ? v : 0;
  sp_mirror_i16(x_axis ? mi::kXAxisType : mi::kAdcSampleDelay, v);
}

void sp_case_detector_type(SetterCall& call) {
  int32_t v = call.value.i;
  if (module_type != kTpx194 && evt_module == 0) {
    sp_store(call, SP_DET_TYP, call.value);
    return;
  }
  sp_reset_description_index();
  if (evt_map_mode()) {
    // the FIFO-image mode maps TDC 0's inputs 0..7; elsewhere TDC 0 follows TDC 1
    if (meas_mode == kModeFifoImage) {
      // Bit 1 puts TDC 0 on inputs 0..7 and bit 2 does so for TDC 1. A value of 4 becomes 2 in the
      // FIFO-image mode and 6 elsewhere; a value of 2 elsewhere becomes 0.
      v = (v & ~4) | 2;
    } else {
      v &= ~2;
      if ((v & 4) != 0) v |= 2;
    }
  }
  call.library_error = TPX_set_parameter(-1, DETECTOR_TYPE, static_cast<float>(v));
  v = sp_read_back(DETECTOR_TYPE, SP_DET_TYP).i;
  if (evt_module == kEvt136) {
    float t = read_parameter(syst_params, SP_TAC_EH).f;
    (void)TPX_get_parameter(act_mod, TAC_ENABLE_HOLD, &t);
    sp_store_number_keeping_result(call, SP_TAC_EH, t);
    // Dither counts as active only while at least one TDC uses inputs 0..7. It is settled before
    // ov_base, which depends on the dither in use.
    evt_dither_active = (evt_dither != 0 && (v & 6) != 0) ? 1 : 0;
    ov_base = evt_ov_base();
  }
  v = store_int(call, SP_DET_TYP, v);
  sp_mirror_i16(mi::kDetectorType, static_cast<int16_t>(v));
}

void sp_case_channel_enable(SetterCall& call) {
  parameter_value v = call.value;
  if (evt_hard_hist == kEvt136) {
    // the inputs the hardware histograms need stay on
    v.i |= 0xC00C0;
  } else if (evt_map_mode()) {
    // The enable word gives TDC 1 the bits from 12 up, so bit 19 is its input 7 and bit 21 its
    // input 9. Which one is forced on depends on the inputs TDC 1 is set to use.
    v.i |= (sp_stored_int(SP_DET_TYP) & 4) != 0 ? (1 << 19) : (1 << 21);
  }
  sp_forward_to_active_module(call, MP_CH_EN, v, SP_CH_EN);
  if (evt_module != 0) sp_reset_description_index();
}

void sp_case_channel_word(SetterCall& call) {
  const int16_t mp = call.id == SP_CH_SL ? MP_CH_SL : call.id == SP_CH_F1 ? MP_CH_F1 : MP_CH_F2;
  sp_forward_to_active_module(call, mp, call.value, static_cast<int16_t>(call.id));
  if (evt_module != 0) sp_reset_description_index();
}

int32_t prepare_evt_inp_frame() {
  if (evt_mode < 64) return 1;
  evt_inp_frame.fill(-1);
  const int32_t det = sp_stored_int(SP_DET_TYP);
  // Here TDC 1 works on inputs 8 and 9, and the map needs one entry: slot 10, which is TDC 1 with
  // input 8, counts in channel 0.
  if (evt_map_mode() && (det & 4) == 0) {
    evt_inp_frame[10] = 0;
    return 1;
  }
  const int32_t en = sp_stored_int(SP_CH_EN);
  const int32_t mb = sp_stored_int(SP_MEM_BANK);
  // Bits 1 and 2 of the memory bank say which TDC is in use. Below 2 neither is, and the map stays
  // at -1 throughout.
  if (mb < 2) return 1;
  const parameter_set* set =
      (act_mod >= 0 && act_mod < kModuleSlots) ? mod_par[act_mod] : nullptr;
  const auto functions = [set](int16_t mp) {
    return set != nullptr ? read_parameter(set, mp).i : 0;
  };
  const std::array<TdcInputs, 2> tdcs = {{
      {(mb & 2) != 0, (det & 2) != 0, en, functions(MP_CH_F1)},
      {(mb & 4) != 0, (det & 4) != 0, en >> 12, functions(MP_CH_F2)},
  }};
  // The count runs on from TDC 0 to TDC 1, so no two inputs share a channel.
  int16_t count = 0;
  for (size_t t = 0; t < tdcs.size(); ++t) {
    const TdcInputs& tdc = tdcs[t];
    if (!tdc.in_use) continue;
    const int first = tdc.inputs_0_to_7 ? 0 : 8;
    const int last = tdc.inputs_0_to_7 ? 7 : 9;
    for (int k = first; k <= last; ++k) {
      // An input gets a channel only if it is enabled and its three function bits are 0.
      if (((tdc.enables >> k) & 1) == 0 || ((tdc.functions >> (3 * k)) & 7) != 0) continue;
      const int position = tdc.inputs_0_to_7 ? k + 2 : k - 8;
      // With both TDCs on inputs 0..7, inputs 0 and 3 enabled on TDC 0 and input 7 on TDC 1, and
      // their functions 0, slots 2, 5 and 19 get channels 0, 1 and 2, and the result is 3.
      evt_inp_frame[t * 10 + static_cast<size_t>(position)] = count++;
    }
  }
  return count != 0 ? count : 1;
}

void setter_cases_fifo_reset() {
  dig_flags_mask = 0;
  master_clock_disabled = 0;
  evt_inp_frame.fill(-1);
}

}  // namespace tpxm
