// Double of the separator build: counts its calls and takes the text field as it stands.
#include "app/shell/app_attr.h"
#include "app/shell/main_window_calls.h"
#include "tests/app/doubles/main_window_double.h"

namespace tpxm {

void build_ascii_separator() {
  ++tpxm_test::main_window_double.separator_builds;
  ascii_separator = AppAttr.ascii_sep_text;
}

}  // namespace tpxm
