// The independent container checker: header words, sections, block chain, ZIP members.
#include "tests/common/wfx_checker.h"

#include <zlib.h>

#include <algorithm>
#include <sstream>

namespace wfx_check {
namespace {

// Decodes a container image from its raw bytes and records what it finds wrong as text, so one
// pass can report several faults. Bytes supplies little-endian reads over a string it only refers
// to, so that string must outlive it. check goes from the header to the sections and then along
// the block chain, handing compressed blocks to unzip, which adds to the same fault list. A fault
// that would make later reads leave the image ends the walk early, and the report keeps what was
// gathered up to then. The reads test no bounds themselves, so has must come first.
class Bytes {
 public:
  explicit Bytes(const std::string& b) : b_(b) {}
  // Testing at first keeps the subtraction from going below zero, and not forming at + n avoids a
  // wrap for huge values. In a 100-byte image, at 90 admits n up to 10.
  bool has(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  // Without the cast a byte of 0x80 or above would be sign-extended where char is signed, and
  // would spoil the words built from it.
  uint32_t u8(uint64_t at) const { return static_cast<unsigned char>(b_[at]); }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); }
  uint32_t u32(uint64_t at) const { return u16(at) | uint32_t(u16(at + 2)) << 16; }
  // substr clips a length that runs past the end but throws when at itself lies beyond it.
  std::string str(uint64_t at, uint64_t n) const { return b_.substr(at, n); }
  uint64_t size() const { return b_.size(); }

 private:
  const std::string& b_;
};

std::string hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// Expands the one member of a ZIP archive (end record, central entry, local entry, raw
// deflate) and checks its name, count and CRC.
bool unzip(const std::string& archive, std::string* out, std::vector<std::string>* faults) {
  const Bytes z(archive);
  if (z.size() < 22) return faults->push_back("archive too short"), false;
  // An archive comment would move the record forward, and the signature test below would then
  // fail.
  const uint64_t eocd = z.size() - 22;  // written without a comment
  if (z.u32(eocd) != 0x06054b50) return faults->push_back("no end-of-directory record"), false;
  // A wrong count, name or method is only noted; the entry found at cd is still expanded.
  if (z.u16(eocd + 10) != 1) faults->push_back("archive does not hold exactly one member");
  const uint32_t cd = z.u32(eocd + 16);
  if (!z.has(cd, 46) || z.u32(cd) != 0x02014b50) return faults->push_back("bad central entry"), false;
  const uint16_t method = z.u16(cd + 10);
  const uint32_t crc = z.u32(cd + 16);
  const uint32_t csize = z.u32(cd + 20);
  const uint32_t usize = z.u32(cd + 24);
  const uint16_t name_len = z.u16(cd + 28);
  if (z.str(cd + 46, name_len) != "data_block") faults->push_back("member is not named data_block");
  if (method != 8) faults->push_back("member is not deflated");
  const uint32_t local = z.u32(cd + 42);
  if (!z.has(local, 30) || z.u32(local) != 0x04034b50) return faults->push_back("bad local entry"), false;
  // The name and extra lengths come from the local entry because they may differ from the central
  // entry's, and the data starts right behind them. Sizes and CRC are taken from the central
  // entry.
  const uint64_t data = local + 30 + z.u16(local + 26) + z.u16(local + 28);
  if (!z.has(data, csize)) return faults->push_back("member data cut"), false;
  // The buffer has exactly the declared size, so a stream that expands to more runs out of room
  // and never reaches Z_STREAM_END.
  out->assign(usize, '\0');
  z_stream s{};
  // Negative window bits select raw deflate: ZIP members carry no zlib header or trailer.
  if (inflateInit2(&s, -15) != Z_OK) return false;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + data));
  s.avail_in = csize;
  s.next_out = reinterpret_cast<Bytef*>(out->data());
  s.avail_out = usize;
  const int rc = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  // The total_out test catches the opposite case, a stream that ends before filling the declared
  // size.
  if (rc != Z_STREAM_END || s.total_out != usize) return faults->push_back("member does not inflate"), false;
  // A wrong CRC still returns true, so the caller gets the data and can compare its length.
  if (crc32(0, reinterpret_cast<const Bytef*>(out->data()), usize) != crc) faults->push_back("member CRC wrong");
  return true;
}

}  // namespace

