// The link to the microscope focus drive: connect and disconnect, read and set the focus
// position in micrometres, and ask whether the drive is busy or stands on a hardware limit.
// Without a connected focus the three focus functions act as a position memory, so that the
// focus panel runs without a microscope.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/focus/focus.h"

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

inline constexpr int kAxioDotnetMsgLength = 512;
// A target outside the travel window: refused before anything is sent to the drive.
inline constexpr int kAxioOutsideWindow = -2;

// The link: the handles of the interface's objects while connected, what the connection
// found, the last failure's texts, the travel window a move must stay in, and the position
// remembered while no focus is connected.
struct axio_link_state {
  plat::focus::Handle assembly = plat::focus::kNone;     // the loaded interface assembly
  plat::focus::Handle connection = plat::focus::kNone;
  std::string ID;                                        // the login's client id; empty: none
  plat::focus::Handle root = plat::focus::kNone;
  plat::focus::Handle device = plat::focus::kNone;       // the root's first device
  std::string dev_name;
  bool found = false;                                    // the device is the microscope
  int32_t comp_count = 0;
  std::vector<plat::focus::Handle> comp_handles;
  std::vector<std::string> comp_names;
  plat::focus::Handle Focus_comp = plat::focus::kNone;   // kNone: not connected
  int observer_mode = 2;                                 // 2 simulated microscope, 3 real
  std::string active_config;                             // the active configuration text
  plat::focus::Handle exception = plat::focus::kNone;    // the last exception
  std::string mtb_msg;                                   // and its message
  std::array<char, kAxioDotnetMsgLength> dotnet_msg{};   // the bridge's error description
  // The travel window in micrometres: what the program set (travel_window_set), else the
  // drive's range read at the connection.
  bool travel_window_set = false;
  double travel_lower = 0.0, travel_upper = 0.0;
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
// Starts moving the microscope focus (Z) to `position` (micrometres). >= 0, or a negative error;
// without a connected focus the position is remembered as the current one and -1 returned; a
// target outside the travel window is refused (kAxioOutsideWindow) and nothing is sent.
int axio_set_pos(double position);
// The drive's busy flag and hardware-limit state (0 none, 1 upper, other lower): >= 0; -1
// without a connected focus (both 0); else the negative error, the outputs untouched.
int axio_test_state(int32_t* busy, int32_t* limit);

// Back to the state after load: no connection (nothing released), no failure texts, the
// remembered position 0.
void microscope_focus_reset();

}  // namespace tpxm
