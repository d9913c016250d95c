// The SETUP text reader: sections and their lines, the conversions of older files, the module
// map, the reports of bad lines, the trace and window lines.
#include "app/params/setup_text_reader.h"

#include "app/measure/state_machine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/datafiles/data_file_state.h"
#include "app/display/window_intervals.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/setter_cases_scan.h"
#include "app/shell/app_attr.h"
#include "platform/ui/ui.h"
#include "tests/app/support/report_recorder.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// The values that reached the setter, by id, in order; the value is stored as it came.
std::vector<std::pair<int, parameter_value>> g_calls;
// Stands in for the setter case of an id chosen with record(). It notes the value before storing
// it, so a test sees what the reader handed over after its conversions, free of anything the usual
// case would derive from it.
void recording_case(SetterCall& c) {
  g_calls.emplace_back(c.id, c.value);
  sp_store(c, static_cast<int16_t>(c.id), c.value);
}

// Builds a text as load_setup() takes it: lines ended by a zero byte, then an empty line as the
// end of the text. One line "a" gives begin, a and end, each with its zero, and a last lone zero.
// A null end leaves the END line out.
std::vector<char> section_block(const char* begin, std::initializer_list<std::string> lines,
                                const char* end) {
  std::vector<char> b;
  auto add = [&b](const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back('\0');
  };
  add(begin);
  for (const auto& l : lines) add(l);
  if (end != nullptr) add(end);
  add("");
  return b;
}

class SetupReaderTest : public SystemTest {
 protected:
  // The base fixture runs first, since the steps below change the state it has set up.
  // give_module_sets() follows simulate(), so that #MP lines have parameter sets to write to.
  void start_case() override {
    SystemTest::start_case();
    AppAttr = app_attributes{};
    g_calls.clear();
    no_of_active_traces = 0;
    simulate(164);
    give_module_sets();
  }
  void TearDown() override {
    g_calls.clear();
    AppAttr = app_attributes{};
    SystemTest::TearDown();
  }
  // Ids not named here keep the setter they had, so a test sees calls just for the ids it asks
  // about.
  static void record(std::initializer_list<int> ids) {
    for (int id : ids) set_setter_case(id, &recording_case);
  }
  // Runs the lines as a complete parameter section. The part code can be changed to load the same
  // lines under another rule, as with kSetupSysOnly.
  static void sys(std::initializer_list<std::string> lines, int part = kSetupSysPara) {
    const std::vector<char> b = section_block("SYS_PARA_BEGIN:", lines, "SYS_PARA_END:");
    load_setup(b.data(), b.size(), part);
  }
  // Keeps the order of arrival, so a repeated call for one id can be told from a single one.
  static std::vector<std::pair<int, parameter_value>> calls_of(int id) {
    std::vector<std::pair<int, parameter_value>> out;
    for (const auto& c : g_calls)
      if (c.first == id) out.push_back(c);
    return out;
  }
  static int32_t di(int16_t id) { return read_parameter(disp_params, id).i; }
};

// The same stored mode can mean different things, depending on the module present and the type of
// module that wrote the file. Mode 13 shows the order of the choices: it stays 13 with FIFO image
// even on a scan module, becomes 9 on a plain scan module, 14 on a 113 and 10 elsewhere.
TEST_F(SetupReaderTest, OldOperationModesAreConvertedByModuleAndFileType) {
  struct Case {
    const char* name;
    int32_t read;
    // The first five columns describe the module in use and the last three the file: whether a
    // data file is being loaded, whether it is an FCS file, and which module type wrote it. A
    // setup has data_file 0, so its file_type does not count as that of a data file.
    int16_t type, scan, fifo_image, m116, evt, data_file, fcs_file, file_type;
    int32_t applied;
  } cases[] = {
      {"9 on a 113", 9, 113, 1, 0, 1, 0, 0, 0, 0, 14},
      {"9 elsewhere", 9, 164, 0, 0, 0, 0, 0, 0, 0, 9},
      {"10 from an old scan type, no scan", 10, 164, 0, 0, 0, 0, 1, 0, 172, 9},
      {"10 from an old scan type on a 113", 10, 113, 0, 0, 1, 0, 1, 0, 174, 14},
      {"10 in a setup on a scan module", 10, 184, 1, 0, 0, 0, 0, 0, 184, 11},
      {"10 in an FCS file on a scan module", 10, 184, 1, 0, 0, 0, 1, 1, 184, 11},
      {"10 on an EVT module", 10, 136, 1, 0, 0, 136, 0, 0, 0, 10},
      {"11 in a setup without scan", 11, 164, 0, 0, 0, 0, 0, 0, 0, 10},
      {"11 from another old scan type", 11, 184, 1, 0, 0, 0, 1, 0, 172, 10},
      {"11 from the same type", 11, 172, 1, 0, 0, 0, 1, 0, 172, 11},
      {"13 with FIFO image", 13, 184, 1, 1, 0, 0, 0, 0, 0, 13},
      {"13 on a scan module", 13, 184, 1, 0, 0, 0, 0, 0, 0, 9},
      {"13 on a 113", 13, 113, 0, 0, 1, 0, 0, 0, 0, 14},
      {"13 elsewhere", 13, 164, 0, 0, 0, 0, 0, 0, 0, 10},
      {"14 without the 116 family", 14, 164, 0, 0, 0, 0, 0, 0, 0, 9},
      {"14 on a 116", 14, 116, 0, 0, 1, 0, 0, 0, 0, 14},
      {"others", 5, 164, 0, 0, 0, 0, 0, 0, 0, 5},
  };
  record({SP_MODE});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags are globals that stay from one row to the next, so a row sets all of them, zeros
    // included.
    module_type = c.type;
    scan_module = c.scan;
    fifo_image_module = c.fifo_image;
    module_116 = c.m116;
    evt_module = c.evt;
    load_data_file = c.data_file;
    fcs_data_file = c.fcs_file;
    file_mod_type = c.file_type;
    g_calls.clear();
    sys({"#SP [SP_MODE,I," + std::to_string(c.read) + "]"});
    // A single call shows that the mode is converted before it is applied, not applied first and
    // corrected later. The ASSERT also guards the index below.
    ASSERT_EQ(calls_of(SP_MODE).size(), 1u);
    EXPECT_EQ(calls_of(SP_MODE)[0].second.i, c.applied);
  }
}

