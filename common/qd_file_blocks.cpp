// The container's description blocks and data blocks: appending, finding by walking the chain
// of block headers, listing, in a file and in a memory image.
#include "common/qd_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "common/qd_file_internal.h"

namespace qd {

using namespace qd_internal;

namespace {

// Largest value of the signed 16-bit fields. Both the short block number and the short block count
// stop here, while their wider counterparts carry the real value.
constexpr uint16_t kShortNoMax = 0x7FFF;
// Blocks up to this size are copied behind their header and written with it in one call.
constexpr size_t kOneWriteBytes = size_t{1} << 20;

bool header_ok(const file_class* f) {
  return f != nullptr && f->header != nullptr && f->header->header_valid == kQdHeaderOk;
}

// In the old revision the block number comes from the 16-bit field and the data length from the
// file header, so readers ignore long_block_no and block_length there.
bool old_form(const qdfile_header& h) { return format_revision(h) == kQdOldRevision; }

// Type rules of the fixed-length writers: a type of exactly 1 is stored as 3.
uint16_t fixed_type(uint16_t t) { return t == 1 ? 3 : t; }
// Type rules of put_long_data_block: 0x11 → 0x13, 1 → 3, else kind 8 → 9 and 0xA → 0xB.
uint16_t long_type(uint16_t t) {
  if (t == 0x11) return 0x13;
  if (t == 1) return 3;
  // Adding 1 to a low digit of 8 or 0xA cannot carry, so the bits above it survive: 0x18 becomes
  // 0x19 and 0x2A becomes 0x2B.
  const uint16_t kind = t & 0xF;
  if (kind == 8 || kind == 0xA) return static_cast<uint16_t>(t + 1);
  return t;
}
// Type rules of put_long_data_block_to_buffer: only 0x11 and 1 change.
uint16_t long_buffer_type(uint16_t t) { return t == 0x11 ? 0x13 : fixed_type(t); }

// `stored` is the number of bytes the data take in the container and `length` their plain size.
// They differ for a compressed block: 1000 bytes packed into 300 give block_length 1000, but a
// next_block_offset only 300 behind data_offset.
qdfile_block_header make_block_header(int32_t block_no, uint16_t type, int16_t meas_info_no,
                                      int64_t data_offset, int64_t stored, uint32_t length) {
  qdfile_block_header b;
  // The comparison is unsigned, so a negative number also ends up as 0x7FFF in the short field.
  // Block 40000 gets 0x7FFF here and 40000 in long_block_no.
  b.block_no = static_cast<uint32_t>(block_no) < kShortNoMax ? static_cast<int16_t>(block_no)
                                                             : static_cast<int16_t>(kShortNoMax);
  b.long_block_no = static_cast<uint32_t>(block_no);
  b.block_type = type;
  b.meas_info_no = meas_info_no;
  // The offsets keep their low 32 bits: 3000000000 is held as -1294967296. Code that uses them
  // must go through offset_of instead of reading the signed field. Callers check against
  // kMaxFileOffset before they come here.
  b.data_offset = static_cast<int32_t>(data_offset);
  b.next_block_offset = static_cast<int32_t>(data_offset + stored);
  b.block_length = length;
  return b;
}

// What a block to append holds.
struct BlockToWrite {
  int32_t block_no;
  uint16_t type;
  int16_t meas_info_no;
  // Plain size of the data, before any compression.
  uint32_t length;
  // May be null only when the length is 0.
  const void* data;
  // Reserves ext_block_hdr_length bytes of the file header between the block header and the data.
  bool extended;
  // May be null; the reserved room is then written as zeros.
  const void* ext_header;
  bool raises_length = false;  // the header's block length grows to `length` once it is written
};

// Appends one block at the end of the file, counts it and rewrites the header. A closed record
// is reopened and left closed again; an open one stays open, so that a writer of many blocks
// need not open and close the file for each. The offset behind the block, 0 when refused or
// when a write failed.
int64_t append_block(file_class* f, BlockToWrite w) {
  if (!header_ok(f) || (w.data == nullptr && w.length > 0)) return 0;
  qdfile_header& h = *f->header;
  ErrorKeeper keep(f);
  // Must be read before reopen_file, because afterwards the state no longer tells whether the
  // caller had the file open.
  const bool was_open = f->state == kFileOpen;
  auto close_again = [f, was_open] { return was_open || close_file(f) == 0; };
  if (!keep.ok(reopen_file(f) >= 0)) return 0;
  const int64_t p = seek_file64(f, 0, 2);
  const uint32_t ext = w.extended ? h.ext_block_hdr_length : 0;
  std::vector<uint8_t> archive;
  std::span<const uint8_t> stored(static_cast<const uint8_t*>(w.data), w.length);
  // When packing fails, the data are stored plain and the flag is cleared, so that the type in the
  // file agrees with the bytes behind it. Readers decide by this flag whether to expand.
  if (w.type & kQdCompressed) {
    if (zip_block(stored, w.length, &archive) == 0) {
      stored = archive;
    } else {
      w.type &= static_cast<uint16_t>(~kQdCompressed);
    }
  }
  // The extra header counts as part of the way to the data, not as data: data_offset points behind
  // it, and block_length does not include it.
  const int64_t data_offset = p + kQdBlockHeaderSize + ext;
  if (!keep.ok(p >= 0)) {
    (void)close_again();
    return 0;
  }
  if (data_offset + static_cast<int64_t>(stored.size()) > kMaxFileOffset) {
    f->error = BFILE_OVERFLOW;  // the offset fields cannot point behind 4 GiB
    keep.ok(false);
    (void)close_again();
    return 0;
  }
  const qdfile_block_header b = make_block_header(w.block_no, w.type, w.meas_info_no, data_offset,
                                                  static_cast<int64_t>(stored.size()), w.length);
  // Block header, extra header and data go out in one write; data too large to copy cheaply
  // follow in a second one.
  const bool with_data = stored.size() <= kOneWriteBytes;
  std::vector<uint8_t> out;
  try {
    // The new bytes are zero, which fills the extra header's room when the caller gave no
    // ext_header.
    out.resize(kQdBlockHeaderSize + ext + (with_data ? stored.size() : 0));
  } catch (const std::bad_alloc&) {
    f->error = BFILE_WRITE;
    keep.ok(false);
    (void)close_again();
    return 0;
  }
  encode_block_header(b, out.data());
  if (ext > 0 && w.ext_header != nullptr) std::memcpy(out.data() + kQdBlockHeaderSize, w.ext_header, ext);
  if (with_data && !stored.empty()) std::memcpy(out.data() + kQdBlockHeaderSize + ext, stored.data(), stored.size());
  bool ok = keep.ok(write_file64(f, out.data(), static_cast<int64_t>(out.size())) ==
                    static_cast<int64_t>(out.size()));
  // The second write continues where the first one ended, so nothing may move the file position
  // between the two.
  if (ok && !with_data && !stored.empty()) {
    ok = keep.ok(write_file64(f, stored.data(), static_cast<int64_t>(stored.size())) ==
                 static_cast<int64_t>(stored.size()));
  }
  const int64_t q = data_offset + static_cast<int64_t>(stored.size());
  // The header counts the block only after all its bytes are written. A failed write leaves the
  // counters and the block length as they were.
  if (ok) {
    count_block(&h);
    // The header's length only grows. Fixed-length writers store blocks of this very length, so
    // raising it for them would have no effect.
    if (w.raises_length && w.length > h.data_block_length) h.data_block_length = w.length;
    ok = keep.ok(write_header(f) == 0);
  }
  // Runs after a failed write too, and a failing close also turns the result into 0.
  keep.ok(close_again());
  return keep.failed() ? 0 : q;
}

// Reads n bytes at a position of the file; false when they are not all there.
bool read_at(file_class* f, int64_t pos, void* dst, int64_t n) {
  // A short read counts as a failure, so callers can use the buffer without checking how much of
  // it was filled.
  return pos >= 0 && seek_file64(f, pos, 0) == pos && read_file64(f, dst, n) == n;
}

// Walks the chain from `pos` to the block numbered `wanted`. Its header position, or -1 when
// a header cannot be read or the chain does not go forward.
template <typename ReadAt>
int64_t walk_chain(ReadAt read, int64_t pos, int32_t wanted, bool old, qdfile_block_header* b) {
  // Each round moves forward by at least one block header, which makes the walk finite. On success
  // *b holds the header of the block found; if a number occurs twice, the first one from the
  // starting position wins.
  for (;;) {
    uint8_t raw[kQdBlockHeaderSize];
    // This is also how a search for an absent number ends: behind the last block there is no full
    // header to read.
    if (!read(pos, raw, kQdBlockHeaderSize)) return -1;
    decode_block_header(raw, b);
    // The short field is widened without its sign, so the old form can tell apart numbers up to
    // 65535. In the newer form it may be capped at 0x7FFF and cannot identify a block.
    const uint32_t number = old ? static_cast<uint16_t>(b->block_no) : b->long_block_no;
    if (number == static_cast<uint32_t>(wanted)) return pos;
    const int64_t next = offset_of(b->next_block_offset);
    if (next < pos + kQdBlockHeaderSize) return -1;  // a damaged chain never loops
    pos = next;
  }
}

// Expands a compressed block into dest. The offset behind the block, or -1.
int64_t read_compressed_block(file_class* f, const qdfile_block_header& b, uint8_t* dest,
                              size_t capacity) {
  const int64_t from = offset_of(b.data_offset);
  const int64_t to = offset_of(b.next_block_offset);
  // The archive's size is not stored anywhere; it is the distance between the two offsets. Data at
  // 5000 and a next block at 5300 mean 300 packed bytes, whatever block_length says about the
  // plain size.
  const int64_t stored = to - from;
  // The writer keeps an archive only when it is no larger than the plain data, and the bytes
  // must be in the file: both bound what is allocated.
  if (stored <= 0 || stored > int64_t{b.block_length} || to > size_file64(f)) return -1;
  std::vector<uint8_t> scratch;
  try {
    scratch.resize(static_cast<size_t>(stored) + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!read_at(f, from, scratch.data(), stored)) return -1;
  // Output is bounded by both the stated plain length and the caller's buffer, whichever is
  // smaller.
  const size_t limit = std::min<size_t>(b.block_length, capacity);
  const int64_t n = unzip_block(std::span(scratch.data(), static_cast<size_t>(stored)), dest, limit);
  return n < 0 ? -1 : to;
}

// Selects between the two public readers. kExtended can also deliver the extra header, and the two
// differ in which start values mean the first block.
enum class Reader { kPlain, kExtended };

// With a destination the result is the offset behind the block's data; without one it is the next
// block's offset. Either can be passed as `start` of the next call, which spares walking the chain
// from the beginning again. Failures give -1.
int64_t find_and_read(file_class* f, int32_t block_no, int64_t start, uint16_t* block_type,
                      int16_t* meas_info_no, void* dest, size_t capacity, void* ext_dest,
                      size_t ext_capacity, Reader kind) {
  if (!header_ok(f)) return -1;
  const qdfile_header& h = *f->header;
  ErrorKeeper keep(f);
  if (!keep.ok(reopen_file(f) >= 0)) return -1;
  // Closes the file on every return from here on, even if it was open before the call. This
  // differs from append_block, which leaves an open file open.
  struct Closer {
    file_class* f;
    ~Closer() { close_file(f); }
  } closer{f};
  const bool old = old_form(h);
  // The plain reader takes any start of 0 or less as the first block. The extended one does so
  // only for 0; a negative start reaches read_at, is refused there and gives -1.
  const bool from_start = kind == Reader::kExtended ? start == 0 : start <= 0;
  qdfile_block_header b;
  const int64_t at = walk_chain([f](int64_t pos, uint8_t* raw, int64_t n) { return read_at(f, pos, raw, n); },
                                from_start ? offset_of(h.data_block_offset) : start, block_no, old, &b);
  if (at < 0) return -1;
  // The extra header lies directly behind the block header. It is fetched before the data, and too
  // small a buffer for it ends the call with none of the outputs filled.
  if (kind == Reader::kExtended && ext_dest != nullptr && h.ext_block_hdr_length > 0) {
    if (h.ext_block_hdr_length > ext_capacity) return -1;
    if (!keep.ok(read_at(f, at + kQdBlockHeaderSize, ext_dest, h.ext_block_hdr_length))) return -1;
  }
  const int64_t target = offset_of(dest != nullptr ? b.data_offset : b.next_block_offset);
  if (target <= 0) return target;
  // Type and info number are set before the data are read, so they can hold values even when the
  // call then returns -1 because the destination is too small.
  if (block_type != nullptr) *block_type = b.block_type;
  if (meas_info_no != nullptr) *meas_info_no = b.meas_info_no;
  if (dest == nullptr) return target;
  auto* out = static_cast<uint8_t*>(dest);
  if (!old && kind == Reader::kPlain && (b.block_type & kQdCompressed)) {
    return read_compressed_block(f, b, out, capacity);
  }
  // Old-form blocks all share the length in the file header; newer ones state their own.
  const int64_t n = old ? h.data_block_length : b.block_length;
  if (static_cast<uint64_t>(n) > capacity) return -1;
  if (!keep.ok(read_at(f, target, out, n))) return -1;
  return target + n;
}

// Returns 1 when the whole chain was walked and 0 otherwise. On 0 the arrays may be partly filled,
// and `flags` is set only for a header that is not valid.
int32_t list_blocks(file_class* f, int32_t* count, uint32_t* block_length, int32_t* numbers,
                    uint32_t* lengths, int32_t* flags, int16_t* meas_info_nos, uint16_t* types,
                    size_t entries, bool extended) {
  if (f == nullptr || f->header == nullptr) return 0;
  if (f->header->header_valid != kQdHeaderOk) {
    if (flags != nullptr) *flags = f->header->header_valid == kQdHeaderBad ? kQdFlagBadHeader : 0;
    return 0;
  }
  if (reopen_file(f) < 0) return 0;
  struct Closer {
    file_class* f;
    ~Closer() { close_file(f); }
  } closer{f};
  // The header is read anew from the file and replaces the one in memory, so the count and the
  // chain's start below come from what is stored.
  uint8_t raw[kQdHeaderSize];
  if (!read_at(f, 0, raw, kQdHeaderSize)) return 0;
  qdfile_header& h = *f->header;
  decode_qdfile_header(raw, &h);
  const uint32_t n = block_count(h);
  // Count and length are handed out before the array size is checked. A caller whose arrays are
  // too small gets 0 but still learns how many entries it needs.
  if (count != nullptr) *count = static_cast<int32_t>(n);
  if (block_length != nullptr) *block_length = h.data_block_length;
  // The extended listing fills numbers and lengths only as a pair; if one is null, the other stays
  // untouched.
  const bool with_numbers = extended ? numbers != nullptr && lengths != nullptr : numbers != nullptr;
  const bool any_array = with_numbers || meas_info_nos != nullptr || types != nullptr;
  if (any_array && n > entries) return 0;
  const bool old = old_form(h);
  int32_t found = 0;
  int64_t pos = offset_of(h.data_block_offset);
  // The header's count ends this walk, not a block number. A chain with fewer readable blocks than
  // counted makes the whole listing fail.
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t rb[kQdBlockHeaderSize];
    if (!read_at(f, pos, rb, kQdBlockHeaderSize)) return 0;
    qdfile_block_header b;
    decode_block_header(rb, &b);
    if (with_numbers) {
      numbers[i] = static_cast<int32_t>(old ? static_cast<uint16_t>(b.block_no) : b.long_block_no);
      if (extended) lengths[i] = old ? h.data_block_length : b.block_length;
    }
    if (extended && meas_info_nos != nullptr) meas_info_nos[i] = b.meas_info_no;
    if (extended && types != nullptr) types[i] = b.block_type;
    // Only the low four bits matter: 0x1B has kind 11 and sets kQdFlagKind10Up, while 0x13 has
    // kind 3 and sets nothing. The flags gather over all blocks.
    const int kind = b.block_type & 0xF;
    if (kind == 4 || kind == 5) found |= kQdFlagKind4or5;
    if (kind >= 10) found |= kQdFlagKind10Up;
    const int64_t next = offset_of(b.next_block_offset);
    // Checked for the last block too, so its next offset must also lie behind its own header.
    if (next < pos + kQdBlockHeaderSize) return 0;
    pos = next;
  }
  if (flags != nullptr) *flags = found;
  return 1;
}

}  // namespace

namespace qd_internal {

// Fields are stored one by one, little-endian and without padding, so the struct's layout in
// memory does not matter. The last one ends at byte 22. decode_block_header must use the same
// positions.
void encode_block_header(const qdfile_block_header& b, uint8_t out[kQdBlockHeaderSize]) {
  store_le16(out + 0, static_cast<uint16_t>(b.block_no));
  store_le32(out + 2, static_cast<uint32_t>(b.data_offset));
  store_le32(out + 6, static_cast<uint32_t>(b.next_block_offset));
  store_le16(out + 10, b.block_type);
  store_le16(out + 12, static_cast<uint16_t>(b.meas_info_no));
  store_le32(out + 14, b.long_block_no);
  store_le32(out + 18, b.block_length);
}

void decode_block_header(const uint8_t in[kQdBlockHeaderSize], qdfile_block_header* b) {
  b->block_no = static_cast<int16_t>(load_le16(in + 0));
  b->data_offset = static_cast<int32_t>(load_le32(in + 2));
  b->next_block_offset = static_cast<int32_t>(load_le32(in + 6));
  b->block_type = load_le16(in + 10);
  b->meas_info_no = static_cast<int16_t>(load_le16(in + 12));
  b->long_block_no = load_le32(in + 14);
  b->block_length = load_le32(in + 18);
}

// The wide count is preferred when it is set; a zero there falls back to the short one. The short
// count is read without sign, so the stored bits 0x8000 mean 32768.
uint32_t block_count(const qdfile_header& h) {
  const uint32_t short_count = static_cast<uint16_t>(h.no_of_data_blocks);
  if (format_revision(h) == kQdOldRevision) return short_count;
  return h.ext_no_of_data_blocks != 0 ? h.ext_no_of_data_blocks : short_count;
}

// Both counts rise together until the short one is full; then only the wide one goes on. After
// 32767 blocks both hold 32767, after the next one they hold 32767 and 32768. block_count relies
// on this.
void count_block(qdfile_header* h) {
  if (h->no_of_data_blocks == static_cast<int16_t>(kShortNoMax)) {
    ++h->ext_no_of_data_blocks;
  } else {
    ++h->no_of_data_blocks;
    h->ext_no_of_data_blocks = static_cast<uint16_t>(h->no_of_data_blocks);
  }
}

}  // namespace qd_internal

// Must come before the first data block, because it decides where the blocks begin and sets their
// common length. It works on the file as it stands, without reopening it. Returns the bytes taken,
// 0 when refused, -1 when a seek or write failed.
int32_t put_measure_info(file_class* f, const void* data, int16_t count, int16_t length,
                         uint32_t block_length) {
  if (!header_ok(f) || count < 0 || length < 0) return 0;
  qdfile_header& h = *f->header;
  ErrorKeeper keep(f);
  h.no_of_meas_info_blocks = count;
  h.meas_info_length = length;
  h.data_block_length = block_length;
  // Two 16-bit values of at most 32767 give at most 1073676289, which fits 32 bits.
  const int32_t n = int32_t{count} * length;
  const int64_t at = offset_of(h.meas_info_offset);
  if (!keep.ok(seek_file64(f, at, 0) == at)) return -1;
  if (n > 0) {
    // Without data the room is still taken, with zeros, so that the first block lands where
    // the header says the blocks begin.
    const std::vector<uint8_t> zeros(data == nullptr ? static_cast<size_t>(n) : 0);
    if (!keep.ok(write_file(f, data != nullptr ? data : zeros.data(), static_cast<uint32_t>(n)) == n)) return -1;
  }
  // The blocks start right behind the infos: 3 infos of 40 bytes at offset 512 put the first block
  // at 632.
  h.data_block_offset = static_cast<int32_t>(at + n);
  return keep.ok(write_header(f) == 0) ? n : -1;
}

// Returns the total size in bytes, so a call with a null buf tells how much room a second call
// needs.
int32_t get_measure_info(file_class* f, void* buf, int16_t* count, int16_t* length,
                         size_t capacity) {
  if (f == nullptr || f->state == kFileEmpty) return 0;
  const ReopenGuard open(f);
  if (!open.ok() || !header_ok(f)) return 0;
  const qdfile_header& h = *f->header;
  if (h.no_of_meas_info_blocks < 0 || h.meas_info_length < 0) return 0;
  if (count != nullptr) *count = h.no_of_meas_info_blocks;
  if (length != nullptr) *length = h.meas_info_length;
  const int32_t n = int32_t{h.no_of_meas_info_blocks} * h.meas_info_length;
  if (buf != nullptr && n > 0) {
    // Count and length have already been handed out here, so they are valid even if the buffer
    // proves too small.
    if (static_cast<size_t>(n) > capacity) return -1;
    if (!read_at(f, offset_of(h.meas_info_offset), buf, n)) return -1;
  }
  return n;
}

// `data` must hold as many bytes as the header's data_block_length, since no length is passed.
int64_t put_data_block(file_class* f, int32_t block_no, uint16_t block_type, int16_t meas_info_no,
                       const void* data) {
  if (!header_ok(f)) return 0;
  return append_block(f, {block_no, fixed_type(block_type), meas_info_no,
                          f->header->data_block_length, data, false, nullptr});
}

// A block longer than the header's data_block_length raises it, which also changes how many bytes
// later put_data_block calls take from their data.
int64_t put_long_data_block(file_class* f, int32_t block_no, uint16_t block_type, uint32_t length,
                            int16_t meas_info_no, const void* data) {
  if (!header_ok(f)) return 0;
  return append_block(f, {block_no, long_type(block_type), meas_info_no, length, data, false, nullptr, true});
}

// Appends all blocks with one write and one header update. Returns the offset behind the last
// block, or 0 when anything was refused or failed.
int64_t put_long_data_blocks(file_class* f, const qd_long_block* blocks, size_t count) {
  if (!header_ok(f) || (blocks == nullptr && count > 0)) return 0;
  // All entries are checked before the file is touched, so one bad entry refuses the whole list.
  for (size_t i = 0; i < count; ++i)
    if (blocks[i].data == nullptr && blocks[i].length > 0) return 0;
  qdfile_header& h = *f->header;
  ErrorKeeper keep(f);
  const bool was_open = f->state == kFileOpen;
  auto close_again = [f, was_open] { return was_open || close_file(f) == 0; };
  // Used only before the write, so a refusal leaves neither new bytes in the file nor changed
  // counts in the header.
  auto refuse = [&](int32_t error) {
    f->error = error;
    keep.ok(false);
    (void)close_again();
    return int64_t{0};
  };
  if (!keep.ok(reopen_file(f) >= 0)) return 0;
  const int64_t p = seek_file64(f, 0, 2);
  if (!keep.ok(p >= 0)) {
    (void)close_again();
    return 0;
  }
  // Block headers and data go out as pieces of one gathered write: the data are not copied.
  std::vector<uint8_t> headers;
  // Owns the packed data that the pieces point to, and so must live until the write is done.
  std::vector<std::vector<uint8_t>> archives;
  std::vector<WritePiece> pieces;
  int64_t at = p;
  uint32_t longest = h.data_block_length;
  try {
    // Sized once for all blocks, because the pieces keep pointers into it; growing it later would
    // leave them dangling.
    headers.resize(count * kQdBlockHeaderSize);
    pieces.reserve(2 * count);
    archives.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const qd_long_block& b = blocks[i];
      uint16_t type = long_type(b.block_type);
      std::span<const uint8_t> stored(static_cast<const uint8_t*>(b.data), b.length);
      if (type & kQdCompressed) {
        std::vector<uint8_t> archive;
        if (zip_block(stored, b.length, &archive) == 0) {
          archives.push_back(std::move(archive));
          stored = archives.back();
        } else {
          type &= static_cast<uint16_t>(~kQdCompressed);
        }
      }
      const int64_t data_offset = at + kQdBlockHeaderSize;
      // the offset fields cannot point behind 4 GiB
      if (data_offset + static_cast<int64_t>(stored.size()) > kMaxFileOffset) return refuse(BFILE_OVERFLOW);
      const qdfile_block_header bh = make_block_header(b.block_no, type, b.meas_info_no, data_offset,
                                                       static_cast<int64_t>(stored.size()), b.length);
      uint8_t* raw = headers.data() + i * kQdBlockHeaderSize;
      encode_block_header(bh, raw);
      pieces.push_back({raw, kQdBlockHeaderSize});
      pieces.push_back({stored.data(), stored.size()});
      // The end of one block is the start of the next, and it equals the next_block_offset just
      // encoded. After the loop at - p is the exact number of bytes to write.
      at = data_offset + static_cast<int64_t>(stored.size());
      longest = std::max(longest, b.length);
    }
  } catch (const std::bad_alloc&) {
    return refuse(BFILE_WRITE);
  }
  bool ok = keep.ok(write_file_pieces(f, pieces.data(), pieces.size()) == at - p);
  if (ok) {
    // Length and counts change only after the complete write, as in append_block.
    h.data_block_length = longest;
    for (size_t i = 0; i < count; ++i) count_block(&h);
    ok = keep.ok(write_header(f) == 0);
  }
  keep.ok(close_again());
  return keep.failed() ? 0 : at;
}

