// The ASCII value lines (append_ascii_values) of 10 M 16-bit counts (QD_BENCH_ASCII_VALUES)
// and of as many FIDA doubles, 8 columns with a tab, beside S, a writer that calls snprintf
// for every value into the same kind of string, and the bound: the same bytes appended from a
// buffer formatted before the run. Each run checks that its bytes equal S's. Goal: each at
// least 2 x S; where 2 x S lies above the bound, at least 0.8 x the bound.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/conversion/ascii_values.h"

namespace {

using tpxm::AsciiValues;

constexpr int kColumns = 8;
constexpr const char* kSep = "\t";

size_t value_count() {
  const char* v = std::getenv("QD_BENCH_ASCII_VALUES");
  return v != nullptr && std::atoll(v) > 0 ? size_t(std::atoll(v)) : 10'000'000;
}

struct Input {
  std::vector<uint8_t> bytes;
  size_t count = 0;
  std::string expected;   // S's bytes
};

// The straightforward writer: one snprintf per value, then the separator and line ends.
std::string snprintf_lines(AsciiValues kind, const std::vector<uint8_t>& bytes, size_t count) {
  std::string out;
  out.reserve(count * 12);
  char buf[64];
  for (size_t i = 0; i < count; ++i) {
    int n = 0;
    if (kind == AsciiValues::kU16) {
      uint16_t v;
      std::memcpy(&v, bytes.data() + 2 * i, 2);
      n = std::snprintf(buf, sizeof buf, "%5u%s", unsigned(v), kSep);
    } else {
      double v;
      std::memcpy(&v, bytes.data() + 8 * i, 8);
      n = std::snprintf(buf, sizeof buf, "%.8f%s", v, kSep);
    }
    out.append(buf, size_t(n));
    if ((i + 1) % kColumns == 0 || i + 1 == count) out.append("\r\n");
  }
  return out;
}

const Input& input(AsciiValues kind) {
  static Input inputs[2];
  Input& in = inputs[kind == AsciiValues::kU16 ? 0 : 1];
  if (in.count != 0) return in;
  in.count = value_count();
  std::mt19937 rng(7);
  if (kind == AsciiValues::kU16) {
    in.bytes.resize(in.count * 2);
    for (size_t i = 0; i < in.count; ++i) {
      const auto v = uint16_t(rng() % 5000);
      std::memcpy(in.bytes.data() + 2 * i, &v, 2);
    }
  } else {
    in.bytes.resize(in.count * 8);
    std::uniform_real_distribution<double> d(0.0, 1000.0);
    for (size_t i = 0; i < in.count; ++i) {
      const double v = d(rng);
      std::memcpy(in.bytes.data() + 8 * i, &v, 8);
    }
  }
  in.expected = snprintf_lines(kind, in.bytes, in.count);
  return in;
}

void finish(benchmark::State& state, const Input& in, const std::string& out) {
  if (out != in.expected) state.SkipWithError("bytes differ from the snprintf writer's");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.expected.size()));
  state.counters["values/s"] =
      benchmark::Counter(double(in.count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Lines(benchmark::State& state, AsciiValues kind) {
  const Input& in = input(kind);
  std::string out;
  for (auto _ : state) {
    out.clear();
    tpxm::append_ascii_values(&out, kind, in.bytes, in.count, kColumns, kSep);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in, out);
}

void BM_Snprintf(benchmark::State& state, AsciiValues kind) {
  const Input& in = input(kind);
  std::string out;
  for (auto _ : state) {
    out = snprintf_lines(kind, in.bytes, in.count);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in, out);
}

void BM_Bound(benchmark::State& state, AsciiValues kind) {
  const Input& in = input(kind);
  std::string out;
  out.reserve(in.expected.size());
  for (auto _ : state) {
    out.clear();
    out.append(in.expected);
    benchmark::DoNotOptimize(out.data());
  }
  finish(state, in, out);
}

BENCHMARK_CAPTURE(BM_Lines, u16, AsciiValues::kU16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Snprintf, u16, AsciiValues::kU16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bound, u16, AsciiValues::kU16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lines, fida, AsciiValues::kDouble)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Snprintf, fida, AsciiValues::kDouble)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bound, fida, AsciiValues::kDouble)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
