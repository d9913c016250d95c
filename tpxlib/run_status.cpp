// State word, SYNC, FIFO usage, scan clocks, rates and run times of a module.
#include "tpxlib/run_status.h"

#include <algorithm>
#include <array>

#include "common/limits.h"
#include "common/pci_bridge.h"
#include "common/utilities.h"
#include "platform/random/random.h"
#include "tpxlib/build_variant.h"
#include "tpxlib/fill_completion.h"
#include "tpxlib/run_control.h"
#include "tpxlib/run_internal.h"
#include "tpxlib/tpx_errors.h"

namespace tpx {

using namespace run_detail;

namespace {

// Returned by the time functions when a timer reads negative or shows more time left than was
// programmed; the caller's time is left untouched then.
constexpr int16_t kErrTimer = -22;
// Means that no complete set of rates is there yet. read_rates passes it on without writing the
// caller's struct, so the caller simply polls again.
constexpr int16_t kErrRatesNotReady = -30;
// Within this time of the last usage calculation get_fifo_usage hands back the stored value
// instead of reading the module again.
constexpr double kFifoCacheSeconds = 0.5;
constexpr float kLongTimerPeriod = 81.915f;  // 16383 counts of 5 ms
constexpr float kLongTimerLimit = 30.0f;     // times above this run in several timer cycles


// Seconds of the run so far: to now while it runs, else to its end.
double run_elapsed(int16_t m) {
  // While a simulated run is active, run_end holds the time of the last photon step and not an end
  // time, so it may be used here only once `running` is 0.
  const double end = priv(m).running != 0 ? qd::QDTimer() : run_clocks.run_end[m];
  return end - run_clocks.run_start[m];
}

// Remaining time of a timer: whole cycles of the long period plus the count of this one.
float remaining_time(float programmed, int16_t cycles, float tick, int32_t count) {
  // `cycles` includes the one now running, so it must be at least 1 here. With 100 s programmed, 2
  // cycles, a 5 ms tick and count 1000, 81.915 + 5 = 86.915 s remain. Up to 30 s programmed, one
  // cycle covers the whole time and `cycles` is ignored.
  if (programmed > kLongTimerLimit)
    return kLongTimerPeriod * static_cast<float>(cycles - 1) + tick * static_cast<float>(count);
  return tick * static_cast<float>(count);
}

// Sequencer runs time themselves by the sequencer clocks.
float sequencer_elapsed(int16_t m) {
  // Bit 0x200 of the bank register says that the sequencer still runs. Once it is clear, the end
  // is seq_stop, which test_state_tpx stamps when it first finds the module disarmed, so the
  // result is as exact as the polling is frequent.
  const bool on = tpx_hardware == 0 && (read_reg(m, kRegBank) & 0x200) != 0;
  const double end = on ? qd::QDTimer() : run_clocks.seq_stop[m];
  return static_cast<float>(end - run_clocks.seq_start[m]);
}

// For these runs test_state_tpx does not save the repeat and collection timers when the run ends
// by itself, so the time functions must ask this before they turn to the timer states.
bool sequencer_timed(int16_t m) { return priv(m).seq_enabled != 0 || priv(m).timer_mode == 116; }

int16_t test_state_simulated(int16_t m, uint16_t* out) {
  TPXPriv& p = priv(m);
  // An idle module repeats the word of its last poll, so the 0x0004 set at the end of the
  // collection time stays readable until clear_status_flags removes it.
  if (p.running == 0) {
    *out = p.state_flags;
    return kOk;
  }
  const bool evt = evt_module(m);
  uint16_t state = 0;
  if (evt) {
    if ((p.running & 2) != 0) state |= 0x0080;
    if ((p.running & 4) != 0) state |= 0x4000;
    if (p.scan_flag != 0) state |= 0x0040;
  } else {
    state = 0x0080;
    if (p.fifo_type == 9) state |= 0x0040;
  }
  const double now = qd::QDTimer();
  if (evt || p.fifo_type != 0) {
    // Photons are added in steps of at most one second, or of the collection time when that is
    // shorter, so that a short run gets photons too. Each step adds 0 to sim_photon_limit - 1, and
    // the sum is capped before it is narrowed to 16 bits.
    const double interval = std::min(1.0, static_cast<double>(data(m).collect_time));
    if (now - run_clocks.run_end[m] >= interval) {
      // A capacity of 0 (never started) simulates no photons rather than dividing by it.
      if (p.sim_photon_limit > 0)
        p.sim_photons = static_cast<int16_t>(std::min<int32_t>(
            p.sim_photons + plat::random::next() % p.sim_photon_limit, INT16_MAX));
      // Marks the time of this step for the next interval check. The real end time replaces it
      // when the run stops below.
      run_clocks.run_end[m] = now;
    }
    // The empty and overflow bits differ by family: 0x0800 means empty on TPX modules but overflow
    // of TDC 2 on EVT modules, where 0x0100 and 0x0200 report an empty FIFO per TDC.
    if (p.sim_photons == 0) {
      if (!evt) state |= 0x0800;
      if (evt && tdc_enabled(m, 0)) state |= 0x0100;
      if (evt && tdc_enabled(m, 1)) state |= 0x0200;
    } else if (p.sim_photons > p.sim_photon_limit) {
      // Pulled back to the limit so that get_fifo_usage, which divides the two, reports exactly
      // 1.0 for a full FIFO.
      p.sim_photons = p.sim_photon_limit;
      state |= 0x0400;
      if (evt) state |= 0x0800;
    }
  }
  // Histogram runs end on the collection time as FIFO runs do.
  if (stop_on_time(m) && now - run_clocks.run_start[m] >= data(m).collect_time) {
    // Drops the armed bits of both TDCs and the scan bit before 0x0004 is added, so the poll that
    // ends the run already shows it as stopped.
    state &= static_cast<uint16_t>(~(0x0080 | 0x4000 | 0x0040));
    p.running = 0;
    run_clocks.run_end[m] = now;
    state |= 0x0004;
  }
  p.state_flags = state;
  *out = state;
  return kOk;
}

int16_t test_state_evt(int16_t m, uint16_t* out) {
  TPXPriv& p = priv(m);
  // Kept so that the end of the run is noticed in the one poll in which `running` drops to 0.
  const int16_t was_running = p.running;
  // The TDC that carries the frame signals: -1 matches neither when no scan is set, otherwise bit
  // 17 of chan_spec_no picks TDC 2 over TDC 1.
  const int frame_tdc = p.scan_flag == 0 ? -1 : (data(m).chan_spec_no & (1u << 17)) != 0 ? 1 : 0;
  uint16_t state = 0;
  for (int t = 0; t < 2; ++t) {
    if (!tdc_enabled(m, t)) continue;
    const uint32_t s = evt_get(m, t, kEvtStatus);
    // End bits for this TDC: 0x04 is common to both, 0x08 stands for TDC 1 and 0x20 for TDC 2.
    const uint16_t ended = t == 0 ? 0x000C : 0x0024;
    // Bit 0 of the control register is the arm bit. While it is set the run flags are collected;
    // once it reads 0 the TDC has ended and its bit in `running` is dropped.
    if ((evt_get(m, t, kEvtControl) & 1) != 0) {
      state |= t == 0 ? 0x0080 : 0x4000;
      if ((s & (1u << 10)) != 0) state |= 0x1000;
      if ((s & (1u << 6)) != 0) state |= t == 0 ? 0x0100 : 0x0200;
      if ((s & (1u << 7)) != 0) {
        state |= t == 0 ? 0x0400 : 0x0800;
        evt_put(m, t, kEvtStatus, s);  // clears the overflow latch
      }
      if ((s & (1u << 15)) != 0 && t == frame_tdc) {
        state |= 0x0040;
        p.scan_clk_seen = 0x40;
        if ((evt_get(m, t, kEvtControl) & (1u << 23)) != 0) {
          state |= 0x2000;
          if (stop_on_time(m) && (s & (1u << 8)) != 0) state |= t == 0 ? 0x2008 : 0x2020;
        }
      }
      // An EVT-136 can report the end of its time in status bit 8 while the arm bit is still set,
      // so it is disarmed here by software. The armed bit was already put into the state word
      // above and has to be taken out again.
      if (p.evt_type == 136 && stop_on_time(m) && (s & (1u << 8)) != 0) {
        evt_put(m, t, kEvtControl, evt_get(m, t, kEvtControl) & ~1u);
        state |= ended;
        p.running &= static_cast<int16_t>(~tdc_bit(t));
        state &= static_cast<uint16_t>(~(t == 0 ? 0x0080 : 0x4000));
      }
    } else {
      if ((s & (1u << 8)) != 0) state |= ended;
      p.running &= static_cast<int16_t>(~tdc_bit(t));
    }
  }
  // The flag is cleared first and set again by any enabled TDC that is still busy, so
  // finish_hardware_fill runs only after all enabled TDCs are done. A TDC that is done gets its
  // fill bits switched off even while the other one is still filling.
  if (fill_not_ready(m) != 0) {
    set_fill_not_ready(m, 0);
    const uint32_t busy = p.evt_type == 136 ? 0x30000u : 0x10000u;
    const uint32_t fill_bits = p.evt_type == 136 ? 0x180u : 0x100u;
    for (int t = 0; t < 2; ++t) {
      if (!tdc_enabled(m, t)) continue;
      if ((evt_get(m, t, kEvtStatus) & busy) != 0)
        set_fill_not_ready(m, 1);
      else
        evt_put(m, t, kEvtFill, evt_get(m, t, kEvtFill) & ~fill_bits);
    }
    if (fill_not_ready(m) != 0)
      state |= 0x8000;
    else
      finish_hardware_fill(m);
  }
  p.state_flags = state;
  *out = state;
  // `running` holds one bit per TDC, so this is reached when the last of them has ended, not the
  // first. Later polls find was_running at 0 and leave run_end alone.
  if (was_running != 0 && p.running == 0) {
    run_clocks.run_end[m] = qd::QDTimer();
    if (data(m).rate_count_time != 0.0f) (void)clear_rates(m);
  }
  return kOk;
}

// Looks after a FIFO run while the module reports itself armed: it watches for the first frame,
// ends the run when the time is used up and clears the overflow latch. `state` is corrected on the
// way.
void service_armed_fifo(int16_t m, uint16_t* state) {
  TPXPriv& p = priv(m);
  if (p.fifo_type == 9 && (p.scan_clk_seen & 0x40) == 0) {
    // The scan bits are gathered over several polls, since they need not show up together: a poll
    // that reads 2 and a later one that reads 4 give 6, which satisfies the test below.
    // get_scan_clk_state adds the bits it reads to the same field.
    p.scan_clk_seen |= static_cast<int16_t>((read_reg(m, 0x06) >> 8) & 0x7);
    if ((p.scan_clk_seen & 0x6) == 0x6) {
      // This bit marks the start of the first frame and also closes the block, so the two register
      // writes below are not repeated on later polls.
      p.scan_clk_seen |= 0x40;
      const uint16_t r = read_reg(m, kRegTimerCtl);
      write_reg(m, kRegTimerCtl, r | 0xF200);
      write_reg(m, kRegTimerCtl, r | 0x0100);
    }
  }
  // The scan bit of the hardware word is replaced by the gathered one, so it stays set after the
  // first frame has been seen.
  if (p.fifo_type == 9)
    *state = static_cast<uint16_t>((*state & ~0x40) | (p.scan_clk_seen & 0x40));
  // A fixed stop position means that the run is already ending and waits for the read-out to reach
  // it, so the timer is not tested again.
  if (p.fifo_stop_pos != kNoFifoPos) {
    *state |= 0x2000;
  } else if (p.new_timers != 0 && p.repeat_count != 0) {
    // A result above 0 means that more timer cycles follow, so the time-over bit 0x08 belongs to
    // one cycle and is hidden from the caller.
    if (test_timer(m, 1) > 0) {
      *state &= static_cast<uint16_t>(~0x08);
    } else if (p.fifo_type != 9) {
      // The stop comes before the status is read again, so that the caller gets the word of the
      // stopped module.
      strobe(m, p.stop_reg);
      p.running = 0;
      *state = status(m);
      p.fifo_prev_read = 0;
      // Marks the write position as unknown, which makes get_fifo_usage fetch it from the module
      // instead of using one left over from this run.
      p.fifo_last_write = kNoFifoPos;
      p.timer_state_b = 2;
      run_clocks.run_end[m] = qd::QDTimer();
    } else {
      // A frame-synchronised run is not cut off here. The write position is noted once the scan
      // bit is set, and the module stays armed.
      if ((*state & 0x40) != 0) p.fifo_stop_pos = get_fifo_write_pos(m);
      *state |= 0x2000;
    }
  }
  // The bit stays in the word returned now while the latch is cleared, so an overflow in the next
  // poll is a new one.
  if ((*state & 0x0400) != 0) clear_fifo_overflow(m, 0);
}

// While the module is armed this handles timer cycles and software stops. When it is found
// disarmed with `running` still set, the run has just ended by itself, and its timers and clocks
// are saved once.
int16_t test_state_tpx(int16_t m, uint16_t* out) {
  TPXPriv& p = priv(m);
  const uint16_t s = status(m);
  // state_flags keeps the raw hardware word here; the corrections made below go only to the
  // caller.
  p.state_flags = s;
  uint16_t state = s;
  const bool fifo = p.fifo_type != 0;
  if ((s & 0x80) != 0) {
    if (!fifo) {
      if (p.repeat_count != 0) {
        if (test_timer(m, 1) > 0) {
          state &= static_cast<uint16_t>(~0x08);  // further collection cycles follow
        } else if ((data(m).mode == 0 || p.has_segments == 0) && data(m).mode != 4) {
          // No further cycle follows, so the run is stopped by software, and the status is read
          // again to show the result. Mode 4 and the modes other than 0 with segments are excluded
          // from this.
          strobe(m, p.stop_reg);
          p.running = 0;
          state = status(m);
        }
      }
      // With more than one repeat-timer cycle left, the state is saved on each poll and not just
      // at the end of the run.
      if (p.seq_enabled == 0 && p.timer_mode != 116 && p.timer_count_b > 1) save_repeat_timer(m);
      if (p.timer_mode != 0 && (state & 0x40) != 0) p.running = 2;
    } else {
      service_armed_fifo(m, &state);
    }
  } else if (p.running != 0) {
    if ((s & 0x01) != 0) {
      // get_break_time looks at this field and then prefers the saved collection timer to the
      // repeat timer.
      p.timer_state_a = 1;
      (void)pause_measurement(m);
      // Nothing left in the saved collection timer means that the run ended because its time was
      // used up, so the time-over bit is reported.
      if (stop_on_time(m) && p.col_saved_count == 0) state |= 0x08;
    } else if (p.seq_enabled == 0 && p.timer_mode != 116 && (!fifo || p.new_timers != 0)) {
      p.timer_state_b = 2;
      if (!fifo) {
        save_repeat_timer(m);
      } else {
        p.fifo_prev_read = 0;
        p.fifo_last_write = kNoFifoPos;
        run_clocks.run_end[m] = qd::QDTimer();
      }
      save_collect_timer(m);
    } else if ((p.seq_enabled != 0 && p.has_segments != 0) || p.timer_mode == 116) {
      // sequencer_elapsed measures up to this time once the sequencer has stopped.
      run_clocks.seq_stop[m] = qd::QDTimer();
    }
    // Makes the work above happen once per run: the next poll finds `running` at 0 and skips the
    // branch.
    p.running = 0;
  }
  const int16_t type = type_of(m);
  // Both masks remove bit 15 of the hardware word, which on some types is the SYNC state. A 0x8000
  // seen by the caller therefore means a memory fill that is still under way.
  state &= (type == 114 || type == 194 || p.fam_116 != 0) ? 0x7FFF : 0x1FFF;
  if (fill_not_ready(m) != 0) {
    if ((read_reg(m, kRegBank) & 0x1000) != 0)
      state |= 0x8000;
    else
      finish_hardware_fill(m);
  }
  *out = state;
  return kOk;
}

}  // namespace

// More than a query: a poll can stop a run whose time is used up, save timer states, stamp the run
// clocks and clear overflow latches. A run has to be polled regularly for its end and its times to
// be recorded.
int16_t test_state(int16_t mod_no, int16_t* state) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (state == nullptr) return tpx_error = kErrArg2;
  uint16_t s = 0;
  int16_t rc = kOk;
  if (tpx_hardware != 0)
    rc = test_state_simulated(mod_no, &s);
  else if (evt_module(mod_no))
    rc = test_state_evt(mod_no, &s);
  else
    rc = test_state_tpx(mod_no, &s);
  *state = static_cast<int16_t>(s);
  return rc;
}

