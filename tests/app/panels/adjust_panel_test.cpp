// The production data and adjust panel: the edit rules of the texts and adjust values, each
// applied to the module library at once; the layouts of EVT, module_116 and long_serdac
// modules; the panel without EEPROM access; and on a virtual module in hardware mode the
// EEPROM read with its confirmation, the write under the write-enable code, a wrong code, the
// write held back after a failed read, and the code field that hides itself.
#include "app/panels/adjust_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/panels/parameter_panels.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/error_report.h"
#include "tests/app/panels/virtual_module_fixture.h"
#include "tests/app/support/panel_checks.h"
#include "tests/support/scoped_env.h"
#include "tpxlib/module_eeprom.h"
#include "uir/tpx_meas.h"

namespace panels_test {
namespace {

using namespace tpxm;
using tpxm_test::expect_looks;
using tpxm_test::kDimmed;
using tpxm_test::kEnabled;
using tpxm_test::kHidden;
using tpxm_test::kShown;

constexpr const char kCode[] = "4711";   // the library's code in these tests
constexpr const char kOtherCode[] = "4712";

// Installs and removals of the confirmation popup, with the clock's time of each.
class ConfirmationWatch {
 public:
  // The callback captures this object, so the observer is removed in the destructor and the watch
  // must not be copied or moved while it is registered.
  ConfirmationWatch() {
    id_ = ui::add_observer([this](const ui::Change& c) {
      if (c.kind != ui::ChangeKind::kPopup) return;
      std::string name;
      (void)ui::get_panel_attr(c.panel, ui::kAttrResourceName, &name);
      if (name != "WELLDONE") return;
      // Installing and removing a popup arrive as the same kind of change. A panel that is now the
      // top popup has just been installed; otherwise it has been taken away.
      const bool installed = ui::top_popup() == c.panel;
      (installed ? shown : removed).push_back(plat::clock::now());
    });
  }
  ~ConfirmationWatch() { ui::remove_observer(id_); }
  // One confirmation that stood for 1 s.
  void expect_one_second() const {
    // Both counts are asserted before the first elements are read, since a confirmation that never
    // appeared would leave the lists empty.
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_NEAR(removed[0] - shown[0], 1.0, 0.01);
  }
  std::vector<double> shown, removed;

 private:
  int id_ = 0;
};

class AdjustPanel : public VirtualModuleTest {
 protected:
  void start_case() override {
    VirtualModuleTest::start_case();
    // long_serdac is a global that several tests set to 1. Resetting it before and after each case
    // keeps it from changing the layout seen by the next one.
    long_serdac = 0;
  }
  void TearDown() override {
    long_serdac = 0;
    VirtualModuleTest::TearDown();
  }
  static void open() {
    InitAparCallback(0, 0, nullptr, 0);
    // A fatal assertion leaves just this helper, not the test that called it; the test goes on and
    // is marked as failed.
    ASSERT_GT(adjust_panel, 0);
  }
  static double val(int ctrl) { return num(adjust_panel, ctrl); }
  static std::string txt(int ctrl) { return text(adjust_panel, ctrl); }
  static bool shown(int ctrl) { return tpxm_test::is_shown(adjust_panel, ctrl); }
  static void commit(int ctrl, const ui::Value& v) {
    ASSERT_EQ(ui::operate_value(adjust_panel, ctrl, v), 0);
  }
  static void press(int ctrl) { ASSERT_EQ(ui::operate_commit(adjust_panel, ctrl), 0); }
  // Asks the library afresh for module 0, so a test can tell values that really arrived there from
  // those held in eep or shown on the panel.
  static TPX_Adjust_Para lib_adjust() {
    TPX_Adjust_Para a{};
    EXPECT_EQ(TPX_get_adjust_parameters(0, &a), 0);
    return a;
  }
  static void set_prog(int16_t id, int32_t v) {
    parameter_value p{};
    p.i = v;
    ASSERT_EQ(set_parameter(prog_params, id, p), 0);
  }
  // Types the code into the field the write button showed and commits it.
  static void type_code(const char* code) {
    // The code field stays hidden until the write button is pressed, so each attempt starts with
    // the button, also after a wrong code.
    press(ADJUST_WRITE);
    ASSERT_TRUE(shown(ADJUST_CODE));
    commit(ADJUST_CODE, std::string(code));
  }
  // A TPX-184 on the bus with its EEPROM, used in hardware mode; the library's code is kCode.
  tpx_sim::VirtualModule tpx184() {
    // The returned handle gives access to the simulated EEPROM. Tests that need just the module in
    // place discard it.
    tpx_sim::VirtualModule m = virtual_module(spec_of(184));
    long_serdac = 1;
    return m;
  }
  std::vector<uint8_t> eeprom_bytes(const tpx_sim::VirtualModule& m) const {
    return m.module_eeprom->eeprom();
  }

