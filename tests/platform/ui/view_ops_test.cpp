// The seam to the interactive view: the model hands images, printing, waking and its reset to
// the operations a view installs, and works alone without them.
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/ui/print_sink.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

// Checks what the UI model does by itself and what it passes on to an installed view. The
// operations in kRecordingOps store their arguments in the Seen object behind g_seen and, where
// they have a result, answer with a code or size fixed in advance. A test therefore sets the
// codes, calls the model and compares the records. The fixture sets g_seen before a test body
// runs, and a test that wants a view installs the operations itself. Further tests cover the
// loop's waits, a print sink placed ahead of the view, and bitmap sizes.
struct Seen {
  std::vector<std::tuple<int, int, int, Rect>> captures;
  std::vector<int> discards;
  std::vector<std::pair<int, std::string>> saves;
  std::vector<std::tuple<std::vector<int>, std::string, int, int, bool>> prints;
  int pumps = 0, resets = 0;
  // Atomic because the wake under test comes from a post made on a second thread.
  std::atomic<int> wakes{0};
  int capture_rc = 0, save_rc = 0, print_rc = 0;
};
// The operations capture nothing, so this global is their way to the current test's record; it
// must be set whenever they can be called.
Seen* g_seen = nullptr;

const ViewOps kRecordingOps = {
    .capture_bitmap = [](int b, int p, int s, const Rect& a) {
      g_seen->captures.emplace_back(b, p, s, a);
      return g_seen->capture_rc;
    },
    .discard_bitmap = [](int b) { g_seen->discards.push_back(b); },
    .save_bitmap = [](int b, std::string_view path) {
      // The path arrives as a view, so it is copied into a string that can outlive the call.
      g_seen->saves.emplace_back(b, std::string(path));
      return g_seen->save_rc;
    },
    .print_panels = [](const std::vector<int>& panels, std::string_view file, int scale, int scope, bool interactive) {
      g_seen->prints.emplace_back(panels, std::string(file), scale, scope, interactive);
      return g_seen->print_rc;
    },
    .pump = [] { ++g_seen->pumps; },
    .wake = [] { ++g_seen->wakes; },
    .model_reset = [] { ++g_seen->resets; },
    .bitmap_size = [](int, int* h, int* w) {
      *h = 33;
      *w = 44;
      // 33 by 44 differs from the test panel's 100 by 200, which shows whether a size came from
      // the view or from the model.
      return 0;
    },
    // A view whose characters are 10 pixels wide (11 in bold) and lines 17 high.
    .text_size = [](std::string_view text, int, bool bold, int* h, int* w) {
      int widest = 0, lines = 1, run = 0;
      for (const char c : text) {
        if (c == '\n') { ++lines; run = 0; continue; }
        widest = std::max(widest, ++run);
      }
      *w = widest * (bold ? 11 : 10);
      *h = lines * 17;
    },
};

class ViewOpsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_seen = &seen;
    panel = new_panel(0, "P", 0, 0, 100, 200);
  }
  void TearDown() override {
    // The operations go out before g_seen is cleared, so a model call during the base tear-down
    // cannot reach a recorder through a null pointer.
    set_view_ops(nullptr);
    g_seen = nullptr;
    UiTest::TearDown();
  }
  Seen seen;
  int panel = 0;
};

TEST_F(ViewOpsTest, WithoutAViewImagesAndPrintingAreNotSupported) {
  int bmp = 0;
  // Taking a bitmap works without a view; it is saving it to a file that needs one.
  ASSERT_EQ(get_panel_display_bitmap(panel, kScopeClientArea, {}, &bmp), 0);
  EXPECT_EQ(save_bitmap_to_file(bmp, "/tmp/x.png"), kErrNotSupported);
  EXPECT_EQ(print_panel(panel, "/tmp/x.pdf", 1, kScopeFullPanel, false), kErrNotSupported);
  // Arguments are checked before the view would be asked.
  EXPECT_EQ(save_bitmap_to_file(bmp + 5, "/tmp/x.png"), kErrBadBitmap);
  EXPECT_EQ(save_bitmap_to_file(bmp, ""), kErrBadArgument);
  EXPECT_EQ(print_panels({}, "", 1, kScopeFullPanel, false), kErrBadArgument);
  // One unknown panel refuses the whole job, even though the first in the list is valid.
  EXPECT_EQ(print_panels({panel, panel + 9}, "", 1, kScopeFullPanel, false), kErrBadPanel);
  EXPECT_EQ(print_panel(panel, "", 1, 0, false), kErrBadArgument);
}

