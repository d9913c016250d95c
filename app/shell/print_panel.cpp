// The print panel, the print note and the panel selection.
#include "app/shell/print_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/analysis/histogram_par.h"
#include "app/display/graph_windows.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "app/shell/printing.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "common/paths.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// Runs the print panel, its note and the modal choice of panels to print. The settings live in the
// print parameters, in print_info and in print_attr, which keep_print_attr copies into AppAttr.
// InitPrintCallback loads the panel, init_print_panel fills it from those settings and
// PrintCtrlCallback writes each commit back. MakePanelSelection runs an event loop of its own;
// update_print_note then decides whether the note appears as a panel, as a copy on the selected
// panel or not at all. AfterFileSelect is set before a dialog opens, so that the focus event that
// follows does not refill the panel.
int mode() { return read_parameter(prog_params, PR_PWHAT).i; }

void set_int_parameter(int16_t id, int value) {
  parameter_value v{};
  v.i = value;
  (void)set_parameter(prog_params, id, v);
}

std::string print_file_name() { return read_parameter(prog_params, PR_PFNAME).s; }

// A positive handle alone is not enough, since the panel may have been discarded after the handle
// was stored.
bool loaded(int panel) { return panel > 0 && ui::panel_exists(panel); }

// The selection button is offered in mode 1 with panels to choose; the note goes with every
// mode but the graph alone.
void show_mode_controls() {
  PanelWriter(print_panel).show(PRINT_SELECT, mode() == 1 && n_visible_panels > 0);
  PanelWriter(print_panel).dim(PRINT_INFO, mode() == 3);
}

void dim_file_controls(bool to_file) {
  PanelWriter(print_panel).dim(PRINT_FILE_NAME, !to_file);
  PanelWriter(print_panel).dim(PRINT_BROWSE, !to_file);
}

void show_file_name() { PanelWriter(print_panel).value(PRINT_FILE_NAME, print_file_name()); }

// print_attr is part of the application attributes, written back at exit; the area flag is
// its eleventh entry, the four bytes that follow the record there.
void keep_print_attr() {
  AppAttr.print_attr = print_attr;
  // Only the first byte carries the flag; InitPrintCallback reads it back from there.
  AppAttr.spare = {static_cast<uint8_t>(print_area_flag != 0 ? 1 : 0), 0, 0, 0};
}

// The visible panels beyond the list's room, told on `panel`'s message.
void show_left_out(int panel, int ctrl) {
  char text[96] = {};
  // With nothing left out the text stays empty and the control is hidden, so an earlier count does
  // not linger. One panel gives "1 more visible panel not listed", three give "3 more visible
  // panels not listed".
  if (n_panels_left_out > 0)
    std::snprintf(text, sizeof text, "%d more visible panel%s not listed", n_panels_left_out,
                  n_panels_left_out == 1 ? "" : "s");
  PanelWriter(panel).value(ctrl, std::string(text));
  PanelWriter(panel).show(ctrl, n_panels_left_out > 0);
}

