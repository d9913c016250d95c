// The decompressed copy of a data file: every compressed block stored expanded, every other
// byte as in the source, and the block chain rewritten to the copy's positions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/conversion/data_file_export.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/alloc.h"
#include "common/byte_codec.h"
#include "common/qd_file.h"
#include "common/save_temp.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

constexpr int64_t kCopyPiece = int64_t{1} << 20;  // plain bytes are copied in pieces of this size
constexpr int64_t kMaxOffset = UINT32_MAX;         // the offset fields hold 32-bit positions
constexpr int64_t kDeflateRatio = 1032;            // deflate expands no byte to more than this

// The block header fields the copy reads and rewrites (byte offsets in the 22-byte header).
constexpr int kAtDataOffset = 2, kAtNext = 6, kAtType = 10, kAtLongNo = 14, kAtLength = 18;

// A failed step: what is reported, and with which argument.
struct Failure {
  const char* id = nullptr;
  std::string text;
  int number = 0;
};

class Copy {
 public:
  Copy() : temp_("~uz", ".tmp") {
    (void)qd::create_empty_file(&src_);
    (void)qd::create_empty_file(&dst_);
  }
  ~Copy() {
    if (dst_.state != qd::kFileEmpty) (void)qd::unlink_file(&dst_);
    (void)qd::unlink_qdfile(&src_);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // The whole copy; the blocks expanded, or -1 after the failure was reported.
  int run() {
    if (qd::open_qdfile(&src_, wfx_fname, nullptr) != 1) return fail_open(wfx_fname);
    if (!temp_.create(plat::fs::os_path(d_fname)) || qd::create_file(&dst_, temp_.path().c_str()) < 0)
      return fail_open(d_fname);
    if (qd::get_info(&src_, nullptr, conv_ident.empty() ? nullptr : conv_ident.c_str()) <= 0 ||
        src_.header == nullptr || src_.header->header_valid != qd::kQdHeaderOk || qd::reopen_file(&src_) < 0)
      return report({"BFILE_READ", wfx_fname});
    size_ = qd::size_file64(&src_);
    const int64_t first = static_cast<uint32_t>(src_.header->data_block_offset);
    if (size_ < 0 || first > size_) return report({"BFILE_READ", wfx_fname});
    if (!qd::try_resize(piece_, size_t(kCopyPiece), "conversion data buffer"))
      return report({"NOT_ALLOC", "conversion data buffer"});
    // the header, the INFO and SETUP sections and the descriptions, as they stand
    if (!copy_bytes(0, first)) return -1;
    int expanded = 0;
    int64_t pos = first;
    for (int32_t i = 0; i < c_file_total && size_t(i) < file_block.size(); ++i) {
      const int r = copy_block(file_block[size_t(i)], &pos);
      if (r < 0) return -1;
      expanded += r;
    }
    if (qd::close_file(&dst_) != 0 || !temp_.sync() || !temp_.publish()) return report({"BFILE_WRITE", d_fname});
    return expanded;
  }

 private:
  int fail_open(const char* name) { return report({"BFILE_OPEN", name}); }
  int report(const Failure& f) {
    if (f.number != 0 || f.text.empty())
      (void)error(f.id, f.number);
    else
      (void)error(f.id, f.text);
    return -1;
  }

  // The finder closes the source behind it: every read opens it again when needed.
  bool read_at(int64_t at, void* buf, int64_t n) {
    if (at < 0 || n < 0 || at + n > size_) return false;
    if (src_.state != qd::kFileOpen && qd::reopen_file(&src_) < 0) return false;
    return qd::seek_file64(&src_, at, 0) == at && qd::read_file64(&src_, buf, n) == n;
  }
  bool write(const void* buf, int64_t n) {
    if (qd::write_file64(&dst_, buf, n) == n) {
      out_ += n;
      return true;
    }
    (void)report({"BFILE_WRITE", d_fname});
    return false;
  }
  // Source bytes [at, at + n) to the copy, piece by piece.
  bool copy_bytes(int64_t at, int64_t n) {
    for (int64_t done = 0; done < n;) {
      const int64_t k = std::min(kCopyPiece, n - done);
      if (!read_at(at + done, piece_.data(), k)) {
        (void)report({"BFILE_READ", wfx_fname});
        return false;
      }
      if (!write(piece_.data(), k)) return false;
      done += k;
    }
    return true;
  }

  // Block `number`, whose header stands at *pos: copied, expanded when compressed, with its
  // positions moved to the copy. 1 expanded, 0 copied, -1 failed (reported).
  int copy_block(uint32_t number, int64_t* pos) {
    const Failure not_found{"BLOCK_N_FOUND", {}, int(number)};
    uint16_t type = 0;
    int16_t info_no = 0;
    const int64_t next = qd::get_data_block(&src_, int32_t(number), *pos, &type, &info_no, nullptr);
    uint8_t h[qd::kQdBlockHeaderSize];
    if (next < 0 || !read_at(*pos, h, sizeof h) || qd::load_le32(h + kAtLongNo) != number ||
        int64_t{qd::load_le32(h + kAtNext)} != next)
      return report(not_found);
    const int64_t data_at = qd::load_le32(h + kAtDataOffset);
    if (data_at < *pos + qd::kQdBlockHeaderSize || data_at > next || next > size_) return report(not_found);
    const int64_t lead = data_at - *pos;  // the header and any extra header bytes
    const int64_t cur = out_;
    const bool compressed = (qd::load_le16(h + kAtType) & qd::kQdCompressed) != 0;
    int64_t body = next - data_at;
    if (compressed) {
      const uint32_t len = qd::load_le32(h + kAtLength);
      if (!expand(data_at, body, len)) return report(not_found);
      body = len;
      qd::store_le16(h + kAtType, uint16_t(qd::load_le16(h + kAtType) & ~qd::kQdCompressed));
    }
    if (cur + lead + body > kMaxOffset) return report({"BFILE_WRITE", d_fname});
    qd::store_le32(h + kAtDataOffset, uint32_t(cur + lead));
    qd::store_le32(h + kAtNext, uint32_t(cur + lead + body));
    if (!write(h, sizeof h) || !copy_bytes(*pos + qd::kQdBlockHeaderSize, lead - qd::kQdBlockHeaderSize))
      return -1;
    if (compressed ? !write(expanded_.data(), body) : !copy_bytes(data_at, body)) return -1;
    *pos = next;
    return compressed ? 1 : 0;
  }

  // The archive of `n` bytes at `at` expanded into expanded_: its member must declare exactly
  // `len` bytes, no more than deflate can make of the archive and within the limit, before the
  // room for them is taken.
  bool expand(int64_t at, int64_t n, uint32_t len) {
    if (n <= 0 || n > int64_t{len} || len > kMaxExpandedBlock || int64_t{len} > n * kDeflateRatio) return false;
    if (!qd::try_resize(archive_, size_t(n), "conversion data buffer")) return false;
    if (!read_at(at, archive_.data(), n)) return false;
    if (qd::zip_member_size(archive_.data(), archive_.size()) != int64_t{len}) return false;
    if (expanded_.size() < len && !qd::try_resize(expanded_, len, "conversion data buffer")) return false;
    return qd::unzip_member(archive_.data(), archive_.size(), expanded_.data(), len) == int64_t{len};
  }

  qd::file_class src_{}, dst_{};
  qd::SaveTemp temp_;
  int64_t size_ = 0;  // of the source
  int64_t out_ = 0;   // bytes written to the copy
  std::vector<uint8_t> piece_, archive_, expanded_;
};

// The progress bar of the panel while the copy runs (it shows no steps).
class ProgressShown {
 public:
  ProgressShown() {
    if (conv_panel <= 0) return;
    PanelWriter(conv_panel).show(kCwProgress, true);
  }
  ~ProgressShown() {
    if (conv_panel > 0) PanelWriter(conv_panel).show(kCwProgress, false);
  }
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;
};

}  // namespace

int decompress_wfx_file() {
  if (!plat::fs::exists(wfx_fname) || zip_total == 0) return 0;
  if (std::strcmp(d_fname, wfx_fname) == 0 || same_file(d_fname, wfx_fname)) {
    (void)error("BFILE_CREATE", d_fname);
    return 0;
  }
  const ProgressShown progress;
  Copy copy;
  return std::max(copy.run(), 0);
}

}  // namespace tpxm
