// The record of the file writer's calls and of the doubles around the saving of results.
#include <algorithm>
#include <cstddef>

#include "app/analysis/hst_trace_data.h"
#include "app/datafiles/data_file_writer.h"
#include "app/measure/measure_state.h"
#include "tests/app/doubles/result_doubles.h"

namespace tpxm_test {

ResultDoubles result_doubles;

namespace {

void record_save(const tpxm::SaveArgs& a) {
  using namespace tpxm;
  SaveCall c{a.module, a.no_of_modules, a.mode, a.file_name != nullptr ? a.file_name : "",
             a.info_lines == nullptr, a.flag, {}, saving_hst_results};
  const size_t n = std::min<size_t>(no_of_file_info_blocks, file_info_blocks.size());
  c.file_info_blocks.assign(file_info_blocks.begin(), file_info_blocks.begin() + static_cast<std::ptrdiff_t>(n));
  result_doubles.saves.push_back(c);
}

}  // namespace

void reset_result_doubles() {
  result_doubles = ResultDoubles{};
  tpxm::set_save_observer(record_save);
}

}  // namespace tpxm_test
