// Loading a data file of 4096 blocks of 4096 points (32 MiB of data) into a memory of the same
// layout: all blocks (the whole data area read at once), and 49 % and 25 % of them (each block
// read on its own), beside a plain read of the same file into memory. The counters give the
// container's block reads of each load, which grow with the blocks loaded. The file lies in
// QD_BENCH_DIR, default /dev/shm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/load_selection.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "common/qd_file.h"

namespace {

using namespace tpxm;

constexpr int kBlocks = 4096;
constexpr int kPoints = 4096;
constexpr uint32_t kBlockBytes = 2 * kPoints;

// Without modules the system ids only store their values.
void store_case(SetterCall& c) { sp_store(c, static_cast<int16_t>(c.id), c.value); }

const std::string& bench_file() {
  static std::string path;
  if (!path.empty()) return path;
  const char* base = std::getenv("QD_BENCH_DIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") +
                     "/qd_bench_load_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  static const std::string dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  path = dir + "/blocks.wfx";
  meas_info_block d{};
  put_meas_info_text(&d, mi::kModelName, mi::kModelNameLength, "TPX-112");
  put_meas_info_u16(&d, mi::kModuleType, 112);
  put_meas_info_i16(&d, mi::kAdcResolution, static_cast<int16_t>(kPoints));
  std::vector<uint16_t> data(static_cast<size_t>(kBlocks) * kPoints);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>(i * 7);
  std::vector<qd::qd_long_block> blocks(kBlocks);
  for (int i = 0; i < kBlocks; ++i)
    blocks[static_cast<size_t>(i)] = {i + 1, 1, kBlockBytes, 0, data.data() + static_cast<size_t>(i) * kPoints};
  const std::string items = std::string("TITLE : bench") + '\0' + "VERSION : 1  921 M" + '\0' +
                            "REVISION : 12 bits ADC" + '\0' + '\0';
  qd::file_class f{};
  const bool ok = qd::create_qdfile(&f, path.c_str(), nullptr) == 1 &&
                  qd::put_info(&f, data_identifier, 0, items.c_str()) == 0 &&
                  qd::put_body(&f, std::string("SP_MODE,I,0\0\0", 13).c_str()) == 0 &&
                  qd::put_measure_info(&f, d.bytes, 1, kMeasInfoLength, kBlockBytes) > 0 &&
                  qd::put_long_data_blocks(&f, blocks.data(), blocks.size()) > 0;
  if (qd::unlink_qdfile(&f) != 0 || !ok) std::abort();
  return path;
}

// The program state once: parameter sets, one module with a memory of the file's layout.
void prepare() {
  static const bool done = [] {
    errmsg_to_screen = 0;
    errmsg_to_file = 0;
    syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                       syst_par_strings.data(), syst_discrete_table.data(),
                                       no_of_syst_parameters);
    for (int id = 0; id < kNoOfSystParameters; ++id) set_setter_case(id, &store_case);
    module_type = 112;
    mod_active.fill(0);
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    total_block = kBlocks;
    max_bank = 1;
    max_page = kBlocks;
    blocks_per_page = 1;
    blocks_per_bank = kBlocks;
    max_block_no = kBlocks;
    page_length = kPoints;
    bank_length = kBlocks * kPoints;
    block_length = kPoints;
    can_use_binfo = 1;
    fileview_in_progress = 1;  // the block list is read without a panel
    return allocate_page_memory(2 * kBlocks * kPoints) == 0;
  }();
  if (!done) std::abort();
  int status = 0;
  (void)get_file_info(0, 0, bench_file().c_str(), 0, 0, &status);
  if (status != 1 || file_total != kBlocks || long_bl_in_file != 0) std::abort();
}

// Every k-th block of the file, `count` of them, is selected.
void select(int count) {
  mem_block.assign(file_block.size(), 0);
  const int step = kBlocks / count;
  int n = 0;
  for (int i = 0; i < kBlocks && n < count; i += step, ++n)
    mem_block[static_cast<size_t>(i)] = file_block[static_cast<size_t>(i)];
  load_total = n;
}

void BM_load(benchmark::State& state) {
  prepare();
  const int count = static_cast<int>(state.range(0));
  select(count);
  for (auto _ : state) {
    if (load(32, bench_file().c_str(), 4, 0) != 0) std::abort();
    benchmark::DoNotOptimize(tpx_buf[0].data());
  }
  state.counters["blocks"] = static_cast<double>(load_total);
  state.counters["area_reads"] = static_cast<double>(load_counters.area_reads);
  state.counters["container_block_reads"] =
      static_cast<double>(load_counters.buffer_blocks + load_counters.file_blocks);
  state.SetBytesProcessed(state.iterations() * int64_t{load_total} * kBlockBytes);
}
// all blocks (whole-area read), 49 % and 25 % (block by block)
BENCHMARK(BM_load)->Arg(kBlocks)->Arg(kBlocks * 49 / 100)->Arg(kBlocks / 4)->Unit(benchmark::kMillisecond);

// The baseline: the whole file read into memory with plain reads, into a buffer taken for the
// read (as the load takes its own) or into one kept from before.
void BM_plain_read(benchmark::State& state) {
  const std::string& path = bench_file();
  const size_t size = static_cast<size_t>(std::filesystem::file_size(path));
  const bool fresh = state.range(0) != 0;
  std::unique_ptr<uint8_t[]> kept(new uint8_t[size]);
  std::memset(kept.get(), 0, size);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> taken(fresh ? new uint8_t[size] : nullptr);
    uint8_t* buf = fresh ? taken.get() : kept.get();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    size_t at = 0;
    while (at < size) {
      const ssize_t n = ::read(fd, buf + at, size - at);
      if (n <= 0) std::abort();
      at += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buf);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_plain_read)->ArgName("fresh_buffer")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
