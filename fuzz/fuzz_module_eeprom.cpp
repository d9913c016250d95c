// Module EEPROM images: a virtual TPX-184 (image in its own two-wire EEPROM), a virtual
// TPX-116 (image in the bridge's EEPROM), or both, carry the input as their image; discovery
// reads the serial, initialisation loads the adjust values, and the EEPROM queries read the
// image back.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bridge_eeprom.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/sim/tpx_models.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

// The parameter file, in memory, and a folder on disk for the card locks (other processes'
// locks are files there), made once.
struct Setup {
  std::string dir, ini;
  Setup() {
    char tmpl[] = "/tmp/qd_fuzz_eeprom_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    ini = qd_fuzz::memory().path("kept/tpxm.ini");
    if (!qd_fuzz::memory().put(ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 0\r\n[TPX_MODULE]\r\n"))
      std::abort();
    if (plat::pci::select_backend("sim") != plat::pci::kOk) std::abort();
    tpx::set_lock_dir(dir);
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  plat::clock::FakeClock clock(1000.0, 2e-3);
  plat::pci::sim::reset();
  const size_t n = size < 512 ? size : 512;
  // The input's last two bits pick the modules whose EEPROMs carry it: the TPX-184, the
  // TPX-116, or both side by side. Most runs drive one bit-driven EEPROM bus instead of two,
  // and every kind and the pair stay reachable.
  const unsigned pick = size > 0 ? data[size - 1] & 3u : 3u;
  std::vector<int16_t> types;
  if (pick != 1) types.push_back(184);
  if (pick != 0 && pick != 2) types.push_back(116);
  for (const int16_t type : types) {
    tpx_sim::ModuleSpec spec;
    spec.type = type;
    spec.slot = type == 184 ? 1 : 2;
    const tpx_sim::VirtualModule m = tpx_sim::add_module(spec);
    if (m.module_eeprom != nullptr) {
      std::copy(data, data + n, m.module_eeprom->eeprom().begin());
    } else if (m.eeprom != nullptr) {
      // the bridge EEPROM holds the image from byte 100 on, low byte of each word first
      auto& words = m.eeprom->words();
      for (size_t i = 0; i < n && 100 + i < words.size() * 2; ++i) {
        uint16_t& w = words[(100 + i) / 2];
        w = (100 + i) % 2 == 0 ? uint16_t((w & 0xFF00) | data[i]) : uint16_t((w & 0x00FF) | data[i] << 8);
      }
    }
  }
  plat::pci::sim::set_logging(false);   // nothing here reads the access log
  tpx::library_attach();
  // No bus delay: the delay is dummy register reads that only wait, and the simulated EEPROM
  // needs no pause; every line change and bit on the buses stays the same.
  tpx::eep_delay_count = 0;
  qd::bridge_eep_delay_steps = 0;   // the simulated bridge needs no pause between line changes
  std::string ini = setup.ini;
  TPX_init(ini.data());
  for (int16_t mod = 0; mod < static_cast<int16_t>(types.size()); ++mod) {
    TPX_EEP_Data eep{};
    TPX_get_eeprom_data(mod, &eep);
    TPX_Adjust_Para adj{};
    TPX_get_adjust_parameters(mod, &adj);
  }
  TPX_close();
  tpx::library_detach();
  plat::pci::sim::reset();
  return 0;
}
