// The INFO lines of the program's files and the old block record.
#include "app/datafiles/info_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/system_setter.h"
#include "common/file_class.h"
#include "platform/clock/clock.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;

class InfoLines : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  // Fixes the date, time, ADC width and module data that go into the lines, so the expected texts
  // can be written out in full. The serial number goes to module 1, which the rows for FIFO setup
  // files ask for.
  void SetUp() override {
    clock.set_local_time({{2026, 3, 4}, 9, 8, 7});
    clock.set_today({2026, 3, 4});
    no_of_adc_bits = 12;
    module_type_text = "TPX-112";
    std::snprintf(module_serial_no[1].data(), kSerialNoLength, "A1234");
  }
  void TearDown() override {
  }
  // The values of the eight lines: the text behind each value position.
  static std::vector<std::string> values(const std::array<info_line, kInfoLines>& lines) {
    // value_pos is an offset into the line's own text, so text + value_pos is the rest of the line
    // after its key.
    std::vector<std::string> v;
    for (const info_line& l : lines) v.emplace_back(l.text + l.value_pos);
    return v;
  }
  plat::clock::FakeClock clock{1000.0};
};

TEST_F(InfoLines, KeysValuePositionsAndTheFixedLines) {
  std::array<info_line, kInfoLines> lines{};
  // Kind 0 without description boxes is the setup file written on exit. The title comes from the
  // path: the folder and the extension are cut off, leaving "auto".
  fillfilehdr(0, "C:\\data\\auto.set", lines.data(), nullptr, 0);
  const char* keys[] = {"TITLE : ", "VERSION : ", "REVISION : ", "DATE : ",
                        "TIME : ",  "AUTHOR : ",  "COMPANY : ",  "CONTENTS : "};
  for (int i = 0; i < kInfoLines; ++i) {
    // The value starts right behind the key and its separator: "TITLE : " has 8 characters, so
    // value_pos is 8.
    EXPECT_EQ(lines[i].value_pos, static_cast<int32_t>(std::strlen(keys[i])));
    EXPECT_EQ(std::string(lines[i].text, std::strlen(keys[i])), keys[i]);
  }
  EXPECT_EQ(values(lines),
            (std::vector<std::string>{"auto", "1  921 M", "12 bits ADC", "2026-03-04", "09:08:07",
                                      "System", "Unknown",
                                      "Autoconfiguration setup file made by system on exit"}));
}

