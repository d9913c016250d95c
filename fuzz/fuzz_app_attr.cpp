// The application attributes' registry value: what decodes re-encodes to the same bytes, and
// the checks always leave a record the program can use.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/program_start.h"
#include "app/shell/shutdown.h"
#include "app/shell/startup.h"

// The target runs without the program's start-up.
void tpxm::shutdown() {}
void tpxm::save_fileview_list() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tpxm;
  // Built on the first input and kept for the later ones.
  if (prog_params == nullptr)
    prog_params = create_parameter_set(prog_params, "program_parameters", prog_par_table.data(),
                                       prog_par_strings.data(), nullptr, kNoOfProgParameters);
  if (size > kAppAttrSize) size = kAppAttrSize;
  app_attributes r{};
  decode_app_attr(data, size, &r);
  app_attr_bytes stored{}, back{};
  std::memcpy(stored.data(), data, size);
  encode_app_attr(r, &back);
  // stored is zero beyond a short input, so missing bytes must encode as zeros.
  if (back != stored) std::abort();

  AppAttr = r;
  // Ends the text within its first 11 bytes before the checks and strlen read it.
  AppAttr.ascii_sep_text[10] = '\0';
  // Ranges from 2 to 10 and is never a zero divisor below: size 20 gives 20 % 9 = 2, so 4.
  tau_bin = 2 + static_cast<int>(size % 9);
  check_app_attr();
  const app_attributes& a = AppAttr;
  // The top bit is not part of the number: 0x8010 gives 16, which a tau_bin of 4 divides.
  const int n = a.conv_fcs_points & 0x7FFF;
  const int sleep = read_parameter(prog_params, PR_SLEEP).i;
  // The negated >= also catches NaN, for which every ordered comparison is false. dp_cur has to
  // point into the global record itself, not into a copy such as r.
  if (n == 0 || n % tau_bin != 0 || a.ascii_sep_kind > 2 || a.ascii_sep_count < 1 ||
      a.ascii_sep_count > 10 || a.ascii_sep_text[0] == '\0' ||
      std::strlen(a.ascii_sep_text) > 10 || !std::isfinite(a.conv_fcs_time) ||
      !std::isfinite(a.conv_fida_time) || !std::isfinite(a.conv_filda_time) ||
      !(a.conv_mcs_time >= 1e-10f) || !std::isfinite(a.conv_mcs_time) ||
      !std::isfinite(a.conv_fit.fit_range) || a.conv_fit.par[6] == 0.0 ||
      a.main_panel_groups == 0 || a.conv_mcsta_flags == 0 || a.sleep_policy == 0 ||
      sleep < 5 || sleep > 15 || dp_cur != &AppAttr.dp_cur)
    std::abort();
  return 0;
}
