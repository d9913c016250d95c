// The main job's settings table: its reading, with the faults a hand-edited table may hold, and
// its application to the program's sets and the FCS window's record over a simulated TPX-184.
#include "app/main_job/settings_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/display/traces.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
using tpxm::main_job::apply_settings;
using tpxm::main_job::read_settings;
using tpxm::main_job::SettingRow;

TEST(SettingsTable, RowsKeepKeyValueAndLine) {
  std::vector<SettingRow> rows;
  std::string fault;
  ASSERT_TRUE(read_settings("# comment\r\n\n; other comment\n  SP_COL_T \t 4 \r\nSP_SPE_FN my run.wfx\n"
                            "fcs_trace 1 1\nfcs_trace 2 2",
                            &rows, &fault))
      << fault;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].line, 4);
  EXPECT_EQ(rows[0].key, "SP_COL_T");
  EXPECT_EQ(rows[0].value, "4");
  EXPECT_EQ(rows[1].value, "my run.wfx") << "a text keeps its inner blanks";
  EXPECT_EQ(rows[3].line, 7) << "the last line needs no line end";
}

TEST(SettingsTable, FaultsNameTheirLine) {
  const struct {
    const char* name;
    std::string text;
    std::string fault;
  } cases[] = {
      {"unknown key", "SP_COL_T 4\nSP_COLT 4\n", "line 2: unknown parameter key \"SP_COLT\""},
      {"module key", "MP_CFD_LL 5\n", "line 1: unknown parameter key \"MP_CFD_LL\""},
      {"no value", "\nSP_MODE\n", "line 2: SP_MODE has no value"},
      {"twice", "SP_MODE 11\nSP_MODE 10\n", "line 2: SP_MODE is set twice"},
      {"analysis key twice", "fcs_enable 3\nfcs_enable 1\n", "line 2: fcs_enable is set twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SettingRow> rows;
    std::string fault;
    EXPECT_FALSE(read_settings(c.text, &rows, &fault));
    EXPECT_EQ(fault, c.fault);
  }
  // Keys that may repeat are limited to eight rows each, so the ninth row is the one refused. The
  // decay rows carry two numbers here, which only the applying step rejects, so this limit is
  // reached without looking at the values.
  for (const auto& [key, what] : {std::pair{"fcs_trace", "FCS"}, std::pair{"decay_trace", "decay"}}) {
    std::string nine;
    for (int i = 1; i <= 9; ++i) nine += std::string(key) + " " + std::to_string(i) + " 1\n";
    std::vector<SettingRow> rows;
    std::string fault;
    EXPECT_FALSE(read_settings(nine, &rows, &fault));
    EXPECT_EQ(fault, std::string("line 9: more than 8 ") + what + " curves");
  }
}

class SettingsApplied : public SystemTest {
 protected:
  void start_case() override {
    // The base fixture starts first; the histogram records are global, so they are cleared here
    // and again in TearDown to keep one case's FCS values out of the next.
    SystemTest::start_case();
    use_slots(184, {0});
    for (auto& h : HSTpar) h = hst_par_block{};
  }
  void TearDown() override {
    for (auto& h : HSTpar) h = hst_par_block{};
    SystemTest::TearDown();
  }
  // Reads the whole text before applying any of it, so a reading fault changes no setting. Either
  // step leaves its message in the same fault string.
  static bool apply(const std::string& text, std::string* fault) {
    std::vector<SettingRow> rows;
    if (!read_settings(text, &rows, fault)) return false;
    return apply_settings(rows, fault);
  }
};

TEST_F(SettingsApplied, ValuesReachTheirSetsAndTheFcsRecord) {
  std::string fault;
  ASSERT_TRUE(apply("SP_MODE 11\nSP_COL_T 2.5\nPR_AUTCFG 0\nDI_GRID 1\nfcs_enable 3\nfcs_time 100\n"
                    "fcs_points 8\nfcs_trace 1 1\nfcs_trace 2 3\n",
                    &fault))
      << fault;
  EXPECT_EQ(read_parameter(syst_params, SP_MODE).i, 11);
  EXPECT_NE(fifo_mode, 0) << "the mode went through the setter";
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_COL_T).f, 2.5f);
  EXPECT_EQ(read_parameter(prog_params, PR_AUTCFG).i, 0);
  EXPECT_EQ(read_parameter(disp_params, DI_GRID).i, 1);
  EXPECT_EQ(HSTpar[kHstFcs].enable, 3);
  EXPECT_FLOAT_EQ(HSTpar[kHstFcs].time_par, 100.0f);
  // The point count lies in the low 15 bits of mode, which is why the table accepts at most 32767;
  // the mask leaves the top bit out of the comparison.
  EXPECT_EQ(HSTpar[kHstFcs].mode & 0x7FFF, 8);
  // The FCS curves start at the third group of kTracesPerKind entries, and the rows fill it in
  // order: "fcs_trace 2 3" is the second row, so it gives the second entry curve 2 and cross_chan
  // 3.
  const trace_2d& first = traces[2 * kTracesPerKind];
  const trace_2d& second = traces[2 * kTracesPerKind + 1];
  EXPECT_EQ(first.active, 1);
  EXPECT_EQ(first.curve, 1);
  EXPECT_EQ(first.cross_chan, 1);
  EXPECT_EQ(second.curve, 2);
  EXPECT_EQ(second.cross_chan, 3);
  EXPECT_EQ(second.cross_module, 0);
  EXPECT_EQ(traces[2 * kTracesPerKind + 2].active, 0);
  EXPECT_EQ(traces[0].active, 0) << "no decay curve shown";
}

