/*
 * Runs the PCI bridge functions against a simulated bus: a test adds cards, calls the card
 * counting, port, register or DMA functions, then checks the return value, the error text and the
 * log of operations the simulator recorded. Much of the state is global, such as the driver handle
 * qd_hWD, the error string, the sleep switch and the selected back end, so the order of calls
 * within a test matters. The two tests that switch to the sysfs back end go back to "sim" at their
 * end. The DMA tests share a fixture that opens one 9054 card with known local space bases.
 */
#include "common/pci_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/sim_bus_fixture.h"
#include "tests/platform/pci/fake_sysfs.h"
#include "tests/support/temp_dir.h"

namespace qd {
namespace {

using qd_test::bridged_card;
using qd_test::sim::OpKind;
namespace sim = plat::pci::sim;

class PciBridge : public qd_test::SimBusTest {};

// A list entry is the card's position among the cards with the same vendor and device id. For
// 0xA100 the entries are 0 and 2, because the 0xB200 card on bus 4 takes position 1 and the 9050
// takes none. With kAnySubsystem the three cards are counted but the lists stay untouched.
TEST_F(PciBridge, SubsystemListingCountsAllOrTheMatchingOnes) {
  bridged_card(0x9054, 3, 4, 0x10B5, 0xA100);
  bridged_card(0x9054, 4, 1, 0x10B5, 0xB200);
  bridged_card(0x9050, 4, 2, 0x10B5, 0xA100);   // another device id: not listed
  bridged_card(0x9054, 6, 9, 0x10B5, 0xA100);
  struct Case {
    const char* name;
    uint32_t subsys;
    uint32_t want;
    std::vector<uint32_t> index;
    std::vector<uint32_t> buses;
  };
  // The subsystem word holds the subsystem device id in its upper half and the vendor id in its
  // lower half: 0xA100 and 0x10B5 give 0xA10010B5.
  const Case kCases[] = {
      {"any", kAnySubsystem, 3, {}, {}},
      {"a100", 0xA1000000u | 0x10B5u, 2, {0, 2}, {3, 6}},
      {"b200", 0xB2000000u | 0x10B5u, 1, {1}, {4}},
      {"none", 0x12345678u, 0, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fill values 77 and 99 differ from every expected index and bus, so a write past the
    // matching entries shows.
    std::vector<uint32_t> index(4, 77);
    std::vector<PciSlot> slots(4, PciSlot{99, 99, 99});
    EXPECT_EQ(P9050_CountQDCards(kPlxVendor, 0x9054, c.subsys, index.data(), slots.data(), 4), c.want);
    for (size_t i = 0; i < 4; ++i) {
      if (i < c.index.size()) {
        EXPECT_EQ(index[i], c.index[i]);
        EXPECT_EQ(slots[i].bus, c.buses[i]);
      } else {
        EXPECT_EQ(index[i], 77u) << "list entry " << i << " touched";
        EXPECT_EQ(slots[i].bus, 99u);
      }
    }
    EXPECT_STREQ(P9050_ErrorString, "");
  }
  // null lists only count; a short list is filled up to its capacity
  EXPECT_EQ(P9050_CountQDCards(kPlxVendor, 0x9054, 0xA10010B5u, nullptr, nullptr, 0), 2u);
  // The capacity passed is 1 although the array has room for 2: the return value still counts both
  // matches, while the second entry must keep its 77.
  uint32_t one[2] = {77, 77};
  EXPECT_EQ(P9050_CountQDCards(kPlxVendor, 0x9054, 0xA10010B5u, one, nullptr, 1), 2u);
  EXPECT_EQ(one[0], 0u);
  EXPECT_EQ(one[1], 77u);
}

TEST_F(PciBridge, ScansReportWhyTheyFoundNothing) {
  const struct { const char* name; uint32_t vendor, device; const char* text; } kCases[] = {
      {"plx", kPlxVendor, 0x9054, "no PLX9054 cards found\n"},
      {"quicklogic", kQuickLogicVendor, 0x5130, "no QL5232/QL5130 cards found\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(P9050_CountQDCards(c.vendor, c.device, kAnySubsystem, nullptr, nullptr, 0), 0u);
    EXPECT_STREQ(P9050_ErrorString, c.text);
  }
  EXPECT_EQ(P9050_CountCards(kPlxVendor, 0x9054), 0u);
  EXPECT_STREQ(P9050_ErrorString, "no cards found\n");

  // A handle of -1 makes the scan fail before it looks for cards. One matching card is present, so
  // the error text must come from the driver and not from an empty bus.
  qd_hWD = -1;
  bridged_card(0x9054, 3, 4, 0x10B5, 0xA100);
  EXPECT_EQ(P9050_CountQDCards(kPlxVendor, 0x9054, kAnySubsystem, nullptr, nullptr, 0), 0u);
  EXPECT_STREQ(P9050_ErrorString, "Cannot open WinDriver device\n");
}

// Ids of 0 are compared like other ids and are no wildcard: with two 9054 cards present the count
// for (0, 0) is 0, and it becomes 1 once a card with zero ids is added.
TEST_F(PciBridge, CountCardsCountsByIdAndAllZeroIdsOnlyForAZeroCard) {
  bridged_card(0x9054, 3, 4, 0x10B5, 0xA100);
  bridged_card(0x9054, 5, 4, 0x10B5, 0xA100);
  EXPECT_EQ(P9050_CountCards(kPlxVendor, 0x9054), 2u);
  EXPECT_EQ(P9050_CountCards(0, 0), 0u);
  sim::CardSpec zero;
  zero.slot = {8, 0, 0};
  sim::add_card(zero);
  EXPECT_EQ(P9050_CountCards(0, 0), 1u);
}

TEST_F(PciBridge, DriverVersionIsMinusOneWithoutADriver) {
  EXPECT_EQ(GetWinDriverVersion(), 1020);
  qd_test::TempDir dir;
  // The root is set before the back end is selected. The directory does not exist, so version and
  // registration both give -1 and a count leaves the driver's error text.
  plat::pci::set_sysfs_root(dir.file("missing"));
  ASSERT_EQ(plat::pci::select_backend("sysfs"), plat::pci::kOk);
  EXPECT_EQ(GetWinDriverVersion(), -1);
  EXPECT_EQ(RegisterWinDriver(), -1);
  EXPECT_EQ(P9050_CountCards(kPlxVendor, 0x9054), 0u);
  EXPECT_STREQ(P9050_ErrorString, "Cannot open WinDriver device\n");
  // Root and back end are process-wide, so both are put back for the tests that follow.
  plat::pci::set_sysfs_root({});
  ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
}

// The cards are numbered by bus address and not by the order they were added: bus 2 is 0, bus 3 is
// 1 and bus 7 is 2. The two 0xA100 cards therefore come back as 1 and 2. The slot in "07:0a.0" is
// hexadecimal, hence 10.
TEST_F(PciBridge, LinuxBackEndListsTheCardsOfASysfsTree) {
  qd_test::TempDir tree;
  pci_test::add_device(tree.path(), "0000:03:04.0", 0x10B5, 0x9054, 0x10B5, 0xA100, true);
  pci_test::add_device(tree.path(), "0000:02:00.0", 0x10B5, 0x9054, 0x10B5, 0xB200, false);
  pci_test::add_device(tree.path(), "0000:07:0a.0", 0x10B5, 0x9054, 0x10B5, 0xA100, false);
  pci_test::add_device(tree.path(), "0000:00:00.0", 0x8086, 0x1237, 0, 0, false);
  plat::pci::set_sysfs_root(tree.path());
  ASSERT_EQ(plat::pci::select_backend(""), plat::pci::kOk);   // it finds bridges: Linux
  EXPECT_EQ(plat::pci::backend().name, "sysfs");
  ASSERT_EQ(RegisterWinDriver(), 1);
  EXPECT_EQ(P9050_CountQDCards(kPlxVendor, 0x9054, kAnySubsystem, nullptr, nullptr, 0), 3u);
  uint32_t index[3] = {};
  PciSlot slots[3] = {};
  ASSERT_EQ(P9050_CountQDCards(kPlxVendor, 0x9054, 0xA10010B5u, index, slots, 3), 2u);
  EXPECT_EQ(index[0], 1u);
  EXPECT_EQ(index[1], 2u);
  EXPECT_EQ(slots[0].bus, 3u);
  EXPECT_EQ(slots[0].slot, 4u);
  EXPECT_EQ(slots[1].bus, 7u);
  EXPECT_EQ(slots[1].slot, 10u);
  plat::pci::set_sysfs_root({});
  ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
}

TEST_F(PciBridge, PortTransfersUseTheCommandsOfTheirWidth) {
  bridged_card(0x9054, 3, 4, 0x10B5, 0xA100);
  // The base works out as 0x4000 + 0x400 = 0x4400. The three offsets 8, 4 and 2 keep the written
  // values apart, so each can be read back afterwards.
  const uint64_t base = 0x1000 * 4 + 0x100 * 4;
  EXPECT_EQ(P9050_WriteQDDword(base + 8, 0xCAFEF00D), 0);
  EXPECT_EQ(P9050_WriteQDWord(base + 4, 0xBEEF), 0);
  EXPECT_EQ(P9050_WriteQDByte(base + 2, 0x5A), 0);
  EXPECT_EQ(P9050_ReadQDDword(base + 8), 0xCAFEF00Du);
  EXPECT_EQ(P9050_ReadQDWord(base + 4), 0xBEEFu);
  EXPECT_EQ(P9050_ReadQDByte(base + 2), 0x5Au);
  EXPECT_EQ(P9050_ReadQDWord(0x9000), 0xFFFFu);   // nobody there
  // Every call must make a single transfer of its own width. The last 2 in the expected list is
  // the word read from the port that no card answers, which gives all ones.
  std::vector<unsigned> widths;
  for (const auto& op : sim::log()) {
    if (op.kind == OpKind::kPortWrite || op.kind == OpKind::kPortRead) widths.push_back(op.width);
  }
  EXPECT_EQ(widths, (std::vector<unsigned>{4, 2, 1, 4, 2, 1, 2}));
}

// Option bit 4 asks for memory mapped access, space 0, and a clear bit asks for I/O, space 1. If
// the space asked for has no address, the other one is used, as the last two cases show.
TEST_F(PciBridge, BridgeRegistersGoThroughSpaceZeroOrOneByOptionBit4) {
  struct Case {
    const char* name;
    uint32_t options;
    bool io_mapped_has_address;
    bool mem_mapped_has_address;
    uint32_t want_space;
  };
  const Case kCases[] = {
      {"bit4_set_memory", 0x10, true, true, 0},
      {"bit4_clear_io", 0x00, true, true, 1},
      {"bit4_clear_io_without_address", 0x00, false, true, 0},
      {"bit4_set_memory_not_mapped", 0x10, true, false, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without the reset the cards of earlier cases would still be there and index 0 would open the
    // first of them.
    sim::reset();
    sim::PlxCardSpec s;
    s.slot = {3, 4, 0};
    s.bridge_port_base = c.io_mapped_has_address ? 0x4480 : 0;
    s.bridge_mem_mapped = c.mem_mapped_has_address;
    const sim::PlxCard card = sim::add_plx_card(s);
    card.bridge->set_reg(0xF4, 0x00400001);
    const PlxHandle h = open(0x9054, 0, c.options);
    EXPECT_EQ(plx_options, c.options);
    EXPECT_EQ(plx_device_id, 0x9054u);
    EXPECT_EQ(plx_reg_adr_space, c.want_space);
    sim::clear_log();
    EXPECT_EQ(plx_read_reg(h, 0xF4), 0x00400001u);
    const auto reads = sim::ops(OpKind::kSpaceRead);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].space, c.want_space);
    // Closed before the next case resets the simulator beneath it.
    plx_close(h);
    opened_.clear();
  }
}

// Opening a 9054 clears bit 12 of register 0x68 and keeps the other bits: 0x0F001F00 becomes
// 0x0F000F00. The same bit in the 9050's register 0x4C must survive, so the open has to tell the
// two kinds apart.
TEST_F(PciBridge, OpenRecordsTheBridgeKindAndClearsTheDmaAbortEnableOnA9054) {
  const sim::PlxCard a = bridged_card(0x9054, 3, 4, 0x10B5, 0xA100);
  const sim::PlxCard b = bridged_card(0x9050, 4, 4, 0x10B5, 0xA100);
  a.bridge->set_reg(0x68, 0x0F001F00);
  b.bridge->set_reg(0x4C, 0x00001F00);
  const PlxHandle h54 = open(0x9054);
  const PlxHandle h50 = open(0x9050);
  EXPECT_EQ(a.bridge->reg(0x68), 0x0F000F00u);
  EXPECT_EQ(b.bridge->reg(0x4C), 0x00001F00u);   // a 9050 is left alone
  const PlxRegs r54 = plx_regs(h54);
  const PlxRegs r50 = plx_regs(h50);
  EXPECT_TRUE(r54.dma_capable);
  EXPECT_EQ(r54.int_csr, 0x68u);
  EXPECT_EQ(r54.ctrl, 0x6Cu);
  EXPECT_EQ(r54.reg3, 0x0Eu);
  EXPECT_EQ(r54.reg4, 0x04u);
  EXPECT_FALSE(r50.dma_capable);
  EXPECT_EQ(r50.int_csr, 0x4Cu);
  EXPECT_EQ(r50.ctrl, 0x50u);
  EXPECT_EQ(r50.reg3, 0x4Eu);
  EXPECT_EQ(r50.reg4, 0x14u);

  EXPECT_EQ(P9050_ReadPCIReg(h54, 0x2C), 0xA10010B5u);
  EXPECT_EQ(P9050_WritePCIReg(h54, 0x3C, 0x0105), 0);
  // Only the low 16 bits are compared, since the upper half of this configuration word was not
  // part of the value written.
  EXPECT_EQ(P9050_ReadPCIReg(h54, 0x3C) & 0xFFFF, 0x0105u);
  EXPECT_EQ(P9050_ReadReg(h54, 0x68), 0x0F000F00u);
  const struct { uint32_t space; int32_t want; } kSpaces[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}};
  for (const auto& c : kSpaces) EXPECT_EQ(P9050_IsAddrSpaceActive(h54, c.space), c.want) << c.space;

  // The handle starts at 5 to prove that a failed open sets it to 0. Index 3 fails because there
  // is a single 9054.
  PlxHandle none = 5;
  EXPECT_EQ(P9054_Open(&none, kPlxVendor, 0x9054, 3, 0x10), 0);
  EXPECT_EQ(none, 0);
  EXPECT_NE(std::string(plx_last_error()), "");
}

// Opens the card after its space registers are set and clears the log last, so the operations a
// test finds in the log come from its own calls.
class PciBridgeDma : public qd_test::SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    card_ = bridged_card(0x9054, 3, 4, 0x10B5, 0xA100);
    card_.bridge->set_reg(0xF4, 0x00400001);   // local space 1 at 0x400000, enabled
    card_.bridge->set_reg(0x04, 0x00100001);   // local space 0 at 0x100000
    h_ = open(0x9054);
    sim::clear_log();
  }
  sim::PlxCard card_;
  PlxHandle h_ = 0;
};

