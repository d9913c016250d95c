// The photon time-difference file.
#include "app/conversion/dt_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/shell/error_report.h"
#include "common/alloc.h"
#include "common/byte_codec.h"
#include "common/save_temp.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {

namespace {

// Converts the photon records of s_fname into a file of time differences between successive
// entries, stored as 8-byte little-endian doubles. create_dt_file reads the records in pieces and
// joins words cut between reads, while Differences tracks the overflows and appends each
// difference to a shared output buffer. The buffer goes to a temporary file that takes the
// destination's name after the last write, close and sync have succeeded.
constexpr size_t kPiece = 40000;               // bytes of the photon file read at once
constexpr size_t kOutBytes = size_t{1} << 20;  // the output is written in pieces of this size
constexpr uint32_t kInvalid = 0x80000000u, kMtov = 0x40000000u, kGap = 0x20000000u;

// The busy cursor while the file is made; the operator's cursor afterwards.
class BusyCursor {
 public:
  BusyCursor() : saved_(plat::ui::get_mouse_cursor()) {
    plat::ui::set_mouse_cursor(plat::ui::kMouseBusy);
  }
  ~BusyCursor() { plat::ui::set_mouse_cursor(saved_); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  int saved_;
};

// A descriptor closed when it goes.
struct Fd {
  // create_dt_file declares its output descriptor after the SaveTemp, so on an early return the
  // descriptor is closed before the temporary file's owner is destroyed.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) (void)plat::fs::ops().close(fd);
  }
};

// The differences of one file's records, fed word by word; the word before a gap is carried
// from piece to piece, and a gap right behind the header compares with 0.
class Differences {
 public:
  Differences(int fifo_mode, double resolution, double period, std::vector<uint8_t>* out)
      : type3_(fifo_mode == 3), resolution_(resolution), period_(period), out_(out) {}

  // One record word after the header.
  void word(uint32_t w) {
    // Mode 3 holds the macro time in 17 bits from bit 8 up, the other modes in the low 12 bits.
    const uint32_t macro = type3_ ? (w >> 8) & 0x1FFFF : w & 0xFFF;
    const uint32_t before = prev_macro_;
    prev_macro_ = macro;
    // With both flags set the word is no photon: its low 28 bits count overflows, and it makes no
    // entry.
    if ((w & (kInvalid | kMtov)) == (kInvalid | kMtov)) {
      ovfl_ += w & 0x0FFFFFFF;
      return;
    }
    if ((w & kMtov) != 0) {
      ++ovfl_;
      if ((w & kGap) != 0) return;
    } else if ((w & kGap) != 0 && macro < before) {
      // A gap word whose macro time fell below the previous word's reveals one wrap of the
      // counter.
      ++ovfl_;
      return;
    }
    // The time is built from the total overflow count each time, so rounding does not add up. With
    // resolution 50 ns and period 204.8 us, macro 4000 is 200 us; a following kMtov word with
    // macro 100 is 5 + 204.8 = 209.8 us, a difference of 9.8 us. The first difference is taken
    // from time 0.
    double t = double(macro) * resolution_;
    if (ovfl_ > 0) t += double(ovfl_) * period_;
    const double d = t - prev_time_;
    min_ = std::min(min_, d);
    max_ = std::max(max_, d);
    prev_time_ = t;
    ++entries_;
    uint8_t bytes[8];
    qd::store_le_f64(bytes, d);
    out_->insert(out_->end(), bytes, bytes + 8);
  }

  uint64_t entries() const { return entries_; }
  double min() const { return min_; }
  double max() const { return max_; }

 private:
  bool type3_;
  double resolution_, period_;
  std::vector<uint8_t>* out_;
  uint32_t prev_macro_ = 0;
  uint64_t ovfl_ = 0;
  double prev_time_ = 0.0;
  uint64_t entries_ = 0;
  double min_ = 100000.0, max_ = 0.0;
};

// A write may take fewer bytes than offered, so the rest is offered again; a result of 0 counts as
// failure, which keeps the loop from running forever.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = plat::fs::ops().write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

int failed(const char* id, const char* name) {
  (void)error(id, name);
  return -1;
}

}  // namespace

