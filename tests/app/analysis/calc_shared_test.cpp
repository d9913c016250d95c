// The calculation log, the replay gate and the busy count the calculators share.
#include "app/analysis/calc_shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "app/analysis/fcs_auto.h"
#include "tests/app/analysis/fcs_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::func_log_rec;

// Checks how a recorded calculation log is written and how its replay decides which calculation
// may run next. The tests encode records into a file and open it for a slot; replay_gate then
// compares the slot's pending record with the calculation that asks, consuming it on a match and
// holding it otherwise. When the file ends, the gate closes it and lets calculations pass. The
// last test covers the count of running correlations with two overlapping threads.
class CalcSharedTest : public FcsFixture {
 protected:
  // A replay log of these bytes opened for slot `slot`.
  void open_replay(int slot, const std::vector<unsigned char>& bytes) {
    const std::string path = dir.path() + "/func" + std::to_string(slot) + ".log";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    tpxm::replay_log_file[size_t(slot)] = tpxm::OpenLargeFile(path.c_str(), 1, 0);
    ASSERT_GT(tpxm::replay_log_file[size_t(slot)], 0);
  }
  static std::vector<unsigned char> bytes_of(std::initializer_list<func_log_rec> recs) {
    std::vector<unsigned char> out;
    for (const func_log_rec& r : recs) {
      unsigned char b[tpxm::kLogRecordBytes];
      tpxm::encode_func_log_rec(r, b);
      out.insert(out.end(), b, b + tpxm::kLogRecordBytes);
    }
    return out;
  }
};

// One question to the gate and its outcome. A pending_kind of 0 means the record was consumed;
// another value means it is still held for a later call.
struct GateCase {
  const char* name;
  func_log_rec next;     // the next record of the log
  uint32_t kind;         // the calculation asking
  uint32_t chan_word;
  uint32_t mask;
  int16_t run_hist;
  bool passes;
  uint32_t pending_kind;  // the slot's pending record afterwards
};

// The value is 0x530201. Under the mask 0xFFFF only 0x0201 is compared, so a caller asking with
// 0x0401 is held because its second byte differs. The auto cases use the mask 0xFF, where 0x0602
// and 0x0102 both reduce to 2 and match.
constexpr uint32_t kCross12 = 1 | 2 << 8 | 3 << 16 | 5 << 20;
const GateCase kGateCases[] = {
    {"AutoOwnChannel", {3, 2 | 1 << 8, 7, 0}, 3, 2 | 1 << 8, 0xFF, 0, true, 0},
    {"AutoOtherSlotByteIgnored", {3, 2 | 6 << 8, 7, 0}, 3, 2 | 1 << 8, 0xFF, 0, true, 0},
    {"AutoOtherChannel", {3, 2 | 1 << 8, 7, 0}, 3, 3 | 1 << 8, 0xFF, 0, false, 3},
    {"AutoBypassBit", {3, 2 | 1 << 8, 7, 0}, 3, 3 | 1 << 8, 0xFF, 0x02, true, 3},
    {"OtherKindBit", {3, 2, 7, 0}, 3, 3, 0xFF, 0x04, false, 3},
    {"CrossOwnPair", {2, kCross12, 7, 9}, 2, kCross12, 0xFFFF, 0, true, 0},
    {"CrossOtherPartner", {2, kCross12, 7, 9}, 2, 1 | 4 << 8, 0xFFFF, 0, false, 2},
    {"CrossAgainstAuto", {3, 1 | 2 << 8, 7, 0}, 2, 1 | 2 << 8, 0xFFFF, 0, false, 3},
    // only the MCS-TA replay ends on a record no calculation can take; the shared gate holds
    {"AutoAgainstUnknownKind", {9, 2 | 1 << 8, 7, 0}, 3, 2 | 1 << 8, 0xFF, 0, false, 9},
};

