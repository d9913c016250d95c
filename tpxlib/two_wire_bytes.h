// The two-wire byte layer: EEPROM and device transfers written against a set of line
// operations, so that every two-wire bus of a process (a module's EEPROM, an add-on board's
// bus, a scan-controller card's EEPROM, a confocal box's bus) runs the same start, address,
// acknowledge, split and page rules over lines of its own.
#pragma once

#include <cstdint>

namespace tpx {

// The line operations of one bus. A binding sets clock and data (1 = high, released), reads a
// byte with the data line released (most significant bit first), reads the acknowledge (0 when
// the device pulled the data line low), waits one bus delay, and sends the stop sequence.
struct TwoWireLines {
  void (*set_clock)(int level);
  void (*set_data)(int level);
  uint8_t (*get_byte)();
  int (*get_ack)();
  void (*delay)();
  void (*stop)();
};

// The usual sequences of the three composite operations, for bindings that read the data line
// as one bit (`data_in` 0 or 1).
uint8_t two_wire_get_byte(void (*set_clock)(int), void (*set_data)(int), int (*data_in)(),
                          void (*delay)());
// The acknowledge clock; the data line is read up to 20 times, one delay after each high read.
int two_wire_get_ack(void (*set_clock)(int), void (*set_data)(int), int (*data_in)(),
                     void (*delay)());
void two_wire_stop(void (*set_clock)(int), void (*set_data)(int), void (*delay)());

// Sends one byte, most significant bit first, and releases the data line.
void two_wire_send_byte(const TwoWireLines& lines, uint8_t b);
// The start condition: data falls while the clock is high.
void two_wire_start(const TwoWireLines& lines);

// The 512-byte EEPROM at device address 0xA0: `count` bytes from `address`. A read crosses
// byte 256 in two parts (the ninth address bit travels as bit 1 of the device byte); a write
// goes as single bytes up to the next 16-byte boundary, whole pages, then single bytes, each
// write cycle after up to 200 start attempts and followed by a wait of 0.01 s. 0, or -1 for an
// empty range, one beyond byte 511, no buffer, or a byte not acknowledged (the stop then sent).
inline constexpr int32_t kTwoWireEepromBytes = 512;
[[nodiscard]] int16_t two_wire_eeprom_read(const TwoWireLines& lines, int32_t address,
                                           int32_t count, uint8_t* buf);
[[nodiscard]] int16_t two_wire_eeprom_write(const TwoWireLines& lines, int32_t address,
                                            int32_t count, const uint8_t* buf);

// A device selected on a second bus: its device byte, its size in bytes (1: a one-byte device
// that takes no word address), and the bus delays after the address phase and every byte.
// On this bus the binding's get_ack sends the stop itself when a byte is not acknowledged.
struct TwoWireDevice {
  uint8_t select = 0xA0;
  int32_t size = 512;
  int delays_per_byte = 20;
};
// Start, device byte (read bit = flags bit 0, the ninth address bit as bit 1 on a device above
// 256 bytes) and, unless flags bit 1 is set or the device has one byte, the word address's low
// byte. 0, or -3 when a byte is not acknowledged.
[[nodiscard]] int16_t two_wire_send_address(const TwoWireLines& lines, const TwoWireDevice& dev,
                                            int flags, int32_t address);
// Transfers on the device with the split and page rules above: 0; -3 no acknowledge; -4 an
// empty range, one beyond the device's size, or no buffer.
[[nodiscard]] int16_t two_wire_device_read(const TwoWireLines& lines, const TwoWireDevice& dev,
                                           int32_t address, int32_t count, uint8_t* buf);
[[nodiscard]] int16_t two_wire_device_write(const TwoWireLines& lines, const TwoWireDevice& dev,
                                            int32_t address, int32_t count, const uint8_t* buf);

}  // namespace tpx