// 0x700001 bytes split into 0x700000 and 1, and the second piece starts where the first ended:
// 0x400010 + 0x700000. In the log of a DMA open, value holds the byte count and width the
// direction.
TEST_F(PciBridgeDma, LargeReadOfOneByteOverAPieceRunsAsTwoPieces) {
  const uint32_t bytes = 0x700001;
  std::vector<uint8_t> src(bytes);
  // The shifted term changes the pattern every 512 bytes, so data placed a multiple of 512 bytes
  // off would not compare equal.
  for (uint32_t i = 0; i < bytes; ++i) src[i] = static_cast<uint8_t>(i ^ (i >> 9));
  sim::local_write(card_.card, 0x400000 + 0x10, src.data(), bytes);
  std::vector<uint8_t> got(bytes);
  EXPECT_EQ(P9054_DMAReadLargeBlock(h_, 0x10, got.data(), bytes), 1);
  EXPECT_TRUE(got == src);
  const auto opens = sim::ops(OpKind::kDmaOpen);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].addr, 0x400010u);
  EXPECT_EQ(opens[0].value, 0x700000u);
  EXPECT_EQ(opens[0].width, plat::pci::kDmaFromDevice);
  EXPECT_EQ(opens[1].addr, 0x400010u + 0x700000u);
  EXPECT_EQ(opens[1].value, 1u);
  EXPECT_EQ(sim::ops(OpKind::kDmaClose).size(), 2u);
}

