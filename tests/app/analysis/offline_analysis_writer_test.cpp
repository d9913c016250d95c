// The off-line analysis over runs as a measurement leaves them: the photon-file writer fills
// numbered files (its own header record, on EVT modules also the start-offset record) from the
// photon buffer in read-out portions, and prepare_diff_adc_lists reads them back. The lists,
// the used channels, the end-of-file state and the TDC offset must equal what the analysis
// task's record step makes of the same records live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/offline_analysis.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_files.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/program_start.h"
#include "tests/app/analysis/offline_analysis_fixture.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace decode_test {
namespace {

using namespace tpxm;

// What a slot holds after its records went through a record step.
struct SlotResult {
  std::vector<std::vector<uint64_t>> dist;  // per channel, then per marker list
  std::vector<std::vector<uint16_t>> adc;
  std::vector<int> used;
  int last_chan = -1;
  double last_phot_time = 0;
  int gaps = 0;
};

SlotResult lists_of_slot() {
  const fcs_module_state& s = FCSmod[0];
  SlotResult r;
  for (int ch = 0; ch < kRchan + 4; ++ch) {
    r.dist.push_back(list_distances(s.chan[ch]));
    r.adc.push_back(ch < kRchan ? list_adcs(s.chan[ch]) : std::vector<uint16_t>{});
    if (ch < kRchan && s.chan[ch].photon_cnt != 0) r.used.push_back(ch);
  }
  r.gaps = s.gap_cnt.load();
  return r;
}

class WrittenRunTest : public OfflineTest {
 public:
  ~WrittenRunTest() override {
    phot_buf[0] = nullptr;
    phot_buf_size = 0;
  }

  // The slot's settings for `f` (those the off-line tests use), the TDC offset `offset`.
  void settings(const Format& f, uint32_t offset) {
    write_run(f, {}, 1);
    std::filesystem::remove(fifo_tpx_name[0]);
    parameter_tables_reset();  // the sets built anew for this format
    tpxm_test::create_program_parameter_sets();
    FCSmod[0].tdc_offset_lo = offset;
    if (f.evt()) evt_dither_active = dither;
    no_of_fifo_routing_bits = 4;  // a 32-bit header decoded as a record would count a gap
  }

  // The records through the analysis task's record step: read out in pieces into a ring,
  // each portion decoded live, then the TDC offset of every used channel as the task's
  // used-channel step adds it.
  SlotResult live(const Format& f, const std::string& bytes, uint32_t offset) {
    settings(f, offset);
    int last = -1;
    const RecordStep r = live_all(f, bytes, 2048, 777, [&](RecordStep) {
      if (ctx.last_chan >= 0) last = ctx.last_chan;
    });
    EXPECT_EQ(r, RecordStep::next);
    if (f.evt() && f.raw_words) {
      for (int ch = 0; ch < kRchan; ++ch) EXPECT_EQ(record_decode_tdc_offset(&ctx, ch), 0);
    }
    SlotResult res = lists_of_slot();
    res.last_chan = last >= 0 ? last : 0;
    res.last_phot_time = get_phot_time(phot[0], res.last_chan, &FCSmod[0]);
    return res;
  }