int16_t get_sync_state(int16_t mod_no, int16_t* sync_state) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (sync_state == nullptr) return tpx_error = kErrArg2;
  TPXPriv& p = priv(mod_no);
  const int16_t type = type_of(mod_no);
  // The simulated state follows the simulated SYNC rate: 500000 gives 5, and 5 & 3 is 1.
  if (tpx_hardware != 0) {
    *sync_state = static_cast<int16_t>(static_cast<int32_t>(p.sync_rate / 100000.0f) & 3);
    return kOk;
  }
  if (p.evt_type == 121) {
    // Numbers 0 to 9 belong to TDC 1 and higher ones to TDC 2. Number 12, for example, gives t = 1
    // and, since 12 % 10 is 2, fast_input true.
    const uint32_t n = data(mod_no).chan_spec_no & 0x1F;
    const int t = n > 9 ? 1 : 0;
    const bool fast_input = n % 10 > 1;
    const bool det_bit = (data(mod_no).detector_type & tdc_bit(t)) != 0;
    *sync_state = 0;
    // The state stays 0 with kOk when the TDC is off, or when the kind of input does not fit the
    // detector bit of this TDC.
    if (!tdc_enabled(mod_no, t) || fast_input != det_bit) return kOk;
    const uint32_t s = evt_get(mod_no, t, kEvtStatus);
    *sync_state = static_cast<int16_t>((s >> 14) & 1);
    // Writing set bits back clears latches in this register. Bits 11 to 13 are left out because
    // get_scan_clk_state still has to read them.
    evt_put(mod_no, t, kEvtStatus, s & ~(0x7u << 11));
    return kOk;
  }
  if (p.evt_type == 136 || evt_module(mod_no)) {
    *sync_state = static_cast<int16_t>((evt_get(mod_no, 0, kEvtStatus) >> 23) & 1);
    return kOk;
  }
  const uint16_t s = status(mod_no);
  // These types have one SYNC bit, which is written back after the read; the others deliver two
  // bits, so a state of 0 to 3.
  if (type < 119 || type == 194) {
    *sync_state = static_cast<int16_t>((s >> 15) & 1);
    write_reg(mod_no, kRegStatus, 0x8000);
    return kOk;
  }
  *sync_state = static_cast<int16_t>((s >> 14) & 3);
  if (type == 184)
    write_reg(mod_no, kRegStatus, static_cast<uint16_t>(s & 0xC000));
  else
    (void)read_reg(mod_no, 0x00);
  return kOk;
}

