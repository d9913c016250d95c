// Test support for the EVT raw-data conversion: raw TDC streams of events written as the
// read-out leaves them (one file or numbered files, each with its 8-byte header), what the
// converted photon file must hold for them, its read-back through the module library's
// photon-stream reader, and a fixture with the library over simulated EVT modules, the
// program's parameter sets, the channel records of the modules' slots and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/evt_conversion.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_files.h"
#include "app/params/system_setter.h"
#include "app/params/tpx_par_ids.h"
#include "app/shell/command_line.h"
#include "app/shell/progress_dialog.h"
#include "app/shell/startup.h"
#include "platform/fs/fs.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/tpxlib/evt_raw_encoder.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace evt_conv_test {

using evt_raw_test::kPeriod;

// One event of a TDC stream: its time in ticks, its input and whether the FIFO overflowed
// just before it.
struct Ev {
  uint64_t tick;
  uint32_t input;
  bool gap = false;
};

// One photon of the converted file.
struct Out {
  uint64_t tick;
  int chan;
  bool gap;
};

inline void put32(std::string* b, uint32_t w) {
  for (int k = 0; k < 4; ++k) b->push_back(static_cast<char>(w >> (8 * k) & 0xFF));
}

// The raw words of a stream (events in time order): overflow words as the periods pass, a
// FIFO-overflow word before an event after a gap, then the time word. A tick is one raw unit
// with dither, two without.
inline std::vector<uint32_t> raw_words(const std::vector<Ev>& ev, bool dither) {
  std::vector<uint32_t> out;
  uint64_t period = 0;
  const uint64_t unit = dither ? 1 : 2;
  for (const Ev& e : ev) {
    const uint64_t raw = e.tick * unit;
    while ((period + 1) * kPeriod <= raw) out.push_back(evt_raw_test::period_word(++period));
    if (e.gap) out.push_back(0x0F01FFFFu);
    out.push_back(evt_raw_test::time_word({raw, e.input}, false));
  }
  return out;
}

// The stream split into `files` files of about equal word counts, each with the header of
// `clock` (the second header word carries no start offset).
inline std::vector<std::string> raw_files(const std::vector<uint32_t>& words, uint32_t clock,
                                          int files) {
  std::vector<std::string> out(static_cast<size_t>(files));
  const size_t per = (words.size() + size_t(files) - 1) / size_t(files);
  for (int f = 0; f < files; ++f) {
    std::string& b = out[size_t(f)];
    put32(&b, clock + uint32_t(f));  // each file its own clock: the first one counts
    put32(&b, 0x0FFFFFFFu);
    for (size_t k = size_t(f) * per; k < std::min(words.size(), size_t(f + 1) * per); ++k)
      put32(&b, words[k]);
  }
  return out;
}

// Random events of one stream: short and long distances (across several overflow periods and
// 2^24-tick boundaries), equal times on different inputs, FIFO overflows.
inline std::vector<Ev> random_events(std::mt19937& rng, size_t n, uint64_t start) {
  std::vector<Ev> ev;
  uint64_t t = start;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t r = rng() % 64;
    t += r == 0 ? rng() % (3 * kPeriod) : r == 1 ? 0 : rng() % 4000 + 1;
    ev.push_back({t, uint32_t(rng() % 8), rng() % 40 == 0});
  }
  return ev;
}

// The photons that stream `ev` of channel group first .. end - 1 gives, offset by `offset`
// ticks: a photon of a channel past the group is dropped and takes its gap with it.
inline void keep(const std::vector<Ev>& ev, int first, int end, uint64_t offset,
                 std::vector<Out>* out) {
  bool gap = false;
  for (const Ev& e : ev) {
    gap = gap || e.gap;
    const int ch = int(e.input) + first;
    if (ch < end) out->push_back({e.tick + offset, ch, gap});
    gap = false;
  }
}

// The converted file: the header word, then the photons by time (equal times: the higher
// channel first) with an overflow word before the first and wherever bits 24-53 change.
inline std::string converted(uint32_t header_clock, std::vector<Out> photons) {
  std::stable_sort(photons.begin(), photons.end(), [](const Out& a, const Out& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.chan > b.chan;
  });
  std::string b;
  put32(&b, 0xC1000000u | header_clock);
  uint64_t period = ~uint64_t{0};
  for (const Out& p : photons) {
    if ((p.tick >> 24) != period) put32(&b, 0x40000000u | uint32_t(p.tick >> 24));
    period = p.tick >> 24;
    put32(&b, uint32_t(p.tick & 0xFFFFFF) | uint32_t(p.chan + 1) << 24 | (p.gap ? 1u << 29 : 0));
  }
  return b;
}

// Reads a stream file through the file-system seam in pieces of at most `piece` bytes (odd
// sizes split words between reads).
struct ShortReads {
  static inline size_t piece = 0;
  static ssize_t read(int fd, void* buf, size_t n) {
    return plat::fs::kPosixOps.read(fd, buf, piece != 0 ? std::min(n, piece) : n);
  }
};

// The first 32-bit word where two files differ, -1 when equal.
inline long first_difference(const std::string& a, const std::string& b) {
  for (size_t k = 0; k + 4 <= std::min(a.size(), b.size()); k += 4)
    if (a.compare(k, 4, b, k, 4) != 0) return long(k / 4);
  return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()) / 4);
}

class ConvTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  static constexpr int kRchan = 20;

  void SetUp() override {
    using namespace tpxm;
    reset_all();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, dir.path());
    plat::ui::set_responder(&responder);
    tpxm_test::create_program_parameter_sets();
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    plat::pci::sim::reset();
    tpx::library_attach();
    const std::string ini = dir.file("tpxm.ini");
    qd_test::write_bytes(ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 121\r\n[TPX_MODULE]\r\n");
    ASSERT_EQ(TPX_init(const_cast<char*>(ini.c_str())), 0);
    saved_data_dir = data_dir;
    data_dir = dir.path() + "/";
    max_fifo_rchan = kRchan;
    for (int s = 0; s < kAnalysisSlots; ++s) {
      fcs_module_state& m = FCSmod[size_t(s)];
      const int n = s < 4 ? kRchan + 4 : kRchan;
      m.chan = static_cast<chan_list_rec*>(std::calloc(size_t(n), sizeof(chan_list_rec)));
      m.evt_tdc_pair = 1;
      m.evt_fine_div = 77760;
    }
    mod_active.fill(0);
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    no_of_cycles = 1;
    cycles = 0;
    repeat = 0;
    evt_dither_active = 1;
    ov_base = kOvBaseDither;
    words_per_frame = 2;
    set_det_typ(1);
  }
  void TearDown() override {
    using namespace tpxm;
    for (int s = 0; s < kAnalysisSlots; ++s) {
      fcs_module_state& m = FCSmod[size_t(s)];
      if (m.chan == nullptr) continue;
      const int n = s < 4 ? kRchan + 4 : kRchan;
      for (int k = 0; k < n; ++k) std::free(m.chan[k].conv_ring);
      std::free(m.chan);
      m.chan = nullptr;
    }
    (void)tpx::close();
    tpx::library_detach();
    plat::ui::set_responder(nullptr);
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    data_dir = saved_data_dir;
    (void)plat::fs::set_ops(plat::fs::kPosixOps);
    ShortReads::piece = 0;
    reset_all();
  }
  static void reset_all() {
    using namespace tpxm;
    user_abort.store(0);
    prog_hndl.store(0);
  }

  static void set_det_typ(int v) {
    ASSERT_EQ(tpxm::set_parameter(tpxm::syst_params, tpxm::SP_DET_TYP, tpxm_test::value_of(v)), 0);
  }
  static void set_mem_bank(int mod, int bank) {
    ASSERT_EQ(TPX_set_parameter(int16_t(mod), tpxm::MEM_BANK, float(bank)), 0);
  }

  // Writes the raw files of slot `slot` and leaves their name, count and size where the
  // read-out leaves them: one file "<stem>.tp1", or numbered files "<stem>_NNN.tpx" whose
  // last name the slot keeps.
  std::vector<std::string> put_stream(int slot, const std::string& stem,
                                      const std::vector<std::string>& files) {
    std::vector<std::string> names;
    uint64_t bytes = 0;
    for (size_t f = 0; f < files.size(); ++f) {
      char num[24];
      std::snprintf(num, sizeof num, "%03zu", f);
      names.push_back(files.size() == 1 ? dir.file(stem + ".tp1")
                                        : dir.file(stem + "_" + num + ".tpx"));
      qd_test::write_bytes(names.back(), files[f]);
      bytes += files[f].size();
    }
    tpxm::fifo_tpx_name[size_t(slot)] = names.back();
    tpxm::phot_file_no[size_t(slot)] = int32_t(files.size());
    tpxm::stored_bytes[size_t(slot)] = bytes;
    return names;
  }

  // The photons of a converted file as the library's photon-stream reader gives them.
  static std::vector<Out> read_back(const std::string& name, int32_t* header_clock) {
    std::vector<Out> got;
    const int16_t h = TPX_init_phot_stream(8, const_cast<char*>(name.c_str()), 1, 1, 1);
    EXPECT_GE(h, 0);
    if (h < 0) return got;
    TPXPhotStreamInfo info{};
    (void)TPX_get_phot_stream_info(h, &info);
    if (header_clock != nullptr) *header_clock = info.macro_clock;
    TPXPhotInfo p{};
    while (TPX_get_photon(h, &p) == 0)
      got.push_back({uint64_t(p.macro_time_hi) << 32 | p.macro_time_lo, int(p.routing_channel),
                     (p.flags & 2) != 0});
    (void)TPX_close_phot_stream(h);
    return got;
  }

  static bool exists(const std::string& name) { return plat::fs::exists(name.c_str()); }

  qd_test::TempDir dir;
  plat::ui::ScriptedResponder responder;
  tpxm_test::ReportRecorder reports;
  std::string saved_data_dir;
};

inline bool operator==(const Out& a, const Out& b) {
  return a.tick == b.tick && a.chan == b.chan && a.gap == b.gap;
}
inline void PrintTo(const Out& o, std::ostream* os) {
  *os << "{" << o.tick << ", ch " << o.chan << (o.gap ? ", gap}" : "}");
}

}  // namespace evt_conv_test
