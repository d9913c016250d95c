// The library spine: the module table, the library-wide state, the private record of each
// module, library load and unload, TPX_init and the module information calls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tpxlib/build_variant.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"

namespace tpx {

inline constexpr int kMaxModules = 8;
inline constexpr int16_t kNoModule = -1;
inline constexpr size_t kTransferBufBytes = 8198;

// Module-type codes the library knows (TPX modules, then the EVT modules 121 and 136).
inline constexpr std::array<int16_t, 13> kModuleTypes = {112, 113, 114, 116, 118, 121, 136,
                                                         164, 166, 172, 174, 184, 194};
bool is_module_type(int32_t code);

// The private record of one module: register layout, properties, memory geometry and the
// measurement, timer, FIFO and simulation state. Allocated zero-filled with the module's
// TPXdata and freed with it.
struct TPXPriv {
  std::array<int32_t, 4> adjust_words{};  // adjust values: four words widened
  int32_t adjust_last_word = 0;
  std::array<float, 9> adjust_floats{};
  float tac_gain_factor = 0;
  int32_t mem_size = 0;  // histogram memory in 16-bit words
  int32_t max_block_no = 0, max_page = 0, blocks_per_frame = 0, frames_per_page = 0,
          page_shift = 0, block_length = 0;
  int16_t sim_rate_step = 0;
  int16_t running = 0, paused = 0, timer_state_a = 0, timer_state_b = 0;
  int16_t seq_enabled = 0;
  int16_t wide_cfd = 0;
  float repeat_factor = 0;
  float sim_sync_max = 0, sim_tac_max = 0, sim_adc_max = 0;
  float cfd_rate = 0, tac_rate = 0, adc_rate = 0, sync_rate = 0;
  float zc_range = 0, thr_low = 0, thr_high = 0, min_col_time = 0;
  float time_ref_a = 0;
  float gap_time = 0;
  int32_t evt_bins_per_chan = 0;
  int16_t port1_offset = 0, port2_offset = 0;
  int16_t restart_reg = 0, stop_reg = 0, memcfg_reg = 0, ctrl_reg = 0;
  uint64_t reg_base = 0;
  int16_t has_segments = 0;
  int16_t fifo_type = 0;
  int16_t mem_units = 0;
  int16_t has_sequencer = 0, low_adc_ok = 0, serial_dac = 0, mapped_write = 0, dma_capable = 0,
          ext_routing = 0, large_mem = 0, new_timers = 0;
  int16_t sim_photons = 0, sim_photon_limit = 0;
  int16_t col_word = 0, disp_word = 0, rep_word = 0, pix_word = 0;
  int16_t rep_saved_cycles = 0, rep_saved_count = 0, col_saved_cycles = 0, col_saved_count = 0;
  int16_t routing_bits = 0;
  int16_t scan_bits_x = 0, scan_bits_y = 0, scan_rout_bits_x = 0, scan_rout_bits_y = 0,
          img_bits_x = 0, img_bits_y = 0, img_rout_bits_x = 0, img_rout_bits_y = 0;
  int32_t timer_load_a = 0;
  int32_t disp_count = 0;
  int32_t timer_load_b = 0;
  int16_t timer_count_a = 0, timer_count_b = 0;
  int16_t disp_cycles = 0, pix_cycles = 0;
  int16_t rout_shift = 0, rout_mask = 0;
  int16_t seq_state = 0;
  int16_t saved_dtc = 0;
  int32_t repeat_count = 0;
  float timer_time_a = 0, timer_time_b = 0;
  uint32_t serial_word0 = 0, serial_word1 = 0;
  void* mem_ptr = nullptr;
  int16_t scan_clk_ok = 0;
  uint32_t fifo_read_pos = 0;
  uint64_t mem_bus_addr = 0;
  int32_t current_page = 0;
  uint16_t fill_value = 0;
  uint16_t state_flags = 0, scan_clk_state = 0;
  uint32_t fifo_last_write = 0, fifo_prev_read = 0;
  uint32_t fifo_size = 0;
  uint32_t fifo_last_write2 = 0, fifo_read_pos2 = 0, fifo_prev_read2 = 0;
  std::array<int16_t, 2> start_offset_valid{};
  std::array<uint32_t, 2> start_offset{};
  int16_t timer_mode = 0;
  uint32_t stop_value = 0;
  int16_t marker_flag = 0;
  int16_t scan_flag = 0;
  uint32_t fifo_stop_pos = 0, fifo_stop_pos2 = 0, fifo_read_at_stop = 0, fifo_read_at_stop2 = 0;
  int16_t scan_clk_seen = 0;
  void* mem_ptr2 = nullptr;
  int16_t fam_116 = 0;
  int16_t evt_addon = 0;
  int16_t evt_hist = 0;
  uint32_t evt_time_at_pause_0 = 0, evt_time_at_pause_1 = 0;
  int16_t evt_type = 0;  // 121 or 136 on EVT modules, else 0
  int16_t evt_addon_state = 0;
  uint8_t addon_ctrl = 0;
  uint32_t evt_fill_value = 0;
};

// What the programs force from their command lines before TPX_init.
struct ForceRecord {
  int16_t forced_type = 0;   // 0 = none
  int16_t evt_variant = 0;   // simulated EVT firmware variant 0..15
  int16_t sim_count = 0;     // simulated modules wanted, 0 = not set
  int16_t hard_count = 0;    // hardware modules wanted, 0 = not set
  int16_t skip_count = -1;   // -1 = none
  int16_t det_type_std = -1;
  int16_t det_type_img = -1;
  int16_t raw_read = 0;
};

using ModTable = std::array<TPXModInfo, kMaxModules>;

// The last error of the library. Threads that each read their own photon stream set it at
// the same time, so it is atomic; relaxed, since it orders nothing else and is set once per
// photon read.
class LastError {
 public:
  operator int16_t() const { return v_.load(std::memory_order_relaxed); }
  int16_t operator=(int16_t e) {
    v_.store(e, std::memory_order_relaxed);
    return e;
  }

