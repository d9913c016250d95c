// The measured curves as the curve arithmetic of the 2D display window sees them: reading and
// writing one curve where the display takes it from (page memory, module memory or the FIFO
// display buffer), and recording that a block or a FIFO channel now holds an operation result.
#pragma once

#include <cstdint>

namespace tpxm {

// True when the curves are 32-bit words: EVT modules, and the FIFO modes other than the FIFO
// image mode (their curves live in the FIFO display buffer); else 16-bit words.
bool curves_are_32bit();

// Reads curve `curve` of frame `frame` and page `page` (all 0-based) of module slot `module`
// into `buffer`: block_length words, 32-bit when curves_are_32bit(), else 16-bit. In the FIFO
// modes other than the FIFO image mode the curve is slot `curve` of the module's FIFO display
// buffer (frame and page unused); otherwise the whole block through read_data_block. Returns
// 0, or a negative value with `buffer` not filled: the read's error, -1 when the curve is not
// there (no display buffer, a slot outside it).
[[nodiscard]] int16_t read_block(int16_t module, int curve, int frame, int page, void* buffer);

// Stores block_length words from `buffer` into the same curve; a curve that is not there takes
// nothing. Returns 0, or -1 when nothing was stored.
int16_t write_block(int16_t module, int curve, int frame, int page, const void* buffer);

// Marks block `block` (absolute, bank offset included) of module slot `module` as an operation
// result of the current description (cur_meas_info_no): with block information kept the block
// moves to that description, its record kind becomes 4, its use code 7 (counted as used when it
// was below 4) and a not-saved mark is cleared (its measured data are overwritten). With `keep`
// 0 the current description also becomes a copy of the block's old one, and an empty current
// description (no time text) is filled with the time, date, serial number, module type text,
// module type and FPGA version. A slot or block outside the bookkeeping changes nothing.
void fill_block_info(int16_t module, int block, int keep);

// Gives routing channel `channel` of module slot `module` a histogram description that marks
// it as changed by an operation: copied from the first description in use of that channel (or
// from the first description, then counted as new), keyed to (module, channel, channel), with
// the channel, module and macro-time clock filled in, the decay bit set and counted, use code 7
// and not saved. Nothing changes when no description can be found or made for the channel.
void copy_fcs_info(int16_t module, int channel);

}  // namespace tpxm
