// The conversion of an EVT run module by module: the names (file dialog, module suffixes,
// automatic names of cycles and repeats), the overwrite question and its answers, the
// progress texts, what is recorded, copied and removed after success, what every failure
// leaves in place, and the -raw switch.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "tests/app/analysis/evt_conversion_fixture.h"

namespace evt_conv_test {
namespace {

using namespace tpxm;

// Passed to raw_files as the clock of a stream's first file; later files of a numbered stream get
// one more each, so a clock taken from the wrong file would differ.
constexpr uint32_t kClock = 82305;

// The file layer as the conversion meets it: the titles the progress dialog shows while raw
// files are read, a Cancel pressed in it, and failures of chosen files.
struct Seam {
  // Holds a title once for as long as it stays the same, however many reads happen under it.
  static inline std::vector<std::string> titles;
  static inline bool cancel = false;
  static inline std::string fail_open;  // a name ending so fails to open
  static inline std::string fail_read;  // reads of a file whose name ends so fail
  static inline std::string fail_write; // writes to a file whose name ends so fail...
  static inline bool short_write = false;  // ...after half of the first one
  // read and write are given a descriptor and no path, so open notes here which descriptors belong
  // to the files chosen to fail.
  static inline std::set<int> read_fds, write_fds;

  // The members are static and would otherwise carry a fault or a title over into the next test.
  static void reset() {
    titles.clear();
    cancel = short_write = false;
    fail_open.clear();
    fail_read.clear();
    fail_write.clear();
    read_fds.clear();
    write_fds.clear();
  }
  // An empty tail matches nothing, which is how a fault that was not chosen stays off. The tail
  // "_9-16.tp1" matches the second stream's file in whatever folder the test runs. OutcomeTest
  // uses it as well, to compare the end of a reported name.
  static bool ends(const char* path, const std::string& tail) {
    const std::string p = path;
    return !tail.empty() && p.size() >= tail.size() &&
           p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
  }
  static int open(const char* path, int flags, mode_t mode) {
    // Fails before the real open is called, so an output chosen to fail is not even created.
    if (ends(path, fail_open)) {
      errno = EACCES;
      return -1;
    }
    const int fd = plat::fs::kPosixOps.open(path, flags, mode);
    if (fd >= 0 && ends(path, fail_read)) read_fds.insert(fd);
    if (fd >= 0 && ends(path, fail_write)) write_fds.insert(fd);
    return fd;
  }
  // The system hands out closed descriptor numbers again, so the number is forgotten first;
  // otherwise the next file to get it would inherit the failure.
  static int close(int fd) {
    read_fds.erase(fd);
    write_fds.erase(fd);
    return plat::fs::kPosixOps.close(fd);
  }
  static ssize_t read(int fd, void* buf, size_t n) {
    // Reads made while no progress dialog is open leave no title and press nothing.
    if (prog_hndl > 0) {
      std::string t;
      (void)plat::ui::get_panel_attr(prog_hndl, plat::ui::kAttrTitle, &t);
      if (titles.empty() || titles.back() != t) titles.push_back(t);
      // Presses the panel's second control as a user would, during a read, so the conversion is
      // cancelled while it is under way. at() throws if the panel has no such control.
      if (cancel) (void)plat::ui::operate_commit(prog_hndl, plat::ui::panel_ctrls(prog_hndl).at(1));
    }
    if (read_fds.count(fd) != 0) {
      errno = EIO;
      return -1;
    }
    return plat::fs::kPosixOps.read(fd, buf, n);
  }
  static ssize_t write(int fd, const void* buf, size_t n) {
    if (write_fds.count(fd) != 0) {
      // Works once: the first write to the chosen file stores half its bytes and returns that
      // count, for example 500 of 1000, and later ones fail with ENOSPC. A caller has to notice
      // the short count or the failure after it.
      if (short_write) {
        short_write = false;
        return plat::fs::kPosixOps.write(fd, buf, n / 2);
      }
      errno = ENOSPC;
      return -1;
    }
    return plat::fs::kPosixOps.write(fd, buf, n);
  }
  // Starts from the POSIX table, so the operations not replaced here, such as unlink, work on the
  // real files.
  static plat::fs::Ops ops() {
    plat::fs::Ops o = plat::fs::kPosixOps;
    o.open = open;
    o.close = close;
    o.read = read;
    o.write = write;
    return o;
  }
};

class RunTest : public ConvTest {
 protected:
  // The seam goes in after the base class has finished its own set-up, and with its faults
  // cleared, so nothing is disturbed before a test chooses a fault.
  void SetUp() override {
    ConvTest::SetUp();
    Seam::reset();
    (void)plat::fs::set_ops(Seam::ops());
  }
  void TearDown() override {
    (void)plat::fs::set_ops(plat::fs::kPosixOps);
    Seam::reset();
    ConvTest::TearDown();
  }

