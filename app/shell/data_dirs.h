// Directories the program derives at start from its data directory.
#pragma once

namespace tpxm {

inline constexpr int kStartupPathSize = 260;

extern char pdata_dir[kStartupPathSize];       // the data directory, ending with a separator
extern char default_setdir[kStartupPathSize];  // the data directory followed by "defaultsetups"

// Back to the state after load: both empty.
void data_dirs_reset();

}  // namespace tpxm
