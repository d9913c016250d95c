/*
 * Runs the sysfs back end against a made-up device tree in a temporary folder, so no hardware or
 * special rights are needed. The fixture writes the device folders, points the back end at them
 * and selects it. Tests then go through the general PCI calls and compare the results with the
 * ids, addresses and files of that tree. The root and the selected back end are process-wide, so
 * the fixture puts both back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/pci/pci.h"
#include "tests/platform/pci/fake_sysfs.h"
#include "tests/support/temp_dir.h"

namespace plat::pci {
namespace {

// Holds three devices, of which the one on bus 3 has usable spaces. The tree is a member, so its
// folder still exists while TearDown switches the back end away from it.
class SysfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    pci_test::add_device(tree_.path(), "0000:03:04.0", 0x10B5, 0x9054, 0x1234, 0xA100, true);
    // Added after the card on bus 3 although it comes first on the bus, so a scan has to sort and
    // cannot rely on creation order.
    pci_test::add_device(tree_.path(), "0000:00:00.0", 0x8086, 0x1237, 0, 0, false);
    pci_test::add_device(tree_.path(), "0000:05:01.0", 0x11E3, 0x5130, 0x1234, 0xB200, false);
    // A folder whose name is no device address. The scan must skip it, and the count of three
    // cards checks that.
    mkdir(tree_.file("not-a-device").c_str(), 0755);
    set_sysfs_root(tree_.path());
    ASSERT_EQ(select_backend("sysfs"), kOk);
  }
  void TearDown() override {
    set_sysfs_root({});
    select_backend("sim");
  }
  qd_test::TempDir tree_;
};

TEST_F(SysfsTree, ListsTheCardsWithTheirIdsAndSlotsInBusOrder) {
  std::vector<Card> cards;
  ASSERT_EQ(scan(0, 0, &cards), kOk);
  ASSERT_EQ(cards.size(), 3u);
  const struct { uint32_t bus, slot, vendor, device; } kWant[] = {
      {0, 0, 0x8086, 0x1237}, {3, 4, 0x10B5, 0x9054}, {5, 1, 0x11E3, 0x5130}};
  for (size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cards[i].slot.bus, kWant[i].bus);
    EXPECT_EQ(cards[i].slot.slot, kWant[i].slot);
    EXPECT_EQ(cards[i].slot.function, 0u);
    EXPECT_EQ(cards[i].vendor, kWant[i].vendor);
    EXPECT_EQ(cards[i].device, kWant[i].device);
  }
  ASSERT_EQ(scan(0x10B5, 0x9054, &cards), kOk);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].slot.bus, 3u);
}

TEST_F(SysfsTree, DetectsOnlyTreesWithTheSystemsBridges) {
  EXPECT_TRUE(kSysfsBackend.detect());
  qd_test::TempDir other;
  // This tree has only the 0x8086 device and none of the bridges the system uses. It is readable,
  // but detection must still say no so that the choice can fall to another back end.
  pci_test::add_device(other.path(), "0000:00:00.0", 0x8086, 0x1237, 0, 0, false);
  set_sysfs_root(other.path());
  EXPECT_FALSE(kSysfsBackend.detect());
  set_sysfs_root(other.file("missing"));
  EXPECT_EQ(driver_version(), -1);
}

TEST_F(SysfsTree, ReadsConfigurationSpaceAndAbsentSlotsAsAllOnes) {
  uint8_t b[4] = {};
  ASSERT_EQ(config_read({3, 4, 0}, 0x2C, b, 4), kOk);
  EXPECT_EQ(b[0] | b[1] << 8, 0x1234);
  EXPECT_EQ(b[2] | b[3] << 8, 0xA100);
  // No folder exists for this slot. As on a real bus, that is a successful read of all ones and
  // not an error.
  ASSERT_EQ(config_read({9, 9, 0}, 0x00, b, 4), kOk);
  for (uint8_t x : b) EXPECT_EQ(x, 0xFF);
  const uint8_t cmd[2] = {0x07, 0x00};
  ASSERT_EQ(config_write({3, 4, 0}, 0x04, cmd, 2), kOk);
  ASSERT_EQ(config_read({3, 4, 0}, 0x04, b, 2), kOk);
  EXPECT_EQ(b[0], 0x07);
}

TEST_F(SysfsTree, OpensACardAndReachesItsSpaces) {
  // Static so that the hook, a lambda without captures, can count its calls. It is set to zero
  // again for repeated runs.
  static int hook_calls = 0;
  hook_calls = 0;
  Device dev = 0;
  ASSERT_EQ(open(0x10B5, 0x9054, 0, false, [](Device, bool) { ++hook_calls; return 0; }, &dev), kOk);
  EXPECT_EQ(hook_calls, 1);
  std::vector<AddrSpace> sp;
  ASSERT_EQ(spaces(dev, &sp), kOk);
  ASSERT_EQ(sp.size(), 2u);   // an unused base address register is no space
  EXPECT_TRUE(sp[0].is_memory);
  EXPECT_EQ(sp[0].size, 0x100u);
  EXPECT_EQ(sp[0].bus_addr, 0xF0300000u);
  EXPECT_TRUE(sp[0].direct);
  EXPECT_FALSE(sp[1].is_memory);
  // The position in the list and the space number differ: the second entry is number 2 because
  // register 1 is unused. The access calls take the number, so the write below passes 2.
  EXPECT_EQ(sp[1].number, 2u);
  EXPECT_EQ(sp[1].bus_addr, 0x2000u);

  ASSERT_EQ(space_write(dev, 0, 0x6C, 4, 0x12345678), kOk);
  uint32_t v = 0;
  // 0x12345678 is stored as 78 56 34 12, so the word two bytes further on is 0x1234.
  ASSERT_EQ(space_read(dev, 0, 0x6E, 2, &v), kOk);
  EXPECT_EQ(v, 0x1234u);
  // Reads the file behind the space to show that the write reached it and not just a private copy.
  const std::string bytes = qd_test::read_bytes(tree_.file("0000:03:04.0/resource0"));
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x6C]), 0x78);

  ASSERT_EQ(space_write(dev, 2, 0x04, 2, 0xBEEF), kOk);
  // The port space starts at 0x2000, so its offset 4 is port 0x2004. Both ways of access must meet
  // the same bytes.
  Transfer t{.port = 0x2004, .cmd = kReadWord};
  ASSERT_EQ(transfer(&t, 1), kOk);
  EXPECT_EQ(t.value, 0xBEEFu);
  Transfer absent{.port = 0x7000, .cmd = kReadByte};
  ASSERT_EQ(transfer(&absent, 1), kOk);
  EXPECT_EQ(absent.value, 0xFFu);
  // The space is 0x100 bytes long, so this offset is the first one outside it.
  EXPECT_EQ(space_read(dev, 0, 0x100, 1, &v), kErrArgument);
  EXPECT_EQ(close(dev), kOk);
}

TEST_F(SysfsTree, DmaFailsWithAClearText) {
  Device dev = 0;
  ASSERT_EQ(open(0x10B5, 0x9054, 0, true, nullptr, &dev), kOk);
  uint8_t buf[16];
  // Starts nonzero so that the check below can see the failed call reset it.
  Dma dma = 1;
  EXPECT_EQ(dma_open(dev, {.buf = buf, .bytes = 16}, &dma), kErrUnsupported);
  EXPECT_EQ(dma, 0);
  EXPECT_NE(std::string(last_error()).find("DMA is not available"), std::string::npos);
  EXPECT_EQ(close(dev), kOk);
}

}  // namespace
}  // namespace plat::pci
