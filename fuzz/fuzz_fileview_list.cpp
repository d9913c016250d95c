// The file view's list files: whatever the bytes, the list takes only .wfx paths that fit an
// entry, and writing the list and reading it back gives the same list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_panel.h"
#include "app/shell/error_report.h"
#include "app/shell/startup.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace {

std::vector<std::string> listed() {
  std::vector<std::string> out;
  for (int i = 0; i < tpxm::fileview_file_count(); ++i) out.push_back(tpxm::fileview_path_at(i));
  return out;
}

void clear_list() {
  (void)tpxm::FviewCtrlCallback(tpxm::fview_panel, FVIEW_CLEAR, plat::ui::kEventCommit, nullptr, 0, 0);
  if (tpxm::fileview_file_count() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  static const bool once = [] {
    error_dat = qd_fuzz::kept_copy(QD_MESSAGE_FILE);
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    register_file_view_callbacks();
    fview_panel = plat::ui::load_panel(0, QD_PANEL_FILE, FVIEW);
    return fview_panel > 0;
  }();
  if (!once) std::abort();
  // what the list's files leave behind: the dialogs' folder and the file information
  data_dir.clear();
  file_info_reset();
  const qd_fuzz::Run run;
  const std::string in = qd_fuzz::run_path("list_in.txt"), out = qd_fuzz::run_path("list_out.txt");
  if (!qd_fuzz::write_input(in, data, size)) std::abort();
  if (read_fileview_list(in.c_str()) != 0) std::abort();
  const std::vector<std::string> first = listed();
  for (const std::string& p : first)
    if (p.empty() || p.size() > static_cast<size_t>(kFviewPathMax) ||
        p.compare(p.size() >= 4 ? p.size() - 4 : 0, std::string::npos, ".wfx") != 0)
      std::abort();
  if (write_fileview_list(out.c_str()) != 0) std::abort();
  clear_list();
  if (read_fileview_list(out.c_str()) != 0) std::abort();
  if (listed() != first) std::abort();
  clear_list();
  return 0;
}
