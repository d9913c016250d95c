// Module-type detection from a data or setup file: the creating-software identifier of the
// header first, then the INFO lines, the SETUP text and the first description block.
#include "app/datafiles/file_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/datafiles/file_info.h"
#include "app/datafiles/file_type_internal.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "common/app_ident.h"
#include "common/paths.h"
#include "common/qd_file.h"

namespace tpxm {

namespace {

// The command-line type code of each row of qd::tpx_app, in the same order.
constexpr std::array<std::string_view, qd::kTpxAppRows> kTypeCodes = {
    "132", "136", "142", "146", "143", "147", "144", "148", "121", "152", "156", "153", "157", "154",
    "158", "164", "166", "172", "174", "112", "184", "114", "194", "116", "121", "112EM", "118",
    "136"};
// A code must be non-empty and leave room for its terminator, or copy_text would silently cut it.
// The two ADC-dependent codes are rebuilt at run time and are not covered here.
static_assert(std::ranges::all_of(kTypeCodes, [](std::string_view c) {
  return !c.empty() && c.size() < kTypeCodeSize;
}));

// Model numbers of the two rows whose type code ends in the ADC resolution.
constexpr int kTpx132 = 1, kTpx136 = 2;

constexpr size_t kModelNameChars = 19;

// Cuts the text to size - 1 characters and always terminates it. A null `out` is skipped, which is
// what lets callers of get_tpx_type leave out the name or the code.
void copy_text(char* out, size_t size, std::string_view text) {
  if (out == nullptr || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The text SETUP reader keeps the binary header of the last section it read; a look at a file
// that is not being loaded must not change it.
class BinaryHeaderKeeper {
 public:
  // Saves both the found flag and the header bytes. The destructor puts them back on whichever
  // return path the detection takes.
  BinaryHeaderKeeper() : found_(qd::bin_para_found) { std::memcpy(hdr_, qd::QDbin_hdr, sizeof hdr_); }
  ~BinaryHeaderKeeper() {
    qd::bin_para_found = found_;
    std::memcpy(qd::QDbin_hdr, hdr_, sizeof hdr_);
  }
  BinaryHeaderKeeper(const BinaryHeaderKeeper&) = delete;
  BinaryHeaderKeeper& operator=(const BinaryHeaderKeeper&) = delete;

 private:
  int32_t found_;
  uint8_t hdr_[sizeof qd::QDbin_hdr];
};

// The single-module form of a name in multi-module form ("TPXK-184" -> "TPX-184"); false when
// the name is not in that form.
bool single_module_name(std::string* name) {
  // The dash must have at least one character before the K: "K-184" is refused, while "TPXK-184"
  // has its dash at 4 and loses the character at 3.
  const size_t dash = name->find('-');
  if (dash == std::string::npos || dash < 2 || (*name)[dash - 1] != 'K') return false;
  name->erase(dash - 1, 1);
  return true;
}

// What the detectors gather. `model` is held in single-module form, because that is how it is
// compared with qd::tpx_app; `multi` carries the K separately. The defaults stand when the file
// gives no value.
struct Detection {
  bool multi = false;
  std::string model;        // at most kModelNameChars characters
  int adc_bits = 10;
  float cfd_low = 2.0f;
  int version = 0;
};

}  // namespace

// Splits zero-terminated strings lying back to back; an empty string ends the list, so "A\0BC\0\0"
// gives "A" and "BC". A last line without a terminator ends at `size`.
std::vector<std::string> section_lines(const char* text, size_t size) {
  std::vector<std::string> lines;
  if (text == nullptr) return lines;
  size_t at = 0;
  while (at < size && text[at] != '\0') {
    const void* end = std::memchr(text + at, '\0', size - at);
    const size_t n = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - (text + at))
                                    : size - at;
    lines.emplace_back(text + at, n);
    at += n + 1;
  }
  return lines;
}

// Skips white space, takes one optional sign and then digits, ignoring what follows: " 12 bits"
// gives 12. Without a digit it returns false and leaves *out as it was.
bool leading_int(std::string_view s, int* out) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || std::isdigit(static_cast<unsigned char>(s[i])) == 0) return false;
  int64_t v = 0;
  // Capping at each digit keeps v * 10 from overflowing however long the number is. The cap is one
  // above INT32_MAX so that -2147483648 still comes out exactly.
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0; ++i)
    v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{INT32_MAX} + 1);
  v = negative ? -v : v;
  *out = static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return true;
}

bool info_value_int(std::string_view line, int* out) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  return leading_int(line.substr(colon + 1), out);
}

namespace {
size_t g_section_buffer_limit = SIZE_MAX;
}  // namespace

