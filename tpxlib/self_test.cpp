// The register and timer parts of the self-test, the part dispatcher and the control state.
#include "tpxlib/self_test.h"

#include <algorithm>
#include <cstdio>

#include "common/pci_bridge.h"
#include "common/utilities.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

// Checks a module's registers by writing patterns and reading them back, and its two timers by
// comparing their expiry flags with the host clock. test_hardware sets up the shared control state
// and runs the numbered parts in order through execute_test_part, stopping at the first one that
// does not return 0. The variables below are that state: the mode, the last message and the
// position inside a test. With break_on_error set, a part returns on an error with its position
// kept, and its next call goes on from there. One set of variables serves all modules, so tests of
// two modules must not be interleaved.
int16_t standalone = 0;
int16_t no_of_parts = 3;
// Has an effect in regtest and timtest only when standalone is nonzero; otherwise their first
// error ends the test anyway.
int16_t break_on_error = 0;
int16_t test_exit = 0;
// 0 no memory access, 1 access through mem_ptr, 2 if the module is also DMA capable.
// execute_test_part sets it anew for each part.
int16_t mem_access = 0;
int16_t io_only = 0;
int16_t mod_type = 0;
std::string message;
const char* m_name_txt = nullptr;
std::string config_path;
std::vector<uint8_t> string_buf;
// Resume position: reg_count is the table row, pat_count the next pattern in regtest but the next
// timer setting in timtest. As both tests use pat_count, a stopped part has to be resumed before
// the other one runs.
int16_t reg_count = 0, pat_count = 0;
int32_t bank_count = 0, curve_count = 0, adr_count = 0;
// The next check of a timer setting: 0 repeat timer early, 1 collect timer early, 2 repeat timer
// late, 3 collect timer late.
int16_t tim_count = 0;
// Set once timtest is through its last setting, even if the last check there failed. timtest does
// not clear it.
int16_t t_end = 0;
int16_t was_err = 0;
int32_t test_count = 0;
int16_t evt_action = 0, evt_access_type = 0;
uint32_t evt_start_adr = 0, evt_count = 0, first_val = 0, second_val = 0;
std::vector<uint32_t> evt_rbuffer, evt_wbuffer;
void (*ui_events_hook)() = nullptr;
void (*display_hook)() = nullptr;

