// Temporary files of safe saves: a save writes "<prefix><pid>_<n><suffix>" beside its
// destination and renames it over the destination; a save killed in between leaves the file,
// and the next save into the folder removes what dead processes left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qd {

// The path of temporary file number `serial` of this process in `folder`.
std::string save_temp_path(const std::string& folder, std::string_view prefix, uint32_t serial,
                           std::string_view suffix);

// Removes from `folder` the regular files named exactly "<prefix><pid>_<n><suffix>" (pid and n
// decimal) whose process no longer runs. Files of this process, of running processes (also
// those of other users) and every other name are kept. The number of files removed; a folder
// that cannot be read, or a removal that fails, is passed over: the save goes on either way.
int remove_stale_save_temps(const std::string& folder, std::string_view prefix,
                            std::string_view suffix);

}  // namespace qd