namespace {

// Reads the FIFO positions of index `idx` (module + 8 x TDC) into (previous read, write).
void read_fifo_positions(int16_t m, int tdc, uint32_t* prev, uint32_t* write) {
  TPXPriv& p = priv(m);
  const int16_t type = type_of(m);
  if (evt_module(m)) {
    *write = evt_get(m, tdc, kEvtFifoWrite) / 4;
    *prev = tdc == 0 ? p.fifo_read_pos : p.fifo_read_pos2;
    return;
  }
  *prev = p.fifo_read_pos;
  // The registers count in blocks, and the factor per type turns them into positions: a reading of
  // 10 is position 640 on a 113 and 1280 on a 114. Types 112, 164 and 166 also supply the read
  // position; the others rely on the one kept by software.
  switch (type) {
    case 112: case 164: case 166:
      *prev = static_cast<uint32_t>(read_reg(m, 0x02)) * 4;
      *write = static_cast<uint32_t>(read_reg(m, 0x04)) * 4;
      break;
    case 184: *write = static_cast<uint32_t>(read_reg(m, 0x38)) * 256; break;
    case 113: case 116: case 118: *write = static_cast<uint32_t>(read_reg(m, 0x30)) * 64; break;
    case 114: *write = static_cast<uint32_t>(read_reg(m, 0x30)) * 128; break;
    case 194: *write = static_cast<uint32_t>(read_reg(m, 0x30)) * 256; break;
    // A type without a known position register yields kNoFifoPos, from which get_fifo_usage makes
    // a usage of 0.
    default:
      *prev = 0;
      *write = kNoFifoPos;
      break;
  }
}

}  // namespace

