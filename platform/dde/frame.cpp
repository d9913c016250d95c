// Frames on the wire: a little-endian length word, a fixed header, topic, item and data.
#include <algorithm>
#include <cstddef>

#include "platform/dde/dde_internal.h"

namespace plat::dde::detail {
namespace {

constexpr uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put_le16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void put_le32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool valid_type(uint8_t type) {
  const uint8_t base = type & static_cast<uint8_t>(~kAnswerBit);
  return base >= kConnect && base <= kExecute;
}

}  // namespace

void encode_frame(uint8_t type, uint8_t format, std::string_view topic, std::string_view item,
                  const uint8_t* data, uint32_t size, std::vector<uint8_t>* out) {
  const uint32_t length = kHeaderBytes + static_cast<uint32_t>(topic.size() + item.size()) + size;
  out->reserve(out->size() + 4 + length);
  put_le32(out, length);                                   // offset 0: bytes after this word
  out->push_back(type);                                    // offset 4
  out->push_back(format);                                  // offset 5
  put_le16(out, static_cast<uint16_t>(topic.size()));      // offset 6
  put_le16(out, static_cast<uint16_t>(item.size()));       // offset 8
  put_le32(out, size);                                     // offset 10
  out->insert(out->end(), topic.begin(), topic.end());     // offset 14
  out->insert(out->end(), item.begin(), item.end());
  if (size > 0) out->insert(out->end(), data, data + size);
}

// The fixed header is complete: its lengths must fit the limits and add up to the frame.
FrameReader::Result FrameReader::check_header() {
  const uint8_t* h = body_.data();
  const uint32_t topic = load_le16(h + 2), item = load_le16(h + 4), data = load_le32(h + 6);
  if (!valid_type(h[0]) || topic > kMaxNameBytes || item > kMaxNameBytes || data > kMaxDataBytes)
    return fail();
  if (kHeaderBytes + topic + item + data != length_) return fail();
  return kNeedMore;
}

FrameReader::Result FrameReader::feed(const uint8_t* data, size_t size, size_t* used, Frame* out) {
  *used = 0;
  if (bad_) return kBad;
  while (*used < size) {
    if (length_have_ < 4) {
      length_bytes_[length_have_++] = data[(*used)++];
      if (length_have_ < 4) continue;
      length_ = load_le32(length_bytes_);
      if (length_ < kHeaderBytes || length_ > kMaxFrameBytes) return fail();
      body_.clear();
      continue;
    }
    // Up to the end of the header first, so its lengths are checked before the rest is taken.
    const size_t goal = body_.size() < kHeaderBytes ? kHeaderBytes : length_;
    const size_t take = std::min(goal - body_.size(), size - *used);
    body_.insert(body_.end(), data + *used, data + *used + take);
    *used += take;
    if (body_.size() == kHeaderBytes && goal == kHeaderBytes) {
      if (check_header() == kBad) return kBad;
    }
    if (body_.size() < length_) continue;
    const uint8_t* h = body_.data();
    const size_t topic = load_le16(h + 2), item = load_le16(h + 4);
    out->type = h[0];
    out->format = h[1];
    const char* text = reinterpret_cast<const char*>(h + kHeaderBytes);
    out->topic.assign(text, topic);
    out->item.assign(text + topic, item);
    out->data.assign(body_.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + topic + item), body_.end());
    body_.clear();
    length_have_ = 0;
    return kFrame;
  }
  return kNeedMore;
}

}  // namespace plat::dde::detail
