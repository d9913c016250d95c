/*
 * Exercises module parameters through the C interface, by single id and as whole records, then
 * reads them from ini files and saves them back. Tests that need a running library first start
 * simulated modules through init_with. The id table links the paths: store_field puts a value into
 * a record by id, and field_value or TPX_get_parameter must return it. The saving tests share a
 * fixture that prepares a record, a source file and an unused destination name. They compare
 * written files byte for byte, or make file calls fail and check that the old contents survive.
 */
#include "tpxlib/tpx_params.h"

#include <gtest/gtest.h>
#include <cerrno>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/fs_fault.h"
#include "tests/support/dead_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tpxlib/lib_fixture.h"
#include "tpxlib/tpx_capi.h"

namespace tpx_test {
namespace {

using qd_test::read_bytes;
using Params = LibTest;

// A field of a packed record by value, since a reference to it may be misaligned.
template <typename T>
T copy(T v) {
  return v;
}

// Compares raw bytes, so a change shows even in a byte that no parameter id maps to.
bool same_bytes(const TPXdata& a, const TPXdata& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value for parameter `id` that its field holds exactly and that differs from the default.
float probe_value(int id) {
  // The half is exact in binary and survives only in a float field: id 7 gives 7.5, while the
  // 16-bit id 9 gives 11.
  return tpx::kParams[id].kind == tpx::FieldKind::kF32 ? static_cast<float>(id) + 0.5f
                                                         : static_cast<float>(id + 2);
}

// The value rules of the module types are tested with apply_parameter; here the ids map to
// their fields, stored directly into the module's record and read back through the interface.
TEST_F(Params, EveryParameterRoundTripsById) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  for (int16_t id = 0; id < tpx::kParCount; ++id) {
    SCOPED_TRACE(tpx::kParams[id].key);
    tpx::store_field(tpx::tpxdata[0].get(), id, probe_value(id));
    // No probe value is negative, so a call that succeeds without filling v is noticed.
    float v = -1;
    ASSERT_EQ(TPX_get_parameter(0, id, &v), 0);
    EXPECT_EQ(v, probe_value(id));
  }
}

TEST_F(Params, FieldsKeepTheirSignAndWidth) {
  // Out-of-range values are limited, not wrapped: 1e9 into the signed id 9 ends at 32767 and -1
  // into the unsigned id 24 at 0. The value 4190207 lies below 2^24, so a float carries it
  // exactly.
  const struct {
    int16_t id;
    float set;
    float want;
  } kCases[] = {
      {9, -3.0f, -3.0f},          // signed 16-bit
      {9, 1e9f, 32767.0f},        // held within the field
      {24, 65535.0f, 65535.0f},   // unsigned 16-bit read back without sign
      {24, -1.0f, 0.0f},
      {53, 4190207.0f, 4190207.0f},
      {18, 2.9f, 2.0f},           // truncated
      {7, -20.25f, -20.25f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    TPXdata d{};
    tpx::store_field(&d, c.id, c.set);
    EXPECT_EQ(tpx::field_value(&d, c.id), c.want);
  }
}

TEST_F(Params, WholeRecordIsAppliedOnceOverAndSkipsIdsOutsideTheModuleOrder) {
  const struct {
    const char* name;
    int type;
    std::vector<int> not_applied;
  } kCases[] = {
      {"tpx", 184, {53, 54, 55}},
      {"evt", 121, {9, 10, 11, 14, 19, 20, 21, 23, 24, 28, 29, 30, 31, 32, 33, 34, 35, 37, 39,
                    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 52}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tpx::library_attach();
    ASSERT_EQ(init_with("SIMULATION = " + std::to_string(c.type) + "\r\nPCI_CARD_NO = 0\r\n"), 0);
    TPXdata before{};
    ASSERT_EQ(TPX_get_parameters(0, &before), 0);
    // Starting from the record in force keeps the members that the loop below does not store at
    // their current values.
    TPXdata wanted = before;
    for (int id = 0; id < tpx::kParCount; ++id) tpx::store_field(&wanted, id, probe_value(id));
    // values the discrete parameters accept
    wanted.sync_freq_div = 2;
    wanted.adc_resolution = 8;
    wanted.dither_range = 64;
    ASSERT_EQ(TPX_set_parameters(0, &wanted), 0);
    TPXdata after{};
    ASSERT_EQ(TPX_get_parameters(0, &after), 0);
    // the values in force are those the rules give, so applying them again changes nothing
    ASSERT_EQ(TPX_set_parameters(0, &after), 0);
    TPXdata again{};
    ASSERT_EQ(TPX_get_parameters(0, &again), 0);
    for (int id = 0; id < tpx::kParCount; ++id) {
      SCOPED_TRACE(tpx::kParams[id].key);
      const bool skipped =
          std::find(c.not_applied.begin(), c.not_applied.end(), id) != c.not_applied.end();
      if (skipped) {
        // A skipped id must still hold its value from before the call, not the probe that the
        // wanted record carried.
        EXPECT_EQ(tpx::field_value(&after, id), tpx::field_value(&before, id));
      }
      // The other ids need only be stable here. The value rules may have changed a probe on the
      // way in, so the result is not compared with the wanted record.
      EXPECT_EQ(tpx::field_value(&again, id), tpx::field_value(&after, id));
    }
    EXPECT_EQ(after.base_adr, before.base_adr);
    EXPECT_EQ(after.init, before.init);
    tpx::close();
  }
}

TEST_F(Params, ChecksOfModuleAndId) {
  TPXdata d{};
  float v = 0;
  // This has to come before init_with: once a module is active, the same call no longer meets the
  // -31 condition.
  EXPECT_EQ(TPX_set_parameter(-1, 0, 1.0f), -31);  // nothing active yet
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  // The calls run in order while this array is built; the loop afterwards only compares the stored
  // codes and attaches the names. A bad module number gives -32, a valid but inactive one -33.
  const struct {
    const char* name;
    int16_t rc;
    int16_t want;
  } kCases[] = {
      {"get_all_bad_number", TPX_get_parameters(8, &d), -32},
      {"get_all_inactive", TPX_get_parameters(1, &d), -33},
      {"set_all_inactive", TPX_set_parameters(1, &d), -33},
      {"set_all_null", TPX_set_parameters(0, nullptr), -14},
      {"get_one_null", TPX_get_parameter(0, 0, nullptr), -15},
      {"get_one_bad_number", TPX_get_parameter(-1, 0, &v), -32},
      {"set_one_below_minus_one", TPX_set_parameter(-2, 0, 1.0f), -32},
      {"set_one_inactive", TPX_set_parameter(3, 0, 1.0f), -33},
      {"set_one_unknown_id", TPX_set_parameter(0, 56, 1.0f), -10},
      {"set_all_modules_unknown_id", TPX_set_parameter(-1, -1, 1.0f), -10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rc, c.want);
  }
  // A marker that none of the following calls returns, so storing -10 as the last error would
  // show.
  tpx::tpx_error = -12;
  EXPECT_EQ(TPX_get_parameter(0, 56, &v), -10);
  EXPECT_EQ(TPX_get_parameter(0, -1, &v), -10);
  EXPECT_EQ(tpx::tpx_error, -12);  // an unknown id is not kept as the last error
}

TEST_F(Params, AllModulesGetAParameterButOnlyTheFirstDrivesTheMasterClock) {
  // The third argument asks for three simulated modules, and the ini text names no card number, so
  // modules 0 to 2 all become active.
  TPX_force_mode(0, 184, 3, 0, 0);
  ASSERT_EQ(init_with("SIMULATION = 184\r\n"), 0);
  ASSERT_EQ(tpx::active_modules, 3);
  tpx::master_clk_disabled = 0;  // as discovery leaves it when no module is held elsewhere
  // The call for all modules returns 0 although modules 1 and 2 do not take the value, as the loop
  // below checks.
  EXPECT_EQ(TPX_set_parameter(-1, 49, 1.0f), 0);
  EXPECT_EQ(TPX_set_parameter(-1, 13, 8.0f), 0);
  for (int16_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    // Minus one matches none of the expected values, so an output left unwritten fails the
    // comparison.
    float mc = -1, adc = -1;
    ASSERT_EQ(TPX_get_parameter(n, 49, &mc), 0);
    ASSERT_EQ(TPX_get_parameter(n, 13, &adc), 0);
    EXPECT_EQ(mc, n == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(adc, 8.0f);
  }
}

// The default record as read from a file without keys, with `base_adr`, `pci_card_no`,
// `test_eep` and `tac_enable_hold` as a caller's record held them.
TPXdata marked_record() {
  TPXdata d;
  // Filling the record with one known byte makes a member that a read leaves alone recognisable
  // afterwards, and lets same_bytes compare two such records.
  std::memset(&d, 0x5a, sizeof d);
  return d;
}

TEST_F(Params, ReadFromFile) {
  ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
  const std::string body = "[TPX_MODULE]\r\nTAC_RANGE = 25\r\nCHAN_ENABLE = 0xff\r\n";
  const struct {
    const char* name;
    std::string file;
    int16_t want;
    bool filled;
  } kCases[] = {
      {"tagged", "TPXM\r\n" + body, 0, true},
      {"older_tag_refused_here", "TPX142\r\n" + body, -2, false},
      {"no_module_section", "TPXM\r\n[TPX_BASE]\r\n", -1, false},
      {"no_file", "", -2, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // An empty text selects the missing-file case: the path then names a file that this test does
    // not create.
    std::string path = c.file.empty() ? dir_.file("absent.ini") : ini("r.ini", c.file);
    TPXdata d = marked_record();
    EXPECT_EQ(TPX_read_parameters_from_inifile(&d, path.data()), c.want);
    if (!c.filled) {
      // A refused read must leave the caller's record untouched to the last byte, not half filled.
      EXPECT_TRUE(same_bytes(d, marked_record()));
      continue;
    }
    const TPXdata mark = marked_record();
    // The mark would read as a positive number here, so -1 shows that the read sets init itself,
    // unlike the four members below, which stay the caller's.
    EXPECT_EQ(d.init, -1);
    EXPECT_EQ(d.base_adr, mark.base_adr);
    EXPECT_EQ(d.pci_card_no, mark.pci_card_no);
    EXPECT_EQ(d.test_eep, mark.test_eep);
    // Comparing four raw bytes makes the check independent of the member's alignment and type.
    EXPECT_EQ(std::memcmp(&d.tac_enable_hold, &mark.tac_enable_hold, 4), 0);
    EXPECT_EQ(copy(d.tac_range), 25.0f);
    EXPECT_EQ(copy(d.chan_enable), 0xffu);
    // The file has no key for this or the members below, so they must take their defaults instead
    // of keeping the mark.
    EXPECT_EQ(copy(d.cfd_limit_high), 80.0f);
    EXPECT_EQ(copy(d.scan_control), 0xF000);
    EXPECT_EQ(copy(d.chan_spec_no), 0x8813u);
    EXPECT_EQ(copy(d.display_time), 1.0f);
  }
  TPXdata d{};
  std::string path = path_;
  // A null record and a null file name have separate codes, -13 and -14; the save function uses
  // the same pair.
  EXPECT_EQ(TPX_read_parameters_from_inifile(nullptr, path.data()), -13);
  EXPECT_EQ(TPX_read_parameters_from_inifile(&d, nullptr), -14);
}

TEST_F(Params, FileOperationsNeedInit) {
  TPXdata d{};
  // The file is well formed, so the -28 can come only from the missing init.
  std::string path = ini("x.ini", "TPXM\r\n[TPX_MODULE]\r\n");
  EXPECT_EQ(TPX_read_parameters_from_inifile(&d, path.data()), -28);
  EXPECT_EQ(TPX_save_parameters_to_inifile(&d, path.data(), path.data(), 0), -28);
}

// The key lines a save writes for the default record with CFD_LIMIT_LOW 7.25 and MODE 3.
const std::vector<std::string> kSavedLines = {
    "cfd_limit_low = 7.25",
    "cfd_limit_high = 80",
    "cfd_zc_level = 0",
    "cfd_holdoff = 5",
    "sync_zc_level = 0",
    "sync_freq_div = 4",
    "sync_holdoff = 4",
    "sync_threshold = -20",
    "tac_range = 50",
    "tac_gain = 1",
    "tac_offset = 0",
    "tac_limit_low = 10",
    "tac_limit_high = 80",
    "adc_resolution = 10",
    "ext_latch_delay = 0",
    "collect_time = 0.009999999776482582",
    "repeat_time = 10",
    "stop_on_time = 1",
    "stop_on_ovfl = 1",
    "dither_range = 0",
    "count_incr = 1",
    "mem_bank = 0",
    "dead_time_comp = 1",
    "mode = 3",
    "scan_size_x = 1",
    "scan_size_y = 1",
    "scan_rout_x = 1",
    "scan_rout_y = 1",
    "scan_polarity = 0",
    "scan_flyback = 0",
    "scan_borders = 0",
    "pixel_time = 2.000000023372195e-07",
    "pixel_clock = 0",
    "line_compression = 1",
    "trigger = 0",
    "ext_pixclk_div = 1",
    "rate_count_time = 1",
    "macro_time_clk = 0",
    "add_select = 0",
    "adc_zoom = 0",
    "xy_gain = 0",
    "img_size_x = 1",
    "img_size_y = 1",
    "img_rout_x = 1",
    "img_rout_y = 1",
    "master_clock = 0",
    "adc_sample_delay = 0",
    "detector_type = 1",
    "x_axis_type = 0",
    "chan_enable = 0x3ff3ff",
    "chan_slope = 0x0",
    "chan_spec_no = 0x8813",
};

// The tag stands inside a comment line here, while other tests give it bare; both forms are
// accepted on the first line.
const std::string kHead = "; TPXM parameter file\r\n[TPX_MODULE]\r\n";
// There is no line break at the very end, so a save that added one while copying the rest of the
// file would fail the comparison.
const std::string kTail = "[TPX_BASE]\r\nSIMULATION = 184 ; simulated\r\n; end";
// Mixes what a save keeps and drops. The remark after CFD_LIMIT_LOW and the line below it stay
// with that key. The remark ahead of the first key, the blank line and the whole DISPLAY_TIME line
// disappear.
const std::string kOldIni = kHead +
                            "; module parameters\r\n"
                            "CFD_LIMIT_LOW = 5 ; mV\r\n"
                            "; lower discriminator limit\r\n"
                            "DISPLAY_TIME = 2 ; not saved\r\n"
                            "MODE = 0\r\n"
                            "CHAN_ENABLE = 0x3ff3ff   ; all channels\r\n"
                            "\r\n" +
                            kTail;

// The file a save of the record should give: the lines above, those named in `with` replaced.
std::string expected_file(const std::map<std::string, std::string>& with) {
  std::string out = kHead;
  for (const std::string& line : kSavedLines) {
    // The key is the text before the first space, so "mode = 3" is looked up as "mode".
    const std::string key = line.substr(0, line.find(' '));
    const auto it = with.find(key);
    // A replacement may contain a line break of its own, which lets one key stand for a key line
    // and the comment line after it.
    out += (it == with.end() ? line : it->second) + "\r\n";
  }
  return out + kTail;
}

// Prepares each test with a running simulated module, a record that differs from the defaults in
// two values, a source file with comments and a destination that does not exist yet.
class Save : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(init_with("SIMULATION = 184\r\nPCI_CARD_NO = 0\r\n"), 0);
    // The writer saves the record it is given: the defaults with two values changed.
    ASSERT_EQ(TPX_get_parameters(0, &data_), 0);
    // Filling in the defaults would lose the init value taken from the running module, so it is
    // put aside and restored.
    const int16_t init = data_.init;
    tpx::read_module_parameters(nullptr, nullptr, -1, &data_);
    data_.init = init;
    data_.cfd_limit_low = 7.25f;
    data_.mode = 3;
    src_ = ini("old.ini", kOldIni);
    // Only the name is made here. Tests of refused saves rely on nothing existing under it.
    dest_ = dir_.file("new.ini");
  }
  int16_t save(std::string& dest, std::string& src, int32_t with_comments) {
    return TPX_save_parameters_to_inifile(&data_, dest.data(), src.data(), with_comments);
  }
  // The files in the test folder.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  TPXdata data_{};
  std::string src_, dest_;
};

TEST_F(Save, WithCommentsKeepsKeyCommentsAndWhatFollowsTheSection) {
  ASSERT_EQ(save(dest_, src_, 1), 0);
  EXPECT_EQ(read_bytes(dest_),
            expected_file({{"cfd_limit_low",
                            "cfd_limit_low = 7.25 ; mV\r\n; lower discriminator limit"},
                           {"chan_enable", "chan_enable = 0x3ff3ff   ; all channels"}}));
  // Saving to another file must leave the source as it was.
  EXPECT_EQ(read_bytes(src_), kOldIni);
}

// Dropping comments affects the module section only: the heading line and the text after the
// section keep theirs, since expected_file adds both unchanged.
TEST_F(Save, WithoutCommentsWritesBareKeyLines) {
  ASSERT_EQ(save(dest_, src_, 0), 0);
  EXPECT_EQ(read_bytes(dest_), expected_file({}));
}

TEST_F(Save, ModuleSectionAsLastSectionOfTheFile) {
  const std::string old = "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184\r\n[TPX_MODULE]\r\nMODE = 0 ; m";
  std::string src = ini("last.ini", old);
  ASSERT_EQ(save(src, src, 1), 0);  // the source may be the destination
  std::string want = "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184\r\n[TPX_MODULE]\r\n";
  // The source stops right after its last comment, but the saved section ends each key line with a
  // line break, the last one included.
  for (const std::string& line : kSavedLines) want += (line == "mode = 3" ? "mode = 3 ; m" : line) + "\r\n";
  EXPECT_EQ(read_bytes(src), want);
}

TEST_F(Save, SavedFileReadsBackAsTheRecord) {
  ASSERT_EQ(save(dest_, src_, 1), 0);
  TPXdata back = data_;
  ASSERT_EQ(TPX_read_parameters_from_inifile(&back, dest_.data()), 0);
  // Equality can be exact because floats are written with enough digits: collect_time goes out as
  // 0.009999999776482582, which reads back as the same float as 0.01.
  for (int id = 0; id < tpx::kParCount; ++id) {
    SCOPED_TRACE(tpx::kParams[id].key);
    EXPECT_EQ(tpx::field_value(&back, id), tpx::field_value(&data_, id));
  }
  EXPECT_EQ(copy(back.chan_enable), 0x3FF3FFu);
}

TEST_F(Save, RemovesWhatKilledSavesOfDeadProcessesLeft) {
  // The process id is part of the temporary file's name, and a save clears such a file once that
  // process is gone. The second name only begins the same way, so it must stay.
  const std::string dead = std::to_string(qd_test::dead_pid());
  const std::string leftover = dir_.file("ini$$" + dead + "_0.TMP");
  const std::string other = dir_.file("ini$$" + dead + "_0.TMP.set");
  qd_test::write_bytes(leftover, "TPXM\r\n[TPX_MODULE]\r\n");
  qd_test::write_bytes(other, "a user's file");
  ASSERT_EQ(save(dest_, src_, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(files(), (std::vector<std::string>{"ini$$" + dead + "_0.TMP.set", "new.ini", "old.ini",
                                               "tpxm.ini"}));
}

TEST_F(Save, DefaultSourceIsTheInitFile) {
  std::string none;
  ASSERT_EQ(TPX_save_parameters_to_inifile(&data_, dest_.data(), nullptr, 0), 0);
  const std::string got = read_bytes(dest_);
  // The first 42 characters are 6 for the tag line, 12 for the section line, 18 for the SIMULATION
  // line and 6 of the next key.
  EXPECT_EQ(got.substr(0, 42), "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 184\r\nPCI_CA");
  EXPECT_NE(got.find("[TPX_MODULE]\r\ncfd_limit_low = 7.25\r\n"), std::string::npos);
  // A source name of length zero is accepted just like a null one.
  ASSERT_EQ(TPX_save_parameters_to_inifile(&data_, dest_.data(), none.data(), 0), 0);
}

TEST_F(Save, Refusals) {
  std::string untagged = ini("untagged.ini", "[TPX_MODULE]\r\nMODE = 1\r\n");
  std::string no_section = ini("nosec.ini", "TPXM\r\n[TPX_BASE]\r\n");
  std::string long_line =
      ini("long.ini", "TPXM\r\n[TPX_MODULE]\r\n" + std::string(300, 'x') + "\r\n");
  std::string absent_folder = dir_.file("no/such/dir/new.ini");
  // The first three rows fail on the source and the last on the destination. Each code must also
  // be left in tpx_error, and no row may create the usual destination.
  const struct {
    const char* name;
    std::string* dest;
    std::string* src;
    int16_t want;
  } kCases[] = {
      {"source_without_tag", &dest_, &untagged, -2},
      {"source_without_module_section", &dest_, &no_section, -1},
      {"source_with_unreadable_section", &dest_, &long_line, -4},
      {"destination_folder_missing", &absent_folder, &src_, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save(*c.dest, *c.src, 1), c.want);
    EXPECT_EQ(tpx::tpx_error, c.want);
    EXPECT_FALSE(std::filesystem::exists(dest_));
  }
  EXPECT_EQ(TPX_save_parameters_to_inifile(nullptr, dest_.data(), src_.data(), 0), -13);
  EXPECT_EQ(TPX_save_parameters_to_inifile(&data_, nullptr, src_.data(), 0), -14);
}

TEST_F(Save, DestinationThatCannotBeWrittenIsRefused) {
  qd_test::write_bytes(dest_, "old");
  {
    // Denies the access calls from the first one on. The block ends the fault before the file is
    // read back for comparison.
    plat::fs_test::FailNth denied(0, plat::fs_test::kAccess, true, EACCES);
    EXPECT_EQ(save(dest_, src_, 1), -1);
  }
  EXPECT_EQ(read_bytes(dest_), "old");
}

// Source and destination are the same file, so a failed rename could cost the user the only copy.
// The folder listing also shows that the temporary file is removed.
TEST_F(Save, FailingRenameKeepsTheOldFileWhole) {
  std::string path = ini("same.ini", kOldIni);
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kRename);
    EXPECT_LT(save(path, path, 1), 0);
    EXPECT_EQ(fail.fired(), 1);
  }
  EXPECT_EQ(read_bytes(path), kOldIni);
  EXPECT_EQ(files(), (std::vector<std::string>{"old.ini", "same.ini", "tpxm.ini"}));
}

TEST_F(Save, AnyFailingCallLeavesTheOldFileWhole) {
  // The old destination differs from both the source and the new contents, so a partial or
  // mistaken write cannot pass for it.
  const std::string old_dest = kOldIni + "\r\n; previous save";
  for (bool persistent : {false, true}) {
    // Fails call 0, then call 1 and so on, once alone and once with the calls after it. The loop
    // ends when n lies beyond the last call the save makes.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(testing::Message() << "call " << n << (persistent ? " on" : " once"));
      // An earlier round may have replaced the destination, so each one starts from the same old
      // contents.
      qd_test::write_bytes(dest_, old_dest);
      int16_t rc = 0;
      int fired = 0;
      {
        plat::fs_test::FailNth fail(n, plat::fs_test::kAll, persistent);
        rc = save(dest_, src_, 1);
        fired = fail.fired();
      }
      // No fault was reached, so this save ran undisturbed and has to succeed.
      if (fired == 0) {
        EXPECT_EQ(rc, 0);
        break;
      }
      const std::string now = read_bytes(dest_);
      if (rc == 0) {
        // only a call that does not decide the contents may fail and still succeed
        EXPECT_EQ(now, expected_file({{"cfd_limit_low",
                                       "cfd_limit_low = 7.25 ; mV\r\n; lower discriminator limit"},
                                      {"chan_enable", "chan_enable = 0x3ff3ff   ; all channels"}}));
      } else {
        EXPECT_EQ(now, old_dest);
      }
    }
  }
}

}  // namespace
}  // namespace tpx_test
