// The link layer: a measurement of 64 MiB poked as 65,536-byte parts from a client to a server
// in the same program, beside the same bytes written and read over a plain socket pair.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/ui/ui.h"

namespace {

// Times two ways of moving the same random bytes and checks each for a whole copy before its timed
// loop. On the link side, send_parts names the parts by number and store_part uses that number to
// place each one in a Sink; on the socket side, one thread plays both ends. Both report bytes per
// second over kTotal, so their rates compare directly.
constexpr size_t kTotal = size_t{64} << 20;
constexpr uint32_t kPart = 65536;
// 67,108,864 / 65,536 = 1024 parts, numbered 0 to 1023, with no remainder.
constexpr size_t kParts = kTotal / kPart;

// Built on the first call from a fixed seed, so both benchmarks move identical bytes.
const std::vector<uint8_t>& source() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kTotal);
    std::mt19937 rng(11);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
  }();
  return data;
}

// The server's copy of what arrives, by part number, as the program stores received parts.
struct Sink {
  std::vector<uint8_t> data = std::vector<uint8_t>(kTotal);
};

// Takes the part number from the text after the nine characters of "Data_Part": "Data_Part12"
// lands at byte 12 * 65,536 = 786,432. The range and size test must precede the copy, as it keeps
// the write inside the buffer.
int store_part(plat::dde::Conv, std::string_view, std::string_view item, int type, int,
               uint32_t size, const uint8_t* data, void* user) {
  if (type != plat::dde::kDataReady) return 1;
  const size_t part = std::strtoul(std::string(item.substr(9)).c_str(), nullptr, 10);
  auto* sink = static_cast<Sink*>(user);
  if (part >= kParts || size != kPart) return 0;
  std::memcpy(sink->data.data() + part * kPart, data, size);
  return 1;
}

// A private runtime folder for the sockets, removed at exit.
class RuntimeDir {
 public:
  RuntimeDir() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qd_bench_XXXXXX";
    // mkdtemp writes the final name over the X's in path_, so the variable set next holds the real
    // folder.
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
};

// Stops at the first poke that does not return kOk; the item prefix must stay nine characters long
// to match store_part.
bool send_parts(plat::dde::Conv conv, const std::vector<uint8_t>& src) {
  for (size_t p = 0; p < kParts; ++p) {
    const std::string item = "Data_Part" + std::to_string(p);
    if (plat::dde::poke(conv, item, plat::dde::kFormatText, src.data() + p * kPart, kPart, 10000) !=
        plat::dde::kOk)
      return false;
  }
  return true;
}

void BM_dde_poke_parts(benchmark::State& state) {
  // Static, so repeated runs of the benchmark share one folder; it must exist before the server is
  // registered.
  static const RuntimeDir dir;
  const std::vector<uint8_t>& src = source();
  Sink sink;
  plat::dde::reset();
  plat::dde::Conv conv = plat::dde::kNoConversation;
  if (plat::dde::register_server("TPX_Bench", store_part, &sink) != plat::dde::kOk ||
      plat::dde::connect("TPX_Bench", "DDE Data Exchange", nullptr, nullptr, 10000, &conv) !=
          plat::dde::kOk) {
    state.SkipWithError("no link");
    return;
  }
  // The sink starts zeroed, so equality with the source shows that this untimed pass delivered the
  // parts to their places.
  if (!send_parts(conv, src) || sink.data != src) {
    state.SkipWithError("the parts did not arrive whole");
    return;
  }
  for (auto _ : state) {
    if (!send_parts(conv, src)) state.SkipWithError("a poke failed");
    benchmark::DoNotOptimize(sink.data.data());
  }
  plat::dde::reset();
  plat::ui::reset();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_dde_poke_parts)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads back all that one send took before sending more, so at most one part is ever queued and
// the single thread cannot fill the socket against itself.
bool copy_over_pair(int a, int b, const std::vector<uint8_t>& src, std::vector<uint8_t>* dst) {
  for (size_t p = 0; p < kParts; ++p) {
    for (size_t done = 0; done < kPart;) {
      const ssize_t n = ::send(a, src.data() + p * kPart + done, kPart - done, 0);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
      for (size_t got = 0; got < static_cast<size_t>(n);) {
        // done already includes n, so done - n is where this chunk starts: after sends of 40,000
        // and 25,536 bytes, the second is read to offset 40,000 of the part.
        const ssize_t r = ::recv(b, dst->data() + p * kPart + done - n + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
      }
    }
  }
  return true;
}

void BM_plain_socket_pair(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  std::vector<uint8_t> dst(kTotal);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  // No return here: an error set before the loop makes it run zero times, and both descriptors
  // still get closed.
  if (!copy_over_pair(fds[0], fds[1], src, &dst) || dst != src) state.SkipWithError("copy failed");
  for (auto _ : state) {
    if (!copy_over_pair(fds[0], fds[1], src, &dst)) state.SkipWithError("copy failed");
    benchmark::DoNotOptimize(dst.data());
  }
  ::close(fds[0]);
  ::close(fds[1]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_plain_socket_pair)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
