// Parameter sets: limits per type letter, discrete lists by value and by position, bad ids,
// the quiet reports, allocation failures, deep copies and texts.
#include "app/params/parameter_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/params/parameter_tables.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// The bytes of the value member of `type`, so that every letter (and a NaN) compares exactly.
std::string value_bytes(char type, const parameter_value& v) {
  // Only the bytes that belong to the letter are compared, because the rest of the union may hold
  // leftovers of another member. The default covers the 4-byte letters I, F, B, L, M and U. For S
  // the text must end in a NUL, as it is read up to there.
  switch (type) {
    case 'C': return std::string(v.s, 1);
    case 'G':
    case 'H': return std::string(v.s, 2);
    case 'D': return std::string(v.s, 8);
    case 'S': return std::string(v.s);
    default: return std::string(v.s, 4);
  }
}

// The letters name the program's sets; M stands for the set of slot 0 only, and a letter not
// listed gives the display set, as in default_position().
parameter_set* set_named(char which) {
  switch (which) {
    case 'S': return syst_params;
    case 'M': return mod_par[0];
    case 'P': return prog_params;
    default: return disp_params;
  }
}

// The default list position of a discrete parameter of one of the program's sets.
int default_position(char which, int16_t id) {
  // For a discrete parameter the table's default is a position in the value list, not a value.
  // SP_SYN_FD has default 2 and therefore starts at the divider 4.
  switch (which) {
    case 'S': return static_cast<int>(syst_par_table[id].default_value);
    case 'M': return static_cast<int>(module_par_table[id].default_value);
    case 'P': return static_cast<int>(prog_par_table[id].default_value);
    default: return static_cast<int>(disp_par_table[id].default_value);
  }
}

Report quiet(std::string id, std::vector<std::string> args) {
  Report r;
  r.id = std::move(id);
  r.args = std::move(args);
  r.to_screen = 0;
  return r;
}

using ParamSetValues = ParamSetsTest;

