// The main graph window's record and the display parameters; the trace tables of the histogram
// and moment windows' records.
#include "app/params/setup_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/shell/app_attr.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// MOMpar and AppAttr are globals that outlive a test. They are put back both before and after it,
// so neither an earlier test's values nor this one's leak on.
class SetupRecordsTest : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    for (auto& m : MOMpar) m = MomWindowPar{};
    AppAttr = app_attributes{};
  }
  void TearDown() override {
    for (auto& m : MOMpar) m = MomWindowPar{};
    AppAttr = app_attributes{};
    MeasureTest::TearDown();
  }
  // The ASSERT leaves just this helper when it fails; the calling test runs on, with the failure
  // recorded.
  static void set_di(int16_t id, int32_t v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(disp_params, id, p), 0);
  }
  static int32_t di(int16_t id) { return read_parameter(disp_params, id).i; }
};

// The display parameters are set first, then copied by one init_grpara() call. Flag pairs are
// packed: DI_XREV and DI_YREV at 1 give axis_rev 3, while DI_INTCOL 0 with DI_INTPIX 1 gives
// interp 2.
TEST_F(SetupRecordsTest, InitGrparaFillsThreeEqualBlocksAndTheWindowState) {
  set_di(DI_MAXCNT, 4000);
  set_di(DI_GCOL_F, 0x123456);
  set_di(DI_XREV, 1);
  set_di(DI_YREV, 1);
  set_di(DI_INTCOL, 0);
  set_di(DI_INTPIX, 1);
  set_di(DI_COL3, 0xABCDEF);
  set_di(DI_TWIN, 5);
  AppAttr.main_disp_style = 2;
  act_mod = 0;
  mem_bank = 1;
  // Stale state for the call to deal with: window 3 must become inactive and window_index 6 must
  // become 0, while mcs3d stays and makes window 0 count as an MCS trace too.
  GRpar[3].active = 1;
  GRpar[0].mcs3d = 1;
  GRpar[0].window_index = 6;

  init_grpara();

  const graph_par& g = GRpar[0];
  EXPECT_EQ(g.disp1.maxcnt.count(), 4000u);
  EXPECT_EQ(g.disp1.grid_color, 0x123456);
  EXPECT_EQ(g.disp1.axis_rev, 3);
  EXPECT_EQ(g.disp1.size_style, 2);
  EXPECT_EQ(g.disp1.count_ceiling.count(), 65535u);
  EXPECT_EQ(g.style3d.interp, 2);
  EXPECT_EQ(g.style3d.colors[3], 0xABCDEF);  // DI_COL3: minimum, maximum, 2, then 3
  EXPECT_EQ(g.style3d.twin, 5);
  // memcmp also compares padding bytes, so the three blocks have to match byte for byte and not
  // just field by field.
  EXPECT_EQ(std::memcmp(&g.disp1, &g.disp2, sizeof g.disp1), 0);
  EXPECT_EQ(std::memcmp(&g.disp1, &g.disp3, sizeof g.disp1), 0);
  EXPECT_EQ(g.active, 1);
  EXPECT_EQ(g.module, 0);
  EXPECT_EQ(g.bank, 1);
  EXPECT_EQ(g.window_index, 0);
  EXPECT_EQ(GRpar[3].active, 0);
  EXPECT_EQ(no_of_active_3dtraces, 1);
  EXPECT_EQ(no_of_active_mcs_3dtraces, 1);
}

// The mode is switched off in the parameter set as well as in the record, so the two agree after
// the call.
TEST_F(SetupRecordsTest, InitGrparaWithAnEvtModuleClearsThe2dDisplayModeFirst) {
  set_di(DI_2DDIS, 1);
  evt_module = 136;
  init_grpara();
  EXPECT_EQ(di(DI_2DDIS), 0);
  EXPECT_EQ(GRpar[0].disp1.disp2d, 0);
}

