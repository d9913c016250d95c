// The registry value of the predefined setups: its bytes, how truncated or overlong values read,
// and the round trip through the program's application settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/params/predefined_setups.h"
#include "common/app_settings.h"
#include "tests/app/support/predefined_setups_fixture.h"

namespace {

using tpxm::SetupEntry;
using tpxm_test::PredefinedSetups;

// Checks the stored form of the list twice: directly on byte vectors with the encode and decode
// functions, then through the globals with store_predifined_setups and init_predifined_setups. The
// form is a count byte, then for each entry the name, a zero byte, the path, a zero byte and a
// flag byte. kThree and encoded_three() are the same list in both forms and must be changed
// together. The registry tests fill the globals or save a raw value first, and then let the init
// function replace the list.
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Covers both flag values, blanks in name and path, and an empty name, which is a valid entry and
// must not be taken for the end of the list.
const std::vector<SetupEntry> kThree = {
    {"FLIM", "/data/defaultsetups/flim.set", 0},
    {"Decay run", "/data/runs/Decay Run.wfx", 1},
    {"", "/data/x.set", 0},
};

std::string encoded_three() {
  using namespace std::string_literals;
  // The s suffix keeps the embedded zero bytes, which a plain literal would end at. The count
  // stands in its own literal because F is a hex digit: written together, the escape would read as
  // 3F.
  return "\x03"s + "FLIM\0/data/defaultsetups/flim.set\0\x00"s +
         "Decay run\0/data/runs/Decay Run.wfx\0\x01"s + "\0/data/x.set\0\x00"s;
}

TEST(SetupListCodec, ThreeEntriesHaveTheirBytesAndReadBack) {
  const std::vector<uint8_t> bytes = tpxm::encode_setup_list(kThree);
  EXPECT_EQ(bytes, bytes_of(encoded_three()));
  const std::vector<SetupEntry> back = tpxm::decode_setup_list(bytes);
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].name, kThree[i].name);
    EXPECT_EQ(back[i].path, kThree[i].path);
    EXPECT_EQ(back[i].data_flag, kThree[i].data_flag);
  }
  // An empty list is still one byte, the count 0, not an empty value.
  EXPECT_EQ(tpxm::encode_setup_list({}), std::vector<uint8_t>{0});
}

// The bytes are a std::string so that they can contain zeros; names and flags are the expected
// entries, index by index.
struct DecodeCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> names;
  std::vector<int> flags;
};

