// Link frames: bytes as the stream a server reads, in pieces of the size the first byte picks.
// Every frame the reader gives must be exactly the bytes it took, written again. The
// transactions among them then reach the program's server as its conversation would deliver
// them (a connect first), so its items are checked against the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/datafiles/measure_para.h"
#include "app/display/received_data.h"
#include "app/measure/page_memory.h"
#include "app/shell/data_hand_over.h"
#include "app/shell/dde_links.h"
#include "app/shell/exit_handling.h"
#include "app/shell/shutdown.h"
#include "app/shell/startup.h"
#include "platform/dde/dde_internal.h"

using plat::dde::detail::encode_frame;
using plat::dde::detail::Frame;
using plat::dde::detail::FrameReader;

// The server's effects, without their owners: each checks what the server let through.
void tpxm::set_measure_para(meas_info_block* description, int16_t length, int) {
  if (description == nullptr || length != static_cast<int16_t>(kMeasInfoBytes)) std::abort();
}
void tpxm::copy_to_tpx_buffer(int part, uint32_t size, const void*) {
  if (part < 0 || size > kDataPartBytes ||
      int64_t{part} * kDataPartBytes + int64_t{size} > tpxm::tpx_buf_size)
    std::abort();
}
void tpxm::update_server(std::string_view) {}
void tpxm::quit_server() {}
// The target runs without the program's start-up and never reports fatally.
void tpxm::shutdown() {}

namespace {

enum class Conn { kNew, kOpen, kClosed };

// The program's server hears a connection's transactions, the first of them its connect;
// a frame that breaks that closes the connection.
void serve(const Frame& f, Conn* conn) {
  if (*conn == Conn::kClosed) return;
  if ((f.type & plat::dde::detail::kAnswerBit) != 0 || f.type == plat::dde::kDisconnect ||
      (*conn == Conn::kOpen) == (f.type == plat::dde::kConnect)) {
    *conn = Conn::kClosed;
    return;
  }
  *conn = Conn::kOpen;
  const auto size = static_cast<uint32_t>(f.data_size());
  (void)tpxm::dde_server_callback(1, f.topic, f.item, f.type, f.format, size,
                                  size == 0 ? nullptr : f.data(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tpxm::dde_conv = plat::dde::kNoConversation;
  tpxm::tpx_buf_size = 64 * tpxm::kDataPartBytes;
  Conn conn = Conn::kNew;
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
      serve(f, &conn);
    }
  }
  return 0;
}
