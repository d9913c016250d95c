// Printing: which panels and pictures each mode sends, print files, the print attributes, the
// file-name extension, bitmap files and the clean-up of snapshots.
#include "app/shell/printing.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/display/graph_windows.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "platform/ui/print_sink.h"
#include "tests/app/shell/panel_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using namespace tpxm;

// This is the window that is current for a print: the main one, or one of the two separate
// displays. The number goes into the trace of a failing case.
enum class Window { kMain, kSeparate2d, kSeparate3d };

// One picture on a snapshot: the panel it was taken from and its position. The ordering lets
// pictures go into a std::set, and the equality lets two such sets be compared.
struct Placed {
  int source, top, left;
  bool operator<(const Placed& o) const {
    return std::tie(source, top, left) < std::tie(o.source, o.top, o.left);
  }
  bool operator==(const Placed&) const = default;
};

// Here the panels are made by hand and no print panel is involved; the tests call the printing
// functions directly. The note panel exists but stays hidden until a case shows it.
class Printing : public shell_test::PanelTest {
 protected:
  Printing() {
    ui::set_print_sink(&sink);
    data_dir = dir.path() + "/";
    meas_panel = panel("Main", 100, 100);
    meas_visible = 1;
    graph = ui::new_ctrl(meas_panel, ui::ControlType::kGraph, "", 10, 10);
    other_a = panel("A", 200, 300);
    other_b = panel("B", 400, 150);
    print_info_panel = panel("Print Information", 500, 600);
    (void)ui::hide_panel(print_info_panel);
    qd::DefaultPrintAttr(&print_attr);
    print_area_flag = 1;
  }
  // The sink must be unhooked before the member is destroyed, which happens after this body.
  ~Printing() override { ui::set_print_sink(nullptr); }

  int panel(const char* title, int top, int left) {
    const int p = ui::new_panel(0, title, top, left, 300, 400);
    EXPECT_GT(p, 0);
    (void)ui::display_panel(p);
    return p;
  }

  // Makes a separate display window current; it gets a graph of its own.
  int use_window(Window w) {
    // The main window is made current through active_gr, a separate one by its visible flag and
    // handle. Each call for a separate window makes a new panel, so the caller has to discard the
    // previous one and zero its handle.
    if (w == Window::kMain) {
      active_gr->panel = meas_panel;
      active_gr->graph_ctrl = graph;
      return meas_panel;
    }
    int& handle = w == Window::kSeparate2d ? disp2d_panel : dd3_panel;
    (w == Window::kSeparate2d ? d2d_visible : dd3_visible) = 1;
    handle = panel(w == Window::kSeparate2d ? "2D Display" : "3D Display", 50, 60);
    window_graph = ui::new_ctrl(handle, ui::ControlType::kGraph, "", 5, 5);
    return handle;
  }

  static void set_mode(int mode) {
    parameter_value v{};
    v.i = mode;
    (void)set_parameter(prog_params, PR_PWHAT, v);
  }
  static void set_to_file(int on, const char* name) {
    parameter_value v{};
    v.i = on;
    (void)set_parameter(prog_params, PR_PF, v);
    parameter_value n{};
    // The copy stops one character short of the array, and the value starts zeroed, so even a name
    // that fills the field stays terminated.
    std::strncpy(n.s, name, sizeof n.s - 1);
    (void)set_parameter(prog_params, PR_PFNAME, n);
  }
  static std::string file_name() { return read_parameter(prog_params, PR_PFNAME).s; }

  // A picture of `p` as DuplicateVisiblePanels places it on a snapshot of `base`.
  static Placed at_offset(int p, int base) {
    int t = 0, l = 0, bt = 0, bl = 0;
    (void)ui::get_panel_attr(p, ui::kAttrTop, &t);
    (void)ui::get_panel_attr(p, ui::kAttrLeft, &l);
    (void)ui::get_panel_attr(base, ui::kAttrTop, &bt);
    (void)ui::get_panel_attr(base, ui::kAttrLeft, &bl);
    // Positions are relative to the base, with a further 7 off the top and 3 off the left. A at
    // 200, 300 on the main window at 100, 100 gives 93 and 197.
    return {p, t - bt - 7, l - bl - 3};
  }
  static std::set<Placed> pictures(const ui::PrintJob& job) {
    std::set<Placed> s;
    // Only the first page is read, since a job here has one panel. Using a set makes the order in
    // which the pictures were placed irrelevant.
    for (const ui::PrintedPicture& pic : job.pictures.at(0)) s.insert({pic.source_panel, pic.top, pic.left});
    return s;
  }

