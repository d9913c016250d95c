// XSVF streams: bytes into the parse-only pass of the player. A stream the pass accepts must
// also play over the simulated TAP without a parse error, since the pass guards the real play;
// the identity check that the firmware update plays before programming must stop at its first
// compared shift, and never with a parse error.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/jtag/jtag.h"
#include "tpxlib/evt_jtag.h"

namespace {

struct Lines {
  plat::jtag::SimTap tap{tpx::kEvtTapIrBits, tpx::kEvtTapIdcodeInstruction, tpx::kEvtTapIdcode};
  bool tck = false, tms = false, tdi = false;
};

bool parse_error(int r) {
  using namespace plat::jtag;
  return r == kXsvfIllegalCommand || r == kXsvfIllegalState || r == kXsvfDataOverflow ||
         r == kXsvfTruncated || r == kXsvfNoData || r == kXsvfTrailingData;
}

int play(std::span<const uint8_t> bytes, const plat::jtag::XsvfOptions& opt) {
  using namespace plat::jtag;
  Lines lines;
  const Port port{&lines,
                  [](void* c, int line, int v) {
                    auto* l = static_cast<Lines*>(c);
                    (line == kTck ? l->tck : line == kTms ? l->tms : l->tdi) = (v & 1) != 0;
                    l->tap.drive(l->tck, l->tms, l->tdi);
                  },
                  [](void* c) { return static_cast<Lines*>(c)->tap.tdo() ? 1 : 0; },
                  [](void*, uint32_t) {}, [](void*) { return false; }};
  XsvfCounters counters;
  const int r = xsvf_execute(bytes, &port, &opt, &counters);
  if (opt.first_compare_only && counters.mismatch_error_no != 0) std::abort();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::jtag;
  const std::span<const uint8_t> bytes(data, size);
  if (xsvf_check(bytes, nullptr) != kXsvfOk || size > 2048) return 0;
  XsvfOptions opt;
  if (parse_error(play(bytes, opt))) std::abort();
  opt.first_compare_only = true;
  opt.repeat_always_ignores = true;   // the check ignores no mismatch even so
  if (xsvf_check(bytes, &opt) != kXsvfOk) return 0;
  const int r = play(bytes, opt);
  if (parse_error(r) || r == kXsvfNoCompare) std::abort();
  return 0;
}