// Set by value on the program's own sets: continuous values are limited silently by the rule
// of their letter, discrete values must be in the list, a float that is no number is refused,
// and a refused value changes nothing.
TEST_F(ParamSetValues, SetByValueLimitsOrRefuses) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    char set;  // 'S' system, 'M' module, 'P' program, 'D' display
    int16_t id;
    parameter_value in;
    int rc;
    parameter_value stored;
    int position;  // read_parameter_index afterwards
    std::vector<Report> reports;
  } kCases[] = {
      {"F below min", 'S', SP_CFD_LL, value_of(-600.0f), 0, value_of(-500.0f), -1, {}},
      {"F at max", 'S', SP_CFD_LL, value_of(80.0f), 0, value_of(80.0f), -1, {}},
      {"F above max", 'S', SP_CFD_LL, value_of(80.5f), 0, value_of(80.0f), -1, {}},
      {"F NaN refused", 'S', SP_TAC_R, value_of(nan), -1, value_of(5e-8f), -1,
       {quiet("PARMST_INVPMVAL", {std::to_string(SP_TAC_R), "set_parameter"})}},
      {"F infinity refused", 'S', SP_CFD_LL, value_of(std::numeric_limits<float>::infinity()), -1,
       value_of(80.0f), -1, {quiet("PARMST_INVPMVAL", {std::to_string(SP_CFD_LL), "set_parameter"})}},
      {"F limit rounded to float", 'S', SP_TAC_R, value_of(1e-9f), 0, value_of(5e-8f), -1, {}},
      {"I in range", 'S', SP_PAGE, value_of(16777216), 0, value_of(16777216), -1, {}},
      {"I above max", 'S', SP_PAGE, value_of(16777217), 0, value_of(16777216), -1, {}},
      {"I below min", 'S', SP_PAGE, value_of(-5), 0, value_of(1), -1, {}},
      {"I whole i16 range low", 'P', PR_WR_EEP, value_of(-32768), 0, value_of(-32768), -1, {}},
      {"I whole i16 range high", 'P', PR_WR_EEP, value_of(32767), 0, value_of(32767), -1, {}},
      {"I below i16 range", 'P', PR_WR_EEP, value_of(-40000), 0, value_of(-32768), -1, {}},
      {"B below 0", 'S', SP_ROUT, value_of(-1), 0, value_of(0), -1, {}},
      {"B above max", 'S', SP_ROUT, value_of(70000), 0, value_of(65535), -1, {}},
      {"B switch above 1", 'D', DI_CUR, value_of(7), 0, value_of(1), -1, {}},
      {"U below min", 'S', SP_PHOT_F, value_of(uint32_t(0)), 0, value_of(uint32_t(8192)), -1, {}},
      {"U above max, compared unsigned", 'S', SP_PHOT_F, value_of(0xFFFFFFFFu), 0,
       value_of(uint32_t(1050000000)), -1, {}},
      {"L stops two below DI_MAXCNT", 'D', DI_BLINE, value_of(65535), 0, value_of(65533), -1, {}},
      {"L max", 'D', DI_MAXCNT, value_of(70000), 0, value_of(65535), -1, {}},
      {"module XY gain 0 kept", 'M', MP_XY_GAIN, value_of(0), 0, value_of(0), -1, {}},
      {"system XY gain 0 raised", 'S', SP_XY_GAIN, value_of(0), 0, value_of(1), -1, {}},
      {"discrete I found", 'S', SP_SYN_FD, value_of(8), 0, value_of(8), 3, {}},
      {"discrete I refused", 'S', SP_SYN_FD, value_of(3), -1, value_of(4), 2,
       {quiet("PARMST_INVPMVAL", {"6", "set_parameter"})}},
      {"module discrete found", 'M', MP_SYN_FD, value_of(16), 0, value_of(16), 4, {}},
      {"unsorted list: 16 at 7", 'S', SP_ADC_RE, value_of(16), 0, value_of(16), 7, {}},
      {"unsorted list: 4096 at 6", 'S', SP_ADC_RE, value_of(4096), 0, value_of(4096), 6, {}},
      {"unsorted list: 65536 at 11", 'S', SP_ADC_RE, value_of(65536), 0, value_of(65536), 11, {}},
      {"unsorted list: 0 at 12", 'S', SP_ADC_RE, value_of(0), 0, value_of(0), 12, {}},
      {"C found", 'S', SP_OVERFL, value_of('A'), 0, value_of('A'), 3, {}},
      {"C refused", 'S', SP_OVERFL, value_of('X'), -1, value_of('S'), 1,
       {quiet("PARMST_INVPMVAL", {"26", "set_parameter"})}},
  };
  // The rows run in order on the same sets, and a continuous parameter keeps what the row before
  // left. The refused infinity expects 80 because the row above max has stored 80 there, so rows
  // of one parameter must not be reordered or removed singly.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    parameter_set* set = set_named(c.set);
    // Discrete parameters start from the entry their default designates.
    if (read_parameter_index(set, c.id) >= 0) {
      // Only a discrete parameter has a position of 0 or more. The reset makes the refused rows
      // independent of earlier ones: a divider of 3 is refused and leaves 4 at position 2.
      ASSERT_EQ(set_parameter_index(set, c.id, default_position(c.set, c.id)), 0);
    }
    const char type = parameter_type(set, c.id);
    ReportRecorder rec;
    // A continuous value outside its range still returns 0: -600 is stored as -500. The comparison
    // follows the letter: 0xFFFFFFFF for U is above the maximum and becomes 1050000000, while a
    // signed comparison would see -1 and store the minimum 8192.
    EXPECT_EQ(set_parameter(set, c.id, c.in), c.rc);
    EXPECT_EQ(value_bytes(type, read_parameter(set, c.id)), value_bytes(type, c.stored));
    EXPECT_EQ(read_parameter_index(set, c.id), c.position);
    expect_reports(rec, c.reports);
    // A quiet report is sent with to_screen 0, yet the global switch must read 1 again after the
    // call, or later reports would stay off the screen.
    EXPECT_EQ(errmsg_to_screen, 1);
  }
}

