// The conversion of an EVT run's raw files module by module: the names of the photon files
// (chosen in a file dialog, or prepared by the measurement control for runs of several cycles
// or repeats), the overwrite question, the progress dialog, and what is recorded, copied and
// removed after each module's merge.
#include "app/analysis/evt_conversion.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "common/utilities.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {

bool evt_naming_skipped = false;

namespace {

constexpr const char* kDialogTitle = "Select .tpx file name";

// The position of `what` in `text` from `from` on, compared without case; npos when absent.
size_t find_nocase(std::string_view text, std::string_view what, size_t from) {
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  for (size_t k = from; k + what.size() <= text.size(); ++k) {
    size_t j = 0;
    while (j < what.size() && lower(text[k + j]) == lower(what[j])) ++j;
    if (j == what.size()) return k;
  }
  return std::string_view::npos;
}

// The name the file dialog proposes: the run's photon-file name with the extension ".tpx",
// without the TDC suffix of the raw files' names.
std::string proposed_name() {
  char name[kStreamNameLength] = {};
  if (syst_params != nullptr)
    std::snprintf(name, sizeof name, "%s", read_parameter(syst_params, SP_SPE_FN).s);
  // A name too long for its ".tpx" form is not proposed: accepted as it stands it would name
  // the raw file itself.
  if (!set_extension(name, ".tpx")) return "";
  const std::string_view n = name;
  if (n.size() > 6) {
    const size_t dot = n.rfind('.');
    const size_t from = dot == std::string_view::npos || dot < 6 ? 0 : dot - 6;
    for (std::string_view suffix : {"_1-16", "_1-8", "_9-16"}) {
      const size_t at = find_nocase(n, suffix, from);
      if (at == std::string_view::npos) continue;
      name[at] = '\0';
      (void)set_extension(name, ".tpx");   // shorter than the name above: it fits
      break;
    }
  }
  return name;
}

// The file dialog; 1 or 2 with the chosen name in `chosen`, else nothing chosen.
int select_name(const std::string& proposed, char* chosen) {
  return qd::FileSelectPopupWithHistory(qd_app_type, data_dir.c_str(), proposed.c_str(), "*.tpx",
                                        kDialogTitle, plat::ui::kButtonSave, 0, 1, 1, 1, chosen,
                                        1);
}

// The photon file of module i for the chosen name: "_<i+1>.tpx" in place of the extension
// when several modules are active.
std::string module_name(const char* chosen, int i) {
  std::string name = chosen;
  if (no_of_active_tpx > 1) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(0, dot) + "_" + std::to_string(i + 1) + ".tpx";
  }
  return name;
}

std::string progress_text(bool automatic, int i) {
  char text[160];
  const uint32_t done = no_of_cycles - static_cast<uint32_t>(cycles);
  const bool several = no_of_active_tpx > 1;
  if (automatic && several)
    std::snprintf(text, sizeof text,
                  "Extracting photons to .tpx file for module M%d, cycle %u of %u", i + 1, done,
                  no_of_cycles);
  else if (automatic)
    std::snprintf(text, sizeof text, "Extracting photons to .tpx file, cycle %u of %u", done,
                  no_of_cycles);
  else if (several)
    std::snprintf(text, sizeof text, "Extracting photons to .tpx file for module M%d", i + 1);
  else
    std::snprintf(text, sizeof text, "Extracting photons to .tpx file");
  return text;
}

// Copies `from` to `to` through the file layer. False when nothing or only part was copied;
// a destination that cannot be written is reported.
bool copy_file(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to) return false;
  const int in = plat::fs::open_existing(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  const int out = plat::fs::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) {
    (void)plat::fs::ops().close(in);
    (void)error("BFILE_CREATE", to);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    const ssize_t n = plat::fs::ops().read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = plat::fs::ops().write(out, buf + done, size_t(n - done));
      if (w <= 0) break;
      done += w;
    }
    if (done != n) {
      ok = false;
      break;
    }
  }
  (void)plat::fs::ops().close(in);
  if (plat::fs::ops().close(out) != 0) ok = false;
  if (!ok) (void)error("BFILE_WRITE", to);
  return ok;
}

void remove_file(const std::string& name) {
  (void)plat::fs::ops().unlink(plat::fs::os_path(name).c_str());
}

