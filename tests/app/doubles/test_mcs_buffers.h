// The record of the MCS-image buffer check's double.
#pragma once

namespace tpxm_test {
extern int test_mcs_buffers_calls;  // calls since the test reset it
}  // namespace tpxm_test
