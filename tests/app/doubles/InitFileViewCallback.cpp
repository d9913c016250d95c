// Double of the File View command (see file_view_double.h).
#include "app/datafiles/file_view_commands.h"
#include "app/datafiles/load_command.h"
#include "tests/app/doubles/file_view_double.h"

namespace tpxm_test {
FileViewDouble file_view_double;
}  // namespace tpxm_test

namespace tpxm {

void InitFileViewCallback(int, int, void*, int) {
  ++tpxm_test::file_view_double.opened;
  tpxm_test::file_view_double.cmd_load_file_seen = cmd_load_file;
}

}  // namespace tpxm
