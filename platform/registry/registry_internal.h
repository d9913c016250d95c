// Inside the registry: the hive as held in memory, its text form and its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace plat::registry::detail {

struct ValueEntry {
  std::string name;
  Type type = Type::kString;
  std::string data;  // a text's bytes, a 32-bit value's 4 little-endian bytes, binary bytes
};

struct KeyEntry {
  std::string path;  // components joined by '\', no separator at either end
  std::vector<ValueEntry> values;
};

struct HiveData {
  std::vector<KeyEntry> keys;  // in the order they were created
};

// Largest hive file that is read: far above any real settings, low enough to refuse junk.
inline constexpr size_t kMaxHiveBytes = size_t{16} << 20;

// True when two key components or value names are equal without regard to ASCII case.
bool same_name(std::string_view a, std::string_view b);

// The text form of a hive, and back. decode_hive gives kErrCorrupt for anything it cannot
// read whole.
std::string encode_hive(const HiveData& hive);
[[nodiscard]] int16_t decode_hive(std::string_view text, HiveData* out);

// Reads the hive file in `dir` (a missing file is an empty hive).
[[nodiscard]] int16_t load_hive(const std::string& dir, HiveData* out);
// Replaces the hive file in `dir`: a new file in the same directory, synced, renamed over the
// old one. On failure the old file stays as it was. `private_hive` selects mode 0600 (else 0644).
[[nodiscard]] int16_t save_hive(const std::string& dir, const HiveData& hive, bool private_hive);
// Creates `dir` and its missing parents with mode 0700 (private) or 0755.
[[nodiscard]] int16_t make_dirs(const std::string& dir, bool private_hive);

// An exclusive lock on the hive in `dir` across processes, held while alive.
class HiveLock {
 public:
  explicit HiveLock(const std::string& dir, bool private_hive);
  ~HiveLock();
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  int16_t status() const { return status_; }

 private:
  int fd_ = -1;
  int16_t status_ = kOk;
};

// kErrAccess for a permission error number, else kErrIo.
int16_t io_error(int err);

inline constexpr std::string_view kHiveFileName = "registry.conf";
inline constexpr std::string_view kLockFileName = "registry.lock";

}  // namespace plat::registry::detail