// Decay curves shown in the main window, in the order of their rows; the window's trace count
// follows.
TEST_F(SettingsApplied, DecayTracesAreShownInTheMainWindow) {
  std::string fault;
  ASSERT_TRUE(apply("SP_MODE 11\ndecay_trace 11\ndecay_trace 3\n", &fault)) << fault;
  // The row's position picks the trace and its value picks the curve: 11 comes first and goes to
  // trace 0, 3 goes to trace 1. Channels are not sorted, and they are stored as written, counted
  // from 1.
  for (const auto& [t, ch] : {std::pair{0, 11}, std::pair{1, 3}}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(traces[t].active, 1);
    EXPECT_EQ(traces[t].curve, ch);
    EXPECT_EQ(traces[t].curve, ch);
    EXPECT_EQ(traces[t].module, 0);
  }
  EXPECT_EQ(traces[2].active, 0);
  EXPECT_EQ(read_parameter(disp_params, DI_2DTRNO).i, 2);
}

TEST_F(SettingsApplied, BadValuesStopAtTheirRow) {
  // Each row reads without fault and fails only when applied, which is why the row before it has
  // already taken effect.
  const struct {
    const char* row;
    const char* fault;
  } cases[] = {
      {"SP_COL_T fast", "line 2: \"fast\" is no value of SP_COL_T"},
      {"SP_MODE 1.5", "line 2: \"1.5\" is no value of SP_MODE"},
      {"fcs_enable 4", "line 2: fcs_enable takes 0 to 3, not \"4\""},
      {"fcs_time 0", "line 2: fcs_time takes 0.01 to 10000 ms, not \"0\""},
      {"fcs_time 1e9", "line 2: fcs_time takes 0.01 to 10000 ms, not \"1e9\""},
      {"fcs_points 0", "line 2: fcs_points takes 1 to 32767, not \"0\""},
      {"fcs_points 8 9", "line 2: fcs_points takes 1 to 32767, not \"8 9\""},
      {"fcs_trace 1", "line 2: fcs_trace takes two routing channels from 1, not \"1\""},
      {"fcs_trace 0 1", "line 2: fcs_trace takes two routing channels from 1, not \"0 1\""},
      {"fcs_trace 1 x", "line 2: fcs_trace takes two routing channels from 1, not \"1 x\""},
      {"decay_trace 0", "line 2: decay_trace takes a routing channel from 1, not \"0\""},
      {"decay_trace 1 2", "line 2: decay_trace takes a routing channel from 1, not \"1 2\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Puts back a value other than 3 for each case, so that the 3.0 checked below must come from
    // this case's own first row.
    ASSERT_EQ(set_parameter(syst_params, SP_DIS_T, value_of(0.5f)), 0);
    std::string fault;
    EXPECT_FALSE(apply(std::string("SP_DIS_T 3\n") + c.row + "\nSP_REP_T 7\n", &fault));
    EXPECT_EQ(fault, c.fault);
    EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_DIS_T).f, 3.0f) << "the rows before stay applied";
    EXPECT_NE(read_parameter(syst_params, SP_REP_T).f, 7.0f) << "the rows after are not applied";
  }
}

TEST(SettingsTable, TheMainJobsTableReads) {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  // Must stop the test here, since building a std::string from a null pointer is undefined.
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/app/main_job/main_job_settings.txt");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<SettingRow> rows;
  std::string fault;
  ASSERT_TRUE(read_settings(text.str(), &rows, &fault)) << fault;
  // An assertion rather than an expectation, because front() on an empty vector is undefined.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().key, "SP_MODE") << "the mode first: the later setters depend on it";
}

}  // namespace
}  // namespace tpxm_test