// The file part of PR_PFNAME without its extension, "image" when there is none.
std::string proposed_name() {
  std::string name = print_file_name();
  // The directory goes first, so that a dot in a folder name is not taken for the extension.
  // "C:\a.b\run.1.prt" becomes "run.1.prt" and then "run.1"; a bare ".prt" leaves nothing and
  // yields "image".
  if (const size_t sep = name.find_last_of("/\\"); sep != std::string::npos) name.erase(0, sep + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name.empty() ? "image" : name;
}

void browse_print_file() {
  // Set before the popup opens, because the focus event that this panel gets afterwards is the one
  // to be skipped.
  AfterFileSelect = print_panel;
  ui::PopupRequest r;
  r.kind = ui::PopupKind::kFileSelect;
  r.title = "Select Print File Name";
  r.default_dir = data_dir;
  r.default_spec = proposed_name() + ".prt";
  r.type_list = "*.prt";
  r.button = ui::kButtonSave;   // the print file is written: a new name must be possible
  r.restrict_ext = true;
  r.allow_make_dir = true;
  std::string path;
  // A cancelled or failed dialog leaves the stored name as it was.
  if (ui::file_select_popup(r, &path) <= 0) return;
  store_print_file_name(path.c_str());
  // Read back from the parameter instead of taken from the path, so the box shows what was stored.
  show_file_name();
}

// The popup is loaded once as a child of the print panel and kept; later calls reuse it while it
// still exists.
bool load_selection_popup() {
  if (loaded(print_sel_popup)) return true;
  print_sel_popup = ui::load_panel(print_panel, kMeasPanelFile, PRSEL);
  if (print_sel_popup > 0) return true;
  // A negative code is turned back into 0, so the handle says not loaded and the next call tries
  // again.
  print_sel_popup = 0;
  (void)error("LOAD_PANEL", "PRSEL");
  return false;
}

// The panels onto which a copy of the note's text box may be placed.
bool accepts_note_copy(int panel) {
  // Rejected first, because unloaded panels have handle 0 in the list below and a 0 would match
  // them.
  if (panel <= 0) return false;
  const int panels[] = {adjust_panel, conv_panel,   dpar_panel,
                        tpar_panel,   wpar_panel,   spar_panel,
                        grdata[kFirstHistWindow].panel, grdata[kFirstHistWindow + 1].panel,
                        grdata[kFirstHistWindow + 2].panel};
  return std::find(std::begin(panels), std::end(panels), panel) != std::end(panels);
}

// The host panel may have gone and taken the copy with it, hence the check before discarding.
// Panel and control number are cleared together in either case, so update_print_note sees that no
// copy exists.
void remove_note_copy() {
  if (pinfo_copy_panel > 0 && pinfo_copy_ctrl > 0 && ui::ctrl_exists(pinfo_copy_panel, pinfo_copy_ctrl))
    (void)ui::discard_ctrl(pinfo_copy_panel, pinfo_copy_ctrl);
  pinfo_copy_panel = 0;
  pinfo_copy_ctrl = 0;
}

void show_note_copy(bool on) {
  if (pinfo_copy_panel > 0 && pinfo_copy_ctrl > 0 && ui::ctrl_exists(pinfo_copy_panel, pinfo_copy_ctrl))
    PanelWriter(pinfo_copy_panel).show(pinfo_copy_ctrl, on);
}

// A copy of the note's text box, centred on `panel` and hidden until shown.
void copy_note_to(int panel) {
  if (!loaded(print_info_panel)) return;
  const int copy = ui::duplicate_ctrl(print_info_panel, PR_INFO_TEXT, panel, "", 0, 0);
  // On failure the two copy globals stay untouched, so the next update_print_note tries again.
  if (copy <= 0) return;
  // Hidden while it is still at the corner; it is centred next, and the caller shows it.
  PanelWriter(panel).show(copy, false);
  int height = 0, width = 0;
  (void)qd::GetPanelSize(panel, &height, &width);
  (void)qd::MyCenterCtrl(panel, copy, 0, 0, height, width);
  pinfo_copy_panel = panel;
  pinfo_copy_ctrl = copy;
}

void set_note_panel_shown(bool on) {
  if (!loaded(print_info_panel)) return;
  if (on) (void)ui::display_panel(print_info_panel);
  else (void)ui::hide_panel(print_info_panel);
}

// One list item's check mark.
bool ticked(int popup, int index) {
  // Stays false when the query fails, so an entry that cannot be read counts as not ticked.
  bool on = false;
  (void)ui::is_list_item_checked(popup, PRSEL_LIST, index, &on);
  return on;
}
void tick(int popup, int index, bool on) { (void)ui::check_list_item(popup, PRSEL_LIST, index, on); }

// Applies the ticking rules to a changed entry: in the single state one entry at most is
// ticked; entry 0 (the window) opens the group state, in which panels go with the window.
void ticked_entry_changed(int popup, int index, int count, bool* group) {
  const bool on = ticked(popup, index);
  if (index == 0) {
    if (on) {
      *group = true;
    } else if (*group) {
      *group = false;
      // Leaving the group state keeps the first ticked panel only: with entries 2 and 3 ticked,
      // unticking entry 0 leaves 2 and clears 3.
      bool first = true;
      for (int i = 1; i < count; ++i) {
        if (ticked(popup, i) && first) first = false;
        else tick(popup, i, false);
      }
    }
    return;
  }
  // In the single state a new tick clears the other entries, like a radio button; unticking the
  // entry leaves none. In the group state panels are ticked independently.
  if (on && !*group)
    for (int i = 0; i < count; ++i)
      if (i != index) tick(popup, i, false);
}

}  // namespace

