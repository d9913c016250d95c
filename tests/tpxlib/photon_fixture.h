// Test support: an initialised library with an EVT module first, photon files in a temporary
// folder and a reader that drains a stream.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tpxlib/lib_fixture.h"
#include "tests/tpxlib/photon_encoder.h"
#include "tpxlib/evt_convert.h"
#include "tpxlib/photon_stream.h"

namespace tpx_test {

class PhotonTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    tpx::reset_phot_streams();
    tpx::reset_evt_conversion();
    ASSERT_EQ(init_with("SIMULATION = 121\r\nPCI_CARD_NO = 0\r\n"), 0);
  }
  void TearDown() override {
    tpx::reset_evt_conversion();
    tpx::reset_phot_streams();
    LibTest::TearDown();
  }

  std::string put_file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    qd_test::write_bytes(path, bytes);
    return path;
  }
  int16_t open(int16_t fifo_type, const std::string& path, int16_t stream_type,
               int16_t what_to_read, int16_t files = 0) {
    return TPX_init_phot_stream(fifo_type, const_cast<char*>(path.c_str()), files, stream_type,
                                what_to_read);
  }
  // Every photon of the stream until its end; `last_rc` gets the result that ended it.
  static std::vector<photon_test::Photon> drain(int16_t h, int16_t* last_rc = nullptr) {
    std::vector<photon_test::Photon> got;
    TPXPhotInfo p{};
    int16_t rc = 0;
    while ((rc = TPX_get_photon(h, &p)) == 0)
      got.push_back({uint64_t(p.macro_time_hi) << 32 | p.macro_time_lo, p.micro_time,
                     p.routing_channel, p.flags});
    if (last_rc != nullptr) *last_rc = rc;
    return got;
  }
  static TPXPhotStreamInfo info(int16_t h) {
    TPXPhotStreamInfo i{};
    EXPECT_EQ(TPX_get_phot_stream_info(h, &i), 0);
    return i;
  }
};

}  // namespace tpx_test
