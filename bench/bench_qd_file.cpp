// The data-file container: writing and reading back a file of many blocks beside a plain
// sequential write and read of the same bytes; writing alone, block by block and through the
// memory image with one write per MiB (its file compared byte for byte with the block-by-block
// one), beside the plain writes; and the deflate of a compressed block beside zlib's own
// deflate of the same data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/qd_file.h"

namespace {

constexpr int kBlocks = 10000;
constexpr uint32_t kBlockBytes = 1024;
constexpr size_t kDeflateBytes = size_t{8} << 20;
const char* const kIdent = "\x04TPX DLL Data File\x04";
const char kItems[] = "TITLE : bench\0CONTENTS : blocks\0";  // the literal ends the list

// A directory for the benchmark's files, removed at exit.
class BenchDir {
 public:
  BenchDir() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qd_bench_XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& bench_dir() {
  static const BenchDir dir;
  return dir.path();
}

std::vector<uint8_t> block_data(uint32_t seed) {
  std::vector<uint8_t> d(kBlockBytes * size_t{kBlocks});
  std::mt19937 rng(seed);
  for (auto& b : d) b = static_cast<uint8_t>(rng());
  return d;
}

// Measurement-like data: counts that grow and fall smoothly with some noise, as 16-bit words.
std::vector<uint8_t> decay_data(size_t n) {
  std::vector<uint8_t> d(n);
  std::mt19937 rng(7);
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint32_t t = static_cast<uint32_t>((i / 2) % 4096);
    const uint16_t v = static_cast<uint16_t>((t < 200 ? t * 40 : 8000 * 4096 / (t + 1)) + rng() % 16);
    d[i] = static_cast<uint8_t>(v);
    d[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return d;
}

// Writes the container and reads every block back, each lookup starting where the last ended.
// True when every block came back as written.
bool container_round_trip(const std::string& path, const std::vector<uint8_t>& data, std::vector<uint8_t>* back) {
  qd::file_class f{};
  if (qd::create_qdfile(&f, path.c_str(), nullptr) != 1) return false;
  qd::put_info(&f, kIdent, 0, kItems);
  qd::put_measure_info(&f, nullptr, 0, 0, kBlockBytes);
  for (int i = 0; i < kBlocks; ++i) {
    if (qd::put_data_block(&f, i + 1, 2, 0, data.data() + size_t{kBlockBytes} * i) <= 0) return false;
  }
  int64_t at = 0;
  for (int i = 0; i < kBlocks; ++i) {
    at = qd::get_data_block(&f, i + 1, at, nullptr, nullptr, back->data() + size_t{kBlockBytes} * i, kBlockBytes);
    if (at < 0) return false;
  }
  qd::unlink_qdfile(&f);
  return *back == data;
}

// The same bytes written and read sequentially, one block at a time, through plain descriptors.
bool plain_round_trip(const std::string& path, const std::vector<uint8_t>& data, std::vector<uint8_t>* back) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; i < kBlocks && ok; ++i)
    ok = ::write(fd, data.data() + size_t{kBlockBytes} * i, kBlockBytes) == kBlockBytes;
  ok = ok && ::lseek(fd, 0, SEEK_SET) == 0;
  for (int i = 0; i < kBlocks && ok; ++i)
    ok = ::read(fd, back->data() + size_t{kBlockBytes} * i, kBlockBytes) == kBlockBytes;
  ::close(fd);
  return ok && *back == data;
}

using RoundTrip = bool (*)(const std::string&, const std::vector<uint8_t>&, std::vector<uint8_t>*);

// Times a round trip of the blocks' bytes, checked once before timing.
void time_round_trip(benchmark::State& state, RoundTrip trip, const char* file) {
  const std::vector<uint8_t> data = block_data(1);
  std::vector<uint8_t> back(data.size());
  const std::string path = bench_dir() + "/" + file;
  if (!trip(path, data, &back)) {
    state.SkipWithError("the round trip lost data");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(trip(path, data, &back));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()) * 2);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

void BM_container_write_read_10000_blocks(benchmark::State& state) {
  time_round_trip(state, container_round_trip, "bench.wfx");
}
BENCHMARK(BM_container_write_read_10000_blocks)->Unit(benchmark::kMillisecond);

void BM_plain_write_read_10000_blocks(benchmark::State& state) {
  time_round_trip(state, plain_round_trip, "plain.wfx");
}
BENCHMARK(BM_plain_write_read_10000_blocks)->Unit(benchmark::kMillisecond);

// Writes the container block by block. True when every block was appended.
bool container_write(const std::string& path, const std::vector<uint8_t>& data) {
  qd::file_class f{};
  if (qd::create_qdfile(&f, path.c_str(), nullptr) != 1) return false;
  qd::put_info(&f, kIdent, 0, kItems);
  qd::put_measure_info(&f, nullptr, 0, 0, kBlockBytes);
  bool ok = true;
  for (int i = 0; i < kBlocks && ok; ++i)
    ok = qd::put_data_block(&f, i + 1, 2, 0, data.data() + size_t{kBlockBytes} * i) > 0;
  qd::unlink_qdfile(&f);
  return ok;
}

// The same container built in a memory image of 1 MiB, written whenever the next block would
// not fit, and the header written at the end.
bool buffered_write(const std::string& path, const std::vector<uint8_t>& data) {
  constexpr size_t kImage = size_t{1} << 20;
  qd::file_class f{};
  if (qd::create_qdfile(&f, path.c_str(), nullptr) != 1) return false;
  qd::put_info(&f, kIdent, 0, kItems);
  qd::put_measure_info(&f, nullptr, 0, 0, kBlockBytes);
  std::vector<uint8_t> image(kImage);
  int64_t at = qd::seek_file64(&f, 0, 2);
  size_t used = 0;
  bool ok = at > 0;
  for (int i = 0; i < kBlocks && ok; ++i) {
    if (used + qd::kQdBlockHeaderSize + kBlockBytes > kImage) {
      ok = qd::write_file64(&f, image.data(), static_cast<int64_t>(used)) == static_cast<int64_t>(used);
      used = 0;
    }
    const int64_t next = qd::put_data_block_to_buffer(image.data() + used, f.header, at, i + 1, 2, 0,
                                                      data.data() + size_t{kBlockBytes} * i, kImage - used);
    used += static_cast<size_t>(next - at);
    at = next;
  }
  ok = ok && qd::write_file64(&f, image.data(), static_cast<int64_t>(used)) == static_cast<int64_t>(used);
  uint8_t raw[qd::kQdHeaderSize];
  qd::encode_qdfile_header(*f.header, raw);
  ok = ok && qd::write_file_at(&f, raw, qd::kQdHeaderSize, 0) == qd::kQdHeaderSize;
  qd::unlink_qdfile(&f);
  return ok;
}

// The blocks' bytes written one block at a time through a plain descriptor.
bool plain_write(const std::string& path, const std::vector<uint8_t>& data) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; i < kBlocks && ok; ++i)
    ok = ::write(fd, data.data() + size_t{kBlockBytes} * i, kBlockBytes) == kBlockBytes;
  ::close(fd);
  return ok;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return out;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) out.insert(out.end(), chunk, chunk + n);
  std::fclose(in);
  return out;
}

