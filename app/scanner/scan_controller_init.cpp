// Card discovery, the INI file, module initialisation, the modes and the release at exit.
#include "app/scanner/scan_controller_init.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "app/scanner/confocal_box.h"
#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_controller_self_test.h"
#include "app/scanner/scan_waveform.h"
#include "common/limits.h"
#include "common/pci_bridge.h"
#include "platform/fs/fs.h"
#include "platform/pci/pci.h"
#include "platform/ui/ui.h"
#include "tpxlib/ini_file_internal.h"

namespace tpxm {
namespace {

// Numbers the cards by serial number, reads each module's start record from the INI file, and
// opens, tests and releases the cards. RSX_init fills the rsx_orig records and hands the active
// modules to rsx_init_module, which copies them into the working records and brings the module up.
// RSX_set_mode reuses the records left there, so RSX_init must come first. The steps share
// rsx_lib: in its module table a base_adr of 0 tells rsx_init_module to reload the records and, in
// hardware mode, to open the card, while in_use says who holds it.
constexpr const char* kBaseKeys[] = {"SIMULATION"};
constexpr const char* kModuleKeyNames[kRsxModuleKeys] = {
    "ACTIVE",      "FRAME_SIZE",  "LASERS_ACTIVE", "MULTIPLEX",   "LIMIT_SCAN",
    "FRAME_COUNTER", "SCAN_POLAR", "SCAN_TYPE",    "LINE_TIME",   "SCAN_RATE",
    "ZOOM_FACTOR", "OFFSET_X",    "OFFSET_Y",      "PARK_OFFS_X", "PARK_OFFS_Y",
    "PARK_CENTER", "L1_POWER",    "L2_POWER",      "CFX_CTRL"};
// The library names eight module sections; the module table has room for the first four.
constexpr const char* kModuleSections[] = {"RSX_MODULE1", "RSX_MODULE2", "RSX_MODULE3",
                                           "RSX_MODULE4", "RSX_MODULE5", "RSX_MODULE6",
                                           "RSX_MODULE7", "RSX_MODULE8"};
constexpr int16_t kRunParts = 1;
constexpr int16_t kEmbedded = 0;
constexpr int16_t kModuleDataSection = 0;
constexpr int16_t kAdjustSection = 1;
constexpr uint16_t kSimVersion = 264;
constexpr int16_t kSlotOffset = 10;   // a simulated module's slot is its number + 10
constexpr int kShortDelayReads = 1;
constexpr int kLongDelayReads = 5;

bool simulated() { return rsx_lib.rsx_hardware != kRsxHardware; }

// Fields not set here stay zero, active among them, so a module whose section has no ACTIVE key is
// not initialised.
RSXdata default_record() {
  RSXdata d{};
  d.frame_size = 9;
  d.multiplex = 20000;
  d.frame_counter = 1;
  d.line_time = 0.0032f;
  d.zoom_factor = 1.0f;
  d.l1_power = 50.0f;
  d.l2_power = 50.0f;
  return d;
}

RSXPriv fresh_priv() {
  RSXPriv p;
  p.cfx_status = kCfxNotConnected;
  return p;
}

// Zeroing the handle lets this run again on the same record, or on one that was never opened,
// without a second close.
void close_device(RSXPriv& priv) {
  if (priv.device != 0) qd::plx_close(priv.device);
  priv.device = 0;
}

// The kernel driver's handle for this library when the process has none yet.
int32_t open_kernel_driver() { return plat::pci::driver_version() < 0 ? -1 : 1; }

// The opened card's address spaces into the module's records.
void take_spaces(int16_t mod_no, qd::PlxHandle h) {
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  std::vector<plat::pci::AddrSpace> spaces;
  (void)plat::pci::spaces(h, &spaces);
  for (const plat::pci::AddrSpace& sp : spaces) {
    // Space 0 counts as the register base only when it is an I/O space; a memory space with that
    // number is a candidate for the curve memory instead.
    if (sp.number == 0 && !sp.is_memory) priv.reg_base = sp.bus_addr;
    // The first memory space wins: once either address is set, later memory spaces are passed
    // over.
    if (sp.is_memory && priv.curve_mem == 0 && priv.curve_mem_bus == 0) {
      priv.curve_mem = sp.user_addr;
      priv.curve_mem_bus = sp.bus_addr;
    }
  }
}

// Reads one integer or float key; -4 when the section cannot be read.
template <typename T>
int16_t read_key(FILE* f, const qd::parset* keys, int32_t pos, int32_t id, T* value, bool* found) {
  // A result of 1 means the key was found. Any other result that is not negative leaves found
  // false, and the callers then keep their default.
  const int16_t rc = qd::get_parameter(f, keys, pos, id, value, std::is_same_v<T, float> ? qd::PAR_F : qd::PAR_I);
  if (rc < 0) return -4;
  *found = rc == 1;
  return 0;
}

}  // namespace

void RSX_force_mode(int16_t mode) { rsx_lib.rsx_forced_mode = mode; }

// The mode goes back to hardware here, so a forced simulation still differs from rsx_hardware when
// RSX_init chooses the mode, and that difference is what makes it pass over the SIMULATION key.
void rsx_reset_globals() {
  rsx_lib.rsx_err = 0;
  rsx_lib.rsx_hardware = kRsxHardware;
  rsx_lib.rsx_active_count = 0;
  rsx_lib.no_of_modules = 0;
  if (qd::qd_hWD == -1) (void)qd::RegisterWinDriver();
}

void rsx_find_cards() {
  for (int m = 0; m < kRsxModules; ++m) {
    // The handle has to be closed before the private record is cleared below, which would lose it.
    close_device(rsx_lib.rsx_priv[m]);
    rsx_lib.rsx_mod[m] = RSXModInfo{kRsxNone, kRsxNone, kRsxNone, 0, kRsxInitNot, 0, {}};
    rsx_lib.rsx[m] = RSXdata{};
    rsx_lib.rsx_priv[m] = RSXPriv{};
    rsx_lib.sc_info[m] = RSXScanInfo{};
    rsx_lib.RSXcardNum[m] = -1;
    rsx_lib.rsx_version[m] = 0;
  }
  uint32_t index[kRsxModules] = {};
  qd::PciSlot slots[kRsxModules] = {};
  const uint32_t found = qd::P9050_CountQDCards(kRsxVendor, kRsxDevice, kRsxSubsystem, index, slots, kRsxModules);
  // The cap keeps the loops below inside the arrays when more cards are counted than there are
  // module slots.
  rsx_lib.no_of_modules = std::min<uint32_t>(found, kRsxModules);
  rsx_lib.orig_rsx_mod = rsx_lib.rsx_mod;
  if (rsx_lib.no_of_modules == 0) return;

  // Each card's serial number, read through the module slot of its scan position.
  struct Card {
    uint32_t serial = 0;
    char text[16] = {};
    uint16_t version = 0;
    bool taken = false;
  };
  Card cards[kRsxModules];
  const int n = static_cast<int>(rsx_lib.no_of_modules);
  for (int i = 0; i < n; ++i) {
    const auto m = static_cast<int16_t>(i);
    // In this loop the card number follows the scan order, for the serial number read only; the
    // sorting loop below writes it again in serial order.
    rsx_lib.RSXcardNum[i] = static_cast<int32_t>(index[i]);
    int32_t serial = 0;
    int16_t version = 0;
    // A card whose serial number cannot be read stays in the list with an empty text and still
    // gets a module number.
    if (RSX_get_serial_number(m, &serial, cards[i].text, &version) != 0) cards[i].text[0] = '\0';
    cards[i].serial = static_cast<uint32_t>(serial);
    cards[i].version = static_cast<uint16_t>(version);
  }
  // Module j gets the card with the j-th smallest serial number (the first found on a tie).
  for (int j = 0; j < n; ++j) {
    // Each round takes exactly one card, so a free one is left in every round and pick ends up
    // valid. Serial numbers 70, 12, 70 in scan order give module 0 the second card, module 1 the
    // first and module 2 the third; the strict comparison keeps the scan order on a tie.
    int pick = -1;
    for (int i = 0; i < n; ++i)
      if (!cards[i].taken && (pick < 0 || cards[i].serial < cards[pick].serial)) pick = i;
    cards[pick].taken = true;
    RSXModInfo& mi = rsx_lib.rsx_mod[j];
    mi = RSXModInfo{kRsxModuleType, static_cast<int16_t>(slots[pick].bus), static_cast<int16_t>(slots[pick].slot),
                    0, kRsxInitNot, 0, {}};
    std::memcpy(mi.serial_no, cards[pick].text, sizeof mi.serial_no);
    mi.serial_no[sizeof mi.serial_no - 1] = '\0';
    rsx_lib.RSXcardNum[j] = static_cast<int32_t>(index[pick]);
    rsx_lib.rsx_version[j] = cards[pick].version;
  }
  // This snapshot holds the final numbering. RSX_init copies it back at each call, and
  // RSX_set_mode does so on the way from simulation to hardware.
  rsx_lib.orig_rsx_mod = rsx_lib.rsx_mod;
}

// Every record gets its defaults first and the keys found then replace them, so a missing key
// needs no handling of its own.
int16_t rsx_read_module_section(int16_t mod_no, FILE* file, const qd::parset* module_keys, int32_t section_pos) {
  RSXdata& d = rsx_lib.rsx_orig[mod_no];
  d = default_record();
  rsx_lib.cfx_orig[mod_no] = kCfxIniDefaults;
  rsx_lib.rsx_priv_orig[mod_no] = fresh_priv();
  cfx_set_status(mod_no, kCfxNotConnected);
  rsx_default_adjust_parameters(mod_no);
  // Without a section only module 0 becomes active. The count can be set to 1 instead of raised
  // because RSX_init zeroes it and reads module 0 first.
  if (file == nullptr || section_pos < 0) {
    if (mod_no == 0) {
      d.active = 1;
      rsx_lib.rsx[0].active = 1;
      rsx_lib.rsx_active_count = 1;
      rsx_lib.rsx_mod[0].base_adr = 0;
      rsx_lib.rsx_mod[0].init = kRsxInitNot;
    }
    return 0;
  }
  bool found = false;
  int32_t n = 0;
  float f = 0;
  // the integer keys in field order, with the field each fills
  const auto int_key = [&](int32_t id, auto* field) -> int16_t {
    if (const int16_t rc = read_key(file, module_keys, section_pos, id, &n, &found); rc != 0) return rc;
    if (found) *field = static_cast<std::remove_pointer_t<decltype(field)>>(n);
    return 0;
  };
  const auto float_key = [&](int32_t id, float* field) -> int16_t {
    if (const int16_t rc = read_key(file, module_keys, section_pos, id, &f, &found); rc != 0) return rc;
    if (found) *field = f;
    return 0;
  };
  if (const int16_t rc = read_key(file, module_keys, section_pos, 0, &n, &found); rc != 0) return rc;
  if (found) {
    // Any value above 1 counts as 1 and any below 0 as 0. The total raised on the next line is
    // what rsx_init_module compares with the number of cards found.
    d.active = static_cast<int16_t>(qd::lim(n, 0, 1));
    if (d.active == 1) ++rsx_lib.rsx_active_count;
    rsx_lib.rsx_priv_orig[mod_no].active = d.active;
  }
  int16_t rc = 0;
  // a packed record: its fields go through locals
  int16_t frame_size = d.frame_size, lasers = d.lasers_active, limit_scan = d.limit_scan;
  int16_t scan_type = d.scan_type, scan_rate = d.scan_rate, park_center = d.park_center;
  uint16_t multiplex = d.multiplex, frame_counter = d.frame_counter, scan_polar = d.scan_polar;
  float line_time = d.line_time, zoom = d.zoom_factor, off_x = d.offset_x, off_y = d.offset_y;
  float park_x = d.park_offs_x, park_y = d.park_offs_y, l1 = d.l1_power, l2 = d.l2_power;
  // The first control byte sits in the low half and the second in the high half, so the defaults
  // 0x00 and 0x82 make 0x8200. A CFX_CTRL value in the file has the same layout and is split again
  // at the end.
  int32_t cfx_ctrl = kCfxIniDefaults.ctrl0 | kCfxIniDefaults.ctrl1 << 8;
  // After the first failing key the others are skipped. The locals reach the record only when all
  // were read, so a failure leaves it at its defaults apart from active.
  if (rc == 0) rc = int_key(1, &frame_size);
  if (rc == 0) rc = int_key(2, &lasers);
  if (rc == 0) rc = int_key(3, &multiplex);
  if (rc == 0) rc = int_key(4, &limit_scan);
  if (rc == 0) rc = int_key(5, &frame_counter);
  if (rc == 0) rc = int_key(6, &scan_polar);
  if (rc == 0) rc = int_key(7, &scan_type);
  if (rc == 0) rc = float_key(8, &line_time);
  if (rc == 0) rc = int_key(9, &scan_rate);
  if (rc == 0) rc = float_key(10, &zoom);
  if (rc == 0) rc = float_key(11, &off_x);
  if (rc == 0) rc = float_key(12, &off_y);
  if (rc == 0) rc = float_key(13, &park_x);
  if (rc == 0) rc = float_key(14, &park_y);
  if (rc == 0) rc = int_key(15, &park_center);
  if (rc == 0) rc = float_key(16, &l1);
  if (rc == 0) rc = float_key(17, &l2);
  if (rc == 0) rc = int_key(kRsxCfxCtrlKey, &cfx_ctrl);
  if (rc != 0) return rc;
  d.frame_size = frame_size;
  d.lasers_active = lasers;
  d.multiplex = multiplex;
  d.limit_scan = limit_scan;
  // A frame counter of 0 in the file is raised to 1, which is also the default.
  d.frame_counter = frame_counter == 0 ? uint16_t{1} : frame_counter;
  d.scan_polar = scan_polar;
  d.scan_type = scan_type;
  d.line_time = line_time;
  d.scan_rate = scan_rate;
  d.zoom_factor = zoom;
  d.offset_x = off_x;
  d.offset_y = off_y;
  d.park_offs_x = park_x;
  d.park_offs_y = park_y;
  d.park_center = park_center;
  d.l1_power = l1;
  d.l2_power = l2;
  rsx_lib.cfx_orig[mod_no] = CFXdata{static_cast<uint8_t>(cfx_ctrl & 0xFF), static_cast<uint8_t>(cfx_ctrl >> 8 & 0xFF)};
  return 0;
}

bool rsx_test_in_use_bit(int16_t mod_no) {
  return (rsx_read_reg(mod_no, kRsxRegControl) & kRsxInUseBit) != 0;
}

// The registers are reached on the card itself in either mode, so the card must still be open. A
// running scan is stopped when the bit is set as well as when it is cleared.
void set_in_use_bit(int16_t mod_no, bool on) {
  if ((rsx_read_reg(mod_no, kRsxRegStatus) & kRsxScanningBit) != 0) {
    // a card left scanning by the hardware mode is stopped on the card itself
    if (simulated()) {
      rsx_set_control_field(mod_no, kRsxStartBit, 0);
    } else {
      (void)RSX_stop_scan(mod_no);
    }
  }
  rsx_set_control_field(mod_no, kRsxInUseBit, on ? kRsxInUseBit : 0);
}

// The return value alone does not tell whether the module is usable: a card that cannot be opened,
// or that another process holds, returns 0 with active cleared and the reason in mi.init. A failed
// self-test or EEPROM check is also kept only in mi.init, and the parameters and the box are still
// set up after it.
int16_t rsx_init_module(int16_t mod_no, int16_t force_use) {
  RSXModInfo& mi = rsx_lib.rsx_mod[mod_no];
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  bool failed = false;
  if (mi.base_adr == 0) {
    // Closed first, because the assignment to priv below replaces the record that holds the
    // handle.
    close_device(priv);
    rsx_lib.rsx[mod_no] = rsx_lib.rsx_orig[mod_no];
    rsx_lib.cfx[mod_no] = rsx_lib.cfx_orig[mod_no];
    priv = rsx_lib.rsx_priv_orig[mod_no];
    rsx_lib.rsx_data = &rsx_lib.rsx[mod_no];
    rsx_lib.rsx_priv_data = &priv;
    if (!simulated()) {
      if (mi.module_type == kRsxNone) {
        rsx_lib.rsx[mod_no].active = 0;
        mi.init = kRsxInitNot;
        return kRsxErrNotInit;
      }
      // more modules were asked for than cards were found
      if (rsx_lib.no_of_modules < static_cast<uint32_t>(rsx_lib.rsx_active_count)) {
        rsx_lib.rsx[mod_no].active = 0;
        mi.init = kRsxInitOpenFailed;
        return kRsxErrNoActive;
      }
      qd::PlxHandle h = 0;
      if (qd::P9050_Open(&h, kRsxVendor, kRsxDevice, static_cast<uint32_t>(rsx_lib.RSXcardNum[mod_no]), 0) == 0) {
        mi.init = kRsxInitOpenFailed;
        std::snprintf(rsx_lib.rsx_err_string, sizeof rsx_lib.rsx_err_string, "%s", qd::plx_last_error());
        priv.driver = -1;
        mi.in_use = 0;   // a card that did not open is never touched
        failed = true;
      } else {
        priv.device = h;
        take_spaces(mod_no, h);
        // A non-zero value marks the module as open: a later call skips this whole block, and the
        // release paths touch the in-use bit only while it is set.
        mi.base_adr = static_cast<uint16_t>(priv.reg_base & 0xFFFF);
        priv.driver = rsx_lib.orig_hWD;
        mi.module_type = kRsxModuleType;
      }
    }
  }
  qd::qd_hWD = rsx_lib.orig_hWD;
  // in_use is 1 when this library holds the card, -1 when another process does and 0 while
  // undecided. Only the undecided state consults the card's bit, and force_use turns a bit found
  // set into a takeover.
  if (!simulated() && mi.in_use == 0 && !failed) {
    if (!rsx_test_in_use_bit(mod_no)) {
      mi.in_use = 1;
      set_in_use_bit(mod_no, true);
    } else {
      mi.in_use = force_use == 0 ? int16_t{-1} : int16_t{1};
    }
  }
  // Simulation gives back a card still held from hardware mode, then counts the module as in use
  // with address 0, so that the next initialisation starts from the INI records again.
  if (simulated()) {
    if (mi.in_use == 1 && mi.base_adr != 0) set_in_use_bit(mod_no, false);
    mi.in_use = 1;
    mi.base_adr = 0;
  }
  if (mi.in_use < 0) {
    mi.init = kRsxInitInUse;
    close_device(priv);
  }
  if (mi.in_use < 1) {
    rsx_lib.rsx[mod_no].active = 0;
    return 0;
  }
  if (!simulated() && RSX_test_hardware(mod_no, kRunParts, kEmbedded) != 0) {
    mi.init = kRsxInitTestFailed;
    failed = true;
  }
  if (!failed && RSX_load_adjust_para_from_eeprom(mod_no, rsx_lib.eep_buffer.data(), kModuleDataSection) < 0) {
    mi.init = kRsxInitChecksum;
    failed = true;
  }
  // The checks' error code is dropped here since mi.init already holds their outcome; rsx_err next
  // takes the result of setting the parameters.
  rsx_lib.rsx_err = 0;
  if ((!failed && mi.init == kRsxInitNot) || simulated()) {
    mi.init = kRsxInitDone;
    // The defaults must go in before the card's adjust section is loaded below; in the other order
    // they would overwrite the card's values.
    rsx_default_adjust_parameters(mod_no);
  }
  if (!simulated()) {
    // Needed although the bit may be set already: a module restored from the snapshot when
    // simulation ends arrives with in_use 1 and skips the claim above, while its bit was cleared
    // on entering simulation.
    set_in_use_bit(mod_no, true);
    (void)RSX_load_adjust_para_from_eeprom(mod_no, rsx_lib.eep_buffer.data(), kAdjustSection);
  }
  rsx_lib.sc_info[mod_no] = RSXScanInfo{};
  rsx_lib.sc_info[mod_no].info_word = kRsxFreshInfoWord;
  const RSXdata record = rsx_lib.rsx[mod_no];
  const int16_t params = RSX_set_parameters(mod_no, &record);
  rsx_lib.rsx_err = params;
  (void)RSX_prepare_scan_curve(mod_no);
  rsx_lib.cfx_eep_buffer[mod_no].fill(0);
  const int16_t box = CFX_init(mod_no);
  // A parameter error takes precedence over a box error, and the result of preparing the scan
  // curve is not reported.
  return params != 0 ? params : box;
}

int16_t RSX_init(const char* ini_file) {
  RsxLibrary& lib = rsx_lib;
  // Discovery runs only on the first call or when a different mode was forced; otherwise the cards
  // keep the numbers they have.
  if (lib.rsx_first_init_done == 0 || lib.rsx_forced_mode != lib.rsx_hardware) {
    rsx_reset_globals();
    rsx_find_cards();
  }
  // Starting from the snapshot undoes the module types and slot numbers that simulation writes
  // into the table.
  lib.rsx_mod = lib.orig_rsx_mod;
  lib.rsx_active_count = 0;
  tpx::KeySet base(kRsxBaseSection, 1, kBaseKeys);
  tpx::KeySet module(kModuleSections[0], kRsxModuleKeys, kModuleKeyNames);
  if (!base.ok() || !module.ok()) return rsx_fail(kRsxErrMemory);

  if (ini_file != nullptr) {
    if (const int16_t rc = qd::check_if_valid(ini_file, kRsxIniTag); rc != 0) return rsx_fail(rc);
  }
  tpx::FileStream file(ini_file != nullptr ? plat::fs::open_stream(ini_file, "rb") : nullptr);
  int32_t base_pos = -1;
  if (ini_file != nullptr) {
    if (file.get() == nullptr) return rsx_fail(-1);
    // A named file must contain the base section, whereas a missing module section only gives that
    // module its defaults.
    base_pos = qd::get_section_pos(file.get(), &base.set);
    if (base_pos < 0) return rsx_fail(-1);
  }

  lib.rsx_platform = plat::ui::get_platform();
  lib.rsx_eep_delay_count = lib.rsx_platform == plat::ui::kPlatformNtFamily ? kShortDelayReads : kLongDelayReads;
  lib.orig_hWD = qd::qd_hWD;
  // The value becomes 1 when a driver version can be read and stays -1 otherwise; rsx_init_module
  // stores it with each card it opens.
  if (lib.orig_hWD == -1) lib.orig_hWD = open_kernel_driver();
  lib.rsx_err_string[0] = '\0';

  int32_t mode = lib.rsx_hardware;
  // Equal modes mean that nothing new was forced, so the SIMULATION key decides and, without it,
  // the current mode stays.
  if (lib.rsx_forced_mode == lib.rsx_hardware) {
    bool found = false;
    if (file.get() != nullptr) {
      if (read_key(file.get(), &base.set, base_pos, 0, &mode, &found) != 0) return rsx_fail(-4);
      if (!found) mode = lib.rsx_hardware;
    }
  } else {
    mode = lib.rsx_forced_mode;
  }
  // Other numbers are ignored: SIMULATION = 1 leaves the mode as it was, since only 0 and 360 are
  // accepted.
  if (mode == kRsxHardware || mode == kRsxSimulation) lib.rsx_hardware = static_cast<int16_t>(mode);

  for (int16_t m = 0; m < kRsxModules; ++m) {
    // One key set serves all module sections, as they have the same keys and differ only in the
    // section name.
    module.set.section = kModuleSections[m];
    const int32_t pos = file.get() != nullptr ? qd::get_section_pos(file.get(), &module.set) : -1;
    if (const int16_t rc = rsx_read_module_section(m, file.get(), &module.set, pos); rc != 0) return rsx_fail(rc);
  }
  (void)file.close();

  if (lib.rsx_active_count == 0) return rsx_fail(kRsxErrNoActive);
  if (simulated()) {
    for (int m = 0; m < kRsxModules; ++m) {
      if (lib.rsx_orig[m].active == 0) continue;
      lib.rsx_mod[m].module_type = lib.rsx_hardware;
      lib.rsx_mod[m].slot_number = static_cast<int16_t>(m + kSlotOffset);
      lib.rsx_version[m] = kSimVersion;
    }
    // every module number may be simulated; the count only bounds the loop below
    lib.no_of_modules = kRsxModules;
  }

  lib.rsx_err = 0;
  uint32_t counted = 0;
  for (int16_t m = 0; m < kRsxModules; ++m) {
    if (lib.rsx_orig[m].active == 0) continue;
    lib.rsx_err = rsx_init_module(m, 0);
    // the cards as the hardware mode first took them, restored when the mode returns to it
    if (lib.rsx_first_init_done == 0 && !simulated()) lib.orig_rsx_mod[m] = lib.rsx_mod[m];
    // This counts modules that have a card or are simulated, whatever their initialisation
    // returned. Once it reaches the number of cards, the remaining modules are not tried.
    if (lib.rsx_mod[m].module_type != kRsxNone) ++counted;
    if (counted >= lib.no_of_modules) break;
  }
  lib.rsx_first_init_done = 1;
  // Counted afresh, because rsx_init_module clears active in the modules it turns away.
  lib.rsx_active_count = static_cast<int32_t>(
      std::count_if(lib.rsx.begin(), lib.rsx.end(), [](const RSXdata& d) { return d.active != 0; }));
  if (counted == 0) return rsx_fail(kRsxErrNoActive);
  return lib.rsx_err;
}

int16_t RSX_get_version(int16_t mod_no, uint16_t* version) {
  if (rsx_lib.rsx_first_init_done == 0) return kRsxErrNotInit;
  if (const int16_t rc = rsx_check_module(mod_no, false); rc != 0) return rc;
  const RSXModInfo& mi = rsx_lib.rsx_mod[mod_no];
  uint16_t v = 0;
  if (mi.in_use == 1) {
    if (simulated()) {
      rsx_lib.rsx_version[mod_no] = kSimVersion;
      v = kSimVersion;
    } else {
      v = rsx_read_reg(mod_no, kRsxRegVersion);
    }
  } else if (mi.module_type == kRsxNone) {
    return rsx_fail(kRsxErrNotActive);
  } else {
    // A card not held by this library is not read again; the caller gets the version word noted at
    // discovery.
    v = simulated() ? uint16_t{0} : rsx_lib.rsx_version[mod_no];
  }
  if (version != nullptr) *version = v;
  return 0;
}

int16_t RSX_set_mode(int16_t mode, int16_t force_use, const int32_t use_module[kRsxModules]) {
  RsxLibrary& lib = rsx_lib;
  if (lib.rsx_first_init_done == 0) return kRsxErrNotInit;
  const int16_t old_mode = lib.rsx_hardware;
  int16_t last = 0;
  int counted = 0;
  // A null use_module selects no module, so the call releases everything and ends with -5.
  const auto wanted = [&](int m) { return use_module != nullptr && use_module[m] != 0; };
  if (mode == kRsxHardware) {
    lib.rsx_active_count = 0;
    if (old_mode != kRsxHardware) lib.rsx_mod = lib.orig_rsx_mod;
    lib.rsx_hardware = kRsxHardware;
    for (int16_t m = 0; m < kRsxModules; ++m) {
      RSXModInfo& mi = lib.rsx_mod[m];
      if (mi.module_type == kRsxNone) {
        mi.in_use = 0;
        lib.rsx[m].active = 0;
        continue;
      }
      if (old_mode == kRsxHardware) {
        if (mi.in_use == 1 && !wanted(m) && mi.base_adr != 0) set_in_use_bit(m, false);
        // Going back to undecided makes rsx_init_module look at the in-use bit again, this time
        // with force_use to override it.
        if (force_use != 0 && wanted(m) && mi.in_use == -1) {
          if (mi.base_adr == 0) continue;
          mi.in_use = 0;
        }
        // A card already held and still wanted is left exactly as it is, without a new self-test
        // or new parameters.
        if (mi.in_use == 1 && wanted(m)) {
          ++counted;
          continue;
        }
      }
      if (!wanted(m)) {
        mi.in_use = 0;
        lib.rsx[m].active = 0;
        continue;
      }
      mi.base_adr = 0;
      mi.init = kRsxInitNot;
      // The INI record needs the flag too, since rsx_init_module copies it over the working record
      // and would otherwise switch the module off again.
      lib.rsx_orig[m].active = 1;
      lib.rsx[m].active = 1;
      last = rsx_init_module(m, force_use);
      if (mi.in_use == 1) ++counted;
    }
  } else {
    if (mode == kRsxSimulation) lib.rsx_hardware = kRsxSimulation;
    for (int16_t m = 0; m < kRsxModules; ++m) {
      RSXModInfo& mi = lib.rsx_mod[m];
      if (old_mode == kRsxHardware && mi.in_use == 1 && mi.base_adr != 0) set_in_use_bit(m, false);
      if (!wanted(m)) {
        mi.module_type = mi.slot_number = mi.init = -1;
        mi.in_use = 0;
        lib.rsx[m].active = 0;
        continue;
      }
      mi.module_type = lib.rsx_hardware;
      mi.slot_number = static_cast<int16_t>(m + kSlotOffset);
      lib.rsx_orig[m].active = 1;
      lib.rsx[m].active = 1;
      last = rsx_init_module(m, force_use);
      // Simulation counts only modules that initialised without error, while the hardware branch
      // counts each card it holds, even if its initialisation reported one.
      if (last == 0) ++counted;
    }
  }
  lib.rsx_active_count = static_cast<int32_t>(
      std::count_if(lib.rsx.begin(), lib.rsx.end(), [](const RSXdata& d) { return d.active != 0; }));
  if (counted == 0) return rsx_fail(kRsxErrNoActive);
  return last != 0 ? last : mode;
}

void rsx_cleanup() {
  for (int16_t m = 0; m < kRsxModules; ++m) {
    RSXModInfo& mi = rsx_lib.rsx_mod[m];
    if (mi.in_use == 1) {
      // The bit has to be cleared while the card is still open, so this comes before close_device.
      if (mi.base_adr != 0) set_in_use_bit(m, false);
      mi.in_use = 0;
    }
    mi.init = kRsxInitNot;
    // closed on every platform: a card left open would hold its handle past the library
    close_device(rsx_lib.rsx_priv[m]);
    mi.base_adr = 0;
    // The snapshot is cleared as well, because RSX_init copies it back and a non-zero address
    // would make rsx_init_module take the closed card for an open one.
    rsx_lib.orig_rsx_mod[m].base_adr = 0;
  }
}

}  // namespace tpxm
