// The File View command and the list of files it steps through.
#pragma once

#include <string>
#include <vector>

namespace tpxm {

// The File View command: opens the file-view panel, or brings it to the front.
void InitFileViewCallback(int menubar, int item, void* data, int panel);
// Appends the first `count` of `names` to the file view's list (a negative count: the names
// before the first empty one, as dropped files come). Only names with the extension ".wfx"
// of at most 259 characters are listed, the others passed over; a count of 0 does nothing.
void update_file_list(int count, const std::vector<std::string>& names);

}  // namespace tpxm
