// The block storers: resampling of curves between file and memory resolutions, long blocks cut
// at the end of the memory, widths the module cannot take, FCS curves of any length, flow files
// of older writers and the old block records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/analysis/mcsta_histograms.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/measure/meas_layout.h"
#include "app/analysis/photon_state.h"
#include "app/datafiles/meas_info_index.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_setter.h"
#include "app/datafiles/info_lines.h"
#include "app/measure/photon_buffers.h"
#include "app/datafiles/stop_info.h"
#include "app/datafiles/data_file_writer.h"
#include "app/measure/cycle_results.h"
#include "tests/app/datafiles/reader_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class Storers : public ReaderTest {};

TEST(Resample, AveragesRepeatsOrCopies) {
  struct Case {
    std::vector<uint32_t> in;
    int32_t from, to;
    std::vector<uint32_t> out;  // the first `to` points after the call
  };
  const std::vector<Case> cases = {
      {{1, 3, 5, 8}, 4, 2, {2, 6}},                             // averages, integer division
      {{1, 2, 0, 0, 0, 0}, 2, 6, {1, 1, 1, 2, 2, 2}},           // repeats, in place
      {{7, 9}, 2, 2, {7, 9}},                                   // copied
      {{0xFFFFFFFF, 0xFFFFFFFF}, 2, 1, {0xFFFFFFFF}},           // 32-bit sums do not wrap
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> v = c.in;
    ASSERT_TRUE(resample_curve(v.data(), c.from, c.to));
    EXPECT_EQ(std::vector<uint32_t>(v.begin(), v.begin() + c.to), c.out);
  }
  std::vector<uint16_t> w{65535, 65535, 1, 2};
  ASSERT_TRUE(resample_curve(w.data(), 4, 2));
  EXPECT_EQ(w[0], 65535);
  EXPECT_FALSE(resample_curve(w.data(), 0, 2));
  EXPECT_FALSE(resample_curve(w.data(), 2, 0));
}

// 4096-point curves average 4 points into a 1024-point memory; 256-point curves repeat each
// point 4 times.
TEST_F(Storers, CurvesOfOtherResolutionsAreResampled) {
  for (int bits : {12, 8}) {
    SCOPED_TRACE(bits);
    TearDown();
    SetUp();
    memory_layout({0}, 16, 1024);  // room for 4 curves of 4096 points
    const std::string path = dir.file("res.wfx");
    data_file(path, {1, 2}, 1 << bits, bits);
    ASSERT_EQ(load_all(path), 0);
    EXPECT_EQ(file_adc_res, 1 << bits);
    for (int i : {0, 1, 511, 1023}) {
      const int expect = bits == 12 ? 200 + 4 * i + 1 : 200 + i / 4;  // block 2: 100 x 2 + point
      EXPECT_EQ(point(0, 1, i), expect) << i;
    }
    EXPECT_EQ(point(0, 2, 0), 0);
  }
}

// A long block of 10 curves starting 3 blocks before the memory's end stores 3 of them.
TEST_F(Storers, LongBlockIsCutAtTheEndOfTheMemory) {
  memory_layout({0});
  const std::string path = dir.file("long.wfx");
  Container c;
  c.info = {"TITLE : t", "VERSION : 1 921", "REVISION : 3"};
  c.descriptions = {desc_of("TPX-112", 0, kWPoints)};
  c.blocks = {{kWBlocks - 2, 1, 0, 10 * kWPoints * 2}};
  write_container(path, c);
  ASSERT_TRUE(inspect(path));
  EXPECT_EQ(long_bl_in_file, 1);
  select_all();
  EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
  for (int b = 0; b < kWBlocks; ++b) EXPECT_EQ(point(0, b, 0), b >= kWBlocks - 3 ? 0x1111 : 0) << b;
  const int d = m_block_info[0][kWBlocks - 3]->meas_info_no;
  ASSERT_GT(d, 0);
  EXPECT_EQ(m_minfo[0][static_cast<size_t>(d)].first_block, kWBlocks - 3);
  EXPECT_EQ(m_minfo[0][static_cast<size_t>(d)].no_of_blocks, 3);
}

