// The photon-run writer of the conversion tests, checked once against the module library's
// photon reader: every FIFO type, EVT raw and normal files of both TDCs, numbered sequences
// with a header in every file, overflows, gaps, markers and invalid records.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/app/support/evt_library.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/photon_file_maker.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

using photon_test::Event;
using photon_test::Photon;
using tpxm_test::PhotonRunSpec;

class PhotonWriterTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  // Both members are complete before this body runs, so the simulated library can put its files
  // into the folder.
  PhotonWriterTest() { tpxm_test::start_simulated_evt_library(dir); }
  ~PhotonWriterTest() override {
    // Streams go first, then the library is closed and detached, all before the temporary folder
    // is removed.
    tpx::reset_phot_streams();
    (void)tpx::close();
    tpx::library_detach();
  }
  qd_test::TempDir dir;
};

// Events of every kind for `s`: short steps, single and many overflow periods, gaps, markers
// and invalid records, within what each format can carry.
std::vector<Event> events_for(const PhotonRunSpec& s, std::mt19937& rng, size_t n) {
  const bool evt = s.fifo_type == 8;
  const int bits = s.fifo_type == 2 ? 24 : s.fifo_type == 3 ? 17 : evt ? 24 : 12;
  // The macro time counter wraps after this many steps. EVT raw data does not use a power of two:
  // 128 * 77760 = 9953280 with dither and half of that without. The 12-bit types wrap at 4096.
  const uint64_t period = evt && s.raw ? (s.dither ? 128ull * 77760 : 64ull * 77760)
                                       : uint64_t(1) << bits;
  std::vector<Event> ev;
  uint64_t t = 5;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t prev = t;
    const uint32_t kind = rng() % 100;
    // About 70% of the steps are below 50, 20% lie between half a period and a full one, and 10%
    // skip 2 to 41 whole periods. Type 2 gets less than one period there instead, so its steps
    // never skip a whole one.
    if (kind < 70) t += rng() % 50;
    else if (kind < 90) t += period / 2 + rng() % (period / 2);  // about one period
    else if (s.fifo_type != 2) t += period * (2 + rng() % 40) + rng() % period;
    else t += rng() % period;
    Event e;
    e.macro = t;
    e.micro = evt ? 0 : uint16_t(rng() % (s.fifo_type == 3 ? 256 : 4096));
    // The limits are exclusive: normal EVT files get channels 0 to 20, raw ones 0 to 7.
    e.routing = uint16_t(rng() % (s.fifo_type == 2 ? 256 : s.fifo_type == 3 ? 8 : evt ? (s.raw ? 8 : 21) : 32));
    e.gap = rng() % 19 == 0;
    e.invalid = rng() % 17 == 0;
    if (e.invalid && s.fifo_type >= 4 && s.fifo_type != 8) e.routing &= 15;  // no marker form
    // For type 2 the test stops before drawing a random number, so its random sequence differs
    // from that of the other types.
    const bool marker = s.fifo_type != 2 && rng() % 11 == 0;
    // Type 3 carries a marker's bits in its routing field only where no overflow comes between.
    if (marker && !(s.fifo_type == 3 && t / period != prev / period)) {
      // The added 1 keeps the bits nonzero, as 0 means no marker; the result is 1 to 7 or 1 to 15.
      e.marker_bits = uint8_t(1 + rng() % (s.fifo_type == 3 || (evt && s.raw) ? 7 : 15));
      // A marker replaces the photon's gap, invalid mark and micro time, even if they were drawn
      // above.
      e.gap = e.invalid = false;
      e.micro = 0;
    }
    ev.push_back(e);
  }
  return ev;
}

TEST_F(PhotonWriterTest, EveryTypeReadsBackAsTheOracleSays) {
  struct Case {
    const char* name;
    PhotonRunSpec spec;
  };
  auto spec = [](int type, bool raw = false) {
    PhotonRunSpec s;
    s.fifo_type = type;
    s.raw = raw;
    // Splitting after 300 and 700 of the 1000 events gives the three files that the test expects.
    s.split_after = {300, 700};
    return s;
  };
  auto evt = [&](bool raw, int tdc, bool dither, uint32_t offset) {
    PhotonRunSpec s = spec(8, raw);
    s.tdc = tdc;
    s.dither = dither;
    s.start_offset = offset;
    s.header_flags = 0x03000000;
    return s;
  };
  PhotonRunSpec single = spec(6);
  single.split_after.clear();
  single.numbered = false;
  PhotonRunSpec from_five = spec(4);
  from_five.first_no = 5;
  const Case kCases[] = {
      {"type2", spec(2)},
      {"type3", spec(3)},
      {"type3_raw", spec(3, true)},
      {"type4_from_005", from_five},
      {"type5", spec(5)},
      {"type5_raw", spec(5, true)},
      {"type6_single_file", single},
      {"type7", spec(7)},
      {"type9", spec(9)},
      {"evt_normal_first_tdc", evt(false, 1, true, 0)},
      {"evt_normal_second_tdc", evt(false, 2, true, 0)},
      {"evt_raw_first_tdc_dither", evt(true, 1, true, 0)},
      {"evt_raw_second_tdc_no_dither", evt(true, 2, false, 0)},
      {"evt_raw_start_offset_dither", evt(true, 1, true, 1234)},
      {"evt_raw_start_offset_no_dither", evt(true, 2, false, 1234)},
  };
  // One generator with a fixed seed serves all rows in turn, so runs are repeatable, but adding or
  // moving a row changes the events of those after it.
  std::mt19937 rng(139);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.file(c.name);
    std::filesystem::create_directory(folder);
    PhotonRunSpec s = c.spec;
    s.events = events_for(s, rng, 1000);
    // The run brings both the file names and the photons that the reader should deliver, which
    // need not match the events one for one.
    const tpxm_test::PhotonRun run = tpxm_test::write_photon_run(folder, s);
    ASSERT_EQ(run.names.size(), s.numbered ? size_t{3} : size_t{1});
    // Only type 3 has its raw form announced to the reader; the raw rows of types 5 and 8 are
    // opened without that flag.
    const int16_t stream_type = tpx::kStreamHeader | tpx::kStreamMarkers | tpx::kStreamRefChan |
                                (s.raw && s.fifo_type == 3 ? tpx::kStreamRaw : 0);
    const int16_t h = TPX_init_phot_stream(int16_t(s.fifo_type), const_cast<char*>(run.names[0].c_str()),
                                           0, stream_type, 0x3F);
    ASSERT_GE(h, 0);
    std::vector<Photon> got;
    TPXPhotInfo p{};
    // Any nonzero result ends the loop, be it the end of data or an error, so the count below is
    // what reveals an early stop.
    while (TPX_get_photon(h, &p) == 0)
      got.push_back({uint64_t(p.macro_time_hi) << 32 | p.macro_time_lo, p.micro_time,
                     p.routing_channel, p.flags});
    // This must stop the test on a mismatch, because the loop indexes run.delivered by the length
    // of got.
    ASSERT_EQ(got.size(), run.delivered.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(got[i], run.delivered[i]);
    }
    TPXPhotStreamInfo info{};
    ASSERT_EQ(TPX_get_phot_stream_info(h, &info), 0);
    EXPECT_EQ(info.file_count, int16_t(run.names.size()));
    // A single file without a number is reported as number 0, while type4_from_005 must give 5.
    EXPECT_EQ(info.first_file_no, s.numbered ? s.first_no : 0);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);
  }
}

}  // namespace
