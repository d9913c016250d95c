// The Linux back end: cards found in the sysfs PCI tree, configuration space through `config`,
// memory spaces mapped from `resourceN`, I/O spaces read and written through `resourceN`.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/fs/fs.h"
#include "platform/pci/pci.h"

namespace plat::pci {
namespace {

// Bridge vendors of the system's cards; the back end serves by default only where one is found.
constexpr std::array<uint32_t, 2> kCardVendors{0x10B5, 0x11E3};

// Flag bits in the third column of a `resource` line that tell port spaces from memory spaces.
constexpr uint64_t kResourceIo = 0x100;
constexpr uint64_t kResourceMem = 0x200;

// Has its own mutex because sysfs_root is called both with and without g_state.mu held.
struct Root {
  std::mutex mu;
  std::string path;
  bool set = false;
} g_root;

struct Mapped {
  void* p = nullptr;
  size_t size = 0;
};

// Owns its mappings by convention only: no destructor releases them, so unmap_all must run before
// an entry is erased.
struct OpenDevice {
  std::string dir;            // the device's folder in the tree
  Slot slot;
  std::vector<AddrSpace> spaces;
  std::vector<Mapped> maps;   // one per space; unmapped when p is null
};

// An I/O space of some device of the tree, with its resource file kept open once used.
struct PortRange {
  uint64_t start = 0;
  uint64_t size = 0;
  std::string file;
  int fd = -1;
};

// mu guards every field here. Handles count up from 1, which leaves 0 free to mean no device.
struct State {
  std::recursive_mutex mu;
  std::map<Device, OpenDevice> devices;
  Device next = 1;
  // the port map of the tree, built on the first port access and after every scan
  std::string ports_root;
  bool ports_valid = false;
  std::vector<PortRange> ports;
} g_state;

// Records the text and hands the code back, so an error path is a single return statement.
int fail(int rc, std::string_view text) {
  set_last_error(text);
  return rc;
}

// A whole small file of the tree as text, empty when it cannot be read.
std::string read_text(const std::string& path) {
  const int fd = plat::fs::open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  std::string out;
  char buf[512];
  for (;;) {
    // An error partway ends the loop like end of file, so the text read up to then is returned.
    const ssize_t n = plat::fs::ops().read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > 65536) break;   // sysfs attributes are small; refuse to slurp more
  }
  plat::fs::ops().close(fd);
  return out;
}

// strtoull accepts a 0x prefix and stops at the newline, so "0x9050\n" parses as 0x9050. errno is
// cleared first because success does not reset it, and a stale value would look like an overflow.
bool parse_hex(const std::string& text, uint64_t* out) {
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 16);
  if (end == s || errno != 0) return false;
  *out = v;
  return true;
}

// "dddd:bb:ss.f" into a slot.
bool parse_slot(const std::string& name, Slot* out) {
  unsigned dom = 0, bus = 0, dev = 0, fn = 0;
  char tail = 0;
  // The extra %c catches trailing characters: a clean "0000:02:1f.3" converts exactly four fields,
  // and anything appended makes five. The domain is parsed but has no place in the slot.
  if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &dom, &bus, &dev, &fn, &tail) != 4) return false;
  if (bus > 0xFF || dev > 0x1F || fn > 7) return false;
  *out = {bus, dev, fn};
  return true;
}

struct Entry {
  std::string name;
  Card card;
};

