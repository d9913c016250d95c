// The exported C functions of the photon streams and the EVT raw-data converter.
#include <cstddef>

#include "platform/lvstr/lvstr.h"
#include "tpxlib/evt_convert.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

// Callers pass the address of their own struct across the C interface, so a moved field would make
// programs already built against the header read the wrong bytes. The offsets leave 260 bytes for
// each name, 16 to 276 and 280 to 540.
static_assert(sizeof(TPXPhotStreamInfo) == 584);
static_assert(offsetof(TPXPhotStreamInfo, macro_clock) == 4 &&
              offsetof(TPXPhotStreamInfo, base_name) == 16 &&
              offsetof(TPXPhotStreamInfo, first_file_no) == 276 &&
              offsetof(TPXPhotStreamInfo, current_file_name) == 280 &&
              offsetof(TPXPhotStreamInfo, total_bytes) == 540 &&
              offsetof(TPXPhotStreamInfo, marker_count) == 564 &&
              offsetof(TPXPhotStreamInfo, start_offset) == 580);
// At 14 bytes the record leaves room for the 2-byte `end` that fills PhotRecord to 16, the size
// the ring and the block decoders rely on.
static_assert(sizeof(TPXPhotInfo) == 14 && offsetof(TPXPhotInfo, micro_time) == 8 &&
              offsetof(TPXPhotInfo, flags) == 12);
// A string handle takes the place of each 260-byte name, so the layout follows the pointer size:
// 8-byte handles put first_file_no at 24 and total_bytes at 36, 80 bytes in all. The fixed 64 is
// 584 less the two names.
static_assert(offsetof(TPXPhotStreamInfoLV, base_name) == 16 &&
              offsetof(TPXPhotStreamInfoLV, first_file_no) == 16 + sizeof(TPXLStrHandle) &&
              offsetof(TPXPhotStreamInfoLV, total_bytes) == 20 + 2 * sizeof(TPXLStrHandle) &&
              sizeof(TPXPhotStreamInfoLV) == 64 + 2 * sizeof(TPXLStrHandle));
// The C view of a counted string is the handle layer's block.
static_assert(sizeof(TPXLStr) == sizeof(plat::lvstr::LStr) &&
              offsetof(TPXLStr, str) == offsetof(plat::lvstr::LStr, str));

using tpx::guarded;

extern "C" {

int16_t TPX_init_phot_stream(int16_t fifo_type, char* tpx_file, int16_t files_to_use,
                             int16_t stream_type, int16_t what_to_read) {
  return guarded([&] {
    return tpx::init_phot_stream(fifo_type, tpx_file, files_to_use, stream_type, what_to_read);
  });
}

int16_t TPX_get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfo* stream_info) {
  return tpx::get_phot_stream_info(stream_hndl, stream_info);
}

int16_t TPX_LV_get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfoLV* stream_info) {
  return guarded([&] { return tpx::lv_get_phot_stream_info(stream_hndl, stream_info); });
}

// Returns 0 with a record, 2 at the end of the last file, or an error; `phot_info` is written only
// on 0. A file that ends inside a record gives kErrFileRead once, and the next call carries on
// with the following file, so that error need not end a reading loop.
int16_t TPX_get_photon(int16_t stream_hndl, TPXPhotInfo* phot_info) {
  return tpx::get_photon(stream_hndl, phot_info);
}

int16_t TPX_close_phot_stream(int16_t stream_hndl) { return tpx::close_phot_stream(stream_hndl); }

int16_t TPX_convert_evt_raw_data(int16_t tdc1_stream_hndl, int16_t tdc2_stream_hndl,
                                 int16_t init, char* tpx_file, int32_t max_per_call) {
  return guarded([&] {
    const int16_t rc =
        tpx::convert_evt_raw_data(tdc1_stream_hndl, tdc2_stream_hndl, init, tpx_file, max_per_call);
    return rc;
  });
}

// The TPXstd_ functions forward to their TPX_ counterparts rather than to namespace tpx, so both
// sets share one path, including `guarded` where it is used. A changed parameter list must be
// changed in both.
int16_t TPXstd_init_phot_stream(int16_t fifo_type, char* tpx_file, int16_t files_to_use,
                                int16_t stream_type, int16_t what_to_read) {
  return TPX_init_phot_stream(fifo_type, tpx_file, files_to_use, stream_type, what_to_read);
}
int16_t TPXstd_get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfo* stream_info) {
  return TPX_get_phot_stream_info(stream_hndl, stream_info);
}
int16_t TPXstd_get_photon(int16_t stream_hndl, TPXPhotInfo* phot_info) {
  return TPX_get_photon(stream_hndl, phot_info);
}
int16_t TPXstd_close_phot_stream(int16_t stream_hndl) {
  return TPX_close_phot_stream(stream_hndl);
}
int16_t TPXstd_convert_evt_raw_data(int16_t tdc1_stream_hndl, int16_t tdc2_stream_hndl,
                                    int16_t init, char* tpx_file, int32_t max_per_call) {
  return TPX_convert_evt_raw_data(tdc1_stream_hndl, tdc2_stream_hndl, init, tpx_file,
                                  max_per_call);
}

}  // extern "C"
