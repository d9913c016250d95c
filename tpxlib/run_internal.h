// Helpers shared by the measurement-control and status files only: EVT TDC registers by byte
// offset in the TDC's block, and short names for a module's records.
#pragma once

#include <cstdint>

#include "common/pci_bridge.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_library.h"

namespace tpx::run_detail {

// EVT TDC registers, byte offsets in the TDC's block.
inline constexpr uint32_t kEvtCfg = 0x10;
inline constexpr uint32_t kEvtStatus = 0x84;
inline constexpr uint32_t kEvtControl = 0x88;
inline constexpr uint32_t kEvtFifoWrite = 0x90;
inline constexpr uint32_t kEvtRateCounter = 0x98;
inline constexpr uint32_t kEvtColTime = 0x9C;
inline constexpr uint32_t kEvtFill = 0xA4;
inline constexpr uint32_t kEvtInputCounter0 = 0xB0;
inline constexpr uint32_t kEvtRemain136 = 0xD0;

inline uint32_t evt_get(int16_t m, int tdc, uint32_t byte) {
  return read_evt_window(m, evt_block(tdc) + byte);
}
inline void evt_put(int16_t m, int tdc, uint32_t byte, uint32_t v) {
  write_evt_window(m, evt_block(tdc) + byte, v);
}

inline TPXPriv& priv(int16_t m) { return *tpx_priv[m]; }
inline TPXdata& data(int16_t m) { return *tpxdata[m]; }
inline int16_t type_of(int16_t m) { return tpx_mod[m].module_type; }

// TDC t (0, 1) is enabled by MEM_BANK bit 1 (TDC 1) or bit 2 (TDC 2); the same bits mark it
// running in `running`.
inline int16_t tdc_bit(int t) { return t == 0 ? 2 : 4; }
inline bool tdc_enabled(int16_t m, int t) { return (data(m).mem_bank & tdc_bit(t)) != 0; }

inline constexpr uint32_t kRegStatus = 0x0C;
inline constexpr uint32_t kRegSeqCtl = 0x0E;
inline constexpr uint32_t kRegBank = 0x10;
inline constexpr uint32_t kRegColTimer = 0x18;
inline constexpr uint32_t kRegTimerCtl = 0x1C;
inline constexpr uint32_t kRegTimerOut = 0x1E;

inline uint16_t status(int16_t m) { return read_reg(m, kRegStatus); }
// To strobe a register is to write one byte 0 to it.
inline void strobe(int16_t m, uint32_t offset) {
  (void)qd::P9050_WriteQDByte(priv(m).reg_base + offset, 0);
}
inline bool stop_on_time(int16_t m) { return data(m).stop_on_time != 0; }

// Clears the FIFO overflow latch. Early TPX-114 firmware takes it through bit 26 of the 32-bit
// status word (with `extra` bits set alongside, then the word back unchanged); the others by
// writing the latch bit into the status register.
inline void clear_fifo_overflow(int16_t m, uint32_t extra) {
  if (type_of(m) == 114 && FPGA_ver[m] < 0x105) {
    const uint64_t port = priv(m).reg_base + kRegStatus;
    const uint32_t w = qd::P9050_ReadQDDword(port);
    (void)qd::P9050_WriteQDDword(port, w | (1u << 26) | extra);
    (void)qd::P9050_WriteQDDword(port, w);
    return;
  }
  write_reg(m, kRegStatus, 0x0400);
}

}  // namespace tpx::run_detail
