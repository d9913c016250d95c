// Stand-in. The real one checks the choice, warns and calls the reader; this one loads nothing.
#include "app/datafiles/load_action.h"

namespace tpxm {

void load_action(int) {}

}  // namespace tpxm
