// The operation-mode case over simulated modules brought up by system initialisation: every
// mode of each module type entered from every other, with the derived flags, geometry, record
// format and library mode; the EVT normalisation; the stop, overflow, time-window and window
// records that modes force and put back; page and step limits; the memory configured once.
#include "app/params/setter_case_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/window_intervals.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/display/graph_windows.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/system_init.h"
#include "app/params/setter_cases_front_end.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/command_line.h"
#include "app/scanner/scan_panel.h"
#include "tests/app/support/window_records.h"
#include "tests/app/support/system_fixture.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/module_eeprom.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

constexpr int32_t kAny = -100000;     // not checked
constexpr int32_t kKeeps = -100001;   // display_data: the value before the call
constexpr int32_t kScanRout = -100002;  // ncx, ncy: the library's scan routing (X, Y)
constexpr int32_t kImgRout = -100003;   // ncx, ncy: the library's image routing (X, Y)
constexpr int32_t kEvtOv = -100004;     // ov_base of an EVT module by its dither in use
constexpr int16_t kAsave = 19;          // autosave 3, FIFO autosave off in the stream modes

class ModeCaseTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    tpx::set_lock_dir(locks_.path());
    tpx::clear_serial_cache();
  }
  void TearDown() override {
    mtrdata.use_mot = 0;
    SystemTest::TearDown();
    tpx::set_lock_dir("");
  }

  // One simulated module of `type` (EVT firmware `variant`), brought up as start-up does.
  void start(int16_t type, int16_t variant = 0) {
    sim_switch = type;
    sim_mver_switch = variant;
    sim_mod_no = 1;
    const std::string path = ini("SIMULATION = 112\r\n");
    ASSERT_EQ(init_system(path.c_str()), 0);
    ASSERT_EQ(module_type, type);
  }

  static int32_t sp_i(int16_t id) { return read_parameter(syst_params, id).i; }
  static char sp_c(int16_t id) { return read_parameter(syst_params, id).c; }
  static void put_i(int16_t id, int32_t v) {
    ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0);
  }
  static void put_c(int16_t id, char c) {
    parameter_value p = value_of(0);
    p.c = c;
    ASSERT_EQ(set_parameter(syst_params, id, p), 0);
  }
  static int16_t mode(int32_t v) { return set_system_parameter(SP_MODE, value_of(v)); }
  static int32_t lib_int(int16_t lib_id) {
    return static_cast<int32_t>(lib_value(act_mod, lib_id));
  }

  qd_test::TempDir locks_;
};

// ---------------------------------------------------------------------------------------------
// Transitions: each row is a mode request on one module type; it is entered from the mode of
// every row of the same module and must give the same state whatever the mode left.

struct ModeRow {
  const char* name;
  int16_t type, variant;
  int32_t request, stored, meas, evt;
  int32_t fifo, ftype, flow, scan, srout, image, fimg, moments, incr;
  int32_t display, asave, fasave, stepping, axio;
  int32_t ncx, ncy, bpf, ov;
  int32_t lib_mode;
};

