// The registry calls: key paths, lookups and the read-modify-write of a hive under its lock.
#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "platform/registry/registry_internal.h"

namespace plat::registry {
namespace {

using detail::HiveData;
using detail::KeyEntry;
using detail::same_name;
using detail::ValueEntry;

// Reads and changes settings that live in one file per hive, with no copy kept in memory between
// calls. Lookups go through read_hive and changes through modify_hive; both load the whole file
// and hand it to a lambda that does the actual work on canonical key paths. A change also takes
// the file lock, and the file is written back only if the lambda reports a difference. The mutex
// is held while the lambda runs, so a lambda must not call a function that takes it again.
struct RegistryState {
  std::mutex mu;  // one caller at a time inside this process; the file lock orders processes
  std::string dir[2];
} g_reg;

bool is_private(Hive h) { return h == Hive::kUser; }

// The key path in its stored form: components joined by one '\', none at either end.
std::string canonical(std::string_view key) {
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == '\\') ++i;
    const size_t start = i;
    while (i < key.size() && key[i] != '\\') ++i;
    if (i > start) {
      if (!out.empty()) out += '\\';
      out.append(key.substr(start, i - start));
    }
  }
  return out;
}

// True when `path` lies below `key` (the empty key is the root, above everything).
bool is_below(std::string_view path, std::string_view key) {
  if (key.empty()) return !path.empty();
  // The separator test keeps siblings with a common prefix apart: for the key Software\QD (11
  // characters), Software\QDX has an X at index 11 and is not below it, while Software\QD\TPX is.
  return path.size() > key.size() && path[key.size()] == '\\' &&
         same_name(path.substr(0, key.size()), key);
}

KeyEntry* find_key(HiveData& h, std::string_view key) {
  for (KeyEntry& k : h.keys)
    if (same_name(k.path, key)) return &k;
  return nullptr;
}

// A key need not have an entry of its own: if only A\B is stored, A is present too. The root is
// present even in an empty hive.
bool key_present(HiveData& h, std::string_view key) {
  if (key.empty() || find_key(h, key) != nullptr) return true;
  return std::any_of(h.keys.begin(), h.keys.end(),
                     [&](const KeyEntry& k) { return is_below(k.path, key); });
}

ValueEntry* find_value(KeyEntry* k, std::string_view name) {
  if (k == nullptr) return nullptr;
  for (ValueEntry& v : k->values)
    if (same_name(v.name, name)) return &v;
  return nullptr;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// A variable that is set but empty counts as unset. The user hive tries its own variable, then
// XDG_CONFIG_HOME, then HOME, so HOME=/home/u alone gives /home/u/.config/qd.
std::string default_dir(Hive h) {
  if (h == Hive::kMachine) {
    const std::string d = env_or_empty("QD_REGISTRY_MACHINE_DIR");
    return d.empty() ? std::string("/etc/qd") : d;
  }
  std::string d = env_or_empty("QD_REGISTRY_USER_DIR");
  if (!d.empty()) return d;
  // a relative XDG_CONFIG_HOME is invalid and is to be ignored
  d = env_or_empty("XDG_CONFIG_HOME");
  if (!d.empty() && d[0] == '/') return d + "/qd";
  return env_or_empty("HOME") + "/.config/qd";
}

// Call with g_reg.mu held. The default is worked out at each call, so a changed environment takes
// effect at the next one.
std::string dir_of(Hive h) {
  const std::string& set = g_reg.dir[static_cast<int>(h)];
  return set.empty() ? default_dir(h) : set;
}

// Runs `look` on the hive as it is on disk.
int16_t read_hive(Hive hive, const std::function<int16_t(HiveData&)>& look) {
  // No file lock is needed to read: save_hive puts a new file in place by rename, so a reader
  // opens either the old file or the new one, never half of each.
  std::lock_guard lock(g_reg.mu);
  HiveData h;
  const int16_t rc = detail::load_hive(dir_of(hive), &h);
  return rc != kOk ? rc : look(h);
}

// Loads the hive under its lock, lets `change` alter it and writes it back when `change`
// returns kOk and reports a change through `*changed`.
int16_t modify_hive(Hive hive, const std::function<int16_t(HiveData&, bool*)>& change) {
  std::lock_guard lock(g_reg.mu);
  const std::string dir = dir_of(hive);
  // The lock file lies in the hive's directory, so the directory has to exist before the lock can
  // be taken.
  if (const int16_t rc = detail::make_dirs(dir, is_private(hive)); rc != kOk) return rc;
  const detail::HiveLock file_lock(dir, is_private(hive));
  if (file_lock.status() != kOk) return file_lock.status();
  HiveData h;
  // Loaded only after the lock is held; a copy read earlier could miss another process's write and
  // then overwrite it.
  if (const int16_t rc = detail::load_hive(dir, &h); rc != kOk) return rc;
  bool changed = false;
  // On an error the altered copy is simply dropped and the file stays as it was.
  if (const int16_t rc = change(h, &changed); rc != kOk) return rc;
  return changed ? detail::save_hive(dir, h, is_private(hive)) : kOk;
}

int16_t set_value(Hive hive, std::string_view key, std::string_view name, Type type,
                  std::string data) {
  const std::string path = canonical(key);
  return modify_hive(hive, [&](HiveData& h, bool* changed) {
    KeyEntry* k = find_key(h, path);
    // Adding a key may move the whole vector, so k is taken from the new element and pointers
    // found earlier must not be used after this.
    if (k == nullptr) k = &h.keys.emplace_back(KeyEntry{path, {}});
    if (ValueEntry* v = find_value(k, name)) {
      *changed = v->type != type || v->data != data;
      // The difference is worked out before data is moved away. Setting an equal value leaves
      // changed false and costs no write, and an existing name keeps its first spelling.
      v->type = type;
      v->data = std::move(data);
    } else {
      k->values.push_back(ValueEntry{std::string(name), type, std::move(data)});
      *changed = true;
    }
    return kOk;
  });
}

// On a type mismatch data has already been filled, so the typed getters pass a local string and
// touch the caller's output only on success.
int16_t get_typed(Hive hive, std::string_view key, std::string_view name, Type want,
                  std::string* data) {
  Type type{};
  const int16_t rc = get_value(hive, key, name, &type, data);
  if (rc != kOk) return rc;
  return type == want ? kOk : kErrWrongType;
}

}  // namespace

