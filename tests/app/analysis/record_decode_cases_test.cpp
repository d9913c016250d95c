// The record decoding's rules record by record: overflows, gaps, equal stamps, raw words,
// scan clocks and markers, the image memory, the record limit, the stop action, and records
// outside the slot's channels and buffers.
#include <gtest/gtest.h>

#include <functional>

#include "tests/app/analysis/record_decode_fixture.h"

namespace decode_test {
namespace {

using tpxm::FCSmod;
using tpxm::phot;

// Flag bits in the top of a 32-bit record. The cases combine them: kInv with kMtov (0xC0000000)
// makes an overflow-count record, and adding kMark (0xD0000000) makes a marker that also carries
// an overflow.
constexpr uint32_t kMtov = 1u << 30, kGap = 1u << 29, kInv = 1u << 31, kMark = 1u << 28;

// A 12-bit 32-bit record (fifo_type 4).
uint32_t w32(uint32_t macro, uint32_t ch, uint32_t micro = 0, uint32_t flags = 0) {
  // The micro time is stored reversed in bits 16 to 27: micro 5 is written as 4090 and must come
  // back from the list as 5. Nothing is masked, so macro and micro must stay below 4096 and ch
  // below 16, or they spill into the neighbouring field.
  return macro | ch << 12 | (4095 - micro) << 16 | flags;
}
// The marker bits take the place of the channel. In the image cases bit value 1 is a pixel, 2 a
// line and 4 a frame, so 6 is frame and line at once.
uint32_t marker32(uint32_t macro, uint32_t bits) { return kInv | kMark | macro | bits << 12; }
// An EVT normal photon word of channel `ch` (field ch + 1).
uint32_t evt_word(uint32_t macro, uint32_t ch, uint32_t flags = 0) {
  // The field holds ch + 1 because a field of 0 is no photon; a case below checks that such a word
  // is dropped.
  return macro | (ch + 1) << 24 | flags;
}
// A raw time word: fine (with its offset), coarse, input.
uint32_t raw_word(uint32_t fine, uint32_t coarse, uint32_t input) {
  // The fine part carries an offset of 10000: 10500 stands for 500 in the gap case. Coarse starts
  // at bit 17 and input at bit 25, so coarse must stay below 256.
  return fine | coarse << 17 | input << 25;
}

std::string words_bytes(const std::vector<uint32_t>& w) {
  std::string out;
  for (uint32_t x : w) photon_test::put32(out, x);
  return out;
}
// 48-bit records from (w0, w1, w2).
std::string records48(const std::vector<std::array<uint16_t, 3>>& r) {
  // In these cases the low byte of w1 extends w2 to a 24-bit macro time and its high byte is the
  // channel: {0, 0x0101, 0} is channel 1 at 0x10000. Bit 0x4000 of w0 marks a gap.
  std::string out;
  for (const auto& x : r)
    for (uint16_t w : x) photon_test::put16(out, w);
  return out;
}

// A bit mask, tested with & by RecordRules; kBoth is kLive | kOffline.
enum Policy { kLive = 1, kOffline = 2, kBoth = 3 };

// One row of RecordRules. The bytes are decoded once for each policy in the mask, each time on a
// fresh slot, and check must always be set because it is called without a test for null.
struct Case {
  const char* name;
  Format format;
  Policy policies;
  // May be null. It runs after the slot has been renewed and the format applied, so what it sets
  // overrides both.
  std::function<void(DecodeTest&)> setup;
  std::string bytes;
  // Checks after the decoding; `live` says which policy ran, `step` what it ended with.
  std::function<void(DecodeTest&, bool live, RecordStep step)> check;
};

// Image mode with pixel markers (or pixel clocks): a 4 x 4 image without borders.
void image_mode(DecodeTest&) {
  using namespace tpxm;
  // These are globals and fields of slot 0; nothing here restores them, so a case relies on the
  // fresh_slot call before the next one.
  fifo_image_mode = 1;
  HSTpar[kHstFcs].enable = 0x20;
  fifo_autosave = 1;
  img_x = img_y = 4;
  max_imgx = 4;
  fcs_module_state& s = FCSmod[0];
  s.img_flags = 1;
  s.img_line_div = 1;
  s.img_pixels_per_line = 1;
  s.img_bin = 4096;
  s.pixel_ticks = 1;
  // No channel acts as pixel clock, which leaves the pixels to the markers; evt_clocks overrides
  // this.
  s.pixel_clk_chan = -1;
}

// EVT image mode with frame, line and pixel clocks on channels 3, 4 and 5.
void evt_clocks(DecodeTest& t) {
  // Must come first: image_mode sets pixel_clk_chan to -1 and would undo the channel chosen below.
  image_mode(t);
  tpxm::img_clk_ch[0] = {3, 4, 5};
  FCSmod[0].pixel_clk_chan = 5;
}

// Each case stands alone, so the order does not matter. Expected distances are counted from the
// channel's previous entry, and the first one from time 0.
std::vector<Case> cases() {
  std::vector<Case> v;
  // Both flags on one record must give one overflow, not one for each: 4096 - 100 + 50 = 4046
  // ticks. The overflow bit explains the smaller macro time, so no gap is counted either.
  v.push_back({"mtov_with_gap_is_one_overflow_and_no_gap", {"t4", 4}, kBoth, nullptr,
               words_bytes({w32(100, 0), w32(50, 0, 0, kMtov | kGap)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(phot[0].ovfl_cnt, 1u);
                 EXPECT_EQ(FCSmod[0].gap_cnt.load(), 0);
                 EXPECT_EQ(tpxm::sav_fifo_overflow[0], 0);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[0]),
                           (std::vector<uint64_t>{100, 4096 - 100 + 50}));
               }});
  // The low bits hold the number of overflows, here 5, and the stamp goes to the start of that
  // period: mtime becomes 0 instead of staying at 300.
  v.push_back({"overflow_count_record_adds_its_count_and_clears_mtime", {"t4", 4}, kBoth,
               nullptr, words_bytes({w32(300, 0), 0xC0000005u}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(phot[0].ovfl_cnt, 5u);
                 EXPECT_EQ(phot[0].mtime, 0u);
               }});
  // With the last switch of the format set, the same record counts as one overflow whatever its
  // low bits say, so the next photon lies 4096 - 300 + 10 = 3806 ticks on, not five periods.
  v.push_back({"overflow_count_record_with_raw_switch_adds_one", {"t4", 4, false, true}, kBoth,
               nullptr, words_bytes({w32(300, 0), 0xC0000005u, w32(10, 0)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(phot[0].ovfl_cnt, 1u);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[0]),
                           (std::vector<uint64_t>{300, 4096 - 300 + 10}));
               }});
  // The record has no overflow bit, but 20 after 3000 across a gap can only mean that the macro
  // time wrapped, so one period is added: 1116 ticks. The slot's gap count rises in both policies,
  // sav_fifo_overflow only in the live one.
  v.push_back({"gap_with_smaller_macro_time_adds_an_overflow", {"t4", 4}, kBoth, nullptr,
               words_bytes({w32(3000, 1), w32(20, 1, 0, kGap)}),
               [](DecodeTest&, bool live, RecordStep) {
                 EXPECT_EQ(phot[0].ovfl_cnt, 1u);
                 EXPECT_EQ(FCSmod[0].gap_cnt.load(), 1);
                 EXPECT_EQ(tpxm::sav_fifo_overflow[0], live ? 1 : 0);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[1]),
                           (std::vector<uint64_t>{3000, 4096 - 3000 + 20}));
               }});
  // The same rule with a period of 2^24 ticks: from 0x10000 to 0x10 is 16711696 ticks.
  v.push_back({"48bit_gap_with_smaller_macro_time_adds_an_overflow", {"48", 2}, kBoth, nullptr,
               records48({{0x0000, 0x0101, 0x0000}, {0x4000, 0x0100, 0x0010}}),
               [](DecodeTest&, bool live, RecordStep) {
                 EXPECT_EQ(phot[0].ovfl_cnt, 1u);
                 EXPECT_EQ(phot[0].mtime, 0x10u);
                 EXPECT_EQ(FCSmod[0].gap_cnt.load(), 1);
                 EXPECT_EQ(tpxm::sav_fifo_overflow[0], live ? 1 : 0);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[1]),
                           (std::vector<uint64_t>{0x10000, 0x1000000 - 0x10000 + 0x10}));
               }});
  // The second photon has the same channel and the same time as the first, so only the first one's
  // micro time, 5, may reach the list.
  v.push_back({"equal_stamps_drop_the_second_photon", {"t4", 4}, kBoth, nullptr,
               words_bytes({w32(700, 2, 5), w32(700, 2, 6)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(FCSmod[0].chan[2].photon_cnt, 1u);
                 EXPECT_EQ(list_adcs(FCSmod[0].chan[2]), (std::vector<uint16_t>{5}));
               }});
  // A dropped word must leave no trace: no photon, no last channel and no change of the stamp.
  v.push_back({"raw_word_before_any_overflow_word_is_dropped", {"raw", 8, true}, kBoth, nullptr,
               words_bytes({raw_word(500, 0, 3)}),
               [](DecodeTest& t, bool, RecordStep) {
                 EXPECT_EQ(FCSmod[0].chan[3].photon_cnt, 0u);
                 EXPECT_EQ(t.ctx.last_chan, -1);
                 EXPECT_EQ(phot[0].ovfl_cnt, 0u);
                 EXPECT_EQ(phot[0].mtime, 0u);
               }});
  // The first word is the overflow. In the second, coarse 0x81 contributes one kFineDiv and fine
  // 10500 contributes 500, which gives the distance expected below.
  v.push_back({"raw_fifo_overflow_word_counts_a_gap_on_the_slot", {"raw", 8, true}, kBoth,
               nullptr, words_bytes({0x0F01FFFFu, raw_word(10500, 0x81, 2)}),
               [](DecodeTest&, bool live, RecordStep) {
                 EXPECT_EQ(FCSmod[0].gap_cnt.load(), 1);
                 EXPECT_EQ(tpxm::sav_fifo_overflow[0], live ? 1 : 0);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[2]),
                           (std::vector<uint64_t>{kFineDiv + 500}));
               }});
  // The word holds the running count, not an increment: 3 followed by 7 gives 7, not 10. A jump
  // upwards is ordinary and counts no gap.
  v.push_back({"evt_overflow_word_replaces_the_count", {"evt", 8}, kBoth, nullptr,
               words_bytes({0x40000003u, 0x40000007u, evt_word(9, 0)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(phot[0].ovfl_cnt, 7u);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[0]),
                           (std::vector<uint64_t>{7 * (uint64_t{1} << 24) + 9}));
                 EXPECT_EQ(FCSmod[0].gap_cnt.load(), 0);
               }});
  // a normal-form count that starts again lower and goes on from there (a restarted count):
  // damage once, and the stamp goes on from where it stood, one period for each word
  v.push_back({"evt_restarted_count_goes_on_from_the_stamp", {"evt", 8}, kBoth, nullptr,
               words_bytes({0x40000000u | 1000, evt_word(50, 0), 0x40000000u, evt_word(40, 0),
                            0x40000001u, evt_word(30, 0), 0x40000003u, evt_word(20, 0)}),
               [](DecodeTest&, bool live, RecordStep) {
                 const uint64_t p = uint64_t{1} << 24;
                 // Seen as periods, the photons lie in 1000, 1001, 1002 and 1004: the fall from
                 // 1000 to 0 advances by one, then 0 to 1 by one and 1 to 3 by two. Each macro
                 // time is 10 below the one before, hence the - 10.
                 EXPECT_EQ(list_distances(FCSmod[0].chan[0]),
                           (std::vector<uint64_t>{1000 * p + 50, p - 10, p - 10, 2 * p - 10}));
                 // Only the fall itself is damage; the later words, still far below 1000, must not
                 // count again.
                 EXPECT_EQ(FCSmod[0].gap_cnt.load(), 1);
                 EXPECT_EQ(tpxm::sav_fifo_overflow[0], live ? 1 : 0);
               }});
  // The two sides of the limit for a pixel clock after its line clock. The check captures `after`
  // by value because it runs long after this loop has ended.
  for (uint32_t after : {255u, 256u}) {
    v.push_back({after == 255 ? "evt_pixel_clock_255_ticks_after_the_line_is_ignored"
                              : "evt_pixel_clock_256_ticks_after_the_line_counts",
                 {"evt", 8}, kBoth, evt_clocks,
                 words_bytes({evt_word(10, 3), evt_word(100, 4), evt_word(100 + after, 5)}),
                 [after](DecodeTest&, bool, RecordStep) {
                   EXPECT_EQ(FCSmod[0].img_pixel_cnt, after == 255 ? 0 : 1);
                   // An ignored clock leaves the stamp at the line's 100; an accepted one moves it
                   // to its own time, 356.
                   EXPECT_EQ(FCSmod[0].evt_stamp2.mtime, after == 255 ? 100u : 100u + after);
                 }});
  }
  // The pixel clock at 400 comes 300 ticks after the line, beyond the 255 that are ignored, so the
  // photon at 450 is in pixel 1 and the one at 850, after the clock at 800, in pixel 2.
  v.push_back({"evt_image_photons_carry_their_pixel", {"evt", 8}, kBoth,
               [](DecodeTest& t) {
                 evt_clocks(t);
                 // Channel 0 as reference channel keeps a list of plain distances, while channel 1
                 // stores pairs.
                 t.ctx.ref_chan = 0;
               },
               words_bytes({evt_word(10, 3), evt_word(100, 4), evt_word(400, 5), evt_word(450, 1),
                            evt_word(460, 0), evt_word(800, 5), evt_word(850, 1)}),
               [](DecodeTest& t, bool, RecordStep) {
                 // The list alternates distance and pixel, so entry 2 is the second distance, 850
                 // - 450 = 400, and entries 1 and 3 are pixels.
                 const auto& c1 = FCSmod[0].chan[1];
                 ASSERT_EQ(c1.list_cnt, 2u);
                 EXPECT_EQ(c1.diff_list[1], 1u);  // line 0, pixel 1
                 EXPECT_EQ(c1.diff_list[3], 2u);
                 EXPECT_EQ(c1.diff_list[2], 400u);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[0]), (std::vector<uint64_t>{460}));
                 EXPECT_EQ(t.ctx.image_kind, 2);
               }});
  // Three photons on 65534 would wrap a 16-bit count to 1; it has to stop at 65535 while the
  // channel still counts all three photons.
  v.push_back({"image_count_stays_at_65535", {"t4", 4}, kLive,
               [](DecodeTest& t) {
                 image_mode(t);
                 tpxm::frame_length = 16;
                 tpxm::tpx_buf[0].assign(64, 0);
                 tpxm::tpx_buf[0][0] = 65534;
               },
               words_bytes({marker32(1, 4), marker32(2, 2), w32(5, 0), w32(6, 0), w32(7, 0)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(tpxm::tpx_buf[0][0], 65535);
                 EXPECT_EQ(FCSmod[0].chan[0].photon_cnt, 3u);
               }});
  // The memory holds one frame of 16 values, but the routing mask gives each channel a frame of
  // its own, so channel 1 would land past the end. Its photon is left out of the image yet still
  // counted; channel 0 fills the first pixel.
  v.push_back({"image_index_outside_the_image_memory_is_not_written", {"t4", 4}, kLive,
               [](DecodeTest& t) {
                 image_mode(t);
                 tpxm::frame_length = 16;
                 tpxm::fimg_rout_mask = 7;
                 tpxm::tpx_buf[0].assign(16, 0);
               },
               words_bytes({marker32(1, 4), marker32(2, 2), w32(5, 1), w32(6, 0)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(tpxm::tpx_buf[0][0], 1);
                 EXPECT_EQ(FCSmod[0].chan[1].photon_cnt, 1u);
               }});
  // With limit_state at 1 the frame marker ends the run and turns it to 2. The marker is not
  // consumed: its overflow is not added, the stamp stays at 5 and only the record before it counts
  // as analysed.
  v.push_back({"frame_marker_with_the_limit_pending_ends_before_it", {"t4", 4}, kLive,
               [](DecodeTest& t) {
                 image_mode(t);
                 FCSmod[0].img_frame_cnt = 1;
                 FCSmod[0].limit_state.store(1);
               },
               words_bytes({w32(5, 0, 0, kGap), 0xD0000000u | 1u | 4u << 12, w32(9, 0)}),
               [](DecodeTest& t, bool, RecordStep step) {
                 EXPECT_EQ(step, RecordStep::end_before);
                 EXPECT_EQ(FCSmod[0].limit_state.load(), 2);
                 EXPECT_EQ(FCSmod[0].rec_analysed.load(), 1u);
                 EXPECT_EQ(phot[0].ovfl_cnt, 0u);  // the marker's overflow is not taken
                 EXPECT_EQ(phot[0].mtime, 5u);
                 // A second call must stop at the same marker again without moving on.
                 EXPECT_EQ(t.run_portion(), RecordStep::end_before);
                 EXPECT_EQ(FCSmod[0].rec_analysed.load(), 1u);
               }});
  // Until a frame marker has come, line and pixel markers change neither the state nor the counts.
  v.push_back({"line_marker_before_the_first_frame_is_ignored", {"t4", 4}, kBoth, image_mode,
               words_bytes({marker32(1, 2), marker32(2, 1)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(FCSmod[0].img_state, 0);
                 EXPECT_EQ(FCSmod[0].img_line_cnt, 0);
                 EXPECT_EQ(FCSmod[0].img_pixel_cnt, 0);
               }});
  // The line bit counts although the frame starts in the same record; were the line lost, the
  // pixel marker after it would not lead to pixel 1.
  v.push_back({"frame_and_line_in_one_marker_start_the_first_line", {"t4", 4}, kBoth,
               image_mode, words_bytes({marker32(1, 6), marker32(2, 1), w32(3, 0)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(FCSmod[0].img_state, 6);
                 EXPECT_EQ(FCSmod[0].img_pixel_cnt, 1);
                 EXPECT_EQ(FCSmod[0].pixel_x, 1);
                 EXPECT_EQ(FCSmod[0].chan[0].photon_cnt, 1u);
               }});
  // The gap drops its own photon at 2 and the one at 3, since their pixel is no longer known. The
  // marker at 4 starts a new frame, and the photon at 5 has distance 5 because the channel has no
  // earlier entry.
  v.push_back({"gap_in_image_mode_drops_photons_until_the_next_frame", {"t4", 4}, kBoth,
               image_mode,
               words_bytes({marker32(1, 6), w32(2, 0, 0, kGap), w32(3, 0), marker32(4, 6),
                            w32(5, 0)}),
               [](DecodeTest&, bool, RecordStep) {
                 EXPECT_EQ(list_distances(FCSmod[0].chan[0]), (std::vector<uint64_t>{5}));
               }});
  v.push_back({"stop_action_3_ends_the_portion_after_a_photon", {"t4", 4}, kBoth,
               [](DecodeTest&) { tpxm::fifo_stop_action.store(3); },
               words_bytes({w32(1, 0), w32(2, 1), w32(3, 2)}),
               [](DecodeTest& t, bool live, RecordStep step) {
                 // end_after means that the photon which met the stop has been taken, unlike
                 // end_before in the frame marker case.
                 EXPECT_EQ(step, RecordStep::end_after);
                 // the rest of the portion is skipped
                 EXPECT_EQ(live ? FCSmod[0].rec_analysed.load() : t.last_pos, live ? 1u : 4u);
                 // The live position counts records and the off-line one bytes, so 1 and 4 both
                 // mean one 32-bit record.
                 EXPECT_EQ(FCSmod[0].chan[0].photon_cnt, 1u);
                 EXPECT_EQ(FCSmod[0].chan[1].photon_cnt, 0u);
               }});
  // Channel 100 has no record in the slot and must not be used as an index. In the second record
  // the high byte is 0x82; without bit 15 it is channel 2.
  v.push_back({"channels_outside_the_slot_are_dropped", {"48", 2}, kBoth, nullptr,
               records48({{0x0000, 100 << 8, 7}, {0x0000, 0x8200, 9}}),
               [](DecodeTest& t, bool, RecordStep) {
                 EXPECT_EQ(phot[0].mtime, 9u);
                 EXPECT_EQ(FCSmod[0].chan[2].photon_cnt, 1u);  // bit 15 is not routing
                 EXPECT_EQ(t.ctx.last_chan, 2);
                 uint64_t total = 0;
                 for (uint32_t x : t.disp) total += x;
                 // At most the photon of channel 2 may be in the display; a count from the dropped
                 // record would make it 2.
                 EXPECT_LE(total, 1u);
               }});
  // If the second word were taken as a photon, the stamp would stand at 0xFFFFFF before the 7; the
  // plain distance of 7 shows that neither word touched it.
  v.push_back({"evt_channel_field_0_and_bit_31_words_are_dropped", {"evt", 8}, kBoth, nullptr,
               words_bytes({0x00000005u, 0x80FFFFFFu, evt_word(7, 0)}),
               [](DecodeTest& t, bool, RecordStep) {
                 EXPECT_EQ(phot[0].mtime, 7u);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[0]), (std::vector<uint64_t>{7}));
                 EXPECT_EQ(t.ctx.last_chan, 0);
               }});
  // The size is in bytes: room for channels 0 to 6 at kBlock + 2 counts of 4 bytes each. Channel 7
  // begins exactly at the end, while the top micro time of channel 6, stored at 4095 + 1, still
  // fits.
  v.push_back({"display_index_outside_the_buffer_is_not_written", {"t4", 4}, kLive,
               [](DecodeTest&) { tpxm::disp_buf_size = (kBlock + 2) * 4 * 7; },
               words_bytes({w32(5, 7, 4095), w32(6, 6, 4095)}),
               [](DecodeTest& t, bool, RecordStep) {
                 EXPECT_EQ(FCSmod[0].chan[7].photon_cnt, 1u);
                 EXPECT_EQ(t.disp[7 * (kBlock + 2) + 4096], 0u);
                 EXPECT_EQ(t.disp[6 * (kBlock + 2) + 4096], 1u);
               }});
  // Each marker bit has its own list after the routing channels: value 5 at time 10 goes to kRchan
  // and kRchan + 2. The second marker carries an overflow, so it lies at 4096 + 20 and the third
  // at 4096 + 30, which is 4116 after the first.
  v.push_back({"markers_outside_image_mode_go_to_the_marker_lists", {"t4", 4}, kBoth, nullptr,
               words_bytes({marker32(10, 5), 0xD0000000u | 20u | 2u << 12, marker32(30, 1)}),
               [](DecodeTest&, bool, RecordStep) {
                 // The state gathers the bits of all three markers: 5, 2 and 1.
                 EXPECT_EQ(FCSmod[0].img_state, 7);
                 EXPECT_EQ(list_distances(FCSmod[0].chan[kRchan + 2]),
                           (std::vector<uint64_t>{10}));
                 EXPECT_EQ(list_distances(FCSmod[0].chan[kRchan]),
                           (std::vector<uint64_t>{10, 4096 + 30 - 10}));
                 EXPECT_EQ(list_distances(FCSmod[0].chan[kRchan + 1]),
                           (std::vector<uint64_t>{4096 + 20}));
               }});
  v.push_back({"evt_photons_count_into_the_display_with_evt_mode_0x20", {"evt", 8}, kBoth,
               [](DecodeTest&) { tpxm::evt_mode = 0x20; },
               words_bytes({evt_word(5, 2), evt_word(6, 2), evt_word(7, 9)}),
               [](DecodeTest& t, bool live, RecordStep) {
                 // A channel takes three counts in this display and the photons go into the middle
                 // one. Off-line decoding leaves the display alone.
                 EXPECT_EQ(t.disp[2 * 3 + 1], live ? 2u : 0u);
                 EXPECT_EQ(FCSmod[0].chan[2].photon_cnt, 2u);
               }});
  v.push_back({"mcs_image_lines_go_to_the_marker_lists_and_photons_carry_pixels", {"t4", 4},
               kBoth,
               [](DecodeTest& t) {
                 image_mode(t);
                 t.ctx.image_kind = 2;
                 // Bit value 2 selects the line markers: those at 2 and 5 give the distances 2 and
                 // 3, and only in the live policy.
                 FCSmod[0].mcsta_ref_bit = 2;
               },
               words_bytes({marker32(1, 4), marker32(2, 2), marker32(3, 1), w32(4, 0),
                            marker32(5, 2), w32(6, 0)}),
               [](DecodeTest&, bool live, RecordStep) {
                 const std::vector<uint64_t> lines =
                     live ? std::vector<uint64_t>{2, 3} : std::vector<uint64_t>{};
                 EXPECT_EQ(list_distances(FCSmod[0].chan[kRchan + 1]), lines);
                 const auto& c0 = FCSmod[0].chan[0];
                 ASSERT_EQ(c0.list_cnt, 2u);
                 if (live) {
                   EXPECT_EQ(c0.diff_list[1], 1u);        // line 0, pixel 1
                   // A pixel word holds the line in its upper 16 bits and the pixel in the lower
                   // 16; the new line set the pixel back to 0.
                   EXPECT_EQ(c0.diff_list[3], 1u << 16);  // line 1, pixel 0
                 }
               }});
  return v;
}

// The live pass goes through the slot's buffer and the off-line pass reads the bytes directly, so
// one table holds both decoders to the same rules; a case's check branches on `live` where they
// differ.
TEST_F(DecodeTest, RecordRules) {
  for (const Case& c : cases()) {
    for (bool live : {true, false}) {
      if ((c.policies & (live ? kLive : kOffline)) == 0) continue;
      SCOPED_TRACE(std::string(c.name) + (live ? " (live)" : " (off-line)"));
      // Needed for every policy, not just every case: the counts, lists and image state of the
      // live pass would otherwise add to the off-line one.
      fresh_slot();
      use(c.format);
      if (c.setup) c.setup(*this);
      RecordStep step;
      if (live) {
        // words() counts 16-bit words, hence the 2: 12 bytes of 48-bit records are 12 / (3 * 2) =
        // 2 records.
        const size_t records = c.bytes.size() / (size_t(c.format.words()) * 2);
        make_buffer(c.format, records + 1);
        next_rec = 0;
        read_out(c.format, c.bytes, uint32_t(records));
        step = run_portion();
      } else {
        // One portion of all records, as the off-line analysis reads a short file.
        last_pos = 0;
        tpxm::record_decode_begin(&ctx);
        const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        step = tpxm::offline_decode_portion(&ctx, p, c.bytes.size(), &last_pos);
      }
      c.check(*this, live, step);
    }
  }
}

// Slot 0's clock, so that the portions' times are the photons' in seconds.
void time_base(uint32_t clock, double unit, const Format& f) {
  // One overflow lasts ov_base ticks; 2^24 ticks of 500 * 1e-10 s are 0.8388608 s. The three
  // fields must agree, or times after an overflow come out wrong.
  FCSmod[0].mt_clock = clock;
  FCSmod[0].time_unit = unit;
  FCSmod[0].ovfl_period = double(f.ov_base()) * clock * unit;
}

// The 2,000,000th photon of a channel within one portion closes the portion.
TEST_F(DecodeTest, PortionClosesAtTwoMillionPhotons) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "off-line");
    fresh_slot();
    const Format f{"evt", 8};
    use(f);
    time_base(82305, 1e-15, f);
    std::vector<uint32_t> w;
    const uint32_t n = 2000001;
    for (uint32_t k = 0; k < n; ++k) {
      // The overflow word comes once per 2^23 photons. With 2,000,001 photons that is only at k =
      // 0, with count 0, and the mask below leaves k unchanged.
      if (k % 0x800000 == 0) w.push_back(0x40000000u | (k >> 23));
      w.push_back(evt_word(k & 0x7FFFFF, k == 1999999 ? 1 : 0));
    }
    // Channel 0 gets photons 1..1,999,999 and 2,000,001; channel 1 one photon between.
    w.push_back(evt_word(0x7FFFFF, 0));
    const std::string bytes = words_bytes(w);
    if (live) {
      ASSERT_EQ(live_all(f, bytes, w.size() + 1, uint32_t(w.size())), RecordStep::next);
    } else {
      ASSERT_EQ(offline_all(f, bytes, bytes.size()), RecordStep::next);
    }
    const auto& s = FCSmod[0];
    // The photon at k = 0 has the stamp 0, equal to that of a channel without photons, and is
    // dropped as an equal stamp. The count therefore reaches 2,000,000 only with the last word, at
    // 0x7FFFFF.
    EXPECT_EQ(s.chan[0].photon_cnt, 2000000u);
    EXPECT_EQ(s.portion_idx, 1);
    EXPECT_EQ(s.chan[0].portions[0].cnt, 2000000u);
    EXPECT_EQ(s.chan[0].portions[0].total, 2000000u);
    // Closing fills the entries of the other channels as well, not only of the one that reached
    // the limit.
    EXPECT_EQ(s.chan[1].portions[0].total, 1u);
    // the portion ends at the photon that closed it
    const double closing = 0x7FFFFF * 82305e-15;
    // 8388607 ticks of 82305e-15 s, about 0.00069 s.
    EXPECT_DOUBLE_EQ(s.portions[0].end_time, closing);
    EXPECT_DOUBLE_EQ(s.chan[0].portions[0].last_time, closing);
    EXPECT_DOUBLE_EQ(s.portions[1].start_time, closing);
  }
}

