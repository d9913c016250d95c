// The registry value of the predefined setups, decoded and encoded byte by byte.
#include <algorithm>
#include <cstring>

#include "app/params/predefined_setups.h"

namespace tpxm {

namespace {

// The text that starts at `*pos`, which then moves behind its terminator. False when the text
// has no terminator in `bytes` or is longer than kMaxSetupText.
bool take_text(std::span<const uint8_t> bytes, size_t* pos, std::string* out) {
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(*pos);
  const auto end = std::find(begin, bytes.end(), uint8_t{0});
  if (end == bytes.end()) return false;
  const auto len = static_cast<size_t>(end - begin);
  if (len > kMaxSetupText) return false;
  out->assign(reinterpret_cast<const char*>(bytes.data() + *pos), len);
  *pos += len + 1;
  return true;
}

}  // namespace

std::vector<SetupEntry> decode_setup_list(std::span<const uint8_t> bytes) {
  std::vector<SetupEntry> out;
  if (bytes.empty()) return out;
  const int count = static_cast<int8_t>(bytes[0]);
  size_t pos = 1;
  while (static_cast<int>(out.size()) < count && out.size() < kMaxSetups && pos < bytes.size()) {
    SetupEntry e;
    if (!take_text(bytes, &pos, &e.name) || pos >= bytes.size()) break;
    if (!take_text(bytes, &pos, &e.path) || pos >= bytes.size()) break;
    // A list written without flags goes on with the next name here.
    if (bytes[pos] == 0 || bytes[pos] == 1) e.data_flag = bytes[pos++];
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<uint8_t> encode_setup_list(std::span<const SetupEntry> entries) {
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(entries.size()));
  for (const SetupEntry& e : entries) {
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    out.insert(out.end(), e.path.begin(), e.path.end());
    out.push_back(0);
    out.push_back(e.data_flag);
  }
  return out;
}

}  // namespace tpxm
