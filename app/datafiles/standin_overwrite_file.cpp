// Stand-in. The real one asks the operator whether an existing file may be replaced; this one asks
// nobody, so no existing file is replaced.
#include "app/datafiles/data_file_writer.h"

namespace tpxm {

int overwrite_file(int, const char*) { return 0; }

}  // namespace tpxm
