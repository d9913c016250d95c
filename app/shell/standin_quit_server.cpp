// Stand-in. The real one ends the program on a link client's quit request while the server is
// active; this one ignores the request.
#include "app/shell/exit_handling.h"

namespace tpxm {

void quit_server() {}

}  // namespace tpxm