  // As a fixture member it is constructed before the case starts and destroyed after the teardown,
  // so the code is set during the whole test.
  qd_test::ScopedEnv code_{tpx::kWriteEnableVariable, kCode};
};

TEST_F(AdjustPanel, EditsAreLimitedAndReachTheLibraryAtOnce) {
  const struct {
    const char* name;
    int16_t type;
    int ctrl;
    double typed, want;
    // The row's lambdas capture nothing, which lets them convert to this plain function pointer;
    // each picks the library field its control is meant to change.
    double (*in_library)(const TPX_Adjust_Para&);
  } kCases[] = {
      {"factor_above", 184, ADJUST_FACT1, 1.5, 1.1, [](const TPX_Adjust_Para& a) { return double(a.gain_weight_1); }},
      {"factor_below", 184, ADJUST_FACT9, 0.5, 0.9, [](const TPX_Adjust_Para& a) { return double(a.range_cal_100); }},
      {"factor_inside", 184, ADJUST_FACT5, 1.05, 1.05, [](const TPX_Adjust_Para& a) { return double(a.range_cal_50); }},
      {"word_above", 184, ADJUST_WORD4, 300, 255, [](const TPX_Adjust_Para& a) { return double(a.tac_gain_dac); }},
      {"word_below", 116, ADJUST_WORD1, -4, 0, [](const TPX_Adjust_Para& a) { return double(a.cal_dac_a); }},
      {"sync_0_on_194", 194, ADJUST_SYNC_DIV, 0, 1, [](const TPX_Adjust_Para& a) { return double(a.clock_variant); }},
      {"sync_0_on_116", 116, ADJUST_SYNC_DIV, 0, 1, [](const TPX_Adjust_Para& a) { return double(a.clock_variant); }},
      {"sync_0_kept_on_114", 114, ADJUST_SYNC_DIV, 0, 0, [](const TPX_Adjust_Para& a) { return double(a.clock_variant); }},
      {"sync_3_on_114", 114, ADJUST_SYNC_DIV, 3, 2, [](const TPX_Adjust_Para& a) { return double(a.clock_variant); }},
      {"sync_0_on_184_as_the_library_holds_it", 184, ADJUST_SYNC_DIV, 0, 1, [](const TPX_Adjust_Para& a) { return double(a.clock_variant); }},
      {"sync_3_on_194", 194, ADJUST_SYNC_DIV, 3, 2, [](const TPX_Adjust_Para& a) { return double(a.clock_variant); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    (void)popups();  // the popups of earlier rows
    simulate(c.type);
    long_serdac = 1;
    open();
    commit(c.ctrl, c.typed);
    // The limited value must turn up in three places: on the panel, in the working copy eep and in
    // the library. The tolerance is there because the factors are floats: 1.1 as a float is off by
    // about 2e-8.
    EXPECT_NEAR(val(c.ctrl), c.want, 1e-6);
    EXPECT_NEAR(c.in_library(eep.adj_para), c.want, 1e-6);
    EXPECT_NEAR(c.in_library(lib_adjust()), c.want, 1e-6);
    if (c.ctrl == ADJUST_SYNC_DIV) {
      EXPECT_EQ(sync_div_val[0], c.want);
    }
    // The edit leaves the focus on its control, and a value out of range is corrected without a
    // popup.
    EXPECT_EQ(ui::get_active_ctrl(adjust_panel), c.ctrl);
    EXPECT_TRUE(popups().empty());
  }
}

TEST_F(AdjustPanel, TextsKeepAtMost15Characters) {
  simulate(184);
  open();
  const struct {
    int ctrl;
    const char* (*field)();
  } kCases[] = {{ADJUST_TYPE, [] { return static_cast<const char*>(eep.module_type); }},
                {ADJUST_SERIAL, [] { return static_cast<const char*>(eep.serial_no); }},
                {ADJUST_DATE, [] { return static_cast<const char*>(eep.date); }}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ctrl);
    // Twenty characters are typed and the first fifteen kept, in the working copy as well as in
    // the field on the panel.
    commit(c.ctrl, std::string("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_STREQ(c.field(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(txt(c.ctrl), "ABCDEFGHIJKLMNO");
    // A shorter text after the long one shows that the old text is replaced whole and no rest of
    // it remains behind "short".
    commit(c.ctrl, std::string("short"));
    EXPECT_STREQ(c.field(), "short");
  }
}

TEST_F(AdjustPanel, LayoutFollowsTheModule) {
  const std::vector<int> calibration = {ADJUST_WORD1, ADJUST_WORD4, ADJUST_FACT1,
                                        ADJUST_FACT9, ADJUST_DECO1, ADJUST_DECO2};
  // EVT modules: the texts and the EEPROM buttons alone
  simulate(136);
  open();
  EXPECT_EQ(panel_attr(adjust_panel, ui::kAttrHeight), 200);
  for (int c : calibration) EXPECT_FALSE(shown(c)) << c;
  expect_looks(adjust_panel, {{ADJUST_SYNC_DIV, kHidden}, {ADJUST_SYNC_DIV2, kHidden}});
  for (int c : {ADJUST_TYPE, ADJUST_SERIAL, ADJUST_DATE, ADJUST_READ, ADJUST_WRITE, ADJUST_CLOSE})
    EXPECT_TRUE(shown(c)) << c;
  // The panel is cut down to a height of 200 for these modules, so the Close button must have
  // moved up; its lower edge has to stay inside.
  const int close_bottom = attr(adjust_panel, ADJUST_CLOSE, ui::kAttrTop) +
                           attr(adjust_panel, ADJUST_CLOSE, ui::kAttrHeight);
  EXPECT_LE(close_bottom, 200);
  EXPECT_EQ(txt(ADJUST_TYPE), "EVT-136");
  std::string title;
  ASSERT_EQ(ui::get_panel_attr(adjust_panel, ui::kAttrTitle, &title), 0);
  EXPECT_NE(title.find("Production Data & Adjust Parameters"), std::string::npos) << title;

  // module_116 modules name their first three words; with long_serdac the sync divider shows
  // the library's value and the words stay operable
  const struct {
    const char* name;
    int16_t type;
    int16_t serdac;
    std::vector<std::string> labels;
    bool words_dimmed;
  } kCases[] = {
      {"module_116", 116, 1, {"RESET Duration", "SADC Duration", "SADC Delay", "Adjust word 4"}, false},
      {"long_serdac", 114, 1, {"Adjust word 1", "Adjust word 2", "Adjust word 3", "Adjust word 4"}, true},
      {"plain", 164, 0, {"Adjust word 1", "Adjust word 2", "Adjust word 3", "Adjust word 4"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    (void)popups();  // the popups of earlier rows
    simulate(c.type);
    long_serdac = c.serdac;
    TPX_Adjust_Para a = lib_adjust();
    // Put into the library before the panel opens, with sync_div_val set to 0. The 2 found
    // afterwards can then have come from the opening alone.
    a.clock_variant = 2;
    ASSERT_EQ(TPX_set_adjust_parameters(0, &a), 0);
    sync_div_val[0] = 0;
    open();
    for (int c2 : calibration) EXPECT_TRUE(shown(c2)) << c2;
    const int words[] = {ADJUST_WORD1, ADJUST_WORD2, ADJUST_WORD3, ADJUST_WORD4};
    for (size_t k = 0; k < 4; ++k) {
      std::string label;
      ASSERT_EQ(ui::get_ctrl_attr(adjust_panel, words[k], ui::kAttrLabelText, &label), 0);
      EXPECT_EQ(label, c.labels[k]);
      // Dimming concerns the first three words, and just on the 114 row with long_serdac. Word 4
      // can be operated on each of the three modules.
      EXPECT_EQ(tpxm_test::is_dimmed(adjust_panel, words[k]), k < 3 && c.words_dimmed) << k;
    }
    EXPECT_EQ(shown(ADJUST_SYNC_DIV), c.serdac != 0);
    expect_looks(adjust_panel, {{ADJUST_SYNC_DIV2, kHidden}});
    if (c.serdac != 0) {
      EXPECT_EQ(val(ADJUST_SYNC_DIV), 2);
    }
    // The stored divider is updated on the plain module as well, where its control is hidden.
    EXPECT_EQ(sync_div_val[0], 2);
  }
}

TEST_F(AdjustPanel, WithoutEepromAccessNothingIsReadOrOffered) {
  simulate(184);
  set_prog(PR_WR_EEP, 0);
  // A marker in the working copy: reading the EEPROM at the opening would overwrite it with the
  // module's own serial number.
  std::strcpy(eep.serial_no, "KEPT");
  open();
  EXPECT_STREQ(eep.serial_no, "KEPT");   // no EEPROM read
  EXPECT_EQ(txt(ADJUST_SERIAL), "");     // the texts as the panel file has them
  EXPECT_EQ(txt(ADJUST_TYPE), "");
  expect_looks(adjust_panel, {{ADJUST_READ, kDimmed}, {ADJUST_WRITE, kDimmed}});
  EXPECT_EQ(val(ADJUST_WORD1), 0);       // the adjust values last held: none yet
  EXPECT_TRUE(popups().empty());
}

TEST_F(AdjustPanel, EepromReadAppliesTheRecordAndConfirmsForASecond) {
  (void)tpx184();
  // Read directly from the library before the panel opens, as the reference for what the opening
  // and the later read must bring back.
  TPX_EEP_Data stored{};
  ASSERT_EQ(TPX_get_eeprom_data(0, &stored), 0);
  open();
  EXPECT_STREQ(eep.serial_no, stored.serial_no);
  EXPECT_EQ(txt(ADJUST_SERIAL), std::string(stored.serial_no));
  expect_looks(adjust_panel, {{ADJUST_WRITE, kEnabled}});
  // an edit the EEPROM does not hold yet stays in force until the read
  commit(ADJUST_WORD4, 77);
  EXPECT_EQ(lib_adjust().tac_gain_dac, 77);
  InitAparCallback(0, 0, nullptr, 0);   // reopening shows the library's values
  EXPECT_EQ(val(ADJUST_WORD4), 77);
  // Created after the panel was opened, so the one confirmation it expects is that of the read
  // button.
  ConfirmationWatch watch;
  press(ADJUST_READ);
  watch.expect_one_second();
  // The read overrides the edit that was never written: 77 gives way to the stored value, in the
  // library and on the panel.
  EXPECT_EQ(lib_adjust().tac_gain_dac, stored.adj_para.tac_gain_dac);
  EXPECT_EQ(val(ADJUST_WORD4), stored.adj_para.tac_gain_dac);
  EXPECT_EQ(ui::get_active_panel(), adjust_panel);
  EXPECT_EQ(ui::top_popup(), 0);
  EXPECT_TRUE(popups().empty());
}

TEST_F(AdjustPanel, RightCodeWritesTheWholeImage) {
  tpx_sim::VirtualModule m = tpx184();
  open();
  commit(ADJUST_TYPE, std::string("TPX-184"));
  commit(ADJUST_SERIAL, std::string("SN-0042"));
  commit(ADJUST_DATE, std::string("2026-12-19"));
  commit(ADJUST_WORD4, 12);
  commit(ADJUST_FACT2, 1.05);
  EXPECT_EQ(attr(adjust_panel, ADJUST_CODE, ui::kAttrMasked), 1);
  // The watch starts before the code is committed because the confirmation comes and goes within
  // that commit.
  ConfirmationWatch watch;
  type_code(kCode);
  watch.expect_one_second();
  expect_looks(adjust_panel, {{ADJUST_CODE, kHidden}});
  EXPECT_EQ(txt(ADJUST_CODE), "");
  EXPECT_TRUE(popups().empty());
  // read back from the module: the image as the panel holds it, byte for byte
  TPX_EEP_Data back{};
  ASSERT_EQ(TPX_get_eeprom_data(0, &back), 0);
  // Comparing the whole structure covers the fields not edited here too, so a write that dropped
  // or shifted any of them would fail.
  EXPECT_EQ(std::memcmp(&back, &eep, sizeof back), 0);
  EXPECT_STREQ(back.serial_no, "SN-0042");
  EXPECT_EQ(back.adj_para.tac_gain_dac, 12);
  EXPECT_FLOAT_EQ(back.adj_para.gain_weight_2, 1.05f);
  const std::vector<uint8_t> bytes = eeprom_bytes(m);
  // In the EEPROM the serial number starts at byte 16 and the date at byte 32. Building a string
  // from the pointer reads up to the terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 16), "SN-0042");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 32), "2026-12-19");
}

TEST_F(AdjustPanel, WrongCodeWritesNothing) {
  tpx_sim::VirtualModule m = tpx184();
  open();
  const std::vector<uint8_t> before = eeprom_bytes(m);
  const TPX_Adjust_Para adjust = lib_adjust();
  // The edit makes the working copy differ from the module, so a write let through by mistake
  // would change the bytes compared below.
  commit(ADJUST_SERIAL, std::string("SN-9999"));
  // Among the rejected codes are one that differs in the last digit, one with a letter in it and
  // one that is too long.
  for (const char* code : {kOtherCode, "47a1", "", "99999"}) {
    SCOPED_TRACE(code);
    type_code(code);
    EXPECT_EQ(popups(), (std::vector<std::string>{"|Invalid password - Access denied"}));
    // After a refusal the field stays visible but emptied, ready for another attempt.
    expect_looks(adjust_panel, {{ADJUST_CODE, kShown}});
    EXPECT_EQ(txt(ADJUST_CODE), "");   // never kept in the field
  }
  EXPECT_EQ(eeprom_bytes(m), before);
  const TPX_Adjust_Para after = lib_adjust();
  EXPECT_EQ(std::memcmp(&after, &adjust, sizeof after), 0);
}

TEST_F(AdjustPanel, FailedReadHoldsTheWriteBackUntilAReadSucceeds) {
  tpx_sim::VirtualModule m = tpx184();
  m.module_eeprom->set_stuck(true);
  // With this set, the library's error comes up as a popup, which is how the test sees that the
  // read failed.
  errmsg_to_screen = 1;
  open();
  ASSERT_EQ(popups().size(), 1u);   // the library's error
  EXPECT_EQ(txt(ADJUST_TYPE), "");
  EXPECT_EQ(txt(ADJUST_SERIAL), "");
  // Read stays available so that the user can try again, while Write is dimmed because the panel
  // holds no image that came from this module.
  expect_looks(adjust_panel, {{ADJUST_READ, kEnabled}, {ADJUST_WRITE, kDimmed}});
  m.module_eeprom->set_stuck(false);
  const std::vector<uint8_t> before = eeprom_bytes(m);
  // the write button cannot be reached, and a code committed anyway writes nothing
  EXPECT_NE(ui::operate_commit(adjust_panel, ADJUST_WRITE), 0);
  // Calling the callback directly goes round the dimmed button. The handler has to check for a
  // successful read itself, and it does not even show the code field.
  EXPECT_EQ(AdjustCallback(adjust_panel, ADJUST_WRITE, ui::kEventCommit, nullptr, 0, 0), 0);
  expect_looks(adjust_panel, {{ADJUST_CODE, kHidden}});
  ASSERT_EQ(ui::set_ctrl_val(adjust_panel, ADJUST_CODE, std::string(kCode)), 0);
  EXPECT_EQ(AdjustCallback(adjust_panel, ADJUST_CODE, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(popups().size(), 1u);
  EXPECT_EQ(txt(ADJUST_CODE), "");
  // The EEPROM answers again by now, so the unchanged bytes are due to the missing read and not to
  // the fault.
  EXPECT_EQ(eeprom_bytes(m), before);
  // a read of the module opens the way
  press(ADJUST_READ);
  expect_looks(adjust_panel, {{ADJUST_WRITE, kEnabled}});
  // The read brings in the module's own serial number. Writing afterwards changes the date and
  // keeps this text, where a write after the failed read would have stored an image without it.
  EXPECT_EQ(txt(ADJUST_SERIAL), "A1");
  commit(ADJUST_DATE, std::string("2027-01-01"));
  type_code(kCode);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(eeprom_bytes(m).data()) + 32), "2027-01-01");
  EXPECT_STREQ(eep.serial_no, "A1");
  // a failed read closes it again
  m.module_eeprom->set_stuck(true);
  press(ADJUST_READ);
  EXPECT_EQ(popups().size(), 1u);
  expect_looks(adjust_panel, {{ADJUST_WRITE, kDimmed}});
  // The failed read closes the write again but does not wipe what was read before.
  EXPECT_STREQ(eep.serial_no, "A1");   // the working copy keeps its contents
}

TEST_F(AdjustPanel, ReadOfAnotherModuleIsNeededAfterTheModuleChanged) {
  (void)tpx184();
  open();
  expect_looks(adjust_panel, {{ADJUST_WRITE, kEnabled}});
  act_mod = 1;   // another slot selected, nothing read there yet
  init_adjust_panel(0, &eep);
  expect_looks(adjust_panel, {{ADJUST_WRITE, kDimmed}});
  // Back on slot 0 the write is offered without a new read, so the successful read is remembered
  // for its module and not lost by looking at another.
  act_mod = 0;
  init_adjust_panel(0, &eep);
  expect_looks(adjust_panel, {{ADJUST_WRITE, kEnabled}});
}

TEST_F(AdjustPanel, CodeFieldHidesWhenItLosesTheFocus) {
  (void)tpx184();
  open();
  press(ADJUST_WRITE);
  expect_looks(adjust_panel, {{ADJUST_CODE, kShown}});
  EXPECT_EQ(ui::get_active_ctrl(adjust_panel), ADJUST_CODE);
  // A half-typed code, placed without a commit, so that leaving the field is what ends the entry.
  ASSERT_EQ(ui::set_ctrl_val(adjust_panel, ADJUST_CODE, std::string("47")), 0);
  std::string seen;
  ASSERT_EQ(ui::get_ctrl_display_text(adjust_panel, ADJUST_CODE, &seen), 0);
  EXPECT_EQ(seen.find('4'), std::string::npos);   // the view shows no digit
  // Moving to another control hides the field and empties it; the two digits must not be there
  // when it is shown again.
  ASSERT_EQ(ui::operate_ctrl_focus(adjust_panel, ADJUST_WORD4), 0);
  expect_looks(adjust_panel, {{ADJUST_CODE, kHidden}});
  EXPECT_EQ(txt(ADJUST_CODE), "");
}

TEST_F(AdjustPanel, OpensWhereItWasAndClosesIntoHiding) {
  simulate(184);
  open();
  EXPECT_EQ(apar_visible, 1);
  ASSERT_EQ(ui::operate_move(adjust_panel, 210, 330), 0);
  // The handle is kept to show that Close hides the panel instead of discarding it, which is why
  // its position survives until the next opening.
  const int handle = adjust_panel;
  press(ADJUST_CLOSE);
  EXPECT_EQ(apar_visible, 0);
  EXPECT_EQ(panel_attr(adjust_panel, ui::kAttrVisible), 0);
  // Opening reads the EEPROM again and replaces this marker, in contrast to the focus change
  // below, which shows the working copy as it is.
  std::strcpy(eep.serial_no, "STALE");
  open();
  EXPECT_EQ(adjust_panel, handle);
  EXPECT_EQ(apar_visible, 1);
  EXPECT_EQ(panel_attr(adjust_panel, ui::kAttrTop), 210);
  EXPECT_STREQ(eep.serial_no, "0001");   // read again at the opening
  // got focus refills without a read
  ASSERT_EQ(ui::operate_focus(ui::new_panel(0, "other", 0, 0, 50, 50)), 0);
  // If gaining the focus caused a read, the field would show "0001" again and the user's edit
  // would be gone.
  std::strcpy(eep.serial_no, "EDITED");
  ASSERT_EQ(ui::operate_focus(adjust_panel), 0);
  EXPECT_EQ(txt(ADJUST_SERIAL), "EDITED");
}

TEST_F(AdjustPanel, PanelThatCannotBeLoadedIsReported) {
  qd_test::TempDir empty;
  // With the panel directory empty the load fails. The negative result stays in adjust_panel, the
  // panel does not count as visible, and one popup names the panel.
  ui::set_panel_dir(empty.path());
  errmsg_to_screen = 1;
  InitAparCallback(0, 0, nullptr, 0);
  EXPECT_LT(adjust_panel, 0);
  EXPECT_EQ(apar_visible, 0);
  const auto shown_popups = popups();
  ASSERT_EQ(shown_popups.size(), 1u);
  EXPECT_NE(shown_popups[0].find("Cannot load panel ADJUST"), std::string::npos) << shown_popups[0];
}

TEST_F(AdjustPanel, ConfirmationWaitsASecondEvenWithoutItsPanel) {
  simulate(184);
  open();
  {
    // The inner block ends the watch before the second half, where no popup can appear.
    ConfirmationWatch watch;
    const double t0 = step_clock_.slept();
    well_done(adjust_panel);
    // The wait runs on the test's step clock, so the slept time can be compared almost exactly and
    // the test does not really wait.
    EXPECT_NEAR(step_clock_.slept() - t0, 1.0, 1e-9);
    watch.expect_one_second();
    EXPECT_EQ(ui::child_panels(adjust_panel).size(), 0u);   // discarded again
  }
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  const double t0 = step_clock_.slept();
  // Without its panel file the confirmation still waits its second and leaves the adjust panel
  // active, so callers see the same timing either way.
  well_done(adjust_panel);
  EXPECT_NEAR(step_clock_.slept() - t0, 1.0, 1e-9);
  EXPECT_EQ(ui::get_active_panel(), adjust_panel);
}

}  // namespace
}  // namespace panels_test
