// Stand-in for the identification line of flow-mode result files, with its real value, until
// the data-file reader and writer that own it land.
#include "app/datafiles/info_lines.h"

namespace tpxm {

const char flow_data_identifier[32] = "\x04TPX Flow Data File\x04";

}  // namespace tpxm
