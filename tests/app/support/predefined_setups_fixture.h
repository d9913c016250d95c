// Test support for the predefined setups: a fresh registry, UI model and list, the program's
// panel file, a default-setups directory in a temporary data directory, and helpers that make
// setup files and read the panels.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/datafiles/info_lines.h"
#include "app/datafiles/load_command.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/params/predefined_setups.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/program_start.h"
#include "common/app_settings.h"
#include "common/qd_file.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/load_command_record.h"
#include "app/shell/printing.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {

class PredefinedSetups : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, user_hive.path());
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, machine_hive.path());
    plat::ui::reset();
    plat::ui::set_responder(&responder);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    plat::ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    record_load_commands();
    set_data_dir(data.path());
  }
  void TearDown() override {
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
    plat::ui::set_panel_dir("");
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, "");
  }

  // pdata_dir and default_setdir as program start derives them from `dir`.
  static void set_data_dir(const std::string& dir) {
    tpxm::pdata_dir = dir + "/";
    tpxm::default_setdir = tpxm::pdata_dir + "defaultsetups";
  }
  std::string setdir() const { return tpxm::default_setdir; }

  // A correct file of the program: a data file for a ".wfx" name, else a setup file, each with
  // its INFO section ("Contents : data file" or "setup file"); with `correct` false a file of
  // no format.
  static std::string make_file(const std::string& path, bool correct = true) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!correct) {
      qd_test::write_bytes(path, "bad file");
      return path;
    }
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool data = ext == ".wfx";
    const std::string items = std::string("TITLE : QD setup") + '\0' + "VERSION : 1  921 M" + '\0' +
                              "CONTENTS : " + (data ? "data file" : "setup file") + '\0' + '\0';
    qd::file_class f{};
    EXPECT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
    EXPECT_EQ(qd::put_info(&f, data ? tpxm::data_identifier : tpxm::setup_identifier, 0,
                           items.c_str()),
              0);
    EXPECT_EQ(qd::put_body(&f, std::string("SP_MODE,I,0\0\0", 14).c_str()), 0);
    EXPECT_EQ(qd::unlink_qdfile(&f), 0);
    return path;
  }

  // Puts entries into the list as a read registry value would.
  static void fill_list(const std::vector<tpxm::SetupEntry>& entries) {
    tpxm::predefined_setups_reset();  // the list as read: nothing before it
    for (const auto& e : entries) {
      const int i = tpxm::no_of_setups++;
      tpxm::set_names[i] = e.name;
      tpxm::set_paths[i] = e.path;
      tpxm::set_data_flag[i] = e.data_flag;
    }
  }
  // `n` correct setup files s0.set .. in the data directory, listed as setups.
  void fill_files(int n) {
    std::vector<tpxm::SetupEntry> entries;
    for (int i = 0; i < n; ++i) {
      const std::string name = "s" + std::to_string(i);
      entries.push_back({name, make_file(data.file(name + ".set")), 0});
    }
    fill_list(entries);
  }

  static std::vector<std::string> names() {
    return {tpxm::set_names.begin(), tpxm::set_names.begin() + tpxm::no_of_setups};
  }

  static int attr(int panel, int ctrl, int a) {
    int v = -1;
    EXPECT_EQ(plat::ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  }
  static std::string text(int panel, int ctrl) {
    std::string v;
    (void)plat::ui::get_ctrl_val(panel, ctrl, &v);
    return v;
  }
  // The popup texts shown so far, in order.
  std::vector<std::string> popup_texts() const {
    std::vector<std::string> out;
    for (const auto& r : responder.shown()) out.push_back(r.text);
    return out;
  }

  qd_test::TempDir user_hive, machine_hive, data;
  plat::ui::ScriptedResponder responder;
  ReportRecorder reports;
};

}  // namespace tpxm_test