TEST_F(ParamSetValues, SetByPositionLimitsThePosition) {
  const struct {
    int16_t id;
    int n;
    int position;
    parameter_value value;
  } kCases[] = {
      {SP_ADC_RE, 20, 12, value_of(0)},  {SP_ADC_RE, -5, 0, value_of(64)},
      {SP_ADC_RE, 9, 9, value_of(1)},    {SP_OVERFL, 1, 1, value_of('S')},
      {SP_SCF, 13, 13, value_of(0)},     {SP_DITH, 4, 4, value_of(256)},
  };
  // A position outside the list is limited to its nearer end and not refused, unlike a value that
  // is not in the list. SP_ADC_RE ends at position 12, so 20 gives 12 with value 0, and -5 gives 0
  // with value 64.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(systparm_strings[c.id]) + " " + std::to_string(c.n));
    ReportRecorder rec;
    EXPECT_EQ(set_parameter_index(syst_params, c.id, c.n), 0);
    EXPECT_EQ(read_parameter_index(syst_params, c.id), c.position);
    const char type = parameter_type(syst_params, c.id);
    EXPECT_EQ(value_bytes(type, read_parameter(syst_params, c.id)), value_bytes(type, c.value));
    EXPECT_TRUE(rec.reports.empty());
  }
}

// Before it is first set, every discrete parameter of the program's sets holds its default
// entry: the position is the default index, the value the list entry there.
TEST_F(ParamSetValues, FreshDiscreteHoldsItsDefaultEntry) {
  for (char which : {'S', 'M', 'P', 'D'}) {
    const parameter_set* set = set_named(which);
    for (int16_t id = 0; id < set->count; ++id) {
      const parameter_record& r = *set->records[id];
      if (r.list == nullptr || r.type == 'S') continue;
      SCOPED_TRACE(testing::Message() << which << " id " << id);
      const int k = default_position(which, id);
      EXPECT_EQ(read_parameter_index(set, id), k);
      // The entry's raw bytes are copied to the start of a zeroed union, so one comparison by
      // letter serves integers, floats and characters alike.
      parameter_value want{};
      std::memcpy(&want, r.list[k].raw, sizeof r.list[k].raw);
      EXPECT_EQ(value_bytes(r.type, read_parameter(set, id)), value_bytes(r.type, want));
    }
  }
  EXPECT_EQ(read_parameter(syst_params, SP_SCF).i, 1);
  EXPECT_EQ(read_parameter(syst_params, SP_OVERFL).c, 'S');
  EXPECT_EQ(read_parameter_index(syst_params, SP_CFD_LL), -1);
}

TEST_F(ParamSetValues, LookupsMatchTheirOwnLetterOnly) {
  EXPECT_EQ(i_discrete_index(syst_params, SP_ADC_RE, 1), 9);
  EXPECT_EQ(i_discrete_index(syst_params, SP_ADC_RE, 3), -1);
  EXPECT_EQ(c_discrete_index(syst_params, SP_OVERFL, 'C'), 2);
  // The value C is in this list at position 2 and the value 1 in the next one at 9, so the -1
  // comes from the letter and not from a missing value.
  EXPECT_EQ(i_discrete_index(syst_params, SP_OVERFL, 'C'), -1);  // a C parameter
  EXPECT_EQ(l_discrete_index(syst_params, SP_ADC_RE, 1), -1);    // an I parameter
  EXPECT_EQ(i_discrete_index(syst_params, SP_NCX, 1), -1);       // continuous
}

