// Double of the abort question of the firmware update: scripted answers.
#include "app/shell/firmware_services.h"
#include "app/shell/progress_dialog.h"
#include "tests/app/doubles/firmware_doubles.h"

namespace tpxm_test {
std::deque<bool> ask_if_abort_answers;
int ask_if_abort_calls = 0;
}  // namespace tpxm_test

namespace tpxm {

void AskIfAbort() {
  ++tpxm_test::ask_if_abort_calls;
  if (user_abort != 1) return;
  bool yes = false;
  if (!tpxm_test::ask_if_abort_answers.empty()) {
    yes = tpxm_test::ask_if_abort_answers.front();
    tpxm_test::ask_if_abort_answers.pop_front();
  }
  user_abort = yes ? 2 : 0;
}

}  // namespace tpxm
