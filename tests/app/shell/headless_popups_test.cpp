// The popups of the program without its windows: each takes its cancel or escape choice and
// is written, with its title, its text and the answer taken, to standard error and to the error
// output file; a report's popup too.
#include "app/shell/headless_popups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/shell/report_fixture.h"

namespace {

namespace ui = plat::ui;

class HeadlessPopups : public shell_test::ReportTest {
 protected:
  HeadlessPopups() { tpxm::install_headless_popup_log(); }
  ~HeadlessPopups() override { tpxm::headless_popups_reset(); }
};

TEST_F(HeadlessPopups, EveryPopupIsAnsweredAsWithoutAnOperatorAndLogged) {
  const struct {
    const char* what;
    std::function<int()> ask;
    int result;
    std::string line;
  } kCases[] = {
      {"a question with a cancel button",
       [] { return ui::generic_message_popup("Warning", "File x.tpx exists\nOverwrite ?", "Overwrite", "Cancel", "", 1, 1, 2); },
       2, "Popup \"Warning\": File x.tpx exists Overwrite ? (answered \"Cancel\")"},
      {"a question without one",
       [] { return ui::generic_message_popup("Warning", "Disk almost full", "Yes", "No", "", 1, 1, 0); },
       1, "Popup \"Warning\": Disk almost full (answered \"Yes\")"},
      {"a message", [] { return ui::message_popup("Info", "Done"); }, 0,
       "Popup \"Info\": Done (answered \"OK\")"},
      {"a confirmation", [] { return ui::confirm_popup("Exit", "Quit now ?"); }, 0,
       "Popup \"Exit\": Quit now ? (answered \"No\")"},
      {"a prompt",
       [] {
         std::string reply = "x";
         return ui::prompt_popup("Name", "File name ?", &reply, 20);
       },
       0, "Popup \"Name\": File name ? (answered \"Cancel\")"},
      {"a report", [] { return tpxm::error("NOT_ALLOC", "block_data"); }, 2,
       "Popup \"Error\": E NOT_ALLOC Cannot allocate block_data (answered \"Continue\")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(out_path());
    testing::internal::CaptureStderr();
    const int result = c.ask();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(err, c.line + "\n");
    // (a report writes its own line beside the popup's)
    const std::vector<std::string> lines = out_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(shell_test::kStamp) + " :: " + c.line),
              lines.end())
        << out();
  }
  EXPECT_EQ(tpxm::headless, 1);
}

}  // namespace
