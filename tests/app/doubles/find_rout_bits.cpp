// Double of the FIFO routing-bit count, following its rule.
#include <algorithm>

#include "app/conversion/fifo_conversion.h"
#include "app/measure/measure_state.h"

namespace tpxm {
namespace {
// Smallest k with 2^k >= value: 1 gives 0, 4 gives 2, 5 gives 3.
int bits_for(int value) {
  int k = 0;
  while ((1 << k) < value) ++k;
  return k;
}
}  // namespace

int find_rout_bits(int fifo_format, int x, int y, int flag) {
  if (fifo_format == 0) return 0;
  if (fifo_format == 8) return 4;
  int c = 8;
  if (fifo_format == 2) c = 256;
  else if (fifo_format == 3) c = 8;
  else if (flag != 0 || fifo_format == 5 || fifo_format == 6 || fifo_format == 9) c = 16;
  else if (master_trig_possible != 0) c = 16;
  x = std::clamp(x, 1, c);
  const int bx = bits_for(x);
  // y gets only the channels x's bits leave, so the sum never exceeds c's bits: c = 16, x = 3
  // takes 2 bits, y is cut to 4.
  y = std::clamp(y, 1, std::max(1, c >> bx));
  return bx + bits_for(y);
}
}  // namespace tpxm
