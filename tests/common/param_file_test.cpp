/*
 * Covers parameter files made of a tag line, [SECTION] headers and "key = value ; comment" lines,
 * from single-line reading up to rewriting a section. A caller creates a key set, finds the
 * section with get_section_pos(), and hands that offset to get_parameter() or
 * WriteModifiedParToFile() together with a key id. The tests follow the same path on small files
 * in a temporary directory. Offsets, result codes and written bytes are compared exactly, because
 * each step relies on the one before. Stream and KeySet release their resources at the end of a
 * scope, which also decides when written data reaches the file.
 */
#include "common/param_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace qd {
namespace {

using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

// An open stream that closes itself.
struct Stream {
  FILE* f = nullptr;
  // f stays null if the file cannot be opened, so users check it before reading.
  Stream(const std::string& path, const char* mode) : f(plat::fs::open_stream(path.c_str(), mode)) {}
  ~Stream() {
    if (f != nullptr) std::fclose(f);
  }
  // A copy would close the same file a second time.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

// A key set of the given names for `section`.
struct KeySet {
  parset set;
  KeySet(const char* section, std::vector<const char*> names) {
    // The id of a key is its place in the name list, which is what the calls below pass as a plain
    // number. The section is not an argument of create_parset() and is filled in afterwards.
    EXPECT_EQ(create_parset(&set, static_cast<int32_t>(names.size()), names.data()), 0);
    set.section = section;
  }
  ~KeySet() { free_parset(&set); }
  // A copy would free the same keys a second time.
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;
};

TEST(ParamFile, ReadStringSplitsLinesAndRejectsOverLongOnes) {
  const std::string l299(299, 'a'), l300(300, 'b');
  // The result is the line length plus one, so an empty line gives 1 and is distinct from the 0 at
  // the end of the file. A carriage return swallows the byte after it unseen: "ab\rxy" leaves the
  // stream at 4, past the x. Up to 299 characters fit; a 300th gives -4, unless the file ends
  // right there. The literal after \x1a is split because "cd" would otherwise be read as more hex
  // digits.
  const struct {
    const char* name;
    std::string bytes;
    int32_t want;
    std::string want_line;
    long want_pos;
  } kCases[] = {
      {"empty_file", "", 0, "", 0},
      {"empty_line_lf", "\nx", 1, "", 1},
      {"crlf", "ab\r\nx", 3, "ab", 4},
      {"cr_takes_the_next_byte_too", "ab\rxy", 3, "ab", 4},
      {"ctrl_z_ends_a_line", "ab\x1a" "cd", 3, "ab", 3},
      {"last_line_without_end", "abc", 4, "abc", 3},
      {"line_of_299_then_crlf", l299 + "\r\nx", 300, l299, 301},
      {"line_of_300_not_last", l300 + "\r\nx", -4, l300, 301},
      {"line_of_300_last", l300, 301, l300, 300},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir.file("f.ini"), c.bytes);
    Stream s(dir.file("f.ini"), "rb");
    ASSERT_NE(s.f, nullptr);
    // The buffer has the larger size kParReadBuf while the call is told kParLineBuf, since an
    // over-long line is still handed back with all 300 characters. The '#' filling proves that the
    // closing zero was written.
    std::vector<char> line(kParReadBuf, '#');
    EXPECT_EQ(read_string(s.f, line.data(), kParLineBuf), c.want);
    EXPECT_EQ(std::string(line.data()), c.want_line);
    EXPECT_EQ(std::ftell(s.f), c.want_pos);
  }
}

TEST(ParamFile, ReadStringReportsAFailedReadAsAnError) {
  TempDir dir;
  write_bytes(dir.file("f.ini"), "abc\r\n");
  Stream s(dir.file("f.ini"), "rb");
  ASSERT_NE(s.f, nullptr);
  // The very first read fails. The result must be -4 and not 0, or a broken disk would look like
  // the end of the file.
  plat::fs_test::FailNth fail(0, plat::fs_test::kRead);
  char line[kParReadBuf];
  EXPECT_EQ(read_string(s.f, line, kParLineBuf), -4);
}

TEST(ParamFile, RemoveLeadingSpacesSkipsBlanksTabsAndCtrlZ) {
  char a[] = " \t\x1a key";
  EXPECT_STREQ(remove_leading_spaces(a), "key");
  char b[] = " \t ";
  // A text of nothing but blanks gives an empty string, not a null pointer.
  EXPECT_STREQ(remove_leading_spaces(b), "");
}

TEST(ParamFile, TagTest) {
  // Only the first non-empty line is searched, after conversion to upper case, and the tag may
  // stand anywhere in it. A lone semicolon or a line of blanks counts as non-empty, so a correct
  // tag on the second line comes too late. The length limit applies here as well: 295 blanks and
  // the tag make 299 and pass, 300 blanks and the tag give -4.
  const struct {
    const char* name;
    std::string bytes;
    const char* tag;
    int16_t want;
  } kCases[] = {
      {"tag_on_first_line", "TPXM\r\n", "TPXM", 0},
      {"empty_first_line_skipped", "\r\nTPXM\r\n", "TPXM", 0},
      {"lone_semicolon_is_the_tag_line", ";\r\nTPXM\r\n", "TPXM", -2},
      {"upper_cased_and_anywhere", "; tpxm parameter file\r\n", "TPXM", 0},
      {"line_of_blanks_is_not_empty", "   \r\nTPXM\r\n", "TPXM", -2},
      {"other_tag", "TPX142\r\n", "TPXM", -2},
      {"older_tag_asked_for", "TPX142\r\n", "TPX142", 0},
      {"no_non_empty_line", "\r\n\r\n", "TPXM", -2},
      {"empty_file", "", "TPXM", -2},
      {"over_long_tag_line", std::string(300, ' ') + "TPXM\r\nTPXM\r\n", "TPXM", -4},
      {"tag_line_of_299", std::string(295, ' ') + "TPXM\r\n", "TPXM", 0},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir.file("t.ini"), c.bytes);
    EXPECT_EQ(check_if_valid(dir.file("t.ini").c_str(), c.tag), c.want);
  }
  // -1 means the file could not be opened, -2 that it was read but lacks the tag.
  EXPECT_EQ(check_if_valid(dir.file("missing.ini").c_str(), "TPXM"), -1);
}