// clang-format off
const ModeRow kRows[] = {
  //  name            type var  req     stored  meas evt    fifo ft fl sc sr img fim mo in  disp    as fas st ax  ncx       ncy       bpf   ov       lib
  {"t164_sing",      164, 0,    0,      0,      0, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t164_osci",      164, 0,    1,      1,      1, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t164_ftxy",      164, 0,    2,      2,      2, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 1, 0, 1,        1,        kAny, kAny,    0},
  {"t164_fit",       164, 0,    6,      6,      6, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t164_sync_in",   164, 0,    9,      9,      9, 0,      0, 0, 1, 0, 0, 0, 0, 0, 0, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t164_sync_out",  164, 0,   10,     10,     10, 0,      3, 3, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 8,        1,        4,    131072,  3},
  {"t172_sing",      172, 0,    0,      0,      0, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t172_ftex",      172, 0,    5,      5,      5, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 1, 0, 1,        1,        kAny, kAny,    0},
  {"t172_sync_in",   172, 0,    9,      9,      9, 0,      0, 0, 0, 1, 1, 1, 0, 0, 1, kKeeps, 3, 0, 0, 1, kScanRout, kScanRout, kAny, kAny,    2},
  {"t172_sync_out",  172, 0,   10,     10,     10, 0,      0, 0, 0, 1, 1, 1, 0, 0, 1, kKeeps, 3, 0, 0, 1, kScanRout, kScanRout, kAny, kAny,    3},
  {"t172_xy_out",    172, 0,   11,     11,     11, 0,      0, 0, 0, 1, 0, 1, 0, 0, 1, kKeeps, 3, 0, 0, 1, 1,        1,        kAny, kAny,    1},
  {"t184_sing",      184, 0,    0,      0,      0, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t184_sync_out",  184, 0,   10,     10,     10, 0,      0, 0, 0, 1, 1, 1, 0, 0, 1, kKeeps, 3, 0, 0, 1, kScanRout, kScanRout, kAny, kAny,    3},
  {"t184_xy_out",    184, 0,   11,     11,     11, 0,      5, 5, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 16,       1,        4,    4096,    1},
  {"t184_camera",    184, 0,   12,     13,     13, 0,      9, 9, 0, 0, 1, -9, 1, 0, 0, 0,     3, 1, 0, 1, 1,        1,        4,    4096,    5},
  {"t184_fifo_img",  184, 0,   13,     13,     13, 0,      9, 9, 0, 0, 1, -9, 1, 0, 0, 0,     3, 1, 0, 1, 1,        1,        4,    4096,    5},
  {"t116_sing",      116, 0,    0,      0,      0, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t116_osci",      116, 0,    1,      1,      1, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t116_ftwl",      116, 0,    4,      5,      5, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 1, 0, 1,        1,        kAny, kAny,    0},
  {"t116_fiwl",      116, 0,    7,      8,      8, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 3, 0, 1, 0, 1,        1,        kAny, kAny,    0},
  {"t116_sync_in",   116, 0,    9,      9,      9, 0,      0, 0, 0, 1, 1, 1, 0, 0, 1, kKeeps, 3, 0, 0, 1, kScanRout, kScanRout, kAny, kAny,    2},
  {"t116_xy_out",    116, 0,   11,     11,     11, 0,      6, 6, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 16,       1,        4,    4096,    1},
  {"t116_fifo_img",  116, 0,   13,     13,     13, 0,      9, 9, 0, 0, 1, -9, 1, 0, 0, 0,     3, 1, 0, 1, 1,        1,        4,    4096,    5},
  {"t116_cflow",     116, 0,   14,     14,     14, 0,      0, 0, 1, 0, 0, 0, 0, 0, 0, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t118_sing",      118, 0,    0,      0,      0, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t118_fifo_img",  118, 0,   13,     13,     13, 0,      9, 9, 0, 0, 1, -9, 1, 0, 0, 0,     3, 1, 0, 1, 1,        1,        4,    4096,    5},
  {"t118_moments",   118, 0,   15,     15,     15, 0,      0, 0, 0, 0, 0, 0, 0, 1, 0, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t194_sing",      194, 0,    0,      0,      0, 0,      0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t194_osci",      194, 0,    1,      1,      1, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 1,        1,        kAny, kAny,    0},
  {"t194_sync_in",   194, 0,    9,      9,      9, 0,      0, 0, 0, 1, 1, 1, 0, 0, 1, kKeeps, 3, 0, 0, 1, kScanRout, kScanRout, kAny, kAny,    2},
  {"t194_xy_out",    194, 0,   11,     11,     11, 0,      5, 5, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 16,       1,        4,    4096,    1},
  {"t194_camera",    194, 0,   12,     12,     12, 0,      0, 0, 0, 0, 0, 1, 0, 0, 1, kKeeps, 3, 0, 0, 1, kImgRout, kImgRout, kAny, kAny,    4},
  // EVT-121 with dither (variant 1): plain values get the flag 0x40, other plain modes are 74
  {"e121d_sing",     121, 1,    0,   0x40,      0, 0x40,   0, 8, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 20,       1,        4,    kAny,    6},
  {"e121d_osci",     121, 1,    1,   0x41,      1, 0x40,   0, 8, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 20,       1,        4,    kAny,    6},
  {"e121d_ftxy",     121, 1,    2,   0x4A,     10, 0x40,   8, 8, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 20,       1,        4,    9953280, 6},
  {"e121d_sync_out", 121, 1, 0x4A,   0x4A,     10, 0x40,   8, 8, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 20,       1,        4,    9953280, 6},
  {"e121d_fit",      121, 1, 0x46,   0x46,      6, 0x40,   0, 8, 0, 0, 0, 0, 0, 0, 0, kKeeps, 3, 0, 0, 0, kAny,     1,        kAny, kAny,    8},
  {"e121d_camera",   121, 1, 0x4C,   0x4D,     13, 0x40,   8, 8, 0, 0, 1, -8, 1, 0, 0, 0,     3, 1, 0, 1, 1,        1,        4,    9953280, 7},
  {"e121d_fifo_img", 121, 1, 0x4D,   0x4D,     13, 0x40,   8, 8, 0, 0, 1, -8, 1, 0, 0, 0,     3, 1, 0, 1, 1,        1,        4,    9953280, 7},
  // EVT-121 histogramming in hardware (variant 2): modes 0 and 1 only
  {"e121h_sing",     121, 2,    0,   0x40,      0, 0x40,   0, 0, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 2,        1,        4,    kAny,    6},
  {"e121h_stream",   121, 2,   10,   0x41,      1, 0x40,   0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 2,        1,        4,    kAny,    6},
  {"e121h_fifo_img", 121, 2, 0x4D,   0x41,      1, 0x40,   0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 2,        1,        4,    kAny,    6},
  // EVT-136 without the add-on (mod_version 0): no hardware histogram
  {"e136p_sing",     136, 0,    0,   0x40,      0, 0x40,   0, 8, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 20,       1,        4,    4976640, 6},
  {"e136p_hard",     136, 0, 0x1005,  0x4A,    10, 0x40,   8, 8, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 20,       1,        4,    4976640, 6},
  {"e136p_fifo_img", 136, 0, 0x4D,   0x4D,     13, 0x40,   8, 8, 0, 0, 1, -8, 1, 0, 0, 0,     3, 1, 0, 1, 1,        1,        4,    4976640, 7},
  // EVT-136 with the add-on (mod_version 3): the hardware histogram on request
  {"e136a_sing",     136, 1,    0,   0x40,      0, 0x40,   0, 8, 0, 0, 0, 0, 0, 0, 1, kKeeps, 3, 0, 0, 0, 6,        1,        4,    kEvtOv,  6},
  {"e136a_hard5",    136, 1, 0x1005, 0x1001,    1, 0x1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 6,        1,        4,    kEvtOv,  12},
  {"e136a_hard3",    136, 1, 0x1003, 0x1001,    1, 0x1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 6,        1,        4,    kEvtOv,  12},
  {"e136a_sync_out", 136, 1, 0x4A,   0x4A,     10, 0x40,   8, 8, 0, 0, 0, 0, 0, 0, 0, 1,      3, 0, 0, 0, 6,        1,        4,    kEvtOv,  6},
};
// clang-format on

struct Module {
  int16_t type, variant;
  bool operator==(const Module&) const = default;
};

class ModeTransitionTest : public ModeCaseTest, public ::testing::WithParamInterface<Module> {
 protected:
  // The conditions the rows assume: autosave requested, an FIDA window open, the microscope
  // focus and a motor in use, external stepping on, a moments sequence of 16 steps.
  void prepare() {
    put_i(SP_ASAVE, kAsave);
    put_i(SP_EXTST, 1);
    HSTpar[1].enable = 1;
    ExtDev_data.focus_used = 1;
    mtrdata.use_mot = 1;
    MOMpar[0].step_count = 16;
    saved_overflow = sp_c(SP_OVERFL);  // as the letter's own case leaves it
  }

  // A row's routing count, or the one the library holds for the scan or image routing.
  static int32_t geometry(int32_t want, bool x) {
    if (want == kScanRout) return low16(lib_value(act_mod, x ? SCAN_ROUT_X : SCAN_ROUT_Y));
    if (want == kImgRout) return low16(lib_value(act_mod, x ? IMG_ROUT_X : IMG_ROUT_Y));
    return want;
  }
  static int32_t low16(float v) { return static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFF); }

  void check(const ModeRow& r, int32_t display_before) {
    EXPECT_EQ(sp_i(SP_MODE), r.stored);
    EXPECT_EQ(meas_mode, r.meas);
    EXPECT_EQ(evt_mode, r.evt);
    EXPECT_EQ(fifo_mode, r.fifo);
    EXPECT_EQ(fifo_type, r.ftype);
    EXPECT_EQ(flow_mode, r.flow);
    EXPECT_EQ(scan_mode, r.scan);
    EXPECT_EQ(scan_rout_mode, r.srout);
    EXPECT_EQ(image_mode, r.image);
    EXPECT_EQ(fifo_image_mode, r.fimg);
    EXPECT_EQ(moments_mode, r.moments);
    EXPECT_EQ(incr_page_address, r.incr);
    EXPECT_EQ(display_data, r.display == kKeeps ? display_before : r.display);
    EXPECT_EQ(autosave, r.asave);
    EXPECT_EQ(fifo_autosave, r.fasave);
    EXPECT_EQ(stepping_used, r.stepping);
    EXPECT_EQ(axio_used, r.axio);
    if (r.ncx != kAny) {
      EXPECT_EQ(ncx, geometry(r.ncx, true));
    }
    EXPECT_EQ(ncy, geometry(r.ncy, false));
    if (r.bpf != kAny) {
      EXPECT_EQ(bytes_per_frame, r.bpf);
    }
    if (r.ov == kEvtOv) {
      EXPECT_EQ(ov_base, evt_dither_active != 0 ? 9953280u : 4976640u);
    } else if (r.ov != kAny) {
      EXPECT_EQ(ov_base, static_cast<uint32_t>(r.ov));
    }
    EXPECT_EQ(lib_int(MODE), r.lib_mode);
    EXPECT_EQ(mode_err, 0);
    EXPECT_EQ(first_disp_point, 0);
    EXPECT_EQ(last_disp_point, block_length - 1);
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kMode),
              static_cast<int16_t>(evt_module != 0 ? (r.meas | r.evt) : r.meas));
  }
};

