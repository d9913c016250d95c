// Start, pause, restart and stop of a measurement, the sequencer and the saved timer states.
#include "tpxlib/run_control.h"

#include <algorithm>

#include "common/pci_bridge.h"
#include "common/utilities.h"
#include "tpxlib/build_variant.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_params.h"
#include "tpxlib/run_internal.h"
#include "tpxlib/run_status.h"

namespace tpx {

// Drives a measurement through its life by register writes and host time stamps. start_measurement
// clears the pause state and picks the simulated, EVT, FIFO or histogram start; the histogram
// start goes on to the sequencer when that is enabled. The TPXPriv record carries the state
// between calls: pause fills the paused value and the saved timer counts, restart needs them, and
// stop clears the running mark once the module has disarmed. The public control calls pass
// check_module first; the internal helpers index the module tables directly and rely on that.
RunClocks run_clocks;

void reset_run_clocks() { run_clocks = RunClocks{}; }

using namespace run_detail;

namespace {

// Also returned by a restart when nothing is paused.
constexpr int16_t kErrArm = -20;
// The module stayed active after the stop request; the run keeps its running mark, so the stop can
// be repeated.
constexpr int16_t kErrStop = -21;
constexpr int16_t kErrNoSequencer = -23;


constexpr uint32_t kEvtCfgClear = 1u << 22;
constexpr uint32_t kEvtRun = 1u << 0;
// This bit is written through the control register of TDC 0, even when only TDC 1 is enabled.
constexpr uint32_t kEvtStart = 1u << 1;
constexpr uint32_t kEvtRates = 1u << 5;
constexpr uint32_t kEvtFrameEnd = 1u << 23;

// Memory words per unit without the sequencer. A 116-family module with 2 units has 8388608 words,
// and half of that, 4194304, while the sequencer is enabled.
constexpr int32_t kUnitWords = 4194304;




uint32_t evt_ctl(int16_t m, int t) { return evt_get(m, t, kEvtControl); }
void set_evt_ctl(int16_t m, int t, uint32_t v) { evt_put(m, t, kEvtControl, v); }
void evt_cfg_clear(int16_t m, int t) { evt_put(m, t, kEvtCfg, evt_get(m, t, kEvtCfg) | kEvtCfgClear); }
// Type 136 has a register of its own for the time left; on other EVT modules the register loaded
// with the collection time is read back.
uint32_t evt_remaining(int16_t m, int t) {
  return evt_get(m, t, priv(m).evt_type == 136 ? kEvtRemain136 : kEvtColTime);
}

// True when either of the two lowest trigger bits is set: 1, 2 and 3 count, 0x0300 alone does not.
bool trigger_low(int16_t m) { return (data(m).trigger & 0x3) != 0; }

// Bits 0..11 of the timer control register, the part that a write keeps.
uint16_t timer_ctl(int16_t m) { return read_reg(m, kRegTimerCtl) & 0x0FFF; }

// Loads both timers and sets their run bits: the two-step write the module needs.
void load_and_run_timers(int16_t m) {
  // The register is read once, so the second write also takes back the bits of the first: with r =
  // 0x0012 the module sees 0xFA12, then 0x0512.
  const uint16_t r = timer_ctl(m);
  write_reg(m, kRegTimerCtl, r | 0xFA00);
  write_reg(m, kRegTimerCtl, r | 0x0500);
}

// A very short collection can be over before the status is read, so an ended bit counts as a
// successful arm as well as bit 7.
bool armed_or_ended(uint16_t s, uint16_t ended_bits) { return (s & 0x80) != 0 || (s & ended_bits) != 0; }

// The status bit of a running sequencer.
bool seq_running_bit(int16_t m, uint16_t s) {
  return priv(m).fam_116 != 0 ? (s & 0x2000) != 0 : (s & 0x40) != 0;
}

// The stored bank changes first and the register follows from it, so the two stay in step; any
// nonzero bank goes to 0.
void toggle_mem_bank(int16_t m) {
  data(m).mem_bank = data(m).mem_bank != 0 ? 0 : 1;
  select_mem_bank(m, data(m).mem_bank);
}

// Whether a sequencer start switches banks by toggling (modules without segments, and 116-family
// modules with bit 8 of register 10 set) rather than by segments.
bool bank_toggling(int16_t m, uint16_t reg10) {
  const TPXPriv& p = priv(m);
  return p.has_segments == 0 || (p.fam_116 != 0 && (reg10 & 0x100) != 0);
}

// kNoFifoPos stands for "no position noted"; stop_fifo_or_evt relies on it to tell a first stop
// request from a repeated one.
void reset_fifo_positions(TPXPriv& p) {
  p.fifo_read_pos = p.fifo_prev_read = 0;
  p.fifo_stop_pos = p.fifo_last_write = p.fifo_read_at_stop = kNoFifoPos;
}

void mark_run_start(int16_t m) {
  // One timer reading serves all stamps, so a new run begins with equal start and end times and no
  // trace of the run before.
  const double now = qd::QDTimer();
  run_clocks.run_end[m] = run_clocks.last_generation[m] = run_clocks.run_start[m] = now;
  run_clocks.fifo_usage_time[m] = now;
  run_clocks.last_fifo_usage[m] = 0.0f;
}

int16_t start_simulated(int16_t m) {
  TPXPriv& p = priv(m);
  const bool evt = evt_module(m);
  // For an EVT module the running mark is the bank value itself, so a bank of 0 leaves the
  // simulated run marked as not running.
  p.running = evt ? data(m).mem_bank : 1;
  // Every simulated run keeps its clocks: its times and its end on the collection time
  // come from them.
  mark_run_start(m);
  if (p.fifo_type != 0 || evt) {
    p.sim_photons = 0;
    // The photon limit follows the collection time but must fit 16 bits: 0.0005 gives 10 and is
    // raised to 20, 1.0 gives 20000, and 2.0 gives 40000 and is cut to 30000.
    const auto limit = static_cast<int32_t>(20000.0f * data(m).collect_time);
    p.sim_photon_limit = static_cast<int16_t>(std::clamp(limit, 20, 30000));
    reset_fifo_positions(p);
  }
  return kOk;
}

// Prepares each enabled TDC, second one first, and then drives the start bit. With no TDC enabled
// the call still succeeds, but running stays 0.
int16_t start_evt(int16_t m) {
  TPXPriv& p = priv(m);
  const bool is121 = p.evt_type == 121;
  run_clocks.discard_count[m] = 0;
  p.running = 0;
  p.start_offset_valid = {};
  p.start_offset = {};
  // On an EVT-121 the start bit is held high while the TDCs are set up and is lowered after the
  // loop.
  if (is121) set_evt_ctl(m, 0, evt_ctl(m, 0) | kEvtStart);
  for (int t = 1; t >= 0; --t) {
    if (!tdc_enabled(m, t)) continue;
    if (t == 0) {
      reset_fifo_positions(p);
    } else {
      p.fifo_read_pos2 = p.fifo_prev_read2 = 0;
      p.fifo_stop_pos2 = p.fifo_last_write2 = p.fifo_read_at_stop2 = kNoFifoPos;
    }
    // The control value is read once with the rate and frame-end bits removed; the run bit is
    // added to it last, after the clear, the status write and the loading of the collection time.
    const uint32_t c = evt_ctl(m, t) & ~(kEvtRates | kEvtFrameEnd);
    set_evt_ctl(m, t, c);
    evt_cfg_clear(m, t);
    evt_put(m, t, kEvtStatus, evt_get(m, t, kEvtStatus));
    evt_put(m, t, kEvtColTime, static_cast<uint32_t>(p.timer_load_a));
    set_evt_ctl(m, t, c | kEvtRun);
    // Collects one bit per started TDC; stop_fifo_or_evt tests bits 2 and 4 of this value to
    // choose the write positions to note.
    p.running |= tdc_bit(t);
  }
  if (is121) {
    const uint32_t c = evt_ctl(m, 0) & ~kEvtStart;
    set_evt_ctl(m, 0, c);
    // The start bit rises again only with a bank set and no low trigger bit; otherwise it is left
    // low.
    if (data(m).mem_bank != 0 && !trigger_low(m)) set_evt_ctl(m, 0, c | kEvtStart);
  } else {
    const uint32_t c = evt_ctl(m, 0);
    // Other EVT modules get a pulse: c was read before it, so the second write restores the
    // earlier control value.
    set_evt_ctl(m, 0, c | kEvtStart);
    set_evt_ctl(m, 0, c);
  }
  mark_run_start(m);
  return kOk;
}

int16_t start_tpx_fifo(int16_t m) {
  TPXPriv& p = priv(m);
  const int16_t type = type_of(m);
  p.timer_count_b = 0;
  p.repeat_count = 0;
  // The cycle count and the saved copies begin at the full collection time.
  p.timer_count_a = static_cast<int16_t>(p.timer_load_a);
  p.col_saved_cycles = static_cast<int16_t>(p.timer_load_a);
  p.col_saved_count = p.col_word;
  // Module types below 119, and 184 and 194, give 1; for the rest FIFO type 3 gives 2 and any
  // other FIFO type 3.
  run_clocks.discard_count[m] = (type < 119 || type == 184 || type == 194) ? 1 : p.fifo_type == 3 ? 2 : 3;
  reset_fifo_positions(p);
  if (p.low_adc_ok != 0) {
    // one read of the first memory word before the write position is cleared
    if (p.mem_ptr != nullptr) (void)read_mem_window(m, 0);
    // These are the registers that get_fifo_write_pos reads, 0x38 on type 184 and 0x30 on types
    // 113, 114, 116, 118 and 194, so positions count from 0 in the new run.
    if (type == 184) {
      write_reg(m, 0x36, 0);
      write_reg(m, 0x38, 0);
    } else {
      write_reg(m, 0x30, 0);
    }
    write_reg(m, kRegTimerCtl, read_reg(m, kRegTimerCtl) & ~0x0100);
  } else {
    write_reg(m, 0x02, 0);
    write_reg(m, 0x04, 0);
  }
  clear_fifo_overflow(m, 1u << 10);
  if (p.new_timers != 0) {
    // With several timer cycles a hardware stop would end the run after the first, so it is
    // switched off and the wish to stop is kept in repeat_count. FIFO type 9 takes the same path.
    if (p.timer_count_a > 1 || p.fifo_type == 9) {
      p.repeat_count = data(m).stop_on_time;
      enable_stopt(m, 0);
    } else {
      enable_stopt(m, data(m).stop_on_time);
    }
  }
  // With FIFO type 9 the timers start once the line and frame clocks are seen.
  if (p.fifo_type != 9) {
    const uint16_t r = read_reg(m, kRegTimerCtl);
    write_reg(m, kRegTimerCtl, r | 0xF200);
    write_reg(m, kRegTimerCtl, r | 0x0100);
  }
  mark_run_start(m);
  strobe(m, p.restart_reg);
  const uint16_t s = status(m);
  // Bit 2 passes as success only with new_timers and stop on time, when a short collection may
  // already have ended.
  if ((s & 0x80) != 0 || ((s & 0x04) != 0 && p.new_timers != 0 && stop_on_time(m))) {
    p.running = 1;
    return kOk;
  }
  return kErrArm;
}

// The arm check of a sequencer run: armed, or a run that already ended.
int16_t seq_arm(int16_t m) {
  strobe(m, priv(m).restart_reg);
  if (!armed_or_ended(status(m), 0x011D)) return kErrArm;
  priv(m).running = 1;
  return kOk;
}

int16_t start_tpx_sequencer(int16_t m) {
  TPXPriv& p = priv(m);
  const uint16_t reg10 = read_reg(m, kRegBank);
  // The hardware bit decides between a first start and a re-arm, so calling start again during a
  // sequencer run continues it with the next bank.
  const bool seq_on = p.fam_116 != 0 ? (read_reg(m, kRegSeqCtl) & 0x4) != 0 : (reg10 & 0x200) != 0;
  if (seq_on) {  // re-arm of the next bank
    // Read before the strobe: the gap is taken only if the sequencer was still running at that
    // moment, otherwise it is reported as 0.
    const bool was_running = seq_running_bit(m, status(m));
    write_reg(m, kRegTimerCtl, read_reg(m, kRegTimerCtl) | 0xF000);
    strobe(m, p.restart_reg);
    // The status is taken right after the strobe, before read_gap_timer can write to the timer
    // control register.
    const uint16_t s = status(m);
    const bool triggered_both = (data(m).trigger & 0x0300) != 0 && (data(m).trigger & 0x0003) != 0;
    p.gap_time = was_running && !triggered_both ? read_gap_timer(m) : 0.0f;
    if (!armed_or_ended(s, 0x011D)) return kErrArm;
    p.running = 1;
    if (bank_toggling(m, reg10)) toggle_mem_bank(m);
    return kOk;
  }
  p.gap_time = 0.0f;
  if (p.timer_count_a > 1) {
    p.repeat_count = 1;
    enable_stopt(m, 0);
  }
  run_clocks.seq_start[m] = run_clocks.seq_stop[m] = qd::QDTimer();
  if (p.fam_116 != 0 && data(m).mode == 0) {
    // Registers 0x32 and 0x02 hold the high and low half of one value; it is kept because
    // stop_sequencer_run writes it back.
    p.stop_value = static_cast<uint32_t>(read_reg(m, 0x32)) << 16 | read_reg(m, 0x02);
    // The last block number is split over both registers: max_block_no = 0x12000 gives 0x11FFF, so
    // 0x02 receives 0x1FFF and the low byte of 0x32 receives 0x01, while its high byte is kept.
    const uint32_t last = static_cast<uint32_t>(p.max_block_no - 1) & 0xFFFFFF;
    write_reg(m, 0x02, static_cast<uint16_t>(last));
    write_reg(m, 0x32, static_cast<uint16_t>((read_reg(m, 0x32) & 0xFF00) | (last >> 16)));
  } else {
    // Outside the 116 family bit 9 is 0 in reg10 here, since a set bit takes the re-arm branch, so
    // these writes raise it, drop it and raise it again.
    write_reg(m, kRegBank, reg10 | 0x200);
    write_reg(m, kRegBank, reg10);
    write_reg(m, kRegBank, reg10 | 0x200);
  }
  if (bank_toggling(m, reg10)) {
    if (p.fam_116 != 0) write_reg(m, kRegSeqCtl, read_reg(m, kRegSeqCtl) | 0x4);
    write_reg(m, kRegTimerCtl, read_reg(m, kRegTimerCtl) | 0xF000);
    // Unless seq_enabled is 2, both banks are armed, one here and one by the common arm below.
    // Starting from bank 0, a 116-family module arms 0, then 1; others arm 1, then 0. Both end
    // with mem_bank back at 0.
    if (p.seq_enabled != 2) {
      if (p.fam_116 == 0) toggle_mem_bank(m);
      if (const int16_t rc = seq_arm(m); rc != kOk) return rc;
      toggle_mem_bank(m);
      write_reg(m, kRegTimerCtl, read_reg(m, kRegTimerCtl) | 0xF000);
    }
  } else {
    set_counter(m, 29, static_cast<uint16_t>(p.col_word));
    // The hardware stop is on for a single timer cycle and off for two or more.
    enable_stopt(m, p.timer_count_a < 2 ? 1 : 0);
    load_and_run_timers(m);
  }
  (void)status(m);
  if (const int16_t rc = seq_arm(m); rc != kOk) return rc;
  // The 116 family toggles after the last arm, where other modules toggled before the first.
  if (p.fam_116 != 0) toggle_mem_bank(m);
  return kOk;
}

int16_t start_tpx_histogram(int16_t m) {
  TPXPriv& p = priv(m);
  p.timer_count_b = p.rep_saved_cycles = static_cast<int16_t>(p.timer_load_b);
  p.rep_saved_count = p.rep_word;
  p.timer_count_a = p.col_saved_cycles = static_cast<int16_t>(p.timer_load_a);
  p.col_saved_count = p.col_word;
  // Timer mode 116 runs through the sequencer start even when the sequencer is not enabled; the
  // stop tests the same condition.
  if (p.seq_enabled != 0 || p.timer_mode == 116) return start_tpx_sequencer(m);
  if (p.timer_count_a > 1) {
    // The library counts the cycles and switches the hardware stop on for the last one.
    p.repeat_count = data(m).stop_on_time;
    enable_stopt(m, 0);
  }
  // restart_measurement takes trigger-related bits out of the configuration register, so a fresh
  // start applies the stored trigger again.
  if (trigger_low(m)) (void)apply_parameter(m, kParTrigger, static_cast<float>(data(m).trigger));
  load_and_run_timers(m);
  strobe(m, p.restart_reg);
  if (!armed_or_ended(status(m), 0x15)) return kErrArm;
  p.running = 1;
  return kOk;
}

// Returns the new paused value, 1 or 0. The run bit of a TDC is cleared before its remaining time
// is read, and both TDCs are halted before either is cleared.
int16_t pause_evt(int16_t m) {
  TPXPriv& p = priv(m);
  p.running = 0;
  p.timer_state_b = 1;
  if (!stop_on_time(m)) run_clocks.run_end[m] = qd::QDTimer();
  p.evt_time_at_pause_0 = p.evt_time_at_pause_1 = 0;
  for (int t = 0; t < 2; ++t) {
    if (!tdc_enabled(m, t)) continue;
    set_evt_ctl(m, t, evt_ctl(m, t) & ~(kEvtRun | kEvtFrameEnd));
    if (stop_on_time(m)) (t == 0 ? p.evt_time_at_pause_0 : p.evt_time_at_pause_1) = evt_remaining(m, t);
  }
  for (int t = 0; t < 2; ++t)
    if (tdc_enabled(m, t)) evt_cfg_clear(m, t);
  if (data(m).rate_count_time != 0.0f) (void)clear_rates(m);
  // With stop on time, a run whose remaining time is 0 on both TDCs has ended rather than paused,
  // so 0 is returned and a restart is refused.
  const bool saved = p.evt_time_at_pause_0 != 0 || p.evt_time_at_pause_1 != 0;
  p.paused = !stop_on_time(m) || saved ? 1 : 0;
  return p.paused;
}

bool has_gap_timer(int16_t m) {
  const int16_t t = type_of(m);
  return t == 112 || t == 164 || t == 166 || priv(m).fam_116 != 0;
}

}  // namespace

bool evt_module(int16_t mod_no) {
  // The module type alone is enough, so the answer is right even while evt_type is 0; a missing
  // private record gives false.
  return tpx_priv[mod_no] != nullptr && (priv(mod_no).evt_type != 0 || type_of(mod_no) == 121 || type_of(mod_no) == 136);
}

bool fifo_mode(int16_t mod_no) {
  // Needs an existing private record, because fifo_type is read before evt_module tests for null.
  // An EVT module counts as FIFO unless it builds histograms.
  return priv(mod_no).fifo_type != 0 || (evt_module(mod_no) && priv(mod_no).evt_hist == 0);
}

void select_mem_bank(int16_t mod_no, int16_t bank) {
  if (tpx_hardware != 0) return;
  // The bank bit is bit 0 for the 116 family and bit 15 elsewhere; the other bits must survive the
  // write, since bits 8 and 9 of the same register control the sequencer.
  const uint16_t bit = priv(mod_no).fam_116 != 0 ? 0x0001 : 0x8000;
  const uint16_t r = read_reg(mod_no, kRegBank);
  write_reg(mod_no, kRegBank, bank != 0 ? r | bit : r & ~bit);
}

int16_t start_measurement(int16_t mod_no) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  TPXPriv& p = priv(mod_no);
  p.timer_state_a = p.paused = p.timer_state_b = 0;
  p.scan_clk_state = p.state_flags = 0;
  p.scan_clk_seen = 0;
  // Simulation is tested first because the other starts write registers, and EVT before the FIFO
  // type because an EVT module has its own start in either mode.
  if (tpx_hardware != 0) return start_simulated(mod_no);
  if (evt_module(mod_no)) return start_evt(mod_no);
  if (p.fifo_type != 0) return start_tpx_fifo(mod_no);
  return start_tpx_histogram(mod_no);
}

