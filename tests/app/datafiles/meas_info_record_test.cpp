// The description record as a file format: a record written field by field through the typed
// helpers matches the committed fixture byte for byte, a decoder written apart from the helpers
// reads the fixture, and blocks of other lengths read the way files of older writers need.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/datafiles/meas_info.h"
#include "app/shell/error_report.h"
#include "tests/app/datafiles/meas_info_golden.h"
#include "tests/app/support/fresh_program.h"

namespace {

using namespace tpxm;

std::vector<uint8_t> golden_bytes() {
  return std::vector<uint8_t>(std::begin(kMeasInfoGolden), std::end(kMeasInfoGolden));
}

// Field k (counted over the named fields, reserved ranges left out) gets the value the fixture
// generator gives it.
void write_rule_value(meas_info_block* b, const MiField& f, int k) {
  // Each value is computed from k, so a field written at a neighbour's offset or with the wrong
  // type shows up in the byte comparison. Signed kinds get negative numbers and unsigned kinds
  // have their top bit set: k = 16 gives -593 as I16, and k = 3 gives 0x8027 as U16.
  switch (f.kind) {
    // A text field holds its own name, cut or padded to the field's width by the helper.
    case MiKind::kText: put_meas_info_text(b, f.offset, f.width, f.name); break;
    case MiKind::kChar: put_meas_info_char(b, f.offset, char('A' + k % 26)); break;
    case MiKind::kI16: put_meas_info_i16(b, f.offset, int16_t(-(k * 37 + 1))); break;
    case MiKind::kU16: put_meas_info_u16(b, f.offset, uint16_t(0x8000 + k * 13)); break;
    case MiKind::kI32: put_meas_info_i32(b, f.offset, -(k * 100003 + 7)); break;
    case MiKind::kU32: put_meas_info_u32(b, f.offset, 0x80000000u + uint32_t(k) * 977u); break;
    case MiKind::kF32: put_meas_info_f32(b, f.offset, float(k) + 0.25f); break;
    case MiKind::kF32x4:
      // The four elements are k - 1, k - 0.5, k and k + 0.5, so their order within the field is
      // checked too. For k = 64 the last one is 64.5.
      for (int i = 0; i < 4; ++i) put_meas_info_f32(b, f.offset + 4 * i, float(k) + 0.5f * float(i) - 1.0f);
      break;
    // The caller filters reserved ranges out before numbering, so this case only keeps the switch
    // complete.
    case MiKind::kReserved: break;
  }
}

TEST(MeasInfoRecord, EveryFieldWrittenThroughTheHelpersMatchesTheFixture) {
  const std::vector<uint8_t> golden = golden_bytes();
  ASSERT_EQ(golden.size(), size_t(kMeasInfoLength));
  meas_info_block b{};
  // The record starts zeroed because the reserved ranges are never written but are still compared
  // with the fixture below.
  int k = 0;
  // k advances only on a named field. Counting a reserved range as well would shift the values of
  // all fields after it away from the fixture.
  for (const MiField& f : kMeasInfoFields)
    if (f.kind != MiKind::kReserved) write_rule_value(&b, f, k++);
  // The loop stops at the first differing byte, whose index is the file offset of the field to
  // look at.
  for (int i = 0; i < kMeasInfoLength; ++i)
    ASSERT_EQ(b.bytes[i], golden[size_t(i)]) << "byte " << i;
}

// Decodes the fixture with its own offsets, plain memcpy and no helper.
template <class T>
T raw(const std::vector<uint8_t>& rec, int offset) {
  T v;
  // A copy is needed because offsets such as 103 and 195 are odd; reading through a cast pointer
  // would be a misaligned access.
  std::memcpy(&v, rec.data() + offset, sizeof v);
  return v;
}

TEST(MeasInfoRecord, FixtureDecodesApartFromTheHelpers) {
  // raw() copies bytes in the host's order, so the expected numbers below hold only on a
  // little-endian host.
  static_assert(std::endian::native == std::endian::little);
  const std::vector<uint8_t> rec = golden_bytes();
  // Has to pass before the fixed offsets below, which run up to byte 511, may be indexed.
  ASSERT_EQ(rec.size(), 512u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data()), 4), "time");
  EXPECT_EQ(rec[8], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 9)), "date");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 117)), "module_type_tex");
  // The multiplier in each expectation is the field's number k in the table, so 3 gives 0x8000 +
  // 39. Inserting a named field earlier in the table would change all later numbers.
  EXPECT_EQ(raw<uint16_t>(rec, 36), 0x8000 + 3 * 13);          // meas_mode, field 3
  EXPECT_EQ(raw<float>(rec, 38), 4.25f);                        // cfd_limit_low
  EXPECT_EQ(raw<int16_t>(rec, 82), -(16 * 37 + 1));             // adc_points
  EXPECT_EQ(rec[102], 'A' + 24);                                // stop_on_ovfl
  EXPECT_EQ(raw<int16_t>(rec, 103), -(25 * 37 + 1));            // ext_stepping, unaligned
  EXPECT_EQ(raw<uint16_t>(rec, 195), 0x8000 + 52 * 13);         // module_type
  EXPECT_EQ(raw<float>(rec, 199), 54.25f);                      // ovfl_corr_factor
  EXPECT_EQ(raw<int32_t>(rec, 219), -(60 * 100003 + 7));        // cur_step
  EXPECT_EQ(raw<float>(rec, 247 + 12), 64.0f + 1.5f - 1.0f);    // max_rates[3]
  EXPECT_EQ(raw<uint32_t>(rec, 275), 0x80000000u + 67u * 977u);  // macro_time_clk
  EXPECT_EQ(raw<int32_t>(rec, 371), -(97 * 100003 + 7));        // calc_markers
  // These two ranges hold no named field: the first begins where the four floats at 247 end (247 +
  // 16 = 263), the second where the last named field ends (371 + 4 = 375). They must stay zero in
  // the file.
  for (int i = 263; i < 271; ++i) EXPECT_EQ(rec[size_t(i)], 0) << i;
  for (int i = 375; i < 512; ++i) EXPECT_EQ(rec[size_t(i)], 0) << i;
}

