// Stand-in of the setup text writer until it is built: the frame of the parameter section, the
// empty trace and window sections and a binary part that holds only its header. The real one
// writes every program, system, display and module parameter, the traces, the windows and the
// binary records of the graph, histogram, scanner, fit, device and image settings.
#include <array>
#include <cstring>
#include <string_view>

#include "app/params/setup_text_writer.h"

namespace tpxm {

uint8_t qd_bin_hdr[14] = {};

namespace {

constexpr std::array<std::string_view, 6> kLines{"SYS_PARA_BEGIN:",  "SYS_PARA_END:",
                                                 "TRACE_PARA_BEGIN:", "TRACE_PARA_END:",
                                                 "WIND_PARA_BEGIN:", "WIND_PARA_END:"};
constexpr std::string_view kBinBegin = "BIN_PARA_BEGIN:";

}  // namespace

int32_t store_setup(int16_t /*module*/, char* buffer) {
  int32_t n = 0;
  auto put = [&](const void* data, size_t bytes) {
    if (buffer != nullptr) std::memcpy(buffer + n, data, bytes);
    n += static_cast<int32_t>(bytes);
  };
  const char nul = '\0';
  for (std::string_view line : kLines) {
    put(line.data(), line.size());
    put(&nul, 1);
  }
  put(&nul, 1);  // the empty line that ends the text part
  put(kBinBegin.data(), kBinBegin.size());
  put(&nul, 1);
  const uint32_t length = sizeof qd_bin_hdr;
  const uint8_t le[4] = {static_cast<uint8_t>(length), 0, 0, 0};
  put(le, sizeof le);
  put(qd_bin_hdr, sizeof qd_bin_hdr);
  put(&nul, 1);  // the first of the four bytes counted behind the binary part
  return n + 3;
}

}  // namespace tpxm
