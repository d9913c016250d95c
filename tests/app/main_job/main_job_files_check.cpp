// Checks the files of a main-job run with tools independent of the program:
//   main_job_files_check <data file> <photon file> <photons> <library parameter file>
//   main_job_files_check --same-descriptions <data file> <other data file>
// The data file must pass the container checker and hold data blocks; the photon file must read
// back through the module library's photon-stream functions with exactly <photons> photons.
// Exit code 0 when both hold, 1 otherwise (the message says what differs), 2 usage.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/wfx_checker.h"
#include "tpxlib/tpx_capi.h"

namespace {

constexpr int16_t kFifoType184 = 5;   // the photon records of the TPX-184's FIFO mode
constexpr int16_t kStreamHeader = 1;  // the file begins with a header record
constexpr int16_t kReadPhotons = 1;

}  // namespace

std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both data files sound, with the same description blocks byte for byte.
int same_descriptions(const char* a, const char* b) {
  const wfx_check::Report ra = wfx_check::check(file_bytes(a)), rb = wfx_check::check(file_bytes(b));
  for (const std::string& f : ra.faults) std::fprintf(stderr, "%s: %s\n", a, f.c_str());
  for (const std::string& f : rb.faults) std::fprintf(stderr, "%s: %s\n", b, f.c_str());
  if (!ra.faults.empty() || !rb.faults.empty()) return 1;
  if (ra.descriptions.empty() || ra.descriptions != rb.descriptions) {
    size_t at = 0;
    while (at < ra.descriptions.size() && at < rb.descriptions.size() && ra.descriptions[at] == rb.descriptions[at]) ++at;
    std::fprintf(stderr, "%s and %s: the descriptions differ (%zu and %zu bytes, first at byte %zu)\n", a, b,
                 ra.descriptions.size(), rb.descriptions.size(), at);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--same-descriptions") return same_descriptions(argv[2], argv[3]);
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: main_job_files_check <data file> <photon file> <photons> <library parameter file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const wfx_check::Report r = wfx_check::check(bytes);
  for (const std::string& f : r.faults) std::fprintf(stderr, "%s: %s\n", argv[1], f.c_str());
  if (bytes.empty() || !r.faults.empty() || r.block_count == 0) {
    std::fprintf(stderr, "%s: not a sound data file with data blocks (%u blocks)\n", argv[1], r.block_count);
    return 1;
  }

  // The stream functions work inside a started library (simulated modules).
  if (const int16_t rc = TPX_init(argv[4]); rc < 0) {
    std::fprintf(stderr, "%s: the module library does not start (%d)\n", argv[4], rc);
    return 1;
  }
  const int16_t h = TPX_init_phot_stream(kFifoType184, argv[2], 1, kStreamHeader, kReadPhotons);
  if (h < 0) {
    std::fprintf(stderr, "%s: the photon stream cannot be opened (%d)\n", argv[2], h);
    (void)TPX_close();
    return 1;
  }
  unsigned long long photons = 0;
  TPXPhotInfo info{};
  while (TPX_get_photon(h, &info) == 0)
    if ((info.flags & 1) == 0) ++photons;
  (void)TPX_close_phot_stream(h);
  (void)TPX_close();
  const unsigned long long want = std::strtoull(argv[3], nullptr, 10);
  if (photons != want) {
    std::fprintf(stderr, "%s: %llu photons read back, the summary says %llu\n", argv[2], photons, want);
    return 1;
  }
  std::printf("%s: %u blocks, sound; %s: %llu photons\n", argv[1], r.block_count, argv[2], photons);
  return 0;
}