// Ids outside the set are reported to the log only and change nothing.
TEST_F(ParamSetValues, BadIdsAreReportedQuietlyAndRefused) {
  for (int screen : {1, 0}) {
    for (int16_t id : {int16_t(-1), int16_t(kNoOfSystParameters)}) {
      SCOPED_TRACE("screen " + std::to_string(screen) + " id " + std::to_string(id));
      errmsg_to_screen = screen;
      const std::string ids = std::to_string(id);
      ReportRecorder rec;
      // Each function has its own answer to a bad id: -3, -1, a value with 1234 in its integer
      // member, -1 and a question mark. Callers cannot use one test for them all.
      EXPECT_EQ(set_parameter(syst_params, id, value_of(1)), -3);
      EXPECT_EQ(set_parameter_index(syst_params, id, 0), -1);
      EXPECT_EQ(read_parameter(syst_params, id).i, 1234);
      EXPECT_EQ(read_parameter_index(syst_params, id), -1);
      EXPECT_EQ(parameter_type(syst_params, id), '?');
      expect_reports(rec, {quiet("PARMST_PIDNTFND", {"set_parameter", ids}),
                           quiet("PARMST_PIDNTFND", {"set_parameter_index", ids}),
                           quiet("PARMST_PIDNTFND", {"read_parameter", ids}),
                           quiet("PARMST_PIDNTFND", {"read_parameter_index", ids})});
      EXPECT_EQ(errmsg_to_screen, screen);
    }
  }
  ReportRecorder rec;
  EXPECT_EQ(set_parameter_index(syst_params, SP_CFD_LL, 0), -1);
  expect_reports(rec, {quiet("PARMST_PIDNTFND", {"set_parameter_index", "1"})});
  EXPECT_EQ(read_parameter(syst_params, SP_CFD_LL).f, 5.0f);
}

TEST_F(ParamSetValues, TextsAreUpperCasedCopiesAndCutAt255) {
  // Only the defaults are upper-cased, when a set is created. A text set later keeps its case, as
  // the path at the end of the test shows.
  EXPECT_STREQ(read_parameter(syst_params, SP_SPE_FN).s, "SPEC1.WFX");
  EXPECT_STREQ(read_parameter(prog_params, PR_PFNAME).s, "IMAGE.PRT");
  EXPECT_STREQ(read_parameter(prog_params, PR_MTR_FN).s, "MTR.CFG");
  EXPECT_STREQ(syst_par_strings[0], "spec1.wfx");  // the defaults stay as written
  parameter_set* second = create_parameter_set(nullptr, "system_parameters",
                                               syst_par_table.data(), syst_par_strings.data(),
                                               syst_discrete_table.data(), kNoOfSystParameters);
  EXPECT_STREQ(read_parameter(second, SP_SPE_FN).s, "SPEC1.WFX");
  delete_parameter_set(second);

  const std::string text(300, 'x');
  EXPECT_EQ(set_parameter(syst_params, SP_SPE_FN, text_value(text)), 0);
  // 255 characters and the closing NUL fill the 256 bytes of the member, so the last 45 of the 300
  // are dropped.
  EXPECT_EQ(read_parameter(syst_params, SP_SPE_FN).s, text.substr(0, 255));
  EXPECT_EQ(set_parameter(syst_params, SP_SPE_FN, text_value("c:\\data\\Run 2.wfx")), 0);
  EXPECT_STREQ(read_parameter(syst_params, SP_SPE_FN).s, "c:\\data\\Run 2.wfx");
}

// A value union whose text fills all 256 bytes without a NUL is still cut at 255.
TEST_F(ParamSetValues, TextWithoutNulIsCut) {
  parameter_value v;
  std::memset(v.s, 'y', sizeof v.s);
  // The setter has to bound its own copying here, since a search for the end of the text would run
  // past the member.
  EXPECT_EQ(set_parameter(syst_params, SP_SPE_FN, v), 0);
  EXPECT_EQ(std::string(read_parameter(syst_params, SP_SPE_FN).s), std::string(255, 'y'));
}

