// The numbered photon-file sequences of a run: finding the files, their sizes and the one read.
#include "app/conversion/photon_file_streams.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "app/params/system_setter.h"
#include "common/alloc.h"
#include "common/paths.h"
#include "platform/fs/fs.h"

namespace tpxm {

fifo_stream stream, mstream, mstream1;
int32_t fhndl = 0;
uint64_t rbytes = 0, total_rbytes = 0, total_file_rbytes = 0;
char conv_message[kConvMessageLength] = {};

namespace {

constexpr int32_t kSizeStep = 10;  // file sizes the array starts with and grows by

void copy_name(char* to, const std::string& from) {
  const size_t n = std::min(from.size(), size_t{kStreamNameLength - 1});
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

bool fits(const std::string& name) { return name.size() <= size_t{kStreamNameLength - 1}; }

// A file of the sequence: a name that fits and names a regular file.
bool file_exists(const std::string& name) {
  return !name.empty() && fits(name) && plat::fs::regular_file(name.c_str());
}

// "%s%03u%s" of stem, number and extension, unbounded: the caller checks that it fits.
std::string numbered(const char* stem, int32_t no, const char* ext) {
  char num[16];
  std::snprintf(num, sizeof num, "%03u", static_cast<unsigned>(no));
  return std::string(stem) + num + ext;
}

// Start of the file-name part: after the last '\', '/' or the ':' of a drive.
size_t name_start(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? 0 : sep + 1;
}

// The extension of `name` as the file-name splitter gives it (at most four characters with
// the dot); ".tpx" when it has none.
std::string extension_of(const char* name) {
  char ext[qd::kExtBuf];
  if ((qd::fnsplit(name, nullptr, nullptr, nullptr, ext) & qd::FNSPLIT_EXTENSION) == 0)
    return ".tpx";
  return ext;
}

// Room for 10 more entries; false, with the array as it was, when memory is
// short.
bool grow_sizes(fifo_stream* fd) {
  const int32_t old = std::max(fd->file_size_alloc, 0);
  const int32_t want = old + kSizeStep;
  if (qd::alloc_refused("stream file sizes", size_t(want) * sizeof(int64_t))) return false;
  std::unique_ptr<int64_t[]> grown(new (std::nothrow) int64_t[size_t(want)]());
  if (grown == nullptr) return false;
  if (fd->file_size != nullptr) std::copy_n(fd->file_size.get(), old, grown.get());
  fd->file_size = std::move(grown);
  fd->file_size_alloc = want;
  return true;
}

// The 64-bit size from the file's status, which opens nothing; 0 when it cannot be measured.
int64_t size_of(const std::string& name) {
  const long long size = plat::fs::file_size(name.c_str());
  return size > 0 ? int64_t{size} : 0;
}

// True when the file-name part of `stem` is longer than `window` characters and its last
// `window` characters hold `suffix`.
bool stem_ends_with(const std::string& stem, size_t window, const char* suffix) {
  const std::string part = stem.substr(name_start(stem));
  return part.size() > window && part.find(suffix, part.size() - window) != std::string::npos;
}

}  // namespace

void init_fdata64(fifo_stream* fd) {
  if (fd == nullptr) return;
  fd->name[0] = fd->base_name[0] = '\0';
  fd->first_no = fd->cur_no = fifo_image_mode != 0 ? 1 : 0;
  fd->no_of_files = fd->files_to_use = fd->files_read = 0;
  fd->total_size = fd->used_size = 0;
  fd->file_size.reset();
  fd->file_size_alloc = 0;
  (void)grow_sizes(fd);  // without memory the enumeration finds no room and takes no file
  fd->next_index = 0;
  fd->stream_max_time = fd->file_max_time = 0.0;
  fd->flags = 0;
}

void test_fname64(const char* fname, fifo_stream* fd, int32_t max_files) {
  if (fname == nullptr || fname[0] == '\0' || fd == nullptr) return;
  const std::string given = fname;
  std::string w = given;
  const int split = qd::fnsplit(fname, nullptr, nullptr, nullptr, nullptr);
  const std::string ext = extension_of(fname);
  if ((split & qd::FNSPLIT_EXTENSION) == 0) w += ".tpx";

  // The digits in front of the extension's dot, within the file-name part.
  const size_t dot = w.rfind('.');
  const size_t start = name_start(w);
  size_t k = 0;
  while (k < 3 && dot >= start + k + 1 && std::isdigit(static_cast<unsigned char>(w[dot - k - 1])))
    ++k;
  int32_t first = fifo_image_mode != 0 ? 1 : 0;
  std::string stem;
  if (k == 3) {
    first = std::stoi(w.substr(dot - 3, 3));
    const bool digit_before =
        dot >= start + 4 && std::isdigit(static_cast<unsigned char>(w[dot - 4]));
    // Four or more digits: the stem keeps all but the last three, closed by '_'.
    stem = digit_before ? w.substr(0, dot - 3) + "_" : w.substr(0, dot - 3);
  } else if (k > 0) {
    stem = w.substr(0, dot) + "_";
  } else {
    stem = w.substr(0, dot);
  }

  fd->flags &= ~(kStreamFirstTdc | kStreamSecondTdc);
  if (stem_ends_with(stem, 5, "_1-8"))
    fd->flags |= kStreamFirstTdc;
  else if (stem_ends_with(stem, 6, "_9-16"))
    fd->flags |= kStreamSecondTdc;

  // A stem too long for the record is cut; every name formed from it is then too long as well
  // and counts as missing.
  copy_name(fd->base_name, stem);
  fd->first_no = first;
  std::string first_name = given;
  if (k == 3 || (k != 0 && !file_exists(given))) first_name = numbered(stem.c_str(), first, ext.c_str());
  copy_name(fd->name, first_name);
  fd->cur_no = first;
  fd->files_read = fd->no_of_files = fd->files_to_use = fd->next_index = 0;
  fd->total_size = 0;

  std::string cur = first_name;
  for (int32_t n = first; file_exists(cur);) {
    if (fd->no_of_files >= fd->file_size_alloc && !grow_sizes(fd)) break;
    const int64_t size = size_of(cur);
    fd->file_size[size_t(fd->no_of_files)] = size;
    fd->total_size += size;
    ++fd->no_of_files;
    ++n;
    if (max_files > 0 && fd->no_of_files == max_files) break;
    cur = numbered(stem.c_str(), n, ext.c_str());
    // A full array grows now; when it cannot, the sequence ends at the files recorded.
    if (fd->no_of_files == fd->file_size_alloc && !grow_sizes(fd)) break;
  }

  if (fd->no_of_files == 0 && file_exists(given) &&
      (fd->file_size_alloc > 0 || grow_sizes(fd))) {
    copy_name(fd->name, given);
    copy_name(fd->base_name, given);
    fd->file_size[0] = size_of(given);
    fd->no_of_files = 1;
    fd->total_size = fd->file_size[0];
  }

  if (max_files >= 0) {
    fd->files_to_use = fd->no_of_files;
  } else {
    no_of_used_files = std::clamp(no_of_used_files, std::min(1, fd->no_of_files),
                                  std::max(1, fd->no_of_files));
    fd->files_to_use = use_stream != 0 ? no_of_used_files : 1;
    max_time_known = 0;
  }
  fd->used_size = 0;
  for (int32_t i = 0; i < std::min(fd->files_to_use, fd->no_of_files); ++i)
    fd->used_size += fd->file_size[size_t(i)];
  fd->stream_max_time = fd->file_max_time = 0.0;
}

void close_stream_file() {
  if (fhndl > 0) (void)plat::fs::ops().close(fhndl);
  fhndl = 0;
}

int32_t open_next_file64(fifo_stream* fd) {
  close_stream_file();
  if (fd == nullptr) return -1;
  // Every file of a sequence carries the first file's extension.
  const std::string ext = extension_of(fd->name);
  ++fd->next_index;
  fd->cur_no = fd->first_no + fd->next_index;
  const std::string next = numbered(fd->base_name, fd->cur_no, ext.c_str());
  copy_name(fd->name, next);
  if (!file_exists(next)) {
    std::snprintf(conv_message, sizeof conv_message, "File %s doesn't exist", next.c_str());
    return -1;
  }
  fhndl = plat::fs::open_existing(next.c_str(), O_RDONLY);
  if (fhndl < 0) {
    fhndl = -1;
    std::snprintf(conv_message, sizeof conv_message, "Can't open file %s", next.c_str());
    return -1;
  }
  total_file_rbytes = 0;
  return 0;
}

bool set_extension(char* name, const char* ext) {
  std::string n = name;
  const size_t dot = n.rfind('.');
  const size_t sep = n.find_last_of("\\/");
  if (dot != std::string::npos && (sep == std::string::npos || sep < dot)) n.resize(dot);
  n += ext;
  if (!fits(n)) return false;
  copy_name(name, n);
  return true;
}

void photon_file_streams_reset() {
  close_stream_file();
  stream = fifo_stream{};
  mstream = fifo_stream{};
  mstream1 = fifo_stream{};
  rbytes = total_rbytes = total_file_rbytes = 0;
  std::fill(std::begin(conv_message), std::end(conv_message), '\0');
  // The panel's choice of files, which test_fname64 writes, starts again with the sequences.
  use_stream = 0;
  no_of_used_files = 0;
  max_time_known = 0;
}

}  // namespace tpxm
