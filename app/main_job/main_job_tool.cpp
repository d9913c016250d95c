// The main job's tool. Every mode starts the program's start-up in simulation with the switches
// after its arguments (e.g. -s184 -info) and the registry's data directory set to the folder:
//   main_job_tool setup <settings table> <folder> [switches]   writes <folder>/main_job.set
//   main_job_tool check <setup file> [switches]                reads a setup with the program's reader
//   main_job_tool summary <data file> [switches]               reads a data file back and prints what
//                                                         it holds and the files beside it
//   main_job_tool resave <data file> <new file> [switches]     reads a data file back as summary does
//                                                         and saves its results again as <new file>
// Exit codes: 0 done, 1 the task failed (the message says why), 2 usage, 3 start-up failed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/load_selection.h"
#include "app/measure/cycle_results.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "app/main_job/main_job.h"
#include "app/main_job/settings_table.h"
#include "app/main_job/summary.h"
#include "platform/ui/ui.h"

namespace {

namespace mj = tpxm::main_job;
namespace fs = std::filesystem;

constexpr int kSetupFileKind = 16;
constexpr int kDataFileKind = 32;
constexpr int kReadInfoAndSetup = 3;
constexpr int kReadData = 4;
constexpr int kWholeSetup = 1;

std::vector<mj::SettingRow> g_rows;
std::string g_file;

int usage() {
  std::fprintf(stderr,
               "usage: main_job_tool setup <settings table> <folder> [switches]\n"
               "       main_job_tool check <setup file> [switches]\n"
               "       main_job_tool summary <data file> [switches]\n"
               "       main_job_tool resave <data file> <new data file> [switches]\n");
  return 2;
}

int write_setup() {
  std::string fault;
  if (!mj::apply_settings(g_rows, &fault)) {
    std::fprintf(stderr, "main_job_tool: settings table %s\n", fault.c_str());
    return 1;
  }
  if (tpxm::save(0, 1, tpxm::kSaveSetupFile, g_file.c_str(), nullptr, 0) != 0) {
    std::fprintf(stderr, "main_job_tool: the setup %s cannot be written\n", g_file.c_str());
    return 1;
  }
  return 0;
}

// The setup read with the program's reader, and what the main job needs of it: a FIFO
// measurement that stops on its time and saves its data and photon files.
// The reports made while the setup is read: a setup the reader had to complain about (a line
// cut short, a value out of range) is not the one the table gave.
std::string g_first_report;
int g_reports = 0;
void count_report(const tpxm::ReportSeen& r) {
  if (g_reports++ == 0) g_first_report = !r.id.empty() ? std::string(r.id) : std::string(r.text);
}

int check_setup() {
  tpxm::set_report_observer(count_report);
  const int rc = tpxm::load(kSetupFileKind, g_file.c_str(), kReadInfoAndSetup, kWholeSetup);
  tpxm::set_report_observer(nullptr);
  if (rc != 0 || g_reports != 0) {
    std::fprintf(stderr, "main_job_tool: %s is no sound setup (%d reports, the first %s)\n", g_file.c_str(),
                 g_reports, g_first_report.c_str());
    return 1;
  }
  const struct {
    bool holds;
    const char* what;
  } needs[] = {
      {tpxm::fifo_mode != 0, "a FIFO measurement"},
      {tpxm::stop_on_time != 0, "a stop on the collection time"},
      {tpxm::autosave != 0, "the autosave of the data file"},
      {tpxm::fifo_autosave != 0, "the photon file"},
  };
  for (const auto& n : needs) {
    if (n.holds) continue;
    std::fprintf(stderr, "main_job_tool: the setup %s does not give %s\n", g_file.c_str(), n.what);
    return 1;
  }
  return 0;
}

// The data file as the load panel loads it whole into the one module in use: its INFO lines,
// block list and descriptions inspected first (into a text box of a panel nobody sees), every
// block to its place in the module.
int print_summary() {
  namespace ui = plat::ui;
  const int panel = ui::new_panel(0, "Load", 0, 0, 100, 100);
  const int box = panel > 0 ? ui::new_ctrl(panel, ui::ControlType::kTextBox, "", 0, 0) : 0;
  int status = 0;
  if (box > 0) (void)tpxm::get_file_info(0, 0, g_file.c_str(), panel, box, &status);
  tpxm::mem_block.clear();
  const size_t n = std::min(tpxm::file_block.size(), static_cast<size_t>(std::max(tpxm::i_file_total, 0)));
  for (size_t i = 0; i < n; ++i)
    tpxm::mem_block.push_back(static_cast<uint32_t>(tpxm::act_mod) << 24 | (tpxm::file_block[i] & 0xFFFFFFu));
  tpxm::load_total = static_cast<int32_t>(n);
  if (status != 1 || tpxm::load(kDataFileKind, g_file.c_str(), kReadData, kWholeSetup) != 0) {
    std::fprintf(stderr, "main_job_tool: the data file %s cannot be read\n", g_file.c_str());
    return 1;
  }
  std::vector<mj::AnalysedChannel> channels;
  const std::string described = mj::description_text(g_file, &channels);
  std::fputs((described + mj::curve_text(channels) + mj::files_text(g_file)).c_str(), stdout);
  return 0;
}

// The data file loaded as for the summary and saved again under g_out as the program saves the
// results of a FIFO run: a load and a save that lose nothing give the same descriptions.
std::string g_out;
int save_again() {
  if (print_summary() != 0) return 1;
  tpxm::fill_file_info_blocks(-1);
  if (tpxm::save(static_cast<int16_t>(tpxm::act_mod), tpxm::no_of_active_tpx, tpxm::kSaveDataFile,
                 g_out.c_str(), nullptr, 0) != 0) {
    std::fprintf(stderr, "main_job_tool: %s cannot be written\n", g_out.c_str());
    return 1;
  }
  return 0;
}

std::string folder_of(const std::string& file) {
  const fs::path p = fs::absolute(file).parent_path();
  return p.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  std::vector<std::string> switches;
  if (mode == "setup") {
    if (argc < 4) return usage();
    for (int i = 4; i < argc; ++i) switches.emplace_back(argv[i]);
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "main_job_tool: the settings table %s cannot be read\n", argv[2]);
      return 1;
    }
    std::string fault;
    if (!mj::read_settings(text.str(), &g_rows, &fault)) {
      std::fprintf(stderr, "main_job_tool: %s: %s\n", argv[2], fault.c_str());
      return 1;
    }
    const std::string folder = fs::absolute(argv[3]).string();
    g_file = (fs::path(folder) / "main_job.set").string();
    return mj::run_in_program(folder, switches, write_setup);
  }
  if (mode == "resave") {
    if (argc < 4) return usage();
    g_out = fs::absolute(argv[3]).string();
    for (int i = 4; i < argc; ++i) switches.emplace_back(argv[i]);
    g_file = fs::absolute(argv[2]).string();
    if (!fs::is_regular_file(g_file)) {
      std::fprintf(stderr, "main_job_tool: %s does not exist\n", g_file.c_str());
      return 1;
    }
    return mj::run_in_program(folder_of(g_file), switches, save_again);
  }
  for (int i = 3; i < argc; ++i) switches.emplace_back(argv[i]);
  g_file = fs::absolute(argv[2]).string();
  if (mode == "check" || mode == "summary") {
    if (!fs::is_regular_file(g_file)) {
      std::fprintf(stderr, "main_job_tool: %s does not exist\n", g_file.c_str());
      return 1;
    }
    return mj::run_in_program(folder_of(g_file), switches,
                              mode == "check" ? check_setup : print_summary);
  }
  return usage();
}
