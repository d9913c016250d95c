// PCI bridge access over the platform PCI layer: scans, ports, opens, registers and DMA.
#include "common/pci_bridge.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/clock/clock.h"

namespace qd {

// Finds, opens and drives PCI bridge cards through the plat::pci layer. An open stores its device
// id and options in globals, and plx_device_init, handed to the platform open as a callback, turns
// them into a register space and the per-card offsets in g_bridge. The DMA entry points turn a
// space-relative address into a local one, start a transfer and wait in PLX_DMAPollCompletion,
// which reads bridge registers through the chosen space. That choice, plx_reg_adr_space, is one
// global for all handles, while register offsets are kept per handle. RegisterWinDriver must come
// before P9050_CountQDCards, which tests qd_hWD.
int32_t qd_hWD = -1;
char P9050_ErrorString[kErrorStringBytes] = {};
char P9054_ErrorString[kErrorStringBytes] = {};
uint32_t plx_device_id = 0;
uint32_t plx_options = 0x10;
uint32_t plx_reg_adr_space = 0;
int16_t SleepDMApossible = 1;

namespace {

// Bridge register offsets recorded at open: interrupt control/status, control and two more.
constexpr PlxRegs k9054Regs{true, 0x68, 0x6C, 0x0E, 0x04};
constexpr PlxRegs k9050Regs{false, 0x4C, 0x50, 0x4E, 0x14};

constexpr uint32_t kLas0Base = 0x04;     // local address space 0 base
constexpr uint32_t kLas1Base = 0xF4;     // local address space 1 base
constexpr uint32_t kIntCsrDmaAbortBit = 0x1000;
constexpr uint16_t kStatusBusErrors = 0x7800;   // target and master aborts, system error
// Polls between two looks at the bridge registers, the PCI status and the clock.
constexpr uint32_t kPollsPerCheck = 50000;
constexpr double kDmaTimeoutSeconds = 1.0;
// Done bits of the DMA channels in the interrupt control/status register.
constexpr std::array<uint32_t, 2> kDmaDoneMask{1u << 21, 1u << 22};
// Assumed transfer rates, used only to estimate how long the wait may sleep before polling; they
// do not limit the transfer.
constexpr uint32_t kBytesPerMsMode2 = 70000;
constexpr uint32_t kBytesPerMsOther = 140000;

// An entry in `regs` lives from plx_device_init to plx_close, one in `channel` only while
// dma_transfer runs. The maps have no lock of their own, so opens, closes and DMA calls must not
// overlap on different threads.
struct BridgeState {
  std::map<PlxHandle, PlxRegs> regs;         // the device context of each open card
  std::map<plat::pci::Dma, uint32_t> channel;
} g_bridge;

// `dst` must have kErrorStringBytes bytes; longer text is cut and still terminated.
void set_text(char* dst, const char* text) {
  std::snprintf(dst, kErrorStringBytes, "%s", text);
}

uint32_t port_read(uint64_t port, uint32_t cmd) {
  plat::pci::Transfer t{.port = port, .cmd = cmd};
  (void)plat::pci::transfer(&t, 1);   // a failed read delivers what the layer left: all ones
  return t.value;
}

int32_t port_write(uint64_t port, uint32_t cmd, uint32_t value) {
  plat::pci::Transfer t{.port = port, .cmd = cmd, .value = value};
  return plat::pci::transfer(&t, 1);
}

int open_card(PlxHandle* phPlx, uint32_t vendor, uint32_t device, uint32_t card_index,
              uint32_t options, bool dma) {
  if (phPlx == nullptr) return 0;
  *phPlx = 0;
  // Both globals must be set before the open below, because plx_device_init reads them while it
  // runs. Id 0, for another vendor, makes it leave plx_reg_adr_space as it was.
  plx_device_id = vendor == kPlxVendor ? device : 0;
  plx_options = options;
  PlxHandle h = 0;
  const int rc = plat::pci::open(vendor, device, card_index, dma, plx_device_init, &h);
  if (rc != plat::pci::kOk) return 0;
  *phPlx = h;
  return 1;
}

// A memory space counts only when mapped into this process, an I/O space when it has a port
// address. A space that is not listed is unusable.
bool space_usable(const std::vector<plat::pci::AddrSpace>& spaces, uint32_t n) {
  for (const auto& s : spaces) {
    if (s.number == n) return s.is_memory ? s.user_addr != 0 : s.bus_addr != 0;
  }
  return false;
}

// Runs one transfer from open to close; `local_addr` is already absolute here. The request is
// closed and its channel entry erased on the failure path after opening as well as on the normal
// one.
int32_t dma_transfer(PlxHandle h, uint32_t local_addr, void* buffer, uint32_t bytes, bool read,
                     uint32_t addr_mode, uint32_t channel) {
  if (bytes == 0) return 1;
  plat::pci::DmaRequest req{.local_addr = local_addr, .buf = buffer, .bytes = bytes,
                            .options = read ? plat::pci::kDmaFromDevice : plat::pci::kDmaToDevice,
                            .addr_mode = addr_mode, .channel = channel};
  plat::pci::Dma dma = 0;
  if (plat::pci::dma_open(h, req, &dma) != plat::pci::kOk || dma == 0) return 0;
  // Recorded before the start so that PLX_DMAPollCompletion, which gets only the DMA handle, can
  // pick the done bit of the right channel.
  g_bridge.channel[dma] = channel;
  if (plat::pci::dma_start(dma) != plat::pci::kOk) {
    (void)plat::pci::dma_close(dma);
    g_bridge.channel.erase(dma);
    return 0;
  }
  // Whole milliseconds, rounded down: a full piece of 0x700000 (7340032) bytes gives 104 in mode 2
  // and 52 otherwise. Below 70000 bytes in mode 2 the result is 0 and the wait polls at once.
  const uint32_t expected_ms = bytes / (addr_mode == 2 ? kBytesPerMsMode2 : kBytesPerMsOther);
  const int32_t done = PLX_DMAPollCompletion(h, dma, expected_ms);
  (void)plat::pci::dma_close(dma);
  g_bridge.channel.erase(dma);
  return done != 0 ? 1 : 0;
}

// Runs `piece` over pieces of at most kDmaPieceBytes, advancing the local address and buffer.
template <typename Piece>
int32_t in_pieces(uint32_t local_addr, void* buffer, uint32_t bytes, Piece piece) {
  auto* p = static_cast<uint8_t*>(buffer);
  // The body runs once even for 0 bytes; the DMA calls used as `piece` answer 1 for that.
  // 0x1000000 bytes go as 0x700000, 0x700000 and 0x200000. After a failure the pieces already
  // moved stay moved.
  do {
    const uint32_t n = bytes < kDmaPieceBytes ? bytes : kDmaPieceBytes;
    if (piece(local_addr, p, n) == 0) return 0;
    local_addr += n;
    p += n;
    bytes -= n;
  } while (bytes > 0);
  return 1;
}

// The 16-bit PCI status register (configuration offset 6, little-endian).
uint16_t pci_status(PlxHandle h) {
  // Preset to all ones, so a read that stores nothing yields 0xFFFF, which shows all the bus error
  // bits as set.
  uint8_t b[2] = {0xFF, 0xFF};
  (void)plat::pci::device_config_read(h, 6, b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

}  // namespace

int32_t RegisterWinDriver() {
  // Holds just 1 or -1 as a presence mark; port transfers do not use it.
  qd_hWD = plat::pci::driver_version() < 0 ? -1 : 1;
  return qd_hWD;
}

int32_t GetWinDriverVersion() { return plat::pci::driver_version(); }

uint32_t P9050_CountCards(uint32_t vendor, uint32_t device) {
  P9050_ErrorString[0] = '\0';
  const int32_t version = plat::pci::driver_version();
  if (version < 0) {
    set_text(P9050_ErrorString, "Cannot open WinDriver device\n");
    return 0;
  }
  // The cast is sound only because negative versions have already returned above.
  if (static_cast<uint32_t>(version) < kMinDriverVersion) {
    set_text(P9050_ErrorString, "error - Incorrect WinDriver version\n");
    return 0;
  }
  std::vector<plat::pci::Card> cards;
  if (plat::pci::scan(vendor, device, &cards) != plat::pci::kOk || cards.empty()) {
    set_text(P9050_ErrorString, "no cards found\n");
    return 0;
  }
  // With either id given, the scan result is the count; only the query with both ids 0 goes on to
  // inspect the listed cards.
  if (vendor != 0 || device != 0) return static_cast<uint32_t>(cards.size());
  for (const auto& c : cards) {
    if (c.vendor == 0 && c.device == 0) return 1;
  }
  return 0;
}

uint32_t P9050_CountQDCards(uint32_t vendor, uint32_t device, uint32_t subsys, uint32_t* card_index,
                            PciSlot* slots, uint32_t capacity) {
  P9050_ErrorString[0] = '\0';
  // Relies on an earlier RegisterWinDriver instead of asking the driver again as P9050_CountCards
  // does.
  if (qd_hWD == -1) {
    set_text(P9050_ErrorString, "Cannot open WinDriver device\n");
    return 0;
  }
  std::vector<plat::pci::Card> cards;
  if (plat::pci::scan(vendor, device, &cards) != plat::pci::kOk || cards.empty()) {
    if (vendor == kQuickLogicVendor) {
      set_text(P9050_ErrorString, "no QL5232/QL5130 cards found\n");
    } else {
      std::snprintf(P9050_ErrorString, kErrorStringBytes, "no PLX%x cards found\n", device);
    }
    return 0;
  }
  // Returning here also keeps 0xFFFFFFFF out of the comparison below, so a card whose subsystem
  // read leaves the preset all ones can never match.
  if (subsys == kAnySubsystem) return static_cast<uint32_t>(cards.size());
  uint32_t count = 0;
  for (size_t i = 0; i < cards.size(); ++i) {
    uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    (void)plat::pci::config_read(cards[i].slot, 0x2C, b, 4);
    // Assembled low byte first: bytes B5 10 34 12 give 0x123410B5.
    const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (word != subsys) continue;
    // Only storing is bounded, not counting: three matches with capacity 2 fill two entries and
    // return 3, which tells the caller that the lists are incomplete.
    if (count < capacity) {
      // Stores the position in the whole scan, not among the matches, since the opens select a
      // card by scan order.
      if (card_index != nullptr) card_index[count] = static_cast<uint32_t>(i);
      if (slots != nullptr) slots[count] = cards[i].slot;
    }
    ++count;
  }
  return count;
}

uint32_t P9050_ReadQDByte(uint64_t port) { return port_read(port, plat::pci::kReadByte); }
uint32_t P9050_ReadQDWord(uint64_t port) { return port_read(port, plat::pci::kReadWord); }
uint32_t P9050_ReadQDDword(uint64_t port) { return port_read(port, plat::pci::kReadDword); }
int32_t P9050_WriteQDByte(uint64_t port, uint8_t v) { return port_write(port, plat::pci::kWriteByte, v); }
int32_t P9050_WriteQDWord(uint64_t port, uint16_t v) { return port_write(port, plat::pci::kWriteWord, v); }
int32_t P9050_WriteQDDword(uint64_t port, uint32_t v) { return port_write(port, plat::pci::kWriteDword, v); }

int32_t P9050_Open(PlxHandle* phPlx, uint32_t vendor, uint32_t device, uint32_t card_index,
                   uint32_t options) {
  return open_card(phPlx, vendor, device, card_index, options, false);
}

int32_t P9050_Open_diag(PlxHandle* phPlx, uint32_t vendor, uint32_t device, uint32_t card_index,
                        uint32_t options) {
  return P9050_Open(phPlx, vendor, device, card_index, options);
}

int32_t P9054_Open(PlxHandle* phPlx, uint32_t vendor, uint32_t device, uint32_t card_index,
                   uint32_t options) {
  return open_card(phPlx, vendor, device, card_index, options, true);
}

void plx_close(PlxHandle h) {
  if (h == 0) return;
  // From here on plx_regs returns zero offsets for this handle.
  g_bridge.regs.erase(h);
  (void)plat::pci::close(h);
}

const char* plx_last_error() { return plat::pci::last_error(); }

// Runs inside the platform open, before open_card hands the handle to its caller.
int plx_device_init(PlxHandle h, bool dma_capable) {
  if (plx_device_id != 0) {
    std::vector<plat::pci::AddrSpace> spaces;
    (void)plat::pci::spaces(h, &spaces);
    // Bit 0x10 prefers space 0, otherwise space 1. If the preferred space is unusable the other is
    // taken without a test of its own: with 0x10 set and space 0 unmapped, registers go through
    // space 1.
    plx_reg_adr_space = (plx_options & 0x10) != 0 ? 0 : 1;
    if (!space_usable(spaces, plx_reg_adr_space)) plx_reg_adr_space = 1 - plx_reg_adr_space;
  }
  g_bridge.regs[h] = dma_capable ? k9054Regs : k9050Regs;
  if (dma_capable) {
    uint32_t v = 0;
    // The write depends on a successful read, because it puts back the other bits as read; writing
    // from the initial 0 would clear them all.
    if (plat::pci::space_read(h, 0, k9054Regs.int_csr, 4, &v) == plat::pci::kOk) {
      (void)plat::pci::space_write(h, 0, k9054Regs.int_csr, 4, v & ~kIntCsrDmaAbortBit);
    }
  }
  return 0;
}

PlxRegs plx_regs(PlxHandle h) {
  const auto it = g_bridge.regs.find(h);
  return it == g_bridge.regs.end() ? PlxRegs{} : it->second;
}

// Accepts either address for any kind of space, a looser test than space_usable, which demands the
// one that fits the kind.
int32_t P9050_IsAddrSpaceActive(PlxHandle h, uint32_t space) {
  std::vector<plat::pci::AddrSpace> spaces;
  if (plat::pci::spaces(h, &spaces) != plat::pci::kOk) return 0;
  for (const auto& s : spaces) {
    if (s.number == space) return s.bus_addr != 0 || s.user_addr != 0 ? 1 : 0;
  }
  return 0;
}

uint32_t P9050_ReadPCIReg(PlxHandle h, uint32_t offset) {
  uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  (void)plat::pci::device_config_read(h, offset, b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int32_t P9050_WritePCIReg(PlxHandle h, uint32_t offset, uint32_t value) {
  // Lowest byte first, the reverse of P9050_ReadPCIReg: 0x12345678 is written as 78 56 34 12.
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return plat::pci::device_config_write(h, offset, b, 4);
}

// Always uses space 0, whereas plx_read_reg follows plx_reg_adr_space.
uint32_t P9050_ReadReg(PlxHandle h, uint32_t offset) {
  uint32_t v = 0xFFFFFFFF;
  (void)plat::pci::space_read(h, 0, offset, 4, &v);
  return v;
}

uint32_t plx_read_reg(PlxHandle h, uint32_t offset) {
  uint32_t v = 0xFFFFFFFF;
  (void)plat::pci::space_read(h, plx_reg_adr_space, offset, 4, &v);
  return v;
}

void plx_write_reg(PlxHandle h, uint32_t offset, uint32_t value) {
  (void)plat::pci::space_write(h, plx_reg_adr_space, offset, 4, value);
}

int32_t P9054_DMAReadBlock(PlxHandle h, uint32_t local_addr, void* buffer, uint32_t bytes) {
  if (bytes == 0) return 1;
  // Bit 0 of the base register is masked off so that it does not enter the address: 0x20000001
  // with local_addr 0x100 gives 0x20000100.
  const uint32_t base = plx_read_reg(h, kLas1Base) & ~1u;
  return dma_transfer(h, base + local_addr, buffer, bytes, true, 2, 0);
}

int32_t P9054_DMAReadLargeBlock(PlxHandle h, uint32_t local_addr, void* buffer, uint32_t bytes) {
  return in_pieces(local_addr, buffer, bytes, [h](uint32_t a, uint8_t* p, uint32_t n) {
    return P9054_DMAReadBlock(h, a, p, n);
  });
}

int32_t P9054_DMARdWrBlock(PlxHandle h, int16_t use_space1, uint32_t local_addr, void* buffer,
                           uint32_t bytes, int32_t read, uint32_t addr_mode, uint32_t channel) {
  // Tested before the base register is read, so an empty transfer touches no hardware.
  if (bytes == 0) return 1;
  const uint32_t base = plx_read_reg(h, use_space1 != 0 ? kLas1Base : kLas0Base) & ~1u;
  return dma_transfer(h, base + local_addr, buffer, bytes, read != 0, addr_mode, channel);
}

int32_t P9054_DMAReadWriteLargeBlock(PlxHandle h, int16_t use_space1, uint32_t local_addr,
                                     void* buffer, uint32_t bytes, int32_t read,
                                     uint32_t addr_mode, uint32_t channel) {
  return in_pieces(local_addr, buffer, bytes, [&](uint32_t a, uint8_t* p, uint32_t n) {
    return P9054_DMARdWrBlock(h, use_space1, a, p, n, read, addr_mode, channel);
  });
}

int32_t P9054_DMAReadWriteBlock(PlxHandle h, uint32_t local_addr, void* buffer, uint32_t bytes,
                                int32_t read, uint32_t addr_mode, uint32_t channel) {
  // No base is added, unlike in P9054_DMARdWrBlock.
  return dma_transfer(h, local_addr, buffer, bytes, read != 0, addr_mode, channel);
}

// The loop ends on completion, on a bus error or on timeout, and all three exits pass through
// dma_sync before returning. The caller still has to close the DMA.
int32_t PLX_DMAPollCompletion(PlxHandle h, plat::pci::Dma dma, uint32_t expected_ms) {
  if (SleepDMApossible != 0 && expected_ms >= 1) plat::clock::sleep(expected_ms / 1000.0);
  const auto ch = g_bridge.channel.find(dma);
  // Only a recorded channel 1 selects bit 22; other channels and a DMA handle without an entry use
  // bit 21.
  const uint32_t done_mask = kDmaDoneMask[ch != g_bridge.channel.end() && ch->second == 1 ? 1 : 0];
  uint32_t int_csr = plx_regs(h).int_csr;
  // A handle without recorded offsets gives 0, so the 9054 offset stands in.
  if (int_csr == 0) int_csr = k9054Regs.int_csr;
  bool done = false;
  bool noted = false;
  double since = 0;
  for (uint32_t polls = 1;; ++polls) {
    done = plat::pci::dma_is_done(dma);
    if (done) break;
    // Polls 50000, 100000 and so on fall through to the checks; the others only ask whether the
    // DMA is done.
    if (polls % kPollsPerCheck != 0) continue;
    const uint32_t reg = plx_read_reg(h, int_csr);
    const uint16_t status = pci_status(h);
    // Error bits count as an abort only while the channel's done bit is clear; with it set,
    // polling goes on until dma_is_done agrees or the time runs out.
    if ((reg & done_mask) != done_mask && (status & kStatusBusErrors) != 0) {
      report_dma_abort(h, reg, status);
      break;
    }
    // The clock starts at the first check, not at the call, so the sleep and the first 50000 polls
    // come on top of the 1.0 second.
    if (!noted) {
      since = plat::clock::now();
      noted = true;
    } else if (plat::clock::now() - since > kDmaTimeoutSeconds) {
      char text[plat::pci::kErrorTextMax + 1];
      std::snprintf(text, sizeof text,
                    "Timeout ( 1.0 sec ) in DMA Transfer !! - PCI reg. 6 = 0x%04x, PLX reg. 0x68 = 0x%08x\n",
                    status, reg);
      plat::pci::set_last_error(text);
      break;
    }
  }
  (void)plat::pci::dma_sync(dma);
  return done ? 1 : 0;
}

void report_dma_abort(PlxHandle h, uint32_t reg68, uint16_t status) {
  // PCI status error bits are cleared by writing ones. Masking limits this to the abort and system
  // error bits: status 0x2290 writes 0x2000, leaving other latched bits alone.
  const uint16_t clear = status & kStatusBusErrors;
  const uint8_t b[2] = {static_cast<uint8_t>(clear), static_cast<uint8_t>(clear >> 8)};
  (void)plat::pci::device_config_write(h, 6, b, 2);
  // Read again after the clearing, so the message shows whether the error bits went away.
  const uint16_t again = pci_status(h);
  char text[plat::pci::kErrorTextMax + 1];
  std::snprintf(text, sizeof text,
                "Transfer aborted !! - PCI reg. 6 = 0x%04x, 2nd read PCI reg. 6 = 0x%04x, PLX reg. 0x68 = 0x%08x\n",
                status, again, reg68);
  plat::pci::set_last_error(text);
}

}  // namespace qd