TEST_F(InfoLines, VersionAuthorCompanyAndContentsByCase) {
  // Writable arrays, because the boxes are passed as char pointers and a string literal would not
  // convert.
  char version[] = "", author[] = "", company[] = "", contents[] = "", named[] = "Ann",
       firm[] = "Lab", text[] = "first line";
  // The slots not filled below stay null. Null and empty differ: without any boxes the author is
  // "System", while an empty author box gives "Unknown".
  std::array<char*, kDescriptionLines> empty_boxes{};
  empty_boxes[1] = version;
  empty_boxes[5] = author;
  empty_boxes[6] = company;
  empty_boxes[7] = contents;
  std::array<char*, kDescriptionLines> filled{};
  filled[5] = named;
  filled[6] = firm;
  filled[7] = text;
  // Rows are filled by position, so a new field needs a value in every one of them. The version
  // starts with 1 outside FIFO mode, 2 in FIFO mode and 3 for FIFO image. In the multi-step row 5
  // cycles are set and 2 are left, which makes the text say cycle 3 of 5.
  const struct {
    const char* name;
    int16_t fifo = 0, image = 0, module = 0;
    int32_t mode = 0, cycles_set = 1, cycles_left = 0, autosave_on = 0;
    int16_t scan = 0;
    char** boxes = nullptr;
    int kind = 1;
    const char* version;
    const char* author;
    const char* company;
    const char* contents;
  } cases[] = {
      {"setup_at_exit", 0, 0, 0, 0, 1, 0, 0, 0, nullptr, 0, "1  921 M", "System", "Unknown",
       "Autoconfiguration setup file made by system on exit"},
      {"save_panel_fifo_empty_boxes", 1, 0, 0, 0, 1, 0, 0, 0, empty_boxes.data(), 1, "2  921 M",
       "Unknown", "Unknown", ""},
      {"save_panel_filled", 0, 0, 0, 0, 1, 0, 0, 0, filled.data(), 1, "1  921 M", "Ann", "Lab",
       "first line"},
      {"multi_step_autosave_of_five_cycles", 0, 0, 0, 5, 5, 2, 1, 0, nullptr, 1, "1  921 M",
       "System", "Unknown", "Autosaved results for cycle 3 of 5 from multi-step measurement mode"},
      {"scan_sync_in_without_scan_module_fifo", 1, 0, 0, 9, 1, 0, 1, 0, nullptr, 1, "2  921 M",
       "System", "Unknown", ""},
      {"scan_sync_in_with_scan_module", 0, 0, 0, 9, 1, 0, 1, 1, nullptr, 1, "1  921 M", "System",
       "Unknown", "Autosaved results from Scan_Sync_In mode"},
      {"fifo_setup_of_module_1", 1, 0, 1, 0, 1, 0, 0, 0, nullptr, 2, "2  921 M", "System",
       "Unknown",
       "Setup file made by system at the end of FIFO measurement\n with module TPX-112 (Ser.No. A1234)"},
      {"fifo_image_setup", 1, 1, 1, 0, 1, 0, 0, 0, nullptr, 3, "3  921 M", "System", "Unknown",
       "Setup file made by system at the end of FIFO_IMAGE measurement\n with module TPX-112 (Ser.No. A1234)"},
      {"fifo_autosave", 1, 0, 0, 0, 1, 0, 1, 0, nullptr, 1, "2  921 M", "System", "Unknown",
       "Autosaved results from FIFO measurement"},
      {"fifo_without_autosave", 1, 0, 0, 0, 1, 0, 0, 0, nullptr, 1, "2  921 M", "System", "Unknown",
       ""},
      {"spectroscopy_hand_over", 0, 0, 0, 0, 1, 0, 0, 0, nullptr, 11, "1  921 M", "System",
       "Unknown", "Data sent to Lumora from TPXM"},
      {"negative_kind", 0, 0, 0, 0, 1, 0, 0, 0, nullptr, -1, "1  921 M", "System", "Unknown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All of these are program globals that fillfilehdr reads by itself. Each row sets every one,
    // so nothing carries over from the row before.
    fifo_mode = c.fifo;
    fifo_image_mode = c.image;
    meas_mode = c.mode;
    no_of_cycles = static_cast<uint32_t>(c.cycles_set);
    cycles = c.cycles_left;
    autosave = c.autosave_on;
    scan_module = c.scan;
    std::array<info_line, kInfoLines> lines{};
    fillfilehdr(c.module, "/d/run.wfx", lines.data(), c.boxes, c.kind);
    const std::vector<std::string> v = values(lines);
    // The title is the same in all rows, because it comes from the path and no row fills the title
    // box.
    EXPECT_EQ(v[0], "run");
    EXPECT_EQ(v[1], c.version);
    EXPECT_EQ(v[5], c.author);
    EXPECT_EQ(v[6], c.company);
    EXPECT_EQ(v[7], c.contents);
  }
}

TEST_F(InfoLines, LongValuesAreCutToALineOf127Characters) {
  // Longer than any line by itself, so every line that takes it has to be cut.
  std::string long_text(300, 'x');
  std::array<char*, kDescriptionLines> boxes{};
  boxes[1] = long_text.data();
  boxes[5] = long_text.data();
  boxes[7] = long_text.data();
  std::array<info_line, kInfoLines> lines{};
  fillfilehdr(0, ("/d/" + long_text + ".wfx").c_str(), lines.data(), boxes.data(), 1);
  for (int i : {0, 1, 5, 7}) {
    SCOPED_TRACE(i);
    // The limit covers the key as well: after the 8 characters of "TITLE : " there is room for 119
    // of the x's.
    EXPECT_EQ(std::strlen(lines[i].text), 127u);
  }
  // The company box was left null between two overlong ones, so this line shows that the cut
  // neighbours did not run into it.
  EXPECT_EQ(std::strlen(lines[6].text), std::strlen("COMPANY : Unknown"));
}

// Reads old block records as the readers take them: a head line ended by CR LF, the points,
// then "*END" CR LF.
std::vector<std::pair<int, std::vector<uint16_t>>> read_old_blocks(const std::string& bytes,
                                                                     size_t points) {
  // Stops at the first thing that does not fit and returns the blocks read so far, so a damaged
  // record shows up as a missing block in the caller's count.
  std::vector<std::pair<int, std::vector<uint16_t>>> out;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t eol = bytes.find("\r\n", at);
    if (eol == std::string::npos) break;
    const std::string head = bytes.substr(at, eol - at);
    if (!head.starts_with("*BLOCK")) break;
    // The number starts behind the 6 characters of "*BLOCK", so "*BLOCK12" gives 12.
    const int number = std::stoi(head.substr(6));
    at = eol + 2;
    // Two bytes for each point and 6 for "*END" with its line end must still be there, or the
    // reads below would run past the end.
    if (at + 2 * points + 6 > bytes.size()) break;
    std::vector<uint16_t> data(points);
    // The low byte comes first: 03 02 in the file is 0x0203. The casts to uint8_t keep a byte of
    // 0x80 or more from being sign-extended into the high half.
    for (size_t i = 0; i < points; ++i)
      data[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at + 2 * i]) |
                                      static_cast<uint8_t>(bytes[at + 2 * i + 1]) << 8);
    at += 2 * points;
    if (bytes.compare(at, 6, "*END\r\n") != 0) break;
    at += 6;
    out.emplace_back(number, data);
  }
  return out;
}

