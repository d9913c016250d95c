// File information and file-type detection: the input's bytes as a data file and as a setup
// file, looked at by every caller of the dialogs with a text box shown; whatever the file says,
// the description left behind stays within its tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/datafiles/file_info.h"
#include "app/datafiles/file_type.h"
#include "app/measure/memory_config.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/ui.h"

namespace {

void check_tables() {
  using namespace tpxm;
  const size_t n = static_cast<size_t>(i_file_total);
  if (i_file_total < 0 || i_file_total > kFileBlockEntries || file_block.size() < n ||
      file_bl_modified.size() < n)
    std::abort();
  if (newest_idx < -1 || newest_idx >= i_file_total) std::abort();
  if (newest_idx >= 0 && file_bl_modified[static_cast<size_t>(newest_idx)] != 0) std::abort();
  if (file_mod_no < 1 || file_mod_no > 4) std::abort();
  for (const auto& table : {info_texts, save_info_texts})
    for (const auto& entry : table)
      if (std::char_traits<char>::length(entry.data()) >= entry.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  static int panel = 0, box = 0;
  static const bool once = [] {
    error_dat = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    block_length = 1024;
    max_bank = 1;
    bank_length = 262144;
    panel = plat::ui::new_panel(0, "info", 0, 0, 200, 200);
    box = plat::ui::new_ctrl(panel, plat::ui::ControlType::kTextBox, "text", 0, 0);
    return panel > 0 && box > 0;
  }();
  if (!once) std::abort();
  const qd_fuzz::Run run;
  for (const char* ext : {".wfx", ".set"}) {
    const std::string path = qd_fuzz::run_path(std::string("info") + ext);
    if (!qd_fuzz::write_input(path, data, size)) std::abort();
    const int is_setup = ext[1] == 's' ? 1 : 0;
    char name[kTypeNameSize];
    char code[kTypeCodeSize];
    int count = 0, version = 0;
    const int model = get_tpx_type(path.c_str(), name, code, &count, &version);
    if (model > 0 && (version < 0 || version > 15 || count < 1 || count > 4)) std::abort();
    // The input's last byte picks the caller kind, so one run looks at the file once instead
    // of three times and every kind stays reachable.
    const int which = size > 0 ? data[size - 1] % 3 : 0;
    int status = -1;
    (void)get_file_info(which, is_setup, path.c_str(), panel, box, &status);
    check_tables();
  }
  // What the inspections left goes with the input, so every input frees what it took.
  file_info_reset();
  (void)plat::ui::reset_text_box(panel, box, "");
  return 0;
}
