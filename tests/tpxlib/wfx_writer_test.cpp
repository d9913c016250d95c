// The library's data files: description blocks field by field, identification items, data
// blocks read back, refusals, several modules, and saves under failing file calls.
#include "tpxlib/wfx_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/app_ident.h"
#include "common/file_class.h"
#include "common/qd_file.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs_fault.h"
#include "tests/common/wfx_checker.h"
#include "tests/support/dead_process.h"
#include "tests/support/dir_listing.h"
#include "tests/support/temp_dir.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

using tpx_test::LibTest;
using tpx_test::MemHwTest;
using tpx_test::MemSimTest;
using tpx_test::pattern;

// Little-endian fields of a byte string, read apart from the library's records.
uint32_t u16_at(const std::string& b, size_t at) {
  // The bytes go through uint8_t because char may be signed, and a byte of 0x80 or more would
  // otherwise spread its sign into the upper bits. Bytes 34 12 give 0x1234.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// Narrowing to 16 bits restores the sign: bytes FF FF give -1, not 65535.
int32_t i16_at(const std::string& b, size_t at) { return static_cast<int16_t>(u16_at(b, at)); }
// Because u16_at returns 32 bits, the upper half can be shifted by 16 without being lost.
uint32_t u32_at(const std::string& b, size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }
float f32_at(const std::string& b, size_t at) { return std::bit_cast<float>(u32_at(b, at)); }
// The text ends at the first zero byte; a field with none is returned at its full width.
std::string text_at(const std::string& b, size_t at, size_t size) {
  const std::string field = b.substr(at, size);
  return field.substr(0, field.find('\0'));
}

// Puts the low byte first whatever the host's byte order, so 0x1234 becomes 34 12, the order
// expected in the file.
std::string page_bytes(const std::vector<uint16_t>& words) {
  std::string s;
  for (uint16_t w : words) s += {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
  return s;
}

// Saves through the C interface; the buffer holds `words` of which `bytes` are announced.
int16_t save(int16_t mod, std::vector<uint16_t>& words, const std::string& path, int64_t bytes_delta = 0) {
  // The copy gives the C call a writable buffer and leaves the caller's string alone.
  std::string p = path;
  // The sum is made in 64 bits so that a negative difference works: 4096 words with -1 announce
  // 8191 bytes.
  return TPX_save_data_to_wfxfile(mod, words.data(),
                                  static_cast<uint32_t>(2 * int64_t(words.size()) + bytes_delta), p.data());
}

// Faults are added as non-fatal failures, so each one is listed with the path and the test still
// gets the report to look at.
wfx_check::Report checked(const std::string& path) {
  wfx_check::Report r = wfx_check::check(qd_test::read_bytes(path));
  for (const std::string& f : r.faults) ADD_FAILURE() << path << ": " << f;
  return r;
}

// Reads block `block_no` back through the container.
std::string container_block(const std::string& path, int32_t block_no, uint32_t length) {
  // Goes through the container library's own reader, as a second opinion beside the checker that
  // parses the raw bytes.
  qd::file_class f{};
  qd::create_empty_file(&f);
  EXPECT_EQ(qd::open_qdfile(&f, path.c_str(), nullptr), 1);
  EXPECT_EQ(qd::valid_qdfile(&f, "\x04TPX DLL Data File\x04", 0), 0xE);
  std::string data(length, '\0');
  uint16_t type = 0;
  // Starts at -1 so that the zero expected below must come from the call.
  int16_t desc = -1;
  EXPECT_GT(qd::get_data_block(&f, block_no, 0, &type, &desc, data.data(), data.size()), 0);
  EXPECT_EQ(desc, 0);
  qd::unlink_qdfile(&f);
  return data;
}

// Saves pages of simulated modules. Tests start a module, lay out its memory with configure,
// adjust the global records directly and then save and inspect the file.
class WfxSim : public MemSimTest {
 protected:
  void configure(int16_t adc, int16_t bits) {
    // The memory is laid out in mode 0. A test that wants another mode sets it afterwards, so the
    // layout stays the one chosen here.
    tpx::tpxdata[0]->mode = 0;
    ASSERT_EQ(TPX_configure_memory(0, adc, bits, nullptr), 0);
  }
  // The memory page `page` of module 0 as the memory delivers it.
  std::vector<uint16_t> read_page(int32_t page) {
    const tpx::TPXPriv& p = *tpx::tpx_priv[0];
    // The size is in 16-bit points: with a 12-bit ADC and no routing bits a page is one block of
    // 4096.
    std::vector<uint16_t> buf(static_cast<size_t>(p.blocks_per_frame) * p.frames_per_page * p.block_length);
    EXPECT_EQ(TPX_read_data_page(0, page, page, buf.data()), 0);
    return buf;
  }
  // Lets a test choose the date that the saved file carries.
  plat::clock::FakeClock clock_{1000.0};
};

TEST_F(WfxSim, PageOfOneModuleIsWrittenWithItsDescription) {
  clock_.set_today({2026, 3, 7});
  start(184);
  configure(12, 0);
  ASSERT_EQ(TPX_set_page(-1, 3), 0);  // in simulation only the call for every module records it
  std::vector<uint16_t> src(4096);
  for (uint32_t i = 0; i < src.size(); ++i) src[i] = pattern(i + 11);
  ASSERT_EQ(TPX_write_data_block(0, 0, 3, 0, -1, src.data()), 0);
  std::vector<uint16_t> page = read_page(3);
  // Confirms the memory itself first, so a later mismatch in the file points to the writer.
  ASSERT_EQ(page, src);

  // Distinct values in every field the description carries.
  TPXdata& d = *tpx::tpxdata[0];
  d.cfd_limit_low = -25.5f, d.cfd_limit_high = 78.25f, d.cfd_zc_level = 3.5f, d.cfd_holdoff = 5.0f;
  d.sync_zc_level = -1.75f, d.sync_freq_div = 4, d.sync_holdoff = 6.5f, d.sync_threshold = -12.5f;
  d.tac_range = 50.0f, d.tac_gain = 3, d.tac_offset = 2.25f, d.tac_limit_low = 4.5f, d.tac_limit_high = 91.0f;
  d.ext_latch_delay = 17, d.collect_time = 2.5f, d.repeat_time = 10.0f, d.stop_on_time = 1;
  d.stop_on_ovfl = 2, d.dither_range = 64, d.count_incr = 2, d.mem_bank = 0, d.dead_time_comp = 1;
  // The last two values each pack two 16-bit halves, which the file holds as separate longs with
  // the upper half first: 0x00030004 gives 3 at offset 149 and 4 at 153, and 0x00070009 gives 7 at
  // 157 and 9 at 161.
  d.scan_polarity = 5, d.line_compression = 5, d.scan_flyback = 0x00030004, d.scan_borders = 0x00070009;
  d.pixel_time = 2e-6f, d.pixel_clock = 1, d.trigger = 2, d.ext_pixclk_div = 33, d.adc_zoom = 7;
  d.xy_gain = 4, d.master_clock = 1, d.adc_sample_delay = 3, d.detector_type = 2, d.x_axis_type = 1;
  tpx::TPXPriv& p = *tpx::tpx_priv[0];
  // The file holds the fill as a percentage of 65535: 13107 / 65535 * 100 = 20, found at offset
  // 107.
  p.fill_value = 13107;  // 20 %
  p.state_flags = 0x1234, p.scan_clk_state = 0x21;
  // Sizes are kept as powers of two and written out in full, so 6 and 5 bits become 64 and 32 at
  // offsets 173 and 177, and 7 and 4 image bits become 128 and 16 at 309 and 313.
  p.scan_bits_x = 6, p.scan_bits_y = 5, p.scan_rout_bits_x = 2, p.scan_rout_bits_y = 1;
  p.img_bits_x = 7, p.img_bits_y = 4, p.img_rout_bits_x = 3, p.img_rout_bits_y = 0;
  tpx::FPGA_ver[0] = 0x0312;

  const std::string path = dir_.file("run.01.wfx");
  ASSERT_EQ(save(0, page, path), 0);
  EXPECT_EQ(tpx::tpx_error, 0);
  const wfx_check::Report r = checked(path);

  ASSERT_EQ(r.descriptions.size(), 383u);
  const std::string& b = r.descriptions;
  const std::string time = text_at(b, 0, 9);
  ASSERT_EQ(time.size(), 8u);
  // The test sets the date but not the time of day, so the time is checked for its shape alone,
  // two digits between colons.
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_EQ(text_at(b, 9, 11), "2026-03-07");
  EXPECT_EQ(text_at(b, 20, 16), "");  // a simulated module has no serial number
  EXPECT_EQ(text_at(b, 117, 16), "TPX-184");
  EXPECT_EQ(b[102], 'C');

  // Offsets are odd in places because the record is packed. The page is stored counting from one,
  // so page 3 appears as 4 at offset 90.
  const struct { size_t at; int32_t value; } kShorts[] = {
      {36, 0}, {58, 4}, {68, 3}, {82, 4096}, {84, 17}, {86, 1}, {88, 1}, {90, 4}, {100, 1},
      {105, 1}, {111, 64}, {113, 2}, {115, 0}, {137, 1}, {139, 1}, {141, 0}, {143, 1}, {145, 3},
      {169, 1}, {171, 2}, {189, 0}, {195, 184}, {197, 0x0312}, {211, 0x1234}, {213, 0x21},
      {325, 4}, {327, 1}, {329, 3}, {331, 2}, {333, 1}};
  for (const auto& c : kShorts) {
    EXPECT_EQ(i16_at(b, c.at), c.value) << "offset " << c.at;
  }
  const struct { size_t at; uint32_t value; } kLongs[] = {
      {149, 3}, {153, 4}, {157, 7}, {161, 9}, {173, 64}, {177, 32}, {181, 4}, {185, 2}, {191, 33},
      {203, 7}, {207, 1}, {219, 1}, {223, 1}, {227, 4}, {309, 128}, {313, 16}, {317, 8}, {321, 1}};
  for (const auto& c : kLongs) {
    EXPECT_EQ(u32_at(b, c.at), c.value) << "offset " << c.at;
  }
  // The TAC range is set as 50 in the record but stored as 50e-9 at offset 64, while the offset
  // and limits beside it keep their numbers.
  const struct { size_t at; float value; } kFloats[] = {
      {38, -25.5f}, {42, 78.25f}, {46, 3.5f}, {50, 5.0f}, {54, -1.75f}, {60, 6.5f}, {64, 50e-9f},
      {70, 2.25f}, {74, 4.5f}, {78, 91.0f}, {92, 2.5f}, {96, 10.0f}, {107, 20.0f}, {133, -12.5f},
      {165, 2e-6f}, {199, 1.0f}, {215, 0.0f}};
  for (const auto& c : kFloats) {
    EXPECT_FLOAT_EQ(f32_at(b, c.at), c.value) << "offset " << c.at;
  }
  // Eight floats from offset 231 to 262 hold -1 here.
  for (size_t at = 231; at <= 259; at += 4) {
    EXPECT_EQ(f32_at(b, at), -1.0f) << "offset " << at;
  }
  // Every byte outside the fields is zero.
  std::vector<bool> used(383, false);
  auto mark = [&](size_t at, size_t n) { for (size_t i = 0; i < n; ++i) used[at + i] = true; };
  // The first 36 bytes are the time, date and serial texts, 9 + 11 + 16. The others are the single
  // character, the module name and the eight floats.
  mark(0, 36), mark(102, 1), mark(117, 16), mark(231, 32);
  for (const auto& c : kShorts) mark(c.at, 2);
  for (const auto& c : kLongs) mark(c.at, 4);
  for (const auto& c : kFloats) mark(c.at, 4);
  for (size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) {
      EXPECT_EQ(b[i], '\0') << "offset " << i;
    }
  }

  // The two spaces after "Ser.No." surround the serial number, which is blank for a simulated
  // module.
  for (const char* item : {"TPX DLL Data File", ": run\r\n", "1  920 M", "12 bits ADC", "2026-03-07",
                           time.c_str(), "TPXM DLL v.2.68", "Unknown",
                           "Data file created using DLL v.2.68 in Single mode",
                           "with module TPX-184 (Ser.No.  - Simulation)"}) {
    EXPECT_NE(r.info.find(item), std::string::npos) << item << " in\n" << r.info;
  }
  // The title stops at the first dot of the file name, not the last, so "run.01.wfx" leaves "run".
  EXPECT_EQ(r.info.find("run.01"), std::string::npos);
  // The low four bits are 0xE, the same value valid_qdfile returns for this file, with the
  // application ident above them.
  EXPECT_EQ(r.revision, (qd::get_app_ident(1, 184) << 4) | 0xE);

  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].long_no, 4u);  // page 3 of one block per page
  EXPECT_EQ(r.blocks[0].type, 5);      // simulation, one curve
  EXPECT_EQ(r.blocks[0].desc, 0);
  EXPECT_EQ(r.blocks[0].length, 8192u);
  EXPECT_TRUE(r.blocks[0].data == page_bytes(page));
  EXPECT_TRUE(container_block(path, 4, 8192) == page_bytes(page));
  // The exact listing also proves that no temporary file stays behind after a successful save.
  EXPECT_EQ(qd_test::listing(dir_.path()), (std::set<std::string>{"run.01.wfx", "tpxm.ini"}));
}