class ReplayGate : public CalcSharedTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ReplayGate, Table) {
  const GateCase& c = GetParam();
  tpxm::run_hist = c.run_hist;
  // The second record exposes reading ahead: if the gate fetched it right after a match, the
  // pending kind would be 3 instead of 0.
  open_replay(3, bytes_of({c.next, {3, 9, 0, 0}}));
  EXPECT_EQ(tpxm::replay_gate(3, c.kind, c.chan_word, c.mask, tpxm::kHistBitFcs), c.passes);
  EXPECT_EQ(tpxm::replay_log_rec[3].kind, c.pending_kind);
  EXPECT_GT(tpxm::replay_log_file[3], 0);
  // a held record stays: the next call asks it again without reading
  if (c.pending_kind != 0) {
    EXPECT_EQ(tpxm::replay_log_rec[3].data[0], c.next.chan_word);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplayGate, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalcSharedTest, TheLogsEndClosesTheReplay) {
  open_replay(1, bytes_of({{3, 4, 0, 0}}));
  EXPECT_FALSE(tpxm::replay_gate(1, 3, 5, 0xFF, tpxm::kHistBitFcs));
  // Consuming the only record leaves the file open, because the end is noticed only when the next
  // call tries to read.
  EXPECT_TRUE(tpxm::replay_gate(1, 3, 4, 0xFF, tpxm::kHistBitFcs));
  EXPECT_GT(tpxm::replay_log_file[1], 0);
  // the log is exhausted: the replay ends and everything passes
  EXPECT_TRUE(tpxm::replay_gate(1, 3, 5, 0xFF, tpxm::kHistBitFcs));
  EXPECT_EQ(tpxm::replay_log_file[1], 0);
  EXPECT_TRUE(tpxm::replay_gate(1, 2, 5, 0xFFFF, tpxm::kHistBitFcs));
}

TEST_F(CalcSharedTest, AShortRecordEndsTheReplay) {
  std::vector<unsigned char> b = bytes_of({{3, 4, 0, 0}});
  // A whole record takes 16 bytes, so these 10 cannot be decoded. The gate treats the remainder as
  // the end of the log and leaves no half-filled record pending.
  b.resize(10);
  open_replay(2, b);
  EXPECT_TRUE(tpxm::replay_gate(2, 3, 5, 0xFF, tpxm::kHistBitFcs));
  EXPECT_EQ(tpxm::replay_log_file[2], 0);
  EXPECT_EQ(tpxm::replay_log_rec[2].kind, 0u);
}

TEST_F(CalcSharedTest, AHeldCalculationReturnsOneAndKeepsItsPosition) {
  make_slot(2, 500, 0.1f);
  tpxm::no_diff_lists_files = 1;
  feed(2, 0, poisson_stream(3, 5000, 50.0));
  feed(2, 1, poisson_stream(4, 5000, 50.0));
  // The record names channel 1 of slot 2, so channel 0 has to wait although it has photons of its
  // own.
  open_replay(2, bytes_of({{3, 1 | 2 << 8, 0, 0}}));
  EXPECT_EQ(tpxm::calculate_auto_fcs(&tpxm::FCSmod[2], 2, 0, 0, 0), 1);
  EXPECT_EQ(tpxm::fcs_calc_running, 0);
  // The mark must be set even when the calculation is held: memory-only lists discard entries
  // below it when they need room, and channel 0 still has to read from entry 0.
  EXPECT_EQ(rec(2, 0).low_water, 0u);   // the memory-only bookkeeping ran
  EXPECT_EQ(rec(2, 0).fcs_buf, nullptr);
  EXPECT_EQ(tpxm::calculate_auto_fcs(&tpxm::FCSmod[2], 2, 1, 0, 0), 0);  // the record's channel
  EXPECT_EQ(tpxm::replay_log_rec[2].kind, 0u);
  EXPECT_GT(rec(2, 1).fcs_phot_cnt, 0u);
}

TEST_F(CalcSharedTest, LogRecordsByteForByte) {
  const std::string path = dir.path() + "/func1.log";
  tpxm::func_log_file[1] = tpxm::OpenLargeFile(path.c_str(), 2, 0);
  ASSERT_GT(tpxm::func_log_file[1], 0);
  tpxm::FCSmod[1].rec_read.store(0x1'2345'6789ull);
  // A record logged for slot 1 also carries the position of slot 5, four slots further on, so both
  // counters get known values.
  tpxm::FCSmod[5].rec_read.store(0x0000'0100ull);
  tpxm::log_fifo = 0x04;  // another kind's bit only: nothing written
  EXPECT_EQ(tpxm::write_func_log(1, tpxm::kHistBitFcs, tpxm::make_func_log_rec(3, 0x0103, 1)), 0);
  tpxm::log_fifo = 0x02;
  EXPECT_EQ(tpxm::write_func_log(1, tpxm::kHistBitFcs, tpxm::make_func_log_rec(3, 0x0103, 1)), 1);
  // With this flag set, both logged positions come out 2 lower: 0x23456789 becomes 0x23456787, and
  // 0x100 becomes 0xFE.
  tpxm::phot_from_file = 1;
  EXPECT_EQ(tpxm::write_func_log(1, tpxm::kHistBitFcs,
                                 tpxm::make_func_log_rec(2, 0x00510201u, 1)),
            1);
  // slots 4..7 have no second slot
  EXPECT_EQ(tpxm::make_func_log_rec(3, 0x0503, 5).rec_b, 0u);
  EXPECT_EQ(tpxm::make_func_log_rec(3, 0x0503, 5).rec_a, 0x100u - 2);
  (void)tpxm::CloseLargeFile(tpxm::func_log_file[1]);
  tpxm::func_log_file[1] = 0;
  std::ifstream f(path, std::ios::binary);
  const std::vector<unsigned char> got{std::istreambuf_iterator<char>(f), {}};
  // Fields are four little-endian 32-bit words: kind, channel word and the two positions. Of
  // 0x123456789 only the low 32 bits, 0x23456789, are kept. Two records in total show that the
  // call with the other kind's bit wrote nothing.
  const std::vector<unsigned char> want{
      3, 0, 0, 0, 0x03, 0x01, 0, 0, 0x89, 0x67, 0x45, 0x23, 0x00, 0x01, 0, 0,
      2, 0, 0, 0, 0x01, 0x02, 0x51, 0, 0x87, 0x67, 0x45, 0x23, 0xFE, 0x00, 0, 0};
  EXPECT_EQ(got, want);
}

// Two correlations overlap: the end of the first leaves the count of the second.
TEST(CalcSharedThreads, BusyCountOfOverlappingCorrelations) {
  tpxm::fcs_calc_running = 0;
  std::atomic<int> stage{0};
  std::atomic<int> seen_after_first{-1};
  std::thread first([&] {
    // The stages force the overlap: this guard lives until the second thread has created its own
    // and set stage 2.
    tpxm::FcsBusy busy;
    stage = 1;
    while (stage.load() < 2) std::this_thread::yield();
  });
  std::thread second([&] {
    while (stage.load() < 1) std::this_thread::yield();
    tpxm::FcsBusy busy;
    stage = 2;
    // Joining here ensures that the first guard is gone while the second still exists. A guard
    // that stored 0 at its end, instead of taking one off, would show 0 here rather than 1.
    first.join();
    seen_after_first = tpxm::fcs_calc_running.load();
  });
  second.join();
  EXPECT_EQ(seen_after_first.load(), 1);
  EXPECT_EQ(tpxm::fcs_calc_running.load(), 0);
}

}  // namespace
}  // namespace tpxm_test
