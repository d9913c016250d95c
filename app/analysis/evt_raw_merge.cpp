// The merge of an EVT module's raw TDC streams into one photon file of normal words.
//
// Each stream (slot m for the first TDC, slot m + 4 for the second) is read buffer by buffer;
// its raw words are decoded with the slot's raw decoding state into times that go into the
// time ring of their channel (the channel records 0-19 of slot m). A stream is read on while
// it holds fewer than 256 pending photons; the merge then writes the smallest head of all
// rings while every stream that is not at its end still holds 256 or more, so no photon that
// is yet to be read can lie before the one written. Ties go to the higher channel.
#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/analysis/evt_conversion.h"
#include "app/analysis/evt_words.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_files.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/error_report.h"
#include "app/shell/progress_dialog.h"
#include "platform/fs/fs.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

uint64_t progress_size = 0;
std::array<bool, 2> evt_stream_merged{};

namespace {

constexpr int kConvChannels = 20;
constexpr uint64_t kSentinel = kConvTimeMask;  // 2^54 - 1: no photon
constexpr uint32_t kFineDivDefault = 77760;
constexpr size_t kReadBytes = size_t{kConvReadRecords} * 4;

// What one stream holds during a conversion.
struct ConvStream {
  bool used = false;
  bool at_end = false;
  bool failed = false;   // a file of the stream could not be opened or read
  bool raw = true;       // raw TDC words; false: normal words, copied unchanged
  fifo_stream* rec = nullptr;
  int slot = 0;
  int fd = -1;
  uint64_t bytes_read = 0;
  int header_skip = 0;   // words of the current file's header still to skip
  uint32_t pending = 0;  // entries in the stream's rings not yet written
  int first = 0, end = 0;  // its channels: first .. end - 1
  uint64_t offset = 0;   // the TDC's start offset in ticks
  uint64_t gap = 0;      // the gap mark for the next photon
  uint8_t carry[4] = {};  // bytes of a word split between two reads
  int carry_len = 0;
};

// The output file and its buffer.
struct ConvOut {
  int fd = -1;
  std::vector<uint32_t> words;
  bool header_written = false;
  uint64_t prev_time = kSentinel;
  int status = 0;  // the failing write's result once a write failed
  std::string name;
};

struct Conversion {
  int mod = 0;
  ConvStream s[2];
  ConvOut out;
  std::unique_ptr<uint8_t[]> buf;
  chan_list_rec* chan = nullptr;
};

uint32_t ring_count(const chan_list_rec& c) {
  return c.conv_wr >= c.conv_rd ? c.conv_wr - c.conv_rd : kConvRingEntries - c.conv_rd + c.conv_wr;
}

uint64_t* ring_of(chan_list_rec* c) { return static_cast<uint64_t*>(c->conv_ring); }

// Writes n bytes to the output; false (with the status kept and reported) when the write fails
// or is short. A short write would read as success when nothing was written: -1 then.
bool write_out(ConvOut* o, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = plat::fs::ops().write(o->fd, p + done, n - done);
    if (w <= 0) break;
    done += size_t(w);
  }
  if (done == n) return true;
  o->status = done > 0 ? static_cast<int>(done) : -1;
  (void)error("BFILE_WRITE", o->name);
  return false;
}

// Writes the buffered words.
bool flush(ConvOut* o) {
  if (o->words.empty() || o->status != 0) return o->status == 0;
  const auto* p = reinterpret_cast<const uint8_t*>(o->words.data());
  const bool ok = write_out(o, p, o->words.size() * 4);
  o->words.clear();
  return ok;
}

bool put(ConvOut* o, uint32_t w) {
  o->words.push_back(w);
  return o->words.size() < kConvOutWords || flush(o);
}

// Normal words for a little-endian file: the words are kept in host order and the host is
// little-endian here (the file formats of this system assume it).
static_assert(std::endian::native == std::endian::little);