  // The records written by the photon-file writer in read-out portions of `portion` records,
  // at most `per_file` records to a file (its own records included), the last portion final
  // at a stop. Returns the files written, in order.
  std::vector<std::string> write_with_writer(const Format& f, const std::string& bytes,
                                             uint32_t offset, int per_file, size_t portion) {
    settings(f, offset);
    const std::string folder = dir.path() + "/run";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    pdata_dir = folder + "/";
    base_spec_fname = folder + "/run.wfx";
    no_of_cycles = 1;
    phot_per_file = per_file;
    measure_in_progress = 1;
    prepare_spec_filename(0, 0);
    phot_file_no[0] = 1;
    (void)prepare_phot_file_header(0, 0);
    evt_start_rec[0] = {0xBCDE, 1};  // as a module's valid start offset leaves it
    stored_bytes[0] = 0;
    const size_t rb = size_t(f.words()) * 2;
    const size_t records = bytes.size() / rb;
    words.assign(portion * size_t(f.words()) + 8, 0);
    phot_buf[0] = words.data();
    for (size_t at = 0; at < records; at += portion) {
      const size_t n = std::min(portion, records - at);
      std::memcpy(words.data(), bytes.data() + at * rb, n * rb);
      phot_buf_cnt[0] = uint32_t(n * size_t(f.words()));
      const bool last = at + n == records;
      if (last) fifo_stop_action.store(3);
      EXPECT_EQ(write_phot_files(0, uint32_t(per_file), last ? 1 : 0, nullptr), 0);
      EXPECT_EQ(phot_buf_cnt[0], 0u);
    }
    fifo_stop_action.store(0);
    measure_in_progress = 0;
    // The analysis of the run is over; the photon buffer is the off-line portion buffer.
    FCSmod[0].rec_buf_start.store(0);
    FCSmod[0].rec_analysed.store(0);
    FCSmod[0].buf_offset.store(0);
    phot_buf_size = uint32_t(words.size() * 2);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".tpx") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  std::vector<uint16_t> words;  // the photon buffer
  int16_t dither = 1;           // EVT dither (without it raw TDC times count in half ticks)
};

// Every format the writer writes, in one file and split into numbered files (also files of a
// single record of data): the off-line analysis gives what the live record step gives, and the
// records the writer puts at the start of each file never reach the record step (a decoded
// 32-bit header counts a gap, a decoded start-offset record of raw TDC words is a photon).
// In EVT normal words only the header is skipped: the start-offset record that follows has no
// channel field and changes nothing.
TEST_F(WrittenRunTest, WriterRunsEqualTheLiveAnalysis) {
  struct Written {
    Format f;
    int16_t dither;
  };
  const Written kWritten[] = {
      {{"48bit", 2}, 1},
      {{"32bit_type3", 3}, 1},
      {{"32bit_type4", 4}, 1},
      {{"32bit_type4_raw", 4, false, true}, 1},
      {{"evt_raw", 8, true}, 1},
      {{"evt_normal", 8}, 1},
      {{"evt_raw_no_dither", 8, true}, 0},
  };
  struct Split {
    const char* name;
    int per_file;     // records a file holds, its own included (1: one data record)
    size_t portion;   // records of a read-out portion
    bool short_run;   // a few hundred records only
  };
  const Split kSplits[] = {
      {"one_file", 1 << 20, 4096, false},
      {"numbered", 1500, 1000, false},
      {"portion_spans_files", 700, 5000, false},
      {"one_record_files", 1, 64, true},
  };
  for (const Written& w : kWritten) {
    const Format& f = w.f;
    dither = w.dither;
    std::mt19937 rng(11);
    const auto events = events_for(f, rng, 6000);
    const std::string bytes = f.encode(events);
    const uint32_t offset = f.raw_words ? 4321u : 0u;
    const SlotResult want = live(f, bytes, offset);
    ASSERT_FALSE(want.used.empty()) << f.name;
    for (const Split& sp : kSplits) {
      const std::string run =
          sp.short_run ? bytes.substr(0, 300 * size_t(f.words()) * 2) : bytes;
      const SlotResult truth = sp.short_run ? live(f, run, offset) : want;
      SCOPED_TRACE(std::string(f.name) + " " + sp.name);
      const auto files = write_with_writer(f, run, offset, sp.per_file, sp.portion);
      ASSERT_FALSE(files.empty());
      const int own = f.evt() ? 2 : 1;
      const size_t data_per_file = size_t(std::max(sp.per_file, own + 1) - own);
      const size_t records = run.size() / (size_t(f.words()) * 2);
      EXPECT_EQ(files.size(), (records + data_per_file - 1) / data_per_file);
      EXPECT_EQ(fifo_tpx_name[0], files.back());
      EXPECT_EQ(phot_file_no[0], int(files.size()));

      responder.answer(1);
      ASSERT_EQ(prepare_diff_adc_lists(), 0);
      EXPECT_EQ(fifo_tpx_name[0], files.front());
      EXPECT_EQ(mstream.no_of_files, int32_t(files.size()));
      const SlotResult got = lists_of_slot();
      const fcs_module_state& s = FCSmod[0];
      for (int ch = 0; ch < kRchan + 4; ++ch) {
        SCOPED_TRACE("list " + std::to_string(ch));
        EXPECT_EQ(got.dist[size_t(ch)], truth.dist[size_t(ch)]);
        EXPECT_EQ(got.adc[size_t(ch)], truth.adc[size_t(ch)]);
      }
      EXPECT_EQ(got.gaps, truth.gaps);
      EXPECT_EQ(std::vector<int>(s.used_chan, s.used_chan + s.no_of_used_chan), truth.used);
      EXPECT_EQ(s.last_chan, truth.last_chan);
      EXPECT_DOUBLE_EQ(s.last_phot_time, truth.last_phot_time);
      const double calc = truth.last_phot_time - 0.001 * HSTpar[kHstFcs].time_par;
      EXPECT_DOUBLE_EQ(s.fcs_calc_time, calc);
      const double ticks = calc / (double(s.mt_clock) * s.time_unit);
      EXPECT_DOUBLE_EQ(s.fcs_calc_ticks, f.raw_words && dither == 0 ? ticks / 2 : ticks);
      EXPECT_EQ(calc_hst.load(), 1);
      EXPECT_EQ(fhndl, 0);
    }
  }
}

}  // namespace
}  // namespace decode_test
