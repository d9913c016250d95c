// Test support: step-motor configuration files for the program's stepping device.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace tpxm_test {

// A simulated PCI controller with device 1 from 400 to 800 nm driven by motor 1 with both limit
// switches; 10 nm per turn of 1000 steps gives 0.01 nm per motor step. `base` replaces the
// controller section's lines, `motor` the motor section's.
inline std::string mtr_config_text(const std::string& base = "mode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n",
                                   const std::string& motor = "min_lim = 1\r\nmax_lim = 1\r\nsteps = 1000\r\n",
                                   const std::string& device = "min = 400\r\nmax = 800\r\nturn_incr = 10\r\n"
                                                               "unit = nm\r\nscale = Wavelength\r\n") {
  return "MTR_CONFIG ; step-motor controller\r\n[MTR_BASE]\r\n" + base + "[MTR_DEVICE1]\r\n" + device +
         (motor.empty() ? std::string() : "[MTR_MOTOR1]\r\n" + motor);
}

// Writes `text` as `name` in `dir`; its path.
inline std::string write_mtr_config(const qd_test::TempDir& dir, const std::string& text = mtr_config_text(),
                                    const std::string& name = "mtr.cfg") {
  const std::string path = dir.file(name);
  qd_test::write_bytes(path, text);
  return path;
}

}  // namespace tpxm_test
