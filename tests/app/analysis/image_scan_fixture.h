// Test support for image scans: kFrames frames of kLines lines (one below an image of
// kImgX x kImgY pixels) as 32-bit markers or EVT scan clocks, photons at odd times between the
// scan marks, where each photon lies in the scan, and the settings of such a run for slot 0.
#pragma once

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "tests/app/analysis/record_decode_fixture.h"

namespace decode_test {

inline constexpr int kImgX = 4, kImgY = 3;
inline constexpr uint64_t kPixelTicks = 1000;
inline constexpr uint64_t kLineTicks = (kImgX + 2) * kPixelTicks;
inline constexpr uint64_t kFirstLine = 500;  // after the frame marker
inline constexpr int kLines = kImgY + 1;     // one line below the image
inline constexpr int kFrames = 2;
inline constexpr uint64_t kFrameTicks = kFirstLine + kLines * kLineTicks + 700;
inline constexpr int kFrameClk = 5, kLineClk = 6, kPixelClk = 7;  // EVT clock channels

struct Placed {
  int ch;
  uint64_t t;
  bool listed;   // in a line of the image
  int y, x;      // pixel, x -1 outside the line's pixels
};

struct Scan {
  std::vector<Event> events;
  std::vector<Placed> photons;
};

// A scan of kFrames frames with photons at odd times (scan marks at even ones) on channels
// 0 .. channels - 1; `pixel_marks` adds the pixel markers or clocks.
inline Scan make_scan(bool evt, bool pixel_marks, std::mt19937& rng, int channels = 4) {
  Scan s;
  const auto mark = [&](uint64_t t, uint8_t bits, int clk) {
    Event e;
    e.macro = t;
    if (evt) e.routing = static_cast<uint16_t>(clk);
    else e.marker_bits = bits;
    s.events.push_back(e);
  };
  std::vector<std::pair<uint64_t, int>> photons;
  for (int k = 0; k < 600; ++k)
    photons.push_back({(rng() % (kFrames * kFrameTicks)) | 1, int(rng() % uint32_t(channels))});
  std::sort(photons.begin(), photons.end());
  photons.erase(std::unique(photons.begin(), photons.end(),
                            [](auto& a, auto& b) { return a.first == b.first; }),
                photons.end());
  std::vector<std::pair<uint64_t, std::pair<uint8_t, int>>> marks;
  for (int f = 0; f < kFrames; ++f) {
    const uint64_t frame = 2 + f * kFrameTicks;
    marks.push_back({frame, {4, kFrameClk}});
    for (int j = 0; j < kLines; ++j) {
      const uint64_t line = frame + kFirstLine + j * kLineTicks;
      marks.push_back({line, {2, kLineClk}});
      if (pixel_marks)
        for (int m = 1; m <= kImgX + 1; ++m)
          marks.push_back({line + m * kPixelTicks, {1, kPixelClk}});
    }
  }
  size_t pi = 0;
  for (const auto& m : marks) {
    for (; pi < photons.size() && photons[pi].first < m.first; ++pi) {
      Event e;
      e.macro = photons[pi].first;
      e.routing = static_cast<uint16_t>(photons[pi].second);
      e.micro = static_cast<uint16_t>(rng() % 4096);
      s.events.push_back(e);
    }
    mark(m.first, m.second.first, m.second.second);
  }
  for (; pi < photons.size(); ++pi) {
    Event e;
    e.macro = photons[pi].first;
    e.routing = static_cast<uint16_t>(photons[pi].second);
    s.events.push_back(e);
  }
  // Where each photon lies in the scan.
  for (const auto& [t, ch] : photons) {
    Placed p{ch, t, false, -1, -1};
    const uint64_t f = (t - 2) / kFrameTicks;
    const uint64_t in_frame = t - 2 - f * kFrameTicks;
    if (t > 2 && f < kFrames && in_frame > kFirstLine) {
      const uint64_t j = (in_frame - kFirstLine) / kLineTicks;
      const uint64_t in_line = (in_frame - kFirstLine) % kLineTicks;
      if (j < kImgY && j < kLines) {
        p.y = int(j);
        const auto x = int(in_line / kPixelTicks);
        p.x = x < kImgX ? x : -1;
        p.listed = pixel_marks ? p.x >= 0 : true;
      }
    }
    s.photons.push_back(p);
  }
  return s;
}

inline void image_settings(bool pixel_marks) {
  using namespace tpxm;
  fifo_image_mode = 1;
  HSTpar[kHstFcs].enable = 0x20;
  fifo_autosave = 1;
  img_x = kImgX;
  img_y = kImgY;
  max_imgx = kImgX;
  block_length = 1;
  frame_length = kImgX * kImgY;
  fimg_rout_mask = 7;
  tpx_buf[0].assign(size_t{8} * kImgX * kImgY, 0);
  fcs_module_state& s = FCSmod[0];
  s.img_flags = pixel_marks ? 1 : 0;
  s.img_line_div = 1;
  s.img_pixels_per_line = 1;
  s.img_bin = 4096;
  s.pixel_ticks = kPixelTicks;
  s.pixel_clk_chan = pixel_marks ? kPixelClk : -1;
  img_clk_ch[0] = {kFrameClk, kLineClk, kPixelClk};
}

}  // namespace decode_test
