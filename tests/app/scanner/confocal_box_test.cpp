// The confocal box on the virtual card's box bus and in simulation: initialisation by card
// version and box state, the control bytes in registers and EEPROM, the identification texts
// under the write-enable code, and each module's own box image.
#include "app/scanner/confocal_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_library.h"
#include "common/utilities.h"
#include "platform/clock/clock.h"
#include "platform/lvstr/lvstr.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/scanner/scan_card_model.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;
namespace sim = plat::pci::sim;

// The library's default write-enable code (no variable set in the tests' environment).
uint16_t write_code() {
  // The counter is wider than the code: a uint16_t would wrap from 0xFFFF to 0 and the loop would
  // never end if no code were accepted. In that case the function returns 0.
  for (uint32_t c = 0; c <= 0xFFFF; ++c)
    if (rsx_write_enable_accepted(static_cast<uint16_t>(c))) return static_cast<uint16_t>(c);
  return 0;
}

// Bounded by the field width, because a text that fills its field has no terminating zero.
std::string text_of(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// Base of the box tests. A test adds its cards first and then calls start(), which writes an INI
// file for them and initialises the library. Faults and EEPROM changes made between the two are
// what the initialisation meets. The helpers box_eeprom() and box_regs() give references into the
// card model, so a test can both inspect and alter the box behind the library's back.
class CfxBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    sim::reset();
  }
  void TearDown() override { sim::reset(); }

  rsx_sim::VirtualScanCard add_card(uint16_t version = 264) {
    // The number comes from the cards already held: the first card gets index 0 and the text "1",
    // the second index 1 and "2". The copy returned points to the same model as the one kept in
    // cards_.
    cards_.push_back(rsx_sim::add_numbered_scan_card(cards_.size(), std::to_string(cards_.size() + 1), version));
    return cards_.back();
  }
  // The library up on the cards added, in hardware: modules 0..n-1.
  int16_t start(int n = 1) {
    std::string text = "RSX360\n[RSX_BASE]\n";
    // INI sections count from 1 while module numbers count from 0, so start(2) writes RSX_MODULE1
    // and RSX_MODULE2 for modules 0 and 1.
    for (int m = 0; m < n; ++m) text += "[RSX_MODULE" + std::to_string(m + 1) + "]\nACTIVE = 1\n";
    const std::string path = dir_.file("rsx.ini");
    qd_test::write_bytes(path, text);
    return RSX_init(path.c_str());
  }
  int16_t status(int16_t m) {
    // Preset to a value that no test expects, so an output left unwritten cannot pass for a
    // status.
    int16_t s = 99;
    EXPECT_EQ(CFX_get_init_status(m, &s), 0);
    return s;
  }
  std::vector<uint8_t>& box_eeprom(size_t n = 0) { return cards_[n].model->box().eeprom(); }
  std::vector<uint8_t>& box_regs(size_t n = 0) { return cards_[n].model->box().registers(); }

  tpxm_test::FreshProgram fresh_;   // first: the state after load before everything below and after it
  plat::clock::FakeClock clock_{1000.0};
  qd_test::TempDir dir_;
  std::vector<rsx_sim::VirtualScanCard> cards_;
};

