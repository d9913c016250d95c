// Pending-fill marks of the modules.
#include "tpxlib/fill_completion.h"

#include <array>

#include "tpxlib/memory_access.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

struct FillState {
  std::array<int16_t, kMaxModules> pending{};
} g_fill;

bool valid(int16_t mod_no) { return mod_no >= 0 && mod_no < kMaxModules; }

}  // namespace

int16_t fill_not_ready(int16_t mod_no) { return valid(mod_no) ? g_fill.pending[mod_no] : 0; }

void set_fill_not_ready(int16_t mod_no, int16_t pending) {
  if (valid(mod_no)) g_fill.pending[mod_no] = pending;
}

void reset_fill_marks() { g_fill = FillState{}; }

// The fill saved the memory address and the segment register when it started; the memory layer
// puts them back now that the module has ended it.
void finish_hardware_fill(int16_t mod_no) {
  set_fill_not_ready(mod_no, 0);
  if (valid(mod_no)) restore_after_fill(mod_no);
}

}  // namespace tpx
