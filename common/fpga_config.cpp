// FPGA configuration through the interface word: clearing, bit-stream loading, register access.
#include "common/fpga_config.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <string_view>
#include <vector>

#include "common/bridge_eeprom.h"
#include "common/pci_bridge.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"

namespace qd {
namespace {

constexpr std::array<std::string_view, 12> kErrorTexts{
    "no error",
    "cannot open .bit file",
    "cannot find synchronization sequence in the file",
    "cannot find Final CRC and start sequence at the end of thefile",
    "configuring in progress",
    "chip not yet configured",
    "cannot reset Xilinx port",
    "timeout during clearing",
    "wrong number of bytes in the buffer",
    "wrong CRC after configuring - no DONE signal",
    "error during DMA transfer",
    "Error ID is out of range",
};
static_assert(kErrorTexts.size() == size_t(-kXilIdOutOfRange - 100 + 1));

// Interface word bits.
constexpr uint16_t kStrobe = 0x0200;
constexpr uint16_t kAddressPhase = 0x0C00;
constexpr uint16_t kRegister = 0x0800;
constexpr uint16_t kClearing = 0x1000;
constexpr uint16_t kStartClear = 0x2000;
constexpr uint16_t kDone = 0x4000;
constexpr uint16_t kLoad = 0x0A00;
constexpr uint16_t kLoadClock = 0x0B00;
constexpr uint16_t kLoadDma = 0x8A00;

constexpr double kClearTimeoutSeconds = 5.0;
constexpr size_t kSyncSearchBytes = 1000;
constexpr std::array<uint8_t, 4> kSyncTail{0xAA, 0x99, 0x55, 0x66};
constexpr uint32_t kLas1Base = 0xF4;
constexpr uint32_t kDmaWindow = 0x08000000;

uint16_t rd(int32_t port) { return static_cast<uint16_t>(P9050_ReadQDWord(static_cast<uint16_t>(port))); }
void wr(int32_t port, uint16_t v) { (void)P9050_WriteQDWord(static_cast<uint16_t>(port), v); }

// Writes v, then v with the strobe, then v again: one register phase.
void strobe(int32_t port, uint16_t v) {
  wr(port, v);
  wr(port, static_cast<uint16_t>(v | kStrobe));
  wr(port, v);
}

// Offset of the synchronisation word in data, or -1: it must start within the first 1000 bytes.
long find_sync(const uint8_t* data, size_t n) {
  size_t i = 0;
  for (;;) {
    while (i < n && data[i] != 0xFF) ++i;
    if (i >= kSyncSearchBytes || i + 8 > n) return -1;
    if (data[i + 1] == 0xFF && data[i + 2] == 0xFF && data[i + 3] == 0xFF) {
      if (std::memcmp(data + i + 4, kSyncTail.data(), kSyncTail.size()) == 0) return static_cast<long>(i);
      i += 4;
    } else {
      i += 1;
    }
  }
}

// Whether a complete .bit header at the start of data disagrees with the file: a 9-byte
// preamble behind its length, a field count, the fields 'a' to 'd' with 16-bit lengths, then
// 'e' with the 32-bit length of the bit-stream data that follows, all big-endian. Data without
// a complete header is not judged here.
bool header_disagrees(const uint8_t* data, size_t n) {
  static constexpr uint8_t kPreamble[] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0,
                                          0x0F, 0xF0, 0x00, 0x00, 0x01};
  if (n < sizeof kPreamble || std::memcmp(data, kPreamble, sizeof kPreamble) != 0) return false;
  size_t i = sizeof kPreamble;
  for (uint8_t key = 'a'; key <= 'd'; ++key) {
    if (i + 3 > n || data[i] != key) return false;
    i += 3 + (size_t(data[i + 1]) << 8 | data[i + 2]);
  }
  if (i + 5 > n || data[i] != 'e') return false;
  const size_t declared = uint32_t(data[i + 1]) << 24 | uint32_t(data[i + 2]) << 16 |
                          uint32_t(data[i + 3]) << 8 | data[i + 4];
  return declared != n - (i + 5);
}

}  // namespace

int16_t Xtest_if_configured(int32_t port) { return (rd(port) & kDone) != 0 ? 1 : 0; }

int16_t Xread_reg(int32_t port, int32_t reg) {
  if (Xtest_if_configured(port) == 0) return kXilNotConfigured;
  strobe(port, static_cast<uint16_t>((reg & 0xFF) | kAddressPhase));
  wr(port, kRegister);
  const uint16_t v = rd(port);
  wr(port, 0);
  return static_cast<int16_t>(v & 0xFF);
}

