// The marker step of the 12-bit FIFO conversion: frame, line and pixel markers move the image
// position of the conversion record, trigger markers go to the marker channels, and a marker
// entry that cannot be stored is lost, counted and reported once while the run goes on.
#include "app/conversion/conv_markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/support/conversion_lists.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

constexpr int kRchan = 16;
constexpr int kGap = -1;  // in a marker sequence: a GAP record

phot_stamp at(uint64_t ovfl, uint32_t mtime) {
  phot_stamp s{};
  s.ovfl_cnt = ovfl;
  s.mtime = mtime;
  return s;
}
// Marker k of a sequence comes at macro time 10 (k + 1).
phot_stamp marker_time(size_t k) { return at(0, uint32_t(10 * (k + 1))); }

class ConvMarkers : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;

 protected:
  ConvMarkers() {
    tpxm_test::create_program_parameter_sets();
    pdata_dir = dir.path() + "/";
    max_fifo_rchan = kRchan;
    act_mod = 0;
    file_fifo_mode = 4;
    mt_resolution = 25e-9;
    conv_ov_base = 4096;
    img_x = img_y = 4;
    HSTpar[kHstFcs].time_par = 10.0f;
    put_i(SP_ADC_RE, 256);
    EXPECT_EQ(init_FCSconv(1), 0);
    plat::ui::set_responder(&responder);
  }
  ~ConvMarkers() override {
    plat::ui::set_responder(nullptr);
    set_list_block(0);
  }
  static void put_i(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, tpxm_test::value_of(v)), 0);
  }
  static std::vector<uint64_t> distances(int c) { return tpxm_test::conv_distances(c); }
  // The trigger entries of the four marker channels as (bit number, index of the marker in the
  // sequence), in the order of the sequence.
  static std::vector<std::pair<int, int>> triggers() {
    std::vector<std::pair<int, int>> out;
    for (int b = 0; b < 4; ++b) {
      uint64_t t = 0;
      for (uint64_t d : distances(kRchan + b)) {
        t += d;
        out.emplace_back(b, int(t / 10) - 1);
      }
    }
    std::sort(out.begin(), out.end(), [](auto x, auto y) { return std::pair(x.second, x.first) < std::pair(y.second, y.first); });
    return out;
  }
  qd_test::TempDir dir;
  plat::ui::ScriptedResponder responder;
};

