// The EVT parameters panel: the time bin and its divider in TDC register 7, raw register access
// to both register areas of virtual EVT-121 and EVT-136 modules in hardware mode, rate
// counting stopped around every TDC-register access, reset, initialisation, the routing word,
// the I/O expander, the layout per module type, the rate display, simulation, and a running
// measurement that no commit may disturb.
#include "app/panels/evtpara_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/measure/main_panel_dispatch.h"
#include "app/measure/module_version.h"
#include "app/panels/inpconf_panel.h"
#include "app/panels/spar_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/error_report.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/panels/virtual_module_fixture.h"
#include "tests/app/support/panel_checks.h"
#include "uir/tpx_spar.h"

namespace panels_test {
namespace {

using namespace tpxm;
using tpxm_test::expect_looks;
using tpxm_test::kDimmed;
using tpxm_test::kEnabled;
using tpxm_test::kHidden;
using tpxm_test::kShown;
namespace sim = plat::pci::sim;

constexpr double kNoRequest = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kReg7High = 0x281F00;   // the bits of register 7 beside the divider

TEST(EvtTimeBin, DividerFollowsTheRequestAndAlwaysMoves) {
  const struct {
    const char* name;
    double request;
    int current, divider;
    double bin;
  } kCases[] = {
      {"nearest_divider", 100.0, 1, 148, 100.100},
      {"equal_divider_steps_up", 164.6, 90, 91, 162.800},
      {"equal_divider_steps_down", 164.65, 90, 89, 166.459},
      {"below_one_ps", 0.5, 1, 255, 58.097},
      {"largest_bin_stays_at_divider_1", 20000.0, 1, 1, 14814.815},
      {"smallest_bin_stays_at_divider_255", 58.0, 255, 255, 58.097},
      {"not_a_number", kNoRequest, 90, 255, 58.097},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int d = evt_divider_for(c.request, c.current);
    EXPECT_EQ(d, c.divider);
    EXPECT_DOUBLE_EQ(evt_time_bin(d), c.bin);
  }
}

class EvtPara : public VirtualModuleTest {
 protected:
  void start_case() override {
    VirtualModuleTest::start_case();
    tpxm_test::reset_display_calls();
    tpxm::register_main_panel_callbacks();
    tpxm::register_spar_panel_callbacks();
    parent_ = ui::load_panel(0, tpxm::kSparPanelFile, DSPAR1);  // the EVT System Parameters
    ASSERT_GT(parent_, 0);
  }
  void TearDown() override {
    disp_rates = 0;
    measure_in_progress = 0;
    multi_photon = 0;
    VirtualModuleTest::TearDown();
  }
  // A virtual EVT module of `type` in hardware mode; an EVT-136 with its add-on board of
  // version 1 (the program's variant 3).
  tpx_sim::VirtualModule evt(int16_t type) {
    tpx_sim::ModuleSpec s = spec_of(type);
    s.version = 0x0900;
    s.addon_board = type == 136;
    tpx_sim::VirtualModule m = virtual_module(s);
    mod_version = type == 136 ? 3 : 0;
    return m;
  }
  int open() { return InitEVTParaCallback(parent_, DSPAR1_EXPERT, ui::kEventCommit, nullptr, 0, 0); }
  void open_ok() {
    ASSERT_EQ(open(), 0);
    ASSERT_GT(evtpara_panel, 0);
  }
  static double val(int ctrl) { return num(evtpara_panel, ctrl); }
  static void commit(int ctrl, double v) { ASSERT_EQ(ui::operate_value(evtpara_panel, ctrl, v), 0); }
  static void press(int ctrl) { ASSERT_EQ(ui::operate_commit(evtpara_panel, ctrl), 0); }
  static float lib(int16_t id) {
    float v = -1.0f;
    EXPECT_EQ(TPX_get_parameter(0, id, &v), 0);
    return v;
  }
  static double sp(int16_t id) { return sp_number(id); }
  static void set_sp(int16_t id, int32_t v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(syst_params, id, p), 0);
  }
  // The writes of TDC `t` from `from` on: "C0"/"C1" for the control word with rate counting
  // off or on, "rN=value" for data register N.
  static std::vector<std::string> trace(const tpx_sim::VirtualModule& m, int t, size_t from) {
    std::vector<std::string> out;
    const auto& w = m.tdc[size_t(t)]->writes();
    for (size_t i = from; i < w.size(); ++i) {
      char buf[48];
      if (w[i].first == 34)
        std::snprintf(buf, sizeof buf, "C%d", (w[i].second & 0x20) != 0 ? 1 : 0);
      else if (w[i].first < 32)
        std::snprintf(buf, sizeof buf, "r%u=%X", w[i].first, w[i].second);
      else
        continue;
      out.emplace_back(buf);
    }
    return out;
  }
  // What a TDC-register access leaves in the log of its TDC: rate counting stopped, the
  // access, counting on again, then the rates cleared (the clear sets bit 22 of register 4 with
  // counting paused); `access` empty for an access the library refused.
  static std::vector<std::string> counted(const std::string& access) {
    std::vector<std::string> t{"C0"};
    if (!access.empty()) t.push_back(access);
    for (const char* e : {"C1", "C0", "r4=24000FF", "C1"}) t.emplace_back(e);
    return t;
  }
  static std::vector<std::string> first(std::vector<std::string> t, size_t n) {
    if (t.size() > n) t.resize(n);
    return t;
  }

