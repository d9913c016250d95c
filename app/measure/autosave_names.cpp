// Autosave file names and the overwrite questions before a measurement.
#include "app/measure/autosave_names.h"

#include <cstdio>

#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {
namespace {

// Builds the names of the files a run will write and guards files already on disk under those
// names. protect_run_files only tests them against the predefined setups, while
// confirm_file_overwrite also asks the operator and returns 1 to go on or 0 to stop. Both take
// their data files from autosave_data_files, which numbers them through cycle_file_name, so the
// checks hold only while that numbering matches what the run writes. The names come from the
// global measurement settings, so these must be set before the calls.
constexpr int kSlots = 4;

bool photon_files_written() { return fifo_mode != 0 && fifo_autosave != 0; }

// The photon file that the overwrite question names for a module slot.
const std::string& photon_file(int m) {
  return evt_module != 0 ? evt_tpx_name[m] : fifo_tpx_name[m];
}

bool file_exists(const std::string& name) {
  return !name.empty() && plat::fs::exists(name.c_str());
}

bool protected_file(const std::string& name) {
  // The override is tested first, so a non-zero overwrite_default_set skips the setup test and its
  // warning. Callers test file_exists before this, which keeps the warning away from names that
  // are not on disk.
  return overwrite_default_set == 0 && test_if_predefined_setup(name.c_str()) != 0;
}

enum class Answer { kOverwrite, kOverwriteAll, kCancel };

// "Overwrite" has the focus and answers Enter; Escape is always "Cancel", never the answer
// that destroys data.
Answer ask_overwrite(const std::string& name, bool several) {
  const std::string text = "File  " + name + " exists";
  if (several) {
    const int b = plat::ui::generic_message_popup("Warning", text, "Overwrite", "Overwrite All",
                                                  "Cancel", 1, 1, 3);
    return b == 1 ? Answer::kOverwrite : b == 2 ? Answer::kOverwriteAll : Answer::kCancel;
  }
  const int b =
      plat::ui::generic_message_popup("Warning", text, "Overwrite", "Cancel", "", 1, 1, 2);
  return b == 1 ? Answer::kOverwrite : Answer::kCancel;
}

}  // namespace

int cycle_digits(uint32_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

std::string cycle_file_name(const std::string& name, uint32_t number, int digits) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  char tail[32];
  std::snprintf(tail, sizeof tail, "%0*u.wfx", digits, number);
  // The digits just before the dot give way to the new ones: "run01.wfx" with number 7 and digits
  // 2 has its dot at 5, keeps 3 characters and becomes "run07.wfx". A stem shorter than digits is
  // dropped whole.
  const size_t keep = dot >= static_cast<size_t>(digits) ? dot - digits : 0;
  return name.substr(0, keep) + tail;
}

std::vector<std::string> autosave_data_files() {
  std::vector<std::string> names;
  if (autosave == 0 || spec_filename.rfind('.') == std::string::npos) return names;
  const int digits = cycle_digits(no_of_cycles);
  const bool numbered = no_of_cycles > 1;
  // Flow modes number the cycles from 0, other modes from 1: ten cycles give 00 to 09 with
  // flow_mode set and 01 to 10 without.
  const uint32_t flow = flow_mode != 0 ? 1 : 0;
  if (autosave > 1) {
    if (fifo_mode != 0 || !numbered)
      names.push_back(spec_filename);
    else
      names.push_back(cycle_file_name(spec_filename, no_of_cycles - flow, digits));
    return names;
  }
  if (!numbered) {
    names.push_back(spec_filename);
    return names;
  }
  for (uint32_t k = 0; k < no_of_cycles; ++k)
    names.push_back(cycle_file_name(spec_filename, k + 1 - flow, digits));
  return names;
}

int protect_run_files() {
  if (photon_files_written()) {
    for (int m = 0; m < kSlots; ++m) {
      if (mod_active[m] == 0) continue;
      // Both photon names are tested whatever the module type, unlike the question below, which
      // names just the one photon_file picks.
      for (const std::string* name : {&fifo_tpx_name[m], &evt_tpx_name[m], &fifo_set_name[m]})
        if (file_exists(*name) && protected_file(*name)) return 0;
    }
  }
  for (const std::string& name : autosave_data_files())
    if (file_exists(name) && protected_file(name)) return 0;
  return 1;
}

int confirm_file_overwrite() {
  // Counts the files the run will write, not those that exist, so "Overwrite All" can be offered
  // even when a single one is on disk.
  uint32_t files = photon_files_written() ? static_cast<uint32_t>(no_of_active_tpx) : 0;
  if (autosave != 0) files += autosave > 1 ? 1 : no_of_cycles;
  const bool several = files > 1;

  if (photon_files_written()) {
    for (int m = 0; m < kSlots; ++m) {
      if (mod_active[m] == 0 || !file_exists(photon_file(m))) continue;
      if (protected_file(photon_file(m))) return 0;
      const Answer a = ask_overwrite(photon_file(m), several);
      if (a == Answer::kCancel) return 0;
      if (a == Answer::kOverwriteAll || !several) return 1;
    }
    // A run with photon files ends here, so its data files raise no question.
    return 1;
  }
  if (autosave == 0) return 1;
  const std::vector<std::string> names = autosave_data_files();
  if (names.empty()) return 0;  // no dot in the data-file name
  const bool several_cycles = autosave == 1 && no_of_cycles > 1;
  for (const std::string& name : names) {
    if (!file_exists(name)) continue;
    // Every data file gets the protection test, so no cycle can overwrite a predefined setup.
    if (protected_file(name)) return 0;
    const Answer a = ask_overwrite(name, several_cycles);
    if (a == Answer::kCancel) return 0;
    if (a == Answer::kOverwriteAll || !several_cycles) return 1;
  }
  return 1;
}

}  // namespace tpxm
