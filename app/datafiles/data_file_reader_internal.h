// What the reader and the block storers share: the checks of values read from the file and
// the hand-over of a file description to the memory descriptions.
#pragma once

#include <cstdint>

#include "app/datafiles/meas_info.h"

namespace tpxm::reader {

// Module `m` of a block entry can take data: 0..3, active, with a memory image.
bool module_loadable(uint32_t m);
// File description `mdb_no` exists in the file's description table, or (no table in memory)
// lies below the file's block count.
bool description_ok(int32_t mdb_no);
// The file's description `mdb_no` into `out`: 512 bytes as they are, a shorter or longer one
// as its first bytes with the model code taken from its model name. False when it is not in
// memory.
bool copy_file_description(int32_t mdb_no, meas_info_block* out);
// The memory description of file description `mdb_no` for module `m`: the one given to it
// before, or a free number taken now (the file's description copied in). -1 when none is free.
int take_description(int m, int32_t mdb_no);
// Block `b` of module `m` lies inside the bookkeeping arrays.
bool block_tracked(int m, int64_t b);
// The most points of one block that a buffer is made for: a length the file `name` states is
// trusted up to what the file holds (and, when given, the `described` bytes of its block table)
// or what the memory could hold; a longer block does not fit the buffer and is refused when it
// is read.
int64_t block_points_limit(const char* name, int64_t described = INT64_MAX);

}  // namespace tpxm::reader