  // The parent as the EVT System Parameters panel, shown with the input
  // configuration panel that its whole refill refills.
  void show_evt_spar() {
    spar_panel = parent_;
    tpxm::register_inpconf_callbacks();
    inpconf_panel = ui::load_panel(spar_panel, tpxm::kSparPanelFile, INPCONF);
    ASSERT_GT(inpconf_panel, 0);
    ASSERT_EQ(ui::display_panel(inpconf_panel), 0);
    ASSERT_EQ(ui::display_panel(spar_panel), 0);
  }
  // The TDC 1 input type the input configuration panel shows after a refill.
  static int stored_ttl() { return (static_cast<int>(sp(SP_DET_TYP)) & 2) != 0 ? 1 : 0; }
  // Before an action: the input configuration panel shows the other input type, so that a
  // refill of the EVT System Parameters panel (which refills it when shown) shows.
  static void watch_evt_spar() {
    (void)ui::set_ctrl_val(tpxm::inpconf_panel, INPCONF_TDC1_TTL, 1 - stored_ttl());
  }
  // The EVT System Parameters panel was refilled whole since watch_evt_spar.
  static bool evt_spar_refilled() {
    int shown = -1;
    (void)ui::get_ctrl_val(tpxm::inpconf_panel, INPCONF_TDC1_TTL, &shown);
    return shown == stored_ttl();
  }

  int parent_ = 0;
};

TEST_F(EvtPara, TimeBinSetsBits0To7OfRegister7) {
  const struct {
    const char* name;
    uint32_t reg7;        // register 7 when the panel is refilled
    double request;       // time bin typed, or none
    int shown_reg;        // TDC register number shown
    uint32_t want_reg7;
    double want_bin;
  } kCases[] = {
      {"register_reads_zero", kReg7High, kNoRequest, 0, kReg7High, 14814.815},
      {"equal_divider_steps_up", kReg7High | 90, 164.6, 7, kReg7High | 91, 162.800},
      {"equal_divider_steps_down", kReg7High | 90, 164.65, 12, kReg7High | 89, 166.459},
      {"below_one_ps", kReg7High | 90, 0.5, 0, kReg7High | 255, 58.097},
  };
  tpx_sim::VirtualModule m = evt(136);
  open_ok();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    m.tdc[0]->set_data(7, c.reg7);
    m.tdc[0]->set_data(12, 0xABC);
    commit(EVTPARA_REG_NO, c.shown_reg);   // refills, reading the divider
    m.tdc[0]->set_data(12, 0xDEF);         // changed behind the panel
    if (!std::isnan(c.request)) commit(EVTPARA_TIME_BIN, c.request);
    EXPECT_EQ(m.tdc[0]->data(7), c.want_reg7);
    EXPECT_DOUBLE_EQ(val(EVTPARA_TIME_BIN), c.want_bin);
    // the set keeps the bin within its own limits
    EXPECT_FLOAT_EQ(static_cast<float>(sp(SP_TAC_EH)),
                    static_cast<float>(std::min(c.want_bin, 265.0)));
    if (!std::isnan(c.request)) {
      const double want_shown = c.shown_reg == 7 ? c.want_reg7 : c.shown_reg == 12 ? 0xDEF : 0;
      if (c.shown_reg != 0) {
        EXPECT_EQ(val(EVTPARA_REG_VAL), want_shown);
      }
    }
    EXPECT_EQ(lib(RATE_COUNT_TIME), 1.0f);
  }
}

