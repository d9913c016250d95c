// The setup's binary part: parts built by the writer and altered (older layouts, shorter and
// longer records, cut and lying parts, out-of-range values) read back into the records, and
// what the load options keep and the placement of the panels does.
#include "app/params/setup_binary_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/load_command.h"
#include "app/display/trace_display.h"
#include "app/measure/fit_settings.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_selection.h"
#include "app/measure/settings_defaults.h"
#include "app/params/setup_text_reader.h"
#include "app/params/setup_text_writer.h"
#include "app/scanner/scan_panel.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "common/qd_file.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/setup_load_doubles.h"
#include "tests/app/params/setup_block_decoder.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// The records of the writer's part in their order, with the directory entries that give
// their lengths.
enum Rec { kSummary, kGr0, kHst0, kHst1, kHst2, kGr1, kHst3 = kGr1 + 7, kHst4, kRsx, kFit, kExtDev,
           kExtDir, kMimg, kMom0, kNoOfRecs = kMom0 + 3 };
constexpr size_t kRecSize[kNoOfRecs] = {128, 580, 284, 284, 284, 580, 580, 580, 580, 580, 580, 580,
                                        284, 284, 84,  92,  174, 264, 100, 348, 348, 348};

void put32(std::vector<uint8_t>* v, size_t pos, uint32_t x) {
  for (int i = 0; i < 4; ++i) (*v)[pos + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put16(std::vector<uint8_t>* v, size_t pos, uint32_t x) {
  (*v)[pos] = static_cast<uint8_t>(x);
  (*v)[pos + 1] = static_cast<uint8_t>(x >> 8);
}

// A binary part taken apart into its records, altered and put together again with a directory
// that gives the records' lengths.
struct Part {
  std::vector<char> text;              // the text lines up to and with "BIN_PARA_BEGIN:"
  std::vector<uint8_t> hdr;            // 14 bytes, empty for an older part
  std::vector<uint8_t> dir;            // 72 bytes
  std::vector<std::vector<uint8_t>> rec;  // the records; an empty one is left out
  std::optional<uint32_t> length_word;  // none: the true length

  std::vector<char> block() const {
    std::vector<uint8_t> d = dir;
    std::vector<uint8_t> ext = rec[kExtDir];
    put32(&d, 4, static_cast<uint32_t>(rec[kSummary].size()));
    put32(&d, 12, static_cast<uint32_t>(rec[kGr0].size()));
    for (int b = 0; b < 3; ++b) put32(&d, 20 + 8 * b, static_cast<uint32_t>(rec[kHst0 + b].size()));
    put16(&d, 56, static_cast<uint32_t>(rec[kRsx].size()));
    put16(&d, 60, static_cast<uint32_t>(rec[kFit].size()));
    put16(&d, 64, static_cast<uint32_t>(rec[kExtDev].size()));
    put16(&d, 70, static_cast<uint32_t>(ext.size()));
    if (ext.size() >= 12) {
      put32(&ext, 4, static_cast<uint32_t>(rec[kMimg].size()));
      put16(&ext, 10, static_cast<uint32_t>(rec[kMom0].size()));
    }
    std::vector<uint8_t> body = hdr;
    body.insert(body.end(), d.begin(), d.end());
    for (int r = 0; r < kNoOfRecs; ++r) {
      const std::vector<uint8_t>& x = r == kExtDir ? ext : rec[r];
      body.insert(body.end(), x.begin(), x.end());
    }
    std::vector<char> out = text;
    const uint32_t n = length_word.value_or(static_cast<uint32_t>(body.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  template <class T>
  T& as(int r) {
    EXPECT_GE(rec[r].size(), sizeof(T));
    return *reinterpret_cast<T*>(rec[r].data());
  }
};

class SetupBinaryReaderTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    use_slots(184, {0, 1});
    max_bank = 2;
    prepare_qd_bin_hdr();
    setup_load_doubles_reset();
    ui::reset();
    ui::set_monitors({ui::Monitor{0, 0, 1080, 1920, true}});
    tpx_buffer = nullptr;
  }
  void TearDown() override {
    tpx_buffer = nullptr;
    ui::reset();
    SystemTest::TearDown();
  }
  // The writer's block of the current state taken apart.
  static Part stored() {
    const int32_t n = store_setup(-1, nullptr);
    std::vector<char> block(static_cast<size_t>(n));
    EXPECT_EQ(store_setup(-1, block.data(), block.size()), n);
    const std::string marker("BIN_PARA_BEGIN:", 16);
    const auto at = std::search(block.begin(), block.end(), marker.begin(), marker.end());
    EXPECT_NE(at, block.end());
    Part p;
    p.text.assign(block.begin(), at + 16);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&*(at + 16)) + 4;
    p.hdr.assign(b, b + 14);
    p.dir.assign(b + 14, b + 86);
    size_t pos = 86;
    for (size_t size : kRecSize) {
      p.rec.emplace_back(b + pos, b + pos + size);
      pos += size;
    }
    return p;
  }
  // What the section reader notes of a part, then the load of it.
  static void load(const std::vector<char>& block) {
    const std::string marker("BIN_PARA_BEGIN:", 16);
    const auto at = std::search(block.begin(), block.end(), marker.begin(), marker.end());
    if (at + 16 + 8 <= block.end())
      qd::bin_para_found = static_cast<int32_t>(le32(reinterpret_cast<const uint8_t*>(&*(at + 20))));
    // a buffer of exactly the block's size, so that a read beyond it is caught
    std::vector<char> exact(block);
    load_setup(exact.data(), exact.size(), kSetupBinPara);
  }
  // The histogram checks ran: they always set the FCS window's full scale, which the stored
  // records leave at 0.
  static bool hst_checked() { return HSTpar[kHstFcs].disp.count_ceiling.value() == 500.0; }
  // The moment checks ran: they set M1's full scale, which the stored records leave at 0.
  static bool mom_checked() { return MOMpar[1].scale.count_ceiling.value() == 65535.0; }
  // Distinctive values in every record the writer stores.
  static void mark_records() {
    GRpar[0].disp1.grid_color = 0x112233;
    GRpar[0].disp2.grid_color = 0x445566;
    GRpar[0].disp3.grid_color = 0x778899;
    grdata[kMainGraph].module = 1;  // the writer takes the main window's module and bank
    grdata[kMainGraph].bank = 1;
    HSTpar[0].time_par = 5.0f;
    HSTpar[0].mode = 0x8000 | 16;
    HSTpar[1].time_par = 2.0f;
    HSTpar[1].enable = 1;
    HSTpar[2].time_par = 3.0f;
    HSTpar[2].enable = 1;
    HSTpar[3].time_par = 4.0f;
    HSTpar[3].enable = 1;
    RSXpar.cfx_ctrl = 0x82000;
    FITset.fit_on = 1;
    FITset.fit_range = 2.0;
    MIMGpar.time_bins = 128;
    MIMGpar.bin_clocks = 1;
    MOMpar[0].flags = 2;
    MOMpar[0].step_time = 0.5f;
  }
  static void clear_records() {
    histogram_par_reset();
    file_soft_revision = 921;  // the data-file reader takes it from the file's first line
    GRpar[0] = graph_par{};
    RSXpar = RSXparams{};
    FITset = FitSettings{};
    for (auto& m : MOMpar) m = MomWindowPar{};
  }
};

// Revisions: 921 parts carry the header before the directory, parts below 810 begin with it;
// below 865 the third display block of the main window is the second.
TEST_F(SetupBinaryReaderTest, ReadsEachRevisionFromItsFirstRecord) {
  struct Case {
    uint16_t revision;  // 0: no header
    bool third_from_second;
  };
  for (const Case c : {Case{921, false}, Case{864, true}, Case{0, true}}) {
    SCOPED_TRACE(c.revision);
    mark_records();
    Part p = stored();
    if (c.revision == 0) p.hdr.clear();
    else put16(&p.hdr, 0, c.revision);
    clear_records();
    load(p.block());
    EXPECT_EQ(GRpar[0].disp1.grid_color, 0x112233);
    EXPECT_EQ(GRpar[0].disp2.grid_color, 0x445566);
    EXPECT_EQ(GRpar[0].disp3.grid_color, c.third_from_second ? 0x445566 : 0x778899);
    EXPECT_EQ(GRpar[0].module, 1);
    EXPECT_EQ(GRpar[0].bank, 1);
    EXPECT_FLOAT_EQ(HSTpar[1].time_par, 2.0f);
    EXPECT_FLOAT_EQ(HSTpar[3].time_par, 4.0f);
    EXPECT_EQ(FITset.fit_on, 1);
    EXPECT_EQ(MIMGpar.time_bins, 128);
    EXPECT_FLOAT_EQ(MOMpar[0].step_time, 0.5f);
    EXPECT_EQ(grpar_not_set, 0);
    EXPECT_TRUE(hst_checked());
    EXPECT_TRUE(mom_checked());
    setup_load_doubles_reset();
  }
}

// Records shorter than the program's fill its start; longer ones are cut; a zero length
// leaves the record alone.
TEST_F(SetupBinaryReaderTest, TakesRecordsByTheirStoredLengths) {
  mark_records();
  GRpar[0].disp2.grid_color = 0xABCDEF;  // beyond byte 300
  Part p = stored();
  p.rec[kGr0].resize(300);
  for (int w = 1; w < 8; ++w) p.rec[kGr1 + w - 1].resize(300);
  p.rec[kHst1].resize(284 + 40, 0xEE);  // longer histogram blocks: their tails are skipped
  p.rec[kHst0].resize(284 + 40, 0xEE);
  p.rec[kHst2].resize(284 + 40, 0xEE);
  p.rec[kHst3].resize(284 + 40, 0xEE);
  p.rec[kHst4].resize(284 + 40, 0xEE);
  p.rec[kFit].clear();
  clear_records();
  GRpar[0].disp2.grid_color = 0x010101;
  FITset.fit_on = 7;
  load(p.block());
  EXPECT_EQ(GRpar[0].disp1.grid_color, 0x112233);
  EXPECT_EQ(GRpar[0].disp2.grid_color, 0x010101);  // byte 308 lies beyond the stored 300
  EXPECT_FLOAT_EQ(HSTpar[1].time_par, 2.0f);
  EXPECT_FLOAT_EQ(HSTpar[3].time_par, 4.0f);
  EXPECT_EQ(RSXpar.cfx_ctrl, 0x82000);  // the records after the longer ones are found
  EXPECT_EQ(FITset.fit_on, 0);       // no fit record: switched off
  EXPECT_EQ(MIMGpar.time_bins, 128);
}

// A part cut anywhere, or whose length word claims more than there is, is read as far as it
// goes: the records present are taken, the histogram blocks and moments records missing are
// switched off.
TEST_F(SetupBinaryReaderTest, CutAndLyingPartsAreReadAsFarAsTheyGo) {
  mark_records();
  const Part whole = stored();
  const std::vector<char> full = whole.block();
  const size_t bin = whole.text.size() + 4;
  const size_t length = full.size() - bin;
  for (int k = 0; k <= 16; ++k) {
    for (bool lying : {false, true}) {
      SCOPED_TRACE(testing::Message() << k << "/16" << (lying ? ", length 0xFFFFFFFE" : ""));
      Part p = whole;
      if (lying) p.length_word = 0xFFFFFFFEu;
      std::vector<char> cut = p.block();
      cut.resize(bin + length * static_cast<size_t>(k) / 16);
      clear_records();
      HSTpar[1].enable = HSTpar[2].enable = HSTpar[3].enable = 1;
      MOMpar[2].flags = 1;
      load(cut);
      const size_t have = cut.size() - bin;
      if (have < 86) continue;  // shorter than header and directory: ignored whole
      if (have >= 86 + 128 + 580) {
        EXPECT_EQ(GRpar[0].disp1.grid_color, 0x112233);
      }
      if (have < 86 + 128 + 580 + 2 * 284) {
        EXPECT_EQ(HSTpar[1].enable, 0);
      }
      if (have >= 86 + 128 + 580 + 2 * 284) {
        EXPECT_EQ(HSTpar[1].enable, 1);
      }
      if (have < 8032) {
        EXPECT_EQ(MOMpar[2].flags, 0);
      }
      if (k == 16) {
        EXPECT_FLOAT_EQ(MOMpar[0].step_time, 0.5f);
      }
    }
  }
  // shorter than the header and the directory: nothing at all
  Part p = whole;
  std::vector<char> tiny = p.block();
  tiny.resize(bin + 85);
  clear_records();
  setup_load_doubles_reset();
  load(tiny);
  EXPECT_EQ(GRpar[0].disp1.grid_color, 0);
  EXPECT_FALSE(hst_checked());
  EXPECT_FALSE(mom_checked());
}

// No binary part: nothing happens; a sized text never makes the reader look beyond it.
TEST_F(SetupBinaryReaderTest, WithoutTheMarkerNothingIsRead) {
  mark_records();
  Part p = stored();
  std::vector<char> block = p.block();
  const std::string marker("BIN_PARA_BEGIN:");
  const auto at = std::search(block.begin(), block.end(), marker.begin(), marker.end());
  *at = 'X';
  clear_records();
  load(block);
  EXPECT_EQ(GRpar[0].disp1.grid_color, 0);
  EXPECT_EQ(grpar_not_set, 0);
  std::vector<char> text_only(p.text.begin(), p.text.end() - 1);  // marker without its NUL
  load(text_only);
  EXPECT_EQ(GRpar[0].disp1.grid_color, 0);
}

// The word at byte 48 of a scale record is the window's size style and DI_3DSTYL its display
// style: a load keeps both as stored.
TEST_F(SetupBinaryReaderTest, SizeAndDisplayStylesLoadBackUnchanged) {
  mark_records();
  Part p = stored();
  graph_par& g = p.as<graph_par>(kGr0);
  g.disp1.size_style = g.disp2.size_style = g.disp3.size_style = 3;
  g.style3d.style = 1;
  clear_records();
  graph_window& main = grdata[kMainGraph];
  main.scale = &GRpar[0].disp1;
  main.style3d = &GRpar[0].style3d;
  load(p.block());
  EXPECT_EQ(GRpar[0].disp1.size_style, 3);
  EXPECT_EQ(GRpar[0].disp2.size_style, 3);
  EXPECT_EQ(GRpar[0].disp3.size_style, 3);
  EXPECT_EQ(GRpar[0].style3d.style, 1);
}

// Out-of-range values: modules and banks that do not exist, time parameters outside their
// blocks' ranges.
TEST_F(SetupBinaryReaderTest, RangeChecksOfTheLoadedRecords) {
  mark_records();
  Part p = stored();
  graph_par& g = p.as<graph_par>(kGr0);
  g.module = -1;
  g.bank = -1;
  g.twin_halves = 0;
  g.style3d.twin = 0x13;
  g.disp2.maxcnt.set_count(100000);
  g.disp3.maxcnt.set_count(10);
  graph_par& w2 = p.as<graph_par>(kGr1);
  w2.active = 1;
  w2.module = 3;  // not active
  w2.bank = 2;    // max_bank is 2
  p.as<hst_par_block>(kHst1).time_par = 200.0f;  // FIDA beyond 100
  p.as<hst_par_block>(kHst2).time_par = 100.0f;  // FILDA at its limit
  p.as<hst_par_block>(kHst3).time_par = 0.0f;    // MCS: 0 excluded
  p.as<hst_par_block>(kHst0).mode = 0x8000 | 16;
  MomWindowPar& m1 = p.as<MomWindowPar>(kMom0 + 1);
  m1.step_time = 701.0f;
  clear_records();
  act_mod = 1;
  HSTpar[1].time_par = 1.5f;
  HSTpar[3].time_par = 9.0f;
  MOMpar[1].step_time = 0.25f;
  load(p.block());
  EXPECT_EQ(GRpar[0].module, 1);
  EXPECT_EQ(GRpar[0].bank, 0);
  EXPECT_EQ(GRpar[0].twin_halves, 0x33);
  EXPECT_EQ(GRpar[0].disp2.count_ceiling.count(), 100000u);
  EXPECT_EQ(GRpar[0].disp3.count_ceiling.count(), 65535u);
  EXPECT_EQ(grdata[kMainGraph].module, 1);
  EXPECT_EQ(GRpar[1].window_index, 1);
  EXPECT_EQ(GRpar[1].module, active_gr->module);
  EXPECT_EQ(GRpar[1].bank, 0);
  EXPECT_EQ(no_of_active_3dtraces, 2);
  EXPECT_FLOAT_EQ(HSTpar[1].time_par, 1.5f);
  EXPECT_FLOAT_EQ(HSTpar[2].time_par, 100.0f);
  EXPECT_FLOAT_EQ(HSTpar[3].time_par, 9.0f);
  EXPECT_EQ(HSTpar[0].mode, 0x8000 | 18);  // a multiple of tau_bin 3
  EXPECT_FLOAT_EQ(MOMpar[1].step_time, 0.25f);
}

// A file without histogram blocks takes the FCS settings from the FCS window's summary.
// A file without histogram blocks takes the FCS window's settings from the summary the writer
// keeps for older readers: both enable bits, the time, the geometry and the display block. The
// block's algorithm words are not in the summary and stay.
TEST_F(SetupBinaryReaderTest, FcsSummaryStandsInForAMissingBlock) {
  mark_records();
  HSTpar[0].enable = 3;
  HSTpar[0].mode = 9;
  HSTpar[0].mode_ext = 5;
  HSTpar[0].time_par = 7.5f;
  HSTpar[0].disp.grid_color = 0xABCDEF;
  Part p = stored();
  for (int r : {kHst0, kHst1, kHst2, kHst3, kHst4}) p.rec[r].clear();
  // a multiple of the table's three lags per bin, which the load keeps
  const auto fresh = [] {
    clear_records();
    HSTpar[0].mode = 0x8000 | 24;
    HSTpar[0].mode_ext = 1;
    HSTpar[3].enable = 1;
  };
  fresh();
  load(p.block());
  EXPECT_FLOAT_EQ(HSTpar[0].time_par, 7.5f);
  EXPECT_EQ(HSTpar[0].enable, 3);
  EXPECT_EQ(HSTpar[0].mode, 0x8000 | 24);
  EXPECT_EQ(HSTpar[0].mode_ext, 1);
  EXPECT_EQ(HSTpar[0].disp.grid_color, 0xABCDEF);
  EXPECT_EQ(HSTpar[3].enable, 0);  // the file provides no MCS block
  EXPECT_FALSE(hst_checked());

  // each enable bit from its own word
  for (const int32_t enable : {1, 2}) {
    SCOPED_TRACE(enable);
    put32(&p.rec[kSummary], 0, static_cast<uint32_t>(enable & 1));
    put32(&p.rec[kSummary], 4, static_cast<uint32_t>(enable >> 1));
    fresh();
    load(p.block());
    EXPECT_EQ(HSTpar[0].enable, enable);
  }

  p.rec[kSummary].resize(100);
  fresh();
  load(p.block());
  EXPECT_EQ(HSTpar[0].enable, 3);  // another length: both on
  EXPECT_EQ(HSTpar[0].mode, 0x8000 | 24);

  const float out = 20000.0f;
  std::memcpy(&p.rec[kSummary][8], &out, 4);
  clear_records();
  load(p.block());
  EXPECT_EQ(HSTpar[0].enable, 0);
}

// The MCS-TA bin time follows the macro-time clock, which the MCS-image record gives when the
// clock is taken from a loaded file: each setup loads its own clock's bin time, whatever was
// loaded before it.
TEST_F(SetupBinaryReaderTest, McsTaBinTimeTakesTheClockOfTheSetupsOwnMcsImageRecord) {
  MT_clock_from_file = 1;
  mark_records();
  HSTpar[kHstMcsta].mode = 0x26;  // one clock period per MCS-TA point
  HSTpar[kHstMcsta].mode_ext = 1;
  HSTpar[kHstMcsta].time_par = 1.0f;
  MIMGpar.bin_width = 0.025f;  // ms per clock period (one clock per MCS-image bin)
  const std::vector<char> slow = stored().block();
  MIMGpar.bin_width = 0.0125f;
  const std::vector<char> fast = stored().block();
  const struct {
    const std::vector<char>* first;
    const std::vector<char>* second;
    float bin_ms;
  } orders[] = {{&slow, &fast, 0.0125f}, {&fast, &slow, 0.025f}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.bin_ms);
    clear_records();
    load(*o.first);
    load(*o.second);
    ASSERT_TRUE(hst_checked());
    EXPECT_FLOAT_EQ(HSTpar[kHstMcsta].time_par, o.bin_ms);
  }
  MT_clock_from_file = 0;
}

// The older external-device layout: each part only when it lies inside the stored record.
TEST_F(SetupBinaryReaderTest, OlderExternalDeviceLayout) {
  struct Case {
    uint32_t size, first, second;
    bool first_taken, second_taken;
  };
  const Case cases[] = {
      {32 + 10 + 5, 10, 5, true, true},   {32 + 10 + 5, 10, 6, true, false},
      {32 + 79 + 61, 79, 61, true, true}, {32 + 80, 80, 0, false, false},
      {100, 70, 0, false, false},         {40, 0xFFFFFFF0u, 8, false, false},
      {4, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.first << " " << c.second);
    Part p = stored();
    std::vector<uint8_t>& e = p.rec[kExtDev];
    e.assign(c.size, 0xA5);
    if (c.size >= 8) {
      put32(&e, 0, c.first);
      put32(&e, 4, c.second);
    }
    ExtDev_data = ExtDevParams{};
    ExtDev_data.focus_used = 7;
    load(p.block());
    const auto* r = reinterpret_cast<const uint8_t*>(&ExtDev_data);
    EXPECT_EQ(ExtDev_data.focus_used, 7);
    EXPECT_EQ(r[40], c.first_taken ? 0xA5 : 0);
    EXPECT_EQ(r[112], c.second_taken ? 0xA5 : 0);
  }
  Part p = stored();
  p.rec[kExtDev].assign(174, 0x11);
  load(p.block());
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&ExtDev_data)[173], 0x11);
  EXPECT_EQ(ExtDev_data.focus_used, 7);
}