// Takes the data length from the file header like put_data_block. `ext_header` must provide
// ext_block_hdr_length bytes or be null.
int64_t put_extended_data_block(file_class* f, int32_t block_no, uint16_t block_type,
                                int16_t meas_info_no, const void* data, const void* ext_header) {
  if (!header_ok(f)) return 0;
  return append_block(f, {block_no, fixed_type(block_type), meas_info_no,
                          f->header->data_block_length, data, true, ext_header});
}

// Writes only the packed bytes at the current file position: no block header, no count, no header
// update. A failure of zip_block is passed on as its own code; a short write gives -1.
int32_t compress_buf_and_write_to_file(file_class* f, const void* data, uint32_t length) {
  if (f == nullptr || (data == nullptr && length > 0)) return -1;
  std::vector<uint8_t> archive;
  const int rc = zip_block(std::span(static_cast<const uint8_t*>(data), length), length, &archive);
  if (rc != 0) return rc;
  const auto n = static_cast<int64_t>(archive.size());
  return write_file64(f, archive.data(), n) == n ? 0 : -1;
}

namespace {

// `place` is where the block goes in memory and `offset` its position in the container, which the
// stored offsets are based on. The caller must keep the two in step. Data are copied as they are,
// without packing.
int64_t put_block_to_buffer(uint8_t* place, qdfile_header* h, int64_t offset, int32_t block_no,
                            uint16_t type, uint32_t length, int16_t meas_info_no, const void* data,
                            size_t capacity) {
  if (place == nullptr || h == nullptr || offset < 0 || (data == nullptr && length > 0)) return 0;
  const int64_t end = offset + kQdBlockHeaderSize + length;
  // `capacity` counts from `place`, not from the start of the image, and must cover header and
  // data.
  if (end > kMaxFileOffset || capacity < size_t{kQdBlockHeaderSize} + length) return 0;
  const qdfile_block_header b =
      make_block_header(block_no, type, meas_info_no, offset + kQdBlockHeaderSize, length, length);
  encode_block_header(b, place);
  if (length > 0) std::memcpy(place + kQdBlockHeaderSize, data, length);
  count_block(h);
  // The count has just changed the header, so its checksum has to be prepared after count_block.
  prepare_hdr_chksum(h);
  return end;
}

}  // namespace

