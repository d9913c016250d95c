/*
 * Drives a simulated register set through its interface word, strobing in a register number and
 * then a value, and compares what arrives with the model's direct accessors.
 */
#include "tpxlib/sim/tpx_models.h"

#include <gtest/gtest.h>

namespace {

// The interface word of a TPX-194's detector FPGA at register 0x38.
constexpr uint64_t kPort = 0x38;

// The 0x0200 bit goes low, high and low again while the other bits stay put, so each call gives
// one complete pulse.
void strobe(tpx_sim::TpxRegisters& r, uint16_t w) {
  r.write(kPort, 2, w);
  r.write(kPort, 2, w | 0x0200u);
  r.write(kPort, 2, w);
}

void write_det(tpx_sim::TpxRegisters& r, uint8_t n, uint8_t v) {
  strobe(r, static_cast<uint16_t>(n | 0x0C00));
  strobe(r, static_cast<uint16_t>(v | 0x0800));
  r.write(kPort, 2, 0);
}

int read_det(tpx_sim::TpxRegisters& r, uint8_t n) {
  strobe(r, static_cast<uint16_t>(n | 0x0C00));
  r.write(kPort, 2, 0x0800);
  const uint32_t v = r.read(kPort, 2);
  r.write(kPort, 2, 0);
  return static_cast<int>(v & 0xFF);
}

TEST(DetectorFpgaModel, InterfaceWordReadsBackItsControlBitsBesideDone) {
  tpx_sim::TpxRegisters r(0x300);
  r.enable_detector_fpga();
  for (const uint16_t pattern : {0x0000, 0x0100, 0x0800, 0x8000, 0x8F00}) {
    SCOPED_TRACE(pattern);
    r.write(kPort, 2, pattern);
    // The mask drops bits 0x3000 and the low byte, so pattern 0x8F00 must read back as 0xCF00.
    EXPECT_EQ(r.read(kPort, 2) & 0xCF00u, 0x4000u | pattern);
  }
}

TEST(DetectorFpgaModel, RegistersAreWrittenThroughTheWordAndTheVersionIsReadOnly) {
  tpx_sim::TpxRegisters r(0x300);
  r.enable_detector_fpga();
  r.set_det_reg(0, 15);
  write_det(r, 2, 0x5A);
  write_det(r, 0, 0x00);
  EXPECT_EQ(r.det_reg(2), 0x5A);
  EXPECT_EQ(read_det(r, 2), 0x5A);
  EXPECT_EQ(r.det_reg(0), 15);
  EXPECT_EQ(read_det(r, 0), 15);
}

}  // namespace
