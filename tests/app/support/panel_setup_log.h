// Reading the display doubles' log around the main panel's set-up: its runs of calls collapse
// into one entry, so that the tests of its callers see where it ran, not what it did.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/display/graph_windows.h"

namespace tpxm_test {

// The main window's half: the calls of a run-of-the-mill set-up between the parameter fields
// and the mode's windows collapse into "initialize_meas_panel(<meas_part>,8)".
inline std::vector<std::string> collapse_panel_setup(const std::vector<std::string>& log,
                                                     int meas_part) {
  static constexpr std::string_view kFirstHalf[] = {
      "dim_display_ctrls(", "SetCtrlValPrec(", "configure_evt_spec_inputs(",
      "initialize_meas_bar(", "show_hst_wnd(-1,0,0)", "show_mom_wnd(-1,0)"};
  auto in_first = [](const std::string& s) {
    return std::ranges::any_of(kFirstHalf, [&](std::string_view p) { return s.rfind(p, 0) == 0; });
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < log.size();) {
    size_t j = i;
    // the histogram and moment windows are hidden, after the indicators and the statistics
    // check, only in a whole set-up
    bool whole = false;
    for (; j < log.size() && in_first(log[j]); ++j)
      if (log[j] == "show_hst_wnd(-1,0,0)" || log[j] == "show_mom_wnd(-1,0)") whole = true;
    if (whole) {
      out.push_back("initialize_meas_panel(" + std::to_string(meas_part) + ",8)");
      i = j;
    } else {
      out.push_back(log[i++]);
    }
  }
  return out;
}

// A graph window's set-up ends with the number of cursors of the active graph: the entries of
// the set-up before it (the cursors fitted into the new X range, the cursor panel's set-up) and
// it collapse into "graph_window_setup(k)", k the active window's record.
inline std::vector<std::string> collapse_window_setup(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& s : log) {
    if (s != "set_number_of_cursors()") {
      out.push_back(s);
      continue;
    }
    while (!out.empty() && (out.back() == "fit_cursors_to_view()" || out.back() == "init_cur_panel()"))
      out.pop_back();
    const long k = tpxm::active_gr == nullptr ? -1 : tpxm::active_gr - tpxm::grdata.data();
    out.push_back("graph_window_setup(" + std::to_string(k) + ")");
  }
  return out;
}

}  // namespace tpxm_test
