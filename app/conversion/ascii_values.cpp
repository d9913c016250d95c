// Value lines through std::to_chars: integers padded on the left to their column width,
// doubles in fixed notation.
#include "app/conversion/ascii_values.h"

#include <algorithm>
#include <charconv>

#include "common/byte_codec.h"

namespace tpxm {
namespace {

// The width is a minimum: a longer number is written whole, and 0 gives no padding. Width 5 turns
// 42 into three spaces and 42. The buffer exceeds the ten digits of the largest 32-bit value, so
// the conversion cannot run out of room.
void put_uint(std::string* out, uint32_t v, size_t width) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto n = static_cast<size_t>(r.ptr - buf);
  if (n < width) out->append(width - n, ' ');
  out->append(buf, n);
}

void put_fixed(std::string* out, double v, int decimals) {
  char buf[400];   // the widest double in fixed notation with 10 decimals fits
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  out->append(buf, r.ptr);
}

}  // namespace

size_t ascii_value_bytes(AsciiValues kind) {
  switch (kind) {
    case AsciiValues::kU16: return 2;
    case AsciiValues::kU32: return 4;
    case AsciiValues::kDouble: return 8;
    case AsciiValues::kFcsPairsEvt:
    case AsciiValues::kFcsPairs: return 16;
  }
  // Reached only for a value outside the enumerators; a non-zero size keeps the division in
  // append_ascii_values defined.
  return 16;
}

void append_ascii_values(std::string* out, AsciiValues kind, std::span<const uint8_t> data,
                         size_t count, int32_t columns, std::string_view separator) {
  const bool pairs = kind == AsciiValues::kFcsPairsEvt || kind == AsciiValues::kFcsPairs;
  // Pair i needs time i at 8 i and value i at 8 (count + i).
  const size_t doubles = data.size() / 8;
  // With count 10 and 120 bytes there are 15 doubles, so only 5 pairs have their value. The
  // comparison keeps the unsigned subtraction from wrapping when not even the times are complete.
  const size_t n = pairs ? std::min(count, doubles > count ? doubles - count : 0)
                         : std::min(count, data.size() / ascii_value_bytes(kind));
  const bool in_columns = columns > 1;
  const auto per_line = static_cast<size_t>(in_columns ? columns : 1);
  const uint8_t* p = data.data();
  out->reserve(out->size() + n * (in_columns ? 12 + separator.size() : 12));
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case AsciiValues::kU16: put_uint(out, qd::load_le16(p + 2 * i), in_columns ? 5 : 0); break;
      case AsciiValues::kU32: put_uint(out, qd::load_le32(p + 4 * i), in_columns ? 11 : 0); break;
      case AsciiValues::kDouble: put_fixed(out, qd::load_le_f64(p + 8 * i), 8); break;
      case AsciiValues::kFcsPairsEvt:
      case AsciiValues::kFcsPairs:
        put_fixed(out, qd::load_le_f64(p + 8 * i), kind == AsciiValues::kFcsPairsEvt ? 10 : 6);
        out->append(separator);
        // The offset uses count, not n: the values start behind all the times, even when fewer
        // pairs are written.
        put_fixed(out, qd::load_le_f64(p + 8 * (count + i)), 10);
        break;
    }
    if (in_columns) out->append(separator);
    // The second test closes a short last line: 7 values in 3 columns give lines of 3, 3 and 1.
    if ((i + 1) % per_line == 0 || i + 1 == n) out->append("\r\n");
  }
}

}  // namespace tpxm
