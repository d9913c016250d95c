// Reading a photon stream photon by photon: block reads across the files of a sequence and the
// decoding of every FIFO record format.
#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "platform/fs/fs.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/photon_stream_internal.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

namespace {

inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kInvalid = 1u << 31, kMtov = 1u << 30, kGap = 1u << 29, kMark = 1u << 28;

inline void put_macro(TPXPhotInfo* out, uint64_t t) {
  out->macro_time_lo = static_cast<uint32_t>(t);
  out->macro_time_hi = static_cast<uint32_t>(t >> 32);
}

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

// One 32-bit record of types 3 to 7 and 9; true when it is delivered into `out`.
template <bool kType3>
inline bool decode32(PhotStream& s, uint32_t w, TPXPhotInfo* out) {
  const uint32_t m = kType3 ? (w >> 8) & 0x1FFFF : w & 0xFFF;
  const uint32_t r = kType3 ? (w >> 25) & 0x7 : (w >> 12) & 0xF;
  const bool markers = (s.stream_type & kStreamMarkers) != 0;
  const int16_t wtr = s.what_to_read;
  uint16_t flags = 0;
  bool marker = false;
  if ((w & (kInvalid | kMtov)) == (kInvalid | kMtov)) {
    s.last_macro = 0;
    if (markers && (wtr & 0x3C) != 0 && (w & kMark) != 0) {
      s.last_macro = m;
      if (((r * 4) & static_cast<uint32_t>(wtr)) != 0) {
        s.ovfl += 1;
        marker = true;
      }
    }
    if (!marker) {
      s.ovfl += ((w & kMark) != 0 || (s.stream_type & kStreamRaw) != 0) ? 1 : (w & 0x0FFFFFFF);
      return false;
    }
  } else {
    if ((w & kMtov) != 0) {
      s.ovfl += 1;
    } else if ((w & kGap) != 0 && m < s.last_macro) {
      s.ovfl += 1;
    }
    // The gap is flagged and counted on every photon or marker record that carries it, also
    // one that carries an overflow.
    if ((w & kGap) != 0) {
      flags |= 0x2;
      ++s.gap_count;
    }
    if ((w & kInvalid) != 0) {
      if (markers && (w & kMark) != 0) {
        if (((r * 4) & static_cast<uint32_t>(wtr)) == 0) {
          s.last_macro = m;
          return false;
        }
        marker = true;
      } else {
        flags |= 0x1;
        ++s.invalid_count;
        if ((wtr & 0x2) == 0) {
          s.last_macro = m;
          return false;
        }
      }
    } else if ((wtr & 0x1) == 0) {
      s.last_macro = m;
      return false;
    }
  }
  s.last_macro = m;
  if (marker) {
    out->micro_time = 0;
    out->routing_channel = 0;
    out->flags = static_cast<uint16_t>(r << 12);
    for (int k = 0; k < 4; ++k)
      if ((r & (1u << k)) != 0 && (wtr & (4 << k)) != 0) ++s.marker_count[k];
  } else {
    ++s.photon_count;
    uint32_t channel = r;
    if (kType3) {
      out->micro_time = static_cast<uint16_t>(255 - (w & 0xFF));
    } else {
      out->micro_time = static_cast<uint16_t>(4095 - ((w >> 16) & 0xFFF));
      if ((w & kMark) != 0) channel += 16;
    }
    out->routing_channel = static_cast<uint16_t>(channel);
    out->flags = flags;
  }
  put_macro(out, s.ovfl * s.ovfl_weight + m);
  return true;
}

// One 48-bit record (type 2).
inline bool decode48(PhotStream& s, const uint8_t* p, TPXPhotInfo* out) {
  const uint16_t w0 = load_le16(p), w1 = load_le16(p + 2), w2 = load_le16(p + 4);
  const uint32_t m = uint32_t(w1 & 0xFF) << 16 | w2;
  uint16_t flags = 0;
  if ((w0 & 0x2000) != 0) s.ovfl += 1;
  if ((w0 & 0x4000) != 0) {
    if (m < s.last_macro) s.ovfl += 1;
    ++s.gap_count;
    flags |= 0x2;
  }
  if ((w0 & 0x1000) != 0) {
    ++s.invalid_count;
    flags |= 0x1;
    if ((s.what_to_read & 0x2) == 0) {
      s.last_macro = m;
      return false;
    }
  } else if ((s.what_to_read & 0x1) == 0) {
    s.last_macro = m;
    return false;
  }
  s.last_macro = m;
  ++s.photon_count;
  out->routing_channel = static_cast<uint16_t>(w1 >> 8);
  out->flags = flags;
  out->micro_time = static_cast<uint16_t>(4095 - (w0 & 0xFFF));
  put_macro(out, s.ovfl * s.ovfl_weight + m);
  return true;
}

// Marker or photon classification of an EVT event on channel `c`; true when delivered.
inline bool deliver_evt(PhotStream& s, uint32_t c, uint16_t flags, TPXPhotInfo* out) {
  int k = -1;
  if ((s.stream_type & kStreamMarkers) != 0) {
    for (int i = 0; i < 3 && k < 0; ++i)
      if (c == static_cast<uint32_t>(s.marker_chan[i])) k = i;
  }
  // the reference channel: on every EVT stream in the library build, in the program build
  // only on a stream that declares it
  const bool ref_chan = !kProgramBuild || (s.stream_type & kStreamRefChan) != 0;
  if (k < 0 && ref_chan && c == static_cast<uint32_t>(s.marker_chan[3])) k = 3;
  if (k >= 0) {
    if ((s.what_to_read & (4 << k)) == 0) return false;
    flags = static_cast<uint16_t>(flags | (0x1000 << k));
    ++s.marker_count[k];
  } else {
    if ((s.what_to_read & 0x1) == 0) return false;
    ++s.photon_count;
  }
  out->micro_time = 0;
  out->flags = flags;
  return true;
}

// One EVT word of a converted file.
inline bool decode_evt_converted(PhotStream& s, uint32_t w, TPXPhotInfo* out) {
  switch (w >> 30) {
    case 1:
      s.ovfl = w & 0x3FFFFFFF;
      return false;
    case 0:
      break;
    default:  // no such word follows the header of a converted file
      return false;
  }
  s.last_macro = w & 0xFFFFFF;
  uint16_t flags = 0;
  if ((w & kGap) != 0) {
    flags = 0x2;
    ++s.gap_count;
  }
  const uint32_t c = (w >> 24) & 0x1F;
  if (!deliver_evt(s, c, flags, out)) return false;
  out->routing_channel = static_cast<uint16_t>(c);
  put_macro(out, (s.ovfl << 24) + s.last_macro);
  return true;
}

inline bool decode_evt_raw(PhotStream& s, uint32_t w, TPXPhotInfo* out) {
  if ((w & 0x1FFFF) == 0x1FFFF) {
    if (apply_raw_special(s, w)) ++s.gap_count;
    return false;
  }
  uint64_t t = 0;
  uint32_t g = 0;
  if (!decode_raw_evt(s, w, &t, &g)) return false;
  if (!deliver_evt(s, g, 0, out)) return false;
  out->routing_channel = static_cast<uint16_t>(g + static_cast<uint32_t>(s.chan_offset));
  put_macro(out, t);
  return true;
}

template <size_t kRec, typename Decode>
int16_t read_loop(PhotStream& s, Decode&& decode) {
  for (;;) {
    if (s.len - s.pos < kRec) {
      const int16_t rc = fill_stream_buffer(s, kRec);
      if (rc == kCutRecord) return kErrFileRead;  // reported once; the stream goes on after it
      if (rc != 0) return rc;
    }
    // Records are decoded straight from the buffer until one is delivered.
    const uint8_t* p = s.buf.data() + s.pos;
    const uint8_t* const end = s.buf.data() + s.len - (kRec - 1);
    while (p < end) {
      const uint8_t* rec = p;
      p += kRec;
      if (decode(rec)) {
        s.pos = static_cast<size_t>(p - s.buf.data());
        return kOk;
      }
    }
    s.pos = static_cast<size_t>(p - s.buf.data());
  }
}

}  // namespace

