// Helpers of the file-type detection and the file information: the lines of a container
// section and the numbers of INFO lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_class.h"
#include "common/qd_file.h"

namespace tpxm {

// A container record of its own that is released on every path.
struct OwnedFile {
  qd::file_class f{};
  OwnedFile() { (void)qd::create_empty_file(&f); }
  ~OwnedFile() { (void)qd::unlink_qdfile(&f); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
};

// The lines of a run of NUL-terminated lines ended by an empty line, read no further than
// `size` bytes (a last line without its NUL ends at `size`).
std::vector<std::string> section_lines(const char* text, size_t size);

// The integer at the start of `s` after blanks (an optional sign, then digits; clamped to the
// int range). False when there is none.
bool leading_int(std::string_view s, int* out);

// The first integer of an INFO line's value (after its first ':' and blanks). False for a line
// without ':' or without a number there.
bool info_value_int(std::string_view line, int* out);

// Reads the INFO section (found by `ident`) or the SETUP section into `out`, sized by the
// container's own query and NUL-padded. False when the section is missing or unreadable.
bool read_section(qd::file_class* f, bool info, const char* ident, std::vector<char>* out);

// The size of the container's file in bytes (the record is reopened and closed again), or -1.
int64_t container_size(qd::file_class* f);

}  // namespace tpxm
