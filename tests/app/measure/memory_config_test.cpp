// Memory geometry: sizing of routing, scan and image requests, the layout taken from the
// module library in simulation, and the page-read flags across page-size changes.
#include "app/measure/memory_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// The state find_no_of_bits reads; the defaults are a TPX-184 in a histogram mode.
struct Geometry {
  int16_t type = 184;
  int16_t fifo = 0, fimg = 0, image = 0, moments = 0, scan = 0;
  int16_t master_trig = 0, version = 0;
  int32_t bank = 16777216;
  int32_t adc_bits = 8;
  int32_t rout_bits = 0;
};

void apply(const Geometry& g) {
  set_type_properties(g.type);
  fifo_mode = g.fifo;
  fifo_image_mode = g.fimg;
  image_mode = g.image;
  moments_mode = g.moments;
  scan_mode = g.scan;
  master_trig_possible = g.master_trig;
  mod_version = g.version;
  bank_length = g.bank;
  no_of_adc_bits = g.adc_bits;
  no_of_routing_bits = g.rout_bits;
}

using FindNoOfBits = MeasureTest;

TEST_F(FindNoOfBits, RoutingChannels) {
  const struct {
    const char* name;
    Geometry g;
    int x, y;
    int bits, x_bits, y_bits, max_x, max_y;
    int ncx = -1;  // -1: left as it was (7)
  } cases[] = {
      // a TPX-116 allows 128 channels: 4194304 words of 1024-point curves
      {"three_round_up_to_four", {.type = 116, .bank = 4194304, .adc_bits = 10}, 3, 1, 2, 2, 0,
       4, 1},
      {"one_channel_no_bit", {.type = 116, .bank = 4194304, .adc_bits = 10}, 1, 1, 0, 0, 0, 1, 1},
      {"y_takes_what_x_leaves", {.type = 116, .bank = 4194304, .adc_bits = 10}, 4, 100, 7, 2, 5,
       4, 32},
      {"y_limited_by_x", {.type = 116, .bank = 4194304, .adc_bits = 10}, 128, 64, 7, 7, 0, 128, 1},
      {"x_clamped_to_limit", {.type = 116, .bank = 4194304, .adc_bits = 10}, 1000, 9, 7, 7, 0,
       128, 1},
      {"zero_requests_one_channel", {.type = 116, .bank = 4194304, .adc_bits = 10}, 0, -5, 0, 0,
       0, 1, 1},
      {"116_image_mode_16", {.type = 116, .image = 1, .bank = 4194304, .adc_bits = 10}, 2, 16, 4,
       1, 3, 2, 8},
      {"moments_no_y_bits", {.type = 116, .moments = 1, .bank = 4194304, .adc_bits = 10}, 2, 16,
       1, 1, 0, 2, 1},
      {"184_histogram_16384", {.bank = 16777216, .adc_bits = 10}, 20000, 1, 14, 14, 0, 16384, 1},
      {"184_scan_128", {.scan = 1, .bank = 16777216, .adc_bits = 10}, 20000, 1, 7, 7, 0, 128, 1},
      {"184_limited_by_bank", {.bank = 16777216, .adc_bits = 12}, 8192, 1, 12, 12, 0, 4096, 1},
      {"112_without_trigger_master_8", {.type = 112, .bank = 131072, .adc_bits = 10}, 16, 1, 3,
       3, 0, 8, 1},
      {"112_trigger_master_128", {.type = 112, .master_trig = 1, .bank = 131072, .adc_bits = 10},
       16, 1, 4, 4, 0, 16, 1},
      {"164_256", {.type = 164, .bank = 262144, .adc_bits = 8}, 1000, 1, 8, 8, 0, 256, 1},
      {"164_limited_by_bank", {.type = 164, .bank = 262144, .adc_bits = 12}, 100, 1, 6, 6, 0, 64,
       1},
      {"nothing_configured_one", {.type = 164, .bank = 0, .adc_bits = 12}, 100, 100, 0, 0, 0, 1,
       1},
      // TPX FIFO modes: the request is ignored, the format decides
      {"fifo_2_256", {.fifo = 2}, 1, 5, 8, 8, 0, 256, 1},
      {"fifo_5_16", {.fifo = 5}, 1, 5, 4, 4, 0, 16, 1},
      {"fifo_6_16", {.fifo = 6}, 1, 1, 4, 4, 0, 16, 1},
      {"fifo_9_16", {.fifo = 9}, 1, 1, 4, 4, 0, 16, 1},
      {"fifo_1_8", {.fifo = 1}, 100, 1, 3, 3, 0, 8, 1},
      {"fifo_1_trigger_master_16", {.fifo = 1, .master_trig = 1}, 1, 1, 4, 4, 0, 16, 1},
      {"fifo_image_takes_x", {.fifo = 1, .fimg = 1}, 3, 5, 2, 2, 0, 4, 1},
      // EVT FIFO modes set the channels in use themselves
      {"evt_fifo_20", {.type = 121, .fifo = 8}, 3, 5, 4, 4, 0, 20, 1, 20},
      {"evt_136_version_3_six", {.type = 136, .fifo = 8, .version = 3}, 3, 5, 3, 3, 0, 6, 1, 6},
      {"evt_fifo_image_takes_x", {.type = 136, .fifo = 8, .fimg = 1}, 5, 5, 3, 3, 0, 8, 1},
      {"evt_fifo_image_at_most_16", {.type = 136, .fifo = 8, .fimg = 1}, 40, 5, 4, 4, 0, 16, 1},
      {"evt_histogram_by_bank", {.type = 136, .bank = 8388608, .adc_bits = 12}, 5000, 1, 11, 11,
       0, 2048, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_measure_state();
    apply(c.g);
    ncx = 7;
    ncy = 7;
    fimg_rout_mask = 77;
    EXPECT_EQ(find_no_of_bits(0, c.x, c.y), c.bits);
    EXPECT_EQ(x_routing_bits, c.x_bits);
    EXPECT_EQ(y_routing_bits, c.y_bits);
    EXPECT_EQ(max_ncx, c.max_x);
    EXPECT_EQ(max_ncy, c.max_y);
    EXPECT_EQ(ncx, c.ncx < 0 ? 7 : c.ncx);
    if ((c.g.type == 121 || c.g.type == 136) && c.g.fifo != 0) {
      EXPECT_EQ(ncy, 1);
      EXPECT_EQ(fimg_rout_mask, 77);  // the EVT channels are not a routing mask
    } else {
      EXPECT_EQ(ncy, 7);
      EXPECT_EQ(fimg_rout_mask, (1 << c.bits) - 1);
    }
  }
}

// One MCS-image buffer of one cell on active module 0: the image bit count grows it to the image.
void seed_mcs_image() {
  mod_active[0] = 1;
  max_fifo_rchan = 1;
  MIMGpar.time_bins = 1;
  mcs_img_buffer[0].assign(1, std::vector<uint16_t>(1));
}
size_t mcs_image_cells() { return mcs_img_buffer[0].at(0).size(); }

TEST_F(FindNoOfBits, ScanAndImagePixels) {
  const struct {
    const char* name;
    int kind;
    Geometry g;
    int x, y;
    int bits, x_bits, y_bits, max_x, max_y;
  } cases[] = {
      // scan pixels: curves per bank, at most 16,777,216 on new-ADC modules, else 65,536
      {"scan_new_adc", 1, {.bank = 16777216, .adc_bits = 8}, 300, 300, 16, 9, 7, 512, 128},
      {"scan_new_adc_large", 1, {.bank = 16777216, .adc_bits = 0}, 1 << 24, 1, 24, 24, 0,
       1 << 24, 1},
      {"scan_old_adc_65536", 1, {.type = 164, .bank = 262144, .adc_bits = 0}, 100000, 4, 16, 16,
       0, 65536, 1},
      {"scan_one_pixel", 1, {}, 1, 1, 0, 0, 0, 1, 1},
      // image pixels: at most 262,144
      {"image_262144", 2, {.bank = 16777216, .adc_bits = 4}, 1000, 1000, 18, 10, 8, 1024, 256},
      {"image_by_bank", 2, {.bank = 16777216, .adc_bits = 12}, 100, 100, 12, 7, 5, 128, 32},
      // FIFO-image pixels: the image bank over the curve and routing bits, not clamped
      {"fifo_image", 3, {.adc_bits = 8, .rout_bits = 2}, 256, 256, 16, 8, 8, 256, 256},
      {"fifo_image_not_clamped", 3, {.adc_bits = 0}, 1000000, 1, 20, 20, 0, 1 << 20, 1},
      {"fifo_image_y_by_x", 3, {.adc_bits = 12, .rout_bits = 4}, 1024, 1024, 10, 10, 0, 1024, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_measure_state();
    apply(c.g);
    seed_mcs_image();
    EXPECT_EQ(find_no_of_bits(c.kind, c.x, c.y), c.bits);
    const int32_t* bits_x = c.kind == 1 ? &x_scanning_bits : &x_image_bits;
    const int32_t* bits_y = c.kind == 1 ? &y_scanning_bits : &y_image_bits;
    EXPECT_EQ(*bits_x, c.x_bits);
    EXPECT_EQ(*bits_y, c.y_bits);
    EXPECT_EQ(c.kind == 1 ? max_scanx : max_imgx, c.max_x);
    EXPECT_EQ(c.kind == 1 ? max_scany : max_imgy, c.max_y);
    EXPECT_EQ(max_image_x, c.max_x);
    EXPECT_EQ(max_image_y, c.max_y);
    // only the FIFO image resizes the MCS-image buffers
    EXPECT_EQ(mcs_image_cells(), c.kind == 3 ? size_t(c.max_x) * size_t(c.max_y) : 1u);
  }
}

TEST_F(FindNoOfBits, KindOutsideRangeChangesNothing) {
  apply({});
  seed_mcs_image();
  ncx = ncy = 9;
  for (int kind : {-1, 4, 100}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(find_no_of_bits(kind, 64, 64), 0);
    EXPECT_EQ(max_ncx, 1);
    EXPECT_EQ(max_scanx, 1);
    EXPECT_EQ(max_imgx, 1);
    EXPECT_EQ(max_image_x, 1);
    EXPECT_EQ(x_routing_bits + x_scanning_bits + x_image_bits, 0);
    EXPECT_EQ(ncx, 9);
    EXPECT_EQ(mcs_image_cells(), 1u);
  }
}

// ---- configure_memory on the module library in simulation ----

struct Layout {
  int32_t bank_length, max_bank, block_length, blocks_per_bank, max_page, max_curve, max_frame,
      blocks_per_page, frame_length, page_length, max_block_no, bank_offset, can_use_binfo;
};

void expect_layout(const Layout& w) {
  EXPECT_EQ(bank_length, w.bank_length);
  EXPECT_EQ(max_bank, w.max_bank);
  EXPECT_EQ(block_length, w.block_length);
  EXPECT_EQ(blocks_per_bank, w.blocks_per_bank);
  EXPECT_EQ(max_page, w.max_page);
  EXPECT_EQ(max_curve, w.max_curve);
  EXPECT_EQ(max_frame, w.max_frame);
  EXPECT_EQ(blocks_per_page, w.blocks_per_page);
  EXPECT_EQ(frame_length, w.frame_length);
  EXPECT_EQ(page_length, w.page_length);
  EXPECT_EQ(max_block_no, w.max_block_no);
  EXPECT_EQ(bank_offset, w.bank_offset);
  EXPECT_EQ(can_use_binfo, w.can_use_binfo);
}

// The geometry module 0 has now, as the library reports it.
TPXMemConfig module_geometry() {
  TPXMemConfig m{};
  EXPECT_EQ(TPX_configure_memory(0, -1, 0, &m), 0);
  return m;
}

using ConfigureMemory = MeasureTest;

TEST_F(ConfigureMemory, LayoutPerModuleType) {
  const struct {
    const char* name;
    int16_t type;
    int32_t adc_bits, rout_bits;
    int32_t bank;
    int16_t sequencer = -1;  // -1: not touched
    int16_t fifo = 0;
    Layout want;
  } cases[] = {
      {"112_bank_1", 112, 10, 2, 1, -1, 0,
       {131072, 2, 1024, 128, 32, 4, 1, 4, 4096, 4096, 256, 128, 1}},
      // the sequencer splits the 116's memory into two banks of half the size
      {"116_sequencer_on", 116, 10, 2, 0, 1, 0,
       {2097152, 2, 1024, 2048, 512, 4, 1, 4, 4096, 4096, 4096, 0, 1}},
      {"116_sequencer_off", 116, 10, 2, 0, 0, 0,
       {4194304, 1, 1024, 4096, 1024, 4, 1, 4, 4096, 4096, 4096, 0, 1}},
      {"164_bank_1", 164, 8, 3, 1, -1, 0,
       {262144, 2, 256, 1024, 128, 8, 1, 8, 2048, 2048, 2048, 1024, 1}},
      {"184", 184, 8, 4, 0, -1, 0,
       {16777216, 1, 256, 65536, 4096, 16, 1, 16, 4096, 4096, 65536, 0, 1}},
      {"194", 194, 12, 3, 0, -1, 0,
       {16777216, 1, 4096, 4096, 512, 8, 1, 8, 32768, 32768, 4096, 0, 1}},
      // EVT modules: one page in the FIFO modes, two TDC pages side by side, no bank offset
      {"evt_121_fifo", 121, 12, 0, 6, -1, 8,
       {8388608, 1, 4096, 2048, 1, 20, 1, 20, 81920, 163840, 2048, 0, 1}},
      {"evt_136_fifo", 136, 10, 0, 2, -1, 8,
       {8388608, 1, 1024, 8192, 1, 20, 1, 20, 20480, 40960, 8192, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tpx::close();
    reset_measure_state();
    simulate(c.type);
    if (c.sequencer >= 0) {
      ASSERT_EQ(TPX_enable_sequencer(0, c.sequencer), 0);
    }
    no_of_adc_bits = c.adc_bits;
    no_of_routing_bits = c.rout_bits;
    mem_bank = c.bank;
    fifo_mode = c.fifo;
    ReportRecorder rec;
    EXPECT_EQ(configure_memory(), 0);
    EXPECT_TRUE(rec.reports.empty());
    expect_layout(c.want);
    const TPXMemConfig m = module_geometry();
    EXPECT_EQ(m.block_length, c.want.block_length);
    EXPECT_EQ(tpx_mem_info.max_block_no, m.max_block_no);
  }
}

// In the hardware-histogram mode of an EVT-136 with its add-on board the library gives blocks
// of up to 65536 points, which the program reads in full.
TEST_F(ConfigureMemory, Evt136HistogramBlocksOf65536Points) {
  simulate(136);
  ASSERT_GE(TPX_set_mode(136 + 4096, 1, nullptr), 0);  // the add-on variant
  ASSERT_EQ(TPX_set_parameter(0, 27, 10.0f), 0);        // hardware histogram
  no_of_adc_bits = 16;
  EXPECT_EQ(configure_memory(), 0);
  expect_layout({8388608, 1, 65536, 128, 21, 6, 1, 6, 393216, 786432, 128, 0, 1});
}

TEST_F(ConfigureMemory, DecayTraceBlocks) {
  simulate(164);
  no_of_adc_bits = 8;
  no_of_routing_bits = 3;
  mem_bank = 1;  // blocks from 1024 on, 8 per page
  const struct {
    int page, frame, curve;
    int32_t block, block_routed;  // without and with scan routing
  } rows[] = {{1, 1, 1, 1024, 1024}, {1, 1, 8, 1031, 1031}, {2, 1, 1, 1032, 1032},
              {3, 2, 4, 1043, 1051}, {1, 3, 2, 1025, 1041}, {128, 1, 8, 2047, 2047},
              {5, 1, 1, 1056, 1056}, {2, 2, 2, 1033, 1041}};
  for (int routed = 0; routed <= 1; ++routed) {
    SCOPED_TRACE(routed);
    scan_rout_mode = static_cast<int16_t>(routed);
    for (int i = 0; i < 8; ++i) {
      traces[i].page = rows[i].page;
      traces[i].frame = rows[i].frame;
      traces[i].curve = rows[i].curve;
    }
    traces[8].block_no = -5;
    trace = &traces[20];
    ASSERT_EQ(configure_memory(), 0);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(traces[i].block_no, routed ? rows[i].block_routed : rows[i].block) << i;
    EXPECT_EQ(traces[8].block_no, -5);  // only the decay traces
    EXPECT_EQ(trace, &traces[7]);
  }
}

TEST_F(ConfigureMemory, RefusedConfigurationReportedOnceThenRead) {
  simulate(112);
  const TPXMemConfig before = module_geometry();
  no_of_adc_bits = 12;
  no_of_routing_bits = 7;  // too many routing bits for 4096-point curves
  char text[200] = {};
  ASSERT_EQ(TPX_get_error_string(-15, text, sizeof text), 0);
  ReportRecorder rec;
  EXPECT_EQ(configure_memory(), -15);  // the refusal, not the reading call's success
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].text, text);
  EXPECT_EQ(rec.reports[0].severity, 'E');
  // the layout of what the module still has
  EXPECT_EQ(tpx_mem_info.max_block_no, before.max_block_no);
  EXPECT_EQ(block_length, before.block_length);
  EXPECT_EQ(max_curve, before.blocks_per_frame);
  EXPECT_EQ(max_page, before.max_page);
  EXPECT_EQ(module_geometry().block_length, before.block_length);
}

TEST_F(ConfigureMemory, NoActiveModuleReportedOnce) {
  no_of_adc_bits = 10;
  ReportRecorder rec;
  const int16_t r = configure_memory();
  EXPECT_LT(r, 0);  // refused, and the reading call fails as well
  EXPECT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(max_bank, 2);  // the layout is still derived, from an empty answer
  EXPECT_EQ(block_length, 0);
}

TEST_F(ConfigureMemory, ImageModes) {
  simulate(184);
  const TPXMemConfig before = module_geometry();
  no_of_adc_bits = 8;
  no_of_routing_bits = 2;
  no_of_image_bits = 10;

  // FIFO image: no library call; the layout follows the image bank
  image_mode = -1;
  fifo_image_mode = 1;
  tpx_mem_info.max_block_no = 12345;
  EXPECT_EQ(configure_memory(), 0);
  EXPECT_EQ(tpx_mem_info.max_block_no, 12345);
  EXPECT_EQ(module_geometry().block_length, before.block_length);
  expect_layout({16777216, 1, 256, 262144, 1, 1024, 4, 4096, 262144, 1048576, 262144, 0, 1});

  // scan and camera images: the library only reports what the mode configured
  image_mode = 1;
  fifo_image_mode = 0;
  EXPECT_EQ(configure_memory(), 0);
  EXPECT_EQ(block_length, before.block_length);
  EXPECT_EQ(blocks_per_bank, before.max_block_no);
  EXPECT_EQ(module_geometry().block_length, before.block_length);
}

TEST_F(ConfigureMemory, BlockBookkeepingAtItsThreshold) {
  simulate(112);
  no_of_adc_bits = 10;
  no_of_routing_bits = 2;  // 2 banks of 128 blocks
  for (const auto& [blocks, want] : {std::pair{256, 1}, std::pair{255, 0}, std::pair{257, 1}}) {
    SCOPED_TRACE(blocks);
    total_block = blocks;
    ASSERT_EQ(configure_memory(), 0);
    ASSERT_EQ(max_block_no, 256);
    EXPECT_EQ(can_use_binfo, want);
  }
}

// ---- update_read_page ----

struct PageCase {
  const char* name;
  int32_t total, banks;
  int32_t old_pages, old_bpp, pages, bpp;
  int32_t binfo;
  std::vector<uint8_t> before, after;
  std::vector<int32_t> used_after;  // block-use codes, all 7 before
};

class UpdateReadPage : public MeasureTest {
 protected:
  static void arrange(const PageCase& c) {
    total_block = c.total;
    max_bank = c.banks;
    old_max_page = c.old_pages;
    old_blocks_per_page = c.old_bpp;
    max_page = c.pages;
    blocks_per_page = c.bpp;
    can_use_binfo = c.binfo;
    mod_active = {1, 0, 1, 0};
    for (int j = 0; j < kModuleSlots; ++j) {
      m_page_read[j] = c.before;
      m_block_used[j].assign(static_cast<size_t>(c.total) + 1, 7);
    }
  }
};

TEST_F(UpdateReadPage, MergesAndSplitsFlags) {
  const std::vector<int32_t> all7(17, 7);
  const PageCase cases[] = {
      // doubled pages: two flags OR-ed into one, a merged flag with bit value 2 cleared
      {"merge", 16, 2, 8, 4, 4, 8, 1,
       {1, 4, 0, 0, 6, 0, 8, 1, 4, 4, 0, 1, 2, 0, 0, 0},
       {5, 0, 0, 9, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       all7},
      // without block bookkeeping the read marks of the new pages go too
      {"merge_page_codes", 16, 2, 8, 4, 4, 8, 0,
       {1, 4, 0, 0, 6, 0, 8, 1, 4, 4, 0, 1, 2, 0, 0, 0},
       {5, 0, 0, 9, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {5, 5, 5, 5, 5, 5, 5, 5, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      // halved pages: each flag twice; bank 1 read from where its flags were kept (page 4 on)
      {"split", 16, 2, 4, 8, 8, 4, 1,
       {1, 6, 4, 0, 8, 6, 1, 4, 9, 9, 9, 9, 9, 9, 9, 9},
       {1, 1, 6, 6, 4, 4, 0, 0, 8, 8, 6, 6, 1, 1, 4, 4},
       all7},
      {"split_page_codes", 16, 2, 4, 8, 8, 4, 0,
       {1, 6, 4, 0, 8, 6, 1, 4, 9, 9, 9, 9, 9, 9, 9, 9},
       {1, 1, 6, 6, 4, 4, 0, 0, 8, 8, 6, 6, 1, 1, 4, 4},
       {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7}},
      {"split_one_bank", 8, 1, 4, 2, 8, 1, 1,
       {6, 1, 0, 4, 3, 3, 3, 3},
       {6, 6, 1, 1, 0, 0, 4, 4},
       {7, 7, 7, 7, 7, 7, 7, 7, 7}},
      // more pages than the flags can hold: nothing is written past them
      {"pages_beyond_the_flags", 8, 2, 2, 2, 16, 1, 0,
       {6, 1, 4, 4, 0, 0, 0, 0},
       {6, 6, 1, 1, 0, 0, 0, 0},
       {5, 5, 5, 5, 7, 7, 7, 7, 7}},
      // a merge whose factor would read past a bank's flags takes what the bank holds
      {"merge_factor_limited", 8, 1, 8, 1, 4, 4, 1,
       {1, 4, 0, 8, 0, 1, 0, 0},
       {5, 8, 1, 0, 0, 0, 0, 0},
       {7, 7, 7, 7, 7, 7, 7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arrange(c);
    update_read_page();
    EXPECT_EQ(m_page_read[0], c.after);
    EXPECT_EQ(m_page_read[2], c.after);
    EXPECT_EQ(m_page_read[1], c.before);  // inactive slots keep theirs
    EXPECT_EQ(m_block_used[0], c.used_after);
    EXPECT_EQ(m_block_used[1], std::vector<int32_t>(static_cast<size_t>(c.total) + 1, 7));
    EXPECT_EQ(old_max_page, c.pages);
    EXPECT_EQ(old_blocks_per_page, c.bpp);
  }
}

TEST_F(UpdateReadPage, UnchangedPageSizeChangesNothing) {
  arrange({"same", 16, 2, 8, 4, 4, 4, 0, {1, 6, 4, 0, 8, 6, 1, 4, 9, 9, 9, 9, 9, 9, 9, 9}, {}, {}});
  update_read_page();
  EXPECT_EQ(m_page_read[0], (std::vector<uint8_t>{1, 6, 4, 0, 8, 6, 1, 4, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(m_block_used[0], std::vector<int32_t>(17, 7));
  EXPECT_EQ(old_max_page, 8);
}

TEST_F(UpdateReadPage, ActiveSlotWithoutArraysIsSkipped) {
  arrange({"split", 16, 2, 4, 8, 8, 4, 0, {1, 6, 4, 0, 8, 6, 1, 4, 9, 9, 9, 9, 9, 9, 9, 9}, {}, {}});
  mod_active[1] = 1;
  m_page_read[1].clear();
  m_block_used[1].clear();
  update_read_page();
  EXPECT_TRUE(m_page_read[1].empty());
  EXPECT_EQ(m_page_read[0], (std::vector<uint8_t>{1, 1, 6, 6, 4, 4, 0, 0, 8, 8, 6, 6, 1, 1, 4, 4}));
}

TEST_F(UpdateReadPage, NoScratchMemoryKeepsTheFlags) {
  const PageCase c{"split", 16, 2, 4, 8, 8, 4, 0,
                   {1, 6, 4, 0, 8, 6, 1, 4, 9, 9, 9, 9, 9, 9, 9, 9},
                   {1, 1, 6, 6, 4, 4, 0, 0, 8, 8, 6, 6, 1, 1, 4, 4},
                   {}};
  arrange(c);
  set_read_page_alloc_hook([](size_t) { return true; });
  update_read_page();
  EXPECT_EQ(m_page_read[0], c.before);
  EXPECT_EQ(m_block_used[0], std::vector<int32_t>(17, 7));
  EXPECT_EQ(old_blocks_per_page, 8);  // still the layout the flags are kept for
  set_read_page_alloc_hook(nullptr);
  update_read_page();  // a later call carries them over
  EXPECT_EQ(m_page_read[0], c.after);
}

}  // namespace
}  // namespace tpxm_test
