// Records of what the saving of results calls: the file writer, seen through its observer (the
// files are written).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tpxm_test {

struct SaveCall {
  int16_t module, no_of_modules, mode;
  std::string file_name;
  bool text_null;
  int16_t flag;
  std::vector<uint32_t> file_info_blocks;  // the first no_of_file_info_blocks entries
  int32_t saving_hst_results;              // as it was during the call
};

struct ResultDoubles {
  std::vector<SaveCall> saves;
};
extern ResultDoubles result_doubles;

// Clears the records and (re)installs the observer of the file writer.
void reset_result_doubles();

}  // namespace tpxm_test