int16_t pause_measurement(int16_t mod_no) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  TPXPriv& p = priv(mod_no);
  if (p.seq_enabled != 0) return kErrBusy;
  if (fifo_mode(mod_no)) return kErrNotAvailable;
  if (tpx_hardware != 0) return kOk;
  // A repeated pause returns the value of the first one and leaves the hardware alone.
  if (p.running == 0) return p.paused;
  if (p.evt_hist != 0) return pause_evt(mod_no);
  bool was_armed = false;
  if ((status(mod_no) & 0x80) != 0) {
    was_armed = true;
    strobe(mod_no, p.stop_reg);
    (void)status(mod_no);
    (void)status(mod_no);
    if ((status(mod_no) & 0x80) != 0) return kOk;  // the module goes on
  }
  // Bit 8 lets the timers run; it is cleared before their counts are saved, so that the saved
  // values stand still.
  write_reg(mod_no, kRegTimerCtl, timer_ctl(mod_no) & ~0x0100);
  p.running = 0;
  save_repeat_timer(mod_no);
  save_collect_timer(mod_no);
  // With stop on time, no saved cycles means that the collection time is used up. Otherwise paused
  // takes the cycle count, and restart_measurement puts it back into timer_count_a.
  if (stop_on_time(mod_no) && p.col_saved_cycles == 0)
    p.paused = 0;
  else
    p.paused = !was_armed && p.timer_state_a == 0 ? 0 : p.timer_count_a;
  return p.paused;
}