namespace {

// Index 0 is all zeros, 1..16 a single one moving up from bit 0, 17 all ones, 18..33 a single zero
// moving up, 34 and 35 alternating bits. A single moving bit shows lines that are stuck or tied to
// a neighbour.
constexpr auto make_patterns() {
  std::array<uint16_t, 36> p{};
  p[0] = 0x0000;
  for (int b = 0; b < 16; ++b) p[1 + b] = static_cast<uint16_t>(1u << b);
  p[17] = 0xFFFF;
  for (int b = 0; b < 16; ++b) p[18 + b] = static_cast<uint16_t>(~(1u << b));
  p[34] = 0x5555;
  p[35] = 0xAAAA;
  return p;
}

using Row = RegRow;
// Each row gives the offset, the width flag that picks the message format, and the mask of the
// bits under test. Bits outside the mask are written as 0 and ignored on reading: 0xF3CF leaves
// out bits 4, 5, 10 and 11. Row order matters, because reg_count is an index into the table.
constexpr std::array<Row, 13> kReg112{{{0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}, {0x06, 1, 0x00FF}, {0x08, 1, 0xF3CF},
                                       {0x0E, 1, 0xFFFF}, {0x10, 1, 0x8BFE}, {0x12, 1, 0x0FFF}, {0x14, 1, 0xC000},
                                       {0x16, 1, 0x07FF}, {0x18, 1, 0xFFFF}, {0x1A, 1, 0xFFFF}, {0x1C, 1, 0x0F73},
                                       {0x24, 1, 0xFFFF}}};
// 0x02 appears twice because regtest moves only the first such row to the module's port; the later
// one is tested at 0x02 itself.
constexpr std::array<Row, 14> kReg164{{{0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}, {0x06, 1, 0x0007}, {0x08, 1, 0xF1FF},
                                       {0x0E, 1, 0xFF00}, {0x10, 1, 0x8BFE}, {0x12, 1, 0x0FFF}, {0x14, 1, 0xC000},
                                       {0x16, 1, 0x0FFF}, {0x18, 1, 0xFFFF}, {0x1A, 1, 0xFFFF}, {0x1C, 1, 0x0F7F},
                                       {0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}}};
constexpr std::array<Row, 14> kReg172{{{0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}, {0x06, 1, 0x0007}, {0x08, 1, 0xFFFF},
                                       {0x0E, 1, 0xFFFF}, {0x10, 1, 0x2BFE}, {0x12, 1, 0x0FFF}, {0x14, 1, 0xDFFF},
                                       {0x16, 1, 0xFFFF}, {0x18, 1, 0xFFFF}, {0x1A, 1, 0xFFFF}, {0x1C, 1, 0x0F7F},
                                       {0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}}};
constexpr std::array<Row, 17> kReg184{{{0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}, {0x06, 1, 0x0007}, {0x08, 1, 0xFFFF},
                                       {0x0E, 1, 0xFFFF}, {0x10, 1, 0xEFFE}, {0x12, 1, 0xFFFF}, {0x14, 1, 0xDFFF},
                                       {0x16, 1, 0xFFFF}, {0x18, 1, 0xFFFF}, {0x1A, 1, 0xFFFF}, {0x1C, 1, 0x0F7F},
                                       {0x24, 1, 0xFFFF}, {0x26, 1, 0xFFFF}, {0x32, 1, 0x00FF}, {0x34, 1, 0xFFFF},
                                       {0x38, 1, 0xFFFF}}};
constexpr std::array<Row, 15> kReg114{{{0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}, {0x06, 1, 0x00C7}, {0x08, 1, 0x7FFF},
                                       {0x0A, 1, 0xDFFF}, {0x0E, 1, 0xFFFF}, {0x10, 1, 0xEFFF}, {0x12, 1, 0xFFFF},
                                       {0x14, 1, 0xFFFE}, {0x16, 1, 0x007F}, {0x18, 1, 0xFFFF}, {0x1A, 1, 0xFFFF},
                                       {0x1C, 1, 0x0F7F}, {0x30, 1, 0x7FFF}, {0x32, 1, 0x003F}}};
constexpr std::array<Row, 15> kReg116{{{0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}, {0x06, 1, 0x00FF}, {0x08, 1, 0xFFFF},
                                       {0x0A, 1, 0xFFFF}, {0x0E, 1, 0xFFFF}, {0x10, 1, 0xEFFF}, {0x12, 1, 0xFFFF},
                                       {0x14, 1, 0xFFFE}, {0x16, 1, 0x007F}, {0x18, 1, 0xFFFF}, {0x1A, 1, 0xFFFF},
                                       {0x1C, 1, 0x0F77}, {0x32, 1, 0xF03F}, {0x34, 1, 0xFFFF}}};
constexpr std::array<Row, 18> kReg194{{{0x02, 1, 0xFFFF}, {0x04, 1, 0xFFFF}, {0x06, 1, 0x00F7}, {0x08, 1, 0xFFFF},
                                       {0x0A, 1, 0x1FFF}, {0x0E, 1, 0xFFFF}, {0x10, 1, 0xEFFF}, {0x12, 1, 0xFFFF},
                                       {0x14, 1, 0xFFFF}, {0x16, 1, 0xF0FF}, {0x18, 1, 0xFFFF}, {0x1A, 1, 0xFFFF},
                                       {0x1C, 1, 0x0F77}, {0x30, 1, 0xFFFF}, {0x32, 1, 0x00FF}, {0x34, 1, 0xFFFF},
                                       {0x36, 1, 0x003F}, {0x38, 1, 0x8F00}}};

// Timer settings: the word loaded into both timers and the time until it expires.
struct TimerSetting {
  uint16_t word;
  double seconds;
};
constexpr std::array<TimerSetting, 4> kTimerSettings{{{0x3A98, 0.00075}, {0x7A98, 0.030}, {0x82EE, 0.075},
                                                      {0xC01E, 0.150}}};
// Allowed deviation in seconds, either way: the 0.030 s setting has to expire between 0.0279 s and
// 0.0321 s.
constexpr double kTimerTolerance = 0.0021;
// Far below the tolerance, so that several polls fall into each expiry window.
constexpr double kPollPause = 0.0001;
// The four timer formats take the same arguments in the same order (elapsed, set time, word,
// timer, status), since the error lambda in timtest passes them to whichever format it is given.
constexpr const char* kRepeatEarly =
    "\nError- Repeat Timer expired after %.5fs  Time was set to %.5fs\n        Initial state 0x%-4x  Actual state "
    "0x%-4x  Read status - 0x%-4x";
constexpr const char* kCollectEarly =
    "\nError- Collect Timer expired after %.5fs  Time was set to %.5fs\n        Initial state 0x%-4x    Actual state "
    "0x%-4x  Read status - 0x%-4x";
constexpr const char* kRepeatLate =
    "\nError- Repeat Timer not expired after %.5fs  Time was set to %.5fs\n        Initial state 0x%-4x    Actual "
    "state 0x%-4x  Read status - 0x%-4x";
constexpr const char* kCollectLate =
    "\nError- Collect Timer not expired after %.5fs  Time was set to %.5fs\n        Initial state 0x%-4x    Actual "
    "state 0x%-4x  Read status - 0x%-4x";

constexpr uint32_t kRegStatus = 0x0C, kRegFill = 0x10, kRegCol = 0x18, kRegRep = 0x1A, kRegTimerCtl = 0x1C;

bool is_evt(int16_t type) { return type == 121 || type == 136; }

void process_events() {
  if (ui_events_hook != nullptr) ui_events_hook();
}

// The offset goes through uint16_t so that a value with the top bit set is not sign-extended when
// added to the base.
void write_byte_reg(int16_t mod_no, int16_t offset) {
  (void)qd::P9050_WriteQDByte(tpx_priv[mod_no]->reg_base + static_cast<uint16_t>(offset), 0);
}

// Replaces the previous message, so after several errors only the last one can be read. Text
// beyond 511 characters is cut off.
template <typename... A>
void set_message(const char* fmt, A... args) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, args...);
  message = text;
}

}  // namespace

