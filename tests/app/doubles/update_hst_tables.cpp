// Double of the rebuild of the histogram tables: records the call and rebuilds the tables of
// the active modules as the real one does.
#include "app/analysis/histogram_init.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/panels/histpara_panel.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void update_hst_tables(int kinds, int force) {
  tpxm_test::log_display_call("update_hst_tables", {kinds, force});
  for (int m = 0; m < 4; ++m) {
    const fcs_module_state& st = FCSmod[static_cast<size_t>(m)];
    if (mod_active[static_cast<size_t>(m)] == 0) continue;
    if (force != 0 || (st.calc_flags & static_cast<uint32_t>(kinds)) == 0)
      init_fcs_tables(m, st.mt_clock, kinds);
  }
}

}  // namespace tpxm
