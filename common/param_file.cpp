// Parameter files: line reader, tag test, key sets, section finder, typed key reader and the
// key-line writer that keeps comments.
#include "common/param_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"

namespace qd {
namespace {

constexpr char kCtrlZ = 26;

// One line as read_string delivers it; per call, so calls on different threads never share it.
using LineBuf = std::array<char, kParReadBuf>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void upper_in_place(char* s) {
  for (; *s != '\0'; ++s) *s = to_upper(*s);
}

// The key token of a classified line: from its start up to the first blank, '=' or the end.
// A TAB does not end it, so "KEY\t= 1" never matches KEY.
std::string_view key_token(const char* p) {
  size_t n = 0;
  while (p[n] != '\0' && p[n] != ' ' && p[n] != '=') ++n;
  return {p, n};
}

// Whole-token comparison: the token folded by `fold` against `key` as it stands.
bool token_matches(std::string_view token, const char* key, char (*fold)(char)) {
  const size_t klen = std::strlen(key);
  if (token.size() != klen) return false;
  for (size_t i = 0; i < klen; ++i)
    if (fold(token[i]) != key[i]) return false;
  return true;
}

// The first white-space-delimited token after the first '=' of `p`; empty (with data() null)
// when the line has no '=' or nothing follows it.
std::string_view value_token(const char* p) {
  const char* eq = std::strchr(p, '=');
  if (eq == nullptr) return {};
  const char* t = eq + 1;
  while (is_blank(*t)) ++t;
  size_t n = 0;
  while (t[n] != '\0' && !is_blank(t[n])) ++n;
  if (n == 0) return {};
  return {t, n};
}

bool has_hex_marker(std::string_view tok) {
  return tok.find_first_of("xXhH") != std::string_view::npos;
}

// Decimal with optional sign, stopping at the first non-digit; no digits give 0. Values beyond
// 32 bits are clamped rather than wrapped.
int32_t parse_decimal(const std::string& tok) {
  errno = 0;
  const long long v = std::strtoll(tok.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Hexadecimal with optional "0x", stopping at the first non-hex digit. False when there are
// no digits, so the caller leaves the destination alone.
bool parse_hex(const std::string& tok, uint32_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(tok.c_str(), &end, 16);
  if (end == tok.c_str()) return false;
  const bool negative = tok[0] == '-';
  *out = (errno == ERANGE || (!negative && v > UINT32_MAX)) ? UINT32_MAX : static_cast<uint32_t>(v);
  return true;
}

// Decimal floating-point text: sign, digits, a point and digits, an exponent; conversion stops
// at the first character that does not fit, and hexadecimal, "inf" and "nan" forms are not
// numbers here. No digits give 0.
double parse_double(const std::string& tok) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < tok.size() && tok[i] >= '0' && tok[i] <= '9') ++i;
    return i > from;
  };
  if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
  bool any = digits();
  if (i < tok.size() && tok[i] == '.') {
    ++i;
    any = digits() || any;
  }
  if (!any) return 0.0;
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    const size_t mark = i++;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
    if (!digits()) i = mark;
  }
  return std::strtod(tok.substr(0, i).c_str(), nullptr);
}

// Stores the token converted by `type`. The view points into the line, so text values can run
// on past the token to the next ';'.
void store_value(std::string_view token_view, void* value, char type) {
  const std::string tok(token_view);
  switch (type) {
    case PAR_B:
    case PAR_I:
    case PAR_L: {
      if (has_hex_marker(tok)) {
        uint32_t h = 0;
        if (parse_hex(tok, &h)) *static_cast<int32_t*>(value) = static_cast<int32_t>(h);
      } else {
        *static_cast<int32_t*>(value) = parse_decimal(tok);
      }
      break;
    }
    case PAR_U: {
      if (has_hex_marker(tok)) {
        uint32_t h = 0;
        if (parse_hex(tok, &h)) *static_cast<uint32_t*>(value) = h;
      } else {
        *static_cast<uint32_t*>(value) = static_cast<uint32_t>(parse_decimal(tok));
      }
      break;
    }
    case PAR_C: *static_cast<char*>(value) = to_upper(tok[0]); break;
    case PAR_D: *static_cast<double*>(value) = parse_double(tok); break;
    case PAR_F: *static_cast<float*>(value) = static_cast<float>(parse_double(tok)); break;
    case PAR_S: {
      // The token and the rest of the line up to ';', trailing blanks dropped (TABs stay).
      const char* start = token_view.data();
      size_t n = std::strcspn(start, ";");
      while (n > 0 && start[n - 1] == ' ') --n;
      if (n > static_cast<size_t>(kParLineBuf - 1)) n = kParLineBuf - 1;
      char* dst = static_cast<char*>(value);
      std::memcpy(dst, start, n);
      dst[n] = '\0';
      break;
    }
    default: break;  // unknown letters store nothing
  }
}

