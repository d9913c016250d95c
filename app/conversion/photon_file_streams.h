// The numbered photon-file streams: a run's photon files "<base>000.tpx", "<base>001.tpx", ...
// found on disk, their sizes, and the file of the stream being read (fhndl). Used by the
// off-line analysis of saved photon files and the EVT raw-data conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tpxm {

inline constexpr int kStreamNameLength = 260;  // characters of a stream's names, with the NUL

struct fifo_stream {
  char fname[kStreamNameLength];      // the current file
  char base_name[kStreamNameLength];  // the name without number and extension
  char extension[kStreamNameLength];  // the extension of the given name (".tpx" when none)
  uint32_t first_no;                  // number of the first file: 1 in FIFO image mode, else 0
  uint32_t cur_no;                    // number of the current file
  uint32_t files_found;               // numbered files that exist from the first number on
  uint32_t files_to_use;              // files to read
  uint32_t file_index;                // index of the file being read, from 0
  uint64_t total_size;                // bytes of all files found
  uint64_t size_to_read;              // bytes of the files to read
  std::vector<uint64_t> sizes;        // size of every file found, in number order
  uint32_t counter;                   // set to 0 at the start of a slot
  uint32_t files_read;                // files read to their end in the current pass
  double stream_max_time;             // seconds: last macro time of the files in use (several)
  double file_max_time;               // seconds: the same of a single file
  uint32_t flags;                     // bits 24-26: the EVT, marker and raw bits of the header
};

extern fifo_stream mstream, mstream1;  // the first and the second stream in use
extern fifo_stream stream;             // the photon file or stream of the FIFO conversion
extern int32_t fhndl;                  // descriptor of the file being read, 0 when closed
extern uint64_t rbytes, total_rbytes, total_file_rbytes;  // bytes read
// The text of the latest failure of the stream functions ("File %s doesn't exist", "Can't open
// file %s") and of the photon-file time scan.
extern std::string conv_message;

// Clears names, numbers, counts, sizes, stored times and flags; first and current number 1 in FIFO image mode,
// else 0; room for 10 file sizes.
void init_fdata64(fifo_stream* s);

// Finds the files of `name` (".tpx" added when it has no extension): three digits in front of
// the extension are the first number, the rest before them the base name; the numbered files
// "<base><nnn><ext>" that exist from there on are counted, at most `files_to_use` when that is
// above 0. Without a numbered file the existing name itself is the stream. Returns the files
// found (0: none).
int test_fname64(const char* name, fifo_stream* s, int files_to_use);

// Closes fhndl and opens the stream's next numbered file read-only into it: 0, or -1 with the
// reason in conv_message when it is missing or cannot be opened (fhndl then 0).
int open_next_file64(fifo_stream* s);

// Replaces the extension of `name` (from its last '.' when no '\' or '/' follows it) by `ext`,
// else appends it; the result is cut to kStreamNameLength - 1 characters.
void set_extension(char* name, const char* ext);

// Closes fhndl when it is open.
void close_stream_file();

// Back to the start state: streams cleared, file closed, counters 0.
void photon_file_streams_reset();

}  // namespace tpxm
