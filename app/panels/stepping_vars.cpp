// The stepping device's variables and short file names.
#include "app/panels/stepping_vars.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app/measure/meas_codes.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/scanner/step_device.h"
#include "app/shell/panel_writer.h"
#include "common/paths.h"
#include "mtr/mtr_capi.h"
#include "platform/ui/ui.h"

namespace tpxm {

int init_MTR_variables() {
  const bool ext = read_parameter(syst_params, SP_EXTST).i != 0;
  // A library that is not initialised still hands over its record; that is all we need here.
  if (ext) (void)MTR_get_parameters(&mtrdata);
  use_monochr = ext && mtrdata.use_mot != 0 ? 1 : 0;
  const bool stepping_mode =
      meas_mode == kModeFtxy || meas_mode == kModeFtex || meas_mode == kModeFiex;
  // This can be 1 even with SP_EXTST off, because a nonzero stepping_para_id is enough in the
  // three stepping modes.
  stepping_used = stepping_mode && (use_monochr != 0 || stepping_para_id != 0) ? 1 : 0;
  if (!ext) return 0;

  const int dev = mtrdata.use_dev;
  step_device = dev == 1 || dev == 2 ? &mtrdata.device[dev - 1] : nullptr;
  const int mask = mtrdata.use_mot;
  // A mask of 1 gives motor 0, 2 gives motor 1, and 3 (both bits) takes motor 0. An empty mask
  // falls back on the device number, where device 0 would give -1; the clamp makes that motor 0.
  int motor = mask == 0 ? dev - 1 : mask == 3 ? 0 : mask - 1;
  use_motor = std::clamp(motor, 0, MTR_MOTORS - 1);
  step_motor = &mtrdata.motor[use_motor];
  const uint16_t steps = step_motor->steps;
  step_increment = step_device != nullptr && steps != 0
                       ? step_device->turn_incr / static_cast<float>(steps)
                       : 0.0f;
  // The position goes straight into the motor's entry in mtrdata, so step_motor must be set first.
  return MTR_get_position(static_cast<int16_t>(use_motor), &step_motor->position);
}

void display_short_name(int panel, int control, const char* path) {
  char name[qd::kNameBuf] = {};
  char ext[qd::kExtBuf] = {};
  const int bits = qd::fnsplit(path != nullptr ? path : "", nullptr, nullptr, name, ext);
  std::string text = name;
  if ((bits & qd::FNSPLIT_EXTENSION) != 0) text += ext;
  // tolower is undefined for negative arguments, which a signed char above 127 would give without
  // the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  PanelWriter(panel).value(control, text);
}

}  // namespace tpxm