TEST_F(ViewOpsTest, AnInstalledViewTakesImagesAndPrinting) {
  set_view_ops(&kRecordingOps);
  int bmp = 0;
  // The area is given as top, left, height, width, so the width checked below is 40.
  ASSERT_EQ(get_panel_display_bitmap(panel, kScopeFullPanel, {1, 2, 30, 40}, &bmp), 0);
  ASSERT_EQ(seen.captures.size(), 1u);
  EXPECT_EQ(std::get<0>(seen.captures[0]), bmp);
  EXPECT_EQ(std::get<1>(seen.captures[0]), panel);
  EXPECT_EQ(std::get<2>(seen.captures[0]), kScopeFullPanel);
  EXPECT_EQ(std::get<3>(seen.captures[0]).width, 40);
  // The code set here must come back from the model unchanged, as must kPrintCancelled further
  // down.
  seen.save_rc = kErrFileWrite;
  EXPECT_EQ(save_bitmap_to_file(bmp, "/tmp/a.bmp"), kErrFileWrite);
  ASSERT_EQ(seen.saves.size(), 1u);
  EXPECT_EQ(seen.saves[0], std::pair(bmp, std::string("/tmp/a.bmp")));
  ASSERT_EQ(discard_bitmap(bmp), 0);
  EXPECT_EQ(seen.discards, std::vector<int>{bmp});
  seen.print_rc = kPrintCancelled;
  EXPECT_EQ(print_panels({panel}, "out.prt", 0, kScopeClientArea, true), kPrintCancelled);
  ASSERT_EQ(seen.prints.size(), 1u);
  EXPECT_EQ(seen.prints[0], std::make_tuple(std::vector<int>{panel}, std::string("out.prt"), 0, kScopeClientArea, true));
  // A picture the view cannot take leaves no bitmap behind.
  seen.capture_rc = kErrBadArgument;
  int failed = 0;
  EXPECT_EQ(get_panel_display_bitmap(panel, kScopeFullPanel, {}, &failed), kErrBadArgument);
  // Relies on bitmap numbers counting up: bmp + 1 is what the failed picture would have been
  // given.
  EXPECT_FALSE(bitmap_exists(bmp + 1));
}

// A picture given no size takes its bitmap's, the view's own picture when a view took it; texts
// are measured as the view draws them.
TEST_F(ViewOpsTest, PicturesAndTextsTakeTheViewsSizes) {
  for (const bool with_view : {false, true}) {
    SCOPED_TRACE(with_view ? "view" : "model alone");
    set_view_ops(with_view ? &kRecordingOps : nullptr);
    const int target = new_panel(0, "Snapshot", 0, 0, 300, 400);
    int bmp = 0;
    ASSERT_EQ(get_panel_display_bitmap(panel, kScopeClientArea, {}, &bmp), 0);
    // Without a view the bitmap has the size of the captured client area, here the whole 100 by
    // 200 panel.
    const int want_h = with_view ? 33 : 100, want_w = with_view ? 44 : 200;
    int h = 0, w = 0;
    ASSERT_EQ(get_bitmap_size(bmp, &h, &w), 0);
    EXPECT_EQ(h, want_h);
    EXPECT_EQ(w, want_w);
    const int free_size = new_ctrl(target, ControlType::kPicture, "", 5, 5);
    const int fixed = new_ctrl(target, ControlType::kPicture, "", 5, 5);
    // The width is set before the bitmap is attached, so the picture must keep 50 instead of
    // taking the bitmap's width.
    ASSERT_EQ(set_ctrl_attr(target, fixed, kAttrWidth, 50), 0);
    for (const int pic : {free_size, fixed}) ASSERT_EQ(set_ctrl_attr(target, pic, kAttrBitmap, bmp), 0);
    int ph = 0, pw = 0;
    ASSERT_EQ(get_ctrl_attr(target, free_size, kAttrHeight, &ph), 0);
    ASSERT_EQ(get_ctrl_attr(target, free_size, kAttrWidth, &pw), 0);
    EXPECT_EQ(ph, want_h);
    EXPECT_EQ(pw, want_w);
    ASSERT_EQ(get_ctrl_attr(target, fixed, kAttrWidth, &pw), 0);
    EXPECT_EQ(pw, 50);
    // Texts: a label's width, a sized text message, bold included.
    const int ctrl = new_ctrl(target, ControlType::kNumeric, "Points X", 50, 5);
    const int msg = new_ctrl(target, ControlType::kTextMessage, "", 80, 5);
    ASSERT_EQ(set_ctrl_attr(target, msg, kAttrTextBold, 1), 0);
    ASSERT_EQ(set_ctrl_val(target, msg, std::string("Saving\nresults")), 0);
    int label_w = 0, msg_h = 0, msg_w = 0;
    ASSERT_EQ(get_ctrl_attr(target, ctrl, kAttrLabelWidth, &label_w), 0);
    ASSERT_EQ(get_ctrl_attr(target, msg, kAttrHeight, &msg_h), 0);
    ASSERT_EQ(get_ctrl_attr(target, msg, kAttrWidth, &msg_w), 0);
    // "Points X" has 8 characters: 80 at the view's 10 pixels each, 56 at the model's own 7.
    EXPECT_EQ(label_w, with_view ? 80 : 8 * 7);
    // The longest line has 7 characters. The view's bold width gives 77, while the model alone
    // gives 49, the same 7 pixels a character as for plain text.
    EXPECT_EQ(msg_w, with_view ? 77 : 7 * 7);
    EXPECT_EQ(msg_h, with_view ? 34 : 32);
    EXPECT_EQ(text_width("Points Y", 12), with_view ? 80 : 56);
    EXPECT_EQ(text_height("a\nb\nc", 12), with_view ? 51 : 48);
  }
}