int64_t put_data_block_to_buffer(uint8_t* place, qdfile_header* h, int64_t offset, int32_t block_no,
                                 uint16_t block_type, int16_t meas_info_no, const void* data,
                                 size_t capacity) {
  // Checked here as well because data_block_length is read before the shared function can test the
  // pointer.
  if (h == nullptr) return 0;
  return put_block_to_buffer(place, h, offset, block_no, fixed_type(block_type), h->data_block_length,
                             meas_info_no, data, capacity);
}

// Type rules differ from the file version: 0x18 stays 0x18 here, while put_long_data_block stores
// 0x19.
int64_t put_long_data_block_to_buffer(uint8_t* place, qdfile_header* h, int64_t offset,
                                      int32_t block_no, uint16_t block_type, uint32_t length,
                                      int16_t meas_info_no, const void* data, size_t capacity) {
  if (h == nullptr) return 0;
  const int64_t end = put_block_to_buffer(place, h, offset, block_no, long_buffer_type(block_type),
                                          length, meas_info_no, data, capacity);
  // A refused block returns 0 and leaves the header alone. Raising the length comes after the
  // first checksum, which therefore has to be prepared again.
  if (end > 0 && length > h->data_block_length) {
    h->data_block_length = length;
    prepare_hdr_chksum(h);
  }
  return end;
}

