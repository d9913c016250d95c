// The page memory of the histogram modes: per module slot the program's copy of the module
// memory and the bookkeeping beside it (block-use codes, page-read marks, not-saved marks and
// the block-info records that tie a block to its measurement description), with the
// operations that read and write one curve block through the copy, mark blocks and pages, wait
// for a memory fill and take over blocks received through the data server.
//
// Block-use codes (m_block_used, app/datafiles/block_bookkeeping.h): values 0-3 are flags of a
// block without a described measurement (bit value 2: the copy is valid), values of 4 and more
// are whole states (5 measured and described, copy not yet read; 6 described data written or
// taken over by the program; 7 measured data whose copy is valid). With can_use_binfo the codes
// are kept per block index (block layout), otherwise per page entry page + bank x max_page
// (page layout), which is usable only when total_block / max_bank >= max_page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/params/parameter_tables.h"

namespace tpxm {

// The block-info record of one block.
struct BlockInfo {
  uint16_t block_type = 0;   // 0 none, 1 measured by this program, 3 received through the server
  int16_t meas_info_no = 0;  // description number of the block's data
};

// Per slot the copy of the module memory in 16-bit words (EVT modules: two words per 32-bit
// point, low word first); empty for a slot that is not active.
extern std::array<std::vector<uint16_t>, kModuleSlots> tpx_buf;
// Bytes of each slot's copy.
extern int32_t tpx_buf_size;
// Per slot total_block + 1 marks, 1 while the block holds measured data no file has received.
extern std::array<std::vector<uint8_t>, kModuleSlots> m_not_saved;
// Per slot total_block + 1 block-info records, and a pointer to record j in entry j of
// m_block_info.
extern std::array<std::vector<BlockInfo>, kModuleSlots> tpx_buf_header;
extern std::array<std::vector<BlockInfo*>, kModuleSlots> m_block_info;
// Per slot: blocks whose code became 4 or more since the last clear, blocks with a not-saved
// mark, descriptions not yet saved.
extern std::array<int32_t, kModuleSlots> m_total_block_used;
extern std::array<int32_t, kModuleSlots> m_total_not_saved;
extern std::array<int32_t, kModuleSlots> m_total_minfo_not_saved;

// What follows the active module in the storage below: its block-info records (m_block_info)
// and its memory copy (tpx_buf); null when the slot has none or they were not taken yet.
extern BlockInfo** block_info;
extern uint16_t* tpx_buffer;
// Points block_info and tpx_buffer at the active module's records and copy.
void take_active_module_memory();

// Allocates, for every active slot, a zeroed copy of `buf_bytes` bytes and the bookkeeping
// arrays for total_block blocks (page-read marks and 3D-curve flags total_block entries,
// block-use codes, not-saved marks and block-info records total_block + 1) and, beside them,
// the slot's description table, whose entry 0 is the slot's working description (taken over
// when it exists, else zeroed); slots that are not active get none. The active module's
// description table and working description become meas_info and cur_meas_info, and its
// records and copy block_info and tpx_buffer when these had been taken. Everything allocated
// before is freed first. Returns 0; -1 when the bookkeeping arrays cannot be had
// (reported as "NOT_ALLOC" "tpx_buffer_header") or a description table cannot ("NOT_ALLOC"
// "meas_info"), and no slot keeps any array; -2 when a copy cannot be had (reported as
// "NOT_ALLOC" "tpx_buffer"; that slot's copy stays empty, everything else is allocated).
int16_t allocate_page_memory(int32_t buf_bytes);
// Frees the copies and the bookkeeping arrays of every slot, with the numbered descriptions
// and the index records that described their blocks (the working descriptions stay);
// block_info and tpx_buffer become null.
void free_page_memory();

// Marks what the next collection overwrites with code 5, for one slot or every active slot
// (`module` -1): the time-interval pages of the time-interval display mode, else the
// no_of_steps pages from meas_page on with page stepping (wrapping at max_page), the whole bank
// in a sequence mode, or page meas_page alone.
void invalidate_page(int module);

// Waits, slot after slot, until the memory fill of every active module has ended. 0; the first
// negative result of TPX_test_state (later modules are not polled); -25 when a module still
// fills 2.5 s after its wait began.
[[nodiscard]] int16_t test_fill_state();

// Sets `code` on the blocks first .. end - 1 (block layout only) of one slot or every active
// slot (-1), and on the descriptions whose block range starts inside [first, end) or covers
// `first`. A code of 4 or more replaces, a smaller one is ORed in.
void set_block_used(int first, int end, int code, int module);

// Writes `code` into the page entries first .. end - 1 of bank `bank` (page layout only, when
// usable); the page counter wraps from max_page to 0.
void set_page_used(int first, int end, int code, int module, int bank);

// After the page layout changed: every block of a page with a page-read mark gets the code
// (mark OR 2); n, the blocks per page, is clamped to 1..total_block. The walk of a slot ends
// at the first page beyond max_page or total_block.
void update_block_used(int blocks_per_page);

// Records that `block` of `module` now holds data received through the data server: the block
// moves to the current description, its record kind becomes 3 and its code 6, and a
// not-saved mark is cleared.
void actualize_server_block_info(int16_t module, int block);

// Copies points from .. to of one block (block, frame and page 0-based) into the same indices
// of `data` (EVT modules: point p at data[2p], data[2p + 1]). On hardware in a histogram
// measurement a block (block layout) or page (page layout) whose copy is not valid is read from
// the module; a read with no measurement running makes the copy valid when it took the whole
// block or page. With `mcs_image` the points come from the MCS-image buffer of routing channel
// `frame`, 16-bit points at block x the MCS-image curve length, read under the result lock
// (fcs_result_lock). Points of the copy and of the images are read with relaxed atomic loads,
// for the analysis may be counting into them. Returns 0 or the library's
// error; -1 when nothing can be read (no MCS-image buffer, a block outside the copy without a
// module to read it from, bad arguments), `data` untouched then.
[[nodiscard]] int16_t read_data_block(int16_t module, int32_t block, int32_t frame, int32_t page,
                                      int32_t from, int32_t to, uint16_t* data, int mcs_image);

// Copies points from .. to of `data` into the copy of one block, or with `mcs_image` into the
// MCS-image buffer of routing channel `frame` (under the result lock); in the block layout the
// block's code gains 3. Nothing is written where the copy or the buffer does not reach. The
// points go in with relaxed atomic stores, as the analysis counts into them.
void write_data_block(int16_t module, int32_t block, int32_t frame, int32_t page, int32_t from,
                      int32_t to, const uint16_t* data, int mcs_image);

// The counts of an image the analysis may be counting into meanwhile (the photons of a FIFO
// image run and the EVT decay into the data copy, MCS-TA into the MCS images, all through
// relaxed atomic references): copied word by word with relaxed atomic loads and stores.
void load_counts(const uint16_t* from, size_t n, uint16_t* to);
void store_counts(const uint16_t* from, size_t n, uint16_t* to);

// Test seam: while set, `hook` is asked before each allocation of allocate_page_memory (the
// name it would report and the bytes; "meas_info" for a description table) and fails it by returning true; nullptr removes it.
using PageMemoryAllocHook = bool (*)(const char* name, size_t bytes);
void set_page_memory_alloc_hook(PageMemoryAllocHook hook);

// Back to the state after load: no arrays, all totals 0, the hook removed.
void page_memory_reset();

}  // namespace tpxm
