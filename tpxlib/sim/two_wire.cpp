// The two-wire bus model: start and stop conditions, bytes clocked on rising edges, the
// target's outputs changed while the clock is low.
#include "tpxlib/sim/two_wire.h"

#include "platform/clock/clock.h"

namespace tpx_sim {
namespace {
// Plays the target side of the bus: drive() compares the master's new levels with the last ones
// and calls the handler for a start, a stop or a clock edge. Rising edges count and sample bits;
// falling edges set slave_low_, decide the acknowledge after bit 8 and pass an acknowledged byte
// to byte_received() after bit 9. state_ tells what the next byte means, target_ who takes it.
// EEPROM data waits in pending_ until the stop, while control and register writes act at once.
constexpr size_t kPage = 16;
}  // namespace

// The memory begins as all 0xFF. eeprom_bytes must not be 0, since addresses are reduced modulo
// the size.
TwoWireBus::TwoWireBus(size_t eeprom_bytes, bool with_ctrl_byte)
    : mem_(eeprom_bytes, 0xFF), has_ctrl_(with_ctrl_byte) {}

void TwoWireBus::clear_counts() {
  write_cycles_ = starts_ = reads_ = 0;
  write_sizes_.clear();
  write_addrs_.clear();
  read_addrs_.clear();
}

// Bit 0 of select must be 0, because on_fall() masks the read flag out of the device byte before
// comparing. A count of 0 leaves the device absent.
void TwoWireBus::add_registers(uint8_t select, size_t count) {
  regs_select_ = select;
  regs_.assign(count, 0);
}

bool TwoWireBus::sda() const { return pulled_up_ && sda_m_ && !slave_low_; }

bool TwoWireBus::busy() const { return stuck_ || plat::clock::now() < busy_until_; }

void TwoWireBus::drive(bool scl, bool sda) {
  const bool was_scl = scl_, was_sda = sda_m_;
  scl_ = scl;
  sda_m_ = sda;
  if (was_scl && scl && was_sda != sda) {
    // the data line moves while the clock is high: a start or a stop condition
    if (!sda) start();
    else stop();
    return;
  }
  if (!was_scl && scl) on_rise();
  if (was_scl && !scl) on_fall();
}

// A repeated start keeps addr_ and reg_addr_, so a master can send a word address and then read
// from there without a stop.
void TwoWireBus::start() {
  ++starts_;
  if (state_ == State::kWriteData && !pending_.empty()) pending_.clear();  // no stop: no write
  state_ = State::kDevice;
  target_ = Target::kNone;
  count_ = 0;
  shift_ = 0;
  slave_low_ = false;
}

void TwoWireBus::stop() {
  if (state_ == State::kWriteData && !pending_.empty() && target_ == Target::kEeprom) {
    // Under write protection the bytes are dropped, but the cycle is still counted and the busy
    // time still runs.
    if (!protect_) {
      // a page write wraps inside its 16-byte page
      const size_t page = pending_addr_ & ~(kPage - 1);
      // Four bytes from 0x1E land at 0x1E, 0x1F, 0x10 and 0x11; beyond 16 bytes the earliest ones
      // are overwritten.
      size_t a = pending_addr_;
      for (uint8_t b : pending_) {
        mem_[a % mem_.size()] = b;
        a = page + (a + 1 - page) % kPage;
      }
    }
    ++write_cycles_;
    write_sizes_.push_back(pending_.size());
    write_addrs_.push_back(pending_addr_);
    busy_until_ = plat::clock::now() + write_time_;
  }
  pending_.clear();
  state_ = State::kIdle;
  target_ = Target::kNone;
  slave_low_ = false;
  count_ = 0;
}

void TwoWireBus::on_rise() {
  if (state_ == State::kIdle || state_ == State::kIgnore) return;
  ++count_;
  const bool line = sda();
  if (state_ == State::kReadData) {
    if (count_ == 9) master_ack_ = !line;
    return;
  }
  // The ninth bit is the acknowledge and stays out of shift_, which byte_received() still needs.
  if (count_ <= 8) shift_ = static_cast<uint8_t>(shift_ << 1 | (line ? 1 : 0));
}

void TwoWireBus::on_fall() {
  if (state_ == State::kIdle || state_ == State::kIgnore) return;
  if (state_ == State::kReadData) {
    if (count_ >= 1 && count_ <= 7) {
      // Bit 7 went out when the byte was loaded, so the fall after edge 1 puts out bit 6 and that
      // after edge 7 bit 0.
      slave_low_ = ((out_ >> (7 - count_)) & 1) == 0;
    } else if (count_ == 8) {
      slave_low_ = false;
    } else if (count_ == 9) {
      count_ = 0;
      if (master_ack_) {
        out_ = next_read_byte();
        slave_low_ = (out_ & 0x80) == 0;
      } else {
        slave_low_ = false;
        state_ = State::kIgnore;
      }
    }
    return;
  }
  if (count_ == 8) {
    ack_ = false;
    if (state_ == State::kDevice) {
      const bool read = (shift_ & 1) != 0;
      if ((shift_ & 0xFC) == 0xA0 && !busy()) {
        target_ = Target::kEeprom;
        ack_ = true;
        // A read keeps the low eight address bits and replaces the ninth: 0xA3 with addr_ at 0x034
        // gives 0x134.
        if (read) addr_ = (addr_ & 0xFF) | ((shift_ & 2) != 0 ? 0x100u : 0u);
        else addr_ = (shift_ & 2) != 0 ? 0x100u : 0u;
      } else if (has_ctrl_ && !ctrl_deaf_ && (shift_ & 0xFE) == 0x40) {
        target_ = Target::kCtrl;
        ack_ = true;
      } else if (!regs_.empty() && !regs_deaf_ && (shift_ & 0xFE) == regs_select_) {
        target_ = Target::kRegs;
        ack_ = true;
      }
    } else {
      ack_ = target_ != Target::kNone;
    }
    slave_low_ = ack_;
  } else if (count_ == 9) {
    slave_low_ = false;
    count_ = 0;
    if (!ack_) {
      state_ = State::kIgnore;
      return;
    }
    byte_received();
  }
}

void TwoWireBus::byte_received() {
  const uint8_t b = shift_;
  shift_ = 0;
  switch (state_) {
    case State::kDevice:
      if ((b & 1) != 0) {
        if (target_ == Target::kEeprom) {
          ++reads_;
          read_addrs_.push_back(addr_);
        }
        state_ = State::kReadData;
        out_ = next_read_byte();
        slave_low_ = (out_ & 0x80) == 0;
      } else {
        // The control device has no word address, so the byte after its device byte is already
        // data.
        state_ = target_ == Target::kEeprom || target_ == Target::kRegs ? State::kWordAddr
                                                                        : State::kWriteData;
      }
      break;
    case State::kWordAddr:
      if (target_ == Target::kRegs) {
        reg_addr_ = b;
        state_ = State::kWriteData;
        break;
      }
      addr_ = (addr_ & 0x100) | b;
      pending_addr_ = addr_;
      state_ = State::kWriteData;
      break;
    case State::kWriteData:
      if (target_ == Target::kCtrl) {
        if (!protect_) ctrl_ = b;
      } else if (target_ == Target::kRegs) {
        regs_[reg_addr_ % regs_.size()] = b;
        ++reg_addr_;
      } else {
        pending_.push_back(b);
      }
      break;
    default: break;
  }
}

// Further reads repeat the control byte, while EEPROM and register reads advance and wrap at the
// end of their storage.
uint8_t TwoWireBus::next_read_byte() {
  if (target_ == Target::kCtrl) return ctrl_;
  if (target_ == Target::kRegs) return regs_[reg_addr_++ % regs_.size()];
  const uint8_t b = mem_[addr_ % mem_.size()];
  addr_ = (addr_ + 1) % mem_.size();
  return b;
}

}  // namespace tpx_sim