TEST_F(ParamSetValues, DuplicateIsDeep) {
  ASSERT_EQ(set_parameter_index(syst_params, SP_ADC_RE, 6), 0);
  parameter_set* copy = duplicate_parameter_set(nullptr, syst_params);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->valid, 1);
  ASSERT_EQ(copy->count, kNoOfSystParameters);
  for (int16_t id = 0; id < kNoOfSystParameters; ++id) {
    SCOPED_TRACE(systparm_strings[id]);
    const char type = parameter_type(syst_params, id);
    EXPECT_EQ(parameter_type(copy, id), type);
    EXPECT_EQ(read_parameter_index(copy, id), read_parameter_index(syst_params, id));
    EXPECT_EQ(value_bytes(type, read_parameter(copy, id)),
              value_bytes(type, read_parameter(syst_params, id)));
  }
  EXPECT_EQ(set_parameter(copy, SP_SPE_FN, text_value("other.wfx")), 0);
  // The copy's list is changed in place. 8192 can then be set in the copy, while the original
  // still holds 4096 at position 6 and does not find 8192; a shared list would fail both checks.
  copy->records[SP_ADC_RE]->list[6].i = 8192;
  EXPECT_EQ(set_parameter(copy, SP_ADC_RE, value_of(8192)), 0);
  EXPECT_EQ(set_parameter(copy, SP_CFD_LL, value_of(-20.0f)), 0);
  EXPECT_STREQ(read_parameter(syst_params, SP_SPE_FN).s, "SPEC1.WFX");
  EXPECT_EQ(syst_params->records[SP_ADC_RE]->list[6].i, 4096);
  EXPECT_EQ(i_discrete_index(syst_params, SP_ADC_RE, 8192), -1);
  EXPECT_EQ(read_parameter(syst_params, SP_CFD_LL).f, 5.0f);
  delete_parameter_set(copy);
}

// Tables beyond the program's own: every letter's limits and lookups, lower-case letters,
// unknown letters and list lengths.
class CustomTables : public ParamSetsTest {
 protected:
  // The fixture owns the set. It is deleted before the base class takes down its part, and a null
  // pointer is accepted when a test has built nothing.
  void TearDown() override {
    delete_parameter_set(set_);
    ParamSetsTest::TearDown();
  }
  // Each call deletes the set of the call before, so a returned pointer is valid only until the
  // next build() or TearDown() and must not be deleted by the test. An empty rows vector is passed
  // on as a null table, for sets without discrete parameters.
  parameter_set* build(const std::vector<par_table_entry>& table,
                       const std::vector<discrete_row>& rows = {},
                       const char* const* strings = nullptr) {
    delete_parameter_set(set_);
    set_ = create_parameter_set(set_, "test_parameters", table.data(), strings,
                                rows.empty() ? nullptr : rows.data(),
                                static_cast<int16_t>(table.size()));
    return set_;
  }
  parameter_set* set_ = nullptr;
};

