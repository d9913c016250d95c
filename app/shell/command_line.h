// The command line of the acquisition program: the settings system initialisation reads (the
// simulated or hardware module type to force, the module count and numbering, the raw-data
// flag), and the parser that turns the arguments into a plain record which start-up applies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
extern int mt_warning;           // -qd: the photon-stream conversion warns of macro-time faults
extern int create_dt;            // -dt: the FIFO-file conversion writes inter-photon times
extern int server;               // the program's link server is registered (always 1)

// None of the settings given.
void command_line_reset();

// Everything the command line can set, with the values it starts from. Paths end in '/' where
// they name a directory, and keep their case.
struct CommandLine {
  int16_t hard_switch = 0;
  int16_t sim_switch = 0;
  int16_t sim_mver_switch = 0;
  int16_t sim_mod_no = -1;
  int16_t first_mod_no = 0;
  int qd_flag = 0;
  int mt_warning = 0;
  int16_t overwrite_default_set = 0;
  int create_dt = 0;
  int16_t log_fifo = 0;
  int16_t phot_from_file = 0;
  int16_t run_hist = 0;
  int16_t raw_switch = 0;
  int32_t tau_bin = 3;
  int xsvf_debug_level = 0;
  int force_start = 0;       // also: Ctrl+S is queued for the main window
  int cmd_load_file = 0;     // 1: client_fname is loaded once the main window runs
  int server = 1;
  int show_info = 1;         // 0 after -info: no information panel at start
  int reg = 0;               // -reg: registration rewrites every registry value
  int setup_from_command_line = 0;  // a .set file named: graph window 1 follows its setup
  int last_slot = 0;         // the slot of the last -l switch
  std::string data_dir;      // the file dialogs' directory
  std::string config_path;   // the module library's INI file
  std::string auto_set_file; // the setup loaded at start; empty: the default
  std::string setup_name;
  std::string setup_file_name;
  std::string data_file_name;
  std::string client_fname;
  std::array<std::string, 8> phot_fname, log_fname;
  std::vector<std::string> missing_files;  // -l files that do not exist: left out
};

// Reads argv[1..argc-1] from left to right over `start` and returns the result. Arguments
// that do not begin with '-' are skipped unless a switch takes them as its value; unknown
// switches are ignored. Only switch names and file extensions compare without regard to case.
CommandLine parse_command_line(int argc, const char* const* argv, const CommandLine& start);

// Copies the switches' settings into the program's globals (the paths stay with start-up).
void apply_command_line(const CommandLine& cl);

}  // namespace tpxm
