// The checks of the histogram and moment window records that a setup's binary part loads: any
// bytes in the five 284-byte histogram blocks and the three 348-byte moment records end with
// every checked field inside its range, and a second run of the checks changes nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/meas_layout.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/program_state.h"
#include "app/shell/program_start.h"

namespace {

// Names the broken rule on stderr before the abort, so that a crash report shows which check
// failed.
void fail(const char* what) {
  std::fprintf(stderr, "display checks: %s\n", what);
  std::abort();
}
void need(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Builds the settings the checks depend on from one byte. Bits 0-1 pick the ADC resolution, bits
// 2-7 modulo 9 give a tau_bin of 2 to 10, bit 6 sets the moments mode and bit 7 the second active
// module. Bits 6 and 7 therefore count towards tau_bin as well. For 0x86: resolution 1024, 33 % 9
// = 6 so tau_bin 8, moments mode 0, modules 0 and 2 active.
void fresh_state(uint8_t selector) {
  using namespace tpxm;
  program_state_reset();
  syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                     syst_par_strings.data(), syst_discrete_table.data(),
                                     no_of_syst_parameters);
  static constexpr int kAdc[] = {64, 256, 1024, 4096};
  parameter_value v{};
  v.i = kAdc[selector & 3];
  (void)set_parameter(syst_params, SP_ADC_RE, v);
  tau_bin = 2 + (selector >> 2) % 9;
  act_mod = 0;
  mod_active[0] = 1;
  mod_active[2] = (selector & 0x80) != 0 ? 1 : 0;
  // Module 0 is active in every run, so the count is 1 or 2 and must agree with mod_active.
  no_of_active_tpx = static_cast<int16_t>(1 + mod_active[2]);
  moments_mode = (selector & 0x40) != 0 ? 1 : 0;
  max_curve = 16;
}

// The display settings that histogram and moment window records share.
void check_display_ranges(const tpxm::scale_par& s) {
  need(s.log_y >= 0 && s.log_y <= 1 && s.grid >= 0 && s.grid <= 30, "axis flags");
  need(s.trace_style >= 0 && s.trace_style <= 3 && s.point_style >= 0 && s.point_style <= 11 &&
           s.reserved == 0 && s.point_freq >= 1 && s.point_freq <= 20,
       "plot styles");
  need(s.size_style >= 0 && s.size_style <= 3 && s.disp2d >= 0 && s.disp2d <= 1 && s.axis_rev >= 0 &&
           s.axis_rev <= 3 && s.x_log >= 0 && s.x_log <= 1,
       "window flags");
  need(s.back_color >= 0 && s.back_color <= 0xFFFFFF && s.grid_color >= 0 && s.grid_color <= 0xFFFFFF,
       "window colours");
}

// Window 0 holds its Y limits as integer counts, windows 1 and 2 as floating-point values, so the
// two cases read the same fields through count() or value(). The conditions state what must hold,
// so a NaN fails its comparison and aborts.
void check_mom_ranges() {
  using namespace tpxm;
  for (int w = 0; w < 3; ++w) {
    const MomWindowPar& r = MOMpar[w];
    const scale_par& s = r.scale;
    check_display_ranges(s);
    need(r.step_count >= 8 && r.step_count <= 65535, "moment step count");
    // The lower bound lies just under 0.01, so 0.01 rounded to a float still passes.
    need(r.step_time >= 0.009999f && r.step_time <= 700.0f, "moment step time");
    const double x_first = s.x_first.value();
    const double x_last = s.x_last.value();
    // The axis spans at least 1: with x_last at its minimum of 2, x_first may be at most 1.
    need(x_last >= 2.0 && x_last <= 100000.0 && x_first >= 0.0 && x_first <= x_last - 1.0,
         "moment X range");
    if (w == 0) {
      need((r.flags & ~3) == 0, "M0 flags");
      const uint32_t max = s.maxcnt.count();
      // Testing max >= 2 first keeps the unsigned max - 2 from wrapping round. With max = 2, bline
      // must be 0 while lbline may be 0 or 1.
      need(max >= 2 && max <= s.count_ceiling.count() && s.bline.count() <= max - 2 &&
               s.lbline.count() <= std::max<uint32_t>(1, max - 2),
           "M0 Y range");
      // The limit of 8 must be proven before the loop below uses gate_count to index gate_points.
      need(r.gate_count >= 1 && r.gate_count <= 8 && r.gate_even >= 0 && r.gate_even <= 1,
           "M0 time windows");
      for (int i = 0; i < r.gate_count; ++i)
        need(r.gate_length == 0 || (r.gate_points[i][0] < r.gate_length && r.gate_points[i][1] < r.gate_length),
             "M0 time window points");
    } else {
      need(r.flags >= 0 && r.flags <= 1, "M1/M2 flags");
      const double max = s.maxcnt.value();
      // The lower limit for lbline keeps it above zero, while bline may be zero.
      need(max >= 2.0 && max <= s.count_ceiling.value() && s.bline.value() >= 0.0 &&
               s.bline.value() <= max - 2.0 && s.lbline.value() >= 0.001,
           "M1/M2 Y range");
    }
    for (const MomTraceSetting& t : r.trace) {
      need(t.module >= 0 && t.module <= 3 && t.rchan >= 1 && t.rchan <= 16 && t.gate >= 1 && t.points >= 0,
           "moment trace setting");
    }
  }
}

void check_hst_ranges() {
  using namespace tpxm;
  for (int k = 0; k < kNoOfHistWindows; ++k) {
    const hst_par_block& b = HSTpar[static_cast<size_t>(k)];
    check_display_ranges(b.disp);
    if (k == kHstFcs) {
      // Bit 15 is masked off; what remains must be a nonzero multiple of tau_bin, which
      // fresh_state makes at least 2. With tau_bin 8, 16 and 0x8010 pass, 12 and 0x8000 do not.
      const int c = b.mode & 0x7FFF;
      need(c != 0 && c % tau_bin == 0, "FCS points code");
      // Only bits 0, 1 and 5 may remain set.
      need((b.enable & ~0x23) == 0, "FCS flags");
    } else {
      need(b.enable >= 0 && b.enable <= 1, "histogram flags");
    }
    for (const hst_trace_setting& t : b.trace)
      need(t.module >= 0 && t.module <= 3 && t.module2 >= 0 && t.module2 <= 3 && t.points >= 0,
           "histogram trace setting");
  }
}

}  // namespace

