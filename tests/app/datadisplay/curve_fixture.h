// Test support for the curve arithmetic and its data blocks: a small memory layout in the
// program's page memory (16-bit TPX curves or 32-bit EVT curves) or in a FIFO display buffer,
// curves put in and read back by point, and the way back to the state after load.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datadisplay/curve_arithmetic.h"
#include "app/datadisplay/curve_blocks.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/photon_buffers.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {

// Where the curves live: page memory of a TPX module (16-bit), page memory of an EVT module
// (32-bit as two words) or the FIFO display buffer of a FIFO mode (32-bit).
enum class Store { kTpx, kEvt, kFifo };

struct CurveLayout {
  int32_t points = 64;  // block_length
  int32_t curves = 4;   // curves per frame (one frame per page)
  int32_t pages = 4;
  int32_t adc = 64;     // SP_ADC_RE
  Store store = Store::kTpx;
};

class CurveTest : public MeasureTest {
 protected:
  void SetUp() override {
    MeasureTest::SetUp();
    tpxm::curve_arithmetic_reset();
    tpxm::stop_info_reset();
    saved_clock_ = tpxm::FCSmod[0].mt_clock;
  }
  void TearDown() override {
    tpxm::fifo_disp_buffer.fill(nullptr);
    tpxm::disp_buf_size = 0;
    tpxm::FCSmod[0].mt_clock = saved_clock_;
    tpxm::curve_arithmetic_reset();
    tpxm::stop_info_reset();
    MeasureTest::TearDown();
  }

  // Slot 0 active with `l`'s layout; page memory or a FIFO display buffer for every curve.
  void use(const CurveLayout& l) {
    using namespace tpxm;
    layout_ = l;
    mod_active.fill(0);
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    act_mod = 0;
    const bool evt = l.store == Store::kEvt;
    evt_module = evt ? 121 : 0;
    fifo_mode = l.store == Store::kFifo ? 2 : 0;
    fifo_image_mode = 0;
    block_length = l.points;
    max_curve = l.curves;
    max_frame = 1;
    blocks_per_page = l.curves;
    max_page = l.pages;
    blocks_per_bank = l.curves * l.pages;
    max_bank = 1;
    max_block_no = blocks_per_bank;
    page_length = l.points * l.curves * (evt ? 2 : 1);
    frame_length = page_length;
    bank_offset = 0;
    total_block = max_block_no;
    can_use_binfo = 1;
    ASSERT_EQ(allocate_page_memory(2 * max_block_no * l.points * (evt ? 2 : 1)), 0);
    ASSERT_EQ(set_parameter(syst_params, SP_ADC_RE, value_of<int32_t>(l.adc)), 0);
    if (l.store == Store::kFifo) {
      fifo_words_.assign(size_t(l.curves) * size_t(l.points + 2), 0xA5A5A5A5u);
      fifo_disp_buffer[0] = fifo_words_.data();
      disp_buf_size = uint32_t(fifo_words_.size() * sizeof(uint32_t));
    }
  }

  bool wide() const { return layout_.store != Store::kTpx; }

  // The curves of the layout, by 1-based curve and page: FIFO slots count the curve only.
  std::vector<uint32_t> curve(int c, int p) const {
    std::vector<uint32_t> out(size_t(layout_.points));
    if (layout_.store == Store::kFifo) {
      const uint32_t* at = fifo_words_.data() + size_t(c - 1) * size_t(layout_.points + 2) + 1;
      std::memcpy(out.data(), at, out.size() * 4);
      return out;
    }
    const size_t w = layout_.store == Store::kEvt ? 2 : 1;
    const size_t first = (size_t(p - 1) * size_t(layout_.curves) + size_t(c - 1)) * size_t(layout_.points) * w;
    const std::vector<uint16_t>& mem = tpxm::tpx_buf[0];
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = w == 1 ? mem[first + i] : uint32_t(mem[first + 2 * i]) | uint32_t(mem[first + 2 * i + 1]) << 16;
    return out;
  }
  void put_curve(int c, int p, const std::vector<uint32_t>& v) {
    if (layout_.store == Store::kFifo) {
      std::memcpy(fifo_words_.data() + size_t(c - 1) * size_t(layout_.points + 2) + 1, v.data(), v.size() * 4);
      return;
    }
    const size_t w = layout_.store == Store::kEvt ? 2 : 1;
    const size_t first = (size_t(p - 1) * size_t(layout_.curves) + size_t(c - 1)) * size_t(layout_.points) * w;
    std::vector<uint16_t>& mem = tpxm::tpx_buf[0];
    for (size_t i = 0; i < v.size(); ++i) {
      if (w == 1) {
        mem[first + i] = uint16_t(v[i]);
      } else {
        mem[first + 2 * i] = uint16_t(v[i]);
        mem[first + 2 * i + 1] = uint16_t(v[i] >> 16);
      }
    }
  }
  // Every curve of the layout at once, to see that no other curve changed.
  std::vector<std::vector<uint32_t>> all_curves() const {
    std::vector<std::vector<uint32_t>> out;
    for (int p = 1; p <= (layout_.store == Store::kFifo ? 1 : layout_.pages); ++p)
      for (int c = 1; c <= layout_.curves; ++c) out.push_back(curve(c, p));
    return out;
  }

  // Random points of the word width: mostly small counts, some spanning the whole width.
  std::vector<uint32_t> random_curve(std::mt19937& rng) const {
    std::vector<uint32_t> v(size_t(layout_.points));
    const uint32_t top = wide() ? 0xFFFFFFFFu : 0xFFFFu;
    for (auto& x : v) x = rng() % 4 == 0 ? uint32_t(rng()) & top : uint32_t(rng() % 2000);
    return v;
  }

  // Shows trace `row` of the 2D display on curve c of page p.
  static void show_trace(int row, int c, int p, int t_win = 1) {
    tpxm::trace_2d& t = tpxm::traces[size_t(row)];
    t.active = 1;
    t.valid = 1;
    t.module = 0;
    t.curve = c;
    t.page = p;
    t.frame = 1;
    t.t_win = int16_t(t_win);
  }

  CurveLayout layout_;
  std::vector<uint32_t> fifo_words_;
  uint32_t saved_clock_ = 0;
};

}  // namespace tpxm_test