// The value on a line can be overruled by what is known of the file. With file_adc_res 256 a
// stored 1024 is applied as 256, and with file_adc_res 0 an older module raises 16 to 64 while a
// new ADC module keeps 16.
TEST_F(SetupReaderTest, AdcResolutionTacRangeAndFifoTypeOfOlderFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int16_t type, new_adc, evt, fifo, file_type;
    int32_t file_adc;
    // The numbers are the ids of the parameters in the lines: 16 for SP_ADC_RE, 9 for SP_TAC_R, 72
    // for SP_FIF_TYP. On an EVT module the resolution is followed by the range again, so a range
    // line before it gives three calls: 9, 16, 9.
    std::vector<std::pair<int, double>> applied;  // id and value as a number
  } cases[] = {
      {"the file's resolution", {"#SP [SP_ADC_RE,I,1024]"}, 164, 0, 0, 0, 164, 256, {{16, 256}}},
      {"old module: at least 64", {"#SP [SP_ADC_RE,I,16]"}, 164, 0, 0, 0, 164, 0, {{16, 64}}},
      {"new ADC module", {"#SP [SP_ADC_RE,I,16]"}, 184, 1, 0, 0, 184, 0, {{16, 16}}},
      {"index of the list", {"#SP [SP_ADC_RE,X,2]"}, 164, 0, 0, 0, 164, 0, {{16, 256}}},
      {"index, the file's resolution", {"#SP [SP_ADC_RE,X,2]"}, 164, 0, 0, 0, 164, 512, {{16, 512}}},
      {"EVT: range after the resolution",
       {"#SP [SP_TAC_R,F,2e-08]", "#SP [SP_ADC_RE,I,256]"}, 136, 0, 136, 0, 136, 0,
       {{9, 2e-8}, {16, 256}, {9, 2e-8}}},
      {"EVT without a range line", {"#SP [SP_ADC_RE,I,256]"}, 136, 0, 136, 0, 136, 0,
       {{16, 256}, {9, 0.0}}},
      {"FIFO type from 4096 channels", {"#SP [SP_FIF_TYP,I,0]"}, 164, 0, 0, 1, 130, 4096, {{72, 1}}},
      {"FIFO type from fewer channels", {"#SP [SP_FIF_TYP,I,1]"}, 166, 0, 0, 1, 130, 256, {{72, 0}}},
      {"FIFO type of a 166 file", {"#SP [SP_FIF_TYP,I,1]"}, 164, 0, 0, 1, 166, 256, {{72, 1}}},
      {"FIFO type outside FIFO modes", {"#SP [SP_FIF_TYP,I,1]"}, 164, 0, 0, 0, 130, 4096, {{72, 1}}},
      {"TAC gain index plus one", {"#SP [SP_TAC_G,X,0]"}, 164, 0, 0, 0, 164, 0, {{10, 1}}},
      {"discrete index", {"#SP [SP_SYN_FD,X,3]"}, 164, 0, 0, 0, 164, 0, {{6, 8}}},
      {"C ending after its comma", {"#SP [SP_OVERFL,C,"}, 164, 0, 0, 0, 164, 0, {{26, 0}}},
  };
  record({SP_ADC_RE, SP_TAC_R, SP_FIF_TYP, SP_TAC_G, SP_SYN_FD, SP_OVERFL});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module_type = c.type;
    new_adc_module = c.new_adc;
    evt_module = c.evt;
    fifo_mode = c.fifo;
    file_mod_type = c.file_type;
    file_adc_res = c.file_adc;
    g_calls.clear();
    std::vector<char> block;
    for (const auto& l : c.lines) {
      block.insert(block.end(), l.begin(), l.end());
      block.push_back('\0');
    }
    // The head is "SYS_PARA_BEGIN:" with its zero and the empty line. The last byte is dropped on
    // insertion, because an empty line there would end the text before the first parameter; the
    // zero pushed afterwards closes the block instead.
    const std::vector<char> head = section_block("SYS_PARA_BEGIN:", {}, nullptr);
    block.insert(block.begin(), head.begin(), head.end() - 1);  // without its empty line
    block.push_back('\0');
    load_setup(block.data(), block.size(), kSetupSysPara);
    std::vector<std::pair<int, double>> got;
    for (const auto& [id, v] : g_calls) {
      if (id != 9 && id != 16 && id != 72 && id != 10 && id != 6 && id != 26) continue;
      const char t = parameter_type(syst_params, static_cast<int16_t>(id));
      // The number sits in a different member for each type letter, so the letter decides which
      // one is read. All become double to fit one table.
      got.emplace_back(id, t == 'F' ? double{v.f} : t == 'C' ? double(v.c) : double(v.i));
    }
    ASSERT_EQ(got.size(), c.applied.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.applied[i].first);
      // Compared as floats, because 2e-8 kept in a float is not the same number as the double in
      // the table.
      EXPECT_FLOAT_EQ(static_cast<float>(got[i].second), static_cast<float>(c.applied[i].second));
    }
  }
}