bool apply_raw_special(PhotStream& s, uint32_t w) {
  switch (w) {
    case 0x0F01FFFF:
      return true;
    case 0x0101FFFF:
      ++s.cycle;
      s.group_state.fill(1);
      return false;
    case 0x0001FFFF:
      ++s.cycle;
      s.group_state.fill(2);
      return false;
    default:  // filler and unknown special words
      return false;
  }
}

bool decode_raw_evt(PhotStream& s, uint32_t w, uint64_t* time, uint32_t* group) {
  uint32_t f = w & 0x1FFFF;
  uint32_t h = (w >> 17) & 0xFF;
  const uint32_t g = (w >> 25) & 0x7;
  int16_t& state = s.group_state[g];
  // A group state other than 0 is set only by a cycle start, so cycle - 1 never goes below 0.
  const uint64_t prev = s.cycle > 0 ? s.cycle - 1 : 0;
  uint64_t n = s.cycle;
  if (f < 10000) {
    if (h == 0) {
      if (s.cycle == 0) return false;
      h = 0xFF;
      f = f + s.step_len - 10000;
      n = prev;
    } else {
      if (state == 1) {
        if (h <= 0x80) n = prev;
        else state = 0;
      }
      if (state == 2) {
        if (h < 0x80) state = 0;
        else n = prev;
      }
      h = h - 1;
      f = f + s.step_len - 10000;
    }
  } else {
    f -= 10000;
    if (state == 2) {
      if ((h & 0x80) != 0) n = prev;
      else state = 0;
    } else if (state == 1) {
      if ((h & 0x80) != 0) state = 0;
      else n = prev;
    }
  }
  uint32_t t = (h & 0x7F) * s.step_len + f;
  if (!s.short_clock) t /= 2;
  s.ovfl = n;
  s.last_macro = t;
  *time = n * s.ovfl_weight + t + s.start_offset;
  *group = g;
  return true;
}

