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

// One damaged overflow word or record in a stream of each format: the photons after it are
// kept on the stream's timeline, and a damaged EVT count is counted once as a FIFO overflow.
struct Damage {
  const char* name;
  Format f;
  size_t at;        // the event before whose records the damaged word lies
  uint32_t word;    // 32-bit formats: the damaged word written there (EVT: over the overflow
                    // word announcing the event's period; 32-bit: over its count record)
  uint64_t shift;   // ticks the damage moves the events from `at` on
  int gaps;         // damage counted
};

uint32_t load_word(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
void store_word(std::string& b, size_t at, uint32_t w) {
  for (int k = 0; k < 4; ++k) b[at + size_t(k)] = char(w >> (8 * k));
}

// Photons of three channels a few hundred ticks apart in every overflow period; from event
// `pause` on the count lies 2^32 - 1024 periods on (a long pause, written as count records), and
// event `at` follows five periods after the one before it.
std::vector<Event> damage_events(const Format& f, size_t pause, size_t at) {
  std::mt19937 rng(29);
  const uint64_t period = f.ov_base();
  std::vector<Event> ev;
  uint64_t t = 0;
  for (size_t k = 0; k < 6000; ++k) {
    const uint64_t before = t;
    t += 1 + rng() % (period / 4);
    if (k == pause) t += ((uint64_t{1} << 32) - 1024) * period;
    if (k == at) t = (before / period + 5) * period + rng() % period;
    ev.push_back({.macro = t, .micro = uint16_t(rng() % 256), .routing = uint16_t(k % 3)});
  }
  return ev;
}

TEST_F(DecodeTest, DamagedOverflowWordKeepsThePhotonsAfterIt) {
  const uint64_t p24 = uint64_t{1} << 24;
  const Damage cases[] = {
      // the absolute count of EVT normal words runs far ahead, or goes back
      {"evt_count_far_ahead", {"evt", 8}, 3000, 0x7FFFFFF0u, 0, 1},
      {"evt_count_back", {"evt", 8}, 3000, 0x40000003u, 0, 1},
      // a count record of five overflows reads as 2^28 - 1: past 2^32 in all
      {"type4_count_record", {"type4", 4}, 4000, 0xCFFFFFFFu, (0x0FFFFFFFull - 5) << 12, 0},
      {"type3_count_record", {"type3", 3}, 4000, 0xCFFFFFFFu, (0x0FFFFFFFull - 5) << 17, 0},
      // 48-bit records: an MTOV flag too many
      {"48bit_extra_mtov", {"48bit", 2}, 3000, 0, p24, 0},
  };
  for (const Damage& d : cases) {
    // the EVT cases need an overflow word for every period, 48-bit records at most one overflow
    // between two records: no pause and no jump there
    const bool evt = d.f.evt();
    const bool counts = !evt && d.f.fifo_type != 2;
    const std::vector<Event> ev =
        damage_events(d.f, counts ? 2000 : SIZE_MAX, counts ? d.at : SIZE_MAX);
    std::string bytes = d.f.encode(ev);
    auto offset_of = [&](size_t k) {
      return d.f.encode(std::vector<Event>(ev.begin(), ev.begin() + long(k))).size();
    };
    size_t first = d.at;  // the first event the damage moves
    if (d.f.fifo_type == 2) {
      // an event in the period of the one before: its w0 gets MTOV
      while (ev[first].macro >> 24 != ev[first - 1].macro >> 24) ++first;
      const size_t w0 = offset_of(first);
      bytes[w0 + 1] = char(uint8_t(bytes[w0 + 1]) | 0x20);
    } else if (evt) {
      // the overflow word in front of the first event of a period that follows the one before
      while (ev[first].macro >> 24 == ev[first - 1].macro >> 24) ++first;
      ASSERT_EQ((ev[first].macro >> 24) - (ev[first - 1].macro >> 24), 1u);
      const size_t w = offset_of(first);
      ASSERT_EQ(load_word(bytes, w), 0x40000000u | uint32_t(ev[first].macro >> 24));
      store_word(bytes, w, d.word);
    } else {
      const size_t w = offset_of(first);
      ASSERT_EQ(load_word(bytes, w), 0xC0000005u);
      store_word(bytes, w, d.word);
    }
    std::vector<Event> moved = ev;
    for (size_t k = first; k < moved.size(); ++k) moved[k].macro += d.shift;
    for (bool live : {true, false}) {
      SCOPED_TRACE(std::string(d.name) + (live ? " live" : " off-line"));
      fresh_slot();
      use(d.f);
      if (live) {
        const size_t records = bytes.size() / (size_t(d.f.words()) * 2);
        ASSERT_EQ(live_all(d.f, bytes, records, 1000), RecordStep::next);
      } else {
        ASSERT_EQ(offline_all(d.f, bytes, 4096), RecordStep::next);
      }
      expect_lists(expected(d.f, moved, live), !evt, false);
      EXPECT_EQ(tpxm::FCSmod[0].gap_cnt.load(), d.gaps);
      EXPECT_EQ(tpxm::sav_fifo_overflow[0], live && d.gaps > 0 ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace decode_test
