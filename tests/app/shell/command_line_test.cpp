// The command line: every switch, its value arguments, upper-case letters, later switches over
// earlier ones, and the files named with -l and -f.
#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using tpxm::CommandLine;

// Parses argument lists against a temporary data directory with one file of each kind the -l
// switch knows. Parsing returns a new CommandLine that begins as a copy of start_, so cases do not
// influence each other and an untouched field keeps its start value.
class CommandLineTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    // The files must exist, as -l reports a name it cannot find in missing_files. Their content
    // plays no part.
    for (const char* name : {"data.wfx", "run.tpx", "setup.set", "calls.log", "Mixed.WFX"})
      qd_test::write_bytes(dir_.file(name), "x");
    // The directory carries its slash, because file names are appended to it directly.
    start_.data_dir = dir_.path() + "/";
    start_.config_path = start_.data_dir + "tpxm.ini";
    start_.setup_name = "auto.set";
  }
  CommandLine parse(const std::vector<std::string>& args) const {
    // Element 0 is the program's name, as in a real argv, and is not read as a switch.
    std::vector<const char*> argv = {"tpxm_32r64"};
    // The pointers refer to the strings in `args`, which outlive the call.
    for (const auto& a : args) argv.push_back(a.c_str());
    return tpxm::parse_command_line(static_cast<int>(argv.size()), argv.data(), start_);
  }
  qd_test::TempDir dir_;
  CommandLine start_;
};

TEST_F(CommandLineTest, SwitchesAndTheirValues) {
  using Field = std::function<int(const CommandLine&)>;
  // Each of these functions reduces the result to one int, so a single table can cover switches
  // that set different fields.
  const Field sim = [](const CommandLine& c) { return c.sim_switch; };
  const Field ver = [](const CommandLine& c) { return c.sim_mver_switch; };
  const Field mods = [](const CommandLine& c) { return c.sim_mod_no; };
  const Field log = [](const CommandLine& c) { return c.log_fifo; };
  const Field info = [](const CommandLine& c) { return c.show_info; };
  const Field tau = [](const CommandLine& c) { return c.tau_bin; };
  const Field first = [](const CommandLine& c) { return c.first_mod_no; };
  const Field hard = [](const CommandLine& c) { return c.hard_switch; };
  // The sum is 3 only if the switch sets its three flags to 1 together.
  const Field qd = [](const CommandLine& c) { return c.qd_flag + c.mt_warning + c.overwrite_default_set; };
  const Field dt = [](const CommandLine& c) { return c.create_dt; };
  // Packs two fields into one number: 1127 means that phot_from_file is 1 and run_hist is 127.
  const Field ph = [](const CommandLine& c) { return c.phot_from_file * 1000 + c.run_hist; };
  const Field start = [](const CommandLine& c) { return c.force_start; };
  const Field xsvf = [](const CommandLine& c) { return c.xsvf_debug_level; };
  // Tens stand for raw_switch and units for reg, so a switch that set both would show as 11.
  const Field raw = [](const CommandLine& c) { return c.raw_switch * 10 + c.reg; };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Field field;
    int want;
  };
  // The values of -log and -ph are hexadecimal: 1f is 31, ff0 is limited to 255 and 1ff to 127.
  // Other numbers are forced into their range too: -tau_bin into 2 to 10, -m into 1 to 4. Where
  // the argument after -log or -tau_bin is missing or is no number, the default applies. Case
  // matters for some switches only: -QD and -LOG work, -DT and -PH do not.
  const std::vector<Case> cases = {
      {"nothing", {}, sim, 0},
      {"-s alone simulates 112", {"-s"}, sim, 112},
      {"-s with an unlisted type", {"-s999"}, sim, 112},
      {"-s with text", {"-sabc"}, sim, 112},
      {"-s184", {"-s184"}, sim, 184},
      {"-s136_1 raises the version to 3", {"-s136_1"}, ver, 3},
      {"-s136_1 type", {"-s136_1"}, sim, 136},
      {"-s184_1 keeps version 1", {"-s184_1"}, ver, 1},
      {"-s184 without version", {"-s184"}, ver, 0},
      {"-S184", {"-S184"}, sim, 184},
      {"-srv is no simulation", {"-srv"}, sim, 0},
      {"-start is no simulation", {"-start"}, sim, 0},
      {"-start", {"-start"}, start, 1},
      {"-Start", {"-Start"}, start, 1},
      {"-m without a number", {"-m"}, mods, 1},
      {"-m9", {"-m9"}, mods, 4},
      {"-m0", {"-m0"}, mods, 1},
      {"-m2", {"-m2"}, mods, 2},
      {"no -m", {}, mods, -1},
      {"-log last", {"-log"}, log, 255},
      {"-log ff0", {"-log", "ff0"}, log, 255},
      {"-log 1f", {"-log", "1f"}, log, 31},
      {"-log not a number", {"-log", "zz"}, log, 255},
      {"-log -info sets the log", {"-log", "-info"}, log, 255},
      {"-log -info leaves -info a switch", {"-log", "-info"}, info, 0},
      {"-LOG", {"-LOG"}, log, 255},
      {"-Info", {"-Info"}, info, 0},
      {"-info", {"-info"}, info, 0},
      {"-infox is unknown", {"-infox"}, info, 1},
      {"-tau_bin 1", {"-tau_bin", "1"}, tau, 2},
      {"-tau_bin 50", {"-tau_bin", "50"}, tau, 10},
      {"-tau_bin 5", {"-tau_bin", "5"}, tau, 5},
      {"-tau_bin x consumes x", {"-tau_bin", "x", "-s184"}, tau, 3},
      {"-tau_bin last", {"-tau_bin"}, tau, 3},
      {"-TAU_BIN 4", {"-TAU_BIN", "4"}, tau, 4},
      {"-f5", {"-f5"}, first, 5},
      {"-f9 clamps to 8", {"-f9"}, first, 8},
      {"-h184", {"-h184"}, hard, 184},
      {"-h999 is ignored", {"-h999"}, hard, 0},
      {"-H121", {"-H121"}, hard, 121},
      {"-qd", {"-qd"}, qd, 3},
      {"-QD", {"-QD"}, qd, 3},
      {"-q alone", {"-q"}, qd, 0},
      {"-dt", {"-dt"}, dt, 1},
      {"-DT is ignored", {"-DT"}, dt, 0},
      {"-ph", {"-ph"}, ph, 1000},
      {"-ph 1ff clamps", {"-ph", "1ff"}, ph, 1127},
      {"-ph 2", {"-ph", "2"}, ph, 1002},
      {"-PH is ignored", {"-PH"}, ph, 0},
      {"-xsvf 4", {"-xsvf", "4"}, xsvf, 4},
      {"-xsvf 40", {"-xsvf", "40"}, xsvf, 10},
      {"-raw", {"-raw"}, raw, 10},
      {"-reg", {"-reg"}, raw, 1},
      {"plain arguments are skipped", {"184", "x"}, sim, 0},
      {"unknown switches are ignored", {"-z", "-yes"}, sim, 0},
      {"a later switch overrides", {"-s184", "-s121"}, sim, 121},
      {"a later module count overrides", {"-m3", "-m1"}, mods, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.field(parse(c.args)), c.want);
  }
}

