// Reports by message id and of ready-made texts: the message file, the checked formatting, the
// popups, the error output file, and the hand-over of reports from other threads.
#include "app/shell/error_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include "app/shell/shutdown.h"
#include "app/shell/startup.h"
#include "common/file_class.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Atomic because reports on other threads read the two switches too; report_error copies each
// once, after its observer has run, and uses the copies to the end of the report.
std::atomic<int> errmsg_to_screen{1};
std::atomic<int> errmsg_to_file{1};

namespace {

// Atomic so that a report on another thread can load the pointer while it is being set or removed.
std::atomic<ReportObserver> g_observer{nullptr};

// Lines of the output file are written whole, one report at a time, from every thread.
std::mutex g_out_mu;

// Popups of reports made on other threads, waiting for the user-interface thread.
struct Pending {
  // Picks the way back in show_queued_reports: true goes to show_message, where the severity is
  // not used, false to output_error, where the title is not used.
  bool message = false;   // a message popup with its title, else a report's popup
  std::string title;
  std::string text;
  char severity = 'E';
};
// `mu` guards all the fields. The fatal report is kept apart from the popups so that it ends the
// program even when the screen switch is off and no popup was queued for it.
struct Queue {
  std::mutex mu;
  std::deque<Pending> popups;
  bool fatal = false;          // a fatal report waits: the user-interface thread ends the program
  std::string fatal_message;
} g_queue;

// '0' is what search_error_id returns for an unreadable message file or an unknown id;
// report_error turns it into 'E' once the event loop has started, before it asks here.
bool is_fatal(char severity) { return severity == 'F' || severity == '0'; }

void queue_popup(Pending p) {
  {
    std::lock_guard lock(g_queue.mu);
    g_queue.popups.push_back(std::move(p));
  }
  // Posted after the lock is released, since show_queued_reports takes the same lock. Each popup
  // posts a call but one call drains the whole queue, so a later call may find nothing and return.
  plat::ui::post_deferred_call([](void*) { show_queued_reports(); }, nullptr);
}

void queue_fatal(const std::string& message) {
  {
    std::lock_guard lock(g_queue.mu);
    // The first fatal message wins: a second one arriving before the user-interface thread gets
    // there does not replace the text that end_program prints.
    if (!g_queue.fatal) g_queue.fatal_message = message;
    g_queue.fatal = true;
  }
  plat::ui::post_deferred_call([](void*) { show_queued_reports(); }, nullptr);
}

[[noreturn]] void end_program(const std::string& message) {
  // The shutdown comes before the text, so anything it prints stands above the fatal line.
  shutdown();
  std::printf("  Fatal error - %s\n", message.c_str());
  std::fflush(stdout);
  std::exit(2);
}

// Carries on after a short write from the bytes already taken and retries a write that a signal
// interrupted. A write of 0 bytes counts as failure, otherwise the loop could turn forever.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = plat::fs::ops().write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// One line into the output file: the whole line in one append, so that other processes' lines
// do not cut into it either.
bool append_line(const std::string& text) {
  std::string line = time_stamp();
  // The time stamp brings its own line end, which becomes a blank, so a line reads "Sun Mar  3
  // 12:00:00 2024 :: text" and ends only once.
  if (!line.empty() && line.back() == '\n') line.back() = ' ';
  line += ":: ";
  line += text;
  line += '\n';
  // The line is ready before the lock is taken, so only open, write and close are serialised. The
  // file is opened anew for each line, and O_CREAT brings it back if it was removed in between.
  std::lock_guard lock(g_out_mu);
  const int fd = plat::fs::open(error_out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return false;
  const bool ok = write_all(fd, line);
  // a failed close can lose the line as well
  return plat::fs::ops().close(fd) == 0 && ok;
}

// output_error_to_file; `shown` tells that the message's popup was shown (or queued) already.
int write_report(std::string* text, char severity, bool shown) {
  if (append_line(*text)) return 1;
  const bool ui = plat::ui::on_ui_thread();
  // With neither popup nor file the message would be lost, so it is shown now. A popup on the
  // user-interface thread that gives no button returns 0, which report_error takes as a reason to
  // end the program.
  if (!shown) {
    const int rc = output_error(*text, severity);
    if (ui && rc == 0) return 0;
  }
  *text = "Cannot open output file " + error_out;
  // Off the user-interface thread output_error returns 0 merely because it queued the popup, so
  // that 0 must not count as a failure below.
  const int rc = output_error(*text, 'W');
  // From another thread the warning is queued: the program goes on.
  return !ui || rc != 0 ? 1 : 0;
}

// Conversions of a message format, checked against the argument kinds.
bool accepts(char conv, ErrorArg::Kind kind) {
  using K = ErrorArg::Kind;
  // Relies on format_message having let through only its listed letters, so the default is left
  // with the floating-point ones. Signed, unsigned and character arguments may be mixed freely,
  // since append_converted chooses the length modifier from the kind.
  switch (conv) {
    case 's': return kind == K::kText;
    case 'c':
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X': return kind == K::kInt || kind == K::kUInt || kind == K::kChar;
    default: return kind == K::kDouble;   // f F e E g G
  }
}

// Reads a width or precision; values past the longest message are cut to it, since no more
// than that can be shown.
size_t read_number(std::string_view f, size_t i, int* value) {
  *value = 0;
  // Cutting at every digit also keeps the int from overflowing: "99999" goes 9, 99, 511, 511, 511,
  // and no step computes more than 5119.
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    *value = std::min(*value * 10 + (f[i] - '0'), static_cast<int>(kMaxMessage));
    ++i;
  }
  return i;
}

// One conversion of an argument whose kind was checked. `spec` holds '%', flags, width and
// precision; the length modifier and conversion are added here for the argument's own type.
void append_converted(std::string* out, std::string spec, char conv, int longs,
                      const ErrorArg& a) {
  using K = ErrorArg::Kind;
  char buf[1200];  // widest: 309 digits before the point, 511 after, sign, width
  int n = 0;
  switch (conv) {
    case 's': {
      // A string_view need not end in a NUL, which %s depends on, hence the copy.
      const std::string text(a.s);
      spec += 's';
      n = std::snprintf(buf, sizeof buf, spec.c_str(), text.c_str());
      break;
    }
    case 'c': {
      // Only the low byte is kept, as %c does: 321 prints as 'A' (65). Unsigned arguments sit in
      // `u`, the signed and character ones in `i`.
      const int c = static_cast<unsigned char>(a.kind == K::kUInt ? a.u : static_cast<uint64_t>(a.i));
      if (c == 0) return;   // a NUL would end the message
      spec += 'c';
      n = std::snprintf(buf, sizeof buf, spec.c_str(), c);
      break;
    }
    case 'd':
    case 'i':
      // An unsigned argument keeps its value under %d, so one above the signed range does not come
      // out negative.
      if (a.kind == K::kUInt) {
        spec += "llu";
        n = std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(a.u));
      } else {
        spec += "lld";
        n = std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(a.i));
      }
      break;
    case 'u':
    case 'x':
    case 'X': {
      // With -1 as argument %x gives ffffffff, while %lx keeps all 64 bits and gives sixteen f's.
      uint64_t v = a.kind == K::kUInt ? a.u : static_cast<uint64_t>(a.i);
      // A negative int shows as its 32-bit pattern, as an int argument of %u and %x does.
      if (a.kind != K::kUInt && longs == 0 && a.i < 0 && a.i >= INT32_MIN) v = static_cast<uint32_t>(a.i);
      spec += "ll";
      spec += conv;
      n = std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(v));
      break;
    }
    default:
      // Any 'l' before a floating-point letter is dropped, because printf treats %lf and %f alike
      // for a double.
      spec += conv;
      n = std::snprintf(buf, sizeof buf, spec.c_str(), a.d);
      break;
  }
  // snprintf returns the length the full text would have had, so it is cut to the 1199 characters
  // that `buf` really holds; a longer text argument loses its end here.
  if (n > 0) out->append(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

void set_report_observer(ReportObserver observer) { g_observer = observer; }

void notify_report_observer(const ReportSeen& report) {
  // Loaded once, so that an observer removed between the test and the call cannot turn into a call
  // through null.
  if (const ReportObserver o = g_observer.load(); o != nullptr) o(report);
}

std::string time_stamp() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const plat::clock::LocalTime t = plat::clock::local_time();
  using namespace std::chrono;
  const year_month_day ymd{year{t.date.year}, month{static_cast<unsigned>(t.date.month)},
                           day{static_cast<unsigned>(t.date.day)}};
  // The weekday is worked out from the date, with Sunday as 0 to match kDays. An impossible date
  // takes "Sun" instead of an index from an invalid calculation.
  const unsigned wd = ymd.ok() ? weekday{sys_days{ymd}}.c_encoding() : 0;
  const int mon = t.date.month >= 1 && t.date.month <= 12 ? t.date.month - 1 : 0;
  char buf[64];
  // The remainders hold each field to its width, which keeps the text at 24 characters plus the
  // line end.
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d\n", kDays[wd], kMonths[mon],
                t.date.day % 100, t.hour % 100, t.minute % 100, t.second % 100, t.date.year % 10000);
  return buf;
}

