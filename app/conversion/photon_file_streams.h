// The numbered photon-file sequences of a run: a stem, a file number of at least three digits
// and the extension ("run000.tpx", "run001.tpx", ...), "_1-8" or "_9-16" at the end of the stem
// for the two TDCs of an EVT module. The analysis of a chosen name into its sequence with the
// sizes of the files found, the step from one file to the next while reading (into fhndl), and
// the conversion module's message buffer. Used by the FIFO-file conversion, the off-line
// analysis of saved photon files and the EVT raw-data conversion.
#pragma once

#include <cstdint>
#include <memory>

namespace tpxm {

inline constexpr int kStreamNameLength = 260;  // bytes of a stream's names, with the NUL
inline constexpr int kConvMessageLength = 512;

// Bits of fifo_stream::flags.
inline constexpr uint32_t kStreamFirstTdc = 0x1;         // the stem ends in "_1-8"
inline constexpr uint32_t kStreamSecondTdc = 0x2;        // the stem ends in "_9-16"
inline constexpr uint32_t kStreamHeaderBits = 0x07000000;  // mode bits of the EVT file header

// One numbered sequence of photon files.
struct fifo_stream {
  char name[kStreamNameLength];       // the file open now, or the one to open first
  char base_name[kStreamNameLength];  // stem: the path up to the file number
  int32_t first_no;                   // number of the first file
  int32_t cur_no;                     // number of the current file: first_no + next_index
  int32_t no_of_files;                // consecutive existing files found
  int32_t files_to_use;               // files the readers go through
  int32_t files_read;                 // files read to their end in the current pass
  int64_t total_size;                 // bytes of all files found
  int64_t used_size;                  // bytes of the first files_to_use files
  std::unique_ptr<int64_t[]> file_size;  // size of each file found, in sequence order
  int32_t file_size_alloc;            // entries of file_size: 10 at first, grown by 10
  int32_t next_index;                 // files opened after the first one in the current pass
  double stream_max_time;             // s: last photon of the files in use (several files)
  double file_max_time;               // s: the same of a single file
  uint32_t flags;                     // kStreamFirstTdc, kStreamSecondTdc, kStreamHeaderBits
};

extern fifo_stream stream;             // the photon file or sequence of the FIFO conversion
extern fifo_stream mstream, mstream1;  // the off-line analysis; the two EVT TDC streams
extern int32_t fhndl;                  // descriptor of the file being read, 0 when closed
extern uint64_t rbytes, total_rbytes, total_file_rbytes;  // bytes read
// The text of the last failure of the stream routines ("File %s doesn't exist", "Can't open
// file %s") and of the photon-file time scans.
extern char conv_message[kConvMessageLength];

// The FIFO conversion panel's choice of files, which test_fname64 with max_files < 0 applies:
// convert the numbered sequence (use_stream) and how many of its files; max_time_known is
// cleared so that the maximum time of the new choice is found again.
extern int32_t use_stream;
extern int32_t no_of_used_files;
extern int32_t max_time_known;

// Clears names, counts, sizes, times and flags; first and current number 1 in the FIFO-image
// mode, else 0; a fresh zeroed array of 10 file sizes (the old one released).
void init_fdata64(fifo_stream* fd);

// Analyses `fname` into its sequence and fills `fd`: the stem and first number from the digits
// in front of the extension (".tpx" when there is none), the flags of the TDC suffixes, then
// the existing files from the first name on with their sizes. `max_files` > 0 stops after that
// many files, 0 takes all, < 0 takes all and applies the panel's choice (use_stream,
// no_of_used_files, clamped to the files found). Without a numbered file an existing `fname` is
// the sequence. An empty `fname` leaves the record as it is. A name that would not fit in
// kStreamNameLength - 1 characters counts as a file that does not exist.
void test_fname64(const char* fname, fifo_stream* fd, int32_t max_files);

// Closes fhndl and opens the sequence's next file read-only into it (the first file's
// extension). 0, or -1 with "File %s doesn't exist" or "Can't open file %s" in conv_message
// (fhndl then 0 or -1). Resets total_file_rbytes on success.
int32_t open_next_file64(fifo_stream* fd);

// Replaces the extension of `name` (from its last '.' when no '\' or '/' follows it) by `ext`,
// else appends it. A result longer than kStreamNameLength - 1 characters is refused: false,
// `name` unchanged.
[[nodiscard]] bool set_extension(char* name, const char* ext);

// Closes fhndl when it is open.
void close_stream_file();

// Back to the start state: sequences cleared, file closed, counters 0, no message.
void photon_file_streams_reset();

}  // namespace tpxm
