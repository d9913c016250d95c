/*
 * Checks how error IDs become texts and result codes, and how a text is cut to the caller's
 * buffer. The table test covers the fixed texts and the limits of the ID ranges; the others cover
 * missing room, the two entries that end in a text set at run time, and cuts inside multi-byte
 * characters. Those run-time texts are library-wide state, so the fixture empties them after each
 * test.
 */
#include "tpxlib/tpx_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tpxlib/tpx_capi.h"

namespace tpx {
namespace {

class ErrorText : public ::testing::Test {
 protected:
  void TearDown() override {
    set_driver_msg("");
    set_dma_error_text("");
  }
};

// The sign of an ordinary ID does not matter: 32 and -32 give one text. IDs outside the ranges
// share a text but not a result: -50, -60 and 100 return 29, while -111 and beyond, up to both
// int16_t limits, return -111. The length includes the terminator, so 10 leaves nine characters
// and 1 an empty string.
TEST_F(ErrorText, TextsAndResults) {
  const struct {
    int16_t id;
    int16_t max_length;
    const char* want;
    int16_t want_rc;
  } kCases[] = {
      {0, 100, "no error", 0},
      {-1, 100, "can't open file", 0},
      {-32, 100, "Module number out of range", 0},
      {32, 100, "Module number out of range", 0},
      {-4, 100, "file read error (string or binary)", 0},
      {-27, 100, "Error in WinDriver", 0},
      {-28, 100, "TPX is not yet initialized or unknown module type", 0},
      {-31, 100, "No active modules - nothing was initialized", 0},
      {-33, 100, "Can't execute function - module not active", 0},
      {-38, 100, "can't write string to the file", 0},
      {-49, 100, "EVT RAM used by FW - cannot be accessed by SW", 0},
      {-50, 100, "Error ID is out of range", 29},
      {-60, 100, "Error ID is out of range", 29},
      {100, 100, "Error ID is out of range", 29},
      {-101, 100, "cannot open .bit file", 0},
      {-111, 100, "Error ID is out of range", -111},
      {-110, 100, "error during DMA transfer", 0},
      {-112, 100, "Error ID is out of range", -111},
      {-32768, 100, "Error ID is out of range", -111},
      {32767, 100, "Error ID is out of range", -111},
      {-1, 10, "can't ope", 0},
      {-1, 1, "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    char buf[100];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(TPX_get_error_string(c.id, buf, c.max_length), c.want_rc);
    EXPECT_STREQ(buf, c.want);
  }
}

// The result still reports a bad ID without a buffer. The buffer is terminated beforehand, so it
// can be compared as a string when nothing is written.
TEST_F(ErrorText, NoBufferOrNoRoomCopiesNothing) {
  EXPECT_EQ(TPX_get_error_string(-60, nullptr, 100), 29);
  char buf[4] = {'#', '#', '#', '\0'};
  EXPECT_EQ(TPX_get_error_string(-1, buf, 0), 0);
  EXPECT_EQ(TPX_get_error_string(-1, buf, -5), 0);
  EXPECT_STREQ(buf, "###");
}

TEST_F(ErrorText, DriverTextsCompleteTheirEntries) {
  char buf[100];
  set_driver_msg("device busy");
  EXPECT_EQ(TPX_get_error_string(-27, buf, 100), 0);
  EXPECT_STREQ(buf, "WinDriver : device busy");
  set_dma_error_text("timeout");
  EXPECT_EQ(TPX_get_error_string(-36, buf, 100), 0);
  // This entry has no separator of its own; the text is appended directly.
  EXPECT_STREQ(buf, "DMA Transfer Errortimeout");
}

TEST_F(ErrorText, CutNeverSplitsAUtf8Sequence) {
  // "WinDriver : " is 12 bytes, then a two-byte and a three-byte character.
  set_driver_msg("\xc3\xa9\xe2\x82\xac!");
  // One byte goes to the terminator. Length 14 leaves 13 bytes, which would split the two-byte
  // character, so the text ends after 12. Length 17 leaves 16 and lacks one byte of the three-byte
  // character; 18 is the first that holds it.
  const struct {
    int16_t max_length;
    const char* want;
  } kCases[] = {
      {13, "WinDriver : "},
      {14, "WinDriver : "},
      {15, "WinDriver : \xc3\xa9"},
      {16, "WinDriver : \xc3\xa9"},
      {17, "WinDriver : \xc3\xa9"},
      {18, "WinDriver : \xc3\xa9\xe2\x82\xac"},
      {19, "WinDriver : \xc3\xa9\xe2\x82\xac!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.max_length);
    char buf[40];
    EXPECT_EQ(TPX_get_error_string(-27, buf, c.max_length), 0);
    EXPECT_STREQ(buf, c.want);
  }
}

}  // namespace
}  // namespace tpx