// Load options: 8 keeps colours, 0x10 geometry (both only with the measurement buffer), 4 the
// fit settings, 1 and 2 the scanner's state and position.
TEST_F(SetupBinaryReaderTest, LoadOptionsKeepTheCurrentSettings) {
  uint16_t buffer[4] = {};
  mark_records();
  HSTpar[1].disp.grid_color = 0x0000AA;
  HSTpar[1].wattr = qd::pnl_attr{100, 100, 300, 400, 0};
  Part p = stored();
  p.as<FitSettings>(kFit).fit_on = 5;
  RSXparams& r = p.as<RSXparams>(kRsx);
  r.use_scanner = 1;
  r.rsx.zoom_factor = 10.0f;
  r.rsx.park_offs_x = 13.0f;
  r.rsx.park_center = 0;
  r.rsx.lasers_active = 0x1FF;
  p.as<hst_par_block>(kHst1).disp.grid_color = 0x00BB00;
  struct Case {
    int32_t options;
    bool with_buffer;
    int16_t kept_mode;
  };
  for (const Case c : {Case{8, true, 0}, Case{8, false, 0}, Case{0x10, true, 0}, Case{4, true, 0},
                       Case{1, true, 0}, Case{2, true, 0}, Case{1, true, 0x11}}) {
    SCOPED_TRACE(c.options);
    clear_records();
    tpx_buffer = c.with_buffer ? buffer : nullptr;
    AppAttr.setup_keep_options = c.options;
    HSTpar[1].disp.grid_color = 0x0000AA;
    HSTpar[1].wattr = qd::pnl_attr{100, 100, 300, 400, 0};
    FITset.fit_on = 9;
    RSXpar.use_scanner = 0;
    RSXpar.rsx.zoom_factor = 1.0f;
    RSXpar.rsx.park_offs_x = 3.0f;
    RSXpar.rsx.park_center = c.kept_mode;
    load(p.block());
    const bool colours = c.options == 8 && c.with_buffer;
    EXPECT_EQ(HSTpar[1].disp.grid_color, colours ? 0x0000AA : 0x00BB00);
    EXPECT_EQ(FITset.fit_on, c.options == 4 ? 9 : 5);
    EXPECT_EQ(RSXpar.use_scanner, c.options == 1 ? 0 : 1);
    EXPECT_FLOAT_EQ(+RSXpar.rsx.park_offs_x, c.options == 1 ? 3.0f : 13.0f);
    const bool position = c.options == 2 || (c.options == 1 && c.kept_mode == 0x11);
    EXPECT_FLOAT_EQ(+RSXpar.rsx.zoom_factor, position ? 1.0f : 10.0f);
    EXPECT_EQ(+RSXpar.rsx.lasers_active, 0x1FF & ~0x101);
  }
}

