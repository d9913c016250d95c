// The operation-mode case over simulated modules brought up by system initialisation: every
// mode of each module type entered from every other, with the derived flags, geometry, record
// format and library mode; the EVT normalisation; the stop, overflow, time-window and window
// records that modes force and put back; page and step limits; the memory configured once.
#include "app/params/setter_case_mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/overflow_correction.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/system_init.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "app/shell/command_line.h"
#include "tests/app/doubles/setter_doubles.h"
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
  void SetUp() override {
    SystemTest::SetUp();
    tpx::set_lock_dir(locks_.path());
    tpx::clear_serial_cache();
    setter_doubles_reset();
    window_intervals_reset();
    scanner_records_reset();
    histogram_par_reset();
    step_device_reset();
  }
  void TearDown() override {
    mtrdata.use_mot = 0;
    SystemTest::TearDown();
    tpx::set_lock_dir("");
    window_intervals_reset();
    scanner_records_reset();
    histogram_par_reset();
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
  static void put_i(int16_t id, int32_t v) { ASSERT_EQ(set_parameter(syst_params, id, value_of(v)), 0); }
  static void put_c(int16_t id, char c) {
    parameter_value p = value_of(0);
    p.c = c;
    ASSERT_EQ(set_parameter(syst_params, id, p), 0);
  }
  static int16_t mode(int32_t v) { return set_system_parameter(SP_MODE, value_of(v)); }
  static int32_t lib_int(int16_t lib_id) { return static_cast<int32_t>(lib_value(act_mod, lib_id)); }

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
  {"t164_fit",       164, 0,    6,      6,      6, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, 1,        1,        kAny, kAny,    0},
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
  {"t116_fiwl",      116, 0,    7,      8,      8, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 1, 0, 1,        1,        kAny, kAny,    0},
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
  {"e121d_fit",      121, 1, 0x46,   0x46,      6, 0x40,   0, 8, 0, 0, 0, 0, 0, 0, 0, kKeeps, 0, 0, 0, 0, kAny,     1,        kAny, kAny,    8},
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

}  // namespace
}  // namespace tpxm_test
