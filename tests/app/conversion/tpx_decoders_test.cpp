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
    configure(t, mode, w, raw);
  }
  // Files of 32-bit words as they stand, each after the header of type `t`.
  void prepare_words(const TypeCase& t, int mode, const std::vector<std::vector<uint32_t>>& files, const Window& w) {
    PhotonRunSpec s;
    s.fifo_type = t.fifo_type;
    const std::string header = photon_run_header(s);
    run_ = PhotonRun{};
    for (size_t i = 0; i < files.size(); ++i) {
      std::string bytes = header;
      for (uint32_t word : files[i]) put_record32(bytes, word);
      run_.names.push_back(dir.file("words" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".tpx"));
      qd_test::write_bytes(run_.names.back(), bytes);
    }
    configure(t, mode, w, false);
  }
  // The conversion's globals as the driver sets them for the files of run_.
  void configure(const TypeCase& t, int mode, const Window& w, bool raw) {
    type_ = t;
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
    spec_path_ = dir.file("curves.wfx");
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

// Records as they stand: photons of type 3 and of the 12-bit types, a 12-bit marker.
constexpr uint32_t kGap = 1u << 29, kMtov = 1u << 30;
uint32_t photon3(uint32_t m, uint32_t ch, uint32_t micro) { return m << 8 | ch << 25 | (255 - micro); }
uint32_t photon12(uint32_t m, uint32_t ch, uint32_t micro) { return m | (ch & 15) << 12 | (4095 - micro) << 16; }
uint32_t marker12(uint32_t m, uint32_t bits) { return 0x90000000u | m | bits << 12; }

// n type-3 photons of channel 0 at rising times, an overflow on every 131072nd, micro times
// spread over 64 points.
std::vector<uint32_t> rising_words(uint32_t n) {
  std::vector<uint32_t> w;
  for (uint32_t i = 0; i < n; ++i) w.push_back(photon3(i % 131072, 0, i % 64) | (i % 131072 == 0 && i > 0 ? kMtov : 0));
  return w;
}

// While alive, the operator presses Cancel of the open progress dialog right after the k-th
// read of the photon file, before the dialog is next updated.
class CancelAtRead {
 public:
  explicit CancelAtRead(int k) {
    target_ = k;
    reads_ = 0;
    plat::fs::Ops ops = plat::fs::ops();
    previous_ = plat::fs::set_ops(ops);
    ops.read = &CancelAtRead::read;
    (void)plat::fs::set_ops(ops);
  }
  ~CancelAtRead() { (void)plat::fs::set_ops(previous_); }
  CancelAtRead(const CancelAtRead&) = delete;
  CancelAtRead& operator=(const CancelAtRead&) = delete;
  int updates_seen() const { return reads_; }

 private:
  static ssize_t read(int fd, void* buf, size_t n) {
    if (++reads_ == target_ && prog_hndl > 0)
      (void)plat::ui::post_event(prog_hndl, plat::ui::panel_ctrls(prog_hndl).at(1), plat::ui::kEventCommit, 0, 0);
    return previous_.read(fd, buf, n);
  }
  static inline int target_ = 0, reads_ = 0;
  static inline plat::fs::Ops previous_{};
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
TEST_F(TpxDecoders, HistogramModeFeedsThePhotonsOfTheWindow) {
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


// The time rules on records as they stand: a gap below the previous macro time counts the
// overflow it hid, one above counts none; overflow-count records count their field, or one
// each in a raw file.
TEST_F(TpxDecoders, GapsAndOverflowCountRecordsMoveTheTime) {
  const uint32_t p = 4096;
  const struct {
    const char* name;
    std::vector<uint32_t> words;
    int raw;
    uint64_t photon_at;  // absolute time of the last photon, point 5 of channel 1
  } kCases[] = {
      {"gap below the previous time", {photon12(3000, 0, 1), photon12(100, 1, 5) | kGap}, 0, p + 100},
      {"gap above the previous time", {photon12(3000, 0, 1), photon12(3500, 1, 5) | kGap}, 0, 3500},
      {"overflow flag on the photon", {photon12(3000, 0, 1), photon12(100, 1, 5) | kMtov}, 0, p + 100},
      {"overflow-count record", {photon12(3000, 0, 1), 0xC0000003u, photon12(100, 1, 5)}, 0, 3 * p + 100},
      {"raw overflow record", {photon12(3000, 0, 1), 0xC0000003u, photon12(100, 1, 5)}, 1, p + 100},
  };
  block_length = 4096;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // curves of 0.25 periods: the photon's curve tells its time
    prepare_words(kType5, kConvFlowFile, {c.words}, Window{0, 1024.3, 16});
    file_raw_data = c.raw;
    conv_adc_div = 1;
    ASSERT_EQ(convert(), 0);
    const auto got = written();
    ASSERT_EQ(got.size(), 16u);
    const int want = static_cast<int>(c.photon_at * 4 / p);  // 1024.3 clocks per curve
    for (int k = 0; k < 16; ++k) EXPECT_EQ(got[static_cast<size_t>(k)][4096 + 5], k == want ? 1 : 0) << k;
  }
}

// The header record of every file of a sequence is skipped: a 48-bit header read as a record
// would be a photon of channel 1.
TEST_F(TpxDecoders, HeaderOfEveryFileIsSkipped) {
  type_ = kType2;
  std::vector<Event> ev;
  for (uint64_t t = 10; t < 100; t += 10) ev.push_back(Event{t, 3, 0});
  prepare(kType2, kConvFlowFile, ev, Window{0, 1000.3, 1}, {3, 6});
  ASSERT_EQ(tpxm::stream.files_to_use, 3);
  EXPECT_EQ(convert(), 0);
  const auto got = written();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][3], 9);
  EXPECT_EQ(sum(got), 9u);
}