int16_t restart_measurement(int16_t mod_no) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  TPXPriv& p = priv(mod_no);
  if (p.seq_enabled != 0) return kErrBusy;
  if (fifo_mode(mod_no)) return kErrNotAvailable;
  if (tpx_hardware != 0) return kOk;
  if (p.paused == 0) return kErrArm;
  if (p.evt_hist != 0) {
    p.running = 0;
    // the program build drives the start bit of an EVT-121 around the re-enable as a start does
    const bool start_sequence = kProgramBuild && p.evt_type == 121;
    if (start_sequence) set_evt_ctl(mod_no, 0, evt_ctl(mod_no, 0) | kEvtStart);
    for (int t = 1; t >= 0; --t) {
      if (!tdc_enabled(mod_no, t)) continue;
      const uint32_t c = evt_ctl(mod_no, t) & ~(kEvtRates | kEvtFrameEnd);
      set_evt_ctl(mod_no, t, c);
      evt_cfg_clear(mod_no, t);
      // Only a run that stops on time gets its remaining time loaded; start_evt loads the full
      // time instead.
      if (stop_on_time(mod_no))
        evt_put(mod_no, t, kEvtColTime, t == 0 ? p.evt_time_at_pause_0 : p.evt_time_at_pause_1);
      set_evt_ctl(mod_no, t, c | kEvtRun);
      p.running |= tdc_bit(t);
    }
    if (start_sequence) {
      if (data(mod_no).mem_bank != 0) {
        const uint32_t c = evt_ctl(mod_no, 0) & ~kEvtStart;
        set_evt_ctl(mod_no, 0, c);
        if (!trigger_low(mod_no)) set_evt_ctl(mod_no, 0, c | kEvtStart);
      }
    } else if (data(mod_no).mem_bank != 0 && (p.evt_type == 136 || !trigger_low(mod_no))) {
      const uint32_t c = evt_ctl(mod_no, 0);
      set_evt_ctl(mod_no, 0, c | kEvtStart);
      set_evt_ctl(mod_no, 0, c & ~kEvtStart);
    }
    p.paused = 0;
    return kOk;
  }
  p.timer_count_a = p.paused;
  if (trigger_low(mod_no)) {
    const bool both = type_of(mod_no) == 114 || p.ext_routing != 0 || p.fam_116 != 0;
    const uint16_t clear = both ? 0x00A0 : 0x0080;
    const auto reg = static_cast<uint32_t>(static_cast<uint16_t>(p.memcfg_reg));
    write_reg(mod_no, reg, read_reg(mod_no, reg) & ~clear);
  }
  // Only the run bit is added, without the load bits of load_and_run_timers, so the timers go on
  // from where the pause left them.
  write_reg(mod_no, kRegTimerCtl, timer_ctl(mod_no) | 0x0100);
  strobe(mod_no, p.restart_reg);
  if (!armed_or_ended(status(mod_no), 0x15)) return kErrArm;
  p.paused = 0;
  p.running = 1;
  return kOk;
}

