// Test support for system initialisation and the parameter setters: the measurement-control
// fixture, and helpers that put simulated modules into the program's slots.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "app/datafiles/meas_info.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/system_parameter_setter.h"
#include "app/shell/command_line.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {

class SystemTest : public MeasureTest {
 protected:
  // A library parameter file with these [TPX_BASE] and [TPX_MODULE] lines; its path.
  std::string ini(const std::string& base, const std::string& module = "") {
    const std::string path = dir_.file("tpxm.ini");
    qd_test::write_bytes(path, "TPXM\r\n[TPX_BASE]\r\n" + base + "[TPX_MODULE]\r\n" + module);
    return path;
  }

  // Eight simulated modules of `type` in the library; the program uses `slots` (the first one
  // selected), each with its module set.
  void use_slots(int16_t type, std::initializer_list<int> slots) {
    simulate(type, true);
    tpxm::mod_active.fill(0);
    tpxm::no_of_active_tpx = 0;
    for (int s : slots) {
      tpxm::mod_active[s] = 1;
      ++tpxm::no_of_active_tpx;
    }
    tpxm::act_mod = static_cast<int16_t>(*slots.begin());
    give_module_sets();
  }
  // A module set for every slot that has none.
  static void give_module_sets() {
    using namespace tpxm;
    for (auto& set : mod_par)
      if (set == nullptr)
        set = create_parameter_set(set, "module_parameters", module_par_table.data(), nullptr,
                                   mod_discrete_table.data(), kNoOfModParameters);
  }

  static float lib_value(int16_t mod, int16_t lib_id) {
    float v = -12345.0f;
    EXPECT_EQ(TPX_get_parameter(mod, lib_id, &v), 0);
    return v;
  }
};

}  // namespace tpxm_test