TEST_F(EvtPara, ControlAreaIsWrittenAndReadBack) {
  for (const int16_t type : {121, 136}) {
    SCOPED_TRACE(type);
    ui::reset();
    evtpara_panel_reset();
    tpxm::register_main_panel_callbacks();
    tpxm::register_spar_panel_callbacks();
    parent_ = ui::load_panel(0, tpxm::kSparPanelFile, DSPAR1);  // the EVT System Parameters
    ASSERT_GT(parent_, 0);
    tpx_sim::VirtualModule m = evt(type);
    open_ok();
    for (const int t : {1, 0}) {
      SCOPED_TRACE(t);
      commit(EVTPARA_TDC, t);
      m.tdc[size_t(t)]->set_ctrl(5, 0x11);
      const uint32_t other = m.tdc[size_t(1 - t)]->ctrl(5);
      commit(EVTPARA_CTRL_NO, 5);
      EXPECT_EQ(val(EVTPARA_CTRL_VAL), 0x11);
      commit(EVTPARA_CTRL_VAL, 0x12345);
      EXPECT_EQ(m.tdc[size_t(t)]->ctrl(5), 0x12345u);
      EXPECT_EQ(m.tdc[size_t(1 - t)]->ctrl(5), other);
      EXPECT_EQ(val(EVTPARA_CTRL_VAL), 0x12345);
      EXPECT_EQ(ui::get_active_ctrl(evtpara_panel), EVTPARA_CTRL_VAL);
    }
    // the version word of TDC 0 takes no write: the value shown is the one read back
    const uint32_t version = m.tdc[0]->ctrl(0);
    commit(EVTPARA_CTRL_NO, 0);
    commit(EVTPARA_CTRL_VAL, version + 1);
    EXPECT_EQ(val(EVTPARA_CTRL_VAL), version);
  }
}