TEST_F(WfxSim, ModesGiveTheirCodesNamesPointsAndPages) {
  // Each row sets a module type, mode, sequencer state and routing bits, and gives the result,
  // mode code, mode name, curve counts, page extent and block type to expect. With the sequencer
  // on, types 112, 164 and 116 save every page while 184 saves one.
  const struct {
    int16_t type;
    uint16_t mode;
    int16_t seq;
    int16_t bits;  // routing bits: 2^bits curves a page
    int16_t want;  // result
    int32_t code;
    const char* name;
    int32_t points_x, points_y;
    bool all_pages;
    uint16_t block_type;
  } kCases[] = {
      {184, 0, 0, 2, 0, 0, "Single", 4, 1, false, 0x15},
      {184, 0, 0, 0, 0, 0, "Single", 1, 1, false, 0x05},  // one curve
      {184, 0, 1, 2, 0, 0, "Single", 4, 1, false, 0x15},  // large memory: one page
      {112, 0, 1, 2, 0, 9, "Continuous_Flow", 4, 1, true, 0x15},
      {112, 0, 1, 0, 0, 9, "Continuous_Flow", 1, 1, true, 0x15},  // one curve in every page
      {164, 0, 1, 2, 0, 9, "Continuous_Flow", 4, 1, true, 0x15},
      {116, 0, 1, 2, 0, 14, "Continuous_Flow", 4, 1, true, 0x15},
      {118, 0, 0, 2, 0, 0, "Single", 4, 1, false, 0x15},
      {184, 1, 0, 2, 0, 11, "Scan_XY_Out", 8, 2, false, 0x15},
      {184, 2, 0, 2, 0, 9, "Scan_Sync_In", 8, 2, false, 0x15},
      {184, 3, 0, 2, 0, 10, "Scan_Sync_Out", 8, 2, false, 0x15},
      {184, 4, 0, 2, 0, 12, "Camera", 16, 32, false, 0x15},
      {184, 6, 0, 2, 0, 74, "TCSPC FIFO", 4, 1, false, 0x15},
      {184, 8, 0, 2, 0, 42, "ABS Time FIFO", 4, 1, false, 0x15},
      {164, 1, 0, 2, -26, 0, "", 0, 0, false, 0},  // no segments: no scan modes
      {184, 5, 0, 2, -26, 0, "", 0, 0, false, 0},  // a mode without a data-file kind
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " mode " << c.mode << " seq " << c.seq << " bits " << c.bits);
    start(c.type);
    configure(8, c.bits);
    tpx::TPXPriv& p = *tpx::tpx_priv[0];
    tpx::tpxdata[0]->mode = c.mode;
    p.seq_enabled = c.seq;
    // The four values differ so that the source of the curve counts shows: the scan modes give 2^3
    // by 2^1 = 8 by 2, the camera mode 2^4 by 2^5 = 16 by 32, and the others use the routing bits
    // of the memory layout.
    p.scan_rout_bits_x = 3, p.scan_rout_bits_y = 1, p.img_rout_bits_x = 4, p.img_rout_bits_y = 5;
    const int64_t pages = c.all_pages ? p.max_page : 1;
    // The buffer must match exactly what the save will take, one page or all of them, since any
    // other announced length is refused.
    std::vector<uint16_t> data(static_cast<size_t>(int64_t{p.blocks_per_frame} * p.frames_per_page *
                                                   p.block_length * pages));
    for (uint32_t i = 0; i < data.size(); ++i) data[i] = pattern(i);
    const std::string path = dir_.file("mode.wfx");
    // A file from the row before would otherwise spoil the check that a refused save creates none.
    std::filesystem::remove(path);
    ASSERT_EQ(save(0, data, path), c.want);
    if (c.want != 0) {
      EXPECT_FALSE(std::filesystem::exists(path));
      // The next row starts the library again, so this early way out has to close it as the normal
      // end of the loop does.
      tpx::close();
      continue;
    }
    const wfx_check::Report r = checked(path);
    ASSERT_EQ(r.descriptions.size(), 383u);
    EXPECT_EQ(i16_at(r.descriptions, 36), c.code);
    EXPECT_EQ(i16_at(r.descriptions, 86), c.points_x);
    EXPECT_EQ(i16_at(r.descriptions, 88), c.points_y);
    EXPECT_NE(r.info.find(std::string(" in ") + c.name + " mode"), std::string::npos) << r.info;
    ASSERT_EQ(r.blocks.size(), 1u);
    // Bit 0x10 marks a block of several curves: 0x05 is a single one, 0x15 is the same with more.
    EXPECT_EQ(r.blocks[0].type, c.block_type);
    EXPECT_EQ(r.blocks[0].long_no, 1u);
    EXPECT_EQ(r.blocks[0].length, 2 * data.size());
    // Makes sure that a row meant to save all pages really has more than one, as otherwise it
    // would prove nothing.
    EXPECT_GT(tpx::tpx_priv[0]->max_page, c.all_pages ? 1 : 0);
    EXPECT_TRUE(r.blocks[0].data == page_bytes(data));
    tpx::close();
  }
}

