// Scan-controller EEPROM images: the first 512 bytes of the input are the card's EEPROM, the
// next 512 the confocal box's. The section checks and the adjust-row parsing run on the
// images directly, then every section load, the interface's readers of the card's sections and
// the serial-number read run over the buses of a virtual card that holds them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_library.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/scanner/scan_card_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool selected = plat::pci::select_backend("sim") == plat::pci::kOk;
  if (!selected) std::abort();
  std::array<uint8_t, 512> card{}, box{};
  card.fill(0xFF);
  box.fill(0xFF);
  std::copy_n(data, std::min<size_t>(size, 512), card.begin());
  if (size > 512) std::copy_n(data + 512, std::min<size_t>(size - 512, 512), box.begin());

  tpxm::RSX_Adjust_Para adj{};
  for (int16_t section = 0; section < 3; ++section)
    (void)tpxm::eep_section_sealed(card.data(), tpxm::rsx_eep_section(section));
  (void)tpxm::eep_section_sealed(box.data(), tpxm::cfx_eep_section());
  tpxm::rsx_adjust_from_image(card.data(), &adj);

  plat::clock::FakeClock clock(1000.0);
  plat::pci::sim::reset();
  tpxm::rsx_library_reset();
  // No bus delay: it is dummy register reads that only wait, and the card model needs no
  // pause; every line change and bit on the EEPROM buses stays the same.
  tpxm::rsx_lib.rsx_eep_delay_count = 0;
  rsx_sim::ScanCardSpec spec;
  const rsx_sim::VirtualScanCard v = rsx_sim::add_scan_card(spec);
  plat::pci::sim::set_logging(false);   // nothing here reads the access log
  std::copy(card.begin(), card.end(), v.model->eeprom().eeprom().begin());
  std::copy(box.begin(), box.end(), v.model->box().eeprom().begin());
  tpxm::rsx_lib.rsx_priv[0].reg_base = spec.port_base;
  tpxm::rsx_lib.RSXcardNum[0] = 0;
  for (int16_t section = 0; section < 3; ++section)
    (void)tpxm::RSX_load_adjust_para_from_eeprom(0, tpxm::rsx_lib.eep_buffer.data(), section);
  (void)tpxm::CFX_load_adjust_para_from_eeprom(0, tpxm::rsx_lib.cfx_eep_buffer.data(), 0);
  (void)tpxm::CFX_load_adjust_para_from_eeprom(0, tpxm::rsx_lib.cfx_eep_buffer.data(), 1);
  // the interface's readers of the same sections, on an active module
  tpxm::rsx_lib.rsx[0].active = 1;
  (void)tpxm::RSX_get_adjust_parameters(0, &adj, 1);
  tpxm::RSX_EEP_Data module_data{};
  (void)tpxm::RSX_get_eeprom_data(0, &module_data);
  char defines[2 * tpxm::kRsxDefineBytes];
  (void)tpxm::RSX_get_eeprom_defines(0, defines);
  tpxm::rsx_lib.rsx[0].active = 0;
  int32_t serial = 0;
  char text[16];
  std::memset(text, 0x5A, sizeof text);
  int16_t version = 0;
  if (tpxm::RSX_get_serial_number(0, &serial, text, &version) == 0 &&
      std::memchr(text, '\0', sizeof text) == nullptr)
    std::abort();   // the serial text must end inside its buffer
  tpxm::rsx_library_reset();
  plat::pci::sim::reset();
  return 0;
}
