// Control of the file-view doubles: the calls they took.
#pragma once

#include <string>
#include <vector>

namespace tpxm_test {

struct FileViewDouble {
  int opened = 0;                             // InitFileViewCallback
  std::vector<std::vector<std::string>> lists;   // update_file_list, each list given
  std::vector<int> list_index;
  int cmd_load_file_seen = -1;                // cmd_load_file while the view was opened
};
extern FileViewDouble file_view_double;

}  // namespace tpxm_test