int16_t get_fifo_usage(int16_t mod_no, float* usage) {
  // Numbers 8 to 15 address TDC 2 of modules 0 to 7: 10 becomes module 2 with tdc 1, and idx below
  // is 10 again.
  const int tdc = mod_no >= kMaxModules && mod_no < 2 * kMaxModules ? 1 : 0;
  const auto m = static_cast<int16_t>(tdc == 1 ? mod_no - kMaxModules : mod_no);
  if (const int16_t rc = check_module(m); rc != kOk) return rc;
  if (usage == nullptr) return tpx_error = kErrArg2;
  TPXPriv& p = priv(m);
  const bool evt = evt_module(m);
  if (tdc == 1 && !evt) return tpx_error = kErrModNo;
  const size_t idx = static_cast<size_t>(m + kMaxModules * tdc);
  // Outside FIFO modes the error is returned without being kept in tpx_error, but the usage is
  // still set to 0.
  if (!fifo_mode(m)) {
    *usage = 0.0f;
    return kErrNotAvailable;
  }
  if (evt && !tdc_enabled(m, tdc)) {
    *usage = run_clocks.last_fifo_usage[idx] = 0.0f;
    return kOk;
  }
  const double now = qd::QDTimer();
  // References, because the positions of the chosen TDC are not just read but also updated below.
  uint32_t& last_write = tdc == 0 ? p.fifo_last_write : p.fifo_last_write2;
  uint32_t& prev_read = tdc == 0 ? p.fifo_prev_read : p.fifo_prev_read2;
  uint32_t& read_pos = tdc == 0 ? p.fifo_read_pos : p.fifo_read_pos2;
  float u = 0.0f;
  if (tpx_hardware != 0) {
    u = p.sim_photon_limit > 0 ? static_cast<float>(p.sim_photons) / static_cast<float>(p.sim_photon_limit) : 0.0f;
  } else {
    // A known write position is used as it is, together with its read position. Only when there is
    // none is the cache tried and then the module read.
    if (last_write == kNoFifoPos) {
      if (now - run_clocks.fifo_usage_time[idx] < kFifoCacheSeconds) {
        *usage = run_clocks.last_fifo_usage[idx];
        return kOk;
      }
      read_fifo_positions(m, tdc, &prev_read, &last_write);
    }
    const uint32_t size = p.fifo_size;
    if (size == 0 || last_write == kNoFifoPos) {
      u = 0.0f;
    } else {
      // The FIFO is a ring. With size 1000, read position 900 and write position 100, 1000 - 900 +
      // 100 = 200 are filled, a usage of 0.2. Equal positions count as empty.
      const uint32_t filling = prev_read > last_write ? size - prev_read + last_write : last_write - prev_read;
      u = static_cast<float>(filling) / static_cast<float>(size);
    }
  }
  if (u > 1.0f) {
    u = 1.0f;
    p.sim_photons = 0;
  }
  // Applies to an armed frame-synchronised run whose first frame has not been seen: once more than
  // half is filled, old data is skipped by moving the read position forward.
  if (p.fifo_type == 9 && p.running != 0 && (p.scan_clk_seen & 0x40) == 0 && u > 0.5f && p.fifo_size != 0) {
    // Before the first frame only the last quarter of the FIFO is worth keeping.
    u = 0.25f;
    const uint32_t quarter = p.fifo_size / 4;
    const uint32_t w = last_write == kNoFifoPos ? 0 : last_write;
    // Goes back a quarter from the write position and wraps at the start. With size 4096, position
    // 3000 gives 1976, and 500 gives 500 + 3072 = 3572.
    read_pos = w >= quarter ? w - quarter : w + 3 * quarter;
    prev_read = read_pos;
    // positions count 16-bit words, so the word at the new position lies at twice it
    if (tpx_hardware == 0 && p.mem_ptr != nullptr) (void)read_mem_window(m, uint64_t{read_pos} * 2);
  }
  // The position is used up by this call, so the next one needs a fresh one or falls back to the
  // value cached below.
  last_write = kNoFifoPos;
  run_clocks.last_fifo_usage[idx] = u;
  run_clocks.fifo_usage_time[idx] = now;
  *usage = u;
  return kOk;
}

