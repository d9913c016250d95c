// The data and setup file writer: every kind of file checked byte by byte by the independent
// container checker, the not-saved marks afterwards, the faults of every write, sync and rename,
// and the small operations of the save and load panels.
#include "app/datafiles/data_file_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/datafiles/data_file_writer_internal.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "common/app_ident.h"
#include "common/qd_file.h"
#include "platform/fs/fs_fault.h"
#include "tpxlib/tpx_library.h"
#include "platform/pci/sim.h"
#include "platform/pci/pci.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/app/support/fresh_program.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// The module slot sits in the top byte, both in the entries given to list() and in the block
// numbers of a file: slot(2) | 5 is 0x02000005.
constexpr uint32_t slot(uint32_t m) { return m << 24; }
// The curve kind starts at bit 20, below the slot. In a list() entry the low bits then hold the
// description number, so kind(6) | 2 asks for kind 6 of description 2.
constexpr uint32_t kind(uint32_t k) { return k << 20; }

// Header fields expected of one block, compared in file order by expect_file.
struct WantBlock {
  // Counted from 1 within the module: memory block 2 is expected as number 3.
  uint32_t number;
  uint16_t type;
  // Index from 0 into the descriptions of this file, not the program's description number. With
  // list({4, 3}) a block measured under description 3 has index 1.
  int16_t desc;
  // In bytes: one block of 8 points of 16 bits is 16. For a compressed block it is still the size
  // of the plain data.
  uint32_t length;
};

// Takes the rest of the ID line up to its CR LF; 12 is the length of the label with its padding.
// The INFO text must hold that label, as the search result is used unchecked.
std::string ident_of(const wfx_check::Report& r) {
  const size_t at = r.info.find("ID        : ") + 12;
  return r.info.substr(at, r.info.find("\r\n", at) - at);
}

// The 16-bit revision word of the SETUP's binary header, 0 when there is none.
uint16_t bin_revision(const wfx_check::Report& r) {
  // The explicit length keeps the closing NUL, which belongs to the marker: 15 characters and one
  // zero byte.
  const std::string begin("BIN_PARA_BEGIN:\0", 16);
  const size_t at = r.setup.find(begin);
  // The marker is followed by a 4-byte length and then the header, whose first 2 bytes are read
  // here; a setup that ends sooner counts as having no revision.
  if (at == std::string::npos || at + 16 + 4 + 2 > r.setup.size()) return 0;
  const size_t hdr = at + 16 + 4;
  // Low byte first: 921 is stored as 99 03 in hex. The casts to uint8_t come before the widening,
  // since a signed char of 0x99 would otherwise set the upper bits too.
  return static_cast<uint16_t>(static_cast<uint8_t>(r.setup[hdr]) | static_cast<uint8_t>(r.setup[hdr + 1]) << 8);
}

// The step mark (description number and slot) of description i in the file.
uint16_t desc_mark(const wfx_check::Report& r, size_t i) {
  // The checker hands over the descriptions as one run of bytes, kMeasInfoLength for each, so the
  // i-th starts at a plain multiple. The caller must pass an index below the number of
  // descriptions in the file.
  const size_t at = i * kMeasInfoLength + mi::kSteps;
  return static_cast<uint16_t>(static_cast<uint8_t>(r.descriptions[at]) |
                               static_cast<uint8_t>(r.descriptions[at + 1]) << 8);
}

// Reads block data as little-endian 16-bit words whatever the point size of the block, so a 32-bit
// point shows up as two words. An odd last byte would be dropped.
std::vector<uint16_t> words_of(const std::string& data) {
  std::vector<uint16_t> w(data.size() / 2);
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<uint16_t>(static_cast<uint8_t>(data[2 * i]) | static_cast<uint8_t>(data[2 * i + 1]) << 8);
  return w;
}

// Adds to the writer fixture a check of a whole file against a list of expected blocks, and the
// selection table that a save of memory blocks reads.
class DataFileWriter : public WriterTest {
 protected:
  // Checks the file's sections and blocks; the report for further checks.
  wfx_check::Report expect_file(const std::string& path, const char* ident, size_t descriptions,
                                const std::vector<WantBlock>& blocks) {
    const wfx_check::Report r = check(path);
    EXPECT_EQ(ident_of(r), ident);
    const uint16_t app = static_cast<uint16_t>(qd::get_app_ident(1, module_type) << 4);
    // The low nibble is always 0xE, the application identifier starts at bit 4 and the low four
    // bits of mod_version go to bits 12 to 15. An identifier of 0x2A with version 5 would give
    // 0x52AE.
    EXPECT_EQ(r.revision, static_cast<uint16_t>(((app | (mod_version & 0xF) << 12) & 0xFFF0) | 0xE));
    // Data files are held to this as well as setup files: both carry a setup with a binary part.
    EXPECT_EQ(bin_revision(r), 921);
    EXPECT_EQ(r.descriptions.size(), descriptions * kMeasInfoLength);
    EXPECT_EQ(r.blocks.size(), blocks.size());
    // The count check above does not end the function, so the loop stops at the shorter list and a
    // wrong count is reported without reading past either one.
    for (size_t i = 0; i < std::min(r.blocks.size(), blocks.size()); ++i) {
      SCOPED_TRACE(testing::Message() << "block " << i);
      EXPECT_EQ(r.blocks[i].long_no, blocks[i].number);
      EXPECT_EQ(r.blocks[i].type, blocks[i].type);
      EXPECT_EQ(r.blocks[i].desc, blocks[i].desc);
      EXPECT_EQ(r.blocks[i].length, blocks[i].length);
    }
    return r;
  }
  // Owns the table that smem_block points into, so it has to stay alive and keep its size until
  // the save has run.
  std::vector<uint32_t> smem;
  // Entries run on from module to module by position among the slots in use, not by slot number.
  // With slots 0 and 2 and 16 blocks each, entry 20 is block 4 of slot 2. The value 7 marks a
  // block as selected.
  void select(std::initializer_list<int> table_entries, int modules = 1) {
    smem.assign(static_cast<size_t>(kWBlocks * modules), 0);
    for (int e : table_entries) smem[static_cast<size_t>(e)] = 7;
    // Taken after the assign, which may move the table to other storage.
    smem_block = smem.data();
  }
};

