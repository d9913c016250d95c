#include "app/conversion/photon_file_streams.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "app/params/system_setter.h"
#include "platform/fs/fs.h"

namespace tpxm {

fifo_stream mstream, mstream1, stream;
int32_t fhndl = 0;
uint64_t rbytes = 0, total_rbytes = 0, total_file_rbytes = 0;
std::string conv_message;

namespace {

void copy_name(char* to, const std::string& from) {
  const size_t n = std::min(from.size(), size_t{kStreamNameLength - 1});
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Position of the extension's '.', or npos: a '.' behind the last path separator.
size_t extension_dot(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return dot;
  const size_t sep = name.find_last_of("\\/");
  return sep != std::string::npos && sep > dot ? std::string::npos : dot;
}

std::string numbered(const fifo_stream& s, uint32_t no, const char* ext) {
  char num[16];
  std::snprintf(num, sizeof num, "%03u", no);
  return std::string(s.base_name) + num + ext;
}

}  // namespace

void init_fdata64(fifo_stream* s) {
  s->fname[0] = s->base_name[0] = s->extension[0] = '\0';
  s->first_no = s->cur_no = fifo_image_mode != 0 ? 1 : 0;
  s->files_found = s->files_to_use = s->file_index = 0;
  s->total_size = s->size_to_read = 0;
  s->sizes.clear();
  s->sizes.reserve(10);
  s->counter = 0;
  s->files_read = 0;
  s->stream_max_time = s->file_max_time = 0.0;
  s->flags = 0;
}

int test_fname64(const char* name, fifo_stream* s, int files_to_use) {
  std::string n = name != nullptr ? name : "";
  size_t dot = extension_dot(n);
  if (dot == std::string::npos) {
    dot = n.size();
    n += ".tpx";
  }
  const std::string ext = n.substr(dot);
  std::string base = n.substr(0, dot);
  bool has_number = base.size() >= 3;
  for (size_t i = 0; has_number && i < 3; ++i)
    has_number = base[base.size() - 3 + i] >= '0' && base[base.size() - 3 + i] <= '9';
  s->sizes.clear();
  s->files_found = 0;
  s->total_size = 0;
  if (has_number) {
    const auto first = static_cast<uint32_t>(std::stoul(base.substr(base.size() - 3)));
    base.resize(base.size() - 3);
    copy_name(s->base_name, base);
    copy_name(s->extension, ext);
    s->first_no = s->cur_no = first;
    for (uint32_t no = first; no <= 999; ++no) {
      if (files_to_use > 0 && s->files_found >= static_cast<uint32_t>(files_to_use)) break;
      const std::string f = numbered(*s, no, ext.c_str());
      if (!plat::fs::regular_file(f.c_str())) break;
      const long long size = plat::fs::file_size(f.c_str());
      s->sizes.push_back(size > 0 ? static_cast<uint64_t>(size) : 0);
      s->total_size += s->sizes.back();
      ++s->files_found;
    }
    copy_name(s->fname, numbered(*s, first, ext.c_str()));
  }
  if (s->files_found == 0) {
    copy_name(s->fname, n);
    copy_name(s->base_name, base);
    copy_name(s->extension, ext);
    if (plat::fs::regular_file(n.c_str())) {
      const long long size = plat::fs::file_size(n.c_str());
      s->sizes.push_back(size > 0 ? static_cast<uint64_t>(size) : 0);
      s->total_size = s->sizes.back();
      s->files_found = 1;
    }
  }
  s->files_to_use = s->files_found;
  s->file_index = 0;
  s->stream_max_time = s->file_max_time = 0.0;
  s->size_to_read = s->total_size;
  return static_cast<int>(s->files_found);
}

void close_stream_file() {
  if (fhndl > 0) (void)plat::fs::ops().close(fhndl);
  fhndl = 0;
}

int open_next_file64(fifo_stream* s) {
  close_stream_file();
  ++s->file_index;
  s->cur_no = s->first_no + s->file_index;
  copy_name(s->fname, numbered(*s, s->cur_no, ".tpx"));
  total_file_rbytes = 0;
  if (!plat::fs::exists(s->fname)) {
    conv_message = std::string("File ") + s->fname + " doesn't exist";
    return -1;
  }
  const int fd = plat::fs::open_existing(s->fname, O_RDONLY);
  if (fd < 0) {
    conv_message = std::string("Can't open file ") + s->fname;
    return -1;
  }
  fhndl = fd;
  return 0;
}

void set_extension(char* name, const char* ext) {
  std::string n = name;
  const size_t dot = extension_dot(n);
  if (dot != std::string::npos) n.resize(dot);
  n += ext;
  copy_name(name, n);
}

void photon_file_streams_reset() {
  close_stream_file();
  init_fdata64(&mstream);
  init_fdata64(&mstream1);
  init_fdata64(&stream);
  rbytes = total_rbytes = total_file_rbytes = 0;
  conv_message.clear();
}

}  // namespace tpxm
