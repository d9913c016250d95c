/*
 * Configures a simulated FPGA behind a bridged PCI card, from bit files and from memory buffers,
 * and checks result codes, the words written to the interface port and register access afterwards.
 * make_header() and make_stream() build a bit file in memory, file() stores it in a temporary
 * directory and Xconfigure_from_file() reads it back. Tests clear the simulator's log before the
 * steps they judge, so port_writes() shows what those steps wrote. The card, its faults and its
 * configured state carry over between calls within a test, so the order of steps matters. The last
 * test needs no card and covers the error texts.
 */
#include "common/fpga_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/fs_fault.h"
#include "platform/random/random.h"
#include "tests/common/sim_bus_fixture.h"
#include "tests/support/temp_dir.h"

namespace qd {
namespace {

using qd_test::bridged_card;
namespace sim = plat::pci::sim;

// The sum is 0x4438. port_writes() matches this exact address, so port writes elsewhere on the
// card are not counted.
constexpr int32_t kPort = 0x1000 * 4 + 0x100 * 4 + 0x38;

// A bit stream: the synchronisation word, then configuration data.
std::string make_stream(size_t bytes, uint32_t seed) {
  // The fixed seed makes the random bytes repeatable, so a failing comparison can be reproduced.
  plat::random::ScopedSeed s(seed);
  // None of these eight bytes is zero, so building the string from a plain literal keeps them all.
  std::string out = "\xFF\xFF\xFF\xFF\xAA\x99\x55\x66";
  while (out.size() < bytes) out.push_back(static_cast<char>(plat::random::next()));
  // This matters only for a size below 8, where the loop adds nothing and the synchronisation word
  // itself is cut.
  out.resize(bytes);
  return out;
}

// The header of a bit file: a field preamble and the design, part, date and time fields.
std::string make_header(uint32_t stream_bytes = kXilStreamBytes) {
  // The length 13 must be given: the literal starts with a zero byte, and without the count the
  // string would be empty.
  std::string h("\x00\x09\x0F\xF0\x0F\xF0\x0F\xF0\x0F\xF0\x00\x00\x01", 13);
  auto field = [&h](char key, const std::string& text) {
    h.push_back(key);
    // The length is two bytes, high byte first, and counts the closing zero: "3s50tq144" has 9
    // characters and is stored as 00 0A.
    h.push_back(static_cast<char>((text.size() + 1) >> 8));
    h.push_back(static_cast<char>(text.size() + 1));
    h += text;
    h.push_back('\0');
  };
  // The whole header comes to 88 bytes: 13 for the preamble, 31, 13, 14 and 12 for the four
  // fields, and 5 for the 'e' key with its length. Changing a text by an odd number of characters
  // breaks that evenness.
  field('a', "detector1;UserID=0xFFFFFFFF");   // an even header: no byte is dropped
  field('b', "3s50tq144");
  field('c', "2024/03/03");
  field('d', "12:00:00");
  h.push_back('e');
  const uint32_t n = stream_bytes;
  // The stream length goes out as four bytes, highest first. The counter must be signed, because
  // the loop ends when s reaches -8.
  for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<char>(n >> s));
  return h;
}

class FpgaConfig : public qd_test::SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    card_ = bridged_card(0x9054, 3, 4, 0x10B5, 0xA100, true);
    // A recognisable value, which the tests expect to find again after a configuration, whether it
    // worked or failed.
    card_.bridge->set_reg(0xF4, 0x00400001);
    hndl54 = open(0x9054);
    sim::clear_log();
  }
  std::string file(const std::string& bytes) {
    // The running number gives every call its own file, so cases in a loop do not overwrite each
    // other.
    const std::string p = dir_.file("det" + std::to_string(files_++) + ".bit");
    qd_test::write_bytes(p, bytes);
    return p;
  }
  // Keeps the order of the log; the tests rely on the first, the last and the next-to-last
  // entries.
  std::vector<uint32_t> port_writes() const {
    std::vector<uint32_t> out;
    for (const auto& op : sim::ops(sim::OpKind::kPortWrite)) {
      if (op.addr == kPort) out.push_back(op.value);
    }
    return out;
  }

  sim::PlxCard card_;
  qd_test::TempDir dir_;
  int files_ = 0;
};

