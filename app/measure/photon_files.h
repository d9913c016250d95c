// Photon files of the FIFO modes: one sequence of numbered files per module index (0..3 the
// modules, 4..7 the second TDC of the EVT module in slot index - 4). Every file starts with the
// header record of the run's FIFO format, on EVT modules followed by the start-offset record,
// then the FIFO records exactly as read, all little-endian; a file holds at most
// words_per_frame x phot_per_file 16-bit words, its records included. A disk limit cuts the
// photon data of each index to at most disk_limit bytes and stops the module there.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

namespace tpxm {

inline constexpr int kPhotFileIndices = 8;

extern std::array<std::array<uint16_t, 3>, kPhotFileIndices> phot_file_header;  // header record
extern std::array<std::array<uint16_t, 2>, kPhotFileIndices> evt_start_rec;     // start offset
extern std::array<uint32_t, kPhotFileIndices> phot_file_cnt;  // words in the current file; 0: the
                                                              // next write starts a new file
extern std::array<uint64_t, kPhotFileIndices> stored_bytes;   // photon-data bytes of this run
extern std::array<int16_t, kPhotFileIndices> limit_reached;   // the index reached its limit
extern int fifo_limit_reached;                                // some index reached its limit

// First read of a run for index idx (outside replay): builds phot_file_header and, on EVT
// modules, clears the start-offset state and, with hardware modules and `read_now` set, reads
// the start offset into evt_start_rec. Returns the macro-time clock (0.1 ns units, times the
// SYNC divider on a 184 module with an external clock) that the channel tables are built for.
uint32_t prepare_phot_file_header(int idx, int read_now);

// Reads the start offset of index idx's TDC from the module; on success sets evt_start_rec,
// start_offset and start_valid (and the second TDC's offset in both TDC records). With
// `mode_rule` and evt_mode above 32 outside a FIFO mode the first TDC takes the second's
// offset. Returns the library's result; a failure (offset not valid yet) leaves all as it was.
int16_t read_evt_start_offset(int idx, int mode_rule);

// Cuts the words to read (and the words requested) of index idx to the room the disk limit
// leaves (with the limit on and photon files written); sets *final_portion when the cut
// portion is the last that fits, so that it is written out at once. An index at its limit
// reads nothing.
void cut_request_to_disk_limit(int idx, uint32_t* to_read, uint32_t* requested,
                               int* final_portion);

// Writes the photon buffer of index idx into its photon files, splitting it at full files and
// naming the next file; `files_k` is phot_per_file (records per file, the system-parameter
// setter's) as the read-out call found it,
// `final_portion` says the buffer holds the last portion of the index; *status_shown is set
// once the status line announced the save in this read-out call. Returns 0; -1 ends the
// read-out call: the file cannot be opened ("BFILE_OPEN" reported) or a write failed (the
// file error shown). Data not written stay at the start of the buffer.
int write_phot_files(int idx, uint32_t files_k, int final_portion, int* status_shown);

// The module calls of the photon files; tests replace them.
struct PhotFileModuleCalls {
  int16_t (*get_start_offset)(int16_t mod_no, int16_t bank, uint32_t* ticks);
  int16_t (*stop_measurement)(int16_t mod_no);
};
// nullptr restores the module library's calls.
void set_phot_file_module_calls(const PhotFileModuleCalls* calls);

// Back to the state after load.
void photon_files_reset();

}  // namespace tpxm