int16_t get_scan_clk_state(int16_t mod_no, int16_t* scan_state) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (scan_state == nullptr) return tpx_error = kErrArg2;
  TPXPriv& p = priv(mod_no);
  // Cleared before the checks, so a refused call also leaves the stored state at 0.
  p.scan_clk_state = 0;
  const bool evt = evt_module(mod_no);
  const bool scan_mode = data(mod_no).mode == 2 || data(mod_no).mode == 5;
  if (p.scan_clk_ok == 0 || (evt && p.scan_flag == 0) || (!evt && !scan_mode)) {
    *scan_state = 0;
    return kErrNotAvailable;
  }
  uint16_t v = 0;
  if (tpx_hardware != 0) {
    // The two bits that service_armed_fifo waits for.
    v = 6;
  } else if (evt) {
    const int t = (data(mod_no).chan_spec_no & (1u << 17)) != 0 ? 1 : 0;
    if (tdc_enabled(mod_no, t) && (data(mod_no).detector_type & tdc_bit(t)) != 0) {
      const uint32_t s = evt_get(mod_no, t, kEvtStatus);
      v = static_cast<uint16_t>((s >> 11) & 7);
      // The scan bits are written back, but bit 14 is held at 0 so that the SYNC latch survives
      // for get_sync_state.
      evt_put(mod_no, t, kEvtStatus, s & ~(1u << 14));
    }
  } else {
    const uint16_t r = read_reg(mod_no, 0x06);
    write_reg(mod_no, 0x06, r | 0x0700);
    v = static_cast<uint16_t>((r >> 8) & 7);
    // The bits have just been written back to the register, so they are passed on here; otherwise
    // service_armed_fifo could miss them and not see the first frame.
    if (data(mod_no).mode == 5 && p.running != 0) p.scan_clk_seen |= static_cast<int16_t>(v);
  }
  // Without a pixel clock bit 0 is dropped, so a reading of 7 is returned as 6.
  if (data(mod_no).pixel_clock == 0) v &= static_cast<uint16_t>(~1u);
  if (!evt || tpx_hardware != 0) p.scan_clk_state = v;
  *scan_state = static_cast<int16_t>(v);
  return kOk;
}

namespace {

// Restarts the rate counters of a TPX module: two pulses of the clear bits.
void restart_tpx_rates(int16_t m, uint16_t keep_mask) {
  // Both masks in use remove the two clear bits and bits 12 to 15, which would otherwise reset
  // status flags as in clear_status_flags. Bit 0x20 stays set after the last write.
  const uint16_t r = read_reg(m, kRegTimerCtl) & keep_mask;
  write_reg(m, kRegTimerCtl, r);
  write_reg(m, kRegTimerCtl, r | 0x10);
  write_reg(m, kRegTimerCtl, r);
  write_reg(m, kRegTimerCtl, r | 0x20);
}

}  // namespace

int16_t clear_rates(int16_t mod_no) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  TPXPriv& p = priv(mod_no);
  if (tpx_hardware != 0) {
    p.sim_rate_step = 5000;
    p.sync_rate = p.cfd_rate = p.tac_rate = p.adc_rate = 500000.0f;
    return kOk;
  }
  if (evt_module(mod_no)) {
    for (int t = 0; t < 2; ++t) {
      // Without a rate count time the counters of the TDC are left alone.
      if (!tdc_enabled(mod_no, t) || data(mod_no).rate_count_time == 0.0f) continue;
      const uint32_t c = evt_get(mod_no, t, kEvtControl);
      // Bit 5 is off while the configuration bit is set and is switched on again afterwards,
      // whatever it was before.
      evt_put(mod_no, t, kEvtControl, c & ~(1u << 5));
      evt_put(mod_no, t, kEvtCfg, evt_get(mod_no, t, kEvtCfg) | (1u << 22));
      evt_put(mod_no, t, kEvtControl, c | (1u << 5));
    }
    if (data(mod_no).mem_bank != 0) {
      // One pulse through the block of TDC 1 follows once both TDCs are set up, even if just TDC 2
      // is enabled.
      const uint32_t c = evt_get(mod_no, 0, kEvtControl);
      evt_put(mod_no, 0, kEvtControl, c | 2u);
      evt_put(mod_no, 0, kEvtControl, c & ~2u);
    }
    return kOk;
  }
  // On the 114 the narrower mask also zeroes bits 0 and 1, which select the input, so that the
  // next cycle of four starts with SYNC.
  restart_tpx_rates(mod_no, type_of(mod_no) == 114 ? 0x0FCC : 0x0FCF);
  p.sync_rate = p.cfd_rate = p.tac_rate = p.adc_rate = 0.0f;
  return kOk;
}

// Expands a count that the module delivers in compressed form, with steps of 1, 4, 16, 64 and 256
// that join without gaps. For example 300 becomes 255 + 4 x 45 = 435, and times 20 gives 8700. The
// largest input, 65535, gives 268436460, which still fits 32 bits.
uint32_t decode_rate_count(uint16_t v) {
  uint32_t n = v;
  if (v > 16383)
    n = 838911 + 256 * (static_cast<uint32_t>(v) - 16383);
  else if (v > 4095)
    n = 52479 + 64 * (static_cast<uint32_t>(v) - 4095);
  else if (v > 1023)
    n = 3327 + 16 * (static_cast<uint32_t>(v) - 1023);
  else if (v > 255)
    n = 255 + 4 * (static_cast<uint32_t>(v) - 255);
  return 20 * n;
}

