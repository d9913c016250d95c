// Link frames: bytes as the stream a server reads, in pieces of the size the first byte picks.
// Every frame the reader gives must be exactly the bytes it took, written again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dde/dde_internal.h"

using plat::dde::detail::encode_frame;
using plat::dde::detail::Frame;
using plat::dde::detail::FrameReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] == 0 ? size : data[0];
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;
  FrameReader reader;
  size_t frame_start = 0;
  for (size_t at = 0; at < length;) {
    const size_t end = at + std::min(piece, length - at);
    while (at < end) {
      size_t used = 0;
      Frame f;
      const FrameReader::Result r = reader.feed(stream + at, end - at, &used, &f);
      at += used;
      if (r == FrameReader::kBad) return 0;
      if (r != FrameReader::kFrame) continue;
      if (f.topic.size() > plat::dde::kMaxNameBytes || f.item.size() > plat::dde::kMaxNameBytes ||
          f.data_size() > plat::dde::kMaxDataBytes)
        std::abort();
      std::vector<uint8_t> again;
      encode_frame(f.type, f.format, f.topic, f.item, f.data(),
                   static_cast<uint32_t>(f.data_size()), &again);
      if (again.size() != at - frame_start ||
          !std::equal(again.begin(), again.end(), stream + frame_start))
        std::abort();
      frame_start = at;
    }
  }
  return 0;
}