// A block of 32-bit points is refused by a TPX module outside moments files; nothing is stored.
TEST_F(Storers, WidePointsAreRefusedOnTpxModules) {
  memory_layout({0});
  const std::string path = dir.file("wide.wfx");
  Container c;
  c.info = {"TITLE : t", "VERSION : 1 921", "REVISION : 3"};
  c.descriptions = {desc_of("TPX-112", 0, kWPoints)};
  c.blocks = {{1, 0x101, 0, kWPoints * 4}};
  write_container(path, c);
  EXPECT_EQ(load_all(path), -1);
  EXPECT_EQ(point(0, 0, 0), 0);
  EXPECT_EQ(m_total_block_used[0], 0);
  EXPECT_EQ(data_from_file, 0);
}

// The FCS display buffers of one module for two routing channels, freed with what the load put
// into them.
struct FcsBuffers {
  std::vector<double*> slots, fits;
  std::vector<int16_t> used;
  int m;
  explicit FcsBuffers(int module) : m(module) {
    max_fifo_rchan = 2;
    fcs_mod_offs = 2 * max_fifo_rchan * max_fifo_rchan;
    fcs_size = 4 * fcs_mod_offs;
    max_fifo_meas_info = 16;
    slots.assign(static_cast<size_t>(fcs_size), nullptr);
    fits.assign(static_cast<size_t>(fcs_size / 2), nullptr);
    used.assign(static_cast<size_t>(fcs_size / 2), 0);
    fcs_disp_buffer[static_cast<size_t>(m)] = slots.data();
    fit_disp_buffer[static_cast<size_t>(m)] = fits.data();
    used_fcs[static_cast<size_t>(m)] = used.data();
  }
  ~FcsBuffers() {
    for (double* p : slots) std::free(p);
    for (double* p : fits) std::free(p);
    fcs_disp_buffer[static_cast<size_t>(m)] = nullptr;
    fit_disp_buffer[static_cast<size_t>(m)] = nullptr;
    used_fcs[static_cast<size_t>(m)] = nullptr;
  }
};

// An FCS data file of one block of `bytes` bytes with entry `entry` and one description.
std::string fcs_file(const std::string& path, uint32_t entry, uint32_t bytes, const meas_info_block& d) {
  Container c;
  c.ident = fcs_data_identifier;
  c.revision_word = 0xE;
  c.info = {"TITLE : t", "VERSION : 1 921", "REVISION : 3"};
  c.descriptions = {d};
  c.blocks = {{entry, 0x202, 0, bytes}};
  write_container(path, c);
  return path;
}

// An FCS curve of 2000 points gets arrays of 2010 points; one of 500 keeps arrays of 1024.
TEST_F(Storers, FcsCurvesGetArraysOfTheirLength) {
  for (int points : {2000, 500}) {
    SCOPED_TRACE(points);
    TearDown();
    SetUp();
    memory_layout({0});
    FcsBuffers b(0);
    // the FCS curve of channels 1 and 0 of module 0: kind 2, key 0x100 + 1
    const std::string path = fcs_file(dir.file("fcs.wfx"), 2u << 20 | 0x101,
                                      static_cast<uint32_t>(16 * points), desc_of("TPX-112", 0, kWPoints));
    ASSERT_TRUE(inspect(path));
    ASSERT_NE(fcs_data_file, 0);
    select_all();
    EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
    const size_t slot = (1 * 2 + 0) * 2;
    ASSERT_NE(b.slots[slot], nullptr);
    ASSERT_NE(b.slots[slot + 1], nullptr);
    EXPECT_EQ(b.used[slot / 2], 1);
    const size_t cap = points > 1024 ? static_cast<size_t>(points) + 10 : 1024;
    // the arrays hold the capacity: the last element can be written, the sanitizer checks it
    b.slots[slot][cap - 1] = 1.0;
    b.slots[slot + 1][cap - 1] = 1.0;
    ASSERT_EQ(m_fcs_meas_info[0].size(), 1u);
    EXPECT_EQ(get_meas_info_i32(m_fcs_meas_info[0][0].get(), mi::kFcsPoints), points);
    EXPECT_EQ(data_from_file, 2);
  }
}