// The same with 32-bit records, whose plain photons the analysis task takes in runs.
TEST_F(DecodeTest, PortionOfPlainRunsEndsAtItsClosingPhoton) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "off-line");
    fresh_slot();
    const Format f{"32bit", 4};
    use(f);
    time_base(500, 1e-10, f);
    std::vector<Event> ev;
    // k starts at 1 so that no photon has the stamp 0 of an empty channel; all 2,000,000 count and
    // the very last one closes the portion.
    for (uint64_t k = 1; k <= 2000000; ++k) ev.push_back({.macro = 3 * k, .micro = 7, .routing = 0});
    const std::string bytes = f.encode(ev);
    if (live) {
      const size_t records = bytes.size() / 4;
      ASSERT_EQ(live_all(f, bytes, records, uint32_t(records)), RecordStep::next);
    } else {
      ASSERT_EQ(offline_all(f, bytes, bytes.size()), RecordStep::next);
    }
    const auto& s = FCSmod[0];
    ASSERT_EQ(s.portion_idx, 1);
    // 6,000,000 ticks of 50 ns are 0.3 s. The stamps pass through more than a thousand overflows
    // of 4096 ticks, so the overflow count must be right at the close too.
    const double closing = 3.0 * 2000000 * 500e-10;
    EXPECT_NEAR(s.portions[0].end_time, closing, 1e-12);
    EXPECT_NEAR(s.chan[0].portions[0].last_time, closing, 1e-12);
  }
}

}  // namespace
}  // namespace decode_test