// The value of `type` at `value` in its written form.
std::string format_value(const void* value, char type) {
  char buf[64];
  switch (type) {
    case PAR_B:
    case PAR_I:
    case PAR_L:
      std::snprintf(buf, sizeof buf, "%" PRId32, *static_cast<const int32_t*>(value));
      return buf;
    case PAR_U:
      std::snprintf(buf, sizeof buf, "%" PRIu32, *static_cast<const uint32_t*>(value));
      return buf;
    case PAR_X:
      std::snprintf(buf, sizeof buf, "0x%" PRIx32, *static_cast<const uint32_t*>(value));
      return buf;
    case PAR_C: {
      const char c = *static_cast<const char*>(value);
      return c == '\0' ? std::string() : std::string(1, c);
    }
    case PAR_D:
      std::snprintf(buf, sizeof buf, "%.16g", *static_cast<const double*>(value));
      return buf;
    case PAR_F:
      std::snprintf(buf, sizeof buf, "%.16g",
                    static_cast<double>(*static_cast<const float*>(value)));
      return buf;
    case PAR_S: return std::string(static_cast<const char*>(value));
    default: return {};
  }
}

bool known_type(char type) {
  switch (type) {
    case PAR_B: case PAR_I: case PAR_U: case PAR_L: case PAR_X:
    case PAR_C: case PAR_D: case PAR_F: case PAR_S: return true;
    default: return false;
  }
}

// Writes `text` and a CR LF and flushes, so that a failing write is seen by this call and not
// by a later one. False on failure.
bool write_line(FILE* dst, std::string_view text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), dst) != text.size()) return false;
  if (std::fwrite("\r\n", 1, 2, dst) != 2) return false;
  return std::fflush(dst) == 0;
}

bool seek_to(FILE* f, int32_t pos) { return std::fseek(f, pos, SEEK_SET) == 0; }

}  // namespace

int32_t read_string(FILE* file, char* line, int32_t max_len) {
  if (file == nullptr || line == nullptr || max_len < 0) return 0;
  int32_t i = 0;
  while (i < max_len) {
    const int c = std::getc(file);
    if (c == EOF) {
      line[i] = '\0';
      if (std::ferror(file)) return -4;  // a failed read is no end of file
      return i == 0 ? 0 : i + 1;
    }
    if (c == '\n' || c == kCtrlZ) {
      line[i] = '\0';
      return i + 1;
    }
    if (c == '\r') {
      // CR is always taken as the first byte of CR LF: the byte after it goes too
      (void)std::getc(file);
      line[i] = '\0';
      if (std::ferror(file)) return -4;
      return i + 1;
    }
    line[i++] = static_cast<char>(c);
  }
  line[i] = '\0';
  // The window is full without a line end: the byte after it is consumed either way, so an
  // over-long line leaves the stream max_len + 1 bytes after its start.
  if (std::getc(file) == EOF && !std::ferror(file)) return i + 1;
  return -4;
}

char* remove_leading_spaces(char* line) {
  while (*line == ' ' || *line == '\t' || *line == kCtrlZ) ++line;
  return line;
}

int16_t check_if_valid(const char* path, const char* tag) {
  if (path == nullptr || tag == nullptr) return -1;
  FILE* f = plat::fs::open_stream(path, "rb");
  if (f == nullptr) return -1;
  int16_t rc = -2;
  if (!seek_to(f, 0)) {
    rc = -1;
  } else {
    LineBuf buf;
    for (;;) {
      const int32_t r = read_string(f, buf.data(), kParLineBuf);
      if (r < 0) { rc = -4; break; }
      if (r == 0) break;
      if (r >= 2) {
        upper_in_place(buf.data());
        rc = std::strstr(buf.data(), tag) != nullptr ? 0 : -2;
        break;
      }
    }
  }
  std::fclose(f);
  return rc;
}

int32_t create_parset(parset* set, int32_t no_of_keys, const char* const* key_names) {
  if (set == nullptr) return -1;
  free_parset(set);
  if (no_of_keys < 0 || (no_of_keys > 0 && key_names == nullptr)) return -1;
  std::unique_ptr<parset_key[]> keys(new (std::nothrow) parset_key[static_cast<size_t>(no_of_keys)]);
  if (keys == nullptr && no_of_keys > 0) return -1;
  for (int32_t i = 0; i < no_of_keys; ++i) {
    keys[i].id = i;
    const char* name = key_names[i] != nullptr ? key_names[i] : "";
    const size_t n = strnlen(name, kParKeyMax);
    std::memcpy(keys[i].key, name, n);
    keys[i].key[n] = '\0';
  }
  set->no_of_keys = no_of_keys;
  set->keys = keys.release();  // the set owns it until free_parset
  return 0;
}