TEST(MeasInfoRecord, ZeroStandsFor65536InPointsAndSteps) {
  // A 16-bit field cannot hold 65536, so a stored zero has to be read as that count, not as an
  // empty measurement.
  meas_info_block b{};
  EXPECT_EQ(meas_info_adc_points(&b), 65536);
  EXPECT_EQ(meas_info_steps(&b), 65536);
  put_meas_info_u16(&b, mi::kAdcResolution, 4096);
  // 40000 is above the signed 16-bit range, so the result also shows that the steps are read as
  // unsigned; signed they would come out as -25536.
  put_meas_info_u16(&b, mi::kSteps, 40000);
  EXPECT_EQ(meas_info_adc_points(&b), 4096);
  EXPECT_EQ(meas_info_steps(&b), 40000);
}

TEST(MeasInfoRecord, ModelNameTableBothWays) {
  struct Case {
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {{1, "TPX-132"}, {184, "TPX-184"}, {113, "TPX-112-EM"}, {136, "EVT-136"},
                        {121, "EVT-121"}};
  for (const Case& c : cases) {
    char name[24] = {};
    EXPECT_EQ(get_module_name(c.code, name), 1) << c.code;
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(get_module_code(c.name), c.code);
  }
  // The name buffer is optional: with null the call still tells whether the code is known.
  EXPECT_EQ(get_module_name(184, nullptr), 1);
  // An unknown code must leave the caller's buffer as it was, so the buffer starts with text that
  // would show a write.
  char untouched[24] = "keep me";
  EXPECT_EQ(get_module_name(999, untouched), 0);
  EXPECT_STREQ(untouched, "keep me");
  EXPECT_EQ(get_module_code("tpx-184"), -1);  // case-sensitive
  // A prefix of a known name is no match; the whole name is compared.
  EXPECT_EQ(get_module_code("TPX-18"), -1);
  EXPECT_EQ(get_module_code(nullptr), -1);
}

std::vector<std::string> g_reports;
void observe(const ReportSeen& r) { g_reports.emplace_back(r.id); }

// Base of the reading tests. Reports are kept off the screen and out of the file and collected by
// id in g_reports, which outlives a single test and is therefore cleared in SetUp.
class MeasInfoReadTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    g_reports.clear();
    set_report_observer(observe);
  }
  void TearDown() override {
    set_report_observer(nullptr);
  }
};