// Module -1 is the save at program exit: the INFO texts come from the system and the title is the
// file name without its extension.
TEST_F(DataFileWriter, SetupFileAtExit) {
  const std::string path = dir.file("auto.set");
  ASSERT_EQ(save(-1, no_of_active_tpx, kSaveSetupFile, path.c_str(), nullptr, 0), 0);
  const wfx_check::Report r = expect_file(path, "\x04TPX Setup Script File\x04", 0, {});
  EXPECT_EQ(info_value(r, "Title"), "auto");
  EXPECT_EQ(info_value(r, "Version"), "1  921 M");
  EXPECT_EQ(info_value(r, "Author"), "System");
  EXPECT_EQ(info_value(r, "Company"), "Unknown");
  EXPECT_EQ(info_value(r, "Contents"), "Autoconfiguration setup file made by system on exit");
  EXPECT_EQ(info_value(r, "Time"), "10:11:12");
  EXPECT_EQ(save_finished, 0);  // a setup file is no data save
}

// Unlike the exit save, a save for module 1 in FIFO mode names the run and the module in its INFO
// text. The first number of the Version line tells them apart: 1 for the exit save, 2 for FIFO, 3
// for FIFO_IMAGE.
TEST_F(DataFileWriter, SetupFileAtTheEndOfAFifoRunNamesItsModule) {
  use_slots({0, 1});
  fifo_mode = 1;
  std::snprintf(module_serial_no[1].data(), kSerialNoLength, "S222");
  for (int16_t image : {0, 1}) {
    SCOPED_TRACE(image);
    fifo_image_mode = image;
    const std::string path = dir.file(image != 0 ? "m1_img.set" : "m1.set");
    fifo_set_name[1] = path;
    ASSERT_EQ(save(1, 1, kSaveSetupFile, path.c_str(), nullptr, 0), 0);
    const wfx_check::Report r = expect_file(path, "\x04TPX Setup Script File\x04", 0, {});
    EXPECT_EQ(info_value(r, "Contents"),
              std::string("Setup file made by system at the end of ") +
                  (image != 0 ? "FIFO_IMAGE" : "FIFO") + " measurement");
    // The serial number was set for slot 1 alone, so finding it shows that the text was built from
    // the module saved and not from slot 0.
    EXPECT_NE(r.info.find(" with module TPX-112 (Ser.No. S222)"), std::string::npos) << r.info;
    EXPECT_EQ(info_value(r, "Version"), image != 0 ? "3  921 M" : "2  921 M");
    EXPECT_EQ(r.setup.find("#MP"), std::string::npos);  // the setup of module 1 alone
  }
}