// With -raw: a stream's raw file becomes a ".tpx" file (numbered raw files are one already).
void keep_raw_as_tpx(const fifo_stream& s) {
  const std::string from = s.name;
  if (from.empty() || !plat::fs::exists(from.c_str())) return;
  if (from.size() >= 4 && from.compare(from.size() - 4, 4, ".tpx") == 0) return;
  char to[kStreamNameLength];
  std::snprintf(to, sizeof to, "%s", from.c_str());
  if (!set_extension(to, ".tpx")) return;   // kept under its raw name
  if (copy_file(from, to)) remove_file(from);
}

// The size of a file, 0 when it is missing.
uint64_t size_of(const std::string& name) {
  int64_t size = 0;
  return qd::GetFileSize64(name.c_str(), &size) == 0 && size > 0 ? uint64_t(size) : 0;
}

enum class Naming { kGo, kStop };

// The name of module i and the overwrite question. kStop when the operator ended the
// conversion (Cancel, or a Cancel of the file dialog after "No").
Naming name_module(bool automatic, bool* overwrite_all, const std::string& proposed, char* chosen,
                   int i, std::string* name) {
  for (;;) {
    *name = automatic ? evt_tpx_name[size_t(i)] : module_name(chosen, i);
    if (*overwrite_all || !plat::fs::exists(name->c_str())) return Naming::kGo;
    const bool several = no_of_active_tpx > 1;
    const std::string text = std::string(several ? "File(s)  " : "File  ") + *name +
                             (several ? " exists - Overwrite all ?" : " exists - Overwrite ?");
    const int button =
        plat::ui::generic_message_popup("Warning", text, "Yes", "No", "Cancel", 1, 1, 3);
    if (button == 1) {
      if (several) *overwrite_all = true;
      return Naming::kGo;
    }
    if (button != 2) return Naming::kStop;
    if (select_name(proposed, chosen) <= 0) return Naming::kStop;
  }
}

void close_progress() {
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
}

}  // namespace

int convert_evt_raw_data() {
  evt_naming_skipped = false;
  int result = 0;
  const bool automatic = no_of_cycles > 1 || repeat != 0;
  bool overwrite_all = automatic;
  std::string proposed;
  char chosen[qd::kPathBuf] = {};
  if (!automatic) {
    proposed = proposed_name();
    if (select_name(proposed, chosen) <= 0) {
      if (raw_switch == 0) return 0;
      evt_naming_skipped = true;
    }
  }
  close_progress();
  for (int i = 0; i < 4; ++i) {
    if (mod_active[size_t(i)] == 0) continue;
    std::string name;
    if (!evt_naming_skipped) {
      if (name_module(automatic, &overwrite_all, proposed, chosen, i, &name) == Naming::kStop) {
        evt_naming_skipped = false;
        return result;
      }
      const int h = CreateProgressDlg(meas_panel, progress_text(automatic, i).c_str(), "", 1, 3,
                                      "__Cancel");
      prog_hndl = h > 0 ? h : 0;
    }
    std::vector<char> out(name.begin(), name.end());
    out.push_back('\0');
    result = convert_raw_data(i, out.data());
    close_progress();
    if (result != 0) {
      evt_naming_skipped = false;
      return result;
    }
    // Raw files go only when the output holds more than its header word.
    bool written = false;
    char set_name[qd::kPathBuf] = {};
    if (!evt_naming_skipped) {
      stored_evt_bytes[size_t(i)] = size_of(name);
      written = stored_evt_bytes[size_t(i)] > 4;
      if (!automatic && syst_params != nullptr) {
        parameter_value v{};
        std::snprintf(v.s, sizeof v.s, "%s", name.c_str());
        (void)set_parameter(syst_params, SP_SPE_FN, v);
      }
      std::snprintf(set_name, sizeof set_name, "%s", name.c_str());
      // Without a ".set" form of the name the setup stays where it is: the unchanged name is
      // the photon file's own.
      if (!set_extension(set_name, ".set")) set_name[0] = '\0';
    }
    const std::string& setup = fifo_set_name[size_t(i)];
    if (raw_switch == 0) {
      if (written && evt_stream_merged[0]) delete_raw_files(&mstream);
      if (written && evt_stream_merged[1]) delete_raw_files(&mstream1);
      if (set_name[0] != '\0' && copy_file(setup, set_name)) remove_file(setup);
    } else {
      keep_raw_as_tpx(mstream);
      keep_raw_as_tpx(mstream1);
      if (set_name[0] != '\0') (void)copy_file(setup, set_name);
    }
  }
  evt_naming_skipped = false;
  return result;
}

void evt_conversion_reset() {
  evt_naming_skipped = false;
  progress_size = 0;
  evt_stream_merged = {};
}

}  // namespace tpxm
