// The image clock events of the EVT conversion: frame, line and pixel clocks move the image
// position, and photons of the converted channels are stored with their distance and pixel
// code, portion by portion.
#include "app/conversion/conv_evt_image.h"

#include <gtest/gtest.h>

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
#include "app/panels/evt_inputs.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

// Feeds the EVT image event step with made-up clock and photon times and compares the stored
// entries with hand-computed ones. A fixture sets up a 4 x 4 image run, start_run begins each run
// and fixes its borders and dividers, and at() turns a tick count into the stamp that an event
// carries. Results are read back through the same copy functions for lists in memory or on disk,
// so the checks cover the distance and the pixel code together. Two further tests cover the end of
// a portion and a write failure.
constexpr int kFrame = 0, kLine = 1, kPixel = 2;  // the clock inputs
constexpr int kSpecial = 11;                       // the scan-clock channel
constexpr int kOutOfImage = 5;                     // an input that takes no part in the image
constexpr uint32_t kNone = 0xFFFFFFFFu;
// More than 32 bits can hold, so a stored gap of this length shows whether the upper part of a
// distance survives.
constexpr uint64_t kTwoSeconds = 24299860276ull;  // ticks of 82.305 ps

class ConvEvtImage : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;

 protected:
  ConvEvtImage() {
    tpxm_test::create_program_parameter_sets();
    pdata_dir = dir.path() + "/";
    max_fifo_rchan = 16;
    act_mod = 0;
    file_fifo_mode = 8;
    file_raw_data = 0;
    mt_resolution = 8.2305e-11;
    create_fcs_file = 2;
    // Two words an entry: the distance and the pixel code. The special channel keeps one word all
    // the same, which entries() checks.
    conv_list_width = 2;
    img_x = img_y = 4;
    HSTpar[kHstFcs].time_par = 10.0f;
    put_i(SP_ADC_RE, 256);
    // An image run needs a pixel time of at least one tick or the set-up is refused. The 1 us here
    // only satisfies that check, since start_run then sets the pixel length itself.
    put_f(SP_PIX_T, 1e-6f);
    EXPECT_EQ(init_FCSconv(1), 0);
    img_clk_ch[0][0] = kFrame;
    img_clk_ch[0][1] = kLine;
    img_clk_ch[0][2] = kPixel;
    first_chan_index = 3;
    last_chan_index = 9;
    special_chan_index = kSpecial;
    evt_inp_frame.fill(0);
    // Every input has an image part except this one. Its number lies within the converted channels
    // 3 to 9, so its photons are still stored, but without a position.
    evt_inp_frame[kOutOfImage] = -1;
  }
  ~ConvEvtImage() override { set_list_block(0); }

  // A failed ASSERT only leaves this helper, not the test that called it. The helper is a void
  // function because gtest allows ASSERT only in those, which rules out its direct use in the
  // constructor.
  static void put_i(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, tpxm_test::value_of(v)), 0);
  }
  static void put_f(int16_t id, float v) {
    ASSERT_EQ(set_parameter(syst_params, id, tpxm_test::value_of(v)), 0);
  }
  // A run with the geometry of the case; every position and channel empty.
  static void start_run(int32_t border_up, int16_t line_div, int32_t border_left, int16_t pix_div,
                        uint32_t pixel_ticks) {
    // The set-up comes first because it derives the geometry from the parameters and would
    // overwrite the values set below. It also sets conv_ov_base, which at() divides by, so stamps
    // are to be made after this call.
    ASSERT_EQ(init_FCSconv(0), 0);
    ASSERT_EQ(conv_ov_base, 16777216u);
    fcs_module_state& s = FCSconv;
    s.img_lines = border_up;
    s.img_line_div = line_div;
    s.img_pixels = border_left;
    s.img_pixels_per_line = pix_div;
    s.pixel_ticks = pixel_ticks;
  }
  // Splits a time into overflow count and macro time. With the base 16777216, the time 1100 +
  // kTwoSeconds becomes overflow 1448 and macro time 6452608.
  static phot_stamp at(uint64_t ticks) {
    phot_stamp s{};
    s.ovfl_cnt = ticks / conv_ov_base;
    s.mtime = uint32_t(ticks % conv_ov_base);
    return s;
  }
  struct Entry {
    int chan;
    uint64_t dist;
    uint32_t code;  // the special channel's entries have none (0 here)
    bool operator==(const Entry&) const = default;
  };
  // Every stored entry, channel by channel, read back through the list fetch.
  static std::vector<Entry> entries() {
    // Entries come out by rising channel number, not by time, so an expected list names channel 3
    // before channel 5 even where both have the same time.
    std::vector<Entry> out;
    for (int c = 0; c < 20; ++c) {
      chan_list_rec* r = &FCSconv.chan[c];
      uint32_t count = r->photon_cnt;
      if (count == 0) continue;
      const bool one_word = c == kSpecial;
      EXPECT_EQ(r->list_words, one_word ? 1u : 2u) << c;
      uint32_t* buf = nullptr;
      uint32_t size = 0;
      uint32_t *first = nullptr, *last = nullptr;
      EXPECT_EQ(one_word ? copy_diff_list(r, 0, &buf, &count, &first, &last, &size)
                         : copy_pair_list(r, 0, &buf, &count, &first, &last, &size),
                0);
      for (uint32_t i = 0; i < count; ++i) {
        // A pair takes two words, so entry i starts at word 2 * i, with the distance first and the
        // code second. entry_distance gives the full distance, which may exceed the 32-bit word
        // e[0].
        const uint32_t* e = first + (one_word ? i : 2 * i);
        out.push_back({c, entry_distance(r, i, e[0]), one_word ? 0u : e[1]});
      }
      // The copy functions hand over the buffer through buf, and the caller has to free it for
      // each channel.
      std::free(buf);
    }
    return out;
  }
  qd_test::TempDir dir;
};

