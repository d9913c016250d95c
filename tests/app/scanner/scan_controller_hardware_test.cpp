// The scan-controller card's hardware access on the virtual card: the DAC load, the card
// EEPROM and box buses with their split and page rules, the image sections with their check
// bytes and adjust rows, the box FPGA probe and the serial number.
#include "app/scanner/scan_controller_hardware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/scanner/scan_controller_library.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/scanner/scan_card_model.h"

namespace {

using namespace tpxm;
namespace sim = plat::pci::sim;

// Wraps an expected list in a call, because the preprocessor would split a bare braced list at its
// commas when it is passed to EXPECT_EQ.
std::vector<size_t> sizes(std::initializer_list<size_t> v) { return v; }

// Each test works on the global rsx_lib and on the simulated bus, so both are put back before and
// after it. RSX_init is not run here: fresh_card fills in by hand the few library fields that the
// hardware functions are tested with. Tests that loop over faults call fresh_card for each case,
// so a stuck line or changed byte does not reach the next one.
class ScanCardHw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    fresh_card();
  }
  // An empty bus with one factory-fresh card as module 0, the library after load.
  void fresh_card() {
    // The bus is emptied before the card is added, so the new card is the only one on it and card
    // number 0 is right for module 0. The two library fields are set last, since the library reset
    // would undo them. A reference obtained from card() before this call belongs to the previous
    // card and must be fetched again.
    sim::reset();
    rsx_library_reset();
    card_ = rsx_sim::add_scan_card(spec_);
    rsx_lib.rsx_priv[0].reg_base = spec_.port_base;
    rsx_lib.RSXcardNum[0] = 0;
  }
  void TearDown() override {
    rsx_library_reset();
    sim::reset();
  }
  // The model is the far side of the bus: tests use it to inject faults and to see what arrived,
  // while the library reaches the same card through its port base.
  rsx_sim::ScanCard& card() { return *card_.model; }
  uint8_t* image() { return rsx_lib.eep_buffer.data(); }
  uint8_t* box_image() { return rsx_lib.cfx_eep_buffer[0].data(); }

  plat::clock::FakeClock clock_{1000.0};
  rsx_sim::ScanCardSpec spec_;
  rsx_sim::VirtualScanCard card_;
};

// A load is twelve bits: four of address, then eight of value. DAC 3 is 0011 and goes out reversed
// as 1,1,0,0; the value 0xA5 is 10100101 and goes out as written. DAC 17 is 10001, of which the
// low four bits 0001 remain, so DAC 1 is loaded.
TEST_F(ScanCardHw, DacLoadShiftsTheAddressLeastSignificantFirstAndTheValueMostSignificantFirst) {
  struct Case {
    uint16_t dac_no;
    uint8_t value;
    std::vector<int> bits;
    int dac;
  };
  const Case cases[] = {
      {3, 0xA5, {1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1}, 3},
      {17, 0x80, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 1},   // only the low four bits
      {8, 0x01, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 8},
      {15, 0xFF, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 15},
  };
  // bits of the word that belong to the card's control logic survive the load
  card().set_reg(kRsxRegSerial, 0x0F00 | kCfxClock | kCfxDataOut);
  for (const Case& c : cases) {
    SCOPED_TRACE("DAC " + std::to_string(c.dac_no));
    // The model's list of loads grows over the cases, as they share one card, so each case checks
    // for exactly one more entry.
    const size_t before = card().dac_loads().size();
    set_rsx_dac(0, c.dac_no, c.value);
    ASSERT_EQ(card().dac_loads().size(), before + 1);
    const auto& load = card().dac_loads().back();
    EXPECT_EQ(load.bits, c.bits);
    EXPECT_EQ(load.dac, c.dac);
    EXPECT_EQ(card().dac(static_cast<size_t>(c.dac)), c.value);
    // The input bit is masked out because the test did not set it. Clock and data-out were high
    // before the load and must be high again after it, along with the 0x0F00 bits.
    EXPECT_EQ(card().reg(kRsxRegSerial) & ~kCfxDataIn, 0x0F00 | kCfxClock | kCfxDataOut);
  }
}

