// Photon-stream reading: TPX_get_photon over a photon file beside a plain block read of the
// same bytes that sums every record; and the block decoder into a decay histogram beside a sum
// of the same records in memory (M), on decay-shaped and on uniform micro times, in the 32-bit
// and the 48-bit format. The file size in MB is the benchmark argument of the file benchmarks
// (QD_BENCH_PHOTON_MB, default 256; measure with 1024 or more by hand); the records in memory
// are 64 MB of 32-bit records and as many 48-bit ones.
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

#include "tpxlib/photon_block.h"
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
  std::vector<uint32_t> buf(60000 / 4);
  for (auto _ : state) {
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), 60000)) > 0;)
      for (size_t k = 0; k < static_cast<size_t>(n) / 4; ++k) sum += buf[k];
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * f.photons));
  state.SetBytesProcessed(int64_t(state.iterations() * f.bytes));
}

// Records in memory for the block decoder: photons of the same macro pattern as the file's,
// with an overflow-count record every 1000; micro times exponential (a decay, time constant
// 300 of 4096 channels) or uniform.
enum class Shape { kDecay, kUniform };
constexpr size_t kMemRecords = size_t{64} << 18;  // 64 MB of 32-bit records

uint16_t micro_time(Shape shape, std::mt19937& rng) {
  if (shape == Shape::kUniform) return static_cast<uint16_t>(rng() % 4096);
  std::exponential_distribution<double> decay(1.0 / 300);
  for (;;) {
    const double t = decay(rng);
    if (t < 4096) return static_cast<uint16_t>(t);
  }
}

// A shared cache of the record sets, built once each.
const std::vector<uint8_t>& memory_records(int16_t type, Shape shape) {
  static std::vector<uint8_t> sets[2][2];
  std::vector<uint8_t>& out = sets[type == 2 ? 1 : 0][shape == Shape::kDecay ? 0 : 1];
  if (!out.empty()) return out;
  std::mt19937 rng(shape == Shape::kDecay ? 11 : 12);
  out.reserve(kMemRecords * (type == 2 ? 6 : 4));
  auto put16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  uint32_t m = 0;
  for (size_t k = 0; k < kMemRecords; ++k) {
    const uint16_t adc = static_cast<uint16_t>(4095 - micro_time(shape, rng));
    if (type == 2) {
      m += rng() % 64;
      uint16_t w0 = adc;
      if (m > 0xFFFFFF) {
        m -= 0x1000000;
        w0 |= 0x2000;
      }
      put16(w0);
      put16(static_cast<uint16_t>((m >> 16) | (rng() % 16) << 8));
      put16(static_cast<uint16_t>(m));
      continue;
    }
    uint32_t w = 0;
    if (k % 1000 == 999) {
      w = 0xC0000000u | 3;
      m = 0;
    } else {
      m += rng() % 8;
      if (m > 4095) {
        m -= 4096;
        w |= 1u << 30;
      }
      w |= m | (rng() % 16) << 12 | uint32_t{adc} << 16;
    }
    put32(out, w);
  }
  return out;
}

tpx::PhotDecoder memory_decoder(int16_t type) {
  tpx::PhotDecoder d;
  d.fifo_type = type;
  d.what_to_read = 1;
  d.ovfl_weight = type == 2 ? 1u << 24 : 1u << 12;
  return d;
}

// M: every 32-bit record of the set summed.
void BM_memory_sum(benchmark::State& state) {
  const std::vector<uint8_t>& recs = memory_records(5, Shape::kDecay);
  for (auto _ : state) {
    const auto* w = reinterpret_cast<const uint32_t*>(recs.data());
    uint64_t sum = 0;
    for (size_t k = 0; k < kMemRecords; ++k) sum += w[k];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kMemRecords));
  state.SetBytesProcessed(int64_t(state.iterations() * recs.size()));
}

// A decay histogram of 4096 channels, kept in four copies so that photons of the same channel
// one after the other do not wait for each other's increments.
struct DecayHistogram {
  std::vector<uint32_t> bins = std::vector<uint32_t>(4 * 4096);
  static void take(void* context, const tpx::PhotRecord* r, size_t n) {
    uint32_t* h = static_cast<DecayHistogram*>(context)->bins.data();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++h[r[i].info.micro_time & 4095];
      ++h[4096 + (r[i + 1].info.micro_time & 4095)];
      ++h[8192 + (r[i + 2].info.micro_time & 4095)];
      ++h[12288 + (r[i + 3].info.micro_time & 4095)];
    }
    for (; i < n; ++i) ++h[r[i].info.micro_time & 4095];
  }
};

void block_histogram(benchmark::State& state, int16_t type, Shape shape) {
  const std::vector<uint8_t>& recs = memory_records(type, shape);
  DecayHistogram hist;
  uint64_t delivered = 0;
  for (auto _ : state) {
    tpx::PhotDecoder d = memory_decoder(type);
    delivered = tpx::decode_photon_span(d, recs.data(), kMemRecords, {&hist, DecayHistogram::take});
    benchmark::DoNotOptimize(hist.bins.data());
  }
  state.counters["photons"] = static_cast<double>(delivered);
  state.counters["vector"] = tpx::photon_block_vector_path() ? 1 : 0;
  state.SetItemsProcessed(int64_t(state.iterations() * kMemRecords));
  state.SetBytesProcessed(int64_t(state.iterations() * recs.size()));
}

void BM_block_histogram_32_decay(benchmark::State& state) { block_histogram(state, 5, Shape::kDecay); }
void BM_block_histogram_32_uniform(benchmark::State& state) { block_histogram(state, 5, Shape::kUniform); }
void BM_block_histogram_48_decay(benchmark::State& state) { block_histogram(state, 2, Shape::kDecay); }

int64_t file_mb() {
  const char* v = std::getenv("QD_BENCH_PHOTON_MB");
  const long mb = v != nullptr ? std::atol(v) : 0;
  return mb > 0 ? mb : 256;
}

BENCHMARK(BM_plain_read)->Arg(file_mb())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_photon)->Arg(file_mb())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memory_sum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_block_histogram_32_decay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_block_histogram_32_uniform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_block_histogram_48_decay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
