// The command-line settings, their values when none is given, and the switch table the parser
// walks.
#include "app/shell/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/datafiles/load_command.h"
#include "app/measure/meas_codes.h"
#include "app/shell/evt_firmware.h"
#include "app/shell/info_panel.h"
#include "app/shell/program_start.h"
#include "common/paths.h"
#include "platform/fs/fs.h"

namespace tpxm {

// Turns the program's arguments into a CommandLine record and then copies that record into the
// globals. parse_command_line walks the arguments, and for each switch the first matching row of
// kSwitches calls a handler that writes to the record alone. No global changes until
// apply_command_line runs, so a caller can look at the parsed result first. Handlers that take a
// separate value move the walk past it through the shared index. When a switch is repeated, the
// later one generally overrides the earlier.
int16_t sim_switch = 0;
int16_t sim_mver_switch = 0;
int16_t hard_switch = 0;
int16_t sim_mod_no = 0;
int16_t first_mod_no = 0;
int16_t raw_switch = 0;
int16_t log_fifo = 0;
int16_t phot_from_file = 0;
int16_t run_hist = 0;
int16_t overwrite_default_set = 0;
int force_start = 0;
std::array<std::string, 8> phot_fname, log_fname;
int mt_warning = 0;
int create_dt = 0;
int server = 1;

// Resets the globals defined above. Others that apply_command_line writes, such as tau_bin,
// qd_flag and config_path, are not touched here.
void command_line_reset() {
  sim_switch = 0;
  sim_mver_switch = 0;
  hard_switch = 0;
  sim_mod_no = 0;
  first_mod_no = 0;
  raw_switch = 0;
  log_fifo = 0;
  phot_from_file = 0;
  run_hist = 0;
  overwrite_default_set = 0;
  force_start = 0;
  for (auto& n : phot_fname) n.clear();
  for (auto& n : log_fname) n.clear();
  mt_warning = 0;
  create_dt = 0;
  server = 1;
}

namespace {

// The module types the -h and -s switches accept.
constexpr std::array<int, 13> kModuleTypes{112, 113, 114, 116, 118, 121, 136,
                                           164, 166, 172, 174, 184, 194};

bool listed_type(int type) { return std::ranges::find(kModuleTypes, type) != kModuleTypes.end(); }

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // characters above 127 can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The whole text as a number of `base`; false for an empty text or trailing characters.
bool read_number(std::string_view text, int base, long* value) {
  if (text.empty() || text.size() > 32) return false;
  // The copy supplies the terminating zero that strtol needs and a string_view need not have. On
  // failure *value stays untouched, so callers can preset it with their default.
  const std::string s(text);
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, base);
  if (end == s.c_str()) return false;
  *value = v;
  return true;
}

int clamp_long(long v, int lo, int hi) {
  // Limiting happens before the callers narrow to 16 bits, so 70000 with an upper limit of 255
  // becomes 255 and does not wrap.
  return static_cast<int>(std::clamp(v, static_cast<long>(lo), static_cast<long>(hi)));
}

// What a switch sees: its text after the letter, the arguments, and where the walk stands.
struct SwitchCall {
  std::string_view rest;       // the text after the switch letter, as given
  int argc;
  const char* const* argv;
  int* index;                  // the current argument; a switch that takes a value moves it
  CommandLine* cl;
};

// A value argument after the switch: present and not itself a switch. Moves past it.
bool take_value(SwitchCall& c, std::string_view* value) {
  // A following argument that begins with '-' is left for the main loop as a switch of its own, so
  // a negative number cannot be given as a value.
  const int next = *c.index + 1;
  if (next >= c.argc || c.argv[next] == nullptr || c.argv[next][0] == '-') return false;
  *value = c.argv[next];
  *c.index = next;
  return true;
}

// How the text after the letter is matched.
enum class Match : uint8_t {
  kExact,            // exactly this text (lower case only)
  kNoCase,           // this text, compared without regard to case
  kAny,              // anything (the rows before it did not match)
};

// For kNoCase the text must be lower case, because only the argument is lowered before the
// comparison.
struct SwitchRow {
  char letter;             // after '-', lower case
  bool upper_too;          // the upper-case letter selects it as well
  Match match;
  std::string_view text;
  void (*apply)(SwitchCall& c);
};

void on_qd(SwitchCall& c) {
  c.cl->qd_flag = 1;
  c.cl->mt_warning = 1;
  c.cl->overwrite_default_set = 1;
}

void on_dt(SwitchCall& c) { c.cl->create_dt = 1; }

bool has_directory(const std::string& path) {
  // A drive prefix such as "C:" counts as a directory even without a separator, so data_dir is not
  // put in front of it.
  return std::ranges::any_of(path, is_separator) || (path.size() >= 2 && path[1] == ':');
}

bool has_extension(const std::string& path) {
  char ext[qd::kExtBuf];
  return (qd::fnsplit(path.c_str(), nullptr, nullptr, nullptr, ext) & qd::FNSPLIT_EXTENSION) != 0;
}

// The directory part of a path, ending in '/'.
std::string dir_of(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void on_f(SwitchCall& c) {
  // A leading digit selects the module number, so "-f3" gives 3 and "-f12" is limited to 8. A
  // configuration file whose name starts with a digit needs a directory in front, as in
  // "-f./3.ini".
  if (!c.rest.empty() && std::isdigit(static_cast<unsigned char>(c.rest[0])) != 0) {
    long n = 0;
    (void)read_number(c.rest, 10, &n);
    c.cl->first_mod_no = static_cast<int16_t>(clamp_long(n, 0, 8));
    return;
  }
  if (c.rest.empty() || c.rest.size() >= qd::kMaxPath) return;
  std::string file(c.rest);
  // Uses data_dir as it stands at this point of the walk; an earlier -l that found its file may
  // have moved it.
  if (!has_directory(file)) file = c.cl->data_dir + file;
  if (!has_extension(file)) file += ".ini";
  c.cl->config_path = file;
}

void on_h(SwitchCall& c) {
  long type = 0;
  // An unlisted or unreadable type leaves the former hard_switch in place.
  if (read_number(c.rest, 10, &type) && listed_type(static_cast<int>(type)))
    c.cl->hard_switch = static_cast<int16_t>(type);
}

void on_info(SwitchCall& c) { c.cl->show_info = 0; }

void on_log(SwitchCall& c) {
  // 255 holds when no value follows or it cannot be read. The value is hexadecimal: "-log 1F"
  // gives 31. An argument taken as the value is used up even if it is not a number.
  c.cl->log_fifo = 255;
  std::string_view value;
  long v = 0;
  if (take_value(c, &value) && read_number(value, 16, &v))
    c.cl->log_fifo = static_cast<int16_t>(clamp_long(v, 0, 255));
}

void on_l(SwitchCall& c) {
  std::string_view text = c.rest;
  int slot = 0;
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
    // Only one digit is taken as the slot: "-l2run.tpx" means slot 2 and run.tpx, while "-l12.wfx"
    // means slot 1 and 2.wfx. Digits 8 and 9 go to slot 7, the last of the eight.
    slot = std::min(text[0] - '0', 7);
    text.remove_prefix(1);
  }
  std::string file(text);
  if (file.size() >= qd::kMaxPath) return;
  char name[qd::kNameBuf];
  if ((qd::fnsplit(file.c_str(), nullptr, nullptr, name, nullptr) & qd::FNSPLIT_FILENAME) == 0)
    return;
  CommandLine& cl = *c.cl;
  std::string dir = cl.data_dir;
  if (!has_directory(file)) {
    file = dir + file;
  } else {
    // A relative path is read from the program's directory, the current one at this point.
    if (!is_separator(file[0]) && !(file.size() >= 2 && file[1] == ':')) file = dir + file;
    dir = dir_of(file);
  }
  // The default extension has to be added before the file is looked up, so "-lrun" looks for
  // run.wfx.
  if (!has_extension(file)) file += ".wfx";
  if (!plat::fs::regular_file(file.c_str())) {
    // A missing file is only noted for the caller; data_dir, last_slot and the file names keep
    // their values.
    cl.missing_files.push_back(file);
    return;
  }
  // Reached for each existing file, whatever its extension, so a file type not handled below still
  // moves data_dir and last_slot.
  cl.data_dir = dir;
  cl.last_slot = slot;
  char ext[qd::kExtBuf];
  (void)qd::fnsplit(file.c_str(), nullptr, nullptr, name, ext);
  const std::string e = lower(ext);
  // The comparison uses the lowered extension, while the stored names keep the case given. A setup
  // file also clears data_file_name. A second .wfx replaces the first, but .tpx and .log files are
  // kept per slot.
  if (e == ".set") {
    cl.auto_set_file = cl.setup_file_name = file;
    cl.setup_name = std::string(name) + ext;
    cl.data_file_name.clear();
    cl.setup_from_command_line = 1;
  } else if (e == ".wfx") {
    cl.client_fname = file;
    cl.cmd_load_file = 1;
  } else if (e == ".tpx") {
    cl.phot_fname[slot] = file;
  } else if (e == ".log") {
    cl.log_fname[slot] = file;
  }
}

void on_m(SwitchCall& c) {
  // Starting from the present number lets unreadable text keep it, but the limits still apply: a
  // bare "-m" with sim_mod_no 0 gives 1.
  long n = c.cl->sim_mod_no;
  (void)read_number(c.rest, 10, &n);
  c.cl->sim_mod_no = static_cast<int16_t>(clamp_long(n, 1, 4));
}

void on_ph(SwitchCall& c) {
  c.cl->phot_from_file = 1;
  // Cleared first, so a repeated switch without a value does not keep the earlier run_hist. The
  // value is hexadecimal, so "-ph 7F" gives 127.
  c.cl->run_hist = 0;
  std::string_view value;
  long v = 0;
  if (take_value(c, &value) && read_number(value, 16, &v))
    c.cl->run_hist = static_cast<int16_t>(clamp_long(v, 0, 127));
}

void on_reg(SwitchCall& c) { c.cl->reg = 1; }
void on_raw(SwitchCall& c) { c.cl->raw_switch = 1; }
void on_srv(SwitchCall& c) { c.cl->server = 1; }

void on_start(SwitchCall& c) { c.cl->force_start = 1; }

void on_s(SwitchCall& c) {
  CommandLine& cl = *c.cl;
  // A bare "-s" or an unlisted type simulates type 112.
  cl.sim_switch = 112;
  const std::string text(c.rest.substr(0, 32));
  int type = 0, version = 0;
  // The underscore decides whether a version is expected: "-s166_20" gives type 166 and version
  // 20, which is limited to 15 below. For kEvt136 the versions 1 and 2 are raised to 3.
  const int got = text.find('_') != std::string::npos
                      ? std::sscanf(text.c_str(), "%d_%d", &type, &version)
                      : std::sscanf(text.c_str(), "%d", &type);
  if (got >= 1 && listed_type(type)) cl.sim_switch = static_cast<int16_t>(type);
  if (got == 2 && version > 0) {
    if (type == kEvt136 && version < 3) version = 3;
    cl.sim_mver_switch = static_cast<int16_t>(std::min(version, 15));
  }
}

void on_tau_bin(SwitchCall& c) {
  std::string_view value;
  long v = 0;
  // Without a readable value tau_bin keeps what the record started with; 1 becomes 2 and 50
  // becomes 10.
  if (take_value(c, &value) && read_number(value, 10, &v))
    c.cl->tau_bin = clamp_long(v, 2, 10);
}

void on_xsvf(SwitchCall& c) {
  std::string_view value;
  long v = 0;
  if (take_value(c, &value) && read_number(value, 10, &v))
    c.cl->xsvf_debug_level = clamp_long(v, 0, 10);
}

// Rows of one letter are tried in order; the first that matches applies.
constexpr std::array<SwitchRow, 17> kSwitches{{
    {'q', true, Match::kAny, "", [](SwitchCall& c) {
       // Only the first letter after q is tested, in either case. The row matches any text, so
       // another -q switch ends here without effect.
       if (!c.rest.empty() && std::tolower(static_cast<unsigned char>(c.rest[0])) == 'd') on_qd(c);
     }},
    {'d', false, Match::kExact, "t", on_dt},
    {'f', true, Match::kAny, "", on_f},
    {'h', true, Match::kAny, "", on_h},
    {'i', true, Match::kNoCase, "nfo", on_info},
    {'l', true, Match::kNoCase, "og", on_log},
    {'l', true, Match::kAny, "", on_l},
    {'m', true, Match::kAny, "", on_m},
    {'p', false, Match::kExact, "h", on_ph},
    {'r', true, Match::kNoCase, "eg", on_reg},
    {'r', true, Match::kNoCase, "aw", on_raw},
    {'s', true, Match::kNoCase, "rv", on_srv},
    {'s', true, Match::kNoCase, "tart", on_start},
    {'s', true, Match::kAny, "", on_s},
    {'t', true, Match::kNoCase, "au_bin", on_tau_bin},
    {'x', true, Match::kNoCase, "svf", on_xsvf},
    {'\0', false, Match::kAny, "", nullptr},
}};

// The kAny row of a letter must stand after its more specific rows, or it would hide them. "-log"
// is caught by the "og" row, whereas "-logs" falls through to on_l as the file name "ogs". The
// closing row has no handler and never matches.
bool row_matches(const SwitchRow& row, char letter, std::string_view rest) {
  const bool lower_letter = letter == row.letter;
  const bool upper_letter =
      row.upper_too && letter == static_cast<char>(std::toupper(static_cast<unsigned char>(row.letter)));
  if (row.apply == nullptr || (!lower_letter && !upper_letter)) return false;
  switch (row.match) {
    case Match::kExact: return rest == row.text;
    case Match::kNoCase: return lower(rest) == row.text;
    case Match::kAny: return true;
  }
  return false;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, const CommandLine& start) {
  // Begins with the caller's record, so settings without a switch keep the values given in start.
  CommandLine cl = start;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Words without a dash, a lone "-" and null entries are skipped without a message, as are
    // switches that match no row.
    if (arg == nullptr || arg[0] != '-' || arg[1] == '\0') continue;
    const std::string_view rest(arg + 2);
    for (const SwitchRow& row : kSwitches) {
      if (!row_matches(row, arg[1], rest)) continue;
      // Passing the address of i lets take_value advance this loop, so a value is not looked at
      // again as an argument.
      SwitchCall call{rest, argc, argv, &i, &cl};
      row.apply(call);
      break;
    }
  }
  return cl;
}

// Copies its fields whether or not a switch set them, so the record must carry the wanted
// defaults. The setup names, missing_files, reg and show_info are not copied and can be read only
// from the record.
void apply_command_line(const CommandLine& cl) {
  hard_switch = cl.hard_switch;
  sim_switch = cl.sim_switch;
  sim_mver_switch = cl.sim_mver_switch;
  sim_mod_no = cl.sim_mod_no;
  first_mod_no = cl.first_mod_no;
  qd_flag = cl.qd_flag;
  mt_warning = cl.mt_warning;
  overwrite_default_set = cl.overwrite_default_set;
  create_dt = cl.create_dt;
  log_fifo = cl.log_fifo;
  phot_from_file = cl.phot_from_file;
  run_hist = cl.run_hist;
  raw_switch = cl.raw_switch;
  tau_bin = cl.tau_bin;
  xsvf_iDebugLevel = cl.xsvf_debug_level;
  force_start = cl.force_start;
  cmd_load_file = cl.cmd_load_file;
  server = cl.server;
  client_fname = cl.client_fname;
  phot_fname = cl.phot_fname;
  log_fname = cl.log_fname;
  config_path = cl.config_path;
}

}  // namespace tpxm
