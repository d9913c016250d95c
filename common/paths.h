// Path and file-name routines: splitting, completing and resolving the names that operators
// type or parameter files hold, and probes of whether a file or directory can be written.
//
// Paths follow the Windows conventions the files were written with: a drive is a letter and
// ':', both '\' and '/' separate components, and a path that begins with two separators is a
// UNC path. Case is kept in every name that is stored or opened.
#pragma once

#include <cstdint>

namespace qd {

// Path limits, without terminators.
inline constexpr int kMaxPath = 260;   // a whole path
inline constexpr int kMaxDir = 255;    // a directory part
inline constexpr int kMaxName = 255;   // a name part
inline constexpr int kMaxExt = 4;      // an extension, dot included
inline constexpr int kMaxDrive = 2;    // "C:"
// Buffer sizes that receive them.
inline constexpr int kPathBuf = 260;
inline constexpr int kDirBuf = kMaxDir + 1;
inline constexpr int kNameBuf = kMaxName + 1;
inline constexpr int kExtBuf = kMaxExt + 1;
inline constexpr int kDriveBuf = kMaxDrive + 1;

// The bits `fnsplit` returns.
enum : int {
  FNSPLIT_WILDCARDS = 1,   // the name or extension holds '*' or '?'
  FNSPLIT_EXTENSION = 2,   // an extension was found
  FNSPLIT_FILENAME = 4,    // a non-empty name part was found
  FNSPLIT_DIRECTORY = 8,   // a non-empty directory part was found
  FNSPLIT_DRIVE = 16,      // a drive part was found
};

// Splits `path` (leading blanks skipped, at most kMaxPath characters taken) into drive ("C:"),
// directory (with its leading and trailing separators), name and extension (with its dot, at
// most kMaxExt characters). Every output may be null; every given one is emptied first.
// Returns the FNSPLIT_ bits.
int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);

// The absolute, normalised form of `path` ('.' and '..' resolved) against the current
// directory and drive (platform/fs/cwd.h). With `buffer` null the result is a block from
// malloc that the caller frees; otherwise it is copied into `buffer` when it fits in `max_len`
// bytes with its terminator, and `buffer` is returned. nullptr when the current directory
// cannot be read, a '..' climbs above a root, the work text exceeds 520 characters, the result
// does not fit, or memory runs out.
char* _fullpath(char* buffer, const char* path, int max_len);

// Resolves the file path `path` (in and out, kPathBuf bytes) against the base directory `dir`
// (in: a directory ending in a separator; out: drive and directory of the resolved path,
// kPathBuf bytes) and stores the name with its extension in `name` (kNameBuf bytes) when given.
// Does nothing when `path` or `dir` is null; stops where a result would not fit its buffer.
void get_dir(char* path, char* dir, char* name);

// Completes a path typed by the operator, in place (kPathBuf bytes): a name without extension
// gets `default_ext`, a bare name goes into `default_dir`, a path without name or with
// wildcards becomes `default_path`; each default may be null. Returns the FNSPLIT_ bits of the
// final path, FNSPLIT_FILENAME cleared when it holds a wildcard.
int check_filepath(char* path, const char* default_path, const char* default_dir,
                   const char* default_ext);

// 1 when the path can be used: the file exists, it is a bare name, or its directory takes a
// new file; else 0.
int IsPathValid(const char* path);

// Copies `path` to `out` (kPathBuf bytes, may be null); a bare name, or a path whose directory
// takes no new file, gets `default_dir` (ending in a separator) in front of its file part
// instead. 1 when the directory failed the probe, else 0.
int GetValidPath(const char* path, const char* default_dir, char* out);

// Sets `*writable` to 1 when the file at `path` can be written (created, for a file that does
// not exist yet), else 0. 0, or -93 when the existence test itself fails. An existing file is
// opened for writing without truncation and left unchanged; a file is created only under a
// name that did not exist and is removed again.
int MyGetFileWritability(const char* path, int32_t* writable);

// The first blank, TAB or ^Z of `text`, or its terminating zero.
char* find_space(char* text);
const char* find_space(const char* text);

}  // namespace qd
