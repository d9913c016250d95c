// Fill, read and write of the histogram memory of TPX modules and of EVT modules in their
// histogram state, the completion of hardware fills that outlast the call, and the memory that
// stands for the module's own in simulation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_class.h"

namespace tpx {

// Fills the memory of module `mod_no` (-1: every active module) with `fill_value`: one block
// (block 0..blocks_per_frame-1) or all (-1), of one page or all pages (-1). Returns 0 when
// every fill has ended, the number of modules whose hardware fill still runs (poll
// the module state until it no longer reports the fill, which ends it with finish_hardware_fill), or the last error: -32, -33, -14 block, -15 page
// (-14 also for one block in all pages of a multi-page memory), -25 fill timeout, -26 FIFO
// mode or EVT module.
[[nodiscard]] int16_t fill_memory(int16_t mod_no, int32_t block, int32_t page, uint16_t fill_value);
// Fills the histogram banks (0, 1, -1 both) of EVT modules. As fill_memory; -14 page, -15
// bank, -26 not an EVT module or FIFO mode, -49 the firmware holds a requested page.
[[nodiscard]] int16_t evt_fill_memory(int16_t mod_no, int16_t page, int16_t bank, uint32_t fill_value);
// Fills by writes from the library instead of the hardware fill cycle. The last error.
[[nodiscard]] int16_t soft_fill(int16_t mod_no, int32_t block, int32_t page, uint16_t value);

// Puts back what a hardware fill of a TPX module saved when it started (the memory address and
// the segment register), once the module has ended the fill; nothing when nothing is saved.
void restore_after_fill(int16_t mod_no);

// Reads points from..to (to -1: the last) of one block into data[from..to]; nothing else of
// `data` is touched. EVT modules deliver 32-bit points, low word first, point p at
// data[2p], data[2p+1]. 0; -32; -33; -14 block; -15 frame; -16 page; -17 from; -18 to; -19
// data; -26 FIFO mode; -36 DMA failure.
[[nodiscard]] int16_t read_block(int16_t mod_no, int32_t block, int32_t frame, int32_t page,
                                 int16_t from, int16_t to, uint16_t* data);
// Reads one block of frame 0 reduced by the largest power of two R not above
// `reduction_factor`: reduced point k is the truncated mean of memory points kR..kR+R-1;
// from and to count reduced points and results go to data[from..to]. 0; -14 block; -15 page;
// -16 factor above the block length; -17 from; -18 to; -19 data; -26; -36.
[[nodiscard]] int16_t read_data_block(int16_t mod_no, int32_t block, int32_t page,
                                      int16_t reduction_factor, int16_t from, int16_t to,
                                      uint16_t* data);
// Reads one frame (-1: all frames) of a page into data[0..]. 0; -14 frame; -15 page; -16
// data; -26; -36.
[[nodiscard]] int16_t read_data_frame(int16_t mod_no, int32_t frame, int32_t page, uint16_t* data);
// Reads pages first_page..last_page into data[0..]. 0; -14; -15; -16 data; -26; -36.
[[nodiscard]] int16_t read_data_page(int16_t mod_no, int32_t first_page, int32_t last_page,
                                     uint16_t* data);
// Writes pages first_page..last_page from the mapped window to the open file `f`, 2 bytes per
// point. 0; -14; -15; -16 no file; -26 no mapped window; -38 the write failed.
[[nodiscard]] int16_t TPX_read_data_page_to_file(int16_t mod_no, int32_t first_page,
                                                 int32_t last_page, qd::file_class* f);
// Writes data[from..to] (to -1: the last point) into one block of frame 0. 0; -14 block; -15
// page; -16 from; -17 to; -18 data; -26; -3 a module that writes through its window has none.
[[nodiscard]] int16_t write_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t from,
                                       int16_t to, const uint16_t* data);

// One driver string transfer of `count` 16-bit words between `buf` and the data port of a TPX
// module (the memory word at its memory and point address, advancing).
void port_words(int16_t m, uint16_t* buf, uint32_t count, bool write);

// Forgets the fill state and the simulated memory of a module (at its initialisation).
void reset_memory_state(int16_t mod_no);
// The simulated memory of a module in 16-bit words (EVT: two words per point, window byte
// offset / 2). Unwritten words read as the last whole-memory fill value, 0 at first.
void sim_memory_write(int16_t mod_no, uint64_t word, const uint16_t* src, size_t n);
void sim_memory_read(int16_t mod_no, uint64_t word, uint16_t* dst, size_t n);

}  // namespace tpx
