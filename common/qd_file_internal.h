// Helpers shared by the container's files: byte order, block headers, record guards and the
// ZIP layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_codec.h"
#include "common/qd_file.h"

namespace qd::qd_internal {

using qd::load_le16;
using qd::load_le32;
using qd::store_le16;
using qd::store_le32;

// Largest file offset the 32-bit offset fields can hold.
inline constexpr int64_t kMaxFileOffset = UINT32_MAX;

// An offset field read as the unsigned value it holds.
constexpr int64_t offset_of(int32_t field) { return static_cast<uint32_t>(field); }

void encode_block_header(const qdfile_block_header& b, uint8_t out[kQdBlockHeaderSize]);
void decode_block_header(const uint8_t in[kQdBlockHeaderSize], qdfile_block_header* b);

// The format revision of a header (bits 0-3).
constexpr int32_t format_revision(const qdfile_header& h) { return h.revision & 0xF; }
// The full block count of a header.
uint32_t block_count(const qdfile_header& h);
// Counts one more block in a header.
void count_block(qdfile_header* h);

// Attaches a zeroed header when the record has none; false when memory is short.
bool attach_header(file_class* f);
// Writes the header with a fresh checksum at offset 0 in one positioned write; the file's
// position stays.
// 0, or -1 (the record's `error` tells).
int32_t write_header(file_class* f);

// Keeps the first failure of a multi-step operation in the record, since every later
// successful call of the file class resets `error` to 0.
class ErrorKeeper {
 public:
  explicit ErrorKeeper(file_class* f) : f_(f) {}
  ~ErrorKeeper() {
    if (first_ != 0) f_->error = first_;
  }
  ErrorKeeper(const ErrorKeeper&) = delete;
  ErrorKeeper& operator=(const ErrorKeeper&) = delete;
  // Notes the record's present error; true when this step succeeded.
  bool ok(bool step_ok) {
    if (!step_ok && first_ == 0) first_ = f_->error != 0 ? f_->error : BFILE_WRITE;
    return step_ok;
  }
  bool failed() const { return first_ != 0; }

 private:
  file_class* f_;
  int32_t first_ = 0;
};

// Re-opens a closed record for an operation and closes it again on every exit, so the
// record is left in the state it was found in.
class ReopenGuard {
 public:
  explicit ReopenGuard(file_class* f);
  ~ReopenGuard();
  ReopenGuard(const ReopenGuard&) = delete;
  ReopenGuard& operator=(const ReopenGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  file_class* f_;
  bool ok_ = false;
  bool reopened_ = false;
};

// A ZIP archive with the one member "data_block" holding `data`, built in memory of at most
// `room` bytes. 0 and the archive in *archive, or the ZIP layer's error code.
int zip_block(std::span<const uint8_t> data, size_t room, std::vector<uint8_t>* archive);
// Expands the first member of the archive into `dest`. Its size, or -1 when the archive cannot
// be opened, holds no member, its member is larger than `limit` or does not expand whole.
int64_t unzip_block(std::span<const uint8_t> archive, uint8_t* dest, size_t limit);

}  // namespace qd::qd_internal