size_t set_section_buffer_limit(size_t limit) {
  const size_t old = g_section_buffer_limit;
  g_section_buffer_limit = limit;
  return old;
}

// Asks for the size with a null buffer first, then reads into a buffer of that size. On false *out
// may already have been resized, so its content must not be used.
bool read_section(qd::file_class* f, bool info, const char* ident, std::vector<char>* out) {
  const int32_t n = info ? qd::get_info(f, nullptr, ident) : qd::get_body(f, nullptr);
  if (n <= 0) return false;
  if (static_cast<size_t>(n) + 2 > g_section_buffer_limit) return false;  // as if memory were short
  try {
    // The two extra zero bytes end both the last line and the list for section_lines, even when
    // the section itself lacks terminators.
    out->assign(static_cast<size_t>(n) + 2, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int32_t got = info ? qd::get_info(f, out->data(), ident, static_cast<size_t>(n))
                           : qd::get_body(f, out->data(), static_cast<size_t>(n));
  return got > 0;
}

// Opens the container only for the size query and closes it again; -1 when it cannot be reopened.
int64_t container_size(qd::file_class* f) {
  if (qd::reopen_file(f) < 0) return -1;
  const int64_t size = qd::size_file64(f);
  (void)qd::close_file(f);
  return size;
}

// Counts distinct module numbers, not lines: "#MP0", "#MP0" and "#MP2" give 2. It returns 0 when
// there is no such line, which the callers turn into one module.
int count_setup_modules(const char* text, size_t size) {
  std::array<bool, 4> seen{};
  for (const std::string& line : section_lines(text, size)) {
    const size_t at = line.find("#MP");
    if (at == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(at + 3);
    // leading_int alone would also accept a space or a sign here; the digit must follow "#MP"
    // directly.
    if (rest.empty() || std::isdigit(static_cast<unsigned char>(rest[0])) == 0) continue;
    int n = 0;
    if (!leading_int(rest, &n)) continue;
    // Numbers above 3 are counted as module 3, which keeps the index inside `seen`.
    seen[static_cast<size_t>(std::clamp(n, 0, 3))] = true;
  }
  return static_cast<int>(std::ranges::count(seen, true));
}

// The reverse of single_module_name: "TPX-184" becomes "TPXK-184". A name without a dash is copied
// unchanged, and one that already has the K would get a second.
void multi_module_name(const char* name, char* out) {
  if (out == nullptr) return;
  std::string s = name != nullptr ? name : "";
  const size_t dash = s.find('-');
  if (dash != std::string::npos) s.insert(dash, 1, 'K');
  copy_text(out, kTypeNameSize, s);
}

// Exact, case-sensitive match against the table, so a name in multi-module form gives -1.
int tpx_model_number(const char* name) {
  if (name == nullptr) return -1;
  for (const qd::app_ident_entry& row : qd::tpx_app)
    if (std::strcmp(row.name, name) == 0) return row.model;
  return -1;
}

namespace {

// The ADC bits from INFO line 2 (REVISION), left alone when the line gives no number.
void adc_bits_from_info(const std::vector<std::string>& info, int* bits) {
  int n = 0;
  if (info.size() > 2 && info_value_int(info[2], &n)) *bits = n;
}

std::string display_name(const Detection& d) {
  if (!d.multi) return d.model;
  char out[kTypeNameSize];
  multi_module_name(d.model.c_str(), out);
  return out;
}

// A file without a usable identifier: the INFO walk, then the SETUP scan. False when the data
// part (detect_from_data) must follow at once.
bool detect_from_texts(qd::file_class* f, const char* ident, bool setup, Detection* d,
                       int* module_count) {
  // *module_count stays 0 when either section cannot be read; the caller takes that as "not
  // counted".
  std::vector<char> info_buf;
  std::vector<char> body_buf;
  if (!read_section(f, true, ident, &info_buf)) return false;
  const std::vector<std::string> info = section_lines(info_buf.data(), info_buf.size());
  for (size_t i = 0; i < info.size() && i <= 7; ++i) {
    const std::string& line = info[i];
    // Leaving here skips the ADC and FIFO lines, so for such a file the model comes from the CFD
    // limit below.
    if (i == 1 && line.find(" M") != std::string::npos) {
      d->multi = true;
      break;
    }
    if (i == 2) adc_bits_from_info(info, &d->adc_bits);
    // The model name may stand on the FIFO line itself or on the line after it.
    if (i == 7 && line.find("FIFO") != std::string::npos) {
      size_t at = line.find("TPX-");
      const std::string* from = &line;
      if (at == std::string::npos && i + 1 < info.size()) {
        from = &info[i + 1];
        at = from->find("TPX-");
      }
      // Seven characters are "TPX-" and three more, as in "TPX-184".
      if (at != std::string::npos) d->model = from->substr(at, 7);
    }
  }
  if (!read_section(f, false, nullptr, &body_buf)) return false;
  bool cfd_found = false;
  for (const std::string& line : section_lines(body_buf.data(), body_buf.size())) {
    // Up to the CFD line nothing else is looked at; only lines after it can set `multi` through
    // "#MP". The value starts 12 characters on, the length of the searched text.
    if (!cfd_found) {
      const size_t at = line.find("SP_CFD_LL,F,");
      if (at == std::string::npos) continue;
      cfd_found = true;
      d->cfd_low = std::strtof(line.c_str() + at + 12, nullptr);
      continue;
    }
    if (line.find("#MP") != std::string::npos) {
      d->multi = true;
      break;
    }
  }
  // A name from the FIFO line wins. Otherwise the limit decides: 0.5 gives TPX-166, and the
  // default 2.0, kept when there is no CFD line, gives TPX-164.
  if (d->model.empty()) d->model = d->cfd_low <= 1.0f ? "TPX-166" : "TPX-164";
  if (!d->multi) {
    *module_count = 1;
  } else {
    const int n = count_setup_modules(body_buf.data(), body_buf.size());
    *module_count = n == 0 ? 1 : n;
  }
  // For a data file this is false even after a full read: detect_from_data then replaces the model
  // and the count, though `multi` stays set once found here.
  return setup;
}

// A file whose identifier gave a name. False when the data part must follow.
bool detect_from_name(qd::file_class* f, const char* ident, int format_revision, Detection* d,
                      int* module_count) {
  // The K is removed before any comparison; display_name puts it back.
  if (single_module_name(&d->model)) d->multi = true;
  std::vector<char> info_buf;
  if (!read_section(f, true, ident, &info_buf)) return false;
  const std::vector<std::string> info = section_lines(info_buf.data(), info_buf.size());
  // Only these models have a type code built from the ADC bits, so the REVISION line is read for
  // no others.
  if (d->model.find("TPX-13") != std::string::npos) adc_bits_from_info(info, &d->adc_bits);
  const bool evt_version = d->model.find("EVT-12") != std::string::npos && format_revision < 14;
  // A single module needs no SETUP text, so a missing one does not matter here.
  if (!d->multi) {
    *module_count = 1;
    return true;
  }
  std::vector<char> body_buf;
  if (!read_section(f, false, nullptr, &body_buf)) return false;
  const std::vector<std::string> body = section_lines(body_buf.data(), body_buf.size());
  if (evt_version) {
    for (const std::string& line : body) {
      const size_t at = line.find("SP_TAC_EH,F,");
      if (at == std::string::npos) continue;
      // The first such line decides: 50 gives version 1, while 80 or more keeps the version taken
      // from the identifier.
      if (std::strtof(line.c_str() + at + 12, nullptr) < 80.0f) d->version = 1;
      break;
    }
  }
  const int n = count_setup_modules(body_buf.data(), body_buf.size());
  *module_count = n == 0 ? 1 : n;
  return true;
}

// The data part, when the texts did not settle the type: the block list and the first
// description. False when they cannot be read.
bool detect_from_data(qd::file_class* f, Detection* d, int* module_count, bool* counted) {
  int32_t count = 0;
  uint32_t block_length = 0;
  int32_t flags = 0;
  // A walk without arrays first: it only succeeds when every header of the count is there,
  // so the count then bounds what the second walk needs.
  if (qd::get_data_info(f, &count, &block_length, nullptr, &flags) != 1 || count < 0) return false;
  std::vector<int32_t> numbers;
  try {
    numbers.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (count > 0 && qd::get_data_info(f, &count, &block_length, numbers.data(), &flags,
                                     numbers.size()) != 1)
    return false;
  std::array<bool, 4> seen{};
  for (int32_t n : numbers) {
    // The top byte of a block number is its module: 0x02000005 belongs to module 2. The unsigned
    // cast keeps a set top bit from turning into a negative index. Modules above 3 are ignored,
    // not clamped as in the SETUP text.
    const uint32_t module = static_cast<uint32_t>(n) >> 24;
    if (module < seen.size()) seen[module] = true;
  }
  const int modules = static_cast<int>(std::ranges::count(seen, true));
  *module_count = modules == 0 ? 1 : modules;
  *counted = true;
  // Only ever sets the flag: a multi-module mark from the texts survives even if the blocks come
  // from one module.
  if (*module_count >= 2) d->multi = true;

  int16_t descriptions = 0, length = 0;
  const int32_t total = qd::get_measure_info(f, nullptr, &descriptions, &length);
  const int64_t size = container_size(f);
  // The total is checked against the file size before allocating, so a damaged count cannot ask
  // for more memory than the file could fill.
  if (total <= 0 || descriptions <= 0 || length <= 0 || size < 0 || total > size) return false;
  std::vector<uint8_t> buf;
  try {
    buf.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (qd::get_measure_info(f, buf.data(), &descriptions, &length, buf.size()) != total) return false;
  meas_info_block first{};
  // A description shorter than kMeasInfoLength leaves the remaining bytes of `first` zero; a
  // longer one is cut.
  std::memcpy(first.bytes, buf.data(), std::min<size_t>(static_cast<size_t>(length), kMeasInfoLength));
  char text[mi::kModelNameLength + 1];
  get_meas_info_text(&first, mi::kModelName, mi::kModelNameLength, text);
  std::string model = text;
  if (!model.empty() && model[0] == ' ') model.erase(0, 1);
  // This name covers two models, told apart by the lower CFD limit: 1.0 or less means TPX-136.
  if (model.starts_with("TPX13x"))
    model = get_meas_info_f32(&first, mi::kCfdLimitLow) <= 1.0f ? "TPX-136" : "TPX-132";
  d->model = model.substr(0, kModelNameChars);
  return true;
}

}  // namespace

// Returns the model number from qd::tpx_app, or -1. The code and the version are written only on a
// table match. The name is also written when the model is unknown or the data part fails, but not
// when the path, the extension or the identification is refused.
int get_tpx_type(const char* path, char* type_name, char* type_code, int* module_count,
                 int* module_version) {
  if (path == nullptr) return -1;
  char ext[qd::kExtBuf];
  if ((qd::fnsplit(path, nullptr, nullptr, nullptr, ext) & qd::FNSPLIT_EXTENSION) == 0) return -1;
  std::string lower = ext;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool setup = lower == ".set";
  if (!setup && lower != ".wfx") return -1;

  OwnedFile file;
  if (qd::open_qdfile(&file.f, path, nullptr) != 1) return -1;
  const BinaryHeaderKeeper keep;

  uint16_t id = 0;
  int format_revision = 0;
  const char* ident = nullptr;
  static constexpr const char* kDataIdents[] = {data_identifier, flow_data_identifier,
                                                dll_data_identifier, fcs_data_identifier};
  if (setup) {
    format_revision = qd::valid_qdfile_ext(&file.f, setup_identifier, &id);
    ident = setup_identifier;
  } else {
    // The first identification that fits wins, and the INFO section is later read with the same
    // one.
    for (const char* candidate : kDataIdents) {
      format_revision = qd::valid_qdfile_ext(&file.f, candidate, &id);
      if (format_revision != 0) {
        ident = candidate;
        break;
      }
    }
  }
  if (format_revision == 0) return -1;

  Detection d;
  // The low byte selects the software name and bits 8 to 11 are the version: 0x0312 gives name
  // 0x12, version 3.
  if (id != 0) {
    char name[32] = {};
    qd::get_srv_name(id & 0xFF, name);
    d.model = std::string(name).substr(0, kModelNameChars);
    d.version = (id >> 8) & 0xF;
  }
  int count = 0;
  bool counted = false;
  bool settled = false;
  // An identifier can be present and still give no name; the texts then decide the model, while
  // the version from the identifier is kept.
  if (d.model.empty()) {
    settled = detect_from_texts(&file.f, ident, setup, &d, &count);
    counted = count != 0;
  } else {
    settled = detect_from_name(&file.f, ident, format_revision, &d, &count);
    counted = count != 0;
  }
  // Stored before the data part is tried, so a count from the texts reaches the caller even if
  // that part fails.
  if (counted && module_count != nullptr) *module_count = count;
  if (!settled) {
    if (!detect_from_data(&file.f, &d, &count, &counted)) {
      copy_text(type_name, kTypeNameSize, display_name(d));
      return -1;
    }
    if (module_count != nullptr) *module_count = count;
  }

  int result = -1;
  for (size_t row = 0; row < qd::tpx_app.size(); ++row) {
    if (d.model != qd::tpx_app[row].name) continue;
    result = qd::tpx_app[row].model;
    std::string code(kTypeCodes[row]);
    // The last digit of the table code gives way to the resolution: "132" with 12 bits becomes
    // "1312".
    if (result == kTpx132 || result == kTpx136) code = code.substr(0, 2) + std::to_string(d.adc_bits);
    copy_text(type_code, kTypeCodeSize, code);
    if (module_version != nullptr) *module_version = d.version;
    break;
  }
  copy_text(type_name, kTypeNameSize, display_name(d));
  return result;
}

}  // namespace tpxm
