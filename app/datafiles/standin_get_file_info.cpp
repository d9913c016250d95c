// Stand-in. The real one shows the description of a setup or data file and checks the file; this
// one shows nothing and takes no file as correct.
#include "app/datafiles/load_command.h"

namespace tpxm {

int get_file_info(int, int, const char*, int, int, int* valid) {
  if (valid != nullptr) *valid = 0;
  return 0;
}

}  // namespace tpxm
