// Test support: an independent reading of a SETUP block as the writer produces it: the text
// lines up to the empty line, the marker of the binary part, its length word, its bytes and the
// four bytes behind them; and the syntax of each kind of line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace tpxm_test {

struct DecodedSetup {
  std::vector<std::string> lines;  // the text part, without the empty line
  uint32_t bin_length = 0;
  std::vector<uint8_t> bin;        // the bin_length bytes behind the length word
  std::vector<uint8_t> tail;       // what follows them
  bool ok = false;
};

inline uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline DecodedSetup decode_setup(const std::vector<char>& block) {
  DecodedSetup d;
  size_t pos = 0;
  while (true) {
    if (pos >= block.size()) return d;
    const char* p = block.data() + pos;
    const size_t len = strnlen(p, block.size() - pos);
    if (pos + len >= block.size()) return d;
    pos += len + 1;
    if (len == 0) break;
    d.lines.emplace_back(p, len);
  }
  const std::string marker = "BIN_PARA_BEGIN:";
  if (block.size() < pos + marker.size() + 1 + 4 ||
      std::memcmp(block.data() + pos, marker.c_str(), marker.size() + 1) != 0)
    return d;
  pos += marker.size() + 1;
  d.bin_length = le32(reinterpret_cast<const uint8_t*>(block.data() + pos));
  pos += 4;
  if (block.size() < pos + d.bin_length) return d;
  d.bin.assign(block.begin() + static_cast<std::ptrdiff_t>(pos),
               block.begin() + static_cast<std::ptrdiff_t>(pos + d.bin_length));
  d.tail.assign(block.begin() + static_cast<std::ptrdiff_t>(pos + d.bin_length), block.end());
  d.ok = true;
  return d;
}

// The syntax of a parameter line by its type letter; true when it holds.
inline bool parameter_line_syntax(const std::string& line) {
  static const std::regex head(R"(^#(PR|SP|DI|MP[0-3]) \[[A-Z0-9_]+,([A-Z]),(.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, head)) return false;
  const char letter = m[2].str()[0];
  const std::string v = m[3].str();
  static const std::regex signed_int(R"(^-?[0-9]+\]$)");
  static const std::regex unsigned_int(R"(^[0-9]+\]$)");
  // a %g text without leading blanks: plain, with a fraction or an exponent
  static const std::regex real(R"(^-?([0-9]+(\.[0-9]*[1-9])?|[0-9]\.?[0-9]*e[-+][0-9]+)\]$)");
  switch (letter) {
    case 'B': case 'I': case 'U': case 'X': case 'L': case 'H':
      return std::regex_match(v, signed_int);
    case 'G': case 'M': return std::regex_match(v, unsigned_int);
    case 'F': case 'D': return std::regex_match(v, real);
    case 'C': return v.empty() || (v.size() == 2 && v[1] == ']');
    case 'S': return !v.empty() && v.back() == ']';
    default: return v.empty();
  }
}

// The lines of one kind ("#SP ", "#MP1 ", "#TR", "#WI") in order.
inline std::vector<std::string> lines_of(const DecodedSetup& d, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : d.lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

}  // namespace tpxm_test
