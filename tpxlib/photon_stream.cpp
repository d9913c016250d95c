// The photon-stream table: opening a photon file or numbered sequence, its header, the stream
// state and closing.
#include "tpxlib/photon_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/paths.h"
#include "common/utilities.h"
#include "platform/fs/fs.h"
#include "tpxlib/photon_header.h"
#include "tpxlib/photon_stream_internal.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

std::array<std::unique_ptr<PhotStream>, kMaxStreams> g_streams;

namespace {

// Guards the slots of the stream table, the serial and the user counts: threads may open and
// close their own streams at the same time. Reading a stream takes no lock, since each stream
// serves one thread at a time: an opening shares an open stream only with the thread that
// opened it.
std::mutex g_table_lock;
uint64_t g_next_serial = 1;
constexpr size_t kMaxName = 259;  // every name of a stream, without its terminator

// Overflow divisor, weight and routing channels by FIFO type; divisor × weight = 2^32.
struct TypeRule {
  int16_t fifo_type;
  uint32_t divisor, weight;
  int16_t routing_channels;
};
constexpr std::array<TypeRule, 8> kTypeRules{{{2, 256, 1u << 24, 256},
                                             {3, 32768, 1u << 17, 16},
                                             {4, 1048576, 1u << 12, 16},
                                             {5, 1048576, 1u << 12, 16},
                                             {6, 1048576, 1u << 12, 16},
                                             {7, 1048576, 1u << 12, 16},
                                             {8, 1048576, 1u << 12, 16},
                                             {9, 1048576, 1u << 12, 16}}};
static_assert(std::ranges::all_of(kTypeRules, [](const TypeRule& r) {
  return r.fifo_type == 8 || uint64_t(r.divisor) * r.weight == (uint64_t(1) << 32);
}));

// The parsed name of a file sequence.
struct SeqName {
  std::string base, ext, first_file;
  int16_t first_no = 0;
  int16_t file_count = 0;
  uint64_t total_bytes = 0;
  int16_t stream_type = 0;  // the caller's flags with the TDC bits from the name
};

bool ends_near(const std::string& base, const char* what, size_t window) {
  if (base.size() <= window) return false;
  return base.find(what, base.size() - window) != std::string::npos;
}

// Parses `name` into base name, first number and extension, and counts the files of the
// sequence. False when the name cannot be made absolute or is too long.
bool parse_name(const char* name, int16_t files_to_use, int16_t stream_type, SeqName* out) {
  std::string work = name;
  const size_t sep = work.find_last_of("/\\");
  const size_t dot = work.rfind('.');
  const bool has_ext = dot != std::string::npos && (sep == std::string::npos || dot > sep);
  out->ext = has_ext ? work.substr(dot) : ".tpx";
  if (!has_ext) work += out->ext;
  // Names are made absolute so that the stream does not depend on later changes of the current
  // directory; their case is kept, since Linux names are case-sensitive.
  char* full = qd::_fullpath(nullptr, work.c_str(), 0);
  if (full == nullptr) return false;
  work = full;
  std::free(full);
  if (work.size() > kMaxName) return false;

  const size_t stem_end = work.size() - out->ext.size();
  size_t digits = 0;
  while (digits < 3 && digits < stem_end &&
         std::isdigit(static_cast<unsigned char>(work[stem_end - 1 - digits])))
    ++digits;
  const std::string stem = work.substr(0, stem_end);
  bool given_is_first = true;
  if (digits == 3) {
    out->base = stem.substr(0, stem_end - 3);
    out->first_no = static_cast<int16_t>(std::atoi(stem.c_str() + stem_end - 3));
    given_is_first = false;
  } else if (digits > 0) {
    out->base = stem + "_";
    out->first_no = 0;
    given_is_first = plat::fs::exists(work.c_str());
  } else {
    out->base = stem;
    out->first_no = 0;
  }
  out->stream_type = stream_type;
  if (ends_near(out->base, "_1-8", 5))
    out->stream_type = static_cast<int16_t>((stream_type & ~(kStreamTdc1 | kStreamTdc2)) | kStreamTdc1);
  else if (ends_near(out->base, "_9-16", 6))
    out->stream_type = static_cast<int16_t>((stream_type & ~(kStreamTdc1 | kStreamTdc2)) | kStreamTdc2);

  out->first_file = given_is_first ? work : numbered_name(out->base, out->first_no, out->ext);
  if (out->first_file.size() > kMaxName) return false;
  out->file_count = 0;
  out->total_bytes = 0;
  std::string file = out->first_file;
  for (int no = out->first_no; no < 0x7FFF; ++no) {
    if (files_to_use > 0 && out->file_count >= files_to_use) break;
    const long long size = plat::fs::file_size(file.c_str());
    if (size < 0) break;
    ++out->file_count;
    out->total_bytes += static_cast<uint64_t>(size);
    file = numbered_name(out->base, no + 1, out->ext);
  }
  return true;
}

// Reads the header record of the first file into the stream. 0, -1 or -4.
int16_t read_header(PhotStream& s) {
  s.macro_clock = 0;
  s.start_offset = 0;
  if ((s.stream_type & kStreamHeader) == 0) return kOk;
  const int fd = plat::fs::open_existing(s.current_file_name.c_str(), O_RDONLY);
  if (fd < 0) return kErrOpenFile;
  uint8_t h[8] = {};
  size_t got = 0;
  while (got < sizeof h) {
    const ssize_t n = plat::fs::ops().read(fd, h + got, sizeof h - got);
    if (n < 0) {
      plat::fs::ops().close(fd);
      return kErrFileRead;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  plat::fs::ops().close(fd);
  // A file shorter than its header (an acquisition that stopped before writing it) reads as
  // zeros here: no header is recognised. Outside EVT files the first record of every file is
  // skipped whether it is recognised or not, so the stream keeps its header flag.
  const uint32_t w = load_le32(h);
  if (s.fifo_type == 8) {
    s.macro_clock = static_cast<int32_t>(w & 0xFFFFFF);
    s.stream_type = static_cast<int16_t>(s.stream_type | ((w >> 24) & 7) << 8);
    if ((w >> 30) != 3) {
      s.stream_type = static_cast<int16_t>(s.stream_type | kStreamRaw);
      const uint32_t w2 = got >= 8 ? load_le32(h + 4) : 0;
      if (((w2 >> 17) & 0xFF) == 0) {
        s.start_offset = w2 & 0x1FFFF;
        if (s.macro_clock >= kEvtShortClockLimit) s.start_offset /= 2;
      }
    }
    return kOk;
  }
  const PhotonHeader hdr = examine_photon_header(s.fifo_type, h, got);
  if (s.fifo_type == 2 || s.fifo_type == 3) {
    s.macro_clock = 500;
    if (hdr.recognised) s.routing_channels = static_cast<int16_t>(1 << hdr.routing_exp);
    return kOk;
  }
  s.stream_type = static_cast<int16_t>(s.stream_type & ~0x700);
  if (hdr.recognised) {
    s.macro_clock = static_cast<int32_t>(hdr.clock);
    s.routing_channels = static_cast<int16_t>(1 << hdr.routing_exp);
    s.stream_type = static_cast<int16_t>(s.stream_type | hdr.flags >> 16);
  }
  return kOk;
}

// The first active module, when it is an EVT module; else -1.
int16_t first_evt_module() {
  for (int16_t n = 0; n < kMaxModules; ++n) {
    if (tpx_mod[n].in_use != 1) continue;
    const int16_t t = tpx_mod[n].module_type;
    return (t == 121 || t == 136) && tpxdata[n] != nullptr ? n : int16_t(-1);
  }
  return -1;
}

uint32_t cut32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

void copy_name(char* dest, const std::string& src) {
  const size_t n = std::min(src.size(), kMaxName);
  std::memcpy(dest, src.data(), n);
  std::memset(dest + n, 0, kMaxName + 1 - n);
}

// The numeric fields shared by both forms of the state record.
template <typename Info>
void fill_numbers(const PhotStream& s, Info* info) {
  info->fifo_type = s.fifo_type;
  info->stream_type = s.stream_type;
  info->macro_clock = s.macro_clock;
  info->routing_channels = s.routing_channels;
  info->what_to_read = s.what_to_read;
  info->file_count = s.file_count;
  info->file_index = s.file_index;
  info->first_file_no = s.first_file_no;
  info->current_file_no = s.current_file_no;
  info->total_bytes = cut32(s.total_bytes);
  info->bytes_read = cut32(s.bytes_read());
  info->file_offset = cut32(s.file_offset());
  const PhotDecodeState seen = s.seen_state();
  info->gap_count = cut32(seen.gap_count);
  info->invalid_count = cut32(seen.invalid_count);
  info->photon_count = cut32(seen.photon_count);
  for (int k = 0; k < 4; ++k) info->marker_count[k] = cut32(seen.marker_count[k]);
  info->start_offset = s.start_offset;
}

}  // namespace

std::string numbered_name(const std::string& base, int no, const std::string& ext) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(no));
  return base + digits + ext;
}