// A FIFO is refused as a file that cannot be opened instead of blocking the open; devices
// read as the files they are.
TEST(ParamFile, CheckIfValidOfWhatIsNoRegularFile) {
  TempDir dir;
  ASSERT_TRUE(qd_test::make_fifo(dir.file("pipe.ini")));
  // Started before the first check, because opening a FIFO that has no writer can wait forever.
  qd_test::Watchdog watchdog;
  const struct { std::string path; int16_t want; } kCases[] = {
      {dir.file("pipe.ini"), -1}, {dir.path(), -1}, {"/dev/null", -2}, {"/dev/zero", -4}};  // no line end within a line
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(check_if_valid(c.path.c_str(), "TPXM"), c.want);
  }
}

TEST(ParamFile, CreateParsetNumbersAndCutsKeys) {
  // The second name has 20 characters and is cut to 19 to leave room for the closing zero. A null
  // name becomes an empty key, so the ids after it do not shift.
  const char* names[] = {"A", "TWENTY_CHARACTERS_XY", nullptr};
  parset set;
  ASSERT_EQ(create_parset(&set, 3, names), 0);
  EXPECT_EQ(set.no_of_keys, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(set.keys[i].id, i);
  EXPECT_STREQ(set.keys[0].key, "A");
  EXPECT_STREQ(set.keys[1].key, "TWENTY_CHARACTERS_X");
  EXPECT_STREQ(set.keys[2].key, "");
  free_parset(&set);
  // After freeing, the set is back to no keys and a null pointer, so later code cannot follow a
  // dangling one.
  EXPECT_EQ(set.keys, nullptr);
  EXPECT_EQ(set.no_of_keys, 0);
  EXPECT_EQ(create_parset(&set, -1, names), -1);
  EXPECT_EQ(create_parset(nullptr, 1, names), -1);
}

TEST(ParamFile, SectionFinding) {
  const std::string head = "TPXM\r\n";
  // The position is the offset just after the header line: 6 for the tag line, 12 for
  // "[TPX_MODULE]" and 2 for its line end give 20. The name may stand anywhere in a line that
  // starts with a bracket, even in its comment, which is why "[OTHER] ; see TPX_MODULE" matches
  // and gives 6 + 26 = 32. An over-long line on the way ends the search with -1.
  const struct {
    const char* name;
    std::string bytes;
    int32_t want;
  } kCases[] = {
      {"lower_case_header", head + "[tpx_module]\r\nA=1\r\n", 20},
      {"leading_blanks", head + " \t[TPX_MODULE]\nA=1\n", 21},
      {"name_in_an_earlier_header_comment",
       head + "[OTHER] ; see TPX_MODULE\r\n[TPX_MODULE]\r\n", 32},
      {"first_of_two", head + "[TPX_MODULE]\r\n[TPX_MODULE]\r\n", 20},
      {"not_a_header_line", head + "TPX_MODULE\r\n", -1},
      {"missing", head + "[TPX_BASE]\r\n", -1},
      {"over_long_line_before", head + std::string(300, 'x') + "\r\n[TPX_MODULE]\r\n", -1},
      {"header_is_last_line", head + "[TPX_MODULE]", 18},
  };
  TempDir dir;
  KeySet ks("TPX_MODULE", {"A"});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir.file("s.ini"), c.bytes);
    Stream s(dir.file("s.ini"), "rb");
    ASSERT_NE(s.f, nullptr);
    EXPECT_EQ(get_section_pos(s.f, &ks.set), c.want);
  }
  EXPECT_EQ(get_section_pos(nullptr, &ks.set), -1);
}