 private:
  std::atomic<int16_t> v_{0};
};

// Library-wide state, one instance per process. Callers drive the modules from one thread at a
// time; only the photon-stream table is guarded, so that each thread may read its own streams.
extern ModTable tpx_mod;            // the module table
extern ModTable orig_tpx_mod;       // the table as found; TPX_init starts from it
extern ModTable orig_hard_tpx_mod;  // the table found in hardware, for leaving simulation
extern std::array<std::unique_ptr<TPXdata>, kMaxModules> tpxdata;  // null: no record
extern std::array<std::unique_ptr<TPXPriv>, kMaxModules> tpx_priv;
extern TPXdata tpx_data1;  // the defaults read by TPX_init
extern std::array<int16_t, kMaxModules> used_tpx;  // 1 = active in this process
extern std::array<int32_t, kMaxModules> cardNum;
extern std::array<int16_t, kMaxModules> FPGA_ver;
extern std::array<int32_t, kMaxModules> mod_hver, add_on_hver;
extern std::array<std::string, kMaxModules> module_serial;  // at most 15 characters each
extern int16_t tpx_hardware;  // 0 = hardware, else the simulated module type
extern LastError tpx_error;   // the last error
extern int32_t lib_initialised;
extern int32_t init_called;
extern int16_t active_modules;
extern uint32_t modules_found;
extern uint32_t hard_modules_found;

// Runs `f` for a C entry point: an exception (an allocation failure, the only one the library
// raises) becomes the error id kErrAlloc in `tpx_error` and the result, so nothing unwinds into a
// C caller.
template <typename F>
int16_t guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return tpx_error = kErrAlloc;
  }
}
extern std::array<int32_t, kMaxModules> bus_list;
extern int32_t bus_count;
extern int16_t pci_bus_no;
extern std::string ini_path;
extern std::string ini_dir;
extern int32_t platform;
extern int16_t eep_delay_count;
extern int32_t plx_open_options;
extern int32_t SleepDMApossible;
extern int16_t master_clk_m_no, master_clk_disabled;
extern std::array<std::vector<uint8_t>, kMaxModules> string_transfer_buf;  // empty: none
extern ForceRecord force;

// Library load: resets the state and runs the module discovery. Called by the shared
// library's constructor, and by tests after they have set up the simulated environment.
void library_attach();
// Library unload: releases the modules still held.
void library_detach();
// The load-time state of the library (no discovery).
void init_library_state();
// Releases in-use marks and bridges of the modules held; every entry's init becomes -1.
void tpx_cleanup();

// -32 (kept in tpx_error) for a number outside 0..7, -33 for a module not active here, else 0.
[[nodiscard]] int16_t check_module(int16_t mod_no);

// Reads the parameter file at `config_file` and initialises the wanted modules. 0 or the
// result of the last module initialisation; -31 none tried; -1 / -2 parameter-file errors.
[[nodiscard]] int16_t init(const char* config_file);
[[nodiscard]] int16_t get_init_status(int16_t mod_no);
[[nodiscard]] int16_t get_module_info(int16_t mod_no, TPXModInfo* info);
[[nodiscard]] int16_t test_id(int16_t mod_no);
[[nodiscard]] int16_t get_mode();
// `version` may be null for active modules.
[[nodiscard]] int16_t get_version(int16_t mod_no, uint16_t* version);
int16_t close();

}  // namespace tpx

// Unexported functions that the programs linking the library call by these names: C linkage in
// the program build, kept out of the shared library's exports (no TPX_API) in both builds.
#if TPX_PROGRAM_BUILD
extern "C" {
#endif
// Hardware and add-on versions kept from discovery (low 16 bits); either pointer may be null.
// 0, -32 for a number outside 0..7, -33 for an empty table entry.
[[nodiscard]] int16_t TPX_get_hard_version(int16_t mod_no, int16_t* mod_hver_out,
                                           int16_t* add_on_hver_out);
// Sets the force record for the next TPX_init; returns the address of its raw_read field.
int16_t* TPX_force_mode(int16_t what, int16_t type_and_variant, int16_t count, int16_t skip,
                        int16_t raw);
#if TPX_PROGRAM_BUILD
// A parameter as an unsigned 32-bit word, for words such as CHAN_SPEC_NO whose bits at 2^24
// and above the float interface cannot carry exactly. Integer fields read as their bit pattern,
// float fields truncated (negative ones wrap); a word written goes through the same rules and
// hardware writes as TPX_set_parameter, with the exact word where the rules take one (mod_no -1:
// every active module). Results as TPX_get_parameter/TPX_set_parameter; `value` must not be null.
[[nodiscard]] int16_t TPX_get_word_parameter(int16_t mod_no, int16_t par_id, uint32_t* value);
int16_t TPX_set_word_parameter(int16_t mod_no, int16_t par_id, uint32_t value);
}
#endif
