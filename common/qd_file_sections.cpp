// The container's header, its checksum and validation, and the INFO and SETUP text sections.
#include "common/qd_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "common/qd_file_internal.h"

namespace qd {

uint8_t QDbin_hdr[14] = {};
int32_t bin_para_found = 0;

using namespace qd_internal;

namespace {

constexpr int64_t kMaxSection = 32767;  // the section lengths are signed 16-bit fields
constexpr uint32_t kLineRoom = 128;     // a line of up to 127 characters
constexpr uint32_t kMoreRoom = 256;     // read onto an over-long line once more
constexpr int kMaxFailedReads = 100;
constexpr std::string_view kBinBegin("BIN_PARA_BEGIN:\0", 16);

struct InfoLabel {
  std::string_view key, label;
};
constexpr std::array<InfoLabel, 8> kInfoLabels{{{"TITLE : ", "  Title     : "},
                                                 {"VERSION : ", "  Version   : "},
                                                 {"REVISION : ", "  Revision  : "},
                                                 {"DATE : ", "  Date      : "},
                                                 {"TIME : ", "  Time      : "},
                                                 {"AUTHOR : ", "  Author    : "},
                                                 {"COMPANY : ", "  Company   : "},
                                                 {"CONTENTS : ", "  Contents  : "}}};
constexpr std::string_view kContentsKey = "CONTENTS : ";
static_assert(std::ranges::all_of(kInfoLabels, [](const InfoLabel& l) { return l.key.size() <= 11; }));

// The path with its extension replaced by `ext` (which carries its dot), or as given when
// `ext` is null; empty when the result would not fit a record's name.
std::string with_extension(const char* path, const char* ext) {
  std::string p(path);
  if (ext != nullptr) {
    const size_t sep = p.find_last_of("\\/:");
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.resize(dot);
    p += ext;
  }
  return p.size() < static_cast<size_t>(kFileNameSize) ? p : std::string();
}

void mark_bad(file_class* f) { f->header->header_valid = kQdHeaderBad; }

// Reads and checks the header at offset 0: the checksum, then that the INFO section can be
// reached. An accepted header is loaded into the record; a bad one is marked 0x1111.
bool check_header(file_class* f) {
  uint8_t raw[kQdHeaderSize];
  if (seek_file64(f, 0, 0) != 0 || read_file(f, raw, kQdHeaderSize) != kQdHeaderSize ||
      qdfile_header_sum(raw) != kQdChecksum) {
    mark_bad(f);
    return false;
  }
  decode_qdfile_header(raw, f->header);
  if (f->header->info_length > 0 && seek_file64(f, offset_of(f->header->info_offset), 0) <= 0) {
    mark_bad(f);
    return false;
  }
  return true;
}

enum class Match { kContains, kEndsWith };

// Scans lines from the position for `text` inside the identification section.
bool scan_identification(file_class* f, const char* text, Match match, bool end_stops,
                         bool limited) {
  char line[kLineRoom];
  const size_t text_len = std::strlen(text);
  bool inside = false;
  int failed = 0;
  for (;;) {
    const int32_t r = read_file_c(f, line, kLineRoom);
    if (f->error != 0) return false;
    if (r < 0 && limited && ++failed >= kMaxFailedReads) return false;
    qd_strcompress(line);
    if (!inside) {
      inside = std::strcmp(line, "*IDENTIFICATION") == 0;
      continue;
    }
    const char* at = std::strstr(line, text);
    if (at != nullptr &&
        (match == Match::kContains || at + text_len == line + std::strlen(line))) {
      return true;
    }
    if (end_stops && std::strcmp(line, "*END") == 0) return false;
  }
}

// valid_qdfile and valid_qdfile_ext: the revision when the header and identification hold.
int32_t validate(file_class* f, const char* ident, bool limited) {
  if (f == nullptr || f->state == kFileEmpty) return 0;
  const ReopenGuard open(f);
  if (!open.ok() || !attach_header(f) || !check_header(f)) return 0;
  const int32_t revision = format_revision(*f->header);
  if (f->header->info_length <= 0) return f->header->header_valid == kQdHeaderOk ? revision : 0;
  if (ident == nullptr) return 0;
  if (!scan_identification(f, ident, Match::kContains, true, limited)) return 0;
  return revision != 0 ? revision : 1;
}

// Bytes of a section as they go to the file: text parts with CR LF line ends, binary parts
// as they are.
class SectionBytes {
 public:
  void text(std::string_view t) { bytes_ += crlf_line_ends(t); }
  void binary(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Writes a section at the position. Its length, or -1 (`error` 3 when it is too long for its
// 16-bit field, nothing written; else the write failure).
int32_t write_section(file_class* f, const SectionBytes& s) {
  if (static_cast<int64_t>(s.bytes().size()) > kMaxSection) {
    f->error = BFILE_OVERFLOW;
    return -1;
  }
  const int64_t w = write_file64(f, s.bytes().data(), static_cast<int64_t>(s.bytes().size()));
  return w < 0 ? -1 : static_cast<int32_t>(w);
}

// Ends a section writer: the data begin where the section ends; header rewritten.
int32_t finish_setup(file_class* f, int32_t length) {
  ErrorKeeper keep(f);
  const int64_t p = tell_file64(f);
  if (!keep.ok(p >= 0) || !keep.ok(p <= kMaxFileOffset)) return -1;
  f->header->setup_length = static_cast<int16_t>(length);
  f->header->data_block_offset = static_cast<int32_t>(p);
  f->header->meas_info_offset = static_cast<int32_t>(p);
  return keep.ok(write_header(f) == 0) ? 0 : -1;
}

// One line of a text section: up to 127 characters, and when that was not the whole line,
// up to 255 more onto its end. The read's result (negative: nothing more to take).
int32_t read_section_line(file_class* f, char (&line)[kLineRoom + kMoreRoom]) {
  const int32_t r = read_file_c(f, line, kLineRoom);
  if (r == -3) read_file_c(f, line + kLineRoom - 1, kMoreRoom);
  return r == -3 ? 1 : r;
}

// Copies the binary part's header into QDbin_hdr when `part` holds one.
void note_binary_header(std::string_view part) {
  const size_t at = part.find(kBinBegin);
  if (at == std::string_view::npos) return;
  const size_t hdr = at + kBinBegin.size() + 4;
  if (hdr + sizeof QDbin_hdr > part.size()) return;
  std::memcpy(QDbin_hdr, part.data() + hdr, sizeof QDbin_hdr);
  bin_para_found = static_cast<int32_t>(load_le32(QDbin_hdr));
}

}  // namespace

uint16_t qdfile_header_sum(const uint8_t in[kQdHeaderSize]) {
  uint16_t sum = 0;
  for (int i = 0; i < kQdHeaderSize; i += 2) sum = static_cast<uint16_t>(sum + load_le16(in + i));
  return sum;
}

void encode_qdfile_header(const qdfile_header& h, uint8_t out[kQdHeaderSize]) {
  store_le16(out + 0, h.revision);
  store_le32(out + 2, static_cast<uint32_t>(h.info_offset));
  store_le16(out + 6, static_cast<uint16_t>(h.info_length));
  store_le32(out + 8, static_cast<uint32_t>(h.setup_offset));
  store_le16(out + 12, static_cast<uint16_t>(h.setup_length));
  store_le32(out + 14, static_cast<uint32_t>(h.data_block_offset));
  store_le16(out + 18, static_cast<uint16_t>(h.no_of_data_blocks));
  store_le32(out + 20, h.data_block_length);
  store_le32(out + 24, static_cast<uint32_t>(h.meas_info_offset));
  store_le16(out + 28, static_cast<uint16_t>(h.no_of_meas_info_blocks));
  store_le16(out + 30, static_cast<uint16_t>(h.meas_info_length));
  store_le16(out + 32, h.header_valid);
  store_le32(out + 34, h.ext_no_of_data_blocks);
  store_le16(out + 38, h.ext_block_hdr_length);
  store_le16(out + 40, h.chksum);
}

void decode_qdfile_header(const uint8_t in[kQdHeaderSize], qdfile_header* h) {
  h->revision = load_le16(in + 0);
  h->info_offset = static_cast<int32_t>(load_le32(in + 2));
  h->info_length = static_cast<int16_t>(load_le16(in + 6));
  h->setup_offset = static_cast<int32_t>(load_le32(in + 8));
  h->setup_length = static_cast<int16_t>(load_le16(in + 12));
  h->data_block_offset = static_cast<int32_t>(load_le32(in + 14));
  h->no_of_data_blocks = static_cast<int16_t>(load_le16(in + 18));
  h->data_block_length = load_le32(in + 20);
  h->meas_info_offset = static_cast<int32_t>(load_le32(in + 24));
  h->no_of_meas_info_blocks = static_cast<int16_t>(load_le16(in + 28));
  h->meas_info_length = static_cast<int16_t>(load_le16(in + 30));
  h->header_valid = load_le16(in + 32);
  h->ext_no_of_data_blocks = load_le32(in + 34);
  h->ext_block_hdr_length = load_le16(in + 38);
  h->chksum = load_le16(in + 40);
}

void prepare_hdr_chksum(qdfile_header* h) {
  uint8_t raw[kQdHeaderSize];
  h->chksum = 0;
  encode_qdfile_header(*h, raw);
  h->chksum = static_cast<uint16_t>(kQdChecksum - qdfile_header_sum(raw));
}

namespace qd_internal {

bool attach_header(file_class* f) {
  if (f->header != nullptr) return true;
  // The record carries a plain pointer, as every user of the record expects; unlink_qdfile
  // takes the header back and frees it.
  f->header = std::unique_ptr<qdfile_header>(new (std::nothrow) qdfile_header{}).release();
  return f->header != nullptr;
}

int32_t write_header(file_class* f) {
  prepare_hdr_chksum(f->header);
  uint8_t raw[kQdHeaderSize];
  encode_qdfile_header(*f->header, raw);
  // one positioned write: the position of the section or block writer stays
  return write_file_at(f, raw, kQdHeaderSize, 0) == kQdHeaderSize ? 0 : -1;
}

ReopenGuard::ReopenGuard(file_class* f) : f_(f) {
  if (f_->state == kFileClosed) {
    reopened_ = reopen_file(f_) >= 0;
    ok_ = reopened_;
  } else {
    ok_ = f_->state == kFileOpen;
  }
}

ReopenGuard::~ReopenGuard() {
  if (!reopened_) return;
  const int32_t error = f_->error;  // the operation's outcome, not the close's
  close_file(f_);
  if (f_->error == 0) f_->error = error;
}

}  // namespace qd_internal

int32_t create_qdfile(file_class* f, const char* path, const char* ext) {
  if (f == nullptr || path == nullptr) return -1;
  const std::string p = with_extension(path, ext);
  if (p.empty()) {
    f->error = BFILE_OPEN;
    return -1;
  }
  if (create_file(f, p.c_str()) < 0) return -1;
  return attach_header(f) ? 1 : -1;
}

int32_t open_qdfile(file_class* f, const char* path, const char* ext) {
  if (f == nullptr || path == nullptr) return -1;
  const std::string p = with_extension(path, ext);
  if (p.empty()) {
    f->error = BFILE_OPEN;
    return -1;
  }
  if (open_file(f, p.c_str()) < 0) return -1;
  close_file(f);
  return attach_header(f) ? 1 : -1;
}

int32_t unlink_qdfile(file_class* f) {
  if (f == nullptr) return -1;
  int32_t rc = -1;
  switch (f->state) {
    case kFileEmpty: rc = 0; break;
    case kFileOpen: {
      // a failed close (lost writes) must not vanish behind the emptying that follows
      const bool closed = close_file(f) == 0;
      rc = close_and_free(f);
      if (!closed) rc = -1;
      break;
    }
    case kFileClosed: rc = close_and_free(f); break;
    default: break;
  }
  const std::unique_ptr<qdfile_header> owned(f->header);
  f->header = nullptr;
  return rc;
}

int32_t valid_qdfile(file_class* f, const char* ident, int16_t /*unused*/) {
  return validate(f, ident, true);
}

int32_t valid_qdfile_ext(file_class* f, const char* ident, uint16_t* app) {
  if (app != nullptr) *app = 0;
  const int32_t rc = validate(f, ident, false);
  if (rc != 0 && app != nullptr && rc >= 12) *app = static_cast<uint16_t>((f->header->revision >> 4) & 0xFFF);
  return rc;
}

int32_t valid_lkn_file(file_class* f, const char* pattern) {
  if (f == nullptr || f->state == kFileEmpty || pattern == nullptr) return 0;
  const ReopenGuard open(f);
  if (!open.ok() || !attach_header(f)) return 0;
  uint8_t lkn_header[26];  // the family's own header, not checked
  if (seek_file64(f, 0, 0) != 0 || read_file(f, lkn_header, sizeof lkn_header) <= 0) return 0;
  return scan_identification(f, pattern, Match::kEndsWith, false, true) ? 1 : 0;
}

int32_t get(file_class* f, const char* section, const char* ident, char* buf, size_t capacity) {
  if (f == nullptr || section == nullptr || f->state == kFileEmpty) return 0;
  const ReopenGuard open(f);
  if (!open.ok()) return 0;
  const std::string_view name(section);
  const bool binary = name == "*SETUP_";
  const bool setup_text = name == "*SETUP" || name == "*BODY";
  const bool info = name == "*IDENTIFICATION";
  if (setup_text) {
    bin_para_found = 0;
    std::memset(QDbin_hdr, 0, sizeof QDbin_hdr);
  }
  if (f->header == nullptr) return 0;
  bool valid = f->header->header_valid == kQdHeaderOk;
  if (!valid && f->header->header_valid != kQdHeaderBad) valid = check_header(f);
  const qdfile_header& h = *f->header;
  const bool search_only = buf == qd_search_only();
  const bool has_buf = buf != nullptr && !search_only;

  int64_t length = 0;
  if (valid) {
    const int64_t at = offset_of(info ? h.info_offset : h.setup_offset);
    length = info ? h.info_length : h.setup_length;
    if (seek_file64(f, at, 0) != at) return 0;
  } else if (seek_file64(f, 0, 0) != 0) {
    return 0;
  }
  const std::string head = !valid && setup_text ? "*BODY" : std::string(name);

  bool found = binary;
  char line[kLineRoom + kMoreRoom];
  if (!binary && !(valid && length == 0)) {
    while (!found) {
      read_file_c(f, line, kLineRoom);
      if (f->error != 0) break;
      qd_strcompress(line);
      found = head == line;
    }
  }
  if (search_only) return 0;
  if (!has_buf && valid) return found ? static_cast<int32_t>(std::max<int64_t>(length, 0)) : 0;
  if (binary) {
    if (!valid || !has_buf || length <= 0) return 0;
    const int64_t n = std::min<int64_t>(length, static_cast<int64_t>(std::min<size_t>(capacity, INT32_MAX)));
    const int64_t got = read_file64(f, buf, n);
    return got < 0 ? 0 : static_cast<int32_t>(got);
  }
  if (!found) return 0;
  // A damaged end line must not carry the copy past the room that the size query named.
  if (valid && length > 0) capacity = std::min(capacity, static_cast<size_t>(length));
  if (has_buf && capacity == 0) return 0;

  // Lines are copied while they leave room for the final NUL; the rest of a section that
  // does not fit is dropped.
  const std::string skip = info && ident != nullptr ? std::string("ID : ") + ident : std::string();
  int64_t count = 0;
  bool full = false;
  bool at_end = false;
  while (!full) {
    const int32_t r = read_section_line(f, line);
    if (r < 0) break;
    const int32_t len = qd_strcompress(line);
    if (std::strcmp(line, "*END") == 0) {
      at_end = true;
      break;
    }
    if (len > 0 && (skip.empty() || std::strstr(line, skip.c_str()) == nullptr)) {
      if (has_buf) {
        if (static_cast<size_t>(count) + len + 2 > capacity) {
          full = true;
          break;
        }
        std::memcpy(buf + count, line, static_cast<size_t>(len) + 1);
      }
      count += len + 1;
    }
    if (f->error != 0) break;
  }
  if (at_end && setup_text) {
    const int64_t pos = seek_file64(f, 2, 1);
    const int64_t end = std::min(offset_of(h.setup_offset) + h.setup_length, size_file64(f));
    if (pos > 0 && pos < end) {
      int64_t part = end - pos;
      if (has_buf) {
        const int64_t room = static_cast<int64_t>(std::min<size_t>(capacity, INT64_MAX)) - count - 1;
        part = std::min(part, room);
        part = std::max<int64_t>(read_file64(f, buf + count, part), 0);
        note_binary_header(std::string_view(buf + count, static_cast<size_t>(part)));
      }
      count += part;
    }
  }
  if (has_buf) buf[count] = '\0';
  // the size of a list counts its final NUL, so a buffer of that size holds it
  if (count != 0) ++count;
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

int32_t get_info(file_class* f, char* buf, const char* ident, size_t capacity) {
  return get(f, "*IDENTIFICATION", ident, buf, capacity);
}
int32_t get_body(file_class* f, char* buf, size_t capacity) {
  return get(f, "*SETUP", nullptr, buf, capacity);
}
int32_t get_bin_body(file_class* f, char* buf, size_t capacity) {
  return get(f, "*SETUP_", nullptr, buf, capacity);
}

int32_t put_info(file_class* f, const char* ident, uint16_t revision, const char* items) {
  if (f == nullptr || f->header == nullptr) return -1;
  ErrorKeeper keep(f);
  SectionBytes s;
  s.text(std::string("*IDENTIFICATION\n  ID        : ") + (ident != nullptr ? ident : "") + "\n");
  bool continuation = false;
  for (const std::string& item : items != nullptr ? qd_strconvert(items) : std::vector<std::string>{}) {
    std::string out;
    if (continuation) {
      out = std::string(14, ' ') + item;
    } else {
      out = item;  // an item without a known key goes as it is
      for (const InfoLabel& l : kInfoLabels) {
        if (!item.starts_with(l.key)) continue;
        out = std::string(l.label) + item.substr(l.key.size());
        continuation = l.key == kContentsKey;
        break;
      }
    }
    s.text(out + "\n");
  }
  s.text("*END\n\n");
  if (!keep.ok(seek_file64(f, kQdHeaderSize, 0) == kQdHeaderSize)) return -1;
  const int32_t length = write_section(f, s);
  if (!keep.ok(length >= 0)) return -1;
  qdfile_header& h = *f->header;
  h.revision = static_cast<uint16_t>((revision & 0xFFF0) | kQdRevision);
  h.info_offset = kQdHeaderSize;
  h.info_length = static_cast<int16_t>(length);
  const int32_t p = kQdHeaderSize + length;
  h.setup_offset = h.data_block_offset = h.meas_info_offset = p;
  h.setup_length = 0;
  h.no_of_data_blocks = 0;
  h.data_block_length = 0;
  h.no_of_meas_info_blocks = 0;
  h.meas_info_length = 0;
  h.ext_no_of_data_blocks = 0;
  h.header_valid = kQdHeaderOk;
  h.ext_block_hdr_length = static_cast<uint16_t>(((revision & 0xF000) >> 12) * 4);
  return keep.ok(write_header(f) == 0) ? 0 : -1;
}

int32_t put_body(file_class* f, const char* text) {
  if (f == nullptr || f->header == nullptr || text == nullptr) return -1;
  ErrorKeeper keep(f);
  int32_t bytes = 0;
  SectionBytes s;
  s.text("*SETUP\n");
  for (const std::string& line : qd_strconvert_ext(text, &bytes)) s.text("  " + line + "\n");
  const char* place = text + bytes + 1;  // behind the empty line that ends the list
  while (*place != '\0' && std::isspace(static_cast<unsigned char>(*place))) ++place;
  if (std::strncmp(place, kBinBegin.data(), kBinBegin.size()) == 0) {
    const auto* length_at = reinterpret_cast<const uint8_t*>(place + kBinBegin.size());
    const uint32_t n = load_le32(length_at);
    if (n > kMaxSection) {
      f->error = BFILE_OVERFLOW;
      return -1;
    }
    s.text("*END\n\n");
    s.binary(kBinBegin.data(), kBinBegin.size());
    s.binary(length_at, 4 + size_t{n});
    s.text("\n");
  }
  s.text("*END\n\n");
  const int32_t length = write_section(f, s);
  if (!keep.ok(length >= 0)) return -1;
  return keep.ok(finish_setup(f, length) == 0) ? 0 : -1;
}

int32_t put_bin_body(file_class* f, const void* data) {
  if (f == nullptr || f->header == nullptr || data == nullptr) return -1;
  ErrorKeeper keep(f);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t n = load_le32(bytes);
  if (n > kMaxSection) {
    f->error = BFILE_OVERFLOW;
    return -1;
  }
  SectionBytes s;
  s.binary("*SETUP_", 8);
  s.binary(bytes + 4, n);
  s.binary("*END", 5);
  const int32_t length = write_section(f, s);
  if (!keep.ok(length >= 0)) return -1;
  return keep.ok(finish_setup(f, length) == 0) ? 0 : -1;
}

int32_t put(file_class* f, const char* section, const char* ident, uint16_t revision,
            const void* data) {
  const std::string_view name(section != nullptr ? section : "");
  if (name == "*IDENTIFICATION") return put_info(f, ident, revision, static_cast<const char*>(data));
  if (name == "*SETUP_") return put_bin_body(f, data);
  return put_body(f, static_cast<const char*>(data));
}

int32_t qd_strcompress(char* text) {
  if (char* semi = std::strchr(text, ';')) *semi = '\0';
  // Words are moved down whole, one blank between them; the scans run in the C library, so a
  // long line costs a few calls per word rather than a test per character.
  constexpr const char* kBlanks = " \t\n\f\r";
  size_t in = std::strspn(text, kBlanks);
  size_t out = 0;
  while (text[in] != '\0') {
    const size_t word = std::strcspn(text + in, kBlanks);
    if (out > 0) text[out++] = ' ';
    std::memmove(text + out, text + in, word);
    out += word;
    in += word;
    in += std::strspn(text + in, kBlanks);
  }
  text[out] = '\0';
  return static_cast<int32_t>(out);
}

std::vector<std::string> qd_strconvert_ext(const char* list, int32_t* bytes) {
  std::vector<std::string> lines;
  size_t i = 0;
  for (;;) {
    const size_t len = std::strlen(list + i);
    lines.emplace_back(list + i, len);
    i += len + 1;
    if (list[i] == '\0') break;
  }
  if (bytes != nullptr) *bytes = static_cast<int32_t>(i);
  return lines;
}

std::vector<std::string> qd_strconvert(const char* list) { return qd_strconvert_ext(list, nullptr); }

}  // namespace qd
