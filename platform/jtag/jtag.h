// JTAG: a port interface (three output lines, the TDO input, waits), a player of XSVF byte
// streams over it, a parse-only pass of the same player, and a simulated TAP for tests and for
// simulated modules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plat::jtag {

// Port lines by their numbers in the port interface.
enum Line : int { kTck = 0, kTms = 1, kTdi = 2 };

// What the player drives. Every slot is set; ctx is handed back to each call.
struct Port {
  void* ctx = nullptr;
  void (*set_port)(void* ctx, int line, int value) = nullptr;  // value bit 0
  int (*read_tdo)(void* ctx) = nullptr;                        // 0 or 1
  void (*wait_time)(void* ctx, uint32_t microseconds) = nullptr;
  // Called after every command; true ends the play with kAborted.
  bool (*after_command)(void* ctx) = nullptr;
};

// One TCK cycle: low, then high.
void pulse_clock(const Port* port);

// Results of a play.
enum XsvfError : int {
  kXsvfOk = 0,
  kXsvfUnknown = 1,
  kXsvfTdoMismatch = 2,
  kXsvfMaxRetries = 3,
  kXsvfIllegalCommand = 4,
  kXsvfIllegalState = 5,
  kXsvfDataOverflow = 6,
  kXsvfAborted = 7,
  kXsvfNoData = 8,
  kXsvfTruncated = 9,
  kXsvfNoCompare = 10,   // a first-compare play found no compared data shift
  kXsvfTrailingData = 11,  // the parse-only pass found bytes after XCOMPLETE
};
// The log text of a result ("ERROR:  User Abort" for kXsvfAborted).
const char* xsvf_error_text(int code);

// XSVF commands by their meaning in the published format.
enum XsvfCommand : uint8_t {
  kXComplete = 0x00,     // end of the stream
  kXTdoMask = 0x01,      // mask of the TDO bits compared (XSDRSIZE bits)
  kXSir = 0x02,          // length byte, then the instruction
  kXSdr = 0x03,          // data shifted through DR, compared with the last expected value
  kXRunTest = 0x04,      // 32-bit microseconds to wait in Run-Test/Idle after a shift
  kXRepeat = 0x07,       // retries of a compared shift
  kXSdrSize = 0x08,      // 32-bit length of the following DR shifts in bits
  kXSdrTdo = 0x09,       // TDI value, then the expected TDO value
  kXSetSdrMasks = 0x0A,  // not supported (address and data masks of XSDRINC)
  kXSdrInc = 0x0B,       // not supported
  kXSdrB = 0x0C,         // DR shift: begin (enter Shift-DR, stay there)
  kXSdrC = 0x0D,         // continue (stay in Shift-DR)
  kXSdrE = 0x0E,         // end (leave to the DR end state)
  kXSdrTdoB = 0x0F,      // as B, C and E with an expected TDO value
  kXSdrTdoC = 0x10,
  kXSdrTdoE = 0x11,
  kXState = 0x12,        // one byte: go to that TAP state
  kXEndIr = 0x13,        // IR end state: 0 Run-Test/Idle, 1 Pause-IR
  kXEndDr = 0x14,        // DR end state: 0 Run-Test/Idle, 1 Pause-DR
  kXSir2 = 0x15,         // 16-bit length, then the instruction
  kXComment = 0x16,      // NUL-terminated text
  kXWait = 0x17,         // wait state, end state, 32-bit microseconds
};
// The command's name for the log; "?" for a byte that names none.
const char* xsvf_command_name(uint8_t cmd);

// TAP controller states, numbered as the XSTATE command numbers them.
enum TapState : uint8_t {
  kTestLogicReset = 0, kRunTestIdle, kSelectDr, kCaptureDr, kShiftDr, kExit1Dr, kPauseDr,
  kExit2Dr, kUpdateDr, kSelectIr, kCaptureIr, kShiftIr, kExit1Ir, kPauseIr, kExit2Ir, kUpdateIr,
};
// The state after one TCK rising edge with TMS at `tms`.
TapState tap_next(TapState s, int tms);

// The longest value the player holds, in bytes (instruction and data registers alike).
inline constexpr size_t kMaxValueBytes = 8192;

// Values that live across plays (the caller keeps them for the program's run).
struct XsvfCounters {
  int ignore_mismatch = 0;     // 1 while the last XREPEAT asked to ignore TDO mismatches
  int mismatch_error_no = 0;   // ignored TDO mismatches, never reset by the player
};

struct XsvfOptions {
  // Take every XREPEAT count as 255 (no real hardware: mismatches are counted, not errors).
  bool repeat_always_ignores = false;
  int debug_level = 0;         // 0..10: how much goes to the log
  // Ends the play with kXsvfOk after the first data shift compared with an expected value
  // (the identity check a programming stream begins with); that compare never ignores a
  // mismatch, whatever the XREPEAT count or repeat_always_ignores say. A stream without one
  // ends with kXsvfNoCompare (in the parse-only pass too, which still reads the whole stream).
  bool first_compare_only = false;
  // Receives every log text; null: no log.
  void (*log)(void* ctx, const char* text) = nullptr;
  void* log_ctx = nullptr;
};

// Plays `data` over `port`: 0 when the stream ran to XCOMPLETE, else an XsvfError. A null
// `data` pointer gives kXsvfNoData. Logs the failure text and position, or the success line.
int xsvf_execute(std::span<const uint8_t> data, const Port* port, const XsvfOptions* opt,
                 XsvfCounters* counters);
// The parse-only pass: the same reader with a port that drives nothing and a TDO that always
// matches. 0 when every command is known, its data complete and its lengths within the
// limits, and the stream ends with XCOMPLETE as its last byte; else the error code the play would stop with.
int xsvf_check(std::span<const uint8_t> data, const XsvfOptions* opt);

// A simulated TAP of one device: an instruction register of `ir_bits` bits whose capture
// value is ...01, the IDCODE register (32 bits) selected by `idcode_instruction`, and for any
// other instruction a data register that captures zeros. Every IR and DR scan is recorded at
// its Update state as the bits shifted in (first bit first).
class SimTap {
 public:
  SimTap(unsigned ir_bits, uint32_t idcode_instruction, uint32_t idcode);
  // The lines as a port register holds them; the TAP acts on each rising TCK edge.
  void drive(bool tck, bool tms, bool tdi);
  bool tdo() const;
  TapState state() const { return state_; }
  uint32_t instruction() const { return ir_; }

  struct Scan {
    bool ir;                       // instruction (true) or data scan
    std::vector<uint8_t> bits;     // bits shifted in, 0 or 1, first shifted first
  };
  const std::vector<Scan>& scans() const { return scans_; }
  uint64_t clock_edges() const { return edges_; }
  void clear_record();

 private:
  unsigned ir_bits_;
  uint32_t idcode_instruction_;
  uint32_t idcode_;
  TapState state_ = kTestLogicReset;
  bool tck_ = false;
  uint32_t ir_ = 0;
  std::vector<uint8_t> capture_;   // bits that the shift register shows, next bit first
  size_t shifted_ = 0;
  std::vector<uint8_t> in_;
  std::vector<Scan> scans_;
  uint64_t edges_ = 0;
};

}  // namespace plat::jtag
