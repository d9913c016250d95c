// The value lines of the ASCII export of data blocks: unsigned 16- or 32-bit counts, doubles,
// or FCS (time, value) pairs, one to a line or `columns` to a line, each then followed by the
// separator, every line ending in CR LF. The numbers are the C locale's printf bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tpxm {

enum class AsciiValues {
  kU16,           // "%u", in columns "%5u"
  kU32,           // "%lu", in columns "%11lu"
  kDouble,        // FIDA and FILDA: "%.8f"
  kFcsPairsEvt,   // times "%.10f" (EVT modules), values "%.10f"
  kFcsPairs,      // times "%.6f", values "%.10f"
};

// The bytes one value (one pair: time and value) takes in the block's data.
size_t ascii_value_bytes(AsciiValues kind);

// Appends the lines of `count` values read little-endian from `data` (FCS pairs: `count`
// times, then `count` values, as doubles). Only the values (pairs) that `data` holds whole are
// written.
void append_ascii_values(std::string* out, AsciiValues kind, std::span<const uint8_t> data,
                         size_t count, int32_t columns, std::string_view separator);

}  // namespace tpxm