// The #MP lines depend on the module count passed to save, not on the slots in use: with both
// slots still active, the second save asks for one module and must write none.
TEST_F(DataFileWriter, SetupOfSeveralModulesHoldsTheirModuleLines) {
  // Slot 1 may have no parameter set yet; one that exists is kept, not replaced.
  if (mod_par[1] == nullptr)
    mod_par[1] = create_parameter_set(nullptr, "module_parameters", module_par_table.data(), nullptr,
                                      mod_discrete_table.data(), kNoOfModParameters);
  use_slots({0, 1});
  const std::string path = dir.file("both.set");
  ASSERT_EQ(save(-1, 2, kSaveSetupFile, path.c_str(), nullptr, 0), 0);
  const wfx_check::Report r = expect_file(path, "\x04TPX Setup Script File\x04", 0, {});
  EXPECT_NE(r.setup.find("#MP0 ["), std::string::npos);
  EXPECT_NE(r.setup.find("#MP1 ["), std::string::npos);
  ASSERT_EQ(save(-1, 1, kSaveSetupFile, path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(check(path).setup.find("#MP"), std::string::npos);
}

// Table of saves, one file per row. A row arranges the program state, names the arguments of save
// and lists the sections and blocks expected; an optional last step looks at contents and at the
// marks left in the program.
TEST_F(DataFileWriter, Scenarios) {
  // The photon-stream image: 16 curves of 8 points of 2 bytes.
  const std::string image_zeros(256, '\0');
  // The curve arrays live here, outside the lambdas, because the display buffers take raw pointers
  // that save follows later. Their lengths 3, 4, 5, 6 and 7 must match the point counts that
  // fifo_run writes into the descriptions.
  std::vector<double> fcs_a{1.5, 2.5, 3.5}, fcs_b{-1, -2, -3}, fida(4, 0.25), filda(5, 0.5);
  std::vector<uint32_t> mcs(6, 9), mcsta(7, 11), decay(8 * (kWPoints + 2), 0), frame(10, 77);
  std::vector<double*> fcs_slots(512, nullptr), fida_slots(8, nullptr), filda_slots(8, nullptr);
  std::vector<uint32_t*> mt_slots(8, nullptr), mcs_slots(8, nullptr);
  // A channel takes kWPoints + 2 = 10 words and its curve starts at the second, so channel 2
  // begins at word 21. Its points are 40 to 47.
  for (int i = 0; i < kWPoints; ++i) decay[static_cast<size_t>(2 * (kWPoints + 2) + 1 + i)] = 40u + static_cast<uint32_t>(i);

  // A FIFO run of slot 0 with a cross-FCS partner in slot 1: histogram descriptions 1 (channel 2
  // with the curve kinds), 2 (a photon-stream image of 16 curves), 3 and 4 (MCS images, the
  // second without its array).
  auto fifo_run = [&] {
    use_slots({0, 1});
    fifo_mode = 1;
    max_fifo_rchan = 8;
    // Curve slots for one partner module: 8 channels by 8 partner channels by 2 curves is 128.
    // Four modules make 512, the size of fcs_slots.
    fcs_mod_offs = 2 * 8 * 8;
    fcs_size = 4 * fcs_mod_offs;
    fimg_rout_mask = 0;
    // Channel 2 against channel 5 of module 1: 128 + 2 * (2 * 8 + 5) = 170. The pair's second
    // curve follows at 171, and the other slots stay null.
    const size_t p = static_cast<size_t>(fcs_mod_offs) * 1 + 2 * (2 * 8 + 5);
    fcs_slots[p] = fcs_a.data();
    fcs_slots[p + 1] = fcs_b.data();
    fida_slots[2] = fida.data();
    filda_slots[2] = filda.data();
    mt_slots[2] = mcs.data();
    mcs_slots[2] = mcsta.data();
    fcs_disp_buffer[0] = fcs_slots.data();
    fida_disp_buffer[0] = fida_slots.data();
    filda_disp_buffer[0] = filda_slots.data();
    mt_disp_buffer[0] = mt_slots.data();
    mcs_disp_buffer[0] = mcs_slots.data();
    fifo_disp_buffer[0] = decay.data();
    // In bytes: 80 words of 4 bytes are 320.
    disp_buf_size = static_cast<uint32_t>(decay.size() * 4);
    // Two MCS images, only the first given its 14 values. The empty second one makes description 4
    // yield no block.
    mcs_img_buffer[0].assign(2, {});
    mcs_img_buffer[0][0].assign(14, 5);
    struct H { int ch, cross_module, cross_channel, first, blocks; };
    // One row per description: channel, partner module, partner channel, then the first block or
    // channel key and the number of curves.
    const H hs[] = {{2, 1, 5, fcs_channel_key(1, 2, 5), 1}, {1, 0, 0, 0x100, 16}, {0, 0, 0, 0, 2}, {1, 0, 0, 1, 2}};
    for (const H& hd : hs) {
      auto h = std::make_unique<meas_info_block>();
      // Cleared first, so the fields not set below are zero and not leftover memory.
      std::memset(h->bytes, 0, sizeof h->bytes);
      put_meas_info_u16(h.get(), mi::kHistChannel, static_cast<uint16_t>(hd.ch));
      put_meas_info_u16(h.get(), mi::kCrossModule, static_cast<uint16_t>(hd.cross_module));
      put_meas_info_u16(h.get(), mi::kCrossChannel, static_cast<uint16_t>(hd.cross_channel));
      put_meas_info_i32(h.get(), mi::kFcsPoints, 3);
      put_meas_info_i32(h.get(), mi::kFidaPoints, 4);
      put_meas_info_i32(h.get(), mi::kFildaPoints, 5);
      put_meas_info_i32(h.get(), mi::kMcsPoints, 6);
      put_meas_info_u16(h.get(), mi::kMcstaPoints, 7);
      // The size is read before the push below, so the four descriptions get the marks 50 to 53 in
      // order, and the file can be checked for which description went where.
      put_meas_info_u16(h.get(), mi::kSteps, static_cast<uint16_t>(50 + m_fcs_meas_info[0].size()));
      m_fcs_meas_info[0].push_back(std::move(h));
      // State 7 and a not-saved mark of 1. The four marks must agree with the total of 4 set after
      // the loop, which the save is expected to bring down to 0.
      m_fcs_minfo[0].push_back({5, 7, 1, hd.first, hd.blocks});
    }
    no_of_fcs_info_blocks[0] = 4;
    m_total_fcs_minfo_not_saved[0] = 4;
    // Nine entries for eight blocks, since the last has no data. The blocks come out in this
    // order: six kinds of description 1, then the photon-stream image and the MCS image.
    list({slot(0) | kind(1) | 1, slot(0) | kind(2) | 1, slot(0) | kind(3) | 1, slot(0) | kind(4) | 1,
          slot(0) | kind(5) | 1, slot(0) | kind(7) | 1, slot(0) | kind(6) | 2, slot(0) | kind(8) | 3,
          slot(0) | kind(8) | 4});
  };
  // The number of a cross-FCS block is packed: kind 2 at bit 20, partner module 1 at bit 16,
  // channel 2 at bit 8 and the partner channel counted from 1 in the low byte, so 5 becomes 6. The
  // result is 0x210206.
  const uint32_t fcs_no = 2u << 8 | 6u | 1u << 16 | 2u << 20;
  // Lengths follow from element sizes: the decay has 8 points of 4 bytes (32), the FCS pair 2
  // curves of 3 doubles (48), the MCS curve 6 words of 4 bytes (24), the MCS image 14 values of 2
  // bytes (28). Except for the FCS pair, the low bits are the channel counted from 1.
  const std::vector<WantBlock> fifo_blocks{
      {3, 0x105, 0, 32},         {fcs_no, 0x225, 0, 48},      {3 | kind(3), 0x235, 0, 32},
      {3 | kind(4), 0x245, 0, 40}, {3 | kind(5), 0x155, 0, 24}, {3 | kind(7), 0x175, 0, 28},
      {2 | kind(6), 0x1065, 1, 256}, {1 | kind(8), 0x85, 2, 28}};

  struct Scenario {
    const char* name;
    // A function and not ready data, because it has to run after start_case has set up the row's
    // program state.
    std::function<void()> arrange;
    int16_t module, modules, mode;
    const char* ident;
    size_t descriptions;
    std::vector<WantBlock> blocks;
    std::function<void(const wfx_check::Report&)> more;
  };
  // The 04 bytes frame the name. The hex escape ends at the T, which is no hex digit.
  const char* kData = "\x04TPX Setup & Data File\x04";
  const char* kFcs = "\x04TPX FCS Data File\x04";
  const std::vector<Scenario> scenarios{
      {"memory_blocks_one_module",
       [&] {
         measured_block(0, 2, 3);
         measured_block(0, 5, 4);
         list({slot(0) | 4, slot(0) | 3});
         select({2, 5});
       },
       0, 1, kSaveMemoryBlocks, kData, 2, {{3, 5, 1, 16}, {6, 5, 0, 16}},
       [&](const wfx_check::Report& r) {
         // The simulated points of a block all hold 100 * (slot + 1) + block, so block 2 of slot 0
         // reads 102. A block saved from the wrong place shows at once.
         EXPECT_EQ(words_of(r.blocks[0].data), std::vector<uint16_t>(kWPoints, 102));
         EXPECT_EQ(m_not_saved[0][2], 0);
         EXPECT_EQ(m_total_not_saved[0], 0);
         EXPECT_EQ(m_block_info[0][2]->block_type, 5);  // simulated data
       }},
      {"memory_blocks_two_modules",
       [&] {
         use_slots({0, 1});
         measured_block(0, 2, 3);
         measured_block(1, 1, 1);
         // The list has slot 1 first, so its description gets index 0 in the file, although the
         // blocks themselves are written in order of slot.
         list({slot(1) | 1, slot(0) | 3});
         select({2, kWBlocks + 1}, 2);
       },
       0, 2, kSaveMemoryBlocks, kData, 2, {{3, 5, 1, 16}, {slot(1) | 2, 5, 0, 16}},
       [&](const wfx_check::Report& r) {
         EXPECT_EQ(words_of(r.blocks[1].data), std::vector<uint16_t>(kWPoints, 201));
       }},
      {"memory_blocks_of_modules_0_and_2",
       [&] {
         use_slots({0, 2});
         measured_block(0, 0, 1);
         measured_block(2, 4, 1);
         // The selection table is dense while the slots are not: entry kWBlocks + 4 has to become
         // slot 2 in the block number, not slot 1.
         list({slot(0) | 1, slot(2) | 1});
         select({0, kWBlocks + 4}, 2);
       },
       0, 2, kSaveMemoryBlocks, kData, 2, {{1, 5, 0, 16}, {slot(2) | 5, 5, 1, 16}},
       [&](const wfx_check::Report& r) {
         EXPECT_EQ(words_of(r.blocks[1].data), std::vector<uint16_t>(kWPoints, 304));
         EXPECT_EQ(m_not_saved[2][4], 0);
       }},
      {"memory_blocks_nothing_selected", [&] { select({}); }, 0, 1, kSaveMemoryBlocks, kData, 0, {},
       nullptr},
      {"histogram_descriptions_of_1_and_16_blocks",
       [&] {
         measured_block(0, 3, 1);
         description(0, 1, 3, 1);
         // Covers blocks 0 to 15, block 3 of description 1 among them, so that block is written
         // twice: alone in 16 bytes and within the 256 bytes of this range.
         description(0, 2, 0, 16);
         list({slot(0) | 1, slot(0) | 2});
       },
       0, 1, kSaveDataFile, kData, 2, {{4, 3, 0, 16}, {1, 0x13, 1, 256}},
       [&](const wfx_check::Report& r) {
         EXPECT_EQ(desc_mark(r, 0), 1);
         EXPECT_EQ(desc_mark(r, 1), 2);
         EXPECT_EQ(words_of(r.blocks[0].data), std::vector<uint16_t>(kWPoints, 103));
         // blocks never measured come from the active display's 3D data set
         EXPECT_EQ(words_of(r.blocks[1].data)[0], sim3d_point(0, 0, 0));
         // Word 24 is the first point of block 3, the one measured block in the range.
         EXPECT_EQ(words_of(r.blocks[1].data)[3 * kWPoints], 103);
         EXPECT_EQ(m_minfo[0][1].not_saved, 0);
         EXPECT_EQ(m_minfo[0][2].not_saved, 0);
         EXPECT_EQ(m_total_minfo_not_saved[0], 0);
         EXPECT_EQ(m_total_not_saved[0], 0);
       }},
      {"moments_one_description_for_curves_and_frame",
       [&] {
         moments_mode = 1;
         description(0, 3, 5, 1);
         // Static because mom_frame keeps the pointer after this lambda has returned.
         static uint32_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
         mom_frame[0] = words;
         mbuf_cfg = {1, 1, 2, 0, 5};
         mom_frame_words[0] = 10;
         // Two kinds of the same description: the file must hold that description once, with both
         // blocks pointing to index 0.
         list({slot(0) | kind(1) | 3, slot(0) | kind(2) | 3});
       },
       0, 1, kSaveDataFile, kData, 1, {{6 | kind(1), 0x13, 0, 16}, {6 | kind(2), 0x121, 0, 40}},
       [&](const wfx_check::Report& r) { EXPECT_EQ(desc_mark(r, 0), 3); }},
      {"fifo_histograms_of_every_kind", fifo_run, 0, 1, kSaveDataFile, kFcs, 4, fifo_blocks,
       [&](const wfx_check::Report& r) {
         EXPECT_EQ(desc_mark(r, 0), 50);
         EXPECT_EQ(desc_mark(r, 3), 53);  // the MCS image without data keeps its description
         // The first decay point, 40, as a 32-bit little-endian word.
         EXPECT_EQ(r.blocks[0].data.substr(0, 4), std::string("\x28\0\0\0", 4));
         std::string fcs(48, '\0');
         // The two curves of the pair lie one after the other, 3 doubles or 24 bytes each.
         std::memcpy(fcs.data(), fcs_a.data(), 24);
         std::memcpy(fcs.data() + 24, fcs_b.data(), 24);
         EXPECT_EQ(r.blocks[1].data, fcs);
         EXPECT_EQ(r.blocks[6].data, image_zeros);
         EXPECT_EQ(m_fcs_minfo[0][0].not_saved, 0);
         EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 0);
       }},
      {"fifo_images_stored_plain_by_option",
       [&] {
         fifo_run();
         // This bit turns compression off: the image is then expected as type 0x65 in place of
         // 0x1065, with the same length of 256.
         AppAttr.save_options = 0x1000;
       },
       0, 1, kSaveDataFile, kFcs, 4,
       [&] {
         std::vector<WantBlock> b = fifo_blocks;
         b[6].type = 0x65;
         return b;
       }(),
       nullptr},
      {"evt_histogram",
       [&] {
         evt_module = 121;
         module_type = 121;
         use_slots({0});
         measured_block(0, 2, 1);
         description(0, 1, 2, 1);
         list({slot(0) | 1});
       },
       0, 1, kSaveDataFile, kData, 1, {{3, 0x101, 0, 32}},
       [&](const wfx_check::Report& r) {
         // Points of this module type take 4 bytes, so 8 points fill 16 words.
         EXPECT_EQ(words_of(r.blocks[0].data), std::vector<uint16_t>(2 * kWPoints, 102));
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // The rows change globals such as fifo_mode, module_type and the display buffer pointers, so
    // each one gets its own program state; otherwise a FIFO row would decide the file kind of the
    // next.
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    // One row sets the option that stores images plain; the rows that expect a compressed image
    // need it off.
    AppAttr.save_options = 0;
    s.arrange();
    const std::string path = dir.file(std::string(s.name) + ".wfx");
    ASSERT_EQ(save(s.module, s.modules, s.mode, path.c_str(), nullptr, 0), 0);
    const wfx_check::Report r = expect_file(path, s.ident, s.descriptions, s.blocks);
    EXPECT_EQ(info_value(r, "Author"), "System");
    EXPECT_EQ(save_in_progress, 0);
    // Set by a data save; the setup save at exit leaves it at 0.
    EXPECT_EQ(save_finished, 1);
    if (s.more) s.more(r);
  }
}

// Every write, sync and rename of a save fails in turn: each run returns -1 with a report,
// leaves no temporary file and the older file under the name as it was.
TEST_F(DataFileWriter, EveryFailedWriteSyncOrRenameLeavesTheOldFileWhole) {
  struct Save {
    const char* name;
    int16_t mode;
    std::function<void()> arrange;
  };
  // Outlives the loop body, since smem_block points into it during the saves.
  std::vector<uint32_t> sel;
  const Save saves[] = {
      {"setup", kSaveSetupFile, [] {}},
      {"memory_blocks", kSaveMemoryBlocks,
       [&] {
         measured_block(0, 1, 1);
         measured_block(0, 6, 1);
         list({slot(0) | 1});
         sel.assign(kWBlocks, 0);
         sel[1] = sel[6] = 7;
         smem_block = sel.data();
       }},
      {"descriptions", kSaveDataFile,
       [&] {
         measured_block(0, 3, 1);
         description(0, 1, 3, 1);
         description(0, 2, 0, 4);
         list({slot(0) | 1, slot(0) | 2});
       }},
  };
  for (const Save& s : saves) {
    SCOPED_TRACE(s.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    s.arrange();
    const std::string path = dir.file(std::string(s.name) + ".wfx");
    qd_test::write_bytes(path, "the older file");
    // Taken after the arrangement, as the count that a failed save must leave unchanged.
    const int32_t not_saved = m_total_not_saved[0] + m_total_minfo_not_saved[0];
    bool synced_folder_failed = false;
    // n is the index of the operation that fails. A save with k such operations fails in runs 0 to
    // k - 1; in run k the fault is never reached and the loop ends. A failed save must leave the
    // state as it was, so the next run starts without a new arrangement.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(n);
      const size_t shown = responder.shown().size();
      int16_t rc = 0;
      int fired = 0;
      {
        // Scoped so that the fault is lifted before the checks read and write files; fired() has
        // to be read while the object still exists.
        plat::fs_test::FailNth fail(n, plat::fs_test::kWrite | plat::fs_test::kSync | plat::fs_test::kRename);
        rc = save(0, 1, s.mode, path.c_str(), nullptr, 0);
        fired = fail.fired();
      }
      if (fired == 0) {
        EXPECT_EQ(rc, 0);
        // Guards against a run that proves nothing: at least three operations must have failed
        // before the first clean save.
        EXPECT_GT(n, 2);
        check(path);
        break;
      }
      if (rc == 0) {
        // only the sync of the folder after the rename may fail: the new file is in place
        EXPECT_FALSE(synced_folder_failed) << "a second failure passed as success";
        synced_folder_failed = true;
        check(path);
        qd_test::write_bytes(path, "the older file");
        // The save went through and cleared the not-saved marks, so the state is built anew, as
        // the older file was just above, before the next operation is tried.
        const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
        start_case();
        s.arrange();
        continue;
      }
      EXPECT_EQ(rc, -1);
      // one report, naming the file and that it was not saved, with the system's reason
      ASSERT_EQ(responder.shown().size(), shown + 1);
      const std::string& said = responder.shown().back().text;
      EXPECT_NE(said.find("File " + path + " was not saved: "), std::string::npos) << said;
      EXPECT_NE(said.find("Input/output error"), std::string::npos) << said;
      EXPECT_EQ(qd_test::read_bytes(path), "the older file");
      EXPECT_EQ(m_total_not_saved[0] + m_total_minfo_not_saved[0], not_saved);
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".TMP")) << e.path();
      // Ends the test if the fault keeps firing for ever higher n, for example when a save retries
      // without limit.
      ASSERT_LT(n, 200);
    }
  }
}

// Calls seen by record_setter as parameter id and integer value, in the order they were made.
std::vector<std::pair<int, int32_t>> g_setter_calls;
void record_setter(SetterCall& call) { g_setter_calls.emplace_back(call.id, call.value.i); }

TEST_F(DataFileWriter, ReducedLayoutIsSetBackAfterTheBlocksAndUntouchedBeforeThem) {
  ncx = 4;
  ncy = 2;
  (void)set_setter_case(SP_NCX, record_setter);
  (void)set_setter_case(SP_NCY, record_setter);
  description(0, 1, 0, 1);
  list({slot(0) | 1});
  const std::string path = dir.file("layout.wfx");
  // The save goes down to a 1 by 1 layout for its blocks and then puts back the 4 by 2 set above.
  const std::vector<std::pair<int, int32_t>> reduced_and_back{{SP_NCX, 1}, {SP_NCY, 1}, {SP_NCX, 4}, {SP_NCY, 2}};

  g_setter_calls.clear();
  ASSERT_EQ(save(0, 1, kSaveDataFile, path.c_str(), nullptr, 0), 0);
  EXPECT_EQ(g_setter_calls, reduced_and_back);

  g_setter_calls.clear();
  {
    // Fault 0 hits the first write, before the blocks are reached, so no setter call may have been
    // made.
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite);  // the INFO section
    EXPECT_EQ(save(0, 1, kSaveDataFile, path.c_str(), nullptr, 0), -1);
  }
  EXPECT_TRUE(g_setter_calls.empty());

  // a page that cannot be read from the module fails the save in its blocks
  can_use_binfo = 0;
  // State 5 with range tracking sends the save to the module for the page, which fails here. The
  // failure falls between the two halves of the sequence, so the layout must still be put back.
  m_minfo[0][1].state = 5;
  g_setter_calls.clear();
  EXPECT_EQ(save(0, 1, kSaveDataFile, path.c_str(), nullptr, 0), -1);
  EXPECT_EQ(g_setter_calls, reduced_and_back);
}

