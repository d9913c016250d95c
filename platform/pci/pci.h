// PCI access: driver, bus scan, configuration space, port transfers, devices, address spaces,
// DMA and the last-error text, over one back end chosen once (simulated bus or Linux sysfs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::pci {

// Results of the layer's calls: 0 success, negative failure (the text is in last_error()).
inline constexpr int kOk = 0;
inline constexpr int kErrNoDevice = -1;      // no such card, device, space or DMA handle
inline constexpr int kErrArgument = -2;      // bad offset, width, size or buffer
inline constexpr int kErrUnsupported = -3;   // the back end cannot do this
inline constexpr int kErrIo = -4;            // the operating system refused the access
inline constexpr int kErrInit = -5;          // the device-initialisation hook refused the device

// The version the layer reports for its driver; callers refuse versions below their minimum.
inline constexpr int kDriverVersion = 1020;

// Where a card sits on the bus.
struct Slot {
  uint32_t bus = 0;
  uint32_t slot = 0;      // device number
  uint32_t function = 0;
};

// One card found by a scan, in scan order.
struct Card {
  Slot slot;
  uint32_t vendor = 0;
  uint32_t device = 0;
};

// Port transfer commands; the numbers are the ones callers pass.
enum TransferCmd : uint32_t {
  kReadByte = 10,
  kReadWord = 11,
  kReadDword = 12,
  kWriteByte = 13,
  kWriteWord = 14,
  kWriteDword = 15,
};

// One port transfer. Single transfer: `value` is written, or receives what was read
// (zero-extended). String transfer (`buf` not null): `count` units of the command's width move
// between consecutive buffer elements and the one port.
struct Transfer {
  uint64_t port = 0;
  uint32_t cmd = kReadByte;
  uint32_t value = 0;
  void* buf = nullptr;
  uint32_t count = 0;
};

// Width in bytes of a transfer command (1, 2 or 4), 0 for an unknown command.
constexpr unsigned transfer_width(uint32_t cmd) {
  switch (cmd) {
    case kReadByte: case kWriteByte: return 1;
    case kReadWord: case kWriteWord: return 2;
    case kReadDword: case kWriteDword: return 4;
    default: return 0;
  }
}
constexpr bool transfer_is_write(uint32_t cmd) { return cmd >= kWriteByte && cmd <= kWriteDword; }

// An opened device; 0 is no device.
using Device = int32_t;
// An open DMA transfer; 0 is none.
using Dma = int32_t;

// An address space of an opened device, in the order of its base address registers.
struct AddrSpace {
  uint32_t number = 0;       // 0..5
  bool is_memory = false;    // false: an I/O (port) space
  uint32_t item = 0;         // index among the device's resources
  uint64_t size = 0;         // bytes
  uint64_t bus_addr = 0;     // bus address of a memory space, port base of an I/O space
  uint64_t user_addr = 0;    // address of a memory space in this process, 0 when not mapped
  bool direct = false;       // user_addr may be dereferenced (plain memory, not a device model)
};

// Called while a device opens, before open() returns; a non-zero result refuses the device.
using InitHook = int (*)(Device dev, bool dma_capable);

// DMA direction options.
inline constexpr uint32_t kDmaFromDevice = 0x20;
inline constexpr uint32_t kDmaToDevice = 0x40;

struct DmaRequest {
  uint64_t local_addr = 0;   // address on the card's local bus
  void* buf = nullptr;       // host buffer of `bytes` bytes, owned by the caller
  uint32_t bytes = 0;
  uint32_t options = kDmaFromDevice;
  uint32_t addr_mode = 0;
  uint32_t channel = 0;
};

// A back end: a table of operations, every slot set.
struct Backend {
  std::string_view name;     // "sim", "sysfs"
  bool (*detect)();          // true when the back end can serve cards here
  int (*version)();          // driver version, -1 when no driver can be opened
  int (*scan)(uint32_t vendor, uint32_t device, std::vector<Card>* out);
  int (*config_read)(const Slot& s, uint32_t off, void* buf, uint32_t len);
  int (*config_write)(const Slot& s, uint32_t off, const void* buf, uint32_t len);
  // One port unit of `width` bytes: writes `value`, or returns what was read (all ones
  // where no card answers).
  uint32_t (*port)(uint64_t port, unsigned width, uint32_t value, bool write);
  int (*open)(uint32_t vendor, uint32_t device, uint32_t card_index, bool dma_capable,
              InitHook hook, Device* out);
  int (*close)(Device dev);
  int (*slot_of)(Device dev, Slot* out);
  int (*spaces)(Device dev, std::vector<AddrSpace>* out);
  int (*space_read)(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t* value);
  int (*space_write)(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t value);
  int (*dma_open)(Device dev, const DmaRequest& req, Dma* out);
  int (*dma_start)(Dma dma);
  bool (*dma_is_done)(Dma dma);
  int (*dma_sync)(Dma dma);
  int (*dma_close)(Dma dma);
};

extern const Backend kSimBackend;
extern const Backend kSysfsBackend;

// Picks the back end by name ("sim", "sysfs" or its other name "linux"); an empty name takes the variable QD_PCI_BACKEND,
// and when that is unset too, sysfs when it finds cards with the system's bridges, else the
// simulated bus. The simulated bus starts empty; when the probe picks it, the variable
// QD_PCI_SIM_CARDS may fill it (see sim::load_cards). Returns 0, or kErrNoDevice for an unknown
// name (the choice is then unchanged).
int select_backend(std::string_view name = {});
// The back end in force; the first call selects one as select_backend("") does.
const Backend& backend();

// The root of the sysfs PCI device tree ("/sys/bus/pci/devices" unless QD_PCI_SYSFS_ROOT or
// this call names another; tests point it at a fake tree).
void set_sysfs_root(std::string_view path);
std::string sysfs_root();

// Calls through the back end in force; see Backend.
int driver_version();
int scan(uint32_t vendor, uint32_t device, std::vector<Card>* out);  // 0 in a field = any
int config_read(const Slot& s, uint32_t off, void* buf, uint32_t len);
int config_write(const Slot& s, uint32_t off, const void* buf, uint32_t len);
// Runs the transfers in order; 0, or kErrArgument for an unknown command (the transfers
// before it have run).
int transfer(Transfer* t, size_t n);
int open(uint32_t vendor, uint32_t device, uint32_t card_index, bool dma_capable, InitHook hook,
         Device* out);
int close(Device dev);
int slot_of(Device dev, Slot* out);
int spaces(Device dev, std::vector<AddrSpace>* out);
int space_read(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t* value);
int space_write(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t value);
int dma_open(Device dev, const DmaRequest& req, Dma* out);
int dma_start(Dma dma);
bool dma_is_done(Dma dma);
int dma_sync(Dma dma);
int dma_close(Dma dma);

// Configuration space of an opened device (through its slot).
int device_config_read(Device dev, uint32_t off, void* buf, uint32_t len);
int device_config_write(Device dev, uint32_t off, const void* buf, uint32_t len);

// The last error text of the layer, at most kErrorTextMax characters; set by failing calls and
// by callers that report their own failures in the layer's text.
inline constexpr size_t kErrorTextMax = 255;
const char* last_error();
void set_last_error(std::string_view text);
void clear_last_error();

}  // namespace plat::pci
