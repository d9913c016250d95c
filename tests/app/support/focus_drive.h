// The microscope focus drive of the program's tests: the focus layer's test back end, a real
// microscope whose focus arrives at once, with helpers for what the tests script of it.
#pragma once

#include <algorithm>
#include <string>

#include "app/scanner/microscope_focus.h"
#include "platform/focus/focus.h"

namespace tpxm_test {

class FocusDrive {
 public:
  FocusDrive() { reset(); }
  // Back to a drive at rest at 0, not connected, no failures, nothing logged.
  void reset() {
    test_.drive() = plat::focus::Drive{};
    test_->speed = 0.0;
    test_->set_simulation_mode(false);
  }
  plat::focus::Drive& drive() { return test_.drive(); }
  plat::focus::Drive* operator->() { return &test_.drive(); }

  // A connection gives `result`: 2 or 3 succeed (the microscope simulated or real), a negative
  // status fails at loading the interface with the texts given.
  void connect_answers(int result, const std::string& description = "",
                       const std::string& exception = "") {
    test_->failures.erase(plat::focus::Call::kLoad);
    if (result >= 2) {
      test_->set_simulation_mode(result == 2);
    } else {
      test_->failures[plat::focus::Call::kLoad] = plat::focus::Failure{result, exception, description};
    }
  }
  // The call answers `status` with the texts given, every time until cleared.
  void fail(plat::focus::Call call, int status, const std::string& description,
            const std::string& exception = "") {
    test_->failures[call] = plat::focus::Failure{status, exception, description};
  }
  // Connects the link directly (no panel involved): the result of axio_connect.
  int connect() { return tpxm::axio_connect(); }
  int calls(plat::focus::Call call) const {
    const auto& log = test_.drive().log();
    return static_cast<int>(std::count_if(log.begin(), log.end(),
                                          [call](const auto& e) { return e.call == call; }));
  }

 private:
  plat::focus::TestFocus test_;
};

}  // namespace tpxm_test
