// Photon-stream reading: TPX_get_photon over a photon file beside a plain block read of the
// same bytes. The file size in MB is the benchmark argument (QD_BENCH_PHOTON_MB, default 256;
// measure with 1024 or more by hand).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tpxlib/photon_stream.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

struct PhotonFile {
  std::string dir, path;
  uint64_t photons = 0;
  uint64_t bytes = 0;
};

void put32(std::vector<uint8_t>& out, uint32_t w) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
}

// A 12-bit-ADC photon file of about `mb` MB from a fixed seed: photons with short macro steps,
// MTOV now and then and an overflow-count record every 1000 records.
const PhotonFile& photon_file(int64_t mb) {
  static PhotonFile f;
  if (!f.path.empty()) return f;
  char tmpl[] = "/tmp/qd_bench_photons_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  f.dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(f.dir, ec);
  });
  f.path = f.dir + "/run.tpx";
  FILE* out = std::fopen(f.path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::mt19937 rng(42);
  std::vector<uint8_t> block;
  put32(block, 0x80000000u | 125);
  const uint64_t records = uint64_t(mb) * (1 << 20) / 4;
  uint32_t m = 0;
  for (uint64_t k = 0; k < records; ++k) {
    if (k % 1000 == 999) {
      put32(block, 0xC0000000u | 3);
      m = 0;
    } else {
      m += rng() % 8;
      uint32_t w = 0;
      if (m > 4095) {
        m -= 4096;
        w |= 1u << 30;
      }
      put32(block, w | m | (rng() % 16) << 12 | (rng() % 4096) << 16);
      ++f.photons;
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
  const std::string ini = f.dir + "/tpxm.ini";
  FILE* i = std::fopen(ini.c_str(), "wb");
  std::fputs("TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184\r\nPCI_CARD_NO = 0\r\n[TPX_MODULE]\r\n", i);
  std::fclose(i);
  tpx::library_attach();
  std::string ini_arg = ini;
  if (TPX_init(ini_arg.data()) != 0) std::abort();
  return f;
}

// Photons of one pass over the file.
uint64_t read_all(const PhotonFile& f) {
  std::string path = f.path;
  const int16_t h = TPX_init_phot_stream(5, path.data(), 1, 1, 1);
  if (h < 0) std::abort();
  TPXPhotInfo p{};
  uint64_t n = 0, sum = 0;
  while (TPX_get_photon(h, &p) == 0) {
    ++n;
    sum += p.macro_time_lo;
  }
  benchmark::DoNotOptimize(sum);
  TPX_close_phot_stream(h);
  return n;
}

void BM_get_photon(benchmark::State& state) {
  const PhotonFile& f = photon_file(state.range(0));
  if (read_all(f) != f.photons) {
    state.SkipWithError("decoded photon count differs from the file's");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(read_all(f));
  state.SetItemsProcessed(int64_t(state.iterations() * f.photons));
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

void BM_plain_read(benchmark::State& state) {
  const PhotonFile& f = photon_file(state.range(0));
  std::vector<uint8_t> buf(60000);
  for (auto _ : state) {
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
      for (ssize_t k = 0; k < n; k += 64) sum += buf[static_cast<size_t>(k)];
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * f.photons));
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

int64_t file_mb() {
  const char* v = std::getenv("QD_BENCH_PHOTON_MB");
  const long mb = v != nullptr ? std::atol(v) : 0;
  return mb > 0 ? mb : 256;
}

BENCHMARK(BM_plain_read)->Arg(file_mb())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_photon)->Arg(file_mb())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
