// Initialisation of one module of the table.
#include "tpxlib/module_init.h"

#include <algorithm>
#include <cstring>

#include "platform/pci/pci.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/detector_info.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/module_discovery.h"
#include "tpxlib/module_eeprom.h"
#include "tpxlib/module_hardware.h"
#include "tpxlib/param_apply.h"
#include "tpxlib/run_status.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/tpx_params.h"

namespace tpx {
namespace {

// Takes modules of the table from a bare entry to a working state, in hardware or simulation, and
// switches the library between the two. set_mode walks the table and calls init_module for each
// wanted entry it has to start. That call creates the records, opens the bridge, settles who holds
// the module, sets the property flags, loads the adjust values and applies the parameters, in that
// order. tpx_hardware is shared by all steps: 0 means real hardware, any other value is the
// simulated type. A base_adr of 0 marks a record that must be built again from the defaults.
constexpr uint32_t kMemUnitWords = 4194304;

bool fam_116_type(int16_t t) { return t == 113 || t == 116 || t == 118; }

// Register offsets of the module family, the same in hardware and simulation.
void set_register_offsets(int16_t mod_no) {
  TPXPriv& p = *tpx_priv[mod_no];
  const int16_t type = tpx_mod[mod_no].module_type;
  p.port1_offset = type == 184 ? 0x24 : 2;
  p.port2_offset = type == 184 ? 0x26 : 4;
  p.restart_reg = 0x20;
  p.stop_reg = 0x22;
  p.memcfg_reg = 8;
}

}  // namespace

// Needs the entry's module_type and an allocated private record. It also clears the memory
// pointer, so it has to run before the bridge is opened, which fills that pointer in.
void init_module_defaults(int16_t mod_no) {
  TPXPriv& p = *tpx_priv[mod_no];
  const int16_t type = tpx_mod[mod_no].module_type;
  const bool fam = fam_116_type(type);
  p.adjust_words = fam ? std::array<int32_t, 4>{128, 128, 128, 128}
                       : std::array<int32_t, 4>{64, 128, 192, 128};
  p.adjust_last_word = (fam || type == 194) ? 1 : 0;
  p.adjust_floats.fill(1.0f);
  p.sim_rate_step = 5000;
  p.running = p.paused = p.seq_enabled = 0;
  p.gap_time = 0;
  p.routing_bits = 0;
  p.scan_bits_x = p.scan_bits_y = p.scan_rout_bits_x = p.scan_rout_bits_y = 0;
  p.img_bits_x = p.img_bits_y = p.img_rout_bits_x = p.img_rout_bits_y = 0;
  p.serial_word0 = p.serial_word1 = 0;
  p.mem_ptr = nullptr;
  p.mem_bus_addr = 0;
  p.scan_clk_ok = 0;
  p.fifo_read_pos = p.fifo_prev_read = 0;
  p.sim_photons = 0;
  p.serial_dac = p.mapped_write = p.dma_capable = p.large_mem = p.new_timers = p.fam_116 = 0;
  p.fifo_last_write = p.fifo_stop_pos = p.fifo_read_at_stop = 0xFFFFFFFF;
  p.sim_photon_limit = 30000;
  p.rout_shift = 12;
  p.rout_mask = 0xFFF;
  p.evt_addon_state = -1;
  p.addon_ctrl = 0xFF;
  // Hardware rates start at 0; a simulation gets fixed rates instead.
  if (tpx_hardware == 0) {
    p.sync_rate = p.cfd_rate = p.tac_rate = p.adc_rate = 0;
  } else {
    p.sync_rate = 500000;
    p.cfd_rate = 450000;
    p.tac_rate = 350000;
    p.adc_rate = 245000;
  }
}

// Mostly switches flags on and rarely clears one, so init_module zeroes them before the first
// call. On hardware the version register is read, which needs the open bridge.
void set_module_properties(int16_t mod_no) {
  TPXPriv& p = *tpx_priv[mod_no];
  const int16_t type = tpx_mod[mod_no].module_type;
  const bool sim = tpx_hardware != 0;
  // A simulation has version 0, so features that depend on the version are granted through the
  // separate `sim ||` tests.
  const uint16_t version = sim ? 0 : read_version_register(mod_no);
  const uint16_t high = version & 0xFF00;
  p.rout_shift = 12;
  switch (type) {
    case 112:
      p.ext_routing = sim || high >= 0x300 ? 1 : 0;
      if (!sim && high >= 0x300) {
        // The limit itself is excluded: version 0x306 gets the new timers, 0x305 does not.
        if (version > 0x305) p.new_timers = 1;
        write_reg(mod_no, 0x08, static_cast<uint16_t>(read_reg(mod_no, 0x08) | 0x10));
      }
      p.ctrl_reg = 0x14;
      p.has_sequencer = 1;
      p.fifo_size = 0x40000;
      p.serial_dac = 1;
      break;
    case 164:
    case 166:
      p.ctrl_reg = 0x14;
      p.has_sequencer = 1;
      p.fifo_size = 0x80000;
      if (!sim && version > 0x207) p.new_timers = 1;
      break;
    case 172:
    case 174:
      p.fifo_size = 0;
      p.has_segments = 1;
      p.has_sequencer = 1;
      p.mem_units = 1;
      p.ctrl_reg = 0x14;
      // Needs exactly major version 3 on hardware: 0x312 passes, 0x400 does not.
      if (sim || high == 0x300) p.scan_clk_ok = 1;
      break;
    case 113:
    case 114:
    case 116:
    case 118:
    case 184:
    case 194:
      if (type != 113) {
        p.has_segments = 1;
        p.scan_clk_ok = 1;
      }
      p.has_sequencer = 1;
      p.low_adc_ok = 1;
      p.new_timers = 1;
      if (type == 184) {
        p.mem_units = 4;
        p.ctrl_reg = 0x14;
        p.dma_capable = 1;
        // Compares the high byte only, so 0x2F5 counts as 0x200 and gets no large memory.
        if (sim || high >= 0x300) p.large_mem = 1;
      } else if (type == 194) {
        p.mapped_write = 1;
        p.serial_dac = 1;
        p.ctrl_reg = 0x0A;
        p.mem_units = 4;
        p.dma_capable = 1;
        p.rout_shift = 11;
      } else if (type == 114) {
        p.mapped_write = 1;
        p.serial_dac = 1;
        p.ctrl_reg = 0x0A;
        p.mem_units = 1;
        if (sim || high >= 0x200) p.large_mem = 1;
      } else {
        p.mapped_write = 1;
        p.serial_dac = 1;
        p.ctrl_reg = 0x0A;
        p.mem_units = 1;
        p.dma_capable = 1;
        p.large_mem = 1;
        p.fam_116 = 1;
      }
      // Derived from the units set just above: 4 units give 16777216, 1 unit gives 4194304.
      p.fifo_size = static_cast<uint32_t>(p.mem_units) * kMemUnitWords;
      break;
    case 121:
    case 136:
      p.serial_dac = 1;
      p.mem_units = 2;
      p.dma_capable = 1;
      p.mapped_write = 1;
      p.fifo_size = 0x400000;
      p.low_adc_ok = 1;
      p.new_timers = 1;
      p.scan_clk_ok = 1;
      if (type == 121) {
        if (sim) {
          // Variants other than 0 to 2 leave FPGA_ver as it was. The flags below are then derived
          // from it exactly as for hardware.
          const int16_t v = force.evt_variant;
          if (v == 0) FPGA_ver[mod_no] = 0x106;
          if (v == 1) FPGA_ver[mod_no] = 0x901;
          if (v == 2) FPGA_ver[mod_no] = 0x902;
        }
        // Bits 4 to 7 are ignored: 0x921 becomes 0x901 and selects the add-on, not the histogram
        // flag.
        const uint16_t masked = static_cast<uint16_t>(FPGA_ver[mod_no]) & 0xFF0F;
        p.evt_addon = masked == 0x901 ? 121 : 0;
        p.evt_hist = masked == 0x902 ? 121 : 0;
        p.evt_type = 121;
      } else {
        p.evt_addon = 0;
        p.evt_hist = 0;
        if (sim) {
          mod_hver[mod_no] = add_on_hver[mod_no] = 0;
          p.evt_addon_state = -1;
          if (force.evt_variant >= 1 && force.evt_variant <= 3) {
            p.evt_addon = 136;
            add_on_hver[mod_no] = 1;
            p.evt_addon_state = 0;
          }
        } else if (add_on_hver[mod_no] != 0) {
          p.evt_addon = 136;
        }
        p.evt_type = 136;
      }
      break;
    default: break;
  }
  // Follows the switch because type 194 changes the shift: 12 bits give a mask of 4095, 11 bits
  // give 2047.
  p.rout_mask = static_cast<int16_t>((1 << p.rout_shift) - 1);
  set_param_ranges(mod_no);
}

namespace {

struct InitState {
  std::array<bool, kMaxModules> forced{};   // taken with force_use over another holder
} g_init;

void free_records(int n) {
  tpxdata[n].reset();
  tpx_priv[n].reset();
}

// May this process take the hardware module? Its in-use bit and its card lock both say whether
// another process holds it; force_use takes it anyway, and that is recorded.
int16_t decide_in_use(int16_t mod_no, int16_t force_use) {
  const bool bit = get_tpx_in_use_bit(mod_no) != 0;
  plat::pci::Slot slot;
  // Stays kUnavailable when the slot cannot be found; the in-use bit alone then decides.
  LockResult lock = LockResult::kUnavailable;
  if (plat::pci::slot_of(module_handle(mod_no), &slot) == plat::pci::kOk) lock = take_card_lock(mod_no, slot);
  if (lock == LockResult::kTaken) set_card_lock_note(mod_no, module_serial[mod_no]);
  if (!bit && lock != LockResult::kHeld) return 1;
  if (force_use == 0) {
    // The lock may just have been taken while the in-use bit was set by another holder, so it is
    // given back before refusing.
    release_card_lock(mod_no);
    return -1;
  }
  g_init.forced[mod_no] = true;
  return 1;
}

}  // namespace

bool module_taken_by_force(int16_t mod_no) {
  return mod_no >= 0 && mod_no < kMaxModules && g_init.forced[mod_no];
}

void release_module(int16_t mod_no) {
  release_module_hardware(mod_no);
  g_init.forced[mod_no] = false;
}

// A kOk result does not mean the module is active. A module held elsewhere returns kOk with init
// -6, and a bridge that could not be opened for an entry not yet in use returns kOk with -5 or -7;
// used_tpx is 0 in both cases.
int16_t init_module(int16_t mod_no, int16_t force_use) {
  TPXModInfo& entry = tpx_mod[mod_no];
  const bool sim = tpx_hardware != 0;
  // Once set, later steps still run but no longer replace the init code, so the first failure is
  // the one reported.
  bool failed = false;

  if (tpxdata[mod_no] == nullptr) {
    tpxdata[mod_no] = std::make_unique<TPXdata>();
    std::memset(tpxdata[mod_no].get(), 0, sizeof(TPXdata));
    tpx_priv[mod_no] = std::make_unique<TPXPriv>();
  }
  TPXdata* data = tpxdata[mod_no].get();

  // True for a new record, after a failed open, and in simulation, where base_adr is kept at 0.
  // set_mode also zeroes it to force this path.
  if (data->base_adr == 0) {
    *data = tpx_data1;
    // The defaults and offsets come before the bridge is opened, since opening replaces some of
    // them with the addresses it finds.
    init_module_defaults(mod_no);
    set_register_offsets(mod_no);
    if (!sim) {
      const int16_t rc = open_module_bridge(mod_no);
      if (rc < 0) {
        failed = true;
        entry.init = data->init = rc == -35 ? -7 : -5;
        data->base_adr = 0;  // no open bridge: the next initialisation tries again
      } else {
        orig_tpx_mod[mod_no].base_adr = entry.base_adr = data->base_adr;
      }
    }
  }

  if (sim) {
    if (entry.in_use == 1) release_module(mod_no);  // taken in hardware mode before
    entry.in_use = 1;
    entry.base_adr = data->base_adr = 0;
  } else if (entry.in_use == 0 && !failed) {
    // Asked only while in_use is 0; a module already taken keeps its state on a repeated
    // initialisation.
    entry.in_use = decide_in_use(mod_no, force_use);
  }
  if (entry.in_use < 0) {
    // held by another process: its in-use bit stays as that process set it
    entry.init = -6;
    close_module_bridge(mod_no);
    release_card_lock(mod_no);
    free_records(mod_no);
  }
  // Covers both a module held elsewhere (-1) and one whose bridge did not open (still 0).
  if (entry.in_use < 1) {
    used_tpx[mod_no] = 0;
    return kOk;
  }

  TPXPriv& p = *tpx_priv[mod_no];
  // set_module_properties only adds most of these flags, so values from an earlier run would
  // otherwise survive.
  p.has_segments = p.mem_units = p.fifo_type = p.has_sequencer = p.scan_clk_ok = 0;
  p.low_adc_ok = p.serial_dac = p.mapped_write = p.dma_capable = p.new_timers = 0;
  p.fam_116 = p.evt_hist = p.evt_addon = 0;
  // the record may have served another module type before (a simulation of another type)
  p.evt_type = p.ext_routing = 0;
  p.fifo_read_pos = p.fifo_prev_read = 0;
  p.fifo_last_write = p.fifo_stop_pos = p.fifo_read_at_stop = 0xFFFFFFFF;
  set_module_properties(mod_no);

  const int16_t type = entry.module_type;
  const bool evt = type == 121 || type == 136;
  if (type == 194 && !detector_list_exists()) scan_detector_files();
  // Types with units get 4194304 per unit, so 2 units give 8388608. Without units, type 112 gets
  // 131072 and types 164 and 166 get 262144.
  if (p.mem_units != 0)
    p.mem_size = static_cast<int32_t>(static_cast<uint32_t>(p.mem_units) * kMemUnitWords);
  else
    p.mem_size = type < 164 ? 131072 : 262144;

  if (evt) {
    // Replaces the 8388608 just derived from the two units of an EVT module.
    if (p.evt_hist == 121) p.mem_size = 131072;
    if (!sim && check_evt_fw_version(mod_no) != 0 && !failed) {
      failed = true;
      data->init = -9;
    }
    init_evt(mod_no, 0);
    init_evt(mod_no, 1);
  } else if (!sim) {
    const int16_t code = init_module_hardware(mod_no);
    if (code != 0 && !failed) {
      failed = true;
      data->init = code;
    }
  }

  // Comes after the hardware set-up, which wrote the default DAC words that loading then replaces.
  // Either load error, -6 or -7, becomes init code -2.
  if (data->test_eep != 0) {
    const int16_t rc = load_adjust_para_from_eeprom(mod_no);
    if (rc != 0 && !failed) {
      failed = true;
      data->init = -2;
    } else if (rc == 0 && !sim && module_serial[mod_no].empty()) {
      // discovery could not read it, or a close emptied it: the image just read has it
      module_serial[mod_no] = shared_image_serial();
      // The lock was taken before the serial number was known, so its note is written again.
      set_card_lock_note(mod_no, module_serial[mod_no]);
    }
  }

  // Set even when a step above failed: the module stays active and its init code carries the
  // failure.
  used_tpx[mod_no] = 1;
  tpx_error = kOk;

  // the TPX-194 starts from the detector types its bit files give; without them its detector
  // FPGA cannot be set up, and the module stays active without the rest of its set-up
  if (type == 194 && !choose_default_detector_types() && !sim) return tpx_error = kErrNoDetectorFile;

  if (!sim && !evt) {
    finish_module_hardware(mod_no);
    if (type == 194) {
      const int16_t rc = set_parameter(mod_no, 27, static_cast<float>(data->mode));
      // Only codes below -100 count as an initialisation failure here.
      if (rc < -100 && !failed) {
        failed = true;
        data->init = rc;
      }
    }
  }

  if (!failed && (data->init == -1 || sim)) data->init = 0;
  entry.init = data->init;
  // Run again because loading the EEPROM image can turn a TPX-164 or 172 into a 166 or 174, and
  // the parameter ranges are set per type.
  set_module_properties(mod_no);

  tpx_error = set_parameters(mod_no, data);
  // Results from -99 to -1, and positive ones, end the set-up here; codes of -100 and below let
  // the remaining steps run.
  if (tpx_error != 0 && tpx_error > -100) return tpx_error;
  if (!sim && evt) {
    if (data->rate_count_time == 0.0f) (void)set_parameter(mod_no, 40, 1.0f);
    (void)clear_rates(mod_no);
  }
  if (configure_module_memory(mod_no) != 0) tpx_error = kOk;
  return tpx_error;
}

void set_evt_sim_variant(int16_t variant, int16_t old_variant) {
  (void)old_variant;
  // Applies only while an EVT type is simulated; otherwise the stored variant stays unchanged.
  if (tpx_hardware != 121 && tpx_hardware != 136) return;
  force.evt_variant = variant;
  for (int16_t n = 0; n < kMaxModules; ++n) {
    if (used_tpx[n] != 1 || tpx_priv[n] == nullptr) continue;
    TPXPriv& p = *tpx_priv[n];
    if (tpx_hardware == 136) {
      FPGA_ver[n] = 0x106;
      if (variant >= 1 && variant <= 3) {
        p.evt_addon = 136;
        add_on_hver[n] = 1;
        p.evt_addon_state = 0;
      } else {
        p.evt_addon = 0;
        p.evt_hist = 0;
        add_on_hver[n] = 0;
        p.evt_addon_state = -1;
      }
      (void)apply_parameter(n, 27, static_cast<float>(tpxdata[n]->mode));
    } else {
      FPGA_ver[n] = variant == 1 ? 0x901 : variant == 2 ? 0x902 : 0x106;
      // Same derivation as in set_module_properties: variant 2 gives 0x902, so evt_hist becomes
      // 121 and evt_addon 0.
      const uint16_t masked = static_cast<uint16_t>(FPGA_ver[n]) & 0xFF0F;
      p.evt_addon = masked == 0x901 ? 121 : 0;
      p.evt_hist = masked == 0x902 ? 121 : 0;
    }
    (void)apply_parameter(n, 26, 0.0f);
  }
}

// The low 12 bits of `mode` are the module type, 0 for hardware, and the top 4 the EVT variant:
// 0x1079 is type 121 with variant 1. Returns the type on success, otherwise an error code.
int16_t set_mode(int16_t mode, int16_t force_use, const int32_t* in_use) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = kOk;
  const auto type = static_cast<int16_t>(mode & 0xFFF);
  const auto variant = static_cast<int16_t>((static_cast<uint16_t>(mode) >> 12) & 0xF);
  // an unknown type would leave the modules of one type under the name of another
  if (type != 0 && !is_module_type(type)) return tpx_error = kErrArg1;
  // Leaving simulation brings the hardware table back, since simulated entries overwrote types and
  // slots.
  if (type == 0 && tpx_hardware != 0) {
    modules_found = hard_modules_found;
    tpx_mod = orig_hard_tpx_mod;
    // the simulated entries that were not wanted emptied their entries of orig_tpx_mod too:
    // the next TPX_init starts from the hardware table again, as after a TPX_close
    orig_tpx_mod = orig_hard_tpx_mod;
  }
  // Without an in_use list only a change of variant is possible, and active modules keep their
  // records. The same type with the same variant falls through to the null check and is refused.
  if (type != 0 && in_use == nullptr && type == tpx_hardware && variant != force.evt_variant) {
    set_evt_sim_variant(variant, force.evt_variant);
    return type;
  }
  if (in_use == nullptr) return tpx_error = kErrArg3;