TEST_F(ViewOpsTest, TheLoopPumpsTheViewAndDeferredCallsWakeIt) {
  set_view_ops(&kRecordingOps);
  (void)process_system_events();
  EXPECT_EQ(seen.pumps, 1);
  std::thread other([] { post_deferred_call([](void*) {}, nullptr); });
  // No loop runs between the post and the check, so the wake must come from the post itself.
  other.join();
  EXPECT_EQ(seen.wakes.load(), 1);
  reset();
  EXPECT_EQ(seen.resets, 1);
}

// Records how long the loop asks to wait, and waits that long on the clock.
class WaitLog final : public Responder {
 public:
  PopupAnswer popup(const PopupRequest&) override { return {}; }
  bool progress(int, std::string_view, int) override { return false; }
  bool idle(double seconds) override {
    waits.push_back(seconds);
    // Sleeping for the requested time is what makes the timer due when the loop looks again.
    plat::clock::sleep(seconds);
    return false;
  }
  std::vector<double> waits;
};

TEST_F(ViewOpsTest, TheWaitTellsWhetherATimerIsPending) {
  WaitLog log;
  set_responder(&log);
  EXPECT_EQ(run_user_interface(), kErrNoInput);
  ASSERT_EQ(log.waits.size(), 1u);
  EXPECT_LT(log.waits[0], 0);   // nothing but input could end this wait
  log.waits.clear();
  // The callback's quit code 5 becomes the result of run_user_interface, which shows that the
  // timer ended the loop.
  ASSERT_GT(new_async_timer(0.25, 1, true, [](int, int, int, void*, int, int) {
              quit_user_interface(5);
              return 0;
            }, nullptr), 0);
  EXPECT_EQ(run_user_interface(), 5);
  EXPECT_EQ(log.waits, std::vector<double>{0.25});
  // log is local to this test, so the fixture's responder is put back before log goes out of
  // scope.
  set_responder(&responder);
}

