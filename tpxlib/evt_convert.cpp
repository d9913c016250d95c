// The EVT raw-data converter: read phase, time-ordered merge over per-channel rings and the
// output written in passes.
#include "tpxlib/evt_convert.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/limits.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "tpxlib/photon_stream_internal.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

namespace {

constexpr int kChannels = 20;       // 0..9 from TDC 1, 10..19 from TDC 2
constexpr size_t kRingSize = 100514;
constexpr size_t kOutWords = 201028;
constexpr uint32_t kLookAhead = 256;  // events kept per unfinished stream before merging
constexpr uint64_t kTimeMask = 0x003FFFFFFFFFFFFFull;
constexpr uint64_t kGapMark = 1ull << 61;
constexpr int32_t kMaxSlice = 1000000;

struct Ring {
  // kRingSize entries once the channel has had an event; an entry is written before it is read,
  // so the ring is not cleared when it is made
  std::unique_ptr<uint64_t[]> t;
  size_t rd = 0, wr = 0, count = 0;
};

struct Input {
  int16_t handle = -1;
  uint64_t serial = 0;
  bool ended = false;
  uint32_t buffered = 0;
  int16_t offset = 0, limit = 0;
  int32_t taken_this_call = 0;
};

struct Conversion {
  std::array<Input, 2> in{};
  std::array<bool, 2> given{};
  std::array<Ring, kChannels> ring{};
  uint64_t last_written = kTimeMask;
  std::vector<uint32_t> out;
  bool header_done = false;
  std::string file;
  uint64_t written = 0;
  uint64_t input_size = 0;
};

std::unique_ptr<Conversion> g_conv;

// The stream of input `i` when it is still the one the conversion began with.
PhotStream* input_stream(const Input& in) {
  PhotStream* s = stream_at(in.handle);
  return s != nullptr && s->serial == in.serial ? s : nullptr;
}

// Checks a stream handle for a conversion and sets up its input.
bool take_input(int16_t h, int tdc, Input* in) {
  PhotStream* s = stream_at(h);
  if (s == nullptr || s->fifo_type != 8 || (s->stream_type & kStreamRaw) == 0 ||
      s->total_bytes == 0)
    return false;
  in->handle = h;
  in->serial = s->serial;
  in->offset = s->chan_offset;
  in->limit = static_cast<int16_t>(s->chan_offset + (s->chan_offset == 0 || s->chan_offset == 10 ? 2 : 8));
  // A stream's channels stay within its half of the channel rings.
  const int16_t lo = tdc == 0 ? 0 : 10;
  if (in->offset < lo || in->limit > lo + 10) return false;
  s->settle();  // the conversion reads on from the last record handed out
  s->group_state = {};
  s->cycle = 0;
  s->ovfl = 0;
  s->last_macro = 0;
  s->gap_next = false;
  return true;
}

// Reads raw words of input `i` into the rings. False when the slice limit stopped it; sets
// `*rc` on an error.
bool read_input(Conversion& c, int i, int32_t max_per_call, int16_t* rc) {
  Input& in = c.in[i];
  PhotStream& s = *input_stream(in);
  while (!in.ended && in.buffered < kLookAhead) {
    if (in.taken_this_call >= max_per_call) return false;
    if (buffered_bytes(s) < 4) {
      const int16_t r = fill_stream_buffer(s, 4);
      if (r == 2) {
        in.ended = true;
        break;
      }
      // A raw file cut inside a word (an acquisition that ended mid-write) loses at most its
      // three trailing bytes; everything before the cut is converted.
      if (r == kCutRecord) continue;
      if (r != 0) {
        *rc = r;
        return true;
      }
    }
    if (!c.header_done) {
      c.out.push_back((static_cast<uint32_t>(s.macro_clock) & 0xFFFFFF) | 0xC1000000u);
      c.header_done = true;
    }
    while (buffered_bytes(s) >= 4) {
      if (in.taken_this_call >= max_per_call) return false;
      ++in.taken_this_call;
      const uint32_t w = load_le32(s.buf.data() + s.pos);
      s.pos += 4;
      if ((w & 0x1FFFF) == 0x1FFFF) {
        if (apply_raw_special(s, w)) {
          ++s.gap_count;
          s.gap_next = true;
        }
        continue;
      }
      uint64_t t = 0;
      uint32_t g = 0;
      if (!decode_raw_evt(s, w, &t, &g)) continue;
      // The gap mark goes with the next decoded event, also one whose channel is dropped.
      if (s.gap_next) t |= kGapMark;
      s.gap_next = false;
      const int ch = static_cast<int>(g) + in.offset;
      if (ch >= in.limit) continue;
      Ring& r = c.ring[ch];
      if (!r.t) r.t = std::make_unique_for_overwrite<uint64_t[]>(kRingSize);
      if (r.count == kRingSize) {
        // Cannot happen with the look-ahead bound; refuse rather than overwrite.
        *rc = kErrAlloc;
        return true;
      }
      r.t[r.wr] = t;
      r.wr = (r.wr + 1) % kRingSize;
      ++r.count;
      ++in.buffered;
    }
  }
  return true;
}

// Merges buffered events into the output buffer. False when no channel holds an event.
bool merge(Conversion& c) {
  std::array<int, kChannels> list{};
  int n = 0;
  std::array<uint32_t, 2> threshold{};
  for (int i = 0; i < 2; ++i) {
    if (!c.given[i]) continue;
    const Input& in = c.in[i];
    // An unfinished stream must keep its look-ahead even when it has nothing buffered yet:
    // its next events may be earlier than those of the other stream.
    threshold[i] = in.ended ? 0 : kLookAhead;
    if (in.buffered == 0) continue;
    for (int ch = in.offset; ch < in.limit; ++ch)
      if (c.ring[ch].count > 0) list[n++] = ch;
  }
  if (n == 0) return false;
  for (;;) {
    for (int i = 0; i < 2; ++i)
      if (c.given[i] && c.in[i].buffered < threshold[i]) return true;
    if (c.out.size() + 2 > kOutWords) return true;
    int best = -1;
    uint64_t best_t = 0;
    for (int k = 0; k < n; ++k) {
      const Ring& r = c.ring[list[k]];
      if (r.count == 0) continue;
      const uint64_t t = r.t[r.rd] & kTimeMask;
      if (best < 0 || t <= best_t) {
        best = list[k];
        best_t = t;
      }
    }
    if (best < 0) return true;
    Ring& r = c.ring[best];
    const uint64_t t = r.t[r.rd];
    if (((t >> 24) & 0x3FFFFFFF) != ((c.last_written >> 24) & 0x3FFFFFFF))
      c.out.push_back(0x40000000u | static_cast<uint32_t>((t >> 24) & 0x3FFFFFFF));
    uint32_t word = static_cast<uint32_t>(t & 0xFFFFFF) | static_cast<uint32_t>(best + 1) << 24;
    if ((t >> 54) != 0) word |= 1u << 29;
    c.out.push_back(word);
    r.rd = (r.rd + 1) % kRingSize;
    --r.count;
    --c.in[best < 10 ? 0 : 1].buffered;
    c.last_written = t;
  }
}

// Appends the output buffer to the file. 0, -1 or -38.
int16_t write_out(Conversion& c, int* fd) {
  if (c.out.empty()) return kOk;
  const auto& ops = plat::fs::ops();
  if (*fd < 0) {
    const int flags = c.written == 0 ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
    *fd = plat::fs::open(c.file.c_str(), flags);
    if (*fd < 0) return kErrOpenFile;
    const off_t at = ops.lseek(*fd, static_cast<off_t>(c.written), SEEK_SET);
    if (at < 0 || static_cast<uint64_t>(at) != c.written) return kErrOpenFile;
  }
  std::vector<uint8_t> bytes(c.out.size() * 4);
  for (size_t k = 0; k < c.out.size(); ++k) {
    const uint32_t w = c.out[k];
    bytes[4 * k] = static_cast<uint8_t>(w);
    bytes[4 * k + 1] = static_cast<uint8_t>(w >> 8);
    bytes[4 * k + 2] = static_cast<uint8_t>(w >> 16);
    bytes[4 * k + 3] = static_cast<uint8_t>(w >> 24);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ops.write(*fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      c.written += done;
      return kErrWriteString;
    }
    done += static_cast<size_t>(n);
  }
  c.written += done;
  c.out.clear();
  return kOk;
}

bool all_ended(const Conversion& c) {
  for (int i = 0; i < 2; ++i)
    if (c.given[i] && !c.in[i].ended) return false;
  return true;
}

bool nothing_buffered(const Conversion& c) {
  for (int i = 0; i < 2; ++i)
    if (c.given[i] && c.in[i].buffered > 0) return false;
  return true;
}

}  // namespace