TEST_F(SetupReaderTest, NegativeAdcResolutionIsRefusedAtOnce) {
  // A file resolution normally replaces the one on the line. It is set here to show that -1 is
  // refused before that replacement could hide it behind a valid 256.
  file_adc_res = 256;
  const int32_t before = read_parameter(syst_params, SP_ADC_RE).i;
  // The two variables start at different values, -1 and -2, so a read that wrote nothing could not
  // pass as an unchanged parameter.
  float lib_before = -1;
  ASSERT_EQ(TPX_get_parameter(0, 13, &lib_before), 0);
  ReportRecorder rec;
  sys({"#SP [SP_ADC_RE,I,-1]"});
  EXPECT_EQ(read_parameter(syst_params, SP_ADC_RE).i, before);
  float lib_after = -2;
  ASSERT_EQ(TPX_get_parameter(0, 13, &lib_after), 0);
  EXPECT_EQ(lib_after, lib_before);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"PARMST_INVPMVAL"});
}

// The line sets the parameter and common_settings together, and both must end up equal. One module
// gives 2 whatever the line says. With two modules, revision 700 takes the current mode, while
// revision 900 keeps a 1 but replaces a 2 by the current mode.
TEST_F(SetupReaderTest, PrinterDeviceLineCarriesTheCommonSettingsMode) {
  struct Case {
    int32_t revision;
    int modules;
    int32_t common, read, stored;
  } cases[] = {
      {700, 2, 1, 0, 1},   // old files take the current mode
      {900, 1, 0, 0, 2},   // one module: 2
      {700, 1, 1, 0, 2},
      {900, 2, 0, 2, 0},   // 2 replaced by the current mode
      {900, 2, 0, 1, 1},
  };
  for (const Case& c : cases) {
    file_soft_revision = c.revision;
    no_of_active_tpx = static_cast<int16_t>(c.modules);
    common_settings = c.common;
    sys({"#PR [PR_PDEV,I," + std::to_string(c.read) + "]"});
    EXPECT_EQ(read_parameter(prog_params, PR_PDEV).i, c.stored) << c.revision << " " << c.read;
    EXPECT_EQ(common_settings, c.stored);
  }
}

// For the four colours old files carry, 1 to 15 are indices and become RGB, so 15 is stored as
// 0xFFFFFF. Black is 0 either way, and 16 is already taken as an RGB value.
TEST_F(SetupReaderTest, OldColourIndicesBecomeRgb) {
  struct Case {
    const char* line;
    int16_t id;
    int32_t stored;
  } cases[] = {
      {"#DI [DI_GCOL_F,I,4]", DI_GCOL_F, plat::ui::dos_color_to_rgb(4)},
      {"#DI [DI_GCOL_F,I,16]", DI_GCOL_F, 16},
      {"#DI [DI_GCOL_B,I,15]", DI_GCOL_B, 0xFFFFFF},
      {"#DI [DI_BOD_C,I,1]", DI_BOD_C, 0x000080},
      {"#DI [DI_3DCOL,I,0]", DI_3DCOL, 0},
      {"#DI [DI_2DC1C,I,4]", DI_2DC1C, 4},  // not a colour of old files
  };
  // The first row takes its expected value from this same conversion, so the conversion is tied to
  // a fixed number here.
  EXPECT_EQ(plat::ui::dos_color_to_rgb(4), 0x800000);
  for (const Case& c : cases) {
    sys({c.line});
    EXPECT_EQ(di(c.id), c.stored) << c.line;
  }
}

