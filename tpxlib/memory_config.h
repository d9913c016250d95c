// Histogram memory geometry of a module: configuration from ADC resolution and routing bits,
// the page the module measures into, and the memory and point address registers through which
// every memory access moves.
#pragma once

#include <cstdint>

#include "tpxlib/tpx_capi.h"

namespace tpx {

// Configures the memory of module `mod_no` (0..7, or -1 for every active module in ascending
// order) for 2^adc_resolution points per block and 2^no_of_routing_bits blocks per frame. An
// adc_resolution of -1 (0 or below on modules that take no low resolutions) only reports the
// current geometry. `mem_info` (may be null) receives the geometry of the module handled last.
// 0; -32 bad number; -33 not active; -14 resolution refused; -15 routing bits refused; -26 the
// module's mode has no such geometry; or the error of applying the resolution.
[[nodiscard]] int16_t configure_memory(int16_t mod_no, int16_t adc_resolution,
                                       int16_t no_of_routing_bits, TPXMemConfig* mem_info);

// Makes `page` the page that the module (or, with -1, every active module) measures into.
// 0; -32; -33; -14 page outside 0..max_page-1 (with -1 the modules before stay switched).
[[nodiscard]] int16_t set_page(int16_t mod_no, int32_t page);

// The memory address register of a TPX module. raw 0: `value` is a block number (page bits
// and block bits combined) converted to the module's address unit; raw 1: `value` is what
// get_mem_address returned and is written back unchanged.
void set_mem_address(int16_t mod_no, int16_t raw, uint32_t value);
void get_mem_address(int16_t mod_no, uint32_t* value);
// The point address register: the point within the block for data-port transfers.
void set_point_address(int16_t mod_no, uint16_t point);

}  // namespace tpx
