// Test support: a freshly loaded module library over a temporary folder for its files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpx_test {

class LibTest : public ::testing::Test {
 protected:
  // The library runs on an empty simulated bus, whatever cards this machine has.
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    plat::pci::sim::reset();
    tpx::library_attach();
  }
  void TearDown() override {
    tpx::close();
    tpx::library_detach();
  }

  // Writes `bytes` as the file `name` in the test folder and returns its path.
  std::string ini(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    qd_test::write_bytes(path, bytes);
    return path;
  }
  // Initialises the library from a file with a [TPX_BASE] of `base` lines and a [TPX_MODULE]
  // of `module` lines.
  int16_t init_with(const std::string& base, const std::string& module = "") {
    path_ = ini("tpxm.ini", "TPXM\r\n[TPX_BASE]\r\n" + base + "[TPX_MODULE]\r\n" + module);
    return TPX_init(path_.data());
  }

  qd_test::TempDir dir_;
  std::string path_;
};

}  // namespace tpx_test
