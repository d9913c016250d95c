// Double of the focus move: records the position; a connected drive goes there (busy for the
// scripted time), an unconnected link remembers it and answers -1.
#include <cstring>

#include "app/scanner/microscope_focus.h"
#include "common/utilities.h"
#include "tests/app/doubles/focus_doubles.h"

namespace tpxm_test {

FocusDoubles focus_doubles;

void clear_focus_texts() {
  tpxm::net_err_msg[0] = '\0';
  tpxm::mtb_err_msg[0] = '\0';
}

void set_focus_failure_texts() {
  clear_focus_texts();
  tpxm::net_err_msg[focus_doubles.fail_net_msg.copy(tpxm::net_err_msg, tpxm::kAxioErrMsgLength - 1)] =
      '\0';
  tpxm::mtb_err_msg[focus_doubles.fail_mtb_msg.copy(tpxm::mtb_err_msg, tpxm::kAxioErrMsgLength - 1)] =
      '\0';
}

void set_not_connected_text() {
  clear_focus_texts();
  std::strcpy(tpxm::net_err_msg, "Device not connected");
}

}  // namespace tpxm_test

namespace tpxm {

int axio_set_pos(double position) {
  using tpxm_test::focus_doubles;
  tpxm_test::clear_focus_texts();
  focus_doubles.moves.push_back(position);
  if (!focus_doubles.connected) {
    focus_doubles.position = position;
    tpxm_test::set_not_connected_text();
    return kAxioNotConnected;
  }
  if (focus_doubles.move_result < 0) {
    tpxm_test::set_focus_failure_texts();
    return focus_doubles.move_result;
  }
  focus_doubles.position = position;
  if (focus_doubles.busy_after_move > 0.0)
    focus_doubles.busy_until = qd::QDTimer() + focus_doubles.busy_after_move;
  return 0;
}

}  // namespace tpxm
