// The command-line settings of the acquisition program that system initialisation reads: the
// simulated or hardware module type to force, the module count and numbering, the raw-data flag.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tpxm {

extern int16_t sim_switch;       // module type to simulate, 0 = none
extern int16_t sim_mver_switch;  // EVT firmware variant of the simulation (0..15)
extern int16_t hard_switch;      // module type to look for in hardware, 0 = none
extern int16_t sim_mod_no;       // module count 1..4; any other value: not given
extern int16_t first_mod_no;     // first module number to use
extern int16_t raw_switch;       // 1: photon streams keep the raw data
extern int16_t log_fifo;         // non-zero: the FIFO read-out and the analysis keep logs
extern int16_t phot_from_file;   // 1: a recorded run is replayed instead of reading modules
// One bit per histogram kind (0x02 FCS): the kind calculates during a replay without waiting
// for its record of the calculation log.
extern int16_t run_hist;
extern int16_t overwrite_default_set;  // service switch: predefined setups may be overwritten
extern int force_start;          // the next start was asked on the command line: no questions
// Per module index 0..7: the recorded photon file and function log to replay; empty: none.
extern std::array<std::string, 8> phot_fname, log_fname;

// None of the settings given.
void command_line_reset();

}  // namespace tpxm
