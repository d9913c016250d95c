// The pass driver of a conversion run: which passes run in which order for the selected kinds
// and file kinds, where a Cancel ends the sequence, what it returns, the used channels with
// their photons, the start offset of raw EVT data, the decay maximum, the growth of the
// description buffer; and the clearing of the converted channels' display marks.
#include "app/conversion/conversion_pass_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/datafiles/meas_info.h"
#include "app/panels/evt_inputs.h"
#include "common/byte_codec.h"
#include <cstring>
#include "app/measure/photon_buffers.h"
#include "tests/app/conversion/conversion_passes_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

// Feeds photons into the conversion record, calls `calc_conv_histograms` and checks what it leaves
// in the shared program state. `ConvDriver` learns the pass order from outside: a UI observer
// notes the title of each progress dialog as it is created, and can set `user_abort` at that
// moment. `ConvBlocks` adds a template description and preset counters, and reads the resulting
// blocks back through `Block`. Record, buffers and dialog handle are globals, so the table tests
// repeat `set_up` for each case, set `evt_mode` before it where it matters, and discard a dialog
// left open.
const std::string kDecayT = "Calculating Decay histogram", kFcsT = "Calculating FCS histogram",
                  kMtFcsT = "Calculating Multi-Tau FCS histogram", kFidaT = "Calculating FIDA histogram",
                  kFildaT = "Calculating FILDA histogram", kMcsT = "Calculating Macro Time histogram",
                  kMcstaT = "Calculating MCS_TA histogram";

class ConvDriver : public ConvPasses {
 protected:
  ConvDriver() {
    observer_ = ui::add_observer([this](const ui::Change& c) {
      if (c.kind != ui::ChangeKind::kPanelCreated) return;
      std::string t;
      // `rfind` with position 0 is a prefix test, so panels with other titles, such as the main
      // panel, are not recorded as passes.
      if (ui::get_panel_attr(c.panel, ui::kAttrTitle, &t) != 0 || t.rfind("Calculating", 0) != 0) return;
      titles.push_back(t);
      // the operator cancels while this pass runs
      if (t == cancel_in) user_abort = 1;
    });
  }
  // The observer captured `this`; it has to be removed before the object goes, or a later panel
  // would call into a dead fixture.
  ~ConvDriver() override { ui::remove_observer(observer_); }

  // Photons on channels 0 and 1 over 5 ms (channel 1 the EVT reference) and on the scan-clock
  // input 11 of EVT files; the driver's end arguments of the last one.
  void feed_run(uint64_t mean, bool clock_input) {
    // `stream` starts from a fixed seed, so equal means give equal gaps: each photon of channel 1
    // lies exactly 3 ticks after its partner on channel 0.
    const std::vector<uint64_t> a = stream(500, mean), b = stream(500, mean, 3);
    feed(0, a);
    feed(1, b);
    uint64_t end = std::max(a.back(), b.back());
    if (clock_input) {
      const std::vector<uint64_t> k = stream(500, mean, 5);
      feed(11, k);
      end = std::max(end, k.back());
    }
    // The driver takes the end as overflow count and remainder. With a base of 4096, tick 5000
    // becomes 1 and 904.
    end_ovfl = static_cast<uint32_t>(end / conv_ov_base);
    end_mtime = static_cast<uint32_t>(end % conv_ov_base);
  }
  // The first distance of channel c as the lists hold it.
  static uint64_t first_distance(int c) {
    // Reads through `copy_diff_list`, so it also works when the start of the list has moved to the
    // spill file. The buffer handed back belongs to the caller and is freed here.
    chan_list_rec* r = &FCSconv.chan[c];
    uint32_t* buf = nullptr;
    uint32_t size = 0, count = 1;
    uint32_t *first = nullptr, *last = nullptr;
    EXPECT_EQ(copy_diff_list(r, 0, &buf, &count, &first, &last, &size), 0);
    const uint64_t d = entry_distance(r, 0, first[0]);
    std::free(buf);
    return d;
  }

