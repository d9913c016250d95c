// Reading the settings table and applying it through the program's setters.
#include "app/main_job/settings_table.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "app/analysis/histogram_par.h"
#include "app/display/traces.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setup_text_reader.h"
#include "app/params/system_parameter_setter.h"

namespace tpxm::main_job {

namespace {

// Ties a key to one of the three parameter sets. find_key picks the kind, set_of turns it into the
// set's pointer, and apply_settings uses it to choose between the two setters.
enum class SetKind { kSystem, kProgram, kDisplay };

struct KeyRef {
  SetKind set;
  // The key's position in its string table doubles as the parameter id given to parameter_type and
  // to the setters, so the order of the table must match the ids.
  int16_t id;
};

template <class Keys>
bool find_in(const Keys& keys, std::string_view key, int16_t* id) {
  // The table holds C strings, so each is wrapped in a view to compare characters rather than
  // pointers.
  const auto it = std::find_if(keys.begin(), keys.end(),
                               [&](const char* k) { return key == std::string_view(k); });
  // On a miss *id keeps its old value, so callers must look at the result before they use it.
  if (it == keys.end()) return false;
  *id = static_cast<int16_t>(it - keys.begin());
  return true;
}

// The tables are searched in the order system, program, display, and the first match wins. A key
// present in two tables would therefore always reach the earlier set.
bool find_key(std::string_view key, KeyRef* ref) {
  if (find_in(systparm_strings, key, &ref->id)) {
    ref->set = SetKind::kSystem;
    return true;
  }
  if (find_in(progparm_strings, key, &ref->id)) {
    ref->set = SetKind::kProgram;
    return true;
  }
  if (find_in(dispparm_strings, key, &ref->id)) {
    ref->set = SetKind::kDisplay;
    return true;
  }
  return false;
}

// Works on a view of the caller's text and copies nothing, so the result lives only as long as
// that text. Dropping '\r' lets tables with CRLF line ends read like the others.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool analysis_key(std::string_view key) {
  return key == kFcsEnableKey || key == kFcsTimeKey || key == kFcsPointsKey ||
         key == kFcsTraceKey || key == kDecayTraceKey;
}
// These keys may come on several rows, each filling another trace. read_settings therefore limits
// their number instead of refusing a second one.
bool trace_key(std::string_view key) { return key == kFcsTraceKey || key == kDecayTraceKey; }

constexpr int kFcsTraceKind = 2;      // the FCS window's traces in the trace table
// The correlation times a setup keeps (ms), those of TPX modules.
constexpr float kFcsTimeMin = 0.01f, kFcsTimeMax = 10000.0f;
constexpr int kRoutingChannels = 4096;

// Whole numbers of the text, separated by blanks; false for anything else.
bool read_numbers(const std::string& text, std::vector<long>* out) {
  // Empty text gives true with no numbers, so callers must check the count before they index. "12
  // 7" gives 12 and 7, while "3.5" fails because strtol stops at the point. A number too large for
  // long comes back clamped to its limit, which the callers' range checks then refuse.
  out->clear();
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || (*end != '\0' && *end != ' ' && *end != '\t')) return false;
    out->push_back(v);
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
  }
  return true;
}

// The traces set so far by the analysis rows.
struct TraceCounts {
  // Each count is also the index of the next free trace of its kind. apply_analysis does not check
  // it against kTracesPerKind; that limit is kept by read_settings, so rows must have come through
  // there.
  int fcs = 0;
  int decay = 0;
};
// Declared ahead because apply_settings calls it and the body follows further down.
bool apply_analysis(const SettingRow& row, TraceCounts* counts, std::string* fault);

std::string at_line(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

parameter_set* set_of(SetKind kind) {
  switch (kind) {
    case SetKind::kSystem: return syst_params;
    case SetKind::kProgram: return prog_params;
    case SetKind::kDisplay: return disp_params;
  }
  return nullptr;
}

}  // namespace

// After a failure *rows still holds the rows read before the faulty line, so callers must go by
// the result.
bool read_settings(std::string_view text, std::vector<SettingRow>* rows, std::string* fault) {
  rows->clear();
  std::set<std::string, std::less<>> seen;
  int line_no = 0;
  while (!text.empty()) {
    // Without a further '\n' find gives npos, and min turns that into the rest of the text, so a
    // last line needs no line end.
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end));
    // Steps over the '\n' too, but never past the end: for a final "SP_COL_T 4" end is 10, and 10
    // characters are removed, not 11.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Counted before the skip below, so blank and comment lines keep the numbers in fault messages
    // equal to those of the text.
    ++line_no;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const size_t cut = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, cut);
    // "fcs_trace 1 2" is cut at 9 into "fcs_trace" and "1 2". A key alone has no cut and gets an
    // empty value, refused below.
    const std::string_view value = cut == std::string_view::npos ? "" : trim(line.substr(cut));
    KeyRef ref{};
    const bool analysis = analysis_key(key);
    // Only the key's existence matters here. The id found is dropped, and apply_settings looks it
    // up again.
    if (!analysis && !find_key(key, &ref)) {
      *fault = at_line(line_no, "unknown parameter key \"" + std::string(key) + "\"");
      return false;
    }
    if (value.empty()) {
      *fault = at_line(line_no, std::string(key) + " has no value");
      return false;
    }
    if (!trace_key(key) && !seen.emplace(key).second) {
      *fault = at_line(line_no, std::string(key) + " is set twice");
      return false;
    }
    // Counts the rows already stored, before this one is added, so exactly kTracesPerKind rows of
    // a key pass and the next is refused.
    if (trace_key(key) &&
        std::count_if(rows->begin(), rows->end(), [&](const SettingRow& r) { return r.key == key; }) ==
            kTracesPerKind) {
      *fault = at_line(line_no, "more than " + std::to_string(kTracesPerKind) +
                                    (key == kFcsTraceKey ? " FCS curves" : " decay curves"));
      return false;
    }
    // The row owns copies of key and value, so it stays valid after the text is gone.
    rows->push_back({line_no, std::string(key), std::string(value)});
  }
  return true;
}

