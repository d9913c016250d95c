// The XSVF player: reads commands from a byte stream and drives a TAP through the port
// interface. Values are big-endian in the stream and shifted least significant bit first.
#include "platform/jtag/jtag.h"

#include <cstdio>
#include <deque>

namespace plat::jtag {
namespace {

// Plays a JTAG command stream by reading one command at a time, walking the TAP with TMS clocks
// and shifting values while TDO is captured and compared. Both entry points reach one play
// routine, and a null port turns the same reader into a parse-only pass, so both accept the same
// command syntax. The player keeps its own idea of the TAP state, which stays true only because
// each clock it sends also steps that state. Size, mask, expected value, retry count and end
// states persist from command to command, so stream order matters.
constexpr std::array<std::array<TapState, 2>, 16> kNext{{
    {kRunTestIdle, kTestLogicReset},  // Test-Logic-Reset
    {kRunTestIdle, kSelectDr},        // Run-Test/Idle
    {kCaptureDr, kSelectIr},          // Select-DR
    {kShiftDr, kExit1Dr},             // Capture-DR
    {kShiftDr, kExit1Dr},             // Shift-DR
    {kPauseDr, kUpdateDr},            // Exit1-DR
    {kPauseDr, kExit2Dr},             // Pause-DR
    {kShiftDr, kUpdateDr},            // Exit2-DR
    {kRunTestIdle, kSelectDr},        // Update-DR
    {kCaptureIr, kTestLogicReset},    // Select-IR
    {kShiftIr, kExit1Ir},             // Capture-IR
    {kShiftIr, kExit1Ir},             // Shift-IR
    {kPauseIr, kUpdateIr},            // Exit1-IR
    {kPauseIr, kExit2Ir},             // Pause-IR
    {kShiftIr, kUpdateIr},            // Exit2-IR
    {kRunTestIdle, kSelectDr},        // Update-IR
}};

struct CommandInfo {
  uint8_t code;
  const char* name;
};
constexpr std::array<CommandInfo, 24> kCommands{{
    {0x00, "XCOMPLETE"}, {0x01, "XTDOMASK"},  {0x02, "XSIR"},     {0x03, "XSDR"},
    {0x04, "XRUNTEST"},  {0x05, "?"},         {0x06, "?"},        {0x07, "XREPEAT"},
    {0x08, "XSDRSIZE"},  {0x09, "XSDRTDO"},   {0x0A, "XSETSDRMASKS"}, {0x0B, "XSDRINC"},
    {0x0C, "XSDRB"},     {0x0D, "XSDRC"},     {0x0E, "XSDRE"},    {0x0F, "XSDRTDOB"},
    {0x10, "XSDRTDOC"},  {0x11, "XSDRTDOE"},  {0x12, "XSTATE"},   {0x13, "XENDIR"},
    {0x14, "XENDDR"},    {0x15, "XSIR2"},     {0x16, "XCOMMENT"}, {0x17, "XWAIT"},
}};
// xsvf_command_name indexes the table directly by command byte, so each row must sit at its own
// code. The rows named "?" hold the places of 0x05 and 0x06; without them every later name would
// shift.
static_assert([] {
  for (size_t i = 0; i < kCommands.size(); ++i)
    if (kCommands[i].code != i) return false;
  return true;
}());

constexpr uint8_t kDefaultRepeat = 32;
// As an XREPEAT count this value also means that a mismatch left after the last retry is counted
// and passed over instead of ending the play.
constexpr uint8_t kIgnoreRepeat = 255;

using Value = std::vector<uint8_t>;   // big-endian bytes

// Bit 0 is the lowest bit of the last byte. For a 10-bit value stored as 02 01, i = 0 reads v[1]
// bit 0 and i = 9 reads v[0] bit 1, both 1. The caller keeps i below eight times the size; nothing
// is checked here.
int bit_of(const Value& v, size_t i) { return v[v.size() - 1 - i / 8] >> (i % 8) & 1; }

// State of one play, made fresh for each call; only the counters outlive it. port may be null,
// while opt and counters must be set before run().
struct Player {
  std::span<const uint8_t> rest;
  const Port* port = nullptr;       // null: parse only
  const XsvfOptions* opt = nullptr;
  XsvfCounters* counters = nullptr;
  TapState tap = kTestLogicReset;
  // Length used by every DR value that follows, the mask included. While it is 0 those values are
  // empty and take no bytes from the stream.
  uint32_t sdr_bits = 0;
  uint32_t run_test = 0;
  uint8_t repeat = kDefaultRepeat;
  TapState end_ir = kRunTestIdle, end_dr = kRunTestIdle;
  Value mask, tdi, expected, captured;
  // Commands completed so far, hence the zero-based index of the one that fails.
  long command_no = 0;
  bool compared = false;   // a compared data shift matched (first_compare_only)
  bool seen_compare = false;   // the stream held a compared data shift