namespace {

int16_t stop_fifo_or_evt(int16_t m) {
  TPXPriv& p = priv(m);
  const bool evt = evt_module(m);
  // In this scan case the first stop only notes the FIFO write position and leaves running set, so
  // the data up to that position can still be read; a call that finds a position noted carries out
  // the real stop.
  if (p.scan_flag != 0 && (p.scan_clk_seen & 0x40) != 0 && p.fifo_stop_pos == kNoFifoPos) {
    p.timer_state_b = 1;
    if (evt) {
      for (int t = 0; t < 2; ++t)
        if (tdc_enabled(m, t)) set_evt_ctl(m, t, evt_ctl(m, t) | kEvtFrameEnd);
      if ((p.running & 2) != 0) {
        p.fifo_stop_pos = get_fifo_write_pos(m);
        // Adding 8 to the module number addresses the second TDC in get_fifo_write_pos.
        if ((p.running & 4) != 0) p.fifo_stop_pos2 = get_fifo_write_pos(static_cast<int16_t>(m + 8));
      } else {
        // When only the second TDC runs, its position goes into the first field, the one tested
        // above for a noted stop.
        p.fifo_stop_pos = get_fifo_write_pos(static_cast<int16_t>(m + 8));
      }
    } else {
      p.fifo_stop_pos = get_fifo_write_pos(m);
    }
    return kOk;
  }
  p.fifo_prev_read = 0;
  p.fifo_stop_pos = p.fifo_last_write = kNoFifoPos;
  if (!evt) {
    strobe(m, p.stop_reg);
    if ((status(m) & 0x80) != 0) return kErrStop;
    p.running = 0;
    p.timer_state_b = 1;
    if (p.new_timers != 0) save_collect_timer(m);
    run_clocks.run_end[m] = qd::QDTimer();
    return kOk;
  }
  // Kept because running is cleared next, while the rates are to be cleared only if a run was
  // really stopped.
  const int16_t was_running = p.running;
  p.running = 0;
  p.timer_state_b = 1;
  p.fifo_prev_read2 = 0;
  p.fifo_last_write2 = kNoFifoPos;
  p.paused = 0;
  for (int t = 0; t < 2; ++t)
    if (tdc_enabled(m, t)) set_evt_ctl(m, t, evt_ctl(m, t) & ~(kEvtRun | kEvtFrameEnd));
  for (int t = 0; t < 2; ++t) {
    if (!tdc_enabled(m, t)) continue;
    evt_cfg_clear(m, t);
    evt_put(m, t, kEvtStatus, evt_get(m, t, kEvtStatus));
  }
  run_clocks.run_end[m] = qd::QDTimer();
  if (was_running != 0 && data(m).rate_count_time != 0.0f) (void)clear_rates(m);
  return kOk;
}

int16_t stop_sequencer_run(int16_t m) {
  TPXPriv& p = priv(m);
  if (p.timer_mode != 0 && data(m).mode == 2) {
    const uint16_t s = status(m);
    // Status 0xC0 asks the caller to wait and call again; 0xC8 has bit 3 set and lets the stop go
    // on.
    if (((s & 0xC0) == 0xC0 || p.running == 2) && (s & 0x08) == 0) {
      // The module ends at its next collection; the caller stops again until it has.
      if (p.timer_count_a > 1) enable_stopt(m, 1);
      set_counter(m, 29, 3);
      return kErrStop;
    }
  }
  write_reg(m, kRegBank, read_reg(m, kRegBank) & ~0x200);
  if (p.fam_116 != 0) {
    write_reg(m, kRegSeqCtl, read_reg(m, kRegSeqCtl) & ~0x4);
    if (data(m).mode == 0) {
      // Puts back the value that start_tpx_sequencer replaced with the last block number.
      write_reg(m, 0x02, static_cast<uint16_t>(p.stop_value));
      write_reg(m, 0x32, static_cast<uint16_t>(p.stop_value >> 16));
    }
    strobe(m, p.stop_reg);
  }
  strobe(m, p.stop_reg);
  p.state_flags = status(m);
  if ((p.state_flags & 0x80) != 0) return kErrStop;
  // The stop time is stamped only while a run is marked, so repeated stops keep the first stamp.
  if (p.running != 0) {
    p.timer_state_b = 1;
    p.running = 0;
    run_clocks.seq_stop[m] = qd::QDTimer();
  }
  return kOk;
}

}  // namespace