bool put_time(ConvOut* o, uint64_t entry, int chan) {
  const uint64_t t = entry & kConvTimeMask;
  if ((t >> 24) != (o->prev_time >> 24) && !put(o, 0x40000000u | static_cast<uint32_t>(t >> 24)))
    return false;
  o->prev_time = t;
  uint32_t w = static_cast<uint32_t>(t & 0xFFFFFF) | uint32_t(chan + 1) << 24;
  if ((entry & ~kConvTimeMask) != 0) w |= 1u << 29;
  return put(o, w);
}

// Opens a stream file to read; the descriptor or -1 after the report.
int open_raw(const char* name) {
  const int fd = plat::fs::open_existing(name, O_RDONLY);
  if (fd < 0) (void)error("BFILE_OPEN", name);
  return fd;
}

// Stream s is at its end after a failure: reported, its raw files stay.
void stream_failed(ConvStream* st, const char* id) {
  (void)error(id, st->rec->name);
  st->failed = true;
  st->at_end = true;
}

// Moves to the stream's next file after the current one was read to its end.
void next_file(ConvStream* st) {
  if (st->rec->next_index + 1 >= st->rec->files_to_use) {
    st->rec->next_index += 1;
    st->at_end = true;
    return;
  }
  // open_next_file64 opens into the stream reader's descriptor: lend it and take the file.
  const int32_t saved = fhndl;
  fhndl = 0;
  const int r = open_next_file64(st->rec);
  const int fd = fhndl;
  fhndl = saved;
  if (st->fd >= 0) (void)plat::fs::ops().close(st->fd);
  st->fd = -1;
  if (r != 0) {
    stream_failed(st, "BFILE_OPEN");
    return;
  }
  st->fd = fd;
  st->header_skip = 2;
  st->carry_len = 0;
}

// One raw word of stream s.
void take_raw_word(Conversion* c, ConvStream* st, uint32_t w) {
  if (st->header_skip > 0) {
    if (st->header_skip == 2 && !c->out.header_written) {
      uint32_t clock = w & 0xFFFFFF;
      if (evt_dither_active == 0) clock = (clock << 1) & 0xFFFFFF;
      (void)put(&c->out, 0xC1000000u | clock);
      c->out.header_written = true;
    }
    --st->header_skip;
    return;
  }
  fcs_module_state* rec = &FCSmod[size_t(st->slot)];
  int input = 0;
  switch (decode_evt_raw_word(rec, &phot[size_t(st->slot)], w, evt_dither_active != 0, &input)) {
    case EvtRawKind::kFifoOverflow:
      rec->gap_cnt.add(1);
      st->gap = kConvGapMark;  // a mark, however many overflows came
      return;
    case EvtRawKind::kPhoton: break;
    default: return;
  }
  const phot_stamp& ps = phot[size_t(st->slot)];
  const int ch = input + st->first;
  const uint64_t gap = st->gap;
  st->gap = 0;
  if (ch >= st->end) return;
  const uint64_t t = uint64_t{ps.ovfl_cnt} * ov_base + ps.mtime + st->offset;
  chan_list_rec* r = &c->chan[ch];
  if (r->conv_ring == nullptr) return;  // allocated before the merge starts
  // The read rule keeps at most 256 + one buffer of entries pending per stream.
  assert(ring_count(*r) < kConvRingEntries - 1);
  ring_of(r)[r->conv_wr] = (t & kConvTimeMask) | gap;
  r->conv_wr = r->conv_wr + 1 == kConvRingEntries ? 0 : r->conv_wr + 1;
  ++st->pending;
}

