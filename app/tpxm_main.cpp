// The acquisition program. Until measurements run, it starts the module library from its
// parameter file in simulation, shows the modules and their parameters, and saves the
// parameters back to the file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs/fs.h"
#include "tpxlib/tpx_capi.h"

namespace {

// The parameter file of the simulated default: one TPX-184.
constexpr const char kDefaultIni[] =
    "; TPXM parameter file\r\n"
    "[TPX_BASE]\r\n"
    "simulation = 184 ; simulated module type, 0 = hardware\r\n"
    "pci_bus_no = -1\r\n"
    "pci_card_no = 0 ; module 0 only\r\n"
    "[TPX_MODULE]\r\n"
    "cfd_limit_low = 5.0\r\n"
    "tac_range = 50.0\r\n"
    "collect_time = 1.0\r\n";

std::string error_text(int16_t rc) {
  char text[128] = {};
  TPX_get_error_string(rc, text, sizeof text);
  return text;
}

// Writes the default parameter file into `dir` unless one is there; returns its path.
std::string default_ini(const std::string& dir) {
  const std::string path = dir + "/tpxm.ini";
  if (!plat::fs::exists(path.c_str())) {
    FILE* f = plat::fs::open_stream(path.c_str(), "wb");
    if (f == nullptr) return {};
    const bool ok = std::fputs(kDefaultIni, f) >= 0;
    if (std::fclose(f) != 0 || !ok) return {};
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ini;
  if (argc > 1) {
    ini = argv[1];
  } else {
    const char* home = std::getenv("HOME");
    const std::string dir = std::string(home && *home ? home : ".") + "/.local/share/qd";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ini = default_ini(dir);
  }
  if (ini.empty()) {
    std::fprintf(stderr, "tpxm_32r64: cannot write the parameter file\n");
    return 1;
  }

  std::printf("tpxm_32r64: parameter file %s\n", ini.c_str());
  const int16_t rc = TPX_init(ini.data());
  if (rc < 0) {
    std::fprintf(stderr, "TPX_init: %d %s\n", rc, error_text(rc).c_str());
    return 1;
  }
  const int16_t mode = TPX_get_mode();
  std::printf("mode: %s (%d)\n", mode == 0 ? "hardware" : "simulation", mode);

  int active = 0;
  for (int16_t m = 0; m < 8; ++m) {
    TPXModInfo info{};
    if (TPX_get_module_info(m, &info) < 0 || info.module_type <= 0) continue;
    const int16_t init = TPX_get_init_status(m);
    std::printf("module %d: type %d, bus %d, slot %d, init %d\n", m, info.module_type,
                info.bus_number, info.slot_number, init);
    if (TPX_test_id(m) < 0) continue;
    ++active;
    TPXdata data{};
    if (TPX_get_parameters(m, &data) == 0)
      std::printf("  cfd_limit_low %.1f mV, tac_range %.1f ns, collect_time %.3f s, mode %u\n",
                  data.cfd_limit_low, data.tac_range, data.collect_time, data.mode);
  }
  std::printf("%d active module(s)\n", active);

  TPXdata first{};
  if (active > 0 && TPX_get_parameters(0, &first) == 0) {
    const int16_t save = TPX_save_parameters_to_inifile(&first, ini.data(), ini.data(), 1);
    std::printf("parameters saved to %s: %s\n", ini.c_str(), save < 0 ? error_text(save).c_str() : "ok");
  }
  TPX_close();
  return 0;
}