PhotStream::~PhotStream() { close_file(); }

void PhotStream::close_file() {
  if (fd >= 0) plat::fs::ops().close(fd);
  fd = -1;
}

void PhotStream::rewind() {
  settle();  // the marker counts stay as the caller saw them
  close_file();
  file_index = 0;
  current_file_no = first_file_no;
  current_file_name = first_file_name;
  gap_count = invalid_count = photon_count = 0;
  pos = len = 0;
  ring_len = ring_next = ring_from = 0;
  taken = file_pos = 0;
  header_left = header_bytes;
  ovfl = 0;
  last_macro = 0;
  cycle = 0;
  group_state = {};
  gap_next = false;
}

int16_t init_phot_stream(int16_t fifo_type, const char* tpx_file, int16_t files_to_use,
                         int16_t stream_type, int16_t what_to_read) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = 0;
  if (fifo_type < 2 || fifo_type > 9) return tpx_error = kErrArg1;
  int16_t evt_mod = -1;
  if (fifo_type == 8) {
    evt_mod = first_evt_module();
    if (evt_mod < 0) return tpx_error = kErrArg1;
  }
  if (tpx_file == nullptr || tpx_file[0] == '\0') return tpx_error = kErrArg2;
  if (open_phot_streams() >= kMaxStreams) return tpx_error = kErrTooManyStreams;

  // The files are looked at and the header is read without the table lock; only the search
  // for an open stream of the same files and the taking of a slot hold it.
  SeqName seq;
  if (!parse_name(tpx_file, files_to_use, stream_type, &seq)) return tpx_error = kErrArg2;
  {
    const std::lock_guard lock(g_table_lock);
    for (int16_t h = 0; h < kMaxStreams; ++h) {
      PhotStream* s = g_streams[h].get();
      if (s == nullptr || s->opener != std::this_thread::get_id() || s->fifo_type != fifo_type ||
          (s->stream_type & kStreamHeader) != (stream_type & kStreamHeader) ||
          s->what_to_read != what_to_read)
        continue;
      if (s->base_name == seq.base && s->first_file_no == seq.first_no &&
          s->file_count == seq.file_count && s->total_bytes == seq.total_bytes) {
        s->rewind();
        ++s->users;
        return h;
      }
    }
  }
  if (seq.file_count <= 0) return tpx_error = kErrArg2;
  // the first file must open for reading: a FIFO or a socket named as one is refused here
  if (const int fd = plat::fs::open_existing(seq.first_file.c_str(), O_RDONLY); fd < 0)
    return tpx_error = kErrOpenFile;
  else
    plat::fs::ops().close(fd);

  auto s = std::make_unique<PhotStream>();
  s->buf.assign(kStreamBufBytes + 8, 0);
  s->fifo_type = fifo_type;
  s->what_to_read = what_to_read;
  s->stream_type = seq.stream_type;
  s->base_name = seq.base;
  s->ext = seq.ext;
  s->first_file_no = s->current_file_no = seq.first_no;
  s->first_file_name = s->current_file_name = seq.first_file;
  s->file_count = seq.file_count;
  s->total_bytes = seq.total_bytes;
  const TypeRule& rule = kTypeRules[fifo_type - 2];
  s->ovfl_divisor = rule.divisor;
  s->ovfl_weight = rule.weight;
  s->routing_channels = rule.routing_channels;

  const int16_t rc = read_header(*s);
  if (rc < 0) return tpx_error = rc;
  if ((stream_type & kStreamMarkers) != 0) s->stream_type |= kStreamMarkers;
  const bool markers = (s->stream_type & kStreamMarkers) != 0;
  if (fifo_type == 8) {
    s->routing_channels = 20;
    s->step_len = kEvtStep;
    s->short_clock = s->macro_clock < kEvtShortClockLimit;
    if ((s->stream_type & kStreamRaw) != 0) {
      s->ovfl_weight = kEvtStep * 128;
      if (!s->short_clock) {
        s->macro_clock *= 2;
        s->ovfl_weight /= 2;
      }
      const bool shift = (s->stream_type & kStreamShift) != 0;
      s->chan_offset = (s->stream_type & kStreamTdc1) != 0 ? (shift ? 2 : 0) : (shift ? 12 : 10);
    } else {
      s->ovfl_weight = 1u << 24;
    }
    const uint32_t spec = tpxdata[evt_mod]->chan_spec_no;
    const int16_t base = (spec & (1u << 17)) != 0 ? 13 : 3;
    s->marker_chan = {static_cast<int16_t>(((spec >> 14) & 7) + base),
                      static_cast<int16_t>(((spec >> 11) & 7) + base),
                      static_cast<int16_t>(((spec >> 8) & 7) + base),
                      static_cast<int16_t>((spec & 0x1F) + 1)};
    if (!markers) {
      s->what_to_read &= 0x21;
      // the program build asks for reference markers only from files that have the channel
      if (kProgramBuild && (s->stream_type & kStreamRefChan) == 0) s->what_to_read &= ~0x20;
    }
  } else if (!markers) {
    s->what_to_read &= 0x3;
  }
  s->header_words = (s->stream_type & kStreamHeader) == 0 ? 0
                    : (fifo_type == 8 && s->start_offset != 0) ? 2 : 1;
  s->header_bytes = fifo_type == 2 ? 6u * s->header_words : 4u * s->header_words;
  s->header_left = s->header_bytes;
  s->rec_bytes = phot_record_bytes(fifo_type);
  s->block_decode = photon_block_decoder(*s);
  s->ring.resize(kRingRecords);
  const std::lock_guard lock(g_table_lock);
  // another thread may have taken the last free slot since the count was checked
  const auto slot = std::ranges::find_if(g_streams, [](const auto& p) { return p == nullptr; });
  if (slot == g_streams.end()) return tpx_error = kErrTooManyStreams;
  s->serial = g_next_serial++;
  s->opener = std::this_thread::get_id();
  *slot = std::move(s);
  return static_cast<int16_t>(slot - g_streams.begin());
}

