// Selection of the PCI back end, the calls through it and the layer's last-error text.
#include "platform/pci/pci.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/pci/sim.h"

namespace plat::pci {
namespace {

// The order matters to probed, which takes the first back end that detects itself; by_name looks
// through the same list, so a back end must be here to be selectable.
constexpr std::array kProbeOrder{&kSysfsBackend, &kSimBackend};

// Null until the first selection. Calls fetch it afresh through backend(), so a later
// select_backend redirects them.
std::atomic<const Backend*> g_backend{nullptr};
std::mutex g_select_mu;

struct ErrorText {
  std::mutex mu;
  // One byte more than the longest text, for the terminator.
  std::array<char, kErrorTextMax + 1> text{};
} g_error;

const Backend* by_name(std::string_view name) {
  if (name == "linux") name = kSysfsBackend.name;
  for (const Backend* b : kProbeOrder) {
    if (b->name == name) return b;
  }
  return nullptr;
}

const Backend* probed() {
  if (const char* env = std::getenv("QD_PCI_BACKEND"); env != nullptr && *env != '\0') {
    // An unknown name in the setting is not an error: the search goes on with detection, as if the
    // setting were absent.
    if (const Backend* b = by_name(env)) return b;
  }
  for (const Backend* b : kProbeOrder) {
    if (b->detect()) return b;
  }
  return &kSimBackend;
}

// The probed back end; a simulated bus is filled from its setting when it is still empty.
const Backend* probe() {
  const Backend* b = probed();
  if (b == &kSimBackend) {
    std::vector<Card> cards;
    const char* env = std::getenv("QD_PCI_SIM_CARDS");
    // The order of the tests matters: the cards are loaded only after a successful scan that found
    // none, so a bus already filled is left alone. A malformed setting only leaves a text behind;
    // the simulated back end is still chosen.
    if (env != nullptr && kSimBackend.scan(0, 0, &cards) == kOk && cards.empty() &&
        sim::load_cards(env) < 0) {
      set_last_error("QD_PCI_SIM_CARDS is malformed; the simulated bus stays empty");
    }
  }
  return b;
}

}  // namespace

int select_backend(std::string_view name) {
  std::lock_guard lock(g_select_mu);
  // Only the empty name goes through probe, so naming the simulated back end outright does not
  // load cards from the setting. An unknown name leaves the current back end in force.
  const Backend* b = name.empty() ? probe() : by_name(name);
  if (b == nullptr) {
    set_last_error("unknown PCI back end");
    return kErrNoDevice;
  }
  g_backend.store(b);
  return kOk;
}

const Backend& backend() {
  // Once a back end is chosen, calls take this path without the lock.
  if (const Backend* b = g_backend.load()) return *b;
  std::lock_guard lock(g_select_mu);
  // Tested again under the lock, since another thread may have chosen while this one waited;
  // otherwise the probe would run twice. The mutex is not recursive, so probe must not call
  // backend() and asks kSimBackend directly.
  if (g_backend.load() == nullptr) g_backend.store(probe());
  return *g_backend.load();
}

int driver_version() { return backend().version(); }
int scan(uint32_t vendor, uint32_t device, std::vector<Card>* out) {
  return backend().scan(vendor, device, out);
}
int config_read(const Slot& s, uint32_t off, void* buf, uint32_t len) {
  return backend().config_read(s, off, buf, len);
}
int config_write(const Slot& s, uint32_t off, const void* buf, uint32_t len) {
  return backend().config_write(s, off, buf, len);
}
int transfer(Transfer* t, size_t n) {
  // A null list is accepted when n is 0, and the call then does nothing and returns kOk.
  if (t == nullptr && n > 0) {
    set_last_error("no transfer given");
    return kErrArgument;
  }
  // Fetched once, so the whole list runs on one back end even if another is selected meanwhile.
  const Backend& b = backend();
  for (size_t i = 0; i < n; ++i) {
    const unsigned w = transfer_width(t[i].cmd);
    // Commands are checked as they are reached, so transfers before an unknown one have already
    // been carried out.
    if (w == 0) {
      set_last_error("unknown port transfer command");
      return kErrArgument;
    }
    const bool wr = transfer_is_write(t[i].cmd);
    if (t[i].buf == nullptr) {
      // Without a buffer the transfer is a single access: value is the data to write, or receives
      // what was read. The count is ignored.
      const uint32_t r = b.port(t[i].port, w, t[i].value, wr);
      if (!wr) t[i].value = r;
      continue;
    }
    // a string moves units of the buffer in host order to and from the one port
    auto* p = static_cast<uint8_t*>(t[i].buf);
    // A count of 0 touches neither port nor buffer. The offset is computed as size_t, so it does
    // not wrap at 32 bits where size_t is wider; with a width of 2, unit 3 lies at byte 6.
    for (uint32_t k = 0; k < t[i].count; ++k) {
      uint32_t v = 0;
      if (wr) std::memcpy(&v, p + size_t(k) * w, w);
      const uint32_t r = b.port(t[i].port, w, v, wr);
      if (!wr) std::memcpy(p + size_t(k) * w, &r, w);
    }
  }
  return kOk;
}
int open(uint32_t vendor, uint32_t device, uint32_t card_index, bool dma_capable, InitHook hook,
         Device* out) {
  return backend().open(vendor, device, card_index, dma_capable, hook, out);
}
int close(Device dev) { return backend().close(dev); }
int slot_of(Device dev, Slot* out) { return backend().slot_of(dev, out); }
int spaces(Device dev, std::vector<AddrSpace>* out) { return backend().spaces(dev, out); }
int space_read(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t* value) {
  return backend().space_read(dev, space, off, width, value);
}
int space_write(Device dev, uint32_t space, uint64_t off, unsigned width, uint32_t value) {
  return backend().space_write(dev, space, off, width, value);
}
int dma_open(Device dev, const DmaRequest& req, Dma* out) { return backend().dma_open(dev, req, out); }
int dma_start(Dma dma) { return backend().dma_start(dma); }
bool dma_is_done(Dma dma) { return backend().dma_is_done(dma); }
int dma_sync(Dma dma) { return backend().dma_sync(dma); }
int dma_close(Dma dma) { return backend().dma_close(dma); }

int device_config_read(Device dev, uint32_t off, void* buf, uint32_t len) {
  Slot s;
  // Configuration space is addressed by slot, so the open device is first turned into its slot. If
  // that fails, its error is returned and buf stays untouched.
  if (const int rc = slot_of(dev, &s); rc != kOk) return rc;
  return config_read(s, off, buf, len);
}

int device_config_write(Device dev, uint32_t off, const void* buf, uint32_t len) {
  Slot s;
  if (const int rc = slot_of(dev, &s); rc != kOk) return rc;
  return config_write(s, off, buf, len);
}

const char* last_error() {
  // the text stays valid until the next set; callers copy it before the next failing call
  return g_error.text.data();
}

void set_last_error(std::string_view text) {
  std::lock_guard lock(g_error.mu);
  // Longer texts are cut to kErrorTextMax characters, so the terminator lands at the last element
  // at worst.
  const size_t n = text.size() < kErrorTextMax ? text.size() : kErrorTextMax;
  text.copy(g_error.text.data(), n);
  g_error.text[n] = '\0';
}

// An empty view copies nothing and puts the terminator first, so last_error then gives an empty
// string, not null.
void clear_last_error() { set_last_error({}); }

}  // namespace plat::pci
