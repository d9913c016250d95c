// Discovery of the TPX and EVT modules on the PCI buses, their numbering by bus and serial
// number, the configuration check of the loader, and the in-use bit of each module.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tpx {

// The maker's own PCI subsystem vendor id of the later module families.
inline constexpr uint16_t kOwnSubsystemVendor = 0x5144;

// One searched module family: the bridge's vendor and device id, the subsystem word and the
// module type it stands for. Family k owns the candidate slots 8k..8k+7.
struct ModuleFamily {
  uint16_t vendor;
  uint16_t device;
  uint16_t sub_id;
  uint16_t sub_vendor;
  int16_t type;
  constexpr uint32_t subsystem_word() const { return uint32_t(sub_id) << 16 | sub_vendor; }
};
inline constexpr int kFamilyCount = 11;
inline constexpr int kCardsPerFamily = 8;
extern const std::array<ModuleFamily, kFamilyCount> kFamilies;
// The family that searches for `type` (164/166 share one, so do 172/174); -1 for none.
[[nodiscard]] int family_of_type(int16_t type);

// Fills the module table and its two copies from the modules on the buses (the force record
// narrows the search and may skip modules). At most kCardsPerFamily cards of one family and
// kMaxModules modules are taken: surplus cards of a family are left out in scan order, surplus
// modules in numbering order (by bus, then serial text).
void find_tpx_modules();

// Searches all families again: `count` (may be null) receives the number of modules of
// `module_type`; returns how many of them are free. 0 with count untouched when nothing is
// found at all.
[[nodiscard]] int32_t check_tpx_configuration(int16_t module_type, int32_t* count);

// The in-use bit of module `mod_no` (TPX register 0x0E bit 3, EVT window word 0x2000088 bit
// 24). A module without an open bridge is left alone and reads 0.
void set_tpx_in_use_bit(int16_t mod_no, int16_t on);
[[nodiscard]] int16_t get_tpx_in_use_bit(int16_t mod_no);

// What discovery learns of one module.
struct ModuleIdentity {
  std::string serial;                // upper-cased first word of the serial text, empty when unread
  int16_t version = 0;               // FPGA version word (EVT: control register 0 of TDC 0)
  int16_t in_use = 0;                // 0 free, -1 held by another process
  int32_t fw_version = 0;            // EVT firmware version from the type text
  int32_t addon_state = 0;           // EVT-136: 1 with an add-on board
  bool drives_master_clock = false;  // held elsewhere with its master-clock bit set
};
// Opens module `mod_no` (table entry with its type set) at `card_index` for the call when it
// has no open bridge and reads its identity; the type in the table may be corrected. 0, -3
// no private record, -7 serial not readable (the rest is filled), -27 bridge not opened.
[[nodiscard]] int16_t get_tpx_serial_number(int16_t mod_no, int32_t card_index, ModuleIdentity* id);

}  // namespace tpx