namespace {

void simulate_rates(int16_t m) {
  TPXPriv& p = priv(m);
  p.sync_rate += static_cast<float>(p.sim_rate_step);
  // Each call moves the rate one step. A step past a limit is taken back and the direction
  // reversed. The lower limit counts only on the way down, so a rate that starts below it can
  // climb.
  if ((p.sync_rate > p.sim_sync_max) || (p.sync_rate < 100000.0f && p.sim_rate_step < 0)) {
    p.sync_rate -= static_cast<float>(p.sim_rate_step);
    p.sim_rate_step = static_cast<int16_t>(-p.sim_rate_step);
  }
  p.cfd_rate = 0.9f * p.sync_rate;
  p.tac_rate = 0.7f * p.sync_rate;
  if (p.evt_type == 121) {
    p.tac_rate = p.adc_rate = 0.0f;
  } else {
    p.tac_rate = qd::limf(p.tac_rate, 50000.0f, p.sim_tac_max);
    p.adc_rate = qd::limf(0.7f * p.tac_rate, 20000.0f, p.sim_adc_max);
  }
}

int16_t read_tpx_rates(int16_t m) {
  TPXPriv& p = priv(m);
  const uint16_t ctl = read_reg(m, kRegTimerCtl);
  // Bit 0x80 tells that the counting interval is complete.
  if ((ctl & 0x80) == 0) return kErrRatesNotReady;
  if (type_of(m) == 114) {
    // The 114 has one counter for four inputs, selected by bits 0 and 1. Each call stores the rate
    // of one input, so -30 comes back for the first three and kOk once input 3 is read.
    const int k = ctl & 3;
    constexpr std::array<float, 4> kScale = {16.0f, 2.0f, 1.0f, 1.0f};
    const float rate = static_cast<float>(decode_rate_count(read_reg(m, kRegTimerOut))) * kScale[k];
    std::array<float*, 4> dest = {&p.sync_rate, &p.cfd_rate, &p.tac_rate, &p.adc_rate};
    *dest[k] = rate;
    const int next = (k + 1) % 4;
    // The next input is selected before the restart, which keeps bits 0 and 1, so the new interval
    // counts the right input.
    write_reg(m, kRegTimerCtl, static_cast<uint16_t>((ctl & ~3) | next));
    restart_tpx_rates(m, 0x0FCF);
    if (next != 0) return kErrRatesNotReady;  // the cycle of four inputs is not complete
  } else {
    // Prepares the output register, which then delivers the four counts one after another, high
    // part first. These eight reads must not be reordered, and no other read of this register may
    // come between them.
    write_reg(m, kRegTimerCtl, ctl & 0x0FF0);
    std::array<uint32_t, 4> count{};
    for (uint32_t& c : count) {
      const uint32_t high = read_reg(m, kRegTimerOut) & 0xF;
      c = high << 16 | read_reg(m, kRegTimerOut);
    }
    // Counting times up to 0.5 s are scaled to one second: a CFD count of 1000 in 0.25 s gives 16
    // x 1000 / 0.25 = 64000. A time of 0 or above 0.5 s is treated as one second.
    const float t = data(m).rate_count_time;
    const float div = t > 0.0f && t <= 0.5f ? t : 1.0f;
    p.sync_rate = 256.0f * static_cast<float>(count[0]) / div;
    p.cfd_rate = 16.0f * static_cast<float>(count[1]) / div;
    p.tac_rate = 16.0f * static_cast<float>(count[2]) / div;
    p.adc_rate = 16.0f * static_cast<float>(count[3]) / div;
    restart_tpx_rates(m, 0x0FCF);
  }
  return kOk;
}

}  // namespace

int16_t read_rates(int16_t mod_no, rate_values* rates) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (rates == nullptr) return tpx_error = kErrArg2;
  TPXPriv& p = priv(mod_no);
  // The EVT-136 reports its rates per input through evt_read_rates.
  if (p.evt_type == 136) return tpx_error = kErrNotAvailable;
  if (tpx_hardware != 0) {
    const double now = qd::QDTimer();
    // A simulated 114 changes its rates at most once a second; calls in between return the last
    // values with kOk.
    const bool throttled = type_of(mod_no) == 114 && run_clocks.sim_rate_done[mod_no] &&
                           now - run_clocks.sim_rate_time[mod_no] < 1.0;
    if (!throttled) {
      simulate_rates(mod_no);
      run_clocks.sim_rate_done[mod_no] = true;
      run_clocks.sim_rate_time[mod_no] = now;
    }
  } else if (p.evt_type == 121) {
    p.sync_rate = static_cast<float>(evt_get(mod_no, 0, kEvtRateCounter));
    p.cfd_rate = static_cast<float>(evt_get(mod_no, 1, kEvtRateCounter));
    p.tac_rate = p.adc_rate = 0.0f;
  } else {
    if (const int16_t rc = read_tpx_rates(mod_no); rc != kOk) return rc;
  }
  // At very low rates the TAC can count more than the CFD, and the CFD rate is then raised to
  // match: 20 and 40 become 40 and 40.
  if (p.cfd_rate < p.tac_rate && p.tac_rate < 100.0f) p.cfd_rate = p.tac_rate;
  rates->sync_rate = p.sync_rate;
  rates->cfd_rate = p.cfd_rate;
  rates->tac_rate = p.tac_rate;
  rates->adc_rate = p.adc_rate;
  return kOk;
}

namespace {

// Channels of a dithering TDC of an EVT-136: eight single inputs without the add-on board, else
// input pairs; three of them in the library build, and in the program build four outside the
// hardware-histogram modes.
size_t dithered_channels(const TPXPriv& p) {
  if (p.evt_addon == 0) return 8;
  return kProgramBuild && p.evt_hist == 0 ? 4 : 3;
}

}  // namespace

