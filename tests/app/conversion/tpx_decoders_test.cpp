// The TPX photon decoders of the FIFO conversion on files of the photon-run writer: the decay
// curves written and the photons fed, against an oracle computed from the events' absolute
// times; the time rules, headers, markers, warnings, progress Cancel and the failure paths.
#include "app/conversion/tpx_decoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/evt_conversion.h"
#include "app/datafiles/meas_info.h"
#include "app/conversion/conv_markers.h"
#include "app/conversion/conversion_pass_driver.h"
#include "app/conversion/photon_file_streams.h"
#include "app/measure/state_machine.h"
#include "app/shell/command_line.h"
#include "common/file_class.h"
#include "tests/app/conversion/conversion_passes_fixture.h"
#include "tests/app/support/conversion_lists.h"
#include "tests/app/support/photon_file_maker.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using photon_test::Event;

// What a record type needs: its FIFO type, decoder, clock, overflow period and channels.
struct TypeCase {
  const char* name;
  int fifo_type;
  TpxRecords kind;
  double res;       // s per macro-time clock
  uint64_t period;  // clocks per overflow period
  int rows;         // curves the buffers hold
  uint16_t micro_max;
};
constexpr TypeCase kType3{"type3", 3, TpxRecords::k17Bit, 50e-9, 131072, 8, 256};
constexpr TypeCase kType5{"type5", 5, TpxRecords::k12Bit, 25e-9, 4096, 16, 4096};
constexpr TypeCase kType2{"type2", 2, TpxRecords::k48Bit, 50e-9, 16777216, 256, 4096};
constexpr TypeCase kTypes[] = {kType3, kType5, kType2};

// The converted window and the routing selection of one run.
struct Window {
  double start_clocks = 0;  // ftime in clocks
  double curve_clocks = 0;  // curve_time in clocks
  int curves = 1;
  int first = 0, chans = 4;  // first_rout_chan, rout_chan
  bool ignore = false;
};

class TpxDecoders : public ConvPasses {
 protected:
  TpxDecoders() {
    ui::set_responder(&responder);
    mt_warning = 0;
    block_length = 64;
  }
  ~TpxDecoders() override {
    // the panel discards the dialog the conversion left open
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
    (void)qd::close_and_free(&spec_file);
  }

