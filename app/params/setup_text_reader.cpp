// The SETUP text reader.
#include "app/params/setup_text_reader.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/state_machine.h"
#include "app/params/c_locale_scope.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/setter_cases_scan.h"
#include "app/params/setup_binary_reader.h"
#include "app/params/setup_records.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "platform/ui/ui.h"

namespace tpxm {

std::array<file_module_entry, kModuleSlots> file_module_map{};
int file_module_map_count = 0;
graph_par grpar_kept{};

int32_t load_options() { return AppAttr.setup_keep_options & 0x1F; }

namespace {

namespace ui = plat::ui;

constexpr size_t kMaxValueText = 255;  // S parameters hold 255 characters

// The ids of a keyword table by keyword, in rising order: a setup text has hundreds of lines
// and a table hundreds of keywords. Made at program start, so that no read makes them.
using KeywordIds = std::unordered_map<std::string_view, std::vector<int16_t>>;

template <size_t N>
KeywordIds ids_of(const std::array<const char*, N>& keywords) {
  KeywordIds m;
  for (size_t i = 0; i < N; ++i) m[keywords[i]].push_back(static_cast<int16_t>(i));
  return m;
}

const KeywordIds kProgIds = ids_of(progparm_strings);
const KeywordIds kSystIds = ids_of(systparm_strings);
const KeywordIds kDispIds = ids_of(dispparm_strings);
const KeywordIds kModIds = ids_of(modparm_strings);

// The last id below `count` whose keyword is `key`, -1 when there is none.
int16_t keyword_id(const KeywordIds& ids, int16_t count, std::string_view key) {
  const auto it = ids.find(key);
  int16_t id = -1;
  if (it != ids.end())
    for (const int16_t i : it->second)
      if (i < count) id = i;
  return id;
}

// ---- Lines of the text part ----

std::vector<std::string_view> text_lines(const char* text, size_t size) {
  std::vector<std::string_view> out;
  if (text == nullptr) return out;
  size_t pos = 0;
  while (pos < size) {
    const size_t len = strnlen(text + pos, size - pos);
    const std::string_view line(text + pos, len);
    if (line.empty() || line == "BIN_PARA_BEGIN:") break;
    out.push_back(line);
    if (len >= size - pos) break;
    pos += len + 1;
  }
  return out;
}

// The lines between BEGIN and END (or the end of the text); false without the BEGIN line.
bool find_section(const std::vector<std::string_view>& lines, std::string_view begin,
                  std::string_view end, std::vector<std::string_view>* section) {
  const auto b = std::find(lines.begin(), lines.end(), begin);
  if (b == lines.end()) return false;
  const auto e = std::find(b + 1, lines.end(), end);
  section->assign(b + 1, e);
  return true;
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

int32_t limit(int64_t v, int64_t lo, int64_t hi) {
  if (hi < lo) hi = lo;
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

// A decimal integer: optional sign and at least one digit, nothing else.
bool decimal_integer(std::string_view t, int64_t* out) {
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > (int64_t{1} << 40)) return false;  // far outside every type's range
  }
  *out = neg ? -v : v;
  return true;
}

// A decimal real: sign, digits with an optional fraction, an optional exponent; finite.
bool decimal_real(std::string_view t, double* out) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t e = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++e;
    if (e == 0) return false;
  }
  if (i != t.size()) return false;
  const std::string s(t);
  CLocaleScope c_locale;
  const double v = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool in(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// ---- Old files ----

int dos_color(int v) { return (v >= 1 && v <= 15) ? ui::dos_color_to_rgb(v) : v; }

bool old_scan_type(int16_t t) { return family_of(t).fam_17x; }

int32_t converted_mode(int32_t v) {
  const bool fcs_or_setup = load_data_file == 0 || fcs_data_file != 0;
  switch (v) {
    case 9:
      return module_type == kTpx112Em ? 14 : v;
    case 10:
      if (scan_module == 0 && old_scan_type(file_mod_type))
        return module_type == kTpx112Em ? 14 : 9;
      if (fcs_or_setup && (scan_module != 0 || module_type == kTpx112Em) && evt_module == 0)
        return 11;
      return v;
    case 11:
      if (fcs_or_setup && scan_module == 0 && module_type != kTpx112Em) return 10;
      if (load_data_file != 0 && fcs_data_file == 0 && scan_module != 0 &&
          old_scan_type(file_mod_type) && file_mod_type != module_type)
        return 10;
      return v;
    case 13:
      if (fifo_image_module != 0) return v;
      if (scan_module != 0 || module_type == kTpx112Em) return module_type == kTpx112Em ? 14 : 9;
      return 10;
    case 14: return module_116 == 0 ? 9 : v;
    default: return v;
  }
}

// ---- SYS_PARA ----

enum class SetKind { kProgram, kSystem, kDisplay, kModule };

struct SysCall {
  bool apply_prog_disp = true;
  bool tac_r_read = false;
  float tac_r = 0.0f;
  int32_t common_kept = 0;
};

parameter_set* module_target(int n, int16_t* target) {
  for (int i = 0; i < file_module_map_count; ++i) {
    if (file_module_map[static_cast<size_t>(i)].file_module == n) {
      *target = file_module_map[static_cast<size_t>(i)].target;
      return file_module_map[static_cast<size_t>(i)].set;
    }
  }
  // the next active module in ascending order that no file module has yet
  for (int m = 0; m < kModuleSlots; ++m) {
    if (mod_active[static_cast<size_t>(m)] == 0 || mod_par[static_cast<size_t>(m)] == nullptr)
      continue;
    bool taken = false;
    for (int i = 0; i < file_module_map_count; ++i)
      taken = taken || file_module_map[static_cast<size_t>(i)].target == m;
    if (taken) continue;
    if (file_module_map_count >= kModuleSlots) return nullptr;
    file_module_map[static_cast<size_t>(file_module_map_count++)] = {
        static_cast<int16_t>(n), static_cast<int16_t>(m), mod_par[static_cast<size_t>(m)]};
    *target = static_cast<int16_t>(m);
    return mod_par[static_cast<size_t>(m)];
  }
  return nullptr;
}

bool has_list(const parameter_set* set, int16_t id) {
  return set->records[id] != nullptr && set->records[id]->list != nullptr;
}

void apply_system(SysCall& call, int16_t id, char letter, const parameter_value& read) {
  const char type = parameter_type(syst_params, id);
  if (letter == 'X') {
    const int32_t n = read.i;
    if (has_list(syst_params, id)) {
      (void)set_parameter_index(syst_params, id, n);
      parameter_value v = read_parameter(syst_params, id);
      // the file's own resolution when it names one; else the entry just selected
      if (id == SP_ADC_RE && file_adc_res >= 1 && file_adc_res <= 4096) v.i = file_adc_res;
      (void)set_system_parameter(id, v);
    } else {
      const double nn = id == SP_TAC_G ? static_cast<double>(n) + 1.0 : n;
      (void)set_system_parameter(id, sp_value_of_type(type, nn));
    }
    return;
  }
  parameter_value v = read;
  switch (id) {
    case SP_MODE: v.i = converted_mode(v.i); break;
    case SP_TAC_R:
      if (evt_module != 0) {
        call.tac_r_read = true;
        call.tac_r = v.f;
      }
      break;
    case SP_ADC_RE:
      // a negative count goes to the setter as it stands, which refuses it
      if (v.i < 0) break;
      if (file_adc_res >= 1 && file_adc_res <= 4096) v.i = file_adc_res;
      if (new_adc_module == 0 && evt_module == 0 && v.i < 64) v.i = 64;
      if (evt_module != 0) {
        (void)set_system_parameter(id, v);
        parameter_value t{};
        t.f = call.tac_r_read ? call.tac_r : 0.0f;
        (void)set_system_parameter(SP_TAC_R, t);
        return;
      }
      break;
    case SP_FIF_TYP:
      if (family_of(module_type).fam_16x && fifo_mode != 0 && !family_of(file_mod_type).fam_16x &&
          file_adc_res > 0)
        v.i = file_adc_res == 4096 ? 1 : 0;
      break;
    default: break;
  }
  (void)set_system_parameter(id, v);
}

void apply_module(int16_t target, parameter_set* set, int16_t id, char letter,
                  const parameter_value& read) {
  if (letter == 'X') {
    if (has_list(set, id))
      (void)set_parameter_index(set, id, read.i);
    else
      (void)set_parameter(set, id, sp_value_of_type(parameter_type(set, id), read.i));
    return;
  }
  (void)set_module_parameter(target, id, read);
}

void apply_prog_disp(SysCall& call, SetKind kind, parameter_set* set, int16_t id, char letter,
                     const parameter_value& read) {
  if (letter == 'X') {
    if (has_list(set, id))
      (void)set_parameter_index(set, id, read.i);
    else
      (void)set_parameter(set, id, sp_value_of_type(parameter_type(set, id), read.i));
    return;
  }
  parameter_value v = read;
  if (kind == SetKind::kProgram && id == PR_PDEV) {
    if (file_soft_revision <= 770) v.i = common_settings;
    if (no_of_active_tpx == 1)
      v.i = 2;
    else if (v.i == 2)
      v.i = common_settings;
  }
  if (kind == SetKind::kDisplay &&
      (id == DI_GCOL_F || id == DI_GCOL_B || id == DI_BOD_C || id == DI_3DCOL))
    v.i = dos_color(v.i);
  (void)set_parameter(set, id, v);
  if (kind == SetKind::kProgram && id == PR_PDEV) {
    common_settings = read_parameter(set, id).i;
    call.common_kept = common_settings;
  }
}

void bad_line(std::string_view line) { (void)error("IO_ERR_USCMD", std::string(line)); }

void sys_para_line(SysCall& call, std::string_view line) {
  if (line.empty() || line[0] != '#') return bad_line(line);
  const std::string head = upper(line.substr(0, 4));
  SetKind kind = SetKind::kSystem;
  parameter_set* set = nullptr;
  const char* const* keywords = nullptr;
  const KeywordIds* ids = nullptr;
  int16_t target = -1;
  if (head.find("#PR") != std::string::npos) {
    kind = SetKind::kProgram;
    set = prog_params;
    keywords = progparm_strings.data();
    ids = &kProgIds;
  } else if (head.find("#SP") != std::string::npos) {
    kind = SetKind::kSystem;
    set = syst_params;
    keywords = systparm_strings.data();
    ids = &kSystIds;
  } else if (head.find("#DI") != std::string::npos) {
    kind = SetKind::kDisplay;
    set = disp_params;
    keywords = dispparm_strings.data();
    ids = &kDispIds;
  } else if (head.size() == 4 && head.compare(0, 3, "#MP") == 0 && head[3] >= '0' &&
             head[3] <= '3') {
    kind = SetKind::kModule;
    keywords = modparm_strings.data();
    ids = &kModIds;
    common_settings = 0;
    set = module_target(head[3] - '0', &target);
    if (set == nullptr) return;  // no active module left for this file module
  } else {
    return bad_line(line);
  }
  if (set == nullptr) return;

  const size_t open = line.find('[');
  if (open == std::string_view::npos) return bad_line(line);
  const size_t comma = line.find(',', open + 1);
  if (comma == std::string_view::npos) return bad_line(line);
  const std::string key = upper(line.substr(open + 1, comma - open - 1));
  const int16_t id = keyword_id(*ids, set->count, key);
  if (id < 0) {
    (void)error("UNKNOWN_PAR", key);
    return;
  }
  if (comma + 1 >= line.size()) return bad_line(line);
  const char letter = upper(line[comma + 1]);
  const char type = parameter_type(set, id);
  if (letter != 'X' && letter != type) {
    (void)error("WRONG_TYPE", keywords[id], letter, 0);
    return;
  }
  if (comma + 2 >= line.size() || line[comma + 2] != ',') return bad_line(line);
  std::string_view text = line.substr(comma + 3);
  text = text.substr(0, std::min(text.find(']'), text.size()));
  if (text.size() > kMaxValueText) text = text.substr(0, kMaxValueText);

  parameter_value v;
  std::memset(&v, 0, sizeof v);
  if (parse_setup_value(letter, text, &v) != 0) return bad_line(line);

  switch (kind) {
    case SetKind::kSystem: apply_system(call, id, letter, v); break;
    case SetKind::kModule: apply_module(target, set, id, letter, v); break;
    default:
      if (call.apply_prog_disp) apply_prog_disp(call, kind, set, id, letter, v);
      break;
  }
}

void set_sp_number(int16_t id, double v) {
  (void)set_system_parameter(id, sp_value_of_type(parameter_type(syst_params, id), v));
}

void sys_para(const std::vector<std::string_view>& lines, bool full) {
  std::vector<std::string_view> section;
  if (!find_section(lines, "SYS_PARA_BEGIN:", "SYS_PARA_END:", &section)) return;
  if (syst_params == nullptr) return;
  file_module_map_count = 0;
  dig_flags_mask = 3;
  if (zoom_on != 0) set_sp_number(SP_ADC_ZOOM, read_parameter(syst_params, SP_ADC_ZOOM).i & 0xF);
  SysCall call;
  call.apply_prog_disp = full;
  call.common_kept = common_settings;
  for (const std::string_view line : section) sys_para_line(call, line);

  if (file_soft_revision < 500 && scan_module != 0) {
    set_sp_number(SP_SCAN_X, sp_number(SP_NCX));
    set_sp_number(SP_SCAN_Y, sp_number(SP_NCY));
    set_sp_number(SP_SCAN_RX, 1);
    set_sp_number(SP_SCAN_RY, 1);
  }
  set_sp_number(SP_FLB_X, flbx_orig);
  set_sp_number(SP_FLB_Y, flby_orig);
  common_settings = call.common_kept;
  if (prog_params != nullptr) {
    parameter_value z{};
    (void)set_parameter(prog_params, PR_SAVE_T, z);
  }
  grpar_not_set = 1;
}

// ---- TRACE_PARA ----

struct Value {
  int32_t v = 0;
  char end = '\0';  // ',' or ']', '\0' at the line's end
};

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  Value next() {
    Value out;
    if (pos_ >= s_.size()) return out;
    const size_t stop = s_.find_first_of(",]", pos_);
    const std::string_view t = s_.substr(pos_, stop == std::string_view::npos ? s_.npos : stop - pos_);
    out.v = lenient(t);
    if (stop == std::string_view::npos) {
      pos_ = s_.size();
    } else {
      out.end = s_[stop];
      pos_ = stop + 1;
    }
    return out;
  }

 private:
  // Leading blanks, a sign and digits; anything else ends the number. Held within 32 bits.
  static int32_t lenient(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    int64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
      v = std::min<int64_t>(v * 10 + (t[i] - '0'), int64_t{1} << 32);
    return limit(neg ? -v : v, INT32_MIN, INT32_MAX);
  }
  std::string_view s_;
  size_t pos_ = 0;
};

// The number after the second '#' up to a blank (at most 4 characters), or -1.
int numbered(std::string_view line) {
  const size_t hash = line.find('#', 1);
  if (hash == std::string_view::npos) return -1;
  std::string_view t = line.substr(hash + 1, 4);
  t = t.substr(0, std::min(t.find(' '), t.size()));
  int64_t n = 0;
  if (t.empty() || t[0] == '+' || t[0] == '-' || !decimal_integer(t, &n)) return -1;
  return static_cast<int>(n);
}

int16_t first_active_module() {
  for (int m = 0; m < kModuleSlots; ++m)
    if (mod_active[static_cast<size_t>(m)] == 1) return static_cast<int16_t>(m);
  return act_mod;
}

// A module number of the file: within 0..3, an inactive one replaced by the first active one;
// act_mod with one module.
int32_t file_module(int32_t v) {
  if (no_of_active_tpx <= 1) return act_mod;
  const int32_t m = limit(v, 0, 3);
  return mod_active[static_cast<size_t>(m)] != 0 ? m : first_active_module();
}

bool measurement_buffer_allocated() {
  return std::any_of(tpx_buf.begin(), tpx_buf.end(), [](const auto& b) { return !b.empty(); });
}

void trace_para_line(std::string_view line, const int32_t win_n[5], bool keep_colors) {
  const int i = numbered(line);
  if (i < 0 || i > 7) return;
  const size_t open = line.find('[');
  if (open == std::string_view::npos) return;
  trace_2d& t = traces[static_cast<size_t>(i)];
  trace_2d& f = traces[static_cast<size_t>(2 * kTracesPerKind + i)];
  Cursor c(line.substr(open + 1));

  const int32_t active = c.next().v;
  const int32_t colour = c.next().v;
  if (!keep_colors) t.colour = dos_color(colour);
  f.colour = t.colour;
  const int32_t curve = limit(c.next().v, 1, evt_hard_hist == kEvt136 ? 20 : max_curve);
  t.curve = curve;
  f.curve = curve;
  t.page = limit(c.next().v, 1, max_page);
  t.x_win = static_cast<int16_t>(limit(c.next().v, 1, win_n[0]));
  t.y_win = static_cast<int16_t>(limit(c.next().v, 1, win_n[1]));
  const Value tw = c.next();
  t.t_win = static_cast<int16_t>(limit(tw.v, 1, win_n[2]));
  if (tw.end == ',')
    f.cross_chan = limit(c.next().v, 1, max_curve);
  else
    f.cross_chan = f.curve;

  const Value m = c.next();
  t.module = m.end == ']' ? file_module(m.v) : act_mod;
  f.cross_module = t.module;

  const Value last = m.end == ']' ? c.next() : m;
  if (m.end == ']' && last.end == ']') {
    f.cross_module = file_module(last.v);
  } else if (last.end == ',') {
    t.frame = limit(last.v, 1, scan_rout_mode != 0 ? std::min<int64_t>(65536, max_frame) : 65536);
    const Value sx = c.next();
    if (sx.end == ',') {
      t.sx_win = static_cast<int16_t>(limit(sx.v, 1, win_n[3]));
      const Value sy = c.next();
      if (sy.end == ']' || sy.end == ',') {
        t.sy_win = static_cast<int16_t>(limit(sy.v, 1, win_n[4]));
        f.cross_module = sy.end == ']' ? act_mod : file_module(c.next().v);
      }
    }
  }

  const int64_t frame = std::max(t.frame, 1);
  t.block_no = static_cast<int32_t>(int64_t{bank_offset} + int64_t{t.page - 1} * blocks_per_page +
                                    (frame - 1) * max_curve * scan_rout_mode + curve - 1);
  const size_t mod = static_cast<size_t>(std::clamp<int32_t>(t.module, 0, kModuleSlots - 1));
  const int64_t stride = int64_t{block_length} + 2;
  const bool in_buffer = int64_t{curve} * stride <= int64_t{disp_buf_size} / 4;
  if (fifo_mode != 0 && fifo_image_mode == 0 && fifo_disp_buffer[mod] != nullptr && in_buffer)
    t.poly32 = fifo_disp_buffer[mod] + (curve - 1) * stride;
  else
    t.poly32 = t.poly32_store;
  t.data32 = t.poly32 != nullptr ? t.poly32 + 1 : nullptr;
  const size_t fmod = static_cast<size_t>(std::clamp<int32_t>(f.module, 0, kModuleSlots - 1));
  if (fifo_module != 0 && fcs_disp_buffer[fmod] != nullptr) set_trace_hst_buffers(2, i);

  if (active != 0 && t.active == 0) {
    t.active = 1;
    ++no_of_active_traces;
  } else if (active == 0 && t.active != 0) {
    t.active = 0;
    --no_of_active_traces;
  }
  f.active = t.active;
}

void set_active_trace_count() {
  if (disp_params == nullptr) return;
  parameter_value v{};
  v.i = no_of_active_traces;
  (void)set_parameter(disp_params, DI_2DTRNO, v);
}

void trace_para(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> section;
  if (!find_section(lines, "TRACE_PARA_BEGIN:", "TRACE_PARA_END:", &section)) return;
  if (syst_params == nullptr) return;
  const bool allocated = measurement_buffer_allocated();
  if (allocated) hst_traces_to_hstpar();
  const int32_t win_n[5] = {read_parameter(syst_params, SP_XWIN_N).i,
                            read_parameter(syst_params, SP_YWIN_N).i,
                            read_parameter(syst_params, SP_TWIN_N).i,
                            read_parameter(syst_params, SP_SXWIN_N).i,
                            read_parameter(syst_params, SP_SYWIN_N).i};
  const bool keep_colors = (load_options() & kKeepColors) != 0 && allocated;
  for (const std::string_view line : section) {
    if (upper(line.substr(0, 3)) != "#TR") continue;
    trace_para_line(line, win_n, keep_colors);
    set_active_trace_count();
  }
  set_active_trace_count();
}

// ---- WIND_PARA ----

void wind_para_line(std::string_view line, int32_t adc) {
  const int a = numbered(line);
  int64_t length = 0;
  switch (a) {
    case 0: length = evt_module != 0 ? 20 : ncx; break;
    case 1: length = ncy; break;
    case 2: length = adc; break;
    case 3:
    case 4:
      if (big_mem_module == 0) return;
      length = fifo_image_mode != 0 ? (a == 3 ? img_x : img_y) : (a == 3 ? scan_x : scan_y);
      break;
    default: return;
  }
  length = std::max<int64_t>(length, 0);
  window_intervals& w = wind[static_cast<size_t>(a)];
  w.length = static_cast<uint32_t>(std::min<int64_t>(length, UINT32_MAX));
  const size_t star = line.find('*');
  if (star == std::string_view::npos || upper(line.substr(star + 1, 2)) != "NO") return;
  const std::string_view rest = line.substr(star + 3);
  const size_t star2 = rest.find('*');
  if (star2 == std::string_view::npos) return;
  std::string_view kt = rest.substr(star2 + 1);
  kt = kt.substr(0, std::min(kt.find(' '), kt.size()));
  int64_t k = -1;
  if (kt.empty() || !decimal_integer(kt, &k) || k < 0 || k > 7) return;
  const size_t open = rest.find('[');
  if (open == std::string_view::npos) return;
  Cursor c(rest.substr(open + 1));
  const int64_t top = std::max<int64_t>(length - 1, 0);
  const int32_t first = limit(c.next().v, 0, top);
  const int32_t last = limit(c.next().v, first, top);
  w.win[k].first = static_cast<uint32_t>(first);
  w.win[k].last = static_cast<uint32_t>(last);
}

void wind_para(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> section;
  if (!find_section(lines, "WIND_PARA_BEGIN:", "WIND_PARA_END:", &section)) return;
  if (syst_params == nullptr) return;
  const int32_t adc = read_parameter(syst_params, SP_ADC_RE).i;
  for (const std::string_view line : section)
    if (upper(line.substr(0, 3)) == "#WI") wind_para_line(line, adc);
}

int16_t panel_i16(int panel, int attr) {
  int v = 0;
  (void)ui::get_panel_attr(panel, attr, &v);
  return static_cast<int16_t>(v);
}

}  // namespace

