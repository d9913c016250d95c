// The progress dialog, built from the user interface's panels and controls.
#include "app/shell/progress_dialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace tpxm {

std::atomic<int> user_abort{0};
std::atomic<int> prog_hndl{0};

namespace {

namespace ui = plat::ui;

// One per dialog: the panel's callback data from creation to discard.
struct ProgressRecord {
  int panel = 0;
  int slide = 0;
  int cancel = 0;    // 1 after a press of Cancel not yet reported
  int button = 0;    // 0 without a Cancel button
};

// The records of the dialogs. A dialog's panel can go without DiscardProgressDlg (discarded
// with its parent panel); a record whose panel no longer carries it is dropped at the next
// creation or discard.
std::vector<std::unique_ptr<ProgressRecord>> g_records;

bool carried(const ProgressRecord& rec) {
  ui::CtrlCallback cb = nullptr;
  void* data = nullptr;
  return ui::get_panel_callback(rec.panel, &cb, &data) >= 0 && data == &rec;
}

void drop_orphaned_records() {
  std::erase_if(g_records, [](const std::unique_ptr<ProgressRecord>& r) { return !carried(*r); });
}

void drop_record(const ProgressRecord* rec) {
  std::erase_if(g_records, [rec](const std::unique_ptr<ProgressRecord>& r) { return r.get() == rec; });
}

int cancel_pressed(int, int, int event, void* data, int, int) {
  if (event == ui::kEventCommit && data != nullptr) {
    static_cast<ProgressRecord*>(data)->cancel = 1;
    user_abort = 1;
  }
  return 0;
}

ProgressRecord* record_of(int handle, int* err) {
  ui::CtrlCallback cb = nullptr;
  void* data = nullptr;
  *err = ui::get_panel_callback(handle, &cb, &data);
  return *err < 0 ? nullptr : static_cast<ProgressRecord*>(data);
}

// Stops at the first failing call and keeps its error.
struct Steps {
  int rc = 0;
  Steps& operator<<(int r) {
    if (rc >= 0 && r < 0) rc = r;
    return *this;
  }
};

int int_attr(int panel, int ctrl, int attr) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

// Moves a control with its label by (dy, dx).
int move_ctrl(int panel, int ctrl, int dy, int dx) {
  Steps s;
  s << ui::set_ctrl_attr(panel, ctrl, ui::kAttrLabelTop, int_attr(panel, ctrl, ui::kAttrLabelTop) + dy)
    << ui::set_ctrl_attr(panel, ctrl, ui::kAttrLabelLeft, int_attr(panel, ctrl, ui::kAttrLabelLeft) + dx)
    << ui::set_ctrl_attr(panel, ctrl, ui::kAttrTop, int_attr(panel, ctrl, ui::kAttrTop) + dy)
    << ui::set_ctrl_attr(panel, ctrl, ui::kAttrLeft, int_attr(panel, ctrl, ui::kAttrLeft) + dx);
  return s.rc;
}

// The slide, centred in its area; returns the area's height or an error.
int build_slide(ProgressRecord* rec, const char* label, int marker_style) {
  const int p = rec->panel;
  const int slide = ui::new_ctrl(p, ui::ControlType::kSlide, label != nullptr ? label : "", 0, 14);
  if (slide < 0) return slide;
  rec->slide = slide;
  const int label_height = int_attr(p, slide, ui::kAttrLabelHeight);
  Steps s;
  s << ui::set_ctrl_attr(p, slide, ui::kAttrDataType, ui::kTypeInt)
    << ui::set_ctrl_attr(p, slide, ui::kAttrMinValue, 0.0)
    << ui::set_ctrl_attr(p, slide, ui::kAttrMaxValue, 100.0)
    << ui::set_ctrl_attr(p, slide, ui::kAttrPrecision, 0)
    << ui::set_ctrl_attr(p, slide, ui::kAttrCtrlMode, ui::kModeIndicator)
    << ui::set_ctrl_attr(p, slide, ui::kAttrWidth, kProgressSlideWidth)
    << ui::set_ctrl_attr(p, slide, ui::kAttrHeight, kProgressSlideHeight)
    << ui::set_ctrl_attr(p, slide, ui::kAttrTop, label_height + 18)
    << ui::set_ctrl_attr(p, slide, ui::kAttrLabelTop, 14)
    << ui::set_ctrl_attr(p, slide, ui::kAttrLabelLeft, 14)
    << ui::set_ctrl_attr(p, slide, ui::kAttrMarkerStyle, marker_style);
  if (marker_style == 3) s << ui::set_ctrl_attr(p, slide, ui::kAttrTickStyle, 3);
  if (s.rc < 0) return s.rc;
  ui::Rect r;
  if (const int rc = ui::get_ctrl_bounding_rect(p, slide, &r); rc < 0) return rc;
  const int area_height = r.height + 28;
  const int rc = move_ctrl(p, slide, (area_height - r.height) / 2 - r.top, (kProgressWidth - r.width) / 2 - r.left);
  return rc < 0 ? rc : area_height;
}

// The Cancel button; returns the panel's height or an error.
int build_button(ProgressRecord* rec, const char* cancel_label, int area_height) {
  const int p = rec->panel;
  // Made outside the visible panel: with an empty label it stays there and only answers Esc.
  const int button = ui::new_ctrl(p, ui::ControlType::kCommandButton, cancel_label, -1000, -1000);
  if (button < 0) return button;
  rec->button = button;
  Steps s;
  s << ui::install_ctrl_callback(p, button, cancel_pressed, rec)
    << ui::set_panel_attr(p, ui::kAttrCloseCtrl, button);
  if (s.rc < 0) return s.rc;
  if (*cancel_label == '\0') return area_height;
  const int height = int_attr(p, button, ui::kAttrHeight);
  const int width = int_attr(p, button, ui::kAttrWidth);
  s << ui::set_ctrl_attr(p, button, ui::kAttrTop, area_height)
    << ui::set_ctrl_attr(p, button, ui::kAttrLeft, kProgressWidth / 2 - width / 2);
  return s.rc < 0 ? s.rc : area_height + height + 14;
}

// Centres the panel on the screen, a child panel in its parent.
int centre(int panel, int parent, int height) {
  int area_height = 0, area_width = 0;
  int rc = parent == 0 ? ui::get_screen_size(&area_height, &area_width)
                       : ui::get_panel_attr(parent, ui::kAttrHeight, &area_height);
  if (rc >= 0 && parent != 0) rc = ui::get_panel_attr(parent, ui::kAttrWidth, &area_width);
  if (rc < 0) return rc;
  return ui::set_panel_pos(panel, (area_height - height) / 2, (area_width - kProgressWidth) / 2);
}

}  // namespace

