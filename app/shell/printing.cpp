// Printing panels to the printer, to print files and to bitmap files.
#include "app/shell/printing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/display/graph_windows.h"
#include "app/datafiles/data_file_writer.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/ui/print_sink.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace ui = plat::ui;

// Composes what goes to paper or to a bitmap file. print_selection and save_selection_bitmap both
// go through output_by_mode, which differs between them only in the output function it is given.
// Where several panels must appear together, it builds a temporary panel from the base panel's
// display bitmap, lays pictures of the others on it, outputs that and discards it. The lists and
// handles below are shared state: refresh_print_selection rebuilds them, while output_by_mode
// renews only print_window, so the refresh has to come first.
std::vector<qd::visible_panel_item> pnl_list, sel_pnl_list, pinfo_list;
qd::visible_panel_item parent_pnl_data;
int print_sel_panel = 0, print_window = 0, n_visible_panels = 0, n_panels_left_out = 0;
int print_info = 0, pinfo_copy_ctrl = 0, pinfo_copy_panel = 0;
qd::print_attr print_attr{};
int print_area_flag = 0;
int print_sel_popup = 0;

namespace {

constexpr char kPrintExt[] = ".prt";
constexpr int kStopped = 1;

// A handle of zero or below, or a failed query, counts as not shown.
bool panel_shown(int panel) {
  int visible = 0;
  return panel > 0 && ui::get_panel_attr(panel, ui::kAttrVisible, &visible) == 0 && visible != 0;
}

std::string print_file_name() { return read_parameter(prog_params, PR_PFNAME).s; }

void put_print_file_name(const std::string& name) {
  parameter_value v{};
  // A name too long for the parameter's text is cut at its end but stays terminated.
  std::snprintf(v.s, sizeof v.s, "%s", name.c_str());
  (void)set_parameter(prog_params, PR_PFNAME, v);
}

// Where the file part of a path begins.
size_t name_start(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? 0 : sep + 1;
}

std::string with_print_ext(std::string name) {
  const size_t start = name_start(name);
  const size_t dot = name.rfind('.');
  // Only a dot in the last component starts an extension. In "run.1/scan" the dot at 3 lies before
  // the file part at 6, so the result is "run.1/scan.prt"; "a/scan.dat" becomes "a/scan.prt".
  if (dot != std::string::npos && dot >= start) {
    if (strcasecmp(name.c_str() + dot, kPrintExt) == 0) return name;
    name.erase(dot);
  }
  // Room for the extension within the parameter's text.
  const size_t room = static_cast<size_t>(kParTextLength - 1) - (sizeof kPrintExt - 1);
  // The base name is cut here because put_print_file_name would otherwise cut the end of the text,
  // which is the extension.
  if (name.size() > room) name.erase(room);
  return name + kPrintExt;
}

// The path resolved against data_dir, as the file dialogs place names.
std::string resolved_against_data_dir(const std::string& name) {
  // get_dir works on writable buffers; the resolved path is read back from `path`, and name_part
  // is not used further.
  char path[qd::kPathBuf] = {};
  char dir[qd::kPathBuf] = {};
  std::snprintf(path, sizeof path, "%s", name.c_str());
  std::snprintf(dir, sizeof dir, "%s", data_dir.c_str());
  char name_part[qd::kNameBuf] = {};
  qd::get_dir(path, dir, name_part);
  return path;
}

bool contains(const std::vector<qd::visible_panel_item>& list, int panel) {
  return std::any_of(list.begin(), list.end(),
                     [panel](const qd::visible_panel_item& i) { return i.panel == panel; });
}

// Puts the pictures of the listed panels on the snapshot; false when one could not be made.
bool add_pictures(std::vector<qd::visible_panel_item>* list, int exclude) {
  (void)qd::DuplicateVisiblePanels(parent_pnl_data.panel, exclude, list);
  // The call's return value is ignored, so a picture_ctrl still at 0 is the sign of failure. Empty
  // entries and the excluded panel are not expected to have a picture.
  return std::all_of(list->begin(), list->end(), [exclude](const qd::visible_panel_item& i) {
    return i.panel == 0 || i.panel == exclude || i.picture_ctrl != 0;
  });
}

// Runs after every mode, also those that made no snapshot; the zero checks then skip the bitmap
// and the panel. Pictures go before the panel that carries them, and clearing parent_pnl_data
// keeps a later call from discarding the same handles twice.
void discard_snapshot() {
  const int snap = parent_pnl_data.panel;
  (void)qd::DiscardDuplicatedPanels(snap, &pnl_list);
  (void)qd::DiscardDuplicatedPanels(snap, &sel_pnl_list);
  (void)qd::DiscardDuplicatedPanels(snap, &pinfo_list);
  if (parent_pnl_data.bitmap != 0) (void)ui::discard_bitmap(parent_pnl_data.bitmap);
  if (snap != 0) (void)ui::discard_panel(snap);
  parent_pnl_data = {};
}

// The graph control of a panel: its first graph, 0 none.
int first_graph(int panel) {
  for (const int c : ui::panel_ctrls(panel)) {
    int type = 0;
    if (ui::get_ctrl_attr(panel, c, ui::kAttrCtrlType, &type) == 0 &&
        type == static_cast<int>(ui::ControlType::kGraph))
      return c;
  }
  return 0;
}

// What one print or save does with the chosen panel; the snapshot is made before it.
using Output = int (*)(int panel, int ctrl, const std::string& target, int scale);

int print_output(int panel, int ctrl, const std::string& target, int scale) {
  const int scope = print_area_flag != 0 ? ui::kScopeFullPanel : ui::kScopeClientArea;
  if (ctrl != 0) return ui::print_ctrl(panel, ctrl, target, scale, scope, true);
  return ui::print_panel(panel, target, scale, scope, true);
}

// The unnamed last parameter is the scale, present only to match Output; a bitmap does not use it.
int bitmap_output(int panel, int ctrl, const std::string& target, int) {
  if (ctrl != 0) {
    // The graph alone: the picture of the control's rectangle.
    ui::Rect r;
    if (const int rc = ui::get_ctrl_bounding_rect(panel, ctrl, &r); rc != 0) return rc;
    // The client area is used here whatever print_area_flag says, since the rectangle describes
    // the control and not the panel's frame.
    return qd::MySavePanelDisplayToFile(panel, ui::kScopeClientArea, r.top, r.left, r.height,
                                        r.width, target.c_str());
  }
  const int scope = print_area_flag != 0 ? ui::kScopeFullPanel : ui::kScopeClientArea;
  return qd::MySavePanelDisplayToFile(panel, scope, 0, 0, 0, 0, target.c_str());
}

// Builds what PR_PWHAT chooses and hands it to `out`. The snapshot and its pictures are gone
// afterwards, whatever happened.
int output_by_mode(Output out, const std::string& target, int scale) {
  print_window = find_print_window();  // a separate window may have closed since the refill
  const int mode = read_parameter(prog_params, PR_PWHAT).i;
  const bool note_shown = panel_shown(print_info_panel);
  // Both lambdas below write this rc by reference. Each step runs only while it is 0, so the first
  // failure is what the function returns, after discard_snapshot has run.
  int rc = 0;
  auto snapshot_of = [&](int panel, int scope) {
    rc = make_snapshot_panel(panel, &parent_pnl_data, scope);
    return rc == 0;
  };
  auto note_picture = [&]() {
    if (note_shown && !add_pictures(&pinfo_list, 0)) rc = ui::kErrOutOfMemory;
    return rc == 0;
  };
  switch (mode) {
    case 0:
      if (snapshot_of(print_window, 1)) {
        // Mode 0 adds every panel of pnl_list to the window. print_panel is excluded so that the
        // dialog does not appear in its own output.
        if (!add_pictures(&pnl_list, print_panel)) rc = ui::kErrOutOfMemory;
        if (rc == 0 && note_picture()) rc = out(parent_pnl_data.panel, 0, target, scale);
      }
      break;
    case 1:
      if (!sel_pnl_list.empty() || note_shown || print_area_flag == 0) {
        // Direct output is kept for a lone base panel with no note and a nonzero print_area_flag.
        // Otherwise any selected panel, or a flag of 1, asks for the whole panel (scope 1); with
        // no selection and flag 0 the scope is 0, where the snapshot may grow to the size of the
        // visible area.
        const int scope = !sel_pnl_list.empty() || print_area_flag == 1 ? 1 : 0;
        if (snapshot_of(print_sel_panel, scope)) {
          if (!add_pictures(&sel_pnl_list, print_panel)) rc = ui::kErrOutOfMemory;
          if (rc == 0 && note_picture()) rc = out(parent_pnl_data.panel, 0, target, scale);
        }
      } else {
        rc = out(print_sel_panel, 0, target, scale);
      }
      break;
    case 2:
      // Mode 2 needs a snapshot only to carry the note; without it the window itself is output.
      if (!note_shown) {
        rc = out(print_window, 0, target, scale);
      } else if (snapshot_of(print_window, 1) && note_picture()) {
        rc = out(parent_pnl_data.panel, 0, target, scale);
      }
      break;
    default: {
      // The remaining modes output a graph alone. For the main window the active graph's own panel
      // takes precedence. If no graph is found ctrl stays 0, which both output functions treat as
      // a request for the whole panel.
      int panel = print_window, ctrl = first_graph(print_window);
      if (print_window == meas_panel && active_gr != nullptr && active_gr->panel > 0) {
        panel = active_gr->panel;
        ctrl = active_gr->graph_ctrl > 0 ? active_gr->graph_ctrl : first_graph(panel);
      }
      rc = out(panel, ctrl, target, scale);
      break;
    }
  }
  discard_snapshot();
  return rc;
}

bool mode_needs_selection() {
  return read_parameter(prog_params, PR_PWHAT).i == 1 && print_sel_panel == 0;
}

void warn_no_selection() { (void)ui::message_popup("Warning", "No panels selected"); }

}  // namespace

