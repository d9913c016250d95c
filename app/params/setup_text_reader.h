// The SETUP text reader: makes the parameter, trace and window lines of a setup or data file the
// program's state, one part per call, applying every value through the same setters the panels
// use and converting the values of older files on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/display/graph_windows.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"

namespace tpxm {

// Part codes of load_setup.
inline constexpr int kSetupSysPara = 2;      // parameter lines, all sets
inline constexpr int kSetupTracePara = 3;    // main-window traces
inline constexpr int kSetupWindPara = 4;     // windows of the data axes
inline constexpr int kSetupBinPara = 5;      // binary records (read by the binary reader)
inline constexpr int kSetupSysOnly = 6;      // parameter lines, system and module sets only

// Bits of the application's setup-keep options (AppAttr.setup_keep_options).
inline constexpr int32_t kKeepScannerState = 1;
inline constexpr int32_t kKeepScannerPosition = 2;
inline constexpr int32_t kKeepFitSettings = 4;
inline constexpr int32_t kKeepColors = 8;
inline constexpr int32_t kKeepGeometry = 0x10;
int32_t load_options();

// Which active module takes the lines of a file module; built afresh by every SYS_PARA call.
struct file_module_entry {
  int16_t file_module;
  int16_t target;
  parameter_set* set;
};
extern std::array<file_module_entry, kModuleSlots> file_module_map;
extern int file_module_map_count;

// The main window's record as it was when the last call began, kept for the binary reader when
// colours or geometry are to be kept.
extern graph_par grpar_kept;

// Reads part `part` of the section text `text` (NUL-terminated lines, ended by an empty line or
// by "BIN_PARA_BEGIN:"). The text is not changed. Failures are reported through `error` and
// the load goes on with the next line. The sized form never reads beyond `size` bytes.
void load_setup(const char* text, int part);
void load_setup(const char* text, size_t size, int part);

// Whether the section text holds its parameter, trace and window parts whole: every one of
// them that begins ("SYS_PARA_BEGIN:", "TRACE_PARA_BEGIN:", "WIND_PARA_BEGIN:") also has its
// end line. A text that stops inside a part (a file cut short) is not whole.
bool setup_text_whole(const char* text, size_t size);

// Converts the value text of a line by its type letter into `value`: B I U X L decimal 32-bit
// integers (U and M also up to 2^32 - 1), G H decimal 16-bit, F D decimal reals, M a decimal
// real taken as unsigned 32 bits, C the first character (0 for an empty text), S the text cut to
// 255 characters. 0, or -1 (value unchanged) for a text that is no decimal number of the type or
// lies outside its range. Any other letter leaves the value unchanged and returns 0.
int parse_setup_value(char type, std::string_view text, parameter_value* value);

// Back to the state after load.
void setup_text_reader_reset();

}  // namespace tpxm
