// The data blocks of the curve arithmetic: reading and writing a curve where it lives, the
// bookkeeping of a block that becomes an operation result, and the histogram description of a
// changed FIFO channel.
#include "app/datadisplay/curve_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/module_version.h"
#include "common/utilities.h"
#include "tests/app/datadisplay/curve_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

using CurveBlocks = CurveTest;

// A curve read is the block as stored and a curve written lands in the same place, in each
// store; a FIFO curve is the slot c x (block_length + 2) + 1 of the display buffer and the
// page memory stays untouched.
TEST_F(CurveBlocks, CurvesGoWhereTheyLive) {
  for (Store store : {Store::kTpx, Store::kEvt, Store::kFifo}) {
    SCOPED_TRACE(int(store));
    use({.points = 4, .curves = 3, .pages = 2, .adc = 4, .store = store});
    const bool wide = store != Store::kTpx;
    EXPECT_EQ(curves_are_32bit(), wide);
    const std::vector<uint32_t> v = wide ? std::vector<uint32_t>{0x12345678u, 1, 0xFFFFFFFFu, 70000}
                                         : std::vector<uint32_t>{0x1234, 1, 0xFFFF, 7000};
    put_curve(2, 2, v);
    const auto memory_before = tpx_buf[0];
    std::vector<uint32_t> got32(4, 0xEEEEEEEEu);
    std::vector<uint16_t> got16(4, 0xEEEE);
    void* got = wide ? static_cast<void*>(got32.data()) : static_cast<void*>(got16.data());
    ASSERT_EQ(read_block(0, 1, 0, 1, got), 0);
    EXPECT_EQ(wide ? got32 : std::vector<uint32_t>(got16.begin(), got16.end()), v);
    const std::vector<uint32_t> w32{9, 8, 7, 6};
    const std::vector<uint16_t> w16{9, 8, 7, 6};
    ASSERT_EQ(write_block(0, 2, 0, 0, wide ? static_cast<const void*>(w32.data()) : w16.data()), 0);
    EXPECT_EQ(curve(3, 1), w32);
    if (store == Store::kFifo) {
      EXPECT_EQ(tpx_buf[0], memory_before);
      // the words around the slot are the guards of the slots
      EXPECT_EQ(fifo_words_[2 * 6], 0xA5A5A5A5u);
      EXPECT_EQ(fifo_words_[2 * 6 + 5], 0xA5A5A5A5u);
    }
  }
}

// A curve outside the FIFO display buffer, or without one, is not read and takes nothing.
TEST_F(CurveBlocks, FifoCurveOutsideTheBufferIsRefused) {
  use({.points = 4, .curves = 2, .adc = 4, .store = Store::kFifo});
  std::vector<uint32_t> buf(4, 5);
  EXPECT_LT(read_block(0, 2, 0, 0, buf.data()), 0);
  EXPECT_LT(write_block(0, 2, 0, 0, buf.data()), 0);
  EXPECT_EQ(buf, std::vector<uint32_t>(4, 5));
  fifo_disp_buffer[0] = nullptr;
  EXPECT_LT(read_block(0, 0, 0, 0, buf.data()), 0);
}

using CurveBlocksThreads = CurveTest;

// The analysis counts into the FIFO display buffer while a curve is read from it and another
// written into it: each word read is one the analysis wrote.
TEST_F(CurveBlocksThreads, FifoCurvesWhileTheAnalysisCounts) {
  use({.points = 256, .curves = 3, .adc = 256, .store = Store::kFifo});
  uint32_t* counted = fifo_disp_buffer[0] + 1;  // curve 0
  std::atomic<bool> stop{false}, counting{false};
  std::thread analysis([&] {
    for (uint32_t n = 1; !stop.load(); ++n) {
      for (size_t i = 0; i < 256; ++i) std::atomic_ref<uint32_t>(counted[i]).store(n, std::memory_order_relaxed);
      counting = true;
    }
  });
  while (!counting.load()) std::this_thread::yield();
  std::vector<uint32_t> buf(256);
  for (int k = 0; k < 200; ++k) {
    ASSERT_EQ(read_block(0, 0, 0, 0, buf.data()), 0);
    ASSERT_EQ(write_block(0, 1, 0, 0, buf.data()), 0);
  }
  stop = true;
  analysis.join();
  // the last curve written was one read while the analysis counted
  for (uint32_t v : curve(2, 1)) EXPECT_NE(v, 0xA5A5A5A5u);
}