TEST_F(FpgaConfig, GeneratedBitFileConfiguresTheFpgaUntilDone) {
  const std::string stream = make_stream(kXilStreamBytes, 3);
  ASSERT_EQ(make_header().size() % 2, 0u);   // so the header is read whole and checked
  struct Case {
    const char* name;
    std::string bytes;
    int16_t dma;
  };
  const Case kCases[] = {
      {"header_by_bytes", make_header() + stream, 0},
      {"header_by_dma", make_header() + stream, 1},
      // an odd file loses its first byte: five 0xFF would hide the word from the search
      {"odd_size_first_byte_dropped", "\xFF" + stream, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    card_.fpga->set_reg(0, 0);
    sim::clear_log();
    ASSERT_EQ(Xconfigure_from_file(kPort, file(c.bytes).c_str(), c.dma), 0);
    EXPECT_TRUE(card_.fpga->configured());
    // Equality with the bare stream shows that neither the header nor the dropped first byte
    // reached the FPGA. Comparing inside EXPECT_TRUE keeps a mismatch from printing both streams.
    EXPECT_TRUE(std::string(card_.fpga->stream().begin(), card_.fpga->stream().end()) == stream);
    EXPECT_EQ(Xtest_if_configured(kPort), 1);
    const std::vector<uint32_t> w = port_writes();
    // Guards the indexing below, which reaches back to the third entry from the end.
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w[0], 0x2000u);
    EXPECT_EQ(w.back(), 0u);
    EXPECT_EQ(card_.bridge->reg(0xF4), 0x00400001u);   // local space 1 restored
    const auto dma = sim::ops(sim::OpKind::kDmaOpen);
    if (c.dma != 0) {
      ASSERT_EQ(dma.size(), 1u);
      EXPECT_EQ(dma[0].addr, sim::kFpgaDmaAddr);
      EXPECT_EQ(dma[0].value, static_cast<uint32_t>(kXilStreamBytes));
      EXPECT_EQ(dma[0].width, plat::pci::kDmaToDevice);
      EXPECT_EQ(w[w.size() - 2], 0x8A00u);
    } else {
      EXPECT_TRUE(dma.empty());
      // two writes a byte: data, then data with the clock
      EXPECT_EQ(w[w.size() - 3], 0x0A00u | static_cast<uint8_t>(stream.back()));
      EXPECT_EQ(w[w.size() - 2], 0x0B00u | static_cast<uint8_t>(stream.back()));
    }
  }
}

TEST_F(FpgaConfig, FileThatIsNotABitFileIsRefusedBeforeThePortIsTouched) {
  const std::string stream = make_stream(kXilStreamBytes, 4);
  struct Case {
    const char* name;
    std::string bytes;
    int16_t want;
  };
  // Two kinds of refusal are told apart. When the synchronisation word is found but a length does
  // not fit, the result is kXilWrongSize; when it is not found near the start, kXilNoSync. A
  // thousand bytes ahead of the word are already too many.
  const Case kCases[] = {
      {"stream_one_byte_long", make_header(kXilStreamBytes + 1) + stream + std::string(1, '\0'), kXilWrongSize},
      {"stream_one_byte_short", make_header() + "\0" + stream.substr(0, stream.size() - 1), kXilWrongSize},
      {"header_declares_another_length", make_header(kXilStreamBytes + 2) + stream, kXilWrongSize},
      {"text_file", "[TPX_BASE]\nsimulation = 0\n", kXilNoSync},
      {"sync_after_1000_bytes", std::string(1000, '\0') + stream, kXilNoSync},
      {"four_ff_then_other", std::string(10, '\0') + "\xFF\xFF\xFF\xFF\x00\x99\x55\x66" + std::string(200, '\0'), kXilNoSync},
      {"sync_cut_at_the_end", std::string("\0\0\xFF\xFF\xFF\xFF\xAA\x99", 8), kXilNoSync},
      {"empty", "", kXilNoSync},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::clear_log();
    EXPECT_EQ(Xconfigure_from_file(kPort, file(c.bytes).c_str(), 0), c.want);
    EXPECT_TRUE(port_writes().empty());
    EXPECT_FALSE(card_.fpga->configured());
  }
  EXPECT_EQ(Xconfigure_from_file(kPort, dir_.file("missing.bit").c_str(), 0), kXilCannotOpen);
  EXPECT_EQ(Xconfigure_from_file(kPort, nullptr, 0), kXilCannotOpen);
  EXPECT_TRUE(port_writes().empty());
}

