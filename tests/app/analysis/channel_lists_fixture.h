// Test support: one channel record of slot 1 whose lists spill into a temporary data directory,
// a ground truth of its entries, and the reports and popups the lists give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/spill_files.h"
#include "app/measure/photon_buffers.h"
#include "app/shell/large_file.h"
#include "app/shell/program_start.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {

inline constexpr int kSlot = 1;
inline constexpr int kChan = 3;
inline constexpr uint32_t kAppTime = 0x6578abcdu;

// The entries a channel is fed: distances of 1 .. 100,000 ticks, an image word and a micro
// time that all differ from their neighbours.
inline uint64_t truth_dist(uint32_t k) { return 1 + (uint64_t{k} * 2654435761u) % 100000u; }
inline uint32_t truth_word1(uint32_t k) { return k ^ 0x5a5a0000u; }
inline uint16_t truth_adc(uint32_t k) { return static_cast<uint16_t>((k * 7u) & 0xfffu); }

class ChannelListsTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  ChannelListsTest() {
    plat::ui::reset();
    plat::ui::set_responder(&responder);
    saved_dir_ = tpxm::pdata_dir;
    tpxm::pdata_dir = dir.path() + "/";
    tpxm::app_time = kAppTime;
    tpxm::max_fifo_rchan = 4;
    rec.low_water = tpxm::kLowWaterUnset;
    rec.mod_no = kSlot;
  }
  ~ChannelListsTest() override {
    qd_test::allow_allocations();
    tpxm::free_chan_buffers(&tpxm::FCSmod[kSlot], &rec);
    tpxm::pdata_dir = saved_dir_;
    plat::threads::lock_reset();
    plat::ui::set_responder(nullptr);
    plat::ui::reset();
  }

  // Appends the ground-truth entries from..to-1; the first failing result, else 0.
  int append(uint32_t from, uint32_t to, int words, bool with_adc, bool evt = false) {
    for (uint32_t k = from; k < to; ++k) {
      const int r = tpxm::append_list_entry(kSlot, kChan, &rec, with_adc ? 1 : 0, words, evt,
                                            truth_dist(k), truth_word1(k), truth_adc(k));
      if (r != 0) return r;
    }
    return 0;
  }

  // The words of ground-truth entries first..first+n-1.
  static std::vector<uint32_t> truth_words(uint32_t first, uint32_t n, int words) {
    std::vector<uint32_t> out;
    out.reserve(size_t{n} * static_cast<size_t>(words));
    for (uint32_t k = first; k < first + n; ++k) {
      out.push_back(static_cast<uint32_t>(truth_dist(k)));
      if (words == 2) out.push_back(truth_word1(k));
    }
    return out;
  }

  // The entries of a spill file.
  template <class T>
  static std::vector<T> file_entries(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : 0;
    std::vector<T> out(static_cast<size_t>(size) / sizeof(T));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(out.data()),
           static_cast<std::streamsize>(out.size() * sizeof(T)));
    return out;
  }

  std::string diff_name() const {
    char name[tpxm::kSpillNameSize];
    (void)tpxm::format_spill_name(name, "diff", kSlot, kChan);
    return name;
  }
  std::string adc_name() const {
    char name[tpxm::kSpillNameSize];
    (void)tpxm::format_spill_name(name, "adc", kSlot, kChan);
    return name;
  }

  std::vector<std::string> popup_titles() const {
    std::vector<std::string> out;
    for (const auto& p : responder.shown()) out.push_back(p.title);
    return out;
  }

  qd_test::TempDir dir;
  plat::ui::ScriptedResponder responder;
  ReportRecorder reports;
  tpxm::chan_list_rec rec{};

 private:
  std::string saved_dir_;
};

}  // namespace tpxm_test
