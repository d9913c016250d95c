// Spill files of the channel lists: writing full lists out and reading ranges back.
#include "app/analysis/spill_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/error_report.h"
#include "app/shell/large_file.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs.h"

namespace tpxm {
namespace {

// Large transfers go in pieces that the large-file calls take (their counts are 32-bit).
constexpr uint64_t kPiece = uint64_t{1} << 30;

uint32_t load(const uint32_t& v) {
  return std::atomic_ref<const uint32_t>(v).load(std::memory_order_acquire);
}
void store(uint32_t& v, uint32_t x) {
  std::atomic_ref<uint32_t>(v).store(x, std::memory_order_release);
}

// Writes or reads `bytes` bytes; the bytes moved, or -1.
int64_t write_all(int h, const void* p, uint64_t bytes) {
  uint64_t done = 0;
  while (done < bytes) {
    const auto n = static_cast<uint32_t>(std::min(bytes - done, kPiece));
    const int64_t w = WriteLargeFile(h, static_cast<const char*>(p) + done, n);
    if (w < 0) return -1;
    done += static_cast<uint64_t>(w);
    if (static_cast<uint64_t>(w) < n) break;
  }
  return static_cast<int64_t>(done);
}

int64_t read_all(int h, void* p, uint64_t bytes) {
  uint64_t done = 0;
  while (done < bytes) {
    const auto n = static_cast<uint32_t>(std::min(bytes - done, kPiece));
    const int64_t r = ReadLargeFile(h, static_cast<char*>(p) + done, n);
    if (r < 0) return -1;
    done += static_cast<uint64_t>(r);
    if (static_cast<uint64_t>(r) < n) break;
  }
  return static_cast<int64_t>(done);
}

// The popup of a failed large-file call, when the call recorded an error. Calls that record
// none (a close, the positioning of an append) get their text here in the same form.
void show_file_error(int code, const char* operation) {
  if (code == 0) return;
  if (operation == nullptr) {
    show_message("IO Error", GetLargeFileErrorString(code));
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%s failed with error %d: %s", operation, code,
                std::strerror(code));
  show_message("IO Error", text);
}

// Cuts the file back to `bytes` (a failed spill). Best effort: the next spill cuts it again
// before it writes.
void cut_back(const char* name, uint64_t bytes) {
  if (name == nullptr) return;
  const int h = OpenLargeFile(name, 0, 2);
  if (h < 0) return;
  (void)plat::fs::ops().ftruncate(h, static_cast<off_t>(bytes));
  (void)CloseLargeFile(h);
}

enum class Step { kOk, kOpen, kWrite };

// Writes `bytes` from `data` into the file at byte `at`, the length the file must have: a file
// opened at entry 0 is emptied, a later one is cut to `at` (a failed spill may have left more)
// and must hold at least that much (else entries of the list were lost).
struct Failure {
  int code = 0;                     // the error to show, 0 none
  const char* operation = nullptr;  // the failed call when the large-file calls kept no error
};

int errno_or_eio() { return errno != 0 ? errno : EIO; }

Step write_block(const char* name, uint64_t at, const void* data, uint64_t bytes, Failure* f) {
  *f = Failure{};
  const int h = OpenLargeFile(name, 0, at == 0 ? 0 : 2);
  if (h < 0) {
    f->code = GetLastLargeFileErr();
    return Step::kOpen;
  }
  if (at > 0) {
    struct stat st {};
    errno = 0;
    const bool lost = plat::fs::ops().fstat(h, &st) != 0 || static_cast<uint64_t>(st.st_size) < at;
    if (lost || plat::fs::ops().ftruncate(h, static_cast<off_t>(at)) != 0 ||
        plat::fs::ops().lseek(h, static_cast<off_t>(at), SEEK_SET) < 0) {
      // A file shorter than list_base entries has lost entries: nothing is appended to it.
      f->code = errno_or_eio();
      f->operation = "SetFilePtr64";
      (void)CloseLargeFile(h);
      return Step::kWrite;
    }
  }
  const int64_t written = write_all(h, data, bytes);
  if (written < 0) f->code = GetLastLargeFileErr();
  errno = 0;
  const bool closed = CloseLargeFile(h) == 0;
  if (!closed && f->code == 0) {
    f->code = errno_or_eio();
    f->operation = "CloseLargeFile";
  }
  if (written != static_cast<int64_t>(bytes) || !closed) return Step::kWrite;
  return Step::kOk;
}

bool ensure_name(char*& name, const char* kind, int mod_no, int chan) {
  if (name != nullptr) return true;
  name = static_cast<char*>(std::calloc(kSpillNameSize, 1));
  if (name == nullptr) return false;
  if (!format_spill_name(name, kind, mod_no, chan)) {
    std::free(name);
    name = nullptr;
    return false;
  }
  return true;
}

// Reads `n` entries of `entry` bytes from global index `first` of file `name` into dest.
bool read_block(const char* name, uint32_t first, uint32_t n, uint32_t entry, void* dest) {
  const int h = OpenLargeFile(name, 1, 0);
  if (h < 0) return false;
  bool ok = SetFilePtr64(h, first, static_cast<int32_t>(entry), 0) == 0;
  const uint64_t bytes = uint64_t{n} * entry;
  if (ok && bytes > 0) ok = read_all(h, dest, bytes) == static_cast<int64_t>(bytes);
  (void)CloseLargeFile(h);
  return ok;
}

// Common read-back: `entry` bytes per entry from file `name` and memory list `mem`.
int fill_entries(chan_list_rec* rec, const char* name, const void* mem, uint32_t entry, void* dest,
                 uint32_t first, uint32_t count) {
  const uint32_t base = load(rec->list_base);
  if (first > base || dest == nullptr || name == nullptr) return -1;
  const uint32_t n = std::min(base - first, count);
  if (!read_block(name, first, n, entry, dest)) return -1;
  uint32_t delivered = n;
  if (delivered < count && mem != nullptr) {
    const uint32_t m = std::min(count - delivered, load(rec->list_cnt));
    std::memcpy(static_cast<char*>(dest) + uint64_t{delivered} * entry, mem, uint64_t{m} * entry);
    delivered += m;
  }
  return static_cast<int>(delivered);
}

void remove_file(const char* name) {
  if (name == nullptr || !plat::fs::exists(name)) return;
  const int h = OpenLargeFile(name, 0, 0);  // emptied first: removal may fail where writing works
  if (h >= 0) (void)CloseLargeFile(h);
  (void)plat::fs::ops().unlink(plat::fs::os_path(name).c_str());
}

}  // namespace

bool format_spill_name(char* out, const char* kind, int mod_no, int chan) {
  const int n = std::snprintf(out, kSpillNameSize, "%s$$%s_M%d_C%d_%lx", pdata_dir.c_str(), kind,
                              mod_no, chan, static_cast<unsigned long>(app_time));
  return n > 0 && static_cast<size_t>(n) < kSpillNameSize;
}

int spill_lists(int mod_no, int chan, chan_list_rec* rec, int with_adc, int words) {
  const uint32_t base = load(rec->list_base);
  const uint32_t n = load(rec->list_cnt);
  const uint64_t diff_entry = uint64_t(words) * 4;
  // A name that cannot be made cannot be opened.
  if (!ensure_name(rec->diff_file, "diff", mod_no, chan)) {
    char name[kSpillNameSize];
    (void)format_spill_name(name, "diff", mod_no, chan);
    (void)error("BFILE_OPEN", name);
    return -3;
  }
  Failure failure;
  Step step =
      write_block(rec->diff_file, base * diff_entry, rec->diff_list, n * diff_entry, &failure);
  const char* failed = rec->diff_file;
  if (step == Step::kOk && with_adc != 0) {
    if (!ensure_name(rec->adc_file, "adc", mod_no, chan)) {
      char name[kSpillNameSize];
      (void)format_spill_name(name, "adc", mod_no, chan);
      cut_back(rec->diff_file, base * diff_entry);
      (void)error("BFILE_OPEN", name);
      return -3;
    }
    step = write_block(rec->adc_file, uint64_t{base} * 2, rec->adc_list, uint64_t{n} * 2, &failure);
    failed = rec->adc_file;
  }
  if (step != Step::kOk) {
    // Both files back to list_base entries: the next attempt writes the block once.
    cut_back(rec->diff_file, base * diff_entry);
    if (with_adc != 0) cut_back(rec->adc_file, uint64_t{base} * 2);
    show_file_error(failure.code, failure.operation);
    (void)error(step == Step::kOpen ? "BFILE_OPEN" : "BFILE_WRITE", failed);
    return -3;
  }
  store(rec->list_cnt, 0);
  store(rec->list_base, base + n);
  return 0;
}

int fill_diff_list(chan_list_rec* rec, int which, void* dest, uint32_t first, uint32_t count) {
  if (rec == nullptr) return -1;
  if (which != 0) return fill_entries(rec, rec->adc_file, rec->adc_list, 2, dest, first, count);
  return fill_entries(rec, rec->diff_file, rec->diff_list, 4, dest, first, count);
}

int fill_word_list(chan_list_rec* rec, int words, uint32_t* dest, uint32_t first, uint32_t count) {
  if (rec == nullptr || words < 1) return -1;
  return fill_entries(rec, rec->diff_file, rec->diff_list, static_cast<uint32_t>(words) * 4, dest,
                      first, count);
}

int write_spilled_word0(chan_list_rec* rec, int words, uint32_t index, uint32_t word0) {
  if (rec == nullptr || rec->diff_file == nullptr || words < 1 || index >= load(rec->list_base)) return -1;
  const int h = OpenLargeFile(rec->diff_file, 0, 2);  // read and write, kept as it is
  if (h < 0) return -1;
  const bool ok = SetFilePtr64(h, index, static_cast<int32_t>(words) * 4, 0) == 0 &&
                  WriteLargeFile(h, &word0, sizeof word0) == static_cast<int64_t>(sizeof word0);
  return CloseLargeFile(h) == 0 && ok ? 0 : -1;
}

void remove_spill_files(chan_list_rec* rec) {
  if (rec == nullptr) return;
  remove_file(rec->diff_file);
  remove_file(rec->adc_file);
}

}  // namespace tpxm