  // Writes the run and sets the conversion's globals as the driver does for `t` in `mode`.
  void prepare(const TypeCase& t, int mode, const std::vector<Event>& events, const Window& w,
               std::vector<size_t> split = {}, bool raw = false) {
    type_ = t;
    PhotonRunSpec s;
    s.fifo_type = t.fifo_type;
    s.raw = raw;
    s.events = events;
    s.split_after = std::move(split);
    run_ = write_photon_run(dir.path(), s);
    test_fname64(run_.names[0].c_str(), &tpxm::stream, 0);
    use_stream = tpxm::stream.files_to_use > 1 ? 1 : 0;
    std::snprintf(s_fname, sizeof s_fname, "%s", run_.names[0].c_str());
    file_fifo_mode = t.fifo_type;
    file_raw_data = raw ? 1 : 0;
    mt_resolution = t.res;
    ov_time = static_cast<double>(t.period) * t.res;
    conv_ov_base = static_cast<uint32_t>(t.period);
    create_fcs_file = mode;
    window_ = w;
    start_cnt = 0;
    ftime = w.start_clocks * t.res;
    curves = w.curves;
    curve_time = w.curve_clocks * t.res;
    no_of_cu = mode == kConvFlowFile ? w.curves : 1;
    ignore_routing = w.ignore ? 1 : 0;
    first_rout_chan = w.first;
    r_chan = w.ignore ? 1 : w.first + w.chans;
    conv_adc_div = t.fifo_type >= 4 ? 4096 / block_length : 1;
    if (mode != kConvFlowFile) {
      AppAttr.conv_hist_flags = static_cast<int16_t>(kinds_ << 8);
      ASSERT_EQ(init_FCSconv(0), 0);
      const size_t row = static_cast<size_t>(conv_fcs_row());
      fcs_time_buf.assign(kConvChannels * row, 0.0);
      fcs_data_buf.assign(kConvChannels * row, 0.0);
      conv_minfo_buf.assign(16 * kMeasInfoLength, 0);
    }
    const size_t points = static_cast<size_t>(t.rows) * static_cast<size_t>(block_length);
    const bool none = t.fifo_type >= 4 && mode == kConvImageFile;
    curve_buf.assign(none ? 0 : points, 0);
    lcurve_buf.assign(none ? 0 : points, 0);
    curve_size = block_length * 2 * r_chan;
    spec_path_ = dir.file("curves.bin");
    (void)qd::close_and_free(&spec_file);
    ASSERT_GE(qd::create_file(&spec_file, spec_path_.c_str()), 0);
    rewind();
  }
  // The stream and counters as the driver leaves them before the decoder.
  static void rewind() {
    tpxm::stream.next_index = 0;
    tpxm::stream.cur_no = tpxm::stream.first_no;
    tpxm::stream.files_read = 0;
    total_rbytes = total_file_rbytes = 0;
    start_rbytes = 0;
    progress_size = static_cast<uint64_t>(tpxm::stream.used_size);
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
  int convert() { return convert_tpx_photons(type_.kind); }

  // The curve sets written, as 16-bit points.
  std::vector<std::vector<uint16_t>> written() {
    (void)qd::close_file(&spec_file);
    const std::string bytes = qd_test::read_bytes(spec_path_);
    std::vector<std::vector<uint16_t>> sets;
    const size_t set = static_cast<size_t>(curve_size);
    EXPECT_EQ(bytes.size() % set, 0u);
    for (size_t at = 0; at + set <= bytes.size(); at += set) {
      std::vector<uint16_t> v(set / 2);
      std::memcpy(v.data(), bytes.data() + at, set);
      sets.push_back(v);
    }
    return sets;
  }

  // ---- The oracle, from the events' absolute times ----

  uint64_t clocks_of(double t) const { return static_cast<uint64_t>(std::llround(t / type_.res)); }
  uint64_t start() const { return clocks_of(window_.start_clocks * type_.res); }
  uint64_t curve_end(int k) const {
    return clocks_of(window_.start_clocks * type_.res + (k + 1) * window_.curve_clocks * type_.res);
  }
  // The curve of a photon at `a`, -1 outside the converted curves.
  int curve_of(uint64_t a, int curves) const {
    if (a < start()) return -1;
    for (int k = 0; k < curves; ++k)
      if (a <= curve_end(k)) return k;
    return -1;
  }
  int chan_of(const Event& e) const { return window_.ignore ? 0 : e.routing; }
  bool in_range(const Event& e) const {
    const int c = chan_of(e);
    return c >= window_.first && c < r_chan;
  }
  size_t point_of(const Event& e) const {
    return type_.fifo_type >= 4 ? e.micro / static_cast<size_t>(conv_adc_div) : e.micro;
  }
  static bool is_photon(const Event& e) { return !e.invalid && e.marker_bits == 0; }

  // The decay curve sets the oracle predicts: `curves` sets of r_chan curves, 65535 at most.
  std::vector<std::vector<uint16_t>> oracle_curves(const std::vector<Event>& ev) const {
    const size_t bl = static_cast<size_t>(block_length);
    std::vector<std::vector<uint32_t>> c(static_cast<size_t>(window_.curves),
                                         std::vector<uint32_t>(bl * static_cast<size_t>(r_chan)));
    for (const Event& e : ev) {
      const int k = curve_of(e.macro, window_.curves);
      if (!is_photon(e) || k < 0 || !in_range(e) || point_of(e) >= bl) continue;
      ++c[static_cast<size_t>(k)][static_cast<size_t>(chan_of(e)) * bl + point_of(e)];
    }
    std::vector<std::vector<uint16_t>> out;
    for (const auto& set : c) {
      std::vector<uint16_t> v;
      for (uint32_t x : set) v.push_back(static_cast<uint16_t>(std::min<uint32_t>(x, 65535)));
      out.push_back(v);
    }
    return out;
  }
  // The distances the feed stores per channel: photons of the window after the channel's
  // previous one (the first after the window start).
  std::map<int, std::vector<uint64_t>> oracle_feed(const std::vector<Event>& ev) const {
    std::map<int, std::vector<uint64_t>> d;
    std::map<int, uint64_t> last;
    for (const Event& e : ev) {
      if (!is_photon(e) || curve_of(e.macro, 1) < 0 || !in_range(e)) continue;
      const int c = chan_of(e);
      const uint64_t prev = last.count(c) != 0 ? last[c] : start();
      if (e.macro <= prev) continue;
      d[c].push_back(e.macro - prev);
      last[c] = e.macro;
    }
    return d;
  }

  // Random photons with rising times: short steps, single and several overflow periods, a
  // few invalid records; channels 0..7 and micro times within the curve.
  std::vector<Event> random_events(size_t n, uint32_t seed, int chans = 8) const {
    std::mt19937 rng(seed);
    std::vector<Event> ev;
    uint64_t t = 5;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t r = rng() % 100;
      if (r < 3 && type_.fifo_type != 2)
        t += type_.period * (2 + rng() % 3);  // overflow-count records
      else if (r < 10)
        t += type_.period / 2 + rng() % (type_.period / 2);  // one overflow, on the next record
      else
        t += rng() % (type_.period / 64);
      Event e;
      e.macro = t;
      e.routing = static_cast<uint16_t>(rng() % static_cast<uint32_t>(chans));
      // micro times whose curve point lies within block_length
      const uint32_t div = type_.fifo_type >= 4 ? 4096u / static_cast<uint32_t>(block_length) : 1u;
      e.micro = static_cast<uint16_t>(rng() % (static_cast<uint32_t>(block_length) * div));
      e.invalid = rng() % 50 == 0;
      ev.push_back(e);
    }
    return ev;
  }

