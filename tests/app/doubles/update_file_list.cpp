// Double of the file view's list update (see file_view_double.h).
#include "app/datafiles/file_view_commands.h"
#include "tests/app/doubles/file_view_double.h"

namespace tpxm {

void update_file_list(int index, const std::vector<std::string>& names) {
  tpxm_test::file_view_double.list_index.push_back(index);
  tpxm_test::file_view_double.lists.push_back(names);
}

}  // namespace tpxm
