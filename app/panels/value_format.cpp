// Value formatting and the small shared routines of the parameter panels.
#include "app/panels/value_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "common/fpga_config.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_spar.h"

namespace tpxm {
namespace {

namespace ui = plat::ui;

// The System Parameters panel's data-file controls and its photon-file controls (TPX layout).
constexpr std::array kSparFileCtrls = {SPAR_FILE_TITLE, SPAR_FILE_NAME, SPAR_FILE_HIST};
constexpr std::array kSparPhotonCtrls = {SPAR_PH_BUF, SPAR_PHOT_F, SPAR_PHOT_TITLE,
                                         SPAR_PHOT_NOTE};
// These two are usable only while the photon files are limited in size; the fill dims them
// otherwise, and the photon setting must not take that back.
constexpr std::array kSparDiskLimitCtrls = {SPAR_DLIM, SPAR_FIF_FNO};
// The same groups of the EVT layout.
constexpr std::array kEvtFileCtrls = {DSPAR1_FILE_NAME, DSPAR1_FILE_HIST, DSPAR1_FILE_SELECT};
constexpr std::array kEvtPhotonCtrls = {DSPAR1_PH_BUF, DSPAR1_PH_BUF_UNIT, DSPAR1_DLIM,
                                        DSPAR1_DLIM_UNIT};
constexpr std::array kEvtDiskLimitCtrls = {DSPAR1_DLIM};

constexpr uint32_t kScientificFrom = 10000000;
constexpr int kMaxPhotDigits = 5;

}  // namespace

void SetPhotVal(int32_t value, int control) {
  // Written unchecked: the start's tests stand panels without the photon limit in.
  const uint32_t count = static_cast<uint32_t>(value);
  if (count < kScientificFrom) {
    (void)ui::set_ctrl_attr(spar_panel, control, ui::kAttrFormat, ui::kFormatFloating);
    (void)ui::set_ctrl_attr(spar_panel, control, ui::kAttrPrecision, 0);
  } else {
    std::string digits = std::to_string(count);
    // Drops the trailing zeros so that only the significant digits set the precision: 12500000
    // leaves "125" and gets 2 decimals, 12345678 would need 7 and is held to 5. The count is at
    // least 10000000 here, so a nonzero digit is always found.
    digits.erase(digits.find_last_not_of('0') + 1);
    const int prec = std::min(static_cast<int>(digits.size()) - 1, kMaxPhotDigits);
    (void)ui::set_ctrl_attr(spar_panel, control, ui::kAttrFormat, ui::kFormatScientific);
    (void)ui::set_ctrl_attr(spar_panel, control, ui::kAttrPrecision, prec);
  }
  (void)ui::set_ctrl_val(spar_panel, control, static_cast<double>(count));
}

// Picks the format by magnitude so that values from 1 up to 10000 show n + 4 significant digits.
// With extra 1, 1234.5 gets one decimal and 12.5 gets three (12.500). The format is set before the
// value is written.
void SetCtrlValPrecEx(int panel, int control, float value, int extra) {
  const int n = std::clamp(extra, 0, 4);
  const PanelWriter w(panel);
  const float a = std::fabs(value);
  // Zero is kept out of the scientific branch by the a > 0 test and is shown with one decimal
  // below.
  if (a >= 10000.0f || (a > 0.0f && a < 0.0001f)) {
    w.attr(control, ui::kAttrFormat, ui::kFormatScientific);
    w.attr(control, ui::kAttrPrecision, n + 3);
  } else {
    int prec = n + 5;
    if (a >= 1000.0f) prec = n;
    else if (a >= 100.0f) prec = n + 1;
    else if (a >= 10.0f) prec = n + 2;
    else if (a >= 0.1f) prec = n + 3;
    else if (a >= 0.01f) prec = n + 4;
    else if (a == 0.0f) prec = 1;
    w.attr(control, ui::kAttrFormat, ui::kFormatFloating);
    w.attr(control, ui::kAttrPrecision, prec);
  }
  w.value(control, static_cast<double>(value));
}

// Returns mode_err untouched for codes from -100 up, except 40. Code 40 and codes below -100 raise
// the warning and return 0, so a caller can't tell a reported failure from no error; only those
// below -100 add the library's error text.
int display_xilinx_error() {
  constexpr int16_t kNotConfigured = 40;
  if (mode_err >= -100 && mode_err != kNotConfigured) return mode_err;
  std::string text = "Xilinx not configured - reduced TPX functionality";
  if (mode_err < -100) {
    char err[121] = {};
    (void)qd::Xget_error_string(mode_err, err, 120);
    text += "\n Error " + std::to_string(mode_err) + " - " + err;
  }
  (void)ui::message_popup("Warning", text);
  return 0;
}

// Rebuilds the list by asking for the detector type after the previous one, starting from 100,
// until the call fails or returns no higher type. Clearing first keeps a repeated call from
// doubling the entries.
void fill_detector_list() {
  const PanelWriter w(specpara_panel);
  w.clear_items(kSpecialDetectorList);
  int16_t previous = 100;
  for (;;) {
    int16_t type = -1;
    char fname[260] = {};
    if (TPX_get_detector_info(previous, &type, fname) != 0 || type < 0) break;
    // A list out of order would never end the walk upwards.
    if (type <= previous) break;
    std::string label = fname;
    if (const size_t dot = label.find(".bit"); dot != std::string::npos) label.resize(dot);
    // The item's value is the type number, not its position, so the ring can be set from and read
    // into SP_DET_TYP directly.
    w.insert_item(kSpecialDetectorList, 0, label, int{type});
    previous = type;
  }
}

void dim_spar_file_controls() {
  if (spar_panel <= 0) return;
  const int32_t asave = read_parameter(syst_params, SP_ASAVE).i;
  const int32_t choice = asave & 15;
  const bool fifo = fifo_mode != 0;
  // The bit that turns the photon file off is 32 in the FIFO image mode and 16 in the other FIFO
  // modes. An SP_ASAVE of 16 therefore dims the file controls in the latter, but not in the image
  // mode.
  const bool photons_off = (asave & (fifo_image_mode != 0 ? 32 : 16)) != 0;
  bool file_dimmed = false;
  if (!fifo)
    file_dimmed = (meas_mode == kModeOsci || choice == 0) ? true : system_status == STAT_BREAK;
  else
    file_dimmed = photons_off && choice == 0;
  const auto apply = [&](const auto& file, const auto& photon, const auto& disk_limit) {
    for (int c : file) PanelWriter(spar_panel).dim(c, file_dimmed);
    if (!fifo) return;
    for (int c : photon) PanelWriter(spar_panel).dim(c, photons_off);
    // Must run after the photon loop: DSPAR1_DLIM is in both EVT lists, and the last call decides
    // its state.
    for (int c : disk_limit) PanelWriter(spar_panel).dim(c, photons_off || disk_space_limited == 0);
  };
  if (evt_module != 0)
    apply(kEvtFileCtrls, kEvtPhotonCtrls, kEvtDiskLimitCtrls);
  else
    apply(kSparFileCtrls, kSparPhotonCtrls, kSparDiskLimitCtrls);
}

}  // namespace tpxm