// The value read, in a form the table can state: integers in decimal, floats with enough
// digits to tell them apart, characters and texts as they are.
std::string shown(const std::vector<char>& v, char type) {
  char buf[64];
  switch (type) {
    // Kept apart from the signed types, since 4294967295 would otherwise be shown as -1.
    case PAR_U: {
      uint32_t u;
      std::memcpy(&u, v.data(), 4);
      return std::to_string(u);
    }
    case PAR_F: {
      float f;
      std::memcpy(&f, v.data(), 4);
      std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
      return buf;
    }
    case PAR_D: {
      double d;
      std::memcpy(&d, v.data(), 8);
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    case PAR_C: return std::string(1, v[0]);
    case PAR_S: return std::string(v.data());
    // All remaining letters, the unknown 'Z' included, are shown as a signed 32-bit number.
    default: {
      int32_t i;
      std::memcpy(&i, v.data(), 4);
      return std::to_string(i);
    }
  }
}

TEST(ParamFile, ReadsKeysByType) {
  // Every value buffer starts as the number 77 (or the text "77"), so "77" means untouched.
  const struct {
    const char* name;
    std::string body;  // lines of [TPX_MODULE], before the [NEXT] section
    const char* key;
    char type;
    int16_t want;
    std::string want_value;
  } kCases[] = {
      {"no_blanks_around_equals", "cfd_limit_low=5.5\r\n", "CFD_LIMIT_LOW", PAR_F, 1, "5.5"},
      {"tab_before_equals_is_part_of_the_key", "CFD_LIMIT_LOW\t= 5.5\r\n", "CFD_LIMIT_LOW", PAR_F,
       0, "77"},
      {"u_hex_prefix", "V = 0x1F\r\n", "V", PAR_U, 1, "31"},
      {"u_hex_suffix", "V = 1Fh\r\n", "V", PAR_U, 1, "31"},
      {"u_decimal", "V = 31\r\n", "V", PAR_U, 1, "31"},
      {"u_no_marker_is_decimal", "V = 1F\r\n", "V", PAR_U, 1, "1"},
      {"u_negative_decimal_wraps", "V = -1\r\n", "V", PAR_U, 1, "4294967295"},
      {"u_marker_without_digits_leaves_value", "V = xyz\r\n", "V", PAR_U, 1, "77"},
      {"i_negative", "V = -12\r\n", "V", PAR_I, 1, "-12"},
      {"i_stops_at_the_point", "V = 5.9\r\n", "V", PAR_I, 1, "5"},
      {"i_stops_at_the_semicolon", "V = 5;x\r\n", "V", PAR_I, 1, "5"},
      {"i_without_digits_gives_zero", "V = abc\r\n", "V", PAR_I, 1, "0"},
      {"i_hex", "V = 0x10\r\n", "V", PAR_I, 1, "16"},
      {"i_reads_written_hex_back", "V = 0xffffffff\r\n", "V", PAR_I, 1, "-1"},
      {"i_clamps_decimal_overflow", "V = 99999999999\r\n", "V", PAR_I, 1, "2147483647"},
      {"b_hex_suffix", "V = 20h\r\n", "V", PAR_B, 1, "32"},
      {"l_decimal", "V = +40\r\n", "V", PAR_L, 1, "40"},
      {"f_comma_stops", "V = 5,9\r\n", "V", PAR_F, 1, "5"},
      {"f_rounds_to_single", "V = 0.1\r\n", "V", PAR_F, 1, "0.100000001"},
      {"d_exponent", "V = 2.5e-3\r\n", "V", PAR_D, 1, "0.0025000000000000001"},
      {"d_exponent_without_digits_stops", "V = 3e+x\r\n", "V", PAR_D, 1, "3"},
      {"d_leading_point", "V = -.5\r\n", "V", PAR_D, 1, "-0.5"},
      {"d_hexadecimal_is_no_number", "V = 0x10\r\n", "V", PAR_D, 1, "0"},
      {"f_nan_is_no_number", "V = nan\r\n", "V", PAR_F, 1, "0"},
      {"c_first_character_upper_cased", "V = abc\r\n", "V", PAR_C, 1, "A"},
      {"s_inner_blanks_kept", "UNIT = mm deg  ; unit\r\n", "UNIT", PAR_S, 1, "mm deg"},
      {"s_trailing_tab_kept", "UNIT = a\tb\t ;x\r\n", "UNIT", PAR_S, 1, "a\tb\t"},
      {"s_to_line_end", "UNIT = left right\r\n", "UNIT", PAR_S, 1, "left right"},
      {"unknown_letter_found_stores_nothing", "V = 5\r\n", "V", 'Z', 1, "77"},
      {"first_line_with_a_value_wins", "KEY =\r\nKEY = 3\r\nKEY = 4\r\n", "KEY", PAR_I, 1, "3"},
      {"comment_lines_skipped", ";KEY = 1\r\n  ; KEY = 2\r\nKEY = 3\r\n", "KEY", PAR_I, 1, "3"},
      {"key_compared_whole", "KEYS = 5\r\n", "KEY", PAR_I, 0, "77"},
      {"line_without_equals_passed_over", "KEY 5\r\nKEY = 6\r\n", "KEY", PAR_I, 1, "6"},
      {"leading_blanks_ignored", " \tkey = 8\r\n", "KEY", PAR_I, 1, "8"},
      {"key_after_next_header", "", "LATE", PAR_I, 0, "77"},
      {"over_long_line_first", std::string(300, 'z') + "\r\nKEY = 1\r\n", "KEY", PAR_I, -4,
       "77"},
      {"line_of_299_then_key", std::string(299, 'z') + "\r\nKEY = 1\r\n", "KEY", PAR_I, 1, "1"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // LATE stands behind the next header, so asking for it shows that the search ends with the
    // section.
    write_bytes(dir.file("k.ini"),
                "TPXM\r\n[TPX_MODULE]\r\n" + c.body + "[NEXT]\r\nLATE = 9\r\n");
    KeySet ks("TPX_MODULE", {c.key});
    Stream s(dir.file("k.ini"), "rb");
    ASSERT_NE(s.f, nullptr);
    const int32_t pos = get_section_pos(s.f, &ks.set);
    ASSERT_GT(pos, 0);
    // Sized for the longest text a line can hold, as PAR_S stores a whole string here.
    std::vector<char> value(kParLineBuf, 0);
    // The marker must be stored in the type that is read back; an integer 77 seen as a float would
    // not be shown as "77".
    if (c.type == PAR_S) {
      std::strcpy(value.data(), "77");
    } else if (c.type == PAR_D) {
      const double d = 77;
      std::memcpy(value.data(), &d, 8);
    } else if (c.type == PAR_F) {
      const float f = 77;
      std::memcpy(value.data(), &f, 4);
    } else if (c.type == PAR_C) {
      value[0] = '7';
      value[1] = '7';
    } else {
      const int32_t i = 77;
      std::memcpy(value.data(), &i, 4);
    }
    EXPECT_EQ(get_parameter(s.f, &ks.set, pos, 0, value.data(), c.type), c.want);
    if (c.type == PAR_C && c.want_value == "77")
      EXPECT_EQ(std::string(value.data(), 2), "77");
    else
      EXPECT_EQ(shown(value, c.type), c.want_value);
  }
}

TEST(ParamFile, GetParameterRejectsInvalidCalls) {
  TempDir dir;
  write_bytes(dir.file("k.ini"), "TPXM\r\n[TPX_MODULE]\r\nKEY = 1\r\n");
  KeySet ks("TPX_MODULE", {"KEY"});
  Stream s(dir.file("k.ini"), "rb");
  ASSERT_NE(s.f, nullptr);
  int32_t v = 77;
  // An id outside the set, a negative position and a missing stream all count as "not found" and
  // leave the value alone. 20 is the offset after the header, as in the section test.
  EXPECT_EQ(get_parameter(s.f, &ks.set, 20, 1, &v, PAR_I), 0);
  EXPECT_EQ(get_parameter(s.f, &ks.set, 20, -1, &v, PAR_I), 0);
  EXPECT_EQ(get_parameter(s.f, &ks.set, -1, 0, &v, PAR_I), 0);
  EXPECT_EQ(get_parameter(nullptr, &ks.set, 20, 0, &v, PAR_I), 0);
  EXPECT_EQ(v, 77);
  // The same stream must still work after the refused calls.
  EXPECT_EQ(get_parameter(s.f, &ks.set, 20, 0, &v, PAR_I), 1);
  EXPECT_EQ(v, 1);
}

// Writes one key line without comments and returns what reached the file.
std::string written_line(const TempDir& dir, const void* value, char type, int32_t* rc,
                         std::string* scratch) {
  // The set holds the name in upper case while the file gets "key", so the conversion must happen
  // on a copy.
  KeySet ks("TPX_MODULE", {"KEY"});
  {
    // The inner scope closes the file, and so flushes it, before its bytes are read back.
    Stream dst(dir.file("w.ini"), "wb");
    std::vector<char> line(kParLineBuf, '#');
    *rc = WriteModifiedParToFile(nullptr, &ks.set, 0, 0, value, type, line.data(), dst.f, 0);
    *scratch = line.data();
  }
  EXPECT_STREQ(ks.set.keys[0].key, "KEY");  // the set is left as the caller built it
  return read_bytes(dir.file("w.ini"));
}

TEST(ParamFile, WritesValuesByType) {
  const float f01 = 0.1f, f80 = 80.0f, fneg = -5.5f;
  const double d01 = 0.1;
  const uint32_t x255 = 255, umax = 4294967295u;
  const int32_t ineg = -3;
  const char c = 'q';
  const char text[] = "mm deg";
  // A float is printed with enough digits to show its binary value, so 0.1f comes out as
  // 0.1000000014901161 while the double 0.1 stays short. PAR_X writes the 0x prefix, which the
  // integer types need to read the number back as hexadecimal. An unknown letter still writes the
  // key and the equals sign.
  const struct {
    const char* name;
    const void* value;
    char type;
    const char* want;
  } kCases[] = {
      {"f_shows_its_binary_value", &f01, PAR_F, "key = 0.1000000014901161\r\n"},
      {"f_whole", &f80, PAR_F, "key = 80\r\n"},
      {"f_negative", &fneg, PAR_F, "key = -5.5\r\n"},
      {"d", &d01, PAR_D, "key = 0.1\r\n"},
      {"x_hex_with_prefix", &x255, PAR_X, "key = 0xff\r\n"},
      {"u_unsigned", &umax, PAR_U, "key = 4294967295\r\n"},
      {"i_signed", &ineg, PAR_I, "key = -3\r\n"},
      {"b_signed", &ineg, PAR_B, "key = -3\r\n"},
      {"l_signed", &ineg, PAR_L, "key = -3\r\n"},
      {"c", &c, PAR_C, "key = q\r\n"},
      {"s", text, PAR_S, "key = mm deg\r\n"},
      {"unknown_letter_writes_no_value", &ineg, 'Z', "key = \r\n"},
  };
  TempDir dir;
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    int32_t rc = 99;
    std::string scratch;
    const std::string got = written_line(dir, k.value, k.type, &rc, &scratch);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, k.want);
    // The scratch line holds the same text as the file, but without the line end.
    EXPECT_EQ(scratch + "\r\n", k.want);
  }
}