int16_t evt_read_rates(int16_t mod_no, EVTRateValues* rates) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (priv(mod_no).evt_type != 136) return tpx_error = kErrNotAvailable;
  if (rates == nullptr) return tpx_error = kErrArg2;
  *rates = EVTRateValues{};
  // In simulation the caller gets all rates as 0.
  if (tpx_hardware != 0) return kOk;
  const TPXPriv& p = priv(mod_no);
  const uint16_t mode = data(mod_no).mode;
  const bool sync_flag = mode != 8 && mode != 9 && (evt_get(mod_no, 0, kEvtStatus) & (1u << 23)) != 0;
  for (int t = 0; t < 2; ++t) {
    if (!tdc_enabled(mod_no, t)) continue;
    // Bits 24 to 31 tell which input counters hold a value: input 3 is bit 27, with its counter at
    // 0xB0 + 12. Inputs without their bit stay 0.
    const uint32_t s = evt_get(mod_no, t, kEvtStatus);
    std::array<float, 8> c{};
    for (uint32_t i = 0; i < 8; ++i)
      if ((s & (1u << (24 + i))) != 0) c[i] = static_cast<float>(evt_get(mod_no, t, kEvtInputCounter0 + 4 * i));
    float total = 0.0f;
    // Result layout: 0 to 7 for TDC 1, 8 to 15 for TDC 2, 16 for SYNC, and 17 and 18 for the
    // totals of the two TDCs.
    const size_t base = static_cast<size_t>(8 * t);
    if ((data(mod_no).detector_type & tdc_bit(t)) != 0) {
      const size_t n = dithered_channels(p);
      if (n == 8) {
        for (size_t j = 0; j < 8; ++j) {
          rates->rate[base + j] = c[j];
          total += c[j];
        }
      } else {
        // channel j is the input pair 2j, 2j + 1: the even input, or the odd one when the even
        // one counted nothing; the pair 6, 7 carries SYNC
        for (size_t j = 0; j < n; ++j) {
          const float v = c[2 * j] != 0.0f ? c[2 * j] : c[2 * j + 1];
          rates->rate[base + j] = v;
          total += v;
        }
        // TDC 1 has priority for SYNC; TDC 2 supplies it only while the entry is still 0. SYNC is
        // not part of the total.
        if (sync_flag && (t == 0 || rates->rate[16] == 0.0f)) rates->rate[16] = c[6] != 0.0f ? c[6] : c[7];
      }
    } else {
      // Two counters: the first input, and the second, which is the SYNC input when one is seen.
      rates->rate[base] = c[0];
      total = c[0];
      // If TDC 1 has already delivered SYNC, the second input of TDC 2 is an ordinary channel and
      // counts towards the total.
      if (sync_flag && rates->rate[16] == 0.0f) {
        rates->rate[16] = c[1];
      } else {
        rates->rate[base + 1] = c[1];
        total += c[1];
      }
    }
    rates->rate[17 + static_cast<size_t>(t)] = total;
  }
  // The counter sees SYNC behind the frequency divider, so this restores the input rate. It comes
  // after the loop because the tests for 0 there work on the raw value.
  rates->rate[16] *= static_cast<float>(data(mod_no).sync_freq_div);
  return kOk;
}

namespace {

// Seconds of a run timed by the run clocks.
float sim_elapsed(int16_t m) { return static_cast<float>(run_elapsed(m)); }

// The histogram repeat-timer reading: the time collected, or -22.
int16_t histogram_elapsed(float total, float tick, int16_t cycles, int32_t count, float* time) {
  // `count` is the number of ticks still to run, negative for a failed reading and 0 for a timer
  // that has run out. With 10 s in total, a tick of 1 ms and count 4000, 6 s have been collected.
  if (count < 0) return kErrTimer;
  if (count == 0) {
    *time = total;
    return kOk;
  }
  const float t = total - remaining_time(total, cycles, tick, count);
  if (t < 0.0f) return kErrTimer;
  *time = t;
  return kOk;
}

}  // namespace

int16_t get_time_from_start(int16_t mod_no, float* time) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (time == nullptr) return tpx_error = kErrArg2;
  TPXPriv& p = priv(mod_no);
  if (tpx_hardware != 0) {
    *time = sim_elapsed(mod_no);
    return kOk;
  }
  // Tested before the module families because the timer registers do not describe a sequencer run.
  if (sequencer_timed(mod_no)) {
    *time = sequencer_elapsed(mod_no);
    return kOk;
  }
  const bool evt = evt_module(mod_no);
  if (evt) {
    // TDC 1 is the time reference whenever it is enabled, TDC 2 otherwise.
    const int t = (data(mod_no).mem_bank & 2) != 0 ? 0 : 1;
    // The counter holds the remaining time in units of 0.1 ms: with a collection time of 10 s, a
    // reading of 25000 means 7.5 s have passed. Without stop on time the run clocks are used
    // instead.
    if (p.running != 0) {
      *time = stop_on_time(mod_no)
                  ? data(mod_no).collect_time - 0.0001f * static_cast<float>(evt_get(mod_no, t, kEvtColTime))
                  : sim_elapsed(mod_no);
    } else if (p.paused != 0 && stop_on_time(mod_no)) {
      const uint32_t saved = t == 0 ? p.evt_time_at_pause_0 : p.evt_time_at_pause_1;
      *time = data(mod_no).collect_time - 0.0001f * static_cast<float>(saved);
    } else {
      *time = static_cast<float>(run_clocks.run_end[mod_no] - run_clocks.run_start[mod_no]);
    }
    return kOk;
  }
  if (p.fifo_type != 0) {
    *time = sim_elapsed(mod_no);
    return kOk;
  }
  // A histogram run is timed by the repeat timer, whose programmed time is time_ref_a.
  return histogram_elapsed(p.time_ref_a, p.timer_time_b, p.timer_count_b, test_timer(mod_no, 2), time);
}

