// The view tests' settling: pending events handled, and with QD_VIEW_HOLD_MS set the windows
// held on the screen that many milliseconds (to look at them or take a screenshot).
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace tpxm_test {

inline void settle_view() {
  QApplication::processEvents();
  const char* hold = std::getenv("QD_VIEW_HOLD_MS");
  if (hold == nullptr) return;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < std::atoi(hold)) QApplication::processEvents();
}

}  // namespace tpxm_test