  // Nothing of a print is left in the model: no extra panel and none of the job's bitmaps.
  void expect_nothing_left(const std::vector<int>& panels_before) {
    // The handles must match the earlier list exactly, so a snapshot left behind or a panel
    // wrongly discarded both show up. Bitmaps are checked for all jobs so far, not only the last.
    EXPECT_EQ(ui::top_level_panels(false), panels_before);
    for (const ui::PrintJob& job : sink.jobs())
      for (const auto& page : job.pictures)
        for (const ui::PrintedPicture& pic : page) EXPECT_FALSE(ui::bitmap_exists(pic.bitmap));
  }

  ui::PrintSink sink;
  int graph = 0, window_graph = 0, other_a = 0, other_b = 0;
};

// A single panel is sent as it is. As soon as several have to go on one sheet, a temporary
// snapshot panel carrying a picture of each is sent instead.
TEST_F(Printing, EachModeSendsItsPanelsForEachCurrentWindow) {
  enum class Sent { kSnapshot, kWindow, kOtherA, kGraph };
  struct Case {
    const char* name;
    // 0 prints all visible panels, 1 the selection, 2 the current window and 3 its graph alone.
    int mode;
    bool note;
    bool select_a_alone;  // mode 1: A chosen as the base panel with no panels going with it
    bool select_a_with;   // mode 1: the window with A chosen to go with it
    Sent sent;
    std::vector<int> pictured;  // 0 the base, 1 A, 2 B, 3 the note
  };
  // window_alone sends the window itself, but window_with_note needs a snapshot with two pictures.
  // graph_only_note_ignored sends the graph with or without the note.
  const Case cases[] = {
      {"all_visible", 0, false, false, false, Sent::kSnapshot, {0, 1, 2}},
      {"all_visible_with_note", 0, true, false, false, Sent::kSnapshot, {0, 1, 2, 3}},
      {"selected_alone", 1, false, true, false, Sent::kOtherA, {}},
      {"selected_with_window", 1, false, false, true, Sent::kSnapshot, {0, 1}},
      {"default_selection_is_all", 1, false, false, false, Sent::kSnapshot, {0, 1, 2}},
      {"window_alone", 2, false, false, false, Sent::kWindow, {}},
      {"window_with_note", 2, true, false, false, Sent::kSnapshot, {0, 3}},
      {"graph_only", 3, false, false, false, Sent::kGraph, {}},
      {"graph_only_note_ignored", 3, true, false, false, Sent::kGraph, {}},
  };
  for (const Window w : {Window::kMain, Window::kSeparate2d, Window::kSeparate3d}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " window " + std::to_string(static_cast<int>(w)));
      d2d_visible = dd3_visible = 0;
      sel_pnl_list.clear();
      print_sel_panel = 0;
      const int window = use_window(w);
      if (c.note) (void)ui::display_panel(print_info_panel);
      else (void)ui::hide_panel(print_info_panel);
      // The window, the note and the mode are set up before the refresh, which takes the current
      // window into print_window. The selections of mode 1 are made after it, so that they replace
      // the default.
      set_mode(c.mode);
      refresh_print_selection();
      ASSERT_EQ(print_window, window);
      if (c.select_a_alone) {
        sel_pnl_list.clear();
        print_sel_panel = other_a;
      }
      // The refresh has made the window the base, so replacing the list is enough to send A with
      // it and leave B out.
      if (c.select_a_with) sel_pnl_list = {{other_a, 0, 0}};
      const std::vector<int> before = ui::top_level_panels(false);
      const size_t jobs = sink.jobs().size();
      ASSERT_EQ(print_selection(), 0);
      ASSERT_EQ(sink.jobs().size(), jobs + 1);
      const ui::PrintJob& job = sink.jobs().back();
      ASSERT_EQ(job.panels.size(), 1u);
      const int graph_here = w == Window::kMain ? graph : window_graph;
      switch (c.sent) {
        case Sent::kSnapshot:
          // A snapshot is a panel made for this print, so its handle cannot be among those that
          // existed before. It carries the title of the window it stands for.
          EXPECT_EQ(std::count(before.begin(), before.end(), job.panels[0]), 0);
          EXPECT_EQ(job.titles[0], w == Window::kMain ? "Main" : w == Window::kSeparate2d ? "2D Display" : "3D Display");
          break;
        case Sent::kWindow: EXPECT_EQ(job.panels[0], window); break;
        case Sent::kOtherA: EXPECT_EQ(job.panels[0], other_a); break;
        case Sent::kGraph:
          EXPECT_EQ(job.panels[0], window);
          EXPECT_EQ(job.ctrl, graph_here);
          break;
      }
      if (c.sent != Sent::kGraph) {
        EXPECT_EQ(job.ctrl, 0);
      }
      std::set<Placed> want;
      // The numbers in pictured index this array. The base always sits at 0, 0, and the others are
      // placed relative to it.
      const int pictured_panels[] = {window, other_a, other_b, print_info_panel};
      for (const int i : c.pictured)
        want.insert(i == 0 ? Placed{window, 0, 0} : at_offset(pictured_panels[i], window));
      // the main window stays open behind a separate window: it is one of the other panels
      const bool all_others = c.pictured.size() > 2 && std::count(c.pictured.begin(), c.pictured.end(), 2) == 1;
      // This applies only to the cases that send everything: those picture B and at least two
      // more. The selection of A alone with the window must not pull in the main window.
      if (all_others && w != Window::kMain) want.insert(at_offset(meas_panel, window));
      EXPECT_EQ(pictures(job), want);
      expect_nothing_left(before);
      if (w != Window::kMain) {  // the next case makes its own window
        int& handle = w == Window::kSeparate2d ? disp2d_panel : dd3_panel;
        (void)ui::discard_panel(handle);
        handle = 0;
      }
    }
  }
}