TEST_F(WfxSim, RefusalsWriteNoFile) {
  start(184);
  configure(12, 0);
  std::vector<uint16_t> data(4096, 7);
  const std::string path = dir_.file("refused.wfx");
  const std::string unreachable = dir_.file("missing/refused.wfx");
  // The base is a valid save of 8192 bytes for module 0, and each row spoils one thing. In the
  // last one, -1 means all active modules; only one is active, so the length for two does not fit.
  const struct {
    const char* name;
    int16_t mod;
    bool null_data, null_name;
    int64_t bytes_delta;
    std::string file;
    int16_t want;
  } kCases[] = {
      {"module_8", 8, false, false, 0, path, -32},
      {"module_minus_2", -2, false, false, 0, path, -32},
      {"null_data", 0, true, false, 0, path, -14},
      {"null_name", 0, false, true, 0, path, -16},
      {"folder_missing", 0, false, false, 0, unreachable, -1},
      {"module_not_active", 1, false, false, 0, path, -33},
      {"one_byte_short", 0, false, false, -1, path, -15},
      {"one_byte_more", 0, false, false, 1, path, -15},
      {"two_modules_announced", -1, false, false, 8192, path, -15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A positive marker, so each refusal is seen to store its own code.
    tpx::tpx_error = 5;
    std::string file = c.file;
    const int16_t rc = TPX_save_data_to_wfxfile(
        c.mod, c.null_data ? nullptr : data.data(),
        static_cast<uint32_t>(2 * int64_t(data.size()) + c.bytes_delta), c.null_name ? nullptr : file.data());
    EXPECT_EQ(rc, c.want);
    EXPECT_EQ(tpx::tpx_error, c.want);
    // Listing the folder catches temporary files too, not just a file under the requested name.
    EXPECT_EQ(qd_test::listing(dir_.path()), (std::set<std::string>{"tpxm.ini"}));
  }
  // A module in a FIFO mode, or one without its records, holds no page to save.
  tpx::tpx_priv[0]->fifo_type = 1;
  EXPECT_EQ(save(0, data, path), -26);
  tpx::tpx_priv[0]->fifo_type = 0;
  EXPECT_EQ(TPXstd_save_data_to_wfxfile(0, data.data(), 8192, nullptr), -16);
  EXPECT_EQ(qd_test::listing(dir_.path()), (std::set<std::string>{"tpxm.ini"}));
}

TEST_F(LibTest, SaveBeforeInitIsRefusedAndKeepsTheLastError) {
  std::vector<uint16_t> data(16);
  tpx::tpx_error = -7;
  std::string path = dir_.file("early.wfx");
  EXPECT_EQ(TPX_save_data_to_wfxfile(0, data.data(), 32, path.data()), -28);
  // Null arguments change nothing: the missing init is noticed before the arguments are looked at.
  EXPECT_EQ(TPX_save_data_to_wfxfile(0, nullptr, 32, nullptr), -28);
  EXPECT_EQ(tpx::tpx_error, -7);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WfxSim, EveryActiveModuleGetsItsDescriptionAndBlock) {
  TPX_force_mode(0, 184, 2, 0, 0);  // two simulated modules
  ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
  ASSERT_EQ(tpx::active_modules, 2);
  ASSERT_EQ(TPX_configure_memory(-1, 10, 1, nullptr), 0);  // two blocks of 1024 points a page
  ASSERT_EQ(TPX_set_page(-1, 2), 0);
  tpx::tpxdata[1]->mem_bank = 1;  // the block number follows the last module
  // Gives the second module a value of its own, so two copies of the first description would be
  // noticed.
  tpx::tpxdata[1]->cfd_limit_low = -33.0f;
  // The modules' pages lie one after the other, each 2 blocks of 1024 points, in module order.
  std::vector<uint16_t> data(2 * 2048);
  for (uint32_t i = 0; i < data.size(); ++i) data[i] = pattern(i);
  const std::string path = dir_.file("two.wfx");
  ASSERT_EQ(save(-1, data, path), 0);
  const wfx_check::Report r = checked(path);
  ASSERT_EQ(r.descriptions.size(), 2u * 383);
  for (size_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    const std::string b = r.descriptions.substr(383 * m, 383);
    EXPECT_EQ(i16_at(b, 195), 184);
    EXPECT_EQ(text_at(b, 117, 16), "TPX-184");
    EXPECT_EQ(i16_at(b, 86), 2);
    EXPECT_EQ(i16_at(b, 90), 3);
    EXPECT_FLOAT_EQ(f32_at(b, 38), m == 0 ? tpx::tpxdata[0]->cfd_limit_low : -33.0f);
  }
  EXPECT_NE(r.info.find("in Single mode\r\n  with 2 modules TPX-184 \r\n"), std::string::npos) << r.info;
  // Counts from one through the pages of the last module's bank: bank 1 adds one max_block_no, and
  // page 2 at two blocks a page adds 4.
  const uint32_t number = uint32_t(tpx::tpx_priv[1]->max_block_no) + 2 * 2 + 1;
  ASSERT_EQ(r.blocks.size(), 2u);
  for (uint32_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    // The module number goes into the top byte, since the shift binds tighter than the or. The
    // lower bits are the same for both modules.
    EXPECT_EQ(r.blocks[m].long_no, number | m << 24);
    EXPECT_EQ(r.blocks[m].type, 5 | 0x10);
    EXPECT_EQ(r.blocks[m].length, 4096u);
    EXPECT_TRUE(r.blocks[m].data == page_bytes(std::vector<uint16_t>(data.begin() + 2048 * m, data.begin() + 2048 * (m + 1))));
  }
}

TEST_F(WfxSim, ModulesOfDifferentKindsAreRefusedTogether) {
  // Each change touches one property of module 1 after both were set up alike, so the refusal can
  // be traced to that property.
  const struct {
    const char* name;
    void (*change)();
  } kCases[] = {
      {"type", [] { tpx::tpx_mod[1].module_type = 194; }},
      {"mode", [] { tpx::tpxdata[1]->mode = 1; }},
      {"page_size", [] { tpx::tpx_priv[1]->block_length = 512; }},
      {"sequencer", [] { tpx::tpx_priv[1]->seq_enabled = 1; }},
      {"fifo_mode", [] { tpx::tpx_priv[1]->fifo_type = 2; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TPX_force_mode(0, 184, 2, 0, 0);
    ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
    ASSERT_EQ(tpx::active_modules, 2);
    ASSERT_EQ(TPX_configure_memory(-1, 10, 0, nullptr), 0);
    c.change();
    std::vector<uint16_t> data(2 * 1024);
    EXPECT_EQ(save(-1, data, dir_.file("mixed.wfx")), -26);
    // The buffer holds 4096 bytes for two modules; taking off 2048 announces the page of module 0,
    // which the change did not touch.
    EXPECT_EQ(save(0, data, dir_.file("mixed.wfx"), -2048), 0);  // one module alone is fine
    std::filesystem::remove(dir_.file("mixed.wfx"));
    tpx::close();
  }
}

TEST_F(WfxSim, FailedFileCallsNeverLeaveACutFileUnderTheName) {
  start(184);
  configure(12, 0);
  std::vector<uint16_t> data(4096);
  for (uint32_t i = 0; i < data.size(); ++i) data[i] = pattern(i);
  const std::string path = dir_.file("saved.wfx");
  // Runs the same search four times: with and without an older file at the destination, and with
  // one failing call or all calls failing from the chosen one on.
  for (const bool persistent : {false, true})
  for (const bool old_file : {false, true}) {
    SCOPED_TRACE(old_file ? "over an old file" : "new file");
    SCOPED_TRACE(persistent ? "failing from then on" : "failing once");
    const std::string old_bytes = "an older file that must stay whole";
    // Moves the fault one call further each round and stops once the save finishes without
    // reaching it.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(n);
      // The starting state is rebuilt each round, since a save that survived its fault has
      // replaced the file.
      if (old_file) {
        qd_test::write_bytes(path, old_bytes);
      } else {
        std::filesystem::remove(path);
      }
      int16_t rc = 0;
      int fired = 0;
      {
        plat::fs_test::FailNth fail(n, plat::fs_test::kAll, persistent);
        rc = save(0, data, path);
        fired = fail.fired();
      }
      if (fired == 0) {
        EXPECT_EQ(rc, 0);
        checked(path);
        break;
      }
      if (rc == 0) {
        checked(path);  // the failed call did not matter
      } else {
        EXPECT_LT(rc, 0);
        if (old_file) {
          // An error must mean that the older file was never opened for writing or cut, only left
          // in place.
          EXPECT_EQ(qd_test::read_bytes(path), old_bytes);
        } else if (std::filesystem::exists(path)) {
          EXPECT_EQ(std::filesystem::file_size(path), 0u);  // at most the probe's empty file
        }
      }
      // Only the unfinished file itself may stay, when its own removal was the call that failed.
      for (const std::string& name : qd_test::listing(dir_.path())) {
        // Other names must begin with ".wfx", the prefix of the writer's temporary files; rfind
        // with position 0 tests just the start.
        if (name != "saved.wfx" && name != "tpxm.ini") {
          EXPECT_EQ(name.rfind(".wfx", 0), 0u) << name;
        }
      }
      // Clears leftovers so that the next round judges its own save alone.
      for (const std::string& name : qd_test::listing(dir_.path()))
        if (name.rfind(".wfx", 0) == 0) std::filesystem::remove(dir_.file(name));
      std::filesystem::remove(path);
    }
  }
}

TEST_F(WfxSim, RemovesWhatKilledSavesOfDeadProcessesLeft) {
  start(184);
  configure(12, 0);
  const std::string dead = std::to_string(qd_test::dead_pid());
  // Two near misses that must survive: a longer name that merely starts like a leftover, and the
  // temporary file of the parameter writer, which this save does not own.
  const std::set<std::string> kept = {".wfx" + dead + "_2.TMP.wfx", "ini$$" + dead + "_2.TMP"};
  qd_test::write_bytes(dir_.file(".wfx" + dead + "_2.TMP"), "cut");
  for (const std::string& n : kept) qd_test::write_bytes(dir_.file(n), "keep");
  std::vector<uint16_t> data(4096);
  ASSERT_EQ(save(0, data, dir_.file("saved.wfx")), 0);
  std::set<std::string> want = kept;
  want.insert({"saved.wfx", "tpxm.ini"});
  EXPECT_EQ(qd_test::listing(dir_.path()), want);
}

TEST_F(WfxSim, TitleIsTheBareFileNameCutToItsRoom) {
  start(184);
  configure(12, 0);
  std::vector<uint16_t> data(4096);
  const std::string long_name(200, 'x');
  // A name without a dot is used whole. For the long one, "TITLE : " takes 8 of the 127
  // characters, so 119 of the 200 remain.
  const struct {
    std::string file;
    bool backslash;  // the folder joined by the system's own separator
    std::string title;
  } kCases[] = {
      {"run.01.wfx", false, "run"},
      {"run.01.wfx", true, "run"},
      {"plain", false, "plain"},
      {long_name + ".wfx", false, long_name.substr(0, 127 - 8)},  // "TITLE : " and the name in 127
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    // Both separators must be recognised as the end of the folder, or the path would end up in the
    // title.
    const std::string path = dir_.path() + (c.backslash ? "\\" : "/") + c.file;
    ASSERT_EQ(save(0, data, path), 0);
    const std::string info = checked(dir_.file(c.file)).info;
    EXPECT_NE(info.find(": " + c.title + "\r\n"), std::string::npos) << info;
    std::filesystem::remove(dir_.file(c.file));
  }
}

TEST_F(MemHwTest, HardwareModuleNamesItsSerialNumber) {
  start(184);
  ASSERT_EQ(TPX_configure_memory(0, 12, 0, nullptr), 0);
  tpx::module_serial[0] = "A100";  // the serial text the module's EEPROM gave
  std::vector<uint16_t> data(4096, 3);
  std::string path = dir_.file("hw.wfx");
  ASSERT_EQ(TPX_save_data_to_wfxfile(0, data.data(), 8192, path.data()), 0);
  // Unlike the simulated module, this one has a serial number, which must appear both in the
  // description and in the identification text.
  const wfx_check::Report r = wfx_check::check(qd_test::read_bytes(path));
  EXPECT_TRUE(r.faults.empty());
  ASSERT_EQ(r.descriptions.size(), 383u);
  EXPECT_EQ(text_at(r.descriptions, 20, 16), "A100");
  EXPECT_EQ(i16_at(r.descriptions, 197), tpx::FPGA_ver[0]);
  EXPECT_NE(r.info.find("with module TPX-184 (Ser.No. A100)"), std::string::npos) << r.info;
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].type, 3);  // the container's long form of type 1
}

TEST_F(WfxSim, BreakTimeComesFromItsReader) {
  start(184);
  configure(12, 0);
  std::vector<uint16_t> data(4096);
  const std::string path = dir_.file("break.wfx");
  // The failing reader writes 9.0 before it returns its error, which shows that the writer goes by
  // the result and stores 0 instead of the value left behind.
  const struct {
    const char* name;
    tpx::BreakTimeReader reader;
    float want;
  } kCases[] = {
      {"reader", [](int16_t, float* t) -> int16_t { return *t = 1.5f, 0; }, 1.5f},
      {"failing_reader", [](int16_t, float* t) -> int16_t { return *t = 9.0f, -24; }, 0.0f},
      {"none", nullptr, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Setting a reader returns the one it replaces, which is what allows it to be put back after
    // the save.
    const tpx::BreakTimeReader before = tpx::set_break_time_reader(c.reader);
    ASSERT_EQ(save(0, data, path), 0);
    tpx::set_break_time_reader(before);
    EXPECT_EQ(f32_at(checked(path).descriptions, 215), c.want);
  }
}

}  // namespace