// Returns 0 without making a file for other FIFO modes, 0 after success and -1 after a failure.
int create_dt_file(const char* dt_file) {
  if (file_fifo_mode != 3 && file_fifo_mode != 4 && file_fifo_mode != 5) return 0;
  if (dt_file == nullptr) return -1;
  const long long size = plat::fs::file_size(s_fname);
  if (size < 0) return -1;
  Fd in;
  in.fd = plat::fs::open_existing(s_fname, O_RDONLY);
  if (in.fd < 0) return failed("BFILE_OPEN", s_fname);
  std::vector<uint8_t> piece;
  if (!qd::try_resize(piece, std::min<size_t>(kPiece, size_t(size)) + 6, "dt_file")) return -1;
  std::vector<uint8_t> out;
  out.reserve(kOutBytes);
  qd::SaveTemp temp("~dt", ".tmp");
  Fd dest;
  if (temp.create(plat::fs::os_path(dt_file)))
    dest.fd = plat::fs::open(temp.path().c_str(), O_WRONLY | O_TRUNC);
  if (dest.fd < 0) return failed("BFILE_OPEN", dt_file);

  const BusyCursor busy;
  Differences diff(file_fifo_mode, mt_resolution, ov_time, &out);
  // An empty photon file leaves room 0; the first read then returns 0 and the loop ends at once.
  const size_t room = piece.size() - 6;
  uint8_t part[4] = {};
  size_t part_len = 0;
  uint64_t skip = 4;  // the header record
  for (;;) {
    const ssize_t n = plat::fs::ops().read(in.fd, piece.data(), room);
    if (n < 0) return failed("BFILE_READ", s_fname);
    if (n == 0) break;
    const uint8_t* p = piece.data();
    size_t left = size_t(n);
    // The header may itself be split: if the first read brings 3 bytes, 1 remains to be skipped in
    // the next.
    const size_t skipped = size_t(std::min<uint64_t>(skip, left));
    p += skipped;
    left -= skipped;
    skip -= skipped;
    // a word cut by the end of a read is completed by the next one
    while (part_len > 0 && left > 0) {
      part[part_len++] = *p++;
      --left;
      if (part_len == 4) {
        diff.word(qd::load_le32(part));
        part_len = 0;
      }
    }
    for (; left >= 4; p += 4, left -= 4) diff.word(qd::load_le32(p));
    // Up to 3 bytes are kept for the next read; an incomplete word at the end of the file is
    // dropped.
    for (; left > 0; --left) part[part_len++] = *p++;
    // Each 4-byte word gives at most 8 bytes, so one read adds up to 2 * room, 80000 bytes at full
    // size. Writing once the next read might not fit keeps the buffer within its reserve.
    if (out.size() + 2 * room > kOutBytes) {
      if (!write_all(dest.fd, out)) return failed("BFILE_WRITE", dt_file);
      out.clear();
    }
  }
  if (!write_all(dest.fd, out)) return failed("BFILE_WRITE", dt_file);
  // Taken out of dest so that its destructor does not close the descriptor again, and closed by
  // hand because the result of the close matters.
  const int fd = std::exchange(dest.fd, -1);
  if (plat::fs::ops().close(fd) != 0 || !temp.sync() || !temp.publish())
    return failed("BFILE_WRITE", dt_file);
  char text[160];
  std::snprintf(text, sizeof text, "Total %llu entries, Min delta = %.9f s, Max delta = %.9f s ",
                static_cast<unsigned long long>(diff.entries()), diff.min(), diff.max());
  show_message("", text);
  return 0;
}

}  // namespace tpxm