TEST_F(DataFileWriter, FailedPageReadKeepsTheNotSavedMarks) {
  can_use_binfo = 0;  // range tracking: simulated data are read from the module
  // Description 1 covers blocks 2 and 3, with not-saved mark 1 and state 5. Both must survive the
  // failed save, or data that reached no file would count as saved.
  description(0, 1, 2, 2, 1, 5);
  list({slot(0) | 1});
  const std::string path = dir.file("unread.wfx");
  const int errors = popups("Error");
  EXPECT_EQ(save(0, 1, kSaveDataFile, path.c_str(), nullptr, 0), -1);  // no library to read from
  EXPECT_GT(popups("Error"), errors);
  EXPECT_EQ(m_minfo[0][1].not_saved, 1);
  EXPECT_EQ(m_minfo[0][1].state, 5);
  EXPECT_EQ(m_total_minfo_not_saved[0], 1);
  EXPECT_FALSE(plat::fs::exists(path.c_str()));
}

// A module whose memory is laid out otherwise than the program keeps it (pages of 4096
// points, where the program keeps blocks of 8): its whole pages never land beyond the copy,
// only the blocks of the description are taken from them.
TEST_F(DataFileWriter, PagesOfAnotherLayoutAreReadIntoTheCopyOnlyAsFarAsItReaches) {
  // The backend has to be chosen and reset before the library attaches and initialises on it.
  ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
  plat::pci::sim::reset();
  tpx::library_attach();
  const std::string ini = dir.file("tpxm.ini");
  qd_test::write_bytes(ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 112\r\nPCI_CARD_NO = 0\r\n"
                            "[TPX_MODULE]\r\n");
  // A copy, because TPX_init takes a writable character buffer.
  std::string path = ini;
  ASSERT_EQ(TPX_init(path.data()), 0);
  TPXMemConfig held{};
  ASSERT_EQ(TPX_configure_memory(0, -1, 0, &held), 0);
  // Makes sure that the layouts really differ; with pages no longer than a block the test would
  // show nothing.
  ASSERT_GT(held.block_length * held.blocks_per_frame, kWPoints);
  // The whole module memory holds one value, so a word copied outside the described range stands
  // out against the zeroed copy.
  ASSERT_EQ(TPX_fill_memory(0, -1, -1, 0x1234), 0);
  can_use_binfo = 0;  // range tracking: the blocks are read from the module
  // Blocks 2 and 3 lie inside the copy; 14 and 15 are its last two, where a whole page written
  // from there would run past the end.
  for (const int32_t first : {2, 14}) {
    SCOPED_TRACE(first);
    std::fill(tpx_buf[0].begin(), tpx_buf[0].end(), uint16_t{0});
    description(0, 1, first, 2, 1, 5);
    list({slot(0) | 1});
    const std::string out = dir.file("other_layout.wfx");
    ASSERT_EQ(save(0, 1, kSaveDataFile, out.c_str(), nullptr, 0), 0);
    for (size_t w = 0; w < tpx_buf[0].size(); ++w) {
      // For first = 2 these are words 16 to 31, for first = 14 words 112 to 127.
      const bool described = w >= size_t(first) * kWPoints && w < size_t(first + 2) * kWPoints;
      EXPECT_EQ(tpx_buf[0][w], described ? 0x1234 : 0) << w;
    }
    const wfx_check::Report r = check(out);
    ASSERT_EQ(r.blocks.size(), 1u);
    std::string want;
    for (int i = 0; i < 2 * kWPoints; ++i) want += "\x34\x12";
    EXPECT_EQ(r.blocks[0].data, want);
  }
  // The module is closed before the library is detached, the reverse of the set-up.
  tpx::close();
  tpx::library_detach();
}