int16_t stop_measurement(int16_t mod_no) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  TPXPriv& p = priv(mod_no);
  // An enabled sequencer is still stopped when running is 0, because its register bits may be set
  // without a marked run.
  if (p.running == 0 && p.seq_enabled == 0 && p.timer_mode != 116) return kOk;
  if (tpx_hardware != 0) {
    p.running = 0;
    p.timer_state_b = 1;
    p.sim_photons = 0;
    if (fifo_mode(mod_no)) run_clocks.run_end[mod_no] = qd::QDTimer();
    p.state_flags = 0x0010;
    return kOk;
  }
  if (fifo_mode(mod_no) || evt_module(mod_no)) return stop_fifo_or_evt(mod_no);
  if (p.seq_enabled != 0 || p.timer_mode == 116) return stop_sequencer_run(mod_no);
  strobe(mod_no, p.stop_reg);
  (void)status(mod_no);
  (void)status(mod_no);
  p.state_flags = status(mod_no);
  // Leaves running set and the timer counts unsaved, so that a repeated stop does the whole work.
  if ((p.state_flags & 0x80) != 0) return kErrStop;
  p.running = 0;
  save_repeat_timer(mod_no);
  save_collect_timer(mod_no);
  p.timer_state_b = 1;
  return kOk;
}