  // Module m's raw streams (both TDCs, one file each or three numbered files) and its setup
  // file, as the read-out leaves them. Returns every raw file's name.
  std::vector<std::string> module_run(int m, int files = 1, size_t photons = 300) {
    set_mem_bank(m, 6);
    // A fixed seed per module makes the events the same on every run and different between
    // modules.
    std::mt19937 rng(uint32_t(m) + 5);
    const std::string tag = "fifo_m" + std::to_string(m + 1);
    std::vector<std::string> names =
        put_stream(m, tag + "_1-8", raw_files(raw_words(random_events(rng, photons, 3), true),
                                              kClock, files));
    // The second TDC's stream of module m belongs to slot m + 4. Its names follow those of the
    // first TDC in the result, and tests rely on this order: with three files per stream, indices
    // 0 to 2 are the first stream and 3 to 5 the second.
    const std::vector<std::string> second =
        put_stream(m + 4, tag + "_9-16", raw_files(raw_words(random_events(rng, photons, 9), true),
                                                   kClock, files));
    names.insert(names.end(), second.begin(), second.end());
    fifo_set_name[size_t(m)] = dir.file(tag + ".set");
    // The text names the module, so a setup file copied beside the wrong output would be noticed.
    qd_test::write_bytes(fifo_set_name[size_t(m)], "setup of module " + std::to_string(m + 1));
    return names;
  }
  // Queues the answer for a later popup; it must be called before the conversion that shows the
  // dialog.
  void choose(const std::string& file) { responder.answer(1, dir.file(file)); }

