// Stand-in. The real one rebuilds ascii_separator from the separator fields of AppAttr; this one
// leaves it as it is.
#include "app/shell/main_window_calls.h"

namespace tpxm {

void build_ascii_separator() {}

}  // namespace tpxm