TEST(SetupListCodec, ReadsCompleteEntriesOnly) {
  using namespace std::string_literals;
  const std::string a = "a\0/p/a.set\0\x01"s;
  const std::string b = "b\0/p/b.set\0\x00"s;
  // One character over the longest text that is kept: 258 is read, 259 ends the reading.
  const std::string long_text(259, 'n');
  const std::string max_text(258, 'n');
  std::string eleven = "\x0b";
  // Each round adds a one-letter name, the path p and flag 0. The count says 11, but only a to j
  // are expected; k is beyond the limit of ten.
  for (int i = 0; i < 11; ++i) eleven += std::string(1, char('a' + i)) + "\0p\0\0"s;
  // Reading stops at whichever comes first: the count, the limit of ten, or an entry that is cut
  // off or overlong. Entries before that point stay, those behind it are lost even when complete,
  // like b after the overlong name. In the value without flags, the byte behind the first path is
  // the letter b, not 0 or 1: it must be read as the start of the next name, and entry a gets flag
  // 0.
  const DecodeCase cases[] = {
      {"empty", "", {}, {}},
      {"count zero", "\0"s, {}, {}},
      {"negative count", "\xff" + a, {}, {}},
      {"last path without its flag", "\x02" + a + "b\0/p/b.set\0"s, {"a"}, {1}},
      {"name without a path", "\x02" + a + "b\0"s, {"a"}, {1}},
      {"path without terminator", "\x01" + "a\0/p/unterminated"s, {}, {}},
      {"more than ten", eleven, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"overlong name ends the reading", "\x03" + a + long_text + '\0' + "p" + '\0' + '\0' + b,
       {"a"}, {1}},
      {"overlong path ends the reading", "\x02" + a + "c" + '\0' + long_text + '\0' + '\0',
       {"a"}, {1}},
      {"longest name kept", "\x01" + max_text + '\0' + "p" + '\0' + '\x01', {max_text}, {1}},
      {"written without flags", "\x02" + "a\0/p/a.set\0b\0/p/b.set\0\x00"s,
       {"a", "b"}, {0, 0}},
      {"count below the entries", "\x01" + a + b, {"a"}, {1}},
      {"count above the entries", "\x05" + a + b, {"a", "b"}, {1, 0}},
  };
  for (const auto& c : cases) {
    // Puts the case's description into each failure message, since all cases share the same two
    // checks.
    SCOPED_TRACE(c.what);
    const std::vector<SetupEntry> got = tpxm::decode_setup_list(bytes_of(c.bytes));
    std::vector<std::string> names;
    std::vector<int> flags;
    for (const auto& e : got) {
      names.push_back(e.name);
      flags.push_back(e.data_flag);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(flags, c.flags);
  }
}

// ---- through the registry ----

TEST_F(PredefinedSetups, StoredListReadsBackFromTheRegistry) {
  fill_list(kThree);
  // These three get values other than the expected ones, so the checks at the end prove that init
  // resets them.
  tpxm::set_loaded[1] = 1;
  tpxm::set_loaded_no = 1;
  tpxm::set_visible = 1;
  ASSERT_EQ(tpxm::store_predifined_setups(0), 0);
  std::vector<uint8_t> raw(encoded_three().size());
  ASSERT_EQ(qd::LoadAppSettings(1, static_cast<int32_t>(raw.size()), "Setups", raw.data()), 0);
  // Compares the raw value, so an error made alike in writing and reading cannot hide behind a
  // good round trip.
  EXPECT_EQ(raw, bytes_of(encoded_three()));

  tpxm::init_predifined_setups();
  EXPECT_EQ(names(), (std::vector<std::string>{"FLIM", "Decay run", ""}));
  EXPECT_EQ(tpxm::set_paths[1], "/data/runs/Decay Run.wfx");
  EXPECT_EQ(tpxm::set_data_flag[1], 1);
  EXPECT_EQ(tpxm::set_loaded[1], 0);
  EXPECT_EQ(tpxm::set_loaded_no, -1);
  EXPECT_EQ(tpxm::set_visible, 0);
}

// Three ways to an empty list: no value stored, a value of length zero, and a stored list without
// entries. Filling the list before the first two shows that init itself clears it.
TEST_F(PredefinedSetups, MissingOrEmptyValueLeavesTheListEmpty) {
  fill_list(kThree);
  tpxm::init_predifined_setups();
  EXPECT_EQ(tpxm::no_of_setups, 0);

  fill_list(kThree);
  ASSERT_EQ(qd::SaveAppSettings(1, 0, "Setups", ""), 0);
  tpxm::init_predifined_setups();
  EXPECT_EQ(tpxm::no_of_setups, 0);

  fill_list({});
  ASSERT_EQ(tpxm::store_predifined_setups(0), 0);
  // Without a buffer the call is expected to return 1, matching the single count byte of an empty
  // list.
  EXPECT_EQ(qd::LoadAppSettings(1, 0, "Setups", nullptr), 1);
  tpxm::init_predifined_setups();
  EXPECT_EQ(tpxm::no_of_setups, 0);
}

TEST_F(PredefinedSetups, TruncatedValueKeepsTheEntriesBeforeIt) {
  // Cuts only the last flag byte. The count still says 3, but the third entry is incomplete and is
  // dropped.
  const std::string value = encoded_three().substr(0, encoded_three().size() - 1);
  ASSERT_EQ(qd::SaveAppSettings(1, static_cast<int32_t>(value.size()), "Setups", value.data()), 0);
  tpxm::init_predifined_setups();
  EXPECT_EQ(names(), (std::vector<std::string>{"FLIM", "Decay run"}));
}

// The argument 1 empties the texts in memory, but the value must be written from them before that:
// init brings all three entries back.
TEST_F(PredefinedSetups, StoringWithFreeNamesReleasesTheTexts) {
  fill_list(kThree);
  ASSERT_EQ(tpxm::store_predifined_setups(1), 0);
  EXPECT_TRUE(tpxm::set_names[0].empty());
  EXPECT_TRUE(tpxm::set_paths[0].empty());
  tpxm::init_predifined_setups();
  EXPECT_EQ(tpxm::no_of_setups, 3);
}

}  // namespace