using Write = bool (*)(const std::string&, const std::vector<uint8_t>&);

void time_write(benchmark::State& state, Write write, const char* file) {
  const std::vector<uint8_t> data = block_data(1);
  const std::string path = bench_dir() + "/" + file;
  if (!write(path, data)) {
    state.SkipWithError("the write failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(write(path, data));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

void BM_container_write_10000_blocks(benchmark::State& state) {
  time_write(state, container_write, "blocks.wfx");
}
BENCHMARK(BM_container_write_10000_blocks)->Unit(benchmark::kMillisecond);

void BM_buffered_write_10000_blocks(benchmark::State& state) {
  // The image path must give the very file the block-by-block path gives.
  const std::vector<uint8_t> data = block_data(1);
  const std::string one = bench_dir() + "/one_by_one.wfx", image = bench_dir() + "/image.wfx";
  if (!container_write(one, data) || !buffered_write(image, data) || file_bytes(one) != file_bytes(image)) {
    state.SkipWithError("the image path wrote another file");
    return;
  }
  state.counters["identical"] = 1;
  time_write(state, buffered_write, "image.wfx");
}
BENCHMARK(BM_buffered_write_10000_blocks)->Unit(benchmark::kMillisecond);

void BM_plain_write_10000_blocks(benchmark::State& state) { time_write(state, plain_write, "plain_w.wfx"); }
BENCHMARK(BM_plain_write_10000_blocks)->Unit(benchmark::kMillisecond);

void BM_compressed_block_deflate(benchmark::State& state) {
  const std::vector<uint8_t> data = decay_data(kDeflateBytes);
  const std::string path = bench_dir() + "/deflate.wfx";
  qd::file_class f{};
  if (qd::create_file(&f, path.c_str()) < 0 ||
      qd::compress_buf_and_write_to_file(&f, data.data(), static_cast<uint32_t>(data.size())) != 0 ||
      qd::size_file64(&f) >= static_cast<int64_t>(data.size())) {
    state.SkipWithError("the block did not compress");
    return;
  }
  for (auto _ : state) {
    qd::rewind_file(&f);
    benchmark::DoNotOptimize(qd::compress_buf_and_write_to_file(&f, data.data(), static_cast<uint32_t>(data.size())));
  }
  qd::close_and_free(&f);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_compressed_block_deflate)->Unit(benchmark::kMillisecond);

void BM_zlib_deflate(benchmark::State& state) {
  const std::vector<uint8_t> data = decay_data(kDeflateBytes);
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  uLongf n = static_cast<uLongf>(out.size());
  if (compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK ||
      n >= data.size()) {
    state.SkipWithError("zlib did not compress");
    return;
  }
  for (auto _ : state) {
    n = static_cast<uLongf>(out.size());
    benchmark::DoNotOptimize(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_zlib_deflate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
