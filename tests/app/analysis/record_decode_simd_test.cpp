// The analysis task's plain photon runs in TPX records: at every level (record by record,
// 32-bit runs found in SSE2 blocks of 4 or AVX2 blocks of 8 where the processor has it) a run
// leaves the same lists, micro times, display counts, stamp and portion ends, also where
// other records fall at every place of a block, the ring wraps inside a block, a portion ends
// inside one, a photon needs a list growth or a long distance, and the stop action or the
// abort request ends portions after single photons.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/app/analysis/record_decode_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace decode_test {
namespace {

using tpxm::FCSmod;

constexpr uint32_t kMtov = 1u << 30, kGap = 1u << 29, kInv = 1u << 31, kMark = 1u << 28;

uint32_t w32(uint32_t macro, uint32_t ch, uint32_t micro = 0, uint32_t flags = 0) {
  return macro | ch << 12 | (4095 - micro) << 16 | flags;
}

// Plain photons on channels 0..3 at rising 12-bit times, with `other` placed at record `at`.
std::vector<uint32_t> plain_run(size_t n, size_t at, uint32_t other) {
  std::vector<uint32_t> w;
  for (size_t k = 0; k < n; ++k) {
    if (k == at) {
      w.push_back(other);
      continue;
    }
    w.push_back(w32(uint32_t(k * 7 % 4096), uint32_t(k % 4), uint32_t(k % 4096)));
  }
  return w;
}

std::string bytes_of(const std::vector<uint32_t>& w) {
  std::string out;
  for (uint32_t x : w) photon_test::put32(out, x);
  return out;
}

// Everything a run leaves.
struct Outcome {
  std::vector<std::vector<uint64_t>> dist;
  std::vector<std::vector<uint16_t>> adc;
  std::vector<uint32_t> disp;
  uint32_t ovfl = 0, mtime = 0;
  int gaps = 0;
  int last_chan = 0;
  std::vector<int> steps;  // how each portion ended
  bool operator==(const Outcome&) const = default;
};

// The allocator of the lists, failing at its n-th call.
int g_calls = 0, g_fail_at = 0;
bool failing_realloc(std::string_view site, size_t) {
  return site == "analysis" && ++g_calls == g_fail_at;
}

class SimdTest : public DecodeTest {
 public:
  ~SimdTest() override { tpxm::record_decode_reset(); }

  struct Run {
    const char* name;
    Format format;
    std::string bytes;
    size_t ring;     // records of the photon buffer
    uint32_t chunk;  // records of a read-out
    std::function<void()> setup;
  };