TEST_F(FpgaConfig, FailingFileCallsGiveMinus101WithoutPortWrites) {
  const std::string path = file(make_header() + make_stream(kXilStreamBytes, 5));
  // Each round lets the next file call fail, starting with the first. The loop ends at the first n
  // that the read no longer reaches, so it needs no knowledge of how many calls are made.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    sim::clear_log();
    // Armed only after the bit file has been written, so the fault hits the calls of
    // Xconfigure_from_file().
    plat::fs_test::FailNth fail(n, plat::fs_test::kOpen | plat::fs_test::kRead | plat::fs_test::kSeek |
                                       plat::fs_test::kStat);
    const int16_t rc = Xconfigure_from_file(kPort, path.c_str(), 0);
    if (fail.fired() == 0) {
      EXPECT_EQ(rc, 0);
      break;
    }
    // a failure after the whole file was read changes nothing
    if (rc != 0) {
      EXPECT_EQ(rc, kXilCannotOpen);
      EXPECT_TRUE(port_writes().empty());
    }
  }
}

TEST_F(FpgaConfig, BufferFailuresLeaveTheInterfaceWordAsTheyShould) {
  const std::string stream = make_stream(kXilStreamBytes, 6);
  const std::vector<uint8_t> good(stream.begin(), stream.end());
  const std::vector<uint8_t> no_sync(kXilStreamBytes, 0);

  // The buffer call does not refuse data without a synchronisation word: it sends it, and the
  // failure shows only at the end as kXilNoDone.
  EXPECT_EQ(Xconfigure_from_buffer(kPort, no_sync.data(), kXilStreamBytes, 0), kXilNoDone);
  EXPECT_EQ(port_writes().back(), 0u);

  sim::clear_log();
  EXPECT_EQ(Xconfigure_from_buffer(kPort, good.data(), kXilStreamBytes - 1, 0), kXilWrongSize);
  EXPECT_EQ(Xconfigure_from_buffer(kPort, nullptr, kXilStreamBytes, 0), kXilWrongSize);
  EXPECT_TRUE(port_writes().empty());

  // An aborted transfer must still put the port back to 0 and the bridge register back to its old
  // value.
  sim::set_dma_fault(card_.card, sim::DmaFault::kAbort);
  EXPECT_EQ(Xconfigure_from_buffer(kPort, good.data(), kXilStreamBytes, 1), kXilDmaError);
  EXPECT_EQ(port_writes().back(), 0u);
  EXPECT_EQ(card_.bridge->reg(0xF4), 0x00400001u);
  EXPECT_FALSE(card_.fpga->configured());

  card_.fpga->set_clear_reads(-1);
  clock_.set_step(0.01);
  sim::clear_log();
  const double t0 = clock_.time();
  // The DMA fault is still set, but this call passes 0 for DMA and so does not meet it.
  EXPECT_EQ(Xconfigure_from_buffer(kPort, good.data(), kXilStreamBytes, 0), kXilClearTimeout);
  EXPECT_GT(clock_.time() - t0, 5.0);
  // No data word, 0x0A00 or 0x0B00 with a byte, may follow once the wait has timed out.
  EXPECT_EQ(port_writes(), (std::vector<uint32_t>{0x2000, 0, 0}));
}