// Geometry: the measurement panel is moved to the loaded geometry within the screen, with its
// contents scaled for the change; with option 0x10 everything keeps its place.
TEST_F(SetupBinaryReaderTest, MeasurementPanelPlacement) {
  ui::set_monitors({ui::Monitor{0, 0, 800, 1000, true}});
  meas_panel = ui::new_panel(0, "meas", 30, 40, 500, 600);
  ASSERT_GT(meas_panel, 0);
  struct Case {
    int16_t height, width, top, left;
    int height_after, width_after, top_after, left_after;
  };
  const Case cases[] = {
      {400, 500, 60, 70, 400, 500, 60, 70},
      {2000, 3000, 900, 990, 800, 1000, 780, 980},
      {300, 100, -5, 40, 300, 100, 50, 0},
  };
  std::vector<std::pair<int, int>> log;  // attribute 618 changes with the value set
  const int obs = ui::add_observer([&](const ui::Change& ch) {
    if (ch.kind != ui::ChangeKind::kPanelAttr || ch.panel != meas_panel) return;
    int v = 0;
    (void)ui::get_panel_attr(meas_panel, ch.attr, &v);
    log.emplace_back(ch.attr, v);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Part p = stored();
    graph_par& g = p.as<graph_par>(kGr0);
    g.meas_height = c.height;
    g.meas_width = c.width;
    g.meas_top = c.top;
    g.meas_left = c.left;
    log.clear();
    load(p.block());
    int v = 0;
    ui::get_panel_attr(meas_panel, ui::kAttrHeight, &v);
    EXPECT_EQ(v, c.height_after);
    ui::get_panel_attr(meas_panel, ui::kAttrWidth, &v);
    EXPECT_EQ(v, c.width_after);
    ui::get_panel_attr(meas_panel, ui::kAttrTop, &v);
    EXPECT_EQ(v, c.top_after);
    ui::get_panel_attr(meas_panel, ui::kAttrLeft, &v);
    EXPECT_EQ(v, c.left_after);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), std::make_pair(618, 1));
    EXPECT_EQ(log.back(), std::make_pair(618, 0));  // back to scale_on_resize
  }
  ui::remove_observer(obs);

  // option 0x10 with the buffer: the panel keeps its geometry
  uint16_t buffer[4] = {};
  tpx_buffer = buffer;
  AppAttr.setup_keep_options = 0x10;
  ui::set_panel_attr(meas_panel, ui::kAttrHeight, 444);
  Part p = stored();
  graph_par& g = p.as<graph_par>(kGr0);
  g.meas_height = 300;
  load(p.block());
  int v = 0;
  ui::get_panel_attr(meas_panel, ui::kAttrHeight, &v);
  EXPECT_EQ(v, 444);
}