// A visible flag counts only together with a valid panel handle; otherwise the next candidate is
// tried.
int find_print_window() {
  if (d2d_visible != 0 && disp2d_panel > 0) return disp2d_panel;
  if (dd3_visible != 0 && dd3_panel > 0) return dd3_panel;
  return meas_panel;
}

void refresh_print_selection() {
  print_window = find_print_window();
  // All are listed first, so that the panels left out can be counted.
  const int found = qd::CreateVisiblePanelsList(0, print_window, &pnl_list, 0, print_info_panel);
  // With 13 panels found and the limit of 10, 3 are counted as left out and pnl_list is cut to its
  // first 10 entries.
  n_panels_left_out = std::max(0, found - kMaxPrintPanels);
  if (pnl_list.size() > static_cast<size_t>(kMaxPrintPanels)) pnl_list.resize(kMaxPrintPanels);
  n_visible_panels = static_cast<int>(pnl_list.size());
  pinfo_list.assign(1, qd::visible_panel_item{print_info_panel, 0, 0});
  if (n_visible_panels > 0) {
    bool valid;
    // One chosen panel missing from pnl_list invalidates the whole selection. An empty selection
    // is valid only when a base other than the window was chosen.
    if (!sel_pnl_list.empty()) {
      valid = std::all_of(sel_pnl_list.begin(), sel_pnl_list.end(),
                          [](const qd::visible_panel_item& i) { return contains(pnl_list, i.panel); });
    } else {
      valid = print_sel_panel != 0 && print_sel_panel != print_window;
    }
    if (!valid) {
      // An invalid selection falls back to all listed panels; the base is cleared here so that the
      // last line of the function sets it to the current window.
      sel_pnl_list = pnl_list;
      print_sel_panel = 0;
    }
  }
  if (print_sel_panel == 0) print_sel_panel = print_window;
}