TEST_F(DataFileWriter, BufferShortagesAreReported) {
  // Pairs each named buffer with a save mode that needs it.
  const struct {
    const char* buffer;
    int16_t mode;
  } cases[] = {{"setup", kSaveSetupFile}, {"data", kSaveDataFile}, {"data_buffer", kSaveMemoryBlocks}};
  // Static so that the lambda below can read it without a capture.
  static std::string refused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer);
    refused = c.buffer;
    qd_test::refuse_allocations([](std::string_view name, size_t) { return refused == name; });
    const int errors = popups("Error");
    EXPECT_EQ(save(0, 1, c.mode, dir.file("short.wfx").c_str(), nullptr, 0), -1);
    EXPECT_EQ(popups("Error"), errors + 1);
    EXPECT_FALSE(plat::fs::exists(dir.file("short.wfx").c_str()));
  }
  // The refusal is global and would otherwise reach into later tests.
  qd_test::allow_allocations();
}

// A mode the writer does not know is no error and creates no file, while a setup save into a
// folder that does not exist returns -1.
TEST_F(DataFileWriter, OtherModesWriteNothing) {
  EXPECT_EQ(save(0, 1, 8, dir.file("none.wfx").c_str(), nullptr, 0), 0);
  EXPECT_FALSE(plat::fs::exists(dir.file("none.wfx").c_str()));
  EXPECT_EQ(save(0, 1, kSaveSetupFile, dir.file("missing/x.set").c_str(), nullptr, 0), -1);
}

