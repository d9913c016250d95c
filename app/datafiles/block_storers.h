// The block storers of the data-file reader: each puts one data block read from a data file
// where the running program keeps measured data (the module memory image, the histogram
// buffers of the FIFO modes, the moment frames) and ties it to its measurement description.
// Every value taken from the file is checked where it becomes an index, a size or a divisor: a
// block that does not fit this program state is refused (-1) with memory and bookkeeping left
// as they were.
#pragma once

#include <cstdint>

#include "common/file_class.h"

namespace tpxm {

// Resamples a curve of `from` points to `to` points in place (`data` holds max(from, to)
// points): more points in the file average `from / to` neighbours (integer division), fewer
// repeat each point `to / from` times, filled from the end so the work stays in place. False
// (nothing changed) when either count is not above 0.
bool resample_curve(uint16_t* data, int32_t from, int32_t to);
bool resample_curve(uint32_t* data, int32_t from, int32_t to);

// Stores one normal block of 16-bit points: `entry` is module << 24 | block number (from 1),
// `data` the block as read, with room for block_length and file_block_length points (or the
// block's own place in the memory image, read there already). 0, or -1 when the module or the
// block number does not fit the memory.
int save_data_block(uint32_t entry, uint16_t* data);

// Stores the block of load entry `index` (mem_block[index], file block index) of a file with
// long blocks or without block information; `mdb_no` its description number in the file,
// `block_type` its type word. 0, or -1 when it does not fit.
int save_long_data_block(int32_t index, int32_t mdb_no, uint16_t block_type, uint16_t* data);

// Stores a block of an FCS data file into the histogram buffers of the FIFO modes. 0, or -1.
int save_fcs_data_block(int32_t index, int32_t mdb_no, uint16_t block_type, uint16_t* data);

// Reads the block at position `index` of the file's block chain and stores it bank-wise
// (`entry` its load entry, `buffer` room for block_length points). 0, or -1.
int load_flow_data_block(qd::file_class* file, int32_t index, uint32_t entry, uint16_t* buffer);

// Old block format: finds the record "*BLOCK<block_no>" from byte `position` on and reads its
// file_block_length points into `data`, or skips them when `data` is null. The position after
// the record, or -1 when it is not found or cut short.
int64_t get_old_data_block(qd::file_class* file, int32_t block_no, int64_t position, uint16_t* data);

}  // namespace tpxm
