// The print sink: records print jobs with what they would put on paper.
#include "platform/ui/print_sink.h"

#include "platform/ui/ui_internal.h"

namespace plat::ui {

using detail::state;

int PrintSink::take(PrintJob job) {
  // Read before the job is moved into the list.
  const bool interactive = job.interactive;
  jobs_.push_back(std::move(job));
  // The job is recorded even if the dialog's answer is to cancel. A non-interactive job leaves the
  // queued answers for later interactive ones.
  if (!interactive || answers_.empty()) return kOk;
  const int result = answers_.front();
  answers_.pop_front();
  return result;
}

void set_print_sink(PrintSink* sink) { state().print_sink = sink; }

namespace detail {

// Needs an installed sink, which print_ctrl() checks before calling.
int sink_print(const std::vector<int>& panels, int ctrl, std::string_view file, int scale, int scope,
               bool interactive) {
  PrintJob job;
  job.panels = panels;
  job.ctrl = ctrl;
  job.file = std::string(file);
  job.scale = scale;
  job.scope = scope;
  job.interactive = interactive;
  // A copy, so later changes to the attributes don't alter the recorded job.
  job.attrs = state().print_attrs;
  // Each handle adds one entry to both lists, empty if the panel isn't found, so that pictures[i]
  // and titles[i] belong to panels[i].
  for (const int handle : panels) {
    std::vector<PrintedPicture> pics;
    std::string title;
    if (const Panel* p = find_panel(handle); p != nullptr) {
      (void)get_panel_attr(handle, kAttrTitle, &title);
      for (const Control& c : p->ctrls) {
        if (c.type != ControlType::kPicture) continue;
        int bitmap = 0, top = 0, left = 0;
        (void)get_ctrl_attr(handle, c.id, kAttrBitmap, &bitmap);
        (void)get_ctrl_attr(handle, c.id, kAttrTop, &top);
        (void)get_ctrl_attr(handle, c.id, kAttrLeft, &left);
        // A bitmap missing from the table is still recorded, with source panel 0.
        const auto it = state().bitmaps.find(bitmap);
        pics.push_back({c.id, bitmap, it == state().bitmaps.end() ? 0 : it->second.panel, top, left});
      }
    }
    job.pictures.push_back(std::move(pics));
    job.titles.push_back(std::move(title));
  }
  return state().print_sink->take(std::move(job));
}

}  // namespace detail

int print_ctrl(int panel, int ctrl, std::string_view file, int scale, int scope, bool interactive) {
  int err = kOk;
  // A bad panel or control is reported first, then a bad scope, and only then the absence of a
  // sink.
  if (detail::find_ctrl(panel, ctrl, &err) == nullptr) return err;
  if (scope != kScopeClientArea && scope != kScopeFullPanel) return kErrBadArgument;
  if (state().print_sink == nullptr) return kErrNotSupported;
  return detail::sink_print({panel}, ctrl, file, scale, scope, interactive);
}

}  // namespace plat::ui
