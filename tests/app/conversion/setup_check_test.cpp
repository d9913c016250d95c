// The FIFO conversion's setup check: module types, FIFO record types, curve limits, the key
// scan, the MCS-image record of the binary part, routing channels and the file paths.
#include "app/conversion/setup_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/datafiles/file_info.h"
#include "app/measure/measure_state.h"
#include "app/shell/app_attr.h"
#include "common/qd_file.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

// A setup text of `lines`, each ended by a NUL, the list by an empty line, and behind
// "BIN_PARA_BEGIN:" the binary part `bin` (its length word included) when not empty.
std::string setup_text(std::initializer_list<std::string> lines, const std::string& bin = {}) {
  std::string s;
  // The NUL is appended as a char, so it ends up in the string and separates this line from the
  // next.
  for (const std::string& l : lines) s += l + '\0';
  // This second NUL in a row is the empty line that ends the list; the binary part, if there is
  // one, starts behind it.
  s += '\0';
  if (!bin.empty()) s += std::string("BIN_PARA_BEGIN:") + '\0' + bin;
  return s;
}

// Writes v little-endian and grows the string with zero bytes when it is too short, so a write
// past the end succeeds. A caller that needs a fixed length has to cut the string afterwards, as
// bin_part does.
void put32(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A binary part of `length` bytes of data whose directory lies at `dir` and names the MCS-image
// record at `rec` (offsets from the start of the data); an enabled record with bins 64, options
// 0x18, clocks 77 and a time value of 2.5 stands at `rec` when it fits.
std::string bin_part(uint32_t length, uint32_t dir, uint32_t rec) {
  // The result is a 4-byte length word followed by the data. Byte 80 holds the offset of the
  // directory, byte 84 a 16-bit count of 1, and the first directory word the offset of the record.
  std::string data(length, '\0');
  put32(data, 80, dir);
  put16(data, 84, 1);
  // An offset that does not fit is still stored at byte 80, but nothing is written there: with
  // length 300 and dir 298 the word would end at 302.
  if (dir + 4 <= length) put32(data, dir, rec);
  // The record takes 100 bytes, so at 250 it fits a length of 400 but not one of 300.
  if (rec + 100 <= length) {
    put32(data, rec, 1);
    put16(data, rec + 84, 64);
    put16(data, rec + 86, 0x18);
    put32(data, rec + 88, 77);
    float t = 2.5f;
    uint32_t bits;
    // Copying the bytes gives the float's bit pattern; a cast to uint32_t would store 2 instead.
    std::memcpy(&bits, &t, 4);
    put32(data, rec + 92, bits);
  }
  // The header writes need 86 bytes and may have grown the data, so a requested length of 85 is
  // restored here.
  data.resize(length);
  std::string out;
  // The length word counts the data only, not its own four bytes.
  put32(out, 0, length);
  return out + data;
}

// Fixture for tests that read or write the conversion globals. It resets them before and after
// each test, so that no test depends on the order in which they run.
class SetupCheckTest : public ::testing::Test {
 protected:
  SetupCheckTest() { reset(); }
  ~SetupCheckTest() override { reset(); }
  static void reset() {
    fifo_conversion_state_reset();
    conversion_state_reset();
    // Set after the two state resets, so these values hold whatever the resets leave. 184 is the
    // running module type for the tests that go through the globals.
    module_type = 184;
    evt_module = 0;
    module_116 = 0;
    master_trig_possible = 0;
    mod_no_info_text.clear();
    c_file_mod_type = 0;
    file_version = 2;
    AppAttr.conv_mcsta_flags = 0;
    AppAttr.conv_mcsta_count = 0;
    AppAttr.conv_mcsta_offset = 0.0f;
  }
  // Runs the two steps on one set of facts, the module type first and the text second, without a
  // file or the globals.
  static SetupFacts text_facts(const std::string& text, const SetupCheckInput& in = {}) {
    SetupFacts f;
    check_setup_type(in, &f);
    check_setup_text(in, text, &f);
    return f;
  }
  // Writes the setup text into a setup file of the container.
  std::string write_setup(const std::string& text) {
    // Uses EXPECT throughout because the ASSERT macros of GoogleTest cannot be used in a function
    // that returns a value.
    const std::string path = dir.file("setup.set");
    qd::file_class f{};
    EXPECT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
    // The explicit length 8 keeps both NULs behind the six characters; without it the string would
    // stop at the first one.
    EXPECT_EQ(qd::put_info(&f, "*IDENTIFICATION", 0, std::string("ID : x\0\0", 8).c_str()), 0);
    // The body is passed without a length, so its end has to follow from the contents.
    EXPECT_EQ(qd::put_body(&f, text.c_str()), 0);
    EXPECT_EQ(qd::unlink_qdfile(&f), 0);
    return path;
  }
  qd_test::TempDir dir;
};

// The bits follow from x times y, within limits set by the type. For type 2, 16 x 16 gives 8 bits,
// and 1000 channels still give 8.
TEST(FindRoutBits, FormatsAndChannelCounts) {
  struct Case {
    int type, x, y, for_file, master;
    int want;
  };
  // For type 4, 3 x 3 channels give 3 bits, and 4 as soon as either for_file or the master flag is
  // set. Type 3 stays at 3 bits even with both set.
  const Case kCases[] = {
      {0, 16, 16, 1, 1, 0},  {8, 1, 1, 0, 0, 4},    {3, 5, 4, 1, 0, 3},   {4, 3, 3, 0, 0, 3},
      {4, 3, 3, 0, 1, 4},    {4, 3, 3, 1, 0, 4},    {5, 16, 4, 0, 0, 4},  {2, 256, 2, 0, 0, 8},
      {2, 16, 16, 0, 0, 8},  {2, 1000, 1, 0, 0, 8}, {9, 0, 0, 0, 0, 0},   {6, 2, 8, 0, 0, 4},
      {3, 1, 9, 1, 1, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.x << "x" << c.y << " file "
                                    << c.for_file << " master " << c.master);
    // The master flag reaches the function through this global and not as an argument, so it has
    // to be set before the call.
    master_trig_possible = static_cast<int16_t>(c.master);
    EXPECT_EQ(find_rout_bits(c.type, c.x, c.y, c.for_file), c.want);
  }
  // This test has no fixture, so it puts the global back itself.
  master_trig_possible = 0;
}

TEST_F(SetupCheckTest, ModuleTypesAndFifoTypes) {
  struct Case {
    const char* name;
    SetupCheckInput in;
    int32_t type, fifo, blocks;
    uint32_t base;
    double ov_time;
    int32_t old48, mcsta;
  };
  // The arguments are the INFO text, the reader's module type, the ADC resolution, the running
  // module type and the file version; version 3 makes the setup a FIFO image.
  auto in = [](std::string info, int32_t reader, int32_t adc, int32_t running, int32_t version = 2) {
    SetupCheckInput i;
    i.mod_info_text = std::move(info);
    i.reader_type = reader;
    i.adc_res = adc;
    i.running_type = running;
    i.file_version = version;
    return i;
  };
  // Where a FIFO type is found, the overflow time is the base times the macro-time unit: 4096 x 50
  // ns is 0.0002048 s, 131072 x 50 ns is 0.0065536 s. The types 147 and 143 count in 1 us, so
  // 16777216 gives 16.777216 s.
  const Case kCases[] = {
      {"INFO line names 184 over the reader's type", in("Module TPX-184", 112, 4096, 184), 184, 5,
       4096, 4096, 0.0002048, 0, 1},
      {"reader's type without INFO line", in("", 112, 4096, 184), 112, 4, 64, 4096, 0.0002048, 0, 0},
      {"INFO line without a digit", in("Module", 112, 4096, 184), 184, 5, 4096, 4096, 0.0002048, 0, 1},
      {"147 at 4096", in("M 147", 0, 4096, 184), 6, 2, 64, 16777216, 16.777216, 1, 0},
      {"143 at 4096", in("143", 0, 4096, 184), 5, 2, 64, 16777216, 16.777216, 1, 0},
      {"144 at 4096", in("144", 0, 4096, 184), 7, 2, 64, 16777216, 0.8388608, 0, 0},
      {"unknown type, FIFO image, TPX program", in("999", 0, 4096, 184, 3), 116, 9, 4096 / 4, 4096,
       0.0002048, 0, 0},
      {"unknown type takes the running type", in("999", 0, 4096, 112), 112, 4, 32, 4096, 0.0002048, 0,
       0},
      {"194 at 4096", in("194", 0, 4096, 184), 194, 5, 4096, 4096, 0.0002048, 0, 0},
      {"116 at 4096", in("116", 0, 4096, 184), 116, 6, 1024, 4096, 0.0002048, 0, 1},
      {"118 image at 4096", in("118", 0, 4096, 184, 3), 118, 9, 1024, 4096, 0.0002048, 0, 0},
      {"164 at 4096", in("164", 0, 4096, 184), 164, 2, 64, 16777216, 0.8388608, 0, 0},
      {"164 at 256", in("164", 0, 256, 184), 164, 3, 1024, 131072, 0.0065536, 0, 0},
      {"166 at 1024", in("166", 0, 1024, 184), 166, 3, 1024, 131072, 0.0065536, 0, 0},
      {"114 at 256", in("114", 0, 256, 184), 114, 6, 1024, 4096, 0.0002048, 0, 0},
      {"113 image at 1024", in("113", 0, 1024, 184, 3), 113, 9, 1024, 4096, 0.0002048, 0, 0},
      {"184 at 1024", in("184", 0, 1024, 184), 184, 5, 4096, 4096, 0.0002048, 0, 1},
      {"184 image at 1024", in("184", 0, 1024, 184, 3), 184, 9, 4096, 4096, 0.0002048, 0, 0},
      {"112 at 1024: no FIFO type", in("112", 0, 1024, 184), 112, 0, 0, 4096, 0.0065536, 0, 0},
      {"147 at 256: no FIFO type", in("147", 0, 256, 184), 6, 0, 0, 4096, 16.777216, 1, 0},
      // the curve limit on the running module
      {"1024 on a 112", in("116", 0, 4096, 112), 116, 6, 512, 4096, 0.0002048, 0, 1},
      {"4096 on a 112", in("184", 0, 4096, 112), 184, 5, 32, 4096, 0.0002048, 0, 1},
      {"4096 on a 164", in("184", 0, 4096, 164), 184, 5, 64, 4096, 0.0002048, 0, 1},
      {"4096 on a 166", in("184", 0, 4096, 166), 184, 5, 64, 4096, 0.0002048, 0, 1},
      {"32 on a 184", in("112", 0, 4096, 184), 112, 4, 64, 4096, 0.0002048, 0, 0},
      {"4096 on a 114", in("184", 0, 4096, 114), 184, 5, 1024, 4096, 0.0002048, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // New facts for each row, so that no result can come from the row before.
    SetupFacts f;
    check_setup_type(c.in, &f);
    EXPECT_EQ(f.module_type, c.type);
    EXPECT_EQ(f.fifo_mode, c.fifo);
    EXPECT_EQ(f.max_block_no, c.blocks);
    EXPECT_EQ(f.ov_base, c.base);
    EXPECT_DOUBLE_EQ(f.ov_time, c.ov_time);
    EXPECT_EQ(f.old48bit, c.old48);
    EXPECT_EQ(f.mcsta_possible, c.mcsta);
    EXPECT_DOUBLE_EQ(f.mt_resolution, c.old48 != 0 ? 1e-6 : 5e-8);
  }
  // a module of the TPX-116 family keeps at most 1024 curves
  SetupCheckInput i = in("184", 0, 4096, 116);
  // The same 184 setup keeps 4096 curves on a running 184; the family flag is set here by hand,
  // next to the running type 116.
  i.family_116 = true;
  SetupFacts f;
  check_setup_type(i, &f);
  EXPECT_EQ(f.max_block_no, 1024);
}

// A FIFO type that the setup does not give is not taken over from an earlier check.
TEST_F(SetupCheckTest, NoFifoTypeIsInherited) {
  SetupCheckInput in;
  in.mod_info_text = "184";
  SetupFacts f;
  check_setup_type(in, &f);
  // If the first check did not find type 5, the zero expected below would prove nothing, so the
  // test stops here.
  ASSERT_EQ(f.fifo_mode, 5);
  in.mod_info_text = "112";
  // A 112 has a FIFO type at 4096 but none at this resolution.
  in.adc_res = 256;
  check_setup_type(in, &f);
  EXPECT_EQ(f.fifo_mode, 0);
}

TEST_F(SetupCheckTest, EvtSetups) {
  struct Case {
    const char* name;
    double resolution;  // before the check (0: not known)
    int32_t raw;
    uint32_t base;
    double ov_time;
    int32_t dither;
  };
  // In raw data a known resolution of 5e-11 selects dithering: the base doubles from 4976640 to
  // 9953280 and the overflow time halves from 0.0008192 to 0.0004096 s.
  const Case kCases[] = {
      {"raw without dither", 0.0, 1, 4976640, 0.0008192, 0},
      {"raw with dither", 5e-11, 1, 9953280, 0.0004096, 1},
      {"converted", 0.0, 0, 16777216, 16777216 * 8.2305e-11, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetupCheckInput in;
    in.mod_info_text = "EVT-121";
    in.evt_program = true;
    in.raw_data = c.raw;
    in.adc_res = 1024;
    SetupFacts f;
    // The resolution is an input here, so it has to be in the facts before the type check runs.
    f.mt_resolution = c.resolution;
    check_setup_type(in, &f);
    // The keys stand without brackets here, unlike in the other tests, and are found all the same.
    check_setup_text(in, setup_text({"SP_MODE,I,0", "SP_NCX,I,16", "SP_NCY,I,16"}), &f);
    EXPECT_EQ(f.fifo_mode, 8);
    EXPECT_EQ(f.max_block_no, 20);
    EXPECT_EQ(f.evt_module, 1);
    EXPECT_EQ(f.ov_base, c.base);
    EXPECT_DOUBLE_EQ(f.ov_time, c.ov_time);
    EXPECT_EQ(f.evt_dither, c.dither);
    // The text asks for 16 x 16 = 256 channels, but the result stays at 20, the same number as the
    // curve limit.
    EXPECT_EQ(f.rout_chan, 20);
    // The text gives no TAC range, so 5e-8 applies. The expected value passes through float as
    // well, because the rounding of 5e-8f is far larger than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(f.tpc, 1e12 * double(5e-8f) / 1024);
  }
}

TEST_F(SetupCheckTest, KeyScan) {
  struct Case {
    const char* name;
    std::string text;
    int32_t module;
    int32_t mode, rout_chan, syn_fd;
    double tpc;
    int32_t markers, reference;
  };
  // Time per channel in ps for a TAC range of 5e-8 s, gain 1 and 4096 channels, about 12.2.
  const double kTpc = 1e12 * double(5e-8f) / 4096;
  // Routing 5 x 2 gives 10 channels, which become 16, the next power of two. With mode 29 the
  // image size 2 x 1 counts instead of the 4 x 4 routing. The sync divider 4 is taken only for a
  // 184 with SP_MTCLK 1, otherwise it is 1. Mode 48 is 0x30, hence the reference flag.
  const Case kCases[] = {
      {"184 with the sync clock", setup_text({"[SP_MODE,I,0]", "[SP_SYN_FD,I,4]", "[SP_MTCLK,I,1]"}),
       184, 0, 1, 4, kTpc, 0, 0},
      {"184 with the internal clock",
       setup_text({"[SP_MODE,I,0]", "[SP_SYN_FD,I,4]", "[SP_MTCLK,I,0]"}), 184, 0, 1, 1, kTpc, 0, 0},
      {"116 with the sync clock", setup_text({"[SP_MODE,I,0]", "[SP_SYN_FD,I,4]", "[SP_MTCLK,I,1]"}),
       116, 0, 1, 1, kTpc, 0, 0},
      {"routing 5 x 2 and padded real numbers",
       setup_text({"  #SP [SP_MODE,I,1]", "  #SP [SP_TAC_R,F,   1.0000000e-08]", "[SP_TAC_G,I,2]",
                   "[SP_NCX,I,5]", "[SP_NCY,I,2]", "[SP_IMG_RX,I,1]"}),
       184, 1, 16, 1, 1e12 * double(1e-8f) / 2 / 4096, 0, 0},
      {"FIFO image takes the image channels",
       setup_text({"[SP_MODE,I,29]", "[SP_NCX,I,4]", "[SP_NCY,I,4]", "x", "[SP_IMG_RX,I,2]",
                   "[SP_IMG_RY,I,1]"}),
       184, 29, 2, 1, kTpc, 1, 0},
      {"mode high nibble 3: reference", setup_text({"[SP_MODE,I,48]"}), 184, 48, 1, 1, kTpc, 0, 1},
      {"unreadable mode", setup_text({"[SP_MODE,I,x]"}), 184, 42, 1, 1, kTpc, 0, 0},
      {"TAC gain 0 counts as 1", setup_text({"[SP_MODE,I,0]", "[SP_TAC_G,I,0]"}), 184, 0, 1, 1, kTpc,
       0, 0},
      {"keys behind SYS_PARA_END are not read",
       setup_text({"[SP_MODE,I,0]", "SYS_PARA_END:", "[SP_NCX,I,8]"}), 184, 0, 1, 1, kTpc, 0, 0},
      {"without SYS_PARA_END to the end of the text",
       setup_text({"[SP_MODE,I,0]", "[SP_NCX,I,8]", "[SP_CH_F2,I,3]"}), 184, 0, 8, 1, kTpc, 0, 0},
      {"empty text", std::string(), 184, 0, 1, 1, kTpc, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetupCheckInput in;
    in.mod_info_text = std::to_string(c.module);
    const SetupFacts f = text_facts(c.text, in);
    EXPECT_EQ(f.mode, c.mode);
    EXPECT_EQ(f.rout_chan, c.rout_chan);
    EXPECT_EQ(f.syn_fd, c.syn_fd);
    EXPECT_DOUBLE_EQ(f.tpc, c.tpc);
    EXPECT_EQ(f.with_markers, c.markers);
    EXPECT_EQ(f.with_reference, c.reference);
  }
  // Only the second function is in the text; the first keeps its default of 6.
  const SetupFacts f = text_facts(setup_text({"[SP_MODE,I,0]", "[SP_NCX,I,8]", "[SP_CH_F2,I,3]"}));
  EXPECT_EQ(f.f_input_func2, 3);
  EXPECT_EQ(f.f_input_func1, 6);
}

TEST_F(SetupCheckTest, McsImageRecordOfTheBinaryPart) {
  struct Case {
    const char* name;
    std::string bin;
    bool taken;
  };
  // The accepted record ends at 350 of 400 bytes. Length 85 is one byte short of the count at byte
  // 84, and the cut string holds 296 data bytes although its length word says 400. A directory
  // offset of 0 means that there is none.
  const Case kCases[] = {
      {"in place", bin_part(400, 200, 250), true},
      {"length 85", bin_part(85, 20, 30), false},
      {"directory past the length", bin_part(300, 298, 100), false},
      {"record past the length", bin_part(300, 100, 250), false},
      {"length past the bytes present", bin_part(400, 200, 250).substr(0, 300), false},
      {"no directory", bin_part(400, 0, 250), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetupFacts f;
    f.mimg.time_bins = 9;  // what an earlier check left
    const SetupCheckInput in;
    check_setup_type(in, &f);
    check_setup_text(in, setup_text({"[SP_MODE,I,13]", "SYS_PARA_END:"}, c.bin), &f);
    EXPECT_EQ(f.mimg_taken, c.taken);
    // A refused record must leave the earlier contents alone, so the 9 has to survive.
    EXPECT_EQ(f.mimg.time_bins, c.taken ? 64 : 9);
  }
}

// Through the file: the globals, the routing-channel argument and the conversion settings.
TEST_F(SetupCheckTest, ChecksTheSetupFile) {
  // check_routing takes the INFO text and the ADC resolution from these globals, so they are set
  // before the call.
  mod_no_info_text = "TPX-184";
  conv_adc_res = 4096;
  const std::string path = write_setup(
      setup_text({"SYS_PARA_BEGIN:", "[SP_MODE,I,13]", "[SP_SYN_FD,I,2]", "[SP_MTCLK,I,1]",
                  "[SP_IMG_RX,I,4]", "[SP_IMG_RY,I,2]", "SYS_PARA_END:"},
                 bin_part(400, 200, 250)));
  int rout = 0;
  EXPECT_EQ(check_routing(path.c_str(), &rout), 0);
  // The image size 4 x 2 gives the 8 channels; the text has no routing keys.
  EXPECT_EQ(rout, 8);
  EXPECT_EQ(file_rout_chan, 8);
  EXPECT_EQ(file_module_type, 184);
  EXPECT_EQ(file_fifo_mode, 5);
  EXPECT_EQ(fsyn_fd, 2);
  EXPECT_DOUBLE_EQ(mt_resolution, 5e-8);
  EXPECT_EQ(mimg_param.time_bins, 64);
  // These three come from the record at 250: the options at byte 86, the clocks at 88 and the time
  // value at 92.
  EXPECT_EQ(AppAttr.conv_mcsta_flags, 0x18);
  EXPECT_EQ(AppAttr.conv_mcsta_count, 77);
  EXPECT_EQ(AppAttr.conv_mcsta_offset, 2.5f);
  // a resolution that the scan found is kept
  mt_resolution = 25e-9;
  EXPECT_EQ(check_routing(path.c_str(), &rout), 0);
  EXPECT_DOUBLE_EQ(mt_resolution, 25e-9);
}

TEST_F(SetupCheckTest, FilesThatCannotBeChecked) {
  tpxm_test::ReportRecorder report;
  mod_no_info_text = "147";
  conv_adc_res = 4096;
  // A value that no check would return, so that any write to the argument on a failure shows.
  int rout = -5;
  const std::string missing = dir.file("none.set");
  EXPECT_EQ(check_routing(missing.c_str(), &rout), -1);
  EXPECT_EQ(rout, -5);
  EXPECT_EQ(file_module_type, 6);  // the module-type results are written all the same
  EXPECT_EQ(file_fifo_mode, 2);
  // Has to stop the test when it fails, because the next lines index the first report.
  ASSERT_EQ(report.reports.size(), size_t{1});
  EXPECT_EQ(report.reports[0].id, "BFILE_OPEN");
  EXPECT_EQ(report.reports[0].args, std::vector<std::string>{missing});
  // a file without setup text fails without a message
  const std::string path = dir.file("empty.set");
  qd::file_class f{};
  // The file gets an identification but no body, so it opens but holds no setup text.
  ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
  ASSERT_EQ(qd::put_info(&f, "*IDENTIFICATION", 0, std::string("ID : x\0\0", 8).c_str()), 0);
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  EXPECT_EQ(check_routing(path.c_str(), &rout), -1);
  // Still the one report from the missing file.
  EXPECT_EQ(report.reports.size(), size_t{1});
}

}  // namespace
