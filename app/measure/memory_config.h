// Memory geometry: how the histogram memory of the modules is divided into banks, pages,
// frames, curves (blocks) and time channels, how many routing channels, scan pixels and image
// pixels fit into it, and the page-read flags carried over when the page size changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tpxlib/tpx_capi.h"

namespace tpxm {

// Results of find_no_of_bits: bit counts and the power-of-two sizes that fit the memory.
extern int32_t x_routing_bits, y_routing_bits, max_ncx, max_ncy;
extern int32_t fimg_rout_mask;  // mask of the routing bits
extern int32_t x_scanning_bits, y_scanning_bits, max_scanx, max_scany;
extern int32_t x_image_bits, y_image_bits, max_imgx, max_imgy;
extern int32_t max_image_x, max_image_y;  // the image size the displays use

// Results of configure_memory: the library's last answer and the layout derived from it.
extern TPXMemConfig tpx_mem_info;
extern int32_t bank_length;      // 16-bit words of one bank
extern int32_t max_bank;         // banks, 1 or 2
extern int32_t block_length;     // points of one block (one curve)
extern int32_t blocks_per_bank;
extern int32_t max_page;         // pages of one bank
extern int32_t max_curve;        // blocks of one frame
extern int32_t max_frame;        // frames of one page
extern int32_t blocks_per_page;
extern int32_t frame_length;     // words of one frame
extern int32_t page_length;      // words of one page
extern int32_t max_block_no;     // blocks of all banks
extern int32_t bank_offset;      // first block of the bank in use
extern int32_t can_use_binfo;    // 1: the bookkeeping arrays hold one entry per block

// The layout the page-read flags were kept for.
extern int32_t old_blocks_per_page;
extern int32_t old_max_page;

// Sizes a request into the memory and returns the total number of address bits it needs.
// kind 0 routing channels (x, y = ncx, ncy), 1 scan pixels, 2 image pixels, 3 FIFO-image pixels
// (x, y = the requested counts). Every request is clamped into the memory; a kind outside 0..3
// returns 0 and changes nothing.
int find_no_of_bits(int kind, int x, int y);

// Has the module library configure the memory of all active modules for the current ADC
// resolution and routing bits (in the FIFO-image mode no call is made) and derives the layout
// and the block number of each of the eight decay traces. A configuration the library refuses
// is reported once with the library's text; the layout then follows the configuration the
// modules still have. Returns 0, the library's refusal (negative), or 0 when no call was made.
int16_t configure_memory();
// Calls of configure_memory since the last reset (a test hook).
extern int32_t configure_memory_calls;

// Points each of the eight decay traces at its block in the bank in use (bank_offset), from its
// page, frame and curve; leaves `trace` at the eighth.
void place_decay_traces();

// Carries the page-read flags (and, without block bookkeeping, the read marks of the block-use
// codes) of every active module over to the current page layout after blocks_per_page changed.
// Nothing changes when it did not, or when the scratch memory cannot be had.
void update_read_page();

// Test seam: while set, `hook` is asked before the scratch allocation of update_read_page and
// fails it by returning true; nullptr removes it.
using ReadPageAllocHook = bool (*)(size_t bytes);
void set_read_page_alloc_hook(ReadPageAllocHook hook);

// Back to the state after load: all results 0, tpx_mem_info cleared, the hook removed.
void memory_config_reset();

}  // namespace tpxm
