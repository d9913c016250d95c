// The number of one of the eight windows that carry a 3D trace: 0 the main graph, 1 to 7 the
// graph windows W2 to W8. It indexes the window parameters (GRpar), the 3D-trace records, the
// image accumulators and every other per-window table, so it is only made from a number that
// was checked to lie in 0..7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tpxm {

class WindowSlot {
 public:
  static constexpr int kCount = 8;

  constexpr WindowSlot() = default;  // the main graph
  // The slot of number n, or nothing for a number outside 0..7.
  static constexpr std::optional<WindowSlot> of(int n) {
    if (n < 0 || n >= kCount) return std::nullopt;
    return WindowSlot(n);
  }

  constexpr int number() const { return n_; }
  constexpr size_t index() const { return static_cast<size_t>(n_); }
  friend constexpr bool operator==(WindowSlot, WindowSlot) = default;

 private:
  explicit constexpr WindowSlot(int n) : n_(static_cast<int16_t>(n)) {}
  int16_t n_ = 0;
};
static_assert(sizeof(WindowSlot) == 2);

// The slot of window number n; n must lie in 0..7 (a constant of the program).
consteval WindowSlot window_slot(int n) { return WindowSlot::of(n).value(); }

}  // namespace tpxm