// Markers of the 12-bit types reach the marker step; in the image conversion the photons before
// a frame marker and a line start are not fed.
TEST_F(TpxDecoders, MarkersReachTheMarkerStep) {
  prepare_words(kType5, kConvFcsFile, {{photon12(10, 0, 1), marker12(20, 4), photon12(30, 0, 1)}}, Window{0, 4000.3, 1});
  FCSconv.img_state = 0;
  EXPECT_EQ(convert(), 0);
  EXPECT_EQ(FCSconv.img_state & 4, 4);  // histogram runs OR the bits in

  const std::vector<uint32_t> words = {photon12(10, 1, 1), marker12(20, 4), marker12(21, 2), photon12(30, 0, 1)};
  prepare_words(kType5, kConvImageFile, {words}, Window{0, 4000.3, 1});
  FCSconv.img_state = 0;
  EXPECT_EQ(convert(), 0);
  EXPECT_EQ(FCSconv.img_state & 6, 6);  // the frame marker, then a line started
  EXPECT_EQ(FCSconv.chan[1].photon_cnt, 0u);
}

// The three order warnings: text, the 64-bit file offset (also in a short last portion), the
// file's name in a sequence; Continue goes on, Cancel stops and keeps the data (0), and
// without mt_warning nothing is shown.
TEST_F(TpxDecoders, OrderWarningsShowTheOffsetAndKeepTheData) {
  const struct {
    const char* name;
    TypeCase type;
    std::vector<uint32_t> words;
    const char* text;  // empty: no popup
  } kCases[] = {
      {"type 3 equal", kType3, {photon3(10, 0, 1), photon3(10, 0, 2), photon3(20, 0, 3)},
       "New macro time not greater than the old one\n  File offset = 8 (hex)"},
      {"12-bit less", kType5, {photon12(10, 0, 1), photon12(5, 0, 2), photon12(20, 0, 3)},
       "New macro time less than the old one\n  File offset = 8 (hex)"},
      {"12-bit equal", kType5, {photon12(10, 0, 1), photon12(10, 0, 2), photon12(20, 0, 3)},
       "New macro time equal the old one\n  File offset = 8 (hex)"},
      {"12-bit equal, top routing bit differs", kType5, {photon12(10, 0, 1), photon12(10, 8, 2), photon12(20, 0, 3)}, ""},
  };
  block_length = 256;
  for (const auto& c : kCases) {
    for (int answer : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (answer == 1 ? " continue" : " cancel"));
      prepare_words(c.type, kConvFlowFile, {c.words}, Window{0, 1000.3, 2, 0, c.type.rows});
      conv_adc_div = 1;
      mt_warning = 1;
      const size_t before = responder.shown().size();
      responder.answer(answer);
      EXPECT_EQ(convert(), 0);
      const auto got = written();
      ASSERT_EQ(got.size(), 2u);
      if (c.text[0] == '\0') {
        EXPECT_EQ(responder.shown().size(), before);
        (void)responder.pending_answers();
        EXPECT_EQ(sum(got), 3u);
        break;
      }
      ASSERT_EQ(responder.shown().size(), before + 1);
      EXPECT_EQ(responder.shown().back().title, "Warning");
      EXPECT_EQ(responder.shown().back().text, c.text);
      EXPECT_EQ(responder.shown().back().buttons, (std::vector<std::string>{"Continue", "Cancel"}));
      // Cancel keeps the first photon, and the curves are all written
      EXPECT_EQ(sum(got), answer == 1 ? 3u : 1u);
      EXPECT_EQ(sum({got[1]}), 0u);
    }
  }
  // a sequence: the offset in the second file's short last portion and its name
  std::vector<uint32_t> first, second;
  for (uint32_t i = 0; i < 10; ++i) first.push_back(photon3(i + 1, 0, 1));
  for (uint32_t i = 0; i < 100010; ++i) second.push_back(photon3(20 + i, 0, i % 64));
  second[100005] = photon3(20 + 100004, 0, 5);
  prepare_words(kType3, kConvFlowFile, {first, second}, Window{0, 200000.3, 1});
  ASSERT_EQ(use_stream, 1);
  mt_warning = 1;
  responder.answer(1);
  EXPECT_EQ(convert(), 0);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().text, "New macro time not greater than the old one\n  File offset = 61a98 (hex)\n in file " +
                                               run_.names[1]);
  EXPECT_EQ(sum(written()), 100020u);
  // a record beyond 4 GiB of its file, in a short last portion
  responder.answer(1);
  EXPECT_EQ(wrong_mt_warning1(0x10, (int64_t{5} << 30) + 44, 44), 0);
  EXPECT_EQ(responder.shown().back().text,
            "New macro time less than the old one\n  File offset = 140000010 (hex)\n in file " + run_.names[1]);
  // without the option no popup
  const size_t before = responder.shown().size();
  prepare_words(kType3, kConvFlowFile, {first, second}, Window{0, 200000.3, 1});
  mt_warning = 0;
  EXPECT_EQ(convert(), 0);
  EXPECT_EQ(responder.shown().size(), before);
}