// Passing the previous result as `start` reads on from there, but blocks lying before that
// position are then not found.
int64_t get_data_block(file_class* f, int32_t block_no, int64_t start, uint16_t* block_type,
                       int16_t* meas_info_no, void* dest, size_t capacity) {
  return find_and_read(f, block_no, start, block_type, meas_info_no, dest, capacity, nullptr, 0,
                       Reader::kPlain);
}

int64_t get_extended_data_block(file_class* f, int32_t block_no, int64_t start,
                                uint16_t* block_type, int16_t* meas_info_no, void* dest,
                                void* ext_dest, size_t capacity, size_t ext_capacity) {
  return find_and_read(f, block_no, start, block_type, meas_info_no, dest, capacity, ext_dest,
                       ext_capacity, Reader::kExtended);
}

int64_t get_data_block_from_buffer(const uint8_t* image, int64_t size, const qdfile_header* h,
                                   int32_t block_no, int64_t start, uint16_t* block_type,
                                   int16_t* meas_info_no, void* dest, size_t capacity) {
  if (image == nullptr || h == nullptr || size <= 0) return -1;
  const int64_t first = start > 0 ? start : offset_of(h->data_block_offset);
  if (first >= size) return -1;
  const auto read = [image, size](int64_t pos, uint8_t* raw, int64_t n) {
    // Makes the end of the image act like the end of a file: a header that does not fit completely
    // ends the walk with -1.
    if (pos < 0 || pos + n > size) return false;
    std::memcpy(raw, image + pos, static_cast<size_t>(n));
    return true;
  };
  const bool old = old_form(*h);
  qdfile_block_header b;
  if (walk_chain(read, first, block_no, old, &b) < 0) return -1;
  const int64_t data_at = offset_of(b.data_offset);
  const int64_t next = offset_of(b.next_block_offset);
  const int64_t target = dest != nullptr ? data_at : next;
  // The next block's offset may be the end of the image (behind its last block).
  if (dest != nullptr ? target >= size : target > size) return -1;
  // The outputs below are set only for a usable offset, in the same order as in find_and_read.
  if (target <= 0) return target;
  if (block_type != nullptr) *block_type = b.block_type;
  if (meas_info_no != nullptr) *meas_info_no = b.meas_info_no;
  if (dest == nullptr) return next;
  // Newer blocks take their size from the distance to the next block, which for a packed block is
  // the archive's size. Old ones use the common length in the header.
  const int64_t n = old ? int64_t{h->data_block_length} : next - data_at;
  if (n < 0 || data_at + n > size) return -1;
  if (!old && (b.block_type & kQdCompressed) != 0) {
    // The archive is no larger than the plain data, so a block that fits its stated length
    // fits the destination once expanded.
    if (n > int64_t{b.block_length}) return -1;
    const size_t limit = std::min<size_t>(b.block_length, capacity);
    const int64_t got = unzip_block(std::span(image + data_at, static_cast<size_t>(n)),
                                    static_cast<uint8_t*>(dest), limit);
    return got < 0 ? -1 : next;
  }
  if (static_cast<uint64_t>(n) > capacity) return -1;
  std::memcpy(dest, image + data_at, static_cast<size_t>(n));
  // The result is the chain's next offset, with or without a destination, so it can serve as the
  // next `start`.
  return next;
}

int32_t get_data_info(file_class* f, int32_t* count, uint32_t* block_length, int32_t* numbers,
                      int32_t* flags, size_t entries) {
  return list_blocks(f, count, block_length, numbers, nullptr, flags, nullptr, nullptr, entries, false);
}

// To get numbers or lengths, pass both arrays. `entries` is the room in each array given, and too
// little of it makes the call return 0.
int32_t get_extended_data_info(file_class* f, int32_t* count, uint32_t* block_length,
                               int32_t* numbers, uint32_t* lengths, int32_t* flags,
                               int16_t* meas_info_nos, uint16_t* types, size_t entries) {
  return list_blocks(f, count, block_length, numbers, lengths, flags, meas_info_nos, types, entries,
                     true);
}

}  // namespace qd
