// Control of the conversion doubles: what update_conv_mcs_times answers.
#pragma once

namespace tpxm_test {

extern int conv_mcs_times_answer;  // 0 accepted, -1 the operator rejected the warning

}  // namespace tpxm_test