// With two modules active, an FCS curve stored for module 1 from a description of module 0
// whose partner module 3 is not active takes the other active module, 0, as its partner.
TEST_F(Storers, FcsPartnerModuleFallsBackToAnActiveOne) {
  memory_layout({0, 1});
  FcsBuffers b(1);
  meas_info_block d = desc_of("TPX-112", 0, kWPoints);
  put_meas_info_u16(&d, mi::kModuleNo, 0);
  put_meas_info_u16(&d, mi::kCrossModule, 3);
  // module 1, kind 2, partner module 3, channels 1 and 0
  const std::string path = fcs_file(dir.file("pair.wfx"), 1u << 24 | 2u << 20 | ((3u << 16 | 0x100) + 1),
                                    16 * 64, d);
  ASSERT_TRUE(inspect(path));
  select_all();
  EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
  ASSERT_EQ(m_fcs_meas_info[1].size(), 1u);
  const meas_info_block* got = m_fcs_meas_info[1][0].get();
  EXPECT_EQ(get_meas_info_u16(got, mi::kModuleNo), 1);
  EXPECT_EQ(get_meas_info_u16(got, mi::kCrossModule), 0);
  EXPECT_EQ(get_meas_info_u16(got, mi::kHistChannel), 1);
  EXPECT_EQ(m_fcs_minfo[1][0].first_block, 0 * 65536 + 1 * 256 + 0);
  // the curve sits in the slot of partner module 0
  EXPECT_NE(b.slots[static_cast<size_t>((1 * 2 + 0) * 2)], nullptr);
}

