// The window records of the setup and the display parameters.
#include "app/params/setup_records.h"

#include <cstdint>
#include <iterator>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"

namespace tpxm {

namespace {

int32_t di(int16_t id) { return read_parameter(disp_params, id).i; }

void set_di(parameter_set* set, int16_t id, int32_t v) {
  parameter_value p{};
  p.i = v;
  (void)set_parameter(set, id, p);
}

// The 3D block's fields and their display parameters, in the order they are read and written.
struct Style3dField {
  int16_t id;
  int32_t style3d_par::*field;
};
constexpr Style3dField kStyle3dFields[] = {
    {DI_3DOFFX, &style3d_par::offs_x},   {DI_3DOFFY, &style3d_par::offs_y},
    {DI_3DINCX, &style3d_par::incline},  {DI_BOD_C, &style3d_par::body_color},
    {DI_3DCOL, &style3d_par::curve_color}, {DI_3DMODE, &style3d_par::mode3d},
    {DI_YWIN, &style3d_par::ywin},       {DI_XWIN, &style3d_par::xwin},
    {DI_TWIN, &style3d_par::twin},       {DI_SYWIN, &style3d_par::sywin},
    {DI_SXWIN, &style3d_par::sxwin},     {DI_3DSTYL, &style3d_par::style},
};
// Colour-map entries: DI_COLMIN, DI_COLMAX, DI_COL2 .. DI_COL5.
constexpr int16_t kColorIds[] = {DI_COLMIN, DI_COLMAX, DI_COL2, DI_COL3, DI_COL4, DI_COL5};

}  // namespace

void init_grpara() {
  graph_par& g = GRpar[0];
  scale_par& d = g.disp1;
  d.maxcnt.set_count(static_cast<uint32_t>(di(DI_MAXCNT)));
  d.bline.set_count(static_cast<uint32_t>(di(DI_BLINE)));
  d.lbline.set_count(static_cast<uint32_t>(di(DI_LBLINE)));
  d.count_ceiling.set_count(65535);
  d.log_y = di(DI_SCALE);
  d.grid = di(DI_GRID);
  d.trace_style = di(DI_TRACE);
  d.point_style = di(DI_PSTYLE);
  d.reserved = 0;
  d.point_freq = di(DI_PFREQ);
  d.size_style = AppAttr.main_disp_style;
  d.grid_color = di(DI_GCOL_F);
  d.back_color = di(DI_GCOL_B);
  if (evt_module != 0) set_di(disp_params, DI_2DDIS, 0);
  d.disp2d = di(DI_2DDIS);
  d.axis_rev = static_cast<int16_t>((di(DI_YREV) << 1) | di(DI_XREV));

  style3d_par& s = g.style3d;
  for (const Style3dField& f : kStyle3dFields) s.*f.field = di(f.id);
  s.interp = di(DI_INTCOL) | (di(DI_INTPIX) << 1);
  s.col_no = di(DI_COL_NO);
  s.hi_color = di(DI_HICOL);
  s.detail = di(DI_DETAIL);
  s.ascale = di(DI_ASCALE);
  for (size_t i = 0; i < std::size(kColorIds); ++i) s.colors[i] = di(kColorIds[i]);

  g.disp3 = d;
  g.disp2 = d;
  g.disp2.count_ceiling.set_count(65535);
  g.disp3.count_ceiling.set_count(65535);
  g.window_index = 0;
  g.active = 1;
  g.module = act_mod;
  g.bank = static_cast<int16_t>(mem_bank);

  no_of_active_3dtraces = 1;
  no_of_active_mcs_3dtraces = g.mcs3d != 0 ? 1 : 0;
  for (int w = 1; w < kNoOfGraphPars; ++w) GRpar[static_cast<size_t>(w)].active = 0;
}

void grpara_to_display_set(parameter_set* set) {
  if (set == nullptr) return;
  const graph_par& g = GRpar[0];
  const scale_par& d = g.disp1;
  const style3d_par& s = g.style3d;
  set_di(set, DI_MAXCNT, static_cast<int32_t>(d.maxcnt.count()));
  set_di(set, DI_BLINE, static_cast<int32_t>(d.bline.count()));
  set_di(set, DI_LBLINE, static_cast<int32_t>(d.lbline.count()));
  set_di(set, DI_SCALE, d.log_y);
  set_di(set, DI_GRID, d.grid);
  set_di(set, DI_TRACE, d.trace_style);
  set_di(set, DI_PSTYLE, d.point_style);
  set_di(set, DI_PFREQ, d.point_freq);
  set_di(set, DI_GCOL_F, d.grid_color);
  set_di(set, DI_GCOL_B, d.back_color);
  set_di(set, DI_2DDIS, d.disp2d);
  set_di(set, DI_YREV, (d.axis_rev >> 1) & 1);
  set_di(set, DI_XREV, d.axis_rev & 1);
  for (const Style3dField& f : kStyle3dFields) set_di(set, f.id, s.*f.field);
  set_di(set, DI_INTCOL, s.interp & 1);
  set_di(set, DI_INTPIX, (s.interp >> 1) & 1);
  set_di(set, DI_COL_NO, s.col_no);
  set_di(set, DI_HICOL, s.hi_color);
  set_di(set, DI_DETAIL, s.detail);
  set_di(set, DI_ASCALE, s.ascale);
  for (size_t i = 0; i < std::size(kColorIds); ++i) set_di(set, kColorIds[i], s.colors[i]);
}

void grpara_to_disp_params() { grpara_to_display_set(disp_params); }

void hst_traces_to_hstpar() {
  for (int b = 0; b < kNoOfHistWindows; ++b) {
    for (int j = 0; j < kTracesPerKind; ++j) {
      const trace_2d& t = traces[static_cast<size_t>((b + 2) * kTracesPerKind + j)];
      hst_trace_setting& e = HSTpar[static_cast<size_t>(b)].trace[j];
      e.active = t.active;
      e.module = static_cast<int16_t>(t.module);
      e.curve = static_cast<int16_t>(t.curve);
      e.curve2 = static_cast<int16_t>(t.cross_chan);
      e.module2 = static_cast<int16_t>(t.cross_module);
      e.color = t.colour;
      e.points = t.npoints;
    }
  }
}

void mom_traces_to_mompar() {
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < kTracesPerKind; ++j) {
      const trace_2d& t = traces[static_cast<size_t>((r + 7) * kTracesPerKind + j)];
      MomTraceSetting& e = MOMpar[r].trace[j];
      e.active = t.active;
      e.module = static_cast<int16_t>(t.module);
      e.rchan = static_cast<int16_t>(t.curve);
      e.gate = t.t_win;
      e.color = t.colour;
      e.points = t.npoints;
    }
  }
}

}  // namespace tpxm
