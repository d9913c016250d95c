// Image scans through the record decoding: frames, lines and pixels from 32-bit markers or EVT
// scan clocks (or pixels from the time since the line start), and the photons placed into the
// image memory and the position words of the lists, in both policies.
#include <gtest/gtest.h>

#include <random>

#include "tests/app/analysis/image_scan_fixture.h"

namespace decode_test {
namespace {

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