TEST_F(ScanCardHw, DacLoadTouchesNoRegisterInSimulation) {
  rsx_lib.rsx_hardware = kRsxSimulation;
  // The log is emptied here so that any port write found below must come from set_rsx_dac.
  sim::clear_log();
  set_rsx_dac(0, 8, 0x40);
  EXPECT_TRUE(sim::ops(sim::OpKind::kPortWrite).empty());
  EXPECT_TRUE(card().dac_loads().empty());
}

TEST_F(ScanCardHw, CardEepromReadsSplitAtByte256AndWritesGoByPages) {
  auto& eep = card().eeprom();
  // Neighbouring bytes differ by 7, which exposes a shifted read. Byte i and byte i + 256 hold the
  // same value, since 256 * 7 is a multiple of 256, so it is the recorded start addresses that
  // show which half was read.
  for (size_t i = 0; i < 512; ++i) eep.eeprom()[i] = static_cast<uint8_t>(i * 7);
  struct Read {
    int32_t address, count;
    std::vector<size_t> starts;
  };
  // A read is split only when it crosses byte 256: 20 bytes from 250 become 6 bytes from 250 and
  // 14 from 256. One byte at 255 stays a single read, two bytes there need a second start at 256,
  // and 300 + 212 = 512 ends exactly at the last byte.
  for (const Read& r : {Read{250, 20, {250, 256}}, Read{0, 16, {0}}, Read{300, 212, {300}},
                        Read{255, 1, {255}}, Read{255, 2, {255, 256}}}) {
    SCOPED_TRACE("read at " + std::to_string(r.address));
    eep.clear_counts();
    std::vector<uint8_t> buf(static_cast<size_t>(r.count));
    ASSERT_EQ(eeprom_read(0, r.address, r.count, buf.data()), 0);
    EXPECT_EQ(eep.read_addrs(), r.starts);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), eep.eeprom().begin() + r.address));
  }
  struct Write {
    int32_t address, count;
    std::vector<size_t> addrs, sizes;
  };
  // Only a whole aligned 16-byte page goes out in one write; the bytes before and after it go
  // singly. For 40 bytes from 5 that is 11 single bytes (5 to 15), the page at 16, and 13 single
  // bytes (32 to 44). The 32 bytes from 240 are two full pages, and 509 to 511 never fill one.
  const Write writes[] = {
      {5, 40, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {240, 32, {240, 256}, {16, 16}},
      {509, 3, {509, 510, 511}, {1, 1, 1}},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE("write at " + std::to_string(w.address));
    eep.clear_counts();
    std::vector<uint8_t> data(static_cast<size_t>(w.count));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x30 + i);
    ASSERT_EQ(eeprom_write(0, w.address, w.count, data.data()), 0);
    EXPECT_EQ(eep.write_addrs(), w.addrs);
    EXPECT_EQ(eep.write_sizes(), w.sizes);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), eep.eeprom().begin() + w.address));
  }
}