TEST(ParamFile, LongTextValueReachesTheFileWholeAndTheScratchCut) {
  TempDir dir;
  const std::string text(500, 't');
  int32_t rc = 99;
  std::string scratch;
  const std::string got = written_line(dir, text.c_str(), PAR_S, &rc, &scratch);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, "key = " + text + "\r\n");
  // The scratch buffer has kParLineBuf bytes, so it keeps one character less than that and the
  // closing zero. The file must not be limited by it.
  EXPECT_EQ(scratch, ("key = " + text).substr(0, kParLineBuf - 1));
}

TEST(ParamFile, WriteRejectsIdOutsideTheSet) {
  TempDir dir;
  KeySet ks("TPX_MODULE", {"KEY"});
  const int32_t v = 1;
  char line[kParLineBuf];
  {
    Stream dst(dir.file("w.ini"), "wb");
    EXPECT_EQ(WriteModifiedParToFile(nullptr, &ks.set, 0, 1, &v, PAR_I, line, dst.f, 0), -1);
    EXPECT_EQ(WriteModifiedParToFile(nullptr, &ks.set, 0, -1, &v, PAR_I, line, dst.f, 0), -1);
  }
  // A refused id must not leave half a line behind.
  EXPECT_EQ(read_bytes(dir.file("w.ini")), "");
}