// Decides the note's place from print_info, the mode and the selected panel. At most one copy
// exists: it stays hidden on its host while not needed and is discarded only when another panel is
// selected.
void update_print_note() {
  if (print_info == 0) {
    set_note_panel_shown(false);
    show_note_copy(false);
    return;
  }
  if (mode() == 1) {
    // With no panel to choose from, the note stays as it is.
    if (n_visible_panels == 0) return;
    // No selection, or the print window itself, falls through to the note's own panel below.
    if (print_sel_panel != 0 && print_sel_panel != print_window) {
      // The old copy is removed before the test for an existing one, so that a new copy can be
      // made on the newly selected panel.
      if (pinfo_copy_panel != 0 && pinfo_copy_panel != print_sel_panel) remove_note_copy();
      // A panel outside the accepted list gets no copy, and the note panel is hidden all the same.
      if (pinfo_copy_panel == 0 && accepts_note_copy(print_sel_panel)) copy_note_to(print_sel_panel);
      show_note_copy(true);
      set_note_panel_shown(false);
      return;
    }
  }
  show_note_copy(false);
  set_note_panel_shown(mode() != 3);
}

void init_print_panel() {
  if (!loaded(print_panel)) return;
  // Comes first, since the controls below depend on the number of visible panels and of those left
  // out.
  refresh_print_selection();
  const int what = std::clamp(mode(), 0, 3);
  PanelWriter(print_panel).value(PRINT_WHAT, what);
  show_mode_controls();
  show_left_out(print_panel, PRINT_LEFT_OUT);
  // The box shows the stored flag; printing follows what the box shows.
  const int to_file = print_attr.spare != 0 ? 1 : 0;
  PanelWriter(print_panel).value(PRINT_TO_FILE, to_file);
  // The print parameter is brought into line with the stored flag on every fill, so a value
  // written to PR_PF alone lasts only until the next refill.
  set_int_parameter(PR_PF, to_file);
  dim_file_controls(to_file != 0);
  char valid[qd::kPathBuf] = {};
  (void)qd::GetValidPath(print_file_name().c_str(), pdata_dir.c_str(), valid);
  parameter_value v{};
  const std::string name = valid;   // cut to the parameter's text
  // Cuts an overlong name to the size of the parameter's text and still terminates it.
  std::snprintf(v.s, sizeof v.s, "%s", name.c_str());
  (void)set_parameter(prog_params, PR_PFNAME, v);
  show_file_name();
  PanelWriter(print_panel).value(PRINT_AREA, print_area_flag != 0 ? 1 : 0);
  // Anything but 2 is shown as 1; print_attr itself changes only on a commit.
  PanelWriter(print_panel).value(PRINT_ORIENT, print_attr.orientation == 2 ? 2 : 1);
  PanelWriter(print_panel).value(PRINT_INFO, print_info != 0 ? 1 : 0);
  if (print_info != 0) update_print_note();
}

void InitPrintCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  // Comes before the load, because the panel file refers to its callbacks by name.
  register_print_panel_callbacks();
  if (!loaded(print_panel)) {
    print_panel = ui::load_panel(0, kMeasPanelFile, PRINT);
    if (print_panel <= 0) {
      print_panel = 0;
      (void)error("LOAD_PANEL", "PRINT");
      return;
    }
    // The attributes kept between runs; a record never filled keeps the defaults.
    if (AppAttr.print_attr.color_mode != 0) {
      print_attr = AppAttr.print_attr;
      print_area_flag = AppAttr.spare[0] != 0 ? 1 : 0;
    }
  }
  // Runs on every opening, not only the first, so a panel that was hidden shows the current values
  // again.
  init_print_panel();
  (void)ui::display_panel(print_panel);
}

int PrintCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  switch (event) {
    case ui::kEventGotFocus:
      // Skips one refill after a dialog and clears the mark, so the next focus event fills the
      // panel as usual.
      if (AfterFileSelect == panel) AfterFileSelect = 0;
      else init_print_panel();
      break;
    case ui::kEventClose: print_cleanup(panel); break;
    default: panel_common_events(panel, event, false); break;
  }
  return 0;
}

int PinfoCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  // A close is dropped here; the note goes away through PinfoRetCallback, which also updates
  // print_info and its box.
  if (event != ui::kEventClose) panel_common_events(panel, event, false);
  return 0;
}

int PrintCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  int value = 0;
  switch (control) {
    case PRINT_WHAT:
      (void)ui::get_ctrl_val(panel, control, &value);
      // Stored before the two calls below, since both read the mode back from the parameter.
      set_int_parameter(PR_PWHAT, value);
      show_mode_controls();
      update_print_note();
      break;
    case PRINT_INFO:
      (void)ui::get_ctrl_val(panel, control, &value);
      print_info = value;
      update_print_note();
      break;
    case PRINT_AREA:
      (void)ui::get_ctrl_val(panel, control, &print_area_flag);
      keep_print_attr();
      break;
    case PRINT_ORIENT:
      (void)ui::get_ctrl_val(panel, control, &print_attr.orientation);
      keep_print_attr();
      break;
    case PRINT_TO_FILE:
      (void)ui::get_ctrl_val(panel, control, &value);
      // The flag is kept in print_attr as well as in PR_PF; without it the next init_print_panel
      // would put the old choice back.
      print_attr.spare = value;
      keep_print_attr();
      set_int_parameter(PR_PF, value);
      dim_file_controls(value != 0);
      break;
    case PRINT_FILE_NAME: {
      std::string name;
      (void)ui::get_ctrl_val(panel, control, &name);
      store_print_file_name(name.c_str());
      show_file_name();
      break;
    }
    case PRINT_BROWSE: browse_print_file(); break;
    case PRINT_SELECT:
      // The selection popup takes the focus just like a file dialog, so the refill on return is
      // skipped here too.
      AfterFileSelect = panel;
      if (load_selection_popup()) {
        (void)MakePanelSelection(print_window, print_sel_popup, &print_sel_panel, &pnl_list,
                                 &sel_pnl_list);
      }
      // Also run after an ended or failed selection, since it works from whatever print_sel_panel
      // holds now.
      update_print_note();
      (void)ui::set_active_panel(panel);
      break;
    case PRINT_BITMAP:
      AfterFileSelect = panel;
      (void)save_bitmap_action();
      // Shows the name again from the parameter, in case the action stored another one.
      show_file_name();
      break;
    case PRINT_PRINT:
      AfterFileSelect = panel;
      (void)print_selection();
      show_file_name();
      break;
    case PRINT_CLOSE:
      // Hides the note without clearing print_info, so it comes back when the panel is opened
      // again.
      set_note_panel_shown(false);
      show_note_copy(false);
      (void)ui::hide_panel(panel);
      break;
    default: break;
  }
  return 0;
}

int PinfoRetCallback(int /*panel*/, int /*control*/, int event, void* /*data*/, int /*e1*/,
                     int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  // Cleared before update_print_note, which hides both forms of the note on a zero. The box on the
  // print panel is set separately to match.
  print_info = 0;
  if (loaded(print_panel)) PanelWriter(print_panel).value(PRINT_INFO, 0);
  update_print_note();
  return 0;
}

int PinfoCtrlCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  // A double click on the note's text box offers its present font settings for change; other
  // events pass through.
  if (event != ui::kEventLeftDoubleClick) return 0;
  ui::FontChoice f;
  int justify = 0;
  (void)ui::get_ctrl_attr(panel, control, ui::kAttrTextFont, &f.typeface);
  (void)ui::get_ctrl_attr(panel, control, ui::kAttrTextPointSize, &f.point_size);
  (void)ui::get_ctrl_attr(panel, control, ui::kAttrTextColor, &f.color);
  int bold = 0, italic = 0, underline = 0;
  (void)ui::get_ctrl_attr(panel, control, ui::kAttrTextBold, &bold);
  (void)ui::get_ctrl_attr(panel, control, ui::kAttrTextItalic, &italic);
  (void)ui::get_ctrl_attr(panel, control, ui::kAttrTextUnderline, &underline);
  (void)ui::get_ctrl_attr(panel, control, ui::kAttrTextJustify, &justify);
  f.bold = bold != 0;
  f.italic = italic != 0;
  f.underline = underline != 0;
  f.justify = justify;
  std::string sample;
  (void)ui::get_ctrl_val(panel, control, &sample);
  // Only a result of 1 applies the choice; otherwise the text box keeps its attributes.
  if (ui::font_select_popup("Select Font Attributes", sample, 6, 48, &f) != 1) return 0;
  PanelWriter(panel).attr(control, ui::kAttrTextFont, f.typeface);
  PanelWriter(panel).attr(control, ui::kAttrTextBold, f.bold ? 1 : 0);
  PanelWriter(panel).attr(control, ui::kAttrTextUnderline, f.underline ? 1 : 0);
  PanelWriter(panel).attr(control, ui::kAttrTextItalic, f.italic ? 1 : 0);
  PanelWriter(panel).attr(control, ui::kAttrTextJustify, f.justify);
  PanelWriter(panel).attr(control, ui::kAttrTextColor, f.color);
  PanelWriter(panel).attr(control, ui::kAttrTextPointSize, f.point_size);
  return 0;
}

