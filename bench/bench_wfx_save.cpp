// Saving data files: a mode-64 save of 16 histogram descriptions of 256 blocks of 4096 points
// (32 MiB), a mode-32 save of 4096 single memory blocks (32 MiB) and a FIFO save of 4096 decay
// blocks of 1024 points (16 MiB), each beside a plain write of the same number of bytes to a
// temporary file with fsync and rename. The files lie in QD_BENCH_DIR, default /dev/shm, so
// that the disk's write-back does not hide what the writer costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/photon_buffers.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "bench/bench_dir.h"

namespace {

using namespace tpxm;

const std::string& bench_dir() { return qd_bench::bench_dir("wfx"); }

// The same bytes written plainly: a new file, one write, fsync, rename over the name.
void plain_write(const std::vector<uint8_t>& bytes, const std::string& path) {
  const std::string temp = path + ".TMP";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) std::abort();
}

constexpr int kPoints = 4096;
constexpr int kBlocks = 4096;

// Histogram layout of one module: 4096 blocks of 4096 points, read already (state 7), so that
// the save writes the program's copy.
void histogram_state() {
  measure_state_reset();
  system_setter_reset();
  errmsg_to_screen = 0;
  errmsg_to_file = 0;
  hardware = 1;
  module_type = 112;
  mod_active = {1, 0, 0, 0};
  no_of_active_tpx = 1;
  total_block = kBlocks;
  max_bank = 1;
  max_page = kBlocks;
  blocks_per_page = 1;
  max_block_no = kBlocks;
  page_length = kPoints;
  block_length = kPoints;
  can_use_binfo = 0;
  if (tpx_buf[0].size() != size_t{kBlocks} * kPoints && allocate_page_memory(2 * kBlocks * kPoints) != 0)
    std::abort();
  for (size_t i = 0; i < tpx_buf[0].size(); ++i) tpx_buf[0][i] = static_cast<uint16_t>(i * 2654435761u >> 7);
}

size_t file_size(const std::string& path) { return static_cast<size_t>(std::filesystem::file_size(path)); }

void run_save(benchmark::State& state, int16_t mode, const std::string& name) {
  const std::string path = bench_dir() + "/" + name;
  if (save(0, 1, mode, path.c_str(), nullptr, 0) != 0) {
    state.SkipWithError("save failed");
    return;
  }
  const size_t bytes = file_size(path);
  for (auto _ : state) {
    if (save(0, 1, mode, path.c_str(), nullptr, 0) != 0) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void run_plain(benchmark::State& state, const std::string& of) {
  const std::string path = bench_dir() + "/" + of;
  std::vector<uint8_t> bytes(file_size(path), 0x5A);
  const std::string out = bench_dir() + "/plain_" + of;
  for (auto _ : state) plain_write(bytes, out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_wfx_save_histograms(benchmark::State& state) {
  histogram_state();
  constexpr int kDescriptions = 16, kPerDescription = 256;
  no_of_meas_info_blocks = kDescriptions + 1;
  file_info_blocks.clear();
  for (int d = 1; d <= kDescriptions; ++d) {
    if (new_meas_info_block(0, d) == nullptr) std::abort();
    m_minfo[0][static_cast<size_t>(d)] = {1, 7, 0, (d - 1) * kPerDescription, kPerDescription};
    file_info_blocks.push_back(static_cast<uint32_t>(d));
  }
  no_of_file_info_blocks = kDescriptions;
  run_save(state, kSaveDataFile, "histograms.wfx");
}

void BM_wfx_save_memory_blocks(benchmark::State& state) {
  histogram_state();
  hardware = 0;  // the blocks come from the program's copy
  can_use_binfo = 1;
  if (allocate_page_memory(2 * kBlocks * kPoints) != 0) std::abort();
  static std::vector<uint32_t> selected(kBlocks, 7);
  for (int b = 0; b < kBlocks; ++b) {
    m_block_info[0][static_cast<size_t>(b)]->block_type = 5;
    m_block_used[0][static_cast<size_t>(b)] = 7;
  }
  smem_block = selected.data();
  file_info_blocks.clear();
  no_of_file_info_blocks = 0;
  run_save(state, kSaveMemoryBlocks, "blocks.wfx");
}

void BM_wfx_save_fifo(benchmark::State& state) {
  histogram_state();
  constexpr int kChannels = 4096, kFifoPoints = 1024;
  block_length = kFifoPoints;
  fifo_mode = 1;
  static std::vector<uint32_t> decay(size_t{kChannels} * (kFifoPoints + 2));
  for (size_t i = 0; i < decay.size(); ++i) decay[i] = static_cast<uint32_t>(i * 40503u);
  fifo_disp_buffer[0] = decay.data();
  disp_buf_size = static_cast<uint32_t>(decay.size() * 4);
  m_fcs_meas_info[0].clear();
  m_fcs_minfo[0].clear();
  file_info_blocks.clear();
  for (int c = 0; c < kChannels; ++c) {
    auto h = std::make_unique<meas_info_block>();
    put_meas_info_u16(h.get(), mi::kHistChannel, static_cast<uint16_t>(c));
    m_fcs_meas_info[0].push_back(std::move(h));
    m_fcs_minfo[0].push_back({5, 7, 0, c << 8, 1});
    file_info_blocks.push_back(1u << 20 | static_cast<uint32_t>(c + 1));
  }
  no_of_fcs_info_blocks[0] = kChannels;
  no_of_file_info_blocks = kChannels;
  run_save(state, kSaveDataFile, "fifo.wfx");
  fifo_disp_buffer[0] = nullptr;
}

void BM_plain_write_histograms(benchmark::State& state) { run_plain(state, "histograms.wfx"); }
void BM_plain_write_memory_blocks(benchmark::State& state) { run_plain(state, "blocks.wfx"); }
void BM_plain_write_fifo(benchmark::State& state) { run_plain(state, "fifo.wfx"); }

// Each baseline follows its save, which leaves the file whose size it writes.
BENCHMARK(BM_wfx_save_histograms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_write_histograms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wfx_save_memory_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_write_memory_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wfx_save_fifo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_write_fifo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
