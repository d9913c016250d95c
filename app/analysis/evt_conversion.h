// Conversion of the raw TDC files of an EVT run into photon files: per module the raw streams
// of its two TDCs are merged by time into one file of normal EVT words (a header word
// 0xC1000000 | clock, then overflow words 0x40000000 | (time >> 24) and photon words of
// time bits 0-23, channel + 1 in bits 24-28 and the GAP bit 29), the file's size and name are
// recorded, the run's setup file is copied beside it and the raw files are removed unless the
// command line asks to keep them.
#pragma once

#include <array>
#include <cstdint>

#include "app/conversion/photon_file_streams.h"

namespace tpxm {

// Entries of a channel's time ring (one read buffer of records plus 512).
inline constexpr uint32_t kConvRingEntries = 100514;
// Records of one read buffer of a raw stream.
inline constexpr uint32_t kConvReadRecords = 100002;
// Words of the output buffer (two rings' worth); it is written out whenever it fills.
inline constexpr uint32_t kConvOutWords = 201028;
// A stream is read on while it holds fewer pending photons than this, and merged only while it
// holds at least this many (unless it is at its end).
inline constexpr uint32_t kConvPendingLow = 256;
// A ring entry: the time in ticks in bits 0-53; any of bits 54-63 marks a FIFO overflow
// before the photon.
inline constexpr uint64_t kConvTimeMask = (uint64_t{1} << 54) - 1;
inline constexpr uint64_t kConvGapMark = uint64_t{1} << 61;

// Bytes of all raw files of the module being converted: the 100 % of the progress dialog.
extern uint64_t progress_size;
// Set while convert_evt_raw_data runs without names (a cancelled file dialog with -raw):
// convert_raw_data then only finds the streams.
extern bool evt_naming_skipped;
// Per stream (first TDC, second TDC) of the last convert_raw_data: true when the stream was
// merged to its end into the output file.
extern std::array<bool, 2> evt_stream_merged;

// Converts the raw files of the finished run of every active EVT module. 0 when every module
// was handled or nothing was to be done (also after a Cancel of a question), else the nonzero
// status of the first module whose conversion failed: that module's and the following
// modules' raw files stay.
int convert_evt_raw_data();

// Merges the raw streams of module `mod` (0-3) into the file `out_name`. 0 on success and when
// the module has no raw data (then no file is written); -1 when a buffer cannot be allocated,
// the output cannot be opened or closed, a raw file that exists cannot be opened or read, or
// the operator cancels in the progress dialog; a failed or short output write gives the bytes
// it wrote, -1 for none. Every failure is reported with the file's name.
int convert_raw_data(int mod, char* out_name);

// Removes the files of a stream record: with more than one file every numbered file
// "<base>%03u.tpx" from the first number on, else the current file. Missing files are no error.
void delete_raw_files(fifo_stream* s);

// Back to the start state (the rings stay with their channel records).
void evt_conversion_reset();

}  // namespace tpxm