TEST_F(ConvEvtImage, EventListsGiveTheEntriesAndPixelCodes) {
  struct Event {
    int chan;
    uint64_t t;
    // The expected return value. A photon that is left out for its position or channel still gives
    // 0; -1 stands for a time not later than the channel's last one.
    int result;
  };
  const struct {
    const char* name;
    // 1 moves the pixel with the pixel clocks, 0 computes it from the time since the line clock.
    // At 40 ticks a pixel, a photon at 400 after a line clock at 300 lies in pixel 100 / 40 = 2.
    int pixel_clock;
    int32_t border_up;
    int16_t line_div;
    int32_t border_left;
    int16_t pix_div;
    std::vector<Event> events;
    std::vector<Entry> want;
  } cases[] = {
      {"photons_before_the_first_line_clock_are_not_recorded", 0, 0, 1, 0, 1,
       {{kLine, 50, 0}, {3, 60, 0}, {kFrame, 100, 0}, {3, 200, 0}, {kLine, 300, 0}, {3, 400, 0}},
       {{3, 400, 2}}},
      {"upper_border_2_with_line_divider_1", 0, 2, 1, 0, 1,
       {{kFrame, 100, 0}, {kLine, 1000, 0}, {3, 1010, 0}, {kLine, 2000, 0}, {3, 2010, 0},
        {kLine, 3000, 0}, {3, 3010, 0}, {kLine, 4000, 0}, {3, 4090, 0}},
       {{3, 3010, 0}, {3, 1080, (1u << 16) | 2}}},
      {"pixel_clock_left_border_3_pixel_divider_2", 1, 0, 1, 3, 2,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {3, 1100, 0}, {kPixel, 1400, 0}, {kPixel, 1800, 0},
        {3, 1900, 0}, {kPixel, 2200, 0}, {3, 2300, 0}, {kPixel, 2600, 0}, {3, 2700, 0},
        {kPixel, 3000, 0}, {3, 3100, 0}},
       {{3, 2300, 0}, {3, 400, 0}, {3, 400, 1}}},
      {"pixel_clocks_at_255_and_256_clocks", 1, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {kPixel, 1255, 0}, {kPixel, 1256, 0}, {3, 1300, 0},
        {kPixel, 1256 + 255, 0}, {3, 1520, 0}, {kPixel, 1256 + 256, 0}, {3, 1530, 0}},
       {{3, 1300, 1}, {3, 220, 1}, {3, 10, 2}}},
      {"pixel_from_the_time_inside_and_beyond_the_width", 0, 0, 1, 1, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {3, 1000 + 45, 0}, {3, 1000 + 200, 0}, {4, 1000 + 20, 0},
        {6, 1000, 0}},
       {{3, 1045, 0}, {3, 155, kNone}, {4, 1020, kNone}, {6, 1000, kNone}}},
      {"input_without_image_part_is_recorded_without_position", 1, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {kOutOfImage, 1100, 0}, {3, 1100, 0}},
       {{3, 1100, 0}, {kOutOfImage, 1100, kNone}}},
      {"input_without_image_part_from_the_time", 0, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {kOutOfImage, 1100, 0}},
       {{kOutOfImage, 1100, kNone}}},
      {"special_channel_has_one_word_entries", 1, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {kSpecial, 1100, 0}, {kSpecial, 1300, 0}},
       {{kSpecial, 1100, 0}, {kSpecial, 200, 0}}},
      {"equal_times_drop_the_second_photon", 1, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {3, 1100, 0}, {3, 1100, -1}, {3, 1050, -1}},
       {{3, 1100, 0}}},
      {"channels_outside_the_range_are_not_recorded", 1, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {10, 1100, 0}, {12, 1100, 0}, {9, 1100, 0}},
       {{9, 1100, 0}}},
      {"a_new_frame_closes_the_image_until_its_first_line", 1, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {3, 1100, 0}, {kFrame, 2000, 0}, {3, 2100, 0},
        {kPixel, 2500, 0}, {3, 2600, 0}},
       {{3, 1100, 0}}},
      {"two_second_gap_on_the_scan_clock_channel_is_kept_whole", 1, 0, 1, 0, 1,
       {{kFrame, 0, 0}, {kLine, 1000, 0}, {kSpecial, 1100, 0}, {kSpecial, 1100 + kTwoSeconds, 0}},
       {{kSpecial, 1100, 0}, {kSpecial, kTwoSeconds, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts its own run, so distances of a channel's first entry count from time 0 and
    // no position carries over.
    start_run(c.border_up, c.line_div, c.border_left, c.pix_div, 40);
    for (const auto& e : c.events) {
      const phot_stamp s = at(e.t);
      EXPECT_EQ(conv_evt_image_event(e.chan, &s, c.pixel_clock), e.result) << e.chan << " at " << e.t;
    }
    EXPECT_EQ(entries(), c.want);
  }
}

TEST_F(ConvEvtImage, TheTwoMillionthPhotonOfAChannelClosesAPortion) {
  start_run(0, 1, 0, 1, 40);
  const phot_stamp f = at(0), l = at(10);
  ASSERT_EQ(conv_evt_image_event(kFrame, &f, 1), 0);
  ASSERT_EQ(conv_evt_image_event(kLine, &l, 1), 0);
  for (uint64_t i = 1; i < kConvPortionPhotons; ++i) {
    // One tick between photons is the least that is accepted, as an equal time would be dropped
    // and the count would fall short.
    const phot_stamp s = at(10 + i);
    ASSERT_EQ(conv_evt_image_event(4, &s, 1), 0);
  }
  EXPECT_EQ(FCSconv.portion_idx, 0);
  const phot_stamp s = at(10 + kConvPortionPhotons);
  ASSERT_EQ(conv_evt_image_event(4, &s, 1), 0);
  EXPECT_EQ(FCSconv.portion_idx, 1);
  EXPECT_EQ(FCSconv.chan[4].portions[0].cnt, kConvPortionPhotons);
  // Closing a portion does not reset the channel's total: photon_cnt goes on counting over all
  // portions.
  EXPECT_EQ(FCSconv.chan[4].photon_cnt, kConvPortionPhotons);
}

TEST_F(ConvEvtImage, AFailedSpillEndsTheRunWithItsResult) {
  set_list_block(1000);
  // The budget is shared by the 20 channel records, so each holds four entries and the fifth
  // photon is the first one that must spill.
  set_conv_list_budget(20 * 4);  // four entries a channel in memory
  start_run(0, 1, 0, 1, 40);
  const phot_stamp f = at(0), l = at(10);
  ASSERT_EQ(conv_evt_image_event(kFrame, &f, 1), 0);
  ASSERT_EQ(conv_evt_image_event(kLine, &l, 1), 0);
  for (uint64_t i = 1; i <= 4; ++i) {
    const phot_stamp s = at(10 + i);
    ASSERT_EQ(conv_evt_image_event(3, &s, 1), 0);
  }
  // Set only after the list is full, so that the first write to fail is the spill of the fifth
  // photon.
  plat::fs_test::FailNth fail(0, plat::fs_test::kWrite);
  const phot_stamp s = at(20);
  EXPECT_EQ(conv_evt_image_event(3, &s, 1), -3);
  // The photon whose spill failed is not counted, so the count still matches the four entries
  // stored before.
  EXPECT_EQ(FCSconv.chan[3].photon_cnt, 4u);
}

}  // namespace