// Reads and writes share one failure value, -1, for a bad range and for a missing acknowledge. A
// count of zero is refused too, rather than treated as a transfer with nothing to do.
TEST_F(ScanCardHw, CardEepromRefusesBadRangesAndSilence) {
  uint8_t buf[32] = {};
  struct Case {
    const char* name;
    int32_t address, count;
    bool silent;
  };
  const Case cases[] = {
      {"past byte 511", 500, 20, false}, {"empty", 10, 0, false}, {"negative", -1, 4, false},
      {"no acknowledge", 10, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every case, so the range cases run against an EEPROM that does answer and their -1
    // can only come from the range.
    card().eeprom().set_stuck(c.silent);
    EXPECT_EQ(eeprom_read(0, c.address, c.count, buf), -1);
    EXPECT_EQ(eeprom_write(0, c.address, c.count, buf), -1);
  }
}

TEST_F(ScanCardHw, CardSectionsLoadWhenTheirCheckBytesHold) {
  // 777 differs from the 130 of the factory image, so the field shows afterwards whether the
  // adjust rows were parsed into the library.
  RSX_Adjust_Para marker{};
  marker.phase_delay = 777;
  struct Case {
    const char* name;
    int16_t section;
    std::function<void(rsx_sim::ScanCard&)> fault;
    int16_t result;
  };
  // The faults separate two errors. No acknowledge gives the read error, while bytes that arrive
  // but do not match their check byte give the checksum error. Each section answers for its own
  // bytes: changing byte 200 leaves section 1 loadable, and byte 296 matters to the defines.
  const Case cases[] = {
      {"module data", 0, [](rsx_sim::ScanCard&) {}, 0},
      {"adjust values", 1, [](rsx_sim::ScanCard&) {}, 0},
      {"defines", 2, [](rsx_sim::ScanCard&) {}, 0},
      {"defines by any other number", 7, [](rsx_sim::ScanCard&) {}, 0},
      {"blank adjust values", 1, [](rsx_sim::ScanCard& c) { std::fill_n(c.eeprom().eeprom().begin(), 512, 0xFF); },
       kRsxErrEepChecksum},
      {"one adjust byte changed", 1, [](rsx_sim::ScanCard& c) { c.eeprom().eeprom()[101] ^= 0x01; },
       kRsxErrEepChecksum},
      {"a changed byte outside the sections", 1, [](rsx_sim::ScanCard& c) { c.eeprom().eeprom()[200] = 0; }, 0},
      {"check byte of the defines", 2, [](rsx_sim::ScanCard& c) { c.eeprom().eeprom()[296] += 1; },
       kRsxErrEepChecksum},
      {"silent EEPROM", 0, [](rsx_sim::ScanCard& c) { c.eeprom().set_stuck(true); }, kRsxErrEepRead},
      {"data bit stuck high", 1, [](rsx_sim::ScanCard& c) { c.stick_bit(kRsxRegControl, kRsxEepData, true); },
       kRsxErrEepRead},
      // a line that reads low looks like an acknowledge and zeros
      {"data bit stuck low", 1, [](rsx_sim::ScanCard& c) { c.stick_bit(kRsxRegControl, kRsxEepData, false); },
       kRsxErrEepChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_card();
    c.fault(card());
    // Placed after the reset in fresh_card, which would otherwise replace it.
    rsx_lib.rsx_adj[0] = marker;
    EXPECT_EQ(RSX_load_adjust_para_from_eeprom(0, image(), c.section), c.result);
    EXPECT_EQ(rsx_lib.rsx_err, c.result);
    // Only a good load of section 1 is parsed into rsx_adj. The other sections merely fill the
    // image, and a failed check leaves the old values standing, so 777 is expected in both
    // situations.
    const bool parsed = c.result == 0 && c.section == 1;
    EXPECT_EQ(rsx_lib.rsx_adj[0].phase_delay, parsed ? 130 : 777);
    const EepSection s = rsx_eep_section(c.section);
    // The image is compared only after success; what a failed load leaves in the buffer is not
    // laid down here.
    if (c.result == 0) {
      EXPECT_TRUE(std::equal(image() + s.start, image() + s.start + s.length,
                             card().eeprom().eeprom().begin() + s.start));
    }
  }
}

TEST_F(ScanCardHw, AdjustRowsAreParsedScaledAndLimited) {
  // Cleared first, so the values below must come from the card.
  rsx_lib.rsx_adj[0] = RSX_Adjust_Para{};
  ASSERT_EQ(RSX_load_adjust_para_from_eeprom(0, image(), 1), 0);
  const RSX_Adjust_Para& a = rsx_lib.rsx_adj[0];
  // Line times are stored on the card in milliseconds and kept in seconds, so 0.0024 stands for
  // 2.4 ms. Flyback times are stored in microseconds: 0.00075 is 750.
  EXPECT_DOUBLE_EQ(a.min_line_time_z1, 0.0024);
  EXPECT_DOUBLE_EQ(a.min_line_time_zmax, 0.0004);
  EXPECT_DOUBLE_EQ(a.flyback_time_z1, 0.00075);
  EXPECT_DOUBLE_EQ(a.flyback_time_zmax, 0.00015);
  EXPECT_DOUBLE_EQ(a.phase_exponent, 1.2);
  EXPECT_DOUBLE_EQ(a.max_line_time, 1.0);
  EXPECT_EQ(a.phase_delay, 130);
  EXPECT_EQ(a.dac_step, 2);
  EXPECT_EQ(a.max_zoom, 10);

  // One row replaces the text at one offset of a factory image, and the accessor picks the field
  // that this text ends up in.
  struct Row {
    size_t offset;
    const char* text;
    std::function<double(const RSX_Adjust_Para&)> field;
    double want;
  };
  // Each value is scaled first and limited afterwards. "0.000001" ms falls to zero at three
  // decimals and is then raised to the lower limit of 0.0001 s, while "1000.5" is 1000.5
  // microseconds and passes as 0.0010005 s. For max_zoom the range is 10 to 32, so 0 and 5 both
  // give 10, and 50 gives 32.
  const Row rows[] = {
      {64, "2.400499", [](const RSX_Adjust_Para& p) { return p.min_line_time_z1; }, 0.0024},   // three decimals, then ms
      {64, "99999.00", [](const RSX_Adjust_Para& p) { return p.min_line_time_z1; }, 1.0},
      {72, "0.000001", [](const RSX_Adjust_Para& p) { return p.min_line_time_zmax; }, 0.0001},
      {80, "  1000.5", [](const RSX_Adjust_Para& p) { return p.flyback_time_z1; }, 0.0010005},
      {96, "2.50", [](const RSX_Adjust_Para& p) { return p.phase_exponent; }, 2.0},
      {96, "0.99", [](const RSX_Adjust_Para& p) { return p.phase_exponent; }, 1.0},
      {100, "005000", [](const RSX_Adjust_Para& p) { return p.phase_delay; }, 1000},
      {100, "-00001", [](const RSX_Adjust_Para& p) { return p.phase_delay; }, 1000},   // 65535 as unsigned
      {106, "0000", [](const RSX_Adjust_Para& p) { return p.dac_step; }, 1},
      {106, "2000", [](const RSX_Adjust_Para& p) { return p.dac_step; }, 1024},
      {110, "12.5xx", [](const RSX_Adjust_Para& p) { return p.max_line_time; }, 12.5},
      {110, "5000.0", [](const RSX_Adjust_Para& p) { return p.max_line_time; }, 1000.0},
      {110, "0.0000", [](const RSX_Adjust_Para& p) { return p.max_line_time; }, 0.01},
      {120, "0000", [](const RSX_Adjust_Para& p) { return p.max_zoom; }, 10},
      {120, "0005", [](const RSX_Adjust_Para& p) { return p.max_zoom; }, 10},
      {120, "0050", [](const RSX_Adjust_Para& p) { return p.max_zoom; }, 32},
      {120, "0020", [](const RSX_Adjust_Para& p) { return p.max_zoom; }, 20},
      {120, "none", [](const RSX_Adjust_Para& p) { return p.max_zoom; }, 17},   // not a number: kept
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.offset) + " \"" + r.text + "\"");
    // A new factory image for each row keeps an earlier replacement from changing a later result.
    std::array<uint8_t, 512> im = rsx_sim::factory_card_image("1");
    // Copied without the terminator, so the neighbouring characters of the image follow the text
    // directly, as they do on a card.
    std::memcpy(im.data() + r.offset, r.text, std::strlen(r.text));
    RSX_Adjust_Para p{};
    // 17 lies inside the limits of 10 to 32 and is not the factory value of 10, so the row without
    // a number can show that the old value was kept.
    p.max_zoom = 17;
    // Parses straight from the image. The check byte is not recomputed after the replacement, as
    // its test belongs to the loading function and not to this one.
    rsx_adjust_from_image(im.data(), &p);
    EXPECT_NEAR(r.field(p), r.want, 1e-12);
  }
}

