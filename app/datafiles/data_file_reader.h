// The reader of data and setup files.
#pragma once

namespace tpxm {

// Loads the file `name` of kind `file_kind` (16: a setup file): `load_part` selects what is
// read and applied, `setup_part` the part of the setup text (2 system parameters, 3 traces,
// 4 windows, 5 graph parameters). 0 loaded, negative when the file was not loaded.
int load(int file_kind, const char* name, int load_part, int setup_part);

}  // namespace tpxm