TEST_F(CfxBox, CardVersionDecidesWhetherABoxCanBeServed) {
  struct Case {
    uint16_t version;
    int16_t result;
    int16_t status;
  };
  // The two versions are neighbours on either side of the limit: 262 is refused as too old, 263 is
  // served.
  const Case cases[] = {{262, kRsxErrCfxInit, kCfxOldCard}, {263, 0, kCfxConnected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    program_state_reset();
    sim::reset();
    // Emptying the list restarts the numbering, so the card of each case is again card 0 and is
    // found by module 0.
    cards_.clear();
    add_card(c.version);
    EXPECT_EQ(start(), c.result);
    EXPECT_EQ(status(0), c.status);
    EXPECT_EQ(RSX_test_if_active(0), 1);   // the scan controller works without its box
  }
}

TEST_F(CfxBox, BoxFaultsOnTheBusGiveTheirStatusAndRefuseEverythingAfter) {
  struct Case {
    const char* name;
    void (*fault)(rsx_sim::ScanCard&);
    int16_t status;
  };
  const Case cases[] = {
      {"data line held low", [](rsx_sim::ScanCard& c) { c.set_box_line_low(true); }, kCfxLineLow},
      {"FPGA deaf", [](rsx_sim::ScanCard& c) { c.box().set_registers_deaf(true); }, kCfxNoAck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program_state_reset();
    sim::reset();
    cards_.clear();
    // The fault is in place before start(), so the initialisation itself runs into it and records
    // the status that the later calls are refused on.
    c.fault(*add_card().model);
    EXPECT_EQ(start(), kRsxErrCfxInit);
    EXPECT_EQ(status(0), c.status);
    int16_t s = 0;
    CFXdata d{};
    uint8_t v = 0;
    EXPECT_EQ(CFX_read_status(0, &s), kRsxErrCfxNotActive);
    EXPECT_EQ(CFX_get_parameters(0, kCfxFromRegisters, &d), kRsxErrCfxNotActive);
    EXPECT_EQ(CFX_get_version(0, &v), kRsxErrCfxNotActive);
    EXPECT_EQ(rsx_lib.rsx_err, kRsxErrCfxNotActive);
    // a direct new box initialisation keeps the failed status; the INI file's brings it back
    EXPECT_EQ(CFX_init(0), kRsxErrCfxInit);
  }
}

TEST_F(CfxBox, StatusMinus5RefusesUntilTheModuleIsInitialisedFromItsIniFileAgain) {
  const auto card = add_card();
  card.model->box().set_registers_deaf(true);
  ASSERT_EQ(start(), kRsxErrCfxInit);
  int16_t s = 0;
  EXPECT_EQ(CFX_read_status(0, &s), kRsxErrCfxNotActive);
  card.model->box().set_registers_deaf(false);
  // The box answers again, yet the call is still refused: the refusal rests on the status stored
  // by the last initialisation, not on a new attempt to reach the box. Only the start() below
  // replaces that status.
  EXPECT_EQ(CFX_read_status(0, &s), kRsxErrCfxNotActive);
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(CFX_read_status(0, &s), 0);
}

TEST_F(CfxBox, WrongCheckByteStaysMinus1ThroughInitAndTheEepromIsLeftAlone) {
  add_card();
  // Flipping one bit changes the character whatever it was, and the section is not sealed again,
  // so its check no longer matches.
  box_eeprom()[20] ^= 0x01;   // a serial-number character
  // A copy, not a reference: the model's vector is live, and the comparisons below need the bytes
  // as they were before the library ran.
  const std::vector<uint8_t> damaged(box_eeprom().begin(), box_eeprom().begin() + 65);
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(status(0), kCfxBadChecksum);
  EXPECT_EQ(std::vector<uint8_t>(box_eeprom().begin(), box_eeprom().begin() + 65), damaged);
  EXPECT_EQ(box_regs()[kCfxRegControl + 1], 0x82);   // the INI bytes still reach the box
  EXPECT_EQ(CFX_init(0), 0);
  EXPECT_EQ(status(0), kCfxBadChecksum);

  // a control-byte write reaches the registers, but does not seal the damaged section
  CFXdata d{0x05, 0x01};
  EXPECT_EQ(CFX_set_parameters(0, &d), kRsxErrCfxChecksum);
  // The order shows here: the registers are written first and the EEPROM section is checked after
  // that, so the call returns an error although 0x05 is already in effect in the box.
  EXPECT_EQ(box_regs()[kCfxRegControl], 0x05);
  EXPECT_EQ(std::vector<uint8_t>(box_eeprom().begin(), box_eeprom().begin() + 65), damaged);
  EXPECT_EQ(status(0), kCfxBadChecksum);

  // the source-2 read takes the stored bytes without a check
  EXPECT_EQ(CFX_get_parameters(0, kCfxFromEeprom, &d), 0);
  // The registers now hold 0x05 while the EEPROM still holds 0x00, so this value proves which of
  // the two was read.
  EXPECT_EQ(d.ctrl0, 0x00);
  EXPECT_EQ(d.ctrl1, 0x82);

  // the operator's write under the code mends the section
  CFX_EEP_Data rec{};
  // Copies the 11 characters without a terminator; the zeros of rec{} fill the rest of the field.
  std::memcpy(rec.module_type, "CFX-BOX-380", 11);
  std::memcpy(rec.serial_no, "0001", 4);
  rec.ctrl1 = 0x82;
  EXPECT_EQ(CFX_write_eeprom_data(0, write_code(), &rec), 0);
  // The successful write also clears the bad-checksum status; no new initialisation is needed.
  EXPECT_EQ(status(0), kCfxConnected);
  EXPECT_TRUE(eep_section_sealed(box_eeprom().data(), cfx_eep_section()));
}

TEST_F(CfxBox, InitWritesTheEepromOnlyWhenTheIniBytesDiffer) {
  const auto card = add_card();
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(card.model->box().write_sizes().empty());   // the INI bytes are those stored
  EXPECT_EQ(box_regs()[kCfxRegControl], 0x00);
  EXPECT_EQ(box_regs()[kCfxRegControl + 1], 0x82);

  // Clears the record of the writes so far, so that write_sizes() below counts only those of
  // CFX_init.
  card.model->box().clear_counts();
  rsx_lib.cfx_orig[0] = CFXdata{0x11, 0x02};   // as an INI file with other bytes leaves them
  // Empties the module's EEPROM image so that the load that follows has to fill it from the box.
  // The image then holds the stored bytes, which differ from the 0x11 and 0x02 set above.
  rsx_lib.cfx_eep_buffer[0].fill(0);
  (void)CFX_load_adjust_para_from_eeprom(0, rsx_lib.cfx_eep_buffer[0].data(), 0);
  ASSERT_EQ(CFX_init(0), 0);
  EXPECT_EQ(box_eeprom()[48], 0x11);
  // The INI byte 0x02 is stored with bit 7 set: 0x02 | 0x80 = 0x82.
  EXPECT_EQ(box_eeprom()[49], 0x82);
  EXPECT_TRUE(eep_section_sealed(box_eeprom().data(), cfx_eep_section()));
  EXPECT_GT(card.model->box().write_sizes().size(), 1u);
  EXPECT_EQ(rsx_lib.cfx_adj[0].ctrl0, 0x11);
}

TEST_F(CfxBox, SetParametersSetsBit7InTheCallersRecordAndStoresTheBytes) {
  add_card();
  ASSERT_EQ(start(), 0);
  CFXdata d{0x40, 0x02};
  EXPECT_EQ(CFX_set_parameters(0, &d), 0);
  // The record is an in-out argument: the caller passed 0x02 and finds 0x82, the byte that really
  // went to the box.
  EXPECT_EQ(d.ctrl1, 0x82);
  EXPECT_EQ(box_regs()[kCfxRegControl], 0x40);
  EXPECT_EQ(box_regs()[kCfxRegControl + 1], 0x82);
  EXPECT_EQ(box_eeprom()[48], 0x40);
  EXPECT_EQ(box_eeprom()[49], 0x82);
  EXPECT_TRUE(eep_section_sealed(box_eeprom().data(), cfx_eep_section()));
  EXPECT_EQ(rsx_lib.cfx[0].ctrl0, 0x40);
  // The library keeps the bytes twice, as current parameters in cfx and as adjust parameters in
  // cfx_adj, and a successful call must bring both up to date.
  EXPECT_EQ(rsx_lib.cfx_adj[0].ctrl0, 0x40);

  CFXdata back{};
  EXPECT_EQ(CFX_get_parameters(0, kCfxFromRegisters, &back), 0);
  EXPECT_EQ(back.ctrl0, 0x40);
  // Values unlike the 0x40 and 0x82 in the control registers, so the read below shows that it took
  // the default registers.
  box_regs()[kCfxRegDefaults] = 0x21;
  box_regs()[kCfxRegDefaults + 1] = 0x22;
  EXPECT_EQ(CFX_get_parameters(0, kCfxFromDefaults, &back), 0);
  EXPECT_EQ(back.ctrl0, 0x21);
  EXPECT_EQ(back.ctrl1, 0x22);
  // An unknown source is refused, and the code is both returned and left in rsx_err.
  EXPECT_EQ(CFX_get_parameters(0, 3, &back), kRsxErrParValue);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrParValue);

  // a failed register write changes nothing
  cards_[0].model->box().set_registers_deaf(true);
  CFXdata other{0x7F, 0x00};
  // The register write comes before any storing, so its failure ends the call with the library's
  // copy and the EEPROM still at 0x40.
  EXPECT_EQ(CFX_set_parameters(0, &other), kRsxErrCfxWrite);
  EXPECT_EQ(rsx_lib.cfx[0].ctrl0, 0x40);
  EXPECT_EQ(box_eeprom()[48], 0x40);
}

TEST_F(CfxBox, VersionAndStatusByteFromTheFpga) {
  add_card();
  ASSERT_EQ(start(), 0);
  box_regs()[kCfxRegVersion] = 0x12;
  // As a signed byte 0xF0 is 240 - 256 = -16. Widened without its sign it would read 240.
  box_regs()[kCfxRegStatus] = 0xF0;
  uint8_t v = 0;
  int16_t s = 0;
  EXPECT_EQ(CFX_get_version(0, &v), 0);
  EXPECT_EQ(v, 0x12);
  EXPECT_EQ(CFX_read_status(0, &s), 0);
  EXPECT_EQ(s, -16);   // sign-extended
  EXPECT_EQ(rsx_lib.rsx_priv[0].cfx_last_status, -16);
}

TEST_F(CfxBox, EepromTextsReadAndWrittenUnderTheCode) {
  add_card();
  ASSERT_EQ(start(), 0);
  CFX_EEP_Data rec{};
  ASSERT_EQ(CFX_get_eeprom_data(0, &rec), 0);
  EXPECT_EQ(text_of(rec.module_type, 16), "CFX-BOX-380");
  EXPECT_EQ(text_of(rec.text, 14), "confocal box");
  EXPECT_EQ(rec.ctrl1, 0x82);

  std::memcpy(rec.date, "0123456789ABCDEF", 16);   // a text filling its field
  const std::vector<uint8_t> before(box_eeprom().begin(), box_eeprom().begin() + 65);
  // The cast keeps the sum in 16 bits, so a code of 0xFFFF would become 0 here. The refusal must
  // come before any byte is written, which the comparison with the earlier copy confirms.
  EXPECT_EQ(CFX_write_eeprom_data(0, static_cast<uint16_t>(write_code() + 1), &rec), kRsxErrEepDenied);
  EXPECT_EQ(rsx_lib.rsx_err, kRsxErrEepDenied);
  EXPECT_EQ(std::vector<uint8_t>(box_eeprom().begin(), box_eeprom().begin() + 65), before);
  EXPECT_EQ(CFX_write_eeprom_data(0, write_code(), &rec), 0);
  // The date field starts at byte 32. The length is given because the 16 characters leave no room
  // for a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(box_eeprom().data()) + 32, 16), "0123456789ABCDEF");
  EXPECT_TRUE(eep_section_sealed(box_eeprom().data(), cfx_eep_section()));
  // With the right code a null record is accepted and the call returns 0.
  EXPECT_EQ(CFX_write_eeprom_data(0, write_code(), nullptr), 0);
}

TEST_F(CfxBox, TwoBoxesKeepTheirOwnSectionsThroughAPartialSave) {
  add_card();
  add_card();
  // The changed character tells the two boxes' sections apart. Without the new seal, the
  // initialisation would find box 2's check wrong.
  box_eeprom(1)[16] = '9';   // box 2's serial text, sealed again
  eep_section_seal(box_eeprom(1).data(), cfx_eep_section());
  ASSERT_EQ(start(2), 0);
  CFX_EEP_Data rec{};
  // Makes module 0 the last one read. If the modules shared one image, the save for module 1 below
  // would write box 1's texts into box 2, and the '9' at byte 16 would be lost.
  ASSERT_EQ(CFX_get_eeprom_data(0, &rec), 0);   // box 1's section read last
  CFXdata d{0x44, 0x00};
  ASSERT_EQ(CFX_set_parameters(1, &d), 0);
  EXPECT_TRUE(eep_section_sealed(box_eeprom(1).data(), cfx_eep_section()));
  EXPECT_EQ(box_eeprom(1)[16], '9');
  EXPECT_EQ(box_eeprom(1)[48], 0x44);
  EXPECT_EQ(box_eeprom(0)[48], 0x00);
  EXPECT_EQ(status(1), kCfxConnected);
  CFX_EEP_Data rec1{};
  EXPECT_EQ(CFX_get_eeprom_data(1, &rec1), 0);
}

TEST_F(CfxBox, SimulatedBox) {
  // The mode is forced before the initialisation, which then needs neither a card nor an INI file.
  RSX_force_mode(kRsxSimulation);
  ASSERT_EQ(RSX_init(nullptr), 0);
  EXPECT_EQ(status(0), kCfxConnected);
  uint8_t v = 0;
  EXPECT_EQ(CFX_get_version(0, &v), 0);
  EXPECT_EQ(v, 0x11);
  CFXdata d{};
  EXPECT_EQ(CFX_get_parameters(0, kCfxFromRegisters, &d), 0);
  EXPECT_EQ(d.ctrl1, 0x82);   // the INI defaults as written
  EXPECT_EQ(CFX_get_parameters(0, kCfxFromDefaults, &d), 0);
  EXPECT_EQ(d.ctrl0, 0x33);
  EXPECT_EQ(d.ctrl1, 0x3E);
  EXPECT_EQ(CFX_get_parameters(0, kCfxFromRegisters, &d), 0);
  EXPECT_EQ(d.ctrl0, 0x33);   // the defaults stay the current bytes
  EXPECT_EQ(d.ctrl1, 0x3E);
  CFX_EEP_Data rec{};
  // A marker in a field that the simulated read does not supply; a call that cleared the whole
  // record would wipe it out.
  std::memset(rec.text, 'z', sizeof rec.text);
  EXPECT_EQ(CFX_get_eeprom_data(0, &rec), 0);
  EXPECT_EQ(text_of(rec.module_type, 16), "CFX-BOX-380");
  EXPECT_EQ(text_of(rec.serial_no, 16), "B30001");
  EXPECT_EQ(text_of(rec.date, 16), "18.03.2010");
  EXPECT_EQ(rec.text[0], 'z');   // the other fields stay
  // In simulation the status read has no FPGA to ask and gives back the last stored status, here
  // 7.
  rsx_lib.rsx_priv[0].cfx_last_status = 7;
  int16_t s = 0;
  EXPECT_EQ(CFX_read_status(0, &s), 0);
  EXPECT_EQ(s, 7);
}

TEST_F(CfxBox, CommonChecksAndTheCountedStringVariant) {
  RSX_force_mode(kRsxSimulation);
  ASSERT_EQ(RSX_init(nullptr), 0);
  int16_t s = 0;
  EXPECT_EQ(CFX_get_init_status(4, &s), kRsxErrModNo);
  // Module 1 is a valid number but is not in use, so it gets a different error from module 4,
  // which is out of range.
  EXPECT_EQ(CFX_get_init_status(1, &s), kRsxErrNotActive);
  EXPECT_EQ(CFX_init(-1), kRsxErrModNo);
  EXPECT_EQ(CFXstd_get_init_status(0, &s), 0);

  // The initialisers go by position: type, serial number, date, the two control bytes and the
  // text. The test owns the four handles and has to dispose of them itself.
  CFX_LV_EEP_Data lv{plat::lvstr::new_handle(), plat::lvstr::new_handle(), plat::lvstr::new_handle(), 0, 0,
                     plat::lvstr::new_handle()};
  ASSERT_EQ(qd::CopyCStringToLVString(lv.text, "kept"), 0);
  EXPECT_EQ(CFX_LV_get_eeprom_data(0, &lv), 0);
  // Room for the longest field, 16 characters, and the terminator.
  char out[17] = {};
  qd::CopyLVStringToCString(out, lv.serial_no, 16);
  EXPECT_STREQ(out, "B30001");
  qd::CopyLVStringToCString(out, lv.text, 14);
  EXPECT_STREQ(out, "kept");
  for (plat::lvstr::LStrHandle h : {lv.module_type, lv.serial_no, lv.date, lv.text}) plat::lvstr::dispose_handle(h);
  // New handles hold no text, so the read has to enlarge them and meets the forced failure.
  CFX_LV_EEP_Data empty{plat::lvstr::new_handle(), plat::lvstr::new_handle(), plat::lvstr::new_handle(), 0, 0,
                        plat::lvstr::new_handle()};
  {
    // The inner block limits the forced failure to this one call; it is over before the handles
    // are disposed of.
    plat::lvstr::FailResize fail;
    EXPECT_EQ(CFX_LV_get_eeprom_data(0, &empty), plat::lvstr::kMemFull);
  }
  for (plat::lvstr::LStrHandle h : {empty.module_type, empty.serial_no, empty.date, empty.text})
    plat::lvstr::dispose_handle(h);
}

}  // namespace
