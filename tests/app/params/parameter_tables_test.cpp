// The program's definition tables: the four sets they build, their initial values and lists,
// and the map from system to module parameters.
#include "app/params/parameter_tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/support/parameter_sets_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

using ParamTables = ParamSetsTest;

// One row ties a live set to the static arrays that describe it, all indexed by parameter id, so
// one loop can check the four sets alike.
struct TableOfSet {
  const char* name;
  parameter_set* set;
  const par_table_entry* table;
  const char* const* keywords;
  // An 'S' entry's default_value is an index into this array, so null works only for a table
  // without 'S' entries.
  const char* const* strings;
  // Holds the value lists that an entry's row number selects; null needs a table in which every
  // row is negative.
  const discrete_row* rows;
  int16_t count;
};

// The set pointers are copied from the globals at each call, so the sets must already exist when a
// test reads through them. The counts bound the id loops: 97 gives ids 0 to 96.
std::vector<TableOfSet> program_tables() {
  return {
      {"system_parameters", syst_params, syst_par_table.data(), systparm_strings.data(),
       syst_par_strings.data(), syst_discrete_table.data(), 97},
      {"module_parameters", mod_par[0], module_par_table.data(), modparm_strings.data(), nullptr,
       mod_discrete_table.data(), 17},
      {"program_parameters", prog_params, prog_par_table.data(), progparm_strings.data(),
       prog_par_strings.data(), nullptr, 20},
      {"display_parameters", disp_params, disp_par_table.data(), dispparm_strings.data(),
       nullptr, nullptr, 49},
  };
}

std::string upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF, which a plain char may hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(ParamTables, FourSetsBuildValidWithoutReports) {
  // Declared outside the loop so that it gathers the reports of all four builds.
  ReportRecorder rec;
  for (const auto& t : program_tables()) {
    SCOPED_TRACE(t.name);
    parameter_set* set = create_parameter_set(nullptr, t.name, t.table, t.strings, t.rows,
                                              t.count);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->valid, 1);
    EXPECT_EQ(set->count, t.count);
    // The sets built here are separate from the program's own, so the test has to free each one.
    delete_parameter_set(set);
  }
  EXPECT_TRUE(rec.reports.empty());
  EXPECT_EQ(no_of_syst_parameters, 97);
}

// Each record starts from its entry: continuous values in the type's representation, texts
// upper-cased, discrete records at their default position, holding the list entry there, with
// their own copy of the list.
TEST_F(ParamTables, RecordsStartFromTheirEntries) {
  for (const auto& t : program_tables()) {
    for (int16_t id = 0; id < t.count; ++id) {
      const par_table_entry e = t.table[id];
      SCOPED_TRACE(t.keywords[id]);
      // Stops on a mismatch because the type decides which member of the value is read below.
      ASSERT_EQ(parameter_type(t.set, id), char(e.type));
      const parameter_value v = read_parameter(t.set, id);
      const parameter_record* rec = t.set->records[id];
      if (e.row >= 0) {
        // For a discrete entry the default is a position in the list, not the value itself.
        const int k = static_cast<int>(e.default_value);
        EXPECT_EQ(read_parameter_index(t.set, id), k);
        // Comparing the raw bytes avoids choosing a member by type.
        EXPECT_EQ(std::memcmp(rec->value.raw, rec->list[k].raw, sizeof rec->value.raw), 0);
        // max is the last valid position, so the bound is inclusive: a max of 13 compares 14
        // entries.
        for (int j = 0; j <= static_cast<int>(e.max); ++j)
          EXPECT_EQ(rec->list[j].i, static_cast<int32_t>(t.rows[e.row][size_t(j)]));
        continue;
      }
      // A parameter without a list has no position, which reads as -1.
      EXPECT_EQ(read_parameter_index(t.set, id), -1);
      EXPECT_EQ(rec->list, nullptr);
      switch (e.type) {
        case 'F':
          EXPECT_EQ(v.f, static_cast<float>(e.default_value));
          EXPECT_EQ(rec->min.f, static_cast<float>(e.min));
          EXPECT_EQ(rec->max.f, static_cast<float>(e.max));
          break;
        case 'U':
          EXPECT_EQ(v.u, static_cast<uint32_t>(e.default_value));
          EXPECT_EQ(rec->max.u, static_cast<uint32_t>(e.max));
          break;
        case 'S':
          EXPECT_EQ(v.s, upper(t.strings[static_cast<int>(e.default_value)]));
          break;
        default:
          EXPECT_EQ(v.i, static_cast<int32_t>(e.default_value));
          EXPECT_EQ(rec->min.i, static_cast<int32_t>(e.min));
          EXPECT_EQ(rec->max.i, static_cast<int32_t>(e.max));
      }
    }
  }
}

