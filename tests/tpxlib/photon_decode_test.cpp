// Reading photon files photon by photon: every FIFO format against an independent encoder,
// overflow and marker rules, file sequences, damaged files and failing reads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/fs/fs_fault.h"
#include "tests/tpxlib/photon_fixture.h"

namespace tpx_test {
namespace {

using photon_test::Event;
using photon_test::Photon;
using photon_test::put32;

// What a reader must deliver from `events` written in a 32-bit or 48-bit format.
std::vector<Photon> expected(const std::vector<Event>& events, int16_t what_to_read,
                             uint16_t routing_mask) {
  // The marker test comes first because a marker never counts as a photon, even when the valid and
  // invalid bits are both requested. Order is kept, so the result can be compared with the
  // reader's output element by element.
  std::vector<Photon> want;
  for (const Event& e : events) {
    if (e.marker_bits != 0) {
      // Marker bit k is selected by bit k + 2 of what_to_read. With marker_bits 5 and a mask of
      // 0x17, 5 * 4 = 0x14 overlaps the mask, so one record with flags 0x5000 is expected.
      // Marker_bits 10 gives 0x28, which misses it. One selected bit delivers the whole marker
      // with all its bits.
      if (((e.marker_bits * 4) & what_to_read) != 0)
        want.push_back({e.macro, 0, 0, static_cast<uint16_t>(e.marker_bits << 12)});
      continue;
    }
    // Bit 0 of what_to_read asks for valid photons and bit 1 for invalid ones. In the delivered
    // flags, 1 means invalid and 2 means gap, so an invalid photon after a gap carries 3.
    if ((e.invalid ? 0x2 : 0x1) & what_to_read)
      want.push_back({e.macro, e.micro, static_cast<uint16_t>(e.routing & routing_mask),
                      static_cast<uint16_t>((e.invalid ? 1 : 0) | (e.gap ? 2 : 0))});
  }
  return want;
}

TEST_F(PhotonTest, EveryFifoFormatReadsBackWhatTheEncoderWrote) {
  struct Case {
    const char* name;
    int16_t fifo_type;
    uint32_t header;  // 32-bit header word (type 2: w0 | w1 << 16, 6 bytes with w2 = 0)
    int16_t stream_type, what_to_read;
    // These two steer only the generator and the encoder. The reader is not told about them and
    // has to learn the same facts from the header word or from stream_type, so a row must set both
    // sides consistently.
    bool markers, raw_overflows;
  };
  const Case kCases[] = {
      {"type2_48bit", 2, 0x0300u | 500u << 16, 1, 0x3, false, false},
      {"type3_8bit_adc", 3, 0x800001F4u | 3u << 27, 1, 0x3, false, false},
      {"type4_12bit", 4, 0x80000000u | 250 | 4u << 27, 1, 0x3, false, false},
      {"type5_valid_only", 5, 0x80000000u | 125, 1, 0x1, false, false},
      {"type6_invalid_only", 6, 0x80000000u | 125, 1, 0x2, false, false},
      {"type7_raw_overflows", 7, 0x80000000u | 125 | 4u << 24, 1, 0x3, false, true},
      {"type9_markers_from_header", 9, 0x80000000u | 125 | 2u << 24, 1, 0x3F, true, false},
      {"type9_markers_from_caller", 9, 0x80000000u | 125, 0x201, 0x17, true, false},
      {"type5_no_header", 5, 0, 0, 0x3, false, false},
  };
  // One generator with a fixed seed serves all rows, so failures repeat. Adding or moving a row
  // changes the random events of the rows after it.
  std::mt19937 rng(1234);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool type2 = c.fifo_type == 2, type3 = c.fifo_type == 3;
    // Width of the macro time field in a record, and so the overflow period: 2^24, 2^17 or 2^12
    // ticks. It has to match the shift used by the encoder chosen below.
    const int bits = type2 ? 24 : type3 ? 17 : 12;
    // enough records for several 60000-byte reads
    const auto events = photon_test::random_events(
        rng, 40000, bits, type3 ? 255 : 4095, type2 ? 255 : type3 ? 7 : 31,
        // a raw stream writes one record per overflow: no jumps across many periods there
        !type2 && !c.raw_overflows, c.markers);
    std::string bytes;
    // Bit 0 of stream_type says that the file starts with a header. Without it the first record
    // must sit at offset 0, as in the type5_no_header row.
    if ((c.stream_type & 1) != 0) {
      put32(bytes, c.header);
      if (type2) photon_test::put16(bytes, 0);
    }
    bytes += type2 ? photon_test::encode48(events)
                   : photon_test::encode32(events, type3, c.raw_overflows);
    const std::string path = put_file(std::string(c.name) + ".tpx", bytes);
    const int16_t h = open(c.fifo_type, path, c.stream_type, c.what_to_read);
    ASSERT_GE(h, 0);
    int16_t rc = 0;
    const auto got = drain(h, &rc);
    EXPECT_EQ(rc, 2);
    const auto want = expected(events, c.what_to_read, type3 ? 7 : 0xFF);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      ASSERT_EQ(got[k], want[k]) << "record " << k;
      if (k > 0) {
        ASSERT_GE(got[k].macro, got[k - 1].macro);
      }
    }
    const TPXPhotStreamInfo i = info(h);
    EXPECT_EQ(i.bytes_read, bytes.size());
    EXPECT_EQ(i.file_offset, bytes.size());
    // Invalid and gap records are counted even when what_to_read keeps them from being delivered,
    // while photon_count covers delivered photons only. Markers enter none of the three sums.
    uint32_t invalid = 0, gaps = 0, photons = 0;
    for (const Event& e : events) {
      if (e.marker_bits != 0) continue;
      invalid += e.invalid;
      gaps += e.gap;
      photons += ((e.invalid ? 0x2 : 0x1) & c.what_to_read) != 0;
    }
    EXPECT_EQ(i.invalid_count, invalid);
    EXPECT_EQ(i.gap_count, gaps);
    EXPECT_EQ(i.photon_count, photons);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

TEST_F(PhotonTest, ConvertedEvtStreamSplitsMarkersByChannel) {
  // the default CHAN_SPEC_NO puts markers 0, 1, 2 on channels 5, 4, 3 and marker 3 on 20
  std::mt19937 rng(99);
  std::vector<Event> events;
  uint64_t t = 0;
  for (int k = 0; k < 30000; ++k) {
    // Long steps reach almost 2^26, about four periods of 2^24. The converted format allows that
    // because its overflow word holds the absolute period number instead of an increment.
    t += rng() % 3 == 0 ? rng() % (1u << 26) : rng() % 100;
    events.push_back({t, 0, static_cast<uint16_t>(rng() % 21), false, rng() % 31 == 0, 0});
  }
  std::string bytes;
  put32(bytes, 0xC1000000u | 250);
  bytes += photon_test::encode_evt(events);
  const std::string path = put_file("evt.tpx", bytes);
  // The same bytes are read twice. Bit 0x200 decides whether channels 3 to 5 count as markers;
  // channel 20 is marker 3 in both passes.
  for (const int16_t stream_type : {int16_t(0x1), int16_t(0x201)}) {
    SCOPED_TRACE(stream_type);
    const int16_t h = open(8, path, stream_type, 0x3F);
    ASSERT_GE(h, 0);
    const bool markers = stream_type & 0x200;
    std::vector<Photon> want;
    std::array<uint32_t, 4> marks{};
    for (const Event& e : events) {
      int k = -1;
      // The channels run backwards: channel 5 is marker 0 and channel 3 is marker 2, which yields
      // the flag 0x1000 << 2 = 0x4000. The record keeps its channel in routing as well.
      if (markers && e.routing >= 3 && e.routing <= 5) k = 5 - e.routing;
      if (e.routing == 20) k = 3;
      const uint16_t gap = e.gap ? 2 : 0;
      if (k >= 0) ++marks[k];
      want.push_back({e.macro, 0, e.routing, static_cast<uint16_t>(gap | (k >= 0 ? 0x1000 << k : 0))});
    }
    EXPECT_EQ(drain(h), want);
    const TPXPhotStreamInfo i = info(h);
    EXPECT_EQ(i.macro_clock, 250);
    EXPECT_EQ(i.routing_channels, 20);
    // Without the marker bit in stream_type, the requested 0x3F is reduced to 0x21: valid photons
    // (0x1) and marker 3 (0x20), the only marker still possible.
    EXPECT_EQ(i.what_to_read, markers ? 0x3F : 0x21);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(i.marker_count[k], marks[k]);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

TEST_F(PhotonTest, OverflowAndMarkerRulesOfThe32BitFormats) {
  constexpr uint32_t I = 1u << 31, O = 1u << 30, G = 1u << 29, M = 1u << 28;
  // The ADC value is stored reversed, so 4095 - 7 stands for micro time 7. The macro argument is
  // not masked and must stay below 4096 to keep out of the routing bits.
  auto photon = [](uint32_t macro, uint32_t flags) { return flags | (4095u - 7) << 16 | macro; };
  struct Case {
    const char* name;
    int16_t stream_type, what_to_read;
    std::vector<uint32_t> words;
    std::vector<uint64_t> macros;
    std::vector<uint16_t> flags;
  };
  // One macro period is 4096 ticks, so a count record of 3 followed by macro 100 gives 12388, or
  // 4196 when raw mode ignores the count. In the unselected marker row, 0x1000 * 4 scaled to the
  // mask is 0x4, which misses 0x21; the record is not delivered, yet its overflow must still move
  // the next photon to 4106. Its low bits must not be read as an overflow count.
  const Case kCases[] = {
      {"count_record_adds_its_count", 0, 1, {I | O | 3, photon(100, 0)}, {3 * 4096 + 100}, {0}},
      {"raw_count_record_adds_one", 0x400, 1, {I | O | 3, photon(100, 0)}, {4096 + 100}, {0}},
      {"mtov_photon_adds_one_first", 0, 1, {photon(4000, 0), photon(5, O)}, {4000, 4096 + 5},
       {0, 0}},
      {"gap_below_previous_adds_one", 0, 1, {photon(4000, 0), photon(5, G)}, {4000, 4096 + 5},
       {0, 2}},
      {"gap_above_previous_adds_none", 0, 1, {photon(40, 0), photon(50, G)}, {40, 50}, {0, 2}},
      {"invalid_skipped_but_counted", 0, 1, {photon(10, I), photon(20, 0)}, {20}, {0}},
      {"invalid_delivered_when_asked", 0, 3, {photon(10, I)}, {10}, {1}},
      {"marker_with_overflow", 0x200, 0x3D, {photon(10, 0), I | O | M | 0x3000 | 77},
       {10, 4096 + 77}, {0, 0x3000}},
      {"unselected_marker_overflow_counts_one", 0x200, 0x21, {I | O | M | 0x1000 | 77,
       photon(10, 0)}, {4096 + 10}, {0}},
      {"marker_without_flag_is_invalid_photon", 0, 3, {I | M | 0x2000 | 9}, {9}, {1}},
      {"marker_selected_by_bit", 0x200, 0x05, {I | M | 0x1000 | 1, I | M | 0x2000 | 2}, {1},
       {0x1000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (uint32_t w : c.words) put32(bytes, w);
    const int16_t h = open(5, put_file(std::string(c.name) + ".tpx", bytes), c.stream_type,
                           c.what_to_read);
    ASSERT_GE(h, 0);
    const auto got = drain(h);
    ASSERT_EQ(got.size(), c.macros.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].macro, c.macros[k]) << k;
      EXPECT_EQ(got[k].flags, c.flags[k]) << k;
    }
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

TEST_F(PhotonTest, RawEvtWordsFollowTheCycleStarts) {
  // a raw TDC 1 stream: clock 50000 (short), start offset 0; weight 77760 * 128
  const uint64_t W = 77760ull * 128;
  // The macro time is the low 7 bits of h times 77760 plus f - 10000; g does not enter it. So
  // ev(1, 2, 10005) gives 155525.
  auto ev = [](uint32_t g, uint32_t h, uint32_t f) { return g << 25 | h << 17 | f; };
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<uint64_t> macros;
  };
  // After an overflow word, bit 0x80 of h decides the period: 0x81 lands in the new one, 0x01
  // still in the one before. A fine value below 10000 borrows a coarse step. From coarse 0 that
  // step would be negative, so the event is dropped in the first period, but becomes step 127 once
  // a cycle has been seen.
  const Case kCases[] = {
      {"plain_event", {ev(1, 2, 10005)}, {2 * 77760 + 5}},
      {"low_fine_without_cycle_dropped", {ev(0, 0, 5)}, {}},
      {"filler_and_gap_never_delivered", {0x0FFFFFFF, 0x0F01FFFF, ev(0, 1, 10000)}, {77760}},
      {"cycle_start_then_late_half", {0x0101FFFF, ev(0, 0x81, 10001)}, {W + 1 * 77760 + 1}},
      {"cycle_start_then_early_half_belongs_before", {0x0101FFFF, ev(0, 0x01, 10001)},
       {0 * W + 77760 + 1}},
      {"low_fine_zero_coarse_wraps", {0x0FFFFFFF, 0x0001FFFF, ev(0, 0, 3)},
       {127 * 77760 + 3 + 67760}},
      // a second header word with coarse bits 0 is the start offset
      {"start_offset_from_header", {100, ev(0, 1, 10000)}, {100 + 77760}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    put32(bytes, 50000);
    for (uint32_t w : c.words) put32(bytes, w);
    const int16_t h = open(8, put_file(std::string(c.name) + "_1-8.tp1", bytes), 1, 1);
    ASSERT_GE(h, 0);
    const auto got = drain(h);
    ASSERT_EQ(got.size(), c.macros.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].macro, c.macros[k]) << k;
    // The caller passed only 1, so the reader itself must have set both bits of 0x402 for this raw
    // stream.
    EXPECT_EQ(info(h).stream_type & 0x402, 0x402);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

TEST_F(PhotonTest, TwoFileSequenceReadsAcrossTheBoundary) {
  std::mt19937 rng(7);
  const auto events = photon_test::random_events(rng, 30000, 12, 4095, 15, true, false);
  const auto first = std::vector<Event>(events.begin(), events.begin() + 17000);
  // the second file goes on from the macro time the first ended with
  // the second file holds the records that follow the first part in one encoding
  const std::string whole = photon_test::encode32(events, false, false);
  // Encoding a prefix of the events gives a byte prefix of the whole encoding, so its length is
  // the cut position. Encoding the remaining events separately would start again from period 0 and
  // add overflows that the reader has already counted.
  const std::string first_part = photon_test::encode32(first, false, false);
  std::string a, b;
  put32(a, 0x80000000u | 125);
  put32(b, 0x80000000u | 125);
  a += first_part;
  b += whole.substr(first_part.size());
  const std::string p0 = put_file("run.tpx", a);
  // The second file must exist before the open, since file_count and total_bytes are checked right
  // after it.
  put_file("run001.tpx", b);
  const int16_t h = open(5, p0, 1, 3);
  ASSERT_GE(h, 0);
  EXPECT_EQ(info(h).file_count, 2);
  EXPECT_EQ(info(h).total_bytes, a.size() + b.size());
  std::vector<Photon> got;
  TPXPhotInfo p{};
  bool saw_second = false;
  while (TPX_get_photon(h, &p) == 0) {
    got.push_back({uint64_t(p.macro_time_hi) << 32 | p.macro_time_lo, p.micro_time,
                   p.routing_channel, p.flags});
    const TPXPhotStreamInfo i = info(h);
    // Both valid and invalid photons are requested and there are no markers, so records and events
    // match one to one. Record 17001 is therefore the first one from the second file.
    if (got.size() == first.size() + 1) {
      saw_second = true;
      EXPECT_EQ(i.file_index, 1);
      EXPECT_EQ(i.current_file_no, 1);
      EXPECT_EQ(std::string(i.current_file_name), dir_.file("run001.tpx"));
      EXPECT_GT(i.file_offset, 4u);  // past the header of the second file
    }
  }
  EXPECT_TRUE(saw_second);
  EXPECT_EQ(got, expected(events, 3, 0xFF));
  EXPECT_EQ(info(h).bytes_read, a.size() + b.size());
  EXPECT_EQ(TPX_get_photon(h, &p), 2);  // the end repeats
}

TEST_F(PhotonTest, FileCutInsideARecordReportsItOnceAndEnds) {
  std::string bytes;
  put32(bytes, 0x80000000u | 125);
  put32(bytes, 10 | 7u << 16);
  put32(bytes, 20 | 7u << 16);
  // Two stray bytes make the file 14 bytes long: header, two whole records and half a record. They
  // still count in bytes_read, and the error is reported only after both whole photons.
  bytes += "\x01\x02";
  const int16_t h = open(5, put_file("cut.tpx", bytes), 1, 1);
  ASSERT_GE(h, 0);
  int16_t rc = 0;
  EXPECT_EQ(drain(h, &rc).size(), 2u);
  EXPECT_EQ(rc, -4);
  EXPECT_EQ(info(h).bytes_read, bytes.size());
  TPXPhotInfo p{};
  EXPECT_EQ(TPX_get_photon(h, &p), 2);
}

TEST_F(PhotonTest, FailingFileCallsLeaveTheStreamWhereItWas) {
  std::mt19937 rng(3);
  const auto events = photon_test::random_events(rng, 35000, 12, 4095, 31, true, false);
  std::string bytes;
  put32(bytes, 0x80000000u | 125);
  bytes += photon_test::encode32(events, false, false);
  const std::string path = put_file("faults.tpx", bytes);
  const auto want = expected(events, 3, 0xFF);
  // Each round makes a later file call fail, until a round ends in which no fault fired. That last
  // round also checks the undisturbed result before the loop stops.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    // The rounds never close their handle, so the stream table is reset to start each one from the
    // same state.
    tpx::reset_phot_streams();
    const int16_t h = open(5, path, 1, 3);
    ASSERT_GE(h, 0);
    std::vector<Photon> got;
    int fired = 0;
    {
      // The fault is armed only after the open, so the open itself always has to succeed and only
      // calls made while reading photons are hit.
      plat::fs_test::FailNth fail(n, plat::fs_test::kOpen | plat::fs_test::kRead |
                                         plat::fs_test::kSeek);
      TPXPhotInfo p{};
      for (int16_t rc; (rc = TPX_get_photon(h, &p)) != 2;) {
        if (rc < 0) {
          EXPECT_TRUE(rc == -1 || rc == -4) << rc;
          EXPECT_EQ(tpx::tpx_error, rc);
          continue;  // the next call tries the same read again
        }
        got.push_back({uint64_t(p.macro_time_hi) << 32 | p.macro_time_lo, p.micro_time,
                       p.routing_channel, p.flags});
      }
      fired = fail.fired();
    }
    // Equality shows that a failed call neither loses nor repeats a record, since every error was
    // answered by simply calling again.
    ASSERT_EQ(got, want);
    if (fired == 0) break;
  }
}

TEST_F(PhotonTest, CallsCheckLibraryHandleAndRecord) {
  TPXPhotInfo p{};
  EXPECT_EQ(TPX_get_photon(-1, &p), -13);
  EXPECT_EQ(TPX_get_photon(8, &p), -13);
  // Handle 0 is within range but nothing has been opened yet, so it gives the same error as the
  // handles out of range.
  EXPECT_EQ(TPX_get_photon(0, &p), -13);
  std::string bytes;
  put32(bytes, 5);
  const int16_t h = open(5, put_file("x.tpx", bytes), 0, 1);
  ASSERT_GE(h, 0);
  EXPECT_EQ(TPX_get_photon(h, nullptr), -14);
  EXPECT_EQ(tpx::tpx_error, -14);
  // The null call before this consumed nothing: the file's single record, macro time 5, is still
  // delivered here.
  EXPECT_EQ(TPXstd_get_photon(h, &p), 0);
  EXPECT_EQ(p.macro_time_lo, 5u);
  TPX_close();
  tpx::library_detach();
  tpx::library_attach();
  // A marker value that the next call would not produce itself. With the library closed the call
  // returns -28 and must leave tpx_error untouched, unlike the null record case, which sets it.
  tpx::tpx_error = -7;
  EXPECT_EQ(TPX_get_photon(h, &p), -28);
  EXPECT_EQ(tpx::tpx_error, -7);
}

}  // namespace
}  // namespace tpx_test
