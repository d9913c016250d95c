// The photon paths of the FIFO read-out: the direct decay counting of a portion per FIFO
// format, beside a plain pass over the same words; and the photon-file writer with its open,
// append and close per write, beside a plain open, append and close of the same bytes. The
// files lie in QD_BENCH_DIR, default /dev/shm, so that the disk's write-back does not hide what
// the writer costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/display/traces.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/measure/photon_handoff.h"
#include "app/params/system_setter.h"

namespace {

constexpr int kRecords = 1 << 20;  // records of one portion
constexpr int kRchan = 16;
constexpr int kBlock = 4096;

// Photon words of one FIFO format: mostly photons, some records that are skipped or marked.
std::vector<uint16_t> portion(int type) {
  std::mt19937 gen(1234u + static_cast<unsigned>(type));
  std::vector<uint16_t> w;
  for (int k = 0; k < kRecords; ++k) {
    const uint32_t g = gen();
    if (type == 2) {
      w.push_back(static_cast<uint16_t>((g & 0xFFF) | ((g >> 12) % 50 == 0 ? 0x1000 : 0)));
      w.push_back(static_cast<uint16_t>(((g >> 16) & 0xF) << 8));
      w.push_back(static_cast<uint16_t>(k));
      continue;
    }
    uint32_t v = 0;
    if (type == 8)  // EVT words without special words: channel 1..16 in bits 24-28
      v = (((g >> 4) & 0xF) + 1) << 24 | (g & 0xFFFFF) | ((g >> 28) == 0 ? 0x20000000u : 0) |
          ((g >> 28) == 1 ? 0x80000000u : 0);
    else if (type == 3)
      v = (g & 0xFF) | ((g >> 8) & 7) << 25 | ((g >> 20) % 50 == 0 ? 0x80000000u : 0);
    else
      v = (g & 0x0FFFFFFF) | ((g >> 28) % 16 == 0 ? 0x80000000u : 0);
    w.push_back(static_cast<uint16_t>(v));
    w.push_back(static_cast<uint16_t>(v >> 16));
  }
  return w;
}

struct DecaySetup {
  std::vector<uint16_t> words;
  std::vector<uint32_t> curves;
};

DecaySetup& decay_setup(int type) {
  static DecaySetup s[10];
  DecaySetup& d = s[type];
  if (d.words.empty()) d.words = portion(type);
  d.curves.assign(size_t{kBlock + 2} * kRchan + 16, 0);
  tpxm::fifo_type = static_cast<int16_t>(type);
  tpxm::words_per_frame = type == 2 ? 3 : 2;
  tpxm::calculate_hst = 1;
  tpxm::block_length = kBlock;
  tpxm::max_fifo_rchan = kRchan;
  tpxm::traces[0].active = 1;
  tpxm::traces[0].module = 0;
  tpxm::FCSmod[0].start_rec_present = 0;
  tpxm::phot_buf[0] = d.words.data();
  tpxm::phot_buf_cnt[0] = 0;
  tpxm::fifo_disp_buffer[0] = d.curves.data();
  tpxm::disp_buf_size = static_cast<uint32_t>(d.curves.size() * 4);
  return d;
}

uint64_t total(const std::vector<uint32_t>& v) {
  uint64_t t = 0;
  for (uint32_t x : v) t += x;
  return t;
}

void BM_decay_direct_count(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  DecaySetup& d = decay_setup(type);
  // checked once: every counted photon lands in the curves, skipped records do not
  if (tpxm::count_decay_direct(0, kRecords) != 0 || total(d.curves) == 0 ||
      total(d.curves) >= uint64_t{kRecords}) {
    state.SkipWithError("the counting is wrong");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpxm::count_decay_direct(0, kRecords));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  tpxm::phot_buf[0] = nullptr;
  tpxm::fifo_disp_buffer[0] = nullptr;
}
BENCHMARK(BM_decay_direct_count)->Arg(2)->Arg(3)->Arg(5)->Arg(8)->Unit(benchmark::kMicrosecond);

// The baseline: one pass over the same words, adding them.
void BM_decay_plain_pass(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const std::vector<uint16_t>& w = decay_setup(type).words;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint16_t x : w) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  tpxm::phot_buf[0] = nullptr;
  tpxm::fifo_disp_buffer[0] = nullptr;
}
BENCHMARK(BM_decay_plain_pass)->Arg(2)->Arg(3)->Arg(5)->Arg(8)->Unit(benchmark::kMicrosecond);

// ---- photon-file writes -----------------------------------------------------------------------

constexpr uint32_t kPortionWords = 1u << 19;  // 1 MiB of 32-bit records per write
constexpr uint32_t kWritesPerFile = 16;

struct FileBench {
  std::string dir, path;
  std::vector<uint16_t> words;
};

const FileBench& file_bench() {
  static FileBench b;
  if (!b.path.empty()) return b;
  const char* base = std::getenv("QD_BENCH_DIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") +
                     "/qd_bench_phot_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  b.dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(b.dir, ec);
  });
  b.path = b.dir + "/run_001.tpx";
  b.words.resize(kPortionWords);
  for (uint32_t i = 0; i < kPortionWords; ++i) b.words[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
  return b;
}

void BM_photon_file_write(benchmark::State& state) {
  const FileBench& b = file_bench();
  std::vector<uint16_t> buf(b.words.size() + 8);
  tpxm::fifo_type = 5;
  tpxm::words_per_frame = 2;
  tpxm::bytes_per_frame = 4;
  tpxm::disk_space_limited = 0;
  tpxm::fifo_tpx_name[0] = b.path;
  // a file takes sixteen writes; the next one (under the same name, no module active) starts anew
  tpxm::phot_per_file = kWritesPerFile * kPortionWords / 2 + 1;
  tpxm::phot_file_cnt[0] = 0;
  tpxm::phot_buf[0] = buf.data();
  int shown = 1;
  for (auto _ : state) {
    std::copy(b.words.begin(), b.words.end(), buf.begin());
    tpxm::phot_buf_cnt[0] = kPortionWords;
    if (tpxm::write_phot_files(0, tpxm::phot_per_file, 0, &shown) != 0) {
      state.SkipWithError("the photon file cannot be written");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kPortionWords} * 2);
  tpxm::phot_buf[0] = nullptr;
}
BENCHMARK(BM_photon_file_write)->Unit(benchmark::kMicrosecond);

// The baseline: the same bytes with a plain open, append and close per write.
void BM_photon_file_plain_write(benchmark::State& state) {
  const FileBench& b = file_bench();
  std::vector<uint16_t> buf(b.words.size() + 8);
  uint32_t n = 0;
  for (auto _ : state) {
    std::copy(b.words.begin(), b.words.end(), buf.begin());
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (n++ % kWritesPerFile == 0 ? O_TRUNC : O_APPEND);
    const int fd = ::open(b.path.c_str(), flags, 0666);
    const auto bytes = static_cast<ssize_t>(kPortionWords * 2);
    if (fd < 0 || ::write(fd, buf.data(), static_cast<size_t>(bytes)) != bytes || ::close(fd) != 0) {
      state.SkipWithError("the file cannot be written");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kPortionWords} * 2);
}
BENCHMARK(BM_photon_file_plain_write)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