namespace {

int16_t enable_one(int16_t m, int16_t enable) {
  TPXPriv& p = priv(m);
  if (p.has_sequencer == 0) return kErrNoSequencer;
  const int32_t old_size = p.mem_size;
  if (p.fam_116 != 0) {
    // The 116 family splits its memory into two banks for the sequencer, so enabling halves
    // mem_size and disabling restores it and returns to bank 0.
    if (enable == 0 && p.seq_enabled != 0) {
      p.mem_size = p.mem_units * kUnitWords;
      if (data(m).mem_bank != 0) {
        data(m).mem_bank = 0;
        select_mem_bank(m, 0);
      }
    } else if (enable != 0 && p.seq_enabled == 0) {
      p.mem_size = p.mem_units * (kUnitWords / 2);
    }
    if (tpx_hardware == 0) write_reg(m, kRegSeqCtl, read_reg(m, kRegSeqCtl) & ~0x4);
    if (p.mem_size != old_size && p.block_length > 0) {
      // The block and page limits follow the new size: 2097152 words in blocks of 4096 give 512
      // blocks, and with 4 blocks per frame and 2 frames per page 64 pages. A zero product gives 0
      // pages instead of a division by zero.
      p.max_block_no = p.mem_size / p.block_length;
      const int32_t per_page = p.blocks_per_frame * p.frames_per_page;
      p.max_page = per_page > 0 ? p.max_block_no / per_page : 0;
    }
  }
  const bool size_changed = p.mem_size != old_size;
  const auto reapply = [&](int16_t id, float v) { return apply_parameter(m, id, v); };
  const auto stored = [&](int16_t id) { return field_value(&data(m), id); };
  int16_t rc = kOk;
  if (tpx_hardware != 0 || evt_module(m)) {
    p.seq_enabled = enable;
    if (size_changed) rc = reapply(kParMode, stored(kParMode));
    return rc;
  }
  if (enable == 0) {
    uint16_t r = read_reg(m, kRegBank);
    if ((r & 0x200) != 0) {
      // The local copy is changed too, so the write that clears bit 8 below does not bring bit 9
      // back.
      r &= ~0x200;
      write_reg(m, kRegBank, r);
      strobe(m, p.stop_reg);
      p.timer_state_b = 1;
      p.running = 0;
      run_clocks.seq_stop[m] = qd::QDTimer();
    }
    if ((r & 0x100) != 0) write_reg(m, kRegBank, r & ~0x100);
    p.repeat_factor = 4.0f;
    p.seq_enabled = 0;
    if (size_changed) rc = reapply(kParMode, stored(kParMode));
    if (rc == kOk) rc = reapply(kParCollectTime, stored(kParCollectTime));
    if (rc == kOk) rc = reapply(kParRepeatTime, stored(kParRepeatTime));
    // seq_state remembers that dead-time compensation was on before the sequencer switched it off,
    // so it is turned on again here.
    if (rc == kOk) rc = reapply(kParDeadTimeComp, p.seq_state != 0 ? 1.0f : stored(kParDeadTimeComp));
    return rc;
  }
  const uint16_t r = read_reg(m, kRegBank);
  // Already enabled outside the 116 family: only the kind changes, for example from 1 to 2, and no
  // parameter is applied again.
  if (p.fam_116 == 0 && (r & 0x100) != 0) {
    p.seq_enabled = enable;
    return kOk;
  }
  if ((r & 0x100) == 0) write_reg(m, kRegBank, r | 0x100);
  p.repeat_factor = 1.0f;
  // Must be read before the next line switches the compensation off, or disabling could not
  // restore it.
  const bool dtc_on = data(m).dead_time_comp != 0;
  rc = reapply(kParDeadTimeComp, 0.0f);
  p.seq_state = dtc_on ? 1 : 0;
  // The parameters are applied again with the value 1; the requested one, which may be 2, is
  // stored at the end.
  p.seq_enabled = 1;
  if (rc == kOk && size_changed) rc = reapply(kParMode, stored(kParMode));
  if (rc == kOk) rc = reapply(kParCollectTime, stored(kParCollectTime));
  if (rc == kOk) rc = reapply(kParRepeatTime, stored(kParRepeatTime));
  if (p.has_segments == 0 && p.fam_116 == 0) write_reg(m, 0x1A, 0xFFFF);
  p.seq_enabled = enable;
  return rc;
}

}  // namespace

