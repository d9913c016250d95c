// Test support for code over the parameter sets: values of each type letter, a check of the
// reports made, and a fixture that starts from the state after load with the program's sets
// built from its tables as program start and system initialisation build them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/error_report.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {

// A value in the member of its C++ type: int32 for B I L, uint32 for U M, int16 for H, uint16
// for G, char for C, float for F, double for D.
template <class T>
tpxm::parameter_value value_of(T v) {
  tpxm::parameter_value p{};
  if constexpr (std::is_same_v<T, char>) {
    p.c = v;
  } else if constexpr (std::is_same_v<T, int16_t>) {
    p.h = v;
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    p.g = v;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    p.i = v;
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    p.u = v;
  } else if constexpr (std::is_same_v<T, float>) {
    p.f = v;
  } else {
    static_assert(std::is_same_v<T, double>, "a value of a parameter type");
    p.d = v;
  }
  return p;
}

// A text value (S), cut to 255 characters.
inline tpxm::parameter_value text_value(const std::string& v) {
  tpxm::parameter_value p{};
  std::strncpy(p.s, v.c_str(), sizeof p.s - 1);
  return p;
}

// Expects exactly these reports (id, arguments, screen flag at the call), in order.
inline void expect_reports(const ReportRecorder& rec, const std::vector<Report>& want) {
  ASSERT_EQ(rec.reports.size(), want.size()) << "reports: " << ::testing::PrintToString(rec.ids());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_EQ(rec.reports[i].id, want[i].id);
    EXPECT_EQ(rec.reports[i].args, want[i].args);
    EXPECT_EQ(rec.reports[i].to_screen, want[i].to_screen);
  }
}

// Builds the program, display and system sets in the order of program start, and the module set
// of each of the first `module_slots` slots.
inline void create_program_parameter_sets(int module_slots = 1) {
  using namespace tpxm;
  prog_params = create_parameter_set(prog_params, "program_parameters", prog_par_table.data(),
                                     prog_par_strings.data(), nullptr, kNoOfProgParameters);
  disp_params = create_parameter_set(disp_params, "display_parameters", disp_par_table.data(),
                                     nullptr, nullptr, kNoOfDispParameters);
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  for (int slot = 0; slot < module_slots && slot < kModuleSlots; ++slot)
    mod_par[slot] = create_parameter_set(mod_par[slot], "module_parameters",
                                         module_par_table.data(), nullptr,
                                         mod_discrete_table.data(), kNoOfModParameters);
}

// Each test starts from the state after load, with the report screen switch on and the
// program's sets built (one module set, slot 0).
class ParamSetsTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    tpxm::errmsg_to_screen = 1;
    create_program_parameter_sets();
  }
  void TearDown() override {
    tpxm::errmsg_to_screen = 1;
  }
};

}  // namespace tpxm_test
