// Module discovery and numbering, the configuration check and the in-use bit.
#include "tpxlib/module_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "common/bridge_eeprom.h"
#include "common/pci_bridge.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/module_eeprom.h"
#include "tpxlib/module_hardware.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

// Finds the cards of the families listed here, learns which module each one is and gives the
// modules their numbers. search_families turns the bus scan into candidates, read_identities fills
// in serial, version and holder by running get_tpx_serial_number on table entry 0, and
// find_tpx_modules then numbers the candidates by bus and serial text into the shared tables.
// check_tpx_configuration takes the same first two steps but counts instead of numbering. Both
// clear g_disc.master_seen before reading identities, because that flag decides which held module
// keeps its master-clock bit. The in-use bit functions need a module whose bridge is open.
const std::array<ModuleFamily, kFamilyCount> kFamilies{{
    {0x10B5, 0x9050, 0x1201, 0x10B5, 164},
    {0x10B5, 0x9050, 0x1202, 0x10B5, 172},
    {0x11E3, 0x0012, 0x1204, 0x11E3, 112},
    {0x10B5, 0x9054, 0x1208, 0x10B5, 184},
    {0x11E3, 0x001B, 0x120D, 0x11E3, 114},
    {0x10B5, 0x9054, 0x120E, 0x10B5, 194},
    {0x10B5, 0x9054, 0x1210, 0x10B5, 121},
    {0x10B5, 0x9054, 0x120F, 0x10B5, 116},
    {0x10B5, 0x9054, 0x1212, kOwnSubsystemVendor, 113},
    {0x10B5, 0x9054, 0x1213, kOwnSubsystemVendor, 118},
    {0x10B5, 0x9054, 0x1214, kOwnSubsystemVendor, 136},
}};

