// Test support: the module library started over one simulated EVT module, as the photon-file
// tests read their files through it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {

// Attaches the library to the simulated bus and initialises it from an INI file in `dir` that
// declares one simulated EVT module. The caller ends it with tpx::close and
// tpx::library_detach.
inline void start_simulated_evt_library(const qd_test::TempDir& dir) {
  EXPECT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
  plat::pci::sim::reset();
  tpx::library_attach();
  const std::string ini = dir.file("tpxm.ini");
  qd_test::write_bytes(
      ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 121\r\nPCI_CARD_NO = 0\r\n[TPX_MODULE]\r\n");
  EXPECT_EQ(TPX_init(const_cast<char*>(ini.c_str())), 0);
}

}  // namespace tpxm_test
