// The exported C functions of the histogram memory: null pointers refused with the argument's
// error, then the library's own function; nothing unwinds into a C caller.
#include <cstddef>
#include <new>

#include "tpxlib/build_variant.h"
#include "tpxlib/memory_access.h"
#include "tpxlib/memory_config.h"
#include "tpxlib/time_gates.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

// Puts a C interface over the C++ functions for memory setup, fills, block transfers, time gates
// and mom data. A call passes a null test where a buffer is required, which sets tpx_error and
// returns at once, and then enters guarded, whose lambda hands the arguments on unchanged. The
// second set of names, with std in the prefix, calls the first set and so takes the same path.
static_assert(offsetof(TPXMemConfig, block_length) == 16);
// Compiled C callers depend on this exact layout. block_length starts at byte 16 in both builds
// and only the tail differs: 20 bytes in the program build, 18 otherwise. A changed member stops
// the build here instead of shifting fields under a caller.
static_assert(sizeof(TPXMemConfig) == (tpx::kProgramBuild ? 20 : 18));

using tpx::guarded;

extern "C" {

// mem_info is passed on untested because null is legal: the geometry is then set but not reported.
int16_t TPX_configure_memory(int16_t mod_no, int16_t adc_resolution, int16_t no_of_routing_bits,
                             TPXMemConfig* mem_info) {
  return guarded([&] { return tpx::configure_memory(mod_no, adc_resolution, no_of_routing_bits, mem_info); });
}

int16_t TPX_set_page(int16_t mod_no, int32_t page) {
  return guarded([&] { return tpx::set_page(mod_no, page); });
}

// A result above zero is a count of modules still filling, so callers test for values below zero
// to find errors.
int16_t TPX_fill_memory(int16_t mod_no, int32_t block, int32_t page, uint16_t fill_value) {
  return guarded([&] { return tpx::fill_memory(mod_no, block, page, fill_value); });
}

int16_t EVT_fill_memory(int16_t mod_no, int16_t page, int16_t bank, uint32_t fill_value) {
  return guarded([&] { return tpx::evt_fill_memory(mod_no, page, bank, fill_value); });
}

// Points keep their own index in data: for points 100 to 199 a TPX module fills data[100..199],
// and an EVT module, with two words per point, data[200..399]. The buffer therefore needs 200 or
// 400 words, not just the length of the range.
int16_t TPX_read_block(int16_t mod_no, int32_t block, int32_t frame, int32_t page, int16_t from,
                       int16_t to, uint16_t* data) {
  // The error number follows the argument's position, -12 minus its place in the list: data is
  // seventh here, hence -19, but fourth in TPX_read_data_frame, hence -16. The test runs first, so
  // a null pointer is reported even if the module number is bad too.
  if (data == nullptr) return tpx::tpx_error = -19;
  return guarded([&] { return tpx::read_block(mod_no, block, frame, page, from, to, data); });
}

// With reduction_factor 5 the step R is 4, so data[3] receives the mean of memory points 12 to 15.
int16_t TPX_read_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t reduction_factor,
                            int16_t from, int16_t to, uint16_t* data) {
  if (data == nullptr) return tpx::tpx_error = -19;
  return guarded([&] { return tpx::read_data_block(mod_no, block, page, reduction_factor, from, to, data); });
}

int16_t TPX_read_data_frame(int16_t mod_no, int32_t frame, int32_t page, uint16_t* data) {
  if (data == nullptr) return tpx::tpx_error = -16;
  return guarded([&] { return tpx::read_data_frame(mod_no, frame, page, data); });
}

// The first requested page starts at data[0] whatever its number, so pages 2 to 3 need room for
// two pages.
int16_t TPX_read_data_page(int16_t mod_no, int32_t first_page, int32_t last_page, uint16_t* data) {
  if (data == nullptr) return tpx::tpx_error = -16;
  return guarded([&] { return tpx::read_data_page(mod_no, first_page, last_page, data); });
}

