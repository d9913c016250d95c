/*
 * Checks the PCI layer against a simulated bus held in memory. Tests build cards through the sim
 * functions, drive them through the same open, transfer, space and DMA calls that a real bus would
 * get, and then look at results, injected faults and the access log. The selected back end, the
 * simulated bus and its log are shared by the whole process, so the fixture resets the bus before
 * and after each of its tests. The later tests without a fixture cover filling the bus from a text
 * setting and choosing a back end from environment variables, and they reset the bus themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"

namespace plat::pci {
namespace {

// Selects the simulated back end for each test and gives it an empty bus. Cards are numbered from
// 0 in the order they are added after the reset, which is why tests can name a card by a plain
// index.
class SimBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Selected again for every test because the choice is process-wide and an earlier test may
    // have left another one. The ASSERT stops the test here instead of letting it reach real
    // devices.
    ASSERT_EQ(select_backend("sim"), kOk);
    sim::reset();
  }
  void TearDown() override { sim::reset(); }

  // A plain card: a memory window in space 0 and ports in space 1.
  int plain_card(Slot slot, uint16_t vendor, uint16_t device, uint16_t sub_vendor = 0,
                 uint16_t sub_id = 0, uint64_t port_base = 0x2000) {
    sim::CardSpec c;
    c.slot = slot;
    c.vendor = vendor;
    c.device = device;
    c.sub_vendor = sub_vendor;
    c.sub_id = sub_id;
    // Space 0 spans 0x10000 bytes, so offsets up to 0xFFFF are valid. Space 1 covers 0x20 ports,
    // for example 0x2000 to 0x201F with the default base. Tests with several cards that use ports
    // pass different bases.
    c.spaces = {{.memory = true, .size = 0x10000, .bus_addr = 0xE0000000, .mapped = true},
                {.memory = false, .size = 0x20, .bus_addr = port_base, .mapped = false}};
    return sim::add_card(c);
  }
};

TEST_F(SimBus, BackEndsAreSelectedByNameAndAnUnknownNameKeepsTheChoice) {
  EXPECT_EQ(select_backend("nonesuch"), kErrNoDevice);
  EXPECT_EQ(backend().name, "sim");
  // A successful switch has to be undone before the test ends, since later checks expect the
  // simulated bus.
  ASSERT_EQ(select_backend("linux"), kOk);
  EXPECT_EQ(backend().name, "sysfs");
  ASSERT_EQ(select_backend("sim"), kOk);
}

TEST_F(SimBus, AbsentDeviceAndPortReadAllOnes) {
  // Starts as zeros, so a read that returned kOk without filling the buffer would fail the 0xFF
  // checks. Six bytes also show that a length other than 1, 2 or 4 is filled to its end.
  std::array<uint8_t, 6> cfg{};
  ASSERT_EQ(config_read({7, 1, 0}, 0x00, cfg.data(), cfg.size()), kOk);
  for (uint8_t b : cfg) EXPECT_EQ(b, 0xFF);
  // The all-ones answer is as wide as the access: a byte read gives 0xFF and not 0xFFFFFFFF.
  const struct { uint32_t cmd; uint32_t want; } kCases[] = {
      {kReadByte, 0xFF}, {kReadWord, 0xFFFF}, {kReadDword, 0xFFFFFFFF}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cmd);
    Transfer t{.port = 0x9990, .cmd = c.cmd};
    ASSERT_EQ(transfer(&t, 1), kOk);
    EXPECT_EQ(t.value, c.want);
  }
  const auto reads = sim::ops(sim::OpKind::kPortRead);
  ASSERT_EQ(reads.size(), 3u);
  // Accesses that no card answers are still logged, with card -1 in place of an index.
  EXPECT_EQ(reads[0].card, -1);
}

TEST_F(SimBus, ConfigurationSpaceHoldsIdsAndClearsStatusErrorsByWritingOnes) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054, 0x1234, 0xA100);
  uint8_t b[4] = {};
  ASSERT_EQ(config_read({3, 4, 0}, 0x00, b, 4), kOk);
  // Configuration space is little-endian. The shift binds tighter than the OR, so 0xB5 | 0x10 << 8
  // gives 0x10B5.
  EXPECT_EQ(b[0] | b[1] << 8, 0x10B5);
  EXPECT_EQ(b[2] | b[3] << 8, 0x9054);
  ASSERT_EQ(config_read({3, 4, 0}, 0x2C, b, 4), kOk);
  EXPECT_EQ(b[0] | b[1] << 8, 0x1234);
  EXPECT_EQ(b[2] | b[3] << 8, 0xA100);

  // ids do not change by writing
  const uint8_t junk[4] = {1, 2, 3, 4};
  ASSERT_EQ(config_write({3, 4, 0}, 0x00, junk, 4), kOk);
  ASSERT_EQ(config_read({3, 4, 0}, 0x00, b, 4), kOk);
  EXPECT_EQ(b[0] | b[1] << 8, 0x10B5);

  // a DMA abort flags the status; writing ones clears error bits only
  const int card = 0;
  sim::set_dma_fault(card, sim::DmaFault::kAbort);
  Device dev = 0;
  ASSERT_EQ(open(0x10B5, 0x9054, 0, true, nullptr, &dev), kOk);
  std::vector<uint8_t> buf(16);
  Dma dma = 0;
  ASSERT_EQ(dma_open(dev, {.buf = buf.data(), .bytes = 16}, &dma), kOk);
  // Starting succeeds even though the transfer is set to abort. The failure shows only afterwards,
  // as a transfer that is never done and as a bit in the status register.
  ASSERT_EQ(dma_start(dma), kOk);
  EXPECT_FALSE(dma_is_done(dma));
  uint16_t status = 0;
  ASSERT_EQ(device_config_read(dev, 6, &status, 2), kOk);
  // Offset 6 is the PCI status register. 0x2000 is the received master abort bit, and the
  // remaining 0x0280 describes fixed abilities of the card.
  EXPECT_EQ(status, 0x2280);
  // Status error bits clear where a one is written. Writing 0xFFFF to 0x2280 therefore drops
  // 0x2000 and leaves 0x0280, because the ability bits ignore writes.
  const uint16_t clear = 0xFFFF;
  ASSERT_EQ(device_config_write(dev, 6, &clear, 2), kOk);
  ASSERT_EQ(device_config_read(dev, 6, &status, 2), kOk);
  EXPECT_EQ(status, 0x0280);
}

TEST_F(SimBus, ScanFiltersByVendorAndDeviceInBusOrder) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054);
  plain_card({3, 5, 0}, 0x10B5, 0x9050);
  plain_card({5, 1, 0}, 0x11E3, 0x5130);
  plain_card({6, 2, 0}, 0x10B5, 0x9054);
  // A zero vendor or device matches any id. Two cards share bus 3, so {0x10B5, 0} lists bus 3
  // twice, for slots 4 and 5. The last row has a known device id under another vendor and must
  // find nothing.
  const struct { uint32_t vendor, device; std::vector<uint32_t> buses; } kCases[] = {
      {0x10B5, 0x9054, {3, 6}}, {0x10B5, 0, {3, 3, 6}}, {0, 0, {3, 3, 5, 6}}, {0x8086, 0x9054, {}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device);
    std::vector<Card> cards;
    ASSERT_EQ(scan(c.vendor, c.device, &cards), kOk);
    std::vector<uint32_t> buses;
    for (const Card& k : cards) buses.push_back(k.slot.bus);
    EXPECT_EQ(buses, c.buses);
  }
}

TEST_F(SimBus, OpenTakesTheCardIndexAndRunsTheHook) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054);
  plain_card({4, 2, 0}, 0x10B5, 0x9054);
  // Static because open() is given a lambda without captures, which can reach only static or
  // global data. It outlives the test, so it is cleared before use in case the test is repeated in
  // one process.
  static std::vector<std::pair<Device, bool>> seen;
  seen.clear();
  Device dev = 0;
  // Index 1 counts among the matching cards in bus order, so it picks the card on bus 4. The hook
  // gets the new handle and the DMA flag, and its return value 0 lets the open succeed.
  ASSERT_EQ(open(0x10B5, 0x9054, 1, true, [](Device d, bool dma) { seen.push_back({d, dma}); return 0; }, &dev), kOk);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, dev);
  EXPECT_TRUE(seen[0].second);
  Slot s;
  ASSERT_EQ(slot_of(dev, &s), kOk);
  EXPECT_EQ(s.bus, 4u);
  EXPECT_EQ(close(dev), kOk);
  EXPECT_EQ(slot_of(dev, &s), kErrNoDevice);

  // Two cards match, so the valid indexes are 0 and 1. The variable still holds the closed handle
  // from above, so the zero check shows that a failed open overwrites it.
  EXPECT_EQ(open(0x10B5, 0x9054, 2, false, nullptr, &dev), kErrNoDevice);
  EXPECT_EQ(dev, 0);
  EXPECT_NE(std::string(last_error()).find("card 2"), std::string::npos);

  // A nonzero result from the hook makes the open fail with kErrInit, and the caller gets no
  // handle.
  EXPECT_EQ(open(0x10B5, 0x9054, 0, false, [](Device, bool) { return 1; }, &dev), kErrInit);
  EXPECT_EQ(dev, 0);
}

TEST_F(SimBus, SpacesDescribeWindowsModelsAndMissingAddresses) {
  sim::PlxCardSpec spec;
  spec.bridge_port_base = 0;           // I/O-mapped bridge registers without an address
  spec.port_base = 0x3000;
  spec.window_size = 64u << 20;        // large windows are reserved, not filled
  spec.bridge_mem_mapped = true;
  sim::add_plx_card(spec);
  Device dev = 0;
  ASSERT_EQ(open(0x10B5, 0x9054, 0, true, nullptr, &dev), kOk);
  std::vector<AddrSpace> sp;
  ASSERT_EQ(spaces(dev, &sp), kOk);
  // The order is fixed: bridge registers in memory, bridge registers as ports, the card's ports,
  // then the large memory window.
  ASSERT_EQ(sp.size(), 4u);
  EXPECT_TRUE(sp[0].is_memory);
  EXPECT_NE(sp[0].user_addr, 0u);
  // A space that is not direct has to go through space_read and space_write, since plain loads and
  // stores would bypass the model.
  EXPECT_FALSE(sp[0].direct);          // bridge registers: a model stands behind them
  EXPECT_FALSE(sp[1].is_memory);
  EXPECT_EQ(sp[1].bus_addr, 0u);
  EXPECT_EQ(sp[2].bus_addr, 0x3000u);
  // Only a direct space may be used through its pointer, as the write to the window below does.
  EXPECT_TRUE(sp[3].direct);
  EXPECT_EQ(sp[3].size, 64u << 20);

  // the window's mapping and the space access see the same bytes
  auto* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(sp[3].user_addr));
  // The offset lies deep inside the 64 MiB window, so the test also shows that memory far from the
  // start is usable.
  p[0x123456] = 0x5A;
  uint32_t v = 0;
  ASSERT_EQ(space_read(dev, 3, 0x123456, 1, &v), kOk);
  EXPECT_EQ(v, 0x5Au);
}

TEST_F(SimBus, SpaceAccessChecksWidthAndBounds) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054);
  Device dev = 0;
  ASSERT_EQ(open(0x10B5, 0x9054, 0, false, nullptr, &dev), kOk);
  ASSERT_EQ(space_write(dev, 0, 0x10, 4, 0x11223344), kOk);
  // The value is stored little-endian as 44 33 22 11, so two bytes at 0x10 read 0x3344 and the
  // byte at 0x13 reads 0x11. Width 3 is no valid width. Four bytes at 0xFFFE would end at 0x10002,
  // past the size of 0x10000. Refused reads still set the output to all ones of the requested
  // width, so width 3 yields 0xFFFFFF.
  const struct { uint64_t off; unsigned width; int rc; uint32_t want; } kCases[] = {
      {0x10, 4, kOk, 0x11223344}, {0x10, 2, kOk, 0x3344}, {0x13, 1, kOk, 0x11},
      {0x10, 3, kErrArgument, 0xFFFFFF}, {0xFFFE, 4, kErrArgument, 0xFFFFFFFF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.off);
    uint32_t v = 0;
    EXPECT_EQ(space_read(dev, 0, c.off, c.width, &v), c.rc);
    EXPECT_EQ(v, c.want);
  }
  uint32_t v = 0;
  // The card has spaces 0 and 1 only. A space that does not exist is reported as a missing device,
  // unlike a bad offset or width.
  EXPECT_EQ(space_read(dev, 5, 0, 4, &v), kErrNoDevice);
}

TEST_F(SimBus, PortTransfersReachTheCardsPortsSingleAndAsStrings) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054, 0, 0, 0x2000);
  // 0x12345 does not fit a word, so only 0x2345 may reach the port, and the bytes above it must
  // stay zero.
  Transfer w[] = {{.port = 0x2004, .cmd = kWriteDword, .value = 0xA1B2C3D4},
                  {.port = 0x2008, .cmd = kWriteWord, .value = 0x12345}};
  ASSERT_EQ(transfer(w, 2), kOk);
  Transfer r[] = {{.port = 0x2004, .cmd = kReadByte}, {.port = 0x2006, .cmd = kReadWord},
                  {.port = 0x2008, .cmd = kReadDword}};
  ASSERT_EQ(transfer(r, 3), kOk);
  EXPECT_EQ(r[0].value, 0xD4u);
  // Two bytes into the stored 0xA1B2C3D4 lies its upper half, so a word read at 0x2006 gives
  // 0xA1B2.
  EXPECT_EQ(r[1].value, 0xA1B2u);
  EXPECT_EQ(r[2].value, 0x2345u);   // a word write stores 16 bits only

  uint16_t words[3] = {};
  // A string transfer reads the same port count times and fills the buffer. If the port number
  // advanced instead, the second word would come from 0x2008 and read 0x2345.
  Transfer s{.port = 0x2006, .cmd = kReadWord, .buf = words, .count = 3};
  ASSERT_EQ(transfer(&s, 1), kOk);
  for (uint16_t x : words) EXPECT_EQ(x, 0xA1B2);

  Transfer bad{.port = 0x2000, .cmd = 16};
  EXPECT_EQ(transfer(&bad, 1), kErrArgument);
}

TEST_F(SimBus, PortAccessesRouteToTheirCardWhenAlternatingAndWhenRangesOverlap) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054, 0, 0, 0x2000);
  plain_card({3, 5, 0}, 0x10B5, 0x9054, 0, 0, 0x3000);
  // ASSERT_EQ returns from the enclosing function without a value, so it can be used in this
  // lambda but not in the reading one, which returns a result and uses EXPECT_EQ.
  auto write = [](uint64_t port, uint32_t v) {
    Transfer t{.port = port, .cmd = kWriteWord, .value = v};
    ASSERT_EQ(transfer(&t, 1), kOk);
  };
  auto read = [](uint64_t port) {
    Transfer t{.port = port, .cmd = kReadWord};
    EXPECT_EQ(transfer(&t, 1), kOk);
    return t.value;
  };
  // back and forth between the two cards, and to a port no card answers
  for (uint32_t i = 0; i < 4; ++i) {
    // The values change in each pass and differ between the cards, so an answer left from an
    // earlier pass or taken from the wrong card would show. Port 0x2800 lies between the two
    // ranges and must read as absent even right after a card answered.
    write(0x2004, 0x100 + i);
    write(0x3004, 0x200 + i);
    EXPECT_EQ(read(0x2004), 0x100 + i);
    EXPECT_EQ(read(0x3004), 0x200 + i);
    EXPECT_EQ(read(0x2800), 0xFFFFu);
  }
  // a third card whose ports lie over the first's half-way: the first card still answers the
  // ports they share, the third only its own
  plain_card({3, 6, 0}, 0x10B5, 0x9054, 0, 0, 0x2010);
  // The first card holds 0x2000 to 0x201F and the third 0x2010 to 0x202F. Port 0x2014 is in both
  // and belongs to the first, while 0x2024 is in the third only.
  write(0x2014, 0x1111);
  write(0x2024, 0x3333);
  EXPECT_EQ(read(0x2014), 0x1111u);  // right after the third card answered
  EXPECT_EQ(read(0x2024), 0x3333u);
  // The value of the loop's last pass, 0x100 + 3. Adding a card must not disturb what the others
  // hold.
  EXPECT_EQ(read(0x2004), 0x103u);
  sim::reset();
  EXPECT_EQ(read(0x2004), 0xFFFFu);  // an empty bus answers nothing, whatever came before
}

TEST_F(SimBus, DmaCopiesLocalMemoryAndFailsOnDemand) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054);
  Device dev = 0;
  ASSERT_EQ(open(0x10B5, 0x9054, 0, true, nullptr, &dev), kOk);
  std::vector<uint8_t> src(100000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  // The start is 16 bytes below 0x20000, so the copy begins with a short piece and then runs on
  // over many pages.
  sim::local_write(0, 0x1FFF0, src.data(), src.size());   // across page boundaries

  std::vector<uint8_t> got(src.size());
  Dma dma = 0;
  // With no options given the data goes from the device to the buffer. The table of refused
  // requests below shows that an explicit 0 is not accepted, so the default is not zero.
  ASSERT_EQ(dma_open(dev, {.local_addr = 0x1FFF0, .buf = got.data(), .bytes = 100000}, &dma), kOk);
  ASSERT_EQ(dma_start(dma), kOk);
  EXPECT_TRUE(dma_is_done(dma));
  EXPECT_EQ(got, src);
  // Each transfer is closed before its handle variable is used for the next one, otherwise the old
  // handle would be lost.
  ASSERT_EQ(dma_close(dma), kOk);

  std::vector<uint8_t> out(64, 0xEE);
  ASSERT_EQ(dma_open(dev, {.local_addr = 0x500, .buf = out.data(), .bytes = 64, .options = kDmaToDevice}, &dma), kOk);
  ASSERT_EQ(dma_start(dma), kOk);
  std::vector<uint8_t> back(64);
  // Reads the card's local memory directly, so the check does not depend on a second DMA in the
  // other direction.
  sim::local_read(0, 0x500, back.data(), back.size());
  EXPECT_EQ(back, out);
  ASSERT_EQ(dma_close(dma), kOk);

  // the second transfer from now on times out: never done, no error bits
  sim::set_dma_fault(0, sim::DmaFault::kTimeout, 1);
  for (bool want_done : {true, false}) {
    ASSERT_EQ(dma_open(dev, {.buf = got.data(), .bytes = 8}, &dma), kOk);
    ASSERT_EQ(dma_start(dma), kOk);
    EXPECT_EQ(dma_is_done(dma), want_done);
    ASSERT_EQ(dma_close(dma), kOk);
  }
  uint16_t status = 0;
  ASSERT_EQ(device_config_read(dev, 6, &status, 2), kOk);
  // 0xF900 covers the PCI status error bits 15 to 11 and bit 8. A timeout must leave them clear,
  // which tells it apart from an abort.
  EXPECT_EQ(status & 0xF900, 0);

  // A request needs a buffer, a length above zero and exactly one direction. Neither direction and
  // both directions are refused alike.
  const struct { DmaRequest req; } kBad[] = {
      {{.buf = nullptr, .bytes = 8}}, {{.buf = got.data(), .bytes = 0}},
      {{.buf = got.data(), .bytes = 8, .options = 0}},
      {{.buf = got.data(), .bytes = 8, .options = kDmaFromDevice | kDmaToDevice}}};
  for (const auto& c : kBad) {
    EXPECT_EQ(dma_open(dev, c.req, &dma), kErrArgument);
    // The variable still holds the last closed handle on the first pass, so a refusal has to write
    // the zero.
    EXPECT_EQ(dma, 0);
  }
}

TEST_F(SimBus, LogKeepsTheSequenceOfAccesses) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054, 0, 0, 0x2000);
  Device dev = 0;
  ASSERT_EQ(open(0x10B5, 0x9054, 0, true, nullptr, &dev), kOk);
  // Cleared after opening, so the three entries counted below can come only from the accesses that
  // follow.
  sim::clear_log();
  ASSERT_EQ(space_write(dev, 0, 0x40, 4, 7), kOk);
  Transfer t{.port = 0x2002, .cmd = kWriteWord, .value = 0x55};
  ASSERT_EQ(transfer(&t, 1), kOk);
  uint32_t v = 0;
  ASSERT_EQ(space_read(dev, 0, 0x40, 4, &v), kOk);
  const auto& log = sim::log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, sim::OpKind::kSpaceWrite);
  // Space accesses are logged with their offset inside the space, port accesses with the absolute
  // port number: 0x40 here against 0x2002 below.
  EXPECT_EQ(log[0].addr, 0x40u);
  EXPECT_EQ(log[1].kind, sim::OpKind::kPortWrite);
  EXPECT_EQ(log[1].addr, 0x2002u);
  EXPECT_EQ(log[1].value, 0x55u);
  EXPECT_EQ(log[1].width, 2u);
  EXPECT_EQ(log[2].kind, sim::OpKind::kSpaceRead);
  EXPECT_EQ(log[2].value, 7u);
}

TEST_F(SimBus, LoggingCanBeTurnedOffUntilTheNextReset) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054, 0, 0, 0x2000);
  sim::clear_log();
  sim::set_logging(false);
  Transfer t{.port = 0x2002, .cmd = kWriteWord, .value = 0x55};
  ASSERT_EQ(transfer(&t, 1), kOk);
  Transfer r{.port = 0x2002, .cmd = kReadWord};
  ASSERT_EQ(transfer(&r, 1), kOk);
  EXPECT_EQ(r.value, 0x55u);   // the access itself is unchanged
  EXPECT_TRUE(sim::log().empty());
  // The reset turns logging on again but also removes the cards, so the card has to be added again
  // before the port answers.
  sim::reset();
  plain_card({3, 4, 0}, 0x10B5, 0x9054, 0, 0, 0x2000);
  ASSERT_EQ(transfer(&t, 1), kOk);
  EXPECT_EQ(sim::log().size(), 1u);
}

TEST_F(SimBus, LogKeepsTheNewestAccessesWhenFull) {
  plain_card({3, 4, 0}, 0x10B5, 0x9054, 0, 0, 0x2000);
  sim::clear_log();
  // one string transfer of many words logs one access per word
  std::vector<uint16_t> words((size_t{1} << 20) + 10);
  Transfer s{.port = 0x2006, .cmd = kReadWord, .buf = words.data(), .count = static_cast<uint32_t>(words.size())};
  ASSERT_EQ(transfer(&s, 1), kOk);
  Transfer t{.port = 0x2002, .cmd = kWriteWord, .value = 0x77};
  ASSERT_EQ(transfer(&t, 1), kOk);
  const auto& log = sim::log();
  // The two bounds allow a log that drops old entries in blocks when full, as long as more than
  // half of the limit remains and the newest entry is kept.
  EXPECT_LE(log.size(), size_t{1} << 20);
  EXPECT_GT(log.size(), size_t{1} << 19);
  EXPECT_EQ(log.back().kind, sim::OpKind::kPortWrite);
  EXPECT_EQ(log.back().value, 0x77u);
}

TEST_F(SimBus, LastErrorTextIsBoundedTo255Characters) {
  // 400 characters have to be cut to kErrorTextMax, and the text must still end with a zero for
  // strlen to stop there.
  set_last_error(std::string(400, 'x'));
  EXPECT_EQ(std::strlen(last_error()), kErrorTextMax);
  clear_last_error();
  EXPECT_STREQ(last_error(), "");
}

}  // namespace
}  // namespace plat::pci

namespace plat::pci {
namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, because the pointer from getenv may become invalid when the
    // environment changes. had_ keeps a variable that was unset apart from one that was set but
    // empty.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    // A null value removes the variable for the lifetime of the object.
    if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object. String literals, as used
  // below, do.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Calls kSimBackend directly, so the result does not depend on which back end is selected at the
// time.
TEST(SimSetting, LoadsCardsFromASettingOrRefusesItWhole) {
  // want is the number of cards loaded, or -1 for a refused setting. Numbers are hexadecimal: slot
  // 20 is 32, one past the highest PCI slot 31. In second_malformed the first entry is valid, yet
  // no card from it may remain.
  const struct { const char* name; const char* setting; int want; } kCases[] = {
      {"two_cards", "9054@3:4/10b5:a100+fpga;9050@4:2", 2},
      {"empty", "", 0},
      {"unknown_bridge", "9056@3:4", -1},
      {"slot_too_large", "9054@3:20", -1},
      {"second_malformed", "9054@3:4;9050@4", -1},
      {"trailing_junk", "9054@3:4x", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::reset();
    EXPECT_EQ(sim::load_cards(c.setting), c.want);
    std::vector<Card> cards;
    ASSERT_EQ(kSimBackend.scan(0, 0, &cards), kOk);
    // A refused setting must leave the bus empty, so -1 is compared as 0 cards.
    EXPECT_EQ(cards.size(), static_cast<size_t>(c.want < 0 ? 0 : c.want));
  }
  sim::reset();
  ASSERT_EQ(sim::load_cards("9054@3:4/10b5:a100+fpga"), 1);
  uint8_t b[4] = {};
  ASSERT_EQ(kSimBackend.config_read({3, 4, 0}, 0x2C, b, 4), kOk);
  EXPECT_EQ(b[2] | b[3] << 8, 0xA100);
  // the FPGA port answers: not configured
  EXPECT_EQ(kSimBackend.port(0x4400 + 0x38, 2, 0, false), 0u);
  sim::reset();
}

TEST(BackendChoice, ProbeTakesTheNamedBackEndOrLinuxWithCardsElseTheFilledSimulatedBus) {
  // Cards are loaded from the environment only into an empty bus, so leftovers from other tests
  // would change the counts.
  sim::reset();
  {
    ScopedEnv use_backend("QD_PCI_BACKEND", "sim");
    ScopedEnv cards("QD_PCI_SIM_CARDS", "9054@3:4;9054@5:1");
    ASSERT_EQ(select_backend(), kOk);
    EXPECT_EQ(backend().name, "sim");
    std::vector<Card> found;
    ASSERT_EQ(scan(0x10B5, 0x9054, &found), kOk);
    EXPECT_EQ(found.size(), 2u);
    // Choosing again with the same setting must find two cards, not four.
    ASSERT_EQ(select_backend(), kOk);   // a filled bus is not filled twice
    ASSERT_EQ(scan(0x10B5, 0x9054, &found), kOk);
    EXPECT_EQ(found.size(), 2u);
  }
  // The cards outlive the environment variables that named them, so they have to be removed before
  // the empty case.
  sim::reset();
  {
    ScopedEnv use_backend("QD_PCI_BACKEND", nullptr);
    // Pointing the root at a folder that does not exist keeps real cards in the host machine from
    // being found, so the choice falls to the simulated bus.
    ScopedEnv root("QD_PCI_SYSFS_ROOT", "/nonexistent/qd/pci");
    ASSERT_EQ(select_backend(), kOk);
    EXPECT_EQ(backend().name, "sim");
    std::vector<Card> found;
    ASSERT_EQ(scan(0, 0, &found), kOk);
    EXPECT_TRUE(found.empty());
  }
  // Leaves a known back end selected for whatever test runs next in this process.
  ASSERT_EQ(select_backend("sim"), kOk);
}

}  // namespace
}  // namespace plat::pci