// The first byte sets the state, the rest is laid over the histogram and then the moment records.
// The checks run once, the ranges are tested, and a second run is compared with a copy of the
// first result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  constexpr size_t kHst = sizeof(hst_par_block) * kNoOfHistWindows;
  constexpr size_t kMom = sizeof(MomWindowPar) * 3;
  static_assert(kHst == 5 * 284 && kMom == 3 * 348);
  if (size < 1) return 0;
  fresh_state(data[0]);
  ++data;
  --size;
  auto* hst = reinterpret_cast<uint8_t*>(HSTpar.data());
  auto* mom = reinterpret_cast<uint8_t*>(MOMpar);
  const size_t nh = std::min(size, kHst);
  std::memcpy(hst, data, nh);
  // nh never exceeds size, so the difference cannot wrap. With 2000 bytes left, 1420 fill the
  // histogram blocks and 580 reach the moment records: one whole record and 232 bytes of the next.
  // Bytes the input does not cover keep their earlier values.
  const size_t nm = std::min(size - nh, kMom);
  std::memcpy(mom, data + nh, nm);

  verifyHSTpar();
  verifyMOMpar();
  check_hst_ranges();
  check_mom_ranges();
  static uint8_t once_hst[kHst];
  static uint8_t once_mom[kMom];
  std::memcpy(once_hst, hst, kHst);
  std::memcpy(once_mom, mom, kMom);
  // The step count lives outside both record arrays, so the byte comparisons would miss a change
  // to it.
  const int steps_once = no_of_steps;
  verifyHSTpar();
  verifyMOMpar();
  need(std::memcmp(once_hst, hst, kHst) == 0, "a second histogram check changed a block");
  need(std::memcmp(once_mom, mom, kMom) == 0, "a second moment check changed a record");
  need(no_of_steps == steps_once, "a second moment check changed the step count");
  return 0;
}
