// The library spine: state, load and unload, TPX_init, module information and release.
#include "tpxlib/tpx_library.h"

#include <algorithm>
#include <cstring>

#include "common/limits.h"
#include "common/pci_bridge.h"
#include "common/param_file.h"
#include "platform/fs/fs.h"
#include "tpxlib/evt_jtag.h"
#include "tpxlib/fifo_read.h"
#include "tpxlib/fill_completion.h"
#include "tpxlib/ini_file_internal.h"
#include "tpxlib/detector_info.h"
#include "tpxlib/module_discovery.h"
#include "tpxlib/module_eeprom.h"
#include "tpxlib/module_hardware.h"
#include "tpxlib/module_init.h"
#include "tpxlib/run_control.h"
#include "tpxlib/param_apply.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_params.h"

namespace tpx {

// Three per-module tables carry the state. The search at load precedes init, which copies
// orig_tpx_mod into tpx_mod, works on that copy and writes the in_use, module_type and init of
// each module it tried back to orig_tpx_mod, so a repeated init knows what is already taken.
// Because simulation overwrites types there, close restores orig_tpx_mod from orig_hard_tpx_mod.
// The arrays below share the same index, the module number.
ModTable tpx_mod{};
ModTable orig_tpx_mod{};
ModTable orig_hard_tpx_mod{};
std::array<std::unique_ptr<TPXdata>, kMaxModules> tpxdata;
std::array<std::unique_ptr<TPXPriv>, kMaxModules> tpx_priv;
TPXdata tpx_data1{};
std::array<int16_t, kMaxModules> used_tpx{};
std::array<int32_t, kMaxModules> cardNum{};
std::array<int16_t, kMaxModules> FPGA_ver{};
std::array<int32_t, kMaxModules> mod_hver{}, add_on_hver{};
std::array<std::string, kMaxModules> module_serial;
int16_t tpx_hardware = 0;
LastError tpx_error;
int32_t lib_initialised = 0;
int32_t init_called = 0;
int16_t active_modules = 0;
uint32_t modules_found = 0;
uint32_t hard_modules_found = 0;
std::array<int32_t, kMaxModules> bus_list{};
int32_t bus_count = 0;
// An index into bus_list, not a bus number; -1 puts no limit on the bus.
int16_t pci_bus_no = -1;
std::string ini_path;
std::string ini_dir;
int32_t platform = 0;
int16_t eep_delay_count = 5;
int32_t plx_open_options = 0;
int32_t SleepDMApossible = 0;
int16_t master_clk_m_no = -1, master_clk_disabled = 1;
std::array<std::vector<uint8_t>, kMaxModules> string_transfer_buf;
ForceRecord force;

namespace {

// The folder part of a path (both separators accepted); case is kept, since Linux paths are
// case-sensitive.
std::string folder_of(const std::string& path) {
  // The separator stays on the result, so a file name can be appended directly: "cfg/a.ini" gives
  // "cfg/", and "a.ini" gives an empty string.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Puts the modules on bus `bus` first, each group in its previous order.
void renumber_by_bus(int32_t bus) {
  // order[new number] holds the old number. With four modules on buses 0, 1, 0, 1 and bus 1
  // wanted, the order starts 1, 3, 0, 2.
  std::array<int, kMaxModules> order{};
  int k = 0;
  // Pass 0 takes the modules on the bus and pass 1 everything else, including empty entries, so
  // each index is placed exactly once.
  for (int pass = 0; pass < 2; ++pass)
    for (int n = 0; n < kMaxModules; ++n)
      if ((orig_tpx_mod[n].bus_number == bus && orig_tpx_mod[n].module_type != kNoModule) ==
          (pass == 0))
        order[k++] = n;
  bool moved = false;
  for (int n = 0; n < kMaxModules; ++n) moved = moved || order[n] != n;
  // An unchanged order must leave here, or modules still in use would be released for nothing.
  if (!moved) return;
  // Modules still taken from an earlier TPX_init keep their bridge, card lock and records under
  // their old numbers: they are released here, and the module loop takes those it wants again
  // under the new numbers, each with the card of its entry.
  for (int16_t n = 0; n < kMaxModules; ++n) {
    if (tpx_mod[n].in_use != 1) continue;
    release_module(n);
    tpxdata[n].reset();
    tpx_priv[n].reset();
    used_tpx[n] = 0;
    // Both tables are cleared before the move; a leftover in_use would make the forced-type filter
    // in init pass over the module.
    for (TPXModInfo* e : {&tpx_mod[n], &orig_tpx_mod[n]}) {
      e->in_use = 0;
      e->init = -1;
      e->base_adr = 0;
    }
  }
  // everything kept per module number moves with its entry: the table restored when leaving
  // simulation must name the same card as the card index of its number
  const auto move = [&order](auto& per_module) {
    // The whole array is copied first, since permuting in place would overwrite entries that are
    // still to be read.
    const auto old = per_module;
    for (int n = 0; n < kMaxModules; ++n) per_module[n] = old[order[n]];
  };
  move(orig_tpx_mod);
  move(tpx_mod);
  move(orig_hard_tpx_mod);
  move(cardNum);
  move(FPGA_ver);
  move(mod_hver);
  move(add_on_hver);
  move(module_serial);
}

}  // namespace

bool is_module_type(int32_t code) {
  return std::find(kModuleTypes.begin(), kModuleTypes.end(), code) != kModuleTypes.end();
}

void init_library_state() {
  tpx_error = 0;
  tpx_hardware = 0;
  active_modules = 0;
  modules_found = 0;
  platform = 0;
  eep_delay_count = platform == 3 ? 1 : 5;
  plx_open_options = 0;
  // An empty buffer is what makes init allocate the staging buffer again.
  for (auto& b : string_transfer_buf) b.clear();
  master_clk_m_no = -1;
  master_clk_disabled = 1;
  SleepDMApossible = 0;
  reset_run_clocks();
  reset_fill_marks();
  reset_sim_evt_streams();
  reset_param_state();
  evt_jtag_reset();
}

void library_attach() {
  force = ForceRecord{};
  lib_initialised = 0;
  init_called = 0;
  for (int n = 0; n < kMaxModules; ++n) {
    tpxdata[n].reset();
    tpx_priv[n].reset();
    used_tpx[n] = 0;
  }
  // This zeroes modules_found and the run state, so it has to come before the module search that
  // ends the attach.
  init_library_state();
  clear_serial_cache();
  free_detector_list();
  find_tpx_modules();
}

void library_detach() { tpx_cleanup(); }

// Runs from library_detach and at the end of close. Only hardware modules go through
// release_module; simulated ones just lose their in_use mark.
void tpx_cleanup() {
  for (int n = 0; n < kMaxModules; ++n) {
    if (tpx_mod[n].in_use == 1) {
      if (tpx_hardware == 0) release_module(static_cast<int16_t>(n));
      tpx_mod[n].in_use = 0;
    }
    tpx_mod[n].init = -1;
    string_transfer_buf[n].clear();
  }
  if (!kProgramBuild) return;
  // The program ends with the library: every record and transfer buffer goes with it, and no
  // slot counts as active without its records.
  for (int n = 0; n < kMaxModules; ++n) {
    tpxdata[n].reset();
    tpx_priv[n].reset();
    // Swapping with a temporary gives the memory back, whereas clear() alone may keep the
    // capacity.
    std::vector<uint8_t>().swap(string_transfer_buf[n]);
    used_tpx[n] = 0;
  }
  active_modules = 0;
}

// The range test comes first because the number indexes the arrays. A module passes only with both
// its used_tpx mark and its data record; success leaves tpx_error as it was.
int16_t check_module(int16_t mod_no) {
  if (mod_no < 0 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  if (used_tpx[mod_no] != 1 || tpxdata[mod_no] == nullptr) return tpx_error = kErrNotActive;
  return kOk;
}

// Reads the configuration, settles the mode, bus and card selection, then runs init_module on each
// entry that passes the filters. tpx_error is assigned after each module, so the result reflects
// the last one tried; get_init_status tells them apart.
int16_t init(const char* config_file) {
  ini_path.clear();
  // With the saved text empty, error -27 reads as its plain table text until a new driver message
  // is stored.
  set_driver_msg("");
  init_called = 1;
  tpx_mod = orig_tpx_mod;
  for (int n = 0; n < kMaxModules; ++n) used_tpx[n] = tpx_mod[n].in_use > 0 ? 1 : 0;
  // The count is rebuilt after the module loop, so an early error return leaves it at 0.
  active_modules = 0;

  if (config_file == nullptr) return tpx_error = kErrOpenFile;
  // Either identifier is accepted; when both fail, the result of the second check is reported.
  if (qd::check_if_valid(config_file, "TPXM") != 0) {
    const int16_t rc = qd::check_if_valid(config_file, "TPX142");
    if (rc != 0) return tpx_error = rc;
  }
  ini_path = config_file;
  ini_dir = folder_of(ini_path);

  FileStream file(plat::fs::open_stream(config_file, "rb"));
  if (file.get() == nullptr) return tpx_error = kErrOpenFile;
  KeySet base("TPX_BASE", static_cast<int32_t>(kBaseKeys.size()), kBaseKeys.data());
  KeySet module("TPX_MODULE", kParCount, module_key_names().data());
  if (!base.ok() || !module.ok()) return tpx_error = kErrAlloc;
  const int32_t base_pos = qd::get_section_pos(file.get(), &base.set);
  if (base_pos < 0) return kErrOpenFile;

  // Defaults are set before the keys are read, so a missing key leaves them in force.
  tpx_data1.test_eep = 1;
  tpx_data1.base_adr = 0x380;

  // The mode: forced by the caller, else the SIMULATION key; unknown values change nothing.
  int32_t mode = 0;
  bool have_mode = false;
  if (force.forced_type != 0) {
    have_mode = true;
    // A hardware request keeps forced_type, which the module loop needs as its filter. A
    // simulation request uses it up, so the next init reads the SIMULATION key again unless forced
    // anew.
    if (force.hard_count != 0) {
      mode = 0;
    } else {
      mode = force.forced_type;
      force.forced_type = 0;
    }
  } else {
    have_mode = qd::get_parameter(file.get(), &base.set, base_pos, kSimulation, &mode, qd::PAR_I) == 1;
  }
  if (have_mode && (mode == 0 || is_module_type(mode))) tpx_hardware = static_cast<int16_t>(mode);

  int32_t plx = 0;
  if (qd::get_parameter(file.get(), &base.set, base_pos, kPlxOpen, &plx, qd::PAR_I) == 1)
    plx_open_options = plx;
  uint32_t test_eep = 0;
  if (qd::get_parameter(file.get(), &base.set, base_pos, kTestEeprom, &test_eep, qd::PAR_U) == 1)
    tpx_data1.test_eep = static_cast<int16_t>(test_eep & 0xFFFF);

  // -1 means no particular card. Values from the file are limited to -1..7, so 9 becomes 7.
  tpx_data1.pci_card_no = -1;
  int32_t card = 0;
  if (qd::get_parameter(file.get(), &base.set, base_pos, kPciCardNo, &card, qd::PAR_I) == 1)
    tpx_data1.pci_card_no = static_cast<int16_t>(qd::lim(card, -1, 7));
  // These overrides follow the key so that the caller wins over the file. A sim_count of 3 gives
  // card 2, hence modules 0 to 2; forced hardware selects by type and drops the card number.
  if (force.sim_count > 0 && tpx_hardware != 0) tpx_data1.pci_card_no = force.sim_count - 1;
  if (force.hard_count > 0 && force.forced_type != 0) tpx_data1.pci_card_no = -1;

  pci_bus_no = -1;
  int32_t bus = 0;
  if (qd::get_parameter(file.get(), &base.set, base_pos, kPciBusNo, &bus, qd::PAR_I) == 1)
    pci_bus_no = static_cast<int16_t>(qd::lim(bus, -1, 7));

  const int32_t module_pos = qd::get_section_pos(file.get(), &module.set);
  read_module_parameters(file.get(), &module.set, module_pos, &tpx_data1);
  file.close();
  // Set before any module is tried, so get_mode and get_version answer even if none of them
  // initialises.
  lib_initialised = 1;

  // A reference, so the limiting below also changes the stored parameter.
  int16_t& card_no = tpx_data1.pci_card_no;
  if (tpx_hardware == 0) {
    if (pci_bus_no >= 0) {
      // An index past the last bus falls back to the last one: 5 with two buses becomes 1. The
      // inner max keeps the index at 0 when no bus was found.
      pci_bus_no = static_cast<int16_t>(std::min<int32_t>(pci_bus_no, std::max(bus_count - 1, 0)));
      renumber_by_bus(bus_count > 0 ? bus_list[pci_bus_no] : 0);
    }
    // Card 5 with three modules becomes 2; with no modules it becomes -1, which is no selection.
    if (card_no >= 0 && static_cast<uint32_t>(card_no) >= modules_found)
      card_no = static_cast<int16_t>(static_cast<int32_t>(modules_found) - 1);
  } else {
    // Simulated buses are numbered by their own index. Bus 2 gives the list 0, 1, 2, so the bus
    // filter in the loop matches the entries made below.
    bus_count = pci_bus_no < 0 ? 1 : pci_bus_no + 1;
    for (int i = 0; i < bus_count; ++i) bus_list[i] = i;
    modules_found = card_no >= 0 ? static_cast<uint32_t>(std::min(card_no + 1, kMaxModules))
                                 : static_cast<uint32_t>(kMaxModules);
    for (uint32_t n = 0; n < modules_found; ++n) {
      tpx_mod[n].module_type = tpx_hardware;
      tpx_mod[n].bus_number = pci_bus_no < 0 ? 0 : pci_bus_no;
      tpx_mod[n].slot_number = static_cast<int16_t>(n + 10);
    }
  }

  const bool forced_hard = force.hard_count > 0 && force.forced_type != 0;
  uint32_t tried = 0;
  for (int16_t n = 0; n < kMaxModules; ++n) {
    const TPXModInfo& e = tpx_mod[n];
    if (pci_bus_no >= 0 && e.bus_number != bus_list[pci_bus_no]) continue;
    if (tpx_hardware == 0 && card_no >= 0 && n < card_no) continue;
    if (e.module_type == kNoModule) continue;
    if (forced_hard) {
      // Modules already taken are passed over, so a forced request picks only free ones of its
      // type.
      if (e.module_type != force.forced_type || e.in_use != 0) continue;
    } else if (card_no >= 0) {
      // A simulated count takes all numbers up to card_no; otherwise only the one selected card is
      // taken.
      const bool wanted = tpx_hardware == 0 ? n == card_no
                          : force.sim_count > 0 ? n <= card_no
                                                : n == card_no;
      if (!wanted) continue;
    }
    tpx_error = init_module(n, 0);
    orig_tpx_mod[n].in_use = tpx_mod[n].in_use;
    orig_tpx_mod[n].module_type = tpx_mod[n].module_type;
    orig_tpx_mod[n].init = tpx_mod[n].init;
    // the staging buffer of string transfers; MODE resizes it on the modules that use DMA
    if (qd::qd_hWD != -1 && string_transfer_buf[n].empty()) string_transfer_buf[n].assign(kTransferBufBytes, 0);
    // Failed attempts count too: a hard_count of 2 ends the loop after two tries, whatever their
    // results.
    ++tried;
    if (tried >= modules_found || (force.hard_count > 0 && tried >= static_cast<uint32_t>(force.hard_count)))
      break;
  }

  active_modules = static_cast<int16_t>(std::count(used_tpx.begin(), used_tpx.end(), 1));
  if (tried == 0) tpx_error = kErrNoActive;
  return tpx_error;
}

int16_t get_init_status(int16_t mod_no) {
  if (mod_no < 0 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  return tpx_mod[mod_no].init;
}

// Copies the whole working entry, even for a module not in use; info must not be null.
int16_t get_module_info(int16_t mod_no, TPXModInfo* info) {
  if (mod_no < 0 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  *info = tpx_mod[mod_no];
  return kOk;
}

int16_t test_id(int16_t mod_no) {
  if (mod_no < 0 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  if (tpx_mod[mod_no].in_use != 1) return tpx_error = kErrNotActive;
  return tpx_mod[mod_no].module_type;
}

// 0 means hardware, a positive value the simulated module type. The error before initialisation is
// returned without being stored in tpx_error.
int16_t get_mode() {
  if (lib_initialised == 0) return kErrNotInitialised;
  return tpx_hardware;
}

// The source depends on the state: a module found but not in use gives the saved FPGA_ver, an
// active hardware module its register, and a simulated one a value chosen by type. A null version
// still runs the checks.
int16_t get_version(int16_t mod_no, uint16_t* version) {
  if (lib_initialised == 0) return kErrNotInitialised;
  if (mod_no < 0 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  const TPXModInfo& e = tpx_mod[mod_no];
  uint16_t v = 0;
  if (e.in_use != 1) {
    if (e.module_type == kNoModule) return tpx_error = kErrNotActive;
    v = tpx_hardware == 0 ? static_cast<uint16_t>(FPGA_ver[mod_no]) : 0;
  } else if (tpx_hardware == 0) {
    v = read_version_register(mod_no);
  } else {
    const int16_t t = e.module_type;
    if (t == 121 || t == 136) v = static_cast<uint16_t>(FPGA_ver[mod_no]);
    else if (t >= 172) v = 0x300;
    else if (t == 112) v = 0x306;
    else if (t == 114) v = 0x200;
  }
  if (version != nullptr) *version = v;
  return kOk;
}

// Does nothing before the first init, and leaves init_called set, so it can be repeated.
int16_t close() {
  if (init_called == 0) return kOk;
  for (int16_t n = 0; n < kMaxModules; ++n) {
    if (tpx_mod[n].in_use == 1 && tpx_hardware == 0) release_module(n);
    // The next TPX_init starts from this table: what is released here must not read as taken.
    if (orig_tpx_mod[n].in_use == 1) orig_tpx_mod[n].in_use = 0;
    orig_tpx_mod[n].init = -1;
    tpx_mod[n] = TPXModInfo{kNoModule, -1, -1, 0, -1, 0};
    tpxdata[n].reset();
    tpx_priv[n].reset();
    used_tpx[n] = 0;
    module_serial[n].clear();
  }
  // Back in hardware mode, the simulated entries give way to the modules really found.
  if (tpx_hardware != 0) {
    // Must run while tpx_hardware still holds the simulated type, because that decides whether the
    // tables are restored.
    orig_tpx_mod = orig_hard_tpx_mod;
    modules_found = hard_modules_found;
  }
  active_modules = 0;
  master_clk_m_no = -1;
  master_clk_disabled = 1;
  tpx_hardware = 0;
  tpx_data1.init = -1;
  // By now no entry reads as in use, so the cleared tpx_hardware cannot send a simulated module to
  // release_module.
  tpx_cleanup();
  return kOk;
}

}  // namespace tpx

// Needs only a known module, not an active one. Each output may be null and receives the low 16
// bits of the stored value.
int16_t TPX_get_hard_version(int16_t mod_no, int16_t* mod_hver_out, int16_t* add_on_hver_out) {
  if (mod_no < 0 || mod_no >= tpx::kMaxModules) return tpx::tpx_error = tpx::kErrModNo;
  if (tpx::tpx_mod[mod_no].module_type == tpx::kNoModule) return tpx::tpx_error = tpx::kErrNotActive;
  if (mod_hver_out != nullptr) *mod_hver_out = static_cast<int16_t>(tpx::mod_hver[mod_no] & 0xFFFF);
  if (add_on_hver_out != nullptr)
    *add_on_hver_out = static_cast<int16_t>(tpx::add_on_hver[mod_no] & 0xFFFF);
  return tpx::kOk;
}

// A positive what sets the hardware count, 0 the simulation count, and a negative one changes only
// raw_read. The returned pointer refers to the library's own field, so writing through it changes
// the setting.
int16_t* TPX_force_mode(int16_t what, int16_t type_and_variant, int16_t count, int16_t skip,
                        int16_t raw) {
  if (what >= 0) {
    // The low 12 bits are the type and the top 4 the variant: 0x3079 gives type 121 and variant 3.
    tpx::force.forced_type = static_cast<int16_t>(type_and_variant & 0xFFF);
    tpx::force.evt_variant = static_cast<int16_t>((static_cast<uint16_t>(type_and_variant) >> 12) & 0xF);
    tpx::force.skip_count = static_cast<int16_t>(skip - 1);
    if (what != 0)
      tpx::force.hard_count = count;
    else
      tpx::force.sim_count = count;
  }
  tpx::force.raw_read = raw;
  return &tpx::force.raw_read;
}