// Every device of the tree with readable ids, sorted by name (domain, bus, slot, function).
std::vector<Entry> list_tree() {
  std::vector<Entry> out;
  const std::string root = sysfs_root();
  DIR* d = opendir(root.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    Entry entry{name, {}};
    // Also drops "." and "..", which do not parse as slots.
    if (!parse_slot(name, &entry.card.slot)) continue;
    uint64_t vendor = 0, device = 0;
    if (!parse_hex(read_text(root + "/" + name + "/vendor"), &vendor) ||
        !parse_hex(read_text(root + "/" + name + "/device"), &device)) {
      continue;
    }
    entry.card.vendor = static_cast<uint32_t>(vendor);
    entry.card.device = static_cast<uint32_t>(device);
    out.push_back(entry);
  }
  closedir(d);
  // readdir promises no order; sorting gives the card index of sysfs_open a repeatable meaning.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

// Zero stands for any vendor or any device.
bool matches(const Card& c, uint32_t vendor, uint32_t device) {
  return (vendor == 0 || c.vendor == vendor) && (device == 0 || c.device == device);
}

// Returns an empty string when no device sits in the slot, which the configuration calls take as
// an absent device rather than an error.
std::string dir_of_slot(const Slot& s) {
  for (const Entry& e : list_tree()) {
    const Slot& t = e.card.slot;
    if (t.bus == s.bus && t.slot == s.slot && t.function == s.function) return sysfs_root() + "/" + e.name;
  }
  return {};
}

bool sysfs_detect() {
  for (const Entry& e : list_tree()) {
    if (std::find(kCardVendors.begin(), kCardVendors.end(), e.card.vendor) != kCardVendors.end()) {
      return true;
    }
  }
  return false;
}

// Opening with O_DIRECTORY also fails when the root exists but is a plain file, so the version is
// reported only for a usable tree.
int sysfs_version() {
  const int fd = plat::fs::open(sysfs_root().c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  plat::fs::ops().close(fd);
  return kDriverVersion;
}

// The caller must hold g_state.mu. Open descriptors are closed before the list that holds them is
// cleared.
void drop_port_map() {
  for (PortRange& r : g_state.ports) {
    if (r.fd >= 0) plat::fs::ops().close(r.fd);
  }
  g_state.ports.clear();
  g_state.ports_valid = false;
}

int sysfs_scan(uint32_t vendor, uint32_t device, std::vector<Card>* out) {
  if (out == nullptr) return fail(kErrArgument, "no list for the scan");
  {
    std::lock_guard lock(g_state.mu);
    drop_port_map();   // a new scan may see cards come or go
  }
  out->clear();
  for (const Entry& e : list_tree()) {
    if (matches(e.card, vendor, device)) out->push_back(e.card);
  }
  return kOk;
}

// pread/pwrite through the file seam.
int file_io(const std::string& path, uint64_t off, void* buf, size_t len, bool write) {
  const int fd = plat::fs::open(path.c_str(), write ? O_WRONLY : O_RDONLY);
  if (fd < 0) return kErrIo;
  int rc = kOk;
  if (plat::fs::ops().lseek(fd, static_cast<off_t>(off), SEEK_SET) < 0) {
    rc = kErrIo;
  } else {
    const ssize_t n = write ? plat::fs::ops().write(fd, buf, len) : plat::fs::ops().read(fd, buf, len);
    if (n < 0 || static_cast<size_t>(n) != len) rc = kErrIo;
  }
  plat::fs::ops().close(fd);
  return rc;
}

int sysfs_config_read(const Slot& s, uint32_t off, void* buf, uint32_t len) {
  if (buf == nullptr) return fail(kErrArgument, "no buffer for the configuration read");
  std::memset(buf, 0xFF, len);   // an absent device reads all ones
  const std::string dir = dir_of_slot(s);
  if (dir.empty()) return kOk;
  if (file_io(dir + "/config", off, buf, len, false) != kOk) {
    // A failed read may have filled part of the buffer, so it is set to ones again and the caller
    // never sees a mix.
    std::memset(buf, 0xFF, len);
    return fail(kErrIo, "cannot read the configuration space of " + dir);
  }
  return kOk;
}

int sysfs_config_write(const Slot& s, uint32_t off, const void* buf, uint32_t len) {
  if (buf == nullptr) return fail(kErrArgument, "no buffer for the configuration write");
  const std::string dir = dir_of_slot(s);
  // A write to an empty slot is dropped and still reports success, matching the read, which
  // returns ones there.
  if (dir.empty()) return kOk;
  // The cast is needed because file_io takes one buffer type for both directions; when writing it
  // only reads from it.
  if (file_io(dir + "/config", off, const_cast<void*>(buf), len, true) != kOk) {
    return fail(kErrIo, "cannot write the configuration space of " + dir);
  }
  return kOk;
}

// The device's address spaces from its `resource` file: one line per resource, start, end and
// flags in hexadecimal; the first six are the base address registers.
std::vector<AddrSpace> read_resources(const std::string& dir) {
  std::vector<AddrSpace> out;
  const std::string text = read_text(dir + "/resource");
  size_t pos = 0;
  // n counts lines, including those skipped, so number stays the index of the base address
  // register while item is the position in the list. If register 1 is unused, register 2 gets
  // number 2 and item 1.
  for (uint32_t n = 0; n < 6 && pos < text.size(); ++n) {
    const size_t eol = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    unsigned long long start = 0, end = 0, flags = 0;
    if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3) continue;
    // An unused register has neither flag set and is left out.
    if ((flags & (kResourceIo | kResourceMem)) == 0 || end < start) continue;
    AddrSpace a;
    a.number = n;
    a.is_memory = (flags & kResourceMem) != 0;
    a.item = static_cast<uint32_t>(out.size());
    // The end address is inclusive: 0x1000 to 0x107F is 0x80 bytes.
    a.size = end - start + 1;
    a.bus_addr = start;
    out.push_back(a);
  }
  return out;
}

// Clears each entry after unmapping, so a second call finds nothing left to unmap.
void unmap_all(OpenDevice& d) {
  for (Mapped& m : d.maps) {
    if (m.p != nullptr) munmap(m.p, m.size);
    m = {};
  }
}

// Finds the card, maps its memory spaces, registers the device and then runs the hook. The handle
// is written only at the very end, so on any later failure the caller keeps 0. dma_capable is
// merely passed on to the hook.
int sysfs_open(uint32_t vendor, uint32_t device, uint32_t card_index, bool dma_capable,
               InitHook hook, Device* out) {
  if (out == nullptr) return fail(kErrArgument, "no handle for the open");
  *out = 0;
  uint32_t seen = 0;
  const Entry* found = nullptr;
  // found points into this list, so the list has to stay alive until the device's name and slot
  // have been copied.
  const std::vector<Entry> tree = list_tree();
  for (const Entry& e : tree) {
    // The index counts matching cards only, because && skips the increment for others; index 1
    // picks the second match.
    if (matches(e.card, vendor, device) && seen++ == card_index) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "Device not found (vendor 0x%x, device 0x%x, card %u)", vendor,
                  device, card_index);
    return fail(kErrNoDevice, text);
  }
  OpenDevice d;
  d.dir = sysfs_root() + "/" + found->name;
  d.slot = found->card.slot;
  d.spaces = read_resources(d.dir);
  // maps runs parallel to spaces, so both are indexed by position and not by register number.
  d.maps.resize(d.spaces.size());
  for (size_t i = 0; i < d.spaces.size(); ++i) {
    AddrSpace& a = d.spaces[i];
    if (!a.is_memory) continue;
    const std::string file = d.dir + "/resource" + std::to_string(a.number);
    const int fd = plat::fs::open(file.c_str(), O_RDWR | O_SYNC);
    if (fd < 0) continue;   // no mapping: the space is described but not reachable
    void* p = mmap(nullptr, a.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives its descriptor, so the file need not stay open.
    plat::fs::ops().close(fd);
    // The space stays in the list without a user address, and space_io falls back to the resource
    // file for it.
    if (p == MAP_FAILED) continue;
    d.maps[i] = {p, static_cast<size_t>(a.size)};
    a.user_addr = reinterpret_cast<uintptr_t>(p);
    a.direct = true;
  }
  Device dev = 0;
  {
    std::lock_guard lock(g_state.mu);
    dev = g_state.next++;
    g_state.devices[dev] = std::move(d);
  }
  // The device is already registered and the lock released, so the hook can use the handle for its
  // own accesses. A nonzero result undoes the open, mappings included.
  if (hook != nullptr && hook(dev, dma_capable) != 0) {
    std::lock_guard lock(g_state.mu);
    unmap_all(g_state.devices[dev]);
    g_state.devices.erase(dev);
    return fail(kErrInit, "device initialisation failed");
  }
  *out = dev;
  return kOk;
}

// Call with g_state.mu held; the pointer is good only until the device is erased.
OpenDevice* device_at(Device dev) {
  const auto it = g_state.devices.find(dev);
  return it == g_state.devices.end() ? nullptr : &it->second;
}

// Unmapping ends the life of the user addresses handed out by sysfs_spaces, so callers must stop
// using them before closing.
int sysfs_close(Device dev) {
  std::lock_guard lock(g_state.mu);
  OpenDevice* d = device_at(dev);
  if (d == nullptr) return fail(kErrNoDevice, "device not open");
  unmap_all(*d);
  g_state.devices.erase(dev);
  return kOk;
}

int sysfs_slot_of(Device dev, Slot* out) {
  std::lock_guard lock(g_state.mu);
  const OpenDevice* d = device_at(dev);
  if (d == nullptr || out == nullptr) return fail(kErrNoDevice, "device not open");
  *out = d->slot;
  return kOk;
}

// Hands out a copy, so the caller's list does not change when the device is closed.
int sysfs_spaces(Device dev, std::vector<AddrSpace>* out) {
  std::lock_guard lock(g_state.mu);
  const OpenDevice* d = device_at(dev);
  if (d == nullptr || out == nullptr) return fail(kErrNoDevice, "device not open");
  *out = d->spaces;
  return kOk;
}

// The space's index in the device's list, or -1.
int find_space(const OpenDevice& d, uint32_t space) {
  for (size_t i = 0; i < d.spaces.size(); ++i) {
    if (d.spaces[i].number == space) return static_cast<int>(i);
  }
  return -1;
}

// Shared by reads and writes. The lock is held through the access itself, so another thread cannot
// close the device and unmap the memory halfway.
int space_io(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t* value, bool write) {
  std::lock_guard lock(g_state.mu);
  OpenDevice* d = device_at(dev);
  if (d == nullptr) return fail(kErrNoDevice, "device not open");
  const int i = find_space(*d, space);
  if (i < 0) return fail(kErrNoDevice, "address space not present");
  if (width != 1 && width != 2 && width != 4) return fail(kErrArgument, "access width not 1, 2 or 4");
  if (off + width > d->spaces[i].size) return fail(kErrArgument, "offset outside the space");
  if (d->maps[i].p != nullptr) {
    // volatile keeps the compiler from dropping or merging accesses, since reading or writing a
    // device register can have effects of its own.
    volatile uint8_t* p = static_cast<uint8_t*>(d->maps[i].p) + off;
    // one access of the asked width: device registers must not be split into bytes
    switch (width) {
      case 1:
        if (write) *p = static_cast<uint8_t>(*value); else *value = *p;
        break;
      case 2:
        if (write) *reinterpret_cast<volatile uint16_t*>(p) = static_cast<uint16_t>(*value);
        else *value = *reinterpret_cast<volatile uint16_t*>(p);
        break;
      default:
        if (write) *reinterpret_cast<volatile uint32_t*>(p) = *value;
        else *value = *reinterpret_cast<volatile uint32_t*>(p);
        break;
    }
    return kOk;
  }
  // Starting from zero keeps the unread upper bytes of a narrow read clear. I/O spaces come this
  // way, as do memory spaces that could not be mapped.
  uint32_t v = write ? *value : 0;
  const std::string file = d->dir + "/resource" + std::to_string(space);
  if (file_io(file, off, &v, width, write) != kOk) {
    return fail(kErrIo, "cannot reach " + file + " (" + plat::fs::error_text(plat::fs::last_error()) + ")");
  }
  if (!write) *value = v;
  return kOk;
}

int sysfs_space_read(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t* value) {
  if (value == nullptr) return fail(kErrArgument, "no value for the read");
  return space_io(dev, space, off, width, value, false);
}

// value is a local copy, so passing its address lets reads and writes share one path.
int sysfs_space_write(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t value) {
  return space_io(dev, space, off, width, &value, true);
}

// Rebuilds the map when a scan has dropped it or the root has changed since it was built. The
// caller must hold g_state.mu for as long as it uses the returned reference.
std::vector<PortRange>& port_map() {
  const std::string root = sysfs_root();
  if (g_state.ports_valid && g_state.ports_root == root) return g_state.ports;
  drop_port_map();
  for (const Entry& e : list_tree()) {
    const std::string dir = root + "/" + e.name;
    for (const AddrSpace& a : read_resources(dir)) {
      // Only the range and file name are noted; the descriptor stays -1 until a port in the range
      // is first used.
      if (!a.is_memory) g_state.ports.push_back({a.bus_addr, a.size, dir + "/resource" + std::to_string(a.number)});
    }
  }
  g_state.ports_root = root;
  g_state.ports_valid = true;
  return g_state.ports;
}

// Port transfers go to the I/O resource file of the device whose space holds the port: the
// kernel turns its reads and writes into port accesses of the file offset's width.
uint32_t sysfs_port(uint64_t port, unsigned width, uint32_t v, bool write) {
  std::lock_guard lock(g_state.mu);
  // All ones at the access width, 0xFF for one byte, is the answer for a port no device claims and
  // for failed transfers. Width 4 is apart because a shift by 32 is undefined.
  const uint32_t ones = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  for (PortRange& r : port_map()) {
    // The whole access must fit. For a range at 0x1000 of size 0x80, port 0x107E at width 4 needs
    // 0x7E + 4 = 0x82 bytes and is passed over. Testing the start first keeps the unsigned
    // subtraction from wrapping.
    if (port < r.start || port - r.start + width > r.size) continue;
    // The descriptor is kept for later accesses and closed when the port map is dropped.
    if (r.fd < 0) r.fd = plat::fs::open(r.file.c_str(), O_RDWR);
    if (r.fd < 0) return ones;
    if (plat::fs::ops().lseek(r.fd, static_cast<off_t>(port - r.start), SEEK_SET) < 0) return ones;
    const ssize_t n = write ? plat::fs::ops().write(r.fd, &v, width) : plat::fs::ops().read(r.fd, &v, width);
    // A narrow read replaces only some bytes of v, so the mask removes what the caller passed in
    // the rest. A successful write returns the written value.
    return n == static_cast<ssize_t>(width) ? v & ones : ones;
  }
  return ones;
}

constexpr std::string_view kNoDma =
    "DMA is not available: the sysfs PCI access has no kernel driver to run DMA transfers";

int sysfs_dma_open(Device, const DmaRequest&, Dma* out) {
  // Zeroes the handle so the caller is not left with a stale one after the refusal.
  if (out != nullptr) *out = 0;
  return fail(kErrUnsupported, kNoDma);
}
int sysfs_dma_start(Dma) { return fail(kErrUnsupported, kNoDma); }
bool sysfs_dma_is_done(Dma) { return false; }
int sysfs_dma_sync(Dma) { return fail(kErrUnsupported, kNoDma); }
int sysfs_dma_close(Dma) { return fail(kErrUnsupported, kNoDma); }

}  // namespace

