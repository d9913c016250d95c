/*
 * Writes and reads the configuration EEPROM behind simulated PLX bridges and checks the stored
 * words, the return codes and the logged register writes. A test puts a card on the simulated bus,
 * calls an entry point with the card's handle, then looks at the EEPROM or the bridge directly.
 * Sizes, starts and counts are in bytes, while buffers hold 16-bit words, so byte 100 is word 50.
 * Some checks read globals that the tested functions leave behind, such as plx_ctrl_reg, low_word
 * and the two handles.
 */
#include "common/bridge_eeprom.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/random/random.h"
#include "tests/common/sim_bus_fixture.h"

namespace qd {
namespace {

using qd_test::bridged_card;
namespace sim = plat::pci::sim;

using EepFn = int16_t (*)(PlxHandle, uint32_t, int32_t, int32_t, int32_t, uint16_t*);
using EepWriteFn = int16_t (*)(PlxHandle, uint32_t, int32_t, int32_t, int32_t, const uint16_t*);

// One way to reach an EEPROM: the bridge type and the size in bytes to pass, and the read and
// write functions to call.
struct Bridge {
  const char* name;
  uint32_t type;
  int32_t size;
  EepFn read;
  EepWriteFn write;
};

// The last row sends a 9054 through the functions used for the 9050, so the address width has to
// follow the arguments and not the function called.
const Bridge kBridges[] = {
    {"9050_128_bytes_6_address_bits", 0x9050, 128, read_pci_eep, write_pci_eep},
    {"9054_256_bytes_8_address_bits", 0x9054, 256, read_pci_eep54, write_pci_eep54},
    {"9054_through_the_9050_entry_points", 0x9054, 256, read_pci_eep, write_pci_eep},
};

// An EEPROM image whose bytes sum to 0x55, the check byte last.
std::vector<uint16_t> image_with_check_byte(int32_t size, uint32_t seed) {
  // A fixed seed makes the image repeatable.
  plat::random::ScopedSeed s(seed);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (auto& b : bytes) b = static_cast<uint8_t>(plat::random::next());
  // The last byte is left out of the sum because it is about to be replaced.
  const unsigned sum = std::accumulate(bytes.begin(), bytes.end() - 1, 0u);
  // Only the low byte of the sum matters. For a sum of 0x1234 the check byte is 0x21, and 0x34 +
  // 0x21 = 0x55.
  bytes.back() = static_cast<uint8_t>(0x55 - sum);
  std::vector<uint16_t> words(bytes.size() / 2);
  // The low byte comes first: bytes 0x34, 0x12 become 0x1234. The check byte is thus the high half
  // of the last word.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

uint8_t byte_sum(const std::vector<uint16_t>& words) {
  unsigned sum = 0;
  for (uint16_t w : words) sum += (w & 0xFF) + (w >> 8);
  // The cast keeps the sum modulo 256, which is what the check byte is made for.
  return static_cast<uint8_t>(sum);
}

class BridgeEeprom : public qd_test::SimBusTest {
 protected:
  // The number of handles opened so far serves as the new card's place and as the index to open,
  // so it has to match the cards on the bus. The copy in `out` reaches the same EEPROM and bridge
  // through its pointers, so tests see later changes in it.
  PlxHandle card(const Bridge& b, sim::PlxCard* out = nullptr) {
    const sim::PlxCard c = bridged_card(b.type, 3, static_cast<uint32_t>(opened_.size()), 0x10B5, 0xA100);
    if (out != nullptr) *out = c;
    return open(b.type, static_cast<uint32_t>(opened_.size()));
  }
  // The only card of an emptied bus.
  PlxHandle only_card(const Bridge& b, sim::PlxCard* out) {
    // Handles are closed while their cards still exist. Emptying the list makes card() count from
    // 0 again, in step with the reset bus.
    for (PlxHandle h : opened_) plx_close(h);
    opened_.clear();
    sim::reset();
    return card(b, out);
  }
};

TEST_F(BridgeEeprom, ImageWithCheckByteRoundTripsAtBothAddressWidths) {
  for (const Bridge& b : kBridges) {
    SCOPED_TRACE(b.name);
    sim::PlxCard c;
    const PlxHandle h = only_card(b, &c);
    const std::vector<uint16_t> image = image_with_check_byte(b.size, 7);
    ASSERT_EQ(byte_sum(image), 0x55);
    EXPECT_EQ(b.write(h, b.type, b.size, 0, b.size, image.data()), 0);
    EXPECT_EQ(c.eeprom->words(), image);   // every word went to its own address
    EXPECT_FALSE(c.eeprom->write_enabled());
    std::vector<uint16_t> back(image.size(), 0);
    EXPECT_EQ(b.read(h, b.type, b.size, 0, b.size, back.data()), 0);
    EXPECT_EQ(back, image);
    EXPECT_EQ(byte_sum(back), 0x55);
    // The register offset follows the bridge type, so the third row expects 0x6C too, although it
    // uses the other entry points.
    EXPECT_EQ(plx_ctrl_reg, b.type == 0x9054 ? 0x6Cu : 0x50u);
  }
}

TEST_F(BridgeEeprom, StartAndCountAreLimitedToTheEeprom) {
  const Bridge& b = kBridges[1];
  sim::PlxCard c;
  const PlxHandle h = card(b, &c);
  // Word i holds 0x1000 + i, so a value read back tells which address it came from.
  for (size_t i = 0; i < c.eeprom->words().size(); ++i) c.eeprom->words()[i] = static_cast<uint16_t>(0x1000 + i);
  struct Case {
    const char* name;
    int32_t start, count;
    std::vector<uint16_t> want;   // the words read, in order
  };
  // A count of 3 bytes is rounded up to two words. Start 300 is pulled back to 254, the last word,
  // and -5 is raised to 0. From 250, 40 bytes are cut to the 6 that remain, which is three words.
  const Case kCases[] = {
      {"start100_count3_two_words", 100, 3, {0x1000 + 50, 0x1000 + 51}},
      {"start300_from_byte254", 300, 2, {0x1000 + 127}},
      {"negative_start_from_0", -5, 4, {0x1000, 0x1001}},
      {"count_past_the_end", 250, 40, {0x1000 + 125, 0x1000 + 126, 0x1000 + 127}},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // The filler shows which words were left untouched, so a read that runs too far is caught.
    std::vector<uint16_t> buf(8, 0xDEAD);
    EXPECT_EQ(read_pci_eep54(h, b.type, b.size, k.start, k.count, buf.data()), 0);
    for (size_t i = 0; i < buf.size(); ++i) {
      EXPECT_EQ(buf[i], i < k.want.size() ? k.want[i] : 0xDEAD) << "word " << i;
    }
  }
}

TEST_F(BridgeEeprom, WriteOfPartOfTheEepromLeavesTheRestAlone) {
  const Bridge& b = kBridges[0];
  sim::PlxCard c;
  const PlxHandle h = card(b, &c);
  const std::vector<uint16_t> before = c.eeprom->words();
  const uint16_t words[3] = {0x1111, 0x2222, 0x3333};
  EXPECT_EQ(write_pci_eep(h, b.type, b.size, 100, 5, words), 0);   // odd count: three words
  for (size_t i = 0; i < before.size(); ++i) {
    // Byte 100 is word 50, so only words 50 to 52 may change.
    const uint16_t want = i >= 50 && i < 53 ? words[i - 50] : before[i];
    EXPECT_EQ(c.eeprom->words()[i], want) << "word " << i;
  }
}

TEST_F(BridgeEeprom, WriteWhoseSecondWordTimesOutKeepsTheFirstAndDisablesWrites) {
  const Bridge& b = kBridges[1];
  sim::PlxCard c;
  const PlxHandle h = card(b, &c);
  // The first word is stored normally and the second one does not finish.
  c.eeprom->hang_writes_after(1);
  const uint16_t words[3] = {0xA1A1, 0xB2B2, 0xC3C3};
  const double t0 = clock_.time();
  EXPECT_EQ(write_pci_eep54(h, b.type, b.size, 0, 6, words), kEepNoAnswer);
  EXPECT_EQ(c.eeprom->words()[0], 0xA1A1);
  EXPECT_EQ(c.eeprom->words()[1], 0xFFFF);
  EXPECT_EQ(c.eeprom->words()[2], 0xFFFF);
  // Two starts mean the third word was not tried after the timeout. Writes are disabled even on
  // this failing path.
  EXPECT_EQ(c.eeprom->writes_started(), 2);
  EXPECT_FALSE(c.eeprom->write_enabled());
  EXPECT_NEAR(clock_.time() - t0, 0.1 + 0.004, 0.0021);   // about 100 waits of 1 ms
}

TEST_F(BridgeEeprom, ReadOfAnEepromThatDoesNotAnswerGivesMinus2) {
  for (const Bridge& b : kBridges) {
    SCOPED_TRACE(b.name);
    sim::reset();
    opened_.clear();
    sim::PlxCardSpec s;
    s.bridge = b.type;
    s.device = static_cast<uint16_t>(b.type);
    // Zero bytes gives a card with no EEPROM to answer.
    s.eeprom_bytes = 0;
    sim::add_plx_card(s);
    const PlxHandle h = open(b.type);
    std::vector<uint16_t> buf(4, 0xDEAD);
    EXPECT_EQ(b.read(h, b.type, b.size, 0, 8, buf.data()), kEepNoAnswer);
    // A failed read leaves the first word of the caller's buffer as it was.
    EXPECT_EQ(buf[0], 0xDEAD);
  }
}

TEST_F(BridgeEeprom, LowerHalfOfTheControlRegisterIsKeptAndTheLinesLeftLow) {
  for (const Bridge& b : kBridges) {
    SCOPED_TRACE(b.name);
    sim::PlxCard c;
    const PlxHandle h = only_card(b, &c);
    const uint32_t ctrl = c.bridge->ctrl_offset();
    // Bits 24 to 26 are the clock, select and data lines and should end low. Bit 29 and the lower
    // half, 0x1234, belong to other uses and must survive both calls.
    c.bridge->set_reg(ctrl, 0x20000000 | 0x0700'0000 | 0x1234);   // lines high, a user bit set
    std::vector<uint16_t> buf(4, 0x4242);
    EXPECT_EQ(b.write(h, b.type, b.size, 8, 8, buf.data()), 0);
    EXPECT_EQ(c.bridge->reg(ctrl) & 0xFFFF, 0x1234u);
    EXPECT_EQ(b.read(h, b.type, b.size, 8, 8, buf.data()), 0);
    EXPECT_EQ(c.bridge->reg(ctrl) & 0xFFFF, 0x1234u);
    EXPECT_EQ(c.bridge->reg(ctrl) & 0x0700'0000, 0u);   // clock, select and data cleared
    EXPECT_EQ(c.bridge->reg(ctrl) & 0x20000000, 0x20000000u);
    EXPECT_EQ(low_word, 0x1234);
    // Checks each logged write to the register and not just its final value, so a brief change of
    // the lower half during a transfer would also fail.
    for (const auto& op : sim::ops(sim::OpKind::kSpaceWrite)) {
      if (op.addr != ctrl) continue;
      EXPECT_EQ(op.value & 0xFFFF, 0x1234u);
      EXPECT_EQ(op.space, 0u);
    }
  }
}

TEST_F(BridgeEeprom, ZeroWordsMovesNothingAndBadArgumentsAreRefused) {
  const Bridge& b = kBridges[1];
  sim::PlxCard c;
  const PlxHandle h = card(b, &c);
  const std::vector<uint16_t> before = c.eeprom->words();
  // Opening the card may have been logged, so the log is emptied first. An empty log afterwards
  // proves that a zero count does not touch the bus.
  sim::clear_log();
  uint16_t buf[1] = {0xDEAD};
  EXPECT_EQ(write_pci_eep54(h, b.type, b.size, 10, 0, buf), 0);
  EXPECT_EQ(read_pci_eep54(h, b.type, b.size, 10, 0, buf), 0);
  EXPECT_TRUE(sim::log().empty());
  EXPECT_EQ(buf[0], 0xDEAD);
  EXPECT_EQ(c.eeprom->words(), before);
  // A null buffer is refused, and so is an EEPROM size of 1 byte, which cannot hold a word.
  EXPECT_EQ(read_pci_eep54(h, b.type, b.size, 0, 2, nullptr), kEepArgument);
  EXPECT_EQ(write_pci_eep(h, b.type, 1, 0, 2, buf), kEepArgument);
}

// The data-in bits the EEPROM saw: bit 26 of the control register at each rising clock edge
// (bit 24) while chip select (bit 25) is high, from the logged register writes.
std::string clocked_bits(uint32_t ctrl) {
  std::string bits;
  bool clock = false;
  for (const auto& op : sim::ops(sim::OpKind::kSpaceWrite)) {
    if (op.addr != ctrl) continue;
    const bool c = (op.value >> 24 & 1) != 0;
    // A bit counts only when the clock goes from low to high with select high. Writing 0x06000000
    // and then 0x07000000 yields a single '1', and repeating the second value adds nothing.
    if (c && !clock && (op.value >> 25 & 1) != 0) bits.push_back((op.value >> 26 & 1) != 0 ? '1' : '0');
    // Remembered even while select is low, so a clock that was already high is not taken for a new
    // edge.
    clock = c;
  }
  return bits;
}

TEST_F(BridgeEeprom, CommandsOnTheWireFollowTheAddressWidth) {
  struct Case {
    const char* name;
    const Bridge& bridge;
    bool write;
    std::string want;   // clocked bits; reads add 16 clocks a word whose data-in is 0
  };
  // A read sends a 0, the start bit, opcode 10 and the address: 50 is 110010 in six bits and
  // 00110010 in eight. A write takes three commands: enable with an address of all ones, the write
  // of 0xA5C3 to word 5, and the disable, which ends in eight zeros at both widths.
  const Case kCases[] = {
      {"read_9054_word50", kBridges[1], false, "0110" "00110010" + std::string(16, '0')},
      {"read_9050_word50", kBridges[0], false, "0110" "110010" + std::string(16, '0')},
      {"write_9050_word5", kBridges[0], true,
       "0100" "111111" "101" "000101" "1010010111000011" "100" "00000000"},
      {"write_9054_word5", kBridges[1], true,
       "0100" "11111111" "101" "00000101" "1010010111000011" "100" "00000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::PlxCard card;
    const PlxHandle h = only_card(c.bridge, &card);
    // Drops what setting up the card logged, so the decoded bits come from this one call.
    sim::clear_log();
    uint16_t word = 0xA5C3;
    // Starts are in bytes: 10 selects word 5 and 100 selects word 50. The count of 2 moves one
    // word.
    const int32_t start = c.write ? 10 : 100;
    EXPECT_EQ(c.write ? c.bridge.write(h, c.bridge.type, c.bridge.size, start, 2, &word)
                      : c.bridge.read(h, c.bridge.type, c.bridge.size, start, 2, &word), 0);
    EXPECT_EQ(clocked_bits(card.bridge->ctrl_offset()), c.want);
  }
}

TEST_F(BridgeEeprom, EachEntryPointPairKeepsItsOwnHandle) {
  const Bridge& b = kBridges[1];
  const PlxHandle h1 = card(b);
  const PlxHandle h2 = card(b);
  uint16_t buf[1];
  // The globals may still hold handles from earlier tests, so they are cleared first. Checking
  // both after the second call shows that it did not overwrite the handle kept by the first.
  hndl = 0;
  hndl54 = 0;
  EXPECT_EQ(read_pci_eep(h1, b.type, b.size, 0, 2, buf), 0);
  EXPECT_EQ(read_pci_eep54(h2, b.type, b.size, 0, 2, buf), 0);
  EXPECT_EQ(hndl, h1);
  EXPECT_EQ(hndl54, h2);
}

}  // namespace
}  // namespace qd