TEST_F(EvtPara, EveryTdcRegisterAccessRunsWithRateCountingStopped) {
  tpx_sim::VirtualModule m = evt(136);
  ASSERT_EQ(TPX_set_parameter(0, MEM_BANK, 6.0f), 0);   // both TDCs count rates
  open_ok();
  m.tdc[0]->set_data(4, 0x20000FF);
  m.tdc[0]->set_data(7, kReg7High);
  commit(EVTPARA_REG_NO, 5);
  const struct {
    const char* name;
    void (*act)();
    const char* access;
  } kCases[] = {
      {"reset_sets_bit_22_of_register_4", [] { press(EVTPARA_RESET); }, "r4=24000FF"},
      {"register_value", [] { commit(EVTPARA_REG_VAL, 0x5A5); }, "r5=5A5"},
      {"time_bin", [] { commit(EVTPARA_TIME_BIN, 100.0); }, "r7=281F94"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t from = m.tdc[0]->writes().size();
    c.act();
    const std::vector<std::string> want = counted(c.access);
    EXPECT_EQ(first(trace(m, 0, from), want.size()), want);
    EXPECT_EQ(lib(RATE_COUNT_TIME), 1.0f);
  }
}

TEST_F(EvtPara, RefusedAccessShowsZeroDimmedAndCountingComesBack) {
  tpx_sim::VirtualModule m = evt(136);
  ASSERT_EQ(TPX_set_parameter(0, MEM_BANK, 6.0f), 0);
  open_ok();
  m.tdc[0]->set_data(4, 0x24000FF);
  m.tdc[0]->set_data(5, 0x77);
  commit(EVTPARA_REG_NO, 5);
  EXPECT_EQ(val(EVTPARA_REG_VAL), 0x77);
  expect_looks(evtpara_panel, {{EVTPARA_REG_VAL, kEnabled}});
  // a run the library started on its own makes the TDC registers unreachable
  ASSERT_EQ(TPX_start_measurement(0), 0);
  size_t from = m.tdc[0]->writes().size();
  init_evtpara_panel();
  EXPECT_EQ(val(EVTPARA_REG_VAL), 0);
  expect_looks(evtpara_panel, {{EVTPARA_REG_VAL, kDimmed}});
  EXPECT_EQ(lib(RATE_COUNT_TIME), 1.0f);
  EXPECT_EQ(first(trace(m, 0, from), 2), (std::vector<std::string>{"C0", "C1"}));
  // a time bin whose register cannot be read leaves register, divider and bin as they were
  const double bin = val(EVTPARA_TIME_BIN);
  const uint32_t reg7 = m.tdc[0]->data(7);
  from = m.tdc[0]->writes().size();
  commit(EVTPARA_TIME_BIN, 100.0);
  EXPECT_EQ(m.tdc[0]->data(7), reg7);
  EXPECT_DOUBLE_EQ(val(EVTPARA_TIME_BIN), bin);
  EXPECT_EQ(lib(RATE_COUNT_TIME), 1.0f);
  EXPECT_EQ(first(trace(m, 0, from), 2), (std::vector<std::string>{"C0", "C1"}));
  ASSERT_EQ(TPX_stop_measurement(0), 0);
  init_evtpara_panel();
  EXPECT_EQ(val(EVTPARA_REG_VAL), 0x77);
  expect_looks(evtpara_panel, {{EVTPARA_REG_VAL, kEnabled}});
}

TEST_F(EvtPara, ModuleTheLibraryRefusesShowsNoStaleValue) {
  tpx_sim::VirtualModule m = evt(136);
  open_ok();
  m.tdc[0]->set_ctrl(5, 0x21);
  m.tdc[0]->set_data(5, 0x22);
  commit(EVTPARA_CTRL_NO, 5);
  commit(EVTPARA_REG_NO, 5);
  act_mod = 1;   // a slot the library has no module for
  init_evtpara_panel();
  for (int c : {EVTPARA_CTRL_VAL, EVTPARA_REG_VAL}) EXPECT_EQ(val(c), 0) << c;
  expect_looks(evtpara_panel, {{EVTPARA_CTRL_VAL, kDimmed}, {EVTPARA_REG_VAL, kDimmed}});
  act_mod = 0;
  init_evtpara_panel();
  EXPECT_EQ(val(EVTPARA_CTRL_VAL), 0x21);
  EXPECT_EQ(val(EVTPARA_REG_VAL), 0x22);
  expect_looks(evtpara_panel, {{EVTPARA_CTRL_VAL, kEnabled}, {EVTPARA_REG_VAL, kEnabled}});
}

TEST_F(EvtPara, WritesOfRegisters0And2RefreshTheEvtSystemParametersInstead) {
  tpx_sim::VirtualModule m = evt(136);
  show_evt_spar();
  open_ok();
  const struct {
    int reg;
    bool evt_spar;
  } kCases[] = {{2, true}, {0, true}, {5, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reg);
    commit(EVTPARA_REG_NO, c.reg);
    m.tdc[0]->set_ctrl(3, 0x3C);     // the control register shown changes behind the panel
    commit(EVTPARA_CTRL_NO, 3);
    m.tdc[0]->set_ctrl(3, 0x4D);
    watch_evt_spar();
    commit(EVTPARA_REG_VAL, 0xFC2);
    EXPECT_EQ(m.tdc[0]->data(uint32_t(c.reg)), 0xFC2u);
    EXPECT_EQ(evt_spar_refilled(), c.evt_spar);
    // a refill of this panel would have read the control register again
    EXPECT_EQ(val(EVTPARA_CTRL_VAL), c.evt_spar ? 0x3C : 0x4D);
    EXPECT_EQ(lib(RATE_COUNT_TIME), 1.0f);
  }
}

TEST_F(EvtPara, InitialisationTakesTheLibraryValuesIntoTheSets) {
  tpx_sim::VirtualModule m = evt(136);
  show_evt_spar();
  open_ok();
  set_sp(SP_ROUT, 0x0A0A);
  set_sp(SP_CH_EN, 0);
  set_sp(SP_CH_SL, 0);
  commit(EVTPARA_TDC, 1);
  watch_evt_spar();
  press(EVTPARA_INIT);
  EXPECT_EQ(m.tdc[1]->data(7), 0x281FB4u);   // the TDC's defaults reached the module
  EXPECT_EQ(sp(SP_ROUT), lib(ROUTING_MODE));
  EXPECT_FLOAT_EQ(static_cast<float>(sp(SP_TAC_EH)), lib(TAC_ENABLE_HOLD));
  EXPECT_EQ(sp(SP_CH_EN), lib(CHAN_ENABLE));
  EXPECT_EQ(sp(SP_CH_SL), lib(CHAN_SLOPE));
  EXPECT_NE(sp(SP_CH_EN), 0.0);
  EXPECT_TRUE(evt_spar_refilled());
}

TEST_F(EvtPara, RoutingWordKeepsTheMultiPhotonBit) {
  (void)evt(136);
  open_ok();
  multi_photon = 0x1000;
  commit(EVTPARA_ROUT, 0x0003);
  EXPECT_EQ(multi_photon, 0x1000);
  EXPECT_EQ(val(EVTPARA_ROUT), sp(SP_ROUT));
  EXPECT_NE(static_cast<int>(lib(ROUTING_MODE)) & 0x1000, 0);
}

TEST_F(EvtPara, ExpanderByteIsWrittenAndAFailureReported) {
  tpx_sim::VirtualModule m = evt(136);
  open_ok();
  expect_looks(evtpara_panel, {{EVTPARA_EXP_BYTE, kShown}});
  EXPECT_EQ(val(EVTPARA_EXP_BYTE), 0xFF);
  commit(EVTPARA_EXP_BYTE, 0x5A);
  EXPECT_EQ(m.addon->ctrl_byte(), 0x5A);
  EXPECT_TRUE(popups().empty());
  m.addon->set_ctrl_deaf(true);
  commit(EVTPARA_EXP_BYTE, 0x33);
  EXPECT_EQ(popups(), (std::vector<std::string>{"Error|Error -3 while writing to PCA8574"}));
  EXPECT_EQ(m.addon->ctrl_byte(), 0x5A);
  // the byte stays the panel's and survives hiding
  press(EVTPARA_CLOSE);
  EXPECT_EQ(panel_attr(evtpara_panel, ui::kAttrVisible), 0);
  open_ok();
  EXPECT_EQ(val(EVTPARA_EXP_BYTE), 0x33);
}

TEST_F(EvtPara, LayoutFollowsTheModuleType) {
  const struct {
    int16_t type;
    int last_ctrl_reg;
    bool expander;
  } kCases[] = {{121, 9, false}, {136, 21, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    ui::reset();
    evtpara_panel_reset();
    tpxm::register_main_panel_callbacks();
    tpxm::register_spar_panel_callbacks();
    parent_ = ui::load_panel(0, tpxm::kSparPanelFile, DSPAR1);  // the EVT System Parameters
    ASSERT_GT(parent_, 0);
    (void)evt(c.type);
    open_ok();
    EXPECT_EQ(num(evtpara_panel, EVTPARA_CTRL_NO), 0);
    commit(EVTPARA_CTRL_NO, 30);
    EXPECT_EQ(val(EVTPARA_CTRL_NO), c.last_ctrl_reg);
    expect_looks(evtpara_panel, {{EVTPARA_EXP_BYTE, c.expander ? kShown : kHidden}});
    const int cut = attr(evtpara_panel, EVTPARA_EXP_FRAME, ui::kAttrTop) - 8;
    EXPECT_EQ(panel_attr(evtpara_panel, ui::kAttrHeight) == cut, !c.expander);
    EXPECT_EQ(panel_attr(evtpara_panel, ui::kAttrParentPanel), parent_);
  }
}

TEST_F(EvtPara, PanelThatCannotBeLoadedIsReported) {
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  errmsg_to_screen = 1;
  EXPECT_EQ(open(), -1);
  const auto shown = popups();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Cannot load panel EVTPARA"), std::string::npos) << shown[0];
}

TEST_F(EvtPara, RateDisplayDimsTheTdcControlsAndNoTdcRegisterIsRead) {
  tpx_sim::VirtualModule m = evt(136);
  open_ok();
  disp_rates = 1;
  sim::clear_log();
  init_evtpara_panel();
  expect_looks(evtpara_panel, {{EVTPARA_REG_NO, kDimmed},
                               {EVTPARA_REG_VAL, kDimmed},
                               {EVTPARA_TIME_BIN, kDimmed},
                               {EVTPARA_RESET, kDimmed},
                               {EVTPARA_INIT, kDimmed},
                               {EVTPARA_CTRL_VAL, kEnabled}});
  // only the control area was read; nothing was written, so counting went on
  EXPECT_TRUE(sim::ops(sim::OpKind::kSpaceWrite).empty());
  for (const sim::Op& op : sim::ops(sim::OpKind::kSpaceRead))
    EXPECT_GE(op.addr % 0x100, 0x80u) << std::hex << op.addr;   // control area only
  disp_rates = 0;
  init_evtpara_panel();
  expect_looks(evtpara_panel, {{EVTPARA_REG_NO, kEnabled},
                               {EVTPARA_REG_VAL, kEnabled},
                               {EVTPARA_TIME_BIN, kEnabled},
                               {EVTPARA_RESET, kEnabled},
                               {EVTPARA_INIT, kEnabled}});
}

TEST_F(EvtPara, SimulationShowsZerosAndTheStoredTimeBin) {
  simulate(136);
  mod_version = 3;
  parameter_value p{};
  p.f = 50.0f;
  ASSERT_EQ(set_parameter(syst_params, SP_TAC_EH, p), 0);
  open_ok();
  commit(EVTPARA_REG_NO, 7);
  EXPECT_EQ(val(EVTPARA_REG_VAL), 0);
  expect_looks(evtpara_panel, {{EVTPARA_REG_VAL, kEnabled}});
  EXPECT_EQ(val(EVTPARA_CTRL_VAL), 0);
  EXPECT_DOUBLE_EQ(val(EVTPARA_TIME_BIN), 50.0);   // no divider read
  commit(EVTPARA_TIME_BIN, 164.6);
  EXPECT_DOUBLE_EQ(val(EVTPARA_TIME_BIN), 164.609);
}

TEST_F(EvtPara, DuringAMeasurementNoCommitReachesTheModule) {
  tpx_sim::VirtualModule m = evt(136);
  open_ok();
  commit(EVTPARA_REG_NO, 5);
  const double rout = sp(SP_ROUT);
  const double bin = val(EVTPARA_TIME_BIN);
  measure_in_progress = 1;
  sim::clear_log();
  const struct {
    int ctrl;
    double v;
  } kCommits[] = {{EVTPARA_TDC, 1},       {EVTPARA_CTRL_NO, 3},  {EVTPARA_CTRL_VAL, 0x99},
                  {EVTPARA_REG_NO, 7},    {EVTPARA_REG_VAL, 0x98}, {EVTPARA_TIME_BIN, 60.0},
                  {EVTPARA_ROUT, 0x0202}, {EVTPARA_EXP_BYTE, 0x11}};
  for (const auto& c : kCommits) commit(c.ctrl, c.v);
  press(EVTPARA_RESET);
  press(EVTPARA_INIT);
  EXPECT_EQ(ui::operate_focus(evtpara_panel), 0);
  EXPECT_TRUE(sim::ops(sim::OpKind::kSpaceWrite).empty());
  EXPECT_TRUE(sim::ops(sim::OpKind::kSpaceRead).empty());
  EXPECT_EQ(sp(SP_ROUT), rout);
  EXPECT_TRUE(popups().empty());
  // after the run the stored numbers are the ones from before it
  measure_in_progress = 0;
  init_evtpara_panel();
  EXPECT_EQ(val(EVTPARA_TDC), 0);
  EXPECT_EQ(val(EVTPARA_REG_NO), 5);
  EXPECT_DOUBLE_EQ(val(EVTPARA_TIME_BIN), bin);
}

TEST_F(EvtPara, ReopenedPanelIsRefilledAndAShownOneMadeActive) {
  tpx_sim::VirtualModule m = evt(136);
  open_ok();
  const int handle = evtpara_panel;
  commit(EVTPARA_CTRL_NO, 5);
  press(EVTPARA_CLOSE);
  m.tdc[0]->set_ctrl(5, 0x67);   // the stored number survives hiding
  open_ok();
  EXPECT_EQ(evtpara_panel, handle);
  EXPECT_EQ(val(EVTPARA_CTRL_VAL), 0x67);
  ASSERT_EQ(ui::set_active_panel(0), 0);
  open_ok();
  EXPECT_EQ(ui::get_active_panel(), evtpara_panel);
  // got focus refills
  ASSERT_EQ(ui::operate_focus(parent_), 0);
  m.tdc[0]->set_ctrl(5, 0x68);
  ASSERT_EQ(ui::operate_focus(evtpara_panel), 0);
  EXPECT_EQ(val(EVTPARA_CTRL_VAL), 0x68);
}

}  // namespace
}  // namespace panels_test