  // The popups shown of one kind.
  std::vector<plat::ui::PopupRequest> shown(plat::ui::PopupKind kind) const {
    std::vector<plat::ui::PopupRequest> out;
    for (const auto& r : responder.shown())
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  static std::string spe_fn() { return read_parameter(syst_params, SP_SPE_FN).s; }
  static void set_spe_fn(const std::string& v) {
    ASSERT_EQ(set_parameter(syst_params, SP_SPE_FN, tpxm_test::text_value(v)), 0);
  }
  static bool all_exist(const std::vector<std::string>& names) {
    for (const std::string& n : names)
      if (!exists(n)) return false;
    return true;
  }
  static bool none_exists(const std::vector<std::string>& names) {
    for (const std::string& n : names)
      if (exists(n)) return false;
    return true;
  }
};

// ---- Names -----------------------------------------------------------------------------------

TEST_F(RunTest, SeveralModulesGetTheirNumberInTheName) {
  // The flags and the count below describe the same modules and have to be changed together.
  mod_active = {1, 1, 1, 0};
  no_of_active_tpx = 3;
  std::vector<std::string> raw;
  for (int m = 0; m < 3; ++m) {
    const auto n = module_run(m);
    raw.insert(raw.end(), n.begin(), n.end());
  }
  // One name is chosen for the whole run and the module number goes before the extension: run.tpx
  // becomes run_1.tpx, run_2.tpx and run_3.tpx.
  choose("run.tpx");
  ASSERT_EQ(convert_evt_raw_data(), 0);
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const std::string out = dir.file("run_" + std::to_string(m + 1) + ".tpx");
    ASSERT_TRUE(exists(out));
    EXPECT_EQ(stored_evt_bytes[size_t(m)], uint64_t(plat::fs::file_size(out.c_str())));
    EXPECT_EQ(qd_test::read_bytes(dir.file("run_" + std::to_string(m + 1) + ".set")),
              "setup of module " + std::to_string(m + 1));
    EXPECT_FALSE(exists(fifo_set_name[size_t(m)]));
    EXPECT_FALSE(read_back(out, nullptr).empty());
  }
  EXPECT_TRUE(none_exists(raw));
  EXPECT_EQ(Seam::titles, (std::vector<std::string>{
                              "Extracting photons to .tpx file for module M1",
                              "Extracting photons to .tpx file for module M2",
                              "Extracting photons to .tpx file for module M3"}));
  // The parameter is left with the name of the last module converted, not with the name chosen in
  // the dialog.
  EXPECT_EQ(spe_fn(), dir.file("run_3.tpx"));
  EXPECT_TRUE(shown(plat::ui::PopupKind::kGeneric).empty());
}

struct ProposalCase {
  const char* name;
  const char* value;     // SP_SPE_FN
  const char* proposed;  // the file dialog's default name
};
// gtest would otherwise describe a failing case by its raw bytes.
void PrintTo(const ProposalCase& c, std::ostream* os) { *os << c.name; }

class ProposalTest : public RunTest, public ::testing::WithParamInterface<ProposalCase> {};

// With no answer queued the dialog counts as cancelled, so the test can inspect the request itself
// and then check that the run is untouched.
TEST_P(ProposalTest, TheDialogProposesTheRunsNameWithoutTdcSuffix) {
  const auto raw = module_run(0);
  set_spe_fn(GetParam().value);
  EXPECT_EQ(convert_evt_raw_data(), 0);  // unanswered: Cancel
  const auto dialogs = shown(plat::ui::PopupKind::kFileSelect);
  ASSERT_EQ(dialogs.size(), 1u);
  const plat::ui::PopupRequest& d = dialogs[0];
  EXPECT_EQ(d.default_spec, GetParam().proposed);
  EXPECT_EQ(d.title, "Select .tpx file name");
  EXPECT_EQ(d.type_list, "*.tpx");
  EXPECT_EQ(d.default_dir, data_dir);
  EXPECT_EQ(d.button, plat::ui::kButtonSave);
  EXPECT_TRUE(d.restrict_ext && !d.restrict_dir && d.allow_cancel && d.allow_make_dir);
  // Cancel: nothing converted, nothing removed
  EXPECT_TRUE(all_exist(raw));
  EXPECT_TRUE(exists(fifo_set_name[0]));
  EXPECT_EQ(stored_evt_bytes[0], 0u);
}

// A TDC suffix is dropped where it ends the name before the extension, and the extension becomes
// .tpx: scan_1-8.wfx gives scan.tpx. In _1-16_and_more.tpx the same characters stand elsewhere and
// stay. A folder in the value is kept.
const ProposalCase kProposals[] = {
    {"both_tdcs", "data_1-16.tpx", "data.tpx"},
    {"case_kept_suffix_found_without_case", "Data_1-16.TPX", "Data.tpx"},
    {"second_tdc_other_extension", "/d/run_9-16.tp1", "/d/run.tpx"},
    {"first_tdc", "scan_1-8.wfx", "scan.tpx"},
    {"no_suffix", "Plain.tp1", "Plain.tpx"},
    {"suffix_not_at_the_end", "_1-16_and_more.tpx", "_1-16_and_more.tpx"},
    {"without_extension", "x_1-16", "x.tpx"},
    {"short", "a.wfx", "a.tpx"},
};
INSTANTIATE_TEST_SUITE_P(Names, ProposalTest, ::testing::ValuesIn(kProposals),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- The overwrite question ------------------------------------------------------------------

struct OverwriteCase {
  const char* name;
  // Pairs of result and file name, used up in the order the popups appear. A null name goes with a
  // button of the question or with a cancelled dialog.
  std::vector<std::pair<int, const char*>> answers;  // after the first dialog's run.tpx
  const char* converted_to;                          // nullptr: nothing converted
  size_t questions;
};
void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }

class OverwriteTest : public RunTest, public ::testing::WithParamInterface<OverwriteCase> {};

// Dialogs and questions take their answers from one queue, so the order in a case mirrors the
// order of the popups. The three bytes "old" in run.tpx show afterwards whether the file was
// written.
TEST_P(OverwriteTest, AnswersToTheQuestion) {
  const OverwriteCase& c = GetParam();
  const auto raw = module_run(0);
  qd_test::write_bytes(dir.file("run.tpx"), "old");
  choose("run.tpx");
  for (const auto& [result, file] : c.answers)
    responder.answer(result, file != nullptr ? dir.file(file) : "");
  EXPECT_EQ(convert_evt_raw_data(), 0);
  const auto questions = shown(plat::ui::PopupKind::kGeneric);
  ASSERT_EQ(questions.size(), c.questions);
  const plat::ui::PopupRequest& q = questions[0];
  EXPECT_EQ(q.title, "Warning");
  EXPECT_EQ(q.text, "File  " + dir.file("run.tpx") + " exists - Overwrite ?");
  EXPECT_EQ(q.buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(q.focus_button, 1);
  EXPECT_EQ(q.enter_button, 1);
  EXPECT_EQ(q.escape_button, 3);
  if (c.converted_to == nullptr) {
    EXPECT_EQ(qd_test::read_bytes(dir.file("run.tpx")), "old");
    EXPECT_TRUE(all_exist(raw));
    EXPECT_TRUE(exists(fifo_set_name[0]));
    EXPECT_EQ(stored_evt_bytes[0], 0u);
    return;
  }
  const std::string out = dir.file(c.converted_to);
  // The header word alone takes 4 bytes, so a larger file holds converted data as well. The old
  // content, 3 bytes, would not pass either.
  EXPECT_GT(plat::fs::file_size(out.c_str()), 4);
  if (std::string(c.converted_to) != "run.tpx") {
    EXPECT_EQ(qd_test::read_bytes(dir.file("run.tpx")), "old");
  }
  EXPECT_TRUE(none_exists(raw));
  EXPECT_EQ(spe_fn(), out);
}

// In the question 1 is Yes, 2 is No and 3 is Cancel; in the file dialog 0 is Cancel. For the case
// that asks again the queue runs: run.tpx chosen, No, run.tpx chosen again, Yes. That makes two
// questions, while choosing other.tpx after No leads to no second one.
const OverwriteCase kOverwrites[] = {
    {"yes_overwrites", {{1, nullptr}}, "run.tpx", 1},
    {"no_then_another_name", {{2, nullptr}, {2, "other.tpx"}}, "other.tpx", 1},
    {"no_then_the_same_name_asks_again",
     {{2, nullptr}, {1, "run.tpx"}, {1, nullptr}},
     "run.tpx",
     2},
    {"no_then_cancel_keeps_everything", {{2, nullptr}, {0, nullptr}}, nullptr, 1},
    {"cancel_keeps_everything", {{3, nullptr}}, nullptr, 1},
};
INSTANTIATE_TEST_SUITE_P(Answers, OverwriteTest, ::testing::ValuesIn(kOverwrites),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RunTest, OverwriteAllAsksOnce) {
  mod_active = {1, 1, 1, 0};
  no_of_active_tpx = 3;
  for (int m = 0; m < 3; ++m) {
    (void)module_run(m);
    qd_test::write_bytes(dir.file("run_" + std::to_string(m + 1) + ".tpx"), "old");
  }
  choose("run.tpx");
  // A single answer is queued for three existing outputs. A second question would find none, and
  // the modules after it would keep their "old" file.
  responder.answer(1);
  ASSERT_EQ(convert_evt_raw_data(), 0);
  const auto questions = shown(plat::ui::PopupKind::kGeneric);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, "File(s)  " + dir.file("run_1.tpx") + " exists - Overwrite all ?");
  for (int m = 0; m < 3; ++m)
    EXPECT_GT(plat::fs::file_size(dir.file("run_" + std::to_string(m + 1) + ".tpx").c_str()), 4);
}

TEST_F(RunTest, CancelAtTheSecondModuleLeavesItAndTheNextOnes) {
  mod_active = {1, 1, 1, 0};
  no_of_active_tpx = 3;
  std::vector<std::string> later;
  for (int m = 0; m < 3; ++m) {
    const auto n = module_run(m);
    if (m > 0) later.insert(later.end(), n.begin(), n.end());
  }
  // Only the second output exists, so module 1 is converted without a question and the Cancel
  // meets module 2. What module 1 has produced stays, and the result is still 0.
  qd_test::write_bytes(dir.file("run_2.tpx"), "old");
  choose("run.tpx");
  responder.answer(3);
  EXPECT_EQ(convert_evt_raw_data(), 0);
  EXPECT_GT(plat::fs::file_size(dir.file("run_1.tpx").c_str()), 4);
  EXPECT_EQ(qd_test::read_bytes(dir.file("run_2.tpx")), "old");
  EXPECT_FALSE(exists(dir.file("run_3.tpx")));
  EXPECT_TRUE(all_exist(later));
}

// ---- Automatic names -------------------------------------------------------------------------

struct AutoCase {
  const char* name;
  uint32_t cycles_requested;
  // The title's cycle number is the cycles requested less those left: 3 - 1 gives "cycle 2 of 3",
  // and 4 - 0 gives "cycle 4 of 4".
  int cycles_left;
  int32_t repeat;
  int modules;
  std::vector<std::string> titles;
};
void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class AutoTest : public RunTest, public ::testing::WithParamInterface<AutoCase> {};

// Several cycles or a repeat make the run automatic: the names prepared in evt_tpx_name are used
// as they are, and existing files are replaced without any popup.
TEST_P(AutoTest, CyclesAndRepeatsUseThePreparedNamesWithoutQuestions) {
  const AutoCase& c = GetParam();
  no_of_cycles = c.cycles_requested;
  cycles = c.cycles_left;
  repeat = c.repeat;
  no_of_active_tpx = int16_t(c.modules);
  set_spe_fn("kept.tpx");
  for (int m = 0; m < c.modules; ++m) {
    mod_active[size_t(m)] = 1;
    (void)module_run(m);
    evt_tpx_name[size_t(m)] = dir.file("auto_m" + std::to_string(m + 1) + ".tpx");
    qd_test::write_bytes(evt_tpx_name[size_t(m)], "old");  // overwritten without a question
  }
  ASSERT_EQ(convert_evt_raw_data(), 0);
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_EQ(Seam::titles, c.titles);
  for (int m = 0; m < c.modules; ++m) {
    const std::string& out = evt_tpx_name[size_t(m)];
    EXPECT_GT(plat::fs::file_size(out.c_str()), 4);
    EXPECT_EQ(stored_evt_bytes[size_t(m)], uint64_t(plat::fs::file_size(out.c_str())));
    EXPECT_TRUE(exists(dir.file("auto_m" + std::to_string(m + 1) + ".set")));
  }
  EXPECT_EQ(spe_fn(), "kept.tpx");  // only the interactive naming stores the name
}

// The second case has a single cycle, so repeat alone must be enough to select the automatic
// names. The module number appears in the title when more than one module is active.
const AutoCase kAutos[] = {
    {"cycles_one_module", 3, 1, 0, 1, {"Extracting photons to .tpx file, cycle 2 of 3"}},
    {"repeat_one_module", 1, 0, 1, 1, {"Extracting photons to .tpx file, cycle 1 of 1"}},
    {"cycles_two_modules", 4, 0, 0, 2,
     {"Extracting photons to .tpx file for module M1, cycle 4 of 4",
      "Extracting photons to .tpx file for module M2, cycle 4 of 4"}},
};
INSTANTIATE_TEST_SUITE_P(Runs, AutoTest, ::testing::ValuesIn(kAutos),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Results, failures and what they leave ---------------------------------------------------

struct OutcomeCase {
  const char* name;
  // A plain function pointer, so the cases use lambdas without captures that set the static
  // members of Seam.
  void (*arrange)();
  bool ok;               // the result is 0
  const char* report;    // the report made, nullptr none
  const char* reported;  // the end of its file name
  int files = 1;         // raw files per stream
  bool headers_only = false;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class OutcomeTest : public RunTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTest, RawFilesGoAndTheOutputStaysOnlyAfterASuccessfulConversion) {
  const OutcomeCase& c = GetParam();
  std::vector<std::string> raw = module_run(0, c.files, c.headers_only ? 0 : 300);
  set_spe_fn("before.tpx");
  // Comes after module_run, so the raw files are complete on disk before a fault is chosen and the
  // fault meets the conversion alone.
  c.arrange();
  choose("run.tpx");
  const int result = convert_evt_raw_data();
  const std::string out = dir.file("run.tpx");
  if (c.report == nullptr) {
    EXPECT_TRUE(reports.reports.empty()) << ::testing::PrintToString(reports.ids());
  } else {
    ASSERT_EQ(reports.reports.size(), 1u) << ::testing::PrintToString(reports.ids());
    EXPECT_EQ(reports.reports[0].id, c.report);
    ASSERT_EQ(reports.reports[0].args.size(), 1u);
    EXPECT_TRUE(Seam::ends(reports.reports[0].args[0].c_str(), c.reported))
        << reports.reports[0].args[0];
  }
  // Holds for each outcome: success, failure and Cancel must all close the progress dialog.
  EXPECT_EQ(prog_hndl.load(), 0);
  if (!c.ok) {
    EXPECT_NE(result, 0);
    EXPECT_FALSE(exists(out));  // no part of a conversion is left looking like a whole file
    EXPECT_TRUE(all_exist(raw));
    EXPECT_TRUE(exists(fifo_set_name[0]));
    EXPECT_FALSE(exists(dir.file("run.set")));
    EXPECT_EQ(stored_evt_bytes[0], 0u);
    // The name is stored after a success, so a failed run leaves the earlier one in place.
    EXPECT_EQ(spe_fn(), "before.tpx");
    return;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stored_evt_bytes[0], uint64_t(plat::fs::file_size(out.c_str())));
  EXPECT_EQ(spe_fn(), out);
  EXPECT_EQ(qd_test::read_bytes(dir.file("run.set")), "setup of module 1");
  EXPECT_FALSE(exists(fifo_set_name[0]));
  // a file of the header alone keeps the raw files
  EXPECT_EQ(c.headers_only ? all_exist(raw) : none_exists(raw), true);
}

// The numbered case fails at the second file of a stream, when the first has already opened.
// Cancel gives a nonzero result like the failures but makes no report. With headers only the
// conversion succeeds and the setup file moves, yet the raw files stay.
const OutcomeCase kOutcomes[] = {
    {"converted", [] {}, true, nullptr, ""},
    {"converted_numbered", [] {}, true, nullptr, "", 3},
    {"headers_only", [] {}, true, nullptr, "", 1, true},
    {"raw_file_cannot_be_opened", [] { Seam::fail_open = "_9-16.tp1"; }, false, "BFILE_OPEN",
     "fifo_m1_9-16.tp1"},
    {"numbered_raw_file_cannot_be_opened", [] { Seam::fail_open = "_1-8_001.tpx"; }, false,
     "BFILE_OPEN", "fifo_m1_1-8_001.tpx", 3},
    {"raw_file_cannot_be_read", [] { Seam::fail_read = "_1-8.tp1"; }, false, "BFILE_READ",
     "fifo_m1_1-8.tp1"},
    {"output_cannot_be_opened", [] { Seam::fail_open = "run.tpx"; }, false, "BFILE_OPEN",
     "run.tpx"},
    {"output_write_fails", [] { Seam::fail_write = "run.tpx"; }, false, "BFILE_WRITE", "run.tpx"},
    {"output_write_short",
     [] {
       Seam::fail_write = "run.tpx";
       Seam::short_write = true;
     },
     false, "BFILE_WRITE", "run.tpx"},
    {"cancel_in_the_progress_dialog", [] { Seam::cancel = true; }, false, nullptr, ""},
};
INSTANTIATE_TEST_SUITE_P(Outcomes, OutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& i) { return std::string(i.param.name); });

// Result 2 with an empty name is not a Cancel: the conversion goes ahead and stops with -1 when it
// opens the output, before any raw file is removed.
TEST_F(RunTest, AnEmptyChosenNameFailsAtTheOutputOpen) {
  const auto raw = module_run(0);
  responder.answer(2, "");
  EXPECT_EQ(convert_evt_raw_data(), -1);
  EXPECT_TRUE(all_exist(raw));
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(reports.reports[0].id, "BFILE_OPEN");
}

// A raw file chosen as the output is refused before anything is written: the raw data stay.
struct RawChoiceCase {
  const char* name;
  int files;
  // Counts through both streams in the order of module_run. With one file each, 1 is the second
  // TDC's file; with three each, 2 is the last file of the first TDC.
  size_t chosen;  // index of the raw file chosen
};
class RawChoiceTest : public RunTest, public ::testing::WithParamInterface<RawChoiceCase> {};

// The chosen file exists, so the overwrite question comes first, and even a Yes must not let the
// output replace its own input. The bytes are kept beforehand because a file emptied by an early
// open would still exist.
TEST_P(RawChoiceTest, ARawFileChosenAsTheOutputIsRefusedAndKept) {
  const RawChoiceCase& c = GetParam();
  const auto raw = module_run(0, c.files);
  std::vector<std::string> bytes;
  for (const std::string& r : raw) bytes.push_back(qd_test::read_bytes(r));
  responder.answer(1, raw[c.chosen]);
  responder.answer(1);  // "Yes" to the overwrite question
  EXPECT_NE(convert_evt_raw_data(), 0);
  // Looks at the last report, so others may come before it.
  ASSERT_FALSE(reports.reports.empty());
  EXPECT_EQ(reports.reports.back().id, "CONV_OUT_IS_RAW");
  for (size_t k = 0; k < raw.size(); ++k) EXPECT_EQ(qd_test::read_bytes(raw[k]), bytes[k]) << raw[k];
  EXPECT_TRUE(exists(fifo_set_name[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, RawChoiceTest,
    ::testing::Values(RawChoiceCase{"single_raw_file_of_the_second_tdc", 1, 1},
                      RawChoiceCase{"numbered_raw_file", 3, 2}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RunTest, DeletingANumberedStreamSkipsMissingFiles) {
  const auto raw = module_run(0, 3);
  fifo_stream s;
  init_fdata64(&s);
  test_fname64(raw[0].c_str(), &s, 3);
  ASSERT_EQ(s.no_of_files, 3);
  // Removes the middle file so that the deletion meets a gap; the third file must still go, which
  // shows that a missing one does not end the loop.
  ASSERT_EQ(plat::fs::ops().unlink(raw[1].c_str()), 0);
  delete_raw_files(&s);
  EXPECT_TRUE(none_exists({raw[0], raw[1], raw[2]}));
  // The other TDC's files belong to a different stream and must not be touched.
  EXPECT_TRUE(all_exist({raw[3], raw[4], raw[5]}));
  // The stream is left with the name of its last file, not the first one it was given.
  EXPECT_EQ(std::string(s.name), raw[2]);
}

// ---- -raw ------------------------------------------------------------------------------------

TEST_F(RunTest, RawSwitchKeepsTheRawFilesAsTpxFiles) {
  raw_switch = 1;
  const auto raw = module_run(0);  // x_1-8.tp1, x_9-16.tp1
  // Read before the conversion, because afterwards the files exist under their new names only.
  const std::string a = qd_test::read_bytes(raw[0]), b = qd_test::read_bytes(raw[1]);
  choose("run.tpx");
  ASSERT_EQ(convert_evt_raw_data(), 0);
  EXPECT_GT(plat::fs::file_size(dir.file("run.tpx").c_str()), 4);
  EXPECT_TRUE(none_exists(raw));
  EXPECT_EQ(qd_test::read_bytes(dir.file("fifo_m1_1-8.tpx")), a);
  EXPECT_EQ(qd_test::read_bytes(dir.file("fifo_m1_9-16.tpx")), b);
  EXPECT_TRUE(exists(dir.file("run.set")));
  EXPECT_TRUE(exists(fifo_set_name[0]));  // copied and kept
}

// Numbered raw files already end in .tpx, so there is nothing to rename and they stay under their
// own names after a successful conversion.
TEST_F(RunTest, RawSwitchLeavesNumberedTpxFiles) {
  raw_switch = 1;
  const auto raw = module_run(0, 3);
  choose("run.tpx");
  ASSERT_EQ(convert_evt_raw_data(), 0);
  EXPECT_TRUE(all_exist(raw));
}

// The renaming does not depend on the dialog: after a Cancel the .tp1 files still become .tpx, but
// no photon file, byte count, stored name or setup copy is made.
TEST_F(RunTest, RawSwitchWithTheDialogCancelledOnlyRenames) {
  raw_switch = 1;
  set_spe_fn("before.tpx");
  const auto raw = module_run(0);
  ASSERT_EQ(convert_evt_raw_data(), 0);  // unanswered: Cancel
  EXPECT_TRUE(none_exists(raw));
  EXPECT_TRUE(exists(dir.file("fifo_m1_1-8.tpx")));
  EXPECT_TRUE(exists(dir.file("fifo_m1_9-16.tpx")));
  EXPECT_TRUE(Seam::titles.empty());  // no progress dialog
  EXPECT_EQ(stored_evt_bytes[0], 0u);
  EXPECT_EQ(spe_fn(), "before.tpx");
  EXPECT_TRUE(exists(fifo_set_name[0]));
  EXPECT_TRUE(shown(plat::ui::PopupKind::kGeneric).empty());
}

// The counterpart of the test above: without the switch a Cancel leaves the raw files under their
// .tp1 names.
TEST_F(RunTest, WithoutRawSwitchACancelledDialogConvertsNothing) {
  const auto raw = module_run(0);
  EXPECT_EQ(convert_evt_raw_data(), 0);
  EXPECT_TRUE(all_exist(raw));
  EXPECT_TRUE(Seam::titles.empty());
}

}  // namespace
}  // namespace evt_conv_test
