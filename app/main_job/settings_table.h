// The main job's settings table: a small text of parameter keys and values ("SP_COL_T 4"), one a
// line, read into rows and applied to the program's parameter sets in their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tpxm::main_job {

struct SettingRow {
  int line = 0;        // 1-based line of the table
  std::string key;     // a parameter key of the system ("SP_MODE"), of the program ("PR_...")
                       // or of the display ("DI_..."), or one of the analysis keys below
  std::string value;   // the value text; a text value keeps its inner blanks
};

// The photon analysis of a FIFO run, which the histogram windows' records hold rather than a
// parameter set:
//   fcs_enable <bits>           the FCS window's enable word: bit 0 decay curves, bit 1 FCS
//   fcs_time <ms>               the longest correlation time of the FCS curves
//   fcs_points <n>              points per cascade of the correlation (1 to 32767)
//   fcs_trace <channel> <with>  an FCS curve of routing channels (1-based) of the first module:
//                               the auto-correlation when both are the same; up to eight rows
//   decay_trace <channel>       a decay curve of a routing channel (1-based) of the first module
//                               shown in the main window; up to eight rows (EVT modules calculate
//                               the decay curves of the channels shown)
inline constexpr std::string_view kFcsEnableKey = "fcs_enable";
inline constexpr std::string_view kFcsTimeKey = "fcs_time";
inline constexpr std::string_view kFcsPointsKey = "fcs_points";
inline constexpr std::string_view kFcsTraceKey = "fcs_trace";
inline constexpr std::string_view kDecayTraceKey = "decay_trace";

// Reads the table. Empty lines and lines starting with '#' or ';' are skipped; every other line
// is a key, blanks and the value. False with *fault naming the line when a line has no value,
// a key is not one of the three sets' keys nor an analysis key, a parameter key comes twice,
// or there are more than eight FCS or decay rows.
bool read_settings(std::string_view text, std::vector<SettingRow>* rows, std::string* fault);

// Applies the rows in their order: system parameters through the system-parameter setter, the
// others stored in their set, each value read by its parameter's type letter; the analysis rows
// into the FCS window's record and its traces (the analysis runs on the traces shown). False with
// *fault naming the row at the first value that is no value of its type or that its setter or
// set refuses; the rows before it stay applied.
bool apply_settings(const std::vector<SettingRow>& rows, std::string* fault);

}  // namespace tpxm::main_job