// Rewrites [TPX_MODULE] of `src_bytes` the way a library saves it: the bytes up to the section
// position copied, then one call per key in id order. Returns the new file; `results` gets the
// result of each call.
struct KeyValue {
  const char* key;
  char type;
  const void* value;
};
std::string rewrite(const TempDir& dir, const std::string& src_bytes,
                    const std::vector<KeyValue>& kv, int32_t with_comments,
                    std::vector<int32_t>* results) {
  write_bytes(dir.file("src.ini"), src_bytes);
  std::vector<const char*> names;
  for (const auto& k : kv) names.push_back(k.key);
  KeySet ks("TPX_MODULE", names);
  {
    // Both files are closed at the end of this block, so the result is complete when it is read
    // back.
    Stream src(dir.file("src.ini"), "rb");
    Stream dst(dir.file("dst.ini"), "wb");
    EXPECT_NE(src.f, nullptr);
    EXPECT_NE(dst.f, nullptr);
    const int32_t pos = get_section_pos(src.f, &ks.set);
    EXPECT_GT(pos, 0);
    // Finding the section has moved the stream past the header, so it goes back to the start
    // before the head is copied.
    EXPECT_EQ(std::fseek(src.f, 0, SEEK_SET), 0);
    // The position lies after the header line, so the copied head already contains the header and
    // the calls below add only key lines.
    std::vector<char> head(static_cast<size_t>(pos));
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), src.f), head.size());
    EXPECT_EQ(std::fwrite(head.data(), 1, head.size(), dst.f), head.size());
    char line[kParLineBuf];
    // Each call writes to the end of dst, so the order of ids decides the order of the lines in
    // the new file.
    for (size_t i = 0; i < kv.size(); ++i)
      results->push_back(WriteModifiedParToFile(src.f, &ks.set, pos, static_cast<int32_t>(i),
                                                kv[i].value, kv[i].type, line, dst.f,
                                                with_comments));
  }
  return read_bytes(dir.file("dst.ini"));
}