// An empty path removes the override. The port map needs no reset here, because port_map compares
// roots on its next use.
void set_sysfs_root(std::string_view path) {
  std::lock_guard lock(g_root.mu);
  g_root.path = std::string(path);
  g_root.set = !path.empty();
}

// The override wins, then a non-empty environment variable, then the system's own tree. port_map
// calls this with g_state.mu held, so code holding g_root.mu must not take g_state.mu, or two
// threads could deadlock.
std::string sysfs_root() {
  std::lock_guard lock(g_root.mu);
  if (g_root.set) return g_root.path;
  const char* env = std::getenv("QD_PCI_SYSFS_ROOT");
  return env != nullptr && *env != '\0' ? env : "/sys/bus/pci/devices";
}

// A const object at namespace scope is private to its source file by default; extern gives it the
// external linkage other files need to refer to it.
extern const Backend kSysfsBackend = {
    .name = "sysfs",
    .detect = sysfs_detect,
    .version = sysfs_version,
    .scan = sysfs_scan,
    .config_read = sysfs_config_read,
    .config_write = sysfs_config_write,
    .port = sysfs_port,
    .open = sysfs_open,
    .close = sysfs_close,
    .slot_of = sysfs_slot_of,
    .spaces = sysfs_spaces,
    .space_read = sysfs_space_read,
    .space_write = sysfs_space_write,
    .dma_open = sysfs_dma_open,
    .dma_start = sysfs_dma_start,
    .dma_is_done = sysfs_dma_is_done,
    .dma_sync = sysfs_dma_sync,
    .dma_close = sysfs_dma_close,
};

}  // namespace plat::pci
