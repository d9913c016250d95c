// The photon-file time scan over any bytes of every FIFO format, cut into pieces anywhere, and
// in several files: it reads nothing outside the pieces, lists at most 4095 overruns and ends
// with a duration that is a whole, non-negative number of clocks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/conversion/time_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr int32_t kModes[] = {2, 3, 4, 5, 6, 9, 0, 7};
  const int32_t mode = kModes[data[0] % 8];
  const size_t piece = 1 + data[1];
  const int32_t syn_fd = 1 + (data[0] >> 3) % 4;
  tpxm::TimeScan scan(mode, syn_fd, (data[0] >> 5) & 1);
  data += 3;
  size -= 3;
  // a new file begins at every byte 0xFE followed by 0xFF
  scan.begin_file(true);
  size_t from = 0;
  while (from < size) {
    size_t to = from;
    while (to < size && to - from < piece && !(to + 1 < size && data[to] == 0xFE && data[to + 1] == 0xFF))
      ++to;
    const bool file_end = to < size && to - from < piece;
    std::vector<uint8_t> copy(data + from, data + to);  // exact size: reads past it are seen
    if (!scan.feed(copy.data(), copy.size())) break;
    from = file_end ? to + 2 : to;
    if (file_end) scan.begin_file(false);
  }
  if (scan.overrun_list().size() >= tpxm::kOverrunListed) std::abort();
  const double t = scan.clocks();
  if (!(t >= 0.0) || std::floor(t) != t) std::abort();
  return 0;
}