// The scanner panel's placement processes pending events only during a binary-part load that
// asks for it and not for the file view.
// The scanner record through the writer and the reader: each field at its place in the stored
// bytes, and all of them back after the load.
TEST_F(SetupBinaryReaderTest, ScannerRecordRoundTripsAtItsOffsets) {
  RSXparams w{};
  w.use_scanner = 1;
  w.module_no = 2;
  w.cfx_ctrl = 0x82561;
  w.rsx.active = 1;
  w.rsx.frame_size = 7;
  w.rsx.lasers_active = 0x0002;
  w.rsx.multiplex = 40001;
  w.rsx.frame_counter = 9;
  w.rsx.scan_type = 1;
  w.rsx.line_time = 0.004f;
  w.rsx.zoom_factor = 2.5f;
  w.rsx.offset_x = -12.5f;
  w.rsx.park_offs_y = 33.0f;
  w.rsx.park_center = 1;
  w.rsx.l2_power = 75.0f;
  w.info_word = 5;
  w.phase_shift = -3;
  RSXpar = w;
  Part p = stored();
  const uint8_t* b = p.rec[kRsx].data();
  const auto f32 = [&](size_t at) { return std::bit_cast<float>(le32(b + at)); };
  EXPECT_EQ(le16(b + 0), 1);
  EXPECT_EQ(le16(b + 2), 2);
  EXPECT_EQ(le32(b + 4), 0x82561u);
  EXPECT_EQ(le16(b + 8), 1);        // the controller record's active field
  EXPECT_EQ(le16(b + 10), 7);
  EXPECT_EQ(le16(b + 12), 2);
  EXPECT_EQ(le16(b + 14), 40001);
  EXPECT_EQ(le16(b + 18), 9);
  EXPECT_EQ(le16(b + 22), 1);
  EXPECT_FLOAT_EQ(f32(24), 0.004f);
  EXPECT_FLOAT_EQ(f32(30), 2.5f);
  EXPECT_FLOAT_EQ(f32(34), -12.5f);
  EXPECT_FLOAT_EQ(f32(46), 33.0f);
  EXPECT_EQ(le16(b + 50), 1);
  EXPECT_FLOAT_EQ(f32(56), 75.0f);
  EXPECT_EQ(le16(b + 60), 5);
  EXPECT_EQ(static_cast<int16_t>(le16(b + 62)), -3);

  clear_records();
  AppAttr.setup_keep_options = 0;
  load(p.block());
  uint8_t back[kRsxParBytes], want[kRsxParBytes];
  rsxpar_to_bytes(RSXpar, back);
  w.rsx.lasers_active = 0x0002;   // bits 0 and 8 are cleared at every load; none was set
  rsxpar_to_bytes(w, want);
  EXPECT_EQ(std::memcmp(back, want, kRsxParBytes), 0);
}

