// The merge of an EVT module's two raw TDC streams into one photon file: synthetic streams with
// overflow and FIFO-overflow words in both channel groups, held against the file they must
// give word for word and read back through the module library's photon-stream reader; the
// streams in use, numbered files and their headers, and the streams left out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/analysis/evt_words.h"
#include "tests/app/analysis/evt_conversion_fixture.h"

namespace evt_conv_test {
namespace {

using namespace tpxm;

constexpr uint32_t kClock = 82305;

struct MergeCase {
  const char* name;
  int det_typ;
  bool dither;
  uint32_t tdc2_offset;  // ticks added to the second TDC's times
  size_t read_piece;     // bytes per read through the seam, 0 whole buffers
  size_t photons;        // per stream
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTest : public ConvTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, OutputIsTheTimeOrderedUnionOfBothStreams) {
  const MergeCase& c = GetParam();
  set_det_typ(c.det_typ);
  set_mem_bank(0, 6);
  evt_dither_active = c.dither ? 1 : 0;
  ov_base = evt_ov_base();
  FCSmod[4].tdc_offset_lo = c.dither ? c.tdc2_offset : 2 * c.tdc2_offset;
  std::mt19937 rng(91u + uint32_t(c.det_typ));
  std::vector<Ev> a = random_events(rng, c.photons, 5);
  std::vector<Ev> b = random_events(rng, c.photons, 17);
  // equal times on channels 3 and 15 (inputs 1 and 3 of groups 2-9 and 12-19; inputs 1 and 5
  // elsewhere, where input 5 is dropped)
  const uint64_t tie = std::max(a.back().tick, b.back().tick) + 5000;
  a.push_back({tie, 1});
  b.push_back({tie - c.tdc2_offset, 3});
  a.push_back({tie + 1 + (uint64_t{1} << 24), 0, true});  // alone beyond the next boundary

  const EvtChanOffsets g = evt_chan_offsets_for(1, c.det_typ);
  const int end0 = g.first == 2 ? 10 : 2, end1 = g.second == 12 ? 20 : 12;
  std::vector<Out> want;
  keep(a, g.first, end0, 0, &want);
  keep(b, g.second, end1, c.tdc2_offset, &want);

  (void)put_stream(0, "raw_1-8", raw_files(raw_words(a, c.dither), kClock, 1));
  (void)put_stream(4, "raw_9-16", raw_files(raw_words(b, c.dither), kClock + 7, 1));
  ShortReads::piece = c.read_piece;
  plat::fs::Ops ops = plat::fs::kPosixOps;
  ops.read = ShortReads::read;
  (void)plat::fs::set_ops(ops);
  std::string out = dir.file("run.tpx");
  ASSERT_EQ(convert_raw_data(0, out.data()), 0);
  (void)plat::fs::set_ops(plat::fs::kPosixOps);

  const uint32_t header_clock = c.dither ? kClock : kClock * 2;
  const std::string expected = converted(header_clock, want);
  const std::string got = qd_test::read_bytes(out);
  EXPECT_EQ(first_difference(got, expected), -1) << got.size() << " bytes, " << expected.size()
                                                 << " expected";
  // the reader: macro time = overflow count x 2^24 + bits 0-23, channels + 1, GAP
  std::stable_sort(want.begin(), want.end(), [](const Out& x, const Out& y) {
    return x.tick != y.tick ? x.tick < y.tick : x.chan > y.chan;
  });
  for (Out& o : want) o.chan += 1;
  int32_t clock = 0;
  EXPECT_EQ(read_back(out, &clock), want);
  EXPECT_EQ(clock, int32_t(header_clock));
  EXPECT_TRUE(evt_stream_merged[0] && evt_stream_merged[1]);
  EXPECT_TRUE(reports.reports.empty()) << ::testing::PrintToString(reports.ids());
}

const MergeCase kMergeCases[] = {
    {"groups_0_1_and_10_11", 1, true, 0, 0, 3000},
    {"groups_2_9_and_12_19", 6, true, 0, 0, 3000},
    {"first_group_2_9_second_10_11", 2, true, 0, 0, 3000},
    {"second_tdc_start_offset", 6, true, 1234, 0, 3000},
    {"without_dither", 6, false, 40, 0, 3000},
    // reads of a few hundred bytes (words split between them) keep both streams near the
    // pending limit, so that the merge stops and goes on many times
    {"short_reads", 6, true, 0, 998, 4000},
};
INSTANTIATE_TEST_SUITE_P(Streams, MergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Which streams MEM_BANK selects, numbered files read in order with each header skipped, and
// the streams left out for want of stored bytes or files.
struct BankCase {
  const char* name;
  int bank;
  uint64_t bytes0 = 1, bytes1 = 1;  // 0: stored_bytes of the slot cleared
  int files0 = 3, files1 = 3;       // phot_file_no (0: left out)
  bool stream0 = true, stream1 = true;  // expected in the output
  bool empty_first_file = false;    // the first TDC's first file holds nothing
};
void PrintTo(const BankCase& c, std::ostream* os) { *os << c.name; }

class BankTest : public ConvTest, public ::testing::WithParamInterface<BankCase> {};

TEST_P(BankTest, StreamsInUseAndNumberedFiles) {
  const BankCase& c = GetParam();
  set_det_typ(6);
  set_mem_bank(0, c.bank);
  std::mt19937 rng(7);
  const std::vector<Ev> a = random_events(rng, 1500, 3);
  const std::vector<Ev> b = random_events(rng, 1500, 11);
  std::vector<std::string> fa = raw_files(raw_words(a, true), kClock, 3);
  const std::vector<std::string> fb = raw_files(raw_words(b, true), kClock + 100, 3);
  if (c.empty_first_file) {
    fa.insert(fa.begin(), std::string());
    fa.pop_back();  // the stream now ends early: its last third is not written
  }
  const auto names0 = put_stream(0, "run_1-16", fa);
  const auto names1 = put_stream(4, "run_9-16", fb);
  if (c.bytes0 == 0) stored_bytes[0] = 0;
  if (c.bytes1 == 0) stored_bytes[4] = 0;
  phot_file_no[0] = c.files0;
  phot_file_no[4] = c.files1;

  std::string out = dir.file("x.tpx");
  ASSERT_EQ(convert_raw_data(0, out.data()), 0);
  if (!c.stream0 && !c.stream1) {
    EXPECT_FALSE(exists(out));
    return;
  }
  std::vector<Ev> a_read = a;
  if (c.empty_first_file) {
    // the words of the two files written: the first two thirds
    const std::vector<uint32_t> w = raw_words(a, true);
    const size_t per = (w.size() + 2) / 3;
    size_t photons = 0;
    for (size_t k = 0; k < 2 * per && k < w.size(); ++k)
      if ((w[k] & 0x1FFFF) != 0x1FFFF) ++photons;
    a_read.resize(photons);
  }
  std::vector<Out> want;
  if (c.stream0) keep(a_read, 2, 10, 0, &want);
  if (c.stream1) keep(b, 12, 20, 0, &want);
  // the header comes from the first file with data of the first stream read; each file's own
  // header is skipped
  const uint32_t clock = c.stream0 ? kClock : kClock + 100;
  EXPECT_EQ(first_difference(qd_test::read_bytes(out), converted(clock, want)), -1);
  // the name kept is the first numbered file's
  if (c.stream0 && c.files0 == 3) {
    EXPECT_EQ(fifo_tpx_name[0], names0.front());
  }
  EXPECT_EQ(evt_stream_merged[0], c.stream0);
  EXPECT_EQ(evt_stream_merged[1], c.stream1);
}

const BankCase kBankCases[] = {
    {"bank_6_both", 6},
    {"bank_2_first_only", 2, 1, 1, 3, 3, true, false},
    {"bank_4_second_only", 4, 1, 1, 3, 3, false, true},
    {"bank_3_first_only", 3, 1, 1, 3, 3, true, false},
    {"first_without_bytes", 6, 0, 1, 3, 3, false, true},
    {"second_without_files", 6, 1, 1, 3, 0, true, false},
    {"both_left_out", 6, 0, 1, 3, 0, false, false},
    {"first_file_empty", 6, 1, 1, 3, 3, true, true, true},
};
INSTANTIATE_TEST_SUITE_P(Banks, BankTest, ::testing::ValuesIn(kBankCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ConvTest, BankZeroConvertsNothing) {
  set_mem_bank(0, 0);
  (void)put_stream(0, "r_1-8", raw_files(raw_words({{10, 0}}, true), kClock, 1));
  std::string out = dir.file("none.tpx");
  EXPECT_EQ(convert_raw_data(0, out.data()), 0);
  EXPECT_FALSE(exists(out));
}

// Raw files that hold their headers only: the output is the header word alone.
TEST_F(ConvTest, HeadersOnlyGiveTheHeaderWord) {
  set_mem_bank(0, 6);
  (void)put_stream(0, "h_1-8", raw_files({}, kClock, 1));
  (void)put_stream(4, "h_9-16", raw_files({}, kClock + 1, 2));
  std::string out = dir.file("h.tpx");
  ASSERT_EQ(convert_raw_data(0, out.data()), 0);
  std::string want;
  put32(&want, 0xC1000000u | kClock);
  EXPECT_EQ(qd_test::read_bytes(out), want);
}

// Normal-word streams are copied unchanged, the first TDC's files first.
TEST_F(ConvTest, NormalWordStreamsAreCopied) {
  set_mem_bank(0, 6);
  FCSmod[0].evt_tdc_pair = FCSmod[4].evt_tdc_pair = 0;
  std::string s0, s1;
  put32(&s0, 0xC1000000u | kClock);
  put32(&s0, 0x40000000u);
  put32(&s0, 0x01000005u);
  put32(&s1, 0xC1000000u | kClock);
  put32(&s1, 0x0B000003u);
  (void)put_stream(0, "n_1-8", {s0});
  (void)put_stream(4, "n_9-16", {s1.substr(0, 4), s1.substr(4)});
  std::string out = dir.file("n.tpx");
  ASSERT_EQ(convert_raw_data(0, out.data()), 0);
  EXPECT_EQ(qd_test::read_bytes(out), s0 + s1);
}

// Eight FIFO-overflow words before one photon mark it once: its time stays as it was.
TEST_F(ConvTest, ManyFifoOverflowsMarkThePhotonOnce) {
  set_mem_bank(0, 2);
  std::vector<uint32_t> w = raw_words({{100, 0}}, true);
  w.insert(w.begin(), 8, 0x0F01FFFFu);
  const std::vector<uint32_t> next = raw_words({{100, 0}, {200, 1}}, true);
  w.push_back(next.back());
  (void)put_stream(0, "g_1-8", raw_files(w, kClock, 1));
  std::string out = dir.file("g.tpx");
  ASSERT_EQ(convert_raw_data(0, out.data()), 0);
  EXPECT_EQ(qd_test::read_bytes(out), converted(kClock, {{100, 0, true}, {200, 1, false}}));
  EXPECT_EQ(FCSmod[0].gap_cnt.load(), 8);
}

// A second conversion of the module starts from clean rings and decoding state.
TEST_F(ConvTest, ASecondConversionStartsAfresh) {
  set_det_typ(6);
  set_mem_bank(0, 6);
  std::mt19937 rng(3);
  const std::vector<Ev> a = random_events(rng, 2000, 1), b = random_events(rng, 2000, 2);
  (void)put_stream(0, "s_1-8", raw_files(raw_words(a, true), kClock, 1));
  (void)put_stream(4, "s_9-16", raw_files(raw_words(b, true), kClock, 2));
  std::vector<Out> want;
  keep(a, 2, 10, 0, &want);
  keep(b, 12, 20, 0, &want);
  for (const char* name : {"first.tpx", "second.tpx"}) {
    SCOPED_TRACE(name);
    std::string out = dir.file(name);
    ASSERT_EQ(convert_raw_data(0, out.data()), 0);
    EXPECT_EQ(first_difference(qd_test::read_bytes(out), converted(kClock, want)), -1);
  }
}

}  // namespace
}  // namespace evt_conv_test