Report check(const std::string& bytes, const std::vector<uint32_t>& extended_numbers) {
  Report r;
  auto fault = [&r](const std::string& s) { r.faults.push_back(s); };
  const Bytes b(bytes);
  if (!b.has(0, 42)) {
    fault("shorter than the header");
    return r;
  }
  uint16_t sum = 0;
  // 21 words cover the 42 header bytes. The cast keeps the sum modulo 65536, so a total of 0x155AA
  // passes as 0x55AA.
  for (int w = 0; w < 21; ++w) sum = static_cast<uint16_t>(sum + b.u16(2 * w));
  if (sum != 0x55AA) fault("header words add up to " + hex(sum));
  r.revision = b.u16(0);
  const uint32_t info_offset = b.u32(2), setup_offset = b.u32(8), data_offset = b.u32(14);
  const uint32_t info_length = b.u16(6), setup_length = b.u16(12);
  const uint32_t desc_offset = b.u32(24), desc_count = b.u16(28), desc_length = b.u16(30);
  const uint32_t block_length = b.u32(20);
  const uint32_t ext_hdr = b.u16(38);
  if ((r.revision & 0xF) != 0xE) fault("format revision is not 14");
  if (info_offset != 42) fault("INFO does not start at 42");
  if (b.u16(32) != 0x5555) fault("validity word is not 0x5555");
  // The top four revision bits count units of 4 bytes: revision 0x200E asks for 8 extra bytes.
  if (ext_hdr != 4u * (r.revision >> 12)) fault("extra header length does not follow the revision");
  if (setup_offset != info_offset + info_length) fault("SETUP does not follow INFO");
  if (desc_offset != setup_offset + setup_length) fault("descriptions do not follow SETUP");
  if (data_offset != desc_offset + desc_count * desc_length) fault("blocks do not follow the descriptions");
  // This has to precede the str calls below, which would throw or return clipped sections.
  if (!b.has(info_offset, info_length) || !b.has(setup_offset, setup_length) ||
      !b.has(desc_offset, uint64_t{desc_count} * desc_length)) {
    fault("sections beyond the end of the file");
    return r;
  }
  r.info = b.str(info_offset, info_length);
  r.setup = b.str(setup_offset, setup_length);
  r.descriptions = b.str(desc_offset, uint64_t{desc_count} * desc_length);
  if (!r.info.starts_with("*IDENTIFICATION\r\n  ID        : ") || !r.info.ends_with("*END\r\n\r\n"))
    fault("INFO section not framed");
  if (setup_length > 0) {
    const bool text = r.setup.starts_with("*SETUP\r\n") && r.setup.ends_with("*END\r\n\r\n");
    // The explicit lengths keep the zero byte in each pattern; built from the bare literal, the
    // string would end before it.
    const bool binary = r.setup.starts_with(std::string("*SETUP_\0", 8)) && r.setup.ends_with(std::string("*END\0", 5));
    if (!text && !binary) fault("SETUP section not framed");
  }
  const uint16_t short_count = b.u16(18);
  const uint32_t ext_count = b.u32(34);
  r.block_count = ext_count != 0 ? ext_count : short_count;
  // The short count saturates: 40000 blocks are written as 32767 here and as 40000 in the long
  // count.
  if (short_count != std::min<uint32_t>(r.block_count, 0x7FFF)) fault("short block count wrong");
  uint64_t at = data_offset;
  // The count bounds the walk, so next offsets that lead backwards cannot keep it going for ever.
  for (uint32_t i = 0; i < r.block_count; ++i) {
    if (!b.has(at, 22)) {
      fault("block header " + std::to_string(i) + " cut");
      return r;
    }
    Block k;
    k.at = at;
    k.short_no = b.u16(at);
    k.data_offset = b.u32(at + 2);
    k.next = b.u32(at + 6);
    k.type = b.u16(at + 10);
    k.desc = static_cast<int16_t>(b.u16(at + 12));
    k.long_no = b.u32(at + 18 - 4);
    k.length = b.u32(at + 18);
    const std::string id = "block " + std::to_string(k.long_no);
    // Blocks of FIFO histogram results carry module, kind and channel bits in the long number
    // and the routing channel (1 to 256) in the short one.
    const bool channel_no = k.long_no > 0x7FFF && k.short_no >= 1 && k.short_no <= 256 &&
                            (k.long_no & 0xFF) == (k.short_no & 0xFF);
    // Long number 40000 expects short number 32767. In the channel form only the low bytes must
    // agree, so channel 256 goes with a long number whose low byte is 0.
    if (k.short_no != std::min<uint32_t>(k.long_no, 0x7FFF) && !channel_no) fault(id + ": short number wrong");
    const bool extended = std::ranges::find(extended_numbers, k.long_no) != extended_numbers.end();
    // For a header at 1000 and 8 extra bytes the data belongs at 1030, without them at 1022.
    const uint64_t want_data = at + 22 + (extended ? ext_hdr : 0);
    if (k.data_offset != want_data) fault(id + ": data offset " + hex(k.data_offset) + ", want " + hex(want_data));
    // The order test comes first because the unsigned difference would wrap. Equal offsets pass
    // and mean that no data is stored.
    if (k.next < k.data_offset || !b.has(k.data_offset, k.next - k.data_offset)) {
      fault(id + ": next offset outside the file");
      return r;
    }
    if (extended) k.extra = b.str(at + 22, ext_hdr);
    const std::string stored = b.str(k.data_offset, k.next - k.data_offset);
    // With this bit set, length is the expanded size and the stored bytes are a whole ZIP archive;
    // otherwise both sizes must agree.
    if (k.type & 0x1000) {
      if (stored.size() >= k.length) fault(id + ": compressed but not smaller");
      if (unzip(stored, &k.data, &r.faults) && k.data.size() != k.length) fault(id + ": expands to the wrong length");
    } else {
      if (stored.size() != k.length) fault(id + ": stored length differs from the block length");
      k.data = stored;
    }
    if (k.length > block_length) fault(id + ": longer than the header's block length");
    r.blocks.push_back(k);
    at = k.next;
  }
  // The last next offset was already checked against the image, so a difference here means that
  // bytes are left over. Without blocks the data offset itself is compared.
  if (at != b.size()) fault("bytes behind the last block");
  return r;
}

}  // namespace wfx_check