// The read phase of stream s. False when the conversion ends (cancel or a failed copy write).
bool read_stream(Conversion* c, ConvStream* st) {
  while (!st->at_end && st->pending < kConvPendingLow) {
    const ssize_t n = plat::fs::ops().read(st->fd, c->buf.get(), kReadBytes);
    if (n == 0) {
      next_file(st);
      continue;
    }
    if (n < 0) {
      stream_failed(st, "BFILE_READ");
      return true;
    }
    st->bytes_read += uint64_t(n);
    if (st->bytes_read >= uint64_t(st->rec->used_size)) st->at_end = true;
    if (prog_hndl > 0) {
      const uint64_t done = c->s[0].bytes_read + c->s[1].bytes_read;
      const double pct = progress_size != 0 ? 100.0 * double(done) / double(progress_size) : 0.0;
      if (UpdateProgressDlg(prog_hndl, static_cast<int>(pct), 1) == 1) return false;
    }
    if (!st->raw) {
      // normal words: the stream's files are copied unchanged
      if (!flush(&c->out) || !write_out(&c->out, c->buf.get(), size_t(n))) return false;
      continue;
    }
    const uint8_t* p = c->buf.get();
    size_t len = size_t(n);
    if (st->carry_len > 0) {
      while (st->carry_len < 4 && len > 0) {
        st->carry[st->carry_len++] = *p++;
        --len;
      }
      if (st->carry_len < 4) continue;
      uint32_t w;
      std::memcpy(&w, st->carry, 4);
      st->carry_len = 0;
      take_raw_word(c, st, w);
    }
    for (; len >= 4; p += 4, len -= 4) {
      uint32_t w;
      std::memcpy(&w, p, 4);
      take_raw_word(c, st, w);
    }
    for (; len > 0; --len) st->carry[st->carry_len++] = *p++;
    if (c->out.status != 0) return false;
  }
  return true;
}

// A channel's head as one key: its time above the channel's complement, so that the smallest
// key is the earliest photon and, among equal times, the one of the higher channel.
constexpr uint64_t head_key(uint64_t time, int ch) { return time << 5 | uint64_t(31 - ch); }
constexpr int key_chan(uint64_t key) { return 31 - static_cast<int>(key & 31); }
constexpr uint64_t key_time(uint64_t key) { return key >> 5; }

uint64_t smallest(const uint64_t* keys, int count) {
  uint64_t m = keys[0];
  for (int k = 1; k < count; ++k) m = std::min(m, keys[k]);
  return m;
}

// The merge phase: false when a write failed; *complete when nothing is left to merge.
bool merge(Conversion* c, bool* complete) {
  uint64_t keys[kConvChannels];
  int index_of[kConvChannels] = {};
  int count = 0;
  uint32_t limit[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    const ConvStream& st = c->s[s];
    if (!st.used || st.pending == 0) continue;
    limit[s] = st.at_end ? 0 : kConvPendingLow;
    for (int ch = st.first; ch < st.end; ++ch) {
      chan_list_rec* r = &c->chan[ch];
      if (r->conv_ring == nullptr || ring_count(*r) == 0) continue;
      index_of[ch] = count;
      keys[count++] = head_key(ring_of(r)[r->conv_rd] & kConvTimeMask, ch);
    }
  }
  if (count == 0) {
    *complete = true;
    return true;
  }
  uint64_t best = smallest(keys, count);
  while (c->s[0].pending >= limit[0] && c->s[1].pending >= limit[1] &&
         key_time(best) != kSentinel) {
    const int ch = key_chan(best);
    chan_list_rec* r = &c->chan[ch];
    if (!put_time(&c->out, ring_of(r)[r->conv_rd], ch)) return false;
    r->conv_rd = r->conv_rd + 1 == kConvRingEntries ? 0 : r->conv_rd + 1;
    --c->s[ch > 9 ? 1 : 0].pending;
    const uint64_t next = ring_count(*r) != 0 ? ring_of(r)[r->conv_rd] & kConvTimeMask : kSentinel;
    keys[index_of[ch]] = head_key(next, ch);
    best = smallest(keys, count);
  }
  return flush(&c->out);
}

// Closes what the conversion opened.
void finish(Conversion* c) {
  for (ConvStream& st : c->s)
    if (st.fd >= 0) (void)plat::fs::ops().close(st.fd);
  for (ConvStream& st : c->s) st.fd = -1;
}

