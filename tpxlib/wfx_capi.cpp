// The exported C functions of the data-file writer; nothing unwinds into a C caller.
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/wfx_writer.h"

extern "C" {

int16_t TPX_save_data_to_wfxfile(int16_t mod_no, uint16_t* data_buf, uint32_t bytes_no,
                                 char* wfx_file) {
  try {
    return tpx::save_data_to_wfxfile(mod_no, data_buf, bytes_no, wfx_file);
  } catch (...) {
    // Allocation failed before anything was written, or the unfinished file is gone again.
    return tpx::tpx_error = tpx::kErrAlloc;
  }
}

int16_t TPXstd_save_data_to_wfxfile(int16_t mod_no, uint16_t* data_buf, uint32_t bytes_no,
                                    char* wfx_file) {
  return TPX_save_data_to_wfxfile(mod_no, data_buf, bytes_no, wfx_file);
}

}  // extern "C"
