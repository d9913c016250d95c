// Photon files of every FIFO type and stream flag read to their end, and raw EVT files
// through the converter.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tpxlib/evt_convert.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

// A library initialised once with a simulated EVT module.
struct Setup {
  Setup() {
    std::string ini = qd_fuzz::memory().path("kept/tpxm.ini");
    if (!qd_fuzz::memory().put(ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 121\r\nPCI_CARD_NO = 0\r\n"))
      std::abort();
    tpx::library_attach();
    if (TPX_init(ini.data()) != 0) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  const qd_fuzz::Run run;
  const uint8_t sel = data[0], slice = data[1];
  data += 2;
  size -= 2;
  const int16_t fifo_type = static_cast<int16_t>(2 + sel % 8);
  const int16_t stream_type = static_cast<int16_t>(((sel >> 3) & 1) | (sel & 0x10 ? 0x200 : 0) |
                                                   (sel & 0x20 ? 0x400 : 0) | (sel & 0x40 ? 0x8 : 0));
  // the input as a two-file sequence of each TDC name, split in the middle
  const size_t half = (sel & 0x80) != 0 ? size / 2 : size;
  std::string first[2] = {qd_fuzz::run_path("in_1-8.tpx"), qd_fuzz::run_path("in_9-16.tpx")};
  for (int t = 0; t < 2; ++t) {
    if (!qd_fuzz::write_input(first[t], data, half)) std::abort();
    const std::string next = first[t].substr(0, first[t].size() - 4) + "_001.tpx";
    if (half < size && !qd_fuzz::write_input(next, data + half, size - half)) std::abort();
  }
  const int16_t h = TPX_init_phot_stream(fifo_type, first[0].data(), 0, stream_type, 0x3F);
  if (h >= 0) {
    TPXPhotInfo p{};
    for (size_t calls = 0; calls < size + 16 && TPX_get_photon(h, &p) != 2; ++calls) {
    }
    TPXPhotStreamInfo info{};
    TPX_get_phot_stream_info(h, &info);
    if (fifo_type == 8 && (info.stream_type & 0x400) != 0) {
      const int16_t h2 = TPX_init_phot_stream(8, first[1].data(), 0, stream_type, 0x3F);
      std::string out = qd_fuzz::run_path("out.tpx");
      TPX_init_phot_stream(8, first[0].data(), 0, stream_type, 0x3F);  // rewinds the first
      int16_t rc = TPX_convert_evt_raw_data(h, h2, 1, out.data(), slice);
      for (size_t calls = 0; rc > 0 && calls < size + 16; ++calls)
        rc = TPX_convert_evt_raw_data(h, h2, 0, nullptr, slice);
      if (h2 >= 0) TPX_close_phot_stream(h2);
    }
  }
  tpx::reset_evt_conversion();
  tpx::reset_phot_streams();
  return 0;
}