bool is_error_id(std::string_view id, std::string_view line, size_t* position) {
  // The blank after the id stops a short id from matching a longer one: "AB" does not match "ABC E
  // ...". A line holding the bare id is refused too, as there is no character after it to test.
  if (id.empty() || line.size() <= id.size() || !line.starts_with(id) || line[id.size()] != ' ')
    return false;
  if (position != nullptr) *position = id.size();
  return true;
}

// For the line X_BAD E "Cannot open %s" and position 5 this skips the blank, returns 'E' and
// stores the text between the quotes. There is no escape for a quote, so a format cannot contain
// one; `*format` is untouched when 0 is returned.
char read_format(std::string_view line, size_t position, std::string* format) {
  size_t i = position;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size()) return 0;
  const char severity = line[i];
  if (severity != 'E' && severity != 'W' && severity != 'F') return 0;
  const size_t open = line.find('"', i + 1);
  if (open == std::string_view::npos) return 0;
  const size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos) return 0;
  if (format != nullptr) format->assign(line.substr(open + 1, close - open - 1));
  return severity;
}

char search_error_id(std::string_view id, std::string* format, std::string* message) {
  // Opened afresh for each lookup, so a changed message file counts from the next report on.
  FILE* f = plat::fs::open_stream(error_dat.c_str(), "rb");
  if (f == nullptr) {
    *message = id == "MAIN_F_NOCONFIG" ? "F Cannot open configuration file"
                                       : "F Cannot open error input file";
    return '0';
  }
  char severity = 0;
  char* raw = nullptr;
  size_t cap = 0;
  // Stops at the first usable definition. A line with the right id but no severity letter or
  // quoted text leaves `severity` at 0, and the search goes on below it. getline allocates and
  // grows `raw`, which is freed once after the loop.
  for (ssize_t n; severity == 0 && (n = getline(&raw, &cap, f)) >= 0;) {
    std::string_view line(raw, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A definition fits in one line of the file's limit and begins with a letter.
    if (line.size() > kMaxMessage || line.empty() ||
        !((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z')))
      continue;
    size_t pos = 0;
    if (is_error_id(id, line, &pos)) severity = read_format(line, pos, format);
  }
  std::free(raw);
  std::fclose(f);
  if (severity != 0) return severity;
  *message = "E " + std::string(id) + " Unknown error id !";
  return '0';
}

// Works through the format into a local text, so `*out` changes only on success. "%5.2f V" with
// 3.14159 builds the spec "%5.2", adds 'f' and gives " 3.14 V". A '*' width and %n fail the letter
// check, and arguments left over at the end are ignored.
bool format_message(std::string_view f, std::span<const ErrorArg> args, std::string* out) {
  std::string text;
  size_t next_arg = 0;
  for (size_t i = 0; i < f.size();) {
    if (f[i] != '%') {
      const size_t end = std::min(f.find('%', i), f.size());
      text.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      text += '%';
      i += 2;
      continue;
    }
    std::string spec = "%";
    ++i;
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) spec += f[i++];
    int width = 0;
    const size_t after_width = read_number(f, i, &width);
    // Written back from the cut value instead of copied, so that no width above 511 reaches
    // snprintf.
    if (after_width > i) spec += std::to_string(width);
    i = after_width;
    if (i < f.size() && f[i] == '.') {
      int precision = 0;
      i = read_number(f, i + 1, &precision);
      // A point without digits becomes ".0", which is what printf takes it to mean.
      spec += '.' + std::to_string(precision);
    }
    int longs = 0;
    // A third 'l' is left in place, is then read as the conversion letter and refused.
    while (i < f.size() && f[i] == 'l' && longs < 2) {
      ++longs;
      ++i;
    }
    if (i >= f.size()) return false;
    const char conv = f[i++];
    if (std::string_view("sdiuxXcfFeEgG").find(conv) == std::string_view::npos) return false;
    // Refuses %ls and %lc, which would mean wide characters, and "ll" before a floating-point
    // letter.
    if (longs > 0 && std::string_view("diuxX").find(conv) == std::string_view::npos &&
        !(longs == 1 && std::string_view("fFeEgG").find(conv) != std::string_view::npos))
      return false;
    if (next_arg >= args.size() || !accepts(conv, args[next_arg].kind)) return false;
    append_converted(&text, std::move(spec), conv, longs, args[next_arg++]);
  }
  *out = std::move(text);
  return true;
}

// The fallback of report_error when format and arguments disagree: id X_BAD with 3 and "ab" gives
// "X_BAD 3 ab", so the values still reach the operator.
std::string plain_message(std::string_view id, std::span<const ErrorArg> args) {
  std::string text(id);
  for (const ErrorArg& a : args) {
    char buf[64];
    text += ' ';
    switch (a.kind) {
      case ErrorArg::Kind::kInt: std::snprintf(buf, sizeof buf, "%" PRId64, a.i); break;
      case ErrorArg::Kind::kUInt: std::snprintf(buf, sizeof buf, "%" PRIu64, a.u); break;
      case ErrorArg::Kind::kDouble: std::snprintf(buf, sizeof buf, "%g", a.d); break;
      case ErrorArg::Kind::kChar: std::snprintf(buf, sizeof buf, "%c", static_cast<char>(a.i)); break;
      // Text goes straight into the result because it may be longer than `buf`; `continue` then
      // skips the append of `buf`, which was not filled.
      case ErrorArg::Kind::kText: text.append(a.s); continue;
    }
    text += buf;
  }
  return text;
}

int output_error(std::string_view text, char severity) {
  if (!plat::ui::on_ui_thread()) {
    queue_popup({false, {}, std::string(text), severity});
    return 0;
  }
  const std::string shown = "     " + std::string(text);
  const char* title = severity == 'E' ? "Error" : severity == 'F' ? "Fatal Error" : "Warning";
  // The guard outlives the popup: the return expression is evaluated before the destructor puts
  // the old pointer back.
  NormalCursor cursor;
  if (is_fatal(severity)) return plat::ui::generic_message_popup(title, shown, "Abort", "", "", 1, 1, 0);
  return plat::ui::generic_message_popup(title, shown, "Cancel", "Continue", "", 2, 2, 2);
}

bool append_error_output(const std::string& text) { return append_line(text); }

int output_error_to_file(std::string* text, char severity) {
  if (text == nullptr) return 0;
  // With the screen switch on, the caller is taken to have shown the message already, so only the
  // file warning can pop up.
  return write_report(text, severity, errmsg_to_screen != 0);
}

int report_error(std::string_view id, std::span<const ErrorArg> args) {
  ReportSeen seen;
  seen.id = id;
  seen.args = args;
  seen.to_screen = errmsg_to_screen;
  notify_report_observer(seen);
  const int to_screen = errmsg_to_screen;
  const int to_file = errmsg_to_file;

  std::string format, message;
  char severity = search_error_id(id, &format, &message);
  // For '0' the message already came whole from search_error_id. Otherwise it is put together here
  // as letter, id and text, for example "E X_BAD Cannot open a.dat".
  if (severity != '0') {
    std::string body;
    if (format_message(format, args, &body))
      message = std::string(1, severity) + ' ' + std::string(id) + ' ' + body;
    else
      message = std::string(1, severity) + ' ' + plain_message(id, args);
  } else if (event_loop_started) {
    // Once the loop runs a missing file or id is no reason to end the program.
    severity = 'E';
    message[0] = 'E';
  }
  // The limit covers the letter and the id as well, so a long text loses its end.
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  bool fatal = is_fatal(severity);

  if (!plat::ui::on_ui_thread()) {
    // queued in the order the user-interface thread would show them
    if (to_screen != 0) queue_popup({false, {}, message, severity});
    if (to_file != 0) (void)write_report(&message, severity, to_screen != 0);
    // Queued whatever the switches say, and last, so that the report's popups are shown before the
    // program ends.
    if (fatal) queue_fatal(message);
    return 0;
  }
  int button = 0;
  if (to_screen != 0) {
    button = output_error(message, severity);
    // A popup that returns no button leaves the operator without a choice, and the report is then
    // treated as fatal whatever its severity.
    if (button == 0) fatal = true;
  }
  if (to_file != 0 && write_report(&message, severity, to_screen != 0) == 0) fatal = true;
  if (fatal) end_program(message);
  return button;
}

int error_str(const char* text, char severity) {
  if (text == nullptr) return 0;
  ReportSeen seen;
  seen.text = text;
  seen.severity = severity;
  seen.to_screen = 1;
  notify_report_observer(seen);
  std::string message = text;
  if (!plat::ui::on_ui_thread()) {
    queue_popup({false, {}, message, severity});
    // `shown` is true because the popup was queued just above; only the warning about the output
    // file may still be added.
    const int written = write_report(&message, severity, true);
    if (is_fatal(severity)) queue_fatal(message);
    return written;
  }
  (void)output_error(message, severity);
  const int written = write_report(&message, severity, true);
  if (is_fatal(severity)) end_program(message);
  return written;
}

void Clear_GenWrFileErr() {
  qd::GenWrFileErrStr[0] = '\0';
  qd::GenWrFileErr = 0;
}

int Check_GenWrFileErr() {
  const int code = qd::GenWrFileErr.load();
  if (code == 0) return 0;
  const std::string text = qd::GenWrFileErrStr;
  // Cleared before the popup is shown, so an error recorded while it is up is kept for the next
  // check.
  Clear_GenWrFileErr();
  if (text.empty()) return 0;
  show_message("General Writing File Error", text);
  return code;
}

// Guards may nest: an inner one saves and restores the normal pointer, and the outermost brings
// back the operator's.
NormalCursor::NormalCursor() : saved_(plat::ui::get_mouse_cursor()) {
  plat::ui::set_mouse_cursor(plat::ui::kMouseNormal);
}
NormalCursor::~NormalCursor() { plat::ui::set_mouse_cursor(saved_); }

int Check_WriteFileErr() {
  const int code = plat::fs::last_error();
  if (code == 0) return 0;
  // Cleared before the message is shown, so a later failure is not wiped out. The text is made
  // from the saved code on this thread, as the popup itself may be queued.
  plat::fs::set_last_error(0);
  show_message("Writing File Error", plat::fs::error_text(code));
  return code;
}

void show_message(std::string_view title, std::string_view text) {
  if (!plat::ui::on_ui_thread()) {
    queue_popup({true, std::string(title), std::string(text), 0});
    return;
  }
  NormalCursor cursor;
  (void)plat::ui::message_popup(title, text);
}

void show_queued_reports() {
  if (!plat::ui::on_ui_thread()) return;
  while (true) {
    Pending p;
    {
      // The lock is held only to take one popup out, so other threads can go on reporting while it
      // is on screen. It is removed before it is shown, so it cannot be shown twice.
      std::lock_guard lock(g_queue.mu);
      if (g_queue.popups.empty()) break;
      p = std::move(g_queue.popups.front());
      g_queue.popups.pop_front();
    }
    if (p.message) show_message(p.title, p.text);
    else (void)output_error(p.text, p.severity);
  }
  std::string fatal;
  {
    std::lock_guard lock(g_queue.mu);
    if (!g_queue.fatal) return;
    // Copied so that the lock is free again when shutdown runs. The flag stays set, since
    // end_program does not return.
    fatal = g_queue.fatal_message;
  }
  end_program(fatal);
}

// Leaves the observer in place. Deferred calls posted earlier still run, but find an empty queue.
void error_report_reset() {
  std::lock_guard lock(g_queue.mu);
  g_queue.popups.clear();
  g_queue.fatal = false;
  g_queue.fatal_message.clear();
  errmsg_to_screen = 1;
  errmsg_to_file = 1;
}

}  // namespace tpxm
