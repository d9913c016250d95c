// Double of the file writer: records each call with the file-information list and returns the
// result the test set.
#include <algorithm>
#include <cstddef>

#include "app/datafiles/data_file_writer.h"
#include "app/measure/measure_state.h"
#include "tests/app/doubles/result_doubles.h"

namespace tpxm_test {

ResultDoubles result_doubles;

}  // namespace tpxm_test

namespace tpxm {

int16_t save(int16_t module, int16_t no_of_modules, int16_t mode, const char* file_name,
             const char* text, int16_t flag) {
  tpxm_test::SaveCall c{module, no_of_modules, mode, file_name != nullptr ? file_name : "",
                        text == nullptr, flag, {}, prepare_for_save};
  const size_t n = std::min<size_t>(no_of_file_info_blocks, file_info_blocks.size());
  c.file_info_blocks.assign(file_info_blocks.begin(), file_info_blocks.begin() + static_cast<std::ptrdiff_t>(n));
  tpxm_test::result_doubles.saves.push_back(c);
  return tpxm_test::result_doubles.save_result;
}

}  // namespace tpxm