// Blocks 2, 5 and 7 carry description 3 (first block 2); the current description is 1.
struct Carriers {
  std::vector<int> blocks{2, 5, 7};
  int first = 2;
};

void tie(const Carriers& c) {
  MinfoRecord& r = m_minfo[0][3];
  r.first_block = c.first;
  r.no_of_blocks = int32_t(c.blocks.size());
  for (int b : c.blocks) {
    m_block_used[0][size_t(b)] = 5;
    m_block_info[0][size_t(b)]->meas_info_no = 3;
    m_block_info[0][size_t(b)]->block_type = 1;
  }
}

TEST_F(CurveBlocks, ResultBlockMovesToTheCurrentDescription) {
  const struct {
    const char* name;
    Carriers carriers;
    int block;
    int want_count, want_first;
  } kCases[] = {
      {"one_of_several", {}, 5, 2, 2},
      {"the_first_block", {}, 2, 2, 5},
      // the recorded first block still carries description 3 with no carrier up to the block
      {"first_block_before_the_block_without_carrier_between", {{2, 6, 7}, 2}, 6, 2, 2},
      {"the_last_carrier", {{5}, 5}, 5, 0, 5},
      {"first_block_recorded_too_early", {{4, 5, 7}, 1}, 5, 2, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    use({.points = 4, .curves = 4, .pages = 2, .adc = 4});
    ASSERT_NE(new_meas_info_block(0, 3), nullptr);
    ASSERT_NE(new_meas_info_block(0, 1), nullptr);
    no_of_meas_info_blocks = 4;
    cur_meas_info_no = 1;
    m_minfo[0][1].no_of_blocks = 1;
    tie(c.carriers);
    m_total_block_used[0] = 3;
    fill_block_info(0, c.block, 1);
    EXPECT_EQ(m_minfo[0][3].no_of_blocks, c.want_count);
    EXPECT_EQ(m_minfo[0][3].first_block, c.want_first);
    EXPECT_EQ(m_minfo[0][1].no_of_blocks, 2);
    EXPECT_EQ(m_block_info[0][size_t(c.block)]->meas_info_no, 1);
    EXPECT_EQ(m_block_info[0][size_t(c.block)]->block_type, 4);
    EXPECT_EQ(m_block_used[0][size_t(c.block)], 7);
    EXPECT_EQ(m_total_block_used[0], 3);  // it was counted as used
  }
}

TEST_F(CurveBlocks, ResultBlockUseAndNotSavedMarks) {
  const struct {
    const char* name;
    int32_t code;
    uint8_t not_saved;
    int32_t want_used;
    int32_t want_not_saved;
  } kCases[] = {
      {"empty_block_counts_as_used", 0, 0, 4, 2},
      {"flagged_block_counts_as_used", 3, 0, 4, 2},
      {"measured_block_already_counted", 5, 0, 3, 2},
      {"unsaved_measured_data_are_overwritten", 5, 1, 3, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    use({.points = 4, .curves = 4, .adc = 4});
    m_block_used[0][1] = c.code;
    m_not_saved[0][1] = c.not_saved;
    m_total_block_used[0] = 3;
    m_total_not_saved[0] = 2;
    fill_block_info(0, 1, 1);
    EXPECT_EQ(m_block_used[0][1], 7);
    EXPECT_EQ(m_not_saved[0][1], 0);
    EXPECT_EQ(m_total_block_used[0], c.want_used);
    EXPECT_EQ(m_total_not_saved[0], c.want_not_saved);
  }
}

std::string text_at(const meas_info_block* d, int offset, int width) {
  std::vector<char> out(size_t(width) + 1);
  get_meas_info_text(d, offset, width, out.data());
  return out.data();
}

// An empty current description is filled from the module; one that has a time is kept; the
// block's old description is copied into the current one first; `keep` leaves them all.
TEST_F(CurveBlocks, CurrentDescriptionOfTheResult) {
  use({.points = 4, .curves = 4, .adc = 4});
  module_type = 140;
  module_type_text = "TPX-140";
  std::memcpy(module_serial_no[0].data(), "SN0042", 7);
  fpga_version[0] = 0x321;
  meas_info_block* cur = m_meas_info[0][0];
  fill_block_info(0, 1, 1);
  EXPECT_EQ(text_at(cur, mi::kTime, mi::kTimeLength), "");
  fill_block_info(0, 1, 0);
  EXPECT_EQ(text_at(cur, mi::kTime, mi::kTimeLength).size(), 8u);
  EXPECT_EQ(text_at(cur, mi::kDate, mi::kDateLength), qd::MyDateStr());
  EXPECT_EQ(text_at(cur, mi::kSerialNo, mi::kSerialNoLength), "SN0042");
  EXPECT_EQ(text_at(cur, mi::kModelName, mi::kModelNameLength), "TPX-140");
  EXPECT_EQ(get_meas_info_u16(cur, mi::kModuleType), 140);
  EXPECT_EQ(get_meas_info_u16(cur, mi::kFpgaVersion), 0x321);
  put_meas_info_text(cur, mi::kSerialNo, mi::kSerialNoLength, "kept");
  fill_block_info(0, 2, 0);
  EXPECT_EQ(text_at(cur, mi::kSerialNo, mi::kSerialNoLength), "kept");
  // a block of description 3 brings its description along
  meas_info_block* old = new_meas_info_block(0, 3);
  ASSERT_NE(old, nullptr);
  no_of_meas_info_blocks = 4;
  put_meas_info_text(old, mi::kTime, mi::kTimeLength, "01:02:03");
  tie({{3}, 3});
  fill_block_info(0, 3, 0);
  EXPECT_EQ(text_at(cur, mi::kTime, mi::kTimeLength), "01:02:03");
}

// Without block information the block's bookkeeping is left, and only the description is
// filled.
TEST_F(CurveBlocks, WithoutBlockInformationOnlyTheDescription) {
  use({.points = 4, .curves = 4, .adc = 4});
  can_use_binfo = 0;
  const auto codes = m_block_used[0];
  fill_block_info(0, 1, 0);
  EXPECT_EQ(m_block_used[0], codes);
  EXPECT_EQ(m_minfo[0][0].no_of_blocks, 0);
  EXPECT_EQ(text_at(m_meas_info[0][0], mi::kTime, mi::kTimeLength).size(), 8u);
  fill_block_info(7, 1, 0);  // no such slot
}

// One histogram description of slot 0 for channel `ch`, with state word `kind` and not-saved
// word `not_saved`.
int add_fcs_info(int ch, int16_t kind, int16_t not_saved, uint16_t flags) {
  const int j = find_fcs_info_no(0, ch, 0, ch);
  EXPECT_GE(j, 0);
  MinfoRecord& r = m_fcs_minfo[0][size_t(j)];
  r.kind = kind;
  r.state = 7;
  r.not_saved = not_saved;
  r.first_block = fcs_channel_key(0, ch, ch);
  r.no_of_blocks = 3;
  meas_info_block* d = m_fcs_meas_info[0][size_t(j)].get();
  put_meas_info_u16(d, mi::kHistChannel, uint16_t(ch));
  put_meas_info_u16(d, mi::kCalcFlags, flags);
  put_meas_info_i32(d, mi::kFcsPoints, 100 + ch);
  return j;
}

TEST_F(CurveBlocks, ChangedChannelGetsAHistogramDescription) {
  const struct {
    const char* name;
    bool existing;
    int16_t kind;
    int16_t not_saved;
    int16_t want_kind;
    int32_t want_blocks;
    uint16_t want_flags;
    int32_t want_unsaved_count;
  } kCases[] = {
      {"new_channel", false, 0, 0, 0x104, 1, 1, 1},
      {"existing_with_decay", true, 0x10A, 1, 0x104, 3, 0x07, 0},
      {"existing_without_decay", true, 0x0A, 0, 0x104, 4, 0x07, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    use({.points = 4, .curves = 4, .adc = 4, .store = Store::kFifo});
    meas_info_index_reset();
    stop_info_reset();
    FCSmod[0].mt_clock = 125;
    add_fcs_info(0, 0x101, 0, 0x2);  // another channel
    if (c.existing) add_fcs_info(2, c.kind, c.not_saved, 0x6);
    const int32_t records = no_of_fcs_info_blocks[0];
    copy_fcs_info(0, 2);
    const int j = find_fcs_info_no(0, 2, 0, 2);
    EXPECT_EQ(no_of_fcs_info_blocks[0], records + (c.existing ? 0 : 1));
    const MinfoRecord& r = m_fcs_minfo[0][size_t(j)];
    const meas_info_block* d = m_fcs_meas_info[0][size_t(j)].get();
    EXPECT_EQ(r.first_block, 2 * 257);
    EXPECT_EQ(r.kind, c.want_kind);
    EXPECT_EQ(r.state, 7);
    EXPECT_EQ(r.not_saved, 1);
    EXPECT_EQ(r.no_of_blocks, c.want_blocks);
    EXPECT_EQ(m_total_fcs_minfo_not_saved[0], c.want_unsaved_count);
    EXPECT_EQ(get_meas_info_u16(d, mi::kCalcFlags), c.want_flags);
    EXPECT_EQ(get_meas_info_u16(d, mi::kHistChannel), 2);
    EXPECT_EQ(get_meas_info_u16(d, mi::kCrossChannel), 2);
    EXPECT_EQ(get_meas_info_u16(d, mi::kModuleNo), 0);
    EXPECT_EQ(get_meas_info_u16(d, mi::kCrossModule), 0);
    EXPECT_EQ(get_meas_info_u32(d, mi::kMacroTimeClk), 125u);
    EXPECT_EQ(get_meas_info_u32(d, mi::kCrossMacroTimeClk), 125u);
    // copied from the channel's own description, else from the first one
    EXPECT_EQ(get_meas_info_i32(d, mi::kFcsPoints), c.existing ? 102 : 100);
  }
}

// The key of module m and channel ch is m x 65536 + ch x 257.
TEST_F(CurveBlocks, HistogramDescriptionKeyOfModuleAndChannel) {
  use({.points = 4, .curves = 4, .adc = 4, .store = Store::kFifo});
  mod_active[2] = 1;
  copy_fcs_info(2, 7);
  ASSERT_EQ(no_of_fcs_info_blocks[2], 1);
  EXPECT_EQ(m_fcs_minfo[2][0].first_block, 2 * 65536 + 7 * 257);
  EXPECT_EQ(get_meas_info_u16(m_fcs_meas_info[2][0].get(), mi::kModuleNo), 2);
}

// With every histogram description in use nothing changes.
TEST_F(CurveBlocks, NoRoomForAHistogramDescriptionChangesNothing) {
  use({.points = 4, .curves = 4, .adc = 4, .store = Store::kFifo});
  max_fifo_meas_info = 1;
  add_fcs_info(0, 0x101, 0, 0x2);
  const MinfoRecord before = m_fcs_minfo[0][0];
  copy_fcs_info(0, 2);
  EXPECT_EQ(no_of_fcs_info_blocks[0], 1);
  EXPECT_EQ(m_fcs_minfo[0][0].kind, before.kind);
  EXPECT_EQ(m_fcs_minfo[0][0].no_of_blocks, before.no_of_blocks);
  EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 0);
}

}  // namespace
}  // namespace tpxm_test
