/*
 * Reads the start of a photon file as a header in the layout its FIFO type calls for, leaving
 * every result at its default unless the record is recognised.
 */
#include "tpxlib/photon_header.h"

#include <algorithm>
#include <cstring>

namespace tpx {

PhotonHeader examine_photon_header(int fifo_type, const uint8_t* rec, size_t n) {
  uint8_t h[6] = {};
  // A null or short record leaves zeros in `h`, which no format accepts as a header.
  if (rec != nullptr) std::memcpy(h, rec, std::min(n, photon_header_bytes(fifo_type)));
  PhotonHeader out;
  if (fifo_type == 2) {
    const auto w0 = static_cast<uint16_t>(h[0] | h[1] << 8);
    const auto w1 = static_cast<uint16_t>(h[2] | h[3] << 8);
    if (w1 != 500) return out;
    out.recognised = true;
    out.routing_exp = (w0 >> 8) & 0xF;
    return out;
  }
  const uint32_t w = uint32_t{h[0]} | uint32_t{h[1]} << 8 | uint32_t{h[2]} << 16 |
                     uint32_t{h[3]} << 24;
  const bool clock_format = fifo_type >= 4 && fifo_type <= 9 && fifo_type != 8;
  out.recognised = clock_format ? (w & 0x80000000u) != 0 && (w & 0xFFFFFFu) != 0
                                : (w & 0x80FFFFFFu) == 0x800001F4u;
  if (!out.recognised) return out;
  out.clock = clock_format ? w & 0xFFFFFFu : 0;
  // In format 5, 0x990000FA gives clock 250 (25 ns), routing_exp 3 and flags 0x01000000; the mask
  // 0xF drops bit 31, the header mark.
  out.routing_exp = static_cast<int>((w >> 27) & 0xF);
  out.flags = w & 0x07000000u;
  return out;
}

}  // namespace tpx