const std::array<uint16_t, 36> rpattern = make_patterns();
// Pins the last walking one and the last walking zero to their places at compile time.
static_assert(make_patterns()[16] == 0x8000 && make_patterns()[33] == 0x7FFF);

// An unknown type gives an empty table, with which regtest has no rows to test and returns 0.
std::vector<RegRow> register_table(int16_t type) {
  auto v = [](const auto& t) { return std::vector<RegRow>(t.begin(), t.end()); };
  switch (type) {
    case 112: return v(kReg112);
    case 164: case 166: return v(kReg164);
    case 172: case 174: return v(kReg172);
    case 184: return v(kReg184);
    case 114: return v(kReg114);
    case 113: case 116: case 118: return v(kReg116);
    case 194: return v(kReg194);
    default: return {};
  }
}

// Returns 0 if all rows pass and 1 on an error. Outside standalone use the first error ends it
// without a message. In standalone use it either runs on and returns 1 at the end, or, with
// break_on_error, stops with the position saved.
int16_t regtest(int16_t mod_no) {
  const int16_t type = tpx_mod[mod_no].module_type;
  if (is_evt(type)) return 0;
  const TPXPriv& p = *tpx_priv[mod_no];
  write_reg(mod_no, 0x00, 0);
  // A copy of the table, with the DAC and TAC control rows moved to the module's own ports.
  std::vector<RegRow> table = register_table(type);
  std::vector<bool> moved(table.size(), false);
  bool dac_done = false;
  int tac_done = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const uint16_t port = table[i].offset == 2 && !dac_done ? static_cast<uint16_t>(p.port1_offset)
                          : table[i].offset == 4 && tac_done < 2 ? static_cast<uint16_t>(p.port2_offset)
                                                                  : table[i].offset;
    if (table[i].offset == 2) dac_done = true;
    if (table[i].offset == 4) ++tac_done;
    // Remembered for the message only: a moved row is reported as base address plus offset, the
    // others as the bare offset.
    moved[i] = port != table[i].offset;
    table[i].offset = port;
  }
  const uint16_t base = tpxdata[mod_no]->base_adr;
  int16_t failed = 0;
  for (int16_t row = reg_count; row < static_cast<int16_t>(table.size()); ++row) {
    const RegRow& r = table[row];
    uint32_t companion = 0;
    uint16_t companion_mask = 0;
    // The fill and timer control registers are rows of the tables too and keep the last pattern
    // written to them, so they are brought to a known setting before each of these rows.
    if (r.offset >= 0x12) {
      write_reg(mod_no, kRegFill, 0x100);
      write_reg(mod_no, 0x00, 0);
      write_reg(mod_no, kRegFill, 0x10);
      write_reg(mod_no, kRegTimerCtl, 0x0A00);
    }
    if (r.offset == 0x16 || r.offset == 0x38) {
      // On type 184 these rows are tested together with register 0x36, which is written with each
      // pattern as well: its low byte is compared in row 0x16, its bits 9..15 in row 0x38.
      if (type == 184) {
        write_reg(mod_no, kRegFill, 0x2030);
        companion = 0x36;
        companion_mask = r.offset == 0x16 ? 0x00FF : 0xFE00;
      } else {
        write_reg(mod_no, kRegFill, 0x20);
      }
    } else if (r.offset == 0x14) {
      const bool wide = type == 114 || type == 113 || type == 116 || type == 118 || type == 194;
      write_reg(mod_no, kRegFill, wide ? 0x2030 : 0x20);
    }
    const uint32_t shown = moved[row] ? static_cast<uint32_t>(base) + r.offset : r.offset;
    for (int16_t k = pat_count; k < static_cast<int16_t>(rpattern.size()); ++k) {
      // With mask 0x0007 the pattern 0x5555 is written and expected as 0x0005, and 0xAAAA as
      // 0x0002.
      const uint16_t v = rpattern[k] & r.mask;
      if (companion != 0) write_reg(mod_no, companion, v);
      write_reg(mod_no, r.offset, v);
      const uint16_t got = read_reg(mod_no, r.offset) & r.mask;
      bool bad = got != v;
      uint32_t bad_at = shown;
      uint16_t want = v, read = got;
      // The companion is judged only if the register itself read back correctly, so a pattern
      // gives at most one error, reported at the address that failed.
      if (!bad && companion != 0) {
        const uint16_t c = read_reg(mod_no, companion);
        bad = (c & companion_mask) != (rpattern[k] & companion_mask);
        bad_at = companion;
        want = rpattern[k] & companion_mask;
        read = c & companion_mask;
      }
      if (!bad) continue;
      if (standalone == 0) {
        pat_count = 0;
        return 1;
      }
      set_message(r.wide != 0 ? "\n  Error - reg. address 0x%-2x   Pattern - 0x%-4x  Read value - 0x%-4x"
                              : "\n  Error - reg. address 0x%-2x   Pattern - 0x%-2x  Read value - 0x%-2x",
                  bad_at, want, read);
      failed = 1;
      if (break_on_error != 0) {
        // The same row is resumed at the following pattern. After an error at the last one, k =
        // 35, pat_count is 36: the resumed row runs no pattern and the test moves on to the next
        // row.
        reg_count = row;
        pat_count = static_cast<int16_t>(k + 1);
        return 1;
      }
    }
    // Only the resumed row starts in the middle; the rows after it need all patterns.
    pat_count = 0;
  }
  reg_count = 0;
  return failed;
}