TEST_F(ConvMarkers, MarkerSequencesMoveTheImagePositionAndAppendTheTriggers) {
  const struct {
    const char* name;
    int mode;  // create_fcs_file
    uint16_t flags;
    int32_t border_up, border_left;  // in line and pixel markers
    int16_t line_div, pix_div;
    int32_t trig;  // the MCS-TA trigger marker bit
    int width;     // conv_list_width
    int32_t mcsta_on;
    std::vector<int> markers;  // marker bits of each record, kGap a GAP record
    int16_t state, active;
    int32_t line_y, pixel_x;
    int line_start;  // marker whose time starts the line, -1 none
    std::vector<std::pair<int, int>> trig_entries;
  } cases[] = {
      {"markers_before_the_first_frame", 2, 3, 0, 0, 1, 1, 1, 2, 0, {2, 1, 1}, 0, 0, 0, 0, -1, {}},
      {"frame_marker_opens_line_0_when_lines_come_from_time", 2, 0, 0, 0, 1, 1, 1, 1, 0, {1, 4}, 6, 1, 0, 0, 1, {}},
      {"frame_waits_for_a_line_marker", 2, 2, 0, 0, 1, 1, 1, 1, 0, {4}, 4, 0, 0, 0, -1, {}},
      {"first_line_marker_opens_line_0", 2, 2, 0, 0, 1, 1, 1, 1, 0, {4, 2}, 6, 1, 0, 0, 1, {}},
      {"frame_and_line_marker_in_one_record", 2, 2, 0, 0, 1, 1, 1, 1, 0, {6}, 6, 1, 0, 0, 0, {}},
      {"line_divider_2_triggers_once_per_image_line", 2, 2, 0, 0, 2, 1, 2, 2, 0, {4, 2, 2, 2, 2, 2}, 6, 1, 2, 0, 5,
       {{1, 1}, {1, 2}, {1, 3}, {1, 5}}},
      {"a_line_opened_by_the_frame_marker_is_triggered", 2, 0, 0, 0, 1, 1, 2, 2, 0, {4}, 6, 1, 0, 0, 0, {{2, 0}}},
      {"pixel_clock_left_border_0_line_start_is_pixel_0", 2, 3, 0, 0, 1, 1, 1, 2, 0, {4, 2, 1, 1}, 7, 1, 0, 2, -1,
       {{0, 1}, {0, 2}, {0, 3}}},
      {"left_border_3_stays_outside_for_two_pixels", 2, 3, 0, 3, 1, 1, 1, 2, 0, {4, 2, 1, 1}, 6, 0, 0, 0, -1, {}},
      {"left_border_3_third_pixel_marker_is_pixel_0", 2, 3, 0, 3, 1, 1, 1, 2, 0, {4, 2, 1, 1, 1}, 7, 1, 0, 0, -1,
       {{0, 4}}},
      {"pixel_divider_2_triggers_once_per_image_pixel", 2, 3, 0, 0, 1, 2, 1, 2, 0, {4, 2, 1, 1, 1}, 7, 1, 0, 1, -1,
       {{0, 1}, {0, 3}}},
      {"upper_border_2_second_line_outside", 2, 2, 2, 0, 1, 1, 1, 1, 0, {4, 2, 2}, 6, 0, 0, 0, 2, {}},
      {"upper_border_2_third_line_marker_is_line_0", 2, 2, 2, 0, 1, 1, 1, 1, 0, {4, 2, 2, 2}, 6, 1, 0, 0, 3, {}},
      {"line_at_img_y_is_outside", 2, 2, 0, 0, 1, 1, 1, 1, 0, {4, 2, 2, 2, 2, 2}, 6, 0, 4, 0, 5, {}},
      {"pixels_below_the_image_stay_outside", 2, 3, 0, 0, 1, 1, 1, 1, 0, {4, 2, 2, 2, 2, 2, 1}, 6, 0, 4, 0, -1, {}},
      {"last_pixel_inside", 2, 3, 0, 0, 1, 1, 1, 1, 0, {4, 2, 1, 1, 1}, 6, 1, 0, 3, -1, {}},
      {"pixel_at_img_x_is_outside", 2, 3, 0, 0, 1, 1, 1, 1, 0, {4, 2, 1, 1, 1, 1}, 6, 0, 0, 4, -1, {}},
      {"gap_returns_to_waiting", 2, 2, 0, 0, 1, 1, 1, 1, 0, {4, 2, kGap, 2, 1}, 0, 0, 0, 0, 1, {}},
      {"frame_after_a_gap_starts_over", 2, 2, 0, 0, 1, 1, 1, 1, 0, {4, 2, 2, kGap, 4, 2}, 6, 1, 0, 0, 5, {}},
      {"fourth_marker_trigger_inside_the_image", 2, 3, 0, 0, 1, 1, 8, 2, 0, {4, 2, 8}, 14, 1, 0, 0, -1, {{3, 2}}},
      {"one_word_lists_take_no_triggers", 2, 3, 0, 0, 1, 1, 1, 1, 0, {4, 2, 1}, 6, 1, 0, 1, -1, {}},
      {"decay_mode_keeps_the_position_too", 0, 2, 0, 0, 1, 1, 1, 1, 0, {4, 2, 2}, 6, 1, 1, 0, 2, {}},
      {"histogram_mode_only_ors_the_bits", 1, 3, 0, 0, 1, 1, 1, 2, 0, {1, 2, 4, 8}, 15, 0, 0, 0, -1, {}},
      {"histogram_mode_with_mcsta_appends_every_bit", 1, 3, 0, 0, 1, 1, 1, 1, 1, {1, 6, 8}, 15, 0, 0, 0, -1,
       {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    create_fcs_file = c.mode;
    conv_list_width = c.width;
    HSTpar[kHstMcsta].enable = c.mcsta_on;
    ASSERT_EQ(init_FCSconv(0), 0);
    fcs_module_state& s = FCSconv;
    s.img_flags = c.flags;
    s.img_lines = c.border_up;
    s.img_pixels = c.border_left;
    s.img_line_div = c.line_div;
    s.img_pixels_per_line = c.pix_div;
    s.mcsta_ref_bit = c.trig;
    s.marker_stamp = at(0, 0);
    s.line_y = s.pixel_x = 0;
    for (size_t k = 0; k < c.markers.size(); ++k) {
      if (c.markers[k] == kGap)
        conv_markers_gap();
      else
        conv_fifo_markers(c.markers[k], marker_time(k));
    }
    EXPECT_EQ(s.img_state, c.state);
    EXPECT_EQ(s.frame_state[2], c.active);
    EXPECT_EQ(s.line_y, c.line_y);
    EXPECT_EQ(s.pixel_x, c.pixel_x);
    const phot_stamp start = c.line_start < 0 ? at(0, 0) : marker_time(size_t(c.line_start));
    EXPECT_EQ(s.marker_stamp.mtime, start.mtime);
    EXPECT_EQ(triggers(), c.trig_entries);
    EXPECT_EQ(conv_markers_lost(), 0u);
  }
}

// The markers and the photon feed together: the feed takes the position the markers made, so
// a pixel divider of the pixel clock divides the pixel of the stored photons too.
TEST_F(ConvMarkers, PhotonsAfterPixelMarkersCarryTheMarkersPixel) {
  create_fcs_file = 2;
  conv_list_width = 2;
  put_i(SP_PIX_CLK, 1);
  put_i(SP_EPX_DIV, 2);  // two pixel markers per image pixel
  put_i(SP_BORD_L, 1);   // one image pixel of left border: two pixel markers
  put_i(SP_BORD_U, 0);
  put_i(SP_POL_L, 0);  // lines from line markers
  ASSERT_EQ(init_FCSconv(0), 0);
  ASSERT_EQ(FCSconv.img_flags & 3, 3);
  ASSERT_EQ(FCSconv.img_pixels, 2);
  const struct {
    int markers;  // 0: a photon of channel 0
    int result;
  } seq[] = {
      {0, -1},  // before the first frame
      {4, 0}, {2, 0},
      {0, -1},  // inside the left border
      {1, 0}, {1, 0},
      {0, 0},  // pixel 0
      {1, 0}, {1, 0},
      {0, 0},  // pixel 1
      {2, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0},
      {0, 0},  // line 1, pixel 2
  };
  uint32_t t = 0;
  for (const auto& e : seq) {
    t += 10;
    if (e.markers != 0)
      conv_fifo_markers(e.markers, at(0, t));
    else
      EXPECT_EQ(add_conv_photon(0, 0, t, 0), e.result) << t;
  }
  const chan_list_rec& r = FCSconv.chan[0];
  ASSERT_EQ(r.photon_cnt, 3u);
  EXPECT_EQ(r.diff_list[1], 0u);
  EXPECT_EQ(r.diff_list[3], 1u);
  EXPECT_EQ(r.diff_list[5], (1u << 16) | 2u);
}

// A marker whose list cannot spill loses its entry; the other bit of its record and the later
// markers are stored, the next entry of its channel spans the lost one, and the loss is
// reported once.
TEST_F(ConvMarkers, AFailedMarkerSpillLosesTheEntryAndIsReportedOnce) {
  create_fcs_file = 1;
  HSTpar[kHstMcsta].enable = 1;
  set_list_block(1000);
  set_conv_list_budget((kRchan + 4) * 2);  // two entries a channel in memory
  ASSERT_EQ(init_FCSconv(0), 0);
  conv_markers_begin();
  conv_fifo_markers(1, at(0, 10));
  conv_fifo_markers(1, at(0, 20));
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite);
    conv_fifo_markers(3, at(0, 30));  // the pixel marker's list is full: its spill fails
    EXPECT_EQ(fail.fired(), 1);
  }
  conv_fifo_markers(1, at(0, 40));
  EXPECT_EQ(distances(kRchan), (std::vector<uint64_t>{10, 10, 20}));
  EXPECT_EQ(distances(kRchan + 1), (std::vector<uint64_t>{30}));
  EXPECT_EQ(conv_markers_lost(), 1u);

  const size_t shown = responder.shown().size();
  report_conv_markers_lost();
  ASSERT_EQ(responder.shown().size(), shown + 1);
  EXPECT_EQ(responder.shown().back().title, "");
  EXPECT_EQ(responder.shown().back().text, "1 marker entries lost");
  report_conv_markers_lost();
  EXPECT_EQ(responder.shown().size(), shown + 1);
  EXPECT_EQ(conv_markers_lost(), 0u);
}

// The marker distances count in the overflow periods of the file, whatever module the program
// runs.
TEST_F(ConvMarkers, MarkerDistancesAcrossAnOverflowUseTheFilesBase) {
  ov_base = 16777216;  // an EVT module is running
  create_fcs_file = 1;
  HSTpar[kHstMcsta].enable = 1;
  ASSERT_EQ(init_FCSconv(0), 0);
  conv_fifo_markers(2, at(0, 4000));
  conv_fifo_markers(2, at(1, 100));
  EXPECT_EQ(distances(kRchan + 1), (std::vector<uint64_t>{4000, 196}));
}

}  // namespace