  void log(const char* text) const {
    if (opt->log != nullptr) opt->log(opt->log_ctx, text);
  }
  // Hands out a pointer into the caller's data without copying. On a shortfall nothing is
  // consumed.
  bool take(size_t n, const uint8_t** p) {
    if (rest.size() < n) return false;
    *p = rest.data();
    rest = rest.subspan(n);
    return true;
  }
  bool get_u8(uint8_t* v) {
    const uint8_t* p;
    if (!take(1, &p)) return false;
    *v = p[0];
    return true;
  }
  // n is at most 4, since a fifth byte would push the first one out of the 32-bit result.
  bool get_be(size_t n, uint32_t* v) {
    const uint8_t* p;
    if (!take(n, &p)) return false;
    *v = 0;
    for (size_t i = 0; i < n; ++i) *v = *v << 8 | p[i];
    return true;
  }
  // A value of `bits` bits; fails on a length beyond the limit (overflow) or the data's end.
  int get_value(uint32_t bits, Value* v) {
    // Rounds up to whole bytes, so 10 bits take 2. Widening before the addition matters with a
    // 64-bit size_t: in 32 bits a length of 0xFFFFFFFF plus 7 would wrap to 6 and pass as zero
    // bytes.
    const size_t n = (size_t(bits) + 7) / 8;
    // Checked before the stream is touched, so an excessive length reports overflow even when the
    // data is short too. 65536 bits is the longest value that passes.
    if (n > kMaxValueBytes) return kXsvfDataOverflow;
    const uint8_t* p;
    if (!take(n, &p)) return kXsvfTruncated;
    v->assign(p, p + n);
    return kXsvfOk;
  }

  void set(int line, int value) const { port->set_port(port->ctx, line, value); }
  void clock_tms(int tms) {
    set(kTms, tms);
    pulse_clock(port);
    tap = tap_next(tap, tms);
  }
  // Test-Logic-Reset is always entered by five TMS-high clocks, whatever the assumed state.
  void go_to(TapState target) {
    if (port == nullptr) return;
    if (target == kTestLogicReset) {
      for (int i = 0; i < 5; ++i) clock_tms(1);
      return;
    }
    // Sending no clock here is what lets a shift split over several commands go on in Shift-DR
    // where the last part stopped.
    if (tap == target) return;
    // shortest TMS path by breadth-first search over the sixteen states
    std::array<int, 16> from{};
    from.fill(-1);
    std::array<int, 16> tms_of{};
    std::deque<TapState> todo{tap};
    // from also marks visited states, so the start needs an entry or the search could step back
    // into it. From Run-Test/Idle to Shift-DR the search finds TMS 1, 0, 0 through Select-DR and
    // Capture-DR.
    from[tap] = tap;
    while (!todo.empty() && from[target] < 0) {
      const TapState s = todo.front();
      todo.pop_front();
      for (int t = 0; t < 2; ++t) {
        const TapState n = kNext[s][t];
        if (from[n] >= 0) continue;
        from[n] = s;
        tms_of[n] = t;
        todo.push_back(n);
      }
    }
    std::vector<int> path;
    // Collected from the target backwards, hence the reversed replay below.
    for (int s = target; s != tap; s = from[s]) path.push_back(tms_of[s]);
    for (auto it = path.rbegin(); it != path.rend(); ++it) clock_tms(*it);
  }
  void wait(uint32_t us) const {
    if (port != nullptr && us > 0) port->wait_time(port->ctx, us);
  }

