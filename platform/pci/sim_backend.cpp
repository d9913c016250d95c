// The simulated bus back end: virtual cards, their spaces, local buses, DMA engines and the log.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/pci/pci.h"
#include "platform/pci/sim.h"

namespace plat::pci {
namespace sim {
namespace {

// Stands in for PCI hardware with cards that live in one global bus, so drivers and tests can run
// without a device. The test interface adds cards, models and faults; the table at the end exposes
// the same state to the PCI layer. Port, space and DMA accesses find a card, then go to a model
// covering the address or else to plain memory, and are noted in the log. The entry points take
// the bus lock, while the small helpers rely on their caller holding it. Cards must be added
// before devices are opened, and a DMA is opened on a device before it is started.
constexpr uint64_t kPageBytes = 0x10000;
constexpr uint16_t kStatusW1C = 0xF900;   // PCI status error bits, cleared by writing ones
// This bit lies inside the write-one-to-clear mask, so a driver can acknowledge an abort raised by
// a DMA fault by writing 0x2000 to the status register.
constexpr uint16_t kStatusMasterAbort = 0x2000;

// Anonymous memory reserved without backing, so untouched pages of large windows cost nothing.
class Mapping {
 public:
  Mapping() = default;
  // The destructor unmaps the memory, so a copy would unmap the same region twice.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (p_ != nullptr) munmap(p_, size_);
  }
  // Reserves the memory on the first call and returns the same pointer from then on; a later
  // call's size is ignored, so pass the space's full size each time. The result is null for size 0
  // or when the reservation fails. Fresh anonymous pages are zero, which is why bytes of a space
  // read 0 until written.
  uint8_t* get(uint64_t size) {
    if (p_ == nullptr && size > 0) {
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) return nullptr;
      p_ = static_cast<uint8_t*>(p);
      size_ = size;
    }
    return p_;
  }

