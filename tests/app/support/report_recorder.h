// Test support: records every report of the acquisition program (id, arguments as text, the
// screen switch at the call, or the ready-made text and severity of error_str).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/error_report.h"

namespace tpxm_test {

struct Report {
  std::string id;                 // empty for error_str
  std::vector<std::string> args;  // each argument printed plainly
  std::string text;               // error_str only
  char severity = 0;              // error_str only
  int to_screen = 0;
};

inline std::string plain(const tpxm::ErrorArg& a) {
  char buf[64];
  switch (a.kind) {
    case tpxm::ErrorArg::Kind::kInt: std::snprintf(buf, sizeof buf, "%lld", (long long)a.i); break;
    case tpxm::ErrorArg::Kind::kUInt:
      std::snprintf(buf, sizeof buf, "%llu", (unsigned long long)a.u);
      break;
    case tpxm::ErrorArg::Kind::kDouble: std::snprintf(buf, sizeof buf, "%g", a.d); break;
    case tpxm::ErrorArg::Kind::kChar: std::snprintf(buf, sizeof buf, "%c", char(a.i)); break;
    case tpxm::ErrorArg::Kind::kText: return std::string(a.s);
  }
  return buf;
}

// Installs itself as the report observer for its lifetime; one at a time.
class ReportRecorder {
 public:
  ReportRecorder() {
    current() = this;
    tpxm::set_report_observer(&observe);
  }
  ~ReportRecorder() {
    tpxm::set_report_observer(nullptr);
    current() = nullptr;
  }
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  std::vector<Report> reports;

  // The ids reported so far, in order.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.id);
    return out;
  }

 private:
  static ReportRecorder*& current() {
    static ReportRecorder* p = nullptr;
    return p;
  }
  static void observe(const tpxm::ReportSeen& seen) {
    ReportRecorder* self = current();
    if (self == nullptr) return;
    Report r;
    r.id = std::string(seen.id);
    for (const auto& a : seen.args) r.args.push_back(plain(a));
    r.text = std::string(seen.text);
    r.severity = seen.severity;
    r.to_screen = seen.to_screen;
    self->reports.push_back(std::move(r));
  }
};

}  // namespace tpxm_test
