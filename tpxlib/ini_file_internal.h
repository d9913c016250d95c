// Owners for the parameter-file work of the libraries (the module library and the
// scan-controller library): a stream and a key set that release themselves.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/param_file.h"

namespace tpx {

// A stream closed when it goes out of scope; close() reports a failed close, which on a
// written file is lost data.
class FileStream {
 public:
  FileStream() = default;
  explicit FileStream(FILE* f) : f_(f) {}
  ~FileStream() {
    if (f_ != nullptr) std::fclose(f_);
  }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  FILE* get() const { return f_; }
  bool close() {
    FILE* f = f_;
    f_ = nullptr;
    return f == nullptr || std::fclose(f) == 0;
  }

 private:
  FILE* f_ = nullptr;
};

// The key set of one section; ok() is false when its keys could not be allocated.
struct KeySet {
  qd::parset set;
  KeySet(const char* section, int32_t n, const char* const* names) {
    if (qd::create_parset(&set, n, names) == 0) set.section = section;
  }
  ~KeySet() { qd::free_parset(&set); }
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;
  bool ok() const { return set.keys != nullptr; }
};

}  // namespace tpx