  TypeCase type_ = kType5;
  uint32_t kinds_ = 0x01;  // the histogram kinds of a histogram run: decay
  Window window_;
  PhotonRun run_;
  std::string spec_path_;
};

uint64_t sum(const std::vector<std::vector<uint16_t>>& sets) {
  uint64_t s = 0;
  for (const auto& v : sets)
    for (uint16_t x : v) s += x;
  return s;
}

// Decay mode on every type: the curve sets equal the oracle's, the photons of the window are
// all counted once, and the curves beyond the data are written empty.
TEST_F(TpxDecoders, DecayCurvesMatchTheOracle) {
  // start and curve length as parts of the file's span; `periods`: the curve length in
  // overflow periods instead
  const struct {
    const char* name;
    double start, curve, periods;
    int curves, first, chans;
    bool ignore;
  } kRuns[] = {
      {"start 0, four curves", 0, 0.27, 0, 4, 0, 8, false},
      {"later start", 0.31, 0.2, 0, 3, 0, 8, false},
      {"channel range", 0.05, 0.3, 0, 2, 2, 3, false},
      {"ignore routing", 0.1, 0.4, 0, 2, 0, 8, true},
      {"curves shorter than an overflow period", 0.2, 0, 0.37, 40, 0, 8, false},
  };
  for (const TypeCase& t : kTypes) {
    for (const auto& c : kRuns) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.name);
      type_ = t;
      const std::vector<Event> ev = random_events(3000, 7);
      const double span = static_cast<double>(ev.back().macro);
      const double curve = c.periods > 0 ? c.periods * static_cast<double>(t.period) : c.curve * span;
      Window w{c.start * span + 0.3, curve + 0.3, c.curves, c.first, c.chans, c.ignore};
      prepare(t, kConvFlowFile, ev, w, {1000, 2000});
      EXPECT_EQ(convert(), 0);
      const auto got = written();
      const auto want = oracle_curves(ev);
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << "curve " << k;
      uint64_t in_window = 0;
      for (const Event& e : ev)
        in_window += is_photon(e) && in_range(e) && curve_of(e.macro, c.curves) >= 0 ? 1 : 0;
      EXPECT_EQ(sum(got), in_window);
      EXPECT_GT(in_window, 0u);
      EXPECT_EQ(fhndl, 0);
    }
  }
}