int16_t get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfo* info) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = 0;
  const PhotStream* s = stream_at(stream_hndl);
  if (s == nullptr) return tpx_error = kErrArg1;
  if (info == nullptr) return tpx_error = kErrArg2;
  fill_numbers(*s, info);
  copy_name(info->base_name, s->base_name);
  copy_name(info->current_file_name, s->current_file_name);
  return kOk;
}

int16_t lv_get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfoLV* info) {
  tpx_error = 0;
  if (lib_initialised == 0) return kErrNotInitialised;
  const PhotStream* s = stream_at(stream_hndl);
  if (s == nullptr) return tpx_error = kErrArg1;
  if (info == nullptr) return tpx_error = kErrArg2;
  fill_numbers(*s, info);
  // The record's handles are blocks of the counted-string layer seen through the C names.
  auto handle = [](TPXLStrHandle h) { return reinterpret_cast<plat::lvstr::LStrHandle>(h); };
  int32_t rc = qd::CopyCStringToLVString(handle(info->base_name), s->base_name.c_str());
  if (rc == 0)
    rc = qd::CopyCStringToLVString(handle(info->current_file_name), s->current_file_name.c_str());
  return static_cast<int16_t>(rc);
}

int16_t close_phot_stream(int16_t stream_hndl) {
  if (lib_initialised == 0) return kErrNotInitialised;
  tpx_error = 0;
  std::unique_ptr<PhotStream> freed;  // destroyed (its file closed) after the lock is let go
  {
    const std::lock_guard lock(g_table_lock);
    PhotStream* s = stream_at(stream_hndl);
    if (s == nullptr) return tpx_error = kErrArg1;
    if (--s->users <= 0) freed = std::move(g_streams[static_cast<size_t>(stream_hndl)]);
  }
  return kOk;
}

int16_t get_phot_stream_bytes(int16_t stream_hndl, uint64_t* total_bytes, uint64_t* bytes_read) {
  const PhotStream* s = stream_at(stream_hndl);
  if (s == nullptr) return kErrArg1;
  if (total_bytes != nullptr) *total_bytes = s->total_bytes;
  if (bytes_read != nullptr) *bytes_read = s->bytes_read();
  return kOk;
}

int open_phot_streams() {
  const std::lock_guard lock(g_table_lock);
  return static_cast<int>(std::ranges::count_if(g_streams, [](const auto& p) { return p != nullptr; }));
}

void reset_phot_streams() {
  const std::lock_guard lock(g_table_lock);
  for (auto& s : g_streams) s.reset();
}

}  // namespace tpx
