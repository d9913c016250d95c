// Double of the file view's list writer: counts its calls.
#include "app/shell/main_window_calls.h"
#include "tests/app/doubles/main_window_double.h"

namespace tpxm {

void save_fileview_list() { ++tpxm_test::main_window_double.fileview_saves; }

}  // namespace tpxm