// The report depends on how far the reader gets: a line it cannot split or whose number is
// malformed or out of range is quoted whole, an unknown key is reported by the key alone, and a
// wrong type letter by key and letter.
TEST_F(SetupReaderTest, BadLinesAreReportedAndSkipped) {
  struct Case {
    std::string line;
    std::string id;
    std::vector<std::string> args;
  } cases[] = {
      {"SP [SP_NCX,I,5]", "IO_ERR_USCMD", {"SP [SP_NCX,I,5]"}},
      {"#XX [SP_NCX,I,5]", "IO_ERR_USCMD", {"#XX [SP_NCX,I,5]"}},
      {"#MP7 [MP_CFD_LL,F,5]", "IO_ERR_USCMD", {"#MP7 [MP_CFD_LL,F,5]"}},
      {"#SP SP_NCX,I,5]", "IO_ERR_USCMD", {"#SP SP_NCX,I,5]"}},
      {"#SP [SP_NCX", "IO_ERR_USCMD", {"#SP [SP_NCX"}},
      {"#SP [SP_NCX,", "IO_ERR_USCMD", {"#SP [SP_NCX,"}},
      {"#SP [SP_NCX,I", "IO_ERR_USCMD", {"#SP [SP_NCX,I"}},
      {"#SP [SP_NCX,I5]", "IO_ERR_USCMD", {"#SP [SP_NCX,I5]"}},
      {"#SP [SP_NOPE,I,5]", "UNKNOWN_PAR", {"SP_NOPE"}},
      {"#SP [SP_NCX,F,5]", "WRONG_TYPE", {"SP_NCX", "F", "0"}},
      {"#SP [SP_NCX,I,0x10]", "IO_ERR_USCMD", {"#SP [SP_NCX,I,0x10]"}},
      {"#SP [SP_NCX,I,1e99]", "IO_ERR_USCMD", {"#SP [SP_NCX,I,1e99]"}},
      {"#SP [SP_NCX,I,5x]", "IO_ERR_USCMD", {"#SP [SP_NCX,I,5x]"}},
      {"#SP [SP_NCX,I,]", "IO_ERR_USCMD", {"#SP [SP_NCX,I,]"}},
      {"#SP [SP_NCX,I,99999999999]", "IO_ERR_USCMD", {"#SP [SP_NCX,I,99999999999]"}},
      {"#SP [SP_COL_T,F,nan]", "IO_ERR_USCMD", {"#SP [SP_COL_T,F,nan]"}},
      {"#SP [SP_COL_T,F,inf]", "IO_ERR_USCMD", {"#SP [SP_COL_T,F,inf]"}},
      {"#SP [SP_COL_T,F,1e99]", "IO_ERR_USCMD", {"#SP [SP_COL_T,F,1e99]"}},
      {"#SP [SP_COL_T,F,0x1p3]", "IO_ERR_USCMD", {"#SP [SP_COL_T,F,0x1p3]"}},
      {"#DI [DI_BAD,I,1]", "UNKNOWN_PAR", {"DI_BAD"}},
  };
  record({SP_NCX, SP_COL_T});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_calls.clear();
    ReportRecorder rec;
    // The good line after the bad one must give the only setter call, with 7. That proves both
    // that the bad value was not applied and that the load did not stop.
    sys({c.line, "#SP [SP_NCX,I,7]"});  // the load goes on with the next line
    ASSERT_EQ(rec.reports.size(), 1u) << ::testing::PrintToString(rec.ids());
    EXPECT_EQ(rec.reports[0].id, c.id);
    EXPECT_EQ(rec.reports[0].args, c.args);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].second.i, 7);
  }
}

// Lower-case keys and type letters find their parameters, but a text keeps its capitals. A text of
// 300 characters is cut to its first 255, without a report.
TEST_F(SetupReaderTest, KeysAndLettersAreReadWithoutRegardToCaseAndTextsKeepTheirs) {
  const std::string long_text(300, 'x');
  ReportRecorder rec;
  sys({"#sp [sp_rep_t,f,2.5]", "#PR [PR_PFNAME,S,Out/Image.prt]", "#PR [PR_MTR_FN,S," + long_text + "]"});
  EXPECT_TRUE(rec.reports.empty()) << ::testing::PrintToString(rec.ids());
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_REP_T).f, 2.5f);
  EXPECT_STREQ(read_parameter(prog_params, PR_PFNAME).s, "Out/Image.prt");
  EXPECT_EQ(std::string(read_parameter(prog_params, PR_MTR_FN).s), std::string(255, 'x'));
}

