// The panels re-opened at start: which menu commands run, in which order, for the registry
// records of the last exit and the start options.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/datafiles/data_file_state.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/options_panel.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "tests/app/shell/panel_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
namespace reg = plat::registry;

// One recorded menu command. The defaulted equality compares all four fields, so a test can check
// a whole sequence with its arguments in one expectation.
struct Call {
  std::string name;
  int menubar, item, panel;
  bool operator==(const Call&) const = default;
};
// The recorders are free functions with no test object to write to, so they share this log. It
// outlives each test: the fixture clears it, and a test that reopens panels repeatedly clears it
// in between when it wants only the later calls.
std::vector<Call> g_calls;

// Each name instantiates a separate function of the same signature, so a logged call tells which
// entry of the table was used.
template <const char* kName>
void record(int menubar, int item, void*, int panel) {
  g_calls.push_back({kName, menubar, item, panel});
}
// This command gets no menu arguments, so zeros stand in for them.
void record_hvk() { g_calls.push_back({"hvk", 0, 0, 0}); }

// Named arrays, because a string literal cannot be a template argument.
constexpr char kDpar[] = "dpar", kTpar[] = "tpar", kWpar[] = "wpar", kSpar[] = "spar",
               kApar[] = "apar", kStep[] = "step", kFconv[] = "fconv", kConv[] = "conv",
               kSet[] = "set", kLoad[] = "load", kSave[] = "save", kT3par[] = "t3par",
               kScan[] = "scan", kFview[] = "fview", kAxio[] = "axio", kSdel[] = "sdel";

// Some logged names differ from the member they stand for: conv_fifo logs "fconv", conv_wfx
// "conv", setups "set" and file_view "fview".
const tpxm::ReopenCalls kRecording = {
    .dpar = record<kDpar>, .tpar = record<kTpar>, .wpar = record<kWpar>, .spar = record<kSpar>,
    .apar = record<kApar>, .step = record<kStep>, .conv_fifo = record<kFconv>,
    .conv_wfx = record<kConv>, .setups = record<kSet>, .load = record<kLoad>,
    .save = record<kSave>, .t3par = record<kT3par>, .scan = record<kScan>,
    .file_view = record<kFview>, .axio = record<kAxio>, .sdel = record<kSdel>,
    .start_hvk = record_hvk};

class ReopenTest : public shell_test::PanelTest {
 protected:
  ReopenTest() {
    tpxm::register_program_callbacks();
    tpxm::meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    EXPECT_GT(tpxm::meas_panel, 0);
    // The menu bar is loaded onto the main panel, so that panel's handle has to exist first.
    tpxm::meas_bar = ui::load_menu_bar(tpxm::meas_panel, "tpx_meas.uir", MEASBAR);
    EXPECT_GT(tpxm::meas_bar, 0);
    (void)qd::init_panel_structures(tpxm::pnldata.data(), tpxm::kNoOfPanelSlots,
                                    tpxm::panel_names_strings.data());
    // The axio and sdel panels are chosen by these records in the setup, not by registry values,
    // so they are cleared separately.
    tpxm::ExtDev_data.axio_wattr = {};
    tpxm::ExtDev_data.sdel_wattr = {};
    g_calls.clear();
    (void)tpxm::set_reopen_calls(&kRecording);
  }
  ~ReopenTest() override {
    // These are program globals that outlive the fixture. A leftover evt_module of 136, for
    // example, would keep "wpar" from opening in a later test.
    tpxm::evt_module = 0;
    tpxm::fifo_image_mode = 0;
    tpxm::disp3d = 0;
    tpxm::ExtDev_data.axio_wattr = {};
    tpxm::ExtDev_data.sdel_wattr = {};
  }

  // A panel record of the last exit, as the registry keeps it: 20 bytes, the state last.
  static void saved(const char* name, int32_t state_bits, size_t size = 20) {
    std::vector<uint8_t> bytes(size, 0);
    const int32_t fields[5] = {40, 50, 300, 400, state_bits};
    // Writes each field low byte first: byte i comes from field i / 4, shifted right by 8 * (i %
    // 4). A state of 1 thus gives byte 16 the value 1 and bytes 17 to 19 zero. A size of 21 leaves
    // a zero byte at the end, and a size of 0 writes nothing.
    for (size_t i = 0; i < 20 && i < size; ++i)
      bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(fields[i / 4]) >> (8 * (i % 4)));
    ASSERT_EQ(reg::set_binary(reg::Hive::kUser, "Software\\QD\\TPXM\\PanelAttr", name, bytes), 0);
  }
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Call& c : g_calls) out.push_back(c.name);
    return out;
  }
};