// Either output may be null when the caller does not want it, and neither is touched when the
// value is missing.
int16_t get_value(Hive hive, std::string_view key, std::string_view name, Type* type,
                  std::string* data) {
  const std::string path = canonical(key);
  return read_hive(hive, [&](HiveData& h) {
    const ValueEntry* v = find_value(find_key(h, path), name);
    if (v == nullptr) return kErrNotFound;
    if (type != nullptr) *type = v->type;
    if (data != nullptr) *data = v->data;
    return kOk;
  });
}

int16_t get_string(Hive hive, std::string_view key, std::string_view name, std::string* out) {
  if (out == nullptr) return kErrArgument;
  std::string data;
  const int16_t rc = get_typed(hive, key, name, Type::kString, &data);
  if (rc == kOk) *out = std::move(data);
  return rc;
}

int16_t get_dword(Hive hive, std::string_view key, std::string_view name, uint32_t* out) {
  if (out == nullptr) return kErrArgument;
  std::string data;
  const int16_t rc = get_typed(hive, key, name, Type::kDword, &data);
  if (rc != kOk) return rc;
  // The loop below reads exactly four bytes, so any other length is refused first.
  if (data.size() != 4) return kErrCorrupt;
  uint32_t v = 0;
  // The lowest byte comes first: the bytes 04 03 02 01 give 0x01020304.
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
  *out = v;
  return kOk;
}

int16_t get_binary(Hive hive, std::string_view key, std::string_view name,
                   std::vector<uint8_t>* out) {
  if (out == nullptr) return kErrArgument;
  std::string data;
  const int16_t rc = get_typed(hive, key, name, Type::kBinary, &data);
  if (rc == kOk) out->assign(data.begin(), data.end());
  return rc;
}

// Counts the stored bytes whatever the type, with no terminator added: the text abc gives 3 and a
// value written by set_dword gives 4.
int16_t value_size(Hive hive, std::string_view key, std::string_view name, uint32_t* size) {
  if (size == nullptr) return kErrArgument;
  std::string data;
  const int16_t rc = get_value(hive, key, name, nullptr, &data);
  if (rc == kOk) *size = static_cast<uint32_t>(data.size());
  return rc;
}

int16_t set_string(Hive hive, std::string_view key, std::string_view name, std::string_view value) {
  return set_value(hive, key, name, Type::kString, std::string(value));
}

