// Detector bit files and the EVT start offset.
#include "tpxlib/detector_info.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

std::vector<int16_t> bit_list;
std::vector<std::string> fname_list;
int16_t NoOfBitFiles = 0;

namespace {

// One above the highest type a name can carry, so one comparison with it tells a usable type from
// none, and each listed type fits an int16_t.
constexpr int kNoType = 10000;
bool g_list_built = false;

// Compares the last four characters in lower case, so "A#121.BIT" counts as well as "A#121.bit"; a
// name shorter than the extension is refused before substr could throw.
bool ends_with_bit(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bit";
}

// The number after the first '#', or kNoType when there is none below 10000.
int type_in_name(const std::string& name) {
  const size_t hash = name.find('#');
  if (hash == std::string::npos) return kNoType;
  int n = 0;
  size_t i = hash + 1;
  for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) != 0; ++i) {
    n = n * 10 + (name[i] - '0');
    // Leaving the loop here also keeps n from overflowing on a long run of digits.
    if (n >= kNoType) return kNoType;
  }
  // An index that has not moved means no digit followed the '#'. For "X#136b.bit" the digits end
  // at 'b' and the type is 136.
  return i == hash + 1 ? kNoType : n;
}

// The parameter file's folder as an absolute path, so that a later change of the current
// directory cannot move it; empty before TPX_init.
std::string g_folder;

// Keeps the trailing slash, since callers append the bare file name. If realpath fails, ini_dir
// serves as it is.
std::string folder_of_ini() {
  if (ini_path.empty()) return {};
  std::unique_ptr<char, void (*)(void*)> real(realpath(ini_path.c_str(), nullptr), std::free);
  if (real == nullptr) return ini_dir;
  const std::string full = real.get();
  return full.substr(0, full.find_last_of('/') + 1);
}

}  // namespace

void scan_detector_files() {
  bit_list.clear();
  fname_list.clear();
  NoOfBitFiles = 0;
  // Set before the folder is looked at, so a missing or empty folder counts as a built, empty list
  // and is not searched again until free_detector_list.
  g_list_built = true;
  g_folder = folder_of_ini();
  const std::string dir = g_folder;
  if (dir.empty()) return;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d.get())) {
    const std::string name = e->d_name;
    // The length limit leaves room for the terminating zero when get_detector_info copies the name
    // into a buffer of kBitFileNameBytes.
    if (name.empty() || name[0] == '.' || !ends_with_bit(name) || name.size() >= kBitFileNameBytes) continue;
    struct stat st{};
    // plain files only: no folders, and no link that leads out of the folder
    if (lstat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (type_in_name(name) < kNoType) names.push_back(name);
  }
  // readdir gives no fixed order; sorting makes the entry numbers, and which files fall beyond
  // kMaxBitFiles, the same on every scan of the same folder.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (bit_list.size() >= kMaxBitFiles) break;
    bit_list.push_back(static_cast<int16_t>(type_in_name(name)));
    fname_list.push_back(name);
  }
  NoOfBitFiles = static_cast<int16_t>(bit_list.size());
}

bool detector_list_exists() { return g_list_built; }

void free_detector_list() {
  bit_list.clear();
  fname_list.clear();
  NoOfBitFiles = 0;
  g_list_built = false;
}

// With types 121, 136 and 201 listed, 0 gives 136 (family 1, highest variant), 136 gives 201, and
// 201 gives -1. If two files carry the same type, the strict comparisons keep the first in name
// order.
int16_t get_detector_info(int16_t previous_type, int16_t* det_type, char* fname) {
  if (lib_initialised == 0) return kErrNotInitialised;
  if (previous_type < 0 || previous_type > 9999) return tpx_error = kErrArg1;
  tpx_error = kOk;
  if (!g_list_built) scan_detector_files();
  const int t = previous_type == 0 ? 1 : previous_type;
  int found = -1;
  if (t < 100) {
    // A search upwards ends at family 98; family 99 is found only when asked for by its own
    // number.
    const int last = t == 99 ? 99 : 98;
    for (int family = t; family <= last && found < 0; ++family)
      for (int i = 0; i < NoOfBitFiles; ++i)
        if (bit_list[i] / 100 == family && (found < 0 || bit_list[i] > bit_list[found])) found = i;
  } else {
    for (int i = 0; i < NoOfBitFiles; ++i)
      if (bit_list[i] > t && bit_list[i] < 9899 && (found < 0 || bit_list[i] < bit_list[found])) found = i;
  }
  if (found < 0) {
    // fname is left untouched here, so a caller has to look at det_type before using it.
    if (det_type != nullptr) *det_type = -1;
    return kOk;
  }
  if (det_type != nullptr) *det_type = bit_list[found];
  if (fname != nullptr) std::snprintf(fname, kBitFileNameBytes, "%s", fname_list[found].c_str());
  return kOk;
}

// Searches the list as it stands and does not build it. The first file of a type in name order
// wins, and path is unchanged on false.
bool detector_file_path(int16_t det_type, std::string* path) {
  for (int i = 0; i < NoOfBitFiles; ++i) {
    if (bit_list[i] != det_type) continue;
    *path = detector_file_at(static_cast<size_t>(i));
    return true;
  }
  return false;
}

std::string detector_file_at(size_t i) { return i < fname_list.size() ? g_folder + fname_list[i] : std::string(); }

int16_t get_start_offset(int16_t mod_no, int16_t bank, uint32_t* ticks) {
  if (mod_no < 0 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  if (tpx_mod[mod_no].in_use != 1 || tpx_priv[mod_no] == nullptr) return tpx_error = kErrNotActive;
  const int16_t type = tpx_mod[mod_no].module_type;
  if (type != 121 && type != 136) return tpx_error = kErrNotAvailable;
  if (bank < 0 || bank > 1) return tpx_error = kErrArg2;
  TPXPriv& p = *tpx_priv[mod_no];
  // Without hardware there is no latch to wait for, so the offset is 0 and valid at once.
  if (tpx_hardware != 0) {
    p.start_offset_valid[bank] = 1;
    p.start_offset[bank] = 0;
  } else if (p.start_offset_valid[bank] == 0 && (read_evt_reg(mod_no, bank, true, 1) & 0x200) != 0) {
    p.start_offset_valid[bank] = 1;
    // The value is read only after the latched flag was seen, and is then kept: later calls answer
    // from start_offset without touching the register while the valid flag stands.
    p.start_offset[bank] = read_evt_reg(mod_no, bank, true, 8) & 0x1FFFF;
  }
  if (p.start_offset_valid[bank] == 0) return kErrNotReady;
  if (ticks != nullptr) *ticks = p.start_offset[bank];
  return kOk;
}

}  // namespace tpx
