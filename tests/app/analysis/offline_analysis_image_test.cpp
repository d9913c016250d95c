// The off-line analysis of image runs: MCS-TA images of TPX image runs built from the lists
// as a live analysis of the same records builds them, EVT image decays through the graph
// windows, the image-mode description records at their byte offsets, and a Cancel in the
// second of two modules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/mcsta_histograms.h"
#include "app/display/graph_windows.h"
#include "app/display/window_intervals.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "tests/app/analysis/image_scan_fixture.h"
#include "tests/app/analysis/offline_analysis_fixture.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace decode_test {
namespace {

// Reads a description record's fields by byte offset.
struct Fields {
  const meas_info_block* d;
  uint16_t u16(int off) const { return uint16_t(d->bytes[off] | d->bytes[off + 1] << 8); }
  int32_t i32(int off) const {
    int32_t v;
    std::memcpy(&v, d->bytes + off, 4);
    return v;
  }
  float f32(int off) const {
    float v;
    std::memcpy(&v, d->bytes + off, 4);
    return v;
  }
};

// The fields every image-mode description of channel k of module 0 carries.
void expect_image_description(const Fields& d, int k) {
  EXPECT_EQ(d.u16(271), k);
  EXPECT_EQ(d.u16(273), 0x20);
  EXPECT_FLOAT_EQ(d.f32(291), float(FCSmod[0].last_phot_time));
  EXPECT_EQ(d.u16(295), uint16_t(FCSmod[0].gap_cnt.load()));
  EXPECT_EQ(d.u16(299), k);
  EXPECT_EQ(d.u16(301), 0);
  EXPECT_EQ(d.u16(303), 0);
}

// A channel's list as it stands: distances, position words, micro times.
struct ListCopy {
  std::vector<uint64_t> dist;
  std::vector<uint32_t> pos;
  std::vector<uint16_t> adc;
  bool operator==(const ListCopy&) const = default;
};
ListCopy copy_list(const chan_list_rec& r, int words) {
  ListCopy c{list_distances(r, words), {}, list_adcs(r)};
  if (words == 2)
    for (uint32_t k = 0; k < r.list_cnt; ++k) c.pos.push_back(r.diff_list[2 * k + 1]);
  return c;
}

// The graph windows of the tests: the main graph shows routing window 1 (channels 0..1), W3
// window 2 (channel 2), W8 window 3 (channel 3); W2 is closed over window 4 (channel 4).
class ImageRunTest : public OfflineTest {
 public:
  ImageRunTest() {
    for (auto& s : shown) s.xwin = 0;
    shown[0].xwin = 1;
    shown[1].xwin = 4;
    shown[2].xwin = 2;
    shown[3].xwin = 3;
  }
  ~ImageRunTest() override {
    for (auto* t : {&used_msc_img, &used_tcspc, &used_msc}) t->fill(nullptr);
    max_imgx = max_imgy = 0;
    max_curve = 0;
  }

  void windows() {
    wind[0].win[0] = {0, 1};
    wind[0].win[1] = {2, 2};
    wind[0].win[2] = {3, 3};
    wind[0].win[3] = {4, 4};
    grdata[size_t(kMainGraph)].style3d = &shown[0];
    const int records[] = {kFirstGraphWindow, kFirstGraphWindow + 1, kLastGraphWindow};
    for (int i = 0; i < 3; ++i) {
      graph_window& w = grdata[size_t(records[i])];
      w.style3d = &shown[size_t(i + 1)];
      w.open = i == 0 ? 0 : 1;
    }
    used_msc_img[0] = marks[0].data();
    used_tcspc[0] = marks[1].data();
    used_msc[0] = marks[2].data();
  }

  // The program's parameters with SP_SPE_FN naming the EVT image files image*.tpx in dir.
  void name_image_file() {
    tpxm_test::create_program_parameter_sets();
    parameter_value v{};
    std::snprintf(v.s, sizeof v.s, "%s/image.wfx", dir.path().c_str());
    EXPECT_EQ(set_parameter(syst_params, SP_SPE_FN, v), 0);
  }