// The pointer is not const in the C signature, but the library function takes it as const.
int16_t TPX_write_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t from, int16_t to,
                             uint16_t* data) {
  if (data == nullptr) return tpx::tpx_error = -18;
  return guarded([&] { return tpx::write_data_block(mod_no, block, page, from, to, data); });
}

int16_t TPX_prepare_time_gates(int16_t mod_no, int16_t gates_no, int16_t rchan_no, int32_t* gates,
                               int16_t equal_rchan) {
  if (gates == nullptr) return tpx::tpx_error = -16;
  return guarded([&] { return tpx::prepare_time_gates(mod_no, gates_no, rchan_no, gates, equal_rchan); });
}

int16_t TPX_clear_mom_memory(int16_t mod_no) {
  return guarded([&] { return tpx::clear_mom_memory(mod_no); });
}

int16_t TPX_read_mom_data(int16_t mod_no, int16_t with_counters, int16_t first_chan,
                          int16_t last_chan, uint32_t* data) {
  if (data == nullptr) return tpx::tpx_error = -17;
  return guarded([&] { return tpx::read_mom_data(mod_no, with_counters, first_chan, last_chan, data); });
}

// This and the std names below call the exported functions above rather than tpx:: directly, which
// keeps the null tests and the guard in one place.
int16_t TPXstd_configure_memory(int16_t mod_no, int16_t adc_resolution, int16_t no_of_routing_bits,
                                TPXMemConfig* mem_info) {
  return TPX_configure_memory(mod_no, adc_resolution, no_of_routing_bits, mem_info);
}
int16_t TPXstd_set_page(int16_t mod_no, int32_t page) { return TPX_set_page(mod_no, page); }
int16_t TPXstd_fill_memory(int16_t mod_no, int32_t block, int32_t page, uint16_t fill_value) {
  return TPX_fill_memory(mod_no, block, page, fill_value);
}
int16_t EVTstd_fill_memory(int16_t mod_no, int16_t page, int16_t bank, uint32_t fill_value) {
  return EVT_fill_memory(mod_no, page, bank, fill_value);
}
int16_t TPXstd_read_block(int16_t mod_no, int32_t block, int32_t frame, int32_t page, int16_t from,
                          int16_t to, uint16_t* data) {
  return TPX_read_block(mod_no, block, frame, page, from, to, data);
}
int16_t TPXstd_read_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t reduction_factor,
                               int16_t from, int16_t to, uint16_t* data) {
  return TPX_read_data_block(mod_no, block, page, reduction_factor, from, to, data);
}
int16_t TPXstd_read_data_frame(int16_t mod_no, int32_t frame, int32_t page, uint16_t* data) {
  return TPX_read_data_frame(mod_no, frame, page, data);
}
int16_t TPXstd_read_data_page(int16_t mod_no, int32_t first_page, int32_t last_page, uint16_t* data) {
  return TPX_read_data_page(mod_no, first_page, last_page, data);
}
int16_t TPXstd_write_data_block(int16_t mod_no, int32_t block, int32_t page, int16_t from, int16_t to,
                                uint16_t* data) {
  return TPX_write_data_block(mod_no, block, page, from, to, data);
}
int16_t TPXstd_prepare_time_gates(int16_t mod_no, int16_t gates_no, int16_t rchan_no, int32_t* gates,
                                  int16_t equal_rchan) {
  return TPX_prepare_time_gates(mod_no, gates_no, rchan_no, gates, equal_rchan);
}
int16_t TPXstd_clear_mom_memory(int16_t mod_no) { return TPX_clear_mom_memory(mod_no); }
int16_t TPXstd_read_mom_data(int16_t mod_no, int16_t with_counters, int16_t first_chan,
                             int16_t last_chan, uint32_t* data) {
  return TPX_read_mom_data(mod_no, with_counters, first_chan, last_chan, data);
}

}  // extern "C"