// Finds stream s's files; false when it is left out.
bool prepare_stream(Conversion* c, int s, int det) {
  ConvStream& st = c->s[s];
  const int slot = c->mod + 4 * s;
  const auto si = size_t(slot);
  st.rec = s == 0 ? &mstream : &mstream1;
  st.slot = slot;
  init_fdata64(st.rec);
  if (stored_bytes[si] == 0 || phot_file_no[si] == 0) return false;
  std::string& name = fifo_tpx_name[si];
  if (phot_file_no[si] > 1) {
    // the name of the first numbered file
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(0, dot >= 3 ? dot - 3 : 0) + "000.tpx";
  }
  (void)test_fname64(name.c_str(), st.rec, phot_file_no[si]);
  if (st.rec->used_size == 0) return false;
  if (!evt_naming_skipped) {
    st.fd = open_raw(st.rec->name);
    if (st.fd < 0) {
      st.failed = true;
      return false;
    }
    fcs_module_state& rec = FCSmod[si];
    for (int16_t& p : rec.ovfl_phase) p = 0;
    rec.evt_word_state = 0;
    rec.gap_cnt.store(0);
    if (rec.evt_fine_div == 0) rec.evt_fine_div = kFineDivDefault;
    phot[si] = phot_stamp{};
    progress_size += uint64_t(st.rec->used_size);
    st.raw = rec.evt_tdc_pair != 0;
    st.offset = evt_dither_active == 0 ? rec.tdc_offset_lo / 2 : rec.tdc_offset_lo;
    st.header_skip = 2;
    if (s == 0)
      st.first = (det & 2) != 0 ? 2 : 0;
    else
      st.first = (det & 4) != 0 ? 12 : 10;
    st.end = (st.first == 2 || st.first == 12) ? st.first + 8 : st.first + 2;
  }
  return true;
}

bool alloc_rings(Conversion* c) {
  for (const ConvStream& st : c->s) {
    if (!st.used || !st.raw) continue;
    for (int ch = st.first; ch < st.end; ++ch) {
      chan_list_rec& r = c->chan[ch];
      if (r.conv_ring == nullptr) r.conv_ring = std::malloc(size_t{kConvRingEntries} * 8);
      if (r.conv_ring == nullptr) return false;
    }
  }
  return true;
}

// The raw files of a stream as they were found: the numbered files, or the single file.
std::vector<std::string> raw_file_names(const fifo_stream& s) {
  std::vector<std::string> names;
  if (s.no_of_files > 1) {
    for (int32_t k = 0; k < s.no_of_files; ++k) {
      char num[16];
      std::snprintf(num, sizeof num, "%03u", static_cast<unsigned>(s.first_no + k));
      names.push_back(std::string(s.base_name) + num + ".tpx");
    }
  } else if (s.name[0] != '\0') {
    names.emplace_back(s.name);
  }
  return names;
}

// True when `out` names one of the raw files of the streams in use (the same file, however
// the path is written).
bool output_is_raw_file(const Conversion& c, const std::string& out) {
  for (int s = 0; s < 2; ++s) {
    if (!c.s[s].used) continue;
    for (const std::string& raw : raw_file_names(*c.s[s].rec)) {
      std::error_code ec;
      if (std::filesystem::equivalent(plat::fs::os_path(out), plat::fs::os_path(raw), ec) && !ec)
        return true;
    }
  }
  return false;
}