void free_parset(parset* set) {
  if (set == nullptr) return;
  std::unique_ptr<parset_key[]> owned(set->keys);
  set->keys = nullptr;
  set->no_of_keys = 0;
}

int32_t get_section_pos(FILE* file, parset* set) {
  if (file == nullptr || set == nullptr || set->section == nullptr) return -1;
  if (!seek_to(file, 0)) return -1;
  LineBuf buf;
  for (;;) {
    if (read_string(file, buf.data(), kParLineBuf) <= 0) return -1;
    char* p = remove_leading_spaces(buf.data());
    if (*p != '[') continue;
    upper_in_place(p);
    if (std::strstr(p, set->section) == nullptr) continue;
    const off_t pos = ftello(file);
    return (pos < 0 || pos > INT32_MAX) ? -1 : static_cast<int32_t>(pos);
  }
}

int16_t get_parameter(FILE* file, const parset* set, int32_t section_pos, int32_t id, void* value,
                      char type) {
  if (file == nullptr || set == nullptr || set->keys == nullptr || id < 0 ||
      id >= set->no_of_keys || section_pos < 0)
    return 0;
  if (value == nullptr && known_type(type)) return 0;
  if (!seek_to(file, section_pos)) return -4;
  const char* key = set->keys[id].key;
  LineBuf buf;
  for (;;) {
    const int32_t r = read_string(file, buf.data(), kParLineBuf);
    if (r <= 0) return static_cast<int16_t>(r);
    const char* p = remove_leading_spaces(buf.data());
    if (*p == '[') return 0;
    if (*p == ';') continue;
    if (!token_matches(key_token(p), key, to_upper)) continue;
    const std::string_view tok = value_token(p);
    if (tok.data() == nullptr) continue;
    store_value(tok, value, type);
    return 1;
  }
}

int32_t WriteModifiedParToFile(FILE* src, parset* set, int32_t section_pos, int32_t id,
                               const void* value, char type, char* line, FILE* dst,
                               int32_t with_comments) {
  if (set == nullptr || set->keys == nullptr || id < 0 || id >= set->no_of_keys) return -1;
  if (line == nullptr || (value == nullptr && known_type(type))) return -1;
  if (dst == nullptr) return -97;

  std::string key(set->keys[id].key);
  for (char& c : key) c = to_lower(c);
  std::string text = key + " = " + format_value(value, type);

  int32_t result = 0;
  bool found = false;
  if (with_comments != 0 && section_pos >= 0 && src != nullptr) {
    // Look for the key's old line as the reader does, to carry its comment over.
    LineBuf buf;
    if (!seek_to(src, section_pos)) {
      result = -4;  // src cannot be searched
    } else {
      for (;;) {
        const int32_t r = read_string(src, buf.data(), kParLineBuf);
        if (r == 0) break;  // src ended: the key is new to the section
        if (r < 0) {                         // over-long: the end of the section
          if (std::ferror(src)) result = -4;  // a failed read is no end of section
          break;
        }
        const char* p = remove_leading_spaces(buf.data());
        if (*p == '[') break;
        if (*p == ';') continue;
        if (!token_matches(key_token(p), key.c_str(), to_lower)) continue;
        if (std::strchr(p, '=') == nullptr) continue;
        const std::string_view tok = value_token(p);
        if (tok.data() != nullptr) text.append(tok.data() + tok.size());
        found = true;
        break;
      }
    }
  }

  // The caller's scratch gets what fits; the file gets the whole line.
  const size_t shown = std::min(text.size(), static_cast<size_t>(kParLineBuf - 1));
  std::memcpy(line, text.data(), shown);
  line[shown] = '\0';
  if (!write_line(dst, text)) return -97;
  if (!found) return result;

  // Comment lines directly under the old key line travel with it; the first other line (an
  // empty one included) ends them. The end of src here is a normal end: the key is written.
  LineBuf buf;
  for (;;) {
    const int32_t r = read_string(src, buf.data(), kParLineBuf);
    if (r == 0) return 1;
    if (r < 0) return -4;
    if (*remove_leading_spaces(buf.data()) != ';') return 1;
    if (!write_line(dst, buf.data())) return -97;
  }
}

}  // namespace qd
