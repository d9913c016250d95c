// The record decoding of every FIFO format into the channel lists: round trips through the
// encoder for both policies, whole and in random portions with the buffer wrapping.
#include <gtest/gtest.h>

#include <random>

#include "tests/app/analysis/record_decode_fixture.h"

namespace decode_test {
namespace {

const Format kFormats[] = {
    {"48bit", 2},
    {"32bit_type3", 3},
    {"32bit_type4", 4},
    {"32bit_raw_overflows", 4, false, true},
    {"evt_normal", 8},
    {"evt_raw", 8, true},
};

// Whole in one portion, or delivered in chunks into a ring of 1013 records: the reads wrap at
// its end inside portions.
TEST_F(DecodeTest, LiveRoundTripInAnyPortionCut) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    std::mt19937 rng(11);
    const auto events = events_for(f, rng, 30000);
    const std::string bytes = f.encode(events);
    const size_t records = bytes.size() / (size_t(f.words()) * 2);
    for (uint32_t chunk : {uint32_t(records), 1u, 97u, 1000u}) {
      SCOPED_TRACE(chunk);
      fresh_slot();
      use(f);
      ASSERT_EQ(live_all(f, bytes, chunk == records ? records : 1013, chunk), RecordStep::next);
      EXPECT_EQ(tpxm::FCSmod[0].rec_analysed.load(), records);
      expect_lists(expected(f, events, true), !f.evt(), true);
    }
  }
}

TEST_F(DecodeTest, OfflineRoundTripInAnyPortionCut) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    std::mt19937 rng(13);
    const auto events = events_for(f, rng, 20000);
    const std::string bytes = f.encode(events);
    for (size_t portion : {size_t{1} << 30, size_t{60000}, size_t{12}}) {
      SCOPED_TRACE(portion);
      fresh_slot();
      use(f);
      ASSERT_EQ(offline_all(f, bytes, portion), RecordStep::next);
      expect_lists(expected(f, events, false), !f.evt(), true);
    }
  }
}

// A channel silent over more than 2^32 ticks while another one runs: its next distance is
// whole, in both policies.
TEST_F(DecodeTest, LongSilentGapGivesWholeDistance) {
  const Format formats[] = {{"32bit", 4}, {"evt_normal", 8}, {"evt_raw", 8, true}};
  for (const Format& f : formats) {
    for (bool live : {true, false}) {
      SCOPED_TRACE(std::string(f.name) + (live ? " live" : " off-line"));
      std::vector<Event> ev;
      ev.push_back({.macro = 5, .micro = 1, .routing = 1});
      uint64_t t = 10;
      for (int k = 0; k < 40; ++k) {
        // raw words need one overflow word per period: keep their steps to a few periods
        t += f.raw_words ? (uint64_t{1} << 27) + 12345 : (uint64_t{1} << 28) + 777;
        ev.push_back({.macro = t, .micro = 2, .routing = 0});
      }
      ev.push_back({.macro = t + 99, .micro = 3, .routing = 1});
      const std::string bytes = f.encode(ev);
      fresh_slot();
      use(f);
      if (live) {
        const size_t records = bytes.size() / 4;
        ASSERT_EQ(live_all(f, bytes, records, uint32_t(records)), RecordStep::next);
      } else {
        ASSERT_EQ(offline_all(f, bytes, 1 << 20), RecordStep::next);
      }
      const auto& c1 = tpxm::FCSmod[0].chan[1];
      ASSERT_EQ(c1.photon_cnt, 2u);
      EXPECT_EQ(list_distances(c1), (std::vector<uint64_t>{5, t + 99 - 5}));
      EXPECT_GT(t + 99 - 5, uint64_t{0xFFFFFFFF});
    }
  }
}

}  // namespace
}  // namespace decode_test
