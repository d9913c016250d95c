// The hardware self-test of a module: register, memory, timer, EVT transfer and speed parts,
// run once inside the library at initialisation or cyclically by the module test program
// through the shared control variables below.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tpx {

inline constexpr int16_t kErrHardwareTest = -12;   // "TPX hardware test error"

// Shared control variables (the module test program sets and reads them).
extern int16_t standalone;       // 1 when the module test program drives the test
extern int16_t no_of_parts;      // parts run by test_hardware (3 inside the library)
extern int16_t break_on_error;   // stop at the first error and remember the position
extern int16_t test_exit;        // set by the test program to break off
extern int16_t mem_access;       // 0 string transfers, 1 mapped window, 2 DMA
extern int16_t io_only;          // forces mem_access 0
extern int16_t mod_type;         // module type under test
extern std::string message;      // text of the last error or speed result
extern const char* m_name_txt;   // module name shown in the speed results; null inside
extern std::string config_path;  // parameter file for TPX_init in standalone use
extern std::vector<uint8_t> string_buf;   // transfer buffer of the memory and speed tests
extern int16_t reg_count, pat_count;      // resume position: register row, pattern
extern int32_t bank_count, curve_count, adr_count;   // resume position of the memory tests
extern int16_t tim_count;        // step of the timer check, 0..3
extern int16_t t_end;            // 1 once the timer test has run all its settings
extern int16_t was_err;          // 1 while a memory test resumes after an error
extern int32_t test_count;       // seed of the random patterns

// EVT transfer test settings of the test program.
extern int16_t evt_action, evt_access_type;
extern uint32_t evt_start_adr, evt_count, first_val, second_val;
extern std::vector<uint32_t> evt_rbuffer, evt_wbuffer;

// Hooks the test program fills (null inside the library): processing of pending user-interface
// events, and the display of `message` after each line of the speed test.
extern void (*ui_events_hook)();
extern void (*display_hook)();

// Runs parts 0 .. no_of_parts - 1 (run_parts 0: none). 0; -12 when a part failed; in
// standalone use the errors of TPX_init and TPX_test_id.
[[nodiscard]] int16_t test_hardware(int16_t mod_no, int16_t run_parts, int16_t standalone_use);
// One part (0 register, 1 memory, 2 timer or EVT transfer, 3 speed): 0 passed.
[[nodiscard]] int16_t execute_test_part(int16_t mod_no, int16_t part);

// The parts: 0 passed, non-zero failed.
[[nodiscard]] int16_t regtest(int16_t mod_no);
[[nodiscard]] int16_t timtest(int16_t mod_no);
// The memory test (standalone use only: patterns, then random words; with break_on_error a
// mismatch stops it and the next run resumes behind it) and the transfer speed test.
[[nodiscard]] int16_t memtest(int16_t mod_no);
[[nodiscard]] int16_t speedtest(int16_t mod_no);
// Reads (evt_action 0), writes (1) or writes and compares (2) evt_count words at evt_start_adr
// of an EVT module's window, word by word (evt_access_type 0 and 1) or by DMA (2). With
// break_on_error a mismatch stops the test and the next run resumes behind it.
[[nodiscard]] int16_t evt_transfer_test(int16_t mod_no);
// Prepares the EVT transfer buffers for the settings above.
void init_evt_test(int16_t mod_no);

// One row of a register test table: offset, 1 for a 16-bit register, the bits that must read
// back.
struct RegRow {
  uint16_t offset;
  uint16_t wide;
  uint16_t mask;
};
// The table of a module type (empty for EVT and unknown types).
[[nodiscard]] std::vector<RegRow> register_table(int16_t type);
// The 36 register patterns.
extern const std::array<uint16_t, 36> rpattern;

}  // namespace tpx