  Outcome run_at(int level, const Run& r) {
    fresh_slot();
    use(r.format);
    tpxm::set_record_decode_simd(level);
    g_calls = 0;
    g_fail_at = 0;
    if (r.setup) r.setup();
    Outcome o;
    (void)live_all(r.format, r.bytes, r.ring, r.chunk, [&](RecordStep s) {
      o.steps.push_back(int(s));
    });
    qd_test::allow_allocations();
    if (tpxm::prog_hndl.load() > 0) {
      tpxm::DiscardProgressDlg(tpxm::prog_hndl.exchange(0));
      plat::ui::reset();
    }
    const tpxm::fcs_module_state& s = FCSmod[0];
    for (int ch = 0; ch < kRchan + 4; ++ch) {
      o.dist.push_back(list_distances(s.chan[ch]));
      o.adc.push_back(list_adcs(s.chan[ch]));
    }
    o.disp = disp;
    o.ovfl = tpxm::phot[0].ovfl_cnt;
    o.mtime = tpxm::phot[0].mtime;
    o.gaps = s.gap_cnt.load();
    o.last_chan = ctx.last_chan;
    return o;
  }
};

std::vector<SimdTest::Run> runs() {
  std::vector<SimdTest::Run> v;
  std::mt19937 rng(21);
  for (const Format& f : {Format{"32bit_type4", 4}, Format{"32bit_type3", 3},
                          Format{"32bit_raw_switch", 4, false, true}, Format{"48bit", 2}}) {
    const std::string bytes = f.encode(events_for(f, rng, 6000));
    v.push_back({f.name, f, bytes, 257, 101, nullptr});
    v.push_back({f.name, f, bytes, 64, 13, nullptr});
  }
  // Every kind of other record at every place of the first blocks, read in portions that
  // end inside a block, from a ring that wraps inside one.
  const std::pair<const char*, uint32_t> kOthers[] = {
      {"overflow", kMtov | w32(5, 1)},
      {"gap", kGap | w32(2, 2)},
      {"invalid", kInv | w32(9, 0)},
      {"marker", kInv | kMark | 2u << 12 | 11u},
      {"overflow_count", kInv | kMtov | 3u},
      {"channel_beyond", w32(30, 9)},
      {"equal_stamp", w32(0, 0)},
  };
  for (const auto& [name, other] : kOthers)
    for (size_t at = 0; at < 18; ++at)
      v.push_back({name, {"32bit_type4", 4}, bytes_of(plain_run(200, at, other)), 21,
                   uint32_t(5 + at), nullptr});
  // 48-bit records with a flag at every place of the first records.
  const std::pair<const char*, uint16_t> kFlags48[] = {
      {"48bit_overflow", 0x2000}, {"48bit_gap", 0x4000}, {"48bit_invalid", 0x1000}};
  for (const auto& [name, flag] : kFlags48) {
    for (size_t at = 0; at < 10; ++at) {
      std::string bytes;
      for (size_t k = 0; k < 120; ++k) {
        const auto macro = uint32_t(k * 5000 % (1u << 24));
        photon_test::put16(bytes, uint16_t((4095 - k % 4096) | (k == at ? flag : 0)));
        photon_test::put16(bytes, uint16_t((k % 5) << 8 | macro >> 16));
        photon_test::put16(bytes, uint16_t(macro & 0xFFFF));
      }
      v.push_back({name, {"48bit", 2}, bytes, 23, uint32_t(3 + at), nullptr});
    }
  }
  // A long silence on channel 1 (beyond 32 bits of ticks) between plain runs.
  {
    std::vector<uint32_t> w = plain_run(40, 99, 0);
    w.push_back(kInv | kMtov | 0x0FFFFFFFu);
    w.push_back(kInv | kMtov | 0x0FFFFFFFu);
    const std::vector<uint32_t> tail = plain_run(40, 99, 0);
    w.insert(w.end(), tail.begin(), tail.end());
    v.push_back({"long_distance", {"32bit_type4", 4}, bytes_of(w), 32, 30, nullptr});
  }
  const std::string plain = bytes_of(plain_run(3000, 5000, 0));
  v.push_back({"stop_action_3", {"32bit_type4", 4}, plain, 97, 40,
               [] { tpxm::fifo_stop_action.store(3); }});
  v.push_back({"abort_request", {"32bit_type4", 4}, plain, 97, 40, [] {
                 tpxm::max_ph_read = 10;
                 tpxm::user_abort.store(1);
               }});
  v.push_back({"dialog_cancel", {"32bit_type4", 4}, plain, 97, 40, [] {
                 plat::ui::reset();
                 tpxm::max_ph_read = 100;  // the dialog every 11 photons
                 const int d = tpxm::CreateProgressDlg(0, "t", "l", 0, 1, "Cancel");
                 tpxm::prog_hndl.store(d);
                 (void)plat::ui::operate_commit(d, plat::ui::panel_ctrls(d).at(1));
               }});
  for (int n : {1, 2, 3, 5, 8})
    v.push_back({"growth_fails", {"32bit_type4", 4}, plain, 97, 40, [n] {
                   g_fail_at = n;
                   qd_test::refuse_allocations(failing_realloc);
                 }});
  return v;
}

TEST_F(SimdTest, EveryLevelGivesTheSameRun) {
  for (const Run& r : runs()) {
    SCOPED_TRACE(std::string(r.name) + " ring " + std::to_string(r.ring) + " chunk " +
                 std::to_string(r.chunk));
    const Outcome scalar = run_at(0, r);
    size_t listed = 0;
    for (const auto& d : scalar.dist) listed += d.size();
    EXPECT_GT(listed, 0u);
    for (int level : {1, 2}) {
      SCOPED_TRACE(level);
      EXPECT_EQ(run_at(level, r), scalar);
    }
  }
}

// The level in force: a level the processor lacks becomes the widest it has.
TEST_F(SimdTest, LevelsAreClampedToTheProcessor) {
  EXPECT_EQ(tpxm::set_record_decode_simd(0), 0);
  EXPECT_EQ(tpxm::set_record_decode_simd(-4), 0);
  const int widest = tpxm::set_record_decode_simd(9);
  EXPECT_LE(widest, 2);
#if defined(__SSE2__)
  EXPECT_GE(widest, 1);
  EXPECT_EQ(tpxm::set_record_decode_simd(1), 1);
#endif
}

}  // namespace
}  // namespace decode_test
