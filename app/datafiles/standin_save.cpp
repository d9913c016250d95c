// Stand-in. The real one writes a setup or data file; this one writes nothing and says so.
#include "app/datafiles/data_file_writer.h"

namespace tpxm {

int16_t save(int16_t, int16_t, int16_t, const char*, const char*, int16_t) { return -1; }

}  // namespace tpxm
