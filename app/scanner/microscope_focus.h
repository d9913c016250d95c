// The link to the microscope focus drive: connect and disconnect, read and set the focus
// position in micrometres, and ask whether the drive is busy or stands on a hardware limit.
// Without a connected focus the three focus functions act as a position memory, so that the
// focus panel runs without a microscope.
#pragma once

#include <cstdint>

namespace tpxm {

// Failures of the microscope interface that the focus panel names: its interface assembly is
// missing, its runtime is missing, its service cannot be reached. -1: no focus component, or
// no connected focus.
inline constexpr int kAxioNoInterface = -6579;
inline constexpr int kAxioNoRuntime = -6597;
inline constexpr int kAxioNoService = -6571;
inline constexpr int kAxioNotConnected = -1;

inline constexpr int kAxioErrMsgLength = 256;
// Texts of the last failure: the bridge's (or the link's own) description and the microscope
// interface's exception message (empty when there was none).
extern char net_err_msg[kAxioErrMsgLength];
extern char mtb_err_msg[kAxioErrMsgLength];

// What the link keeps while no microscope is connected.
struct axio_link_state {
  double remembered_pos = 0.0;   // the focus position while none is connected
};
extern axio_link_state axio_link;

// Connects to the microscope interface and starts monitoring its focus: 2 (the microscope
// runs in its own simulation mode) or 3 (connected), else a negative error with the texts set.
int axio_connect();
// Stops monitoring and closes the connection; nothing when none is open.
void axio_disconnect();
// The focus position: >= 0 on success; -1 without a connected focus (the remembered position);
// else the negative error, the position untouched.
int axio_get_pos(double* position);
// Starts moving the microscope focus (Z) to `position` (micrometres). 0, or a negative error;
// without a connected focus the position is remembered as the current one and -1 returned.
int axio_set_pos(double position);
// The drive's busy flag and hardware-limit state (0 none, 1 upper, other lower): >= 0; -1
// without a connected focus (both 0); else the negative error, the outputs untouched.
int axio_test_state(int32_t* busy, int32_t* limit);

// Back to the state after load: no failure texts, the remembered position 0.
void microscope_focus_reset();

}  // namespace tpxm
