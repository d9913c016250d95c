// The exported C function of the FIFO read-out and its twin.
#include "tpxlib/fifo_read.h"
#include "tpxlib/tpx_capi.h"

extern "C" {

int16_t TPX_read_fifo(int16_t mod_no, uint32_t* count, uint16_t* data) {
  return tpx::read_fifo(mod_no, count, data);
}
int16_t TPXstd_read_fifo(int16_t mod_no, uint32_t* count, uint16_t* data) {
  return TPX_read_fifo(mod_no, count, data);
}

}  // extern "C"