  // The MCS-TA settings of slot 0: line markers are the triggers.
  static void mcsta_settings() {
    fcs_module_state& s = FCSmod[0];
    s.mcsta_ref_bit = 2;
    s.mcsta_ref_chan = kRchan + 1;
    s.mcsta_points = 8;
    s.mcsta_period = kLineTicks / 8;
    s.mcsta_ticks = kLineTicks;
    s.mimg_size = 0;
    max_imgx = kImgX;
    max_imgy = kImgY;
  }

  std::array<style3d_par, 4> shown{};
  std::array<std::array<int16_t, kRchan + 4>, 3> marks{};  // MCS image, TCSPC, multiscaler
};

// A TPX image run with the MCS-TA images on: the lists and the line markers equal a live
// analysis of the same records, the images equal those the live lists give, the windows'
// channels are marked, and the description records carry the image-mode fields. With the
// MCS-TA images off the off-line step lists no markers; without a trigger photon no
// description is written.
TEST_F(ImageRunTest, McstaImagesOfATpxImageRun) {
  struct Case {
    const char* name;
    bool mcs_images;
    bool triggers;  // the scan's line markers reach the trigger channel
  };
  const Case kCases[] = {{"mcs_images", true, true},
                         {"no_mcs_images", false, true},
                         {"no_trigger_photons", true, false}};
  const Format f{"32bit_type4", 4};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(11);
    const Scan scan = make_scan(false, false, rng);
    const std::string bytes = f.encode(scan.events);
    const int trig = c.triggers ? kRchan + 1 : kRchan + 2;

    // The live analysis of the records, and the images its lists give.
    mcsta_reset();
    free_used();
    fresh_slot();
    start();
    use(f);
    image_settings(false);
    mcsta_settings();
    FCSmod[0].mcsta_ref_chan = trig;
    windows();
    ctx.image_kind = c.mcs_images ? 2 : 1;
    ASSERT_EQ(live_all(f, bytes, 256, 100), RecordStep::next);
    const int words = c.mcs_images ? 2 : 1;
    std::map<int, ListCopy> live;
    for (int k = 0; k < kRchan + 4; ++k)
      live[k] = copy_list(FCSmod[0].chan[k], k < kRchan ? words : 1);
    std::map<int, std::vector<uint16_t>> live_images;
    if (c.mcs_images && c.triggers) {
      fcs_module_state& s = FCSmod[0];
      s.no_of_used_chan = 0;
      for (int k = 0; k < kRchan; ++k)
        if (s.chan[k].photon_cnt != 0) s.used_chan[s.no_of_used_chan++] = k;
      for (int j = 0; j < s.no_of_used_chan; ++j) {
        const int k = s.used_chan[j];
        if (k > 3) continue;
        ASSERT_EQ(calculate_mcsta_img(&s, 0, j, 0, 0), 0) << k;
        live_images[k] = mcs_img_buffer[0][size_t(k)];
      }
      mcsta_reset();
    }
    ASSERT_FALSE(live[1].dist.empty());
    EXPECT_EQ(live[kRchan + 1].dist.empty(), !c.mcs_images);

    // The same records from a photon file.
    write_run(f, scan.events, 1);
    image_settings(false);
    mcsta_settings();
    FCSmod[0].mcsta_ref_chan = trig;
    windows();
    MIMGpar.mcs_image_on = c.mcs_images ? 1 : 0;
    max_curve = 7;
    marks = {};
    responder.answer(1);
    ASSERT_EQ(prepare_diff_adc_lists(), 0);
    const fcs_module_state& s = FCSmod[0];
    for (int k = 0; k < kRchan + 4; ++k) {
      SCOPED_TRACE("channel " + std::to_string(k));
      EXPECT_EQ(copy_list(s.chan[k], k < kRchan ? words : 1), live[k]);
    }
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE("image of channel " + std::to_string(k));
      const bool built = c.mcs_images && c.triggers;
      const auto& set = mcs_img_buffer[0];
      const std::vector<uint16_t> none;
      EXPECT_EQ(size_t(k) < set.size() ? set[size_t(k)] : none,
                built ? live_images[k] : none);
      if (built) {
        size_t counts = 0;
        for (uint16_t v : live_images[k]) counts += v;
        EXPECT_GT(counts, 0u);
      }
      const uint32_t want_marks = !built ? 0 : k == 2 ? (2 << 8 | 8) : k == 3 ? (7 << 8 | 8) : 8;
      EXPECT_EQ(s.chan[k].calc_marks, want_marks);
      EXPECT_EQ(marks[0][size_t(k)], built ? -1 : 0);
    }