// Fills the popup with the window as entry 0 and the other listed panels after it, runs it modally
// and writes the choice to sel_panel and sel_list. Both change only when the operator ends with
// PRSEL_DONE; a bad argument, a failed display or a broken event loop returns an error code and
// leaves them alone.
int MakePanelSelection(int window, int popup, int* sel_panel,
                       std::vector<qd::visible_panel_item>* list,
                       std::vector<qd::visible_panel_item>* sel_list) {
  if (sel_panel == nullptr || list == nullptr || sel_list == nullptr || !loaded(popup))
    return ui::kErrBadArgument;
  PanelWriter(popup).clear_items(PRSEL_LIST);
  std::vector<int> panels;
  const auto add = [&](int p) {
    std::string title;
    (void)ui::get_panel_attr(p, ui::kAttrTitle, &title);
    // Only a title the list accepted is noted, which keeps list indices and panel indices equal.
    if (ui::insert_list_item(popup, PRSEL_LIST, -1, title, p) >= 0)
      panels.push_back(p);
  };
  add(window);
  for (const qd::visible_panel_item& item : *list) {
    // The window is already entry 0 and must not appear twice.
    if (item.panel <= 0 || item.panel == window) continue;
    if (item.panel == print_info_panel && print_info != 0) continue;
    add(item.panel);
  }
  const int count = static_cast<int>(panels.size());
  const auto in_sel = [&](int p) {
    return std::any_of(sel_list->begin(), sel_list->end(),
                       [p](const qd::visible_panel_item& i) { return i.panel == p; });
  };
  // A kept group list restores the group state with the window and its members ticked; an empty
  // one ticks just the entry equal to sel_panel, if it is still listed.
  bool group = !sel_list->empty();
  for (int i = 0; i < count; ++i)
    tick(popup, i, group ? (i == 0 || in_sel(panels[static_cast<size_t>(i)]))
                         : panels[static_cast<size_t>(i)] == *sel_panel);
  show_left_out(popup, PRSEL_LEFT_OUT);

  if (ui::display_panel(popup) < 0 || ui::install_popup(popup) < 0) {
    (void)ui::hide_panel(popup);
    return ui::kErrBadPanel;
  }
  bool done = false;
  int rc = 0;
  while (!done) {
    int p = 0, c = 0;
    if (const int got = ui::get_user_event(true, &p, &c); got != 1) {
      rc = got < 0 ? got : ui::kErrNoInput;   // nobody can end the selection: nothing changes
      break;
    }
    // Events of other panels are taken from the queue and ignored while the popup is up.
    if (p != popup) continue;
    switch (c) {
      case PRSEL_CLEAR:
        for (int i = 0; i < count; ++i) tick(popup, i, false);
        // The state follows the ticks, so the next tick on a panel again selects that one alone.
        group = false;
        break;
      case PRSEL_ALL:
        for (int i = 0; i < count; ++i) tick(popup, i, true);
        group = true;
        break;
      case PRSEL_LIST: {
        int index = -1;
        (void)ui::get_ctrl_index(popup, PRSEL_LIST, &index);
        // The index is checked because no item may be current, for instance in an empty list.
        if (index >= 0 && index < count) ticked_entry_changed(popup, index, count, &group);
        break;
      }
      case PRSEL_DONE: done = true; break;
      default: break;
    }
  }
  (void)ui::remove_popup(popup);
  (void)ui::hide_panel(popup);
  // Leaves before the outputs are touched, but after the popup was taken down.
  if (!done) return rc;

  sel_list->clear();
  int first = -1;
  for (int i = 0; i < count && first < 0; ++i)
    if (ticked(popup, i)) first = i;
  *sel_panel = first < 0 ? 0 : panels[static_cast<size_t>(first)];
  // Panels are collected only when the window itself is ticked. For panels 5, 8 and 9 with entries
  // 0 and 2 ticked, sel_panel becomes 5 and sel_list holds 9; with entry 1 alone, sel_panel is 8
  // and sel_list stays empty.
  if (first == 0)
    for (int i = 1; i < count; ++i)
      if (ticked(popup, i)) sel_list->push_back({panels[static_cast<size_t>(i)], 0, 0});
  return 0;
}

// The strings are the names by which the panel file finds its callbacks, so renaming a function
// must not change its string.
void register_print_panel_callbacks() {
  ui::register_callback("PrintCallback", PrintCallback);
  ui::register_callback("PrintCtrlCallback", PrintCtrlCallback);
  ui::register_callback("PinfoCallback", PinfoCallback);
  ui::register_callback("PinfoRetCallback", PinfoRetCallback);
  ui::register_callback("PinfoCtrlCallback", PinfoCtrlCallback);
  ui::register_menu_callback("InitPrintCallback", InitPrintCallback);
}

}  // namespace tpxm