// Runs both timers with each setting and polls the status register, where bit 5 flags the repeat
// timer and bit 3 the collect timer. A flag seen before the window opens is an early error, a flag
// still missing after it closes a late one. EVT modules are skipped with 0.
int16_t timtest(int16_t mod_no) {
  const int16_t type = tpx_mod[mod_no].module_type;
  if (is_evt(type)) return 0;
  TPXPriv& p = *tpx_priv[mod_no];
  write_reg(mod_no, kRegTimerCtl, static_cast<uint16_t>(read_reg(mod_no, kRegTimerCtl) | 0x40));
  // no stop on overflow or on time while the timers run
  const auto memcfg = static_cast<uint16_t>(p.memcfg_reg);
  write_reg(mod_no, memcfg, static_cast<uint16_t>(read_reg(mod_no, memcfg) & 0xFF7C));
  int16_t failed = 0;
  // Returns after this point go through here, so that the timers are stopped and their flags
  // cleared on errors and on a requested exit too.
  auto finish = [&](int16_t rc) {
    write_byte_reg(mod_no, p.stop_reg);
    // the expiries of the test must not read as those of the first measurement
    const uint16_t ctl = read_reg(mod_no, kRegTimerCtl) & 0x0FFF;
    write_reg(mod_no, kRegTimerCtl, ctl | 0xF000);
    write_reg(mod_no, kRegTimerCtl, ctl);
    return rc;
  };
  for (int16_t k = pat_count; k < static_cast<int16_t>(kTimerSettings.size()); ++k) {
    const TimerSetting& set = kTimerSettings[k];
    write_reg(mod_no, kRegCol, set.word);
    write_reg(mod_no, kRegRep, set.word);
    const uint16_t ctl = read_reg(mod_no, kRegTimerCtl) & 0xFF;
    write_byte_reg(mod_no, p.stop_reg);
    write_reg(mod_no, kRegTimerCtl, ctl | 0xFA00);   // load both timers, clear their flags
    write_reg(mod_no, kRegTimerCtl, ctl | 0x0A00);
    process_events();
    // The clock is read after the event hook, which may take long, and before the writes that
    // start the timers, so elapsed includes the time of those writes.
    const double t0 = qd::QDTimer();
    write_reg(mod_no, kRegTimerCtl, ctl | 0x0500);
    write_byte_reg(mod_no, p.restart_reg);
    // For the first setting 0.00075 - 0.0021 would be negative. With 0.0 the early checks never
    // run there, as elapsed is not below 0; only the late limit of 0.00285 s applies.
    const double lower = k == 0 ? 0.0 : set.seconds - kTimerTolerance;
    const double upper = set.seconds + kTimerTolerance;
    // An error of the step `tim_count`: described, then the test goes on or stops.
    auto error = [&](const char* fmt, double elapsed, uint16_t timer, uint16_t status) {
      if (standalone == 0) return true;
      set_message(fmt, elapsed, set.seconds, set.word, timer, status);
      failed = 1;
      if (break_on_error == 0) return false;
      // Moves past the check just reported, so that a resumed test does not stop at it again.
      // After check 3 the next setting is due; after the last setting the position returns to the
      // start.
      if (++tim_count > 3) {
        tim_count = 0;
        pat_count = static_cast<int16_t>(k + 1);
        if (pat_count >= static_cast<int16_t>(kTimerSettings.size())) pat_count = 0, t_end = 1;
      }
      return true;
    };
    bool next = false;
    // a short pause between polls: the timers are read on the clock, not on a busy core
    for (bool first = true; !next; first = false) {
      if (!first) qd::QDDelay(kPollPause);
      // The status is read on both sides of the clock. A flag in s was set before elapsed was
      // taken, so it proves an early expiry; a flag missing in s2 was still missing after elapsed,
      // so it proves a late one. A delay between the reads cannot cause a false error.
      const uint16_t s = read_reg(mod_no, kRegStatus);
      const double elapsed = std::max(0.0, qd::QDTimer() - t0);
      const uint16_t s2 = read_reg(mod_no, kRegStatus);
      if (elapsed < lower) {
        // a timer that expires early is caught at any poll before its time
        if (tim_count == 0) {
          const uint16_t r = read_reg(mod_no, kRegRep);
          if ((s & 0x20) != 0) {
            if (error(kRepeatEarly, elapsed, r, s)) return finish(1);
            tim_count = 1;
          }
        }
        if (tim_count <= 1) {
          const uint16_t r = read_reg(mod_no, kRegCol);
          if ((s & 0x08) != 0) {
            // error() adds 1 when it stops the test, so starting from 1 leaves 2 and the resumed
            // test goes on with the late checks. If the test runs on instead, the 2 set below
            // keeps later polls from reporting this again.
            tim_count = 1;
            if (error(kCollectEarly, elapsed, r, s)) return finish(1);
            tim_count = 2;
          }
        }
        continue;
      }
      // The window is open: the early checks are over, and an expiry from here up to the upper
      // limit is accepted without a further look.
      if (tim_count < 2) tim_count = 2;
      if (elapsed <= upper) continue;
      if (standalone != 0) {
        process_events();
        // An exit request is noticed once per setting, after its window has closed, and ends the
        // test with 0.
        if (test_exit != 0) return finish(0);
      }
      if (tim_count == 2) {
        const uint16_t r = read_reg(mod_no, kRegRep);
        (void)read_reg(mod_no, kRegTimerCtl);
        if ((s2 & 0x20) == 0 && error(kRepeatLate, elapsed, r, s2)) return finish(1);
        tim_count = 3;
      }
      if (tim_count == 3) {
        const uint16_t r = read_reg(mod_no, kRegCol);
        if ((s2 & 0x08) == 0 && error(kCollectLate, elapsed, r, s2)) return finish(1);
      }
      tim_count = 0;
      pat_count = static_cast<int16_t>(k + 1);
      next = true;
    }
  }
  pat_count = 0;
  tim_count = 0;
  t_end = 1;
  return finish(failed);
}