// A stored record shorter than the whole replaces its leading bytes only.
TEST(ScannerRecordCodec, ShortRecordReplacesItsLeadingBytes) {
  RSXparams r{};
  r.rsx.zoom_factor = 4.0f;
  r.panel_attr.width = 300;
  const uint8_t stored[8] = {1, 0, 3, 0, 0x00, 0x20, 0x08, 0x00};
  rsxpar_from_bytes(stored, sizeof stored, &r);
  EXPECT_EQ(r.use_scanner, 1);
  EXPECT_EQ(r.module_no, 3);
  EXPECT_EQ(r.cfx_ctrl, 0x82000);
  EXPECT_FLOAT_EQ(+r.rsx.zoom_factor, 4.0f);
  EXPECT_EQ(r.panel_attr.width, 300);
}

TEST_F(SetupBinaryReaderTest, ScannerPlacementProcessesPendingEvents) {
  scan_panel = ui::new_panel(0, "scan", 10, 10, 200, 200);
  ASSERT_GT(scan_panel, 0);
  rsx_about_panel = ui::new_panel(scan_panel, "info", 0, 0, 100, 100);   // the scaling needs it
  Part p = stored();
  RSXparams& r = p.as<RSXparams>(kRsx);
  r.use_scanner = 1;
  r.panel_attr = qd::pnl_attr{50, 60, 300, 320, 1};
  struct Case {
    int bin_load, cmd;
    bool processed;
  };
  for (const Case c : {Case{1, 0, true}, Case{1, 4, false}, Case{0, 0, false}, Case{1, 0x10, true}}) {
    SCOPED_TRACE(testing::Message() << c.bin_load << " " << c.cmd);
    static int ran;
    ran = 0;
    ui::post_deferred_call([](void*) { ++ran; }, nullptr);
    bin_para_load = c.bin_load;
    was_cmd_load_file = c.cmd;
    (void)ui::set_panel_attr(scan_panel, ui::kAttrScaleContentsOnResize, 1);
    load(p.block());
    EXPECT_EQ(ran != 0, c.processed);
    EXPECT_EQ(bin_para_load, 0);
    for (const int panel : {scan_panel, rsx_about_panel}) {
      int scaled = -1;   // the scanner panels scale again as the program's setting says
      (void)ui::get_panel_attr(panel, ui::kAttrScaleContentsOnResize, &scaled);
      EXPECT_EQ(scaled, 0);
    }
    EXPECT_EQ(scale_on_resize, 0);
    int v = 0;
    ui::get_panel_attr(scan_panel, ui::kAttrWidth, &v);
    EXPECT_EQ(v, 320);
    (void)ui::process_system_events();
  }
  p.rec[kRsx].clear();
  RSXpar.use_scanner = 1;
  load(p.block());
  EXPECT_EQ(RSXpar.use_scanner, 0);
}