int16_t Xwrite_reg(int32_t port, int32_t reg, int32_t value) {
  if (Xtest_if_configured(port) == 0) return kXilNotConfigured;
  strobe(port, static_cast<uint16_t>((reg & 0xFF) | kAddressPhase));
  strobe(port, static_cast<uint16_t>((value & 0xFF) | kRegister));
  wr(port, 0);
  return 0;
}

int16_t Xconfigure_from_buffer(int32_t port, const uint8_t* buffer, int32_t bytes, int16_t dma) {
  if (buffer == nullptr || bytes != kXilStreamBytes) return kXilWrongSize;
  wr(port, kStartClear);
  if ((rd(port) & kClearing) != 0) wr(port, 0);
  const double t0 = plat::clock::now();
  wr(port, 0);
  uint16_t v = rd(port);
  while ((v & kClearing) != 0 && plat::clock::now() - t0 <= kClearTimeoutSeconds) v = rd(port);
  if ((v & kClearing) != 0) return kXilClearTimeout;
  wr(port, kLoad);
  if (dma != 0) {
    wr(port, kLoadDma);
    // local space 1 is pointed at the FPGA's window for the transfer, then restored
    uint32_t las1 = 0;
    (void)plat::pci::space_read(hndl54, 0, kLas1Base, 4, &las1);
    (void)plat::pci::space_write(hndl54, 0, kLas1Base, 4, kDmaWindow | 1);
    std::vector<uint8_t> copy(buffer, buffer + bytes);   // the transfer wants a writable buffer
    const int32_t ok = P9054_DMAReadWriteBlock(hndl54, kDmaWindow, copy.data(),
                                               static_cast<uint32_t>(bytes), 0, 2, 0);
    (void)plat::pci::space_write(hndl54, 0, kLas1Base, 4, las1);
    if (ok == 0) {
      wr(port, 0);
      return kXilDmaError;
    }
  } else {
    for (int32_t i = 0; i < bytes; ++i) {
      wr(port, static_cast<uint16_t>(kLoad | buffer[i]));
      wr(port, static_cast<uint16_t>(kLoadClock | buffer[i]));
    }
  }
  wr(port, 0);
  return (rd(port) & kDone) != 0 ? 0 : kXilNoDone;
}

int16_t Xconfigure_from_file(int32_t port, const char* file_name, int16_t dma) {
  if (file_name == nullptr) return kXilCannotOpen;
  const long long size = plat::fs::file_size(file_name);
  // a bit file is small; anything far beyond the stream is not one and is not read whole
  if (size < 0 || size > 64LL * 1024 * 1024) return kXilCannotOpen;
  std::unique_ptr<FILE, int (*)(FILE*)> f(plat::fs::open_stream(file_name, "rb"), std::fclose);
  if (f == nullptr) return kXilCannotOpen;
  std::vector<uint8_t> data(static_cast<size_t>(size) + 1, 0);
  size_t n = static_cast<size_t>(size);
  if (n % 2 != 0) {
    // an odd file carries one byte in front of the header; it is dropped
    if (std::fseek(f.get(), 1, SEEK_SET) != 0) return kXilCannotOpen;
    --n;
  }
  if (std::fread(data.data(), 1, n, f.get()) != n) return kXilCannotOpen;
  const long at = find_sync(data.data(), n);
  if (at < 0) return kXilNoSync;
  // a complete header must agree with the file: a cut or padded stream is refused untouched
  if (header_disagrees(data.data(), n)) return kXilWrongSize;
  return Xconfigure_from_buffer(port, data.data() + at, static_cast<int32_t>(n - static_cast<size_t>(at)), dma);
}

std::string_view Xerror_text(int32_t error_id) {
  const int64_t index = std::abs(int64_t(error_id)) - 100;
  if (index < 0 || index >= static_cast<int64_t>(kErrorTexts.size())) return kErrorTexts.back();
  return kErrorTexts[static_cast<size_t>(index)];
}

int16_t Xget_error_string(int16_t error_id, char* dest, int16_t max_len) {
  int32_t index = std::abs(int32_t(error_id)) - 100;
  int16_t rc = 0;
  // the last text names no error of its own: its ids are out of range as well
  if (index < 0 || index >= static_cast<int32_t>(kErrorTexts.size()) - 1) {
    index = static_cast<int32_t>(kErrorTexts.size()) - 1;
    rc = kXilIdOutOfRange;
  }
  if (dest != nullptr && max_len > 0) {
    const std::string_view t = kErrorTexts[static_cast<size_t>(index)];
    const size_t n = std::min(t.size(), static_cast<size_t>(max_len) - 1);
    t.copy(dest, n);
    dest[n] = '\0';
  }
  return rc;
}

}  // namespace qd