  std::vector<std::string> titles;
  // Title of the pass in which to cancel. Left empty it matches nothing, because compared titles
  // begin with "Calculating".
  std::string cancel_in;
  uint32_t end_ovfl = 0, end_mtime = 0;

 private:
  int observer_ = 0;
};

TEST_F(ConvDriver, PassesRunInTheirOrderAndACancelEndsTheSequence) {
  const struct {
    const char* name;
    FileKind file;
    int32_t evt_mode;
    int run;  // create_fcs_file
    // One bit per kind: 0x01 decay, 0x02 FCS, 0x04 FIDA, 0x08 FILDA, 0x10 MCS, 0x20 image, 0x40
    // MCS-TA, 0x80 MCS-TA of an image run. So 0x50 asks for MCS and MCS-TA.
    uint32_t kinds;
    // Bit 0x8000 switches the FCS pass to its Multi-Tau form, which shows up as a different dialog
    // title.
    uint16_t fcs_points;
    std::string cancel_in;
    std::vector<std::string> titles;
    // Where no pass opens a dialog, the selected kinds come back unchanged, as 0x01 for a TPX
    // decay; where passes ran or were cancelled, 0 is expected.
    int result;
  } cases[] = {
      {"nothing_selected", kTpx, 0, kConvFcsFile, 0, 0, "", {}, 0},
      {"tpx_decay_only", kTpx, 0, kConvFcsFile, 0x01, 0, "", {}, 0x01},
      {"tpx_all", kTpx, 0, kConvFcsFile, 0x5F, 0, "", {kFcsT, kFidaT, kFildaT, kMcsT, kMcstaT}, 0},
      {"tpx_multi_tau", kTpx, 0, kConvFcsFile, 0x02, 0x8000 | 16, "", {kMtFcsT}, 0},
      {"cancel_in_fcs", kTpx, 0, kConvFcsFile, 0x5E, 0, kFcsT, {kFcsT}, 0},
      {"cancel_in_fida", kTpx, 0, kConvFcsFile, 0x5E, 0, kFidaT, {kFcsT, kFidaT}, 0},
      {"cancel_in_filda", kTpx, 0, kConvFcsFile, 0x5E, 0, kFildaT, {kFcsT, kFidaT, kFildaT}, 0},
      // MCS and MCS-TA do not stop the sequence
      {"cancel_in_mcs", kTpx, 0, kConvFcsFile, 0x50, 0, kMcsT, {kMcsT, kMcstaT}, 0},
      {"evt_normal_above_32", kEvtNormal, 0x21, kConvFcsFile, 0x07, 0, "", {kDecayT, kFcsT, kFidaT}, 0},
      {"cancel_in_decay", kEvtNormal, 0x21, kConvFcsFile, 0x07, 0, kDecayT, {kDecayT}, 0},
      {"evt_normal_32", kEvtNormal, 0x20, kConvFcsFile, 0x01, 0, "", {}, 0x01},
      {"evt_raw_above_32", kEvtRaw, 0x21, kConvFcsFile, 0x05, 0, "", {kDecayT, kFidaT}, 0},
      {"evt_tcspc_reference", kEvtNormal, 0x61, kConvFcsFile, 0x01, 0, "", {kDecayT}, 0},
      {"image_evt_normal", kEvtNormal, 0x21, kConvImageFile, 0x20, 0, "", {kDecayT}, 0},
      {"image_evt_raw", kEvtRaw, 0x21, kConvImageFile, 0x20, 0, "", {}, 0x20},
      {"image_tpx", kTpx, 0, kConvImageFile, 0x20, 0, "", {}, 0x20},
      {"image_mcsta", kTpx, 0, kConvImageFile, 0x80, 0, "", {kMcstaT}, 0},
      {"cancel_in_image_decay", kEvtNormal, 0x21, kConvImageFile, 0xA0, 0, kDecayT, {kDecayT}, 0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    evt_mode = cs.evt_mode;
    // Set-up and feeding are done as for an FCS file in all cases; the case's own run kind is put
    // in just before the driver is called.
    create_fcs_file = kConvFcsFile;
    set_up(cs.file, cs.fcs_points);
    FCSconv.calc_flags = cs.kinds;
    FCSconv.ref_chan = 1;
    // Both means give about 5 ms: 500 x 400 x 25 ns for TPX and 500 x 120000 x 82.3 ps for EVT.
    // Much shorter data would make the FCS pass refuse to run.
    feed_run(cs.file.fifo_mode == 8 ? 120000 : 400, cs.evt_mode == 0x61);
    create_fcs_file = cs.run;
    titles.clear();
    cancel_in = cs.cancel_in;
    user_abort = 0;
    EXPECT_EQ(calc_conv_histograms(0, end_ovfl, end_mtime), cs.result);
    EXPECT_EQ(titles, cs.titles);
    // the Cancel stays set unless a later pass opened its dialog
    EXPECT_EQ(user_abort != 0, !cs.cancel_in.empty() && cs.titles.back() == cs.cancel_in);
    // The driver leaves the last pass's dialog open in `prog_hndl`. Discarding it and zeroing the
    // handle keeps it out of the next case.
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
  create_fcs_file = kConvFcsFile;
}

TEST_F(ConvDriver, TheEndOfTheDataAndTheUsedChannels) {
  set_up(kTpx);
  FCSconv.calc_flags = 0x12;  // FCS and MCS
  // Channels are fed as 3, 1, 7 to show that the used list comes out ascending, whatever the order
  // of arrival.
  feed(3, {100, 200});
  feed(1, {50, 400, 900});
  feed(7, {5000});
  // FCS on 0.1 ms of data does not run; MCS, the last pass, gives the result
  ASSERT_EQ(calc_conv_histograms(7, 1, 904), 0);
  EXPECT_EQ(FCSconv.no_of_used_chan, 3);
  EXPECT_EQ(std::vector<int>(FCSconv.used_chan, FCSconv.used_chan + 3), (std::vector<int>{1, 3, 7}));
  EXPECT_EQ(conv_photon_total, 6);
  EXPECT_EQ(FCSconv.last_chan, 7);
  EXPECT_DOUBLE_EQ(FCSconv.last_phot_time, (4096.0 + 904.0) * 25e-9);
  // The evaluated end lies 1 ms before the last photon. Here that is 0.125 ms - 1 ms = -0.875 ms,
  // a negative time, which is why FCS has nothing to evaluate.
  EXPECT_DOUBLE_EQ(FCSconv.fcs_calc_time, FCSconv.last_phot_time - 0.001);
  EXPECT_DOUBLE_EQ(FCSconv.fcs_calc_ticks, (FCSconv.fcs_calc_time - FCSconv.fcs_start_time) / 25e-9);
  EXPECT_EQ(conv_block_length, FCSconv.fcs_points * 16);
}

// The block length is the maximum over the selected kinds, not their sum: decay needs 64 x 4 = 256
// bytes, FILDA 64 x 8 = 512, and both together still 512. An image block counts its curves too, 3
// x 64 x 2 = 384.
TEST_F(ConvDriver, ResultBytesTakeTheLargestBlockOfTheKinds) {
  const struct {
    const char* name;
    uint32_t kinds;
    int32_t bytes;
  } cases[] = {{"decay", 0x01, 64 * 4}, {"filda", 0x08, 64 * 8}, {"decay_and_filda", 0x09, 64 * 8},
               {"image", 0x20, 3 * 64 * 2}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    set_up(kTpx);
    max_curve = 3;
    FCSconv.calc_flags = cs.kinds;
    (void)calc_conv_histograms(0, 0, 0);
    EXPECT_EQ(conv_block_length, cs.bytes);
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
}

TEST_F(ConvDriver, RawEvtStartOffsetGoesOnceIntoEachChannelsFirstDistance) {
  set_conv_list_budget(20 * 100);  // 100 entries a channel in memory: channel 0 spills
  set_up(kEvtRaw);
  conv_tdc_corr = {40, 90};
  FCSconv.calc_flags = 0x10;
  feed(0, stream(1000, 50, 1000));
  feed(12, {2000, 2100});
  // A base above zero proves that the first entry has left memory, so the offset for channel 0
  // must be written into the file, while channel 12 with two photons tests the list in memory.
  ASSERT_GT(FCSconv.chan[0].list_base, 0u);
  const uint64_t d0 = first_distance(0), d12 = first_distance(12);
  // The second call must find the offset already applied; adding it again would give `d0 + 40` and
  // `d12 + 90`.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    (void)calc_conv_histograms(12, 0, 2100);
    // without fine resolution the offsets are halved
    EXPECT_EQ(first_distance(0), d0 + 20);
    EXPECT_EQ(first_distance(12), d12 + 45);
    DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
  set_conv_list_budget(0);
}

TEST_F(ConvDriver, AStartOffsetThatCannotBeWrittenIntoTheSpillFileEndsTheRun) {
  set_conv_list_budget(20 * 100);
  set_up(kEvtRaw);
  conv_tdc_corr = {40, 90};
  FCSconv.calc_flags = 0x10;
  feed(0, stream(1000, 50, 1000));
  ASSERT_GT(FCSconv.chan[0].list_base, 0u);
  const uint64_t d0 = first_distance(0);
  {
    // The fault is confined to this scope, so that reading the first distance afterwards works on
    // the real file again.
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite, true);
    EXPECT_EQ(calc_conv_histograms(0, 0, 0), -3);
  }
  // After the failed write the stored distance must still be the old one; a partly applied offset
  // would shift the channel's whole time axis.
  EXPECT_EQ(first_distance(0), d0);
  EXPECT_EQ(FCSconv.chan[0].new_phot, 0);
  set_conv_list_budget(0);
}

TEST_F(ConvDriver, TheDecayMaximumComesFromTheUsedChannelsRows) {
  const struct {
    const char* name;
    FileKind file;
    int32_t evt_mode;
    double top;
  } cases[] = {{"evt_raw_above_32", kEvtRaw, 0x21, 77.0}, {"evt_normal_32", kEvtNormal, 0x20, 77.0},
               {"evt_normal_above_32_no_reference", kEvtNormal, 0x21, 5.0}, {"tpx", kTpx, 0, 77.0}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    evt_mode = cs.evt_mode;
    set_up(cs.file);
    FCSconv.calc_flags = 0x01;
    FCSconv.ref_chan = -1;
    // The highest channel fed differs by file kind: 19 is the last of the 20 rows in `lcurve_buf`,
    // 15 the last routing channel of the fixture.
    const int last = cs.file.fifo_mode == 8 ? 19 : 15;
    feed(last, {100, 200});
    feed(2, {100});
    const size_t bl = size_t(block_length);
    lcurve_buf[size_t(last) * bl + 5] = 77;
    lcurve_buf[2 * bl] = 9;
    // The largest value of all sits in a row whose channel got no photons; a maximum of 1000 would
    // mean that unused rows were searched.
    lcurve_buf[4 * bl + 1] = 1000;  // a channel without photons
    // A preset that none of the rows holds. It survives in the EVT case above 32 without a
    // reference, showing that the maximum is not taken from the rows there.
    conv_hist_max_of(kConvHistDecay) = 5.0;
    (void)calc_conv_histograms(last, 0, 200);
    EXPECT_EQ(conv_hist_max_of(kConvHistDecay), cs.top);
  }
}

TEST_F(ConvDriver, SeventeenChannelsGrowTheDescriptionBuffer) {
  set_up({"tpx_48_bit", 2, 0, 25e-9});
  FCSconv.calc_flags = 0x10;
  // Channels 0, 3, 6 up to 48 are used, so the blocks must be counted by used channels and not by
  // channel number.
  for (int c = 0; c < 17; ++c) feed(c * 3, {100});
  conv_minfo_buf.assign(16 * kMeasInfoLength, 0);
  ASSERT_EQ(calc_conv_histograms(0, 0, 100), 0);
  EXPECT_EQ(FCSconv.no_of_used_chan, 17);
  EXPECT_EQ(conv_minfo_buf.size(), 17u * kMeasInfoLength);
  DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;

  // Back to 16 blocks, so that the next call has to grow the buffer again and meets the refused
  // allocation. It must return -3 and leave the old size.
  conv_minfo_buf.assign(16 * kMeasInfoLength, 0);
  {
    qd_test::FailNthAlloc refuse(0, "conv_minfo_buf");
    EXPECT_EQ(calc_conv_histograms(0, 0, 100), -3);
  }
  EXPECT_EQ(conv_minfo_buf.size(), 16u * kMeasInfoLength);
}

TEST_F(ConvDriver, ClearingMarksTouchesOnlyTheUsedChannels) {
  constexpr int kR = 8;
  max_fifo_rchan = kR;
  // Gives 128, and half of it, 64, is one 8 x 8 matrix of channel pairs. The FCS marks below
  // therefore hold 256 entries, four such matrices.
  fcs_mod_offs = 2 * kR * kR;
  act_mod = 1;
  std::vector<int16_t> fida(kR, 1), filda(kR, 1), mt(kR, 1), tcspc(kR, 1), msc(kR, 1), other(kR, 1);
  std::vector<int16_t> fcs(size_t(2 * fcs_mod_offs), 1);
  used_fida[1] = fida.data();
  used_filda[1] = filda.data();
  used_mt[1] = mt.data();
  used_tcspc[1] = tcspc.data();
  used_msc[1] = msc.data();
  used_fcs[1] = fcs.data();
  // Marks of module 0, while `act_mod` is 1: they must stay set.
  used_fida[0] = other.data();
  FCSconv.used_chan[0] = 2;
  FCSconv.used_chan[1] = 5;
  FCSconv.used_chan[2] = 9;  // beyond the routing channels
  FCSconv.no_of_used_chan = 3;

  FCSconv.calc_flags = 0;
  clear_conv_used_marks();
  EXPECT_TRUE(std::all_of(fcs.begin(), fcs.end(), [](int16_t v) { return v == 1; }));

  // FIDA alone is selected, yet the marks of all kinds are expected to be cleared for the used
  // channels; with no kind selected, nothing was touched.
  FCSconv.calc_flags = 0x04;
  clear_conv_used_marks();
  const std::vector<int16_t> cleared{1, 1, 0, 1, 1, 0, 1, 1};
  for (const auto* m : {&fida, &filda, &mt, &tcspc, &msc}) EXPECT_EQ(*m, cleared);
  EXPECT_EQ(other, std::vector<int16_t>(kR, 1));
  for (size_t i = 0; i < fcs.size(); ++i) {
    // Finds the matrix row of an entry. For i = 150, 150 % 64 = 22 and 22 / 8 = 2, so it belongs
    // to used channel 2 and must be 0.
    const size_t in_block = i % size_t(fcs_mod_offs / 2);
    const size_t row = in_block / kR;
    const bool used_row = i < size_t(2 * fcs_mod_offs) && (row == 2 || row == 5);
    EXPECT_EQ(fcs[i], used_row ? 0 : 1) << i;
  }
  // The globals point into vectors local to this test, so they are reset before those vectors are
  // destroyed.
  for (auto* p : {&used_fida, &used_filda, &used_mt, &used_tcspc, &used_msc, &used_fcs}) p->fill(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Description blocks, read back at their byte offsets

// Fields of a description block.
struct Block {
  // Not owned: it points into `conv_minfo_buf`, and reassigning or growing that buffer leaves it
  // dangling.
  const uint8_t* p;
  // Fields sit at odd offsets too, such as 117 or 195, so values are assembled from little-endian
  // bytes instead of being read through a cast pointer.
  uint16_t u16(int at) const { return qd::load_le16(p + at); }
  int16_t i16(int at) const { return static_cast<int16_t>(u16(at)); }
  uint32_t u32(int at) const { return qd::load_le32(p + at); }
  float f32(int at) const { return qd::load_le_f32(p + at); }
  // Stops at the first zero byte or at the field width, so a field without a terminator is not
  // read past its end.
  std::string text(int at, int width) const {
    return std::string(reinterpret_cast<const char*>(p + at), strnlen(reinterpret_cast<const char*>(p + at), width));
  }
};
Block block(int k) { return Block{conv_minfo_buf.data() + size_t(k) * kMeasInfoLength}; }

class ConvBlocks : public ConvDriver {
 protected:
  ConvBlocks() {
    // the template: a description whose stop info and other bytes are set
    for (size_t i = 0; i < kMeasInfoLength; ++i) tmpl_.bytes[i] = static_cast<uint8_t>(0xA0 + i % 7);
    cur_meas_info = &tmpl_;
    conv_meas_mode = 10;
    file_module_type = 112;
    // The three times are powers of two and exact as floats, so they can be compared without
    // tolerance; being different, they also reveal swapped fields.
    AppAttr.conv_fida_time = 0.5f;
    AppAttr.conv_filda_time = 0.25f;
    AppAttr.conv_mcs_time = 0.125f;
  }
  // `tmpl_` is a member, so the global pointer to it must be dropped before the fixture is
  // destroyed.
  ~ConvBlocks() override { cur_meas_info = nullptr; }

  // The counters a channel's passes left, set by the test on a channel of one photon (which
  // every calculator refuses, so they stay as set).
  struct Counters {
    uint32_t fcs, fida, filda, mcs, decay, ta, markers;
  };
  static void set_counters(int c, const Counters& n) {
    chan_list_rec& r = FCSconv.chan[c];
    r.fcs_phot_cnt = n.fcs;
    r.fida_phot_cnt = n.fida;
    r.filda_phot_cnt = n.filda;
    r.mcs_phot_cnt = n.mcs;
    r.decay_phot_cnt = n.decay;
    r.mcsta_phot_cnt = n.ta;
    r.marker_cnt = n.markers;
  }
  meas_info_block tmpl_{};
};

TEST_F(ConvBlocks, ATpxHistogramRunsBlocksHoldEveryField) {
  set_up(kTpx);
  FCSconv.calc_flags = 0x5D;  // decay, FIDA, FILDA, MCS, MCS-TA
  FCSconv.gap_cnt.store(3);
  FCSconv.mcsta_points = 1024;
  // Wider than 32 bits on purpose: the field at 367 takes the low half, 5.
  FCSconv.mcsta_period = 0x100000005ull;
  HSTpar[kHstMcsta].mode = 0x0E;
  feed(3, {100});
  feed(6, {300});
  set_counters(3, {0, 0, 0, 0, 0, 0, 0});
  set_counters(6, {0, 0, 0, 0, 0, 0, 0});
  FCSconv.chan[3].fida_used = 120;
  FCSconv.chan[3].fida_phot_cnt = 1;
  FCSconv.chan[3].mcs_bins = 7000;
  FCSconv.chan[3].mcs_phot_cnt = 1;
  FCSconv.chan[3].cross_phot_cnt = 44;
  FCSconv.chan[3].marker_cnt = 55;
  ASSERT_EQ(calc_conv_histograms(6, 0, 300), 0);
  ASSERT_EQ(conv_minfo_count, 2);
  char name[24] = {};
  ASSERT_EQ(get_module_name(112, name), 1);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const Block b = block(k);
    const int c = k == 0 ? 3 : 6;
    EXPECT_EQ(b.i16(36), 10);
    // The name field is 16 bytes with its terminator, so a longer module name is expected cut to
    // 15 characters.
    EXPECT_EQ(b.text(117, 16), std::string(name).substr(0, 15));
    EXPECT_EQ(b.i16(195), 112);
    EXPECT_EQ(b.i16(211), 0);
    EXPECT_EQ(b.i16(213), 0);
    EXPECT_FLOAT_EQ(b.f32(215), float(FCSconv.fcs_calc_time));
    EXPECT_EQ(b.u32(227), 1u);
    EXPECT_EQ(b.i16(271), c);
    EXPECT_EQ(b.u32(275), 250u);
    EXPECT_FLOAT_EQ(b.f32(279), 1.0f);
    EXPECT_EQ(b.i16(287), FCSconv.fcs_points);
    EXPECT_EQ(b.i16(295), 3);
    EXPECT_EQ(b.i16(297), 0);
    EXPECT_EQ(b.i16(299), c);
    EXPECT_EQ(b.i16(301), 0);
    EXPECT_EQ(b.i16(303), 0);
    EXPECT_EQ(b.f32(335), 0.5f);
    EXPECT_EQ(b.f32(339), 0.25f);
    EXPECT_EQ(b.f32(351), 0.125f);
    EXPECT_EQ(b.u32(347), 64u);
    EXPECT_EQ(b.i16(363), 1024);
    EXPECT_EQ(b.i16(365), 6);
    EXPECT_EQ(b.u32(367), 5u);
    // the template's other bytes are kept
    EXPECT_EQ(b.p[400], tmpl_.bytes[400]);
    EXPECT_EQ(b.p[140], tmpl_.bytes[140]);
  }
  const Block a = block(0);
  EXPECT_EQ(a.u32(343), 120u);
  EXPECT_EQ(a.u32(355), 7000u);
  EXPECT_EQ(a.u32(359), 44u);
  EXPECT_EQ(a.u32(371), 55u);
  // channel 3: FIDA and MCS photons; its MCS-TA has no photons
  EXPECT_EQ(a.u16(273), 0x15);
  EXPECT_EQ(a.u32(283), 1u);
  // channel 6: only its decay photon
  EXPECT_EQ(block(1).u16(273), 0x01);
  EXPECT_EQ(block(1).u32(283), 1u);
  // the largest block: the decay curve, FIDA's 120 points, MCS's 7000 bins
  EXPECT_EQ(conv_block_length, 7000 * 4);
}

TEST_F(ConvBlocks, PhotonFieldAndFlagsFollowTheCounters) {
  const struct {
    const char* name;
    FileKind file;
    int32_t evt_mode;
    uint32_t kinds;
    Counters n;
    // The selected kinds less those without photons. In "fida_fills", 0x1F loses the FCS bit 0x02
    // and becomes 0x1D; MCS-TA also needs markers to keep 0x40.
    uint16_t flags;
    // The first non-zero count wins: decay for normal EVT above 32, then FCS, FIDA, FILDA, and
    // last the channel's own photon count, 1 here. MCS photons are not used. Once decay has filled
    // the field, the FCS bit stays even with no FCS photons, so 0x13 becomes 0x03.
    uint32_t photons;
    bool last_photon_time;  // the end time is the run's last photon, else the evaluated end
  } cases[] = {
      {"fcs_first", kTpx, 0, 0xDF & ~0x80, {1, 3, 2, 4, 0, 0, 0}, 0x1F, 1, true},
      {"without_fida_photons", kTpx, 0, 0x1F, {1, 0, 2, 4, 0, 0, 0}, 0x1B, 1, true},
      {"fida_fills", kTpx, 0, 0x1F, {0, 3, 2, 4, 0, 0, 0}, 0x1D, 3, false},
      {"filda_fills", kTpx, 0, 0x1F, {0, 0, 2, 4, 0, 0, 0}, 0x19, 2, false},
      {"decay_fills", kTpx, 0, 0x1F, {0, 0, 0, 4, 0, 0, 0}, 0x11, 1, true},
      {"mcs_without_photons", kTpx, 0, 0x1F, {0, 0, 0, 0, 0, 0, 0}, 0x01, 1, true},
      {"mcsta_with_markers", kTpx, 0, 0x41, {0, 0, 0, 0, 0, 6, 2}, 0x41, 1, true},
      {"mcsta_without_markers", kTpx, 0, 0x41, {0, 0, 0, 0, 0, 6, 0}, 0x01, 1, true},
      // the decay photons fill the field before the FCS bit is looked at
      {"evt_decay_photons_fill", kEvtNormal, 0x21, 0x13, {0, 0, 0, 0, 9, 0, 0}, 0x03, 9, false},
      {"evt_without_decay_photons", kEvtNormal, 0x21, 0x03, {0, 0, 0, 0, 0, 0, 0}, 0x00, 1, true},
      {"evt_32_ignores_decay_photons", kEvtNormal, 0x20, 0x03, {0, 0, 0, 0, 9, 0, 0}, 0x01, 1, true},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    evt_mode = cs.evt_mode;
    set_up(cs.file);
    FCSconv.calc_flags = cs.kinds;
    FCSconv.ref_chan = -1;
    feed(2, {300});
    // Set after feeding and before the driver call, which builds the flags and the photon field
    // from these counters.
    set_counters(2, cs.n);
    (void)calc_conv_histograms(2, 0, 300);  // FCS on too short data gives -1: the blocks come all the same
    ASSERT_EQ(conv_minfo_count, 1);
    const Block b = block(0);
    EXPECT_EQ(b.u16(273), cs.flags);
    EXPECT_EQ(b.u32(283), cs.photons);
    EXPECT_FLOAT_EQ(b.f32(291), float(cs.last_photon_time ? FCSconv.last_phot_time : FCSconv.fcs_calc_time));
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
  }
}

TEST_F(ConvBlocks, AnEvtImageRunWritesNoBlockForTheScanClockOrReference) {
  const struct {
    const char* name;
    int32_t mode;  // conv_meas_mode
    // Channels 0, 2 and 11 all have photons. Mode 64 leaves out the scan clock 11, mode 13 the
    // reference 2, and the remaining blocks close up without a gap.
    std::vector<int> blocks;
  } cases[] = {{"scan_clock", 64, {0, 2}}, {"reference", 13, {0, 11}}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    evt_mode = 0x21;
    set_up(kEvtNormal);
    FCSconv.ref_chan = 2;
    FCSconv.calc_flags = 0x20;
    ASSERT_EQ(FCSconv.clk_chan, 11);
    for (int c : {0, 2, 11}) feed(c, {100, 200});
    // The three slopes differ because their order changes in the block: the second one comes
    // first, giving 5, 4, 6 at 139, 141 and 143.
    img_clk_slope[0][0] = 4;
    img_clk_slope[0][1] = 5;
    img_clk_slope[0][2] = 6;
    FCSconv.img_frame_cnt = 7;
    FCSconv.img_line_cnt = 8;
    FCSconv.img_pixel_cnt = 9;
    FCSconv.chan[0].marker_cnt = 21;
    create_fcs_file = kConvImageFile;
    conv_meas_mode = cs.mode;
    // The fill pattern exposes a write past the second block.
    conv_minfo_buf.assign(16 * kMeasInfoLength, 0xEE);
    (void)calc_conv_histograms(11, 0, 200);
    ASSERT_EQ(conv_minfo_count, 2);
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(block(int(k)).i16(271), cs.blocks[k]) << k;
    const Block b = block(0);
    EXPECT_EQ(b.i16(139), 5);
    EXPECT_EQ(b.i16(141), 4);
    EXPECT_EQ(b.i16(143), 6);
    // An image run reuses offsets of the histogram run: 343 holds frames instead of the FIDA
    // points used, 355 pixels instead of MCS bins, 359 markers instead of cross photons.
    EXPECT_EQ(b.u32(343), 7u);
    EXPECT_EQ(b.u32(347), 8u);
    EXPECT_EQ(b.u32(355), 9u);
    EXPECT_EQ(b.u32(359), 21u);
    // the third block is left as it was
    EXPECT_EQ(block(2).p[0], 0xEE);
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
    create_fcs_file = kConvFcsFile;
  }
}

}  // namespace
}  // namespace tpxm_test
