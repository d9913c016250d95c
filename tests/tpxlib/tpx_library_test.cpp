/*
 * Runs the library through initialisation, module selection, queries, closing and repeated
 * initialisation, mostly on simulated modules. A test writes a parameter file, passes it to
 * TPX_init and then compares the module table, mode, last error and parameters. The library keeps
 * this state in globals, so loops over several cases call library_attach for a fresh start and
 * close at the end of a case. Hardware selection is tested by filling the discovery tables by hand
 * before the initialisation reads them.
 */
#include "tpxlib/tpx_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/special_files.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_params.h"

namespace tpx_test {
namespace {

using Library = LibTest;

// The module table as (type, bus, slot, in_use, init) rows.
std::vector<std::vector<int>> table() {
  // Each row ends with base_adr as a sixth value; init is at index 4, which InitFromParameterFile
  // reads on its own.
  std::vector<std::vector<int>> rows;
  for (int16_t n = 0; n < tpx::kMaxModules; ++n) {
    TPXModInfo m{};
    EXPECT_EQ(TPX_get_module_info(n, &m), 0);
    rows.push_back({m.module_type, m.bus_number, m.slot_number, m.in_use, m.init, m.base_adr});
  }
  return rows;
}

// A simulated entry n sits in slot n + 10. A taken one has in_use 1 and init 0; one that is only
// found keeps init at -1.
std::vector<int> sim_row(int type, int bus, int n, bool taken) {
  return {type, bus, n + 10, taken ? 1 : 0, taken ? 0 : -1, 0};
}
// An entry without a module: type, bus and slot are -1, so 0 stays a valid bus number.
const std::vector<int> kEmpty = {-1, -1, -1, 0, -1, 0};

// With card number n, simulation creates entries 0 to n and takes only n; 9 is limited to 7.
// Without a card number all eight are created and taken. An unknown simulation type falls back to
// hardware mode, which finds no module here and returns -31 with mode 0. A file refused before its
// base section is read leaves the mode at -28.
TEST_F(Library, InitFromParameterFile) {
  const struct {
    const char* name;
    std::string file;
    int16_t want_rc;
    int16_t want_mode;  // after init; -28 when no file was read
    std::vector<std::vector<int>> want_table;
  } kCases[] = {
      {"simulation_of_all_eight",
       "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184\r\n",
       0,
       184,
       {sim_row(184, 0, 0, true), sim_row(184, 0, 1, true), sim_row(184, 0, 2, true),
        sim_row(184, 0, 3, true), sim_row(184, 0, 4, true), sim_row(184, 0, 5, true),
        sim_row(184, 0, 6, true), sim_row(184, 0, 7, true)}},
      {"older_tag_accepted",
       "; TPX142 parameters\r\n[tpx_base]\r\nsimulation=112\r\nPCI_CARD_NO = 0\r\n",
       0,
       112,
       {sim_row(112, 0, 0, true), kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
      {"card_number_selects_one_module",
       "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 164\r\nPCI_CARD_NO = 2\r\n",
       0,
       164,
       {sim_row(164, 0, 0, false), sim_row(164, 0, 1, false), sim_row(164, 0, 2, true), kEmpty,
        kEmpty, kEmpty, kEmpty, kEmpty}},
      {"card_number_limited_to_seven",
       "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 116\r\nPCI_CARD_NO = 9\r\n",
       0,
       116,
       {sim_row(116, 0, 0, false), sim_row(116, 0, 1, false), sim_row(116, 0, 2, false),
        sim_row(116, 0, 3, false), sim_row(116, 0, 4, false), sim_row(116, 0, 5, false),
        sim_row(116, 0, 6, false), sim_row(116, 0, 7, true)}},
      {"bus_number_of_simulated_modules",
       "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 121\r\nPCI_BUS_NO = 2\r\nPCI_CARD_NO = 1\r\n",
       0,
       121,
       {sim_row(121, 2, 0, false), sim_row(121, 2, 1, true), kEmpty, kEmpty, kEmpty, kEmpty,
        kEmpty, kEmpty}},
      {"unknown_simulation_type_keeps_hardware",
       "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 150\r\n",
       -31,
       0,
       {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
      {"hardware_without_modules", "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 0\r\n", -31, 0,
       {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
      {"no_tag", "[TPX_BASE]\r\nSIMULATION = 184\r\n", -2, -28,
       {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
      {"no_base_section", "TPXM\r\n[TPX_MODULE]\r\nMODE = 0\r\n", -1, -28,
       {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
      {"over_long_tag_line", std::string(400, ';') + "\r\nTPXM\r\n", -4, -28,
       {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Closing leaves the library initialised with mode 0, so without a new attach the cases that
    // expect -28 would see the state of the case before.
    tpx::library_attach();
    std::string path = ini("case.ini", c.file);
    EXPECT_EQ(TPX_init(path.data()), c.want_rc);
    // For -1 the value is compared with itself, since a missing base section does not set the last
    // error; the next test covers that rule.
    EXPECT_EQ(tpx::tpx_error, c.want_rc == -1 ? tpx::tpx_error : c.want_rc);
    EXPECT_EQ(TPX_get_mode(), c.want_mode);
    EXPECT_EQ(table(), c.want_table);
    for (int16_t n = 0; n < tpx::kMaxModules; ++n)
      EXPECT_EQ(TPX_get_init_status(n), c.want_table[n][4]);
    tpx::close();
  }
}

// Both failures return -1, but only the file that can't be opened also stores it as the last
// error.
TEST_F(Library, MissingFileAndMissingBaseSection) {
  std::string missing = dir_.file("none.ini");
  EXPECT_EQ(TPX_init(missing.data()), -1);
  EXPECT_EQ(tpx::tpx_error, -1);
  // A missing [TPX_BASE] leaves the last error as it was.
  tpx::tpx_error = -12;
  std::string path = ini("nobase.ini", "TPXM\r\n");
  EXPECT_EQ(TPX_init(path.data()), -1);
  EXPECT_EQ(tpx::tpx_error, -12);
  EXPECT_EQ(TPX_init(nullptr), -1);
  // Neither a FIFO (whose open would wait for a writer) nor a folder is a parameter file.
  std::string fifo = dir_.file("pipe.ini");
  ASSERT_TRUE(qd_test::make_fifo(fifo));
  qd_test::Watchdog watchdog;
  for (std::string p : {fifo, dir_.path()}) {
    SCOPED_TRACE(p);
    // Cleared on each pass, so the -1 from the FIFO can't stand in for the one expected from the
    // folder.
    tpx::tpx_error = 0;
    EXPECT_EQ(TPX_init(p.data()), -1);
    EXPECT_EQ(tpx::tpx_error, -1);
  }
}

// Card number 1 makes module 1 the one taken, and it gets its values from the module section:
// parameter 0 is the low CFD limit, 13 the ADC resolution. Keys of the base section reach the
// parameter structure as well, as the last two checks show.
TEST_F(Library, ModuleSectionGivesTheDefaultsOfEveryModule) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 1\r\nTEST_EEPROM = 0\r\n",
                      "CFD_LIMIT_LOW = -100\r\nADC_RESOLUTION = 8\r\n"),
            0);
  float v = 0;
  EXPECT_EQ(TPX_get_parameter(1, 0, &v), 0);
  EXPECT_EQ(v, -100.0f);
  EXPECT_EQ(TPX_get_parameter(1, 13, &v), 0);
  EXPECT_EQ(v, 8.0f);
  EXPECT_EQ(TPX_get_parameter(1, 1, &v), 0);
  EXPECT_EQ(v, 80.0f);  // a missing key gives its default
  TPXdata d{};
  ASSERT_EQ(TPX_get_parameters(1, &d), 0);
  EXPECT_EQ(d.init, 0);
  EXPECT_EQ(d.base_adr, 0);
  EXPECT_EQ(d.test_eep, 0);
  EXPECT_EQ(d.pci_card_no, 1);
}

TEST_F(Library, ModuleNumberChecks) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  TPXModInfo m{};
  // The neighbours of the valid range 0 to 7 and both limits of int16_t.
  for (int16_t bad : {int16_t(-1), int16_t(8), int16_t(-32768), int16_t(32767)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(TPX_get_module_info(bad, &m), -32);
    EXPECT_EQ(TPX_get_init_status(bad), -32);
    EXPECT_EQ(TPX_test_id(bad), -32);
    // The module number is checked before the pointer, so a null pointer doesn't change the
    // result.
    EXPECT_EQ(TPX_get_version(bad, nullptr), -32);
    EXPECT_EQ(tpx::tpx_error, -32);
  }
  EXPECT_EQ(TPX_get_module_info(0, nullptr), -14);
  EXPECT_EQ(TPX_test_id(0), 184);
  // Only card 0 was created, so entry 1 is in range but empty: -33 and not -32.
  EXPECT_EQ(TPX_test_id(1), -33);
  EXPECT_EQ(tpx::tpx_error, -33);
}

// A refused version call leaves the caller's variable alone. Closing succeeds with nothing open,
// but does not count as an initialisation, so the mode stays -28.
TEST_F(Library, CallsBeforeInit) {
  EXPECT_EQ(TPX_get_mode(), -28);
  uint16_t v = 7;
  EXPECT_EQ(TPX_get_version(0, &v), -28);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(TPX_close(), 0);  // nothing to release
  EXPECT_EQ(TPX_get_mode(), -28);
}

// Card number 1 yields the three states of an entry in one run: module 1 is taken, module 0 is
// found only, and entry 2 is empty.
TEST_F(Library, VersionOfSimulatedModules) {
  const struct {
    int16_t type;
    uint16_t want;
  } kCases[] = {{184, 0x300}, {172, 0x300}, {194, 0x300}, {112, 0x306},
                {114, 0x200}, {116, 0},     {164, 0},     {121, 0x106}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    tpx::library_attach();
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(c.type) + "\r\nPCI_CARD_NO = 1\r\n"), 0);
    uint16_t v = 1;
    EXPECT_EQ(TPX_get_version(1, &v), 0);
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(TPX_get_version(1, nullptr), 0);
    // Set to a nonzero value again, so the 0 below must have been written by the call.
    v = 1;
    EXPECT_EQ(TPX_get_version(0, &v), 0);  // found, not taken: nothing read in simulation
    EXPECT_EQ(v, 0);
    EXPECT_EQ(TPX_get_version(2, &v), -33);  // empty entry
    tpx::close();
  }
}

// The forced word carries the module type in its low bits and the firmware variant from bit 12 up:
// 136 + 4096 here. It wins over the type 184 in the file, and the count of two replaces the eight
// modules the file alone would give.
TEST_F(Library, ForcedSimulationOverridesTheFile) {
  TPX_force_mode(0, 136 | (1 << 12), 2, 0, 0);
  ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
  EXPECT_EQ(TPX_get_mode(), 136);
  EXPECT_EQ(tpx::force.forced_type, 0);  // consumed
  // A simulated count of two initialises modules 0 and 1.
  EXPECT_EQ(TPX_test_id(0), 136);
  EXPECT_EQ(TPX_test_id(1), 136);
  EXPECT_EQ(TPX_test_id(2), -33);
  EXPECT_EQ(tpx::active_modules, 2);
  EXPECT_EQ(tpx::tpx_priv[0]->evt_addon, 136);  // firmware variant 1 has the add-on board
}

// Closing empties the table and frees the staging buffers. A call for all modules then returns
// -31, a call for a single one -33. The parameter file is still in place, so the same path
// initialises all eight modules again.
TEST_F(Library, CloseReleasesAndInitMayRunAgain) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
  EXPECT_EQ(tpx::active_modules, 8);
  for (int16_t n = 0; n < tpx::kMaxModules; ++n)  // every module tried has its staging buffer
    EXPECT_EQ(tpx::string_transfer_buf[n].size(), tpx::kTransferBufBytes);
  EXPECT_EQ(TPX_close(), 0);
  EXPECT_EQ(table(), std::vector<std::vector<int>>(8, kEmpty));
  EXPECT_EQ(tpx::active_modules, 0);
  EXPECT_EQ(TPX_set_parameter(-1, 0, 1.0f), -31);  // no module is active any more
  EXPECT_TRUE(tpx::string_transfer_buf[0].empty());
  EXPECT_EQ(TPX_test_id(0), -33);
  EXPECT_EQ(TPX_get_mode(), 0);  // the library stays initialised, back in hardware mode
  EXPECT_EQ(TPX_close(), 0);
  std::string path = path_;
  EXPECT_EQ(TPX_init(path.data()), 0);
  EXPECT_EQ(TPX_test_id(7), 184);
}

TEST_F(Library, CloseReleasesTheModulesForTheNextInit) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  ASSERT_EQ(TPX_close(), 0);
  // Another card: module 0 was released and is not taken again.
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 1\r\n"), 0);
  EXPECT_EQ(TPX_test_id(0), -33);
  EXPECT_EQ(TPX_test_id(1), 184);
  // Only the newly taken module is counted; the one from the first initialisation no longer is.
  EXPECT_EQ(tpx::active_modules, 1);
  ASSERT_EQ(TPX_close(), 0);
  // Hardware after a simulation: the simulated entries are gone.
  EXPECT_EQ(init_with("SIMULATION = 0\r\n"), -31);
  EXPECT_EQ(table(), std::vector<std::vector<int>>(8, kEmpty));
}

TEST_F(Library, SecondInitKeepsTakenModules) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  // Differs from the value the file gives, so the second initialisation visibly puts 10 back. The
  // module remains taken and is not counted twice.
  ASSERT_EQ(TPX_set_parameter(0, 13, 12.0f), 0);
  std::string path = path_;
  EXPECT_EQ(TPX_init(path.data()), 0);
  EXPECT_EQ(TPX_test_id(0), 184);
  EXPECT_EQ(tpx::active_modules, 1);
  float v = 0;
  EXPECT_EQ(TPX_get_parameter(0, 13, &v), 0);
  EXPECT_EQ(v, 10.0f);  // a simulated module gets the file's parameters again
}

// A simulated module taken again as another type starts from that type's properties: the
// routing word and the memory layout are those a first initialisation of the type gives.
TEST_F(Library, SecondInitOfAnotherTypeTakesThatTypesProperties) {
  const struct {
    const char* first;
    const char* second;
  } kCases[] = {{"SIMULATION = 136\r\n", "SIMULATION = 164\r\n"},
                {"SIMULATION = 136\r\n", "SIMULATION = 184\r\n"},
                {"SIMULATION = 164\r\n", "SIMULATION = 136\r\n"},
                {"SIMULATION = 112\r\n", "SIMULATION = 164\r\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.first) + c.second);
    // The case before ends with its modules still taken; they are released here so that the
    // reference values come from a first initialisation.
    tpx::close();
    tpx::library_attach();
    ASSERT_EQ(init_with(c.second), 0);
    float fresh_routing = -1;
    ASSERT_EQ(TPX_get_parameter(0, 25, &fresh_routing), 0);
    TPXMemConfig fresh{};
    ASSERT_EQ(TPX_configure_memory(0, -1, 0, &fresh), 0);
    // A copy of the structure, not a pointer, because module 0 is closed and set up again before
    // the comparison.
    const tpx::TPXPriv fresh_priv = *tpx::tpx_priv[0];

    tpx::close();
    tpx::library_attach();
    ASSERT_EQ(init_with(c.first), 0);
    ASSERT_EQ(init_with(c.second), 0);  // no close between
    float routing = -1;
    ASSERT_EQ(TPX_get_parameter(0, 25, &routing), 0);
    // The routing word, memory layout and private fields must equal the reference; a leftover of
    // the first type, such as the add-on of a 136, would show up here.
    EXPECT_EQ(routing, fresh_routing);
    TPXMemConfig again{};
    ASSERT_EQ(TPX_configure_memory(0, -1, 0, &again), 0);
    EXPECT_EQ(again.block_length, fresh.block_length);
    EXPECT_EQ(again.max_block_no, fresh.max_block_no);
    EXPECT_EQ(tpx::tpx_priv[0]->evt_type, fresh_priv.evt_type);
    EXPECT_EQ(tpx::tpx_priv[0]->ext_routing, fresh_priv.ext_routing);
  }
}

// Unlike TPX_get_version, this call does not return -28 before initialisation: it reports the
// empty entry or the bad number. Either output pointer may be checked alone, as the null second
// one shows.
TEST_F(Library, HardVersionOfEmptyAndFoundEntries) {
  int16_t h = 5, a = 5;
  EXPECT_EQ(TPX_get_hard_version(0, &h, &a), -33);
  EXPECT_EQ(TPX_get_hard_version(9, &h, &a), -32);
  ASSERT_EQ(init_with("SIMULATION = 136\r\nPCI_CARD_NO = 0\r\n"), 0);
  EXPECT_EQ(TPX_get_hard_version(0, &h, nullptr), 0);
  EXPECT_EQ(h, 0);
}

// Modules as discovery leaves them in hardware mode: (type, bus) per entry, the rest empty.
void found_in_hardware(const std::vector<std::pair<int, int>>& modules) {
  std::vector<int> buses;
  for (size_t n = 0; n < modules.size(); ++n) {
    // Slot numbers start at 1; the entry is neither in use nor initialised yet.
    tpx::orig_tpx_mod[n] = TPXModInfo{static_cast<int16_t>(modules[n].first),
                                      static_cast<int16_t>(modules[n].second),
                                      static_cast<int16_t>(n + 1), 0, -1, 0};
    tpx::cardNum[n] = static_cast<int32_t>(n);
    // A bus is listed once however many modules it has, and the list is sorted afterwards: modules
    // on buses 2, 5, 2 give the list 2, 5 and a count of 2.
    if (std::find(buses.begin(), buses.end(), modules[n].second) == buses.end())
      buses.push_back(modules[n].second);
  }
  std::sort(buses.begin(), buses.end());
  for (size_t i = 0; i < buses.size(); ++i) tpx::bus_list[i] = buses[i];
  tpx::bus_count = static_cast<int32_t>(buses.size());
  tpx::modules_found = tpx::hard_modules_found = static_cast<uint32_t>(modules.size());
}

// PCI_BUS_NO is an index into the sorted list of buses, not a bus number. Entry 1 is bus 5, so the
// 164 moves to the front, the others keep their order, and only the 164 is tried. An index of 7 is
// limited to 1, the last bus found. Card number 9 is limited to 2, so only the 116 is tried.
TEST_F(Library, HardwareModulesAreNumberedAndSelectedByBusAndCard) {
  // The cards of this table are not on the (empty) simulated bus, so every bridge open fails:
  // the tried entries show -5, the others -1.
  const struct {
    const char* name;
    std::string base;
    std::vector<int> want_types;  // table order after the renumbering
    std::vector<int> want_init;
  } kCases[] = {
      {"all", "", {184, 164, 116, -1}, {-5, -5, -5, -1}},
      {"bus_entry_one_first", "PCI_BUS_NO = 1\r\n", {164, 184, 116, -1}, {-5, -1, -1, -1}},
      {"bus_limited_to_the_buses_found", "PCI_BUS_NO = 7\r\n", {164, 184, 116, -1},
       {-5, -1, -1, -1}},
      {"card_limited_to_the_modules_found", "PCI_CARD_NO = 9\r\n", {184, 164, 116, -1},
       {-1, -1, -5, -1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tpx::library_attach();
    found_in_hardware({{184, 2}, {164, 5}, {116, 2}});
    // The result is 0 even though no module could be opened; -31 is returned when no module was
    // found at all.
    EXPECT_EQ(init_with("SIMULATION = 0\r\n" + c.base), 0);
    EXPECT_EQ(TPX_get_mode(), 0);
    for (int16_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      TPXModInfo m{};
      ASSERT_EQ(TPX_get_module_info(n, &m), 0);
      EXPECT_EQ(m.module_type, c.want_types[n]);
      EXPECT_EQ(m.init, c.want_init[n]);
      EXPECT_EQ(m.in_use, 0);
      EXPECT_EQ(TPX_test_id(n), -33);
    }
    EXPECT_EQ(tpx::active_modules, 0);
    char text[100];
    EXPECT_EQ(TPX_get_error_string(-27, text, sizeof text), 0);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check;
    // the rest of the driver's message is left open.
    EXPECT_EQ(std::string(text).rfind("WinDriver : Device not found", 0), 0u) << text;
    // found but not taken: the version kept from discovery
    tpx::FPGA_ver[0] = 0x305;
    uint16_t v = 0;
    EXPECT_EQ(TPX_get_version(0, &v), 0);
    EXPECT_EQ(v, 0x305);
    tpx::close();
  }
}

// The public header must stay usable from C. The compiler only checks the syntax and writes no
// output; -x c makes it treat the header as a C source, and -Werror turns a warning into a
// failure.
TEST(CInterface, HeaderCompilesAsC) {
  const char* root = std::getenv("QD_TEST_SOURCE_DIR");
  // Skipped, not failed, where the source folder is not set or the shell finds no cc.
  if (root == nullptr || std::system("command -v cc > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no C compiler or source folder";
  const std::string cmd = std::string("cc -std=c11 -Wall -Werror -fsyntax-only -x c ") + root +
                          "/tpxlib/tpx_capi.h";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace tpx_test
