// Module names on the panels, the report of a module-library error, and the 3D display mode of
// the graph windows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/params/parameter_tables.h"

namespace tpxm {

inline constexpr int kModuleTypeTextLength = 20;  // characters of an entry, NUL included

// Per module slot its name on the panels: "M%d  " when several modules are active, the model
// name, and for EVT modules the add-on letter and hardware version.
extern std::array<std::array<char, kModuleTypeTextLength>, kModuleSlots> module_type_txt;

// The model name of a module type code ("TPX-184"), "" for a code that is not a model's.
std::string_view module_model_name(int16_t type);

// Rebuilds entry `mod_no` (0..3; other numbers do nothing) from the module type of
// mod_info[mod_no]. An unknown type leaves only the prefix; a failing version read leaves the
// model name without letter and version. A text longer than the entry is cut.
void get_module_type_txt(int mod_no);

// Reports the module library's text for error `err` as an error ('E'), as a popup and in the
// error output file; returns the report's result.
uint16_t manage_tpx_error(int16_t err);

// Stores `mode` as the 3D display mode of the main graph and the graph windows W2 to W8 that
// have a 3D display record; no other window is touched.
void set_graphs_3d_mode(int mode);

// Back to the state after load: every entry empty.
void module_type_text_reset();

}  // namespace tpxm