bool apply_settings(const std::vector<SettingRow>& rows, std::string* fault) {
  // Lives for one call, so each table fills the traces from the first slot of their kind again.
  TraceCounts counts;
  for (const SettingRow& row : rows) {
    if (analysis_key(row.key)) {
      if (!apply_analysis(row, &counts, fault)) return false;
      continue;
    }
    KeyRef ref{};
    parameter_set* set = find_key(row.key, &ref) ? set_of(ref.set) : nullptr;
    if (set == nullptr) {
      *fault = at_line(row.line, "no parameter set holds " + row.key);
      return false;
    }
    parameter_value v{};
    if (parse_setup_value(parameter_type(set, ref.id), row.value, &v) != 0) {
      *fault = at_line(row.line, "\"" + row.value + "\" is no value of " + row.key);
      return false;
    }
    const int rc = ref.set == SetKind::kSystem ? set_system_parameter(ref.id, v)
                                               : set_parameter(set, ref.id, v);
    if (rc != 0) {
      *fault = at_line(row.line, row.key + " " + row.value + " refused (" + std::to_string(rc) + ")");
      return false;
    }
  }
  return true;
}

namespace {

bool apply_analysis(const SettingRow& row, TraceCounts* counts, std::string* fault) {
  std::vector<long> n;
  // Read before the key is known. For fcs_time a value such as 0.5 makes this false, which that
  // branch ignores because it parses the text as a float itself.
  const bool numbers = read_numbers(row.value, &n);
  if (row.key == kFcsEnableKey) {
    // The size is tested before n[0] is touched, since the text may have given no number. The same
    // order guards the other branches.
    if (!numbers || n.size() != 1 || n[0] < 0 || n[0] > 3) {
      *fault = at_line(row.line, std::string(kFcsEnableKey) + " takes 0 to 3, not \"" + row.value + "\"");
      return false;
    }
    HSTpar[kHstFcs].enable = static_cast<int32_t>(n[0]);
    return true;
  }
  if (row.key == kFcsTimeKey) {
    parameter_value v{};
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (parse_setup_value('F', row.value, &v) != 0 || !(v.f >= kFcsTimeMin && v.f <= kFcsTimeMax)) {
      *fault = at_line(row.line, std::string(kFcsTimeKey) + " takes 0.01 to 10000 ms, not \"" + row.value + "\"");
      return false;
    }
    HSTpar[kHstFcs].time_par = v.f;
    return true;
  }
  if (row.key == kFcsPointsKey) {
    if (!numbers || n.size() != 1 || n[0] < 1 || n[0] > 0x7FFF) {
      *fault = at_line(row.line, std::string(kFcsPointsKey) + " takes 1 to 32767, not \"" + row.value + "\"");
      return false;
    }
    // Keeps the top bit of the mode and replaces the lower 15 with the points: 0x8011 with 100
    // points becomes 0x8064. The limit of 0x7FFF keeps the points out of that bit.
    HSTpar[kHstFcs].mode = static_cast<uint16_t>((HSTpar[kHstFcs].mode & 0x8000) | n[0]);
    return true;
  }
  const auto channel = [](long c) { return c >= 1 && c <= kRoutingChannels; };
  if (row.key == kDecayTraceKey) {
    if (!numbers || n.size() != 1 || !channel(n[0])) {
      *fault = at_line(row.line, std::string(kDecayTraceKey) + " takes a routing channel from 1, not \"" +
                                     row.value + "\"");
      return false;
    }
    // Decay traces start at the front of the trace table, so their count is the index without an
    // offset.
    trace_2d& t = traces[static_cast<size_t>(counts->decay)];
    t.active = 1;
    t.module = 0;
    t.page = 1;
    t.curve = static_cast<int32_t>(n[0]);
    ++counts->decay;
    parameter_value v{};
    // Taken after the increment, so the display's count includes the trace just filled.
    v.i = counts->decay;
    (void)set_parameter(disp_params, DI_2DTRNO, v);  // the main window's count of traces
    return true;
  }
  // Only fcs_trace is left here, as each other analysis key has returned above.
  if (!numbers || n.size() != 2 || !channel(n[0]) || !channel(n[1])) {
    *fault = at_line(row.line, std::string(kFcsTraceKey) + " takes two routing channels from 1, not \"" +
                                   row.value + "\"");
    return false;
  }
  // The FCS traces lie behind those of two other kinds. With eight traces a kind, the second FCS
  // row goes to 2 * 8 + 1 = 17.
  trace_2d& t = traces[static_cast<size_t>(kFcsTraceKind * kTracesPerKind + counts->fcs)];
  t.active = 1;
  t.module = t.cross_module = 0;
  t.curve = static_cast<int32_t>(n[0]);
  t.cross_chan = static_cast<int32_t>(n[1]);
  ++counts->fcs;
  return true;
}

}  // namespace

}  // namespace tpxm::main_job
