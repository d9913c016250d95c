/*
 * Checks what the system-parameter panel shows once it is loaded and filled, for many module types
 * and operation modes, and how traces and window axes follow the memory layout. Tests set
 * parameters and globals first, then open the panel, which loads and fills it; later changes
 * become visible through init_spar_panel, whose level decides how much is filled. Loops call
 * start_row before the settings of the next row. A second fixture calls update_traces_and_windows
 * directly, without opening the panel, and a last test reads the panel files as text.
 */
#include "app/panels/device_panel.h"
#include "app/panels/spar_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/measure/measurement_file_names.h"
#include "app/panels/histpara_controls.h"
#include "app/panels/special_params_panel.h"
#include "app/params/module_parameter_setter.h"
#include "tests/app/panels/spar_fixture.h"
#include "uir/tpx_spar.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace panels_test {
namespace {

namespace ui = plat::ui;
using namespace tpxm;
using Items = std::vector<std::string>;

// One expectation on a control of the filled panel: its look (the letters of the look rows),
// its value or its label.
enum What : char {
  // The looks take their values from tpxm_test, so expect can cast a What straight to a Look. The
  // two further letters must differ from the look letters, because they share one switch.
  kShown = tpxm_test::kShown,
  kHidden = tpxm_test::kHidden,
  kDimmed = tpxm_test::kDimmed,
  kEnabled = tpxm_test::kEnabled,
  kValue = '=',
  kLabel = 'l'
};
// The field value counts for kValue and text for kLabel. A look uses neither, so they keep their
// defaults.
struct Check {
  int ctrl;
  What what;
  double value = 0;
  const char* text = nullptr;
};

class SparPanel : public SparTest {
 protected:
  // Uses non-fatal checks, so one run reports each wrong control of a row. The trace names the
  // control number and the letter of the expectation.
  void expect(const std::vector<Check>& checks) {
    for (const Check& c : checks) {
      SCOPED_TRACE("control " + std::to_string(c.ctrl) + " " + static_cast<char>(c.what));
      switch (c.what) {
        case kShown:
        case kHidden:
        case kDimmed:
        case kEnabled:
          tpxm_test::expect_looks(spar_panel, {{c.ctrl, static_cast<tpxm_test::Look>(c.what)}});
          break;
        case kValue: EXPECT_DOUBLE_EQ(value(c.ctrl), c.value); break;
        case kLabel: EXPECT_EQ(label(c.ctrl), c.text); break;
      }
    }
  }
};

// Short builders that keep the tables readable. The trailing underscore keeps shown, dimmed, value
// and label free for the queries of the same names that the tests call on live controls.
constexpr Check shown_(int c) { return {c, kShown}; }
constexpr Check hidden(int c) { return {c, kHidden}; }
constexpr Check dimmed_(int c) { return {c, kDimmed}; }
constexpr Check enabled(int c) { return {c, kEnabled}; }
constexpr Check value_(int c, double v) { return {c, kValue, v}; }
constexpr Check label_(int c, const char* t) { return {c, kLabel, 0, t}; }

// Written as "label=value", in the order of the ring. Modes 4 and 7 have no item; the ring shows
// them as 5 and 8.
const Items kBaseModes = {"Single=0", "Oscilloscope=1", "f(txy)=2", "f(t,T)=3",
                          "f(t,EXT)=5", "Fi(T)=6", "Fi(EXT)=8"};
// Works on a copy, so the shared base list stays as it is. The additions go to the end, and since
// the comparison respects order, the ring must list them there too.
Items with_modes(std::initializer_list<const char*> more) {
  Items out = kBaseModes;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

TEST_F(SparPanel, OperationModesOfEachModuleType) {
  // The additions that set modules apart: Camera appears for the 194, which has no Fifo Image, and
  // Moments for the 118. The 184 and the 194 lack Continuous Flow.
  const struct {
    int16_t type;
    Items modes;
  } kCases[] = {
      {112, with_modes({"Fifo=11", "Continuous Flow=14"})},
      {113, with_modes({"Fifo=11", "Continuous Flow=14"})},
      {116, with_modes({"Scan Sync In=9", "Scan Sync Out=10", "Fifo=11", "Fifo Image=13",
                        "Continuous Flow=14"})},
      {118, with_modes({"Scan Sync In=9", "Scan Sync Out=10", "Fifo=11", "Fifo Image=13",
                        "Continuous Flow=14", "Moments=15"})},
      {164, with_modes({"Fifo=11", "Continuous Flow=14"})},
      {166, with_modes({"Fifo=11", "Continuous Flow=14"})},
      {184, with_modes({"Scan Sync In=9", "Scan Sync Out=10", "Fifo=11", "Fifo Image=13"})},
      {194, with_modes({"Scan Sync In=9", "Scan Sync Out=10", "Fifo=11", "Camera=12"})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    start_row();
    open(c.type, 0);
    EXPECT_EQ(items(SPAR_MODE), c.modes);
  }
}

TEST_F(SparPanel, OpeningLoadsOnceWithItsSlotAndShowsTheFill) {
  open(184, 0);
  // Kept to prove that the second opening shows the same loaded panel instead of loading another
  // one.
  const int handle = spar_panel;
  EXPECT_EQ(spar_visible, 1);
  EXPECT_NE(pnldata[kSlotSpar].state, qd::kPanelNotRead);
  std::string title;
  (void)ui::get_panel_attr(spar_panel, ui::kAttrTitle, &title);
  EXPECT_NE(title.find("System Parameters"), std::string::npos);
  EXPECT_NE(title.find("Simulation - "), std::string::npos);
  int input = 0;
  ASSERT_EQ(ui::get_input_mode(spar_panel, SPAR_MODE, &input), 0);
  EXPECT_EQ(input, 1);
  // the zoom controls were set up and the help tip exists for the file name
  ASSERT_NE(spar_controlHelp, nullptr);
  EXPECT_EQ(spar_controlHelp->ctrl_ids, (std::vector<int32_t>{SPAR_FILE_NAME}));

  ui::hide_panel(spar_panel);
  // Hiding the panel through the toolkit does not touch the program's own flag, so the test clears
  // it by hand before opening again.
  spar_visible = 0;
  InitSparCallback(meas_bar, 0, nullptr, 0);
  EXPECT_EQ(spar_panel, handle);
  EXPECT_EQ(spar_visible, 1);
}

TEST_F(SparPanel, OpeningTakesTheModeChangeValuesFromTheParameters) {
  // Set before opening, because loading copies them into the saved values that later mode changes
  // restore.
  set_sp(SP_ADC_RE, 1024);
  set_sp(SP_SCAN_X, 64);
  set_sp(SP_SCAN_Y, 32);
  set_sp(SP_IMG_X, 128);
  set_sp(SP_IMG_Y, 96);
  open(184, 0);
  EXPECT_EQ(saved_hist_adc_res, 1024);
  // Both remembered resolutions start from the same parameter; they part once the mode changes.
  EXPECT_EQ(saved_fimg_adc_res, 1024);
  EXPECT_EQ(saved_scan_x, 64);
  EXPECT_EQ(saved_scan_y, 32);
  EXPECT_EQ(saved_img_x, 128);
  EXPECT_EQ(saved_img_y, 96);
  EXPECT_EQ(spar_mode_warning, 1);
  EXPECT_EQ(spar_mem_warning, 1);
}

TEST_F(SparPanel, ModuleAdaptationsOnLoading) {
  // A row gives the type, the number of memory banks and the number of modules, followed by the
  // controls whose look depends on them. A single bank hides the bank control on the 184, while
  // the 116 keeps it, showing 0, and loses the surrounding frame.
  const struct {
    const char* name;
    int16_t type;
    int banks;
    int modules;
    std::vector<Check> checks;
  } kCases[] = {
      {"one_module", 184, 2, 1,
       {hidden(SPAR_COM_SET), hidden(SPAR_SYNCHRONIZE), hidden(SPAR_COM_FRAME),
        shown_(SPAR_SPECPAR), hidden(SPAR_BANK_MODE), shown_(SPAR_MEM_BANK)}},
      {"tpx_164_no_special_parameters", 164, 2, 1, {hidden(SPAR_SPECPAR)}},
      {"tpx_166_no_special_parameters", 166, 2, 1, {hidden(SPAR_SPECPAR)}},
      {"single_bank", 184, 1, 1, {hidden(SPAR_MEM_BANK)}},
      {"module_116_keeps_bank_and_switch", 116, 1, 1,
       {shown_(SPAR_MEM_BANK), hidden(SPAR_MEM_FRAME), value_(SPAR_MEM_BANK, 0)}},
      {"long_serdac_divider", 194, 2, 1, {hidden(SPAR_SYN_FD), shown_(SPAR_SYN_FD_LS)}},
      {"other_divider", 184, 2, 1, {shown_(SPAR_SYN_FD), hidden(SPAR_SYN_FD_LS)}},
      {"new_adc_resolution", 184, 2, 1, {shown_(SPAR_ADC_RE_NEW), hidden(SPAR_ADC_RE)}},
      {"old_adc_resolution", 112, 2, 1, {hidden(SPAR_ADC_RE_NEW), shown_(SPAR_ADC_RE)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    // Must precede open, since the bank control is adapted while the panel loads.
    max_bank = c.banks;
    open(c.type, 0, c.modules);
    expect(c.checks);
  }
  // the bank frame grew on the 116 and the bank-mode switch is kept
  start_row();
  // In mode 9 the 116 also shows its bank-mode switch, for which the frame has a height of 70.
  open(116, 9);
  EXPECT_TRUE(shown(SPAR_BANK_MODE));
  EXPECT_EQ(attr(SPAR_BANK_FRAME, ui::kAttrHeight), 70);
}

TEST_F(SparPanel, OneModuleHasNoStopAllOverflowAndNoCommonSettings) {
  open(184, 0, 1);
  // "Stop all" makes sense with several modules, so the item with value 3 is missing here and
  // present in the two-module case below.
  EXPECT_EQ(items(SPAR_OVERFL), (Items{"None=0", "Stop=1", "Correct=2"}));
  start_row();
  common_settings = 1;
  open(184, 0, 2);
  EXPECT_EQ(items(SPAR_OVERFL), (Items{"None=0", "Stop=1", "Correct=2", "Stop all=3"}));
  EXPECT_TRUE(shown(SPAR_COM_SET));
  EXPECT_TRUE(shown(SPAR_SYNCHRONIZE));
  EXPECT_EQ(value(SPAR_COM_SET), 1);  // the common-settings callback showed the policy
  // The label colour carries the policy: black while the settings are common to the modules, white
  // while each module has its own.
  EXPECT_EQ(attr(SPAR_CFD_LL, ui::kAttrLabelColor), 0x000000);
  start_row();
  common_settings = 0;
  open(184, 0, 2);
  EXPECT_EQ(value(SPAR_COM_SET), 0);
  EXPECT_EQ(attr(SPAR_CFD_LL, ui::kAttrLabelColor), 0xFFFFFF);
  // The list of common controls holds the divider control that the 184 shows; modules with the
  // long divider show SPAR_SYN_FD_LS instead.
  EXPECT_EQ(com_ctrls[5], SPAR_SYN_FD);
}

TEST_F(SparPanel, FailedLoadIsReported) {
  tpxm_test::ReportRecorder rec;
  // Points to a directory without panel files before the first load. The handle then turns
  // negative and the visible flag stays 0, so the panel does not count as open.
  ui::set_panel_dir(dir_.path());  // no panel files here
  set_kind(184);
  InitSparCallback(meas_bar, 0, nullptr, 0);
  EXPECT_LT(spar_panel, 0);
  EXPECT_EQ(spar_visible, 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[0].args, (std::vector<std::string>{"SPAR"}));
}

TEST_F(SparPanel, OpenedDuringAMeasurementStaysUnfilledAndLocked) {
  // Set before opening: the panel still appears, but neither the fill nor the unlocking of its
  // controls takes place.
  measure_in_progress = 1;
  open(184, 0);
  EXPECT_EQ(spar_visible, 1);
  std::string title;
  (void)ui::get_panel_attr(spar_panel, ui::kAttrTitle, &title);
  EXPECT_EQ(title, "System Parameters");  // as the panel file has it: no fill ran
  // Starts at the opposite of the expected value, so the 0 must come from the query.
  int input = 1;
  ASSERT_EQ(ui::get_input_mode(spar_panel, SPAR_MODE, &input), 0);
  EXPECT_EQ(input, 0);
  measure_in_progress = 0;
}

// The fill by module type and operation mode, as the operator sees it.
TEST_F(SparPanel, FillByModuleTypeAndMode) {
  // Each row lists the controls that tell its mode apart, not the whole panel. Dimmed and hidden
  // are different results: in mode 0 the 184 shows SPAR_ACCUM dimmed, while in a FIFO mode the
  // control disappears. Labels change as well, such as "Cycles" into "Banks" in mode 14.
  const struct {
    const char* name;
    int16_t type;
    int mode;
    std::vector<Check> checks;
  } kCases[] = {
      {"184_single", 184, 0,
       {shown_(SPAR_ASAVE), shown_(SPAR_STOPT), shown_(SPAR_OVERFL), shown_(SPAR_STEPS),
        shown_(SPAR_CYCLES), shown_(SPAR_DAES), shown_(SPAR_DAEC), shown_(SPAR_INCR),
        hidden(SPAR_PH_BUF), hidden(SPAR_HISTPAR), hidden(SPAR_HIST_MSG), hidden(SPAR_FIF_TYP),
        hidden(SPAR_SAVE_PHOT), shown_(SPAR_ACCUM), dimmed_(SPAR_ACCUM), enabled(SPAR_REPEAT),
        enabled(SPAR_STEPS), hidden(SPAR_CYCLE_TIME), label_(SPAR_CYCLES, "Cycles"),
        label_(SPAR_DAEC, "Display each cycle"), hidden(SPAR_FCYCLES), dimmed_(SPAR_MEM_BANK),
        shown_(SPAR_PIX_X), dimmed_(SPAR_PIX_X), label_(SPAR_PIX_X, "Scan pixels X"),
        dimmed_(SPAR_CFD_LH), dimmed_(SPAR_CFD_HF), enabled(SPAR_SYN_HF),
        dimmed_(SPAR_SPECPAR), hidden(SPAR_MOM_DISP), enabled(SPAR_COL_T), enabled(SPAR_DTCOMP),
        enabled(SPAR_PAGE), enabled(SPAR_ADD_SEL), value_(SPAR_MODE, 0), enabled(SPAR_NCX)}},
      {"112_oscilloscope", 112, 1,
       {dimmed_(SPAR_REPEAT), dimmed_(SPAR_ASAVE), dimmed_(SPAR_DAES), dimmed_(SPAR_STEPS),
        dimmed_(SPAR_CYCLES), dimmed_(SPAR_DAEC), dimmed_(SPAR_ACCUM), dimmed_(SPAR_EAL_DE),
        shown_(SPAR_TPX112_NOTE), dimmed_(SPAR_SPECPAR), hidden(SPAR_PIX_X),
        dimmed_(SPAR_SYN_HF), enabled(SPAR_ADD_SEL), value_(SPAR_ADD_SEL, 1),
        dimmed_(SPAR_FILE_NAME)}},
      {"113_fi_t", 113, 6,
       {enabled(SPAR_ACCUM), enabled(SPAR_REPEAT), enabled(SPAR_CYCLES), dimmed_(SPAR_MEM_BANK),
        hidden(SPAR_BANK_MODE), dimmed_(SPAR_SPECPAR), hidden(SPAR_PIX_X), value_(SPAR_MODE, 6)}},
      {"116_scan_sync_in", 116, 9,
       {dimmed_(SPAR_REP_T), dimmed_(SPAR_DIS_T), dimmed_(SPAR_STOPT), dimmed_(SPAR_OVERFL),
        enabled(SPAR_DTCOMP), enabled(SPAR_CYCLES), enabled(SPAR_DAEC), enabled(SPAR_STEPS),
        enabled(SPAR_DAES), enabled(SPAR_REPEAT), enabled(SPAR_ACCUM), enabled(SPAR_ASAVE),
        shown_(SPAR_BANK_MODE), enabled(SPAR_SPECPAR), enabled(SPAR_PIX_X), enabled(SPAR_PIX_Y),
        label_(SPAR_PIX_Y, "Scan pixels Y"), dimmed_(SPAR_NCX), dimmed_(SPAR_NCY),
        dimmed_(SPAR_MEM_BANK), shown_(SPAR_TRIG2), hidden(SPAR_TRIG3)}},
      {"118_moments", 118, 15,
       {shown_(SPAR_MOM_DISP), shown_(SPAR_MOM_M0), shown_(SPAR_MOM_M2), shown_(SPAR_MOM_FRAME),
        value_(SPAR_MOM_DISP, 1), value_(SPAR_MOM_M0, 1), value_(SPAR_MOM_M1, 0),
        value_(SPAR_MOM_M2, 1), value_(SPAR_STEPS, 12), shown_(SPAR_CYCLE_TIME),
        label_(SPAR_CYCLE_TIME, "Cycle Time[s]"), value_(SPAR_CYCLE_TIME, 120),
        hidden(SPAR_ACCUM), dimmed_(SPAR_NCY), enabled(SPAR_REPEAT), value_(SPAR_MODE, 15)}},
      {"164_fifo", 164, 11,
       {hidden(SPAR_STOPT), hidden(SPAR_OVERFL), hidden(SPAR_DAES), hidden(SPAR_STEPS),
        hidden(SPAR_ACCUM), shown_(SPAR_PH_BUF), shown_(SPAR_PHOT_F), shown_(SPAR_HISTPAR),
        shown_(SPAR_FIF_TYP), enabled(SPAR_FIF_TYP), dimmed_(SPAR_COL_T), enabled(SPAR_REP_T),
        enabled(SPAR_DIS_T), dimmed_(SPAR_DTCOMP), dimmed_(SPAR_OFFSET), dimmed_(SPAR_PAGE),
        dimmed_(SPAR_TAC_TC), hidden(SPAR_INCR), enabled(SPAR_REPEAT), enabled(SPAR_ASAVE),
        enabled(SPAR_CYCLES), enabled(SPAR_DAEC), dimmed_(SPAR_NCY), dimmed_(SPAR_ADC_RE),
        dimmed_(SPAR_ADD_SEL), hidden(SPAR_SYN_FQ), hidden(SPAR_SYN_FQ_UNIT),
        enabled(SPAR_CFD_LH)}},
      {"166_fifo_stop_on_time", 166, 10,
       {shown_(SPAR_STOPT), enabled(SPAR_STOPT), enabled(SPAR_FIF_TYP), enabled(SPAR_COL_T),
        shown_(SPAR_SYN_FQ)}},
      {"184_fifo_image", 184, 13,
       {shown_(SPAR_STOPT), dimmed_(SPAR_FIF_TYP), enabled(SPAR_ADC_RE_NEW),
        label_(SPAR_PIX_X, "Image pixels X"), enabled(SPAR_PIX_X), dimmed_(SPAR_NCY),
        enabled(SPAR_REPEAT), value_(SPAR_SAVE_PHOT, 1), value_(SPAR_MODE, 13)}},
      {"184_fifo", 184, 11,
       {enabled(SPAR_REPEAT), enabled(SPAR_SPECPAR), dimmed_(SPAR_ADC_RE_NEW),
        dimmed_(SPAR_MEM_BANK)}},
      {"194_camera", 194, 12,
       {enabled(SPAR_REPEAT), enabled(SPAR_ACCUM), enabled(SPAR_STEPS),
        label_(SPAR_PIX_X, "Image pixels X"), enabled(SPAR_PIX_X), dimmed_(SPAR_PIX_Y),
        enabled(SPAR_NCX), dimmed_(SPAR_ADD_SEL), enabled(SPAR_SPECPAR),
        enabled(SPAR_EAL_DE), hidden(SPAR_TPX112_NOTE)}},
      {"116_continuous_flow", 116, 14,
       {shown_(SPAR_FCYCLES), dimmed_(SPAR_FCYCLES), label_(SPAR_CYCLES, "Banks"),
        label_(SPAR_DAEC, "Display each bank"), enabled(SPAR_ACCUM), enabled(SPAR_REPEAT),
        enabled(SPAR_ASAVE), dimmed_(SPAR_DAES), value_(SPAR_STEPS, 4),
        shown_(SPAR_CYCLE_TIME), label_(SPAR_CYCLE_TIME, "Bank Time[s]"),
        value_(SPAR_CYCLE_TIME, 4 * 0.5), shown_(SPAR_TRIG3), enabled(SPAR_TRIG3),
        hidden(SPAR_TRIG2), enabled(SPAR_MEM_BANK), dimmed_(SPAR_REP_T), dimmed_(SPAR_DTCOMP)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    // Feeds the cycle time of the moments row: 12 steps of 10 s give the expected 120.
    set_sp(SP_REP_T, 10.0);
    set_sp(SP_ASAVE, 1);
    set_sp(SP_ADD_SEL, 1);
    MOMpar[0].step_count = 12;
    // The flags of entries 0 and 2 are behind the ticks at SPAR_MOM_DISP, SPAR_MOM_M0 and
    // SPAR_MOM_M2. Entry 1 is not set here and SPAR_MOM_M1 shows 0.
    MOMpar[0].flags = 3;
    MOMpar[2].flags = 1;
    // In mode 14 the bank time is steps times collection time, 4 * 0.5 = 2 s. A half is exact in
    // float, so the comparison needs no tolerance.
    col_time = 0.5f;
    meas_mode = 0;
    open(c.type, c.mode);
    expect(c.checks);
  }
  col_time = 0;
}

TEST_F(SparPanel, ShownValuesAndTheirConversions) {
  parameter_value v{};
  v.f = -42.0f;
  ASSERT_EQ(set_parameter(mod_par[0], MP_CFD_LL, v), 0);
  v.i = 2;
  ASSERT_EQ(set_parameter(mod_par[0], MP_TRIGGER, v), 0);
  // The main trigger shown comes from the module's own parameter, 2. From 0x120 in the system
  // parameter the second trigger control shows the 0x20 part.
  set_sp(SP_TRIGGER, 0x120);
  // The photon buffer and the limit below are stored in units but shown in multiples of 1024: 8192
  // appears as 8 and 20480 as 20.
  set_sp(SP_PH_BUF, 8192);
  set_sp(SP_DLIM, 20480);
  set_sp(SP_PHOT_F, 12300000);
  set_sp(SP_ADC_RE, 256);
  set_sp(SP_ADD_SEL, 1);
  // In FIFO mode 11 points X shows 1 whatever is configured here, while points Y shows its 2. Back
  // in mode 0 the 4 appears.
  ncx = 4;
  ncy = 2;
  AppAttr.misc_flags = 3;
  spec_fname[0] = "/data/Run/MEAS_01.WFX";
  open(184, 11);
  expect({value_(SPAR_CFD_LL, -42), value_(SPAR_TRIGGER, 2), value_(SPAR_TRIG2, 0x20),
          value_(SPAR_PH_BUF, 8), value_(SPAR_DLIM, 20), value_(SPAR_PHOT_F, 12300000),
          value_(SPAR_ADC_RE_NEW, 256), value_(SPAR_BEEP, 1),
          value_(SPAR_NCX, 1), value_(SPAR_NCY, 2)});
  EXPECT_EQ(attr(SPAR_CFD_LL, ui::kAttrIncrValue), 2);
  EXPECT_EQ(attr(SPAR_PHOT_F, ui::kAttrFormat), ui::kFormatScientific);
  EXPECT_EQ(attr(SPAR_PHOT_F, ui::kAttrPrecision), 2);
  // the data file in a FIFO mode without photon files but with data auto-save
  fifo_autosave = 0;
  autosave = 1;
  init_spar_panel(1);
  std::string shown_name;
  ASSERT_EQ(ui::get_ctrl_val(spar_panel, SPAR_FILE_NAME, &shown_name), 0);
  // The field shows the name without its directory and in lower case, while the help tip keeps the
  // full name as stored. The directory is kept separately, with its closing slash.
  EXPECT_EQ(shown_name, "meas_01.wfx");
  EXPECT_EQ(spar_controlHelp->texts[0], "/data/Run/MEAS_01.WFX");
  EXPECT_EQ(spar_file_dir, "/data/Run/");
  // histogram mode: points X shows the configured routing points
  set_mode(0);
  init_spar_panel(1);
  EXPECT_EQ(value(SPAR_NCX), 4);
  fifo_autosave = 0;
  autosave = 0;
}

TEST_F(SparPanel, AdditionalSelectionShowsZeroWhileATriggerIsSet) {
  // The parameter stays 1 throughout. In mode 0 the active trigger makes the control show 0, and
  // in mode 11 the parameter itself shows; the control is dimmed both times.
  set_sp(SP_ADD_SEL, 1);
  parameter_value v{};
  v.i = 1;
  ASSERT_EQ(set_parameter(mod_par[0], MP_TRIGGER, v), 0);
  open(112, 0);
  EXPECT_TRUE(dimmed(SPAR_ADD_SEL));
  EXPECT_EQ(value(SPAR_ADD_SEL), 0);
  // in a FIFO mode it shows the parameter, dimmed
  set_mode(11);
  init_spar_panel(1);
  EXPECT_TRUE(dimmed(SPAR_ADD_SEL));
  EXPECT_EQ(value(SPAR_ADD_SEL), 1);
}

TEST_F(SparPanel, HelpTextIsTheFullNameCutTo259Characters) {
  // The name has 1 + 300 + 4 = 305 characters, so the cut falls inside the run of letters and the
  // extension is lost from the help text.
  spec_fname[0] = "/" + std::string(300, 'a') + ".wfx";
  open(184, 0);
  EXPECT_EQ(spar_controlHelp->texts[0], spec_fname[0].substr(0, 259));
}

TEST_F(SparPanel, StoredModesFourAndSevenShowAsFiveAndEight) {
  // The pair 5 to 5 is the counterpart: a mode that has an item of its own must not be moved.
  for (auto [stored, shown_as] : {std::pair{4, 5}, std::pair{7, 8}, std::pair{5, 5}}) {
    SCOPED_TRACE(stored);
    start_row();
    open(184, stored);
    EXPECT_EQ(value(SPAR_MODE), shown_as);
  }
}

TEST_F(SparPanel, EachCurveTriggerOfThe116FollowsTheScanMode) {
  open(116, 0);
  EXPECT_EQ(items(SPAR_TRIG3), (Items{"Each curve=768", "Each bank=256", "Each cycle=512", "None=0"}));
  // A second fill in the same mode must not insert the extra item again, so the ring stays at four
  // items.
  init_spar_panel(1);  // once only
  EXPECT_EQ(items(SPAR_TRIG3).size(), 4u);
  set_mode(9);
  // The fill also has to take the item away in scan mode 9 and put it back at the front on return
  // to mode 0.
  init_spar_panel(1);
  EXPECT_EQ(items(SPAR_TRIG3), (Items{"Each bank=256", "Each cycle=512", "None=0"}));
  set_mode(0);
  init_spar_panel(1);
  EXPECT_EQ(items(SPAR_TRIG3).front(), "Each curve=768");
  // other modules keep the list of the panel file
  start_row();
  open(184, 0);
  EXPECT_EQ(items(SPAR_TRIG3), (Items{"Each bank=256", "Each cycle=512", "None=0"}));
}

TEST_F(SparPanel, SavePhotonsReadsBitFiveInFifoImageMode) {
  // A set bit means "do not save", so the tick is the inverse of the bit. Mode 13 looks at the bit
  // of value 32: 32 gives 0 and 16 gives 1. Mode 11 looks at the one of value 16: 16 gives 0,
  // while 32 and 0 give 1.
  const struct {
    int mode;
    int asave;
    int shown;
  } kCases[] = {{13, 32, 0}, {13, 16, 1}, {11, 16, 0}, {11, 32, 1}, {11, 0, 1}};
  open(184, 11);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.asave));
    set_mode(c.mode);
    set_sp(SP_ASAVE, c.asave);
    init_spar_panel(1);
    EXPECT_EQ(value(SPAR_SAVE_PHOT), c.shown);
  }
}

TEST_F(SparPanel, TacRangeIncrementSteps) {
  open(184, 0);
  // The step is 1e-8 for each started pair of microseconds of range: 1 and 2 give 1e-8, 3 and 4
  // give 2e-8, and 5 gives 3e-8.
  const struct {
    float range;
    double incr;
  } kCases[] = {{1e-6f, 1e-8}, {2e-6f, 1e-8}, {3e-6f, 2e-8}, {4e-6f, 2e-8}, {5e-6f, 3e-8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.range);
    set_sp(SP_TAC_R, c.range);
    init_spar_panel(1);
    double incr = 0;
    ASSERT_EQ(ui::get_ctrl_attr(spar_panel, SPAR_TAC_R, ui::kAttrIncrValue, &incr), 0);
    EXPECT_DOUBLE_EQ(incr, c.incr);
  }
}

TEST_F(SparPanel, LevelZeroLeavesTheLayoutAlone) {
  open(184, 0);
  // Mode and cycles are changed behind the open panel. A level 0 fill must bring in the module's
  // own values and leave mode-dependent controls and common values as they were.
  set_mode(11);
  set_sp(SP_CYCLES, 7);
  parameter_value v{};
  v.f = 33.0f;
  ASSERT_EQ(set_parameter(mod_par[0], MP_CFD_ZC, v), 0);
  init_spar_panel(0);
  EXPECT_EQ(value(SPAR_CFD_ZC), 33);  // per-module values are filled
  EXPECT_FALSE(shown(SPAR_PH_BUF));   // the histogram layout stays
  EXPECT_TRUE(shown(SPAR_STEPS));
  EXPECT_NE(value(SPAR_CYCLES), 7);
}

TEST_F(SparPanel, FillDuringAMeasurementChangesNothing) {
  open(184, 0);
  set_sp(SP_CYCLES, 9);
  set_mode(11);
  // Raised just around the fill and lowered before the checks, so a failing expectation cannot
  // leave it set for other tests.
  measure_in_progress = 1;
  init_spar_panel(1);
  measure_in_progress = 0;
  EXPECT_NE(value(SPAR_CYCLES), 9);
  EXPECT_FALSE(shown(SPAR_PH_BUF));
}

TEST_F(SparPanel, GotFocusRefillsAndLevelTwoRefreshesTheShownPanels) {
  open(184, 0);
  set_sp(SP_CYCLES, 5);
  // The refill hangs on the panel getting the focus, so the focus has to leave it first and then
  // return.
  ASSERT_EQ(ui::operate_focus(0), 0);  // the operator goes elsewhere and comes back
  ASSERT_EQ(ui::operate_focus(spar_panel), 0);
  EXPECT_EQ(value(SPAR_CYCLES), 5);
  tpxm_test::reset_display_calls();
  InitStepCallback(0, 0, nullptr, 0);
  ASSERT_EQ(step_visible, 1);
  const int ext = static_cast<int>(read_parameter(syst_params, SP_EXTST).i);
  // Shows the opposite of the parameter on the step-device panel. If the refill reaches that
  // panel, the control returns to the parameter's value.
  ASSERT_EQ(ui::set_ctrl_val(dev_panel, DEVICE_USE, 1 - ext), 0);
  set_mode(11);  // histogram panel stays shown in a FIFO mode
  sync_div_val[0] = 1;
  ASSERT_EQ(InitSpecParaCallback(spar_panel, SPAR_SPECPAR, ui::kEventCommit, nullptr, 0, 0), 0);
  ASSERT_EQ(InitHistParaCallback(spar_panel, SPAR_HISTPAR, ui::kEventCommit, nullptr, 0, 0), 0);
  // With the other enables cleared, the summary on the main panel must read exactly "FIDA".
  for (auto& h : HSTpar) h.enable = 0;
  HSTpar[kHstFida].enable = 1;  // changed elsewhere: all panels show it after the refill
  // Changed after the special-parameters panel was opened, so its control can show 2 just through
  // the level 2 refill.
  set_sp(SP_MTCLK, 2);
  init_spar_panel(2);
  int clock = 0;
  (void)ui::get_ctrl_val(specpara_panel, SPECPARA_MTCLK_DIV, &clock);
  EXPECT_EQ(clock, 2);
  int fida = 0;
  (void)ui::get_ctrl_val(histpar_panel, HISTPARA_FIDA, &fida);
  EXPECT_EQ(fida, 1);
  int shown_ext = -1;
  ASSERT_EQ(ui::get_ctrl_val(dev_panel, DEVICE_USE, &shown_ext), 0);
  EXPECT_EQ(shown_ext, ext);  // the step-device panel was refilled
  std::string summary;
  (void)ui::get_ctrl_val(spar_panel, SPAR_HIST_MSG, &summary);
  EXPECT_EQ(summary, "FIDA");
  // The enables are global, so the one set here is taken back for later tests.
  HSTpar[kHstFida].enable = 0;
}

TEST_F(SparPanel, EvtModulesGetTheEvtFill) {
  set_kind(184);
  // Has to be set before the callback runs, because it decides which panel resource is loaded.
  evt_module = 136;
  set_sp(SP_MODE, 0x41);
  InitSparCallback(meas_bar, 0, nullptr, 0);
  ASSERT_GT(spar_panel, 0);
  int number = 0;
  ASSERT_EQ(ui::get_panel_attr(spar_panel, ui::kAttrResourceNumber, &number), 0);
  EXPECT_EQ(number, DSPAR1);
  // the EVT fill: the mode group and its sub-mode ring
  EXPECT_EQ(value(DSPAR1_MODE_GRP), 0x40);
  EXPECT_TRUE(shown(DSPAR1_MODE_TC));
  EXPECT_EQ(value(DSPAR1_MODE_TC), 0x41);
}

// ---- traces and window intervals ----

class TracesAndWindows : public SparTest {
 protected:
  // The base class prepares the case first; clearing the display record afterwards makes log()
  // hold just what the test itself causes.
  void start_case() override {
    SparTest::start_case();
    tpxm_test::reset_display_calls();
  }
  static void trace_at(int i, int page, int frame, int curve) {
    traces[i].page = page;
    traces[i].frame = frame;
    traces[i].curve = curve;
  }
  // Gives a view of the shared record and not a copy, so after a reset the next call sees it
  // empty.
  static const std::vector<std::string>& log() { return tpxm_test::display_calls.log; }
};

TEST_F(TracesAndWindows, BlockNumbersAfterTheCuts) {
  set_kind(184);
  set_mode(0);
  max_page = 4;
  // The layout is chosen so the numbers fit together: 16 curves in each of 2 frames make the 32
  // blocks per page.
  max_curve = 16;
  max_frame = 2;
  blocks_per_page = 32;
  bank_offset = 1000;
  scan_rout_mode = 1;
  trace_at(0, 1, 1, 1);
  trace_at(1, 3, 2, 5);
  trace_at(2, 9, 5, 40);  // beyond page, frame and curve
  update_traces_and_windows(-1, 0);
  EXPECT_EQ(traces[0].block_no, 1000);
  // Page, frame and curve count from 1 and blocks from 0. Trace 1 at page 3, frame 2, curve 5
  // gives 1000 + 64 + 16 + 4 = 1084.
  EXPECT_EQ(traces[1].block_no, 1000 + 2 * 32 + 1 * 16 + 4);
  EXPECT_EQ(traces[2].page, 4);
  EXPECT_EQ(traces[2].frame, 2);
  EXPECT_EQ(traces[2].curve, 16);
  // The block number uses the values after the cut: 9, 5 and 40 become 4, 2 and 16, giving 1000 +
  // 96 + 16 + 15 = 1127. Computed before the cut it would point outside the bank.
  EXPECT_EQ(traces[2].block_no, 1000 + 3 * 32 + 16 + 15);
  // without scan routing the frame neither counts nor is cut
  scan_rout_mode = 0;
  trace_at(3, 2, 5, 3);
  update_traces_and_windows(-1, 0);
  EXPECT_EQ(traces[3].frame, 5);
  // Frame 5 adds nothing here: page 2 gives 32 and curve 3 gives 2, so the block is 1034.
  EXPECT_EQ(traces[3].block_no, 1000 + 32 + 2);
  scan_rout_mode = 0;
  bank_offset = 0;
}

TEST_F(TracesAndWindows, TimeWindowModesGiveOnePagePerWindow) {
  set_kind(184);
  set_mode(6);
  max_page = 8;
  // Starts at 4 and is raised to max_page, 8, in this mode. The trace asked for page 5 and goes
  // back to page 1.
  set_sp(SP_TWIN_N, 4);
  trace_at(0, 5, 1, 1);
  update_traces_and_windows(-1, 0);
  EXPECT_EQ(sp_number(SP_TWIN_N), 8);
  EXPECT_EQ(traces[0].page, 1);
}

TEST_F(TracesAndWindows, FifoModesCutTheChannelsOfTheThirdKind) {
  set_kind(184);
  set_mode(11);
  max_curve = 16;
  // Index 16 belongs to the third kind. Its curve 20 is cut to max_curve, 16, while cross_chan 3
  // lies below the limit and stays.
  traces[16].curve = 20;
  traces[16].cross_chan = 3;
  trace_at(0, 7, 1, 2);
  update_traces_and_windows(-1, 0);
  EXPECT_EQ(traces[16].curve, 16);
  EXPECT_EQ(traces[16].cross_chan, 3);
  EXPECT_EQ(traces[0].page, 7);  // pages are the histogram modes'
}

TEST_F(TracesAndWindows, AxesAndTheirIntervals) {
  // Windows beyond every axis: an axis whose intervals are brought inside its length shows
  // window 0 at its last point.
  constexpr uint32_t kBeyond = 60000;
  // Puts each axis into a state the update must visibly change. Called again before a step, since
  // an earlier update may have brought some axes back inside their length.
  const auto beyond = [] {
    for (int a : {0, 1, 2, 3, 4, kMomentsAxis}) {
      window_intervals w = axis_windows(a);
      w.count = 1;
      w.equal = 0;
      w.win[0] = {kBeyond, kBeyond};
      store_axis_windows(a, w);
    }
  };
  // Lists the axes whose window 0 no longer starts at the marker, which are the ones the last
  // update refitted.
  const auto fitted = [] {
    std::vector<int> out;
    for (int a : {0, 1, 2, 3, 4, kMomentsAxis})
      if (axis_windows(a).win[0].first != kBeyond) out.push_back(a);
    return out;
  };
  set_kind(118);
  set_mode(0);
  set_sp(SP_ADC_RE, 1024);
  ncx = 4;
  ncy = 2;
  // Equal to ncx, so an update of axis 0 finds nothing changed and must leave its windows alone.
  wind[0].length = 4;
  beyond();
  update_traces_and_windows(0, 0);
  EXPECT_TRUE(fitted().empty());  // routing X unchanged
  update_traces_and_windows(1, 0);
  EXPECT_EQ(fitted(), (std::vector<int>{1}));
  EXPECT_EQ(wind[1].length, 2u);
  // Points count from 0, so an axis of length 2 ends at point 1.
  EXPECT_EQ(wind[1].win[0].last, 1u);
  beyond();
  update_traces_and_windows(2, 0);
  EXPECT_EQ(fitted(), (std::vector<int>{2, kMomentsAxis}));
  EXPECT_EQ(wind[2].length, 1024u);
  // The moments axis follows the time axis: both take the ADC resolution of 1024 as their length.
  EXPECT_EQ(MOMpar[0].gate_length, 1024u);
  beyond();
  // The argument 3 refits the axes 0 to 2 together, even though their lengths are already right.
  // The moments axis is not among them.
  update_traces_and_windows(3, 0);
  EXPECT_EQ(fitted(), (std::vector<int>{0, 1, 2}));
  // scan axes follow the scan size, each changed one with its intervals
  beyond();
  set_mode(9);
  scan_x = 64;
  scan_y = 1;
  // Equal to scan_y, so axis 4 counts as unchanged and keeps its windows; axis 3 takes the new
  // length 64 and is refitted.
  wind[4].length = 1;
  update_traces_and_windows(-1, 0);
  EXPECT_EQ(fitted(), (std::vector<int>{3}));
  EXPECT_EQ(wind[3].length, 64u);
  // the camera mode takes the image size
  beyond();
  set_mode(12);
  img_x = 32;
  img_y = 16;
  update_traces_and_windows(-1, 0);
  // Both lengths differ from the scan sizes used before, 32 against 64 and 16 against 1, so both
  // axes are refitted.
  EXPECT_EQ(fitted(), (std::vector<int>{3, 4}));
  scan_x = scan_y = img_x = img_y = 0;
}

TEST_F(TracesAndWindows, RefreshRefillsTheShownPanels) {
  set_kind(184);
  set_mode(0);
  tpar_visible = wpar_visible = dpar_visible = tpar3_visible = 1;
  // The second argument asks for the refresh. The whole record is compared, so the order of the
  // four panel fills is part of the check.
  update_traces_and_windows(-1, 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"init_trace_panel()", "init_wpar_panel()",
                                             "init_dpar_panel()", "init_trace3_panel()"}));
  tpxm_test::reset_display_calls();
  tpar_visible = wpar_visible = dpar_visible = tpar3_visible = 0;
  // The refresh is asked for again, but with the visible flags cleared no panel may be filled.
  update_traces_and_windows(-1, 1);
  EXPECT_TRUE(log().empty());
}

// Every module a text of the program's panels names is a module of this system: a TPX or an
// EVT module.
TEST(PanelTexts, NameOnlyModulesOfThisSystem) {
  // Matches two to five capitals, a hyphen and exactly three digits as a whole word: "TPX-116"
  // counts, while a fourth digit would prevent the match. The letters form group 1, which is
  // compared below.
  const std::regex model(R"(\b([A-Z]{2,5})-[0-9]{3}\b)");
  for (const char* file : {"tpx_meas.uir", "tpx_spar.uir"}) {
    SCOPED_TRACE(file);
    std::ifstream in(shell_test::installed_panel_dir() + "/" + file);
    // Without this check a file that cannot be opened would give no lines and the test would pass
    // without having looked at anything.
    ASSERT_TRUE(in.good());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      for (std::sregex_iterator it(line.begin(), line.end(), model), end; it != end; ++it) {
        const std::string prefix = (*it)[1];
        EXPECT_TRUE(prefix == "TPX" || prefix == "EVT") << "line " << n << ": " << line;
      }
  }
}

}  // namespace
}  // namespace panels_test
