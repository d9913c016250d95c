// Stand-in. The real one reads a data or setup file and applies it; this one loads nothing
// and answers "file not loaded".
#include "app/datafiles/data_file_reader.h"

namespace tpxm {

int load(int, const char*, int, int) { return -1; }

}  // namespace tpxm
