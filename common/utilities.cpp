// Date texts, file size, powers of two, time base, counted-string copies, file scrambler.
#include "common/utilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/clock/clock.h"
#include "platform/fs/fs.h"

namespace qd {
namespace {

// One date text per thread: "YYYY-MM-DD" and its terminator, with room for odd years.
thread_local char t_date[32];

// The scrambler's own generator, so that scrambling never disturbs the sequence that the
// simulation draws from the system's generator. A linear congruential step.
struct ScrambleSequence {
  uint32_t state;
  uint8_t next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
};
constexpr uint32_t kScrambleSeed = 0x51D3A7C5u;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

char* MyDateStr() {
  const plat::clock::Date d = plat::clock::today();
  std::snprintf(t_date, sizeof t_date, "%04d-%02d-%02d", d.year, d.month, d.day);
  return t_date;
}

char* MyDateStr1() {
  const plat::clock::Date d = plat::clock::today();
  std::snprintf(t_date, sizeof t_date, "%02d/%02d/%02d", d.year % 100, d.month, d.day);
  return t_date;
}

int GetFileSize64(const char* path, int64_t* size) {
  if (size != nullptr) *size = 0;
  if (path == nullptr || size == nullptr) return -1;
  if (!plat::fs::regular_file(path)) return -1;  // a folder has no size of its own
  const int fd = plat::fs::open_existing(path, O_RDONLY);
  if (fd < 0) return -1;
  const auto& ops = plat::fs::ops();
  const off_t end = ops.lseek(fd, 0, SEEK_END);
  ops.close(fd);
  if (end < 0) return -1;
  *size = static_cast<int64_t>(end);
  return 0;
}

uint32_t NextPowerOfTwo(uint32_t n) {
  if (n > 0x80000000u) return 0;
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

double QDTimer() { return plat::clock::now(); }

void QDDelay(double seconds) { plat::clock::sleep(seconds); }

int32_t CopyCStringToLVString(plat::lvstr::LStrHandle handle, const char* text) {
  if (handle == nullptr || *handle == nullptr) return plat::lvstr::kArgError;
  if (text == nullptr) text = "";
  const size_t len = std::strlen(text);
  if (len > static_cast<size_t>(INT32_MAX)) return plat::lvstr::kArgError;
  const auto n = static_cast<int32_t>(len);
  if ((*handle)->cnt != n) {
    const int32_t err = plat::lvstr::resize(handle, n);
    if (err != plat::lvstr::kNoError) return err;
  }
  std::memcpy((*handle)->str, text, len);
  (*handle)->cnt = n;
  return plat::lvstr::kNoError;
}

void CopyLVStringToCString(char* text, plat::lvstr::LStrHandle handle, int32_t size) {
  if (text == nullptr || size < 1) return;
  int32_t n = 0;
  if (handle != nullptr && *handle != nullptr) n = std::max<int32_t>(0, (*handle)->cnt);
  n = std::min(n, size - 1);
  if (n > 0) std::memcpy(text, (*handle)->str, static_cast<size_t>(n));
  text[n] = '\0';
}

int scramble_file(const char* source, const char* dest) {
  File in(plat::fs::open_stream(source, "rb"));
  if (!in) {
    std::printf("\n Can't open file %s", source != nullptr ? source : "");
    return -1;
  }
  File out(plat::fs::open_stream(dest, "wb"));
  if (!out) {
    std::printf("\n Can't open file %s", dest != nullptr ? dest : "");
    return -1;
  }
  ScrambleSequence seq{kScrambleSeed};
  for (int c; (c = std::fgetc(in.get())) != EOF;) {
    if (std::fputc(c ^ seq.next(), out.get()) == EOF) {
      std::printf("\n Error during writing to the file ");
      return -1;
    }
  }
  if (std::ferror(in.get())) {
    std::printf("\n Can't read file %s", source);
    return -1;
  }
  // the close flushes the last bytes: its failure is a failed write
  if (std::fclose(out.release()) != 0) {
    std::printf("\n Error during writing to the file ");
    return -1;
  }
  return 0;
}

}  // namespace qd
