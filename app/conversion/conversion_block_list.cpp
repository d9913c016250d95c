// The block list of the data-file conversion panel: what it offers of the file it converts.
#include "app/conversion/conversion_block_list.h"

#include "app/datafiles/file_info.h"

namespace tpxm {

bool conv_block_excluded(int32_t index) {
  if (c_fcs_data_file != 0 || index < 0 || static_cast<size_t>(index) >= file_bl_modified.size()) return false;
  return file_bl_modified[static_cast<size_t>(index)] > 0;
}

}  // namespace tpxm
