// XSVF streams: bytes into the parse-only pass of the player. A stream the pass accepts must
// also play over the simulated TAP without a parse error, since the pass guards the real play.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/jtag/jtag.h"

namespace {

struct Lines {
  plat::jtag::SimTap tap{8, 1, 0x0A1B2C3D};
  bool tck = false, tms = false, tdi = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::jtag;
  const std::span<const uint8_t> bytes(data, size);
  if (xsvf_check(bytes, nullptr) != kXsvfOk || size > 2048) return 0;
  Lines lines;
  const Port port{&lines,
                  [](void* c, int line, int v) {
                    auto* l = static_cast<Lines*>(c);
                    (line == kTck ? l->tck : line == kTms ? l->tms : l->tdi) = (v & 1) != 0;
                    l->tap.drive(l->tck, l->tms, l->tdi);
                  },
                  [](void* c) { return static_cast<Lines*>(c)->tap.tdo() ? 1 : 0; },
                  [](void*, uint32_t) {}, [](void*) { return false; }};
  XsvfOptions opt;
  opt.repeat_always_ignores = false;
  XsvfCounters counters;
  const int r = xsvf_execute(bytes, &port, &opt, &counters);
  if (r == kXsvfIllegalCommand || r == kXsvfIllegalState || r == kXsvfDataOverflow ||
      r == kXsvfTruncated || r == kXsvfNoData)
    std::abort();
  return 0;
}