TEST_F(CommandLineTest, FilesOfTheLSwitch) {
  const std::string d = start_.data_dir;
  const CommandLine data = parse({"-l3data"});
  // The digit after -l is the slot and the rest is the name. "data" has no extension, so .wfx is
  // added.
  EXPECT_EQ(data.client_fname, d + "data.wfx");
  EXPECT_EQ(data.cmd_load_file, 1);
  EXPECT_EQ(data.last_slot, 3);

  const CommandLine run = parse({"-l2run.tpx"});
  // A .tpx file goes into the slot's photon file name and does not count as a file to load at the
  // start, unlike a .wfx.
  EXPECT_EQ(run.phot_fname[2], d + "run.tpx");
  EXPECT_EQ(run.cmd_load_file, 0);
  EXPECT_EQ(run.last_slot, 2);

  const CommandLine log = parse({"-L9calls.log"});
  // Slot 9 is limited to 7, the value used as the index here.
  EXPECT_EQ(log.log_fname[7], d + "calls.log");

  const CommandLine set = parse({"-lsetup.set"});
  EXPECT_EQ(set.auto_set_file, d + "setup.set");
  // A setup file fills both the automatic and the current setup name, and the flag records where
  // the name came from.
  EXPECT_EQ(set.setup_file_name, d + "setup.set");
  EXPECT_EQ(set.setup_name, "setup.set");
  EXPECT_EQ(set.setup_from_command_line, 1);
  EXPECT_TRUE(set.data_file_name.empty());

  // Names keep their case; only the extension compares without it.
  const CommandLine mixed = parse({"-lMixed.WFX"});
  EXPECT_EQ(mixed.client_fname, d + "Mixed.WFX");
  EXPECT_EQ(mixed.cmd_load_file, 1);
  // Differs from the existing Mixed.WFX in case only. The name must not match, so it counts as
  // missing and is reported with its full path.
  const CommandLine wrong_case = parse({"-lmixed.wfx"});
  EXPECT_TRUE(wrong_case.client_fname.empty());
  EXPECT_EQ(wrong_case.missing_files, std::vector<std::string>{d + "mixed.wfx"});
}