TEST_F(ParamTables, ListsHoldTheirValuesInTableOrder) {
  const std::vector<int32_t> adc = {64, 128, 256, 512, 1024, 2048, 4096, 16, 4, 1, 16384, 65536, 0};
  // The list is not sorted, so a position can't be worked out from a value: position 0 holds 64,
  // position 7 holds 16.
  for (size_t j = 0; j < adc.size(); ++j) {
    ASSERT_EQ(set_parameter_index(syst_params, SP_ADC_RE, static_cast<int>(j)), 0);
    EXPECT_EQ(read_parameter(syst_params, SP_ADC_RE).i, adc[j]) << "position " << j;
  }
  EXPECT_EQ(double(syst_par_table[SP_SCF].max), 13);  // the longest list: 14 entries
  // Position 14 is one past the end; the call still returns 0 and the parameter settles on the
  // last position, 13.
  ASSERT_EQ(set_parameter_index(syst_params, SP_SCF, 14), 0);
  EXPECT_EQ(read_parameter(syst_params, SP_SCF).i, 0);
  EXPECT_EQ(read_parameter_index(syst_params, SP_SCF), 13);
  ASSERT_EQ(set_parameter_index(syst_params, SP_OVERFL, 1), 0);
  EXPECT_EQ(read_parameter(syst_params, SP_OVERFL).c, 'S');
}

TEST(ParamTableMap, ModuleIdsMapFromTheirSystemTwins) {
  int mapped = 0;
  // Each comparison adds 1 for a system id with a module twin; ids without one hold -1. The total
  // equals the module table's 17 entries.
  for (int16_t id : mod_par_id) mapped += id >= 0;
  EXPECT_EQ(mapped, 17);
  EXPECT_EQ(mod_par_id[SP_CFD_LL], MP_CFD_LL);
  EXPECT_EQ(mod_par_id[SP_TAC_LL], 8);
  EXPECT_EQ(mod_par_id[SP_TAC_LH], 9);
  EXPECT_EQ(mod_par_id[SP_TRIGGER], 10);
  EXPECT_EQ(mod_par_id[SP_TAC_OF], 11);
  EXPECT_EQ(mod_par_id[SP_CH_F2], MP_CH_F2);
  EXPECT_EQ(mod_par_id[SP_MODE], -1);
  EXPECT_EQ(mod_par_id[SP_TAC_R], -1);
  // The two module entries that differ from their system twins.
  EXPECT_EQ(double(module_par_table[MP_TAC_OF].default_value), 0);
  EXPECT_EQ(double(syst_par_table[SP_TAC_OF].default_value), 10);
  EXPECT_EQ(double(module_par_table[MP_XY_GAIN].min), 0);
  EXPECT_EQ(double(syst_par_table[SP_XY_GAIN].min), 1);
}

// Runs without the fixture, so it builds its own sets. Using slot 3 shows that the reset reaches
// beyond the first module.
TEST(ParamTableReset, DeletesTheProgramSets) {
  syst_params = create_parameter_set(nullptr, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(), 97);
  mod_par[3] = create_parameter_set(nullptr, "module_parameters", module_par_table.data(),
                                    nullptr, mod_discrete_table.data(), 17);
  // A wrong count on purpose, so the 97 checked below can only come from the reset.
  no_of_syst_parameters = 5;
  parameter_tables_reset();  // the sanitizer's leak check sees the sets freed
  EXPECT_EQ(syst_params, nullptr);
  EXPECT_EQ(mod_par[3], nullptr);
  EXPECT_EQ(no_of_syst_parameters, 97);
}

}  // namespace
}  // namespace tpxm_test