TEST_F(InfoLines, OldBlockRecordsAreAppendedAndReadBack) {
  qd_test::TempDir dir;
  const std::string path = dir.file("old.wfx");
  // Something already in the file, to prove that the records go behind it and do not replace it.
  qd_test::write_bytes(path, "HEAD");
  // The writer is given no length and takes the number of points from this global.
  block_length = 4;
  qd::file_class f{};
  ASSERT_EQ(qd::create_file_class(&f, path.c_str()), 1);
  // The records are written through a closed file object: each call opens it itself and has to
  // leave it closed again, as checked below.
  ASSERT_EQ(qd::close_file(&f), 0);
  // 0x0203 and 0x1234 would show swapped bytes, 0xFFFF and 0 are the ends of the range.
  const std::vector<uint16_t> a{1, 0x0203, 0xFFFF, 0}, b{7, 8, 9, 0x1234};
  EXPECT_EQ(put_old_data_block(&f, 12, a.data()), 0);
  EXPECT_EQ(put_old_data_block(&f, 3, b.data()), 0);
  EXPECT_EQ(f.state, qd::kFileClosed);
  (void)qd::unlink_file(&f);
  const std::string bytes = qd_test::read_bytes(path);
  // "*BLOCK12" CR LF, 4 points, "*END" CR LF
  ASSERT_EQ(bytes.size(), 4 + (10 + 8 + 6) + (9 + 8 + 6));
  EXPECT_EQ(bytes.substr(4, 10), "*BLOCK12\r\n");
  const auto blocks = read_old_blocks(bytes.substr(4), 4);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], std::make_pair(12, a));
  EXPECT_EQ(blocks[1], std::make_pair(3, b));
  // Set back because the length is a global that outlives this test body.
  block_length = 0;
}

}  // namespace
