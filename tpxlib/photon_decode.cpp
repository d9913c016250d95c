// Reading a photon stream photon by photon: block reads across the files of a sequence, and
// a ring of records decoded ahead, so that a call hands out one ready record.
#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "platform/fs/fs.h"
#include "tpxlib/photon_block.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/photon_stream_internal.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

namespace {

// Moves to the next file of the sequence; false when there is none.
bool next_file(PhotStream& s) {
  s.close_file();
  if (s.file_index < s.file_count) ++s.file_index;
  if (s.file_index >= s.file_count) return false;
  ++s.current_file_no;
  s.current_file_name = numbered_name(s.base_name, s.current_file_no, s.ext);
  s.file_pos = 0;
  s.header_left = s.header_bytes;
  return true;
}

// Decodes the next records of the stream into its ring, reading its files as needed, until at
// least one record is delivered. 0, 2 at the end, or an error.
int16_t refill_ring(PhotStream& s) {
  s.ring_len = s.ring_next = 0;
  for (;;) {
    if (buffered_bytes(s) < s.rec_bytes) {
      const int16_t rc = fill_stream_buffer(s, s.rec_bytes);
      if (rc == kCutRecord) return kErrFileRead;  // reported once; the stream goes on after it
      if (rc != 0) return rc;
    }
    // the block is decoded from a position and a length taken once, both inside the buffer
    const size_t at = s.pos;
    const size_t n = std::min(buffered_bytes(s) / s.rec_bytes, kRingRecords);
    s.ring_state = s.replay_state = static_cast<const PhotDecodeState&>(s);
    s.ring_from = s.replay_at = at;
    const size_t got = s.block_decode(s, s.buf.data() + at, n, s.ring.data());
    s.pos = at + n * s.rec_bytes;
    if (got > 0) {
      s.ring_len = got;
      return kOk;
    }
  }
}

}  // namespace

PhotDecodeState PhotStream::seen_state() const {
  if (ring_len == 0) return *this;
  // Decodes again, one record at a time, what lies between the point of the last replay (at
  // first the ring's start) and the last record handed out.
  PhotDecoder d = *this;
  static_cast<PhotDecodeState&>(d) = replay_state;
  TPXPhotInfo scratch{};
  const size_t to = seen_pos();
  for (; replay_at < to; replay_at += rec_bytes) decode_photon_record(d, buf.data() + replay_at, &scratch);
  replay_state = d;
  return replay_state;
}

void PhotStream::settle() {
  if (ring_len == 0) return;
  const size_t at = seen_pos();
  static_cast<PhotDecodeState&>(*this) = seen_state();
  pos = at;
  ring_len = ring_next = 0;
}

int16_t fill_stream_buffer(PhotStream& s, size_t rec) {
  const auto& ops = plat::fs::ops();
  for (;;) {
    const size_t left = buffered_bytes(s);
    if (left >= rec) return kOk;
    // A record cut by the end of a read moves to the front and is completed by the next.
    if (left > 0) std::memmove(s.buf.data(), s.buf.data() + s.pos, left);
    s.pos = 0;
    s.len = left;
    ssize_t n = 0;
    if (s.taken < s.total_bytes) {
      if (s.fd < 0) {
        const int fd = plat::fs::open_existing(s.current_file_name.c_str(), O_RDONLY);
        if (fd < 0) return kErrOpenFile;
        const off_t at = ops.lseek(fd, static_cast<off_t>(s.file_pos), SEEK_SET);
        if (at < 0 || static_cast<uint64_t>(at) != s.file_pos) {
          ops.close(fd);
          return kErrFileRead;
        }
        s.fd = fd;
      }
      // Bytes appended after the stream was opened are not read.
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(kStreamBufBytes, s.total_bytes - s.taken));
      n = ops.read(s.fd, s.buf.data() + s.len, want);
      if (n < 0) {
        s.close_file();
        return kErrFileRead;
      }
    }
    if (n == 0) {
      // A file that ends inside its header (an acquisition stopped before writing it) holds no
      // record and loses nothing.
      s.header_left = 0;
      if (left > 0) {
        // The file ends inside a record: the bytes are dropped, reported once.
        s.pos = s.len = 0;
        return kCutRecord;
      }
      if (!next_file(s)) return 2;
      continue;
    }
    const size_t got = static_cast<size_t>(n);
    s.taken += got;
    s.file_pos += got;
    s.len += got;
    if (s.header_left > 0) {
      const size_t skip = std::min<size_t>(s.header_left, got);
      s.pos += skip;
      s.header_left -= static_cast<uint32_t>(skip);
    }
  }
}

namespace {

// The call that finds the ring empty: refills it and hands out its first record.
[[gnu::noinline]] int16_t get_photon_refill(PhotStream& s, TPXPhotInfo* phot_info) {
  const int16_t rc = refill_ring(s);
  if (rc != kOk) {
    if (rc < 0) tpx_error = rc;
    return rc;
  }
  std::memcpy(phot_info, &s.ring[0].info, sizeof *phot_info);
  s.ring_next = 1;
  return kOk;
}

}  // namespace

int16_t get_photon(int16_t stream_hndl, TPXPhotInfo* phot_info) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = 0;
  PhotStream* sp = stream_at(stream_hndl);
  if (sp == nullptr) return tpx_error = kErrArg1;
  if (phot_info == nullptr) return tpx_error = kErrArg2;
  PhotStream& s = *sp;
  // the usual call: one record ready in the ring
  if (s.ring_next < s.ring_len) [[likely]] {
    std::memcpy(phot_info, &s.ring[s.ring_next++].info, sizeof *phot_info);
    return kOk;
  }
  return get_photon_refill(s, phot_info);
}

}  // namespace tpx