TEST_F(CustomTables, EveryLetterLimitsInItsOwnRepresentation) {
  const double big = 1e300;
  const std::vector<par_table_entry> table = {
      {'D', -1, -big, big, 1.5},        {'G', -1, 10, 60000, 20},
      {'H', -1, -100, 100, -7},         {'M', -1, 0, 4000000000.0, 1},
      {'c', -1, 0, 0, 'q'},             {'f', -1, -1, 1, 0.25},
      {'I', -1, -10.9, 10.9, -3.7},     {'B', -1, 2, 9, 3},
  };
  parameter_set* set = build(table);
  ASSERT_EQ(set->valid, 1);
  EXPECT_EQ(parameter_type(set, 4), 'C');
  EXPECT_EQ(parameter_type(set, 5), 'F');
  EXPECT_EQ(read_parameter(set, 4).c, 'q');
  EXPECT_EQ(read_parameter(set, 6).i, -3);  // truncated toward zero
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    int16_t id;
    parameter_value in;
    parameter_value stored;
    int rc = 0;  // -1: refused, and reported
  } kCases[] = {
      {"D above", 0, value_of(1e308), value_of(big)},
      {"D NaN refused", 0, value_of(nan), value_of(big), -1},
      {"G above, unsigned", 1, value_of(uint16_t(65535)), value_of(uint16_t(60000))},
      {"G below", 1, value_of(uint16_t(5)), value_of(uint16_t(10))},
      {"H below, signed", 2, value_of(int16_t(-101)), value_of(int16_t(-100))},
      {"H above", 2, value_of(int16_t(101)), value_of(int16_t(100))},
      {"M past 2^31 kept", 3, value_of(3000000000u), value_of(3000000000u)},
      {"M above", 3, value_of(4100000000u), value_of(4000000000u)},
      {"C unlimited", 4, value_of('\x7f'), value_of('\x7f')},
      {"lower-case f limited", 5, value_of(2.0f), value_of(1.0f)},
      {"I limits truncated", 6, value_of(11), value_of(10)},
      {"B only never below 0", 7, value_of(1), value_of(1)},
      {"B below 0", 7, value_of(-4), value_of(0)},
  };
  // The rows share one set: the refused NaN expects big, the value the row before has stored. G
  // 65535 becomes 60000; read as signed it would be -1 and end at 10. B does not apply its table
  // minimum of 2, so 1 is stored as 1 and only a negative value is raised, to 0.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ReportRecorder rec;
    EXPECT_EQ(set_parameter(set, c.id, c.in), c.rc);
    const char type = parameter_type(set, c.id);
    EXPECT_EQ(value_bytes(type, read_parameter(set, c.id)), value_bytes(type, c.stored));
    EXPECT_EQ(rec.reports.empty(), c.rc == 0);
  }
}