int CreateProgressDlg(int parent, const char* title, const char* label, int modal,
                      int marker_style, const char* cancel_label) {
  user_abort = 0;
  drop_orphaned_records();
  ProgressRecord* rec = nullptr;
  try {
    rec = g_records.emplace_back(std::make_unique<ProgressRecord>()).get();
  } catch (const std::bad_alloc&) {
    return ui::kErrOutOfMemory;
  }
  const int panel = ui::new_panel(parent, title != nullptr ? title : "", 0, 0, 10, kProgressWidth);
  if (panel < 0) {
    drop_record(rec);
    return panel;
  }
  rec->panel = panel;
  Steps s;
  s << ui::set_panel_attr(panel, ui::kAttrSizable, 0)
    << ui::install_panel_callback(panel, nullptr, rec);
  if (s.rc < 0) {
    drop_record(rec);
    (void)ui::discard_panel(panel);
    return s.rc;
  }
  // From here the panel carries the record: DiscardProgressDlg removes both.
  int height = build_slide(rec, label, marker_style);
  if (height >= 0 && cancel_label != nullptr) height = build_button(rec, cancel_label, height);
  s << height;
  if (s.rc >= 0) s << ui::set_panel_size(panel, height, kProgressWidth) << centre(panel, parent, height);
  if (s.rc >= 0) s << (modal != 0 ? ui::install_popup(panel) : ui::display_panel(panel));
  if (s.rc < 0) {
    DiscardProgressDlg(panel);
    return s.rc;
  }
  return panel;
}

int UpdateProgressDlg(int handle, int percent, int process_events) {
  if (handle <= 0) return 0;
  int err = 0;
  ProgressRecord* rec = record_of(handle, &err);
  if (err < 0) return err;
  if (rec == nullptr) return 0;
  if (const int rc = ui::set_ctrl_val(handle, rec->slide, std::clamp(percent, 0, 100)); rc < 0) return rc;
  if (process_events != 0) {
    (void)ui::process_system_events();
    // the events may have removed the dialog
    rec = record_of(handle, &err);
    if (rec == nullptr) return err < 0 ? err : 0;
  }
  const int cancel = rec->cancel;
  rec->cancel = 0;
  return cancel;
}

int ResetProgressDlg(int handle, const char* title) {
  if (handle <= 0) return 0;
  int err = 0;
  ProgressRecord* rec = record_of(handle, &err);
  if (err < 0) return err;
  if (rec == nullptr) return 0;
  Steps s;
  if (title != nullptr) s << ui::set_panel_attr(handle, ui::kAttrTitle, std::string(title));
  s << ui::set_ctrl_val(handle, rec->slide, 0);
  return s.rc;
}

void DiscardProgressDlg(int handle) {
  if (handle <= 0) return;
  int err = 0;
  ProgressRecord* rec = record_of(handle, &err);
  if (err < 0) return;
  (void)ui::install_panel_callback(handle, nullptr, nullptr);
  drop_record(rec);
  (void)ui::discard_panel(handle);
  drop_orphaned_records();
}

}  // namespace tpxm