void set_file_extension() { put_print_file_name(with_print_ext(print_file_name())); }

void store_print_file_name(const char* name) {
  if (name == nullptr) return;
  // The raw name is stored first because set_file_extension works on the parameter, not on an
  // argument. Resolving comes last and so sees the final extension.
  put_print_file_name(name);
  set_file_extension();
  put_print_file_name(resolved_against_data_dir(print_file_name()));
}

int make_snapshot_panel(int panel, qd::visible_panel_item* snapshot, int scope) {
  if (snapshot == nullptr) return ui::kErrBadArgument;
  *snapshot = {};
  int top = 0, left = 0, height = 0, width = 0, back = 0;
  std::string title;
  if (int rc = qd::GetPanelPos(panel, &top, &left); rc != 0) return rc;
  if (int rc = qd::GetPanelSize(panel, &height, &width); rc != 0) return rc;
  (void)ui::get_panel_attr(panel, ui::kAttrTitle, &title);
  (void)ui::get_panel_attr(panel, ui::kAttrBackColor, &back);
  int bitmap = 0;
  const int bscope = scope == 1 ? ui::kScopeFullPanel : ui::kScopeClientArea;
  // From here on the bitmap belongs to this function: every later failure discards it, and success
  // hands it to *snapshot for discard_snapshot to release.
  if (int rc = ui::get_panel_display_bitmap(panel, bscope, ui::Rect{0, 0, 0, 0}, &bitmap); rc != 0)
    return rc;
  const int snap = ui::new_panel(0, title, top, left, height, width);
  if (snap < 0) {
    (void)ui::discard_bitmap(bitmap);
    return snap;
  }
  (void)ui::set_panel_attr(snap, ui::kAttrBackColor, back);
  // With the whole panel printed the picture holds the menu bar above the client area: moved
  // up by its height, the client area lands where the panel has it.
  const int menu = print_area_flag == 1 ? std::max(0, ui::menu_bar_height(panel)) : 0;
  // With a menu bar 20 high and print_area_flag 1 the picture's top is -20; with any other flag
  // value it is 0.
  const int picture = ui::new_ctrl(snap, ui::ControlType::kPicture, "", -menu, 0);
  int rc = picture < 0 ? picture : ui::set_ctrl_attr(snap, picture, ui::kAttrBitmap, bitmap);
  if (rc == 0 && scope == 0) {
    // The visible area may be larger than the panel's size: the snapshot grows to hold it.
    int pic_height = 0, pic_width = 0;
    (void)ui::get_bitmap_size(bitmap, &pic_height, &pic_width);
    // Each dimension grows separately and never shrinks: a 300 by 400 panel with a 500 by 350
    // picture becomes 500 by 400.
    if (pic_height > height || pic_width > width)
      rc = ui::set_panel_size(snap, std::max(height, pic_height), std::max(width, pic_width));
  }
  if (rc == 0) rc = ui::display_panel(snap);
  if (rc != 0) {
    (void)ui::discard_panel(snap);
    (void)ui::discard_bitmap(bitmap);
    return rc;
  }
  *snapshot = {snap, bitmap, picture};
  return 0;
}