TEST_P(ModeTransitionTest, EveryModeFromEveryOther) {
  const Module m = GetParam();
  start(m.type, m.variant);
  prepare();
  std::vector<const ModeRow*> rows;
  for (const ModeRow& r : kRows)
    if (Module{r.type, r.variant} == m) rows.push_back(&r);
  ASSERT_FALSE(rows.empty());
  for (const ModeRow* from : rows) {
    for (const ModeRow* to : rows) {
      SCOPED_TRACE(std::string(from->name) + " -> " + to->name);
      ASSERT_EQ(mode(from->request), 0);
      const int32_t display_before = display_data;
      const int32_t saved_stop = saved_stop_on_time;
      const char saved_ovfl = saved_overflow;
      const int32_t configured = configure_memory_calls;
      EXPECT_EQ(mode(to->request), 0);
      check(*to, display_before);
      EXPECT_EQ(saved_stop_on_time, saved_stop);
      EXPECT_EQ(saved_overflow, saved_ovfl);
      // the case configures the memory once; on EVT modules the memory-bank case the inputs
      // set may configure it too
      if (evt_module == 0) {
        EXPECT_EQ(configure_memory_calls - configured, 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ModeTransitionTest,
    ::testing::Values(Module{164, 0}, Module{172, 0}, Module{184, 0}, Module{116, 0},
                      Module{194, 0}, Module{118, 0}, Module{121, 1}, Module{121, 2}, Module{136, 0},
                      Module{136, 1}),
    [](const auto& info) {
      return "t" + std::to_string(info.param.type) + "_v" + std::to_string(info.param.variant);
    });

// ---------------------------------------------------------------------------------------------
// What is stored for a request.

struct StoredCase {
  const char* name;
  int16_t type, variant;
  int32_t dspar1;  // -1: as the module has it
  int32_t fimg;    // fifo_image_module, -1: as the module has it
  int32_t request, stored, meas, evt;
  int16_t hard_hist;
};

class StoredModeTest : public ModeCaseTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredModeTest, RequestIsStoredAsTheModuleRunsIt) {
  const StoredCase& k = GetParam();
  start(k.type, k.variant);
  if (k.dspar1 >= 0) dspar1_module = k.dspar1;
  if (k.fimg >= 0) fifo_image_module = static_cast<int16_t>(k.fimg);
  EXPECT_EQ(mode(k.request), 0);
  EXPECT_EQ(sp_i(SP_MODE), k.stored);
  EXPECT_EQ(meas_mode, k.meas);
  EXPECT_EQ(evt_mode, k.evt);
  EXPECT_EQ(evt_hard_hist, k.hard_hist);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Requests, StoredModeTest,
    ::testing::Values(
        //          name                 type var dsp fim  request  stored  meas evt    hh
        StoredCase{"ftwl_as_ftex",        116, 0, -1, -1,  4,       5,      5,  0,      0},
        StoredCase{"fiwl_as_fiex",        116, 0, -1, -1,  7,       8,      8,  0,      0},
        StoredCase{"camera_to_fifo_img",  116, 0, -1, -1,  12,      13,     13, 0,      0},
        StoredCase{"camera_to_single",    113, 0, -1, -1,  12,      0,      0,  0,      0},
        StoredCase{"flagged_ftwl_plain",  121, 1, -1, -1,  0x44,    5,      5,  0x40,   0},
        StoredCase{"flagged_fiwl_plain",  121, 1, -1, -1,  0x47,    8,      8,  0x40,   0},
        StoredCase{"evt_camera_fifo_img", 121, 1, -1, -1,  0x4C,    0x4D,   13, 0x40,   0},
        StoredCase{"evt_camera_single",   121, 1, -1,  0,  0x4C,    0x40,   0,  0x40,   0},
        StoredCase{"evt_plain_camera",    121, 1, -1, -1,  12,      0x4A,   10, 0x40,   0},
        StoredCase{"evt_plain_0",         121, 1, -1, -1,  0,       0x40,   0,  0x40,   0},
        StoredCase{"evt_plain_1",         121, 1, -1, -1,  1,       0x41,   1,  0x40,   0},
        StoredCase{"evt_plain_10",        121, 1, -1, -1,  10,      0x4A,   10, 0x40,   0},
        StoredCase{"evt_plain_2",         121, 1, -1, -1,  2,       74,     10, 0x40,   0},
        StoredCase{"evt_flags_kept",      121, 1, -1, -1,  0x4B,    0x4B,   11, 0x40,   0},
        StoredCase{"evt_no_dspar1_0",     121, 1,  0, -1,  0,       10,     10, 0,      0},
        StoredCase{"evt_no_dspar1_flags", 121, 1,  0, -1,  0x4D,    10,     10, 0,      0},
        StoredCase{"hard121_stream",      121, 2, -1, -1,  10,      0x41,   1,  0x40,   121},
        StoredCase{"hard121_plain_0",     121, 2, -1, -1,  0,       0x40,   0,  0x40,   121},
        StoredCase{"addon_hard_5",        136, 1, -1, -1,  0x1005,  0x1001, 1,  0x1000, 136},
        StoredCase{"addon_hard_3",        136, 1, -1, -1,  0x1003,  0x1001, 1,  0x1000, 136},
        StoredCase{"addon_hard_flagged",  136, 1, -1, -1,  0x1040,  0x1040, 0,  0x1040, 136},
        StoredCase{"addon_plain",         136, 1, -1, -1,  0,       0x40,   0,  0x40,   0},
        StoredCase{"plain136_hard_lost",  136, 0, -1, -1,  0x1005,  74,     10, 0x40,   0},
        StoredCase{"plain136_no_dspar1",  136, 0,  0, -1,  0x1005,  10,     10, 0,      0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ModeCaseTest, ValueAboveTheModulesModesIsLimitedToTheLast) {
  start(164);
  EXPECT_EQ(mode(13), 0);
  EXPECT_EQ(sp_i(SP_MODE), 10);
  EXPECT_EQ(meas_mode, 10);
  EXPECT_EQ(fifo_mode, 3);
}

TEST_F(ModeCaseTest, SuccessfulCallReturnsTheDeadTimeStoreAndConfiguresOnce) {
  start(116);
  for (int32_t v : {0, 1, 6, 9, 11, 13, 14}) {
    SCOPED_TRACE(v);
    const int32_t configured = configure_memory_calls;
    EXPECT_EQ(mode(v), 0);
    EXPECT_EQ(configure_memory_calls - configured, 1);
    EXPECT_EQ(sp_i(SP_DTCOMP), lib_int(DEAD_TIME_COMP));
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kDeadTimeComp), sp_i(SP_DTCOMP));
  }
}

// ---------------------------------------------------------------------------------------------
// Stop and overflow settings.

struct OverflowCase {
  const char* name;
  int16_t type;
  int32_t to;
  char stored;     // SP_OVERFL afterwards
  char saved;      // saved_overflow afterwards
  int32_t correct;  // the overflow-correction option afterwards (1 before)
};

class OverflowLetterTest : public ModeCaseTest,
                           public ::testing::WithParamInterface<OverflowCase> {};

// The operator chose "C" (correct) in mode 0.
TEST_P(OverflowLetterTest, LeavingTheSingleModeOrEnteringAStreamMode) {
  const OverflowCase& k = GetParam();
  start(k.type);
  ASSERT_EQ(mode(0), 0);
  put_c(SP_OVERFL, 'C');
  saved_overflow = 'C';
  correct = 1;
  EXPECT_EQ(mode(k.to), 0);
  EXPECT_EQ(sp_c(SP_OVERFL), k.stored);
  EXPECT_EQ(saved_overflow, k.saved);
  EXPECT_EQ(correct, k.correct);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Modes, OverflowLetterTest,
    ::testing::Values(
        OverflowCase{"stay_single", 116, 0,  'C', 'C', 1},
        OverflowCase{"osci",        116, 1,  'S', 'S', 0},
        OverflowCase{"ftxy",        116, 2,  'S', 'S', 0},
        OverflowCase{"ftt",         116, 3,  'S', 'S', 0},
        OverflowCase{"ftwl",        116, 4,  'S', 'S', 0},
        OverflowCase{"ftex",        116, 5,  'S', 'S', 0},
        OverflowCase{"fit",         116, 6,  'S', 'S', 0},
        OverflowCase{"fiwl",        116, 7,  'S', 'S', 0},
        OverflowCase{"fiex",        116, 8,  'S', 'S', 0},
        OverflowCase{"camera",      194, 12, 'S', 'S', 0},
        OverflowCase{"moments",     118, 15, 'S', 'S', 0},
        OverflowCase{"sync_in",     116, 9,  'N', 'C', 0},
        OverflowCase{"sync_out",    116, 10, 'N', 'C', 0},
        OverflowCase{"xy_out",      116, 11, 'N', 'C', 0},
        OverflowCase{"fifo_img",    116, 13, 'N', 'C', 0},
        OverflowCase{"cflow",       116, 14, 'N', 'C', 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct LeaveCase {
  const char* name;
  int16_t type;
  int32_t stream;       // the stream mode entered and left
  int32_t fifo;         // its record format
  int32_t forced_stop;  // SP_STOPT while it runs
  bool stop_back;       // leaving it puts the operator's stop setting back
};

class LeaveStreamTest : public ModeCaseTest, public ::testing::WithParamInterface<LeaveCase> {};

// The operator's settings: stop on time as the stream mode does not force it, overflow "S".
// Every stream mode forces "N", and leaving it brings "S" back; the stop setting comes back
// where the mode forced it.
TEST_P(LeaveStreamTest, ForcedSettingsComeBackWhenTheModeIsLeft) {
  const LeaveCase& k = GetParam();
  start(k.type);
  ASSERT_EQ(mode(0), 0);
  const int32_t own_stop = k.forced_stop == 0 ? 1 : 0;
  put_i(SP_STOPT, own_stop);
  put_c(SP_OVERFL, 'S');
  saved_stop_on_time = own_stop;
  saved_overflow = 'S';
  ASSERT_EQ(mode(k.stream), 0);
  EXPECT_EQ(fifo_mode, k.fifo);
  EXPECT_EQ(sp_c(SP_OVERFL), 'N');
  EXPECT_EQ(get_meas_info_char(cur_meas_info, mi::kStopOnOvfl), 'N');
  if (k.forced_stop >= 0) {
    EXPECT_EQ(sp_i(SP_STOPT), k.forced_stop);
    EXPECT_EQ(stop_on_time, k.forced_stop);
  }
  EXPECT_EQ(saved_stop_on_time, own_stop);
  EXPECT_EQ(saved_overflow, 'S');

  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(saved_stop_on_time, own_stop);
  EXPECT_EQ(saved_overflow, 'S');
  EXPECT_EQ(sp_c(SP_OVERFL), 'S');
  EXPECT_EQ(get_meas_info_char(cur_meas_info, mi::kStopOnOvfl), 'S');
  // the modules are told the settings of the histogram mode, not of the stream left
  EXPECT_EQ(lib_int(STOP_ON_OVFL), 1);
  EXPECT_EQ(correct, 0);
  if (k.stop_back) {
    EXPECT_EQ(sp_i(SP_STOPT), own_stop);
    EXPECT_EQ(stop_on_time, own_stop);
    EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kStopOnTime), own_stop);
    EXPECT_EQ(lib_int(STOP_ON_TIME), own_stop);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Streams, LeaveStreamTest,
    ::testing::Values(
        // no stop on time in the photon stream: the forced settings go
        LeaveCase{"format3_no_stopt",   164, 10, 3, 0,  true},
        // no photon stream: the forced stop goes, whatever the module can do
        LeaveCase{"scan_sync_out",      184, 10, 0, 1,  true},
        LeaveCase{"flow",               116, 14, 0, 1,  true},
        // a photon stream on a module that stops on time: its stop setting was never forced
        LeaveCase{"format5_stopt",      184, 11, 5, -1, false},
        LeaveCase{"fifo_image_stopt",   116, 13, 9, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A program whose overflow letter was never set through its case (a fresh start, or a set
// filled without the setter) gets the letter it held back when the stream mode is left.
TEST_F(ModeCaseTest, LetterNeverSetThroughItsCaseComesBackAfterAStream) {
  start(184);
  ASSERT_EQ(mode(0), 0);
  saved_overflow = 0;
  put_c(SP_OVERFL, 'C');
  ASSERT_EQ(mode(11), 0);
  EXPECT_EQ(sp_c(SP_OVERFL), 'N');
  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(sp_c(SP_OVERFL), 'C');
  EXPECT_EQ(saved_overflow, 'C');
  EXPECT_EQ(correct, 1) << "the overflow correction of mode 0 is back";
}

// ---------------------------------------------------------------------------------------------
// Time windows, pages and steps.

TEST_F(ModeCaseTest, TimeWindowCountIsKeptAcrossTimeWindowModesAndPutBackOnLeaving) {
  start(116);
  ASSERT_EQ(mode(0), 0);
  put_i(SP_TWIN_N, 4);
  ASSERT_EQ(mode(6), 0);
  EXPECT_EQ(saved_time_windows, 4);
  put_i(SP_TWIN_N, 2);
  ASSERT_EQ(mode(8), 0);
  EXPECT_EQ(saved_time_windows, 4);  // 8 entered from 6: still the count before 6
  EXPECT_EQ(was_twin_mode, 0);
  // Time windows of the current length that a layout would move.
  const auto odd_windows = [] {
    wind[2].length = static_cast<uint32_t>(sp_i(SP_ADC_RE));
    wind[2].count = 1;
    wind[2].win[0] = {5, 6};
  };
  odd_windows();
  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(sp_i(SP_TWIN_N), 4);
  EXPECT_EQ(was_twin_mode, 0);
  // the record takes the count back and is laid out anew
  EXPECT_EQ(wind[2].count, 4);
  EXPECT_EQ(wind[2].win[0].first, 0u);
  EXPECT_EQ(wind[2].win[0].last, wind[2].length / 4 - 1);
  // nothing to put back when the count did not change
  ASSERT_EQ(mode(6), 0);
  odd_windows();
  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(sp_i(SP_TWIN_N), 4);
  EXPECT_EQ(wind[2].win[0].first, 5u);
}

TEST_F(ModeCaseTest, TimeWindowCountAboveThePagesIsLowered) {
  start(116);
  ASSERT_EQ(mode(0), 0);
  style3d_par shown{};
  shown.twin = 7;
  active_gr->style3d = &shown;
  put_i(SP_TWIN_N, 8);
  put_i(SP_PAGE, 3);
  max_page = 4;  // the layout the mode change starts from
  mark_window_records();
  ASSERT_EQ(mode(6), 0);
  EXPECT_EQ(sp_i(SP_TWIN_N), 4);
  EXPECT_EQ(max_twin, 4);
  EXPECT_EQ(shown.twin, 4);
  EXPECT_EQ(meas_page, 1);  // 4 pages / 4 windows
  EXPECT_EQ(sp_i(SP_PAGE), 1);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kFirstPage), 1);
  EXPECT_EQ(wind[2].count, 4);
  EXPECT_NE(std::ranges::count(updated_windows(), 2), 0);
  active_gr->style3d = nullptr;
}

TEST_F(ModeCaseTest, HistogramSequenceIsKeptInsideThePages) {
  start(116);
  ASSERT_EQ(mode(0), 0);
  const int32_t pages = max_page;
  ASSERT_GT(pages, 4);
  // a sequence that would run past the last page moves down
  no_of_steps = 3;
  put_i(SP_PAGE, pages);
  ASSERT_EQ(mode(2), 0);
  EXPECT_EQ(meas_page, pages - 2);
  EXPECT_EQ(sp_i(SP_PAGE), pages - 2);
  // more steps than pages: the steps are cut and the sequence starts on page 1
  no_of_steps = pages + 5;
  steps = pages + 2;
  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(no_of_steps, pages);
  EXPECT_EQ(sp_i(SP_STEPS), pages);
  EXPECT_EQ(steps, pages - 1);
  EXPECT_EQ(meas_page, 1);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kSteps), pages);
}

// ---------------------------------------------------------------------------------------------
// Photon-record formats and routing.

TEST_F(ModeCaseTest, Format4WithoutMasterTriggerLimitsTheChannelsTo8) {
  start(112);
  for (int16_t master : {0, 1}) {
    SCOPED_TRACE(master);
    master_trig_possible = master;
    ASSERT_EQ(mode(0), 0);
    put_i(SP_NCX, 12);
    ASSERT_EQ(mode(10), 0);
    EXPECT_EQ(fifo_mode, 4);
    EXPECT_EQ(ncx, master != 0 ? 16 : 8);
    EXPECT_EQ(sp_i(SP_NCX), master != 0 ? 12 : 8);
    EXPECT_EQ(bytes_per_frame, 4);
    EXPECT_EQ(ov_base, 4096u);
    EXPECT_EQ(no_of_adc_bits, 12);
    EXPECT_EQ(lib_int(MODE), 2);
  }
}

TEST_F(ModeCaseTest, EvtFormatLeavesTheRequestedChannelsAlone) {
  start(121, 1);
  ASSERT_EQ(mode(0), 0);
  put_i(SP_NCX, 100);
  ASSERT_EQ(mode(0x4A), 0);
  EXPECT_EQ(fifo_mode, 8);
  EXPECT_EQ(ncx, 20);
  EXPECT_EQ(sp_i(SP_NCX), 100);
}

TEST_F(ModeCaseTest, TwoByteRecordFormatOnTheFifoTypeSwitch) {
  start(164);
  put_i(SP_FIF_TYP, 1);
  ASSERT_EQ(mode(10), 0);
  EXPECT_EQ(fifo_mode, 2);
  EXPECT_EQ(fifo_type, 2);
  EXPECT_EQ(ncx, 256);
  EXPECT_EQ(bytes_per_frame, 6);
  EXPECT_EQ(words_per_frame, 3);
  EXPECT_EQ(ov_base, 16777216u);
}

// ---------------------------------------------------------------------------------------------
// Window records, scan history and display flags.

TEST_F(ModeCaseTest, RoutingAndImageWindowsAreSavedAndRestoredAcrossImageModes) {
  start(116);
  ASSERT_EQ(mode(0), 0);
  // Window 0 of each record marks it; the records follow the count parameters, and their
  // lengths do not change on these switches, so no layout moves the marks.
  wind[0].win[0] = {3, 3};
  wind[1].win[0] = {2, 2};
  ASSERT_EQ(mode(13), 0);
  wind[0].win[0] = {5, 5};  // the image mode's own windows
  wind[1].win[0] = {6, 6};
  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(scan_wind_saved, 1);
  EXPECT_EQ(scan_wind_x.win[0].first, 5u);
  EXPECT_EQ(wind[0].win[0].first, 3u);
  EXPECT_EQ(wind[1].win[0].first, 2u);
  ASSERT_EQ(mode(13), 0);
  EXPECT_EQ(scan_wind_saved, 0);
  EXPECT_EQ(wind[0].win[0].first, 5u);
  EXPECT_EQ(wind[1].win[0].first, 6u);
  EXPECT_EQ(rout_wind_x.win[0].first, 3u);
  // every switch takes the records of the axes in use anew
  mark_window_records();
  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(updated_windows(), (std::vector<int>{0, 1}));
  mark_window_records();
  ASSERT_EQ(mode(13), 0);
  EXPECT_EQ(updated_windows(), (std::vector<int>{0, 1, 3, 4}));
}

TEST_F(ModeCaseTest, ScanHistoryIsEmptiedWhenTheScanModeChanges) {
  start(116);
  RSXpar.use_scanner = 1;
  no_of_active_rsx = 1;
  scan_history = std::make_unique<plat::ui::ItemList>(sizeof(RSXparams), kScanHistoryRoom);
  const auto one_item = [] {
    scan_history->clear();
    ASSERT_EQ(scan_history->insert(&RSXpar, plat::ui::kListFront), 0);
  };
  one_item();
  ASSERT_EQ(mode(0), 0);
  EXPECT_EQ(scan_history->count(), 1);
  ASSERT_EQ(mode(9), 0);
  EXPECT_EQ(scan_history->count(), 0);
  EXPECT_EQ(was_scan_measure, -1);
  one_item();
  ASSERT_EQ(mode(9), 0);  // the same mode again
  EXPECT_EQ(scan_history->count(), 1);
  ASSERT_EQ(mode(13), 0);
  EXPECT_EQ(scan_history->count(), 0);
}

TEST_F(ModeCaseTest, AdcAxisScalingOnlyForTheType194InModes0And1) {
  start(194);
  put_i(SP_X_AXIS, 2);
  for (auto [m, scale] : {std::pair{0, 2}, std::pair{1, 2}, std::pair{12, 0}, std::pair{11, 0}}) {
    SCOPED_TRACE(m);
    ASSERT_EQ(mode(m), 0);
    EXPECT_EQ(x_scale_194adc, scale);
  }
}

struct DisplayCase {
  const char* name;
  int32_t to;
  int32_t fcs, fida, mimg;  // enable words
  int16_t display;
};

class DisplayDataTest : public ModeCaseTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayDataTest, StreamModesDisplayWhenAHistogramWindowIsOn) {
  const DisplayCase& k = GetParam();
  start(116);
  HSTpar[0].enable = k.fcs;
  HSTpar[1].enable = k.fida;
  MIMGpar.mcs_image_on = k.mimg;
  display_data = 7;  // kept in the modes without a photon stream
  ASSERT_EQ(mode(k.to), 0);
  EXPECT_EQ(display_data, k.display);
  MIMGpar.mcs_image_on = 0;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Windows, DisplayDataTest,
    ::testing::Values(
        DisplayCase{"histogram_keeps",  0,  1,    1, 1, 7},
        DisplayCase{"stream_none",      11, 0x20, 0, 1, 0},
        DisplayCase{"stream_fcs",       11, 2,    0, 0, 1},
        DisplayCase{"stream_fida",      11, 0,    4, 0, 1},
        DisplayCase{"fifo_img_none",    13, 3,    1, 0, 0},
        DisplayCase{"fifo_img_fcs_bit", 13, 0x20, 0, 0, 1},
        DisplayCase{"fifo_img_mcs",     13, 0,    0, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ModeCaseTest, NamesAreNotPreparedWhileInterrupted) {
  start(116);
  for (int16_t status : {int16_t{700}, int16_t{400}}) {
    SCOPED_TRACE(status);
    system_status = status;
    spec_fname[0] = "kept";
    ASSERT_EQ(mode(0), 0);
    EXPECT_EQ(spec_fname[0] == "kept", status == 700);
  }
  system_status = 100;
}

TEST_F(ModeCaseTest, EvtInputsGetTheirChannelsInTheFlaggedModes) {
  start(121, 1);
  parameter_value none = value_of(0);
  for (auto [dt, en] : {std::pair{0, 0x200000}, std::pair{4, 0x80000}}) {
    SCOPED_TRACE(dt);
    // the enables start from what the module's set holds, which the previous call changed
    ASSERT_EQ(set_parameter(mod_par[act_mod], MP_CH_EN, none), 0);
    put_i(SP_DET_TYP, dt);
    put_i(SP_MEM_BANK, 0);
    ASSERT_EQ(mode(0), 0);
    EXPECT_EQ(sp_i(SP_CH_EN), en);
    EXPECT_EQ(read_parameter(mod_par[act_mod], MP_CH_EN).i, en);
    EXPECT_EQ(sp_i(SP_CH_SL), read_parameter(mod_par[act_mod], MP_CH_SL).i);
  }
}

TEST_F(ModeCaseTest, HardwareHistogramOpensItsInputs) {
  start(136, 1);
  parameter_value none = value_of(0);
  ASSERT_EQ(set_parameter(mod_par[act_mod], MP_CH_EN, none), 0);
  ASSERT_EQ(mode(0x1001), 0);
  EXPECT_EQ(sp_i(SP_CH_EN), 0xC00C0);
  EXPECT_EQ(fifo_type, 0);
  EXPECT_EQ(evt_dither, 136);
  // the detector type as the module holds it, with the dither in use that follows from it
  const int32_t dt = lib_int(DETECTOR_TYPE);
  EXPECT_EQ(sp_i(SP_DET_TYP), dt);
  EXPECT_EQ(get_meas_info_i16(cur_meas_info, mi::kDetectorType), dt);
  EXPECT_EQ(evt_dither_active, (dt & 6) != 0 ? 1 : 0);
}

TEST_F(ModeCaseTest, AutosaveFollowsThePagesAndTheStreamBits) {
  start(116);
  struct Row { int32_t asave, to, autosave, fifo_autosave; };
  for (const Row& r : {Row{0x13, 0, 3, 0}, Row{0x13, 1, 0, 0}, Row{0x13, 11, 3, 0},
                       Row{0x03, 11, 3, 1}, Row{0x23, 13, 3, 0}, Row{0x13, 13, 3, 1}}) {
    SCOPED_TRACE(r.to);
    put_i(SP_ASAVE, r.asave);
    ASSERT_EQ(mode(r.to), 0);
    EXPECT_EQ(autosave, r.autosave);
    EXPECT_EQ(fifo_autosave, r.fifo_autosave);
  }
  // the time-window modes display one value per step and time window (D2_disp_mode 2, derived
  // by the call): they save too, unless the run shows 3D data
  put_i(SP_ASAVE, 0x13);
  for (int32_t to : {6, 8}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(mode(to), 0);
    EXPECT_EQ(D2_disp_mode, 2);
    EXPECT_EQ(autosave, 3);
  }
  disp3d = 1;
  ASSERT_EQ(mode(6), 0);
  EXPECT_EQ(autosave, 0);
  disp3d = 0;
}

TEST_F(ModeCaseTest, ScanPathTakesTheGeometryTheModuleHolds) {
  start(116);
  ASSERT_EQ(mode(9), 0);
  const auto flyback = static_cast<uint32_t>(lib_value(act_mod, SCAN_FLYBACK));
  EXPECT_EQ(sp_i(SP_FLB_X), static_cast<int32_t>(flyback & 0xFFFF));
  EXPECT_EQ(sp_i(SP_FLB_Y), static_cast<int32_t>(flyback) >> 16);
  EXPECT_EQ(scan_x, lib_int(SCAN_SIZE_X));
  EXPECT_EQ(scan_y, lib_int(SCAN_SIZE_Y));
  EXPECT_EQ(sp_i(SP_SCAN_X), scan_x);
  EXPECT_EQ(sp_i(SP_SCAN_RX), ncx);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kScanSizeX), scan_x);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kScanSizeY), scan_y);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kScanRoutX), ncx);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kScanRoutY), ncy);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_PIX_T).f, lib_value(act_mod, PIXEL_TIME));
  EXPECT_FLOAT_EQ(col_time, lib_value(act_mod, COLLECT_TIME));
  EXPECT_FLOAT_EQ(get_meas_info_f32(cur_meas_info, mi::kCollectTime), col_time);
  EXPECT_EQ(first_file_no, 1);
}

