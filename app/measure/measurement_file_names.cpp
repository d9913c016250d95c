// Measurement file names derived from the base name.
#include "app/measure/measurement_file_names.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

std::string base_spec_fname;
std::array<std::string, kNameSlots> spec_fname;
std::string spec_filename;
std::array<std::string, kNameSlots> fifo_tpx_name;
std::array<std::string, kNameSlots> fifo_set_name;
std::array<std::string, kNameSlots> evt_tpx_name;
int32_t single_phot_file = 0;
unsigned char first_file_no = 0;
std::array<int32_t, kNameSlots> phot_file_no = {1, 1, 1, 1, 1, 1, 1, 1};

namespace {

constexpr int16_t kLibMemBank = 22;  // the library's MEM_BANK parameter
constexpr std::string_view kBothTdcs = "_1-16";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Where the name part of a path begins: after its last separator, or when there is none after
// its last colon (a drive), else at the start.
size_t name_start(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (is_separator(path[i - 1])) return i;
  const size_t colon = path.rfind(':');
  return colon == std::string_view::npos ? 0 : colon + 1;
}

// The path without the extension of its name part: what an extension is set on. A dot in a
// directory name is not an extension.
std::string stem_path(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && dot >= name_start(path)) path = path.substr(0, dot);
  return std::string(path);
}

// Drops the digits and underscores at the end of the stem's name part.
void strip_number(std::string* stem) {
  const size_t start = name_start(*stem);
  while (stem->size() > start) {
    const char c = stem->back();
    if (c != '_' && (c < '0' || c > '9')) break;
    stem->pop_back();
  }
}

int decimal_digits(uint64_t v) {
  int n = 1;
  while (v >= 10) v /= 10, ++n;
  return n;
}

std::string padded(int64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*" PRId64, width, v);
  return buf;
}

// The folder of the raw files of EVT modules: the data directory, or where the data file goes
// when there is none, never the current folder.
std::string raw_file_folder() {
  if (!pdata_dir.empty()) return pdata_dir;
  return base_spec_fname.substr(0, name_start(base_spec_fname));
}

// What every name of one call shares.
struct NameState {
  bool numbered = false;     // a three-digit file number is part of the photon names
  bool multi = false;        // more than one module in use
  bool cycled = false;       // more than one cycle
  int cycle_width = 1;       // digits of the cycle number
  uint32_t file_no = 0;
  std::optional<std::string> autosave;  // the first autosave name of this call
};

// The photon names of slot s of module slot i. `tdcs` names the TDCs of an EVT module in use,
// `half` the half of its channels that slot s holds; both are empty for TPX modules. The setup
// name is made only where a sequence of photon files begins (`first`): the setup stored beside
// a sequence carries the name of its first file, not of a later one.
void photon_names(const NameState& ns, int s, int i, const std::string& tdcs, bool first) {
  const bool evt = evt_module != 0;
  const std::string half = !evt ? "" : (s < 4 ? "_1-8" : "_9-16");
  const int64_t cycle =
      measure_in_progress != 0 ? int64_t{no_of_cycles} - int64_t{cycles} : int64_t{1};
  std::string x = evt ? stem_path(raw_file_folder() + "fifo_raw.tp1") : stem_path(base_spec_fname);
  const std::string e = stem_path(base_spec_fname);
  if (ns.numbered) strip_number(&x);

  const std::string m = ns.multi ? "_m" + std::to_string(i + 1) : "";
  const std::string c = ns.cycled ? "_c" + padded(cycle, ns.cycle_width) : "";
  const std::string f = ns.numbered ? "_" + padded(ns.file_no, 3) : "";

  const bool bare = ns.multi && !ns.numbered && !ns.cycled;  // the one form without `tdcs`
  if (first) fifo_set_name[s] = x + (bare ? "" : tdcs) + m + c + f + ".set";

  // The raw files of an EVT module carry the TDCs in use in most numbered forms and the half
  // in the others. With both TDCs running the TDC suffix is the same for both halves, so then
  // each raw file takes its half's suffix: two TDCs never write into one file.
  std::string raw;
  if (evt) {
    if (ns.numbered)
      raw = (!ns.multi && !ns.cycled) ? half : tdcs;
    else
      raw = bare ? "" : half;
    if (tdcs == kBothTdcs) raw = half;
  }
  fifo_tpx_name[s] = x + raw + m + c + f + (ns.numbered || !evt ? ".tpx" : ".tp1");

  if (evt) evt_tpx_name[s] = e + (ns.numbered ? "" : m + c) + ".tpx";
}

void autosave_name(NameState& ns, int s) {
  if (!ns.autosave) {
    std::string name = stem_path(base_spec_fname);
    if (no_of_cycles != 1) {
      const int64_t offs = (fifo_mode != 0 && fifo_image_mode == 0) ? 1 : 0;
      const int asave = read_parameter(syst_params, SP_ASAVE).i & 15;
      // one data file for the run: its name alternates between two with the file number
      const int64_t k = (asave == 2 && user_break < 2)
                            ? int64_t{no_of_cycles} - 1 + ((ns.file_no + offs) & 1)
                            : ns.file_no + offs;
      name += "_c" + padded(k, ns.cycle_width);
    }
    ns.autosave = name + ".wfx";
  }
  spec_fname[s] = *ns.autosave;
  if (act_mod >= 0 && act_mod == s) spec_filename = spec_fname[s];
}

// The suffix of the TDCs an EVT module uses: "_1-8", "_9-16" or both; empty for TPX modules.
std::string tdc_suffix(int i) {
  if (evt_module == 0) return "";
  float bank = 0.0f;
  (void)TPX_get_parameter(static_cast<int16_t>(i), kLibMemBank, &bank);
  const auto code = static_cast<int32_t>(bank);
  if (code == 2) return "_1-8";
  if (code == 4) return "_9-16";
  return std::string(kBothTdcs);
}

}  // namespace

void prepare_spec_filename(int16_t module, uint32_t file_no) {
  single_phot_file = (fifo_mode != 0 && disk_space_limited != 0 && fifo_files == 1) ? 1 : 0;
  NameState ns;
  ns.numbered = single_phot_file == 0;
  ns.multi = no_of_active_tpx > 1;
  ns.cycled = no_of_cycles > 1;
  ns.cycle_width = decimal_digits(std::max<uint64_t>(file_no, no_of_cycles));
  ns.file_no = file_no;

  const int first = module < 0 ? 0 : module % 4;
  const int last = module < 0 ? kModuleSlots - 1 : first;
  for (int i = first; i <= last; ++i) {
    if (mod_active[i] == 0) continue;
    const std::string tdcs = tdc_suffix(i);
    // A call for the second half of an EVT module (4..7) names that half's next file.
    int s = module >= kModuleSlots && evt_module != 0 ? module : i;
    for (;;) {
      if (fifo_mode != 0) photon_names(ns, s, i, tdcs, module < 0);
      if (!(fifo_mode != 0 && measure_in_progress != 0)) autosave_name(ns, s);
      if (evt_module == 0 || s >= 4 || module >= 0 || fifo_mode == 0) break;
      s = i + 4;  // the second half of the EVT module's channels
    }
  }
}

void measurement_file_names_reset() {
  base_spec_fname.clear();
  spec_filename.clear();
  for (auto* names : {&spec_fname, &fifo_tpx_name, &fifo_set_name, &evt_tpx_name})
    for (auto& n : *names) n.clear();
  single_phot_file = 0;
  first_file_no = 0;
  phot_file_no.fill(1);
}

}  // namespace tpxm