int print_selection() {
  if (mode_needs_selection()) {
    warn_no_selection();
    return kStopped;
  }
  const std::string name = resolved_against_data_dir(print_file_name());
  put_print_file_name(name);
  char full[qd::kPathBuf] = {};
  if (qd::_fullpath(full, name.c_str(), sizeof full) == nullptr)
    std::snprintf(full, sizeof full, "%s", name.c_str());
  // A copy is applied so that print_attr keeps its old values if printing fails or is cancelled.
  qd::print_attr applied = print_attr;
  qd::SetPrintAttr(&applied);
  const bool to_file = read_parameter(prog_params, PR_PF).i != 0;
  // The operator is asked only when printing to a file that already exists; a refusal stops before
  // any snapshot is made.
  if (to_file && plat::fs::exists(full) && qd::IsPathValid(full) != 0 &&
      overwrite_file(print_panel, full) == 0)
    return kStopped;
  // An area without a positive height and width gives scale 1: height 0 and width 200 yield 1, 100
  // and 100 yield 0.
  const int scale = applied.area_height < 1 || applied.area_width < 1 ? 1 : 0;
  const int rc = output_by_mode(print_output, to_file ? std::string(full) : std::string(), scale);
  // A positive rc carries flag bits, so cancelling is tested as a bit and errors by sign. Only a
  // completed print keeps the attributes, read back afterwards.
  if ((rc & ui::kPrintCancelled) == 0 && rc >= 0) {
    print_attr = applied;
    qd::GetPrintAttr(&print_attr);
    AppAttr.print_attr = print_attr;  // stored with the application attributes at exit
  }
  if (rc < 0) (void)error_str(("Printing failed with error " + std::to_string(rc)).c_str(), 'E');
  if (print_panel > 0) (void)ui::set_active_panel(print_panel);
  // Errors and 0 pass unchanged; a positive result is reduced to the cancelled bit, so other flags
  // come back as 0.
  return rc < 0 || rc == 0 ? rc : (rc & ui::kPrintCancelled);
}

