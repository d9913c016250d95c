// The photon-file time scan (find_max_time) of a generated 32-bit and 48-bit file of 400 MB
// (QD_BENCH_SCAN_MB) beside M, a plain read of the same file in the same pieces that sums
// every 32-bit word, and the bound: the same reads testing every record's flag bits and
// counting the flagged records. Goal: each scan at least 0.8 x M, or 0.9 x the bound where
// the bound itself is below 0.8 x M.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/conversion/time_scan.h"
#include "bench/bench_bytes.h"
#include "bench/bench_dir.h"

namespace {

using qd_bench::put16;
using qd_bench::put32;

struct ScanFile {
  std::string path;
  uint64_t bytes = 0;
};

std::string g_dir;

int64_t file_mb() {
  const char* v = std::getenv("QD_BENCH_SCAN_MB");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 400;
}

// Photons with short macro steps, an overflow flag now and then, an overflow-count record
// every 1000 records and a gap every 100,000.
const ScanFile& scan_file(bool wide) {
  static ScanFile files[2];
  ScanFile& f = files[wide ? 1 : 0];
  if (!f.path.empty()) return f;
  if (g_dir.empty()) g_dir = qd_bench::bench_dir("scan");
  f.path = g_dir + (wide ? "/wide.tpx" : "/run.tpx");
  FILE* out = std::fopen(f.path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::mt19937 rng(42);
  std::vector<uint8_t> block;
  const size_t rec = wide ? 6 : 4;
  if (wide) {
    put16(block, 0);
    put16(block, 500);
    put16(block, 0);
  } else {
    put32(block, 0x80000000u | 250);
  }
  const uint64_t records = uint64_t(file_mb()) * (1 << 20) / rec;
  uint32_t m = 0;
  for (uint64_t k = 1; k < records; ++k) {
    const uint32_t step = rng() % 8;
    if (wide) {
      m += step;
      uint16_t w0 = static_cast<uint16_t>(rng() % 4096);
      if (m >= (1u << 24)) {
        m -= 1u << 24;
        w0 |= 1u << 13;
      }
      if (k % 100000 == 0) w0 |= 1u << 14;
      put16(block, w0);
      put16(block, static_cast<uint16_t>(m >> 16));
      put16(block, static_cast<uint16_t>(m));
    } else if (k % 1000 == 999) {
      put32(block, 0xC0000000u | 3);
      m = 0;
    } else {
      m += step;
      uint32_t w = 0;
      if (m > 4095) {
        m -= 4096;
        w |= 1u << 30;
      }
      if (k % 100000 == 0) w |= 1u << 29;
      put32(block, w | m | (rng() % 16) << 12 | (rng() % 4096) << 16);
    }
    if (block.size() >= (1 << 20)) {
      std::fwrite(block.data(), 1, block.size(), out);
      f.bytes += block.size();
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), out);
  f.bytes += block.size();
  std::fclose(out);
  return f;
}

// Reads the file in pieces of `piece` bytes into one buffer and hands each piece to `use`.
template <class F>
void read_pieces(const ScanFile& f, size_t piece, F use) {
  const int fd = ::open(f.path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::vector<uint8_t> buf(piece + 6);
  for (ssize_t n; (n = ::read(fd, buf.data(), piece)) > 0;) use(buf.data(), static_cast<size_t>(n));
  ::close(fd);
}

void BM_PlainRead(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const ScanFile& f = scan_file(wide);
  for (auto _ : state) {
    uint64_t sum = 0;
    read_pieces(f, wide ? tpxm::kScanPiece48 : tpxm::kScanPiece32, [&](const uint8_t* p, size_t n) {
      for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        sum += w;
      }
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void BM_FlagBound(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const ScanFile& f = scan_file(wide);
  for (auto _ : state) {
    uint64_t flagged = 0;
    read_pieces(f, wide ? tpxm::kScanPiece48 : tpxm::kScanPiece32, [&](const uint8_t* p, size_t n) {
      if (wide) {
        for (size_t i = 0; i + 6 <= n; i += 6) flagged += (p[i + 1] & 0x60) != 0;
      } else {
        for (size_t i = 0; i + 4 <= n; i += 4) flagged += (p[i + 3] & 0xE0) != 0;
      }
    });
    benchmark::DoNotOptimize(flagged);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void BM_TimeScan(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const ScanFile& f = scan_file(wide);
  tpxm::photon_file_streams_reset();
  tpxm::fifo_conversion_state_reset();
  tpxm::file_fifo_mode = wide ? 2 : 5;
  tpxm::mt_resolution = 50e-9;
  (void)tpxm::test_fname64(f.path.c_str(), &tpxm::stream, 0);
  for (auto _ : state) {
    double t = 0;
    if (tpxm::find_max_time(f.path.c_str(), &t) < 0 || t <= 0) {
      state.SkipWithError("the scan failed");
      break;
    }
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlagBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimeScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
