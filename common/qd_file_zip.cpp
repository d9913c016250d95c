// Compressed blocks: ZIP archives of one member built and read in memory through the ZIP
// layer's I/O callbacks, and the progress of a compression.
#include "common/qd_file.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>

#include "common/qd_file_internal.h"

namespace qd {

std::atomic<double> ZipPartDone{0.0};

namespace {

std::atomic<zip_progress_hook> g_progress_hook{nullptr};

// Data are handed to the compressor in pieces of this size, with a progress step after each.
constexpr size_t kZipPiece = size_t{1} << 20;
constexpr const char* kMemberName = "data_block";
// The least an archive of that one member takes: local entry (30 + name), central entry
// (46 + name), end record (22). Less room cannot succeed, and is not tried: the ZIP layer
// loses memory when the local entry itself cannot be written.
constexpr size_t kMinArchive = 30 + 10 + 46 + 10 + 22;

// A stream in memory: an archive being written (at most `room` bytes) or one being read.
struct MemStream {
  std::vector<uint8_t>* out = nullptr;  // writing
  size_t room = 0;
  std::span<const uint8_t> in;          // reading
  size_t pos = 0;

  size_t size() const { return out != nullptr ? out->size() : in.size(); }
};

voidpf ZCALLBACK mem_open(voidpf /*opaque*/, const void* name, int /*mode*/) {
  return const_cast<void*>(name);  // the "name" is the stream itself
}

uLong ZCALLBACK mem_read(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemStream*>(stream);
  if (s->out != nullptr || s->pos >= s->in.size()) return 0;
  const size_t n = std::min<size_t>(size, s->in.size() - s->pos);
  std::memcpy(buf, s->in.data() + s->pos, n);
  s->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK mem_write(voidpf /*opaque*/, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<MemStream*>(stream);
  // An archive that outgrows the room fails here, and the block is stored plain.
  if (s->out == nullptr || size > s->room || s->pos > s->room - size) return 0;
  if (s->pos + size > s->out->size()) s->out->resize(s->pos + size);
  std::memcpy(s->out->data() + s->pos, buf, size);
  s->pos += size;
  return size;
}

ZPOS64_T ZCALLBACK mem_tell(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemStream*>(stream)->pos;
}

long ZCALLBACK mem_seek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s->size(); break;
    default: return -1;
  }
  if (offset > s->size() || base + offset > s->size()) return -1;
  s->pos = static_cast<size_t>(base + offset);
  return 0;
}

int ZCALLBACK mem_close(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }
int ZCALLBACK mem_error(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }

zlib_filefunc64_def mem_functions() {
  zlib_filefunc64_def d{};
  d.zopen64_file = mem_open;
  d.zread_file = mem_read;
  d.zwrite_file = mem_write;
  d.ztell64_file = mem_tell;
  d.zseek64_file = mem_seek;
  d.zclose_file = mem_close;
  d.zerror_file = mem_error;
  d.opaque = nullptr;
  return d;
}

// The archive in `s` opened at its first member, whose facts go to *info; null when the bytes
// hold no archive with a member (nothing is left open then).
unzFile open_first_member(MemStream* s, unz_file_info64* info) {
  zlib_filefunc64_def io = mem_functions();
  unzFile uf = unzOpen2_64(s, &io);
  if (uf == nullptr) return nullptr;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(uf, &global) == UNZ_OK && global.number_entry > 0 && unzGoToFirstFile(uf) == UNZ_OK &&
      unzGetCurrentFileInfo64(uf, info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
    return uf;
  unzClose(uf);
  return nullptr;
}

}  // namespace

void set_zip_progress_hook(zip_progress_hook hook) { g_progress_hook = hook; }

void update_zip_progress(double part_done) {
  ZipPartDone = part_done;
  if (const zip_progress_hook hook = g_progress_hook.load()) hook(part_done);
}

namespace qd_internal {

int zip_block(std::span<const uint8_t> data, size_t room, std::vector<uint8_t>* archive) {
  archive->clear();
  if (room < kMinArchive) return ZIP_ERRNO;
  MemStream s;
  s.out = archive;
  s.room = room;
  zlib_filefunc64_def io = mem_functions();
  zipFile zf = zipOpen2_64(&s, APPEND_STATUS_CREATE, nullptr, &io);
  if (zf == nullptr) return ZIP_ERRNO;
  zip_fileinfo info{};
  int rc = zipOpenNewFileInZip64(zf, kMemberName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0);
  const bool opened = rc == ZIP_OK;
  update_zip_progress(0.0);
  for (size_t done = 0; rc == ZIP_OK && done < data.size();) {
    const size_t n = std::min(kZipPiece, data.size() - done);
    rc = zipWriteInFileInZip(zf, data.data() + done, static_cast<unsigned>(n));
    done += n;
    update_zip_progress(static_cast<double>(done) / static_cast<double>(data.size()));
  }
  // The member is closed even after a failed write: that frees what opening it allocated.
  if (opened) {
    const int member = zipCloseFileInZip(zf);
    if (rc == ZIP_OK) rc = member;
  }
  const int closed = zipClose(zf, nullptr);  // frees the archive's state in every case
  if (rc == ZIP_OK) rc = closed;
  if (rc != ZIP_OK) archive->clear();
  return rc;
}

int64_t unzip_block(std::span<const uint8_t> archive, uint8_t* dest, size_t limit) {
  MemStream s;
  s.in = archive;
  unz_file_info64 info{};
  unzFile uf = open_first_member(&s, &info);
  if (uf == nullptr) return -1;
  int64_t result = -1;
  if (info.uncompressed_size <= limit && unzOpenCurrentFile(uf) == UNZ_OK) {
    const uint64_t want = info.uncompressed_size;
    uint64_t done = 0;
    while (done < want) {
      const unsigned n = static_cast<unsigned>(std::min<uint64_t>(kZipPiece, want - done));
      const int r = unzReadCurrentFile(uf, dest + done, n);
      if (r <= 0) break;
      done += static_cast<uint64_t>(r);
    }
    // closing checks the member's CRC once it was read whole
    const int closed = unzCloseCurrentFile(uf);
    if (done == want && closed == UNZ_OK) result = static_cast<int64_t>(want);
  }
  unzClose(uf);
  return result;
}

}  // namespace qd_internal

int64_t zip_member_size(const uint8_t* archive, size_t size) {
  if (archive == nullptr || size == 0) return -1;
  MemStream s;
  s.in = std::span(archive, size);
  unz_file_info64 info{};
  unzFile uf = open_first_member(&s, &info);
  if (uf == nullptr) return -1;
  unzClose(uf);
  return info.uncompressed_size <= uint64_t{INT64_MAX} ? static_cast<int64_t>(info.uncompressed_size) : -1;
}

int64_t unzip_member(const uint8_t* archive, size_t size, uint8_t* dest, size_t limit) {
  if (archive == nullptr || size == 0 || (dest == nullptr && limit != 0)) return -1;
  return qd_internal::unzip_block(std::span(archive, size), dest, limit);
}

}  // namespace qd
