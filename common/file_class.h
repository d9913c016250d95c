// The file class: one record per binary or text file, with a state, the path it was opened
// by and the key of its last error; reads, writes and positions go through the file-system seam.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qd {

struct qdfile_header;  // the container's header (common/qd_file.h)

// Room for a path with its terminator.
inline constexpr int32_t kFileNameSize = 260;

struct file_class {
  int32_t handle = -1;  // descriptor while state is 1; stale otherwise
  int32_t error = 0;    // index into bfile_error_strings of the last failure, 0 after a success
  int32_t state = 0;    // 0 empty, 1 open, 2 closed but re-openable
  char name[kFileNameSize] = {};        // the path as given, NUL-terminated
  qdfile_header* header = nullptr;      // attached by the container; never owned here
};

// States of a record.
inline constexpr int32_t kFileEmpty = 0;
inline constexpr int32_t kFileOpen = 1;
inline constexpr int32_t kFileClosed = 2;

// Indices into bfile_error_strings.
enum bfile_error : int32_t {
  BFILE_CLOSED = 0,
  BFILE_EXIST = 1,
  BFILE_NOTEXIST = 2,
  BFILE_OVERFLOW = 3,
  BFILE_EMPTY = 4,
  BFILE_NOTEMPTY = 5,
  BFILE_OPEN = 6,
  BFILE_CREATE = 7,
  BFILE_REMOVE = 8,
  BFILE_EOF = 9,
  BFILE_REOPEN = 10,
  BFILE_CLOSE = 11,
  BFILE_TELL = 12,
  BFILE_SEEK = 13,
  BFILE_READ = 14,
  BFILE_WRITE = 15,
  IO_ERR_USCMD = 16,
};

// The error keys, indexed by a record's `error`; callers look them up in their error texts.
extern const std::array<std::string_view, 17> bfile_error_strings;

// The first write failure since a program last cleared it: the error code (errno) and its
// text. The class sets them, never clears them; the thread whose failure sets the code also
// writes the text, so writers on several threads do not mix two failures.
extern std::atomic<int32_t> GenWrFileErr;
extern char GenWrFileErrStr[128];

// Reads larger than this that fail in one piece are retried in pieces of this size.
inline constexpr int64_t kReadPiece = 33554432;

// Initialises a record as empty (the handle is left alone). 1, or 0 for a null record.
int32_t create_empty_file(file_class* f);
// Opens an existing file (read-only when its permission bits deny writing, else read-write).
// 0 for a null record; otherwise 1, with `error` 0 and state 1 on success, `error` 6 and
// state 0 when the file is missing or cannot be opened. `name` takes the path either way.
int32_t create_file_class(file_class* f, const char* path);
// A record made on the heap for delete_file; nullptr when memory is short.
file_class* new_file_class();
// Closes an open record and frees a record of new_file_class (not its header).
void delete_file(file_class* f);
// 1 when the file's size can be read (it exists), else 0.
int32_t exist_file(const char* path);
// The part of `name` after its last backslash, cut at its last '.', into `out` (260 bytes).
// 0, or -1 with `error` 4 on an empty record.
int32_t get_filename(file_class* f, char* out);
// A second descriptor on the record's file (the caller closes it), -1 when it cannot be opened
// or (`error` 4) the record is empty.
int32_t dup_file(file_class* f);
// Opens an existing file into an empty record. The descriptor, or -1 (`error` 5 not empty,
// 6 missing or not openable).
int32_t open_file(file_class* f, const char* path);
// Creates or truncates a file, read-write, into an empty record. The descriptor, or -1
// (`error` 5 not empty, 6 not creatable).
int32_t create_file(file_class* f, const char* path);
// Opens a closed record again (an open one keeps its descriptor). The descriptor, or -1
// (`error` 4 empty, 10 cannot open).
int32_t reopen_file(file_class* f);
// Closes an open record, keeping its path (state 2). 0, or -1 (`error` 4 empty, 11 the close
// failed; the descriptor is released all the same, so the record goes to state 2).
int32_t close_file(file_class* f);
// Closes the file and empties the record (its header pointer is kept). 0, or -1 when the close
// fails.
int32_t close_and_free(file_class* f);
// As close_and_free; the file on disk stays.
int32_t unlink_file(file_class* f);

// Reads up to n bytes at the position. The count read; 0 at the end of the file (`error` 9);
// -1 on failure (`error` 14), in state 0 (`error` 4) or state 2 (`error` 0).
int32_t read_file(file_class* f, void* buf, int32_t n);
int64_t read_file64(file_class* f, void* buf, int64_t n);
// Reads one line ended by CR (an LF right after it is skipped) into `buf` of n bytes,
// NUL-terminated. Line length + 1; -3 when no CR came within n bytes (n - 1 bytes given, the
// next call goes on); -1 at the end of the file (`error` 9) or on failure. A last line
// without CR is given as a line.
int32_t read_file_c(file_class* f, char* buf, uint32_t n);
// Reads n bytes and packs them as text in place: runs of blanks and TABs become one blank,
// repeated LFs one LF, CRs vanish; ".cfg" files are stored bit-inverted and are complemented
// first. A byte 1 follows the packed text; `buf` holds n + 1 bytes. The packed length, or -1.
int32_t read_compressed(file_class* f, char* buf, int32_t n);

// Writes all n bytes at the position. n, or -1 on failure (`error` 15, GenWrFileErr set when
// it was 0), in state 0 (`error` 4) or state 2 (`error` 0).
int32_t write_file(file_class* f, const void* buf, uint32_t n);
int64_t write_file64(file_class* f, const void* buf, int64_t n);
// One piece of memory of write_file_pieces.
struct WritePiece {
  const void* data;
  size_t bytes;
};
// Writes the pieces one after the other at the position, in as few calls as the system allows.
// The bytes written, or -1 as write_file.
int64_t write_file_pieces(file_class* f, const WritePiece* pieces, size_t count);
// Writes all n bytes at file offset `at` in one positioned write; the position stays where it
// was. n, or -1 as write_file.
int64_t write_file_at(file_class* f, const void* buf, int64_t n, int64_t at);
// Writes a NUL-terminated text with every LF as CR LF (an LF that already follows a CR is
// kept alone). The bytes written, or -1.
int32_t write_file_c(file_class* f, const char* text);
// The text with every LF as CR LF, unless a CR already stands before it: the line ends that
// write_file_c writes.
std::string crlf_line_ends(std::string_view text);
// Formats like printf (no length limit) and writes the text as write_file_c does.
int32_t writef(file_class* f, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Positions in bytes. The 32-bit forms answer -1 with `error` 12 for a failure and for a
// position beyond 2^31 - 1 (a seek to such a position is undone). -1 with `error` 4 in state 0,
// `error` 0 in state 2.
int32_t tell_file(file_class* f);
int64_t tell_file64(file_class* f);
// Origin 0 from the start, 1 from the current position, 2 from the end; the new position.
int32_t seek_file(file_class* f, int32_t offset, int32_t origin);
int64_t seek_file64(file_class* f, int64_t offset, int32_t origin);
int32_t rewind_file(file_class* f);
int32_t end_file(file_class* f);
// The size of the file; the position is kept.
int32_t size_file(file_class* f);
int64_t size_file64(file_class* f);
int32_t error_file(const file_class* f);
int32_t state_file(const file_class* f);

}  // namespace qd
