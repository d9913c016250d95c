// Firmware variants of simulated EVT modules and the macro-time clock.
#include "app/measure/module_version.h"

#include <cmath>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/data_file_state.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "tpxlib/fifo_read.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm {

std::array<uint16_t, kModuleSlots> fpga_version{};
int16_t mod_version = 0;
int16_t evt_dither = 0;
int16_t evt_dither_active = 0;
int16_t evt_hard_hist = 0;
std::array<uint16_t, kModuleSlots> mod_ver{}, add_on_ver{};
uint32_t ov_base = kOvBasePlain;

namespace {

// Module parameter ids of the library.
constexpr int16_t kTacRange = 8;
constexpr int16_t kTacEnableHold = 26;
constexpr int16_t kDetectorType = 51;

constexpr int kVariantShift = 12;  // the variant rides in bits 12-15 of the mode

float read_float(int16_t id) { return read_parameter(syst_params, id).f; }

void store_float(int16_t id, float v) {
  parameter_value p{};
  p.f = v;
  (void)set_parameter(syst_params, id, p);
}

// Two halvings with dither in use, two doublings without: the time parameters follow the bin
// width, which dither halves.
float rescaled(float v) {
  for (int i = 0; i < 2; ++i) v = evt_dither_active != 0 ? v / 2 : v * 2;
  return v;
}

// The flags of an EVT-121, from the FPGA version its variant reports.
void read_evt121_flags(uint16_t version) {
  evt_dither_active = evt_hard_hist = evt_dither = 0;
  const uint16_t masked = version & 0xFF0F;
  if (masked == 0x901) {
    evt_dither = 1;
    mod_version = 1;
    evt_dither_active = 1;
  } else if (masked == 0x902) {
    evt_hard_hist = 1;
    mod_version = 2;
  }
}

// The flags of an EVT-136, from its add-on board version and the dither bits of its detector
// type. A failed version read keeps the flags.
void read_evt136_flags(int mod_no) {
  const auto m = static_cast<int16_t>(mod_no);
  int16_t hver = 0, add_on = 0;
  if (TPX_get_hard_version(m, &hver, &add_on) != 0) {
    mod_ver[mod_no] = add_on_ver[mod_no] = 0;
    return;
  }
  mod_ver[mod_no] = static_cast<uint16_t>(hver);
  add_on_ver[mod_no] = static_cast<uint16_t>(add_on);
  const bool board = add_on == 1;
  evt_hard_hist = evt_dither = board ? kEvt136 : 0;
  mod_version = board ? 3 : 0;
  float detector = 0;
  (void)TPX_get_parameter(m, kDetectorType, &detector);
  const int bits = static_cast<int>(detector);
  evt_dither_active = evt_dither != 0 && (bits & 6) != 0 ? 1 : 0;
}

// The internal clock in 0.1 ns: 25 ns on FIFO-image and type-116 modules, else 50 ns.
uint32_t internal_clock_word() { return fifo_image_module != 0 || module_116 != 0 ? 250 : 500; }

// The clock in 0.1 ns that the records of simulated modules count in.
uint32_t simulated_clock_word() {
  return evt_module != 0 ? tpx::kSimClockWordEvt : tpx::kSimClockWordTpx;
}

// A positive, finite period in seconds as a count of 0.1 ns, halves rounded away from zero,
// of which the low 24 bits are kept.
uint32_t clock_word_of(float t) {
  const double units = std::fmod(std::round(static_cast<double>(t) * 1e10), 16777216.0);
  return static_cast<uint32_t>(units);
}

bool usable_period(float t) { return std::isfinite(t) && t > 0.0f; }

// The SYNC rate of module slot `slot` as the rate display last read it, read anew when it is
// 0; 0 when there is none.
float sync_rate_of(int slot) {
  if (slot < 0 || slot >= static_cast<int>(rates.size())) return 0;
  rate_values& r = rates[static_cast<size_t>(slot)];
  if (r.sync_rate == 0.0f) {
    rate_values fresh{};
    if (TPX_read_rates(static_cast<int16_t>(slot), &fresh) != 0) return 0;
    r = fresh;
  }
  return r.sync_rate;
}

}  // namespace

