// The image position of the 12-bit FIFO conversion from the file's marker records.
#include "app/conversion/conv_markers.h"

#include <algorithm>
#include <cstdio>

#include "app/analysis/histogram_par.h"
#include "app/analysis/marker_lists.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/image_position.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"

namespace tpxm {

namespace {

constexpr int kPixelMarker = 1, kLineMarker = 2, kFrameMarker = 4;
constexpr int16_t kFrameSeen = 4, kLineSeen = 2;

fcs_module_state& st = FCSconv;
uint32_t lost = 0;

using image_position::count_up;
int16_t& frame_active() { return image_position::frame_active(st); }

// Appends one marker-channel entry per set bit of `bits`, each bit on its own, so that a
// failing growth loses only that bit's entry. The failing channel keeps its previous time: its
// next entry then spans the lost one, and the later triggers keep their times.
void append(int bits, const phot_stamp& time) {
  for (int i = 0; i < 4; ++i) {
    const int bit = 1 << i;
    if ((bits & bit) == 0) continue;
    const int chan = max_fifo_rchan + i;
    if (st.chan == nullptr || chan < 0 || chan >= kConvChanRecords) {
      ++lost;
      continue;
    }
    chan_list_rec& r = st.chan[chan];
    const phot_stamp before = r.last_phot;
    if (add_markers_to_list(kConvSpillModule + act_mod, &st, &time, bit, conv_ov_base) != 0) {
      r.last_phot = before;
      ++lost;
    }
  }
}

// The line opened or advanced by marker record `m`: whether it lies inside the image, the
// pixel counters back to the line start, and the line trigger of the MCS image. `old_line` is
// the image line before the record; a line opened by a frame marker has none.
void line_common(int m, int32_t old_line, bool by_frame, const phot_stamp& time) {
  int16_t inside = image_position::place_line(st) ? 1 : 0;
  st.img_pixel_cnt = 0;
  st.pixel_x = 0;
  if ((st.img_flags & 1) == 0)
    st.marker_stamp = time;  // pixels from the time since the line start
  else if (st.img_pixels != 0)
    inside = 0;  // the pixel markers of the left border pass first
  frame_active() = inside;
  if (conv_list_width != 2 || inside == 0) return;
  const int trig = st.mcsta_ref_bit;
  if ((m & trig) != 0) st.img_state = static_cast<int16_t>(st.img_state | trig);
  if (trig == kLineMarker) {
    // once per image line, however many line markers it spans; line 0 at each of them
    if (by_frame || st.line_y != old_line || old_line == 0) append(m, time);
  } else if (trig == kPixelMarker) {
    append(kPixelMarker, time);  // the line start is the line's first pixel
  } else if ((m & trig) != 0) {
    append(m, time);
  }
}

void line_start() {
  st.img_line_cnt = 0;
  st.line_y = 0;
  st.img_state = static_cast<int16_t>(st.img_state | kLineSeen);
}

void pixel(int m, const phot_stamp& time) {
  int32_t old_pix = -1;
  if ((m & kPixelMarker) != 0 && (st.img_state & kFrameSeen) != 0 && (st.img_state & kLineSeen) != 0) {
    old_pix = st.pixel_x;
    count_up(st.img_pixel_cnt);
    image_position::place_pixel(st);
  }
  const int trig = st.mcsta_ref_bit;
  if (conv_list_width != 2 || frame_active() == 0 || (m & trig) == 0) return;
  st.img_state = static_cast<int16_t>(st.img_state | trig);
  if (trig == kPixelMarker) {
    // an image pixel that spans several pixel markers is triggered once
    if (old_pix >= 0 && (st.pixel_x != old_pix || (st.img_pixels > 0 && st.img_pixel_cnt == st.img_pixels)))
      append(m, time);
  } else {
    append(m, time);
  }
}

}  // namespace

void conv_fifo_markers(int markers, const phot_stamp& time) {
  const int m = markers & 0xF;
  if (create_fcs_file == kConvFcsFile) {
    st.img_state = static_cast<int16_t>(st.img_state | m);
    if (HSTpar[kHstMcsta].enable != 0) append(m, time);
    return;
  }
  if ((m & kFrameMarker) != 0) {
    count_up(st.img_frame_cnt);
    st.img_state = kFrameSeen;
    frame_active() = 0;
    if ((st.img_flags & 2) == 0) {  // lines from time: the frame marker opens line 0
      line_start();
      line_common(m, 0, true, time);
      return;
    }
  }
  if ((m & kLineMarker) != 0 && (st.img_state & kFrameSeen) != 0) {
    const int32_t old_line = st.line_y;
    if ((st.img_state & kLineSeen) == 0)
      line_start();
    else
      count_up(st.img_line_cnt);
    line_common(m, old_line, false, time);
    return;
  }
  if ((m & kFrameMarker) != 0) return;
  pixel(m, time);
}

void conv_markers_gap() {
  st.img_state = 0;
  frame_active() = 0;
}

void conv_markers_begin() { lost = 0; }

uint32_t conv_markers_lost() { return lost; }

void report_conv_markers_lost() {
  if (lost == 0) return;
  char text[48];
  std::snprintf(text, sizeof text, "%u marker entries lost", lost);
  lost = 0;
  show_message("", text);
}

void conv_markers_reset() { lost = 0; }

}  // namespace tpxm
