// Shared pieces of the fuzz targets: their files live in memory, behind the file-system seam, so
// an input costs no disk; every input begins with the same empty folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/memory_fs.h"

namespace qd_fuzz {

// The process's in-memory file system: "/fuzz/run" holds one input's files, "/fuzz/kept" what
// a target sets up once.
inline plat::fs::MemoryFs& memory() {
  static plat::fs::MemoryFs fs("/fuzz");
  return fs;
}

// The path of `name` among the files of the input.
inline std::string run_path(std::string_view name) {
  return memory().path("run/" + std::string(name));
}

// One input's files: the folder of the input is empty when it begins and emptied again when
// it ends, so an input frees what it made (and the fuzzer's leak check sees nothing pending);
// every memory file the readers opened meanwhile must be closed by then: a reader that loses
// descriptors is a finding of the input that made it lose them.
class Run {
 public:
  Run() : open_before_(memory().open_count()) { memory().clear(memory().path("run")); }
  ~Run() {
    if (memory().open_count() != open_before_) {
      std::fprintf(stderr, "fuzz: %d file(s) of this input left open\n",
                   memory().open_count() - open_before_);
      std::abort();
    }
    memory().clear(memory().path("run"));
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

 private:
  int open_before_;
};

// Makes the file `path` (a memory path) hold the bytes; false when it cannot be made.
inline bool write_input(const std::string& path, const uint8_t* data, size_t size) {
  return memory().put(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

// The input as a file of the input's folder, reachable by path.
class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size, std::string_view name = "input")
      : path_(run_path(name)), ok_(write_input(path_, data, size)) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool ok() const { return ok_; }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  bool ok_;
};

// A copy in memory of the disk file `disk_path`, made once, for files the readers open again
// and again (message files, panel files); the memory path, or aborts when the file is missing.
inline std::string kept_copy(const char* disk_path) {
  std::FILE* f = std::fopen(disk_path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "fuzz: cannot read %s\n", disk_path);
    std::abort();
  }
  std::string bytes;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  const std::string_view name(disk_path);
  const std::string path = memory().path("kept/" + std::string(name.substr(name.rfind('/') + 1)));
  if (!memory().put(path, bytes)) std::abort();
  return path;
}

// A folder of this process on the disk for the registry's hives (the conversion panel keeps
// its destination history there), removed when the process ends.
inline const std::string& registry_folder() {
  static const std::string dir = [] {
    std::string tmpl = "/tmp/qd_fuzz_hive_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

}  // namespace qd_fuzz