// The histograms of a FIFO run saved, loaded into a fresh state and saved again: every
// description comes back byte for byte, the decay and the FCS curve of a channel in one, for an
// auto-correlation (channel 1 with itself) and a cross-correlation (channel 0 with channel 1).
TEST_F(Storers, FifoHistogramFileLoadsAndSavesBackItsDescriptions) {
  constexpr int kFcs = 4;  // points of each FCS curve
  struct Channel {
    int ch, partner;
  };
  const Channel channels[] = {{1, 1}, {0, 1}};
  auto fifo_state = [&](FcsBuffers* b, std::vector<uint32_t>* decay) {
    fifo_mode = 1;
    decay->assign(static_cast<size_t>(max_fifo_rchan * (block_length + 2)), 0);
    fifo_disp_buffer[0] = decay->data();
    disp_buf_size = static_cast<uint32_t>(decay->size() * 4);
    (void)b;
  };
  const std::string first = dir.file("fifo.wfx"), again = dir.file("fifo_again.wfx");
  {
    memory_layout({0});
    FcsBuffers b(0);
    std::vector<uint32_t> decay;
    fifo_state(&b, &decay);
    for (const Channel& c : channels) {
      const int rec = find_fcs_info_no(0, c.ch, 0, c.partner);
      ASSERT_GE(rec, 0);
      meas_info_block& d = *m_fcs_meas_info[0][static_cast<size_t>(rec)];
      d = desc_of("TPX-112", 11, kWPoints);
      put_meas_info_u16(&d, mi::kHistChannel, static_cast<uint16_t>(c.ch));
      put_meas_info_u16(&d, mi::kCrossChannel, static_cast<uint16_t>(c.partner));
      put_meas_info_u16(&d, mi::kModuleNo, 0);
      put_meas_info_u16(&d, mi::kCrossModule, 0);
      put_meas_info_u16(&d, mi::kCalcFlags, 0x03);
      put_meas_info_i32(&d, mi::kFcsPoints, kFcs);
      m_fcs_minfo[0][static_cast<size_t>(rec)] = {static_cast<int16_t>(8 | 0x03 << 8), 5, 1,
                                                  fcs_channel_key(0, c.ch, c.partner), 2};
      for (int i = 0; i < kWPoints; ++i)
        decay[static_cast<size_t>(c.ch * (kWPoints + 2) + 1 + i)] = static_cast<uint32_t>(10 * c.ch + i);
      const size_t slot = static_cast<size_t>(2 * (c.ch * max_fifo_rchan + c.partner));
      for (size_t k : {slot, slot + 1}) {
        b.slots[k] = static_cast<double*>(std::calloc(kFcs, sizeof(double)));
        for (int i = 0; i < kFcs; ++i) b.slots[k][i] = 0.5 * static_cast<double>(k) + i;
      }
    }
    fill_file_info_blocks(-1);
    ASSERT_EQ(save(0, 1, kSaveDataFile, first.c_str(), nullptr, 0), 0);
  }
  TearDown();
  SetUp();
  {
    memory_layout({0});
    FcsBuffers b(0);
    std::vector<uint32_t> decay;
    fifo_state(&b, &decay);
    ASSERT_TRUE(inspect(first));
    ASSERT_NE(fcs_data_file, 0);
    select_all();
    ASSERT_EQ(load(32, first.c_str(), 4, 0), 0);
    fill_file_info_blocks(-1);
    ASSERT_EQ(save(0, 1, kSaveDataFile, again.c_str(), nullptr, 0), 0);
  }
  const wfx_check::Report a = check(first), r = check(again);
  EXPECT_EQ(a.descriptions.size(), 2u * kMeasInfoLength);
  EXPECT_TRUE(r.descriptions == a.descriptions) << "descriptions differ";
  ASSERT_EQ(r.blocks.size(), a.blocks.size());
  for (size_t k = 0; k < a.blocks.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.blocks[k].long_no, a.blocks[k].long_no);
    EXPECT_EQ(r.blocks[k].desc, a.blocks[k].desc);
    EXPECT_TRUE(r.blocks[k].data == a.blocks[k].data);
  }
}

// A flow file of a writer below revision 810 goes into the current bank, whatever bank its
// block numbers name.
TEST_F(Storers, OlderFlowFilesGoIntoTheCurrentBank) {
  memory_layout({0});
  max_bank = 2;
  blocks_per_bank = kWBlocks / 2;
  max_page = kWBlocks / 2;
  mem_bank = 1;
  const std::string path = dir.file("flow.wfx");
  Container c;
  c.ident = flow_data_identifier;
  c.info = {"TITLE : t", "VERSION : 1 800", "REVISION : 3"};
  c.descriptions = {desc_of("TPX-112", 0, kWPoints)};
  c.blocks = {{1, 1, 0, kWPoints * 2}};
  write_container(path, c);
  ASSERT_TRUE(inspect(path));
  ASSERT_EQ(flow_data_file, 1);
  select_all();
  EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
  EXPECT_EQ(file_soft_revision, 800);
  EXPECT_EQ(point(0, 0, 0), 0);
  EXPECT_EQ(point(0, kWBlocks / 2, 0), 0x1111);
  EXPECT_EQ(bank_data_valid[0][1], 4);
}