TEST_F(SetupReaderTest, SectionsRunToTheirEndOrTheEndOfTheText) {
  // without the END line the section runs to the end of the text
  const std::vector<char> b = section_block("SYS_PARA_BEGIN:", {"#SP [SP_REP_T,F,3.5]"}, nullptr);
  load_setup(b.data(), b.size(), kSetupSysPara);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_REP_T).f, 3.5f);
  EXPECT_EQ(grpar_not_set, 1);
  // lines after the END line and a text without the BEGIN line change nothing
  const std::vector<char> c =
      section_block("SYS_PARA_BEGIN:", {"#SP [SP_REP_T,F,4.5]", "SYS_PARA_END:", "#SP [SP_REP_T,F,9]"}, nullptr);
  // The value 9 stands behind the END line, so reading 9 instead of 4.5 would mean that the
  // section ran on.
  load_setup(c.data(), c.size(), kSetupSysPara);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_REP_T).f, 4.5f);
  // The opening line lacks BEGIN, so no section starts and the 6 inside it must not arrive; 4.5
  // stays from the load before.
  const std::vector<char> d = section_block("SYS_PARA:", {"#SP [SP_REP_T,F,6]"}, "SYS_PARA_END:");
  load_setup(d.data(), d.size(), kSetupSysPara);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_REP_T).f, 4.5f);
  // other part codes do nothing
  for (int part : {0, 1, 5, 7}) {
    // This section would be valid under kSetupSysPara, so an 8 showing up afterwards could come
    // only from a part code that should be idle.
    const std::vector<char> e = section_block("SYS_PARA_BEGIN:", {"#SP [SP_REP_T,F,8]"}, nullptr);
    load_setup(e.data(), e.size(), part);
  }
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_REP_T).f, 4.5f);
}

