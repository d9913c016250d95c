/*
 * Plays small XSVF streams against a simulated TAP and checks the result code, the recorded scans,
 * the waits and the log. Bench ties the pieces together: the player drives its port, the callbacks
 * pass the line levels to the TAP, and the test then reads what the TAP and the bench recorded.
 * xsvf_check() is given streams without a port, so its tests compare the code and the log text
 * alone. A Bench keeps its TAP, log and counters from one play to the next, so cases that must not
 * affect each other build their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/jtag/jtag.h"
#include "tests/platform/jtag/xsvf_builder.h"

namespace {

using namespace plat::jtag;
using jtag_test::Xsvf;

// A port over the simulated TAP that records waits and line writes, and can abort after a
// number of commands.
struct Bench {
  SimTap tap{jtag_test::kIrBits, jtag_test::kIdcodeInstruction, jtag_test::kIdcode};
  bool tck = false, tms = false, tdi = false;
  std::vector<uint32_t> waits;
  int line_writes = 0;
  int commands = 0;
  // Compared with a count that starts at 1, so -1 never asks for an abort.
  int abort_after = -1;
  std::string log;
  // The callbacks capture nothing and find the bench through the context pointer, here `this`, so
  // a Bench must stay at its address while the port is in use.
  Port port{this,
            [](void* c, int line, int v) {
              auto* b = static_cast<Bench*>(c);
              ++b->line_writes;
              (line == kTck ? b->tck : line == kTms ? b->tms : b->tdi) = (v & 1) != 0;
              // One call changes one line, and the TAP is given all three levels each time, so a
              // rising clock sees TMS and TDI as last written.
              b->tap.drive(b->tck, b->tms, b->tdi);
            },
            [](void* c) { return static_cast<Bench*>(c)->tap.tdo() ? 1 : 0; },
            [](void* c, uint32_t us) { static_cast<Bench*>(c)->waits.push_back(us); },
            [](void* c) {
              auto* b = static_cast<Bench*>(c);
              return ++b->commands == b->abort_after;
            }};
  XsvfOptions opt;
  XsvfCounters counters;
  Bench() {
    opt.log = [](void* c, const char* t) { *static_cast<std::string*>(c) += t; };
    opt.log_ctx = &log;
  }
  int play(const Xsvf& x) { return xsvf_execute(x.bytes, &port, &opt, &counters); }
};

std::vector<uint8_t> bits_of(uint64_t v, int n) {
  std::vector<uint8_t> b;
  // Bit 0 comes first, the order in which the TAP records shifted bits: bits_of(0x2, 4) is 0, 1,
  // 0, 0.
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> i & 1));
  return b;
}

TEST(XsvfPlayer, CompleteOnlyResetsTheTapAndSucceeds) {
  Bench b;
  EXPECT_EQ(b.play(Xsvf().complete()), kXsvfOk);
  EXPECT_EQ(b.tap.state(), kTestLogicReset);
  // Five clocks with TMS high reach Test-Logic-Reset from any TAP state, so the player needs no
  // knowledge of where the TAP was.
  EXPECT_EQ(b.tap.clock_edges(), 5u);
  EXPECT_TRUE(b.tap.scans().empty());
  EXPECT_EQ(b.log, "SUCCESS - Completed XSVF execution.\n");
}

TEST(XsvfPlayer, InstructionAndComparedDataScansAreShiftedLeastSignificantBitFirst) {
  Bench b;
  Xsvf x;
  x.sir(8, 0xA5).sdr_size(32).sdr_tdo(0x12345678, jtag_test::kIdcode).complete();
  // 0xA5 selects no IDCODE, so the data register captures zeros: compare 0 instead
  Xsvf y;
  y.sir(8, jtag_test::kIdcodeInstruction).sdr_size(32).sdr_tdo(0x12345678, jtag_test::kIdcode)
      .complete();
  ASSERT_EQ(b.play(y), kXsvfOk);
  ASSERT_EQ(b.tap.scans().size(), 2u);
  EXPECT_TRUE(b.tap.scans()[0].ir);
  EXPECT_EQ(b.tap.scans()[0].bits, bits_of(jtag_test::kIdcodeInstruction, 8));
  EXPECT_FALSE(b.tap.scans()[1].ir);
  EXPECT_EQ(b.tap.scans()[1].bits, bits_of(0x12345678, 32));
  EXPECT_EQ(b.tap.state(), kRunTestIdle);
  Bench other;
  EXPECT_EQ(other.play(x), kXsvfMaxRetries);   // default repeat count retries, then fails
}

TEST(XsvfPlayer, MismatchFailsAtRepeatZeroAndIsCountedAtRepeat255) {
  struct Case {
    uint8_t repeat;
    int debug;
    int result;
    int counted;
    size_t dr_scans;
    bool logs_ignored, logs_repeat, logs_names;
  };
  // With repeat 255 the scan is tried until the retries run out, then the mismatch is counted and
  // the play goes on; with 0 the first mismatch ends it. The debug level changes what is logged,
  // not the result.
  const Case cases[] = {
      {0, 0, kXsvfTdoMismatch, 0, 1, false, false, false},
      {255, 0, kXsvfOk, 1, 256, false, false, false},
      {255, 1, kXsvfOk, 1, 256, true, false, false},
      {255, 3, kXsvfOk, 1, 256, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "repeat " << int(c.repeat) << " level " << c.debug);
    Bench b;
    b.opt.debug_level = c.debug;
    b.counters.mismatch_error_no = 4;   // counts over the run: never reset by a play
    Xsvf x;
    // The TAP answers with kIdcode, 0x0A1B2C3D, so expecting 0xFFFFFFFF with no mask set fails on
    // each attempt.
    x.repeat(c.repeat).sir(8, 1).sdr_size(32).sdr_tdo(0, 0xFFFFFFFF).complete();
    EXPECT_EQ(b.play(x), c.result);
    EXPECT_EQ(b.counters.mismatch_error_no, 4 + c.counted);
    EXPECT_EQ(b.counters.ignore_mismatch, c.repeat == 255 ? 1 : 0);
    size_t dr = 0;
    for (const auto& s : b.tap.scans()) dr += s.ir ? 0 : 1;
    // a retry leaves through Pause-DR, so only the last attempt reaches Update-DR; a failed
    // scan stops in Exit1-DR
    EXPECT_EQ(dr, c.result == kXsvfOk ? 1u : 0u);
    EXPECT_EQ(b.log.find(" \nMismatch error no 5 ignored\n") != std::string::npos,
              c.logs_ignored);
    EXPECT_EQ(b.log.find("   XREPEAT = 255\n") != std::string::npos, c.logs_repeat);
    EXPECT_EQ(b.log.find("XSDRTDO\n") != std::string::npos, c.logs_names);
    if (c.result != kXsvfOk) {
      // XREPEAT, XSIR, XSDRSIZE and XSDRTDO come in this order: the failing command is #3 counted
      // from 0 and line #4 counted from 1.
      EXPECT_NE(b.log.find("ERROR:  TDO mismatch\nERROR at or near XSVF command #3.  See line #4"),
                std::string::npos)
          << b.log;
    }
  }
}

TEST(XsvfPlayer, BeginContinueEndShiftOneDataScanAndLongInstructionsUseTwoLengthBytes) {
  Bench b;
  Xsvf x;
  x.raw(kXSir2).be(8, 2).value_of(8, 0x3C).sdr_size(4);
  // The three parts of 4 bits form one recorded scan of 12 bits: 1000, then 0100, then 0010, in
  // shift order.
  x.raw(kXSdrB).value_of(4, 0x1).raw(kXSdrC).value_of(4, 0x2).raw(kXSdrE).value_of(4, 0x4);
  x.complete();
  ASSERT_EQ(b.play(x), kXsvfOk);
  ASSERT_EQ(b.tap.scans().size(), 2u);
  EXPECT_EQ(b.tap.instruction(), 0x3Cu);
  std::vector<uint8_t> want = bits_of(0x1, 4);
  for (uint64_t v : {0x2, 0x4}) {
    const auto more = bits_of(v, 4);
    want.insert(want.end(), more.begin(), more.end());
  }
  EXPECT_EQ(b.tap.scans()[1].bits, want);
}

TEST(XsvfPlayer, MaskedBitsAreNotCompared) {
  Bench b;
  Xsvf x;
  // The upper half expects 0x0A1B, as in the identity; the lower half expects 0x1234 against
  // 0x2C3D, which passes because those mask bits are 0.
  x.repeat(0).sir(8, 1).sdr_size(32).tdo_mask(0xFFFF0000)
      .sdr_tdo(0, (jtag_test::kIdcode & 0xFFFF0000) | 0x1234).complete();
  EXPECT_EQ(b.play(x), kXsvfOk);
}

TEST(XsvfPlayer, AlwaysIgnoringRepeatTakesEveryCountAs255) {
  Bench b;
  b.opt.repeat_always_ignores = true;
  Xsvf x;
  x.repeat(0).sir(8, 1).sdr_size(32).sdr_tdo(0, 0xFFFFFFFF).complete();
  EXPECT_EQ(b.play(x), kXsvfOk);
  EXPECT_EQ(b.counters.mismatch_error_no, 1);
  EXPECT_EQ(b.counters.ignore_mismatch, 1);
}

TEST(XsvfPlayer, RunTestWaitsInIdleAfterEachScanAndWaitWaitsInItsState) {
  Bench b;
  Xsvf x;
  x.run_test(250).sir(8, 1).sdr_size(8).sdr(0x5A).wait(kPauseDr, kRunTestIdle, 70000).complete();
  ASSERT_EQ(b.play(x), kXsvfOk);
  // One 250 follows the instruction scan and one the data scan; the third entry is XWAIT's own
  // time. 70000 does not fit in 16 bits, so a time cut short would show as 4464.
  EXPECT_EQ(b.waits, (std::vector<uint32_t>{250, 250, 70000}));
  EXPECT_EQ(b.tap.state(), kRunTestIdle);
}

TEST(XsvfPlayer, EndStatePauseSkipsTheRunTestWait) {
  Bench b;
  Xsvf x;
  // An end state of 1 leaves the TAP in Pause-DR after the scan, so it passes no time in
  // Run-Test/Idle, where the 100 would be waited.
  x.run_test(100).end_dr(1).sdr_size(4).sdr(0x3).complete();
  ASSERT_EQ(b.play(x), kXsvfOk);
  EXPECT_TRUE(b.waits.empty());
  EXPECT_EQ(b.tap.state(), kPauseDr);
}

TEST(XsvfPlayer, StateCommandReachesEveryState) {
  for (uint8_t s = 0; s <= kUpdateIr; ++s) {
    Bench b;
    ASSERT_EQ(b.play(Xsvf().state(kRunTestIdle).state(s).complete()), kXsvfOk);
    EXPECT_EQ(b.tap.state(), s);
  }
}

TEST(XsvfPlayer, AbortAfterACommandEndsWithSeven) {
  Bench b;
  // The bench is asked after each command, and the second comment is the second one, so XSIR is
  // never shifted.
  b.abort_after = 2;
  Xsvf x;
  x.comment("first").comment("second").sir(8, 1).complete();
  EXPECT_EQ(b.play(x), kXsvfAborted);
  EXPECT_TRUE(b.tap.scans().empty());
  EXPECT_NE(b.log.find("ERROR:  User Abort\n"), std::string::npos);
}

TEST(XsvfPlayer, NullDataIsRefused) {
  Bench b;
  EXPECT_EQ(xsvf_execute({}, &b.port, &b.opt, &b.counters), kXsvfNoData);
  EXPECT_EQ(xsvf_check({}, nullptr), kXsvfNoData);
}

// Bad streams are refused by the parse-only pass, with the code the play would stop with.
TEST(XsvfCheck, RefusesBadStreamsAndPassesGoodOnes) {
  struct Case {
    const char* name;
    Xsvf x;
    int result;
  };
  Xsvf good = jtag_test::idcode_check(jtag_test::kIdcode);
  Xsvf good_all;
  good_all.repeat(3).run_test(5).end_ir(1).end_dr(0).sir(8, 1).sdr_size(12).tdo_mask(0xFFF)
      .sdr(1).sdr_tdo(1, 2).wait(1, 1, 10).comment("c").state(0).complete();
  Xsvf bad_cmd;
  bad_cmd.sir(8, 1).raw(0x42);
  Xsvf legacy;
  legacy.raw(kXSdrInc);
  Xsvf short_sir;
  short_sir.raw(kXSir).raw(16).raw(0x12);
  Xsvf short_size;
  short_size.raw(kXSdrSize).raw(0).raw(0);
  Xsvf short_tdo;
  short_tdo.sdr_size(32).raw(kXSdrTdo).be(0, 4).be(0, 2);
  Xsvf no_end;
  no_end.sir(8, 1);
  Xsvf open_comment;
  open_comment.raw(kXComment).raw('a');
  Xsvf huge_size;
  // One bit past the limit needs one byte more than kMaxValueBytes; the size alone is refused,
  // with no value following.
  huge_size.sdr_size(uint32_t(kMaxValueBytes) * 8 + 1).complete();
  Xsvf bad_state;
  bad_state.state(16).complete();
  Xsvf bad_end;
  // This operand is a choice of 0 or 1, not a state number, so 2 is already out of range.
  bad_end.end_dr(2).complete();
  Xsvf trailing = jtag_test::idcode_check(jtag_test::kIdcode);
  // The stream already ended, so even a second XCOMPLETE counts as trailing data.
  trailing.raw(kXComplete);
  const Case cases[] = {
      {"good", good, kXsvfOk},
      {"every command", good_all, kXsvfOk},
      {"illegal command", bad_cmd, kXsvfIllegalCommand},
      {"unsupported legacy command", legacy, kXsvfIllegalCommand},
      {"short instruction", short_sir, kXsvfTruncated},
      {"short size", short_size, kXsvfTruncated},
      {"short expected value", short_tdo, kXsvfTruncated},
      {"no XCOMPLETE", no_end, kXsvfTruncated},
      {"comment without end", open_comment, kXsvfTruncated},
      {"oversized data length", huge_size, kXsvfDataOverflow},
      {"state out of range", bad_state, kXsvfIllegalState},
      {"end state out of range", bad_end, kXsvfIllegalState},
      {"bytes after XCOMPLETE", trailing, kXsvfTrailingData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    XsvfOptions opt;
    opt.log = [](void* ctx, const char* t) { *static_cast<std::string*>(ctx) += t; };
    opt.log_ctx = &log;
    EXPECT_EQ(xsvf_check(c.x.bytes, &opt), c.result);
    EXPECT_EQ(log.find("ERROR") != std::string::npos, c.result != kXsvfOk) << log;
  }
}

TEST(SimTap, InstructionRegisterKeepsTheLastBitsAndResetSelectsIdcode) {
  Bench b;
  ASSERT_EQ(b.play(Xsvf().sir(8, 0x7E).complete()), kXsvfOk);
  EXPECT_EQ(b.tap.instruction(), 0x7Eu);
  // A play begins by resetting the TAP, so this stream without a scan is enough to bring the
  // IDCODE instruction back.
  ASSERT_EQ(b.play(Xsvf().complete()), kXsvfOk);
  EXPECT_EQ(b.tap.instruction(), jtag_test::kIdcodeInstruction);
}

}  // namespace

namespace {

TEST(XsvfPlayer, FirstCompareOnlyStopsAfterTheIdentityCheckAndNeverIgnoresAMismatch) {
  using plat::jtag::kXsvfNoCompare;
  struct Case {
    const char* name;
    uint8_t repeat;
    bool always_ignores;
    uint64_t expected;
    bool with_compare;
    int result;
  };
  // A mismatch fails under each repeat setting here, since skipping it would let a stream for
  // another device go on.
  const Case cases[] = {
      {"matching identity", 0, false, jtag_test::kIdcode, true, kXsvfOk},
      {"matching identity, ignoring repeat", 255, true, jtag_test::kIdcode, true, kXsvfOk},
      {"other device", 0, false, 0x12345678, true, kXsvfTdoMismatch},
      {"other device, repeat 255", 255, false, 0x12345678, true, kXsvfTdoMismatch},
      {"other device, always ignoring", 0, true, 0x12345678, true, kXsvfTdoMismatch},
      {"no compared shift", 0, false, 0, false, kXsvfNoCompare},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.opt.first_compare_only = true;
    b.opt.repeat_always_ignores = c.always_ignores;
    Xsvf x;
    x.repeat(c.repeat).sir(jtag_test::kIrBits, jtag_test::kIdcodeInstruction).sdr_size(32);
    if (c.with_compare) x.sdr_tdo(0, c.expected);
    // what a programming stream does after the check: it must never be shifted
    x.sir(jtag_test::kIrBits, 3).sdr(0xA5A5A5A5).complete();
    EXPECT_EQ(b.play(x), c.result);
    EXPECT_EQ(b.counters.mismatch_error_no, 0);
    size_t ir = 0;
    for (const auto& s : b.tap.scans()) ir += s.ir ? 1 : 0;
    // A compare ends the play after the one instruction scan before it. Without one, the play runs
    // to XCOMPLETE, shifts both instructions and then reports that nothing was compared.
    EXPECT_EQ(ir, c.with_compare ? 1u : 2u);
    const bool passed = b.log.find("Device check passed.\n") != std::string::npos;
    EXPECT_EQ(passed, c.result == kXsvfOk) << b.log;
    EXPECT_EQ(b.log.find("ERROR:  ") != std::string::npos, c.result != kXsvfOk) << b.log;
    // the parse-only pass reads the whole stream and finds a missing compare as well
    EXPECT_EQ(xsvf_check(x.bytes, &b.opt), c.with_compare ? kXsvfOk : kXsvfNoCompare);
  }
}

}  // namespace
