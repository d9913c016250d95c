// Test support: a fresh step-motor library and a folder for its configuration files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mtr/build_variant.h"
#include "mtr/mtr_capi.h"
#include "mtr/mtr_library.h"
#include "platform/pci/pci.h"
#include "tests/support/temp_dir.h"

namespace mtr_test {

// Polls per step that the build under test must use.
inline constexpr int32_t kPollsPerStep = MTR_PROGRAM_BUILD ? 8 : 1024;

// A controller section and one device with a motor that has both limit switches. With
// `steps` 10 a motor step is 1 nm, so moves across the device stay short.
inline std::string config_text(const std::string& base = "mode = 690\r\nuse_mot = 1\r\nuse_dev = 1\r\n",
                               const std::string& steps = "10") {
  return "MTR_CONFIG ; step-motor controller\r\n"
         "[MTR_BASE]\r\n" + base +
         "[MTR_DEVICE1]\r\n"
         "min = 400\r\nmax = 800\r\nturn_incr = 10\r\nunit = nm\r\nscale = Wavelength\r\n"
         "[MTR_MOTOR1]\r\n"
         "min_lim = 1\r\nmax_lim = 1\r\nsteps = " + steps + "\r\n";
}

class MtrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    mtr::library_reset();
  }
  void TearDown() override { mtr::library_reset(); }

  // Writes `text` as the file `name` in the test folder and returns its path.
  std::string file(const std::string& text, const std::string& name = "MTR.CFG") {
    const std::string path = dir_.file(name);
    qd_test::write_bytes(path, text);
    return path;
  }
  int16_t init_with(const std::string& text) { return MTR_init(file(text).c_str()); }

  // Polls until the motor stands; the number of polls that reported a running move, or -1
  // when it still runs after `cap` polls. The last poll's result goes to *last.
  long polls_while_stepping(int16_t mot, long cap, float* pos, int16_t* last = nullptr) {
    for (long n = 0; n <= cap; ++n) {
      const int16_t r = MTR_test_if_stepping(mot, pos);
      if (last != nullptr) *last = r;
      if (r != 1) return n;
    }
    return -1;
  }

  std::string text_of(int16_t error) {
    char buf[200];
    EXPECT_EQ(MTR_get_error_string(error, buf, sizeof buf), 0);
    return buf;
  }

  qd_test::TempDir dir_;
};

}  // namespace mtr_test