// Cancel in the progress dialog at its third update: -1 at once, no curve written, the photon
// file left open for the driver.
TEST_F(TpxDecoders, ProgressCancelReturnsAtOnceWithoutCurves) {
  prepare_words(kType3, kConvFlowFile, {rising_words(399999)}, Window{0, 1e9, 1});
  {
    CancelAtRead cancel(3);  // the dialog opens with the start, after the first portion
    EXPECT_EQ(convert(), -1);
    EXPECT_EQ(cancel.updates_seen(), 3);
  }
  EXPECT_GT(fhndl, 0);
  close_stream_file();
  EXPECT_TRUE(written().empty());
}

// Failures: a missing file, one that cannot be opened, a read failing after n portions, a
// failing curve write, a photon list that cannot grow, micro times beyond the curve.
TEST_F(TpxDecoders, FailuresEndAsTheirResultsSay) {
  const std::vector<uint32_t> words = rising_words(250000);
  {
    SCOPED_TRACE("missing file");
    prepare_words(kType3, kConvFlowFile, {words}, Window{0, 1e9, 1});
    std::snprintf(s_fname, sizeof s_fname, "%s", dir.file("none.tpx").c_str());
    const size_t before = responder.shown().size();
    EXPECT_EQ(convert(), -1);
    EXPECT_EQ(responder.shown().size(), before);
  }
  {
    SCOPED_TRACE("open fails");
    prepare_words(kType3, kConvFlowFile, {words}, Window{0, 1e9, 1});
    const size_t before = responder.shown().size();
    {
      plat::fs_test::FailNth fail(0, plat::fs_test::kOpen);
      EXPECT_EQ(convert(), -1);
    }
    ASSERT_EQ(responder.shown().size(), before + 1);
    EXPECT_NE(responder.shown().back().text.find(run_.names[0]), std::string::npos);
    EXPECT_EQ(fhndl, 0);
  }
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("read fails at portion " + std::to_string(n));
    prepare_words(kType3, kConvFlowFile, {words}, Window{0, 1e9, 1});
    {
      plat::fs_test::FailNth fail(n, plat::fs_test::kRead);
      EXPECT_EQ(convert(), -1);
    }
    EXPECT_EQ(std::string(conv_message), "Cannot read file " + run_.names[0]);
    // the converted part is written: the portions read before, without the header
    const auto got = written();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(sum(got), n == 0 ? 0u : n * 100000u - 1);
    EXPECT_EQ(fhndl, 0);
  }
  {
    SCOPED_TRACE("curve write fails");
    prepare_words(kType3, kConvFlowFile, {words}, Window{0, 10000.3, 3});
    {
      plat::fs_test::FailNth fail(1, plat::fs_test::kWrite);
      EXPECT_EQ(convert(), -1);
    }
    EXPECT_EQ(written().size(), 1u);
    EXPECT_EQ(fhndl, 0);
  }
  {
    SCOPED_TRACE("photon list cannot grow");
    prepare_words(kType3, kConvFcsFile, {words}, Window{0, 1e9, 1});
    conv_minfo_count = 0;
    {
      qd_test::RefuseAlloc refuse([](std::string_view site, size_t) { return site == "analysis"; });
      EXPECT_EQ(convert(), -3);
    }
    EXPECT_EQ(conv_minfo_count, 0);  // no pass driver
    EXPECT_EQ(fhndl, 0);
  }
  {
    SCOPED_TRACE("micro times beyond the curve");
    prepare_words(kType3, kConvFlowFile, {{photon3(1, 0, 10), photon3(2, 0, 200), photon3(3, 1, 255)}}, Window{0, 1000.3, 1});
    EXPECT_EQ(convert(), 0);
    EXPECT_EQ(tpx_photons_beyond_curve(), 2u);
    EXPECT_EQ(responder.shown().back().text, "2 photons beyond the curve length");
    EXPECT_EQ(sum(written()), 1u);
  }
}

