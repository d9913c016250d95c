// Double of the overwrite question: answers from a script, records each file asked about.
#include "tests/app/doubles/overwrite_file.h"

#include "app/datafiles/data_file_writer.h"

namespace tpxm_test {
OverwriteFileDouble overwrite_file_double;
}  // namespace tpxm_test

namespace tpxm {

int overwrite_file(int /*parent_panel*/, const char* file_name) {
  auto& d = tpxm_test::overwrite_file_double;
  d.asked.emplace_back(file_name);
  if (d.answers.empty()) return 1;
  const int a = d.answers.front();
  d.answers.pop_front();
  return a;
}

}  // namespace tpxm
