// Which module type wrote a data or setup file, how many modules took part and their version,
// told from the file alone.
#pragma once

#include <cstddef>

namespace tpxm {

inline constexpr size_t kTypeNameSize = 32;  // display name with its NUL ("TPXK-112-EM")
inline constexpr size_t kTypeCodeSize = 11;  // type code with its NUL

// The model number of the module type that wrote the `.wfx` or `.set` file at `path`, or -1
// when it is no setup or data file of this program, cannot be read or names no module type of
// the table. Every output may be null: `type_name` (kTypeNameSize bytes) the display name,
// single- or multi-module form; `type_code` (kTypeCodeSize bytes) the command-line type code;
// `module_count` the modules that took part; `module_version` 0..15. The file is opened with a
// record of its own and closed again; no program state changes.
int get_tpx_type(const char* path, char* type_name, char* type_code, int* module_count,
                 int* module_version);

// How many distinct module numbers (0..3) the "#MP" lines of a setup text name; `text` is a
// run of NUL-terminated lines ended by an empty line, read no further than `size` bytes.
int count_setup_modules(const char* text, size_t size = static_cast<size_t>(-1));

// The multi-module form of a single-module name ("TPX-184" -> "TPXK-184") into `out`
// (kTypeNameSize bytes); a name without '-' is copied as it stands.
void multi_module_name(const char* name, char* out);

// The model number of the table row whose model name is `name` exactly, or -1.
int tpx_model_number(const char* name);

}  // namespace tpxm