// A file block of `length` bytes, every byte 0xA5, with a model name at its place when it fits.
std::vector<uint8_t> file_block(int length, const char* model) {
  // The filler is non-zero so that a byte copied from the file can be told from a byte of the
  // zeroed record.
  std::vector<uint8_t> v(size_t(length), 0xA5);
  if (length >= mi::kModelName + mi::kModelNameLength) {
    // The field is cleared first so that the name ends with a NUL and not with filler. The name
    // itself must fit in the field, since its length is not checked here.
    std::memset(v.data() + mi::kModelName, 0, mi::kModelNameLength);
    std::memcpy(v.data() + mi::kModelName, model, std::strlen(model));
  }
  return v;
}

TEST_F(MeasInfoReadTest, BlocksOfOtherLengthsReadIntoAZeroedRecord) {
  struct Case {
    int length;
    const char* model;
    uint16_t module_type;
    bool reported;
  };
  // The module type in the file is filler, so the expected type can only come from the model name;
  // an unknown name gives -1, stored as 0xFFFF. Short blocks are accepted silently, while 600
  // bytes are cut to 512 and reported, yet still read with result 0.
  const Case cases[] = {{383, "TPX-184", 184, false},
                        {198, "TPX-142", 3, false},
                        {512, "EVT-136", 136, false},
                        {600, "TPX-152", 15, true},
                        {383, "NO-SUCH", 0xFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    g_reports.clear();
    const std::vector<uint8_t> data = file_block(c.length, c.model);
    meas_info_block b{};
    ASSERT_EQ(read_meas_info_block(&b, data.data(), c.length, 1024, "f.wfx"), 0);
    // Bytes up to here come from the file. For length 383, bytes 383 to 511 must be zero; for 600
    // the last 88 bytes of the file are dropped.
    const int used = c.length < 512 ? c.length : 512;
    for (int i = 0; i < 512; ++i) {
      // The reader sets the module type itself, so these two bytes differ from the filler. The
      // model name is left out below because file_block wrote it over the filler.
      if (i == mi::kModuleType || i == mi::kModuleType + 1) continue;
      if (i >= mi::kModelName && i < mi::kModelName + mi::kModelNameLength) continue;
      ASSERT_EQ(b.bytes[i], i < used ? 0xA5 : 0) << "byte " << i;
    }
    EXPECT_EQ(get_meas_info_u16(&b, mi::kModuleType), c.module_type);
    // Equality with a one-element list also fails when the report comes twice or another one joins
    // it.
    EXPECT_EQ(g_reports == std::vector<std::string>{"HDR_LENGTH"}, c.reported);
  }
}

TEST_F(MeasInfoReadTest, OldModuleTypesTakeTheFilesCurveLength) {
  for (const char* model : {"TPX-132", "TPX-136", "TPX-142"}) {
    std::vector<uint8_t> data = file_block(512, model);
    meas_info_block b{};
    ASSERT_EQ(read_meas_info_block(&b, data.data(), 512, 256, nullptr), 0);
    // Types below 3 take the curve length passed in, here 256, as their ADC resolution. TPX-142 is
    // type 3, just past the limit, and keeps the 0xA5A5 from the file.
    const bool old = get_meas_info_u16(&b, mi::kModuleType) < 3;
    EXPECT_EQ(get_meas_info_u16(&b, mi::kAdcResolution), old ? 256 : 0xA5A5) << model;
  }
}

TEST_F(MeasInfoReadTest, EmptyOrNegativeLengthsAreRefusedAndLeaveTheRecord) {
  const std::vector<uint8_t> data = file_block(512, "TPX-184");
  meas_info_block b{};
  // A marker in the otherwise zero record: a refused call that cleared or filled the record would
  // remove it.
  b.bytes[0] = 7;
  EXPECT_EQ(read_meas_info_block(&b, data.data(), 0, 1024, "f"), -1);
  EXPECT_EQ(read_meas_info_block(&b, data.data(), -5, 1024, "f"), -1);
  EXPECT_EQ(read_meas_info_block(&b, nullptr, 512, 1024, "f"), -1);
  EXPECT_EQ(read_meas_info_block(nullptr, data.data(), 512, 1024, "f"), -1);
  EXPECT_EQ(b.bytes[0], 7);
  // Refusal is told by the return value alone; no report is raised.
  EXPECT_TRUE(g_reports.empty());
}

}  // namespace