namespace {

// Marks a table entry that holds no module; entry 0 goes back to it after each scratch use during
// discovery.
constexpr TPXModInfo kEmptyEntry{kNoModule, -1, -1, 0, -1, 0};
constexpr uint32_t kEvtInUseWord = 0x2000088;
constexpr uint32_t kEvtInUseBit = 0x1000000;
struct DiscoveryState {
  bool master_seen = false;  // a module held elsewhere already drives the master clock
} g_disc;

// A card on its way to a module number: index and slot come from the bus scan, id and the possibly
// corrected type from read_identities, and numbered is set once the ordering loop has taken or
// skipped it.
struct Candidate {
  int32_t card_index = -1;
  qd::PciSlot slot;
  ModuleIdentity id;
  int16_t type = kNoModule;
  bool numbered = false;
};

bool is_evt(int16_t type) { return type == 121 || type == 136; }
// These types keep their identity texts in the PCI bridge's EEPROM, the others in the module's own
// two-wire EEPROM. module_eeprom.cpp tests for the same set, so both lists must change together.
bool image_in_bridge(int16_t type) {
  return is_evt(type) || type == 113 || type == 116 || type == 118;
}
bool has_master_clock_bit(int16_t type) {
  return type == 113 || type == 114 || type == 116 || type == 118;
}

// The candidates of the families searched, in family and scan order (at most kCardsPerFamily
// of each family: the cards beyond are left out).
std::vector<Candidate> search_families(bool forced_only) {
  std::vector<Candidate> found;
  if (qd::qd_hWD == -1) (void)qd::RegisterWinDriver();
  // A forced type that no family searches for gives -1, so the loop passes over every family and
  // the result is empty. Type 166 leads to the row of 164.
  const int only = forced_only ? family_of_type(force.forced_type) : -1;
  for (int f = 0; f < kFamilyCount; ++f) {
    if (forced_only && f != only) continue;
    const ModuleFamily& fam = kFamilies[f];
    std::array<uint32_t, kCardsPerFamily> index{};
    std::array<qd::PciSlot, kCardsPerFamily> slots{};
    const uint32_t n = qd::P9050_CountQDCards(fam.vendor, fam.device, fam.subsystem_word(),
                                              index.data(), slots.data(), kCardsPerFamily);
    for (uint32_t i = 0; i < n && i < kCardsPerFamily; ++i) {
      Candidate c;
      c.card_index = static_cast<int32_t>(index[i]);
      c.slot = slots[i];
      c.type = fam.type;
      found.push_back(c);
    }
  }
  return found;
}

void clear_discovery_state() {
  for (int16_t n = 0; n < kMaxModules; ++n) {
    close_module_bridge(n);
    release_card_lock(n);
    tpx_mod[n] = kEmptyEntry;
    tpxdata[n].reset();
    tpx_priv[n].reset();
    used_tpx[n] = 0;
    cardNum[n] = 0;
    FPGA_ver[n] = 0;
    mod_hver[n] = add_on_hver[n] = 0;
    module_serial[n].clear();
    bus_list[n] = 0;
  }
  bus_count = 0;
  modules_found = hard_modules_found = 0;
  master_clk_m_no = -1;
  g_disc.master_seen = false;
}

// Reads the identity of each candidate through the scratch table entry 0 (every entry is
// empty during discovery, and no candidate count can overrun the table this way).
void read_identities(std::vector<Candidate>& cands) {
  for (Candidate& c : cands) {
    tpx_mod[0] = kEmptyEntry;
    // The type must be in the entry before the call, which chooses its register access and EEPROM
    // path from it.
    tpx_mod[0].module_type = c.type;
    (void)get_tpx_serial_number(0, c.card_index, &c.id);  // a failure leaves the serial empty
    if (c.id.serial.size() > 15) c.id.serial.resize(15);
    // The type text may have turned 164 into 166 or 172 into 174, and the candidate must carry the
    // corrected type into the numbering.
    c.type = tpx_mod[0].module_type;
    tpx_mod[0] = kEmptyEntry;
  }
}

// Reads at most max characters, so a full field needs no terminator. "  ab12 x" gives "AB12", and
// blank text gives an empty string.
std::string first_word_upper(const char* text, size_t max) {
  std::string s;
  size_t i = 0;
  while (i < max && text[i] != '\0' && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  for (; i < max && text[i] != '\0' && !std::isspace(static_cast<unsigned char>(text[i])); ++i)
    s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
  return s;
}

int32_t firmware_from_text(const char* text, size_t max) {
  std::string lower(text, strnlen(text, max));
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The search runs on lower-case text, so "V.85" and "v.85" both give 85. Without the marker, or
  // with no digits after it, the result is 0.
  const size_t at = lower.find("v.");
  if (at == std::string::npos) return 0;
  return std::atoi(lower.c_str() + at + 2);
}

}  // namespace

int family_of_type(int16_t type) {
  if (type == 166) type = 164;
  if (type == 174) type = 172;
  for (int f = 0; f < kFamilyCount; ++f)
    if (kFamilies[f].type == type) return f;
  return -1;
}

int16_t get_tpx_serial_number(int16_t mod_no, int32_t card_index, ModuleIdentity* id) {
  *id = ModuleIdentity{};
  // Both flags are taken before anything is opened, so finish undoes just what this call made and
  // a module that was already open keeps its bridge and records.
  const bool opened_here = module_handle(mod_no) == 0;
  const bool records_here = tpxdata[mod_no] == nullptr;
  if (records_here) {
    tpxdata[mod_no] = std::make_unique<TPXdata>();
    std::memset(tpxdata[mod_no].get(), 0, sizeof(TPXdata));
    tpx_priv[mod_no] = std::make_unique<TPXPriv>();
  }
  auto finish = [&](int16_t rc) {
    if (opened_here) close_module_bridge(mod_no);
    if (records_here) {
      tpxdata[mod_no].reset();
      tpx_priv[mod_no].reset();
      // A stale address would let the base_adr tests elsewhere take the closed module for an open
      // one.
      tpx_mod[mod_no].base_adr = 0;
    }
    return rc;
  };
  if (opened_here && open_module_bridge_at(mod_no, card_index) != 0) {
    tpx_mod[mod_no].init = -5;
    return finish(kErrDriver);
  }
  if (tpx_priv[mod_no] == nullptr) return finish(kErrAlloc);
  tpx_mod[mod_no].base_adr = tpxdata[mod_no]->base_adr;
  const int16_t type = tpx_mod[mod_no].module_type;
  bool held = false;
  if (is_evt(type)) {
    held = get_tpx_in_use_bit(mod_no) != 0;
    id->version = static_cast<int16_t>(read_evt_reg(mod_no, 0, true, 0));
  } else {
    id->version = static_cast<int16_t>(read_reg(mod_no, 0x00));
    held = (read_reg(mod_no, 0x0E) & 8) != 0;
  }
  // The bit alone cannot tell a process that holds the module now from one that crashed; the
  // card's lock file can.
  qd::PciSlot slot;
  // A lock held by this process itself does not count as held elsewhere. The lock is looked up by
  // PCI slot, since module numbers are not settled during discovery.
  if (!holds_card_lock(mod_no) &&
      plat::pci::slot_of(module_handle(mod_no), &slot) == plat::pci::kOk &&
      card_lock_held_elsewhere(slot))
    held = true;
  id->in_use = held ? -1 : 0;
  if (has_master_clock_bit(type)) {
    const uint16_t bit = type == 114 ? 0x20 : 0x2000;
    const uint16_t r6 = read_reg(mod_no, 0x06);
    // one module drives the master clock: the first held one found keeps its bit
    if (held && (r6 & bit) != 0 && !g_disc.master_seen) {
      id->drives_master_clock = true;
      g_disc.master_seen = true;
    } else if ((r6 & bit) != 0) {
      // A free module with the bit set, or a second held one, loses it here; the register's other
      // bits are written back as read.
      write_reg(mod_no, 0x06, static_cast<uint16_t>(r6 & ~bit));
    }
  }
  int16_t rc = kOk;
  if (image_in_bridge(type)) {
    char text[16] = {};
    char serial[16] = {};
    if (is_evt(type)) {
      if (read_bridge_image(mod_no, 0, 16, text) || read_bridge_image(mod_no, 0, 16, text))
        id->fw_version = firmware_from_text(text, sizeof text);
    }
    if (read_bridge_image(mod_no, 16, 16, serial) || read_bridge_image(mod_no, 16, 16, serial))
      id->serial = first_word_upper(serial, sizeof serial);
    else
      rc = kErrEepRead;
  } else if (held && tpx_mod[mod_no].in_use != 1) {
    // The two-wire lines of these types are bits of module registers that the holder changes
    // too (the serial DACs share register 0x06): a module held elsewhere is not driven. Its
    // holder leaves the serial in the card's lock file.
    qd::PciSlot at;
    const std::string note = plat::pci::slot_of(module_handle(mod_no), &at) == plat::pci::kOk ? card_lock_note(at) : "";
    id->serial = first_word_upper(note.c_str(), note.size());
    rc = note.empty() ? kErrEepRead : kOk;
  } else {
    // The module's own two-wire EEPROM holds the serial text of these types.
    std::string text;
    // Reading the type text also corrects the table entry to 166 or 174 where the text says so. If
    // it fails, the serial is not tried.
    if (type == 164 || type == 172) rc = read_module_type_text(mod_no, &text);
    std::string serial;
    if (rc == kOk) rc = read_module_eeprom_serial(mod_no, &serial);
    if (rc == kOk) id->serial = first_word_upper(serial.c_str(), serial.size());
  }
  if (tpx_hardware != 0) id->serial = "000" + std::to_string(mod_no + 1);
  return finish(rc);
}

void find_tpx_modules() {
  clear_discovery_state();
  (void)qd::RegisterWinDriver();  // the driver opens with the library
  const bool forced = force.forced_type != 0;
  std::vector<Candidate> cands;
  if (!forced || force.hard_count > 0) cands = search_families(forced);
  modules_found = hard_modules_found = static_cast<uint32_t>(cands.size());

  if (cands.empty()) {
    orig_tpx_mod = orig_hard_tpx_mod = tpx_mod;
    const bool forced_hard = forced && force.hard_count > 0;
    // The exact error text, line end included, tells a driver that did not open from a machine
    // without cards.
    if (!forced_hard && std::strcmp(qd::P9050_ErrorString, "Cannot open WinDriver device\n") == 0) {
      set_driver_msg(qd::P9050_ErrorString);
      for (int n = 0; n < kMaxModules; ++n) tpx_mod[n].init = orig_tpx_mod[n].init = -5;
    }
    return;
  }

  read_identities(cands);
  std::vector<uint32_t> buses;
  for (const Candidate& c : cands)
    if (std::find(buses.begin(), buses.end(), c.slot.bus) == buses.end())
      buses.push_back(c.slot.bus);
  std::sort(buses.begin(), buses.end());
  bus_count = static_cast<int32_t>(std::min<size_t>(buses.size(), kMaxModules));
  for (int i = 0; i < bus_count; ++i) bus_list[i] = static_cast<int32_t>(buses[i]);

  int32_t free_left = static_cast<int32_t>(std::count_if(
      cands.begin(), cands.end(), [](const Candidate& c) { return c.id.in_use == 0; }));
  // In this mode held modules are passed over as long as a free one is still waiting for a number
  // on any bus.
  const bool pass_over_held = force.skip_count == -1 && force.hard_count != 0 && cands.size() > 4;
  int skipped = 0;
  int n = 0;
  for (uint32_t bus : buses) {
    while (n < kMaxModules) {
      Candidate* best = nullptr;
      for (Candidate& c : cands) {
        if (c.numbered || c.slot.bus != bus) continue;
        if (pass_over_held && free_left > 0 && c.id.in_use != 0) continue;
        // The comparison is by text: "10" comes before "9", and an unread, empty serial before
        // both. Equal serials keep scan order, because only a smaller one replaces the best.
        if (best == nullptr || c.id.serial < best->id.serial) best = &c;
      }
      if (best == nullptr) break;
      best->numbered = true;
      // Skipped modules are already marked numbered, so they are not picked again. With skip_count
      // 2 the third module in order becomes module 0.
      if (force.skip_count >= 0 && skipped < force.skip_count) {
        ++skipped;
        continue;
      }
      TPXModInfo& e = tpx_mod[n];
      e.module_type = best->type;
      e.bus_number = static_cast<int16_t>(bus);
      e.slot_number = static_cast<int16_t>(best->slot.slot);
      e.in_use = best->id.in_use;
      cardNum[n] = best->card_index;
      module_serial[n] = best->id.serial;
      FPGA_ver[n] = best->id.version;
      mod_hver[n] = best->id.fw_version;
      add_on_hver[n] = best->id.addon_state;
      if (best->id.drives_master_clock && master_clk_m_no < 0)
        master_clk_m_no = static_cast<int16_t>(n);
      if (best->id.in_use == 0) --free_left;
      ++n;
    }
  }

  // the modules beyond the table were found but cannot be reached: they do not count
  modules_found = hard_modules_found = std::min<uint32_t>(modules_found, kMaxModules);
  master_clk_disabled = 0;
  orig_tpx_mod = orig_hard_tpx_mod = tpx_mod;
  // One held module of a type with a master-clock bit is enough, whether or not that bit is set.
  for (const TPXModInfo& e : tpx_mod)
    if (e.in_use == -1 && has_master_clock_bit(e.module_type)) master_clk_disabled = 1;
}

int32_t check_tpx_configuration(int16_t module_type, int32_t* count) {
  qd::qd_hWD = -1;
  (void)qd::RegisterWinDriver();
  g_disc.master_seen = false;
  for (int n = 0; n < kMaxModules; ++n) {
    tpx_mod[n] = kEmptyEntry;
    tpxdata[n].reset();
    tpx_priv[n].reset();
  }
  std::vector<Candidate> cands = search_families(false);
  if (cands.empty()) return 0;
  read_identities(cands);
  int32_t of_type = 0, free = 0;
  for (size_t i = 0; i < cands.size(); ++i) {
    // The table gets the first kMaxModules candidates in scan order, not in numbering order; the
    // counts cover all candidates.
    if (i < static_cast<size_t>(kMaxModules)) {
      tpx_mod[i].module_type = cands[i].type;
      tpx_mod[i].in_use = cands[i].id.in_use;
    }
    // Types are compared after correction, so a card whose text says 166 does not count for 164.
    if (cands[i].type != module_type) continue;
    ++of_type;
    if (cands[i].id.in_use == 0) ++free;
  }
  if (count != nullptr) *count = of_type;
  return free;
}

void set_tpx_in_use_bit(int16_t mod_no, int16_t on) {
  if (mod_no < 0 || mod_no >= kMaxModules || tpx_priv[mod_no] == nullptr) return;
  const int16_t type = tpx_mod[mod_no].module_type;
  // EVT modules are reached through the bridge window, so the handle is what must exist; the other
  // types need a register address.
  if (is_evt(type)) {
    if (module_handle(mod_no) == 0) return;
    const uint32_t w = read_evt_window(mod_no, kEvtInUseWord);
    write_evt_window(mod_no, kEvtInUseWord, on != 0 ? w | kEvtInUseBit : w & ~kEvtInUseBit);
    return;
  }
  if (tpx_mod[mod_no].base_adr == 0) return;
  const uint16_t r = read_reg(mod_no, 0x0E);
  write_reg(mod_no, 0x0E, static_cast<uint16_t>(on != 0 ? r | 8 : r & ~8));
  // Giving the module up also releases the master clock, at bit 0x20 for type 114 and 0x2000 for
  // the others.
  if (on == 0 && has_master_clock_bit(type)) {
    const uint16_t bit = type == 114 ? 0x20 : 0x2000;
    const uint16_t r6 = read_reg(mod_no, 0x06);
    if ((r6 & bit) != 0) write_reg(mod_no, 0x06, static_cast<uint16_t>(r6 & ~bit));
  }
}

int16_t get_tpx_in_use_bit(int16_t mod_no) {
  if (mod_no < 0 || mod_no >= kMaxModules || tpx_priv[mod_no] == nullptr) return 0;
  if (is_evt(tpx_mod[mod_no].module_type)) {
    if (module_handle(mod_no) == 0) return 0;
    return (read_evt_window(mod_no, kEvtInUseWord) & kEvtInUseBit) != 0 ? 1 : 0;
  }
  if (tpx_mod[mod_no].base_adr == 0) return 0;
  return (read_reg(mod_no, 0x0E) & 8) != 0 ? 1 : 0;
}

}  // namespace tpx