    if (!c.triggers) {
      EXPECT_EQ(no_of_fcs_info_blocks[0], 0);
      EXPECT_TRUE(m_fcs_meas_info[0].empty() || m_fcs_meas_info[0][0] == nullptr);
      EXPECT_EQ(calc_hst.load(), 0);
      EXPECT_EQ(fhndl, 0);
      continue;
    }
    ASSERT_EQ(no_of_fcs_info_blocks[0], s.no_of_used_chan);
    EXPECT_EQ(calc_hst.load(), 1);
    for (int j = 0; j < s.no_of_used_chan; ++j) {
      const int k = s.used_chan[j];
      SCOPED_TRACE("description of channel " + std::to_string(k));
      ASSERT_NE(m_fcs_meas_info[0][size_t(j)], nullptr);
      const Fields d{m_fcs_meas_info[0][size_t(j)].get()};
      expect_image_description(d, k);
      EXPECT_EQ(d.i32(283), int32_t(s.chan[k].photon_cnt));
      EXPECT_EQ(d.i32(343), 0);  // the scan counts are EVT image fields
      const MinfoRecord& b = m_fcs_minfo[0][size_t(j)];
      EXPECT_EQ(uint16_t(b.kind), 0x2008);
      EXPECT_EQ(b.state, 5);
      EXPECT_EQ(b.not_saved, 1);
      EXPECT_EQ(b.first_block, (k << 8) + k);
      EXPECT_EQ(b.no_of_blocks, 7);
    }
  }
}

// EVT image runs: every used channel but the reference channel gets its decay from the first
// graph window in use whose routing window holds it (main graph, then W2..W8), marked with the
// window and the kind; the reference channel gets no description. TCSPC with evt_mode 0x40,
// else the multiscaler decay.
TEST_F(ImageRunTest, EvtImageDecaysThroughTheGraphWindows) {
  struct Case {
    const char* name;
    int16_t mode;
    int kind;
  };
  const Case kCases[] = {{"tcspc", 0x40, 1}, {"multiscaler", 0x80, 2}};
  const Format f{"evt_normal", 8};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    const Scan scan = make_scan(true, false, rng, 5);
    write_run(f, {}, 1);
    image_settings(false);
    windows();
    marks = {};
    name_image_file();
    parameter_value v{};
    v.f = 2e-6f;
    ASSERT_EQ(set_parameter(syst_params, SP_TAC_R, v), 0);
    {
      std::ofstream(dir.path() + "/image.tpx", std::ios::binary)
          << header_of(f) << f.encode(scan.events);
    }
    stored_evt_bytes[0] = 1;
    no_diff_lists_files = 0;  // the calculators read the lists after the run
    evt_mode = c.mode;
    fcs_module_state& s = FCSmod[0];
    s.time_unit = 1e-9;
    s.tcspc_ref_chan = s.msc_ref_chan = 0;
    responder.answer(1);
    ASSERT_EQ(prepare_diff_adc_lists(), 0);
    ASSERT_EQ(s.no_of_used_chan, 5);
    const auto& table = c.kind == 1 ? marks[1] : marks[2];
    const auto& other = c.kind == 1 ? marks[2] : marks[1];
    const uint32_t window_of[] = {0, 0, 2, 7, 0};
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE("channel " + std::to_string(k));
      const bool decay = k >= 1 && k <= 3;
      EXPECT_EQ(s.chan[k].calc_marks,
                decay ? window_of[k] << 8 | uint32_t(c.kind) << 3 : 0u);
      EXPECT_EQ(table[size_t(k)], decay ? -1 : 0);
      EXPECT_EQ(other[size_t(k)], 0);
      if (decay) {
        EXPECT_GT(s.chan[k].decay_pos, 0u);
      }
    }
    EXPECT_EQ(s.chan[0].low_water, 0u);
    // The reference channel (index 0) has no description and is not counted.
    EXPECT_EQ(no_of_fcs_info_blocks[0], 4);
    ASSERT_EQ(m_fcs_meas_info[0].size(), 5u);
    EXPECT_EQ(m_fcs_meas_info[0][0], nullptr);
    for (int j = 1; j < 5; ++j) {
      const int k = s.used_chan[j];
      SCOPED_TRACE("description of channel " + std::to_string(k));
      ASSERT_NE(m_fcs_meas_info[0][size_t(j)], nullptr);
      const Fields d{m_fcs_meas_info[0][size_t(j)].get()};
      expect_image_description(d, k);
      EXPECT_EQ(d.i32(283), int32_t(s.chan[k].decay_pos));
      EXPECT_EQ(d.i32(359), int32_t(s.chan[k].decay_pos2));
      EXPECT_EQ(d.i32(343), s.img_frame_cnt);
      EXPECT_EQ(d.i32(347), s.img_line_cnt);
      EXPECT_EQ(d.i32(355), s.img_pixel_cnt);
    }
    EXPECT_EQ(s.img_frame_cnt, kFrames);
    EXPECT_EQ(s.img_line_cnt, kLines - 1);
    parameter_tables_reset();
  }
}