// The old block records: a record found gives its data and the position behind it; a missing
// one gives -1.
TEST_F(Storers, OldBlockRecordsAreFoundByNumber) {
  const std::string path = dir.file("old.wfx");
  Container c;
  c.info = {"TITLE : t", "VERSION : 1 400", "REVISION : 3"};
  write_container(path, c);
  qd::file_class f{};
  ASSERT_EQ(qd::open_qdfile(&f, path.c_str(), nullptr), 1);
  std::vector<uint16_t> points(kWPoints);
  for (int n : {3, 12}) {
    points.assign(kWPoints, static_cast<uint16_t>(0x2A00 + n));
    ASSERT_EQ(put_old_data_block(&f, n, points.data()), 0);
  }
  file_block_length = kWPoints;
  std::vector<uint16_t> got(kWPoints, 0);
  const int64_t after3 = get_old_data_block(&f, 3, 0, got.data());
  EXPECT_GT(after3, 0);
  EXPECT_EQ(got, std::vector<uint16_t>(kWPoints, 0x2A03));
  EXPECT_EQ(get_old_data_block(&f, 7, 0, got.data()), -1);
  EXPECT_EQ(get_old_data_block(&f, 3, after3, nullptr), -1);  // searched from behind block 3
  const int64_t skip12 = get_old_data_block(&f, 12, after3, nullptr);
  EXPECT_GT(skip12, after3);
  EXPECT_EQ(qd::state_file(&f), qd::kFileClosed);
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
}

// The FIFO-image set-up: four frames of four curves of 8 points in the 16-block memory.
void fifo_image_memory() {
  fifo_image_mode = 1;
  fifo_image_module = 1;
  max_frame = 4;
  frame_length = 4 * kWPoints;
  fimg_rout_mask = 3;
  max_fifo_rchan = 4;
  offset_value = 77;
}

// A FIFO-image file holding frames 0 and 1 of four, loaded with its setup and all data, leaves
// frames 2 and 3 at the offset value.
TEST_F(Storers, FifoImageFramesNotInTheFileHoldTheOffset) {
  memory_layout({0});
  fifo_image_memory();
  const std::string path = dir.file("image.wfx");
  Container c;
  c.ident = fcs_data_identifier;
  c.revision_word = 0xE;
  c.info = {"TITLE : t", "VERSION : 1 921", "REVISION : 3"};
  c.descriptions = {desc_of("TPX-112", 0, kWPoints), desc_of("TPX-112", 0, kWPoints)};
  c.blocks = {{6u << 20 | 1, 0x66, 0, 4 * kWPoints * 2}, {6u << 20 | 2, 0x66, 1, 4 * kWPoints * 2}};
  write_container(path, c);
  ASSERT_TRUE(inspect(path));
  select_all();
  load_mode = 0;
  EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
  for (int b = 0; b < kWBlocks; ++b) EXPECT_EQ(point(0, b, 5), b < 8 ? 0x1111 : 77) << b;
  EXPECT_EQ(frame_loaded[0], (std::vector<uint8_t>{1, 1, 0, 0}));
}

