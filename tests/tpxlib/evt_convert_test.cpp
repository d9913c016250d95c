// The EVT raw-data converter: two synthetic raw TDC streams merged into converted words, in
// slices of any size, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/tpxlib/photon_fixture.h"

namespace tpx_test {
namespace {

using photon_test::put32;

constexpr uint64_t kStep = 77760;
constexpr uint64_t kCycle = kStep * 128;  // one raw cycle at a short clock

struct RawEvent {
  uint64_t time;  // absolute, in clock units
  uint32_t group;
  bool after_gap = false;
};

// A raw TDC file written from the raw word layout: clock header, a filler as second word (no
// start offset), cycle starts as time passes, then fine and coarse counts of each event.
std::string raw_file(uint32_t clock, const std::vector<RawEvent>& events) {
  std::string b;
  put32(b, clock);
  put32(b, 0x0FFFFFFF);
  uint64_t cycle = 0;
  for (const RawEvent& e : events) {
    // One marker word is written per cycle passed, so a first event in cycle 2 follows two
    // markers. The count only rises, so the events must come in order of time.
    while (cycle < e.time / kCycle) {
      put32(b, 0x0001FFFF);
      ++cycle;
    }
    if (e.after_gap) put32(b, 0x0F01FFFF);
    // Time 100000 lies in cycle 0 and gives coarse 1 and fine 22240, stored as 32240 after 10000
    // is added. The largest fine count, 77759 + 10000 = 87759, stays below 2^17 and so cannot run
    // into the coarse bits.
    const uint64_t r = e.time % kCycle;
    put32(b, e.group << 25 | static_cast<uint32_t>(r / kStep) << 17 |
                 static_cast<uint32_t>(r % kStep + 10000));
  }
  return b;
}

struct Out {
  uint64_t time;
  int channel;
  bool gap;
};

// The converted file: header, then events by time (equal times: higher channel first), an
// overflow word wherever bits 24..53 change.
std::string converted(uint32_t clock, std::vector<Out> events) {
  std::stable_sort(events.begin(), events.end(), [](const Out& a, const Out& b) {
    return a.time != b.time ? a.time < b.time : a.channel > b.channel;
  });
  std::string b;
  put32(b, clock | 0xC1000000u);
  // Starting from all ones makes the first event write an overflow word even when its own high
  // bits are 0.
  uint64_t period = 0x3FFFFFFF;
  for (const Out& e : events) {
    // An event at 16777221, which is 2^24 + 5, gives p = 1, so the word 0x40000001 comes before it
    // and its own word carries a time of 5.
    const uint64_t p = (e.time >> 24) & 0x3FFFFFFF;
    if (p != period) put32(b, 0x40000000u | static_cast<uint32_t>(p));
    period = p;
    // Channel 10 at time 30 gives 11 << 24 | 30 = 0x0B00001E. Channels here go up to 19, so
    // channel + 1 fits in the five bits below the gap flag at bit 29.
    put32(b, static_cast<uint32_t>(e.time & 0xFFFFFF) | uint32_t(e.channel + 1) << 24 |
                 (e.gap ? 1u << 29 : 0));
  }
  return b;
}

std::vector<RawEvent> random_raw(std::mt19937& rng, size_t n) {
  std::vector<RawEvent> ev(n);
  uint64_t t = 0;
  for (auto& e : ev) {
    // About one step in eight may jump by up to three cycles, which leaves cycles without events;
    // the others stay under 5000 units, so many events share a coarse step.
    t += rng() % 8 == 0 ? rng() % (3 * kCycle) : rng() % 5000;
    e = {t, static_cast<uint32_t>(rng() % 8), rng() % 40 == 0};
  }
  return ev;
}

// The events a stream of channel offset `offset` and limit `limit` keeps.
void keep(const std::vector<RawEvent>& raw, int offset, int limit, std::vector<Out>* out) {
  // The limit is a channel number and is itself excluded: offset 10 with limit 12 keeps groups 0
  // and 1 as channels 10 and 11 and drops groups 2 to 7.
  for (const RawEvent& e : raw)
    if (static_cast<int>(e.group) + offset < limit)
      out->push_back({e.time, static_cast<int>(e.group) + offset, e.after_gap});
}

// The first 32-bit word where two files differ, or -1 when they are equal.
long first_difference(const std::string& a, const std::string& b) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); k += 4)
    if (a.compare(k, 4, b, k, 4) != 0) return static_cast<long>(k / 4);
  // When one file is the start of the other, the answer is the word where the shorter ends: 8
  // against 12 bytes gives 2.
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()) / 4);
}