TEST_F(ScanCardHw, CardSectionSaveSealsWritesAndReadsBack) {
  // Fills the image with a valid section first, because the save writes the whole section and not
  // just the row changed below.
  ASSERT_EQ(RSX_load_adjust_para_from_eeprom(0, image(), 1), 0);
  std::memcpy(image() + 120, "0020", 4);
  image()[136] = 0x00;   // the caller's garbage in the check byte
  auto& eep = card().eeprom();
  // From here the counters see only the save. Its 73 bytes are four pages from 64 to 127, then the
  // nine bytes from 128 to 136 one by one.
  eep.clear_counts();
  ASSERT_EQ(RSX_save_adjust_para_in_eeprom(0, image(), 1), 0);
  // bytes 64..136: four pages, then the check byte alone
  EXPECT_EQ(eep.write_addrs(), sizes({64, 80, 96, 112, 128, 129, 130, 131, 132, 133, 134, 135, 136}));
  const EepSection s = rsx_eep_section(1);
  EXPECT_TRUE(eep_section_sealed(eep.eeprom().data(), s));
  // The caller's image must match the card afterwards.
  EXPECT_TRUE(std::equal(image() + s.start, image() + s.start + s.length, eep.eeprom().begin() + s.start));
  // The second load goes through the check and the parser again, so it proves that the new zoom
  // text was stored under a matching check byte. 20 is within the limits and comes back unchanged.
  ASSERT_EQ(RSX_load_adjust_para_from_eeprom(0, image(), 1), 0);
  EXPECT_EQ(rsx_lib.rsx_adj[0].max_zoom, 20);
}

