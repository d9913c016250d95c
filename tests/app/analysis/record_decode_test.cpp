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

// Live: whole in one portion, or delivered in chunks into a ring of 1013 records (the reads
// wrap at its end inside portions). Off-line: read in portions of whole records, down to two
// records.
TEST_F(DecodeTest, RoundTripInAnyPortionCut) {
  for (const Format& f : kFormats) {
    std::mt19937 rng(11);
    const auto events = events_for(f, rng, 30000);
    const std::string bytes = f.encode(events);
    const size_t records = bytes.size() / (size_t(f.words()) * 2);
    for (bool live : {true, false}) {
      const std::vector<size_t> cuts = live ? std::vector<size_t>{records, 1, 97, 1000}
                                            : std::vector<size_t>{size_t{1} << 30, 60000, 12};
      for (size_t cut : cuts) {
        SCOPED_TRACE(std::string(f.name) + (live ? " live, chunk " : " off-line, portion ") +
                     std::to_string(cut));
        fresh_slot();
        use(f);
        if (live) {
          ASSERT_EQ(live_all(f, bytes, cut == records ? records : 1013, uint32_t(cut)),
                    RecordStep::next);
          EXPECT_EQ(tpxm::FCSmod[0].rec_analysed.load(), records);
        } else {
          ASSERT_EQ(offline_all(f, bytes, cut), RecordStep::next);
        }
        expect_lists(expected(f, events, live), !f.evt(), true);
      }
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
