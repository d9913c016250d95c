// Deletion of the channel lists' spill files and the sweep of the data folder.
#include "app/measure/temp_list_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/measure/measure_state.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs.h"

namespace tpxm {

namespace {

namespace fs = plat::fs;

// Removes the temporary files behind the channel lists in two ways. First the names held in the
// channel records of active modules and of the conversion record are followed: the file is
// deleted, the name freed and the pointer nulled. Then, only at program exit, the data folder is
// searched for files whose names fit the spill pattern, which catches leftovers that no record
// points to. The sweep relies on the strict name parser, because whatever it accepts may be
// unlinked.
constexpr std::time_t kSpillFileMaxAge = 259200;  // 3 days
constexpr int kMarkerChannels = 4;

// Opens and closes the file (a check that it is there), then deletes it.
void remove_spill_file(const char* name, bool only_when_opened) {
  const int fd = fs::open_existing(name, O_RDONLY);
  // The descriptor only proves that the file exists. It is closed before the unlink, as some
  // platforms refuse to delete an open file.
  if (fd >= 0) (void)fs::ops().close(fd);
  if (fd >= 0 || !only_when_opened) (void)fs::ops().unlink(fs::os_path(name).c_str());
}

// The record owns the name as a malloc block. It is freed even when the unlink fails, and the null
// left behind makes a second call harmless.
void release_name(char** name, bool only_when_opened) {
  if (*name != nullptr) remove_spill_file(*name, only_when_opened);
  std::free(*name);
  *name = nullptr;
}

void delete_slot_files(fcs_module_state* s, bool tpx_slot) {
  if (s->chan == nullptr || s->calc_flags == 0) return;
  if (s->no_of_used_chan != 0 && s->used_chan != nullptr) {
    const int n = std::min(s->no_of_used_chan, max_fifo_rchan);
    for (int i = 0; i < n; ++i) {
      const int c = s->used_chan[i];
      if (c < 0 || c >= max_fifo_rchan) continue;
      chan_list_rec& r = s->chan[c];
      release_name(&r.diff_file, true);
      release_name(&r.adc_file, true);
    }
  }
  if (!tpx_slot) return;
  // The marker records sit directly after the routing channels, at max_fifo_rchan to
  // max_fifo_rchan + 3. They are not in used_chan, so all four are visited, and their files are
  // unlinked without the opening test having to succeed.
  for (int k = 0; k < kMarkerChannels; ++k) release_name(&s->chan[max_fifo_rchan + k].diff_file, false);
}

// Strips the leading digits from the view and reports whether there were any. Hexadecimal accepts
// lower case only, matching the %x that formats this instance's tag.
bool take_digits(std::string_view* s, bool hex) {
  size_t n = 0;
  while (n < s->size() && (hex ? (std::isdigit(static_cast<unsigned char>((*s)[n])) ||
                                  ((*s)[n] >= 'a' && (*s)[n] <= 'f'))
                               : std::isdigit(static_cast<unsigned char>((*s)[n])) != 0))
    ++n;
  s->remove_prefix(n);
  return n != 0;
}

// The tag of a spill-file name, or an empty view when the name is none.
std::string_view spill_tag(std::string_view name) {
  for (std::string_view kind : {std::string_view("$$diff_M"), std::string_view("$$adc_M")}) {
    if (!name.starts_with(kind)) continue;
    std::string_view rest = name.substr(kind.size());
    // For "$$diff_M0_C12_5f3a" the steps consume 0, "_C", 12 and "_", leaving 5f3a as the tag.
    // Anything after the tag, such as an extension, rejects the name.
    if (!take_digits(&rest, false) || !rest.starts_with("_C")) return {};
    rest.remove_prefix(2);
    if (!take_digits(&rest, false) || !rest.starts_with("_")) return {};
    rest.remove_prefix(1);
    const std::string_view tag = rest;
    if (!take_digits(&rest, true) || !rest.empty()) return {};
    return tag;
  }
  return {};
}

void sweep_data_folder() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return;
  std::vector<std::string> names;
  if (!fs::list_files(pdata_dir.empty() ? "." : pdata_dir.c_str(), &names)) return;
  char own[16];
  std::snprintf(own, sizeof own, "%x", static_cast<unsigned>(app_time));
  for (const std::string& name : names) {
    const std::string_view tag = spill_tag(name);
    if (tag.empty()) continue;
    const std::string path = pdata_dir + name;
    struct stat st{};
    if (fs::ops().stat(fs::os_path(path).c_str(), &st) != 0) continue;
    // The comparison is strict, so a file aged exactly 259200 seconds is not yet old.
    const bool old = now - st.st_mtime > kSpillFileMaxAge;
    if (old || (st.st_size == 0 && tag == own)) (void)fs::ops().unlink(fs::os_path(path).c_str());
  }
}

}  // namespace

void delete_temp_list_files(int exit_flag) {
  if (fifo_module != 0) {
    for (int m = 0; m < kModuleSlots; ++m) {
      if (mod_active[static_cast<size_t>(m)] == 0) continue;
      delete_slot_files(&FCSmod[static_cast<size_t>(m)], evt_module == 0);
      // The second TDC's record lies four places after the module's own, so slot 1 also covers
      // record 5.
      if (evt_module != 0) delete_slot_files(&FCSmod[static_cast<size_t>(m + 4)], false);
    }
  }
  // The conversion's spill files, of every record that may hold one.
  if (FCSconv.chan != nullptr)
    for (int c = 0; c < kConvChanRecords; ++c) {
      release_name(&FCSconv.chan[c].diff_file, true);
      release_name(&FCSconv.chan[c].adc_file, true);
    }
  if (exit_flag != 0) sweep_data_folder();
}

}  // namespace tpxm
