// The FCS model's start values and the fit section of the histogram parameters panel.
#include "app/panels/fit_defaults.h"

#include <array>

#include "app/display/graph_axes.h"
#include "app/measure/fit_settings.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_spar.h"

namespace tpxm {

namespace {

namespace ui = plat::ui;

// Supplies the FCS fit's start values and copies a fit record into the panel's fit controls.
// fit_record picks the record by panel handle, and init_fit_controls reads it without changing it.
// These values and the two id tables below share one index, so their order must stay the same.
constexpr std::array<double, 7> kStartValues{60.0, 1.0, 0.3, 100.0, 60.0, 200.0, 2.5};
constexpr std::array kParCtrls = {HISTPARA_FITPAR0, HISTPARA_FITPAR1, HISTPARA_FITPAR2,
                                  HISTPARA_FITPAR3, HISTPARA_FITPAR4, HISTPARA_FITPAR5,
                                  HISTPARA_FITPAR6};
constexpr std::array kFixCtrls = {HISTPARA_FIX0, HISTPARA_FIX1, HISTPARA_FIX2, HISTPARA_FIX3,
                                  HISTPARA_FIX4, HISTPARA_FIX5, HISTPARA_FIX6};
constexpr size_t kNParameter = 1;  // N: shown with the precision of its magnitude

}  // namespace

// `par` must have room for seven doubles, because the length is not checked.
void defaultFITpar(double* par) {
  if (par == nullptr) return;
  for (size_t i = 0; i < kStartValues.size(); ++i) par[i] = kStartValues[i];
}

// The test for a positive handle keeps panel 0 from matching a conversion panel that is not
// loaded.
FitSettings& fit_record(int panel) {
  return panel > 0 && panel == conv_histpar_panel ? AppAttr.conv_fit : FITset;
}

void init_fit_controls(int panel) {
  const FitSettings& f = fit_record(panel);
  const PanelWriter w(panel);
  w.value(HISTPARA_FIT, f.fit_on != 0 ? 1 : 0);
  for (size_t i = 0; i < kParCtrls.size(); ++i) {
    if (i == kNParameter)
      SetCtrlValPrec(panel, kParCtrls[i], static_cast<float>(f.par[i]));
    else
      w.value(kParCtrls[i], f.par[i]);
    // Bit i of the mask belongs to parameter i.
    w.value(kFixCtrls[i], (f.fix_mask >> i) & 1);
  }
  SetCtrlValPrec(panel, HISTPARA_FIT_RANGE, static_cast<float>(f.fit_range));
}

}  // namespace tpxm