// Two EVT modules whose raw runs were converted into image files: a Cancel in the second keeps
// the first module's descriptions and calc_hst, and both image switches are undone.
TEST_F(ImageRunTest, CancelInTheSecondModuleKeepsTheFirst) {
  const Format f{"evt_normal", 8};
  std::mt19937 rng(3);
  const Scan scan = make_scan(true, false, rng);
  write_run(f, {}, 1);
  image_settings(false);
  prepare_extra(1, 8);
  name_image_file();
  for (const char* name : {"/image_1.tpx", "/image_2.tpx"})
    std::ofstream(dir.path() + name, std::ios::binary) << header_of(f) << f.encode(scan.events);
  mod_active[1] = 1;
  no_of_active_tpx = 2;
  stored_evt_bytes[0] = stored_evt_bytes[1] = 1;
  evt_dither_active = 0;
  evt_mode = 0x40;
  ov_base = kFineDiv << 6;
  for (int m = 0; m < 2; ++m) {
    fcs_module_state& s = FCSmod[size_t(m)];
    s.evt_tdc_pair = 1;
    s.mt_clock = 8;
    s.ovfl_period = 0.0008192;
    s.tcspc_ref_chan = 0;
  }
  responder.answer(1);
  bool pressed = false;
  const int watch = plat::ui::add_observer([&](const plat::ui::Change& ch) {
    const int d = prog_hndl.load();
    if (pressed || d <= 0 || ch.panel != d) return;
    if (std::string(mstream.name).find("_2.tpx") == std::string::npos) return;
    pressed = true;
    (void)plat::ui::operate_commit(d, plat::ui::panel_ctrls(d).at(1));
  });
  EXPECT_EQ(prepare_diff_adc_lists(), 0);
  plat::ui::remove_observer(watch);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(calc_hst.load(), 1);
  EXPECT_GT(FCSmod[0].no_of_used_chan, 1);
  EXPECT_EQ(no_of_fcs_info_blocks[0], FCSmod[0].no_of_used_chan - 1);
  EXPECT_NE(m_fcs_meas_info[0][1], nullptr);
  EXPECT_EQ(no_of_fcs_info_blocks[1], 0);
  EXPECT_TRUE(m_fcs_meas_info[1].empty());
  EXPECT_EQ(FCSmod[1].no_of_used_chan, 0);
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    const fcs_module_state& s = FCSmod[size_t(m)];
    EXPECT_EQ(s.evt_tdc_pair, 1);
    EXPECT_EQ(s.mt_clock, 8u);
    EXPECT_DOUBLE_EQ(s.ovfl_period, 0.0008192);
  }
  EXPECT_EQ(ov_base, kFineDiv << 6);
  EXPECT_EQ(fhndl, 0);
  EXPECT_EQ(prog_hndl.load(), 0);
}

}  // namespace
}  // namespace decode_test
