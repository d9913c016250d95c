// Reading the display doubles' log around the main panel's set-up: its runs of calls collapse
// into one entry, so that the tests of its callers see where it ran, not what it did.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tpxm_test {

// The main window's half: the calls of a run-of-the-mill set-up between the parameter fields
// and the mode's windows collapse into "initialize_meas_panel(<meas_part>,8)".
inline std::vector<std::string> collapse_panel_setup(const std::vector<std::string>& log,
                                                     int meas_part) {
  static constexpr std::string_view kFirstHalf[] = {
      "configure_evt_spec_inputs(",
      "initialize_meas_bar(", "show_hst_wnd(-1,0)", "show_mom_wnd(-1,0)"};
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
      if (log[j] == "show_hst_wnd(-1,0)" || log[j] == "show_mom_wnd(-1,0)") whole = true;
    if (whole) {
      out.push_back("initialize_meas_panel(" + std::to_string(meas_part) + ",8)");
      i = j;
    } else {
      out.push_back(log[i++]);
    }
  }
  return out;
}

// The window number k of a graph window's set-up that log entry `s` begins: the zoom level's
// display attributes taken for grdata record k, "get_display_attributes(<level>,<k>)"; -1 for
// any other entry.
inline int window_setup_of(const std::string& s) {
  static constexpr std::string_view kStart = "get_display_attributes(";
  if (s.rfind(kStart, 0) != 0) return -1;
  const size_t comma = s.find(',');
  return comma == std::string::npos ? -1 : std::stoi(s.substr(comma + 1));
}

// A graph window's set-up, from the display attributes of its zoom level to the number of
// cursors of the active graph, collapses into "graph_window_setup(k)"; the fitting of the
// cursors into the new X range just before it belongs to it.
inline std::vector<std::string> collapse_window_setup(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (size_t i = 0; i < log.size();) {
    if (const int k = window_setup_of(log[i]); k >= 0) {
      const auto end = std::find(log.begin() + static_cast<long>(i), log.end(), "set_number_of_cursors()");
      if (end != log.end()) {
        while (!out.empty() && out.back() == "fit_cursors_to_view()") out.pop_back();
        out.push_back("graph_window_setup(" + std::to_string(k) + ")");
        i = static_cast<size_t>(end - log.begin()) + 1;
        continue;
      }
    }
    out.push_back(log[i++]);
  }
  return out;
}

}  // namespace tpxm_test
