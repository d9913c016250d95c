// Test support: what the display's invalidations leave in the window and trace records, read
// through named checks.
#pragma once

#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/display/traces.h"
#include "platform/ui/ui.h"

#include <string>

namespace tpxm_test {

// Graph window W2 open, showing MCS-image data in 3D, its drawing current.
inline void watch_mcs_window() {
  tpxm::graph_window& w = tpxm::grdata[tpxm::kFirstGraphWindow];
  w.open = 1;
  w.trace3d_valid = 1;
  tpxm::trace3d_records[1].mcs_source = 1;
}
// Its drawing was marked for redrawing since.
inline bool mcs_window_invalidated() { return tpxm::grdata[tpxm::kFirstGraphWindow].trace3d_valid == 0; }

// An FCS trace with a current fit.
inline void watch_fit(tpxm::trace_2d& t) {
  t.fit_on = 1;
  t.fit_valid = 1;
  t.valid = 1;
}
// Its fit and its data were marked to be computed again since.
inline bool fit_invalidated(const tpxm::trace_2d& t) { return t.fit_valid == 0 && t.valid == 0; }

// The main graph with a panel of an empty title (a panel of its own when it has none).
inline void watch_titles() {
  tpxm::graph_window& w = tpxm::grdata[tpxm::kMainGraph];
  if (w.panel <= 0) w.panel = plat::ui::new_panel(0, "", 0, 0, 100, 100);
  (void)plat::ui::set_panel_attr(w.panel, plat::ui::kAttrTitle, std::string());
}
// The main graph's panel was given a title since.
inline bool titled() {
  std::string t;
  (void)plat::ui::get_panel_attr(tpxm::grdata[tpxm::kMainGraph].panel, plat::ui::kAttrTitle, &t);
  return !t.empty();
}

}  // namespace tpxm_test
