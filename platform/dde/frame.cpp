// Frames on the wire: a little-endian length word, a fixed header, topic, item and data.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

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

void encode_head(uint8_t type, uint8_t format, std::string_view topic, std::string_view item,
                 uint32_t size, std::vector<uint8_t>* out) {
  const uint32_t length = kHeaderBytes + static_cast<uint32_t>(topic.size() + item.size()) + size;
  put_le32(out, length);                                   // offset 0: bytes after this word
  out->push_back(type);                                    // offset 4
  out->push_back(format);                                  // offset 5
  put_le16(out, static_cast<uint16_t>(topic.size()));      // offset 6
  put_le16(out, static_cast<uint16_t>(item.size()));       // offset 8
  put_le32(out, size);                                     // offset 10
  out->insert(out->end(), topic.begin(), topic.end());     // offset 14
  out->insert(out->end(), item.begin(), item.end());
}

void encode_frame(uint8_t type, uint8_t format, std::string_view topic, std::string_view item,
                  const uint8_t* data, uint32_t size, std::vector<uint8_t>* out) {
  out->reserve(out->size() + 4 + kHeaderBytes + topic.size() + item.size() + size);
  encode_head(type, format, topic, item, size, out);
  if (size > 0) out->insert(out->end(), data, data + size);
}

namespace {

constexpr size_t kSpareBodies = 4;
struct Spare {
  std::unique_ptr<uint8_t[]> body;
  size_t capacity = 0;
};
struct Spares {
  std::mutex mu;
  std::array<Spare, kSpareBodies> bodies;
};
// Never destroyed: the link's I/O thread may hand bodies back while the program ends.
Spares& spares() {
  static Spares* const s = new Spares;
  return *s;
}

// A buffer of at least n bytes: the smallest spare that fits, else a new one.
std::unique_ptr<uint8_t[]> take_body(size_t n, size_t* capacity) {
  {
    std::lock_guard lock(spares().mu);
    Spare* best = nullptr;
    for (Spare& s : spares().bodies)
      if (s.body && s.capacity >= n && (best == nullptr || s.capacity < best->capacity)) best = &s;
    if (best != nullptr) {
      *capacity = best->capacity;
      best->capacity = 0;
      return std::move(best->body);
    }
  }
  *capacity = n;
  return std::make_unique_for_overwrite<uint8_t[]>(n);
}

}  // namespace

void recycle_body(Frame* f) {
  if (!f->body || f->body_capacity == 0) return;
  std::lock_guard lock(spares().mu);
  // An empty place, else the smallest spare if this one is larger.
  Spare* place = nullptr;
  for (Spare& s : spares().bodies)
    if (place == nullptr || !s.body || (place->body && s.capacity < place->capacity)) {
      place = &s;
      if (!s.body) break;
    }
  if (place->body && place->capacity >= f->body_capacity) return;
  place->body = std::move(f->body);
  place->capacity = f->body_capacity;
  f->body_capacity = 0;
  f->body_size = 0;
  f->data_at = 0;
}

void reset_spare_bodies() {
  std::lock_guard lock(spares().mu);
  for (Spare& s : spares().bodies) s = Spare{};
}

// The fixed header is complete: its lengths must fit the limits and add up to the frame.
FrameReader::Result FrameReader::check_header() {
  const uint8_t* h = head_;
  const uint32_t topic = load_le16(h + 2), item = load_le16(h + 4), data = load_le32(h + 6);
  if (!valid_type(h[0]) || topic > kMaxNameBytes || item > kMaxNameBytes || data > kMaxDataBytes)
    return fail();
  if (kHeaderBytes + topic + item + data != length_) return fail();
  // Only now, with the length known to be sound; its bytes are all written before use.
  body_ = take_body(length_, &body_capacity_);
  std::memcpy(body_.get(), head_, kHeaderBytes);
  return kNeedMore;
}

FrameReader::Result FrameReader::finish(Frame* out) {
  const uint8_t* h = head_;
  const size_t topic = load_le16(h + 2), item = load_le16(h + 4);
  out->type = h[0];
  out->format = h[1];
  const char* text = reinterpret_cast<const char*>(body_.get() + kHeaderBytes);
  out->topic.assign(text, topic);
  out->item.assign(text + topic, item);
  out->data_at = kHeaderBytes + topic + item;
  out->body = std::move(body_);
  out->body_size = length_;
  out->body_capacity = body_capacity_;
  body_capacity_ = 0;
  have_ = 0;
  length_have_ = 0;
  return kFrame;
}

std::span<uint8_t> FrameReader::room() {
  if (bad_ || length_have_ < 4 || have_ < kHeaderBytes) return {};
  return {body_.get() + have_, length_ - have_};
}

FrameReader::Result FrameReader::commit(size_t n, Frame* out) {
  if (bad_) return kBad;
  if (n > room().size()) return fail();
  have_ += n;
  return have_ == length_ ? finish(out) : kNeedMore;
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
      body_.reset();
      have_ = 0;
      continue;
    }
    // Up to the end of the header first, so its lengths are checked before the rest is taken.
    const size_t goal = have_ < kHeaderBytes ? kHeaderBytes : length_;
    const size_t take = std::min(goal - have_, size - *used);
    std::memcpy((have_ < kHeaderBytes ? head_ : body_.get()) + have_, data + *used, take);
    have_ += take;
    *used += take;
    if (have_ == kHeaderBytes && goal == kHeaderBytes && check_header() == kBad) return kBad;
    if (have_ == length_) return finish(out);
  }
  return kNeedMore;
}

}  // namespace plat::dde::detail