// These live at namespace scope because kNewValues keeps their addresses.
const float kSeven = 7.0f, kTac = 25.5f;
const uint32_t kOne = 1;
const int32_t kFour = 4;
// Holds one example of each kind of line: a comment before the first key, a comment behind a
// value, comment lines under a key, a blank line with a comment after it, an unlisted key, and a
// last line without a line end.
const std::string kOldFile =
    "; TPXM parameter file\r\n"
    "[TPX_MODULE]\r\n"
    "; between the header and the first key\r\n"
    "CFD_LIMIT_LOW = 5 ; low\r\n"
    "; note under low\r\n"
    "  ;  second note\r\n"
    "\r\n"
    "; not under a key\r\n"
    "MODE = 0\r\n"
    "UNKNOWN = 3 ; dropped\r\n"
    "TAC_RANGE = 50   ; ns";
// UNKNOWN is left out and must vanish from the new file; NEW_KEY has no old line and must be added
// in its place in the list.
const std::vector<KeyValue> kNewValues = {{"CFD_LIMIT_LOW", PAR_F, &kSeven},
                                          {"MODE", PAR_U, &kOne},
                                          {"NEW_KEY", PAR_I, &kFour},
                                          {"TAC_RANGE", PAR_F, &kTac}};

TEST(ParamFile, RewriteWithCommentsKeepsKeyCommentsByteForByte) {
  TempDir dir;
  std::vector<int32_t> results;
  const std::string got = rewrite(dir, kOldFile, kNewValues, 1, &results);
  // A key keeps the comment on its own line, with the blanks before it, and the comment lines
  // directly below. The blank line ends that run, so "not under a key" is lost, as is the comment
  // above the first key.
  EXPECT_EQ(got,
            "; TPXM parameter file\r\n"
            "[TPX_MODULE]\r\n"
            "cfd_limit_low = 7 ; low\r\n"
            "; note under low\r\n"
            "  ;  second note\r\n"
            "mode = 1\r\n"
            "new_key = 4\r\n"
            "tac_range = 25.5   ; ns\r\n");
  // A key the section lacks is written plain; a key whose old line ends the file is found.
  EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 0, 1}));
}

