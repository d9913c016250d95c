// The scan-controller library: its state with the module table, the records of a module, the
// init status and error codes with their texts, and the queries that only read the state. Up to
// four RSX-360 galvo scan-controller cards, each with an optional CFX confocal box.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/pci_bridge.h"
#include "platform/lvstr/lvstr.h"

namespace tpxm {

inline constexpr int kRsxModules = 4;
// Library modes: the hardware, or the simulation under the model code of the card.
inline constexpr int16_t kRsxHardware = 0;
inline constexpr int16_t kRsxSimulation = 360;
inline constexpr int16_t kRsxModuleType = 360;   // a found or simulated card
inline constexpr int16_t kRsxNone = -1;           // no card: type, bus and slot
// The card's bridge ids.
inline constexpr uint32_t kRsxVendor = 0x11E3;
inline constexpr uint32_t kRsxDevice = 0x001B;
inline constexpr uint32_t kRsxSubsystem = 0x121111E3;

// Init status of a module.
inline constexpr int16_t kRsxInitDone = 0;
inline constexpr int16_t kRsxInitNot = -1;
inline constexpr int16_t kRsxInitChecksum = -2;
inline constexpr int16_t kRsxInitTestFailed = -4;
inline constexpr int16_t kRsxInitOpenFailed = -5;
inline constexpr int16_t kRsxInitInUse = -6;

// Error codes; RSX_get_error_string gives their texts.
inline constexpr int16_t kRsxErrMemory = -3;
inline constexpr int16_t kRsxErrNoActive = -5;
inline constexpr int16_t kRsxErrModNo = -6;
inline constexpr int16_t kRsxErrNotInit = -7;
inline constexpr int16_t kRsxErrNotActive = -8;
inline constexpr int16_t kRsxErrInUse = -9;
inline constexpr int16_t kRsxErrEepRead = -10;
inline constexpr int16_t kRsxErrEepWrite = -11;
inline constexpr int16_t kRsxErrEepChecksum = -12;
inline constexpr int16_t kRsxErrEepDenied = -13;
inline constexpr int16_t kRsxErrParId = -14;
inline constexpr int16_t kRsxErrParValue = -15;
inline constexpr int16_t kRsxErrDriver = -16;
inline constexpr int16_t kRsxErrTest = -17;
inline constexpr int16_t kRsxErrStart = -18;
inline constexpr int16_t kRsxErrStop = -19;
inline constexpr int16_t kRsxErrCfxRead = -21;
inline constexpr int16_t kRsxErrCfxWrite = -22;
inline constexpr int16_t kRsxErrCfxChecksum = -23;
inline constexpr int16_t kRsxErrCfxNotActive = -24;
// The result of RSX_get_error_string for an id outside the table.
inline constexpr int16_t kRsxErrIdOutOfRange = 25;

#pragma pack(push, 2)
// Module information, copied whole to callers.
struct RSXModInfo {
  int16_t module_type;   // kRsxModuleType, or kRsxNone
  int16_t bus_number;    // PCI bus, -1 none
  int16_t slot_number;   // PCI slot; in simulation the module number + 10; -1 none
  int16_t in_use;        // 1 taken by this process, -1 by another process, 0 free
  int16_t init;          // init status
  uint16_t base_adr;     // low 16 bits of the register base; 0 while the card is not open
  char serial_no[16];    // NUL-terminated at the latest in the last byte
};

// The parameter record of one module, in the order of its INI keys and parameter ids.
struct RSXdata {
  int16_t active;
  int16_t frame_size;
  int16_t lasers_active;
  uint16_t multiplex;
  int16_t limit_scan;
  uint16_t frame_counter;
  uint16_t scan_polar;
  int16_t scan_type;
  float line_time;
  int16_t scan_rate;
  float zoom_factor;
  float offset_x;
  float offset_y;
  float park_offs_x;
  float park_offs_y;
  int16_t park_center;
  float l1_power;
  float l2_power;
};

// The adjust values of one module, copied whole to and from callers.
struct RSX_Adjust_Para {
  double min_line_time_z1;
  double min_line_time_zmax;
  double max_line_time;
  double flyback_time_z1;
  double flyback_time_zmax;
  double phase_exponent;
  uint16_t phase_delay;
  uint16_t dac_step;
  int16_t frame_flyback_lines;
  int16_t max_zoom;
};

// Scan timing and curve state of one module, copied whole to callers.
struct RSXScanInfo {
  int16_t curve_valid;        // 1 after the curves were prepared
  int16_t spare1;
  uint16_t pixels_per_line;
  int16_t spare2;
  uint16_t lines_per_frame;
  double pixel_time;          // seconds
  double line_period;         // seconds per line with the flyback
  double flyback_time;        // seconds of the X flyback; before a preparation its target
  double frame_time;
  double frame_flyback_time;
  double point_time;          // seconds per curve point
  uint16_t points_per_pixel;
  int16_t info_word;
  int16_t phase_shift;        // curve points
};

// The two control bytes of a confocal box.
struct CFXdata {
  uint8_t ctrl0;
  uint8_t ctrl1;
};
#pragma pack(pop)
static_assert(sizeof(RSXModInfo) == 28 && offsetof(RSXModInfo, serial_no) == 12);
static_assert(sizeof(RSXdata) == 52 && offsetof(RSXdata, line_time) == 16 &&
              offsetof(RSXdata, park_center) == 42 && offsetof(RSXdata, l2_power) == 48);
static_assert(sizeof(RSX_Adjust_Para) == 56 && offsetof(RSX_Adjust_Para, phase_delay) == 48);
static_assert(sizeof(RSXScanInfo) == 64 && offsetof(RSXScanInfo, pixel_time) == 10 &&
              offsetof(RSXScanInfo, points_per_pixel) == 58);

// Module information for callers with counted strings: the serial number in a handle.
struct RSX_LV_ModInfo {
  int16_t module_type;
  int16_t bus_number;
  int16_t slot_number;
  int16_t in_use;
  int32_t init;
  uint16_t base_adr;
  plat::lvstr::LStrHandle serial_no;
};

// The private record of one module, never copied out.
struct RSXPriv {
  int16_t bus_index = -1;
  int16_t active = 0;             // copy of the ACTIVE value
  qd::PlxHandle device = 0;       // the opened card, 0 while closed
  int32_t driver = -1;            // the kernel driver handle, -1 none
  uint64_t curve_mem = 0;         // the mapped curve memory in this process
  uint64_t curve_mem_bus = 0;     // the card's memory as the driver sees it
  int16_t sim_scanning = 0;
  uint16_t scan_state = 0;
  double point_time = 0.0;
  double min_line_time = 0.0;     // at the current zoom
  uint16_t x_center = 0, x_first = 0, y_center = 0, y_first = 0;   // DAC codes of the curves
  int16_t cfx_status = 0;
  int16_t cfx_last_status = 0;
  uint64_t reg_base = 0;          // the card's register (I/O) base
};

// The library state: one per process, every array one entry per module number.
struct RsxLibrary {
  int16_t rsx_hardware = kRsxHardware;
  int16_t rsx_forced_mode = 0;
  int32_t rsx_first_init_done = 0;
  std::array<RSXModInfo, kRsxModules> rsx_mod{};
  std::array<RSXModInfo, kRsxModules> orig_rsx_mod{};
  std::array<RSXdata, kRsxModules> rsx{};
  std::array<RSXdata, kRsxModules> rsx_orig{};
  std::array<CFXdata, kRsxModules> cfx{};
  std::array<CFXdata, kRsxModules> cfx_orig{};
  std::array<CFXdata, kRsxModules> cfx_adj{};   // as stored in the box EEPROM
  std::array<RSXScanInfo, kRsxModules> sc_info{};
  std::array<RSX_Adjust_Para, kRsxModules> rsx_adj{};
  std::array<RSXPriv, kRsxModules> rsx_priv{};
  std::array<RSXPriv, kRsxModules> rsx_priv_orig{};
  RSXdata* rsx_data = nullptr;        // the current module's records
  RSXPriv* rsx_priv_data = nullptr;
  std::array<int32_t, kRsxModules> RSXcardNum{};   // scan index of the module's card, -1 none
  uint32_t no_of_modules = 0;
  int32_t rsx_active_count = 0;
  std::array<uint16_t, kRsxModules> rsx_version{};
  int16_t rsx_err = 0;
  char rsx_err_string[256] = {};
  std::array<uint8_t, 512> eep_buffer{};       // the card EEPROM image
  // the box EEPROM image of each module, so that a partial save seals the module's own texts
  std::array<std::array<uint8_t, 512>, kRsxModules> cfx_eep_buffer{};
  int16_t rsx_eep_delay_count = 1;             // register reads per bus delay
  int32_t rsx_platform = 0;
  int32_t orig_hWD = -1;
};
extern RsxLibrary rsx_lib;

// Back to the state after load: no card, not initialised, hardware mode, nothing open.
void rsx_library_reset();

// Keeps `code` as the last error and returns it.
int16_t rsx_fail(int16_t code);

// The module number check every per-module function starts with: 0; -6 outside 0..3; with
// `need_active`, -8 for a module that is not active. A failure is kept in rsx_err.
int16_t rsx_check_module(int16_t mod_no, bool need_active);

// The module's `active` field (1/0), or -6.
int16_t RSX_test_if_active(int16_t mod_no);
// Stores the module's init status where the pointer is not null: 0, or -6.
int16_t RSX_get_init_status(int16_t mod_no, int16_t* init_status);
// Copies the module information: 0, -6, or -15 for a null record.
int16_t RSX_get_module_info(int16_t mod_no, RSXModInfo* info);
// As RSX_get_module_info with the serial number written into the record's handle: the copy's
// result (0, or the counted-string layer's memory error), -6, or -15 for a null record.
int16_t RSX_LV_get_module_info(int16_t mod_no, RSX_LV_ModInfo* info);
// The library mode: kRsxHardware or kRsxSimulation.
int16_t RSX_get_mode();
// The text of an error id, cut to max_length - 1 characters and a NUL (nothing copied for a
// null dest or a max_length of 0 or below): 0, or 25 for an id outside the table.
int16_t RSX_get_error_string(int16_t error_id, char* dest, int16_t max_length);

}  // namespace tpxm