int parse_setup_value(char type, std::string_view text, parameter_value* value) {
  if (value == nullptr) return -1;
  int64_t n = 0;
  double d = 0.0;
  switch (type) {
    case 'B':
    case 'I':
    case 'X':
    case 'L':
      if (!decimal_integer(text, &n) || !in(n, INT32_MIN, INT32_MAX)) return -1;
      value->i = static_cast<int32_t>(n);
      return 0;
    case 'U':
      if (!decimal_integer(text, &n) || !in(n, INT32_MIN, UINT32_MAX)) return -1;
      value->u = static_cast<uint32_t>(n);
      return 0;
    case 'G':
      if (!decimal_integer(text, &n) || !in(n, 0, UINT16_MAX)) return -1;
      value->g = static_cast<uint16_t>(n);
      return 0;
    case 'H':
      if (!decimal_integer(text, &n) || !in(n, INT16_MIN, INT16_MAX)) return -1;
      value->h = static_cast<int16_t>(n);
      return 0;
    case 'M':
      if (!decimal_real(text, &d) || d < 0.0 || d >= 4294967296.0) return -1;
      value->u = static_cast<uint32_t>(d);
      return 0;
    case 'F':
      if (!decimal_real(text, &d) || std::fabs(d) > FLT_MAX) return -1;
      value->f = static_cast<float>(d);
      return 0;
    case 'D':
      if (!decimal_real(text, &d)) return -1;
      value->d = d;
      return 0;
    case 'C': value->c = text.empty() ? '\0' : text[0]; return 0;
    case 'S': {
      const size_t n_chars = std::min(text.size(), kMaxValueText);
      std::memcpy(value->s, text.data(), n_chars);
      value->s[n_chars] = '\0';
      return 0;
    }
    default: return 0;
  }
}

