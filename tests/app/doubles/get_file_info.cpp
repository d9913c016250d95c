// Double of the file description of the file panels (see load_command_double.h).
#include <fstream>
#include <string>

#include "app/datafiles/load_command.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/load_command_double.h"

namespace tpxm_test {
LoadCommandDouble load_command_double;
}  // namespace tpxm_test

namespace tpxm {

// The verdict goes out only through valid; the return value is 0 even for a file that cannot be
// opened.
int get_file_info(int /*mode*/, int kind, const char* path, int panel, int text_box, int* valid) {
  const std::string p = path != nullptr ? path : "";
  tpxm_test::load_command_double.info_calls.push_back({kind, p, panel, text_box});
  std::ifstream in(p, std::ios::binary);
  std::string head(3, '\0');
  // Tests gcount, not the stream state: a file of one or two bytes fails the full read yet still
  // counts as read, while a missing or empty one gives 0 and is invalid.
  const bool read = in && in.read(head.data(), 3).gcount() > 0;
  const bool ok = read && head != "bad";
  if (valid != nullptr) *valid = ok ? 1 : 0;
  if (panel > 0 && text_box > 0)
    (void)plat::ui::append_text_box_line(panel, text_box,
                                         std::string(kind == 1 ? "setup" : "data") + " file " + p);
  return 0;
}

}  // namespace tpxm
