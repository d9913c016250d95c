// Test support for the FIFO read-out: the photon-file fixture with the read-out's module calls
// answered from scripted FIFOs (module numbers 0..3, 8..11 the second TDCs), the EVT bank
// values and state words per module, and every stop recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "app/analysis/portion_sizing.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/cross_correlation.h"
#include "app/measure/fifo_readout.h"
#include "app/measure/fifo_replay.h"
#include "app/params/tpx_par_ids.h"
#include "tests/app/measure/photon_files_fixture.h"

namespace tpxm_test {

struct ScriptedFifo {
  std::vector<uint16_t> words;  // what the FIFO delivers, in order
  size_t pos = 0;
  int16_t end_rc = 0;           // answered with the read that drains the FIFO
  int16_t error = 0;            // answered (nothing read) instead of a read when set
  int reads = 0;
};

struct ReadoutModules {
  std::array<ScriptedFifo, 16> fifo;
  std::array<float, 4> bank{};     // MEM_BANK of each module
  std::array<int16_t, 4> state{};  // state words
  std::vector<int16_t> stops;
};
inline ReadoutModules readout_modules;

inline int16_t fake_get_parameter(int16_t mod, int16_t id, float* v) {
  *v = id == tpxm::MEM_BANK ? readout_modules.bank[static_cast<size_t>(mod & 3)] : 0;
  return 0;
}
inline int16_t fake_read_fifo(int16_t mod, uint32_t* count, uint16_t* data) {
  ScriptedFifo& f = readout_modules.fifo[static_cast<size_t>(mod)];
  ++f.reads;
  if (f.error != 0) {
    *count = 0;
    return f.error;
  }
  const uint32_t wpf = tpxm::words_per_frame;
  size_t n = std::min<size_t>(*count, f.words.size() - f.pos);
  n -= n % wpf;
  std::copy_n(f.words.begin() + static_cast<long>(f.pos), n, data);
  f.pos += n;
  *count = static_cast<uint32_t>(n);
  return f.pos == f.words.size() && n > 0 ? f.end_rc : 0;
}
inline int16_t fake_test_state(int16_t mod, int16_t* st) {
  *st = readout_modules.state[static_cast<size_t>(mod & 3)];
  return 0;
}
inline int16_t fake_readout_stop(int16_t mod) {
  readout_modules.stops.push_back(mod);
  return 0;
}

// Records numbered from `from`: 32-bit photon records (the low word the number).
inline std::vector<uint16_t> numbered_records(uint32_t n, uint32_t from = 1) {
  std::vector<uint16_t> w;
  for (uint32_t k = 0; k < n; ++k) {
    w.push_back(static_cast<uint16_t>(from + k));
    w.push_back(static_cast<uint16_t>(0x0100 | ((from + k) >> 16 & 0xFF)));
  }
  return w;
}

class ReadoutTest : public PhotonFilesTest {
 protected:
  void start_case() override {
    PhotonFilesTest::start_case();
    readout_modules = ReadoutModules{};
    static constexpr tpxm::FifoReadoutModuleCalls kFake{fake_get_parameter, fake_read_fifo,
                                                        fake_test_state, fake_readout_stop};
    tpxm::set_fifo_readout_module_calls(&kFake);
    set_format(5);
    tpxm::fifo_autosave = 0;
    tpxm::mem_bank = 0;
    tpxm::max_ph_read = tpxm::kMaxPhotRead;
    tpxm::phot_buf_size = 2 * kBufWords;
    for (int i = 0; i < 8; ++i) give_buffer(i, kBufWords);
    // the channel tables exist, so the first read builds only the header
    for (auto& mod : tpxm::FCSmod) mod.calc_flags = 1;
  }
  void TearDown() override {
    tpxm::set_cross_calc_calls(nullptr);
    PhotonFilesTest::TearDown();
  }

  // A fresh fixture for the next row of a table.
  void restart() {
    withdraw();
    tpxm::program_state_reset();
    start_case();
  }

  void use_evt(int16_t type = 136) {
    tpxm::evt_module = type;
    tpxm::module_type = type;
    set_format(8);
  }

  // After every call the record counters keep their order.
  static void expect_counter_order() {
    for (size_t i = 0; i < 8; ++i) {
      const auto& m = tpxm::FCSmod[i];
      EXPECT_GE(m.rec_read.load(), m.rec_analysed.load()) << "index " << i;
      EXPECT_GE(m.rec_analysed.load(), m.rec_calculated.load()) << "index " << i;
    }
  }
  static int16_t call() {
    const int16_t r = tpxm::save_photons144();
    expect_counter_order();
    return r;
  }

  static constexpr uint32_t kBufWords = 64;
};

}  // namespace tpxm_test