TEST_F(ScanCardHw, CardSectionFailuresAndTheSimulationMode) {
  struct Case {
    const char* name;
    std::function<int16_t()> call;
    int16_t result;
    int16_t err;   // rsx_err afterwards, from 99
  };
  // A null image gives -1 without touching rsx_err, so its 99 stays. The simulated calls report
  // success and leave rsx_err alone as well. Only the silent EEPROM reaches the bus and records
  // its error.
  const Case cases[] = {
      {"save to a silent EEPROM",
       [this] {
         card().eeprom().set_stuck(true);
         return RSX_save_adjust_para_in_eeprom(0, image(), 0);
       },
       kRsxErrEepWrite, kRsxErrEepWrite},
      {"load into no image", [] { return RSX_load_adjust_para_from_eeprom(0, nullptr, 1); }, -1, 99},
      {"save of no image", [] { return RSX_save_adjust_para_in_eeprom(0, nullptr, 1); }, -1, 99},
      {"simulated load", [this] {
         rsx_lib.rsx_hardware = kRsxSimulation;
         return RSX_load_adjust_para_from_eeprom(0, image(), 1);
       }, 0, 99},
      {"simulated save", [this] {
         rsx_lib.rsx_hardware = kRsxSimulation;
         return RSX_save_adjust_para_in_eeprom(0, image(), 1);
       }, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the simulation mode and the stuck EEPROM of the case before. The marker values have
    // to be set after it, as the library is reset here.
    fresh_card();
    rsx_lib.rsx_err = 99;
    // A fill that shows whether a call wrote into the image: byte 64, the first of the adjust
    // section, must still read 0xEE after a simulated load.
    std::fill_n(image(), 512, 0xEE);
    sim::clear_log();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(rsx_lib.rsx_err, c.err);
    // The failing save is left out because it does drive the bus before it gives up.
    if (c.result != kRsxErrEepWrite) {
      EXPECT_TRUE(sim::ops(sim::OpKind::kPortWrite).empty());
      EXPECT_EQ(image()[64], 0xEE);
    }
  }
}

TEST_F(ScanCardHw, BoxSectionWholeLoadsAreCheckedControlOnlyLoadsAreNot) {
  struct Case {
    const char* name;
    int16_t control_only;
    std::function<void(rsx_sim::ScanCard&)> fault;
    int16_t result;
    CFXdata stored;   // cfx_adj afterwards, from {0x11, 0x22}
  };
  // The whole load verifies the check byte in byte 64; the control-only load takes bytes 48 and 49
  // without it, so 0x85 is accepted beside a wrong check byte. A missing box gives a read error. A
  // line held low looks like an acknowledge followed by zeros, so it is caught only by the check
  // byte.
  const Case cases[] = {
      {"whole", 0, [](rsx_sim::ScanCard&) {}, 0, {0x00, 0x82}},
      {"whole, wrong check byte", 0, [](rsx_sim::ScanCard& c) { c.box().eeprom()[64] += 1; },
       kRsxErrCfxChecksum, {0x11, 0x22}},
      {"control only, wrong check byte", 1,
       [](rsx_sim::ScanCard& c) {
         c.box().eeprom()[64] += 1;
         c.box().eeprom()[49] = 0x85;
       },
       0, {0x00, 0x85}},
      {"no box", 0, [](rsx_sim::ScanCard& c) { c.set_box_present(false); }, kRsxErrCfxRead, {0x11, 0x22}},
      {"box line held low", 0, [](rsx_sim::ScanCard& c) { c.set_box_line_low(true); }, kRsxErrCfxChecksum,
       {0x11, 0x22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_card();
    c.fault(card());
    // Values that differ from the stored 0x00 and 0x82, so a failed load can be seen to leave
    // cfx_adj as it was.
    rsx_lib.cfx_adj[0] = CFXdata{0x11, 0x22};
    card().box().clear_counts();
    EXPECT_EQ(CFX_load_adjust_para_from_eeprom(0, box_image(), c.control_only), c.result);
    if (c.result != 0) {
      EXPECT_EQ(rsx_lib.rsx_err, c.result);
    }
    EXPECT_EQ(rsx_lib.cfx_adj[0].ctrl0, c.stored.ctrl0);
    EXPECT_EQ(rsx_lib.cfx_adj[0].ctrl1, c.stored.ctrl1);
    if (c.result == 0) {
      // One start address means one read transaction: from byte 0 for the whole section, from byte
      // 48 for the control bytes alone.
      EXPECT_EQ(card().box().read_addrs(), sizes({c.control_only != 0 ? size_t{48} : size_t{0}}));
    }
  }
}

TEST_F(ScanCardHw, BoxSectionSaveSealsOverTheWholeSectionAndVerifiesIt) {
  // The whole section is loaded first because the check byte covers all of it. A control-only save
  // writes just bytes 48 to 63 and byte 64, yet the seal must also fit the earlier bytes, which
  // stay as they are on the box.
  ASSERT_EQ(CFX_load_adjust_para_from_eeprom(0, box_image(), 0), 0);
  box_image()[48] = 0x07;
  box_image()[49] = 0x83;
  box_image()[64] = 0x00;
  auto& box = card().box();
  box.clear_counts();
  ASSERT_EQ(CFX_save_adjust_para_in_eeprom(0, box_image(), 1), 0);
  EXPECT_EQ(box.write_addrs(), sizes({48, 64}));   // a page, then the check byte
  EXPECT_EQ(box.write_sizes(), sizes({16, 1}));
  // The save reads the section back once from its start, so the check covers the bytes it did not
  // write too.
  EXPECT_EQ(box.read_addrs(), sizes({0}));
  EXPECT_TRUE(eep_section_sealed(box.eeprom().data(), cfx_eep_section()));
  EXPECT_EQ(box.eeprom()[49], 0x83);

  // With no acknowledge the save fails as a write error and also records it in rsx_err. The null
  // images below are refused with -1.
  box.set_stuck(true);
  rsx_lib.rsx_err = 0;
  EXPECT_EQ(CFX_save_adjust_para_in_eeprom(0, box_image(), 0), kRsxErrCfxWrite);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrCfxWrite);
  EXPECT_EQ(CFX_save_adjust_para_in_eeprom(0, nullptr, 0), -1);
  EXPECT_EQ(CFX_load_adjust_para_from_eeprom(0, nullptr, 0), -1);
}

TEST_F(ScanCardHw, BoxFpgaRegistersAreReachedAsAnEightByteDevice) {
  auto& regs = card().box().registers();
  // Distinct values per register, so a read that starts at the wrong register cannot match.
  for (size_t i = 0; i < regs.size(); ++i) regs[i] = static_cast<uint8_t>(0x10 + i);
  uint8_t buf[8] = {};
  // The second argument chooses the device: 0 is the FPGA registers, 1 the box EEPROM. Each has
  // its own size for the range check.
  ASSERT_EQ(read_cfx_eep(0, 0, 0, 8, buf), 0);
  EXPECT_TRUE(std::equal(regs.begin(), regs.end(), buf));
  const uint8_t ctrl[2] = {0x5A, 0x83};
  card().box().clear_counts();
  ASSERT_EQ(write_cfx_eep(0, 0, 4, 2, ctrl), 0);
  EXPECT_EQ(regs[4], 0x5A);
  EXPECT_EQ(regs[5], 0x83);
  EXPECT_EQ(card().box().starts(), 2);   // two single-byte writes

  struct Case {
    const char* name;
    int16_t eeprom;
    uint16_t address;
    int16_t count;
    int16_t result;
  };
  // Address plus count may reach the size of the device but not pass it: 7 + 1 = 8 is accepted for
  // the registers and 7 + 2 is not; 511 + 1 = 512 is accepted for the EEPROM and 500 + 13 = 513 is
  // not. An accepted case may ask for at most the 8 bytes of buf.
  const Case cases[] = {
      {"two bytes at register 7", 0, 7, 2, -4}, {"register 8", 0, 8, 1, -4},
      {"nothing", 0, 0, 0, -4},                 {"a negative count", 1, 0, -1, -4},
      {"past the box EEPROM", 1, 500, 13, -4},  {"the last box EEPROM byte", 1, 511, 1, 0},
      {"register 7", 0, 7, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_cfx_eep(0, c.eeprom, c.address, c.count, buf), c.result);
  }
  // A range that is fine but gets no acknowledge gives -3, apart from the -4 of a bad range.
  card().box().set_registers_deaf(true);
  EXPECT_EQ(read_cfx_eep(0, 0, 0, 1, buf), -3);
  EXPECT_EQ(write_cfx_eep(0, 0, 4, 1, ctrl), -3);
  rsx_lib.rsx_hardware = kRsxSimulation;
  // Two bytes at register 7 are refused on hardware, so the 0 shows that simulation is decided
  // before the range is checked.
  EXPECT_EQ(read_cfx_eep(0, 0, 7, 2, buf), 0);
}

TEST_F(ScanCardHw, BoxFpgaProbeTellsALowLineFromASilentFpga) {
  struct Case {
    const char* name;
    std::function<void(rsx_sim::ScanCard&)> fault;
    int16_t result;
  };
  // The probe can only tell what the line shows. A missing box looks the same as an FPGA that does
  // not acknowledge, and an input bit stuck low on the card looks the same as a data line held low
  // at the box.
  const Case cases[] = {
      {"answers", [](rsx_sim::ScanCard&) {}, 0},
      {"data line held low", [](rsx_sim::ScanCard& c) { c.set_box_line_low(true); }, -4},
      {"FPGA does not acknowledge", [](rsx_sim::ScanCard& c) { c.box().set_registers_deaf(true); }, -5},
      {"no box", [](rsx_sim::ScanCard& c) { c.set_box_present(false); }, -5},
      {"box input stuck low", [](rsx_sim::ScanCard& c) { c.stick_bit(kRsxRegSerial, kCfxDataIn, false); }, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_card();
    c.fault(card());
    EXPECT_EQ(test_CFX_FPGA_access(0), c.result);
    // the bus is left released
    EXPECT_EQ(card().reg(kRsxRegSerial) & (kCfxClock | kCfxDataOut), kCfxClock | kCfxDataOut);
  }
}

TEST_F(ScanCardHw, SerialNumberFromTheCardOrTheSimulation) {
  struct Case {
    const char* name;
    int16_t mode;
    const char* row;   // the serial-number row, 16 bytes
    int32_t serial;
    const char* text;
  };
  // The number is read from the front of the row after leading blanks, and the text ends at the
  // next blank. A row of sixteen characters is cut to fifteen, to leave room for the terminator in
  // the 16-byte buffer. In simulation the row is ignored and the fixed number 1 is returned.
  const Case cases[] = {
      {"simulated", kRsxSimulation, "9999", 1, "0001"},
      {"card", kRsxHardware, "1234 RSX", 1234, "1234"},
      {"sixteen characters without a terminator", kRsxHardware, "0042ABCDEFGHIJKL", 42, "0042ABCDEFGHIJK"},
      {"leading blanks", kRsxHardware, "  77 x", 77, "77"},
      {"no number", kRsxHardware, "RSX 1234", 0, ""},
      {"blank", kRsxHardware, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_card();
    rsx_lib.rsx_hardware = c.mode;
    auto& eep = card().eeprom().eeprom();
    // Zeros behind a shorter text end it. The sixteen-character row fills all of bytes 16 to 31
    // and so has no terminator of its own.
    std::fill_n(eep.begin() + 16, 16, 0);
    std::memcpy(eep.data() + 16, c.row, std::strlen(c.row));
    int32_t serial = -5;
    char text[16] = "unchanged";
    int16_t version = -5;
    EXPECT_EQ(RSX_get_serial_number(0, &serial, text, &version), 0);
    EXPECT_EQ(serial, c.serial);
    EXPECT_STREQ(text, c.text);
    // In simulation the version is not written, so the -5 from above stays.
    EXPECT_EQ(version, c.mode == kRsxHardware ? 264 : -5);
    // the bridge opened for the call is closed again
    EXPECT_EQ(sim::ops(sim::OpKind::kOpen).size(), 1u);
    EXPECT_EQ(sim::ops(sim::OpKind::kClose).size(), 1u);
    EXPECT_EQ(rsx_lib.rsx_priv[0].device, 0);
    EXPECT_EQ(rsx_lib.rsx_mod[0].base_adr, 0);
    // The port base is cleared in the working record but kept, cut to 16 bits, in the record of
    // the card as found.
    EXPECT_EQ(rsx_lib.orig_rsx_mod[0].base_adr, spec_.port_base & 0xFFFF);
  }
}

TEST_F(ScanCardHw, SerialNumberOfACardThatCannotBeOpened) {
  // With the open refused, the serial number keeps its -5 and the module records the failed open
  // in its init state.
  sim::set_open_fault(card_.card, true);
  int32_t serial = -5;
  char text[16] = "";
  int16_t version = 0;
  EXPECT_EQ(RSX_get_serial_number(0, &serial, text, &version), kRsxErrDriver);
  EXPECT_EQ(rsx_lib.rsx_mod[0].init, kRsxInitOpenFailed);
  EXPECT_EQ(serial, -5);

  // Now the card opens but its EEPROM does not answer. The handle must be given back on this path
  // too, which the zero device shows.
  sim::set_open_fault(card_.card, false);
  card().eeprom().set_stuck(true);
  EXPECT_EQ(RSX_get_serial_number(0, &serial, text, &version), kRsxErrEepRead);
  EXPECT_EQ(rsx_lib.rsx_priv[0].device, 0);
}

TEST_F(ScanCardHw, InUseBitIsKeptInTheCard) {
  // a second library instance (another process) reads what the first one set
  const uint64_t port = spec_.port_base + kRsxRegControl;
  // Reads the word first and adds one bit, so the other control bits keep their state. The access
  // bypasses the library on purpose: the bit has to be found through the port alone, with nothing
  // remembered in rsx_lib.
  qd::P9050_WriteQDWord(port, static_cast<uint16_t>(qd::P9050_ReadQDWord(port) | kRsxInUseBit));
  EXPECT_TRUE(card().in_use());
  EXPECT_NE(qd::P9050_ReadQDWord(port) & kRsxInUseBit, 0u);
}

}  // namespace
