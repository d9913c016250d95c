// EI files: the header and file bytes, curves of 16- and 32-bit blocks and blocks too short
// for them, and the header values read from an old text-format data file's setup text.
#include "app/conversion/ei_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/conversion/wfx_conversion.h"
#include "app/params/system_setter.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

// The tests set program-wide values such as rhdr, zoom_factor and conv_wfx_adc_res directly, so
// each one builds its own fixture and sets what it depends on before the call.
class EiExportTest : public ::testing::Test {
 protected:
  // Declared before dir_, so it is constructed first and destroyed last; keep this order.
  tpxm_test::FreshProgram fresh_;
  qd_test::TempDir dir_;
};

// The cast to uint8_t comes first because char may be signed: a byte 0xFF would otherwise widen to
// 0xFFFFFFFF and overwrite the higher bytes in the OR. The caller must ensure that at + 3 is
// inside the string.
uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
// Copies the bit pattern instead of converting the integer's value, so exact comparison with a
// float literal is valid.
float f32_at(const std::string& b, size_t at) {
  const uint32_t u = le32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The 48 header bytes are eight 16-bit words at 0 to 15 and eight floats at 16 to 47; count i then
// sits at 48 + 4 * i, which makes 60 bytes for three counts.
TEST_F(EiExportTest, FileIsTheHeaderThenTheCountsAsFloats) {
  ei_start_headers(256);
  rhdr[0] = 2.5f;
  rhdr[1] = 0.048828125f;
  const std::vector<float> counts{0.0f, 1.0f, 65535.0f};
  const std::string b = ei_file_bytes(ihdr, rhdr, counts);
  ASSERT_EQ(b.size(), 48u + 4 * counts.size());
  for (size_t w = 0; w < 7; ++w) EXPECT_EQ(b.substr(2 * w, 2), std::string(2, '\0')) << w;
  EXPECT_EQ(uint8_t(b[14]), 255);   // word 7: 256 - 1
  EXPECT_EQ(uint8_t(b[15]), 0);
  EXPECT_EQ(f32_at(b, 16), 2.5f);
  EXPECT_EQ(f32_at(b, 20), 0.048828125f);
  // Compared as bits, so a negative zero would fail too.
  for (size_t v = 2; v < 8; ++v) EXPECT_EQ(le32(b, 16 + 4 * v), 0u) << v;
  EXPECT_EQ(f32_at(b, 48), 0.0f);
  EXPECT_EQ(f32_at(b, 52), 1.0f);
  EXPECT_EQ(le32(b, 56), 0x477FFF00u);   // 65535.0f
}

TEST_F(EiExportTest, FileWrittenWholeOrNotAtAll) {
  ei_start_headers(4);
  rhdr[0] = 1.0f;
  const std::vector<float> counts{1.0f, 2.0f, 3.0f, 4.0f};
  const std::string path = dir_.file("name_3.eai");
  ASSERT_EQ(copy_header_and_data(path.c_str(), counts), 0);
  EXPECT_EQ(qd_test::read_bytes(path), ei_file_bytes(ihdr, rhdr, counts));
  // Each failing step starts from a known old file, which must survive unchanged when the call
  // returns -1.
  for (const unsigned kinds : {plat::fs_test::kOpen, plat::fs_test::kWrite, plat::fs_test::kRename}) {
    SCOPED_TRACE(kinds);
    qd_test::write_bytes(path, "old");
    {
      // The inner block ends the injected failure before the file is read back.
      plat::fs_test::FailNth fail(0, kinds, true);
      EXPECT_EQ(copy_header_and_data(path.c_str(), counts), -1);
    }
    EXPECT_EQ(qd_test::read_bytes(path), "old");
    // One directory entry means that only the target is left, with no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// Curve k covers values k * n up to (k + 1) * n. With n = 3, k = 1 takes 16-bit values 3 to 5,
// while k = 2 would need nine values and only six exist. The top bits check unsigned reading:
// bytes 0, 0x80 give 32768.
TEST_F(EiExportTest, CurvesOfABlock) {
  // six 16-bit values, or three 32-bit ones, of the same bytes
  const std::vector<uint8_t> data{1, 0, 2, 0, 0xFF, 0xFF, 4, 0, 0, 0, 0, 0x80};
  const struct Case {
    const char* name;
    bool wide;
    size_t k, n;
    bool ok;
    std::vector<float> want;
  } kCases[] = {
      {"first_of_two", false, 0, 3, true, {1.0f, 2.0f, 65535.0f}},
      {"second_of_two", false, 1, 3, true, {4.0f, 0.0f, 32768.0f}},
      {"third_is_past_the_end", false, 2, 3, false, {}},
      {"longer_than_the_block", false, 0, 7, false, {}},
      {"no_points", false, 0, 0, false, {}},
      {"wide", true, 0, 3, true, {131073.0f, 327679.0f, 2147483648.0f}},
      {"wide_second_is_past_the_end", true, 1, 2, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The leftover 9 shows that success replaces the vector's content and failure empties it.
    std::vector<float> out{9.0f};
    EXPECT_EQ(ei_curve(data, c.wide, c.k, c.n, &out), c.ok);
    EXPECT_EQ(out, c.want);
  }
}

// The expected width is the SP_TAC_R value in nanoseconds divided by gain, points and zoom: 5e-8
// with gain 4 and 1024 points gives 50 / 4 / 1024. Keys count only after the REVISION line and
// before the *BLOCK line, so the later SP_COL_T of 9 does not replace 2.5.
TEST_F(EiExportTest, HeaderValuesFromTheSetupText) {
  const std::string head = "*IDENTIFICATION\r\n  ID        : TPX Data File\r\n";
  const std::string setup =
      "*SETUP\r\n  REVISION  : 5\r\n  #SP [SP_TAC_R,F,5.00e-08]\r\n  #SP [SP_TAC_G,I,4]\r\n"
      "  #SP [SP_COL_T,F,2.5]\r\n*BLOCK 1\r\n  #SP [SP_COL_T,F,9]\r\n";
  const struct Case {
    const char* name;
    std::string text;
    int32_t points;
    int want;
    float want_width, want_time;
  } kCases[] = {
      {"keys_in_order", head + setup, 1024, 1, 50e-9f * 1e9f / 4 / 1024, 2.5f},
      {"gain_index", head + "REVISION  :\r\nSP_TAC_R,F,5e-8\r\nsp_tac_g,x,3\r\nSP_COL_T,F,1\r\n", 1024, 1,
       50.0f / 4 / 1024, 1.0f},
      {"gain_0_is_1", head + "REVISION  :\r\nSP_TAC_R,F,5e-8\r\nSP_TAC_G,I,0\r\nSP_COL_T,F,1\r\n", 1000, 1,
       0.05f, 1.0f},
      {"channels_0_is_1", head + "REVISION  :\r\nSP_TAC_R,F,5e-8\r\nSP_TAC_G,I,1\r\n", 0, 1, 50.0f, 7.0f},
      {"keys_before_the_revision_do_not_count",
       head + "SP_TAC_R,F,1e-8\r\nSP_TAC_G,I,1\r\nSP_COL_T,F,3\r\nREVISION  :\r\n", 1024, 1, 7.0f,
       7.0f},
      {"other_identification", "*IDENTIFICATION\r\n  ID : Setup File\r\n" + setup, 1024, 0, 7.0f,
       7.0f},
      {"no_identification_section", "  ID : TPX Data File\r\n" + setup, 1024, 0, 7.0f, 7.0f},
      {"identification_not_at_the_line_end", "*IDENTIFICATION\r\nTPX Data File v2\r\n" + setup,
       1024, 0, 7.0f, 7.0f},
      {"identification_beyond_101_lines",
       [] {
         std::string t = "*IDENTIFICATION\r\n";
         for (int i = 0; i < 100; ++i) t += "x\r\n";
         return t + "TPX Data File\r\n";
       }() + setup,
       1024, 0, 7.0f, 7.0f},
      {"long_lines_read_in_parts", head + std::string(200, 'a') + "\r\n" + setup, 1024, 1,
       50.0f / 4 / 1024, 2.5f},
  };
  zoom_factor = 1.0f;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file("old.wfx");
    qd_test::write_bytes(path, c.text);
    conv_wfx_adc_res = c.points;
    // 7 marks a value the call left alone, as when a key is absent or the identification does not
    // match.
    rhdr[0] = rhdr[1] = 7.0f;
    EXPECT_EQ(fill_header_from_setup(path.c_str(), "TPX Data File"), c.want);
    EXPECT_FLOAT_EQ(rhdr[1], c.want_width);
    EXPECT_FLOAT_EQ(rhdr[0], c.want_time);
  }
  // A file that cannot be opened gives -1, distinct from 0 for a file with another identification.
  EXPECT_EQ(fill_header_from_setup(dir_.file("missing").c_str(), "TPX Data File"), -1);
}

// 50 ns / 1000 points / zoom 4 gives 0.0125.
TEST_F(EiExportTest, ZoomFactorNarrowsTheChannels) {
  const std::string path = dir_.file("old.wfx");
  qd_test::write_bytes(path, "*IDENTIFICATION\r\nTPX Data File\r\nREVISION  :\r\nSP_TAC_R,F,5e-8\r\n"
                             "SP_TAC_G,I,1\r\n");
  conv_wfx_adc_res = 1000;
  zoom_factor = 4.0f;
  ASSERT_EQ(fill_header_from_setup(path.c_str(), "TPX Data File"), 1);
  EXPECT_FLOAT_EQ(rhdr[1], 12.5e-3f);
}

}  // namespace

namespace {

// With several set, the number is taken after the underscore and the part before it stays in the
// name: "2_5" with curve 1 becomes 2_6. Otherwise the leading digits count and trailing text is
// dropped. A sign, a missing number or one beyond 32 bits is refused.
TEST(EiFileNames, NumberFromTheLabelAndTheFileOfEachCurve) {
  const struct Case {
    const char* label;
    bool several;
    bool ok;
    uint32_t number;
    uint32_t curve;
    const char* want;
  } kCases[] = {
      {"3", false, true, 3, 0, "/out/name_3.eai"},
      {"7", false, true, 7, 0, "/out/name_7.eai"},
      {"7", false, true, 7, 3, "/out/name_10.eai"},
      {"2_5", true, true, 5, 0, "/out/name_2_5.eai"},
      {"2_5", true, true, 5, 1, "/out/name_2_6.eai"},
      {"12 Decay", false, true, 12, 0, "/out/name_12.eai"},
      {"Decay", false, false, 0, 0, ""},
      {"2_", true, false, 0, 0, ""},
      {"", false, false, 0, 0, ""},
      {"-3", false, false, 0, 0, ""},
      {"99999999999", false, false, 0, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    uint32_t n = 12345;
    ASSERT_EQ(tpxm::ei_block_number(c.label, c.several, &n), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(n, c.number);
    // The folder comes from the first argument; only the base name of the second is used, so
    // "/elsewhere/" must not appear.
    EXPECT_EQ(tpxm::ei_file_name("/out/", "/elsewhere/name.eai", c.label, c.several, n + c.curve),
              c.want);
  }
}

}  // namespace