TEST_F(ViewOpsTest, APrintSinkTakesTheJobsBeforeTheView) {
  set_view_ops(&kRecordingOps);
  PrintSink sink;
  set_print_sink(&sink);
  const int graph = new_ctrl(panel, ControlType::kGraph, "", 5, 5);
  int bmp = 0;
  ASSERT_EQ(get_panel_display_bitmap(panel, kScopeFullPanel, {}, &bmp), 0);
  const int other = new_panel(0, "Shown", 0, 0, 50, 50);
  const int picture = new_ctrl(other, ControlType::kPicture, "", 12, 34);
  // The picture sits on one panel and shows a bitmap taken from another, so the job's source_panel
  // can be told apart from the panel being printed.
  ASSERT_EQ(set_ctrl_attr(other, picture, kAttrBitmap, bmp), 0);
  ASSERT_EQ(set_print_attr(kPrintOrientation, 2), 0);
  // The answer serves one interactive job: the first case returns it, and the same call in the
  // second case returns 0.
  sink.answer(kPrintCancelled);
  struct Case {
    const char* name;
    int rc;
  } const cases[] = {{"interactive_answered", kPrintCancelled}, {"unanswered_prints", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print_panels({other, panel}, "out.prt", 1, kScopeClientArea, true), c.rc);
  }
  EXPECT_EQ(print_ctrl(panel, graph, "", 0, kScopeFullPanel, false), 0);
  EXPECT_TRUE(seen.prints.empty());
  // Two panel jobs and one control job; the cancelled one is recorded too.
  ASSERT_EQ(sink.jobs().size(), 3u);
  const PrintJob& job = sink.jobs()[0];
  EXPECT_EQ(job.panels, (std::vector<int>{other, panel}));
  EXPECT_EQ(job.file, "out.prt");
  EXPECT_EQ(job.titles, (std::vector<std::string>{"Shown", "P"}));
  EXPECT_EQ(job.attrs.at(kPrintOrientation), 2);
  ASSERT_EQ(job.pictures.size(), 2u);
  ASSERT_EQ(job.pictures[0].size(), 1u);
  EXPECT_EQ(job.pictures[0][0].source_panel, panel);
  EXPECT_EQ(job.pictures[0][0].bitmap, bmp);
  EXPECT_EQ(job.pictures[0][0].top, 12);
  EXPECT_EQ(job.pictures[0][0].left, 34);
  // pictures has one list for each printed panel, in job order; the second panel holds a graph but
  // no picture, so its list is empty.
  EXPECT_TRUE(job.pictures[1].empty());
  EXPECT_EQ(sink.jobs()[2].ctrl, graph);
  // Controls are checked; without the sink the view cannot print a control alone.
  EXPECT_EQ(print_ctrl(panel, graph + 9, "", 0, kScopeFullPanel, false), kErrBadControl);
  EXPECT_EQ(print_ctrl(panel, graph, "", 0, 0, false), kErrBadArgument);
  set_print_sink(nullptr);
  EXPECT_EQ(print_ctrl(panel, graph, "", 0, kScopeFullPanel, false), kErrNotSupported);
  EXPECT_EQ(print_panel(panel, "", 1, kScopeFullPanel, false), 0);
  EXPECT_EQ(seen.prints.size(), 1u);
  // reset() removes the sink with the rest of the model
  set_print_sink(&sink);
  reset();
  // The reset took the old panel away, so the print needs a new one. Its result 0, with the sink
  // still at 3 jobs, shows that the view's operations outlast the reset.
  panel = new_panel(0, "P", 0, 0, 100, 200);
  EXPECT_EQ(print_panel(panel, "", 1, kScopeFullPanel, false), 0);
  EXPECT_EQ(sink.jobs().size(), 3u);
}

TEST_F(ViewOpsTest, BitmapSizesFollowTheirAreaAndTheMenuBar) {
  // the panel is 100 high and 200 wide
  struct Case {
    const char* name;
    bool menu_bar;
    int scope;
    // A height or width of 0 reaches to the panel's edge: from top 30 and left 50 that leaves 100
    // - 30 = 70 by 200 - 50 = 150.
    Rect area;
    int want_height, want_width;
  };
  const Case cases[] = {
      {"client_area", false, kScopeClientArea, {0, 0, 0, 0}, 100, 200},
      {"to_the_edges", false, kScopeClientArea, {30, 50, 0, 0}, 70, 150},
      {"given_size", false, kScopeClientArea, {10, 10, 20, 40}, 20, 40},
      {"whole_panel_without_bar", false, kScopeFullPanel, {0, 0, 0, 0}, 100, 200},
      {"whole_panel_with_bar", true, kScopeFullPanel, {0, 0, 0, 0}, 100 + kMenuBarHeight, 200},
      {"client_area_with_bar", true, kScopeClientArea, {0, 0, 0, 0}, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bar is added once and stays for the cases after it, so the cases without a bar must come
    // first in the table.
    if (c.menu_bar && get_panel_menu_bar(panel) == 0) {
      ASSERT_GT(new_menu_bar(panel), 0);
    }
    EXPECT_EQ(menu_bar_height(panel), c.menu_bar ? kMenuBarHeight : 0);
    int bitmap = 0;
    ASSERT_EQ(get_panel_display_bitmap(panel, c.scope, c.area, &bitmap), kOk);
    int h = 0, w = 0;
    ASSERT_EQ(get_bitmap_size(bitmap, &h, &w), kOk);
    EXPECT_EQ(h, c.want_height);
    EXPECT_EQ(w, c.want_width);
    EXPECT_EQ(discard_bitmap(bitmap), kOk);
    // A discarded bitmap's number is refused from then on.
    EXPECT_EQ(get_bitmap_size(bitmap, &h, &w), kErrBadBitmap);
  }
  EXPECT_EQ(menu_bar_height(9999), kErrBadPanel);
}

}  // namespace