// The fault lets one transfer pass and aborts the second. The length makes three pieces, so two
// opens in the log prove that the third was not tried, and the byte read back proves that the
// first one arrived.
TEST_F(PciBridgeDma, ReadWriteLargeBlockStopsAtTheFirstFailingPiece) {
  sim::set_dma_fault(card_.card, sim::DmaFault::kAbort, 1);
  const uint32_t bytes = 2 * kDmaPieceBytes + 5;
  std::vector<uint8_t> buf(bytes, 0x11);
  EXPECT_EQ(P9054_DMAReadWriteLargeBlock(h_, 0, 0x20, buf.data(), bytes, 0, 2, 0), 0);
  const auto opens = sim::ops(OpKind::kDmaOpen);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].addr, 0x100020u);                 // space 0 base: use_space1 0
  EXPECT_EQ(opens[0].width, plat::pci::kDmaToDevice);
  uint8_t b = 0;
  sim::local_read(card_.card, 0x100020, &b, 1);
  EXPECT_EQ(b, 0x11);
}

TEST_F(PciBridgeDma, ZeroBytesIsDoneWithoutATransfer) {
  uint8_t b = 0;
  EXPECT_EQ(P9054_DMAReadBlock(h_, 0, &b, 0), 1);
  EXPECT_EQ(P9054_DMARdWrBlock(h_, 1, 0, &b, 0, 1, 2, 0), 1);
  EXPECT_TRUE(sim::ops(OpKind::kDmaOpen).empty());
}