TEST_F(DataFileWriter, DescriptionOfABlock) {
  // range tracking
  can_use_binfo = 0;
  no_of_meas_info_blocks = 6;
  // Records 2 and 5 overlap: this one covers blocks 4 to 7, record 5 covers 3 to 8.
  m_minfo[0][2] = {1, 7, 0, 4, 4};
  m_minfo[0][5] = {1, 7, 0, 3, 6};
  m_minfo[0][3] = {1, 4, 0, 0, 16};  // not in use
  m_minfo[0][0] = {1, 5, 0, 10, 4};
  // Block 5 lies in both ranges and record 2 is the answer expected; block 3 lies only in record
  // 5.
  EXPECT_EQ(get_block_meas_info_no(0, 5, 1), 2);
  EXPECT_EQ(get_block_meas_info_no(0, 3, 1), 5);
  EXPECT_EQ(get_block_meas_info_no(0, 12, 1), 0);
  // Only record 3 reaches block 15, and its state 4 rules it out. Record 0 is a valid answer
  // above, so not found has to be -1.
  EXPECT_EQ(get_block_meas_info_no(0, 15, 1), -1);
  // Blocks 7 and 8: record 2 ends at 7, which leaves record 5.
  EXPECT_EQ(get_block_meas_info_no(0, 7, 2), 5);  // the range must hold every block asked for
  // block tracking
  can_use_binfo = 1;
  measured_block(0, 9, 4);
  // With block tracking the number comes from the block's own bookkeeping. An unmeasured block and
  // a slot not in use both give -1.
  EXPECT_EQ(get_block_meas_info_no(0, 9, 1), 4);
  EXPECT_EQ(get_block_meas_info_no(0, 8, 1), -1);
  EXPECT_EQ(get_block_meas_info_no(7, 8, 1), -1);
  // FIFO modes: by channel, in the image mode also by the number of curves
  fifo_mode = 1;
  EXPECT_EQ(get_block_meas_info_no(0, 2, 1), -1);
  // FIFO answers count from 1, so the record at index 1 is description 2. Channel 2 has two
  // records here, of 1 and of 8 curves.
  m_fcs_minfo[0] = {{5, 7, 0, fcs_channel_key(0, 1, 0), 4}, {5, 7, 0, fcs_channel_key(1, 2, 5), 1},
                    {5, 7, 0, fcs_channel_key(0, 2, 0), 8}};
  no_of_fcs_info_blocks[0] = 3;
  // The number of curves is ignored outside the image mode, so the first record of channel 2 wins
  // although it has only 1 curve.
  EXPECT_EQ(get_block_meas_info_no(0, 2, 8), 2);
  // Records exist but none is of channel 3: the answer is 0, not the -1 given above without any
  // records.
  EXPECT_EQ(get_block_meas_info_no(0, 3, 1), 0);
  fifo_image_mode = 1;
  // Now the 8 curves must match too, which selects the third record. Channel 1 has 4 curves, so
  // asking for 1 finds nothing.
  EXPECT_EQ(get_block_meas_info_no(0, 2, 8), 3);
  EXPECT_EQ(get_block_meas_info_no(0, 1, 1), 0);
}

