// Test support: devices of a fake sysfs PCI tree (ids, config, resource table and files).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace pci_test {

inline std::string hex_line(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04x\n", v);
  return b;
}

// Adds device `name` under `root`. With `plx_spaces` it gets the spaces of a bridged card:
// space 0 memory of 256 bytes, space 2 ports 0x2000..0x203F (space 1 unused).
inline void add_device(const std::string& root, const std::string& name, uint16_t vendor,
                       uint16_t device, uint16_t sub_vendor, uint16_t sub_id, bool plx_spaces) {
  const std::string dir = root + "/" + name;
  mkdir(dir.c_str(), 0755);
  qd_test::write_bytes(dir + "/vendor", hex_line(vendor));
  qd_test::write_bytes(dir + "/device", hex_line(device));
  std::string cfg(256, '\0');
  cfg[0] = static_cast<char>(vendor);
  cfg[1] = static_cast<char>(vendor >> 8);
  cfg[2] = static_cast<char>(device);
  cfg[3] = static_cast<char>(device >> 8);
  cfg[0x2C] = static_cast<char>(sub_vendor);
  cfg[0x2D] = static_cast<char>(sub_vendor >> 8);
  cfg[0x2E] = static_cast<char>(sub_id);
  cfg[0x2F] = static_cast<char>(sub_id >> 8);
  qd_test::write_bytes(dir + "/config", cfg);
  std::string res;
  const char* zero = "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
  if (plx_spaces) {
    res += "0x00000000f0300000 0x00000000f03000ff 0x0000000000040200\n";
    res += zero;
    res += "0x0000000000002000 0x000000000000203f 0x0000000000040101\n";
    qd_test::write_bytes(dir + "/resource0", std::string(256, '\0'));
    qd_test::write_bytes(dir + "/resource2", std::string(64, '\0'));
  } else {
    res += zero;
    res += zero;
    res += zero;
  }
  res += zero;
  res += zero;
  res += zero;
  res += zero;   // the expansion ROM line follows the six base address registers
  qd_test::write_bytes(dir + "/resource", res);
}

}  // namespace pci_test
