// The image clock events and image photons of the EVT conversion.
#include "app/conversion/conv_evt_image.h"

#include <algorithm>

#include "app/analysis/channel_lists.h"
#include "app/analysis/portions.h"
#include "app/analysis/record_decode.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/image_position.h"
#include "app/measure/measure_state.h"
#include "app/measure/meas_codes.h"
#include "app/panels/evt_inputs.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"

namespace tpxm {

// The range starts empty (last below first) and -1 matches no valid channel, so photon() stores
// nothing until these are set.
int32_t first_chan_index = 0;
int32_t last_chan_index = -1;
int32_t special_chan_index = -1;

namespace {

// Bits of img_state: a frame clock sets the first alone, the line clock that follows adds the
// second.
constexpr int16_t kFrameSeen = 4, kLineSeen = 2;
constexpr int64_t kDoublePulse = 256;       // ticks: a closer pixel clock is a bounce
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;  // pixel code of a photon without an image position

fcs_module_state& st = FCSconv;

using image_position::count_up;
int16_t& frame_active() { return image_position::frame_active(st); }

bool in_image(int channel) {
  return channel >= 0 && channel < kEvtInputSlots && evt_inp_frame[size_t(channel)] >= 0;
}

uint32_t pixel_code() { return (uint32_t(st.line_y) << 16) | uint32_t(st.pixel_x); }

void line_clock(const phot_stamp& ev, bool pixel_clock) {
  // A line clock before any frame clock has no frame to count in and is ignored.
  if (st.img_state <= 0) return;
  if ((st.img_state & kLineSeen) != 0) {
    count_up(st.img_line_cnt);
  } else {  // the frame's first line clock
    st.line_y = 0;
    st.img_line_cnt = 0;
    st.img_state = static_cast<int16_t>(st.img_state | kLineSeen);
  }
  int16_t inside = image_position::place_line(st) ? 1 : 0;
  st.img_pixel_cnt = 0;
  st.pixel_x = 0;
  // The first pixel clock of the line is tested for bounce against the line clock itself.
  st.last_clk = ev;
  if (pixel_clock) {
    if (st.img_pixels != 0) inside = 0;  // the first pixel clocks open the line
  } else {
    // Without a pixel clock this stamp is the line start from which time_pixel_code measures.
    st.marker_stamp = ev;
  }
  frame_active() = inside;
}

void pixel_clock_event(const phot_stamp& ev) {
  if ((st.img_state & kFrameSeen) == 0 || (st.img_state & kLineSeen) == 0) return;
  // A bounce leaves last_clk alone, so distances run from the last accepted clock: after one at 0,
  // a clock at 200 is dropped and one at 300 counts.
  if (stamp_distance(ev, st.last_clk, conv_ov_base) < kDoublePulse) return;
  st.last_clk = ev;
  count_up(st.img_pixel_cnt);
  image_position::place_pixel(st);
}

// The pixel code of a photon of `channel` at `ev` whose pixel comes from the time since the
// line start.
uint32_t time_pixel_code(int channel, const phot_stamp& ev) {
  const int64_t t = line_time(ev, st.marker_stamp, conv_ov_base);
  // Also keeps the division below from a zero pixel time.
  if (t <= 0 || st.pixel_ticks == 0) return kNoPixel;
  // With 100 ticks per pixel and img_pixels 2, a photon 550 ticks into the line gets count 5 and
  // pixel 3. The cap keeps the count within 32 bits.
  st.img_pixel_cnt = static_cast<int32_t>(std::min<int64_t>(t / st.pixel_ticks, INT32_MAX));
  st.pixel_x = st.img_pixel_cnt - st.img_pixels;
  if (st.pixel_x < 0 || st.pixel_x >= img_x || !in_image(channel)) return kNoPixel;
  return pixel_code();
}

// Returns 0 for a stored photon and also for one passed over, -1 for one not later than its
// channel's last, otherwise the error of the append.
int photon(int channel, const phot_stamp& ev, bool pixel_clock) {
  if (frame_active() == 0) return 0;
  const bool special = channel == special_chan_index;
  if (!special && (channel < first_chan_index || channel > last_chan_index)) return 0;
  if (st.chan == nullptr || channel < 0 || channel >= kConvChanRecords) return 0;
  chan_list_rec& c = st.chan[channel];
  const int64_t d = stamp_distance(ev, c.last_phot, conv_ov_base);
  // Rejected before last_phot moves, so the next distance still starts at the last accepted
  // photon.
  if (d <= 0) return -1;
  c.last_phot = ev;
  uint32_t code = 0;
  // The special channel stores one word and no pixel code. Other photons outside the image are
  // still stored, with kNoPixel, because the next entry's distance counts from them.
  if (!special) code = pixel_clock ? (in_image(channel) ? pixel_code() : kNoPixel) : time_pixel_code(channel, ev);
  // The distance goes through the list's escape, so that a quiet channel keeps its times.
  const int res = append_list_entry(kConvSpillModule + act_mod, channel, &c, 0, special ? 1 : 2, false,
                                    uint64_t(d), code, 0);
  if (res != 0) return res;
  // Counted only after a successful append; the portion is finished exactly when it reaches its
  // full size.
  if (c.portions != nullptr && ++c.portions[st.portion_idx].cnt == kConvPortionPhotons)
    finish_portion(&st, channel, &c);
  return 0;
}

}  // namespace

// Clock inputs are tested before photon(), so an event on one never enters a channel list. With
// act_mod out of range every event is taken as a photon.
int conv_evt_image_event(int channel, const phot_stamp* ev, int pixel_clock) {
  if (ev == nullptr) return 0;
  if (act_mod >= 0 && act_mod < kModuleSlots) {
    const auto& clk = img_clk_ch[size_t(act_mod)];
    if (channel == int16_t(clk[0])) {
      count_up(st.img_frame_cnt);
      st.img_state = kFrameSeen;
      // Photons between the frame clock and the first line are dropped.
      frame_active() = 0;
      return 0;
    }
    if (channel == int16_t(clk[1])) {
      line_clock(*ev, pixel_clock != 0);
      return 0;
    }
    if (channel == int16_t(clk[2])) {
      pixel_clock_event(*ev);
      return 0;
    }
  }
  return photon(channel, *ev, pixel_clock != 0);
}

void conv_evt_image_reset() {
  first_chan_index = 0;
  last_chan_index = -1;
  special_chan_index = -1;
}

}  // namespace tpxm
