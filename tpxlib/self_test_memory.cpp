// The parts of the self-test that fill and read the histogram memory, and the EVT transfer
// test. The memory and speed tests need the memory configuration, fill and transfer functions
// of the library, which this build does not have: each fails with a message that says so.
#include <algorithm>
#include <cstdio>

#include "common/pci_bridge.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/self_test.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

int16_t not_available(const char* what) {
  message = std::string("\n  ") + what + " not available in this build\n";
  return 1;
}

constexpr uint32_t kEvtWordMask = 0x0FFFFFFF;   // the TDC memory keeps 28 bits a word

// Moves evt_count words between `buf` and the window from `start` by the chosen access.
bool evt_move(int16_t mod_no, uint32_t start, uint32_t* buf, bool write) {
  if (evt_access_type == 2) {
    const int32_t ok = qd::P9054_DMAReadWriteLargeBlock(module_handle(mod_no), 0, start, buf, evt_count * 4,
                                                        write ? 0 : 1, 2, 0);
    if (ok == 1) return true;
    char text[1100];
    std::snprintf(text, sizeof text, "\n  DMA Error - %s", qd::plx_last_error());
    message = text;
    return false;
  }
  // Direct access and the driver's transfer both go word by word through the window.
  for (uint32_t i = 0; i < evt_count; ++i) {
    if (write) write_evt_window(mod_no, start + 4 * i, buf[i]);
    else buf[i] = read_evt_window(mod_no, start + 4 * i);
  }
  return true;
}

}  // namespace

int16_t memtest(int16_t) { return not_available("Memory test"); }
int16_t speedtest(int16_t) { return not_available("Speed test"); }

void init_evt_test(int16_t) {
  const size_t need = static_cast<size_t>(evt_count) + 16;
  if (evt_rbuffer.size() < need) evt_rbuffer.resize(need);
  if (evt_wbuffer.size() < need) evt_wbuffer.resize(need);
  if (evt_action == 0) std::fill(evt_rbuffer.begin(), evt_rbuffer.end(), 0u);
  if (evt_action == 1 || evt_action == 2) {
    for (uint32_t i = 0; i < evt_count; ++i) evt_wbuffer[i] = i % 2 == 0 ? first_val : second_val;
    if (evt_action == 2 && was_err == 0) std::fill(evt_rbuffer.begin(), evt_rbuffer.end(), 0u);
  }
}

int16_t evt_transfer_test(int16_t mod_no) {
  if (standalone != 0) {
    if (ui_events_hook != nullptr) ui_events_hook();
    if (test_exit != 0) return 0;
  }
  if (evt_rbuffer.size() < evt_count || evt_wbuffer.size() < evt_count) return 1;
  const uint32_t start = evt_start_adr & ~3u;
  if ((evt_action == 1 || (evt_action == 2 && was_err == 0)) && !evt_move(mod_no, start, evt_wbuffer.data(), true))
    return 1;
  if ((evt_action == 0 || evt_action == 2) && !evt_move(mod_no, start, evt_rbuffer.data(), false)) return 1;
  if (evt_action != 2) return 0;
  for (uint32_t i = static_cast<uint32_t>(adr_count); i < evt_count; ++i) {
    const uint32_t want = evt_wbuffer[i] & kEvtWordMask;
    if ((evt_rbuffer[i] & kEvtWordMask) == want) continue;
    if (standalone == 0 || break_on_error == 0) continue;   // passed over
    char text[160];
    std::snprintf(text, sizeof text, "\n  Error - Address 0x%-8x   Pattern - 0x%08x  Read value - 0x%08x",
                  evt_start_adr + 4 * i, want, evt_rbuffer[i]);
    message = text;
    was_err = 1;
    adr_count = static_cast<int32_t>(i + 1);
    return 1;
  }
  was_err = 0;
  adr_count = 0;
  return 0;
}

}  // namespace tpx