int16_t fill_stream_buffer(PhotStream& s, size_t rec) {
  const auto& ops = plat::fs::ops();
  for (;;) {
    const size_t left = s.len - s.pos;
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

int16_t get_photon(int16_t stream_hndl, TPXPhotInfo* phot_info) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = 0;
  PhotStream* sp = stream_at(stream_hndl);
  if (sp == nullptr) return tpx_error = kErrArg1;
  if (phot_info == nullptr) return tpx_error = kErrArg2;
  PhotStream& s = *sp;
  int16_t rc = 0;
  switch (s.fifo_type) {
    case 2:
      rc = read_loop<6>(s, [&](const uint8_t* p) { return decode48(s, p, phot_info); });
      break;
    case 3:
      rc = read_loop<4>(s,
                        [&](const uint8_t* p) { return decode32<true>(s, load_le32(p), phot_info); });
      break;
    case 8:
      if ((s.stream_type & kStreamRaw) != 0)
        rc = read_loop<4>(s,
                          [&](const uint8_t* p) { return decode_evt_raw(s, load_le32(p), phot_info); });
      else
        rc = read_loop<4>(s, [&](const uint8_t* p) {
          return decode_evt_converted(s, load_le32(p), phot_info);
        });
      break;
    default:
      rc = read_loop<4>(s,
                        [&](const uint8_t* p) { return decode32<false>(s, load_le32(p), phot_info); });
      break;
  }
  if (rc < 0) tpx_error = rc;
  return rc;
}

}  // namespace tpx
