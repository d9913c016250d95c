// The rig of the FIFO benchmarks: a virtual TPX-184 in FIFO mode 5 on the simulated bus whose
// memory FIFO area is full of varied photon records, read through the module library.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/pci_bridge.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/run_control.h"
#include "tpxlib/sim/tpx_models.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace bench_fifo {

constexpr uint32_t kFifoWords = uint32_t{1} << 22;  // 8 MiB of FIFO area
constexpr uint32_t kHoldBack = 256;
constexpr uint32_t kDrainWords = kFifoWords - 2 * kHoldBack;

// A photon record with varied fields; no overflow-only records, so every word is delivered.
inline uint32_t record(uint32_t i) {
  const uint32_t k = i * 2654435761u + 17;
  return ((k >> 4) & 0xFFF) << 16 | ((k >> 20) & 0xF) << 12 | (k & 0xFFF);
}

// A virtual TPX-184 in FIFO mode 5 whose FIFO area is full.
class Rig {
 public:
  Rig() {
    const char* base = std::getenv("TMPDIR");
    dir_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qd_bench_XXXXXX";
    if (mkdtemp(dir_.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    if (plat::pci::select_backend("sim") != plat::pci::kOk) throw std::runtime_error("no sim bus");
    plat::pci::sim::reset();
    std::filesystem::create_directory(dir_ + "/locks");
    tpx::set_lock_dir(dir_ + "/locks");
    tpx_sim::ModuleSpec spec;
    spec.type = 184;
    spec.slot = 1;
    mod_ = tpx_sim::add_module(spec);
    tpx::library_attach();
    const std::string ini = dir_ + "/tpxm.ini";
    std::ofstream(ini, std::ios::binary) << "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 0\r\n[TPX_MODULE]\r\n";
    std::string path = ini;
    if (TPX_init(path.data()) != 0) throw std::runtime_error("module not initialised");
    qd::SleepDMApossible = 0;
    tpx::TPXPriv& p = *tpx::tpx_priv[0];
    p.fifo_type = 5;
    p.fifo_size = kFifoWords;
    p.marker_flag = 0;
    tpx::run_clocks.discard_count[0] = 0;
    words_.resize(kFifoWords);
    for (uint32_t i = 0; i < kFifoWords / 2; ++i) {
      const uint32_t r = record(i);
      words_[2 * i] = static_cast<uint16_t>(r);
      words_[2 * i + 1] = static_cast<uint16_t>(r >> 16);
    }
    const uint32_t las1 = mod_.bridge->reg(0xF4) & ~1u;
    plat::pci::sim::local_write(mod_.card, las1, words_.data(), words_.size() * 2);
    // the module has written all but the last 256 words of its area
    mod_.regs->set_reg(0x38, static_cast<uint16_t>((kFifoWords - kHoldBack) / 256));
  }
  ~Rig() {
    tpx::close();
    tpx::library_detach();
    tpx::set_lock_dir("");
    plat::pci::sim::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Back to the start of the area, as full as at the start.
  static void rewind() { tpx::tpx_priv[0]->fifo_read_pos = 0; }
  // One drain from the start of the area; the words delivered.
  uint32_t drain(uint16_t* out) {
    rewind();
    uint32_t n = kFifoWords;
    if (TPX_read_fifo(0, &n, out) != 0) return 0;
    return n;
  }
  const std::vector<uint16_t>& words() const { return words_; }

 private:
  std::string dir_;
  tpx_sim::VirtualModule mod_;
  std::vector<uint16_t> words_;
};

inline Rig& rig() {
  static Rig r;
  return r;
}

}  // namespace bench_fifo
