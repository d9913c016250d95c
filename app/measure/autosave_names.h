// The names of the files a measurement writes on its own (photon files, their setup files, the
// automatic-save data files of the cycles), the protection of predefined setups among them and
// the question before existing files are overwritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpxm {

// `name` with the cycle number before its extension dot replaced by `number`, zero-padded to
// `digits`, and the extension made ".wfx". An empty string when the name has no dot.
std::string cycle_file_name(const std::string& name, uint32_t number, int digits);

// Decimal digits of `value` (1 for 0).
int cycle_digits(uint32_t value);

// The automatic-save data files of the run, in the order they are written: one per cycle with
// autosave 1, the last cycle's with autosave above 1 (FIFO modes: spec_filename as it stands),
// none with autosave 0 or a name without a dot. The cycle number is rebuilt only when the run
// has more than one cycle, as only then the names carry one.
std::vector<std::string> autosave_data_files();

// 1 when no existing file of the run is a predefined setup (or overwrite_default_set allows
// it); 0 after test_if_predefined_setup refused one and showed its warning. Looks at the photon
// files and their setup files of every active module, then the automatic-save data files.
int protect_run_files();

// Asks "Overwrite", "Overwrite All" or "Cancel" about every existing file of the run (the
// photon files of a FIFO run with photon files, else the data files). 1 when the run may go
// on, 0 when the operator cancelled, a predefined setup would be overwritten or the data-file
// name has no dot. Changes no global state.
int confirm_file_overwrite();

}  // namespace tpxm