// Returns the result of the chosen part, 0 meaning passed; an unknown part number also gives 0.
int16_t execute_test_part(int16_t mod_no, int16_t part) {
  const TPXPriv& p = *tpx_priv[mod_no];
  if (standalone != 0)
    mem_access = io_only == 0 && p.mem_ptr != nullptr ? (p.dma_capable != 0 ? 2 : 1) : 0;
  else
    mem_access = p.mem_ptr != nullptr ? 1 : 0;
  switch (part) {
    case 0: return regtest(mod_no);
    case 1: {
      // The memory test runs in standalone use only; otherwise part 1 just does the clean-up
      // below, which also follows a failed memtest because rc is returned last.
      const int16_t rc = standalone != 0 ? memtest(mod_no) : 0;
      if (tpx_mod[mod_no].module_type == 112 && mem_access != 0)
        write_reg(mod_no, kRegFill, static_cast<uint16_t>(read_reg(mod_no, kRegFill) & ~1u));
      string_buf.clear();
      // clear() alone keeps the capacity; this asks for the memory to be given back.
      string_buf.shrink_to_fit();
      return rc;
    }
    case 2: return is_evt(tpx_mod[mod_no].module_type) ? evt_transfer_test(mod_no) : timtest(mod_no);
    case 3: return speedtest(mod_no);
    default: return 0;
  }
}

