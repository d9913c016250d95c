// Photon files of every FIFO type and stream flag read to their end, and raw EVT files
// through the converter.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tpxlib/evt_convert.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A library initialised once with a simulated EVT module, and a folder for the inputs.
struct Setup {
  std::string dir;
  Setup() {
    char tmpl[] = "/tmp/qd_fuzz_photons_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    const std::string ini = dir + "/tpxm.ini";
    const std::string text = "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 121\r\nPCI_CARD_NO = 0\r\n";
    if (!write_file(ini, reinterpret_cast<const uint8_t*>(text.data()), text.size())) std::abort();
    tpx::library_attach();
    std::string arg = ini;
    if (TPX_init(arg.data()) != 0) std::abort();
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  const uint8_t sel = data[0], slice = data[1];
  data += 2;
  size -= 2;
  const int16_t fifo_type = static_cast<int16_t>(2 + sel % 8);
  const int16_t stream_type = static_cast<int16_t>(((sel >> 3) & 1) | (sel & 0x10 ? 0x200 : 0) |
                                                   (sel & 0x20 ? 0x400 : 0) | (sel & 0x40 ? 0x8 : 0));
  // the input as a two-file sequence of each TDC name, split in the middle
  const size_t half = (sel & 0x80) != 0 ? size / 2 : size;
  std::string first[2] = {setup.dir + "/in_1-8.tpx", setup.dir + "/in_9-16.tpx"};
  for (int t = 0; t < 2; ++t) {
    write_file(first[t], data, half);
    const std::string next = first[t].substr(0, first[t].size() - 4) + "_001.tpx";
    if (half < size) write_file(next, data + half, size - half);
    else std::remove(next.c_str());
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
      std::string out = setup.dir + "/out.tpx";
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
