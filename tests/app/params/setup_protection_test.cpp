// Files that must not be overwritten: those of the default-setups directory and the listed
// setups, however their paths are spelled.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/params/predefined_setups.h"
#include "tests/app/support/predefined_setups_fixture.h"

namespace {

using tpxm_test::PredefinedSetups;

// Real files and symlinks are built on disk before the calls, so a link can be followed to the
// file or directory it names. Each path then goes through one call that must both return the right
// code and show the right warning.
TEST_F(PredefinedSetups, ProtectedFilesAreRefusedWhateverTheirSpelling) {
  namespace fs = std::filesystem;
  const std::string d = data.path();
  make_file(setdir() + "/flim.set");
  // The name begins like the protected directory, so a comparison by bare prefix would wrongly
  // refuse this file.
  make_file(d + "/defaultsetups_old/flim.set");
  make_file(d + "/list/run.set");
  make_file(d + "/list/other.set");
  fs::create_directories(d + "/up");
  // One link stands for the directory and the other for a listed file, so a path can be protected
  // through its parent or through its last part.
  fs::create_symlink(setdir(), d + "/link_to_defaults");
  fs::create_symlink(d + "/list/run.set", d + "/alias.set");
  fill_list({{"run", d + "/list/run.set", 0}});

  enum Expect { kFree, kDefaults, kListed };
  const struct {
    std::string path;
    Expect expect;
  } cases[] = {
      {setdir() + "/flim.set", kDefaults},
      {setdir() + "/new/unsaved.set", kDefaults},
      {d + "/./defaultsetups/flim.set", kDefaults},
      {d + "/up/../defaultsetups/flim.set", kDefaults},
      {d + "//defaultsetups//flim.set", kDefaults},
      {d + "/link_to_defaults/flim.set", kDefaults},
      {d + "/list/run.set", kListed},
      {d + "/list/./run.set", kListed},
      {d + "/up/../list/run.set", kListed},
      {d + "/list//run.set", kListed},
      {d + "/alias.set", kListed},
      {d + "/defaultsetups_old/flim.set", kFree},
      {d + "/list/other.set", kFree},
      {d + "/list/RUN.set", kFree},  // names keep their case
      {"", kFree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The responder gathers messages over all cases, so a case is judged by growth: none for a
    // free path, one for a refused one.
    const size_t before = responder.shown().size();
    EXPECT_EQ(tpxm::test_if_predefined_setup(c.path.c_str()), c.expect == kFree ? 0 : 1);
    if (c.expect == kFree) {
      EXPECT_EQ(responder.shown().size(), before);
      continue;
    }
    ASSERT_EQ(responder.shown().size(), before + 1);
    EXPECT_EQ(responder.shown().back().title, "Warning");
    // The warning quotes the path as it was passed in: for alias.set it names alias.set, although
    // the list holds run.set.
    EXPECT_EQ(responder.shown().back().text,
              c.expect == kDefaults
                  ? c.path + " - Files in 'defaultsetups' subdir can't be overwritten"
                  : "File " + c.path + " is used as a predifined setup - can't be overwritten");
  }
  EXPECT_EQ(tpxm::test_if_predefined_setup(nullptr), 0);
}

}  // namespace