TEST_F(CustomTables, DiscreteListsCompareInTheirTypesWidth) {
  const std::vector<discrete_row> rows = {
      {-1, 5, 7},                     // H
      {65535, 1, 2},                  // G
      {3000000000.0f, 1},             // M
      {0.5f, 0.25f, 0.5f},            // F, a value listed twice
      {-2, 9},                        // L
      {4, 8},                         // B and D: no lookup
  };
  // For a discrete parameter the second column picks the row, the fourth is the last position and
  // the fifth the default position. The H entry uses row 0 with positions 0 to 2 and starts at 0.
  // Several parameters may share a row, as M and U do.
  const std::vector<par_table_entry> table = {
      {'H', 0, 0, 2, 0}, {'G', 1, 0, 2, 0}, {'M', 2, 0, 1, 0}, {'F', 3, 0, 2, 0},
      {'L', 4, 0, 1, 0}, {'B', 5, 0, 1, 0}, {'D', 5, 0, 1, 0}, {'U', 2, 0, 1, 0},
  };
  parameter_set* set = build(table, rows);
  ASSERT_EQ(set->valid, 1);
  EXPECT_EQ(h_discrete_index(set, 0, -1), 0);
  EXPECT_EQ(g_discrete_index(set, 1, 65535), 0);
  EXPECT_EQ(m_discrete_index(set, 2, 3000000000u), 0);
  EXPECT_EQ(f_discrete_index(set, 3, 0.5f), 0);
  EXPECT_EQ(f_discrete_index(set, 3, 0.25f), 1);
  EXPECT_EQ(l_discrete_index(set, 4, 9), 1);
  EXPECT_EQ(h_discrete_index(set, 1, 1), -1);  // a G parameter
  const struct {
    const char* name;
    int16_t id;
    parameter_value in;
    int rc;
    int position;
  } kCases[] = {
      {"H signed", 0, value_of(int16_t(-1)), 0, 0},
      {"G unsigned", 1, value_of(uint16_t(65535)), 0, 0},
      {"M unsigned", 2, value_of(3000000000u), 0, 0},
      {"F first of two", 3, value_of(0.5f), 0, 0},
      {"L", 4, value_of(-2), 0, 0},
      {"U compares 32 bits", 7, value_of(3000000000u), 0, 0},
      {"B has no lookup", 5, value_of(4), -1, 0},  // the default position stays
      {"D has no lookup", 6, value_of(4.0), -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ReportRecorder rec;
    EXPECT_EQ(set_parameter(set, c.id, c.in), c.rc);
    EXPECT_EQ(read_parameter_index(set, c.id), c.position);
    if (c.rc == 0) {
      EXPECT_TRUE(rec.reports.empty());
    } else {
      // B and D are refused like a value that is not in the list, although 4 is its first entry,
      // because these letters have no search.
      expect_reports(rec, {quiet("PARMST_INVPMVAL", {std::to_string(c.id), "set_parameter"})});
    }
  }
}

TEST_F(CustomTables, ListLengthsAndUnknownLetters) {
  discrete_row fifteen{};
  for (int j = 0; j < kDiscreteRowLength; ++j) fifteen[size_t(j)] = float(j * 10);
  {
    ReportRecorder rec;
    // The tables are temporaries that are gone after this statement, so the set has to hold its
    // own copies of what it needs.
    parameter_set* set = build({{'I', -1, 0, 9, 1}, {'I', 0, 0, 14, 14}}, {fifteen});
    EXPECT_EQ(set->valid, 1);
    EXPECT_EQ(set_parameter_index(set, 1, 99), 0);
    EXPECT_EQ(read_parameter(set, 1).i, 140);
    EXPECT_TRUE(rec.reports.empty());
  }
  {
    ReportRecorder rec;
    parameter_set* set =
        build({{'I', -1, 0, 9, 1}, {'I', 0, 0, 15, 0}, {'S', -1, 0, 0, 0}}, {fifteen});
    // A last position of 15 asks for sixteen entries where a row has fifteen. The set is returned
    // with its full count but marked invalid, with one report that names parameter 1.
    EXPECT_EQ(set->valid, 0);
    EXPECT_EQ(set->count, 3);
    expect_reports(rec, {quiet("PARMST_TL_DLIST", {"1"})});
    EXPECT_EQ(errmsg_to_screen, 1);
  }
  {
    ReportRecorder rec;
    parameter_set* set = build({{'x', -1, 0, 9, 1}, {'I', -1, 0, 9, 4}});
    EXPECT_EQ(set->valid, 1);  // an unknown letter is reported, not fatal to the set
    EXPECT_EQ(read_parameter(set, 1).i, 4);
    // 88 is the character code of X: the letter is upper-cased before it is checked, and the
    // report names that form together with the id 0.
    expect_reports(rec, {quiet("PARMST_WRGPTYPE", {"88", "0"})});
    EXPECT_EQ(set_parameter(set, 0, value_of(3)), 0);  // stores nothing
    EXPECT_EQ(parameter_type(set, 0), 'X');
  }
}

// Fails the n-th allocation of this module (counted from 0), once.
struct FailNthAlloc {
  explicit FailNthAlloc(int n) {
    // The counters are reset before the hook goes in, so allocations from earlier rounds do not
    // count. The state is static because the hook is a plain function without an object; two of
    // these must therefore not exist at the same time.
    target() = n;
    calls() = 0;
    fired() = false;
    set_parmst_alloc_hook(&hook);
  }
  ~FailNthAlloc() { set_parmst_alloc_hook(nullptr); }
  static bool hook(size_t) {
    // True makes the allocation fail. With a target of 2 the calls numbered 0 and 1 pass, the
    // third fails, and later ones pass again because the counter has moved on.
    if (calls()++ != target()) return false;
    fired() = true;
    return true;
  }
  static int& target() {
    static int v = 0;
    return v;
  }
  static int& calls() {
    static int v = 0;
    return v;
  }
  static bool& fired() {
    static bool v = false;
    return v;
  }
};

using ParamSetAllocation = ParamSetsTest;

TEST_F(ParamSetAllocation, EveryFailedAllocationOfABuildGivesAnInvalidSet) {
  const struct {
    const char* name;
    const par_table_entry* table;
    const char* const* strings;
    const discrete_row* rows;
    int16_t count;
  } kSets[] = {
      {"system_parameters", syst_par_table.data(), syst_par_strings.data(),
       syst_discrete_table.data(), kNoOfSystParameters},
      {"module_parameters", module_par_table.data(), nullptr, mod_discrete_table.data(),
       kNoOfModParameters},
      {"program_parameters", prog_par_table.data(), prog_par_strings.data(), nullptr,
       kNoOfProgParameters},
      {"display_parameters", disp_par_table.data(), nullptr, nullptr, kNoOfDispParameters},
  };
  for (const auto& s : kSets) {
    // Each round lets a later allocation fail. The loop has no upper bound of its own: it ends
    // with the first n that the build does not reach, when the hook has not fired and the set is
    // good.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::string(s.name) + " allocation " + std::to_string(n));
      ReportRecorder rec;
      FailNthAlloc fail(n);
      parameter_set* set = create_parameter_set(nullptr, s.name, s.table, s.strings, s.rows,
                                                s.count);
      if (!FailNthAlloc::fired()) {
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->valid, 1);
        EXPECT_TRUE(rec.reports.empty());
        delete_parameter_set(set);
        // n is now the number of allocations of a complete build. It must exceed the number of
        // parameters, or records were built without passing through the hook.
        EXPECT_GT(n, s.count);  // the set, its pointers, its records and more were tried
        break;
      }
      if (n == 0) {
        EXPECT_EQ(set, nullptr);  // no set object: nothing to report into
        EXPECT_TRUE(rec.reports.empty());
        continue;
      }
      ASSERT_NE(set, nullptr);
      // From the second allocation on the caller gets a set that is not valid but still has to be
      // deleted; delete_parameter_set() must cope with one that is only partly built.
      EXPECT_EQ(set->valid, 0);
      expect_reports(rec, {Report{"PARMST_MEM_ALLOC", {s.name}, "", 0, 1}});
      EXPECT_EQ(errmsg_to_screen, 1);
      delete_parameter_set(set);  // the sanitizer's leak check covers what was built
    }
  }
}