uint32_t evt_ov_base() { return evt_dither_active != 0 ? kOvBaseDither : kOvBasePlain; }

void set_module_version(int mod_no, int version) {
  if (evt_module == 0 || hardware != 0) return;
  if (mod_no < 0 || mod_no >= static_cast<int>(fpga_version.size())) return;
  const bool from_file = version < 0;
  if (from_file) version = file_mod_ver;
  // a variant that no module has (a damaged file) changes nothing
  if (version < 0 || version > 3 || version == mod_version) return;

  const auto m = static_cast<int16_t>(mod_no);
  (void)TPX_set_mode(static_cast<int16_t>(module_type + (version << kVariantShift)), 1, nullptr);
  uint16_t fpga = 0;
  (void)TPX_get_version(m, &fpga);
  fpga_version[mod_no] = fpga;
  mod_version = 0;
  if (module_type == kEvt121)
    read_evt121_flags(fpga);
  else
    read_evt136_flags(mod_no);
  ov_base = evt_ov_base();

  (void)configure_memory();
  float hold = read_float(SP_TAC_EH);
  (void)TPX_get_parameter(m, kTacEnableHold, &hold);
  store_float(SP_TAC_EH, hold);
  if (measure_in_progress != 0) store_float(SP_TAC_TC, rescaled(read_float(SP_TAC_TC)));
  const float range = read_float(SP_TAC_R);
  store_float(SP_TAC_R, from_file ? range : rescaled(range));
  (void)TPX_set_parameter(m, kTacRange, read_float(SP_TAC_R) * 1e9f);
}

void get_MT_clock(int mt_clk, int mod_no, uint32_t* clk_word, float* period) {
  float t = MIMGpar.bin_width / 1000.0f / static_cast<float>(MIMGpar.bin_clocks);
  uint32_t word = 0;
  if (!usable_period(t)) {
    // a record that was never checked: the internal clock, the record left as it is
    word = internal_clock_word();
    t = static_cast<float>(word) * 1e-10f;
  } else {
    if (t < 1e-9f) {
      // a bin width a thousand times too small reads as given in seconds
      t *= 1000.0f;
      if (t > 1e-9f)
        MIMGpar.bin_width *= 1000.0f;
      else
        MIMGpar.bin_width = 2.5e-5f * static_cast<float>(MIMGpar.bin_clocks);
    }
    word = clock_word_of(t);
  }

  if (hardware == 0 && MT_clock_from_file == 0) {
    // Simulated modules tick at the rate the module library makes their records up at,
    // whatever the MCS-image record holds: a bin width derived from the clock must not feed
    // the clock back.
    word = simulated_clock_word();
    t = static_cast<float>(word) * 1e-10f;
  } else if (hardware != 0 && MT_clock_from_file == 0) {
    const int slot = mod_no >= 4 && mod_no < 8 ? mod_no - 4 : mod_no;
    // the SYNC frequency divided by 2^(mt_clk - 1)
    const float divided = mt_clk > 0 ? std::ldexp(sync_rate_of(slot), -(mt_clk - 1)) : 0.0f;
    const float from_sync = divided > 0.0f ? 1.0f / divided : 0.0f;
    if (usable_period(from_sync)) {
      t = from_sync;
      word = clock_word_of(t);
      if (module_type == kTpx184) t *= static_cast<float>(read_parameter(syst_params, SP_SYN_FD).i);
    } else if (mt_clk > 0 && word > 20 && word < 50000000) {
      t = static_cast<float>(word) * 1e-10f;  // the MCS-image clock, 2 ns to 5 ms
    } else {
      word = internal_clock_word();
      t = static_cast<float>(word) * 1e-10f;
    }
  }
  if (clk_word != nullptr) *clk_word = word;
  if (period != nullptr) *period = t;
}

float module_clock_period() {
  const uint32_t word = hardware == 0 ? simulated_clock_word() : internal_clock_word();
  return static_cast<float>(word) * 1e-10f;
}

void module_version_reset() {
  fpga_version = {};
  mod_version = 0;
  evt_dither = evt_dither_active = evt_hard_hist = 0;
  mod_ver = {};
  add_on_ver = {};
  ov_base = kOvBasePlain;
}

}  // namespace tpxm
