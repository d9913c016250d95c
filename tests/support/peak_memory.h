// Test support: the process's resident high-water mark over a stretch of a test, from the
// kernel's own count (it sees every allocator, the sanitizers' too).
#pragma once

#include <fstream>
#include <string>

namespace qd_test {

// The "Vm..." value of /proc/self/status in bytes, -1 when it cannot be read.
inline long long proc_status_bytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) != 0) continue;
    return std::stoll(line.substr(key.size() + 1)) * 1024;  // the kernel counts in kB
  }
  return -1;
}

// Started at construction: the high-water mark is set back to the resident size of now, so
// `growth` is the most the process held beyond it since. `usable` is false where the kernel
// does not let the mark be set back.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    usable_ = static_cast<bool>(reset);
    base_ = proc_status_bytes("VmRSS");
    usable_ = usable_ && base_ >= 0;
  }
  bool usable() const { return usable_; }
  long long growth() const { return proc_status_bytes("VmHWM") - base_; }

 private:
  bool usable_ = false;
  long long base_ = 0;
};

}  // namespace qd_test
