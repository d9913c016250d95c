// The System Parameters panel's fill (init_spar_panel(1), the refill of every got focus) on a
// loaded panel of a TPX-184 in the single mode, beside a plain pass over the same controls that
// sets each control's value and dimmed attribute once through the UI model.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/panels/spar_panel.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;

// A user hive of its own, so that the panel's geometry and file history come from nowhere.
std::string& hive_dir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  std::string tmpl = "/tmp/qd_bench_spar_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(hive_dir(), ec);
  });
  return dir;
}

// The program's sets, one TPX-184 in slot 0 in the single mode, the panel opened once.
void open_panel_once() {
  if (spar_panel > 0) return;
  plat::registry::set_hive_dir(plat::registry::Hive::kUser, hive_dir());
  ui::set_panel_dir(QD_BENCH_PANEL_DIR);
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  mod_par[0] = create_parameter_set(mod_par[0], "module_parameters", module_par_table.data(),
                                    nullptr, mod_discrete_table.data(), kNoOfModParameters);
  module_type = 184;
  scan_module = new_adc_module = tpx_x30 = fifo_image_module = fifo_stopt_possible = 1;
  big_mem_module = 4;
  no_of_active_tpx = 1;
  act_mod = 0;
  max_bank = 2;
  max_page = 4;
  InitSparCallback(0, 0, nullptr, 0);
  if (spar_panel <= 0) std::abort();
}

void BM_init_spar_panel(benchmark::State& state) {
  open_panel_once();
  for (auto _ : state) init_spar_panel(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_init_spar_panel);

// Baseline: every control that holds a value gets it and its dimmed state set once.
void BM_plain_panel_pass(benchmark::State& state) {
  open_panel_once();
  struct Entry {
    int ctrl;
    ui::Value value;
    int dimmed;
  };
  std::vector<Entry> entries;
  for (int c : ui::panel_ctrls(spar_panel)) {
    Entry e{c, 0, 0};
    if (ui::get_ctrl_val(spar_panel, c, &e.value) != 0) continue;
    (void)ui::get_ctrl_attr(spar_panel, c, ui::kAttrDimmed, &e.dimmed);
    entries.push_back(e);
  }
  if (entries.size() < 50) std::abort();  // the fill's controls are all there
  for (auto _ : state) {
    for (const Entry& e : entries) {
      (void)ui::set_ctrl_val(spar_panel, e.ctrl, e.value);
      (void)ui::set_ctrl_attr(spar_panel, e.ctrl, ui::kAttrDimmed, e.dimmed);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_plain_panel_pass);

}  // namespace

BENCHMARK_MAIN();