TEST(ParamFile, RewriteWithoutCommentsWritesBareLines) {
  TempDir dir;
  std::vector<int32_t> results;
  const std::string got = rewrite(dir, kOldFile, kNewValues, 0, &results);
  EXPECT_EQ(got,
            "; TPXM parameter file\r\n"
            "[TPX_MODULE]\r\n"
            "cfd_limit_low = 7\r\n"
            "mode = 1\r\n"
            "new_key = 4\r\n"
            "tac_range = 25.5\r\n");
  // Without comments the results are 0 throughout, even for keys that have an old line.
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(ParamFile, RewriteWithCommentsResults) {
  // 1 means the old line was found, 0 that it was not, and in both cases the new line is written.
  // An over-long line during the search just counts as "not found", but one among the comments
  // under the key gives -4, after the key line has gone out. "KEY =" is accepted as an old line
  // although get_parameter() would pass it over, and a line without an equals sign is not.
  const struct {
    const char* name;
    std::string section;  // lines after the header
    std::string want;     // the key's lines in the new file
    int32_t want_rc;
  } kCases[] = {
      {"missing_key_stopped_by_header", "A = 1\r\n[NEXT]\r\nKEY = 2 ; no\r\n", "key = 4\r\n", 0},
      {"missing_key_stopped_by_over_long_line",
       std::string(300, 'z') + "\r\nKEY = 2 ; no\r\n", "key = 4\r\n", 0},
      {"missing_key_at_end_of_file", "A = 1\r\n", "key = 4\r\n", 0},
      {"old_line_without_value_found", "KEY =\r\n; c\r\nX\r\n", "key = 4\r\n; c\r\n", 1},
      {"old_line_without_equals_passed_over", "KEY 3 ; a\r\nKEY = 3 ; b\r\n",
       "key = 4 ; b\r\n", 1},
      {"comment_runs_to_end_of_file", "KEY = 3 ; a\r\n; c", "key = 4 ; a\r\n; c\r\n", 1},
      {"over_long_comment_line", "KEY = 3\r\n;" + std::string(300, 'c') + "\r\n",
       "key = 4\r\n", -4},
      {"old_line_lower_case_and_tab_kept", "key = 3\t;x\r\n", "key = 4\t;x\r\n", 1},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> results;
    const std::string got =
        rewrite(dir, "TPXM\r\n[TPX_MODULE]\r\n" + c.section, {{"KEY", PAR_I, &kFour}}, 1,
                &results);
    EXPECT_EQ(got, "TPXM\r\n[TPX_MODULE]\r\n" + c.want);
    EXPECT_EQ(results, std::vector<int32_t>{c.want_rc});
  }
}

TEST(ParamFile, FailuresOfTheStreams) {
  // A failing source still gets the key line written, without its comments; a failing
  // destination stops the call at once. The key line is the first write, the comment the second.
  using plat::fs_test::Kind;
  // The two result codes tell the sides apart: -4 for trouble with the source, -97 for the
  // destination. Source faults are persistent, so a second attempt at seeking or reading fails
  // too.
  const struct {
    const char* name;
    Kind kind;
    int n;
    bool persistent;
    int32_t want;
    const char* want_dst;  // null: not checked
  } kCases[] = {
      {"seek_of_source", plat::fs_test::kSeek, 0, true, -4, "key = 4\r\n"},
      {"read_of_source", plat::fs_test::kRead, 0, true, -4, "key = 4\r\n"},
      {"write_of_key_line", plat::fs_test::kWrite, 0, false, -97, nullptr},
      {"write_of_comment_line", plat::fs_test::kWrite, 1, false, -97, nullptr},
  };
  TempDir dir;
  write_bytes(dir.file("src.ini"), "TPXM\r\n[TPX_MODULE]\r\nKEY = 3 ; a\r\n; c\r\n");
  KeySet ks("TPX_MODULE", {"KEY"});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Stream src(dir.file("src.ini"), "rb");
    Stream dst(dir.file("dst.ini"), "wb");
    ASSERT_NE(src.f, nullptr);
    ASSERT_NE(dst.f, nullptr);
    // Must come before the fault is armed, as finding the section reads the same source.
    const int32_t pos = get_section_pos(src.f, &ks.set);
    char line[kParLineBuf];
    {
      plat::fs_test::FailNth fail(c.n, c.kind, c.persistent);
      EXPECT_EQ(WriteModifiedParToFile(src.f, &ks.set, pos, 0, &kFour, PAR_I, line, dst.f, 1),
                c.want);
      // Makes sure the fault was really met; otherwise a case could pass without testing anything.
      EXPECT_GE(fail.fired(), 1);
    }
    // dst is still open here, so its buffered bytes have to be pushed out before the file is read
    // by name. The fault is already gone at this point and cannot hit the flush.
    std::fflush(dst.f);
    if (c.want_dst != nullptr) {
      EXPECT_EQ(read_bytes(dir.file("dst.ini")), c.want_dst);
    }
  }
}

}  // namespace
}  // namespace qd