// End to end for each type: writer file, decoder, feed, passes (decay and FCS) and one
// description block per channel that received photons; the decay curves are the oracle's.
TEST_F(TpxDecoders, EndToEndIntoPassesAndDescriptionBlocks) {
  kinds_ = 0x01 | 0x02;
  for (const TypeCase& t : kTypes) {
    SCOPED_TRACE(t.name);
    type_ = t;
    const std::vector<Event> ev = random_events(3000, 21, 5);
    prepare(t, kConvFcsFile, ev, Window{0, static_cast<double>(ev.back().macro) + 0.3, 1, 0, 8});
    EXPECT_EQ(convert(), 0);
    const auto want = oracle_feed(ev);
    EXPECT_EQ(FCSconv.no_of_used_chan, static_cast<int>(want.size()));
    EXPECT_EQ(conv_minfo_count, static_cast<int>(want.size()));
    const size_t bl = static_cast<size_t>(block_length);
    for (const auto& [ch, d] : want) {
      SCOPED_TRACE(ch);
      EXPECT_EQ(FCSconv.chan[ch].photon_cnt, d.size());
      std::vector<uint32_t> curve(bl);
      for (const Event& e : ev)
        if (is_photon(e) && e.routing == ch && (t.fifo_type == 2 || e.macro > 0)) ++curve[point_of(e)];
      if (t.fifo_type != 2) {
        // the feed's decay curve: the photons it took
        std::fill(curve.begin(), curve.end(), 0);
        uint64_t prev = 0;
        for (const Event& e : ev)
          if (is_photon(e) && e.routing == ch && e.macro > prev) {
            ++curve[point_of(e)];
            prev = e.macro;
          }
      }
      EXPECT_EQ(std::vector<uint32_t>(lcurve_buf.begin() + static_cast<ptrdiff_t>(ch * bl),
                                      lcurve_buf.begin() + static_cast<ptrdiff_t>((ch + 1) * bl)),
                curve);
    }
    EXPECT_GT(conv_hist_max_of(kConvHistDecay), 0.0);
  }
}

}  // namespace
}  // namespace tpxm_test
