// The stream table and the private record of a photon stream; shared by the stream, decoder
// and converter files only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tpxlib/photon_block.h"
#include "tpxlib/photon_stream.h"

namespace tpx {

inline constexpr size_t kStreamBufBytes = 60000;  // a multiple of 4 and 6
inline constexpr uint32_t kEvtStep = 77760;       // coarse-step length of the EVT TDC
inline constexpr int32_t kEvtShortClockLimit = 82305;

inline constexpr size_t kRingRecords = 512;  // records decoded ahead per stream

// One open photon stream: its public state in 64-bit counters and its reading state. The
// decoder's state runs ahead of what the caller has been given: a refill decodes a block of
// records into the ring, and each call hands out the next one. What the caller sees (counters,
// bytes read, file offset) stands as after the last record handed out.
struct PhotStream : PhotDecoder {
  uint64_t serial = 0;  // unique per opening, so a stale handle is recognised
  int users = 1;
  // The thread that opened the stream: only its own openings of the same files share it, so
  // that threads opening the same files never read, or rewind, one stream at once.
  std::thread::id opener;
  // public state
  int32_t macro_clock = 0;
  int16_t routing_channels = 0;
  int16_t file_count = 0, file_index = 0;
  std::string base_name;
  int16_t first_file_no = 0, current_file_no = 0;
  std::string current_file_name, first_file_name, ext;
  uint64_t total_bytes = 0;
  // reading state
  int16_t header_words = 0;
  uint32_t header_bytes = 0;  // skipped at the start of each file
  uint32_t header_left = 0;   // of the current file, still to skip
  std::vector<uint8_t> buf;   // kStreamBufBytes plus room for a record cut by a read
  size_t pos = 0, len = 0;
  uint64_t taken = 0, file_pos = 0;
  int fd = -1;  // the current file, kept open between reads
  uint32_t ovfl_divisor = 0;
  bool gap_next = false;  // converter: the next event follows a gap word
  // decoding ahead: chosen at opening
  PhotBlockDecoder block_decode = nullptr;
  size_t rec_bytes = 4;
  // The ring: records decoded from buf at ring_from, handed out up to ring_next. ring_state
  // is the decoder's state before them.
  std::vector<PhotRecord> ring;
  size_t ring_len = 0, ring_next = 0;
  size_t ring_from = 0;
  PhotDecodeState ring_state;
  // What seen_state last decoded again: the state up to replay_at in the buffer, so that a
  // caller asking after every record costs one record each time.
  mutable PhotDecodeState replay_state;
  mutable size_t replay_at = 0;

  PhotStream() = default;
  PhotStream(const PhotStream&) = delete;
  PhotStream& operator=(const PhotStream&) = delete;
  ~PhotStream();
  void close_file();
  // The buffer position after the last record handed out.
  size_t seen_pos() const { return ring_next > 0 ? ring_from + ring[ring_next - 1].end * rec_bytes : pos; }
  // Stream bytes consumed so far, headers and dropped bytes included: what was taken from the
  // files less what still waits in the buffer.
  uint64_t bytes_read() const { return taken - (len - seen_pos()); }
  // Offset of the next record in the current file.
  uint64_t file_offset() const { return file_pos - (len - seen_pos()); }
  // The counters as after the last record handed out.
  PhotDecodeState seen_state() const;
  // Brings the decoder back to the last record handed out and empties the ring, for a reader
  // that takes the buffer itself.
  void settle();
  // Back to the first record of the first file; counters and decoding state cleared.
  void rewind();
};

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The name of file `no` of a sequence: base name, the number with at least three digits, and
// the extension.
std::string numbered_name(const std::string& base, int no, const std::string& ext);

extern std::array<std::unique_ptr<PhotStream>, kMaxStreams> g_streams;

// The open stream of handle `h`, or null.
inline PhotStream* stream_at(int16_t h) {
  return h >= 0 && h < kMaxStreams ? g_streams[static_cast<size_t>(h)].get() : nullptr;
}

// The bytes of data in the buffer from s.pos on. A position past the data (the state that two
// threads reading one stream at once leave behind: threads that open the same files share one
// stream) counts as no data, so that no reader reaches past the buffer.
inline size_t buffered_bytes(const PhotStream& s) {
  const size_t len = std::min(s.len, s.buf.size());
  return s.pos < len ? len - s.pos : 0;
}

// Makes at least `rec` bytes (4 or 6) available at s.pos, reading the next block of the
// stream's files and skipping each file's header. 0 data ready, 2 end of the stream,
// kCutRecord the file ended inside a record (its bytes are dropped; the next call goes on with
// the next file), -1 open failed, -4 positioning or reading failed.
inline constexpr int16_t kCutRecord = 3;
[[nodiscard]] int16_t fill_stream_buffer(PhotStream& s, size_t rec);

// Decodes one raw EVT event word (bits 0-16 not all set) into its time and group, keeping the
// stream's overflow count and group states. False when the word is dropped.
bool decode_raw_evt(PhotDecoder& s, uint32_t w, uint64_t* time, uint32_t* group);
// Applies a raw special word (bits 0-16 all set) to the cycle state; true for a gap word.
bool apply_raw_special(PhotDecoder& s, uint32_t w);

}  // namespace tpx
