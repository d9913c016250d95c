// Image scans through the record decoding: frames, lines and pixels from 32-bit markers or EVT
// scan clocks (or pixels from the time since the line start), and the photons placed into the
// image memory and the position words of the lists, in both policies.
#include <gtest/gtest.h>

#include <random>

#include "tests/app/analysis/record_decode_fixture.h"

namespace decode_test {
namespace {

constexpr int kImgX = 4, kImgY = 3;
constexpr uint64_t kPixelTicks = 1000;
constexpr uint64_t kLineTicks = (kImgX + 2) * kPixelTicks;
constexpr uint64_t kFirstLine = 500;  // after the frame marker
constexpr int kLines = kImgY + 1;     // one line below the image
constexpr int kFrames = 2;
constexpr uint64_t kFrameTicks = kFirstLine + kLines * kLineTicks + 700;
constexpr int kFrameClk = 5, kLineClk = 6, kPixelClk = 7;  // EVT clock channels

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
// 0..3; `pixel_marks` adds the pixel markers or clocks.
Scan make_scan(bool evt, bool pixel_marks, std::mt19937& rng) {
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
    photons.push_back({(rng() % (kFrames * kFrameTicks)) | 1, int(rng() % 4)});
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

void image_settings(bool pixel_marks) {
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

TEST_F(DecodeTest, ImageScansPlacePhotons) {
  for (bool evt : {false, true}) {
    for (bool pixel_marks : {true, false}) {
      for (bool live : {true, false}) {
        SCOPED_TRACE(std::string(evt ? "evt clocks" : "32-bit markers") +
                     (pixel_marks ? ", pixel marks" : ", pixels from time") +
                     (live ? ", live" : ", off-line"));
        std::mt19937 rng(evt * 4 + pixel_marks * 2 + live);
        const Scan scan = make_scan(evt, pixel_marks, rng);
        const Format f = evt ? Format{"evt", 8} : Format{"t4", 4};
        fresh_slot();
        use(f);
        image_settings(pixel_marks);
        ctx.ref_chan = evt ? 0 : -1;
        const std::string bytes = f.encode(scan.events);
        const RecordStep r = live ? live_all(f, bytes, 256, 100) : offline_all(f, bytes, 400);
        EXPECT_EQ(r, RecordStep::next);

        // Per channel: the listed photons' distances and, where the lists keep them, pixels.
        std::map<int, std::vector<uint64_t>> want_dist;
        std::map<int, std::vector<uint32_t>> want_pos;
        std::vector<uint16_t> want_img(tpxm::tpx_buf[0].size(), 0);
        std::map<int, uint64_t> last;
        for (const Placed& p : scan.photons) {
          if (!p.listed) continue;
          want_dist[p.ch].push_back(p.t - last[p.ch]);
          last[p.ch] = p.t;
          want_pos[p.ch].push_back(p.x < 0 ? 0xFFFFFFFFu : uint32_t(p.y) << 16 | uint32_t(p.x));
          if (p.x >= 0)
            ++want_img[size_t(p.ch) * kImgX * kImgY + size_t(p.y) * kImgX + size_t(p.x)];
        }
        size_t listed = 0;
        for (const auto& [ch, d] : want_dist) listed += d.size();
        ASSERT_GT(listed, scan.photons.size() / 4);  // the scan covers most of the time
        for (int ch = 0; ch < 4; ++ch) {
          SCOPED_TRACE("channel " + std::to_string(ch));
          const auto& cr = tpxm::FCSmod[0].chan[ch];
          const int words = evt && ch != 0 ? 2 : 1;
          EXPECT_EQ(list_distances(cr, words), want_dist[ch]);
          if (words == 2) {
            std::vector<uint32_t> pos;
            for (uint32_t k = 0; k < cr.list_cnt; ++k) pos.push_back(cr.diff_list[2 * k + 1]);
            EXPECT_EQ(pos, want_pos[ch]);
          }
        }
        if (!evt && live) {
          EXPECT_EQ(tpxm::tpx_buf[0], want_img);
        }
      }
    }
  }
}

}  // namespace
}  // namespace decode_test
