// The photon buffers of the FIFO modes, one per module index (0..3 the modules, 4..7 the second
// TDC of the EVT module in slot index - 4), into which the read-out copies the raw records and
// from which the analysis reads them in place; and the display buffers of modules 0..3: the FIFO
// decay curves and the slot arrays through which the histogram windows reach the curves that the
// analysis prepares. Also the rule that points a display trace at its data, and the release of
// the analysis's per-channel buffers at shutdown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

inline constexpr int kPhotBufIndices = 8;
inline constexpr int kDispModules = 4;

// Photon buffers. Each allocated block holds phot_buf_size bytes, a whole number of records, and
// two spare records behind them; phot_buf_size is 0 whenever no size is valid.
extern std::array<uint16_t*, kPhotBufIndices> phot_buf;
extern uint32_t phot_buf_size;
extern std::array<uint32_t, kPhotBufIndices> phot_buf_cnt;  // words of the current filling

// Display buffers per module (null when not allocated). A pointer slot holds the address of a
// curve that the analysis allocates and fills, or null: MCS and MCS-TA curves are 32-bit counts,
// the others doubles.
extern std::array<uint32_t*, kDispModules> fifo_disp_buffer;   // decay curves, disp_buf_size bytes
extern std::array<double**, kDispModules> fcs_disp_buffer;     // fcs_size slots
extern std::array<double**, kDispModules> fit_disp_buffer;     // fcs_size / 2 slots
extern std::array<int16_t*, kDispModules> used_fcs;            // fcs_size / 2 marks; 2: fitted
extern std::array<double**, kDispModules> fida_disp_buffer;    // one slot per routing channel
extern std::array<double**, kDispModules> filda_disp_buffer;
extern std::array<uint32_t**, kDispModules> mt_disp_buffer;    // MCS
extern std::array<uint32_t**, kDispModules> mcs_disp_buffer;   // MCS-TA
extern std::array<int16_t*, kDispModules> used_fida, used_filda, used_mt, used_msc, used_tcspc,
    used_msc_img;  // one mark per routing channel

// Sizes derived from R = max_fifo_rchan: fcs_mod_offs = 2 R^2 slots per partner module,
// fcs_size = 4 fcs_mod_offs, fida_mod_offs = R, disp_buf_size = 0x1002 R 4 bytes (EVT modules
// 0x10002 R 4). A decay curve of routing channel c (0-based) starts at entry c (block_length + 2)
// with a guard entry before and after its points.
extern int32_t fcs_mod_offs;
extern int32_t fcs_size;
extern int32_t fida_mod_offs;
extern uint32_t disp_buf_size;

inline constexpr int kMomSlotsPerChannel = 16;  // moment-0 sub-curves per routing channel

// alloc 1: allocates or resizes the photon buffer of every index whose module is in use (eight
// indices on EVT modules, else four) to the size of SP_PH_BUF, limited by the photon-file size or
// held within 32..64 MiB without photon files. A size that cannot be had is reduced to about
// 1 MiB with a "Warning" popup, the reduced size written back to SP_PH_BUF and -1 returned; when
// even that fails "NOT_ALLOC" is reported, every buffer is freed, the size is 0 and -1 returned.
// alloc 0 (and every call outside the FIFO modes or with hardware histograms on an EVT module):
// frees every buffer and returns 0. A buffer is resized or freed only after its index's analysis
// task has ended: the call waits for it.
int allocate_phot_buffer(int alloc);

// Allocates the zeroed display buffers of every module in use (nothing without FIFO modes) and
// points the traces at them. Returns 0, or -1 when the decay or FCS buffer of a module cannot be
// had ("NOT_ALLOC" with the buffer's name); the remaining buffers are then left unallocated.
int allocate_disp_buffers();

// The FCS slot of FCS trace trace_no (0..7): module2 fcs_mod_offs + 2 ((channel - 1) R +
// channel2) - 2; its companion array is the next slot and its fit curve fit slot (slot / 2).
// -1 for a trace number outside 0..7.
int get_fcs_buf_idx(int trace_no);

// Points display trace trace_no of display kind `kind` (0, 1 decay; 2 FCS; 3 FIDA; 4 FILDA;
// 5 MCS; 6 MCS-TA; 7..9 moments 0..2) at its data. A trace whose slot lies outside its
// buffer, or whose module has no buffers, is left unchanged.
void set_trace_hst_buffers(int kind, int trace_no);

// Shutdown: discards the channel's lock and frees every buffer of the channel record, clearing
// the pointers (the per-cascade arrays hold mod->no_of_cascades + 2 buffers each).
void free_chan_buffers(fcs_module_state* mod, chan_list_rec* ch);
// Shutdown: frees the portion arrays of the record's routing-channel records
// (slot_routing_records) and its own.
void free_portions(fcs_module_state* mod);

// Frees the display buffers with the curves their slots hold (shutdown, and a second
// allocate_disp_buffers).
void free_disp_buffers();

// Back to the state after load: every buffer freed, sizes 0, allocators restored.
void photon_buffers_reset();

// Test seams: the allocator of the photon buffers (realloc-like: a null block allocates, the
// contents are kept) and the zeroed allocator of the display buffers (calloc-like); nullptr
// restores the C library's.
using PhotBufRealloc = void* (*)(void* block, size_t bytes);
void set_phot_buf_realloc(PhotBufRealloc fn);
using DispBufCalloc = void* (*)(size_t count, size_t size);
void set_disp_buf_calloc(DispBufCalloc fn);

}  // namespace tpxm
