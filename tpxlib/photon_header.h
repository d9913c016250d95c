// The header record that begins every photon file of the FIFO formats 2 to 7 and 9: when a
// first record reads as a header, and what it says. One rule for every reader of photon files,
// the library's streams and the program's scans alike. EVT files (format 8) have a header of
// their own.                                                                   (namespace tpx)
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpx {

// Bytes of the header record: one record of the format.
inline constexpr size_t photon_header_bytes(int fifo_type) { return fifo_type == 2 ? 6 : 4; }

// What the first record of a file says when read as a header.
struct PhotonHeader {
  bool recognised = false;  // the record is a header of the format
  uint32_t clock = 0;       // formats 4-7, 9: macro-time clock in 0.1 ns (bits 0-23), else 0
  int routing_exp = 0;      // log2 of the routing channels: bits 27-30 (format 2: w0 bits 8-11)
  uint32_t flags = 0;       // 32-bit formats: bits 24-26 in place (24 EVT, 25 markers, 26 raw)
};

// The first record `rec` (`n` bytes, little-endian; fewer than a record reads as zeros) of a
// file of `fifo_type`, read as a header. Formats 4, 5, 6, 7 and 9: a header when bit 31 is set
// and the clock is at least 1. Format 2: when its second 16-bit word is 500. Every other
// format: when (word AND 0x80FFFFFF) = 0x800001F4 (bit 31 and a clock of 500). Facts are given
// only for a recognised header.
PhotonHeader examine_photon_header(int fifo_type, const uint8_t* rec, size_t n);

}  // namespace tpx