// In standalone use it initialises the library first and may return an init error or a negative
// module id. With run_parts 0 no part is run and the init status is returned, which is 0 outside
// standalone use.
int16_t test_hardware(int16_t mod_no, int16_t run_parts, int16_t standalone_use) {
  string_buf.clear();
  standalone = standalone_use;
  int16_t s = 0;
  if (standalone != 0) {
    tpx_error = init(config_path.c_str());
    // Set again after init, so that the parts run with 1 whatever nonzero value was passed in.
    standalone = 1;
    break_on_error = 1;
    s = get_init_status(mod_no);
    mod_type = test_id(mod_no);
    if (s == -1) return tpx_error;
    if (mod_type < 0) return mod_type;
  } else {
    // The position is reset only in this branch, so these runs start at the first row, pattern and
    // timer setting. The standalone branch leaves it alone, as a stopped test may have to be
    // resumed.
    bank_count = curve_count = adr_count = 0;
    pat_count = reg_count = test_exit = break_on_error = tim_count = was_err = 0;
    test_count = 0;
    no_of_parts = 3;
    mod_type = test_id(mod_no);
    m_name_txt = nullptr;
  }
  if (run_parts == 0) return s;
  // With no_of_parts at 3 this runs parts 0 to 2; the speed test, part 3, needs a higher count or
  // a direct call of execute_test_part.
  for (int16_t part = 0; part < no_of_parts; ++part)
    if (execute_test_part(mod_no, part) != 0) return kErrHardwareTest;
  return kOk;
}

}  // namespace tpx