// Windows are placed from their loaded geometry; with option 0x10 and the measurement buffer
// the graph windows keep theirs and the histogram windows are not placed.
TEST_F(SetupBinaryReaderTest, WindowPlacementAndKeptGeometry) {
  graph_window& fida = grdata[kFirstHistWindow + kHstFida];
  graph_window& w2 = grdata[kFirstGraphWindow];
  fida.panel = ui::new_panel(0, "fida", 10, 10, 150, 150);
  w2.panel = ui::new_panel(0, "w2", 20, 20, 160, 160);
  ASSERT_GT(fida.panel, 0);
  ASSERT_GT(w2.panel, 0);
  const auto geometry = [](int panel) {
    int t = 0, l = 0, h = 0, w = 0;
    ui::get_panel_attr(panel, ui::kAttrTop, &t);
    ui::get_panel_attr(panel, ui::kAttrLeft, &l);
    ui::get_panel_attr(panel, ui::kAttrHeight, &h);
    ui::get_panel_attr(panel, ui::kAttrWidth, &w);
    return std::vector<int>{t, l, h, w};
  };
  uint16_t buffer[4] = {};
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    mark_records();
    Part p = stored();
    p.as<hst_par_block>(kHst1).wattr = qd::pnl_attr{100, 200, 300, 400, 1};
    graph_par& g = p.as<graph_par>(kGr1);
    g.active = 1;
    g.wattr = qd::pnl_attr{110, 210, 310, 410, 1};
    g.disp1.grid_color = 0x222222;
    clear_records();
    ui::set_panel_pos(fida.panel, 10, 10);
    ui::set_panel_size(fida.panel, 150, 150);
    ui::set_panel_pos(w2.panel, 20, 20);
    ui::set_panel_size(w2.panel, 160, 160);
    GRpar[1].disp1.grid_color = 0x999999;
    tpx_buffer = keep ? buffer : nullptr;
    AppAttr.setup_keep_options = keep ? 0x10 | 8 : 0;
    no_of_active_3dtraces = 1;
    load(p.block());
    const std::vector<int> fida_at = keep ? std::vector<int>{10, 10, 150, 150}
                                          : std::vector<int>{100, 200, 300, 400};
    const std::vector<int> w2_at = keep ? std::vector<int>{20, 20, 160, 160}
                                        : std::vector<int>{110, 210, 310, 410};
    EXPECT_EQ(geometry(fida.panel), fida_at);
    EXPECT_EQ(geometry(w2.panel), w2_at);
    EXPECT_EQ(GRpar[1].disp1.grid_color, keep ? 0x999999 : 0x222222);
    EXPECT_EQ(arrange_in_progress, 1);
  }
  // a grown number of open graph windows rearranges them under option 0x10
  EXPECT_EQ(setup_load_doubles.arrange_calls, (std::vector<std::pair<int, int>>{{0, 1}}));
}

