// The FCS fit settings and their start values.
#include "app/measure/fit_settings.h"

#include "app/panels/fit_par_defaults.h"

namespace tpxm {

FitSettings FITset{};

void default_FITset(FitSettings* record) {
  if (record == nullptr) return;
  record->fit_on = 0;
  record->trace_mask = 0;
  record->fix_mask = 76;
  record->fit_range = 1.0;
  defaultFITpar(record->par);
}

void fit_settings_reset() { FITset = FitSettings{}; }

}  // namespace tpxm