// A text is whole when each part that begins also ends; a text cut short inside one is not.
TEST(SetupTextWhole, EveryPartThatBeginsAlsoEnds) {
  const std::vector<std::string> full = {
      "SYS_PARA_BEGIN:",  "#SP [SP_REP_T,F,3.5]", "SYS_PARA_END:",  "TRACE_PARA_BEGIN:",
      "#TR #0 [1,2,3,4,5,6,7,8]", "TRACE_PARA_END:", "WIND_PARA_BEGIN:", "#WI #0 *NO *0 [0,1]",
      "WIND_PARA_END:"};
  // Takes the first lines of the full text whole, then adds the cut line and the end of the text.
  // With 1 and "#SP [SP_RE" the text stops inside the parameter section; with an empty cut line it
  // stops between two lines, as after 5, where TRACE_PARA_END has not come yet.
  const auto text = [&](size_t lines, const std::string& cut_line) {
    std::vector<char> b;
    for (size_t i = 0; i < lines; ++i) {
      b.insert(b.end(), full[i].begin(), full[i].end());
      b.push_back('\0');
    }
    b.insert(b.end(), cut_line.begin(), cut_line.end());
    b.push_back('\0');
    b.push_back('\0');
    return b;
  };
  const struct {
    const char* name;
    size_t lines;
    std::string cut_line;
    bool whole;
  } cases[] = {
      {"whole", full.size(), "", true},
      {"parameter part only", 3, "", true},  // a text of older writers
      {"cut in a parameter line", 1, "#SP [SP_RE", false},
      {"cut before the parameter end", 2, "", false},
      {"cut in the trace part", 5, "", false},
      {"cut in the window part", 8, "", false},
      {"nothing", 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> b = text(c.lines, c.cut_line);
    // Parts that never begin do not count against the text, so three lines with the parameter
    // section alone are whole, and so is an empty text.
    EXPECT_EQ(setup_text_whole(b.data(), b.size()), c.whole);
  }
}

// The mistyped DI_GRID line is still reported, which shows that display lines are parsed. The
// valid PR and DI lines leave 5 and 0 in place, while the SP and MP lines take effect.
TEST_F(SetupReaderTest, SystemOnlyPartParsesButDoesNotApplyProgramAndDisplayLines) {
  ReportRecorder rec;
  sys({"#PR [PR_SLEEP,I,9]", "#DI [DI_GRID,B,1]", "#DI [DI_GRID,I,1]", "#SP [SP_REP_T,F,7]",
       "#MP0 [MP_TAC_LL,F,20]"},
      kSetupSysOnly);
  EXPECT_EQ(rec.ids(), std::vector<std::string>{"WRONG_TYPE"});
  EXPECT_EQ(read_parameter(prog_params, PR_SLEEP).i, 5);
  EXPECT_EQ(di(DI_GRID), 0);
  EXPECT_FLOAT_EQ(read_parameter(syst_params, SP_REP_T).f, 7.0f);
  EXPECT_FLOAT_EQ(read_parameter(mod_par[0], MP_TAC_LL).f, 20.0f);
}

// A file's module numbers are matched to the active slots in the order in which they first appear,
// not by their value. With slots 1 and 3, #MP2 comes first and goes to 1, #MP0 goes to 3, and #MP1
// finds no slot left and is dropped without a report.
TEST_F(SetupReaderTest, FileModulesGoToTheActiveModulesInOrder) {
  use_slots(164, {2});
  ReportRecorder rec;
  sys({"#MP0 [MP_TAC_LL,F,20]", "#MP1 [MP_TAC_LL,F,30]", "#MP0 [MP_TAC_LH,F,70]"});
  EXPECT_TRUE(rec.reports.empty()) << ::testing::PrintToString(rec.ids());
  // The values pass through the module setter, which may store what the module can take rather
  // than the exact number, hence the tolerance.
  EXPECT_NEAR(read_parameter(mod_par[2], MP_TAC_LL).f, 20.0f, 0.5);
  // The second #MP0 line comes after the dropped #MP1 and must still find slot 2, so the mapping
  // lasts through the section.
  EXPECT_NEAR(read_parameter(mod_par[2], MP_TAC_LH).f, 70.0f, 0.5);
  ASSERT_EQ(file_module_map_count, 1);
  EXPECT_EQ(file_module_map[0].file_module, 0);
  EXPECT_EQ(file_module_map[0].target, 2);

  use_slots(164, {1, 3});
  sys({"#MP2 [MP_TAC_LL,F,25]", "#MP0 [MP_TAC_LL,F,35]", "#MP1 [MP_TAC_LL,F,45]"});
  EXPECT_NEAR(read_parameter(mod_par[1], MP_TAC_LL).f, 25.0f, 0.5);
  EXPECT_NEAR(read_parameter(mod_par[3], MP_TAC_LL).f, 35.0f, 0.5);
  EXPECT_EQ(common_settings, 0);
}

// SP_NCX is not among the recorded ids, so all the calls seen here come from the steps that follow
// the section's lines.
TEST_F(SetupReaderTest, AfterTheSectionFlybackAndSaveTypeAreSetAgain) {
  record({SP_FLB_X, SP_FLB_Y, SP_SCAN_X, SP_SCAN_Y, SP_SCAN_RX, SP_SCAN_RY});
  flbx_orig = 12;
  flby_orig = 34;
  scan_module = 1;
  file_soft_revision = 400;
  dig_flags_mask = 0;
  sys({"#SP [SP_NCX,I,4]"});
  std::vector<int> ids;
  for (const auto& c : g_calls) ids.push_back(c.first);
  // The order matters: the scan sizes and routing go first and the flyback last, with the
  // requested values 12 and 34 from flbx_orig and flby_orig.
  EXPECT_EQ(ids, (std::vector<int>{SP_SCAN_X, SP_SCAN_Y, SP_SCAN_RX, SP_SCAN_RY, SP_FLB_X, SP_FLB_Y}));
  EXPECT_EQ(calls_of(SP_FLB_X)[0].second.i, 12);
  EXPECT_EQ(calls_of(SP_FLB_Y)[0].second.i, 34);
  EXPECT_EQ(read_parameter(prog_params, PR_SAVE_T).i, 0);
  EXPECT_EQ(dig_flags_mask, 3);
}

TEST_F(SetupReaderTest, ZoomKeepsItsLowBitsFirstAndTheWindowRecordIsKeptForKeepOptions) {
  record({SP_ADC_ZOOM});
  // The stored zoom 0x13 must reach the setter as 3, without its 0x10, although the section has no
  // lines of its own.
  ASSERT_EQ(set_parameter(syst_params, SP_ADC_ZOOM, value_of(int32_t{0x13})), 0);
  zoom_on = 1;
  sys({});
  ASSERT_EQ(calls_of(SP_ADC_ZOOM).size(), 1u);
  EXPECT_EQ(calls_of(SP_ADC_ZOOM)[0].second.i, 3);

  // Two marker values, in different parts of the record, make a copy in grpar_kept recognisable.
  GRpar[0].module = 3;
  GRpar[0].disp2.grid_color = 0x123;
  const std::vector<char> b = section_block("WIND_PARA_BEGIN:", {}, nullptr);
  load_setup(b.data(), b.size(), kSetupWindPara);
  EXPECT_EQ(grpar_kept.module, 0);  // no keep option: no copy
  for (int32_t options : {kKeepColors, kKeepGeometry}) {
    // The copy is emptied for each option, so the second one cannot pass on what the first has
    // left. Either option alone is enough to have the record kept.
    grpar_kept = graph_par{};
    AppAttr.setup_keep_options = options;
    load_setup(b.data(), b.size(), kSetupBinPara);
    EXPECT_EQ(grpar_kept.module, 3);
    EXPECT_EQ(grpar_kept.disp2.grid_color, 0x123);
  }
}

// Gives the trace lines small, known limits: 16 curves, 4 pages and 8 frames, with 64 blocks to a
// page. The tests below count on these numbers for clamped values and block numbers.
class TraceReaderTest : public SetupReaderTest {
 protected:
  void start_case() override {
    SetupReaderTest::start_case();
    max_curve = 16;
    max_page = 4;
    max_frame = 8;
    blocks_per_page = 64;
    bank_offset = 0;
  }
  static void load_traces(std::initializer_list<std::string> lines) {
    const std::vector<char> b = section_block("TRACE_PARA_BEGIN:", lines, "TRACE_PARA_END:");
    load_setup(b.data(), b.size(), kSetupTracePara);
  }
  static const trace_2d& t(int i) { return traces[i]; }
  // The matching entry two kinds further on; the reader puts the second curve and its module here,
  // in cross_chan and cross_module.
  static const trace_2d& f(int i) { return traces[2 * kTracesPerKind + i]; }
};

// The short line has no second curve and no module. The curve 3 therefore serves for both, and the
// module comes from act_mod, here 1, for the trace and its second curve alike.
TEST_F(TraceReaderTest, SevenValuesSetTheCurveTheSecondCurveAndTheSelectedModule) {
  use_slots(164, {0, 1});
  act_mod = 1;
  load_traces({"#TR #0 [1,255,3,1,1,1,1]"});
  EXPECT_EQ(t(0).curve, 3);
  EXPECT_EQ(f(0).curve, 3);
  EXPECT_EQ(f(0).cross_chan, 3);
  EXPECT_EQ(t(0).module, 1);
  EXPECT_EQ(f(0).cross_module, 1);
  EXPECT_EQ(t(0).colour, 255);
  EXPECT_EQ(t(0).active, 1);
  EXPECT_EQ(no_of_active_traces, 1);
  EXPECT_EQ(di(DI_2DTRNO), 1);
}

// What follows the first bracket tells the formats apart: nothing, two modules as in "2]0]", frame
// and scan windows as in "7,4,5]", or a module, those three and the second module as in
// "0]3,2,1,2]".
TEST_F(TraceReaderTest, TheFourFormatsGiveModulesFramesAndScanWindows) {
  struct Case {
    std::vector<int> slots;
    int16_t act;
    const char* line;
    int32_t module, frame, sx, sy, module2;
  } cases[] = {
      // formats without frame and scan windows leave them as they were
      {{0}, 0, "#TR #2 [1,9,5,2,1,2,3,6]", 0, 0, 0, 0, 0},
      {{0, 2}, 0, "#TR #2 [1,9,5,2,1,2,3,6]2]0]", 2, 0, 0, 0, 0},
      {{0, 2}, 0, "#TR #2 [1,9,5,2,1,2,3,6]1]3]", 0, 0, 0, 0, 0},  // inactive: first active
      {{0}, 0, "#TR #2 [1,9,5,2,1,2,3,6]7,4,5]", 0, 7, 4, 5, 0},
      {{0, 2}, 2, "#TR #2 [1,9,5,2,1,2,3,6]0]3,2,1,2]", 0, 3, 2, 1, 2},
      {{0}, 0, "#TR #2 [1,9,5,2,1,2,3,6]99,99,99]", 0, 8, 8, 8, 0},  // limited
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    use_slots(164, {0});
    // The active flags and their count are rebuilt from the row, so a slot left on by an earlier
    // row cannot make a module valid.
    mod_active.fill(0);
    no_of_active_tpx = 0;
    for (int s : c.slots) {
      mod_active[s] = 1;
      ++no_of_active_tpx;
    }
    act_mod = c.act;
    scan_rout_mode = 1;
    // Frame and scan windows start at 0 again, so the rows whose format lacks them can expect 0 as
    // proof that they were left alone.
    traces_reset();
    load_traces({c.line});
    EXPECT_EQ(t(2).module, c.module);
    EXPECT_EQ(t(2).frame, c.frame);
    EXPECT_EQ(t(2).sx_win, c.sx);
    EXPECT_EQ(t(2).sy_win, c.sy);
    EXPECT_EQ(f(2).cross_module, c.module2);
    EXPECT_EQ(f(2).cross_chan, 6);
    EXPECT_EQ(t(2).page, 2);
    // Page 2 starts at block 64, a frame takes 16 blocks and curve 5 is 4 blocks in. Frame 7 gives
    // 64 + 96 + 4 = 164; frame 0 counts as the first and gives 68.
    EXPECT_EQ(t(2).block_no, 64 + (std::max(c.frame, 1) - 1) * 16 + 4);
  }
}

TEST_F(TraceReaderTest, ValuesAreLimitedAndOtherLinesIgnored) {
  ReportRecorder rec;
  // Values out of range are moved to the nearest limit without a report: curve 99 becomes 16, page
  // 9 becomes 4, x window 0 becomes 1 and y window 99 becomes 8. The colour 3 is an old index and
  // is converted for both entries of the trace.
  load_traces({"#TR #1 [1,3,99,9,0,99,-4,99]", "#TR #8 [1,1,1,1,1,1,1]", "#XX #0 [1,1,1,1,1,1,1]",
               "#TR #3 [0,1,1,1,1,1,1]", "#TR"});
  EXPECT_TRUE(rec.reports.empty());
  EXPECT_EQ(t(1).colour, plat::ui::dos_color_to_rgb(3));
  EXPECT_EQ(f(1).colour, t(1).colour);
  EXPECT_EQ(t(1).curve, 16);
  EXPECT_EQ(t(1).page, 4);
  EXPECT_EQ(t(1).x_win, 1);
  EXPECT_EQ(t(1).y_win, 8);
  EXPECT_EQ(t(1).t_win, 1);
  EXPECT_EQ(f(1).cross_chan, 16);
  EXPECT_EQ(t(0).active, 0);
  EXPECT_EQ(no_of_active_traces, 1);
  // colours stay with the keep-colours option while the measurement buffer exists
  AppAttr.setup_keep_options = kKeepColors;
  load_traces({"#TR #1 [1,77,1,1,1,1,1]"});
  EXPECT_EQ(t(1).colour, 77);
  // The keep option alone did not hold the colour back, so 77 was taken. With a buffer that is no
  // longer empty, 99 is ignored.
  tpx_buf[0].resize(16);
  load_traces({"#TR #1 [1,99,1,1,1,1,1]"});
  EXPECT_EQ(t(1).colour, 77);
  // The buffer and the option are globals and are put back before the last load.
  tpx_buf[0].clear();
  AppAttr.setup_keep_options = 0;
  // an active trace switched off again
  load_traces({"#TR #1 [0,5,1,1,1,1,1]"});
  // Switching the trace off has to reach both of its entries, the count and DI_2DTRNO, or these
  // would disagree about what is drawn.
  EXPECT_EQ(t(1).active, 0);
  EXPECT_EQ(f(1).active, 0);
  EXPECT_EQ(no_of_active_traces, 0);
  EXPECT_EQ(di(DI_2DTRNO), 0);
}

class WindowReaderTest : public SetupReaderTest {
 protected:
  static void load_windows(std::initializer_list<std::string> lines) {
    const std::vector<char> b = section_block("WIND_PARA_BEGIN:", lines, "WIND_PARA_END:");
    load_setup(b.data(), b.size(), kSetupWindPara);
  }
};

// Points run from 0 to the axis length less one, and the last is never below the first. On an axis
// of 256, [900,100] has its first point cut to 255 and its last raised to it, and [10,5] becomes
// [10,10].
TEST_F(WindowReaderTest, PointsAreLimitedToTheAxis) {
  ASSERT_EQ(set_parameter(syst_params, SP_ADC_RE, value_of(int32_t{256})), 0);
  ncx = 0;
  ncy = 16;
  load_windows({"#WI #2 *NO *0 [900,100]", "#WI #2 *NO *1 [10,5]", "#WI #0 *NO *3 [4,7]",
                "#WI #1 *NO *7 [3,12]", "#WI #1 *NO *8 [1,2]", "#WI #1 *XX *2 [1,2]",
                "#WI #3 *NO *0 [1,2]", "#WI #9 *NO *0 [1,2]"});
  EXPECT_EQ(wind[2].length, 256u);
  EXPECT_EQ(wind[2].win[0].first, 255u);
  EXPECT_EQ(wind[2].win[0].last, 255u);
  EXPECT_EQ(wind[2].win[1].first, 10u);
  EXPECT_EQ(wind[2].win[1].last, 10u);
  EXPECT_EQ(wind[0].win[3].first, 0u);  // an axis of no points
  EXPECT_EQ(wind[0].win[3].last, 0u);
  EXPECT_EQ(wind[1].win[7].first, 3u);
  EXPECT_EQ(wind[1].win[7].last, 12u);
  EXPECT_EQ(wind[1].win[2].last, 0u);
  EXPECT_EQ(wind[3].length, 0u);  // no scan axes without big memory
  EXPECT_EQ(wind[2].count, 0);    // the count is not taken from the lines

  // With big memory the scan axis takes its length from scan_x, so [1,200] on 64 points ends at
  // 63.
  big_mem_module = 1;
  scan_x = 64;
  load_windows({"#WI #3 *NO *0 [1,200]"});
  EXPECT_EQ(wind[3].length, 64u);
  EXPECT_EQ(wind[3].win[0].last, 63u);
}

TEST(ParseSetupValueTest, DecimalNumbersOfEachLetter) {
  struct Case {
    char type;
    const char* text;
    int ok;
  } cases[] = {
      {'I', "-2147483648", 0}, {'I', "2147483648", -1}, {'U', "4294967295", 0},
      {'U', "-1", 0},          {'G', "65535", 0},       {'G', "-1", -1},
      {'H', "-32768", 0},      {'H', "32768", -1},      {'M', "4294967295", 0},
      {'M', "4294967296", -1}, {'F', "3.4e38", 0},      {'F', "3.5e38", -1},
      {'D', "1e308", 0},       {'D', "1e309", -1},      {'D', ".5", 0},
      {'D', "5.", 0},          {'D', ".", -1},          {'D', "1e", -1},
      {'I', "+5", 0},          {'I', " 5", -1},         {'B', "", -1},
  };
  for (const Case& c : cases) {
    parameter_value v{};
    EXPECT_EQ(parse_setup_value(c.type, c.text, &v), c.ok) << c.type << " " << c.text;
  }
  parameter_value v{};
  // U accepts a negative number and wraps it, so -1 is read as 0xFFFFFFFF, whereas G refuses it.
  ASSERT_EQ(parse_setup_value('U', "-1", &v), 0);
  EXPECT_EQ(v.u, 0xFFFFFFFFu);
  // The fraction is cut off, not rounded: rounding would give 3000000001.
  ASSERT_EQ(parse_setup_value('M', "3000000000.7", &v), 0);
  EXPECT_EQ(v.u, 3000000000u);
  v.i = 77;
  // A letter the parser does not know counts as success but leaves the value untouched, so the 77
  // must still be there.
  ASSERT_EQ(parse_setup_value('Q', "5", &v), 0);
  EXPECT_EQ(v.i, 77);
}

}  // namespace
}  // namespace tpxm_test