namespace decode_test {
namespace {

// The TDC start offset goes into a channel's first entry at the first growth of a list that
// holds photons, once: the analysis task's from the module's offsets, the off-line step's
// from the slot's low offset (both halved without dither).
TEST_F(DecodeTest, TdcOffsetGoesIntoTheFirstEntryOnce) {
  // `want` is what must be added to the first entry: the offset of 300, or half of it without
  // dither.
  struct Case {
    bool live, dither;
    uint32_t want;
  };
  const Case kCases[] = {{true, true, 300}, {true, false, 150}, {false, true, 300},
                         {false, false, 150}};
  const Format f{"raw", 8, true};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.live ? "live" : "off-line") + (c.dither ? " dither" : ""));
    fresh_slot();
    use(f);
    tpxm::evt_dither_active = c.dither ? 1 : 0;
    FCSmod[0].tdc_offset_lo = 300;
    // Differs from the low offset so that taking the wrong one for channel 2 would show in the
    // first entry.
    FCSmod[0].tdc_offset_hi = 7000;
    tpxm::chan_list_rec& cr = FCSmod[0].chan[2];
    // The offset goes in only when the growing list already holds a photon, so one entry of 40 is
    // placed by hand; the stamp set next must agree with it, as the following distance is counted
    // from there.
    ASSERT_EQ(tpxm::append_list_entry(0, 2, &cr, 0, 1, true, 40, 0, 0), 0);
    cr.last_phot.mtime = 40;
    const std::string bytes = words_bytes({raw_word(10100, 0x80, 2), raw_word(10200, 0x80, 2)});
    tpxm::record_decode_begin(&ctx);
    for (int k = 0; k < 2; ++k) {
      // Forces a growth on both rounds: the first adds the offset, the second must not add it
      // again.
      cr.list_size = cr.list_cnt;  // the list is full: the photon grows it
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * k;
      size_t pos = 0;
      const auto* rec = reinterpret_cast<const uint16_t*>(p);
      const RecordStep r = c.live ? tpxm::analysis_record_step(&ctx, rec)
                                  : tpxm::offline_record_step(&ctx, p, 4, &pos);
      ASSERT_EQ(r, RecordStep::next);
    }
    // Fine 10100 and 10200 less the offset of 10000 are 100 and 200, halved without dither.
    const uint32_t t1 = c.dither ? 100 : 50, t2 = c.dither ? 200 : 100;
    // With dither the list is 340, 60, 100; without it 190, 10, 50. Only the first entry changes,
    // so the later distances stay those between the stamps.
    EXPECT_EQ(list_distances(cr), (std::vector<uint64_t>{40 + c.want, t1 - 40, t2 - t1}));
    EXPECT_EQ(cr.new_phot, 1);
  }
}

}  // namespace
}  // namespace decode_test