TEST_F(Printing, SelectionModeWithoutPanelWarnsAndPrintsNothing) {
  set_mode(1);
  print_sel_panel = 0;
  // A result of 1 means that the print was refused before any job was made; errors from the UI are
  // negative.
  EXPECT_EQ(print_selection(), 1);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().title, "Warning");
  EXPECT_EQ(responder.shown().back().text, "No panels selected");
  EXPECT_TRUE(sink.jobs().empty());
  // the bitmap save stops the same way, before its file dialog
  const size_t shown = responder.shown().size();
  EXPECT_EQ(save_bitmap_action(), 1);
  // Exactly one more popup means that the warning came up and the file dialog did not.
  ASSERT_EQ(responder.shown().size(), shown + 1);
  EXPECT_EQ(responder.shown().back().text, "No panels selected");
}

TEST_F(Printing, PrintFileTargetAndOverwriteQuestion) {
  use_window(Window::kMain);
  set_mode(2);
  refresh_print_selection();
  set_to_file(0, "report.prt");
  ASSERT_EQ(print_selection(), 0);
  EXPECT_EQ(sink.jobs().back().file, "");  // the printer
  set_to_file(1, "report.prt");
  ASSERT_EQ(print_selection(), 0);
  const std::string path = dir.path() + "/report.prt";
  EXPECT_EQ(sink.jobs().back().file, path);
  // The stored name is rewritten to the full path, so a bare name is completed once and then kept.
  EXPECT_EQ(file_name(), path);
  // an existing print file: "No" keeps it and prints nothing, "Overwrite" prints
  { std::ofstream(path) << "old"; }
  // The file was made by the test, since the sink writes none. Each pair is the button to press in
  // the overwrite question and the number of jobs that may follow.
  for (const auto& [button, jobs_added] : {std::pair{OVER_CANCEL, 0u}, std::pair{OVER_OVERWRITE, 1u}}) {
    responder.act([button = button] { (void)ui::operate_commit(ui::top_popup(), button); });
    const size_t jobs = sink.jobs().size();
    EXPECT_EQ(print_selection(), jobs_added == 0 ? 1 : 0);
    EXPECT_EQ(sink.jobs().size(), jobs + jobs_added);
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");  // the sink writes nothing; the refusal left it alone too
  }
}

