// Benchmark support: the folder of a benchmark's files, made once in QD_BENCH_DIR (default
// /dev/shm, so that the disk's write-back does not hide what the code costs) and removed with
// everything in it when the program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qd_bench {

// The folder "<base>/qd_bench_<name>_XXXXXX" of this run; aborts when it cannot be made.
inline const std::string& bench_dir(const char* name) {
  static std::string dir;
  if (!dir.empty()) return dir;
  const char* base = std::getenv("QD_BENCH_DIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") + "/qd_bench_" + name +
                     "_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return dir;
}

}  // namespace qd_bench
