// The simulated TAP: a state machine stepped on rising TCK edges, an instruction register and
// the IDCODE register, and a record of every scan.
#include "platform/jtag/jtag.h"

namespace plat::jtag {

SimTap::SimTap(unsigned ir_bits, uint32_t idcode_instruction, uint32_t idcode)
    : ir_bits_(ir_bits), idcode_instruction_(idcode_instruction), idcode_(idcode),
      ir_(idcode_instruction) {}

void SimTap::clear_record() {
  scans_.clear();
  edges_ = 0;
}

bool SimTap::tdo() const {
  if (state_ != kShiftDr && state_ != kShiftIr) return false;
  return shifted_ < capture_.size() && capture_[shifted_] != 0;
}

void SimTap::drive(bool tck, bool tms, bool tdi) {
  const bool rising = tck && !tck_;
  tck_ = tck;
  if (!rising) return;
  ++edges_;
  if (state_ == kShiftDr || state_ == kShiftIr) {
    in_.push_back(tdi ? 1 : 0);
    ++shifted_;
  }
  const TapState next = tap_next(state_, tms ? 1 : 0);
  switch (next) {
    case kTestLogicReset: ir_ = idcode_instruction_; break;
    case kCaptureIr:
      capture_.assign(ir_bits_, 0);
      if (ir_bits_ > 0) capture_[0] = 1;
      shifted_ = 0;
      in_.clear();
      break;
    case kCaptureDr:
      capture_.clear();
      if (ir_ == idcode_instruction_)
        for (int i = 0; i < 32; ++i) capture_.push_back(static_cast<uint8_t>(idcode_ >> i & 1));
      shifted_ = 0;
      in_.clear();
      break;
    case kUpdateIr: {
      ir_ = 0;
      // the last ir_bits_ bits shifted in stay in the register
      const size_t n = in_.size();
      const size_t first = n > ir_bits_ ? n - ir_bits_ : 0;
      for (size_t i = first; i < n; ++i) ir_ |= uint32_t(in_[i]) << (i - first);
      scans_.push_back({true, in_});
      break;
    }
    case kUpdateDr: scans_.push_back({false, in_}); break;
    default: break;
  }
  state_ = next;
}

}  // namespace plat::jtag