TEST_F(Printing, PrintAttributesReachTheJobAndSurviveACancel) {
  use_window(Window::kMain);
  set_mode(2);
  refresh_print_selection();
  // A print works on the attributes in print_attr and may change them, so a case states what the
  // job sees and what the record holds afterwards.
  struct Case {
    const char* name;
    int orientation, height, width;
    int answer;
    int want_height, want_width;        // in the job
    int kept_height, kept_width;        // in print_attr afterwards
  };
  // In landscape the pair 0, -1 is swapped to -1, 0 for the job, and portrait swaps -1, 0 the
  // other way. After a cancel the job has still seen the swapped pair, but the record is back at
  // 0, -1. The pair 150, 200 is never swapped.
  const Case cases[] = {
      {"landscape_turned_round", 2, 0, -1, 0, -1, 0, -1, 0},
      {"portrait_turned_round", 1, -1, 0, 0, 0, -1, 0, -1},
      {"cancel_keeps_the_record", 2, 0, -1, ui::kPrintCancelled, -1, 0, 0, -1},
      {"plain_pair_untouched", 2, 150, 200, 0, 150, 200, 150, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qd::DefaultPrintAttr(&print_attr);
    print_attr.orientation = c.orientation;
    print_attr.area_height = c.height;
    print_attr.area_width = c.width;
    // The sink returns this value for the next job, and print_selection passes it on unchanged.
    sink.answer(c.answer);
    EXPECT_EQ(print_selection(), c.answer);
    const ui::PrintJob& job = sink.jobs().back();
    EXPECT_EQ(job.attrs.at(ui::kPrintOrientation), c.orientation);
    EXPECT_EQ(job.attrs.at(ui::kPrintAreaHeight), c.want_height);
    EXPECT_EQ(job.attrs.at(ui::kPrintAreaWidth), c.want_width);
    // Scaling is on when either extent is below 1, that is, not a real size. With 150 by 200 it is
    // off.
    EXPECT_EQ(job.scale, c.want_height < 1 || c.want_width < 1 ? 1 : 0);
    EXPECT_TRUE(job.interactive);
    EXPECT_EQ(print_attr.area_height, c.kept_height);
    EXPECT_EQ(print_attr.area_width, c.kept_width);
    // A cancelled print is left out, because its attributes are not what gets stored.
    if (c.answer == 0) {  // stored at exit
      EXPECT_EQ(AppAttr.print_attr.area_height, c.kept_height);
    }
  }
}

TEST_F(Printing, PrintFileNamesEndInPrt) {
  struct Case {
    const char* name;
    const char* want;
  };
  // An extension that is already prt in any case is left alone. Only the part after the last dot
  // is replaced, so a.b.c gives a.b.prt, and a dot before a slash or backslash belongs to a
  // directory, so dir.x/name gets the extension added.
  const Case cases[] = {
      {"report.txt", "report.prt"},
      {"REPORT.PRT", "REPORT.PRT"},
      {"Report.Prt", "Report.Prt"},
      {"dir.x/name", "dir.x/name.prt"},
      {"dir.x\\name", "dir.x\\name.prt"},
      {"name", "name.prt"},
      {"a.b.c", "a.b.prt"},
      {"/abs/Mixed.Case.bmp", "/abs/Mixed.Case.prt"},
  };
  for (const Case& c : cases) {
    set_to_file(0, c.name);
    set_file_extension();
    EXPECT_EQ(file_name(), c.want) << c.name;
  }
  // a name at the text's limit still gets the whole extension
  const std::string longest(255, 'n');
  set_to_file(0, longest.c_str());
  set_file_extension();
  // The name is cut to make room: 255 characters less the 4 of .prt leave 251.
  EXPECT_EQ(file_name(), std::string(251, 'n') + ".prt");
}

// A view that writes bitmaps as a short text, so that the saves can be followed.
int fake_save_bitmap(int, std::string_view path) {
  std::ofstream(std::string(path)) << "bitmap";
  return 0;
}
// Only the bitmap save is supplied; the other entries stay null.
const ui::ViewOps kBitmapView{.capture_bitmap = nullptr, .discard_bitmap = nullptr,
                              .save_bitmap = fake_save_bitmap, .print_panels = nullptr,
                              .pump = nullptr, .wake = nullptr, .model_reset = nullptr,
                              .bitmap_size = nullptr, .text_size = nullptr};

TEST_F(Printing, BitmapSaveMakesThePrintFileName) {
  use_window(Window::kMain);
  set_mode(0);
  refresh_print_selection();
  set_to_file(0, "image.prt");
  const std::vector<int> before = ui::top_level_panels(false);
  // headless the model cannot write images: reported as failed, the name stays
  const std::string shot = dir.path() + "/shot.bmp";
  // A failed save must not touch the print file name, and the snapshot made for it must be gone
  // all the same.
  EXPECT_EQ(save_selection_bitmap(shot.c_str()), ui::kErrNotSupported);
  EXPECT_EQ(file_name(), "image.prt");
  EXPECT_EQ(ui::top_level_panels(false), before);
  // The view is hooked in only for this one save and taken out right after it, so that it does not
  // reach later tests.
  ui::set_view_ops(&kBitmapView);
  responder.answer(2, shot);
  EXPECT_EQ(save_bitmap_action(), 0);
  ui::set_view_ops(nullptr);
  const ui::PopupRequest& asked = responder.shown().back();
  EXPECT_EQ(asked.title, "Select Bitmap File Name");
  // The dialog proposes the print file's name with the bitmap extension, so image.prt is offered
  // as image.bmp.
  EXPECT_EQ(asked.default_spec, "image.bmp");
  EXPECT_TRUE(asked.restrict_ext);
  EXPECT_TRUE(std::ifstream(shot).good());
  // The chosen bitmap name becomes the next print file name, with its extension turned back:
  // shot.bmp gives shot.prt.
  EXPECT_EQ(file_name(), dir.path() + "/shot.prt");
  EXPECT_EQ(ui::top_level_panels(false), before);
}

TEST_F(Printing, FailingSnapshotOrPictureSkipsThePrintAndLeavesNothing) {
  use_window(Window::kMain);
  set_mode(0);
  refresh_print_selection();
  // new_ctrl 0: the snapshot's own picture; 1 and 2: the pictures of the other panels
  for (const int failing : {0, 1, 2}) {
    SCOPED_TRACE(failing);
    const std::vector<int> before = ui::top_level_panels(false);
    // The number is how many controls may still be made before one fails, so each step of building
    // the snapshot fails once. -1 switches the failure off again.
    ui::fail_new_ctrl_after(failing);
    EXPECT_LT(print_selection(), 0);
    ui::fail_new_ctrl_after(-1);
    EXPECT_TRUE(sink.jobs().empty());
    EXPECT_EQ(ui::top_level_panels(false), before);
    // The bitmap of the first listed panel must be reset as well, or a later clean-up could
    // discard a handle that is no longer its own.
    EXPECT_EQ(pnl_list.front().bitmap, 0);
  }
  // a snapshot of a panel that is gone
  set_mode(1);
  sel_pnl_list.clear();
  // 9999 is not the handle of a panel, so taking the snapshot itself fails, before any other panel
  // is involved.
  print_sel_panel = 9999;
  print_area_flag = 0;
  EXPECT_LT(print_selection(), 0);
  EXPECT_TRUE(sink.jobs().empty());
}

TEST_F(Printing, ClosingPanelsAreForgotten) {
  use_window(Window::kMain);
  refresh_print_selection();
  print_sel_panel = other_a;
  sel_pnl_list = {{other_a, 0, 0}, {other_b, 0, 0}};
  pinfo_copy_panel = other_b;
  pinfo_copy_ctrl = 7;
  // A is the base and also in the list, and both uses are dropped. The copy of the note sits on B,
  // so it has to stay until B closes.
  print_cleanup(other_a);
  EXPECT_EQ(print_sel_panel, 0);
  EXPECT_EQ(pinfo_copy_panel, other_b);
  print_cleanup(other_b);
  EXPECT_EQ(pinfo_copy_panel, 0);
  EXPECT_EQ(pinfo_copy_ctrl, 0);
  EXPECT_TRUE(sel_pnl_list.empty());
  // the next print falls back to the current window
  refresh_print_selection();
  // With the base at 0, the refresh takes the current window, so a closed panel does not block the
  // next print.
  EXPECT_EQ(print_sel_panel, meas_panel);
}

TEST_F(Printing, PanelListKeepsTenAndCountsTheRest) {
  use_window(Window::kMain);
  for (int i = 0; i < 11; ++i) (void)panel("extra", 10 + i, 10 + i);
  refresh_print_selection();
  EXPECT_EQ(n_visible_panels, kMaxPrintPanels);
  // The main window is visible as well but does not count towards the thirteen, so 13 less the 10
  // that are kept leaves 3.
  EXPECT_EQ(n_panels_left_out, 3);  // A, B and eleven more: thirteen visible
  for (const auto& item : pnl_list) {
    EXPECT_NE(item.panel, meas_panel);
    EXPECT_NE(item.panel, print_info_panel);
  }
}

}  // namespace