  // Kept separately because the loop changes tpx_hardware before later entries are handled.
  const int16_t previous = tpx_hardware;
  int counted = 0;
  int16_t last = kOk;
  for (int16_t n = 0; n < kMaxModules; ++n) {
    TPXModInfo& e = tpx_mod[n];
    const bool wanted = in_use[n] != 0;
    if (type == 0) {
      if (e.module_type == kNoModule) {
        free_records(n);   // left from a simulated module in this entry
        used_tpx[n] = 0;
        continue;
      }
      if (previous == 0) {
        if (e.in_use == 1 && !wanted) release_module(n);
        // init_module decides about ownership only at in_use 0, so a module held elsewhere is
        // reset to 0 to be asked for again with force.
        if (force_use != 0 && wanted && e.in_use == -1) e.in_use = 0;
        // A module already active in hardware is counted and left running, without a new
        // initialisation.
        if (wanted && e.in_use == 1) {
          ++counted;
          continue;
        }
      }
      if (!wanted) {
        free_records(n);
        used_tpx[n] = 0;
        if (e.in_use == 1) {
          e.in_use = orig_tpx_mod[n].in_use = 0;
          e.init = orig_tpx_mod[n].init = -1;
        }
        continue;
      }
      if (modules_found == 0) break;
      tpx_hardware = 0;
      // Makes init_module rebuild the record from the defaults and open the bridge again.
      if (tpxdata[n] != nullptr) tpxdata[n]->base_adr = 0;
      e.init = -1;
      used_tpx[n] = 0;
      last = init_module(n, force_use);
      if (e.in_use == 1) ++counted;
    } else {
      tpx_hardware = type;
      // Real modules are released before the entry turns into a simulated one, so their in-use
      // bits and locks do not stay behind.
      if (previous == 0 && e.in_use == 1) {
        release_module(n);
        e.in_use = 0;
      }
      if (wanted) {
        e.module_type = tpx_hardware;
        e.slot_number = static_cast<int16_t>(n + 10);
        last = init_module(n, force_use);
        // In simulation only a result of 0 counts, while the hardware branch counts every module
        // it holds, even with a failed init code.
        if (last == 0) ++counted;
      } else {
        e.module_type = e.slot_number = e.init = -1;
        e.in_use = 0;
        orig_tpx_mod[n].module_type = orig_tpx_mod[n].slot_number = orig_tpx_mod[n].init = -1;
        orig_tpx_mod[n].in_use = 0;
        free_records(n);
        used_tpx[n] = 0;
      }
    }
  }
  active_modules = static_cast<int16_t>(std::count(used_tpx.begin(), used_tpx.end(), 1));
  // One entry held by another process is enough to set this.
  master_clk_disabled = 0;
  for (int n = 0; n < kMaxModules; ++n)
    if (used_tpx[n] != 1 && tpx_mod[n].in_use < 0) master_clk_disabled = 1;
  if (counted == 0) return tpx_error = kErrNoActive;
  tpx_hardware = type;
  // `last` is the result of the latest init_module call only; the init codes in the table describe
  // each module.
  return last != 0 ? last : type;
}

}  // namespace tpx
