// The EVT firmware update over JTAG: the checks before programming, the XSVF play through the
// module's JTAG port register, the strobe afterwards and the re-read FPGA version, with every
// step written to the update's log. User-interface thread only; one update at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/pci_bridge.h"
#include "platform/jtag/jtag.h"

namespace tpxm {

// State of the running update.
extern int jtag_hardware;                 // 1 when the module library runs on hardware
extern int16_t jtag_mod;                  // the module whose JTAG port register is driven
extern qd::PlxHandle jtag_hndl54;         // its bridge (0: none)
extern std::vector<uint8_t> jtag_data_buf;  // the XSVF file in memory
// The log of the update, opened by the caller; messages go nowhere while it is null.
extern FILE* logfile;
// ignore_mismatch and mismatch_error_no of the player; they keep their values over the run.
extern plat::jtag::XsvfCounters xsvf_counters;
extern int xsvf_iDebugLevel;              // 0..10, from the command line

// Results beyond the player's codes.
inline constexpr int kFwHardwareChange = -1;  // the module's hardware cannot take the update
inline constexpr int kFwCableAttached = -2;   // an external programming cable is attached
inline constexpr int kFwFileError = 1;        // the file cannot be opened or read whole

// Files beyond this size are refused: no configuration memory of the module holds that much.
inline constexpr long long kMaxXsvfFileBytes = 4ll << 20;
// The player's name and version for the log header.
inline constexpr const char* kXsvfPlayerName = "QD XSVF player 1.0";

// Updates module `mod_no` from `file`: 0; -1 hardware version; -2 cable attached; 1 file
// error; otherwise the player's error code (7 aborted by the operator).
int update_evt_firmware(int16_t mod_no, const char* file);
// The programming run on the module prepared by update_evt_firmware; results as above. Before
// programming, the file must be a regular file within kMaxXsvfFileBytes, pass the player's
// parse-only pass and a play up to its first compared data shift (the device identity) with
// mismatches never ignored; a file that fails shows "Firmware file %s is not a valid update
// for this module", logs why and gives 1 with nothing programmed.
int load_xilinx(const char* file);

// The port layer the player drives (lines: 0 TCK, 1 TMS, 2 TDI). Only TCK edges write the
// register; TMS and TDI wait in the shadow byte.
void setPort(int16_t port, int16_t value);
void pulseClock();
int readTDOBit();
// Waits at least `microseconds`: clock pulses below 1 ms, then timed waits, in 0.5 s slices
// with the abort question while the progress dialog is up.
void waitTime(int32_t microseconds);

// Back to the state of program start (the shadow byte uninitialised, counters 0).
void evt_firmware_reset();

}  // namespace tpxm
