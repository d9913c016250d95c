// The files of the data-file exports are written whole or not at all: through a temporary file
// beside the destination that is synced and renamed over it.
#pragma once

#include <string>
#include <string_view>

namespace tpxm {

inline constexpr int kExportNotCreated = -3;   // the file cannot be created
inline constexpr int kExportNotWritten = -4;   // the file cannot be written or put in place

// Writes `bytes` to `path`: 0, kExportNotCreated or kExportNotWritten; on a failure an
// existing file is unchanged and no temporary file is left.
int save_export_file(const std::string& path, std::string_view bytes);

}  // namespace tpxm
