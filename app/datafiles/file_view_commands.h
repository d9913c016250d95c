// The File View command and the list of files it steps through.
#pragma once

#include <string>
#include <vector>

namespace tpxm {

// The File View command: opens the file-view panel.
void InitFileViewCallback(int menubar, int item, void* data, int panel);
// Puts `names` into the file view's list at `index` (-1: replaces the list).
void update_file_list(int index, const std::vector<std::string>& names);

}  // namespace tpxm
