// Module type texts, library error reports and the graph windows' 3D display mode.
#include "app/measure/module_type_text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/display/graph_windows.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/shell/error_report.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm {

// Builds each module slot's panel name, reports library errors and switches the graphs' 3D mode.
// For a name, get_module_type_txt looks up the slot's type with module_model_name, lets evt_suffix
// ask the library for EVT versions, and stores the result in module_type_txt. An entry is a
// snapshot: it has to be rebuilt after mod_info or no_of_active_tpx changes. The error report and
// the 3D mode share no state with this table.
std::array<std::array<char, kModuleTypeTextLength>, kModuleSlots> module_type_txt{};

namespace {

// The texts are views of string literals, so the view module_model_name returns stays valid for
// the whole run.
struct ModelName {
  int16_t type;
  std::string_view text;
};
// A text cannot be computed from its code: 113 reads "TPX-112-EM", and 121 and 136 have the prefix
// "EVT".
inline constexpr std::array<ModelName, 13> kModelNames{{{164, "TPX-164"},
                                                         {166, "TPX-166"},
                                                         {172, "TPX-172"},
                                                         {174, "TPX-174"},
                                                         {112, "TPX-112"},
                                                         {113, "TPX-112-EM"},
                                                         {114, "TPX-114"},
                                                         {116, "TPX-116"},
                                                         {118, "TPX-118"},
                                                         {184, "TPX-184"},
                                                         {194, "TPX-194"},
                                                         {121, "EVT-121"},
                                                         {136, "EVT-136"}}};

// The length goes to the library as an int16_t, so it must not exceed 32767.
constexpr size_t kErrorTextLength = 1000;

// The versions are unsigned 16-bit numbers.
unsigned as_version(int16_t v) { return static_cast<uint16_t>(v); }

std::string evt_suffix(int16_t type, int16_t mod_no) {
  std::string out;
  char part[16];
  int16_t version = 0;
  int16_t add_on = 0;
  if (type == kEvt121) {
    if (TPX_get_hard_version(mod_no, &version, nullptr) == 0 && as_version(version) > 0) {
      std::snprintf(part, sizeof part, " v.%u", as_version(version));
      out += part;
    }
  } else if (type == kEvt136) {
    if (TPX_get_hard_version(mod_no, &version, &add_on) == 0) {
      if (as_version(add_on) > 0) {
        out += '-';
        // The low four bits pick the letter, so 3 gives "-C" and 17 gives "-A" again.
        out += static_cast<char>(64 + (as_version(add_on) & 15));  // 1 is "A"
      }
      if (as_version(version) > 0) {
        std::snprintf(part, sizeof part, " v.%u", as_version(version));
        out += part;
      }
    }
  }
  return out;
}

}  // namespace

std::string_view module_model_name(int16_t type) {
  const auto* name = std::find_if(kModelNames.begin(), kModelNames.end(),
                                  [type](const ModelName& m) { return m.type == type; });
  return name != kModelNames.end() ? name->text : std::string_view();
}

void get_module_type_txt(int mod_no) {
  if (mod_no < 0 || mod_no >= kModuleSlots) return;
  std::string text;
  if (no_of_active_tpx > 1) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "M%d  ", mod_no + 1);
    text = prefix;
  }
  const int16_t type = mod_info[mod_no].module_type;
  const std::string_view name = module_model_name(type);
  if (!name.empty()) {
    text += name;
    text += evt_suffix(type, static_cast<int16_t>(mod_no));
  }
  auto& entry = module_type_txt[mod_no];
  // "M1  EVT-136-A v.65535" has 21 characters; 19 fit, which leaves "M1  EVT-136-A v.655".
  const size_t n = std::min(text.size(), entry.size() - 1);  // cut: an entry keeps its NUL
  std::copy_n(text.begin(), n, entry.begin());
  // Clearing the rest removes the tail of a longer name stored earlier.
  std::fill(entry.begin() + static_cast<std::ptrdiff_t>(n), entry.end(), '\0');
}

uint16_t manage_tpx_error(int16_t err) {
  // Zeroed first, so the report gets an empty text, not stack contents, if the library writes
  // nothing.
  char text[kErrorTextLength] = {};
  (void)TPX_get_error_string(err, text, static_cast<int16_t>(kErrorTextLength));
  text[kErrorTextLength - 1] = '\0';
  return static_cast<uint16_t>(error_str(text, 'E'));
}

void set_graphs_3d_mode(int mode) {
  auto store = [mode](graph_window& w) {
    if (w.style3d != nullptr) w.style3d->mode3d = mode;
  };
  store(grdata[kMainGraph]);
  for (int i = kFirstGraphWindow; i <= kLastGraphWindow; ++i) store(grdata[i]);
}

void module_type_text_reset() {
  for (auto& entry : module_type_txt) entry.fill('\0');
}

}  // namespace tpxm
