// The text form of a hive file.
//
// One key per "K" line, its values on the lines below it:
//   K "Software\\QD\\TPX"
//   S "FilePath" "c:\\tpx\\tpx4_95.exe"     a text
//   D "NoOfWFXEntries" 3                    a 32-bit value, decimal
//   B "main" 0a00ff                         binary, two hex digits a byte
// Names and texts are quoted; '\' and '"' are escaped with '\', and every byte below 0x20 or
// from 0x7f up is written as \xHH, so any byte survives and the file stays plain ASCII with one
// entry per line. Lines starting with '#' and empty lines are ignored.
#include <cctype>
#include <charconv>

#include "platform/registry/registry_internal.h"

namespace plat::registry::detail {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void put_quoted(std::string* out, std::string_view s) {
  *out += '"';
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '"') {
      *out += '\\';
      *out += ch;
    } else if (b < 0x20 || b >= 0x7f) {
      *out += "\\x";
      *out += kHex[b >> 4];
      *out += kHex[b & 15];
    } else {
      *out += ch;
    }
  }
  *out += '"';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one quoted token from the front of `line`; false when it is not one.
bool take_quoted(std::string_view* line, std::string* out) {
  std::string_view& l = *line;
  if (l.empty() || l[0] != '"') return false;
  out->clear();
  size_t i = 1;
  while (i < l.size()) {
    const char c = l[i];
    if (c == '"') {
      l.remove_prefix(i + 1);
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      *out += c;
      ++i;
      continue;
    }
    if (i + 1 >= l.size()) return false;
    const char e = l[i + 1];
    if (e == '\\' || e == '"') {
      *out += e;
      i += 2;
    } else if (e == 'x' && i + 3 < l.size() && hex_digit(l[i + 2]) >= 0 &&
               hex_digit(l[i + 3]) >= 0) {
      *out += static_cast<char>(hex_digit(l[i + 2]) * 16 + hex_digit(l[i + 3]));
      i += 4;
    } else {
      return false;
    }
  }
  return false;  // no closing quote
}

bool take_space(std::string_view* line) {
  if (line->empty() || (*line)[0] != ' ') return false;
  line->remove_prefix(1);
  return true;
}

bool parse_dword(std::string_view s, std::string* data) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
  data->assign({static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                static_cast<char>(v >> 24)});
  return true;
}

bool parse_hex(std::string_view s, std::string* data) {
  if (s.size() % 2 != 0) return false;
  data->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *data += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

uint32_t dword_of(const std::string& data) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i)
    v |= uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
  return v;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string encode_hive(const HiveData& hive) {
  std::string out = "# Settings registry of the QD programs. Written by the programs: edit with care.\n";
  for (const KeyEntry& k : hive.keys) {
    out += "K ";
    put_quoted(&out, k.path);
    out += '\n';
    for (const ValueEntry& v : k.values) {
      out += v.type == Type::kString ? "S " : v.type == Type::kDword ? "D " : "B ";
      put_quoted(&out, v.name);
      out += ' ';
      switch (v.type) {
        case Type::kString: put_quoted(&out, v.data); break;
        case Type::kDword: out += std::to_string(dword_of(v.data)); break;
        case Type::kBinary:
          for (const char ch : v.data) {
            out += kHex[static_cast<unsigned char>(ch) >> 4];
            out += kHex[static_cast<unsigned char>(ch) & 15];
          }
          break;
      }
      out += '\n';
    }
  }
  return out;
}

int16_t decode_hive(std::string_view text, HiveData* out) {
  HiveData hive;
  KeyEntry* current = nullptr;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited elsewhere
    if (line.empty() || line[0] == '#') continue;
    if (line.size() < 2 || line[1] != ' ') return kErrCorrupt;
    const char tag = line[0];
    line.remove_prefix(2);
    std::string name;
    if (!take_quoted(&line, &name)) return kErrCorrupt;
    if (tag == 'K') {
      if (!line.empty()) return kErrCorrupt;
      current = nullptr;
      for (KeyEntry& k : hive.keys)
        if (same_name(k.path, name)) current = &k;
      if (current == nullptr) current = &hive.keys.emplace_back(KeyEntry{name, {}});
      continue;
    }
    if (current == nullptr || !take_space(&line)) return kErrCorrupt;
    ValueEntry v{std::move(name), Type::kString, {}};
    bool ok = false;
    switch (tag) {
      case 'S': ok = take_quoted(&line, &v.data) && line.empty(); break;
      case 'D': v.type = Type::kDword; ok = parse_dword(line, &v.data); break;
      case 'B': v.type = Type::kBinary; ok = parse_hex(line, &v.data); break;
      default: break;
    }
    if (!ok) return kErrCorrupt;
    bool replaced = false;  // a name given twice: the later line holds
    for (ValueEntry& old : current->values)
      if (same_name(old.name, v.name)) {
        old.type = v.type;
        old.data = std::move(v.data);
        replaced = true;
      }
    if (!replaced) current->values.push_back(std::move(v));
  }
  *out = std::move(hive);
  return kOk;
}

}  // namespace plat::registry::detail
