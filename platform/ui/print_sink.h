// A print sink: takes the print jobs in place of the view, so that headless runs and tests see
// what would be printed. Each job keeps the printed panels (or control), the scope, the scaling,
// the target, the print attributes in force and the pictures shown on each printed panel.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {

struct PrintedPicture {
  int ctrl = 0;            // picture control on the printed panel
  int bitmap = 0;          // the display bitmap it shows
  int source_panel = 0;    // panel the bitmap was taken of
  int top = 0, left = 0;   // its place on the printed panel
};

struct PrintJob {
  std::vector<int> panels;  // one page each
  int ctrl = 0;             // a control printed alone (then panels holds its panel), 0 none
  std::string file;         // "" the printer
  int scale = 0, scope = 0;
  bool interactive = false;
  std::map<int, int> attrs;                          // print attributes in force
  std::vector<std::vector<PrintedPicture>> pictures;  // per printed panel
  std::vector<std::string> titles;                    // per printed panel
};

class PrintSink {
 public:
  // The answer of the next interactive print dialog: 0 print, kPrintCancelled, or an error.
  // Without one queued the dialog prints.
  void answer(int result) { answers_.push_back(result); }
  const std::vector<PrintJob>& jobs() const { return jobs_; }
  // Records the job; returns the dialog's answer (non-interactive jobs: 0).
  int take(PrintJob job);

 private:
  std::deque<int> answers_;
  std::vector<PrintJob> jobs_;
};

// Installs the sink (not owned); while one is installed it takes every print job, before the
// view. nullptr removes it. reset() removes it too.
void set_print_sink(PrintSink* sink);

// Prints one control of a panel alone (a graph): a sink records it; the view has no control
// printing, so without a sink the result is kErrNotSupported.
int print_ctrl(int panel, int ctrl, std::string_view file, int scale, int scope, bool interactive);

}  // namespace plat::ui