TEST_F(CommandLineTest, AFileWithADirectoryMovesTheDataDirectory) {
  qd_test::TempDir other;
  qd_test::write_bytes(other.file("far.wfx"), "x");
  // The directory in the argument replaces data_dir, and the missing extension is still added to
  // the bare name.
  const CommandLine cl = parse({"-l" + other.file("far")});
  EXPECT_EQ(cl.client_fname, other.file("far.wfx"));
  EXPECT_EQ(cl.data_dir, other.path() + "/");
  // A bare name after it is taken from the new directory.
  qd_test::write_bytes(other.file("next.tpx"), "x");
  // Switches are handled from left to right: the second name is looked up in the directory that
  // the first one set. In the opposite order it would be sought in the start directory.
  const CommandLine two = parse({"-l" + other.file("far.wfx"), "-l1next.tpx"});
  EXPECT_EQ(two.phot_fname[1], other.file("next.tpx"));
}

TEST_F(CommandLineTest, LSwitchesWithoutEffect) {
  struct Case {
    const char* name;
    std::string arg;
    size_t missing;
  };
  // An argument that names no file is ignored silently, while one that names an absent file is
  // reported. "setup.txt" already has an extension, so it is not completed to the existing
  // setup.set.
  const std::vector<Case> cases = {
      {"no file part", "-l3", 0},
      {"a directory only", "-l" + dir_.path() + "/", 0},
      {"a missing file", "-lnothere", 1},
      {"another extension", "-lsetup.txt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine cl = parse({c.arg});
    EXPECT_TRUE(cl.client_fname.empty());
    EXPECT_TRUE(cl.auto_set_file.empty());
    EXPECT_EQ(cl.cmd_load_file, 0);
    EXPECT_EQ(cl.data_dir, start_.data_dir);
    EXPECT_EQ(cl.missing_files.size(), c.missing);
  }
  // Now the file is there but its extension is not one that -l handles: it is neither reported as
  // missing nor taken over.
  qd_test::write_bytes(dir_.file("notes.txt"), "x");
  const CommandLine other_ext = parse({"-lnotes.txt"});
  EXPECT_TRUE(other_ext.missing_files.empty());
  EXPECT_TRUE(other_ext.client_fname.empty());
}

TEST_F(CommandLineTest, TheLibraryIniFile) {
  struct Case {
    const char* name;
    std::string arg;
    std::string want;
  };
  // None of these files is created, so the path is built without asking whether it exists. A name
  // containing a slash is not put under the data directory. The same letter followed by a digit,
  // as in -f5, chooses the first module instead.
  const std::vector<Case> cases = {
      {"a bare name in the data directory", "-fmy", start_.data_dir + "my.ini"},
      {"an extension kept", "-fmy.cfg", start_.data_dir + "my.cfg"},
      {"a path as given", "-f/etc/qd/Lab", "/etc/qd/Lab.ini"},
      {"upper-case letter", "-FMy", start_.data_dir + "My.ini"},
      {"nothing after f", "-f", start_.config_path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse({c.arg}).config_path, c.want);
  }
}

TEST(CommandLineApply, CopiesTheSwitchesIntoTheProgram) {
  // Plain TEST without the fixture: this one works on the program's globals and has to put them
  // back itself.
  CommandLine cl;
  cl.sim_switch = 184;
  cl.sim_mod_no = 2;
  cl.log_fifo = 7;
  cl.force_start = 1;
  cl.create_dt = 1;
  // Stands for the per-slot file names, which have to arrive under the same index.
  cl.phot_fname[3] = "/d/run.tpx";
  tpxm::apply_command_line(cl);
  EXPECT_EQ(tpxm::sim_switch, 184);
  EXPECT_EQ(tpxm::sim_mod_no, 2);
  EXPECT_EQ(tpxm::log_fifo, 7);
  EXPECT_EQ(tpxm::force_start, 1);
  EXPECT_EQ(tpxm::create_dt, 1);
  EXPECT_EQ(tpxm::phot_fname[3], "/d/run.tpx");
  // Applies an empty command line and then resets, so that the switches set above do not reach
  // tests that run later in the same process.
  tpxm::apply_command_line(CommandLine{});
  tpxm::command_line_reset();
  EXPECT_EQ(tpxm::sim_switch, 0);
  EXPECT_TRUE(tpxm::phot_fname[3].empty());
}

}  // namespace