int16_t enable_sequencer(int16_t mod_no, int16_t enable) {
  enable = std::clamp<int16_t>(enable, 0, 2);
  if (mod_no != -1) {
    if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
    return enable_one(mod_no, enable);
  }
  if (active_modules == 0) return tpx_error = kErrNotActive;
  int16_t rc = kOk;
  int done = 0;
  // The loop ends once as many modules as are active have been handled. The first error ends it
  // too, and modules handled before that keep their new setting.
  for (int16_t n = 0; n < kMaxModules && done < active_modules; ++n) {
    if (used_tpx[n] != 1 || tpx_priv[n] == nullptr) continue;
    ++done;
    rc = enable_one(n, enable);
    if (rc < 0) return rc;
  }
  return rc;
}

int16_t get_sequencer_state(int16_t mod_no, int16_t* state) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (state == nullptr) return tpx_error = kErrArg2;
  const TPXPriv& p = priv(mod_no);
  if (p.has_sequencer == 0 || p.fifo_type != 0) return kErrNoSequencer;
  if (tpx_hardware != 0 || evt_module(mod_no)) {
    *state = p.seq_enabled != 0 ? 1 : 0;
    return kOk;
  }
  // Bits 8 and 9 become bits 0 and 1, so 0x0300 gives 3; a running sequencer adds 4 and makes it
  // 7, but only on modules without segments or of the 116 family.
  int16_t v = static_cast<int16_t>((read_reg(mod_no, kRegBank) >> 8) & 0x3);
  if (p.has_segments == 0 || p.fam_116 != 0)
    if (seq_running_bit(mod_no, status(mod_no))) v |= 0x4;
  *state = v;
  return kOk;
}

