// Register-level control of one module: 16-bit TPX registers at the register base, the EVT TDC
// register blocks in the mapped window, timers, DACs and serial shift words, TAC, dither,
// divider and latch settings, port defaults, the hardware memory fill and the EVT defaults.
// The primitives report no bus failures and do not test the mode: callers skip them in
// simulation unless a function says otherwise.
#pragma once

#include <cstdint>

#include "common/pci_bridge.h"

namespace tpx {

// The opened bridge of a module (0: none) and the address space of its EVT window.
[[nodiscard]] qd::PlxHandle module_handle(int16_t mod_no);
void set_module_handle(int16_t mod_no, qd::PlxHandle h);
inline constexpr uint32_t kEvtWindowSpace = 2;

// A TPX register: 16 bits at byte `offset` from the module's register base.
[[nodiscard]] uint16_t read_reg(int16_t mod_no, uint32_t offset);
void write_reg(int16_t mod_no, uint32_t offset, uint16_t value);
// An EVT TDC register: `ctrl` selects the control registers (from byte 0x80 of the block).
[[nodiscard]] uint32_t read_evt_reg(int16_t mod_no, int tdc, bool ctrl, uint32_t reg_no);
void write_evt_reg(int16_t mod_no, int tdc, bool ctrl, uint32_t reg_no, uint32_t value);
// A 32-bit word at byte `offset` of an EVT module's window.
[[nodiscard]] uint32_t read_evt_window(int16_t mod_no, uint32_t offset);
void write_evt_window(int16_t mod_no, uint32_t offset, uint32_t value);
// The address space of a TPX module's memory window (1 on the TPX-112 and TPX-114, else 3),
// and a 32-bit word at byte `offset` in it (16-bit memory words lie at twice their address).
[[nodiscard]] uint32_t mem_window_space(int16_t mod_no);
[[nodiscard]] uint32_t read_mem_window(int16_t mod_no, uint64_t offset);
inline constexpr uint32_t evt_block(int tdc) {
  return 0x2000000u + static_cast<uint32_t>(tdc) * 0x4000000u;
}

// Counters and timers. Timer numbers: 29 collection, 30 repeat (any other acts as 29).
void init_all_counters(int16_t mod_no);
void set_counter(int16_t mod_no, int16_t counter, uint16_t word);
// Turns `seconds` into a timer word and a number of timer runs; returns the time really set.
float calc_time(float seconds, int16_t* runs, uint16_t* word);
// which 1 collection, 2 repeat: the remaining count, 0 when the last run has expired, -1 for
// another timer number or a timer error flag.
[[nodiscard]] int32_t test_timer(int16_t mod_no, int16_t which);

// DACs and shift words.
void set_dac(int16_t mod_no, uint16_t address, uint8_t value);
void send_bit(uint64_t reg06_port, int bit);
void send_serial_value(int16_t mod_no);
void set_evt_dac(int16_t mod_no, uint16_t address, uint8_t value);
void set_evt_ctrl_bits(int16_t mod_no, uint8_t bits);
void send_evt_bit(int16_t mod_no, int bit);
void send_evt_serial_value(int16_t mod_no);

// TAC, divider and port settings.
void set_freq_divider(int16_t mod_no, int16_t divider);
void set_tac_range(int16_t mod_no, int16_t code, int16_t fine);
void set_tac_gain(int16_t mod_no, int16_t gain);
void set_tac_offset(int16_t mod_no, int16_t value);
void set_xy_gain(int16_t mod_no, int16_t gain);
void set_dither(int16_t mod_no, int16_t range);
void set_extern_latch_delay(int16_t mod_no, int16_t delay);
void set_count_incr(int16_t mod_no, int16_t increment);
void enable_overflow(int16_t mod_no, int16_t on);
void enable_stopt(int16_t mod_no, int16_t on);
void init_ports(int16_t mod_no);

// The defaults of EVT TDC `tdc` (0 or 1); in simulation only the parameter record changes.
void init_evt(int16_t mod_no, int tdc);

// Fills the histogram memory in hardware `count` times (once when `single`): 0, or -25 when a
// fill cycle has not ended after 2.5 s. Register 0x10 is restored in every case.
[[nodiscard]] int16_t hard_fill(int16_t mod_no, int16_t single, uint32_t count);
void start_hard_fill(int16_t mod_no, int16_t single);

// Service operations for the programs that link the library (not exported): -32 / -33 (kept
// in tpx_error) for a bad or inactive module; outputs may be null.
[[nodiscard]] int16_t TPX_read_reg(int16_t mod_no, int16_t offset, int16_t* value);
[[nodiscard]] int16_t TPX_write_reg(int16_t mod_no, int16_t offset, int16_t value);
// Data registers are read only while RATE_COUNT_TIME is 0 and no measurement runs, else -24.
[[nodiscard]] int16_t TPX_read_evt_reg(int16_t mod_no, int16_t tdc, int16_t ctrl, int16_t reg_no,
                                       uint32_t* value);
[[nodiscard]] int16_t TPX_write_evt_reg(int16_t mod_no, int16_t tdc, int16_t ctrl, int16_t reg_no,
                                        uint32_t value);
[[nodiscard]] int16_t TPX_get_col_timer_count(int16_t mod_no, int16_t* count);

}  // namespace tpx