void reset_evt_conversion() { g_conv.reset(); }

int16_t convert_evt_raw_data(int16_t tdc1_stream_hndl, int16_t tdc2_stream_hndl, int16_t init,
                             const char* tpx_file, int32_t max_per_call) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = 0;
  if (init != 0) {
    g_conv.reset();
    auto c = std::make_unique<Conversion>();
    if (tdc1_stream_hndl >= 0) {
      if (!take_input(tdc1_stream_hndl, 0, &c->in[0])) return tpx_error = kErrArg1;
      c->given[0] = true;
    }
    if (tdc2_stream_hndl >= 0) {
      if (tdc2_stream_hndl == tdc1_stream_hndl || !take_input(tdc2_stream_hndl, 1, &c->in[1]))
        return tpx_error = kErrArg2;
      c->given[1] = true;
    }
    if (!c->given[0] && !c->given[1]) return tpx_error = kErrArg1;
    for (int i = 0; i < 2; ++i)
      if (c->given[i]) c->input_size += stream_at(c->in[i].handle)->total_bytes;
    int32_t writable = 0;
    if (tpx_file == nullptr || tpx_file[0] == '\0' ||
        qd::MyGetFileWritability(tpx_file, &writable) != 0 || writable == 0)
      return tpx_error = kErrArg4;
    c->file = tpx_file;
    c->out.reserve(kOutWords);
    max_per_call = qd::lim(max_per_call, 0, kMaxSlice);
    g_conv = std::move(c);
  } else if (g_conv == nullptr) {
    return tpx_error = kErrArg3;
  }
  Conversion& c = *g_conv;
  // Every call names the streams of the conversion, still open as they were.
  const std::array<int16_t, 2> handles{tdc1_stream_hndl, tdc2_stream_hndl};
  for (int i = 0; i < 2; ++i) {
    const bool named = handles[i] >= 0;
    if (named != c.given[i] || (named && (handles[i] != c.in[i].handle || input_stream(c.in[i]) == nullptr))) {
      g_conv.reset();
      return tpx_error = i == 0 ? kErrArg1 : kErrArg2;
    }
  }

  for (auto& in : c.in) in.taken_this_call = 0;
  int fd = -1;
  int16_t rc = 0;
  bool done = false;
  for (;;) {
    bool slice_hit = false;
    for (int i = 0; i < 2 && rc == 0 && !slice_hit; ++i)
      if (c.given[i] && !c.in[i].ended && c.in[i].buffered < kLookAhead)
        slice_hit = !read_input(c, i, max_per_call, &rc);
    if (rc != 0) break;
    if (!merge(c)) {
      done = all_ended(c);
      break;
    }
    rc = write_out(c, &fd);
    if (rc != 0) break;
    if (slice_hit) break;
    if (all_ended(c) && nothing_buffered(c)) {
      done = true;
      break;
    }
  }
  // Events merged in an earlier pass whose write did not follow are written before the end.
  if (rc == 0 && done && c.written > 0) rc = write_out(c, &fd);
  if (fd >= 0 && plat::fs::ops().close(fd) != 0 && rc == 0) rc = kErrWriteString;
  if (rc != 0 || done) {
    g_conv.reset();
    return tpx_error = rc;
  }
  const int64_t part = c.input_size == 0 ? 0 : static_cast<int64_t>(1000.0 * double(c.written) / double(c.input_size));
  return static_cast<int16_t>(1000 - std::clamp<int64_t>(part, 0, 999));
}

}  // namespace tpx
