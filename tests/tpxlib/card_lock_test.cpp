#include "tpxlib/card_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace tpx_test {
namespace {

class CardLock : public ::testing::Test {
 protected:
  void SetUp() override { tpx::set_lock_dir(dir_.path()); }
  void TearDown() override {
    for (int16_t n = 0; n < 8; ++n) tpx::release_card_lock(n);
    tpx::set_lock_dir("");
  }
  qd_test::TempDir dir_;
};

TEST_F(CardLock, FolderComesFromTheSettingThenTheEnvironment) {
  EXPECT_EQ(tpx::lock_dir(), dir_.path());
  tpx::set_lock_dir("");
  qd_test::TempDir env_dir;
  ASSERT_EQ(setenv("QD_TPX_LOCK_DIR", env_dir.path().c_str(), 1), 0);
  EXPECT_EQ(tpx::lock_dir(), env_dir.path());
  ASSERT_EQ(setenv("QD_TPX_LOCK_DIR", (env_dir.path() + "/missing").c_str(), 1), 0);
  EXPECT_NE(tpx::lock_dir(), env_dir.path() + "/missing");  // an unusable folder is passed over
  unsetenv("QD_TPX_LOCK_DIR");
}

TEST_F(CardLock, OneFilePerBusSlotAndFunction) {
  EXPECT_EQ(tpx::lock_path({3, 0x1f, 2}), dir_.path() + "/tpxm-pci-03-1f.2.lock");
  EXPECT_NE(tpx::lock_path({3, 1, 0}), tpx::lock_path({1, 3, 0}));
}

TEST_F(CardLock, SecondHolderOfACardIsRefusedUntilTheFirstLetsGo) {
  const plat::pci::Slot card{0, 4, 0};
  EXPECT_FALSE(tpx::card_lock_held_elsewhere(card));
  EXPECT_EQ(tpx::take_card_lock(0, card), tpx::LockResult::kTaken);
  EXPECT_EQ(tpx::take_card_lock(0, card), tpx::LockResult::kTaken);  // already its own
  EXPECT_TRUE(tpx::holds_card_lock(0));
  EXPECT_EQ(tpx::take_card_lock(1, card), tpx::LockResult::kHeld);
  EXPECT_FALSE(tpx::holds_card_lock(1));
  EXPECT_TRUE(tpx::card_lock_held_elsewhere(card));
  EXPECT_EQ(tpx::take_card_lock(2, {0, 5, 0}), tpx::LockResult::kTaken);  // another card
  tpx::release_card_lock(0);
  EXPECT_FALSE(tpx::card_lock_held_elsewhere(card));
  EXPECT_EQ(tpx::take_card_lock(1, card), tpx::LockResult::kTaken);
}

// Something planted at the lock file's path cannot switch the lock off. A folder or a FIFO is
// locked in its place (one holder at a time, no note, no blocking on the FIFO); a link is
// never followed and the card counts as held elsewhere, with a text naming the file.
TEST_F(CardLock, WhatIsPlantedAtThePathKeepsTheLock) {
  const plat::pci::Slot card{0, 6, 0};
  const std::string path = tpx::lock_path(card);
  const std::string target = dir_.file("target");
  qd_test::write_bytes(target, "note");
  const struct { const char* name; std::function<bool()> plant; bool lockable; } kCases[] = {
      {"folder", [&] { return ::mkdir(path.c_str(), 0777) == 0; }, true},
      {"fifo", [&] { return qd_test::make_fifo(path); }, true},
      {"dangling_link", [&] { return ::symlink(dir_.file("gone").c_str(), path.c_str()) == 0; }, false},
      {"link_to_a_file", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; }, false},
  };
  qd_test::Watchdog watchdog;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    ASSERT_TRUE(c.plant());
    if (c.lockable) {
      EXPECT_FALSE(tpx::card_lock_held_elsewhere(card));  // nobody holds it yet ...
      EXPECT_EQ(tpx::take_card_lock(0, card), tpx::LockResult::kTaken);
      EXPECT_EQ(tpx::take_card_lock(1, card), tpx::LockResult::kHeld);  // ... then one does
      EXPECT_TRUE(tpx::card_lock_held_elsewhere(card));
      tpx::set_card_lock_note(0, "A100");  // only a regular file takes the note
      EXPECT_EQ(tpx::card_lock_note(card), "");
      tpx::release_card_lock(0);
      EXPECT_FALSE(tpx::card_lock_held_elsewhere(card));
    } else {
      EXPECT_EQ(tpx::take_card_lock(0, card), tpx::LockResult::kHeld);
      EXPECT_FALSE(tpx::holds_card_lock(0));
      EXPECT_NE(tpx::card_lock_text().find(path), std::string::npos) << tpx::card_lock_text();
      EXPECT_TRUE(tpx::card_lock_held_elsewhere(card));
      EXPECT_EQ(tpx::card_lock_note(card), "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("gone")));  // the link was not followed
  EXPECT_EQ(qd_test::read_bytes(target), "note");
  std::filesystem::remove_all(path);
  EXPECT_EQ(tpx::take_card_lock(0, card), tpx::LockResult::kTaken);
}

TEST_F(CardLock, NoLockFileMeansNoLock) {
  tpx::set_lock_dir(dir_.file("missing"));
  EXPECT_EQ(tpx::take_card_lock(0, {0, 1, 0}), tpx::LockResult::kUnavailable);
  EXPECT_FALSE(tpx::holds_card_lock(0));
  EXPECT_FALSE(tpx::card_lock_held_elsewhere({0, 1, 0}));
  EXPECT_EQ(tpx::take_card_lock(9, {0, 1, 0}), tpx::LockResult::kUnavailable);
}

}  // namespace
}  // namespace tpx_test
