// A two-wire (I2C-type) bus with its target devices, for the virtual modules: a serial EEPROM
// with a device byte of 0xA0 (bit 1 the ninth address bit), 16-byte pages and a busy time after
// each write, and optionally a one-byte control device at 0xA0's neighbour 0x40. The master
// drives clock and data; the line reads low when any side pulls it low, and low throughout
// when the bus has no pull-up (no board on it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tpx_sim {

class TwoWireBus {
 public:
  explicit TwoWireBus(size_t eeprom_bytes = 512, bool with_ctrl_byte = false);

  // The master's levels of clock and data (true = released / high).
  void drive(bool scl, bool sda);
  // The level of the data line as the master reads it.
  bool sda() const;

  std::vector<uint8_t>& eeprom() { return mem_; }
  std::vector<uint8_t>& bytes() { return mem_; }
  // What the targets put on the data line (true when none pulls it low).
  bool data_out() const { return !slave_low_; }
  uint8_t ctrl_byte() const { return ctrl_; }
  void set_ctrl_byte(uint8_t v) { ctrl_ = v; }

  // Seconds of the platform clock for which the EEPROM ignores its device byte after a write.
  void set_write_time(double seconds) { write_time_ = seconds; }
  // Faults: never acknowledge (as if busy for ever); acknowledge writes but keep the old bytes;
  // no pull-up on the data line (the line reads low).
  void set_stuck(bool on) { stuck_ = on; }
  void set_write_protect(bool on) { protect_ = on; }
  void set_pulled_up(bool on) { pulled_up_ = on; }
  // Fault: the control-byte device acknowledges nothing (its byte stays as it is).
  void set_ctrl_deaf(bool on) { ctrl_deaf_ = on; }

  // A register device beside the EEPROM: `count` byte registers behind device byte `select`,
  // addressed by one word-address byte that advances with every byte moved; writes take
  // effect at once.
  void add_registers(uint8_t select, size_t count);
  std::vector<uint8_t>& registers() { return regs_; }
  // Fault: the register device acknowledges nothing.
  void set_registers_deaf(bool on) { regs_deaf_ = on; }

  int write_cycles() const { return write_cycles_; }   // committed write transactions
  int starts() const { return starts_; }               // start conditions seen
  int reads_started() const { return reads_; }         // EEPROM reads the device byte began
  // Data bytes and first address of each committed write transaction, in order.
  const std::vector<size_t>& write_sizes() const { return write_sizes_; }
  const std::vector<size_t>& write_addrs() const { return write_addrs_; }
  // The EEPROM address at which each read began, in order.
  const std::vector<size_t>& read_addrs() const { return read_addrs_; }
  void clear_counts();

 private:
  enum class State { kIdle, kDevice, kWordAddr, kWriteData, kReadData, kIgnore };
  enum class Target { kNone, kEeprom, kCtrl, kRegs };
  void on_rise();
  void on_fall();
  void byte_received();
  uint8_t next_read_byte();
  void start();
  void stop();
  bool busy() const;

  std::vector<uint8_t> mem_;
  bool has_ctrl_;
  uint8_t ctrl_ = 0xFF;
  bool scl_ = true, sda_m_ = true;
  bool slave_low_ = false;
  State state_ = State::kIdle;
  Target target_ = Target::kNone;
  int count_ = 0;            // rising clock edges in the current byte (9 with the acknowledge)
  uint8_t shift_ = 0;
  bool ack_ = false;         // this target acknowledges the byte just received
  bool master_ack_ = false;
  uint8_t out_ = 0;
  size_t addr_ = 0;
  std::vector<uint8_t> pending_;   // bytes of a write transaction, committed at the stop
  size_t pending_addr_ = 0;
  double busy_until_ = -1e300;
  double write_time_ = 0.005;
  bool stuck_ = false, protect_ = false, pulled_up_ = true, ctrl_deaf_ = false;
  int write_cycles_ = 0, starts_ = 0, reads_ = 0;
  std::vector<size_t> write_sizes_, write_addrs_, read_addrs_;
  std::vector<uint8_t> regs_;
  uint8_t regs_select_ = 0;
  size_t reg_addr_ = 0;
  bool regs_deaf_ = false;
};

}  // namespace tpx_sim
