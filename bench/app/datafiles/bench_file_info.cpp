// File information of a data file of 1,048,576 small blocks (8 points each) sharing 16
// descriptions: get_file_info reads the block list and checks every block against its
// description, beside a plain walk over the same file's 22-byte block headers. The file lies
// in QD_BENCH_DIR, default /dev/shm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "app/measure/memory_config.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "common/qd_file.h"

namespace {

using namespace tpxm;

constexpr int kBlocks = 1048576;
constexpr int kDescriptions = 16;
constexpr uint32_t kBlockBytes = 16;
// The creating-software identifier the program writes for TPX-112 modules (header bits 4-11).
constexpr uint16_t kWriterIdent = 32 << 4;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const std::string& bench_file() {
  static std::string path;
  if (!path.empty()) return path;
  const char* base = std::getenv("QD_BENCH_DIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") +
                     "/qd_bench_info_XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  static const std::string dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  path = dir + "/blocks.wfx";
  // Descriptions of mode 1 (one curve per block) made on 16 days, the blocks dealt round-robin.
  std::vector<uint8_t> descs(static_cast<size_t>(kDescriptions) * kMeasInfoLength, 0);
  for (int d = 0; d < kDescriptions; ++d) {
    auto* m = reinterpret_cast<meas_info_block*>(descs.data() + static_cast<size_t>(d) * kMeasInfoLength);
    char date[16];
    std::snprintf(date, sizeof date, "2026-03-%02d", d + 1);
    put_meas_info_text(m, mi::kModelName, mi::kModelNameLength, "TPX-112");
    put_meas_info_u16(m, mi::kModuleType, 112);
    put_meas_info_u16(m, mi::kMode, 1);
    put_meas_info_i16(m, mi::kAdcResolution, 8);
    put_meas_info_i16(m, mi::kRoutingX, 1);
    put_meas_info_i16(m, mi::kRoutingY, 1);
    put_meas_info_text(m, mi::kDate, mi::kDateLength, date);
    put_meas_info_text(m, mi::kTime, mi::kTimeLength, "12:00:00");
  }
  const std::vector<uint8_t> data(kBlockBytes, 0x22);
  std::vector<qd::qd_long_block> blocks(kBlocks);
  for (int i = 0; i < kBlocks; ++i)
    blocks[static_cast<size_t>(i)] = {i + 1, 1, kBlockBytes, static_cast<int16_t>(i % kDescriptions),
                                      data.data()};
  const std::string items = std::string("TITLE : bench") + '\0' + "VERSION : 1  921 M" + '\0' +
                            "REVISION : 12 bits ADC" + '\0' + '\0';
  qd::file_class f{};
  const bool ok = qd::create_qdfile(&f, path.c_str(), nullptr) == 1 &&
                  qd::put_info(&f, data_identifier, kWriterIdent, items.c_str()) == 0 &&
                  qd::put_body(&f, std::string("SP_MODE,I,1\0\0", 13).c_str()) == 0 &&
                  qd::put_measure_info(&f, descs.data(), kDescriptions, kMeasInfoLength, kBlockBytes) > 0 &&
                  qd::put_long_data_blocks(&f, blocks.data(), blocks.size()) > 0;
  if (qd::unlink_qdfile(&f) != 0 || !ok) std::abort();
  return path;
}

void inspect() {
  int status = 0;
  (void)get_file_info(0, 0, bench_file().c_str(), 0, 0, &status);
  if (status != 1) std::abort();
}

void BM_get_file_info(benchmark::State& state) {
  errmsg_to_screen = 0;
  errmsg_to_file = 0;
  block_length = 8;
  fileview_in_progress = 1;  // the block list is read without a panel
  inspect();
  // the inspection found every block usable and the newest one on the last day
  if (i_file_total != kBlocks || long_bl_in_file != 1 || newest_idx != kDescriptions - 1)
    std::abort();
  for (auto _ : state) {
    inspect();
    benchmark::DoNotOptimize(newest_idx);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_get_file_info)->Unit(benchmark::kMillisecond);

// The baseline: the same walk over the chained block headers with one read per header.
uint64_t read_block_headers() {
  const int fd = ::open(bench_file().c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  uint8_t raw[qd::kQdHeaderSize];
  if (::pread(fd, raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) std::abort();
  uint32_t count = le32(raw + 34);
  if (count == 0) count = le16(raw + 18);
  int64_t pos = le32(raw + 14);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b[qd::kQdBlockHeaderSize];
    if (::pread(fd, b, sizeof b, pos) != static_cast<ssize_t>(sizeof b)) std::abort();
    sum += le32(b + 14) + le32(b + 18) + le16(b + 12);
    pos = le32(b + 6);
  }
  ::close(fd);
  return sum;
}

void BM_read_block_headers(benchmark::State& state) {
  if (read_block_headers() == 0) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(read_block_headers());
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_read_block_headers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
