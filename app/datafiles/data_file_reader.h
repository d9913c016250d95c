// The data and setup file reader: applies the setup text of a setup or data file part by part
// and hands the data blocks of a data file to the block storers (block_storers.h), tying each
// memory block to its description.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/params/parameter_tables.h"

namespace tpxm {

// Reads setup file (`file_kind` 16) or data file (32) `name`: `load_part` 1 the INFO section
// only, 3 also applies the setup, 4 (data files) also loads the data blocks; `setup_part` 1 the
// whole setup, 0 nothing, 2 to 6 one part (setup_text_reader.h). 0 on success, -1 on a failure
// that stops the load (reported), after data blocks the result of the last block store; any
// other file kind does nothing and gives 0.
int load(int file_kind, const char* name, int load_part, int setup_part);

// Ties memory block `code` (module << 24 | block index from 0) to file description `mdb_no`:
// the block leaves its old description, becomes used and saved, and gets the memory
// description given to that file description (a new one the first time). -1 with nothing
// changed when the module, the block or the description number does not fit; else 0.
int prepare_block_info(uint32_t code, int32_t mdb_no);

// The memory layout as it stood when the data blocks began loading.
struct LoadLayout {
  int32_t max_page = 0;
  int32_t blocks_per_page = 0;
  int32_t max_frame = 0;
};
extern LoadLayout load_layout;

// Per module one flag per image frame (max_frame of them): the FIFO image frame came from the
// file; and one per routing channel: its MCS-TA image came from the file.
extern std::array<std::vector<uint8_t>, kModuleSlots> frame_loaded;
extern std::array<std::vector<uint8_t>, kModuleSlots> mcs_frame_loaded;

// What the last block loop did with the container: whole-area reads, blocks taken from the
// whole-area buffer, blocks read from the file one by one.
struct LoadCounters {
  int64_t area_reads = 0;
  int64_t buffer_blocks = 0;
  int64_t file_blocks = 0;
};
extern LoadCounters load_counters;

// Nothing loaded: the layout, the frame flags and the counters cleared.
void data_file_reader_reset();

}  // namespace tpxm