TEST_F(SetupRecordsTest, DisplayParametersSurviveInitAndBack) {
  // every id that the record carries, away from its default and inside its range
  const struct {
    int16_t id;
    int32_t v;
  } values[] = {{DI_MAXCNT, 1000}, {DI_BLINE, 7},     {DI_LBLINE, 99},   {DI_SCALE, 1},
                {DI_GRID, 3},      {DI_TRACE, 2},     {DI_PSTYLE, 4},    {DI_PFREQ, 5},
                {DI_GCOL_F, 11},   {DI_GCOL_B, 12},   {DI_2DDIS, 1},     {DI_YREV, 1},
                {DI_XREV, 1},      {DI_3DOFFX, -3},   {DI_3DOFFY, 6},    {DI_3DINCX, 45},
                {DI_BOD_C, 13},    {DI_3DCOL, 14},    {DI_3DMODE, 2},    {DI_YWIN, 2},
                {DI_XWIN, 3},      {DI_TWIN, 4},      {DI_SYWIN, 5},     {DI_SXWIN, 6},
                {DI_3DSTYL, 1},    {DI_INTCOL, 0},    {DI_INTPIX, 0},    {DI_COL_NO, 9},
                {DI_HICOL, 15},    {DI_DETAIL, 1},    {DI_ASCALE, 1},    {DI_COLMIN, 16},
                {DI_COLMAX, 17},   {DI_COL2, 18},     {DI_COL3, 19},     {DI_COL4, 20},
                {DI_COL5, 21}};
  for (const auto& v : values) set_di(v.id, v.v);
  init_grpara();
  // With the parameter set back at its defaults, the values can return only through GRpar[0],
  // which init_grpara() filled. A field left out in either direction shows up as a default, and
  // the trace names its id.
  parameter_tables_reset();
  create_program_parameter_sets();  // back to the defaults
  grpara_to_disp_params();
  for (const auto& v : values) EXPECT_EQ(di(v.id), v.v) << dispparm_strings[v.id];
}

TEST_F(SetupRecordsTest, GrparaToDispParamsLimitsValuesOutOfRange) {
  // The record is first filled with valid values, so the three fields spoiled below are the ones
  // out of range.
  init_grpara();
  GRpar[0].disp1.maxcnt.set_count(1'000'000);   // above 65535
  GRpar[0].style3d.offs_x = -50;          // below -20
  GRpar[0].style3d.col_no = 1;            // below 2
  grpara_to_disp_params();
  EXPECT_EQ(di(DI_MAXCNT), 65535);
  EXPECT_EQ(di(DI_3DOFFX), -20);
  EXPECT_EQ(di(DI_COL_NO), 2);
}

TEST_F(SetupRecordsTest, TraceTablesTakeTheWindowsTracesIn16Bits) {
  // Traces lie in one array, kind by kind, so trace n of kind k is at k * kTracesPerKind + n. Kind
  // 3 ends up in HSTpar[1] and kind 8 in MOMpar[1].
  trace_2d& fida = traces[3 * kTracesPerKind + 2];  // FIDA window, trace 2
  fida.active = 1;
  fida.module = 3;
  fida.curve = 17;
  // 0x10005 is 65541; its low 16 bits are 5, the value expected in curve2.
  fida.cross_chan = 0x10005;  // narrowed to 16 bits
  fida.cross_module = 2;
  fida.colour = 0x00FF00;
  fida.npoints = 512;
  trace_2d& m1 = traces[8 * kTracesPerKind + 7];  // moments window M1, trace 7
  m1.active = 1;
  m1.module = 1;
  m1.curve = 9;
  m1.t_win = 4;
  m1.colour = 0xFF;
  // A negative count has to keep its sign in the narrower record.
  m1.npoints = -1;

  hst_traces_to_hstpar();
  mom_traces_to_mompar();

  const hst_trace_setting& h = HSTpar[1].trace[2];
  // Unary plus hands EXPECT_EQ a promoted copy, since the macro takes its arguments by reference
  // and would otherwise bind to the record's own field.
  EXPECT_EQ(+h.active, 1);
  EXPECT_EQ(+h.module, 3);
  EXPECT_EQ(+h.curve, 17);
  EXPECT_EQ(+h.curve2, 5);
  EXPECT_EQ(+h.module2, 2);
  EXPECT_EQ(+h.color, 0x00FF00);
  EXPECT_EQ(+h.points, 512);
  EXPECT_EQ(+HSTpar[0].trace[2].active, 0);
  const MomTraceSetting& m = MOMpar[1].trace[7];
  EXPECT_EQ(m.active, 1);
  EXPECT_EQ(m.module, 1);
  EXPECT_EQ(m.rchan, 9);
  EXPECT_EQ(m.gate, 4);
  EXPECT_EQ(m.color, 0xFF);
  EXPECT_EQ(m.points, -1);
}

}  // namespace
}  // namespace tpxm_test