TEST_F(ParamSetAllocation, EveryFailedAllocationOfACopyGivesAnInvalidCopy) {
  ASSERT_EQ(set_parameter(syst_params, SP_SPE_FN, text_value("kept.wfx")), 0);
  for (int n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ReportRecorder rec;
    FailNthAlloc fail(n);
    parameter_set* copy = duplicate_parameter_set(nullptr, syst_params);
    if (!FailNthAlloc::fired()) {
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->valid, 1);
      EXPECT_STREQ(read_parameter(copy, SP_SPE_FN).s, "kept.wfx");
      delete_parameter_set(copy);
      break;
    }
    if (n == 0) {
      EXPECT_EQ(copy, nullptr);
      EXPECT_TRUE(rec.reports.empty());
      continue;
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->valid, 0);
    // duplicate_parameter_set() is given no name, so the report carries an empty text where a
    // failed build names the set.
    expect_reports(rec, {Report{"PARMST_MEM_ALLOC", {""}, "", 0, 1}});
    delete_parameter_set(copy);
    EXPECT_STREQ(read_parameter(syst_params, SP_SPE_FN).s, "kept.wfx");
  }
}

// Runs without the fixture, as no set is needed. Of the five calls only the setter and the reader
// report, which gives the same id twice; the type query, the copy and the deletion stay silent.
TEST(ParamSetNull, NullSetsAreRefusedLikeBadIds) {
  ReportRecorder rec;
  EXPECT_EQ(set_parameter(nullptr, 0, value_of(1)), -3);
  EXPECT_EQ(read_parameter(nullptr, 0).i, 1234);
  EXPECT_EQ(parameter_type(nullptr, 0), '?');
  EXPECT_EQ(duplicate_parameter_set(nullptr, nullptr), nullptr);
  delete_parameter_set(nullptr);
  EXPECT_EQ(rec.ids(), (std::vector<std::string>{"PARMST_PIDNTFND", "PARMST_PIDNTFND"}));
}

}  // namespace
}  // namespace tpxm_test