// Blocks whose frame, bank or MCS-TA curve length does not fit are refused; memory and the
// histogram records stay as they were.
TEST_F(Storers, BlocksOutsideTheLayoutAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Container*)> make;
  };
  const std::vector<Case> cases = {
      {"frame 40 of a FIFO-image file read without the image mode",
       [](Container* c) {
         fifo_image_module = 0;
         c->ident = fcs_data_identifier;
         c->revision_word = 0xE;
         c->blocks = {{6u << 20 | 41, 0x66, 0, 4 * kWPoints * 2}};
       }},
      {"flow bank above the banks",
       [](Container* c) {
         c->ident = flow_data_identifier;
         c->info[1] = "VERSION : 1 921";
         c->blocks = {{5 * kWBlocks + 1, 1, 0, kWPoints * 2}};
       }},
      {"MCS-TA image of 0 points per curve",
       [](Container* c) {
         c->ident = fcs_data_identifier;
         c->revision_word = 0xE;
         c->blocks = {{8u << 20 | 1, 0x68, 0, kWPoints * 2}};
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    memory_layout({0});
    fifo_image_memory();
    fifo_image_mode = 0;
    Container c;
    c.info = {"TITLE : t", "VERSION : 1 921", "REVISION : 3"};
    c.descriptions = {desc_of("TPX-112", 0, kWPoints)};
    k.make(&c);
    const std::string path = dir.file("bad.wfx");
    write_container(path, c);
    ASSERT_TRUE(inspect(path));
    select_all();
    EXPECT_EQ(load(32, path.c_str(), 4, 0), -1);
    for (int b = 0; b < kWBlocks; ++b) EXPECT_EQ(point(0, b, 0), 0) << b;
    EXPECT_EQ(no_of_fcs_info_blocks[0], 0);
    EXPECT_TRUE(mcs_img_buffer[0].empty() || mcs_img_buffer[0][0].empty());
    EXPECT_EQ(data_from_file, 0);
  }
}

// A file of the old block format loads its records in order; an entry naming a block without
// a record gives -1 for it and the blocks found stay loaded.
TEST_F(Storers, OldFormatFileLoadsItsRecords) {
  memory_layout({0});
  const std::string path = dir.file("oldform.wfx");
  Container c;
  c.info = {"TITLE : t", "VERSION : 1 400", "REVISION : 3"};
  c.setup = {"SP_MODE,I,0"};
  write_container(path, c);
  qd::file_class f{};
  ASSERT_EQ(qd::open_qdfile(&f, path.c_str(), nullptr), 1);
  for (int n : {3, 12}) {
    const std::vector<uint16_t> points(kWPoints, static_cast<uint16_t>(0x2A00 + n));
    ASSERT_EQ(put_old_data_block(&f, n, points.data()), 0);
  }
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  edit_header(path, [](qd::qdfile_header& h) { h.header_valid = qd::kQdHeaderBad; });
  // the INFO section is not read behind a header marked bad: the inspection keeps the curve
  // length of the file inspected before it
  file_block_length = file_adc_res = kWPoints;
  max_file_block_no = kWBlocks;
  (void)inspect(path);
  ASSERT_EQ(old_tpx_file, 1);
  ASSERT_EQ(file_block, (std::vector<uint32_t>{3, 12}));
  for (const std::vector<uint32_t>& wanted : {std::vector<uint32_t>{3, 12}, std::vector<uint32_t>{3, 7}}) {
    SCOPED_TRACE(wanted.back());
    memory_layout({0});
    mem_block = wanted;
    load_total = 2;
    EXPECT_EQ(load(32, path.c_str(), 4, 0), wanted.back() == 12 ? 0 : -1);
    EXPECT_EQ(point(0, 2, 0), 0x2A03);
    EXPECT_EQ(point(0, 11, 0), wanted.back() == 12 ? 0x2A0C : 0);
    EXPECT_EQ(m_block_info[0][2]->block_type, 3);
  }
}

// A moments file: the curve block (moment kind 0) goes into its memory block, the moment block
// (kind 1) into the module's moment frame, as many words as the frame holds.
TEST_F(Storers, MomentsFileFillsCurvesAndTheMomentFrame) {
  memory_layout({0});
  ncx = 2;
  no_of_steps = 2;
  Container c;
  c.info = {"TITLE : t", "VERSION : 1 921", "REVISION : 3"};
  c.descriptions = {desc_of("TPX-112", 0, kWPoints)};
  // moment kind + 1 in bits 20-23: a curve of block 4 and a moment block longer than the frame
  c.blocks = {{1u << 20 | 4, 0x1A, 0, kWPoints * 2}, {2u << 20 | 1, 0x2A, 0, 200}};
  const std::string path = dir.file("moments.wfx");
  write_container(path, c);
  ASSERT_TRUE(inspect(path));
  ASSERT_EQ(mom_data_file, 1);
  select_all();
  EXPECT_EQ(load(32, path.c_str(), 4, 0), 0);
  EXPECT_EQ(point(0, 3, 0), 0x1111);
  ASSERT_NE(mom_frame[0], nullptr);
  const size_t words = static_cast<size_t>(ncx) * no_of_steps * static_cast<size_t>(mbuf_cfg.words_per_chan);
  for (size_t i = 0; i < words; ++i) EXPECT_EQ(mom_frame[0][i], 0x11111111u) << i;
  std::free(mom_frame[0]);
  mom_frame[0] = nullptr;
  no_of_steps = 1;
}

}  // namespace
}  // namespace tpxm_test
