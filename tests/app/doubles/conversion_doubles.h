// Control of the conversion doubles: what update_conv_mcs_times answers, what the EVT time
// scan finds.
#pragma once

namespace tpxm_test {

extern int conv_mcs_times_answer;  // 0 accepted, -1 the operator rejected the warning
// The EVT time scan: its result and, on success (result >= 0), the time it finds.
extern int evt_scan_result;
extern double evt_scan_time;

}  // namespace tpxm_test