  // Shifts `bits` bits of tdi in Shift-IR or Shift-DR, capturing TDO; the last bit leaves the
  // shift state when `leave` is set.
  void shift_bits(uint32_t bits, bool leave) {
    // Sized like tdi so that bit positions agree; unused high bits of the first byte stay 0.
    captured.assign(tdi.size(), 0);
    for (uint32_t i = 0; i < bits; ++i) {
      const bool last = i + 1 == bits && leave;
      set(kTdi, bit_of(tdi, i));
      set(kTms, last ? 1 : 0);
      // TDO is sampled before the pulse, because the rising edge moves the register on to its next
      // bit.
      if (port->read_tdo(port->ctx) != 0)
        captured[captured.size() - 1 - i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      pulse_clock(port);
      // The pulse was sent directly, not through clock_tms, so the tracked state must be stepped
      // here. For the other bits TMS is 0 and the shift state holds.
      if (last) tap = tap_next(tap, 1);
    }
  }
  bool matches(uint32_t bits) const {
    // Despite its name, true means that the mask does not fit the expected value and is left out,
    // so every bit is compared. This is the case before any XTDOMASK, when the mask is empty.
    const bool full_mask = mask.size() != expected.size();
    for (uint32_t i = 0; i < bits; ++i) {
      if (!full_mask && bit_of(mask, i) == 0) continue;
      if (bit_of(captured, i) != bit_of(expected, i)) return false;
    }
    return true;
  }

  // One scan: enter the shift state, shift, compare, retry through Pause when allowed, leave
  // to the end state and wait there.
  int scan(TapState shift_state, uint32_t bits, bool compare, uint8_t max_repeat, bool leave,
           TapState end_state) {
    // Recorded before the parse-only return, so that pass can also tell a stream that has no
    // compared shift.
    if (compare && shift_state == kShiftDr) seen_compare = true;
    if (port == nullptr) return kXsvfOk;
    const TapState pause = shift_state == kShiftDr ? kPauseDr : kPauseIr;
    uint32_t wait_us = run_test;
    // A count of 0 makes the first mismatch an error, so the identity check cannot be passed by
    // ignoring it.
    if (compare && opt->first_compare_only && max_repeat == kIgnoreRepeat) max_repeat = 0;
    for (unsigned attempt = 0;; ++attempt) {
      go_to(shift_state);
      shift_bits(bits, leave);
      if (!compare || matches(bits)) break;
      // max_repeat counts retries after the first shift: 32 allows 33 shifts in all.
      if (attempt < max_repeat) {
        go_to(pause);
        // Grows by a quarter for each failed attempt, in whole microseconds: 1000, 1250, 1562.
        // run_test is left alone, so the next scan starts from the stream's value.
        wait_us += wait_us >> 2;
        continue;
      }
      if (max_repeat != kIgnoreRepeat) return max_repeat == 0 ? kXsvfTdoMismatch : kXsvfMaxRetries;
      ++counters->mismatch_error_no;
      if (opt->debug_level >= 1) {
        char line[64];
        std::snprintf(line, sizeof line, " \nMismatch error no %d ignored\n",
                      counters->mismatch_error_no);
        log(line);
      }
      break;
    }
    // Returns before the walk to the end state; run() sees the flag and stops the play.
    if (compare && opt->first_compare_only && shift_state == kShiftDr) {
      compared = true;
      return kXsvfOk;
    }
    if (leave) {
      go_to(end_state);
      if (end_state == kRunTestIdle) wait(wait_us);
    }
    return kXsvfOk;
  }

  int state_byte(TapState* s) {
    uint8_t b;
    if (!get_u8(&b)) return kXsvfTruncated;
    // Bounds the byte to the sixteen states, which also keeps it a valid row of kNext.
    if (b > kUpdateIr) return kXsvfIllegalState;
    *s = static_cast<TapState>(b);
    return kXsvfOk;
  }
  int end_state_byte(TapState pause, TapState* s) {
    uint8_t b;
    if (!get_u8(&b)) return kXsvfTruncated;
    if (b > 1) return kXsvfIllegalState;
    *s = b == 0 ? kRunTestIdle : pause;
    return kXsvfOk;
  }

  // One command; kXsvfOk with *done set at XCOMPLETE.
  int command(uint8_t cmd, bool* done) {
    int r = kXsvfOk;
    uint32_t n = 0;
    switch (cmd) {
      case kXComplete: *done = true; return kXsvfOk;
      case kXTdoMask: return get_value(sdr_bits, &mask);
      case kXSir:
      case kXSir2:
        if (!get_be(cmd == kXSir ? 1 : 2, &n)) return kXsvfTruncated;
        if ((r = get_value(n, &tdi)) != kXsvfOk) return r;
        return scan(kShiftIr, n, false, 0, true, end_ir);
      case kXSdr:
        if ((r = get_value(sdr_bits, &tdi)) != kXsvfOk) return r;
        // XSDR carries no expected value and reuses the last one, but only if its byte count
        // equals that of the new data. This keeps matches() within both values; otherwise the data
        // is shifted without a compare.
        return scan(kShiftDr, sdr_bits, expected.size() == tdi.size(), repeat, true, end_dr);
      case kXRunTest: return get_be(4, &run_test) ? kXsvfOk : kXsvfTruncated;
      case kXRepeat: {
        if (!get_u8(&repeat)) return kXsvfTruncated;
        if (opt->repeat_always_ignores) repeat = kIgnoreRepeat;
        counters->ignore_mismatch = repeat == kIgnoreRepeat ? 1 : 0;
        if (opt->debug_level >= 3) {
          char line[40];
          std::snprintf(line, sizeof line, "   XREPEAT = %d\n", repeat);
          log(line);
        }
        return kXsvfOk;
      }
      case kXSdrSize:
        if (!get_be(4, &n)) return kXsvfTruncated;
        // Refused here, so sdr_bits never holds a length that get_value would turn down.
        if ((size_t(n) + 7) / 8 > kMaxValueBytes) return kXsvfDataOverflow;
        sdr_bits = n;
        return kXsvfOk;
      case kXSdrTdo:
      case kXSdrTdoB:
      case kXSdrTdoC:
      case kXSdrTdoE:
      case kXSdrB:
      case kXSdrC:
      case kXSdrE: {
        // Relies on the numbering: among the codes of this group, those from 0x0F up carry an
        // expected value, and XSDRTDO (0x09) is named separately.
        const bool with_tdo = cmd == kXSdrTdo || cmd >= kXSdrTdoB;
        if ((r = get_value(sdr_bits, &tdi)) != kXsvfOk) return r;
        if (with_tdo && (r = get_value(sdr_bits, &expected)) != kXsvfOk) return r;
        if (cmd == kXSdrTdo) return scan(kShiftDr, sdr_bits, true, repeat, true, end_dr);
        const bool leave = cmd == kXSdrE || cmd == kXSdrTdoE;
        // The partial shifts get no retries, so a mismatch ends the play at once. A retry would
        // repeat only this part of a longer shift.
        return scan(kShiftDr, sdr_bits, with_tdo, 0, leave, end_dr);
      }
      case kXState: {
        TapState s;
        if ((r = state_byte(&s)) != kXsvfOk) return r;
        go_to(s);
        return kXsvfOk;
      }
      case kXEndIr: return end_state_byte(kPauseIr, &end_ir);
      case kXEndDr: return end_state_byte(kPauseDr, &end_dr);
      case kXComment: {
        uint8_t c = 1;
        while (c != 0)
          if (!get_u8(&c)) return kXsvfTruncated;
        return kXsvfOk;
      }
      case kXWait: {
        TapState wait_state, end_state;
        if ((r = state_byte(&wait_state)) != kXsvfOk) return r;
        if ((r = state_byte(&end_state)) != kXsvfOk) return r;
        if (!get_be(4, &n)) return kXsvfTruncated;
        // The TAP moves only after all operands have been read, so a truncated XWAIT drives
        // nothing.
        go_to(wait_state);
        wait(n);
        go_to(end_state);
        return kXsvfOk;
      }
      default: return kXsvfIllegalCommand;
    }
  }

  int run() {
    // The real TAP may be in any state at the start; the reset brings it into line with the
    // tracked one.
    go_to(kTestLogicReset);
    for (;;) {
      uint8_t cmd;
      if (!get_u8(&cmd)) return kXsvfTruncated;
      if (opt->debug_level > 1) {
        log(xsvf_command_name(cmd));
        log("\n");
      }
      bool done = false;
      const int r = command(cmd, &done);
      if (r != kXsvfOk) return r;
      if (compared) return kXsvfOk;
      if (done && port == nullptr && !rest.empty()) return kXsvfTrailingData;
      if (done) return opt->first_compare_only && !seen_compare ? kXsvfNoCompare : kXsvfOk;
      // Counted before the abort hook runs, so a user abort is reported at the command after the
      // last one completed. XCOMPLETE returns earlier and does not reach the hook.
      ++command_no;
      if (port != nullptr && port->after_command != nullptr && port->after_command(port->ctx))
        return kXsvfAborted;
    }
  }
};

int play(std::span<const uint8_t> data, const Port* port, const XsvfOptions* opt,
         XsvfCounters* counters) {
  const XsvfOptions none;
  if (opt == nullptr) opt = &none;
  // Only a null pointer counts as no data. An empty span with a non-null pointer goes on to run()
  // and ends as truncated.
  if (data.data() == nullptr) return kXsvfNoData;
  Player p;
  p.rest = data;
  p.port = port;
  p.opt = opt;
  p.counters = counters;
  const int r = p.run();
  if (r == kXsvfOk && p.compared) {
    p.log("Device check passed.\n");
  } else if (r == kXsvfOk) {
    p.log("SUCCESS - Completed XSVF execution.\n");
  } else {
    char line[160];
    p.log(xsvf_error_text(r));
    p.log("\n");
    std::snprintf(line, sizeof line,
                  "ERROR at or near XSVF command #%ld.  See line #%ld in the XSVF ASCII file.\n",
                  p.command_no, p.command_no + 1);
    p.log(line);
  }
  return r;
}

}  // namespace

// The mask keeps the index inside the table for any byte cast to a state, and any nonzero tms
// counts as 1.
TapState tap_next(TapState s, int tms) { return kNext[s & 15][tms != 0 ? 1 : 0]; }

// Leaves TCK high. TMS and TDI must be set beforehand, since the TAP samples them on the rising
// edge.
void pulse_clock(const Port* port) {
  port->set_port(port->ctx, kTck, 0);
  port->set_port(port->ctx, kTck, 1);
}

const char* xsvf_command_name(uint8_t cmd) {
  return cmd < kCommands.size() ? kCommands[cmd].name : "?";
}

const char* xsvf_error_text(int code) {
  switch (code) {
    case kXsvfOk: return "";
    case kXsvfTdoMismatch: return "ERROR:  TDO mismatch";
    case kXsvfMaxRetries: return "ERROR:  TDO mismatch after the last retry";
    case kXsvfIllegalCommand: return "ERROR:  Unsupported XSVF command";
    case kXsvfIllegalState: return "ERROR:  Illegal TAP state";
    case kXsvfDataOverflow: return "ERROR:  Value longer than the player's buffer";
    case kXsvfAborted: return "ERROR:  User Abort";
    case kXsvfNoData: return "ERROR:  No XSVF data";
    case kXsvfTruncated: return "ERROR:  XSVF data ends inside a command";
    case kXsvfTrailingData: return "ERROR:  Data after XCOMPLETE";
    case kXsvfNoCompare: return "ERROR:  No compared data shift to check the device";
    default: return "ERROR:  Unknown";
  }
}

int xsvf_execute(std::span<const uint8_t> data, const Port* port, const XsvfOptions* opt,
                 XsvfCounters* counters) {
  // Stands in when the caller passes no counters; the count of ignored mismatches is then lost.
  XsvfCounters scratch;
  return play(data, port, opt, counters != nullptr ? counters : &scratch);
}

int xsvf_check(std::span<const uint8_t> data, const XsvfOptions* opt) {
  // Private counters keep an XREPEAT met while checking from changing the ignore flag that a
  // caller holds across plays.
  XsvfCounters scratch;
  return play(data, nullptr, opt, &scratch);
}

}  // namespace plat::jtag
