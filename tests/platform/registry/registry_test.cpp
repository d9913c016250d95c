/*
 * Checks a registry kept in text files, one for the user hive and one for the machine hive. Values
 * are written and read through the typed calls, and the files are also read or written directly to
 * pin down their format. Further tests make file operations fail, damage the file or write from
 * two processes, and check that old content survives. The hive folders are process-wide settings,
 * so the fixture points them at temporary folders and clears them afterwards, while a second
 * fixture tests the folders that come from the environment.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/fs/fs_fault.h"
#include "tests/support/dir_listing.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace plat::registry {
namespace {

using qd_test::listing;
using qd_test::read_bytes;
using qd_test::TempDir;
using qd_test::write_bytes;

const std::string kKey = "Software\\QD\\TPX";

// Returns the permission bits without the file type. It uses EXPECT because ASSERT cannot be used
// in a function that returns a value, and a failed stat yields 0 from the cleared structure.
mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Gives each test two empty hives. The root folders are members, so they are removed only after
// TearDown has taken the hives off them.
class Registry : public ::testing::Test {
 protected:
  TempDir user_root, machine_root;
  // Has to stay below user_root, because members are initialised in the order of declaration and
  // this one needs its path.
  std::string user_dir = user_root.path() + "/config/qd";  // not there yet: the first write makes it
  void SetUp() override {
    set_hive_dir(Hive::kUser, user_dir);
    set_hive_dir(Hive::kMachine, machine_root.path());
  }
  void TearDown() override {
    set_hive_dir(Hive::kUser, "");
    set_hive_dir(Hive::kMachine, "");
  }
};

TEST_F(Registry, TypedValuesRoundTripWithAwkwardBytes) {
  using namespace std::string_literals;
  const struct {
    const char* label;
    Hive hive;
    std::string key, name;
    Type type;
    // The zero bytes in the table survive only with the s suffix, which keeps the full length of
    // the literal.
    std::string data;  // a text's bytes, a 32-bit value's little-endian bytes, binary bytes
  } kCases[] = {
      {"path", Hive::kUser, kKey, "FilePath", Type::kString, "c:\\tpx\\tpx4_95.exe"},
      {"quotes and escapes", Hive::kUser, kKey, "Quoted", Type::kString, "say \"hi\" \\x41 \\\""},
      {"line ends", Hive::kUser, kKey, "Lines", Type::kString, "one\ntwo\r\nthree\n"},
      {"zero bytes", Hive::kUser, kKey, "Zeros", Type::kString, "a\0b\0"s},
      {"high bytes", Hive::kUser, kKey, "Latin", Type::kString, "M\xfcller \x7f\xff"},
      {"comment and blanks", Hive::kUser, kKey, "Hash", Type::kString, "# not a comment  "},
      {"empty text", Hive::kUser, kKey, "Empty", Type::kString, ""},
      {"awkward name", Hive::kUser, kKey, "n\"a\\m\ne\0"s, Type::kString, "v"},
      {"default value", Hive::kUser, kKey, "", Type::kString, "default"},
      {"dword", Hive::kUser, kKey + "\\OpenedFiles", "NoOfWFXEntries", Type::kDword, "\x07\0\0\0"s},
      {"dword all ones", Hive::kUser, kKey, "Max", Type::kDword, "\xff\xff\xff\xff"},
      {"binary", Hive::kUser, kKey + "\\PanelAttr", "main", Type::kBinary,
       "\x32\0\0\0\xfb\xff\xff\xff\n\0\0\0\\\"\0\0\x01\0\0\0"s},
      {"empty binary", Hive::kUser, kKey, "Nothing", Type::kBinary, ""},
      {"awkward key", Hive::kUser, "Software\\QD\\we\"ird\nkey\x01", "k", Type::kString, "v"},
      {"machine", Hive::kMachine, kKey, "InstallDir", Type::kString, "/opt/qd/tpx"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    int16_t rc = kErrArgument;
    if (c.type == Type::kString) {
      rc = set_string(c.hive, c.key, c.name, c.data);
    } else if (c.type == Type::kDword) {
      uint32_t v = 0;
      // Takes the four bytes as they lie in memory, so on a little-endian machine 07 00 00 00
      // becomes 7.
      std::memcpy(&v, c.data.data(), 4);
      rc = set_dword(c.hive, c.key, c.name, v);
    } else {
      const std::vector<uint8_t> bytes(c.data.begin(), c.data.end());
      rc = set_binary(c.hive, c.key, c.name, bytes);
    }
    ASSERT_EQ(rc, kOk);
  }
  // read back after every write: later writes must not disturb earlier values
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Type type{};
    std::string data;
    ASSERT_EQ(get_value(c.hive, c.key, c.name, &type, &data), kOk);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);
    uint32_t size = 99;
    EXPECT_EQ(value_size(c.hive, c.key, c.name, &size), kOk);
    // The size is that of the data alone, without a closing zero: 0 for an empty text, 4 for a
    // 32-bit value.
    EXPECT_EQ(size, c.data.size());
  }
  std::string s;
  ASSERT_EQ(get_string(Hive::kUser, kKey, "Lines", &s), kOk);
  EXPECT_EQ(s, "one\ntwo\r\nthree\n");
  uint32_t d = 0;
  ASSERT_EQ(get_dword(Hive::kUser, kKey, "Max", &d), kOk);
  EXPECT_EQ(d, 0xffffffffu);
  std::vector<uint8_t> b;
  ASSERT_EQ(get_binary(Hive::kUser, kKey + "\\PanelAttr", "main", &b), kOk);
  // Five 32-bit groups. They include a line end, a backslash and a quote, bytes that would need
  // escaping in a text.
  EXPECT_EQ(b.size(), 20u);
}

TEST_F(Registry, MissingOrMistypedValuesAreReported) {
  uint32_t d = 0;
  std::string s;
  EXPECT_EQ(get_string(Hive::kUser, kKey, "FilePath", &s), kErrNotFound);  // no file yet
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "x"), kOk);
  ASSERT_EQ(set_dword(Hive::kUser, kKey, "Count", 3), kOk);
  // The calls run while the table is being built, in the order of its rows, and the loop only
  // compares results. The last row passes a null list for a missing key, so kErrArgument shows
  // that the output pointer is checked first.
  const struct {
    const char* label;
    int16_t got, want;
  } kCases[] = {
      {"missing value", get_string(Hive::kUser, kKey, "DataDir", &s), kErrNotFound},
      {"missing key", get_string(Hive::kUser, "Software\\QD\\HVK", "FilePath", &s), kErrNotFound},
      {"parent key holds no value", get_string(Hive::kUser, "Software\\QD", "FilePath", &s),
       kErrNotFound},
      {"other hive", get_string(Hive::kMachine, kKey, "FilePath", &s), kErrNotFound},
      {"text read as dword", get_dword(Hive::kUser, kKey, "FilePath", &d), kErrWrongType},
      {"dword read as text", get_string(Hive::kUser, kKey, "Count", &s), kErrWrongType},
      {"null output", get_string(Hive::kUser, kKey, "FilePath", nullptr), kErrArgument},
      {"delete missing value", delete_value(Hive::kUser, kKey, "DataDir"), kErrNotFound},
      {"delete missing key", delete_key(Hive::kUser, "Software\\QD\\HVK"), kErrNotFound},
      {"enumerate missing key", enum_values(Hive::kUser, "Software\\Other", nullptr), kErrArgument},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.got, c.want);
  }
  std::vector<std::string> names;
  // The same missing key as in the table, now with a valid list, gives kErrNotFound.
  EXPECT_EQ(enum_values(Hive::kUser, "Software\\Other", &names), kErrNotFound);
  EXPECT_EQ(key_exists(Hive::kUser, "Software\\Other"), kErrNotFound);
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(set_string(Hive::kUser, "Software\\QD\\TPX", "FilePath", "old"), kOk);
  // Besides the different case, the path has a leading, a doubled and a trailing backslash. Empty
  // parts are dropped, so it names the same key as above.
  ASSERT_EQ(set_string(Hive::kUser, "\\software\\\\qd\\tpx\\", "FILEPATH", "new"), kOk);
  std::string s;
  ASSERT_EQ(get_string(Hive::kUser, "SOFTWARE\\Qd\\Tpx", "filepath", &s), kOk);
  EXPECT_EQ(s, "new");
  std::vector<std::string> names;
  ASSERT_EQ(enum_values(Hive::kUser, kKey, &names), kOk);
  // A single entry shows that the second write replaced the value and did not add a second one,
  // and that the first spelling stays.
  EXPECT_EQ(names, std::vector<std::string>{"FilePath"});
  ASSERT_EQ(enum_subkeys(Hive::kUser, "software\\qd", &names), kOk);
  EXPECT_EQ(names, std::vector<std::string>{"TPX"});
}

TEST_F(Registry, EnumeratesValuesInOrderAndDirectSubkeysSorted) {
  // Written as 1, 3, 2 so that the order of writing can be told from sorted order.
  for (const char* n : {"FileDir1", "FileDir3", "FileDir2"})
    ASSERT_EQ(set_string(Hive::kUser, kKey + "\\FileDialog", n, n), kOk);
  ASSERT_EQ(set_dword(Hive::kUser, kKey + "\\OpenedFiles", "NoOfWFXEntries", 0), kOk);
  // Only the deepest key is written. Its parents hvk and PanelAttr must exist as well and be
  // listed.
  ASSERT_EQ(set_binary(Hive::kUser, "Software\\QD\\hvk\\PanelAttr\\Deep", "p", {}), kOk);
  ASSERT_EQ(create_key(Hive::kUser, "Software\\QD\\Empty"), kOk);
  // Creating a key that exists already is not an error.
  ASSERT_EQ(create_key(Hive::kUser, "Software\\QD\\Empty"), kOk);

  const struct {
    const char* key;
    std::vector<std::string> subkeys;
    std::vector<std::string> values;
  } kCases[] = {
      {"", {"Software"}, {}},
      {"Software\\QD", {"Empty", "hvk", "TPX"}, {}},
      {"Software\\QD\\TPX", {"FileDialog", "OpenedFiles"}, {}},
      {"Software\\QD\\TPX\\FileDialog", {}, {"FileDir1", "FileDir3", "FileDir2"}},
      {"Software\\QD\\hvk", {"PanelAttr"}, {}},
      {"Software\\QD\\Empty", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    // Starts with a leftover entry, because the call has to replace the content of the list and
    // not append to it.
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(enum_subkeys(Hive::kUser, c.key, &names), kOk);
    EXPECT_EQ(names, c.subkeys);
    names = {"stale"};
    ASSERT_EQ(enum_values(Hive::kUser, c.key, &names), kOk);
    EXPECT_EQ(names, c.values);
    EXPECT_EQ(key_exists(Hive::kUser, c.key), kOk);
  }
}

TEST_F(Registry, DeletesValuesAndWholeKeys) {
  const std::string dialog = kKey + "\\FileDialog";
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "p"), kOk);
  ASSERT_EQ(set_string(Hive::kUser, kKey, "DataDir", "d"), kOk);
  ASSERT_EQ(set_string(Hive::kUser, dialog, "FileDir1", "f"), kOk);
  // Shares the beginning of its name with the key to be deleted, so a plain prefix comparison
  // would remove it too.
  ASSERT_EQ(set_string(Hive::kUser, "Software\\QD\\TPXHIST", "FilePath", "h"), kOk);

  ASSERT_EQ(delete_value(Hive::kUser, kKey, "filepath"), kOk);
  std::vector<std::string> names;
  ASSERT_EQ(enum_values(Hive::kUser, kKey, &names), kOk);
  EXPECT_EQ(names, std::vector<std::string>{"DataDir"});

  // Takes the subkey FileDialog along with the key's own values.
  ASSERT_EQ(delete_key(Hive::kUser, kKey), kOk);
  EXPECT_EQ(key_exists(Hive::kUser, kKey), kErrNotFound);
  EXPECT_EQ(key_exists(Hive::kUser, dialog), kErrNotFound);
  std::string s;
  // a key whose name merely starts like the deleted one stays
  ASSERT_EQ(get_string(Hive::kUser, "Software\\QD\\TPXHIST", "FilePath", &s), kOk);
  EXPECT_EQ(s, "h");
  EXPECT_EQ(delete_key(Hive::kUser, ""), kErrNotFound);  // the root is not a key to delete
}

TEST_F(Registry, WritesTheDocumentedTextAndReadsHandEditedFiles) {
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "c:\\tpx\\a \"b\"\n"), kOk);
  // Above 2147483647, so it would come out negative if the value were written as a signed number.
  ASSERT_EQ(set_dword(Hive::kUser, kKey, "Count", 4000000000u), kOk);
  const uint8_t bin[] = {0x00, 0x7f, 0xff, 0x0a};
  ASSERT_EQ(set_binary(Hive::kUser, kKey + "\\PanelAttr", "m\xe9", bin), kOk);
  const std::string text = read_bytes(hive_file(Hive::kUser));
  // The first line is skipped, so this fixes the format only from the second line on. In names and
  // texts quotes and backslashes get a backslash, while line ends and high bytes become \x with
  // two lower-case hex digits.
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "K \"Software\\\\QD\\\\TPX\"\n"
            "S \"FilePath\" \"c:\\\\tpx\\\\a \\\"b\\\"\\x0a\"\n"
            "D \"Count\" 4000000000\n"
            "K \"Software\\\\QD\\\\TPX\\\\PanelAttr\"\n"
            "B \"m\\xe9\" 007fff0a\n");

  // Mixes both kinds of line end, a comment, an empty line and upper-case hex digits, none of
  // which the writer itself produces here.
  write_bytes(hive_file(Hive::kMachine),
              "# written by hand\r\n\r\n"
              "K \"Software\\\\QD\\\\TPX\"\r\n"
              "S \"InstallDir\" \"/opt/QD/tpx\"\r\n"
              "D \"Level\" 12\n"
              "B \"Raw\" 00FFab\n"
              "S \"InstallDir\" \"/opt/QD/tpx2\"\n");
  std::string s;
  ASSERT_EQ(get_string(Hive::kMachine, kKey, "InstallDir", &s), kOk);
  EXPECT_EQ(s, "/opt/QD/tpx2");  // a name given twice: the later line holds
  uint32_t d = 0;
  ASSERT_EQ(get_dword(Hive::kMachine, kKey, "Level", &d), kOk);
  EXPECT_EQ(d, 12u);
  std::vector<uint8_t> b;
  ASSERT_EQ(get_binary(Hive::kMachine, kKey, "Raw", &b), kOk);
  EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0xff, 0xab}));
}

TEST_F(Registry, DamagedFileIsReportedAndNeverOverwritten) {
  // Each text breaks one rule. 4294967296 is one more than 32 bits can hold, 123 has an odd number
  // of hex digits, \x4 lacks its second digit, and a raw control byte in a name has to be written
  // as an escape.
  const char* kDamaged[] = {
      "S \"Value\" \"before any key\"\n",
      "K \"Software\" trailing\n",
      "K \"unterminated\n",
      "K \"Software\"\nS \"a\" \"bad \\q escape\"\n",
      "K \"Software\"\nS \"a\" \"short \\x4\"\n",
      "K \"Software\"\nD \"a\" 4294967296\n",
      "K \"Software\"\nD \"a\" -1\n",
      "K \"Software\"\nD \"a\" \n",
      "K \"Software\"\nB \"a\" 0g\n",
      "K \"Software\"\nB \"a\" 123\n",
      "K \"Software\"\nX \"a\" 1\n",
      "K \"Software\"\nS \"a\"\"b\"\n",
      "K \"Soft\x01ware\"\n",
      "garbage\n",
  };
  // No registry call has written yet in this test, so the folder for the damaged file has to be
  // made by hand.
  std::filesystem::create_directories(user_dir);
  for (const char* text : kDamaged) {
    SCOPED_TRACE(text);
    write_bytes(hive_file(Hive::kUser), text);
    std::string s;
    EXPECT_EQ(get_string(Hive::kUser, "Software", "a", &s), kErrCorrupt);
    // A write has to read the old content first to keep the other values. If it took a damaged
    // file for an empty one, it would replace everything the file still holds.
    EXPECT_EQ(set_string(Hive::kUser, "Software", "a", "new"), kErrCorrupt);
    EXPECT_EQ(delete_key(Hive::kUser, "Software"), kErrCorrupt);
    EXPECT_EQ(read_bytes(hive_file(Hive::kUser)), text);
  }
}

TEST_F(Registry, FilesAndDirectoriesAreTheUsersAlone) {
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "p"), kOk);
  // Both levels did not exist before the first write, so both must have been created with access
  // for the owner only.
  EXPECT_EQ(mode_of(user_dir), 0700u);
  EXPECT_EQ(mode_of(user_root.path() + "/config"), 0700u);
  EXPECT_EQ(mode_of(hive_file(Hive::kUser)), 0600u);
  ASSERT_EQ(set_string(Hive::kMachine, kKey, "InstallDir", "/opt/qd"), kOk);
  // The machine file is shared, so the test fixes only what matters: group and others cannot
  // write, others can read.
  EXPECT_EQ(mode_of(hive_file(Hive::kMachine)) & 0022u, 0u);  // nobody else may change it
  EXPECT_EQ(mode_of(hive_file(Hive::kMachine)) & 0004u, 0004u);  // everybody may read it
}

TEST_F(Registry, MachineHiveIsReadOnlyWithoutTheRights) {
  ASSERT_EQ(set_string(Hive::kMachine, kKey, "InstallDir", "/opt/qd"), kOk);
  const std::string old_bytes = read_bytes(hive_file(Hive::kMachine));
  // file permissions do not bind root, so a refusal is injected there
  const bool root = ::geteuid() == 0;
  std::optional<fs_test::FailNth> refuse;
  if (root) {
    // Makes every open fail from the first one on, with the error an ordinary user would get.
    refuse.emplace(0, fs_test::kOpen, true, EACCES);
  } else {
    // Both the folder and the file lose write permission. Replacing a file by a rename needs the
    // right to write to its folder, so protecting the file alone would not stop the write.
    std::filesystem::permissions(machine_root.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    std::filesystem::permissions(hive_file(Hive::kMachine), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  EXPECT_EQ(set_string(Hive::kMachine, kKey, "InstallDir", "/elsewhere"), kErrAccess);
  // Ends the injected failure before the value is read back, since that read opens files too.
  refuse.reset();
  std::string s;
  ASSERT_EQ(get_string(Hive::kMachine, kKey, "InstallDir", &s), kOk);
  EXPECT_EQ(s, "/opt/qd");
  EXPECT_EQ(read_bytes(hive_file(Hive::kMachine)), old_bytes);
}

TEST_F(Registry, EveryFailingCallLeavesTheOldFileWhole) {
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "old"), kOk);
  ASSERT_EQ(set_dword(Hive::kUser, kKey, "Count", 1), kOk);
  const std::string old_bytes = read_bytes(hive_file(Hive::kUser));
  const std::set<std::string> old_files = listing(user_dir);
  // First a single call fails and later ones work, then every call from the n-th on fails, as on a
  // disk that stays broken.
  for (const bool persistent : {false, true}) {
    // Has no upper limit: n grows by one until the write finishes before the n-th file operation
    // is reached. Every operation of a write is thus made to fail once, without the test knowing
    // how many there are.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(testing::Message() << "call " << n << (persistent ? " onwards" : ""));
      // Puts the old value back, as the previous pass may have stored the new one. The comparison
      // after it also shows that writing the same content gives the same bytes.
      ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "old"), kOk);
      ASSERT_EQ(read_bytes(hive_file(Hive::kUser)), old_bytes);
      int16_t rc = kOk;
      int fired = 0;
      {
        fs_test::FailNth fail(n, fs_test::kAll, persistent);
        // Only this call runs with the failure in place. The scope ends before the checks, which
        // need working file access.
        rc = set_string(Hive::kUser, kKey, "FilePath", "new value");
        fired = fail.fired();
      }
      std::string s;
      ASSERT_EQ(get_string(Hive::kUser, kKey, "FilePath", &s), kOk);
      // No failure was triggered, so the write had fewer operations than n and every one of them
      // has been covered.
      if (fired == 0) {
        EXPECT_EQ(rc, kOk);
        EXPECT_EQ(s, "new value");
        break;
      }
      if (rc == kOk) {
        // only the sync of the folder after the rename may fail without failing the write
        EXPECT_EQ(s, "new value");
      } else {
        EXPECT_LT(rc, 0);
        EXPECT_EQ(read_bytes(hive_file(Hive::kUser)), old_bytes);
        // With a lasting failure the removal of the temporary file may fail as well, so a leftover
        // is accepted there.
        if (!persistent) {
          EXPECT_EQ(listing(user_dir), old_files);  // no temporary file left
        }
      }
      uint32_t count = 0;
      ASSERT_EQ(get_dword(Hive::kUser, kKey, "Count", &count), kOk);
      // The value that was not being written must survive each outcome, whether the write
      // succeeded or not.
      EXPECT_EQ(count, 1u);
    }
  }
}

TEST_F(Registry, SyncsTheNewFileBeforeItReplacesTheOld) {
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "old"), kOk);
  const std::string old_bytes = read_bytes(hive_file(Hive::kUser));
  {
    // Fails the first sync, which is that of the new file. The write must then stop before the
    // rename, or a crash could leave a file whose data never reached the disk.
    fs_test::FailNth fail(0, fs_test::kSync);
    EXPECT_EQ(set_string(Hive::kUser, kKey, "FilePath", "new"), kErrIo);
    EXPECT_EQ(fail.fired(), 1);
  }
  EXPECT_EQ(read_bytes(hive_file(Hive::kUser)), old_bytes);
  {
    fs_test::FailNth watch(-1, fs_test::kSync);  // counts without failing
    ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "new"), kOk);
    EXPECT_EQ(watch.calls(), 2);  // the file, then its folder
  }
}

TEST_F(Registry, FifoInPlaceOfTheFileIsAnErrorAndDoesNotBlock) {
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "old"), kOk);
  // The file has to go first, because a FIFO cannot be created under a name that exists.
  ASSERT_EQ(::unlink(hive_file(Hive::kUser).c_str()), 0);
  ASSERT_TRUE(qd_test::make_fifo(hive_file(Hive::kUser)));
  // Opening a FIFO for reading normally waits for a writer, and here none will come. The watchdog
  // keeps such a hang from stopping the whole test run.
  qd_test::Watchdog watchdog;
  std::string s;
  EXPECT_EQ(get_string(Hive::kUser, kKey, "FilePath", &s), kErrIo);
  EXPECT_EQ(set_string(Hive::kUser, kKey, "Other", "x"), kErrIo);
}

TEST_F(Registry, UnreadableFileIsAnErrorNotAnEmptyHive) {
  ASSERT_EQ(set_string(Hive::kUser, kKey, "FilePath", "old"), kOk);
  const std::string old_bytes = read_bytes(hive_file(Hive::kUser));
  // Only a missing file may count as an empty hive. If any other failure did, the next write would
  // save its one value and lose the rest.
  const struct {
    unsigned kinds;
    int error;
    int16_t want;
  } kCases[] = {
      {fs_test::kOpen, EIO, kErrIo},
      {fs_test::kOpen, EACCES, kErrAccess},
      {fs_test::kRead, EIO, kErrIo},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    std::string s;
    {
      // A read of a value is tested with all calls of that kind failing, so the count of opens
      // before it does not matter.
      fs_test::FailNth fail(0, c.kinds, true, c.error);
      EXPECT_EQ(get_string(Hive::kUser, kKey, "FilePath", &s), c.want);
    }
    {
      // the lock file's open comes first: fail the read of the hive itself
      fs_test::FailNth fail(c.kinds == fs_test::kOpen ? 1 : 0, c.kinds, false, c.error);
      EXPECT_EQ(set_string(Hive::kUser, kKey, "Other", "x"), c.want);
    }
    // Neither the failed read nor the failed write may have touched the file.
    EXPECT_EQ(read_bytes(hive_file(Hive::kUser)), old_bytes);
  }
}

TEST_F(Registry, WritersInTwoProcessesLoseNothing) {
  constexpr int kEach = 20;
  // Both processes run the loop below on the same hive. Each write reads, changes and replaces the
  // whole file, so without a lock across processes one would drop the other's values.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  bool ok = true;
  for (int i = 0; i < kEach; ++i)
    ok = ok && set_dword(Hive::kUser, kKey, std::string(who) + std::to_string(i), i) == kOk;
  // The child leaves at once with _exit. A normal return would run the fixture's cleanup in the
  // child and remove the folders the parent is still using.
  if (child == 0) ::_exit(ok ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checked before counting, so a failed write in the child is reported as such and not just as a
  // missing name.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ok);
  std::vector<std::string> names;
  ASSERT_EQ(enum_values(Hive::kUser, kKey, &names), kOk);
  // The names child0 to child19 and parent0 to parent19 are all different, so 40 entries mean that
  // no write was lost.
  EXPECT_EQ(names.size(), 2u * kEach);
}

// Kept apart from the Registry fixture, which sets the hive folders explicitly and would hide what
// the environment says.
class RegistryDefaults : public ::testing::Test {
 protected:
  // Sets or clears an environment variable for the test and restores it afterwards.
  void set_env(const char* name, const char* value) {
    // Saves a variable only the first time it is touched. The test sets the same names in every
    // case, and a later save would record a test value as the original.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Maps each changed variable to its original value. An empty optional means that it was not set,
  // so it is removed again and not set to an empty text.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(RegistryDefaults, DirectoriesComeFromTheEnvironment) {
  // A null entry means that the variable is unset. The user folder comes from its own setting,
  // then from an absolute XDG_CONFIG_HOME, then from .config below HOME. A relative XDG path such
  // as cfg is passed over, which leads to the HOME folder.
  const struct {
    const char* label;
    const char* user_dir;
    const char* xdg;
    const char* home;
    const char* machine_dir;
    const char* want_user;
    const char* want_machine;
  } kCases[] = {
      {"xdg", nullptr, "/x/cfg", "/home/u", nullptr, "/x/cfg/qd", "/etc/qd"},
      {"home", nullptr, nullptr, "/home/u", nullptr, "/home/u/.config/qd", "/etc/qd"},
      {"relative xdg ignored", nullptr, "cfg", "/home/u", nullptr, "/home/u/.config/qd", "/etc/qd"},
      {"settings win", "/s/user", "/x/cfg", "/home/u", "/s/machine", "/s/user", "/s/machine"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    set_env("QD_REGISTRY_USER_DIR", c.user_dir);
    set_env("XDG_CONFIG_HOME", c.xdg);
    set_env("HOME", c.home);
    set_env("QD_REGISTRY_MACHINE_DIR", c.machine_dir);
    EXPECT_EQ(hive_dir(Hive::kUser), c.want_user);
    EXPECT_EQ(hive_dir(Hive::kMachine), c.want_machine);
    EXPECT_EQ(hive_file(Hive::kUser), std::string(c.want_user) + "/registry.conf");
  }
  // The environment still holds /s/user from the last case, so this shows that a folder set by the
  // program comes before the environment.
  set_hive_dir(Hive::kUser, "/chosen");
  EXPECT_EQ(hive_dir(Hive::kUser), "/chosen");
  // Takes the chosen folder back, because the setting is process-wide and would otherwise reach
  // later tests.
  set_hive_dir(Hive::kUser, "");
}

TEST(RegistryErrors, EveryCodeHasAText) {
  for (const int16_t code : {kErrNotFound, kErrWrongType, kErrArgument, kErrIo, kErrCorrupt, kErrAccess}) {
    SCOPED_TRACE(code);
    // -999 stands for a code that has no text of its own. A code that was forgotten in error_text
    // would give the same general text and fail here.
    EXPECT_NE(error_text(code), error_text(int16_t{-999}));
  }
}

}  // namespace
}  // namespace plat::registry
