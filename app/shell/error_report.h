// Reports of the acquisition program: a message id is looked up in the message file, formatted
// with the caller's arguments, shown in a popup and appended to the error output file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tpxm {

extern int errmsg_to_screen;  // 1: reports show a popup (program parameter PR_ERRSCR)
extern int errmsg_to_file;    // 1: reports are appended to the error output file (PR_ERRFIL)

// One argument of a report, kept with its kind so that the message file's format can be
// checked against the arguments before anything is formatted. Text arguments point into the
// caller's data and live as long as the call.
struct ErrorArg {
  enum class Kind : uint8_t { kInt, kUInt, kDouble, kChar, kText };
  Kind kind = Kind::kInt;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0.0;
  std::string_view s;
};

template <class T>
ErrorArg make_error_arg(const T& v) {
  ErrorArg a;
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, char>) {
    a.kind = ErrorArg::Kind::kChar;
    a.i = v;
  } else if constexpr (std::is_same_v<U, bool> || (std::is_integral_v<U> && std::is_signed_v<U>)) {
    a.kind = ErrorArg::Kind::kInt;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = ErrorArg::Kind::kUInt;
    a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = ErrorArg::Kind::kDouble;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    a.kind = ErrorArg::Kind::kText;
    a.s = v != nullptr ? std::string_view(v) : std::string_view("(null)");
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "report arguments are numbers, characters or texts");
    a.kind = ErrorArg::Kind::kText;
    a.s = std::string_view(v);
  }
  return a;
}

// The core of `error`: reports message `id` with `args`. Returns the number of the popup button
// the operator pressed (1 "Cancel", 2 "Continue"), or 0 when no popup was shown. A fatal report
// does not return.
int report_error(std::string_view id, std::span<const ErrorArg> args);

// Reports message `id` with printf-style arguments (see report_error).
template <class... A>
int error(std::string_view id, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return report_error(id, {});
  } else {
    const ErrorArg list[] = {make_error_arg(args)...};
    return report_error(id, std::span<const ErrorArg>(list));
  }
}

// Reports a ready-made text with severity 'E', 'W' or 'F' ('0' counts as 'F'); always shows the
// popup and writes the output file, whatever the two switches say. A null text does nothing
// and returns 0. Returns 1 when the output file was written, else 0.
int error_str(const char* text, char severity);

// Test seam: when set, every report is handed to the observer first, with the screen switch as
// it stood at the call. For `error` the id and arguments are set; for `error_str` the text and
// the severity.
struct ReportSeen {
  std::string_view id;
  std::span<const ErrorArg> args;
  std::string_view text;
  char severity = 0;
  int to_screen = 0;
};
using ReportObserver = void (*)(const ReportSeen& report);
void set_report_observer(ReportObserver observer);  // nullptr removes it
void notify_report_observer(const ReportSeen& report);  // the report code calls it first

}  // namespace tpxm
