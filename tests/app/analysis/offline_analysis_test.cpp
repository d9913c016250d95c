// The off-line analysis of saved photon files: runs written into a temporary folder in every
// format, read back through prepare_diff_adc_lists, against what the records hold; the
// question, the file naming, the description records and the failures.
#include "app/analysis/offline_analysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/analysis_run_flags.h"
#include "app/conversion/photon_file_streams.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/photon_files.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/offline_analysis_fixture.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"
#include "app/params/tpx_par_ids.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace decode_test {
namespace {

using namespace tpxm;

// Every format, in one file and in three numbered files, read in pieces that cut records:
// the lists hold what a decoding of the records gives, and the headers never count.
TEST_F(OfflineTest, FilesGiveTheListsOfTheirRecords) {
  for (const Format& f : kFormats) {
    for (int files : {1, 3}) {
      for (size_t piece : {size_t{0}, size_t{1001}}) {
        SCOPED_TRACE(std::string(f.name) + " files " + std::to_string(files) + " piece " +
                     std::to_string(piece));
        std::mt19937 rng(7);
        const auto events = events_for(f, rng, 20000);
        write_run(f, events, files);
        responder.answer(1);
        ShortReads::piece = piece;
        plat::fs::Ops ops = plat::fs::kPosixOps;
        ops.read = ShortReads::read;
        const plat::fs::Ops saved = plat::fs::set_ops(ops);
        const int r = prepare_diff_adc_lists();
        plat::fs::set_ops(saved);
        EXPECT_EQ(r, 0);
        expect_lists(expected(f, events, false), !f.evt(), false);
        EXPECT_EQ(fifo_tpx_name[0], first_name);
        const fcs_module_state& s = FCSmod[0];
        std::vector<int> used(s.used_chan, s.used_chan + s.no_of_used_chan), want;
        for (const auto& [ch, truth] : expected(f, events, false).chan) want.push_back(ch);
        EXPECT_EQ(used, want);
        EXPECT_DOUBLE_EQ(s.fcs_calc_time, s.last_phot_time - 0.002);
        EXPECT_GT(s.last_phot_time, 0.0);
        EXPECT_EQ(no_of_fcs_info_blocks[0], int(want.size()));
        EXPECT_EQ(calc_hst.load(), 1);
        EXPECT_EQ(prog_hndl.load(), 0);
        EXPECT_EQ(fhndl, 0);
      }
    }
  }
}

// A numbered run whose kept name is its third file reads 000, 001 and 002 and keeps the first
// name; FIFO image mode numbers from 001.
TEST_F(OfflineTest, NumberedRunStartsAtItsFirstNumber) {
  EXPECT_EQ([] {
    fifo_stream s{};
    init_fdata64(&s);
    return s.first_no;
  }(), 0);
  const Format f{"32bit_type4", 4};
  std::mt19937 rng(3);
  const auto events = events_for(f, rng, 3000);
  write_run(f, events, 3);
  EXPECT_EQ(fifo_tpx_name[0], dir.path() + "/run002.tpx");
  responder.answer(1);
  EXPECT_EQ(prepare_diff_adc_lists(), 0);
  EXPECT_EQ(fifo_tpx_name[0], dir.path() + "/run000.tpx");
  EXPECT_EQ(mstream.no_of_files, 3);
  expect_lists(expected(f, events, false), true, false);
}

// Asked once at the first slot with data; No changes nothing; no data asks nothing.
TEST_F(OfflineTest, QuestionTable) {
  const Format f{"32bit_type4", 4};
  std::mt19937 rng(5);
  const auto events = events_for(f, rng, 500);
  struct Case {
    const char* name;
    bool data;
    int answer;
    int16_t image;
    int want;
    const char* text;
  };
  const Case kCases[] = {
      {"no_data", false, 1, 0, 0, nullptr},
      {"no", true, 0, 0, -1, "Analyze saved photons file(s) to prepare for creating histograms ?"},
      {"no_image", true, 0, 1, -1, "Analyze saved photons file(s) to build image(s) ?"},
      {"yes", true, 1, 0, 0, "Analyze saved photons file(s) to prepare for creating histograms ?"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_run(f, events, 1);
    if (!c.data) stored_bytes[0] = 0;
    fifo_image_mode = c.image;
    plat::ui::ScriptedResponder r;
    plat::ui::set_responder(&r);
    r.answer(c.answer);
    EXPECT_EQ(prepare_diff_adc_lists(), c.want);
    plat::ui::set_responder(&responder);
    if (c.text == nullptr) {
      EXPECT_TRUE(r.shown().empty());
    } else {
      ASSERT_EQ(r.shown().size(), 1u);
      EXPECT_EQ(r.shown()[0].text, c.text);
    }
    const bool read = c.want == 0 && c.data;
    EXPECT_EQ(FCSmod[0].no_of_used_chan != 0, read);
    EXPECT_EQ(calc_hst.load(), read ? 1 : 0);
    fifo_image_mode = 0;
  }
}

// The description record of every used channel at its byte offsets, and its block info.
TEST_F(OfflineTest, DescriptionRecordsOfAHistogramRun) {
  const Format f{"32bit_type4", 4};
  std::vector<photon_test::Event> events;
  for (uint64_t t = 1; t < 4000; t += 97) events.push_back({t, 100, uint16_t(t % 3 == 0 ? 2 : 5)});
  events.push_back({5000, 10, 5, false, true});  // a gap
  write_run(f, events, 1);
  responder.answer(1);
  ASSERT_EQ(prepare_diff_adc_lists(), 0);
  const fcs_module_state& s = FCSmod[0];
  ASSERT_EQ(s.no_of_used_chan, 2);
  ASSERT_EQ(no_of_fcs_info_blocks[0], 2);
  EXPECT_EQ(m_total_fcs_minfo_not_saved[0], 2);
  EXPECT_EQ(fifo_overflow_occured[0], s.gap_cnt.load());
  EXPECT_EQ(s.gap_cnt.load(), 1);
  for (int j = 0; j < 2; ++j) {
    const int k = s.used_chan[j];
    SCOPED_TRACE(k);
    const meas_info_block* d = m_fcs_meas_info[0][size_t(j)].get();
    ASSERT_NE(d, nullptr);
    auto u16 = [&](int off) { return uint16_t(d->bytes[off] | d->bytes[off + 1] << 8); };
    EXPECT_EQ(u16(271), k);
    EXPECT_EQ(u16(273), 0x100);
    EXPECT_EQ(u16(295), 1);
    EXPECT_EQ(u16(299), k);
    EXPECT_EQ(u16(301), 0);
    EXPECT_EQ(u16(303), 0);
    float t = 0;
    std::memcpy(&t, d->bytes + 291, 4);
    EXPECT_FLOAT_EQ(t, float(s.last_phot_time));
    const MinfoRecord& b = m_fcs_minfo[0][size_t(j)];
    EXPECT_EQ(uint16_t(b.kind), 8);  // 8 | 0x100 << 8 in 16 bits
    EXPECT_EQ(b.state, 5);
    EXPECT_EQ(b.first_block, (k << 8) + k);
    EXPECT_EQ(b.no_of_blocks, 0);
  }
}

// Failures: each is reported (where the operator must know), the result is what the caller
// expects, and the results are built from what was read where that is meant.
TEST_F(OfflineTest, FailureTable) {
  const Format f{"32bit_type4", 4};
  std::mt19937 rng(9);
  const auto events = events_for(f, rng, 4000);
  struct Case {
    const char* name;
    int files;
    std::function<void()> arrange;
    int want;
    bool results;     // calc_hst and the used channels built
    bool reported;    // an error popup was shown
  };
  std::unique_ptr<plat::fs_test::FailNth> fail;
  const Case kCases[] = {
      {"first_file_unopenable", 1,
       [&] { fail = std::make_unique<plat::fs_test::FailNth>(0, plat::fs_test::kOpen); }, 0,
       false, true},
      {"later_file_unopenable", 3,
       [&] { fail = std::make_unique<plat::fs_test::FailNth>(1, plat::fs_test::kOpen); }, 0,
       true, true},
      {"read_error", 3,
       [&] { fail = std::make_unique<plat::fs_test::FailNth>(1, plat::fs_test::kRead); }, 0,
       true, false},
      {"list_growth_refused", 1, [] { qd_test::refuse_allocations(refuse_growth); }, -3, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_run(f, events, c.files);
    plat::ui::ScriptedResponder r;
    plat::ui::set_responder(&r);
    r.answer(1);
    c.arrange();
    const int got = prepare_diff_adc_lists();
    fail.reset();
    qd_test::allow_allocations();
    plat::ui::set_responder(&responder);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(calc_hst.load(), c.results ? 1 : 0);
    EXPECT_EQ(r.shown().size() > 1, c.reported);
    EXPECT_EQ(fhndl, 0);
    EXPECT_EQ(prog_hndl.load(), 0);
  }
}

// A file that is shorter than the size found for it ends early, and the next file follows;
// a partial last record is dropped.
TEST_F(OfflineTest, ShrunkFileAndPartialRecord) {
  const Format f{"48bit", 2};
  std::vector<photon_test::Event> events;
  for (uint64_t t = 1; t < 60000; t += 13) events.push_back({t, 7, uint16_t(t % 4)});
  write_run(f, events, 2);
  {
    std::ofstream out(dir.path() + "/run001.tpx", std::ios::binary | std::ios::app);
    out << std::string(4, '\x01');  // a cut record at the end
  }
  stored_bytes[0] += 4;
  responder.answer(1);
  ShortReads::piece = 0;
  ShortReads::file_limit = 6 * 1000 + 6;  // the header and 1000 records of each file
  plat::fs::Ops ops = plat::fs::kPosixOps;
  ops.read = ShortReads::read;
  ops.open = ShortReads::open;
  const plat::fs::Ops saved = plat::fs::set_ops(ops);
  const int r = prepare_diff_adc_lists();
  plat::fs::set_ops(saved);
  ShortReads::file_limit = UINT64_MAX;
  EXPECT_EQ(r, 0);
  const size_t half = events.size() / 2;
  std::vector<photon_test::Event> read(events.begin(), events.begin() + 1000);
  read.insert(read.end(), events.begin() + long(half), events.begin() + long(half + 1000));
  expect_lists(expected(f, read, false), true, false);
  EXPECT_EQ(calc_hst.load(), 1);
}

// An EVT module's MEM_BANK chooses its slots: bit value 2 the first TDC, 4 the second, both
// read in that order; with neither the module is skipped.
TEST_F(SecondSlotTest, MemoryBankChoosesTheSlots) {
  const Format f{"evt_normal", 8};
  std::vector<photon_test::Event> events;
  for (uint64_t t = 10; t < 3000; t += 37) events.push_back({t, 0, uint16_t(t % 2)});
  struct Case {
    float bank;
    bool first, second;
  };
  const Case kCases[] = {{6, true, true}, {4, false, true}, {2, true, false}, {1, false, false},
                         {0, false, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bank);
    release();  // before the settings reset clears the slot's pointers
    write_run(f, events, 1);
    prepare();
    const std::string second = dir.path() + "/second.tpx";
    std::filesystem::copy_file(fifo_tpx_name[0], second,
                               std::filesystem::copy_options::overwrite_existing);
    fifo_tpx_name[4] = second;
    stored_bytes[4] = stored_bytes[0];
    phot_file_no[4] = 1;
    ASSERT_EQ(TPX_set_parameter(0, MEM_BANK, c.bank), 0);
    plat::ui::ScriptedResponder r;
    plat::ui::set_responder(&r);
    r.answer(1);
    EXPECT_EQ(prepare_diff_adc_lists(), 0);
    plat::ui::set_responder(&responder);
    EXPECT_EQ(FCSmod[0].no_of_used_chan, c.first ? 2 : 0);
    EXPECT_EQ(FCSmod[4].no_of_used_chan, c.second ? 2 : 0);
    EXPECT_EQ(r.shown().size(), c.first || c.second ? 1u : 0u);
    EXPECT_EQ(calc_hst.load(), c.first || c.second ? 1 : 0);
  }
}

// EVT image mode: the photon file named by SP_SPE_FN ("_<module + 1>.tpx" with two modules,
// a missing one skipped silently), read as EVT words with the image switch applied while it is
// read and undone afterwards, also when the operator cancels.
TEST_F(OfflineTest, EvtImageFilesAndTheirSwitch) {
  struct Case {
    const char* name;
    int modules;
    const char* file;  // the file that holds the run
    bool cancel;
  };
  const Case kCases[] = {
      {"one_module", 1, "spec.tpx", false},
      {"two_modules", 2, "spec_1.tpx", false},
      {"cancelled", 1, "spec.tpx", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Format f{"evt_normal", 8};
    write_run(f, {}, 1);
    tpxm_test::create_program_parameter_sets();
    parameter_value v{};
    std::snprintf(v.s, sizeof v.s, "%s/spec.wfx", dir.path().c_str());
    ASSERT_EQ(set_parameter(syst_params, SP_SPE_FN, v), 0);
    parameter_value dt{};
    ASSERT_EQ(set_parameter(syst_params, SP_DET_TYP, dt), 0);
    fifo_image_mode = 1;
    evt_dither_active = 0;
    no_of_active_tpx = int16_t(c.modules);
    mod_active[1] = c.modules > 1 ? 1 : 0;
    stored_evt_bytes[0] = stored_evt_bytes[1] = 1;
    fcs_module_state& s = FCSmod[0];
    s.evt_tdc_pair = 1;  // a raw run, converted into a file of EVT words
    s.mt_clock = 8;
    s.ovfl_period = 0.0008192;
    ov_base = kFineDiv << 6;
    std::string words;
    photon_test::put32(words, 0x40000000u);               // the header
    photon_test::put32(words, (3u << 24) | (1u << 29) | 5u);  // a gap
    { std::ofstream(dir.path() + "/" + c.file, std::ios::binary) << words; }
    plat::ui::ScriptedResponder r;
    plat::ui::set_responder(&r);
    r.answer(1);
    // The operator presses Cancel as the dialog shows its first value.
    bool pressed = false;
    const int watch = plat::ui::add_observer([&](const plat::ui::Change& ch) {
      const int d = prog_hndl.load();
      if (!c.cancel || pressed || d <= 0 || ch.panel != d) return;
      pressed = true;
      (void)plat::ui::operate_commit(d, plat::ui::panel_ctrls(d).at(1));
    });
    EXPECT_EQ(prepare_diff_adc_lists(), 0);
    plat::ui::remove_observer(watch);
    EXPECT_EQ(pressed, c.cancel);
    plat::ui::set_responder(&responder);
    EXPECT_EQ(r.shown().size(), 1u);  // the question only
    EXPECT_EQ(fifo_overflow_occured[0], c.cancel ? 0 : 1);
    EXPECT_EQ(calc_hst.load(), c.cancel ? 0 : 1);
    EXPECT_EQ(s.evt_tdc_pair, 1);
    EXPECT_EQ(s.mt_clock, 8u);
    EXPECT_DOUBLE_EQ(s.ovfl_period, 0.0008192);
    EXPECT_EQ(ov_base, kFineDiv << 6);
    EXPECT_EQ(fhndl, 0);
    fifo_image_mode = 0;
    mod_active[1] = 0;
    parameter_tables_reset();
  }
}

}  // namespace
}  // namespace decode_test