// Digits after the last underscore of the file name are counted up and padded to three places:
// run_7 gives run_008, and 999 grows to 1000. Other text after it is replaced, so a_bc1 gives
// a_001. Underscores in folder names do not count. The extension matches in either case and takes
// the spelling passed in. A result of 259 characters is accepted, one of 260 refused.
TEST(NextNumberedName, Cases) {
  const struct {
    std::string name, ext, want;
    int rc;
  } cases[] = {
      {"data.wfx", ".wfx", "data_001.wfx", 0},
      {"data_041.wfx", ".wfx", "data_042.wfx", 0},
      {"data_999.wfx", ".wfx", "data_1000.wfx", 0},
      {"scan5.wfx", ".wfx", "scan5_001.wfx", 0},
      {"run_7.wfx", ".WFX", "run_008.WFX", 0},
      {"/d/x_1/run.WFX", ".wfx", "/d/x_1/run_001.wfx", 0},
      {"a_bc1.wfx", ".wfx", "a_001.wfx", 0},
      {"run.wfx", ".set", "run.wfx", -1},
      {std::string(251, 'n') + ".wfx", ".wfx", std::string(251, 'n') + "_001.wfx", 0},
      {std::string(252, 'n') + ".wfx", ".wfx", std::string(252, 'n') + ".wfx", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The function rewrites its argument, so it works on a copy; on -1 the name must come back
    // unchanged.
    std::string name = c.name;
    EXPECT_EQ(next_numbered_name(&name, c.ext), c.rc);
    EXPECT_EQ(name, c.want);
  }
}

TEST(DescriptionLines, EntriesFiveToNineteenAreCopied) {
  char author[] = "Ann", first[] = "line 7", old_company[128] = "Old", untouched[] = "version";
  char* source[kDescriptionLines] = {};
  char* target[kDescriptionLines] = {};
  // Entry 1 lies below the copied range, so its target must stay null.
  source[1] = untouched;
  source[5] = author;
  source[7] = first;
  // An existing target is reused: with no source line it is emptied in place. It is a local array
  // here, so the function must not free it.
  target[6] = old_company;
  copy_description_lines(target, source);
  EXPECT_EQ(target[1], nullptr);
  ASSERT_NE(target[5], nullptr);
  EXPECT_STREQ(target[5], "Ann");
  EXPECT_STREQ(target[6], "");
  EXPECT_STREQ(target[7], "line 7");
  // Targets that were null are allocated by the copy and belong to the caller. Entry 6 is the
  // local array and is not freed.
  std::free(target[5]);
  std::free(target[7]);
}

TEST_F(DataFileWriter, OverwriteQuestion) {
  const std::string path = dir.file("exists.wfx");
  for (const auto& [button, want] : {std::pair{OVER_OVERWRITE, 1}, std::pair{OVER_CANCEL, 0}}) {
    std::string question;
    // Queued before the call, because overwrite_file does not return until its popup is answered.
    // The answer is given from inside that wait, after the question has been read.
    responder.act([&question, button = button] {
      const int over = ui::top_popup();
      ASSERT_GT(over, 0);
      (void)ui::get_ctrl_val(over, OVER_TEXT, &question);
      (void)ui::operate_commit(over, button);
    });
    EXPECT_EQ(overwrite_file(0, path.c_str()), want);
    EXPECT_EQ(question, "File  " + path + " exists");
    EXPECT_EQ(ui::top_popup(), 0);
  }
  // without the panel the file is kept
  ui::set_panel_dir(dir.path());
  const int errors = popups("Error");
  EXPECT_EQ(overwrite_file(0, path.c_str()), 0);
  EXPECT_EQ(popups("Error"), errors + 1);
}

std::vector<double> g_bar;
int g_events = 0;

TEST_F(DataFileWriter, ZipProgressInPerCentStepsWithEventsOncePerSecond) {
  set_zipping_progress_bar([](double percent) { g_bar.push_back(percent); });
  g_bar.clear();
  g_events = 0;
  no_of_file_info_blocks = 4;
  writer::progress_index = 1;
  zipping_last_shown = 0.0;
  // Posts a call that counts itself and then drains the queue, so nothing is left over to blur the
  // later counts.
  auto hook = [](double part) {
    ui::post_deferred_call([](void*) { ++g_events; }, nullptr);
    zipping_progress_hook(part);
    (void)ui::process_system_events();  // what the hook left queued
  };
  qd::ZipPartDone = 0.0;
  hook(0.0);    // 25 %: shown, events processed
  EXPECT_EQ(g_events, 1);
  qd::ZipPartDone = 0.02;
  zipping_progress_hook(0.02);  // 25.5 %: below a step; no second within the second
  qd::ZipPartDone = 0.04;
  zipping_progress_hook(0.04);  // 26 %
  clock.advance(1.5);
  // Posted without draining afterwards, so only the hook itself can run it and bring the count to
  // 2.
  ui::post_deferred_call([](void*) { ++g_events; }, nullptr);
  qd::ZipPartDone = 0.05;
  zipping_progress_hook(0.05);  // 26.25 %, and a second has passed
  EXPECT_EQ(g_events, 2);
  // 26.25 is missing: the second that passed lets events through but does not move the bar by less
  // than a step.
  EXPECT_EQ(g_bar, (std::vector<double>{25.0, 26.0}));
  // Takes the callback out again, so later saves do not write to g_bar.
  set_zipping_progress_bar(nullptr);
}

}  // namespace
}  // namespace tpxm_test
