// Reports of the acquisition program: a message id is looked up in the message file, formatted
// with the caller's arguments, shown in a popup and appended to the error output file.
//
// Reports may come from any thread. On the user-interface thread the popup is modal and its
// button is returned. From another thread the line is written at once and the popup is queued to
// the user-interface thread; the report returns 0, and a fatal one ends the program there.
// Lines of the output file are written under one lock, so reports never mix.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tpxm {

extern std::atomic<int> errmsg_to_screen;  // 1: reports show a popup (program parameter PR_ERRSCR)
extern std::atomic<int> errmsg_to_file;    // 1: reports are appended to the error output file (PR_ERRFIL)

// Longest formatted message, without its terminator; longest line of the message file.
inline constexpr size_t kMaxMessage = 511;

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
  } else if constexpr (std::is_enum_v<U>) {
    a.kind = ErrorArg::Kind::kInt;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = ErrorArg::Kind::kUInt;
    a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = ErrorArg::Kind::kDouble;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_array_v<T>) {
    // a character array: its text up to the first NUL, never past its end
    static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>,
                  "report arguments are numbers, characters or texts");
    a.kind = ErrorArg::Kind::kText;
    size_t n = 0;
    while (n < std::extent_v<T> && v[n] != '\0') ++n;
    a.s = std::string_view(v, n);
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
// on the user-interface thread does not return: it runs `shutdown` and ends the process with
// exit code 2. A missing message file or an undefined id is fatal only before the event loop
// started; afterwards it is reported with severity 'E'.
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

// The popup of a report: title "Error" ('E'), "Fatal Error" ('F'), else "Warning"; the text
// behind five blanks; buttons "Cancel" and "Continue" (Enter and Escape on "Continue"), or for
// 'F' and '0' the single button "Abort". Returns the button pressed; off the user-interface
// thread the popup is queued and 0 returned.
int output_error(std::string_view text, char severity);

// Appends the time-stamped line of `*text` to `error_out`; 1 when written. When the file cannot
// be written: with `errmsg_to_screen` off the message is shown first (0 when that popup gives no
// button); then the warning "Cannot open output file <path>" is shown and replaces `*text`;
// 1 when it gave a button, else 0.
int output_error_to_file(std::string* text, char severity);

// Appends the time-stamped line of `text` to `error_out`, and nothing else: no popup when the
// file cannot be written. True when written.
bool append_error_output(const std::string& text);

// The local time as the standard 24-character text with its line end:
// "Sun Mar  3 12:00:00 2024\n".
std::string time_stamp();

// Looks `id` up in `error_dat`: its severity letter with the message text in `*format`, or '0'
// with the whole message in `*message` ("F Cannot open error input file", for MAIN_F_NOCONFIG
// "F Cannot open configuration file", or "E <id> Unknown error id !").
char search_error_id(std::string_view id, std::string* format, std::string* message);
// True when `line` holds the whole `id` followed by a space; `*position` is then the end of it.
bool is_error_id(std::string_view id, std::string_view line, size_t* position);
// The severity letter (E, W, F) of a definition line whose id ends at `position`, with the text
// between the next two double quotes in `*format`; 0 when the line is no definition.
char read_format(std::string_view line, size_t position, std::string* format);
// Formats `format` with `args` after checking every conversion (flags, width, precision,
// %s %d %i %u %x %X %c %f %e %g with l or ll on the integer ones, %%) against the argument's
// kind. False, with nothing formatted, on a conversion that is not one of these, one whose
// argument is missing or of another kind.
bool format_message(std::string_view format, std::span<const ErrorArg> args, std::string* out);
// The id followed by the arguments printed plainly, each after a blank.
std::string plain_message(std::string_view id, std::span<const ErrorArg> args);

// The general file-writing error of the file class: cleared at start-up; shown once
// ("General Writing File Error") by Check_GenWrFileErr, which returns the code it showed
// (0 when none was recorded or its text was empty; the code is cleared either way).
void Clear_GenWrFileErr();
int Check_GenWrFileErr();
// Shows the file layer's last error of this thread ("Writing File Error") and clears it;
// returns the code, 0 when none.
int Check_WriteFileErr();

// The ordinary mouse pointer while a popup is up; the operator's cursor is put back after.
class NormalCursor {
 public:
  NormalCursor();
  ~NormalCursor();
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;

 private:
  int saved_;
};

// A message popup with the ordinary mouse pointer; from another thread it is queued to the
// user-interface thread.
void show_message(std::string_view title, std::string_view text);

// Shows the popups that other threads queued and acts on a fatal report among them; the
// user-interface thread runs it through its deferred calls.
void show_queued_reports();
// Back to the state after load: no queued popup or fatal report, reports to screen and file.
void error_report_reset();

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
