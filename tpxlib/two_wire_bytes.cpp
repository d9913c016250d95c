// The two-wire byte layer over a binding's line operations.
#include "tpxlib/two_wire_bytes.h"

#include "common/utilities.h"

namespace tpx {
namespace {

// Turns byte-range transfers into start, address, data, acknowledge and stop sequences on the
// lines a binding supplies. The transfer functions check the range first, then cut it: reads at
// byte 256, writes at 16-byte boundaries, with each piece addressed on its own. Start, send-byte
// and acknowledge steps leave the clock low, which the next step relies on to change the data line
// without signalling a start or stop. After a missing acknowledge the EEPROM functions send the
// stop themselves, while the device functions rely on the binding's get_ack for it.
constexpr int kStartRetries = 200;
constexpr int kAckPolls = 20;
constexpr int32_t kPage = 16;
constexpr int32_t kHalf = 256;
constexpr double kWriteSettleSeconds = 0.010;

// Holds data low through one clock pulse to ask for another byte, then releases the line so that
// the device can drive the next bit.
void send_ack(const TwoWireLines& l) {
  l.delay();
  l.set_data(0);
  l.set_clock(1);
  l.delay();
  l.set_clock(0);
  l.set_data(1);
  l.delay();
}

void delays(const TwoWireLines& l, int n) {
  for (int i = 0; i < n; ++i) l.delay();
}

// Splits a range into the pieces a write takes: single bytes up to the next page boundary,
// whole pages, then single bytes; `piece` moves one piece and stops the walk on failure.
template <typename F>
int16_t walk_pages(int32_t address, int32_t count, F&& piece) {
  // Address 10 with count 30 moves bytes 10 to 15 singly, 16 to 31 as one page and 32 to 39
  // singly. Pieces already moved are not undone when a later one fails.
  int32_t a = address, left = count;
  while (left > 0 && a % kPage != 0) {
    if (piece(a, 1) != 0) return -1;
    ++a, --left;
  }
  while (left >= kPage) {
    if (piece(a, kPage) != 0) return -1;
    a += kPage, left -= kPage;
  }
  while (left > 0) {
    if (piece(a, 1) != 0) return -1;
    ++a, --left;
  }
  return 0;
}

// A read that crosses byte 256 goes in two parts: the ninth address bit is in the device byte.
template <typename F>
int16_t split_at_half(int32_t address, int32_t count, uint8_t* buf, int16_t fail, F&& part) {
  if (address < kHalf && address + count > kHalf) {
    // Address 250 with count 20 reads 6 bytes from 250, then 14 from 256 into buf + 6.
    const int32_t first = kHalf - address;
    if (part(address, first, buf) != 0) return fail;
    return part(kHalf, count - first, buf + first);
  }
  return part(address, count, buf);
}

// ---- the 512-byte EEPROM at 0xA0 ----

// flags: bit 0 read, bit 1 no word address.
int16_t eeprom_start(const TwoWireLines& l, int flags, int32_t address) {
  two_wire_start(l);
  // Address 300 gives device byte 0xA2 and word address 0x2C.
  two_wire_send_byte(l, static_cast<uint8_t>(0xA0 | (address >= kHalf ? 2 : 0) | (flags & 1)));
  // No stop is sent here; the caller either tries a new start or sends the stop.
  if (l.get_ack() != 0) return -1;
  if ((flags & 2) != 0) return 0;
  two_wire_send_byte(l, static_cast<uint8_t>(address & 0xFF));
  return l.get_ack() != 0 ? -1 : 0;
}

int16_t eeprom_read_part(const TwoWireLines& l, int32_t address, int32_t count, uint8_t* buf) {
  // The first start writes the word address; the second, with flags 3, turns the bus round to
  // reading without a stop between. The address is passed again because its ninth bit belongs in
  // both device bytes.
  if (eeprom_start(l, 0, address) != 0 || eeprom_start(l, 3, address) != 0) {
    l.stop();
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    buf[i] = l.get_byte();
    // The last byte stays unacknowledged, so the device lets go of the data line and the stop can
    // be formed.
    if (i + 1 < count) send_ack(l);
  }
  l.stop();
  return 0;
}

int16_t eeprom_write_cycle(const TwoWireLines& l, int32_t address, int32_t count,
                           const uint8_t* buf) {
  // the EEPROM ignores its address while it programs a previous write
  int16_t rc = -1;
  for (int i = 0; i < kStartRetries && rc != 0; ++i) rc = eeprom_start(l, 0, address);
  if (rc != 0) {
    l.stop();
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    two_wire_send_byte(l, buf[i]);
    if (l.get_ack() != 0) {
      l.stop();
      return -1;
    }
  }
  l.stop();
  qd::QDDelay(kWriteSettleSeconds);
  return 0;
}

bool eeprom_range_ok(const uint8_t* buf, int32_t address, int32_t count) {
  // Subtracting count, already known to be positive, avoids the overflow that address + count
  // could give.
  return buf != nullptr && count > 0 && address >= 0 && address <= kTwoWireEepromBytes - count;
}

// ---- a device selected on a second bus ----

int16_t device_read_part(const TwoWireLines& l, const TwoWireDevice& d, int32_t address,
                         int32_t count, uint8_t* buf) {
  // A one-byte device has no word address to set, so its read begins directly with the read start.
  if (d.size > 1 && two_wire_send_address(l, d, 0, address) != 0) return -3;
  if (two_wire_send_address(l, d, 3, address) != 0) return -3;
  for (int32_t i = 0; i < count; ++i) {
    buf[i] = l.get_byte();
    delays(l, d.delays_per_byte);
    if (i + 1 < count) send_ack(l);
  }
  l.stop();
  return 0;
}

int16_t device_write_cycle(const TwoWireLines& l, const TwoWireDevice& d, int32_t address,
                           int32_t count, const uint8_t* buf) {
  int16_t rc = -3;
  // A refused start is repeated, since a device still programming its last write may not answer.
  for (int i = 0; i < kStartRetries && rc != 0; ++i) rc = two_wire_send_address(l, d, 0, address);
  if (rc != 0) return -3;
  for (int32_t i = 0; i < count; ++i) {
    two_wire_send_byte(l, buf[i]);
    delays(l, d.delays_per_byte);
    if (l.get_ack() != 0) return -3;   // the binding has sent the stop
  }
  l.stop();
  qd::QDDelay(kWriteSettleSeconds);
  return 0;
}

bool device_range_ok(const TwoWireDevice& d, const uint8_t* buf, int32_t address, int32_t count) {
  return buf != nullptr && count > 0 && address >= 0 && address <= d.size - count;
}

}  // namespace

uint8_t two_wire_get_byte(void (*set_clock)(int), void (*set_data)(int), int (*data_in)(),
                          void (*delay)()) {
  // The released line lets the device drive it; otherwise every bit would read 0.
  set_data(1);
  uint8_t v = 0;
  for (int i = 0; i < 8; ++i) {
    set_clock(1);
    const int bit = data_in() != 0 ? 1 : 0;
    delay();
    set_clock(0);
    delay();
    // The first bit read ends up as bit 7.
    v = static_cast<uint8_t>(v << 1 | bit);
  }
  return v;
}

int two_wire_get_ack(void (*set_clock)(int), void (*set_data)(int), int (*data_in)(),
                     void (*delay)()) {
  set_data(1);
  delay();
  set_clock(1);
  delay();
  int bit = 1;
  // The clock stays high while polling, giving a slow device time to pull the line low. After 20
  // high reads the result is 1.
  for (int i = 0; i < kAckPolls; ++i) {
    bit = data_in() != 0 ? 1 : 0;
    if (bit == 0) break;
    delay();
  }
  set_clock(0);
  delay();
  return bit;
}

void two_wire_stop(void (*set_clock)(int), void (*set_data)(int), void (*delay)()) {
  delay();
  // Data goes low while the clock is still low, so that its later rise under a high clock forms
  // the stop. Both lines end high.
  set_data(0);
  delay();
  set_clock(1);
  delay();
  set_data(1);
}

void two_wire_send_byte(const TwoWireLines& l, uint8_t b) {
  for (int i = 7; i >= 0; --i) {
    // Data changes only while the clock is low; a change under a high clock would read as a start
    // or stop.
    l.set_data((b >> i) & 1);
    l.set_clock(1);
    l.delay();
    l.set_clock(0);
  }
  l.set_data(1);
}

void two_wire_start(const TwoWireLines& l) {
  // Lowering the clock first lets data rise without forming a stop, so this also works as a
  // repeated start within a transfer.
  l.set_clock(0);
  l.delay();
  l.set_data(1);
  l.delay();
  l.set_clock(1);
  l.delay();
  l.set_data(0);
  l.delay();
  l.set_clock(0);
  l.delay();
}

int16_t two_wire_eeprom_read(const TwoWireLines& l, int32_t address, int32_t count,
                             uint8_t* buf) {
  if (!eeprom_range_ok(buf, address, count)) return -1;
  return split_at_half(address, count, buf, -1, [&](int32_t a, int32_t n, uint8_t* p) {
    return eeprom_read_part(l, a, n, p);
  });
}

int16_t two_wire_eeprom_write(const TwoWireLines& l, int32_t address, int32_t count,
                              const uint8_t* buf) {
  if (!eeprom_range_ok(buf, address, count)) return -1;
  return walk_pages(address, count, [&](int32_t a, int32_t n) {
    return eeprom_write_cycle(l, a, n, buf + (a - address));
  });
}

int16_t two_wire_send_address(const TwoWireLines& l, const TwoWireDevice& d, int flags,
                              int32_t address) {
  two_wire_start(l);
  // Up to 256 bytes, the low address byte reaches everything and bit 1 of the device byte stays as
  // given in select.
  const bool paged = d.size > kHalf;
  two_wire_send_byte(l, static_cast<uint8_t>(d.select | (paged && address >= kHalf ? 2 : 0) |
                                             (flags & 1)));
  delays(l, d.delays_per_byte);
  if (l.get_ack() != 0) return -3;
  if ((flags & 2) != 0 || d.size <= 1) return 0;
  two_wire_send_byte(l, static_cast<uint8_t>(address & 0xFF));
  delays(l, d.delays_per_byte);
  return l.get_ack() != 0 ? -3 : 0;
}

int16_t two_wire_device_read(const TwoWireLines& l, const TwoWireDevice& d, int32_t address,
                             int32_t count, uint8_t* buf) {
  if (!device_range_ok(d, buf, address, count)) return -4;
  return split_at_half(address, count, buf, -3, [&](int32_t a, int32_t n, uint8_t* p) {
    return device_read_part(l, d, a, n, p);
  });
}

int16_t two_wire_device_write(const TwoWireLines& l, const TwoWireDevice& d, int32_t address,
                              int32_t count, const uint8_t* buf) {
  if (!device_range_ok(d, buf, address, count)) return -4;
  const int16_t rc = walk_pages(address, count, [&](int32_t a, int32_t n) {
    return device_write_cycle(l, d, a, n, buf + (a - address));
  });
  // walk_pages reports any failed piece as -1, which becomes this bus's code for a missing
  // acknowledge.
  return rc == 0 ? 0 : -3;
}

}  // namespace tpx
