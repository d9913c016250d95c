// Settings registry: keys with typed values (text, 32-bit, binary) in two hives, the user's and
// the machine's, each kept in one text file that every write replaces atomically.
//
// Key paths use '\' between their components ("Software\QD\TPX\FileDialog"); keys and value
// names compare without regard to ASCII case and keep the case they were first written with.
// Keys are created when a value is written into them. Every call reads the hive file anew, so
// programs that share a hive see each other's writes; writes of several processes are
// serialised by a lock file next to the hive.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::registry {

enum class Hive : uint8_t {
  kUser,     // the current user's settings, private to the user
  kMachine,  // settings of the machine, readable by all, writable by its administrators
};

enum class Type : uint8_t { kString, kDword, kBinary };

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kErrNotFound = -2;   // no such key or value
inline constexpr int16_t kErrWrongType = -3;  // the value holds another type
inline constexpr int16_t kErrArgument = -4;   // null output
inline constexpr int16_t kErrIo = -5;         // the hive file could not be read or written
inline constexpr int16_t kErrCorrupt = -6;    // the hive file is unreadable; it is never overwritten
inline constexpr int16_t kErrAccess = -7;     // no permission (the machine hive for ordinary users)

// Reads a value: its type and its bytes (a text as it was stored, a 32-bit value as 4
// little-endian bytes). Either output may be null.
[[nodiscard]] int16_t get_value(Hive hive, std::string_view key, std::string_view name, Type* type,
                                std::string* data);
[[nodiscard]] int16_t get_string(Hive hive, std::string_view key, std::string_view name,
                                 std::string* out);
[[nodiscard]] int16_t get_dword(Hive hive, std::string_view key, std::string_view name,
                                uint32_t* out);
[[nodiscard]] int16_t get_binary(Hive hive, std::string_view key, std::string_view name,
                                 std::vector<uint8_t>* out);
// The size in bytes of a value's data (a text's length, 4 for a 32-bit value).
[[nodiscard]] int16_t value_size(Hive hive, std::string_view key, std::string_view name,
                                 uint32_t* size);

// Writes a value, creating its key; a value of the same name is replaced whatever its type.
[[nodiscard]] int16_t set_string(Hive hive, std::string_view key, std::string_view name,
                                 std::string_view value);
[[nodiscard]] int16_t set_dword(Hive hive, std::string_view key, std::string_view name,
                                uint32_t value);
[[nodiscard]] int16_t set_binary(Hive hive, std::string_view key, std::string_view name,
                                 std::span<const uint8_t> value);

// Creates a key without values (0 also when it exists).
[[nodiscard]] int16_t create_key(Hive hive, std::string_view key);
// 0 when the key exists (created, or holding a subkey), else kErrNotFound.
[[nodiscard]] int16_t key_exists(Hive hive, std::string_view key);
// Removes one value; kErrNotFound when there is none.
[[nodiscard]] int16_t delete_value(Hive hive, std::string_view key, std::string_view name);
// Removes a key with its values and all its subkeys; kErrNotFound when there is none.
[[nodiscard]] int16_t delete_key(Hive hive, std::string_view key);

// The value names of a key in the order they were first written.
[[nodiscard]] int16_t enum_values(Hive hive, std::string_view key, std::vector<std::string>* names);
// The names of a key's direct subkeys, sorted without regard to case. The empty key is the
// hive's root.
[[nodiscard]] int16_t enum_subkeys(Hive hive, std::string_view key,
                                   std::vector<std::string>* names);

// The directory of a hive's file. The user's: $QD_REGISTRY_USER_DIR, else $XDG_CONFIG_HOME/qd
// (when absolute), else $HOME/.config/qd. The machine's: $QD_REGISTRY_MACHINE_DIR, else /etc/qd.
std::string hive_dir(Hive hive);
// The hive's file in its directory.
std::string hive_file(Hive hive);
// Puts a hive's file into `dir` for the rest of the process ("" goes back to the default).
void set_hive_dir(Hive hive, std::string dir);

// A text for an error code of this layer.
std::string_view error_text(int16_t code);

}  // namespace plat::registry
