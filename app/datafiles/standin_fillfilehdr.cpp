// Stand-in. The real one fills the eight INFO lines of a file; this one leaves them as the caller
// made them.
#include "app/datafiles/info_lines.h"

namespace tpxm {

void fillfilehdr(int16_t, const char*, info_line*, char**, int) {}

}  // namespace tpxm