int run(Conversion* c, const char* out_name) {
  const int det = syst_params != nullptr ? read_parameter(syst_params, SP_DET_TYP).i : 0;
  float bank_value = 0.0f;
  (void)TPX_get_parameter(static_cast<int16_t>(c->mod), MEM_BANK, &bank_value);
  const int bank = static_cast<int>(bank_value) & 6;
  init_fdata64(&mstream);
  init_fdata64(&mstream1);
  if (bank == 0) return 0;
  c->s[0].used = bank != 4;
  c->s[1].used = bank == 4 || bank == 6;
  progress_size = 0;
  bool failed = false;
  for (int s = 0; s < 2; ++s) {
    if (!c->s[s].used) continue;
    c->s[s].used = prepare_stream(c, s, det);
    failed = failed || c->s[s].failed;
  }
  // A stream whose file exists but cannot be opened fails the module before anything is written.
  if (failed) return -1;
  if (evt_naming_skipped || (!c->s[0].used && !c->s[1].used)) return 0;
  // Channel records 0-19 of slot m hold the rings.
  c->chan = FCSmod[size_t(c->mod)].chan;
  if (c->chan == nullptr || max_fifo_rchan + 4 < kConvChannels) {
    (void)error("NOT_ALLOC", "conv_ring");
    return -1;
  }
  c->buf.reset(new (std::nothrow) uint8_t[kReadBytes]);
  if (!c->buf || !alloc_rings(c)) {
    (void)error("NOT_ALLOC", "convert_raw_data");
    return -1;
  }
  c->out.words.reserve(kConvOutWords);
  c->out.name = out_name != nullptr ? out_name : "";
  // A raw file chosen as the output would be cut before it is read, and removed with the raw
  // files after the conversion.
  if (!c->out.name.empty() && output_is_raw_file(*c, c->out.name)) {
    (void)error("CONV_OUT_IS_RAW", c->out.name);
    return -1;
  }
  c->out.fd = c->out.name.empty()
                  ? -1
                  : plat::fs::open(c->out.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (c->out.fd < 0) {
    (void)error("BFILE_OPEN", c->out.name);
    return -1;
  }
  for (int ch = 0; ch < kConvChannels; ++ch) c->chan[ch].conv_rd = c->chan[ch].conv_wr = 0;
  for (int s = 0; s < 2; ++s) c->s[s].at_end = !c->s[s].used;
  int status = 0;
  for (;;) {
    bool cancelled = false;
    for (ConvStream& st : c->s) {
      if (!st.used || st.at_end || st.pending >= kConvPendingLow) continue;
      if (!read_stream(c, &st)) {
        cancelled = c->out.status == 0;
        break;
      }
    }
    if (c->out.status != 0) {
      status = c->out.status;
      break;
    }
    if (cancelled || user_abort != 0) {
      status = -1;
      break;
    }
    bool complete = false;
    if (!merge(c, &complete)) {
      status = c->out.status;
      break;
    }
    if (complete && c->s[0].at_end && c->s[1].at_end) break;
  }
  if (status == 0 && !flush(&c->out)) status = c->out.status;
  if (plat::fs::ops().close(c->out.fd) != 0 && status == 0) {
    (void)error("BFILE_CLOSE", c->out.name);
    status = -1;
  }
  c->out.fd = -1;
  for (int s = 0; s < 2; ++s) {
    failed = failed || c->s[s].failed;
    evt_stream_merged[size_t(s)] = c->s[s].used && !c->s[s].failed;
  }
  if (status == 0 && failed) status = -1;
  // A cut or failed conversion would read as a whole photon file: it goes, the raw files stay
  // for another conversion.
  if (status != 0) (void)plat::fs::ops().unlink(plat::fs::os_path(c->out.name).c_str());
  return status;
}

}  // namespace

int convert_raw_data(int mod, char* out_name) {
  evt_stream_merged = {};
  if (mod < 0 || mod > 3) return -1;
  Conversion c;
  c.mod = mod;
  const int status = run(&c, out_name);
  finish(&c);
  if (status != 0) evt_stream_merged = {};
  return status;
}

void delete_raw_files(fifo_stream* s) {
  if (s == nullptr) return;
  const std::vector<std::string> names = raw_file_names(*s);
  for (size_t k = 0; k < names.size(); ++k) {
    if (s->no_of_files > 1) {
      s->cur_no = s->first_no + static_cast<int32_t>(k);
      std::snprintf(s->name, sizeof s->name, "%s", names[k].c_str());
    }
    (void)plat::fs::ops().unlink(plat::fs::os_path(names[k]).c_str());
  }
}

}  // namespace tpxm
