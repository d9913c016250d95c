// The settings records, cleared at load; their defaults and checks are applied by the program start.
#include "app/measure/settings_defaults.h"

namespace tpxm {

MIMGparams MIMGpar{};

void settings_records_reset() { MIMGpar = MIMGparams{}; }

}  // namespace tpxm
