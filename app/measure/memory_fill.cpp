// The memory fill of a start or a continuation.
#include "app/measure/memory_fill.h"

#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/measure/page_memory.h"
#include "app/params/setter_cases_front_end.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

// Runs the modules' memory fill in two stages: fill_all and fill_page start it and pass the
// library result through note_fill, which turns a positive value into the pending flag, and
// wait_for_fill later clears that flag on success.
int16_t note_fill(FillState& fill, int16_t r) {
  if (r > 0) {
    fill.pending = true;
    return 0;
  }
  return r;
}

int16_t fill_all(FillState& fill) {
  const int16_t r = evt_module != 0 ? EVT_fill_memory(-1, 0, -1, evt_offset_value)
                                    : TPX_fill_memory(-1, -1, -1, offset_value);
  return note_fill(fill, r);
}

int16_t fill_page(FillState& fill, int32_t page) {
  return note_fill(fill, TPX_fill_memory(-1, -1, page, offset_value));
}

int16_t wait_for_fill(FillState& fill) {
  if (!fill.pending) return 0;
  const int16_t r = test_fill_state();
  // After an error the fill stays pending, so a later call waits again.
  if (r == 0) fill.pending = false;
  return r;
}

int16_t run_error(int16_t r) {
  (void)manage_tpx_error(r);
  return 0;
}

}  // namespace tpxm