int16_t get_break_time(int16_t mod_no, float* time) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (time == nullptr) return tpx_error = kErrArg2;
  TPXPriv& p = priv(mod_no);
  if (tpx_hardware != 0) {
    *time = sim_elapsed(mod_no);
    return kOk;
  }
  if (sequencer_timed(mod_no) || fifo_mode(mod_no)) {
    // The end times below are valid only after the run, so the caller has to wait until it is
    // over.
    if (p.running != 0) return kErrBusy;
    *time = fifo_mode(mod_no) ? static_cast<float>(run_clocks.run_end[mod_no] - run_clocks.run_start[mod_no])
                              : static_cast<float>(run_clocks.seq_stop[mod_no] - run_clocks.seq_start[mod_no]);
    return kOk;
  }
  const TPXdata& d = data(mod_no);
  // With a count of 0 passed, the result is the full programmed collection time while the run is
  // still going.
  if (p.running != 0)
    return histogram_elapsed(d.collect_time, p.timer_time_a, p.timer_count_a, 0, time);
  if (p.paused != 0 || p.timer_state_a != 0 || p.timer_state_b != 0) {
    const bool col_saved = p.col_saved_cycles != 0 || p.col_saved_count != 0;
    // The saved collection timer is used without dead time compensation, for times up to 1 s, or
    // after a pause noted in timer_state_a. Otherwise the saved repeat timer gives the time.
    if (col_saved && (d.dead_time_comp == 0 || d.collect_time <= 1.0f || p.timer_state_a != 0)) {
      // The saved cycle count is also put back into the live field, so this query changes the
      // timer state.
      p.timer_count_a = p.col_saved_cycles;
      return histogram_elapsed(d.collect_time, p.timer_time_a, p.timer_count_a, p.col_saved_count, time);
    }
    p.timer_count_b = p.rep_saved_cycles;
    return histogram_elapsed(p.time_ref_a, p.timer_time_b, p.timer_count_b, p.rep_saved_count, time);
  }
  return histogram_elapsed(p.time_ref_a, p.timer_time_b, p.timer_count_b, test_timer(mod_no, 2), time);
}

namespace {

// Remaining time of the collection timer of a running TPX module.
float collection_timer_remaining(int16_t m) {
  const TPXPriv& p = priv(m);
  int16_t cycles = p.timer_count_a;
  int32_t count = 0;
  // The flag says that the current cycle has run out. If more follow, the next one counts as full:
  // with 3 cycles of a 200 s time and a 5 ms tick, 2 x 81.915 = 163.83 s remain. In the last cycle
  // the count stays 0.
  if ((status(m) & 0x08) != 0) {
    if (cycles > 1) {
      --cycles;
      count = 0x3FFF;
    }
  } else {
    count = read_reg(m, kRegColTimer) & 0x3FFF;
    // A count of 0 without the expiry flag is taken as a cycle that has not begun counting, so it
    // stands for a whole period.
    if (count == 0) count = 0x3FFF;
  }
  if (count == 0) return 0.0f;
  return remaining_time(data(m).collect_time, cycles, p.timer_time_a, count);
}

}  // namespace

int16_t get_actual_coltime(int16_t mod_no, float* time) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (time == nullptr) return tpx_error = kErrArg2;
  TPXPriv& p = priv(mod_no);
  const TPXdata& d = data(mod_no);
  const bool evt = evt_module(mod_no);
  // A simulated histogram run has no collection timer: the caller keeps its own time.
  if (tpx_hardware != 0 && p.fifo_type == 0 && !(evt && p.evt_hist != 0)) return kOk;
  if (sequencer_timed(mod_no) && tpx_hardware == 0) {
    *time = sequencer_elapsed(mod_no);
    return kOk;
  }
  const bool hw = tpx_hardware == 0;
  if (hw && evt && stop_on_time(mod_no) && (p.running != 0 || p.paused != 0)) {
    const int t = (d.mem_bank & 2) != 0 ? 0 : 1;
    const uint32_t saved = t == 0 ? p.evt_time_at_pause_0 : p.evt_time_at_pause_1;
    // The live counter is read while the run goes on and the value saved at the pause otherwise.
    // The EVT-136 has its remaining time in a different register.
    const uint32_t left = p.running != 0 ? evt_get(mod_no, t, p.evt_type == 136 ? kEvtRemain136 : kEvtColTime) : saved;
    *time = qd::limf(0.0001f * static_cast<float>(left), 0.0f, d.collect_time);
    return kOk;
  }
  if (hw && !evt && p.fifo_type == 0) {
    *time = p.running != 0 ? collection_timer_remaining(mod_no) : 0.0f;
    return kOk;
  }
  if (hw && !evt && p.running != 0 && p.new_timers != 0) {
    *time = collection_timer_remaining(mod_no);
    return kOk;
  }
  // Here the run clocks take the place of a timer. The meaning depends on the setting: remaining
  // time with stop on time, elapsed time without it.
  const auto e = static_cast<float>(run_elapsed(mod_no));
  *time = stop_on_time(mod_no) ? qd::limf(d.collect_time - e, 0.0f, d.collect_time) : e;
  return kOk;
}

int16_t clear_status_flags(int16_t mod_no, uint16_t flags) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (evt_module(mod_no)) return tpx_error = kErrNotAvailable;
  TPXPriv& p = priv(mod_no);
  if (tpx_hardware != 0) {
    p.state_flags &= static_cast<uint16_t>(~flags);
    return kOk;
  }
  (void)status(mod_no);
  // On hardware only these four flags (0x0008, 0x0020, 0x0100 and 0x0200) can be cleared; others
  // are ignored. The simulation above clears whatever is asked for.
  if ((flags & 0x0328) != 0) {
    // Bits 12 to 15 are dropped from the value read, so that only the requested flags are cleared:
    // flags 0x0108 set 0x3000.
    uint16_t w = read_reg(mod_no, kRegTimerCtl) & 0x0FFF;
    if ((flags & 0x0008) != 0) w |= 0x1000;
    if ((flags & 0x0100) != 0) w |= 0x2000;
    if ((flags & 0x0020) != 0) w |= 0x4000;
    if ((flags & 0x0200) != 0) w |= 0x8000;
    write_reg(mod_no, kRegTimerCtl, w);
  }
  (void)status(mod_no);
  return kOk;
}

}  // namespace tpx