// Directories that count more windows, histogram blocks or moments records than the program
// has: the extra records are passed over by their lengths.
TEST_F(SetupBinaryReaderTest, ExtraRecordsArePassedOver) {
  mark_records();
  Part p = stored();
  put16(&p.dir, 44, 9);
  p.rec[kGr1 + 6].resize(3 * 580, 0x5A);
  put16(&p.dir, 46, 3);
  p.rec[kHst4].resize(2 * 284, 0x5A);
  put16(&p.rec[kExtDir], 8, 4);
  p.rec[kMom0 + 2].resize(2 * 348, 0x5A);
  clear_records();
  load(p.block());
  EXPECT_EQ(RSXpar.cfx_ctrl, 0x82000);  // the records behind the extra ones are found
  EXPECT_EQ(FITset.fit_on, 1);
  EXPECT_EQ(MIMGpar.time_bins, 128);
  EXPECT_FLOAT_EQ(MOMpar[0].step_time, 0.5f);
  EXPECT_NE(GRpar[7].disp1.grid_color, 0x5A5A5A5A);
}

// EVT modules show no 2D display; the fit's correlation-time limit follows the FCS block; the
// MCS-image record is not taken once a histogram data block of the file was.
TEST_F(SetupBinaryReaderTest, RulesOfSingleRecords) {
  mark_records();
  GRpar[0].disp1.disp2d = GRpar[0].disp2.disp2d = GRpar[0].disp3.disp2d = 1;
  Part p = stored();
  p.as<graph_par>(kGr0).disp3.disp2d = 1;
  p.as<FitSettings>(kFit).fit_range = 5000.0;
  clear_records();
  evt_module = 121;
  parameter_value one{};
  one.i = 1;
  ASSERT_EQ(set_parameter(disp_params, DI_2DDIS, one), 0);
  MIMGpar.time_bins = 7;
  hst_block_taken = 1;
  load(p.block());
  EXPECT_EQ(GRpar[0].disp1.disp2d, 0);
  EXPECT_EQ(GRpar[0].disp3.disp2d, 0);
  EXPECT_EQ(read_parameter(disp_params, DI_2DDIS).i, 0);
  EXPECT_DOUBLE_EQ(FITset.fit_range, 900.0 * 5.0);
  EXPECT_EQ(MIMGpar.time_bins, 7);

  p.as<FitSettings>(kFit).fit_range = 0.01;
  hst_block_taken = 0;
  load(p.block());
  EXPECT_DOUBLE_EQ(FITset.fit_range, 0.1);
  EXPECT_EQ(MIMGpar.time_bins, 128);
  p.rec[kMimg].clear();
  MIMGpar.mcs_image_on = 1;
  load(p.block());
  EXPECT_EQ(MIMGpar.mcs_image_on, 0);
}

TEST(LimitPnlAttr, KeepsALoadedGeometryInsideTheCurrentOne) {
  struct Case {
    qd::pnl_attr loaded, current, after;
  };
  const Case cases[] = {
      {{30, 40, 100, 200, 1}, {10, 10, 500, 600, 0}, {30, 40, 100, 200, 1}},
      {{5, -8, 100, 200, 0}, {10, 10, 500, 600, 0}, {20, 0, 100, 200, 0}},
      {{30, 40, 900, 700, 0}, {10, 15, 500, 600, 0}, {10, 15, 500, 600, 0}},
  };
  for (const Case& c : cases) {
    qd::pnl_attr a = c.loaded;
    limit_pnl_attr(&a, &c.current);
    EXPECT_EQ(std::vector<int>({a.top, a.left, a.height, a.width, a.state_bits}),
              std::vector<int>({c.after.top, c.after.left, c.after.height, c.after.width,
                                c.after.state_bits}));
  }
}

}  // namespace
}  // namespace tpxm_test