 private:
  uint8_t* p_ = nullptr;
  uint64_t size_ = 0;
};

struct Range {
  uint64_t off;
  uint64_t len;
  std::shared_ptr<Model> model;
  // Testing a >= off first keeps the subtraction from wrapping, and comparing the difference
  // avoids computing off + len, which could overflow. With off 0x38 and len 4, 0x3B is inside and
  // 0x3C is not.
  bool contains(uint64_t a) const { return a >= off && a - off < len; }
};

// Held through unique_ptr by its card, because the mapping inside can be neither copied nor moved
// when the vector grows.
struct Space {
  SpaceSpec spec;
  std::vector<Range> ranges;
  Mapping mem;
};

// The configuration bytes are kept apart from the spec: the spec decides where spaces and ports
// answer, the bytes are what configuration accesses see. `transfers` counts DMA starts since the
// fault was last set, failed ones included.
struct CardState {
  CardSpec spec;
  std::array<uint8_t, 256> cfg{};
  std::vector<std::unique_ptr<Space>> spaces;
  std::map<uint64_t, std::vector<uint8_t>> pages;   // local memory, by page number
  std::vector<Range> local_models;
  DmaFault fault = DmaFault::kNone;
  int fault_after = 0;
  bool open_fault = false;
  int transfers = 0;
};

// Holds a copy of the request, but the host buffer behind its pointer stays the caller's and must
// be valid whenever the transfer is started.
struct DmaState {
  int card;
  DmaRequest req;
  bool done = false;
};

// Card ids are indexes into `cards`, and devices and DMAs refer to cards by that index, so cards
// must not be removed or reordered one by one. The mutex is recursive so that a model called under
// the lock can enter the bus again on the same thread without deadlock.
struct Bus {
  std::recursive_mutex mu;
  std::vector<std::unique_ptr<CardState>> cards;
  std::map<Device, int> devices;
  std::map<Dma, DmaState> dmas;
  Device next_dev = 1;
  Dma next_dma = 1;
  std::vector<Op> log;
  // The port space of the last routed access: bit-driven buses hit one register many times in
  // a row. Used only while no two port spaces overlap, so it always names the first match.
  struct Route {
    // A negative card means no route is remembered.
    int card = -1;
    uint32_t space = 0;
    uint64_t base = 0, size = 0;
  } last_route;
  bool ports_overlap = false;
  bool logging = true;
} g_bus;

using Lock = std::lock_guard<std::recursive_mutex>;

// The log keeps the newest accesses: a program that runs long on the simulated bus must not
// grow without bound, and tests look at the accesses since their last clear_log().
constexpr size_t kLogCap = size_t{1} << 20;

void note(OpKind k, int card, uint32_t space, uint64_t addr, uint32_t value, unsigned width) {
  if (!g_bus.logging) return;
  // Dropping half at once keeps the cost of shifting the vector rare: at 1,048,576 entries the
  // oldest 524,288 go, and the next erase is more than half a million accesses away.
  if (g_bus.log.size() >= kLogCap)
    g_bus.log.erase(g_bus.log.begin(), g_bus.log.begin() + static_cast<std::ptrdiff_t>(kLogCap / 2));
  g_bus.log.push_back({k, card, space, addr, value, width});
}

CardState* card_at(int id) {
  return id >= 0 && static_cast<size_t>(id) < g_bus.cards.size() ? g_bus.cards[id].get() : nullptr;
}

// Returns the first card added at that position, or -1 when the slot is empty; a later card given
// the same slot is not reachable through configuration accesses.
int card_of_slot(const Slot& s) {
  for (size_t i = 0; i < g_bus.cards.size(); ++i) {
    const Slot& c = g_bus.cards[i]->spec.slot;
    if (c.bus == s.bus && c.slot == s.slot && c.function == s.function) return static_cast<int>(i);
  }
  return -1;
}

constexpr uint32_t width_mask(unsigned width) {
  // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined. Width 1 gives
  // 0xFF and width 2 gives 0xFFFF.
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

void put16(std::array<uint8_t, 256>& cfg, uint32_t off, uint16_t v) {
  cfg[off] = static_cast<uint8_t>(v);
  cfg[off + 1] = static_cast<uint8_t>(v >> 8);
}

// Low half first, as configuration space is little-endian: 0x11800001 at offset 8 is stored as 01
// 00 80 11.
void put32(std::array<uint8_t, 256>& cfg, uint32_t off, uint32_t v) {
  put16(cfg, off, static_cast<uint16_t>(v));
  put16(cfg, off + 2, static_cast<uint16_t>(v >> 16));
}

// Plain memory of a space: little-endian bytes.
uint32_t mem_read(Space& sp, uint64_t off, unsigned width) {
  uint8_t* p = sp.mem.get(sp.spec.size);
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= uint32_t(p[off + i]) << (8 * i);
  return v;
}

void mem_write(Space& sp, uint64_t off, unsigned width, uint32_t v) {
  uint8_t* p = sp.mem.get(sp.spec.size);
  for (unsigned i = 0; i < width; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Ranges are tried in the order they were attached, so the first one covering the offset hides
// later ones and the memory beneath. The model is picked by the first byte of the access and gets
// an offset relative to its range. Callers check bounds beforehand; the 0 returned for a write
// carries no meaning.
uint32_t space_access(Space& sp, uint64_t off, unsigned width, uint32_t v, bool write) {
  for (Range& r : sp.ranges) {
    if (r.contains(off)) {
      if (write) {
        r.model->write(off - r.off, width, v);
        return 0;
      }
      // The mask drops bits a model returns above the access width, so a narrow read stays
      // zero-extended.
      return r.model->read(off - r.off, width) & width_mask(width);
    }
  }
  if (write) {
    mem_write(sp, off, width, v);
    return 0;
  }
  return mem_read(sp, off, width);
}

// One byte of the local bus.
uint8_t local_byte(CardState& c, uint64_t a) {
  for (Range& r : c.local_models) {
    if (r.contains(a)) return static_cast<uint8_t>(r.model->read(a - r.off, 1));
  }
  const auto it = c.pages.find(a / kPageBytes);
  return it == c.pages.end() ? 0 : it->second[a % kPageBytes];
}

void set_local_byte(CardState& c, uint64_t a, uint8_t b) {
  for (Range& r : c.local_models) {
    if (r.contains(a)) {
      r.model->write(a - r.off, 1, b);
      return;
    }
  }
  // Indexing creates a missing page as an empty vector, which is then zero-filled so that its
  // other bytes still read 0.
  auto& page = c.pages[a / kPageBytes];
  if (page.empty()) page.assign(kPageBytes, 0);
  page[a % kPageBytes] = b;
}

bool overlaps_model(const CardState& c, uint64_t a, size_t n) {
  // Both intervals are half-open, so touching ends do not count: 0x10 bytes from 0xF0 stop just
  // short of a model at 0x100.
  return std::any_of(c.local_models.begin(), c.local_models.end(),
                     [&](const Range& r) { return a < r.off + r.len && r.off < a + n; });
}

// Moves n bytes between the local bus and a host buffer; page by page where no model stands.
void local_copy(CardState& c, uint64_t a, uint8_t* host, size_t n, bool to_local) {
  // One overlapping byte sends the whole copy down the bytewise path, where the model sees
  // single-byte accesses in ascending order. A model fed by a stream, such as a configuration
  // port, depends on that order.
  if (overlaps_model(c, a, n)) {
    for (size_t i = 0; i < n; ++i) {
      if (to_local) set_local_byte(c, a + i, host[i]);
      else host[i] = local_byte(c, a + i);
    }
    return;
  }
  while (n > 0) {
    const uint64_t in_page = a % kPageBytes;
    // The chunk stops at the page end. For address 0xFFF0 and 0x20 bytes, the first pass moves
    // 0x10 bytes in page 0 and the second moves 0x10 at the start of page 1.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, kPageBytes - in_page));
    auto it = c.pages.find(a / kPageBytes);
    if (to_local) {
      auto& page = c.pages[a / kPageBytes];
      if (page.empty()) page.assign(kPageBytes, 0);
      std::memcpy(page.data() + in_page, host, chunk);
    } else if (it == c.pages.end()) {
      // Reading a page that was never written yields zeros without allocating it.
      std::memset(host, 0, chunk);
    } else {
      std::memcpy(host, it->second.data() + in_page, chunk);
    }
    a += chunk;
    host += chunk;
    n -= chunk;
  }
}

// The card and space behind a port, or false when no card answers.
bool route_port(uint64_t port, int* card, uint32_t* space, uint64_t* off) {
  const Bus::Route& last = g_bus.last_route;
  if (last.card >= 0 && port >= last.base && port - last.base < last.size) {
    *card = last.card;
    *space = last.space;
    *off = port - last.base;
    return true;
  }
  for (size_t i = 0; i < g_bus.cards.size(); ++i) {
    auto& spaces = g_bus.cards[i]->spaces;
    for (size_t s = 0; s < spaces.size(); ++s) {
      const SpaceSpec& sp = spaces[s]->spec;
      // A base of 0 marks a space without ports, so port 0 and upwards are not claimed by it.
      if (!sp.memory && sp.bus_addr != 0 && port >= sp.bus_addr && port - sp.bus_addr < sp.size) {
        *card = static_cast<int>(i);
        *space = static_cast<uint32_t>(s);
        *off = port - sp.bus_addr;
        // The whole space is remembered, not just the port, so neighbouring registers of the same
        // card also skip the search.
        if (!g_bus.ports_overlap) g_bus.last_route = {*card, *space, sp.bus_addr, sp.size};
        return true;
      }
    }
  }
  return false;
}

// Compares the port spaces pairwise as half-open intervals. The collected pointers lead into the
// cards and are used only during this call.
bool any_port_spaces_overlap() {
  std::vector<const SpaceSpec*> ports;
  for (const auto& c : g_bus.cards)
    for (const auto& sp : c->spaces)
      if (!sp->spec.memory && sp->spec.bus_addr != 0) ports.push_back(&sp->spec);
  for (size_t i = 0; i < ports.size(); ++i)
    for (size_t j = i + 1; j < ports.size(); ++j)
      if (ports[i]->bus_addr < ports[j]->bus_addr + ports[j]->size &&
          ports[j]->bus_addr < ports[i]->bus_addr + ports[i]->size)
        return true;
  return false;
}

uint32_t port_unit(uint64_t port, unsigned width, uint32_t v, bool write) {
  int card = -1;
  uint32_t space = 0;
  uint64_t off = 0;
  // An access that starts inside a space but runs past its end counts as unanswered: 4 bytes at
  // offset 0x3E of a 0x40-byte space would end at 0x42, so a read gives 0xFFFFFFFF, a write is
  // dropped and the log shows card -1.
  const bool found = route_port(port, &card, &space, &off) &&
                     off + width <= g_bus.cards[card]->spaces[space]->spec.size;
  uint32_t r = width_mask(width);   // nobody answers: all ones
  if (found) r = space_access(*g_bus.cards[card]->spaces[space], off, width, v, write);
  note(write ? OpKind::kPortWrite : OpKind::kPortRead, found ? card : -1, space, port,
       write ? v & width_mask(width) : r, width);
  return r;
}

}  // namespace

void reset() {
  Lock lock(g_bus.mu);
  g_bus.cards.clear();
  // The remembered route refers to a card by index, so it must go together with the cards.
  g_bus.last_route = {};
  g_bus.ports_overlap = false;
  g_bus.devices.clear();
  g_bus.dmas.clear();
  g_bus.log = {};   // its storage too: every run on a fresh bus grows the log alike
  g_bus.logging = true;
  // Handle numbers start again at 1, so a handle kept from before the reset can name a different
  // device afterwards and must not be used.
  g_bus.next_dev = 1;
  g_bus.next_dma = 1;
}

int add_card(const CardSpec& spec) {
  Lock lock(g_bus.mu);
  auto c = std::make_unique<CardState>();
  c->spec = spec;
  // A PCI header has six base address registers, so further spaces are dropped.
  c->spec.spaces.resize(std::min<size_t>(spec.spaces.size(), 6));
  put16(c->cfg, 0x00, spec.vendor);
  put16(c->cfg, 0x02, spec.device);
  put16(c->cfg, 0x04, 0x0003);       // memory and I/O decoding on
  put16(c->cfg, 0x06, 0x0280);       // medium DEVSEL timing, fast back-to-back
  put32(c->cfg, 0x08, 0x11800001);   // data acquisition controller, revision 1
  for (size_t i = 0; i < c->spec.spaces.size(); ++i) {
    const SpaceSpec& s = c->spec.spaces[i];
    // Register i sits at 0x10 + 4 * i, and bit 0 marks an I/O space: a port space at 0x4300 given
    // as number 2 puts 0x4301 at offset 0x18. Only the low 32 bits of the address fit.
    put32(c->cfg, 0x10 + 4 * static_cast<uint32_t>(i),
          static_cast<uint32_t>(s.bus_addr) | (s.memory ? 0u : 1u));
    c->spaces.push_back(std::make_unique<Space>());
    c->spaces.back()->spec = s;
  }
  put16(c->cfg, 0x2C, spec.sub_vendor);
  put16(c->cfg, 0x2E, spec.sub_id);
  put16(c->cfg, 0x3C, 0x010B);       // interrupt line 11 on pin A
  g_bus.cards.push_back(std::move(c));
  g_bus.last_route = {};
  // Runs after the new card is in the list, since the check walks that list. Once an overlap is
  // found it stays until reset(), as cards are only ever added, and the check is then skipped.
  g_bus.ports_overlap = g_bus.ports_overlap || any_port_spaces_overlap();
  return static_cast<int>(g_bus.cards.size() - 1);
}

// An unknown card or space is ignored silently. Attach before callers fetch the space list,
// because whether a space may be used through a pointer is worked out at that moment.
void attach(int card, uint32_t space, uint64_t off, uint64_t len, std::shared_ptr<Model> model) {
  Lock lock(g_bus.mu);
  CardState* c = card_at(card);
  if (c == nullptr || space >= c->spaces.size()) return;
  c->spaces[space]->ranges.push_back({off, len, std::move(model)});
}

void attach_local(int card, uint64_t addr, uint64_t len, std::shared_ptr<Model> model) {
  Lock lock(g_bus.mu);
  if (CardState* c = card_at(card)) c->local_models.push_back({addr, len, std::move(model)});
}

void set_open_fault(int card, bool on) {
  Lock lock(g_bus.mu);
  if (CardState* c = card_at(card)) c->open_fault = on;
}

void set_dma_fault(int card, DmaFault fault, int after) {
  Lock lock(g_bus.mu);
  if (CardState* c = card_at(card)) {
    c->fault = fault;
    c->fault_after = after;
    // Restarting the count makes `after` relative to this call: with 2, the next two transfers
    // complete and the third fails.
    c->transfers = 0;
  }
}

void local_write(int card, uint64_t addr, const void* buf, size_t n) {
  Lock lock(g_bus.mu);
  // The copy routine takes one writable host pointer for both directions, so the constant input is
  // duplicated first.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + n);
  if (CardState* c = card_at(card)) local_copy(*c, addr, copy.data(), n, true);
}

void local_read(int card, uint64_t addr, void* buf, size_t n) {
  Lock lock(g_bus.mu);
  if (CardState* c = card_at(card)) local_copy(*c, addr, static_cast<uint8_t*>(buf), n, false);
}

// This is the live log, not a copy: later accesses change it and may move its elements. ops()
// returns an independent list.
const std::vector<Op>& log() { return g_bus.log; }

void clear_log() {
  Lock lock(g_bus.mu);
  g_bus.log.clear();
}

void set_logging(bool on) {
  Lock lock(g_bus.mu);
  g_bus.logging = on;
}

std::vector<Op> ops(OpKind kind) {
  Lock lock(g_bus.mu);
  std::vector<Op> out;
  std::copy_if(g_bus.log.begin(), g_bus.log.end(), std::back_inserter(out),
               [kind](const Op& o) { return o.kind == kind; });
  return out;
}

}  // namespace sim

namespace {

using sim::CardState;
using sim::g_bus;
using sim::Lock;
using sim::OpKind;

int fail(int rc, std::string_view text) {
  set_last_error(text);
  return rc;
}

int card_of_device(Device dev) {
  const auto it = g_bus.devices.find(dev);
  return it == g_bus.devices.end() ? -1 : it->second;
}

int sim_version() { return kDriverVersion; }

// A 0 in either field matches any card, so 0 and 0 together select the whole bus.
bool matches(const sim::CardSpec& s, uint32_t vendor, uint32_t device) {
  return (vendor == 0 || s.vendor == vendor) && (device == 0 || s.device == device);
}

// Cards are listed in the order they were added, the order sim_open() counts in, so with the same
// vendor and device an entry's position is the card index to open.
int sim_scan(uint32_t vendor, uint32_t device, std::vector<Card>* out) {
  Lock lock(g_bus.mu);
  if (out == nullptr) return fail(kErrArgument, "no list for the scan");
  out->clear();
  for (const auto& c : g_bus.cards) {
    if (matches(c->spec, vendor, device)) out->push_back({c->spec.slot, c->spec.vendor, c->spec.device});
  }
  return kOk;
}

int sim_config_read(const Slot& s, uint32_t off, void* buf, uint32_t len) {
  Lock lock(g_bus.mu);
  if (buf == nullptr) return fail(kErrArgument, "no buffer for the configuration read");
  const int id = sim::card_of_slot(s);
  auto* p = static_cast<uint8_t*>(buf);
  uint32_t v = 0;
  for (uint32_t i = 0; i < len; ++i) {
    // The 64-bit sum keeps an offset near the top of the 32-bit range from wrapping round to the
    // start of the header; anything from 256 on reads 0xFF.
    const uint64_t a = uint64_t(off) + i;
    p[i] = id >= 0 && a < 256 ? g_bus.cards[id]->cfg[a] : 0xFF;   // absent: all ones
    // The log entry has room for 32 bits, so a longer read logs its first four bytes,
    // little-endian, along with the full length.
    if (i < 4) v |= uint32_t(p[i]) << (8 * i);
  }
  sim::note(OpKind::kConfigRead, id, 0, off, v, len);
  return kOk;
}

// Covers the vendor and device ids, the revision and class code, and the subsystem ids; writes
// there are skipped byte by byte while the rest of the same write still takes effect.
bool config_read_only(uint64_t a) {
  return a < 0x04 || (a >= 0x08 && a < 0x0C) || (a >= 0x2C && a < 0x30);
}

int sim_config_write(const Slot& s, uint32_t off, const void* buf, uint32_t len) {
  Lock lock(g_bus.mu);
  if (buf == nullptr) return fail(kErrArgument, "no buffer for the configuration write");
  const int id = sim::card_of_slot(s);
  const auto* p = static_cast<const uint8_t*>(buf);
  uint32_t v = 0;
  for (uint32_t i = 0; i < len && i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  sim::note(OpKind::kConfigWrite, id, 0, off, v, len);
  if (id < 0) return kOk;   // nobody answers; the write goes nowhere
  // Writes change only the stored bytes. A new value in a base address register reads back, but
  // ports keep being routed by the card's spec.
  auto& cfg = g_bus.cards[id]->cfg;
  for (uint32_t i = 0; i < len; ++i) {
    const uint64_t a = uint64_t(off) + i;
    if (a >= 256 || config_read_only(a)) continue;
    if (a == 6 || a == 7) {
      // Status bits clear where a one is written and the mask allows it. With status 0x2280,
      // writing 0x20 to offset 7 gives 0x22 & ~(0x20 & 0xF9) = 0x02, so the status becomes 0x0280.
      // The mask byte for offset 6 is 0, so that byte never changes.
      const uint8_t w1c = static_cast<uint8_t>(a == 6 ? sim::kStatusW1C : sim::kStatusW1C >> 8);
      cfg[a] = static_cast<uint8_t>(cfg[a] & ~(p[i] & w1c));
      continue;
    }
    cfg[a] = p[i];
  }
  return kOk;
}

uint32_t sim_port(uint64_t port, unsigned width, uint32_t value, bool write) {
  Lock lock(g_bus.mu);
  return sim::port_unit(port, width, value, write);
}

// Picks the matching card by index, registers a handle, then lets the hook accept or refuse it.
// The caller's handle stays 0 until the hook has agreed, so the hook must use the handle passed to
// it.
int sim_open(uint32_t vendor, uint32_t device, uint32_t card_index, bool dma_capable,
             InitHook hook, Device* out) {
  Device dev = 0;
  {
    Lock lock(g_bus.mu);
    if (out == nullptr) return fail(kErrArgument, "no handle for the open");
    *out = 0;
    uint32_t seen = 0;
    int id = -1;
    for (size_t i = 0; i < g_bus.cards.size(); ++i) {
      // `seen` advances only on matching cards, since && skips the increment otherwise; index 1
      // therefore means the second match, whatever stands between.
      if (matches(g_bus.cards[i]->spec, vendor, device) && seen++ == card_index) {
        id = static_cast<int>(i);
        break;
      }
    }
    if (id < 0) {
      char text[96];
      std::snprintf(text, sizeof text, "Device not found (vendor 0x%x, device 0x%x, card %u)",
                    vendor, device, card_index);
      return fail(kErrNoDevice, text);
    }
    if (g_bus.cards[static_cast<size_t>(id)]->open_fault) return fail(kErrIo, "Device cannot be opened");
    dev = g_bus.next_dev++;
    // Entered before the hook runs, because the hook's calls look the device up here. Opening the
    // same card again gives a separate handle.
    g_bus.devices[dev] = id;
    sim::note(OpKind::kOpen, id, 0, card_index, dma_capable ? 1 : 0, 0);
  }
  // the hook reaches the device through the layer, so the lock is not held here
  if (hook != nullptr && hook(dev, dma_capable) != 0) {
    Lock lock(g_bus.mu);
    // Withdraws the handle so that a refused device cannot be used. The open stays in the log,
    // with no matching close.
    g_bus.devices.erase(dev);
    return fail(kErrInit, "device initialisation failed");
  }
  *out = dev;
  return kOk;
}

int sim_close(Device dev) {
  Lock lock(g_bus.mu);
  const int id = card_of_device(dev);
  if (id < 0) return fail(kErrNoDevice, "device not open");
  sim::note(OpKind::kClose, id, 0, 0, 0, 0);
  for (auto it = g_bus.dmas.begin(); it != g_bus.dmas.end();) {
    it = it->second.card == id ? g_bus.dmas.erase(it) : std::next(it);
  }
  g_bus.devices.erase(dev);
  return kOk;
}

int sim_slot_of(Device dev, Slot* out) {
  Lock lock(g_bus.mu);
  const int id = card_of_device(dev);
  if (id < 0 || out == nullptr) return fail(kErrNoDevice, "device not open");
  *out = g_bus.cards[id]->spec.slot;
  return kOk;
}

int sim_spaces(Device dev, std::vector<AddrSpace>* out) {
  Lock lock(g_bus.mu);
  const int id = card_of_device(dev);
  if (id < 0 || out == nullptr) return fail(kErrNoDevice, "device not open");
  out->clear();
  auto& spaces = g_bus.cards[id]->spaces;
  // Empty spaces are listed too, which keeps a space's position equal to its number.
  for (size_t i = 0; i < spaces.size(); ++i) {
    sim::Space& sp = *spaces[i];
    AddrSpace a;
    a.number = static_cast<uint32_t>(i);
    a.is_memory = sp.spec.memory;
    a.item = static_cast<uint32_t>(i);
    a.size = sp.spec.size;
    a.bus_addr = sp.spec.bus_addr;
    if (sp.spec.memory && sp.spec.mapped && sp.spec.size > 0) {
      // a space with models gets an address too, but must be reached through space_read
      a.user_addr = reinterpret_cast<uintptr_t>(sp.mem.get(sp.spec.size));
      // The pointer and space_read() reach the same bytes, because the mapping is created once and
      // reused. Accesses through the pointer do not appear in the log.
      a.direct = sp.ranges.empty() && a.user_addr != 0;
    }
    out->push_back(a);
  }
  return kOk;
}

// Common checks of the space calls. Unlike a port access that nobody answers, a bad device, space
// or width is an error with a text. The returned pointer leads into the card, so the caller must
// hold the lock while using it.
int space_checked(Device dev, uint32_t space, uint64_t off, unsigned width, sim::Space** out,
                  int* card) {
  *card = card_of_device(dev);
  if (*card < 0) return fail(kErrNoDevice, "device not open");
  auto& spaces = g_bus.cards[*card]->spaces;
  if (space >= spaces.size() || spaces[space]->spec.size == 0) {
    return fail(kErrNoDevice, "address space not present");
  }
  if (width != 1 && width != 2 && width != 4) return fail(kErrArgument, "access width not 1, 2 or 4");
  if (off + width > spaces[space]->spec.size) return fail(kErrArgument, "offset outside the space");
  *out = spaces[space].get();
  return kOk;
}

// The value is set to all ones of the width before the checks, so a caller that ignores the result
// code sees what an absent card would return.
int sim_space_read(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t* value) {
  Lock lock(g_bus.mu);
  if (value == nullptr) return fail(kErrArgument, "no value for the read");
  sim::Space* sp = nullptr;
  int card = -1;
  *value = sim::width_mask(width);
  if (const int rc = space_checked(dev, space, off, width, &sp, &card); rc != kOk) return rc;
  *value = sim::space_access(*sp, off, width, 0, false);
  sim::note(OpKind::kSpaceRead, card, space, off, *value, width);
  return kOk;
}

int sim_space_write(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t value) {
  Lock lock(g_bus.mu);
  sim::Space* sp = nullptr;
  int card = -1;
  if (const int rc = space_checked(dev, space, off, width, &sp, &card); rc != kOk) return rc;
  value &= sim::width_mask(width);
  // Logged before it is carried out, so accesses that a model makes in response come after it in
  // the log.
  sim::note(OpKind::kSpaceWrite, card, space, off, value, width);
  sim::space_access(*sp, off, width, value, true);
  return kOk;
}

int sim_dma_open(Device dev, const DmaRequest& req, Dma* out) {
  Lock lock(g_bus.mu);
  if (out == nullptr) return fail(kErrArgument, "no handle for the DMA");
  *out = 0;
  const int id = card_of_device(dev);
  if (id < 0) return fail(kErrNoDevice, "device not open");
  if (req.buf == nullptr || req.bytes == 0) return fail(kErrArgument, "DMA buffer empty");
  // Exactly one direction bit must be set: neither (0) and both (0x60) are refused, while other
  // option bits pass through to the log.
  if ((req.options & (kDmaFromDevice | kDmaToDevice)) == 0 ||
      (req.options & (kDmaFromDevice | kDmaToDevice)) == (kDmaFromDevice | kDmaToDevice)) {
    return fail(kErrArgument, "DMA direction not given");
  }
  const Dma d = g_bus.next_dma++;
  g_bus.dmas[d] = {id, req, false};
  sim::note(OpKind::kDmaOpen, id, req.channel, req.local_addr, req.bytes, req.options);
  *out = d;
  return kOk;
}

sim::DmaState* dma_at(Dma d) {
  const auto it = g_bus.dmas.find(d);
  return it == g_bus.dmas.end() ? nullptr : &it->second;
}

// The transfer runs to its end inside this call. An injected fault still returns success, as
// starting worked; the caller learns of it because the transfer never reports done and, for an
// abort, from the status register.
int sim_dma_start(Dma d) {
  Lock lock(g_bus.mu);
  sim::DmaState* s = dma_at(d);
  if (s == nullptr) return fail(kErrNoDevice, "no such DMA transfer");
  CardState& c = *g_bus.cards[s->card];
  sim::note(OpKind::kDmaStart, s->card, s->req.channel, s->req.local_addr, s->req.bytes, s->req.options);
  // Compared before the count goes up, so a limit of 0 fails the very first transfer.
  const bool faulty = c.fault != sim::DmaFault::kNone && c.transfers >= c.fault_after;
  ++c.transfers;
  if (faulty) {
    if (c.fault == sim::DmaFault::kAbort) {
      // The abort bit is merged into the current status so that the other bits survive: 0x0280
      // becomes 0x2280.
      const uint16_t st = static_cast<uint16_t>(c.cfg[6] | c.cfg[7] << 8) | sim::kStatusMasterAbort;
      sim::put16(c.cfg, 6, st);
    }
    return kOk;
  }
  sim::local_copy(c, s->req.local_addr, static_cast<uint8_t*>(s->req.buf), s->req.bytes,
                  (s->req.options & kDmaToDevice) != 0);
  s->done = true;
  return kOk;
}

// An unknown handle looks the same as an unfinished transfer and sets no error text.
bool sim_dma_is_done(Dma d) {
  Lock lock(g_bus.mu);
  const sim::DmaState* s = dma_at(d);
  return s != nullptr && s->done;
}

// Nothing needs moving here, since the start has already copied the data; the call only checks the
// handle and leaves a trace in the log.
int sim_dma_sync(Dma d) {
  Lock lock(g_bus.mu);
  sim::DmaState* s = dma_at(d);
  if (s == nullptr) return fail(kErrNoDevice, "no such DMA transfer");
  sim::note(OpKind::kDmaSync, s->card, s->req.channel, s->req.local_addr, s->req.bytes, s->req.options);
  return kOk;
}

int sim_dma_close(Dma d) {
  Lock lock(g_bus.mu);
  sim::DmaState* s = dma_at(d);
  if (s == nullptr) return fail(kErrNoDevice, "no such DMA transfer");
  // Must come before the erase, which destroys the entry `s` points to.
  sim::note(OpKind::kDmaClose, s->card, s->req.channel, s->req.local_addr, s->req.bytes, s->req.options);
  g_bus.dmas.erase(d);
  return kOk;
}

}  // namespace

// A namespace-level constant is local to its source unless declared extern, and the layer refers
// to this table from outside. Detection always succeeds, as the simulated bus needs no hardware.
extern const Backend kSimBackend = {
    .name = "sim",
    .detect = [] { return true; },
    .version = sim_version,
    .scan = sim_scan,
    .config_read = sim_config_read,
    .config_write = sim_config_write,
    .port = sim_port,
    .open = sim_open,
    .close = sim_close,
    .slot_of = sim_slot_of,
    .spaces = sim_spaces,
    .space_read = sim_space_read,
    .space_write = sim_space_write,
    .dma_open = sim_dma_open,
    .dma_start = sim_dma_start,
    .dma_is_done = sim_dma_is_done,
    .dma_sync = sim_dma_sync,
    .dma_close = sim_dma_close,
};

}  // namespace plat::pci