TEST_F(ModeCaseTest, FifoImageSizeIsLimitedToTheMemory) {
  start(116);
  put_i(SP_IMG_X, 65536);
  put_i(SP_IMG_Y, 65536);
  ASSERT_EQ(mode(13), 0);
  EXPECT_EQ(img_x, max_imgx);
  EXPECT_EQ(img_y, max_imgy);
  EXPECT_LT(int64_t{img_x} * img_y, int64_t{65536} * 65536);  // cut to what the memory holds
  EXPECT_EQ(sp_i(SP_IMG_X), img_x);
  EXPECT_EQ(sp_i(SP_IMG_Y), img_y);
  EXPECT_EQ(sp_i(SP_IMG_RY), 1);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kImgSizeX), img_x);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kImgRoutX), ncx);
  EXPECT_EQ(meas_page, 1);
  EXPECT_EQ(sp_i(SP_PAGE), 1);
}

TEST_F(ModeCaseTest, FifoImageRoutingBitFromTheMcsImageOptions) {
  start(116);
  ASSERT_EQ(MCSTA_possible, 1);
  put_i(SP_ROUT, 0);
  MIMGpar.mcs_image_on = 1;
  MIMGpar.display_options = 4;  // bits 1-2: 2, routing bit 10
  ASSERT_EQ(mode(13), 0);
  EXPECT_EQ(sp_i(SP_ROUT), 1 << 10);
  MIMGpar.mcs_image_on = 0;
  MIMGpar.display_options = 0;
}

