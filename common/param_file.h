// Parameter files: INI-style text with a tag line, sections in brackets and typed key lines;
// the routines that check, read and rewrite them one key at a time.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qd {

// Longest line the routines read, without its line end.
inline constexpr int32_t kParLineMax = 299;
// Buffer size for one line (callers of read_string and WriteModifiedParToFile pass this).
inline constexpr int32_t kParLineBuf = 300;
// Buffer size for read_string with max_len kParLineBuf: the window plus its terminator, since a
// last line without a line end may fill the whole window.
inline constexpr int32_t kParReadBuf = kParLineBuf + 1;
// Longest key text, without its terminator.
inline constexpr int32_t kParKeyMax = 19;

// Value type letters of key lines (the caller supplies storage of the matching width).
enum par_type_code : char {
  PAR_B = 'B',  // int32_t; hexadecimal when the token holds x, X, h or H, else decimal
  PAR_I = 'I',  // int32_t; as B
  PAR_U = 'U',  // uint32_t; as B, written unsigned
  PAR_L = 'L',  // int32_t; as B
  PAR_X = 'X',  // uint32_t; written as "0x%lx", read back with U
  PAR_C = 'C',  // one char; the token's first character, upper-cased
  PAR_D = 'D',  // double
  PAR_F = 'F',  // float; written with 16 digits of its double widening
  PAR_S = 'S',  // text, kParLineBuf bytes
};

struct parset_key {
  int32_t id;                 // equal to the entry's index
  char key[kParKeyMax + 1];   // upper case
};

// The key set of one section.
struct parset {
  int32_t no_of_keys = 0;
  const char* section = nullptr;  // upper case; not owned
  parset_key* keys = nullptr;     // no_of_keys entries, owned by the set (see free_parset)
};

// Reads one line (ended by LF, CR or CR LF, or ^Z) into `line` (max_len + 1 bytes) without its
// line end and leaves the stream at the next line. Returns length + 1, 0 at the end of the
// stream, -4 when no line end comes within max_len bytes and the stream is not at its end.
int32_t read_string(FILE* file, char* line, int32_t max_len);
// The first character of `line` that is not a blank, TAB or ^Z.
char* remove_leading_spaces(char* line);
// Tests the tag line of the file at `path` (tag in upper case). 0 found; -1 cannot open or
// position; -2 the first non-empty line lacks the tag; -4 that line is over-long.
int16_t check_if_valid(const char* path, const char* tag);
// Fills `set` with no_of_keys entries copied from key_names (each cut to kParKeyMax
// characters), releasing any array the set held. 0, or -1 when the array cannot be allocated
// or the arguments are invalid. The caller sets `section`.
int32_t create_parset(parset* set, int32_t no_of_keys, const char* const* key_names);
// Releases the key array of `set` and empties it.
void free_parset(parset* set);
// Offset of the first line of the set's section, -1 when missing (or an over-long line first).
int32_t get_section_pos(FILE* file, parset* set);
// Reads key `id` of the section at section_pos into `value` by `type`. 1 found (also for an
// unknown type letter, storing nothing); 0 not found or invalid call; -4 an over-long line met
// first, or the stream cannot be positioned or read.
// `value` is untouched unless the result is 1.
int16_t get_parameter(FILE* file, const parset* set, int32_t section_pos, int32_t id, void* value,
                      char type);
// Writes the key line for `id` (key lower-cased, the set itself unchanged) with `value` to
// `dst` (CR LF line ends, flushed, so a failed write shows at once); `line` (kParLineBuf bytes)
// receives as much of the new line as fits. With `with_comments` keeps the old line's comment
// from `src` and the comment lines under it. -1 id outside the set (nothing written); -97 write
// failed; 0 without comments. With comments: 0 when the old line is not found (the section or
// src ends first, an over-long line, a negative section_pos); 1 when it was found (also when
// src ends right after it or its comments); -4 when src cannot be positioned or read, or holds
// an over-long line among the comment lines under the old one. The new line is written in
// every case but -1 and -97.
int32_t WriteModifiedParToFile(FILE* src, parset* set, int32_t section_pos, int32_t id,
                               const void* value, char type, char* line, FILE* dst,
                               int32_t with_comments);

}  // namespace qd