int16_t set_dword(Hive hive, std::string_view key, std::string_view name, uint32_t value) {
  // Low byte first, whatever the byte order of the machine: 258 is stored as 02 01 00 00.
  // get_dword and the text form of the hive rely on this order.
  std::string data{static_cast<char>(value), static_cast<char>(value >> 8),
                   static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  return set_value(hive, key, name, Type::kDword, std::move(data));
}

int16_t set_binary(Hive hive, std::string_view key, std::string_view name,
                   std::span<const uint8_t> value) {
  return set_value(hive, key, name, Type::kBinary, std::string(value.begin(), value.end()));
}

int16_t create_key(Hive hive, std::string_view key) {
  const std::string path = canonical(key);
  return modify_hive(hive, [&](HiveData& h, bool* changed) {
    // Parents get no entries of their own, since key_present derives them from the longer path. An
    // existing key, or the root, is a success without a write.
    if (!path.empty() && find_key(h, path) == nullptr) {
      h.keys.push_back(KeyEntry{path, {}});
      *changed = true;
    }
    return kOk;
  });
}

int16_t key_exists(Hive hive, std::string_view key) {
  const std::string path = canonical(key);
  return read_hive(hive, [&](HiveData& h) { return key_present(h, path) ? kOk : kErrNotFound; });
}

int16_t delete_value(Hive hive, std::string_view key, std::string_view name) {
  const std::string path = canonical(key);
  return modify_hive(hive, [&](HiveData& h, bool* changed) {
    KeyEntry* k = find_key(h, path);
    // This also covers a missing key: find_value returns null for a null k, so k is valid below.
    if (find_value(k, name) == nullptr) return kErrNotFound;
    std::erase_if(k->values, [&](const ValueEntry& v) { return same_name(v.name, name); });
    *changed = true;
    return kOk;
  });
}

int16_t delete_key(Hive hive, std::string_view key) {
  const std::string path = canonical(key);
  return modify_hive(hive, [&](HiveData& h, bool* changed) {
    // The root is refused, so an empty path cannot wipe the whole hive.
    if (path.empty() || !key_present(h, path)) return kErrNotFound;
    // Nested keys are separate entries in a flat list, so the subtree has to be removed along with
    // the key; anything left below would keep the key present.
    std::erase_if(h.keys, [&](const KeyEntry& k) {
      return same_name(k.path, path) || is_below(k.path, path);
    });
    *changed = true;
    return kOk;
  });
}

int16_t enum_values(Hive hive, std::string_view key, std::vector<std::string>* names) {
  if (names == nullptr) return kErrArgument;
  const std::string path = canonical(key);
  return read_hive(hive, [&](HiveData& h) {
    if (!key_present(h, path)) return kErrNotFound;
    // The list is cleared only once the key is known to exist, so a failed call leaves the
    // caller's names alone. A key present only through its descendants gives an empty list and
    // kOk.
    names->clear();
    if (const KeyEntry* k = find_key(h, path))
      for (const ValueEntry& v : k->values) names->push_back(v.name);
    return kOk;
  });
}

int16_t enum_subkeys(Hive hive, std::string_view key, std::vector<std::string>* names) {
  if (names == nullptr) return kErrArgument;
  const std::string path = canonical(key);
  return read_hive(hive, [&](HiveData& h) {
    if (!key_present(h, path)) return kErrNotFound;
    std::vector<std::string> found;
    // Skips the parent and its separator. For the parent Software\QD skip is 12, so
    // Software\QD\TPX\Recent leaves TPX\Recent, and the child is TPX.
    const size_t skip = path.empty() ? 0 : path.size() + 1;
    for (const KeyEntry& k : h.keys) {
      if (!is_below(k.path, path)) continue;
      const std::string_view rest = std::string_view(k.path).substr(skip);
      const std::string child(rest.substr(0, rest.find('\\')));
      // Several descendants can share one child, and their spelling may differ in case; the first
      // spelling met is the one listed.
      if (std::none_of(found.begin(), found.end(),
                       [&](const std::string& f) { return same_name(f, child); }))
        found.push_back(child);
    }
    // Sorted without regard to case, so the order does not depend on the order of the keys in the
    // file.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
      });
    });
    *names = std::move(found);
    return kOk;
  });
}

std::string hive_dir(Hive hive) {
  std::lock_guard lock(g_reg.mu);
  return dir_of(hive);
}

std::string hive_file(Hive hive) {
  // hive_dir takes the mutex itself, so it must not be held here.
  std::string d = hive_dir(hive);
  if (d.empty() || d.back() != '/') d += '/';
  return d + std::string(detail::kHiveFileName);
}

// Affects later calls only and moves no files. An empty dir brings the default directory back.
void set_hive_dir(Hive hive, std::string dir) {
  std::lock_guard lock(g_reg.mu);
  g_reg.dir[static_cast<int>(hive)] = std::move(dir);
}

std::string_view error_text(int16_t code) {
  switch (code) {
    case kOk: return "No error";
    case kErrNotFound: return "Registry key or value not found";
    case kErrWrongType: return "Registry value has another type";
    case kErrArgument: return "Invalid registry call";
    case kErrIo: return "Registry file could not be read or written";
    case kErrCorrupt: return "Registry file is damaged and was left as it is";
    case kErrAccess: return "No permission for the registry file";
    default: return "Unknown registry error";
  }
}

}  // namespace plat::registry