TEST_F(ModeCaseTest, CameraTakesTheImageGeometryTheModuleHolds) {
  start(194);
  ASSERT_EQ(mode(12), 0);
  EXPECT_EQ(img_x, lib_int(IMG_SIZE_X));
  EXPECT_EQ(img_y, lib_int(IMG_SIZE_Y));
  EXPECT_EQ(sp_i(SP_IMG_X), img_x);
  EXPECT_EQ(sp_i(SP_IMG_RX), ncx);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kImgSizeX), img_x);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kImgSizeY), img_y);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kImgRoutX), ncx);
  EXPECT_EQ(get_meas_info_i32(cur_meas_info, mi::kImgRoutY), ncy);
  EXPECT_EQ(first_file_no, 1);
}

// What a dependent case sees of the operation mode when the mode case sets it.
struct DependentCall {
  int id;
  int32_t meas, evt;
  int16_t fimg;
  bool operator==(const DependentCall&) const = default;
};
std::vector<DependentCall> g_dependent_calls;

void record_dependent(SetterCall& call) {
  g_dependent_calls.push_back({call.id, meas_mode, evt_mode, fifo_image_mode});
  sp_store(call, static_cast<int16_t>(call.id), call.value);
}

TEST_F(ModeCaseTest, DependentCasesSeeTheNewMode) {
  start(121, 1);
  ASSERT_EQ(mode(0x4A), 0);
  const int ids[] = {SP_MEM_BANK, SP_DET_TYP, SP_CH_EN, SP_CH_SL, SP_IMG_RX, SP_STOPT, SP_OVERFL};
  for (int id : ids) (void)set_setter_case(id, &record_dependent);
  g_dependent_calls.clear();
  put_i(SP_MEM_BANK, 2);  // the detector type follows the inputs of bank bit 1
  ASSERT_EQ(mode(0x4D), 0);
  for (int id : ids) (void)set_setter_case(id, nullptr);
  // the inputs first, then the overflow letter of the stream mode left (its stop setting
  // stays on a module that stops on time), then the image channels and the letter the new
  // stream mode forces
  const std::vector<DependentCall> want = {
      {SP_MEM_BANK, 13, 0x40, 0}, {SP_DET_TYP, 13, 0x40, 0}, {SP_CH_EN, 13, 0x40, 0},
      {SP_CH_SL, 13, 0x40, 0},    {SP_OVERFL, 13, 0x40, 0},  {SP_IMG_RX, 13, 0x40, 1},
      {SP_OVERFL, 13, 0x40, 1}};
  EXPECT_EQ(g_dependent_calls, want);
  EXPECT_EQ(sp_i(SP_MEM_BANK), 6);
}

}  // namespace
}  // namespace tpxm_test