TEST_F(ReopenTest, RecordsAndStartOptionsChooseTheCommandsInOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> open;   // records with the visible bit
    int32_t start_options;
    int32_t disp3d;
    int16_t evt;
    int32_t fifo_image;
    int32_t axio_bits, sdel_bits;
    std::vector<std::string> want;
  };
  // The display mode filters the choice: a saved T3par opens only in 3D, while a saved Tpar opens
  // in both modes. With start options 0x3F, 2D gives "tpar" and 3D gives "t3par" instead, later in
  // the order. Either Dpar or Dpar2 leads to the one command "dpar". An axio state of 3 still
  // opens its panel, as the visible bit 1 is set in it.
  const std::vector<Case> cases = {
      {"nothing saved, no options", {}, 0, 0, 0, 0, 0, 0, {}},
      {"every record open, 2D display",
       {"Dpar", "Tpar", "Wpar", "Spar", "Adjust", "Dev", "Fconv", "Conv", "Set", "Loadpnl",
        "Savepnl", "T3par", "Qdscan", "Qdfview"},
       0, 0, 0, 0, 1, 1,
       {"dpar", "tpar", "wpar", "spar", "apar", "step", "fconv", "conv", "set", "load", "save",
        "scan", "fview", "axio", "sdel"}},
      {"every record open, 3D display",
       {"Dpar2", "Tpar", "Wpar", "T3par", "Qdfview"}, 0, 1, 0, 0, 0, 0,
       {"dpar", "tpar", "wpar", "t3par", "fview"}},
      {"every start option, 2D display", {}, 0x3F, 0, 0, 0, 0, 0,
       {"dpar", "tpar", "set", "scan", "hvk"}},
      {"every start option, 3D display", {}, 0x3F, 1, 0, 0, 0, 0,
       {"dpar", "set", "t3par", "scan", "hvk"}},
      {"window intervals of EVT modules outside FIFO image", {"Wpar"}, 0, 0, 136, 0, 0, 0, {}},
      {"window intervals of EVT modules in FIFO image", {"Wpar"}, 0, 0, 136, 1, 0, 0, {"wpar"}},
      {"only the second display-parameter record", {"Dpar2"}, 0, 0, 0, 0, 0, 0, {"dpar"}},
      {"device panels by their records in the setup", {}, 0, 0, 0, 0, 3, 0, {"axio"}},
  };
  // Each case starts without the records and slot states of the one before, or its panels would
  // open here too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)reg::delete_key(reg::Hive::kUser, "Software\\QD\\TPXM\\PanelAttr");
    (void)qd::init_panel_structures(tpxm::pnldata.data(), tpxm::kNoOfPanelSlots,
                                    tpxm::panel_names_strings.data());
    for (const char* name : c.open) saved(name, 1);
    tpxm::AppAttr.start_options = c.start_options;
    tpxm::disp3d = c.disp3d;
    tpxm::evt_module = c.evt;
    tpxm::fifo_image_mode = c.fifo_image;
    tpxm::ExtDev_data.axio_wattr.state_bits = c.axio_bits;
    tpxm::ExtDev_data.sdel_wattr.state_bits = c.sdel_bits;
    g_calls.clear();
    tpxm::reopen_saved_panels();
    EXPECT_EQ(names(), c.want);
  }
}

TEST_F(ReopenTest, CommandsRunAsChosenFromTheMainPanel) {
  saved("Spar", 1);
  saved("Loadpnl", 1);
  tpxm::reopen_saved_panels();
  EXPECT_EQ(g_calls, (std::vector<Call>{
                         {"spar", tpxm::meas_bar, MEASBAR_PARAMETERS_SPAR, tpxm::meas_panel},
                         {"load", tpxm::meas_bar, MEASBAR_FILE_LOAD, tpxm::meas_panel}}));
}

TEST_F(ReopenTest, RecordThatIsHiddenMissingOrUnreadableIsNotReopened) {
  saved("Spar", 0);          // closed at the last exit
  // 2 has the visible bit 1 clear.
  saved("Adjust", 2);        // other state bits only
  saved("Dev", 1, 21);       // too long to be a panel record
  saved("Conv", 1, 0);       // empty
  tpxm::reopen_saved_panels();
  EXPECT_TRUE(g_calls.empty());
  // A hidden panel's record still counts as read; only its state keeps it closed. Records of a
  // wrong size end up like a missing value.
  EXPECT_EQ(tpxm::pnldata[tpxm::kSlotSpar].state, qd::kPanelRead);
  EXPECT_EQ(tpxm::pnldata[tpxm::kSlotDev].state, qd::kPanelNoSaved);
  EXPECT_EQ(tpxm::pnldata[tpxm::kSlotConv].state, qd::kPanelNoSaved);
  EXPECT_EQ(tpxm::pnldata[tpxm::kSlotQdscan].state, qd::kPanelNoSaved);   // no value at all
}

TEST_F(ReopenTest, FifoConversionOnlyWhileConvertKeepsItsSubmenu) {
  saved("Fconv", 1);
  tpxm::reopen_saved_panels();
  EXPECT_EQ(names(), (std::vector<std::string>{"fconv"}));
  g_calls.clear();
  // The saved record stays in place, so the missing submenu alone stops the second run from
  // opening the panel.
  ASSERT_EQ(ui::discard_sub_menu(tpxm::meas_bar, MEASBAR_FILE_CONVERT_SUBMENU), 0);
  tpxm::reopen_saved_panels();
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ReopenTest, SavePanelFillsItselfAgainAfterItWasReopened) {
  tpxm::save_init_done = 1;
  tpxm::reopen_saved_panels();
  EXPECT_EQ(tpxm::save_init_done, 1);   // not reopened: left as it is
  saved("Savepnl", 1);
  tpxm::reopen_saved_panels();
  EXPECT_EQ(names(), (std::vector<std::string>{"save"}));
  // The recorder does not touch this flag, so reopen_saved_panels itself cleared it.
  EXPECT_EQ(tpxm::save_init_done, 0);
}

}  // namespace
