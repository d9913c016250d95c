// The INFO lines of the program's data and setup files: the eight labelled lines that
// fillfilehdr makes, and the identification strings of the file kinds.
#pragma once

#include <cstdint>

namespace tpxm {

// One INFO line: the key, then the value at `value_pos`, NUL-terminated in 128 bytes.
struct info_line {
  char text[128];
  int32_t value_pos;  // offset of the value in `text`, the key's length
};
static_assert(sizeof(info_line) == 132);
inline constexpr int kInfoLines = 8;  // TITLE VERSION REVISION DATE TIME AUTHOR COMPANY CONTENTS

// The identification string of flow-mode result files in its 32-byte field, framed by 0x04.
extern const char flow_data_identifier[32];

// Fills the eight lines for a file of `file_name` written for `module`; `info_lines` are the
// operator's description texts (null: the system's), `contents_kind` says why the file was
// written (negative: an empty CONTENTS value).
void fillfilehdr(int16_t module, const char* file_name, info_line* lines, char** info_lines,
                 int contents_kind);

}  // namespace tpxm
