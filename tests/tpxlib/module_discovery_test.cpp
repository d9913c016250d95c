/*
 * Checks how the library finds modules on a virtual PCI bus, puts them in order and decides which
 * of them it may use. Tests place cards with add(), let attach() run the discovery, and then read
 * the library's global tables; tests that change the forced mode afterwards have to search again
 * themselves. The order is by bus and then by serial text, and index n means the same module in
 * the module table, the serial list and the card numbers. A module counts as held when its in-use
 * bit is set or another holder has its lock file. The later tests use a second process, since an
 * flock outlives neither its holder nor the last descriptor.
 */
#include "tpxlib/module_discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/special_files.h"
#include "tests/tpxlib/hw_fixture.h"
#include "tpxlib/module_init.h"

namespace tpx_test {
namespace {

using Discovery = HwTest;

// One table entry reduced to what the tests compare. The defaulted operator== lets whole vectors
// be compared, so order and count are checked together with the values.
struct Row {
  int type, bus, slot, in_use;
  std::string serial;
  bool operator==(const Row&) const = default;
};
// Found by GoogleTest through the namespace of Row, so a failed comparison prints readable rows
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.type << ", bus " << r.bus << ", slot " << r.slot << ", in_use " << r.in_use
            << ", '" << r.serial << "'}";
}

// The numbered part of the discovered table.
std::vector<Row> numbered() {
  std::vector<Row> rows;
  for (int n = 0; n < tpx::kMaxModules; ++n) {
    const TPXModInfo& e = tpx::orig_hard_tpx_mod[n];
    // A type of -1 marks an empty entry. Skipping it keeps the number order, but the index in the
    // result equals the module number only while the entries have no gap.
    if (e.module_type == -1) continue;
    rows.push_back({e.module_type, e.bus_number, e.slot_number, e.in_use, tpx::module_serial[n]});
  }
  return rows;
}

// The buses are added as 3 and 1 and must come out ascending. On bus 3 the serials A050, A100 and
// B200 decide, not the slots 5, 2 and 1.
TEST_F(Discovery, FindsModulesBySubsystemAndNumbersThemByBusThenSerial) {
  add(116, 3, 1, "B200");
  add(118, 1, 4, "c300 spare");
  add(116, 3, 2, "A100");
  add(136, 3, 5, "A050");
  attach();
  // Families differ, but on one bus only the serial text counts; the text is upper-cased and
  // cut at its first word.
  EXPECT_EQ(numbered(), (std::vector<Row>{{118, 1, 4, 0, "C300"},
                                          {136, 3, 5, 0, "A050"},
                                          {116, 3, 2, 0, "A100"},
                                          {116, 3, 1, 0, "B200"}}));
  // The counters agree with the table: four modules on two different buses, each bus listed once
  // although three cards share bus 3.
  EXPECT_EQ(tpx::modules_found, 4u);
  EXPECT_EQ(tpx::bus_count, 2);
  EXPECT_EQ(tpx::bus_list[0], 1);
  EXPECT_EQ(tpx::bus_list[1], 3);
  // card indices count the cards of the bridge's vendor and device in scan order
  EXPECT_EQ(
      (std::vector<int32_t>{tpx::cardNum[0], tpx::cardNum[1], tpx::cardNum[2], tpx::cardNum[3]}),
      (std::vector<int32_t>{1, 3, 2, 0}));
}

TEST_F(Discovery, SerialTextsOfEveryEepromKindOrderTheModules) {
  // serial texts from the module's own two-wire EEPROM (its lines differ by type) and from
  // the bridge EEPROM sort together on one bus
  add(184, 4, 1, "D400");
  add(116, 4, 2, "B200");
  add(112, 4, 3, "C300");
  add(164, 4, 4, "A100");
  add(194, 4, 5, "E500");
  add(114, 4, 6, "A050");
  attach();
  // Slots 1 to 6 come out as 6, 4, 2, 3, 1, 5, so neither the slot nor the place the serial was
  // read from affects the order.
  EXPECT_EQ(numbered(), (std::vector<Row>{{114, 4, 6, 0, "A050"},
                                          {164, 4, 4, 0, "A100"},
                                          {116, 4, 2, 0, "B200"},
                                          {112, 4, 3, 0, "C300"},
                                          {184, 4, 1, 0, "D400"},
                                          {194, 4, 5, 0, "E500"}}));
}

// Types 164 and 166, and likewise 172 and 174, look the same on the bus. The type text in the
// module's EEPROM settles which one it is, and a text that agrees leaves the type as found.
TEST_F(Discovery, TypeTextCorrectsTheSharedFamilies) {
  const struct {
    int16_t found;
    std::string text;
    int16_t want;
  } kCases[] = {
      {164, "TPX-166", 166}, {164, "TPX-164", 164}, {172, "TPX-174", 174}, {172, "TPX-172", 172}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    plat::pci::sim::reset();
    tpx_sim::ModuleSpec s;
    s.type = c.found;
    s.serial = "A1";
    s.type_text = c.text;
    (void)tpx_sim::add_module(s);
    attach();
    EXPECT_EQ(numbered(), (std::vector<Row>{{c.want, 0, 0, 0, "A1"}}));
  }
}

TEST_F(Discovery, WithoutTheDriverEveryEntryShowsTheDriverError) {
  ASSERT_EQ(plat::pci::select_backend("sysfs"), plat::pci::kOk);
  // The sysfs backend is pointed at a tree that does not exist, so opening the driver fails during
  // attach().
  plat::pci::set_sysfs_root(locks_.file("no_such_tree"));
  attach();
  // Root and backend go back before the checks, because a failing check must not leave the
  // following tests on the wrong backend.
  plat::pci::set_sysfs_root("/sys/bus/pci/devices");
  ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
  for (int n = 0; n < tpx::kMaxModules; ++n) {
    EXPECT_EQ(tpx::tpx_mod[n].init, -5);
    EXPECT_EQ(tpx::orig_tpx_mod[n].init, -5);
    EXPECT_EQ(tpx::orig_hard_tpx_mod[n].module_type, -1);
  }
  char text[80];
  EXPECT_EQ(TPX_get_error_string(-27, text, sizeof text), 0);
  EXPECT_STREQ(text, "WinDriver : Cannot open WinDriver device\n");
}

// A bridge chip alone does not make a module. The subsystem has to match too, and this card gets
// neither a table entry nor a place in the count.
TEST_F(Discovery, CardOfAnotherSubsystemIsNotAModule) {
  plat::pci::sim::CardSpec c;
  c.slot = {0, 3, 0};
  c.vendor = 0x10B5;
  c.device = 0x9054;
  c.sub_vendor = 0x10B5;
  c.sub_id = 0x1299;
  (void)plat::pci::sim::add_card(c);
  attach();
  EXPECT_TRUE(numbered().empty());
  EXPECT_EQ(tpx::modules_found, 0u);
}

// The version comes from the module's registers and the hardware version from its type text. The
// in-use bit that add() sets for the second card shows up as in_use -1.
TEST_F(Discovery, VersionAndHeldStateComeFromTheModule) {
  add(116, 0, 1, "A1", false, 0x0321);
  add(116, 0, 2, "A2", true);
  add(136, 0, 3, "A3", false, 0x0905);
  attach();
  EXPECT_EQ(tpx::FPGA_ver[0], 0x0321);
  EXPECT_EQ(tpx::FPGA_ver[2], 0x0905);
  EXPECT_EQ(tpx::mod_hver[2], 1);  // "v.1" in the EVT module's type text
  EXPECT_EQ(tpx::orig_hard_tpx_mod[0].in_use, 0);
  EXPECT_EQ(tpx::orig_hard_tpx_mod[1].in_use, -1);
  // discovery leaves no bridge open and no record behind
  for (int n = 0; n < tpx::kMaxModules; ++n) EXPECT_EQ(tpx::tpxdata[n], nullptr);
  // Equal numbers of opens and closes mean that discovery released each bridge it opened,
  // including the one of the held module.
  EXPECT_TRUE(plat::pci::sim::ops(plat::pci::sim::OpKind::kOpen).size() ==
              plat::pci::sim::ops(plat::pci::sim::OpKind::kClose).size());
}

// The skip value n leaves out n - 1 modules, counted in numbering order: 3 drops A1 and B2 and
// keeps C3, which then becomes module 0.
TEST_F(Discovery, SkipCountLeavesOutTheFirstModulesInOrder) {
  add(116, 2, 1, "C3");
  add(116, 2, 2, "A1");
  add(116, 2, 3, "B2");
  attach();
  (void)TPX_force_mode(1, 116, 3, 3, 0);  // skip 3: two modules skipped
  // attach() searched before the forced mode was set, so the search has to run again to take it
  // into account.
  tpx::find_tpx_modules();
  EXPECT_EQ(numbered(), (std::vector<Row>{{116, 2, 1, 0, "C3"}}));
}

// The 118 moves up to number 0: modules of other families are dropped before numbering and leave
// no gap.
TEST_F(Discovery, ForcedHardwareSearchTakesOnlyThatFamily) {
  add(116, 0, 1, "A1");
  add(118, 0, 2, "A2");
  attach();
  (void)TPX_force_mode(1, 118, 1, 0, 0);
  tpx::find_tpx_modules();
  EXPECT_EQ(numbered(), (std::vector<Row>{{118, 0, 2, 0, "A2"}}));
}

// With a hardware count given, free modules are numbered first and held ones follow, both groups
// in serial order. The count of 2 does not cut the table: all five are still listed.
TEST_F(Discovery, HeldModulesArePassedOverWhileFreeOnesRemainWithAHardwareCount) {
  add(116, 0, 1, "A1", true);
  add(116, 0, 2, "A2");
  add(116, 0, 3, "A3", true);
  add(116, 0, 4, "A4");
  add(116, 0, 5, "A5");
  attach();
  (void)TPX_force_mode(1, 116, 2, 0, 0);  // skip 0: no skip count
  tpx::find_tpx_modules();
  EXPECT_EQ(numbered(), (std::vector<Row>{{116, 0, 2, 0, "A2"},
                                          {116, 0, 4, 0, "A4"},
                                          {116, 0, 5, 0, "A5"},
                                          {116, 0, 1, -1, "A1"},
                                          {116, 0, 3, -1, "A3"}}));
}

// The table has eight places. The two cases reach the limit by different paths, since the overflow
// happens either inside one family's scan or when a second family is added.
TEST_F(Discovery, SurplusModulesNeverOverrunTheTable) {
  const struct {
    const char* name;
    std::vector<int16_t> types;  // one card each, on bus 0 in slot order
    std::vector<std::string> want_serials;
  } kCases[] = {
      // nine cards of one family: the ninth in scan order is left out
      {"nine_of_one_family",
       {116, 116, 116, 116, 116, 116, 116, 116, 116},
       {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}},
      // nine modules of two families: the last in numbering order is left out
      {"nine_of_two_families",
       {118, 116, 118, 116, 118, 116, 118, 116, 118},
       {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plat::pci::sim::reset();
    // Serials S1 to S9 rise with the slot and have one digit each, so text order and scan order
    // agree and S9 is the one left out in both cases.
    for (size_t i = 0; i < c.types.size(); ++i)
      add(c.types[i], 0, static_cast<uint32_t>(i + 1), "S" + std::to_string(i + 1));
    attach();
    std::vector<std::string> serials;
    for (const Row& r : numbered()) serials.push_back(r.serial);
    EXPECT_EQ(serials, c.want_serials);
    // The count stays within the table as well, so a loop up to modules_found cannot run past its
    // end.
    EXPECT_LE(tpx::modules_found, static_cast<uint32_t>(tpx::kMaxModules));
  }
}

// At most one module may drive the shared clock. Scan order meets B2 first, and it keeps its bit;
// A1 loses its bit although it is held too, and so does the free C3. Sorted by serial, B2 is
// number 1, which is the value master_clk_m_no takes.
TEST_F(Discovery, OneHeldModuleKeepsTheMasterClock) {
  tpx_sim::VirtualModule held1 = add(116, 0, 1, "B2", true);
  tpx_sim::VirtualModule held2 = add(116, 0, 2, "A1", true);
  tpx_sim::VirtualModule free1 = add(116, 0, 3, "C3");
  // The bits are set before attach(), because the clean-up is part of the discovery.
  for (auto* m : {&held1, &held2, &free1}) m->regs->set_reg(0x06, 0x2000);
  attach();
  // the first found (scan order) keeps its bit and is marked by its number (serial order)
  EXPECT_EQ(held1.regs->reg(0x06) & 0x2000, 0x2000);
  EXPECT_EQ(held2.regs->reg(0x06) & 0x2000, 0);
  EXPECT_EQ(free1.regs->reg(0x06) & 0x2000, 0);
  EXPECT_EQ(tpx::master_clk_m_no, 1);
  EXPECT_EQ(tpx::master_clk_disabled, 1);
}

// Two results in one call: the return value counts the free modules of the type, the out parameter
// counts all of them. Two 184 cards with one held give 1 and 2. The out parameter may be null.
TEST_F(Discovery, ConfigurationCheckCountsModulesOfATypeAndTheFreeOnes) {
  add(184, 0, 1);
  add(184, 0, 2, "", true);
  add(116, 0, 3, "A3");
  attach();
  // A start value no count can have, so the checks prove that the call wrote the number.
  int32_t count = -5;
  EXPECT_EQ(tpx::check_tpx_configuration(184, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(tpx::check_tpx_configuration(116, nullptr), 1);
  EXPECT_EQ(tpx::check_tpx_configuration(113, &count), 0);
  EXPECT_EQ(count, 0);
}

// With no module on the bus the call returns 0 and leaves the caller's count alone, unlike the
// case above where other types are present and 0 is written.
TEST_F(Discovery, ConfigurationCheckWithoutModulesLeavesTheCount) {
  attach();
  int32_t count = 7;
  EXPECT_EQ(tpx::check_tpx_configuration(184, &count), 0);
  EXPECT_EQ(count, 7);
}

// For a simulated module the setter is without effect and the getter gives 0, even though a real
// card of the same type sits on the bus.
TEST_F(Discovery, InUseBitOfASimulatedModuleTouchesNoHardware) {
  add(116, 0, 1, "A1");
  attach();
  ASSERT_EQ(init_with("SIMULATION = 116\r\n"), 0);
  // Clears the traffic of discovery, so that whatever the log shows comes from the two calls
  // below.
  plat::pci::sim::clear_log();
  tpx::set_tpx_in_use_bit(0, 1);
  EXPECT_EQ(tpx::get_tpx_in_use_bit(0), 0);
  EXPECT_TRUE(plat::pci::sim::log().empty());
}

// Releasing a module also switches off its master clock, whose bit in register 0x06 depends on the
// type; type 184 has none there.
TEST_F(Discovery, InUseBitAndMasterClockBitOfAHardwareModule) {
  const struct {
    int16_t type;
    uint16_t clock_bit;
  } kCases[] = {{116, 0x2000}, {114, 0x20}, {184, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    plat::pci::sim::reset();
    tpx_sim::VirtualModule m = add(c.type, 0, 1, "A1");
    attach();
    ASSERT_EQ(init_hardware(), 0);
    ASSERT_EQ(TPX_test_id(0), c.type);
    EXPECT_EQ(tpx::get_tpx_in_use_bit(0), 1);
    EXPECT_TRUE(m.regs->in_use_bit());
    // Both possible clock bits are set. After the release 0x2020 must read 0x0020 on type 116,
    // 0x2000 on type 114 and still 0x2020 on type 184.
    m.regs->set_reg(0x06, static_cast<uint16_t>(m.regs->reg(0x06) | 0x2020));
    tpx::set_tpx_in_use_bit(0, 0);
    EXPECT_FALSE(m.regs->in_use_bit());
    EXPECT_EQ(m.regs->reg(0x06) & 0x2020, 0x2020 & ~c.clock_bit);
    tpx::set_tpx_in_use_bit(0, 1);
    EXPECT_TRUE(m.regs->in_use_bit());
    tpx::close();
  }
}

// The initialisation as a whole returns 0; the refusal stands in the module's own status as -6,
// and calls on that module give -33.
TEST_F(Discovery, ModuleHeldByInUseBitIsRefused) {
  tpx_sim::VirtualModule m = add(116, 0, 1, "A1", true);
  attach();
  EXPECT_EQ(init_hardware(), 0);
  TPXModInfo info{};
  ASSERT_EQ(TPX_get_module_info(0, &info), 0);
  EXPECT_EQ(info.in_use, -1);
  EXPECT_EQ(info.init, -6);
  EXPECT_EQ(TPX_test_id(0), -33);
  tpx::close();
  EXPECT_TRUE(m.regs->in_use_bit());  // the holder's bit stays
}

// Here the in-use bit is clear and just the lock file tells of the holder. The flock works within
// one process because the library opens the file anew, and locks of two separate opens exclude
// each other. The refused module's bit must stay clear.
TEST_F(Discovery, ModuleLockedByAnotherHolderIsRefused) {
  tpx_sim::VirtualModule m = add(116, 2, 7, "A1");
  const std::string path = tpx::lock_path({2, 7, 0});
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  attach();
  EXPECT_EQ(tpx::orig_hard_tpx_mod[0].in_use, -1);
  EXPECT_EQ(init_hardware(), 0);
  EXPECT_EQ(TPX_get_init_status(0), -6);
  EXPECT_FALSE(m.regs->in_use_bit());
  ::close(fd);
}

TEST_F(Discovery, FreeModuleTakenByTwoProcessesAtOnceGoesToOne) {
  // The bit reads clear for both: only the card lock keeps the second process out.
  tpx_sim::VirtualModule m = add(184, 0, 4);
  attach();
  // ready tells the parent that the child has the lock; done keeps the child alive, and with it
  // the lock, until the parent has tried.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // the other process takes the module's lock as its library would, then waits
    const bool took = tpx::take_card_lock(0, {0, 4, 0}) == tpx::LockResult::kTaken;
    char b = took ? 'y' : 'n';
    (void)!write(ready[1], &b, 1);
    (void)!read(done[0], &b, 1);
    // _exit skips the destructors and exit handlers inherited from the parent, which would
    // otherwise run a second time in the child.
    _exit(0);
  }
  char b = 0;
  // Blocks until the child reports. Without this wait the parent could try first and win the card.
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  ASSERT_EQ(b, 'y');
  EXPECT_FALSE(m.regs->in_use_bit());
  EXPECT_EQ(init_hardware(), 0);
  EXPECT_EQ(TPX_get_init_status(0), -6);
  EXPECT_EQ(TPX_test_id(0), -33);
  (void)!write(done[1], &b, 1);
  int status = 0;
  // The lock ends with the child, so the parent has to wait for its exit before the module can be
  // expected to be free.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int f : {ready[0], ready[1], done[0], done[1]}) ::close(f);
  // the other process is gone: the module is free again
  tpx::close();
  attach();
  EXPECT_EQ(init_hardware(), 0);
  EXPECT_EQ(TPX_test_id(0), 184);
  EXPECT_TRUE(tpx::holds_card_lock(0));
}

// Two processes that take one free card end with one holder, also when someone has put a
// folder or a FIFO at the lock file's path; a dangling link there keeps both out instead of
// letting both in, and the refusal names the lock file.
TEST_F(Discovery, TwoProcessesNeverBothTakeACard) {
  const std::string path = tpx::lock_path({0, 4, 0});
  // plant prepares the lock path before the round and reports whether that worked; holders is the
  // number of processes that may end up with the card. A folder or FIFO is overcome and one
  // process wins, while the dangling link stops both.
  const struct { const char* name; std::function<bool()> plant; int holders; } kCases[] = {
      {"free", [] { return true; }, 1},
      {"folder", [&] { return ::mkdir(path.c_str(), 0777) == 0; }, 1},
      {"fifo", [&] { return qd_test::make_fifo(path); }, 1},
      {"dangling_link", [&] { return ::symlink((path + "-gone").c_str(), path.c_str()) == 0; }, 0},
  };
  // Opening a FIFO can block until its other end is opened, and the pipe reads below wait on the
  // other process, so the loop could otherwise hang.
  qd_test::Watchdog watchdog(30);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plat::pci::sim::reset();
    // remove_all copes with a folder as well as a file, and removes a link itself without
    // following it.
    std::filesystem::remove_all(path);
    ASSERT_TRUE(c.plant());
    (void)add(184, 0, 4);
    attach();
    int result[2], done[2];
    ASSERT_EQ(pipe(result), 0);
    ASSERT_EQ(pipe(done), 0);
    // After the fork each process has its own copy of the virtual bus, so an in-use bit set by the
    // child is not seen by the parent. What the two share is the lock file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int16_t rc = init_hardware();
      // Sends the module type on success and an error code otherwise, so 184 identifies a holder.
      const int16_t id = rc == 0 ? TPX_test_id(0) : rc;
      (void)!write(result[1], &id, sizeof id);
      char b = 0;
      (void)!read(done[0], &b, 1);  // holds the card until the parent has tried
      _exit(0);
    }
    int16_t child_id = 0;
    ASSERT_EQ(read(result[0], &child_id, sizeof child_id), static_cast<ssize_t>(sizeof child_id));
    ASSERT_EQ(init_hardware(), 0);
    const int16_t parent_id = TPX_test_id(0);
    EXPECT_EQ(TPX_get_init_status(0), -6);  // the parent comes second, or nobody gets it
    // The message must name the path, so that a user can find and remove what stands in the way.
    EXPECT_NE(tpx::card_lock_text().find(path), std::string::npos) << tpx::card_lock_text();
    (void)!write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int f : {result[0], result[1], done[0], done[1]}) ::close(f);
    // Counts the holders whichever process won: a child with 184 and a parent with -33 give 1, and
    // two refusals give 0.
    EXPECT_EQ((child_id == 184 ? 1 : 0) + (parent_id == 184 ? 1 : 0), c.holders)
        << child_id << " " << parent_id;
    tpx::close();
    tpx::library_detach();
  }
  // The last case leaves its dangling link behind, which would keep later tests from taking slot
  // 4.
  std::filesystem::remove_all(path);
}

// Setting the mode with the force argument takes over a module whose in-use bit belongs to someone
// else. From then on it counts as the library's own: close() clears the bit, unlike for a refused
// module, and also drops the record of the forced take-over.
TEST_F(Discovery, ForceUseTakesAHeldModuleAndRecordsIt) {
  tpx_sim::VirtualModule m = add(116, 0, 1, "A1", true);
  attach();
  ASSERT_EQ(init_hardware(), 0);
  ASSERT_EQ(TPX_test_id(0), -33);
  int32_t flags[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(TPX_set_mode(0, 1, flags), 0);
  EXPECT_EQ(TPX_test_id(0), 116);
  EXPECT_TRUE(tpx::module_taken_by_force(0));
  tpx::close();
  EXPECT_FALSE(tpx::module_taken_by_force(0));
  EXPECT_FALSE(m.regs->in_use_bit());
}

}  // namespace
}  // namespace tpx_test