bool setup_text_whole(const char* text, size_t size) {
  const std::vector<std::string_view> lines = text_lines(text, size);
  constexpr std::pair<std::string_view, std::string_view> kParts[] = {
      {"SYS_PARA_BEGIN:", "SYS_PARA_END:"},
      {"TRACE_PARA_BEGIN:", "TRACE_PARA_END:"},
      {"WIND_PARA_BEGIN:", "WIND_PARA_END:"}};
  for (const auto& [begin, end] : kParts) {
    const auto b = std::find(lines.begin(), lines.end(), begin);
    if (b != lines.end() && std::find(b + 1, lines.end(), end) == lines.end()) return false;
  }
  return true;
}

void load_setup(const char* text, int part) { load_setup(text, SIZE_MAX, part); }

void load_setup(const char* text, size_t size, int part) {
  if ((load_options() & (kKeepColors | kKeepGeometry)) != 0) {
    graph_par& g = GRpar[0];
    if (meas_panel > 0) {
      g.meas_width = panel_i16(meas_panel, ui::kAttrWidth);
      g.meas_height = panel_i16(meas_panel, ui::kAttrHeight);
      g.meas_top = panel_i16(meas_panel, ui::kAttrTop);
      g.meas_left = panel_i16(meas_panel, ui::kAttrLeft);
    }
    get_pnl_attr(&g.wattr, &grdata[kMainGraph]);
    grpar_kept = g;
  }
  if (part == kSetupBinPara) {
    read_setup_binary_part(text, size);
    return;
  }
  if (part < kSetupSysPara || part > kSetupSysOnly) return;
  const std::vector<std::string_view> lines = text_lines(text, size);
  switch (part) {
    case kSetupSysPara: sys_para(lines, true); break;
    case kSetupSysOnly: sys_para(lines, false); break;
    case kSetupTracePara: trace_para(lines); break;
    case kSetupWindPara: wind_para(lines); break;
    default: break;
  }
}

void setup_text_reader_reset() {
  file_module_map = {};
  file_module_map_count = 0;
  grpar_kept = graph_par{};
}

}  // namespace tpxm