TEST_F(FpgaConfig, RegistersNeedAConfiguredFpga) {
  sim::clear_log();
  EXPECT_EQ(Xtest_if_configured(kPort), 0);
  EXPECT_EQ(Xread_reg(kPort, 5), kXilNotConfigured);
  EXPECT_EQ(Xwrite_reg(kPort, 5, 1), kXilNotConfigured);
  EXPECT_TRUE(port_writes().empty());

  const std::string stream = make_stream(kXilStreamBytes, 7);
  const std::vector<uint8_t> good(stream.begin(), stream.end());
  ASSERT_EQ(Xconfigure_from_buffer(kPort, good.data(), kXilStreamBytes, 0), 0);
  // Register number and value are both cut to their low eight bits: 0x107 addresses register 7,
  // and 0x13C is stored as 0x3C.
  const struct { int32_t reg, value; uint8_t want_reg, want; } kCases[] = {
      {5, 0xA5, 5, 0xA5}, {0x107, 0x13C, 7, 0x3C}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reg);
    sim::clear_log();
    EXPECT_EQ(Xwrite_reg(kPort, c.reg, c.value), 0);
    EXPECT_EQ(card_.fpga->reg(c.want_reg), c.want);
    EXPECT_EQ(port_writes().back(), 0u);
    EXPECT_EQ(Xread_reg(kPort, c.reg), c.want);
  }
  card_.fpga->set_reg(9, 0x77);
  sim::clear_log();
  EXPECT_EQ(Xread_reg(kPort, 9), 0x77);
  // The register number 9 sits in the low byte of the first three words, and the second of them
  // differs by the bit 0x0200 alone.
  EXPECT_EQ(port_writes(), (std::vector<uint32_t>{0x0C09, 0x0E09, 0x0C09, 0x0800, 0}));
}

TEST(FpgaErrorText, IdsNameTheirTextsAndUnknownIdsAreOutOfRange) {
  // The sign of the id is ignored, so 105 and -105 give the same text. -32768 has no positive
  // counterpart in 16 bits and must still land out of range. The maximum counts the closing zero:
  // 7 leaves the six letters of "cannot", and 1 leaves an empty text.
  const struct { int16_t id; int16_t max; const char* text; int16_t rc; } kCases[] = {
      {-100, 64, "no error", 0},
      {-105, 64, "chip not yet configured", 0},
      {105, 64, "chip not yet configured", 0},
      {-103, 80, "cannot find Final CRC and start sequence at the end of thefile", 0},
      {-110, 64, "error during DMA transfer", 0},
      {-111, 64, "Error ID is out of range", kXilIdOutOfRange},
      {-5, 64, "Error ID is out of range", kXilIdOutOfRange},
      {111, 64, "Error ID is out of range", kXilIdOutOfRange},
      {-112, 64, "Error ID is out of range", kXilIdOutOfRange},
      {-32768, 64, "Error ID is out of range", kXilIdOutOfRange},
      {-101, 7, "cannot", 0},
      {-100, 1, "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    char buf[100];
    // With the buffer full of 'x', the string comparison passes only if the call wrote the closing
    // zero itself.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Xget_error_string(c.id, buf, c.max), c.rc);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(Xget_error_string(c.id, nullptr, c.max), c.rc);
  }
  char untouched[4] = {'a', 'b', 'c', '\0'};
  // A maximum of 0 leaves no room even for the closing zero, so nothing may be written.
  EXPECT_EQ(Xget_error_string(-100, untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
}

}  // namespace
}  // namespace qd