// The wanted times fit 70000 bytes per millisecond in mode 2 and 140000 in modes 0 and 3, with the
// part of a millisecond dropped: 419999 / 140000 gives 2 ms, and 69999 bytes in mode 2 give no
// sleep.
TEST_F(PciBridgeDma, WaitSleepsTheExpectedTimeByAddressModeBeforePolling) {
  struct Case {
    const char* name;
    uint32_t bytes;
    uint32_t mode;
    int16_t may_sleep;
    double want_slept;
  };
  const Case kCases[] = {
      {"mode2_140000", 140000, 2, 1, 0.002},
      {"mode0_140000", 140000, 0, 1, 0.001},
      {"mode2_below_1ms", 69999, 2, 1, 0.0},
      {"mode3_419999", 419999, 3, 1, 0.002},
      {"sleep_not_possible", 140000, 2, 0, 0.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SleepDMApossible = c.may_sleep;
    plat::clock::FakeClock clock;
    std::vector<uint8_t> buf(c.bytes);
    EXPECT_EQ(P9054_DMARdWrBlock(h_, 1, 0, buf.data(), c.bytes, 1, c.mode, 0), 1);
    EXPECT_NEAR(clock.slept(), c.want_slept, 1e-9);
  }
}

// 0x2280 has bit 13 set, the received master abort of the PCI status register; writing it back
// clears it, which leaves 0x0280. The status is the upper half of the word at offset 4, hence the
// shift. Sync and close must still run once each after the abort.
TEST_F(PciBridgeDma, AbortIsReportedWithTheStatusBeforeAndAfterClearing) {
  sim::set_dma_fault(card_.card, sim::DmaFault::kAbort);
  card_.bridge->set_reg(0x68, 0x00000900);
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(P9054_DMAReadBlock(h_, 0, buf.data(), 64), 0);
  EXPECT_STREQ(plx_last_error(),
               "Transfer aborted !! - PCI reg. 6 = 0x2280, 2nd read PCI reg. 6 = 0x0280, "
               "PLX reg. 0x68 = 0x00000900\n");
  EXPECT_EQ(P9050_ReadPCIReg(h_, 4) >> 16, 0x0280u);   // the error bits are cleared
  EXPECT_EQ(sim::ops(OpKind::kDmaSync).size(), 1u);
  EXPECT_EQ(sim::ops(OpKind::kDmaClose).size(), 1u);
}

// Bit 21 of register 0x68 is set, so the same abort is not reported as one and the wait goes on
// until the timeout. The status in the text is still 0x2280, because nothing cleared it.
TEST_F(PciBridgeDma, AbortWithTheDoneBitsShowingIsLeftToTheTimeout) {
  sim::set_dma_fault(card_.card, sim::DmaFault::kAbort);
  card_.bridge->set_reg(0x68, 1u << 21);
  clock_.set_step(0.4);
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(P9054_DMAReadBlock(h_, 0, buf.data(), 64), 0);
  EXPECT_STREQ(plx_last_error(),
               "Timeout ( 1.0 sec ) in DMA Transfer !! - PCI reg. 6 = 0x2280, PLX reg. 0x68 = 0x00200000\n");
}

TEST_F(PciBridgeDma, TimeoutAfterOneSecondOfThePlatformClock) {
  sim::set_dma_fault(card_.card, sim::DmaFault::kTimeout);
  card_.bridge->set_reg(0x68, 0x00000900);
  // The stepping clock carries the wait past one second without real waiting. Steps of 0.25 s
  // leave room between the limits of 1 and 2 seconds below.
  clock_.set_step(0.25);
  const double t0 = clock_.time();
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(P9054_DMAReadBlock(h_, 0, buf.data(), 64), 0);
  EXPECT_STREQ(plx_last_error(),
               "Timeout ( 1.0 sec ) in DMA Transfer !! - PCI reg. 6 = 0x0280, PLX reg. 0x68 = 0x00000900\n");
  EXPECT_GT(clock_.time() - t0, 1.0);
  EXPECT_LT(clock_.time() - t0, 2.0);
  EXPECT_EQ(sim::ops(OpKind::kDmaClose).size(), 1u);
}

}  // namespace
}  // namespace qd
