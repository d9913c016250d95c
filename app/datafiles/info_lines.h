// The INFO lines of the program's data and setup files: the identification strings of the file
// kinds, the eight labelled lines that fillfilehdr makes, and the old block record of the
// program's older data files.
#pragma once

#include <cstdint>

#include "common/file_class.h"

namespace tpxm {

// One INFO line: the key, then the value at `value_pos`, NUL-terminated in 128 bytes.
struct info_line {
  char text[128];
  int32_t value_pos;  // offset of the value in `text`, the key's length
};
static_assert(sizeof(info_line) == 132);
inline constexpr int kInfoLines = 8;  // TITLE VERSION REVISION DATE TIME AUTHOR COMPANY CONTENTS
// Entries of an array of description texts (save and load panels): 1 version, 5 author,
// 6 company, 7 .. 19 contents lines.
inline constexpr int kDescriptionLines = 20;

// The identification strings of the file kinds, each framed by 0x04 in a 32-byte field.
extern const char setup_identifier[32];      // setup files
extern const char data_identifier[32];       // data files outside the FIFO modes
extern const char fcs_data_identifier[32];   // data files of a FIFO mode
extern const char flow_data_identifier[32];  // flow-mode result files
extern const char dll_data_identifier[32];   // data files of the module library

// Fills the eight lines for a file of `file_name` written for `module`; `info_lines` are the
// operator's description texts (kDescriptionLines entries, a null entry counts as empty; null:
// the system's own texts), `contents_kind` says why a file without texts was written (0 setup at
// exit, 1 data, 2 and 3 setup at the end of a FIFO run, 11 results for the spectroscopy
// program, negative: an empty CONTENTS value). Every line holds at most 127 characters.
void fillfilehdr(int16_t module, const char* file_name, info_line* lines, char** info_lines,
                 int contents_kind);

// Appends one old block record at the end of `file`: "*BLOCK<block_no>", CR LF, block_length
// 16-bit little-endian points of `data`, "*END" CR LF. The file is reopened and closed again.
// 0; write errors are recorded by the file record.
int put_old_data_block(qd::file_class* file, int block_no, const uint16_t* data);

}  // namespace tpxm
