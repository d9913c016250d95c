// Pieces of the link layer that its files, its tests and its fuzz target share: the frame
// codec and the operating-system seam of the peer check.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/dde.h"

namespace plat::dde::detail {

// Bytes of a frame after its length word, before topic, item and data.
inline constexpr uint32_t kHeaderBytes = 10;
inline constexpr uint32_t kMaxFrameBytes =
    kHeaderBytes + 2 * static_cast<uint32_t>(kMaxNameBytes) + static_cast<uint32_t>(kMaxDataBytes);
// Answers carry the transaction's type with this bit set.
inline constexpr uint8_t kAnswerBit = 0x80;

struct Frame {
  uint8_t type = 0;       // 1..7, or kAnswerBit | 1..7
  uint8_t format = 0;     // transactions: the data format; answers: 1 accepted, 0 refused
  std::string topic, item;
  std::unique_ptr<uint8_t[]> body;   // the frame's bytes after its length word
  size_t body_size = 0;
  size_t body_capacity = 0;          // what body can hold (a reused buffer may be larger)
  size_t data_at = 0;                // where the data begin in body
  const uint8_t* data() const { return body.get() + data_at; }
  size_t data_size() const { return body_size - data_at; }
};

// Appends the length word, the fixed header, topic and item of a frame whose data (`size`
// bytes) follow. The sizes must be within the limits (the caller checks).
void encode_head(uint8_t type, uint8_t format, std::string_view topic, std::string_view item,
                 uint32_t size, std::vector<uint8_t>* out);
// Appends one whole frame to *out.
void encode_frame(uint8_t type, uint8_t format, std::string_view topic, std::string_view item,
                  const uint8_t* data, uint32_t size, std::vector<uint8_t>* out);

// Hands a frame's body back once it is done with, for the bodies of later frames: a run of
// equal parts then reuses a few buffers instead of fresh pages each time. At most a few bodies
// (each within kMaxFrameBytes) are kept.
void recycle_body(Frame* f);
// Frees the kept bodies (the link's reset).
void reset_spare_bodies();

// Reads frames from a byte stream that arrives in pieces of any size. Every length is checked
// against the limits and against the frame's own length as soon as it arrives, before the
// bytes it announces are taken, so a bad stream never makes it hold more than one frame.
class FrameReader {
 public:
  enum Result : int { kNeedMore = 0, kFrame = 1, kBad = -1 };
  // Takes bytes from [data, data + size) until a frame is complete (kFrame, the frame in *out),
  // the bytes are used up (kNeedMore) or the stream is bad (kBad: it stays bad). *used tells
  // how many bytes were taken.
  Result feed(const uint8_t* data, size_t size, size_t* used, Frame* out);
  // Once a frame's header has been checked, the rest of its bytes may be received straight
  // into this room and then committed (n at most the room's size); empty before that.
  std::span<uint8_t> room();
  Result commit(size_t n, Frame* out);
  bool bad() const { return bad_; }

 private:
  Result fail() {
    bad_ = true;
    return kBad;
  }
  Result check_header();
  Result finish(Frame* out);
  uint8_t length_bytes_[4] = {};
  size_t length_have_ = 0;
  uint32_t length_ = 0;             // valid once length_have_ is 4
  uint8_t head_[kHeaderBytes] = {};
  std::unique_ptr<uint8_t[]> body_;   // the frame's bytes after the length word, once checked
  size_t body_capacity_ = 0;
  size_t have_ = 0;                   // how many of them have arrived
  bool bad_ = false;
};

// The peer check's call into the system: the user id of the process at the other end of a
// connected socket. Tests replace it to play a peer of another user.
struct Ops {
  int (*peer_uid)(int fd, uint32_t* uid);   // 0, or -1 when the system cannot tell
};
Ops ops();
void set_ops(const Ops& ops);
extern const Ops kSystemOps;

}  // namespace plat::dde::detail