int save_selection_bitmap(const char* path) {
  if (path == nullptr || *path == '\0') return ui::kErrBadArgument;
  if (mode_needs_selection()) {
    warn_no_selection();
    return kStopped;
  }
  const int rc = output_by_mode(bitmap_output, path, 0);
  if (rc != 0) {
    (void)error_str(("Saving the bitmap failed with error " + std::to_string(rc)).c_str(), 'E');
    // Any nonzero result is a failure here. A positive one is replaced so that the caller cannot
    // take it for kStopped.
    return rc < 0 ? rc : ui::kErrFileWrite;
  }
  // Saving to "scan.bmp" leaves "scan.prt" as the print file name, resolved against data_dir.
  store_print_file_name(path);
  return 0;
}

int save_bitmap_action() {
  // save_selection_bitmap checks this again; testing it first spares the operator a file dialog
  // that could lead to nothing.
  if (mode_needs_selection()) {
    warn_no_selection();
    return kStopped;
  }
  std::string name = print_file_name();
  // The suggestion keeps only the base name: "data/scan.prt" offers "scan.bmp". A name with
  // nothing before its extension offers "image.bmp".
  name.erase(0, name_start(name));
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  if (name.empty()) name = "image";
  ui::PopupRequest r;
  r.kind = ui::PopupKind::kFileSelect;
  r.title = "Select Bitmap File Name";
  r.default_dir = data_dir;
  r.default_spec = name + ".bmp";
  r.type_list = "*.bmp";
  r.button = ui::kButtonSave;
  r.restrict_ext = true;
  r.allow_make_dir = true;
  std::string path;
  if (ui::file_select_popup(r, &path) <= 0) return kStopped;
  return save_selection_bitmap(path.c_str());
}

void print_cleanup(int panel) {
  // Zero means "none" in the fields below, so it must not be matched as a panel.
  if (panel == 0) return;
  if (panel == print_sel_panel) print_sel_panel = 0;
  if (panel == pinfo_copy_panel) {
    pinfo_copy_panel = 0;
    pinfo_copy_ctrl = 0;
  }
  std::erase_if(sel_pnl_list, [panel](const qd::visible_panel_item& i) { return i.panel == panel; });
}

// Only forgets handles: no panel, picture or bitmap is discarded here, so a snapshot has to be
// released through discard_snapshot beforehand.
void printing_reset() {
  pnl_list.clear();
  sel_pnl_list.clear();
  pinfo_list.clear();
  parent_pnl_data = {};
  print_sel_panel = print_window = n_visible_panels = n_panels_left_out = 0;
  print_info = pinfo_copy_ctrl = pinfo_copy_panel = 0;
  qd::DefaultPrintAttr(&print_attr);
  print_area_flag = 0;
  print_sel_popup = 0;
}

}  // namespace tpxm