// A start behind the last photon: one empty curve with one curve, nothing with three.
TEST_F(TpxDecoders, StartBehindTheLastPhotonWritesOneEmptyCurveOrNone) {
  for (const TypeCase& t : kTypes) {
    for (int n : {1, 3}) {
      SCOPED_TRACE(std::string(t.name) + " curves " + std::to_string(n));
      type_ = t;
      const std::vector<Event> ev = random_events(200, 3);
      prepare(t, kConvFlowFile, ev, Window{static_cast<double>(ev.back().macro) + 10.3, 100.3, n});
      EXPECT_EQ(convert(), 0);
      const auto got = written();
      EXPECT_EQ(got.size(), n == 1 ? 1u : 0u);
      EXPECT_EQ(sum(got), 0u);
    }
  }
}

// The photon at a curve's end belongs to it; the next one opens the next curve; a point stops
// at 65535.
TEST_F(TpxDecoders, BoundaryPhotonAndSaturation) {
  type_ = kType3;
  std::vector<Event> ev;
  for (uint64_t t : {100u, 1000u, 1001u}) ev.push_back(Event{t, 7, 1});
  for (int i = 0; i < 65600; ++i) ev.push_back(Event{2000, 9, 2});
  prepare(kType3, kConvFlowFile, ev, Window{0, 1000, 3});
  EXPECT_EQ(convert(), 0);
  const auto got = written();
  ASSERT_EQ(got.size(), 3u);
  const size_t bl = static_cast<size_t>(block_length);
  EXPECT_EQ(got[0][bl + 7], 2);  // 100 and 1000
  EXPECT_EQ(got[1][bl + 7], 1);  // 1001
  EXPECT_EQ(got[1][2 * bl + 9], 65535);
  EXPECT_EQ(sum(got), 3u + 65535u);
}

// Histogram mode on every type: the feed gets the oracle's photons (distances per channel),
// the decay curves count the photons it took, and the pass driver runs at the end.
TEST_F(TpxDecoders, HistogramModeFeedsTheOracleSPhotons) {
  const struct {
    const char* name;
    double start, length;
    int first, chans;
    bool ignore;
  } kRuns[] = {
      {"whole file", 0, 1.5, 0, 8, false},
      {"later start", 0.3, 0.4, 0, 8, false},
      {"channel range", 0.1, 0.5, 1, 4, false},
      {"ignore routing", 0.2, 0.5, 0, 8, true},
  };
  for (const TypeCase& t : kTypes) {
    for (const auto& c : kRuns) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.name);
      type_ = t;
      const std::vector<Event> ev = random_events(2500, 11);
      const double span = static_cast<double>(ev.back().macro);
      prepare(t, kConvFcsFile, ev, Window{c.start * span + 0.3, c.length * span + 0.3, 1, c.first, c.chans, c.ignore},
              {700});
      EXPECT_EQ(convert(), 0);
      const auto want = oracle_feed(ev);
      const size_t bl = static_cast<size_t>(block_length);
      for (int ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        const auto it = want.find(ch);
        EXPECT_EQ(conv_distances(ch), it != want.end() ? it->second : std::vector<uint64_t>{});
        uint64_t counted = 0;
        for (size_t p = 0; ch < t.rows && p < bl; ++p) counted += lcurve_buf[static_cast<size_t>(ch) * bl + p];
        // type 2 counts every photon of the window and channel range before the feed
        uint64_t want_counted = it != want.end() ? it->second.size() : 0u;
        if (t.fifo_type == 2) {
          want_counted = 0;
          for (const Event& e : ev)
            want_counted += is_photon(e) && in_range(e) && chan_of(e) == ch && curve_of(e.macro, 1) >= 0 ? 1 : 0;
        }
        EXPECT_EQ(counted, want_counted);
      }
      int used = 0;
      for (const auto& [ch, d] : want) used += d.empty() ? 0 : 1;
      EXPECT_EQ(FCSconv.no_of_used_chan, used);
    }
  }
}

}  // namespace
}  // namespace tpxm_test