// Returns the gap stored by the last sequencer start and does not read the hardware timer.
int16_t read_gap_time(int16_t mod_no, float* time) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (time == nullptr) return tpx_error = kErrArg2;
  if (!has_gap_timer(mod_no)) return kErrNoSequencer;
  *time = priv(mod_no).gap_time;
  return kOk;
}

float read_gap_timer(int16_t mod_no) {
  if (tpx_hardware != 0) return 0.0f;
  if (priv(mod_no).fam_116 != 0) return 5.0f * static_cast<float>(read_reg(mod_no, 0x36));
  uint16_t w = 0;
  if (type_of(mod_no) == 112) {
    w = read_reg(mod_no, 0x26);
  } else {
    // Bits 4 to 11 are kept and the low four bits are set to 8 before the result is read from the
    // timer output register.
    write_reg(mod_no, kRegTimerCtl, (read_reg(mod_no, kRegTimerCtl) & 0x0FF0) | 0x8);
    w = read_reg(mod_no, kRegTimerOut);
  }
  constexpr std::array<float, 4> kTick = {50e-6f, 2e-3f, 0.1f, 5.0f};
  // The top two bits choose the tick and the low 14 count down from 0x3FFF: 0x7FF5 means tick 2e-3
  // and 0x3FFF - 0x3FF5 = 10 counts, so 0.02. At least one count is reported.
  const float tick = kTick[w >> 14];
  const int32_t counts = std::max(1, 0x3FFF - (w & 0x3FFF));
  return tick * static_cast<float>(counts);
}

void save_repeat_timer(int16_t mod_no) {
  TPXPriv& p = priv(mod_no);
  const int32_t count = test_timer(mod_no, 2);
  if (count >= 0) {
    p.rep_saved_count = static_cast<int16_t>(count);
    p.rep_saved_cycles = p.timer_count_b;
  } else {
    // A negative timer result leaves no count to save, so the full repeat time is loaded for the
    // next run.
    p.timer_count_b = p.rep_saved_cycles = static_cast<int16_t>(p.timer_load_b);
    p.rep_saved_count = p.rep_word;
  }
}

void save_collect_timer(int16_t mod_no) {
  TPXPriv& p = priv(mod_no);
  // Without stop on time the timer is not asked and both saved values become 0.
  const int32_t count = stop_on_time(mod_no) ? test_timer(mod_no, 1) : -1;
  if (count >= 0) {
    p.col_saved_count = static_cast<int16_t>(count);
    p.col_saved_cycles = p.timer_count_a;
  } else {
    p.col_saved_count = p.col_saved_cycles = 0;
  }
}

uint32_t get_fifo_write_pos(int16_t m) {
  const auto bad = [] {
    tpx_error = kErrModNo;
    // The negative code is returned as unsigned, so a code of -13 would read as 0xFFFFFFF3;
    // tpx_error tells it from a position.
    return static_cast<uint32_t>(static_cast<int32_t>(kErrModNo));
  };
  if (m < 0 || m >= 2 * kMaxModules) return bad();
  // Numbers from kMaxModules upward mean the second TDC of module m % kMaxModules and are accepted
  // for EVT modules only.
  const int tdc = m >= kMaxModules ? 1 : 0;
  const auto mod = static_cast<int16_t>(m % kMaxModules);
  if (tpx_priv[mod] == nullptr || (tdc == 1 && !evt_module(mod))) return bad();
  if (evt_module(mod)) return evt_get(mod, tdc, kEvtFifoWrite) / 4;
  // The register counts in steps that depend on the type: a value of 10 means position 640 on type
  // 116, 1280 on type 114 and 2560 on type 194. Types not listed give kNoFifoPos.
  switch (type_of(mod)) {
    case 112: case 164: case 166: return static_cast<uint32_t>(read_reg(mod, 0x04)) * 4;
    case 184: return static_cast<uint32_t>(read_reg(mod, 0x38)) * 256;
    case 113: case 116: case 118: return static_cast<uint32_t>(read_reg(mod, 0x30)) * 64;
    case 114: return static_cast<uint32_t>(read_reg(mod, 0x30)) * 128;
    case 194: return static_cast<uint32_t>(read_reg(mod, 0x30)) * 256;
    default: return kNoFifoPos;
  }
}

}  // namespace tpx