class ConvertTest : public PhotonTest {
 protected:
  int16_t open_raw(const std::string& name, const std::string& bytes, int16_t stream_type = 1) {
    return open(8, put_file(name, bytes), stream_type, 1);
  }
  // Runs a conversion to its end; the results of the calls in `results`.
  int16_t run(int16_t h1, int16_t h2, const std::string& out, int32_t slice,
              std::vector<int16_t>* results = nullptr) {
    // The first call passes 1 and the file name to start the conversion; later calls pass 0 and no
    // name to continue it. A positive result asks for another call, 0 is the end and a negative
    // value an error; neither of those two is added to results.
    int16_t rc = TPX_convert_evt_raw_data(h1, h2, 1, const_cast<char*>(out.c_str()), slice);
    for (int calls = 0; rc > 0; ++calls) {
      if (results != nullptr) results->push_back(rc);
      rc = TPX_convert_evt_raw_data(h1, h2, 0, nullptr, slice);
    }
    return rc;
  }
};

TEST_F(ConvertTest, TwoRawStreamsMergeIntoTimeOrderedWordsInSlicesOfAnySize) {
  std::mt19937 rng(5);
  const auto tdc1 = random_raw(rng, 6000), tdc2 = random_raw(rng, 5000);
  std::vector<Out> all;
  keep(tdc1, 0, 2, &all);
  keep(tdc2, 10, 12, &all);
  const std::string want = converted(50000, all);
  const std::string f1 = raw_file(50000, tdc1), f2 = raw_file(50000, tdc2);
  for (const int32_t slice : {1, 7, 5000, 1000000, 5000000}) {
    SCOPED_TRACE(slice);
    tpx::reset_phot_streams();
    const int16_t h1 = open_raw("m_1-8.tp1", f1), h2 = open_raw("m_9-16.tp1", f2);
    ASSERT_GE(h1, 0);
    ASSERT_GE(h2, 0);
    const std::string out = dir_.file("merged.tpx");
    std::vector<int16_t> results;
    ASSERT_EQ(run(h1, h2, out, slice, &results), 0);
    EXPECT_EQ(first_difference(qd_test::read_bytes(out), want), -1);
    EXPECT_TRUE(std::ranges::all_of(results, [](int16_t r) { return r >= 1 && r <= 1000; }));
    // Successive results may stay equal but must not rise, so a caller can use them to show how
    // much is left.
    EXPECT_TRUE(std::ranges::is_sorted(results, std::greater<>()));
    // the converted file reads back as photons with the events' times
    const int16_t h = open(8, out, 1, 1);
    ASSERT_GE(h, 0);
    const auto photons = drain(h);
    ASSERT_EQ(photons.size(), all.size());
    EXPECT_TRUE(std::ranges::is_sorted(photons, {}, &photon_test::Photon::macro));
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

TEST_F(ConvertTest, SmallCasesOfChannelsClocksAndOrder) {
  struct Case {
    const char* name;
    std::vector<RawEvent> tdc1, tdc2;  // tdc1 empty: no TDC 1 stream
    // Without the bit, groups 0 and 1 become channels 0 and 1 for TDC 1 and 10 and 11 for TDC 2,
    // and higher groups are dropped. With it all eight groups are kept and the offsets are 2 and
    // 12, so group 7 gives channels 9 and 19.
    int16_t shift;                     // stream_type bit 0x8
    uint32_t clock1, clock2;
    std::vector<Out> want;
    uint32_t want_clock;
  };
  const Case kCases[] = {
      {"only_tdc2_gives_its_clock_and_channels", {}, {{100, 0}, {200, 1}, {300, 2}}, 0, 50000,
       40000, {{100, 10, false}, {200, 11, false}}, 40000},
      {"shifted_equal_times_higher_channel_first", {{500, 1}}, {{500, 0}}, 0x8, 50000, 50000,
       {{500, 3, false}, {500, 12, false}}, 50000},
      {"shifted_keep_eight_groups", {{10, 7}}, {{20, 7}}, 0x8, 50000, 50000,
       {{10, 9, false}, {20, 19, false}}, 50000},
      {"gap_marks_the_next_event", {{10, 0, true}, {20, 1}}, {{30, 0}}, 0, 50000, 50000,
       {{10, 0, true}, {20, 1, false}, {30, 10, false}}, 50000},
      {"first_event_with_all_high_bits_has_no_overflow_word", {}, {{0x3FFFFFFF000000ull % (kCycle * 4), 0}},
       0, 50000, 50000, {{0x3FFFFFFF000000ull % (kCycle * 4), 10, false}}, 50000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tpx::reset_phot_streams();
    const int16_t h1 =
        c.tdc1.empty() ? int16_t(-1)
                       : open_raw("a_1-8.tp1", raw_file(c.clock1, c.tdc1), int16_t(1 | c.shift));
    const int16_t h2 = open_raw("a_9-16.tp1", raw_file(c.clock2, c.tdc2), int16_t(1 | c.shift));
    ASSERT_GE(h2, 0);
    const std::string out = dir_.file(std::string(c.name) + ".tpx");
    ASSERT_EQ(run(h1, h2, out, 1000), 0);
    EXPECT_EQ(first_difference(qd_test::read_bytes(out), converted(c.want_clock, c.want)), -1);
  }
}

TEST_F(ConvertTest, StreamsWithoutEventsCompleteWithoutAFile) {
  const int16_t h1 = open_raw("e_1-8.tp1", raw_file(50000, {}));
  const int16_t h2 = open_raw("e_9-16.tp1", raw_file(50000, {{10, 5}}));  // group above limit
  const std::string out = dir_.file("none.tpx");
  EXPECT_EQ(run(h1, h2, out, 1000), 0);
  // With no event kept there is nothing to convert, so the run ends with 0 and leaves no file
  // behind, not even one that holds a header alone.
  EXPECT_FALSE(plat::fs::exists(out.c_str()));
}

TEST_F(ConvertTest, SliceOfZeroTakesNothingAndOneTakesOneWordPerStream) {
  const int16_t h1 = open_raw("z_1-8.tp1", raw_file(50000, {{1, 0}, {2, 0}, {3, 0}}));
  const int16_t h2 = open_raw("z_9-16.tp1", raw_file(50000, {{1, 0}, {2, 0}}));
  std::string out = dir_.file("z.tpx");
  EXPECT_EQ(TPX_convert_evt_raw_data(h1, h2, 1, out.data(), 0), 1000);
  EXPECT_EQ(info(h1).bytes_read, 0u);
  EXPECT_EQ(TPX_convert_evt_raw_data(h1, h2, 0, nullptr, 1), 1000);
  EXPECT_EQ(info(h1).bytes_read, 8u);  // header skipped, one raw word taken
  EXPECT_EQ(info(h2).bytes_read, 0u);  // the slice ended at TDC 1, before TDC 2 was read
  EXPECT_EQ(TPX_convert_evt_raw_data(h1, h2, 0, nullptr, -5), 1000);  // later calls unchanged
  EXPECT_EQ(info(h1).bytes_read, 8u);
}

TEST_F(ConvertTest, RefusalsOfEveryArgument) {
  const std::string raw = raw_file(50000, {{1, 0}});
  const int16_t h1 = open_raw("r_1-8.tp1", raw), h2 = open_raw("r_9-16.tp1", raw);
  std::string conv;
  put32(conv, 0xC1000000u | 50000);
  const int16_t converted_stream = open(8, put_file("conv.tpx", conv + conv), 1, 1);
  const int16_t other_type = open(5, put_file("five.tpx", conv), 1, 1);
  const int16_t empty_raw = open(8, put_file("empty_1-8.tp1", ""), 0, 1);
  ASSERT_GE(empty_raw, 0);
  std::string out = dir_.file("r.tpx");
  // The folder does not exist, so the name cannot be opened for writing. A pointer to the end of
  // this string also serves below as the empty file name.
  std::string bad_dir = dir_.file("missing/r.tpx");
  struct Case {
    const char* name;
    int16_t a, b;
    char* file;
    // The result tells which argument is refused: -13 the first stream, -14 the second, -16 the
    // file name.
    int16_t want;
  };
  const Case kCases[] = {
      {"no_stream", -1, -1, out.data(), -13},
      {"tdc1_out_of_table", 8, h2, out.data(), -13},
      {"tdc1_slot_free", 7, h2, out.data(), -13},
      {"tdc1_converted", converted_stream, h2, out.data(), -13},
      {"tdc1_other_type", other_type, h2, out.data(), -13},
      {"tdc1_empty", empty_raw, h2, out.data(), -13},
      {"tdc1_with_the_channels_of_tdc2", h2, -1, out.data(), -13},
      {"tdc2_out_of_table", h1, 300, out.data(), -14},
      {"tdc2_same_as_tdc1", h1, h1, out.data(), -14},
      {"tdc2_converted", h1, converted_stream, out.data(), -14},
      {"no_file", h1, h2, nullptr, -16},
      {"empty_file_name", h1, h2, bad_dir.data() + bad_dir.size(), -16},
      {"unwritable", h1, h2, bad_dir.data(), -16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TPX_convert_evt_raw_data(c.a, c.b, 1, c.file, 100), c.want);
    EXPECT_EQ(tpx::tpx_error, c.want);
  }
  // None of the refused starts above leaves a conversion under way, so a call that wants to
  // continue one gets -15.
  EXPECT_EQ(TPX_convert_evt_raw_data(h1, h2, 0, nullptr, 100), -15);
  // later calls name the streams of the conversion, still open
  ASSERT_EQ(TPX_convert_evt_raw_data(h1, h2, 1, out.data(), 0), 1000);
  // The refusal also ends the conversion: the right pair given next gets -15, and a new start is
  // needed.
  EXPECT_EQ(TPX_convert_evt_raw_data(h2, h1, 0, nullptr, 100), -13);
  EXPECT_EQ(TPX_convert_evt_raw_data(h1, h2, 0, nullptr, 100), -15);
  ASSERT_EQ(TPXstd_convert_evt_raw_data(h1, h2, 1, out.data(), 0), 1000);
  EXPECT_EQ(TPX_close_phot_stream(h2), 0);
  EXPECT_EQ(TPX_convert_evt_raw_data(h1, h2, 0, nullptr, 100), -14);
  // Closing, detaching and attaching bring the library back to its state before initialisation,
  // where the call gives -28 and must leave the -7 in tpx_error as it is.
  TPX_close();
  tpx::library_detach();
  tpx::library_attach();
  tpx::tpx_error = -7;
  EXPECT_EQ(TPX_convert_evt_raw_data(h1, -1, 1, out.data(), 100), -28);
  EXPECT_EQ(tpx::tpx_error, -7);
}

TEST_F(ConvertTest, SecondInitRestartsTheOutputFile) {
  const std::string raw1 = raw_file(50000, {{1, 0}, {2, 1}});
  const int16_t h1 = open_raw("s_1-8.tp1", raw1);
  std::string out = dir_.file("s.tpx");
  // The old content is longer than the result, which is four words or 16 bytes (header, overflow
  // word, two events), so bytes left over from it would show as a difference.
  qd_test::write_bytes(out, std::string(1000, 'x'));
  ASSERT_EQ(run(h1, -1, out, 1000), 0);
  EXPECT_EQ(first_difference(qd_test::read_bytes(out), converted(50000, {{1, 0, false}, {2, 1, false}})),
            -1);
}

// An acquisition that ended in the middle of a word leaves a raw file cut inside it: the cut
// bytes are dropped, everything before them and the files after them are converted.
TEST_F(ConvertTest, RawFileCutInsideAWordIsConvertedUpToTheCut) {
  const std::string out = dir_.file("d.tpx");
  for (size_t cut : {1, 2, 3}) {
    SCOPED_TRACE(cut);
    tpx::reset_phot_streams();
    const std::string first = raw_file(50000, {{1, 0}, {2, 1}}) + std::string(cut, '\x01');
    const int16_t alone = open_raw("d" + std::to_string(cut) + "_1-8.tp1", first);
    EXPECT_EQ(run(alone, -1, out, 1000), 0);
    const std::string two = converted(50000, {{1, 0, false}, {2, 1, false}});
    EXPECT_EQ(first_difference(qd_test::read_bytes(out), two), -1);

    // The continuation file must exist before the first one is opened, because the open call is
    // what finds the sequence and reports a file_count of 2.
    put_file("s" + std::to_string(cut) + "_1-8_001.tp1", raw_file(50000, {{5, 0}, {9, 1}}));
    const int16_t seq = open_raw("s" + std::to_string(cut) + "_1-8.tp1", first);
    ASSERT_EQ(info(seq).file_count, 2);
    EXPECT_EQ(run(seq, -1, out, 3), 0);  // small slices: the cut is met inside a call
    // The second file's own clock header must not reach the output: one header and one overflow
    // word serve all four events.
    const std::string four =
        converted(50000, {{1, 0, false}, {2, 1, false}, {5, 0, false}, {9, 1, false}});
    EXPECT_EQ(first_difference(qd_test::read_bytes(out), four), -1);
  }
}

TEST_F(ConvertTest, FailingFileOperationsEndWithAnError) {
  const std::string out = dir_.file("d.tpx");
  std::mt19937 rng(11);
  const std::string raw = raw_file(50000, random_raw(rng, 3000));
  // Each round lets a later file operation fail, until a round ends in which none did; by then
  // each operation of the run has failed once, and the undisturbed run must return 0. The stream
  // is opened before the failure is set up, so only the conversion is hit.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    tpx::reset_phot_streams();
    const int16_t h = open_raw("w_1-8.tp1", raw);
    plat::fs_test::FailNth fail(n, plat::fs_test::kWrite | plat::fs_test::kOpen |
                                       plat::fs_test::kRead | plat::fs_test::kSeek);
    const int16_t rc = run(h, -1, out, 1000);
    if (fail.fired() == 0) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_TRUE(rc == -1 || rc == -4 || rc == -16 || rc == -38) << rc;
  }
}

}  // namespace
}  // namespace tpx_test
