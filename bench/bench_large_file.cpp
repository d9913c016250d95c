// Large-file access: sequential writes and reads of a file in 1 MiB pieces through the layer,
// beside plain write and read of the same pieces. The file size in MiB is the benchmark
// argument (QD_BENCH_LARGE_FILE_MB, default 256). The file lies in QD_BENCH_DIR, default
// /dev/shm, so that the disk's write-back does not hide what the layer costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/large_file.h"
#include "app/shell/startup.h"

namespace {

// One piece is 1 MiB (1 << 20 = 1048576 bytes), so the benchmark argument in MiB is used directly
// as the number of pieces.
constexpr uint32_t kPiece = 1u << 20;

struct Bench {
  std::string dir, path;
  std::vector<char> piece;
};

// Builds the shared state on the first call; a non-empty path marks it as built, and later calls
// return the same object.
const Bench& bench() {
  static Bench b;
  if (!b.path.empty()) return b;
  const char* base = std::getenv("QD_BENCH_DIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") +
                     "/qd_bench_large_XXXXXX";
  // mkdtemp replaces the X's in place, so the template has to be a writable string and holds the
  // real directory name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  b.dir = tmpl;
  // Registered after b is constructed, so it runs before b's destructor and b.dir is still valid.
  // The error_code overload keeps a failed removal from throwing during exit.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(b.dir, ec);
  });
  b.path = b.dir + "/run.tpx";
  b.piece.resize(kPiece);
  // i * 131 alone repeats every 256 bytes once cut to a char; i >> 11 shifts the pattern every
  // 2048 bytes. Byte 0 is 0, byte 2048 is 1.
  for (uint32_t i = 0; i < kPiece; ++i) b.piece[i] = static_cast<char>(i * 131 + (i >> 11));
  return b;
}

bool write_layer(const Bench& b, int64_t pieces) {
  const int h = tpxm::OpenLargeFile(b.path.c_str(), 0, 0);
  if (h < 0) return false;
  bool ok = true;
  for (int64_t k = 0; k < pieces && ok; ++k) ok = tpxm::WriteLargeFile(h, b.piece.data(), kPiece) == kPiece;
  // The close comes first in the condition so that the handle is released even after a failed
  // write.
  return tpxm::CloseLargeFile(h) == 0 && ok;
}

bool write_plain(const Bench& b, int64_t pieces) {
  // O_TRUNC makes each pass write the file from empty, as all benchmarks share one path.
  const int fd = ::open(b.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (int64_t k = 0; k < pieces && ok; ++k) ok = ::write(fd, b.piece.data(), kPiece) == kPiece;
  return ::close(fd) == 0 && ok;
}

// Bytes read, with a sum over them so that the reads are not optimised away.
int64_t read_layer(const Bench& b, std::vector<char>* buf, uint64_t* sum) {
  const int h = tpxm::OpenLargeFile(b.path.c_str(), 1, 2);
  if (h < 0) return -1;
  int64_t total = 0;
  // An error ends the loop just as end of file does; it shows up as a total below the expected
  // size.
  for (int64_t n; (n = tpxm::ReadLargeFile(h, buf->data(), kPiece)) > 0;) {
    total += n;
    *sum += static_cast<unsigned char>((*buf)[static_cast<size_t>(n - 1)]);
  }
  (void)tpxm::CloseLargeFile(h);
  return total;
}

int64_t read_plain(const Bench& b, std::vector<char>* buf, uint64_t* sum) {
  const int fd = ::open(b.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int64_t total = 0;
  for (ssize_t n; (n = ::read(fd, buf->data(), kPiece)) > 0;) {
    total += n;
    *sum += static_cast<unsigned char>((*buf)[static_cast<size_t>(n - 1)]);
  }
  (void)::close(fd);
  return total;
}

template <bool (*Write)(const Bench&, int64_t)>
void write_bench(benchmark::State& state) {
  const Bench& b = bench();
  const int64_t pieces = state.range(0);
  // One untimed pass checks the size on disk before timing starts.
  if (!Write(b, pieces) || std::filesystem::file_size(b.path) != uint64_t(pieces) * kPiece) {
    state.SkipWithError("the file was not written whole");
    return;
  }
  for (auto _ : state)
    if (!Write(b, pieces)) state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * pieces * kPiece);
}

template <int64_t (*Read)(const Bench&, std::vector<char>*, uint64_t*)>
void read_bench(benchmark::State& state) {
  const Bench& b = bench();
  const int64_t pieces = state.range(0);
  std::vector<char> buf(kPiece);
  uint64_t sum = 0;
  // Both readers get a file from the plain writer. Every piece has the same content, so buf, which
  // holds the last piece read, must equal b.piece.
  if (!write_plain(b, pieces) || Read(b, &buf, &sum) != pieces * kPiece || buf != b.piece) {
    state.SkipWithError("the file did not read back as written");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Read(b, &buf, &sum));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * pieces * kPiece);
}

void BM_plain_write(benchmark::State& state) { write_bench<write_plain>(state); }
void BM_large_file_write(benchmark::State& state) { write_bench<write_layer>(state); }
void BM_plain_read(benchmark::State& state) { read_bench<read_plain>(state); }
void BM_large_file_read(benchmark::State& state) { read_bench<read_layer>(state); }

int64_t file_mb() {
  const char* v = std::getenv("QD_BENCH_LARGE_FILE_MB");
  const long mb = v != nullptr ? std::atol(v) : 0;
  // Unset, non-numeric, zero and negative values all give 256, since atol returns 0 for text
  // without a number.
  return mb > 0 ? mb : 256;
}

// Registration runs during static initialisation, so the size variable must be set before the
// program starts. Real time is used because waiting on I/O does not count as CPU time.
BENCHMARK(BM_plain_write)->Arg(file_mb())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_large_file_write)->Arg(file_mb())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_read)->Arg(file_mb())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_large_file_read)->Arg(file_mb())->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
