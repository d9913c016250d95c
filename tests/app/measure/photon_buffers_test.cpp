// Photon buffers: sizes, resizing, the fallback after a failed allocation and freeing; display
// buffers: sizes, slot formulas, trace pointing and allocation failures; the release of the
// analysis's channel buffers.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/measure/memory_config.h"
#include "tests/app/measure/photon_buffers_fixture.h"
#include "tests/support/fail_nth_alloc.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Exercises the buffer allocators against a scripted refusal of memory, so that both a full
// allocation and each fallback can be checked for size, contents, popup warnings and error
// reports. Two file-level refuser functions decide by the name of the requesting site; their
// counters are globals outside the program state, so every fixture's start_case sets them back.
// Tests that walk a table and need a clean state build a FreshProgram per row and call start_case
// again. The photon-buffer tests come first, then sizes, slot arithmetic and trace pointing of the
// display buffers, and last the release of channel buffers and portions.
constexpr uint32_t kMiB = 1048576;

// What the tests' refuser of photon buffers does: records every request, refuses those above a
// limit (from a given request on).
struct ReallocScript {
  // Sizes in bytes in the order asked for, refused requests included; its length doubles as the
  // request counter.
  std::vector<size_t> requests;
  // At SIZE_MAX no request can exceed the limit, so an untouched script refuses nothing.
  size_t fail_above = SIZE_MAX;
  size_t fail_from_call = 0;  // 0-based request from which the limit holds
};
ReallocScript g_script;

// Returning true refuses the request. The byte count includes the two spare records, so a limit
// has to leave room for them: 2 MiB lets the 1 MiB fallback plus 8 bytes through.
bool scripted_refusal(std::string_view site, size_t bytes) {
  if (site != "photon buffer") return false;
  // Taken before the push, which makes it the 0-based number of this request, matching
  // fail_from_call.
  const size_t call = g_script.requests.size();
  g_script.requests.push_back(bytes);
  return call >= g_script.fail_from_call && bytes > g_script.fail_above;
}

class PhotBufTest : public PhotonBuffersTest {
  qd_test::RefuseAlloc refuse_{scripted_refusal};

 protected:
  // The base part comes first because it builds the parameter sets the tests write to. One active
  // module in a FIFO mode is the smallest setup that gets a photon buffer, at index 0.
  void start_case() override {
    PhotonBuffersTest::start_case();
    g_script = ReallocScript{};
    fifo_mode = 1;
    mod_active[0] = 1;
  }
  // The indices that hold a buffer.
  static std::vector<int> with_buffer() {
    std::vector<int> out;
    for (int i = 0; i < kPhotBufIndices; ++i)
      if (phot_buf[static_cast<size_t>(i)] != nullptr) out.push_back(i);
    return out;
  }
};

// Without photon files the setting is held between 32 and 64 MiB; with them it stands as given
// unless a disk limit is on and smaller. The result is then cut to whole records: 10 MiB is
// 10485760 bytes, which 6-byte records fill to 1747626 * 6 = 10485756.
TEST_F(PhotBufTest, SizeFromTheSettingsInWholeRecords) {
  struct Case {
    const char* name;
    int32_t sp_kb;
    int32_t autosave;
    int32_t limited;
    uint32_t limit;
    uint16_t record;
    uint32_t size;
  };
  const Case cases[] = {
      {"16 MiB without photon files: at least 32 MiB", 16384, 0, 0, 0, 4, 32 * kMiB},
      {"100 MiB without photon files: at most 64 MiB", 102400, 0, 0, 0, 4, 64 * kMiB},
      {"40 MiB of 6-byte records", 40960, 0, 0, 0, 6, 40 * kMiB / 6 * 6},
      {"photon files with a 10 MiB disk limit", 40960, 1, 1, 10 * kMiB, 4, 10 * kMiB},
      {"the disk limit in 6-byte records", 40960, 1, 1, 10 * kMiB / 6 * 6, 6, 10485756},
      {"photon files without a limit are not clamped", 4096, 1, 0, 10 * kMiB, 4, 4 * kMiB},
      {"a setting below the disk limit", 2048, 1, 1, 10 * kMiB, 4, 2 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own state after load, otherwise the buffer and size of the row before
    // would decide whether anything is requested at all.
    FreshProgram fresh;
    start_case();
    set_ph_buf_kb(c.sp_kb);
    fifo_autosave = c.autosave;
    disk_space_limited = c.limited;
    disk_limit = c.limit;
    bytes_per_frame = c.record;
    EXPECT_EQ(allocate_phot_buffer(1), 0);
    EXPECT_EQ(phot_buf_size, c.size);
    EXPECT_EQ(phot_buf_size % c.record, 0u);
    // one block for the one module, with two spare records
    EXPECT_EQ(g_script.requests, std::vector<size_t>{size_t{c.size} + 2u * c.record});
    EXPECT_EQ(ph_buf_kb(), c.sp_kb) << "a size that was had is not written back";
  }
  EXPECT_TRUE(warnings().empty());
}

// Index m belongs to module m and index m + 4 to the second TDC of an EVT module, so modules 0 and
// 2 give 0, 2 and, for EVT, also 4 and 6.
TEST_F(PhotBufTest, BuffersForTheIndicesInUse) {
  mod_active = {1, 0, 1, 0};
  ASSERT_EQ(allocate_phot_buffer(1), 0);
  EXPECT_EQ(with_buffer(), (std::vector<int>{0, 2}));

  // Dropping the buffers between the steps makes each check see what its own call allocated, not
  // what the step before left behind.
  photon_buffers_reset();
  evt_module = 121;  // the second TDC of each EVT module has its own buffer
  ASSERT_EQ(allocate_phot_buffer(1), 0);
  EXPECT_EQ(with_buffer(), (std::vector<int>{0, 2, 4, 6}));

  photon_buffers_reset();
  fifo_mode = 0;  // an EVT module that histograms in software needs them outside FIFO modes too
  ASSERT_EQ(allocate_phot_buffer(1), 0);
  EXPECT_EQ(with_buffer(), (std::vector<int>{0, 2, 4, 6}));
}

TEST_F(PhotBufTest, ResizedOnlyWhenTheSizeChangesKeepingTheContents) {
  ASSERT_EQ(allocate_phot_buffer(1), 0);
  phot_buf[0][0] = 0x1234;
  phot_buf[0][100] = 0x5678;
  // With the first allocation's requests forgotten, an empty list after the second call proves
  // that an unchanged size asks for no memory.
  g_script.requests.clear();
  ASSERT_EQ(allocate_phot_buffer(1), 0);
  EXPECT_TRUE(g_script.requests.empty());

  set_ph_buf_kb(50 * 1024);
  ASSERT_EQ(allocate_phot_buffer(1), 0);
  EXPECT_EQ(phot_buf_size, 50 * kMiB);
  // One request for the new size plus two 4-byte spare records. The values written before the call
  // must survive it, so the block has to be resized or copied, not replaced by a blank one.
  EXPECT_EQ(g_script.requests, std::vector<size_t>{50 * kMiB + 8});
  EXPECT_EQ(phot_buf[0][0], 0x1234);
  EXPECT_EQ(phot_buf[0][100], 0x5678);
}

// The call returns -1 even though the fallback succeeds, so a caller learns that it did not get
// the size it set. The size in use is written back to SP_PH_BUF in whole kB, rounded down: 1048572
// / 1024 gives 1023.
TEST_F(PhotBufTest, FailedAllocationFallsBackToOneMebibyteForEveryIndex) {
  struct Case {
    uint16_t record;
    uint32_t fallback;
    int32_t sp_kb;
  };
  for (const Case c : {Case{4, 1048576, 1024}, Case{6, 1048572, 1023}}) {
    SCOPED_TRACE(c.record);
    FreshProgram fresh;
    // The responder keeps the popups it has shown, so it is replaced per row to let the check
    // expect exactly one warning. It is assigned in place, which keeps the registered address
    // valid.
    responder = plat::ui::ScriptedResponder{};
    start_case();
    g_script.fail_above = 2 * kMiB;
    mod_active = {1, 1, 0, 1};
    bytes_per_frame = c.record;
    set_ph_buf_kb(100 * 1024);

    EXPECT_EQ(allocate_phot_buffer(1), -1);
    // The warning names the size after the clamp to 64 MiB and the cut to whole records, not the
    // 100 MiB set: 65536 kB for 4-byte records, 65535 kB for 6-byte ones.
    const uint32_t tried_kb = 64 * kMiB / c.record * c.record / 1024;
    EXPECT_EQ(warnings(), std::vector<std::string>{"Cannot allocate " + std::to_string(tried_kb) +
                                                   " kB of memory for photons buffer"});
    EXPECT_EQ(with_buffer(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(phot_buf_size, c.fallback);
    EXPECT_EQ(phot_buf_size % c.record, 0u) << "a full buffer ends on a whole record";
    EXPECT_EQ(ph_buf_kb(), c.sp_kb);
    EXPECT_EQ(g_script.requests.back(), size_t{c.fallback} + 2u * c.record);
    // A fallback that works is told to the user by the popup alone; NOT_ALLOC is kept for the case
    // where no buffer is left.
    EXPECT_TRUE(reports.reports.empty());
    reports.reports.clear();
  }
}

// All indices share the one phot_buf_size, so a buffer that already got the larger size must come
// down too. The four requests show it: 32 MiB for index 0, 32 MiB refused for index 1, then 1 MiB
// for both.
TEST_F(PhotBufTest, AFallbackAtALaterIndexShrinksTheEarlierBuffers) {
  mod_active = {1, 1, 0, 0};
  g_script.fail_above = 2 * kMiB;
  g_script.fail_from_call = 1;  // index 0 gets its 32 MiB, index 1 does not
  ASSERT_EQ(allocate_phot_buffer(1), -1);
  EXPECT_EQ(g_script.requests,
            (std::vector<size_t>{32 * kMiB + 8, 32 * kMiB + 8, kMiB + 8, kMiB + 8}));
  EXPECT_EQ(with_buffer(), (std::vector<int>{0, 1}));
  EXPECT_EQ(phot_buf_size, kMiB);
  EXPECT_EQ(warnings().size(), 1u);
}

// When a resize is refused but the old block is still there, it stays in use with its contents,
// and no 1 MiB fallback replaces it. The setting goes back to the size kept: 64 MiB asked, 32 MiB
// written back.
TEST_F(PhotBufTest, AnIndexWithItsOldBlockKeepsItAndThePreviousSize) {
  ASSERT_EQ(allocate_phot_buffer(1), 0);
  phot_buf[0][7] = 77;
  set_ph_buf_kb(64 * 1024);
  g_script.fail_above = 40 * kMiB;
  EXPECT_EQ(allocate_phot_buffer(1), -1);
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(phot_buf_size, 32 * kMiB);
  EXPECT_EQ(phot_buf[0][7], 77);
  EXPECT_EQ(ph_buf_kb(), 32 * 1024);
}

TEST_F(PhotBufTest, NoBufferAtAllLogsNotAllocAndLeavesNone) {
  mod_active = {1, 1, 0, 0};
  g_script.fail_above = 2 * kMiB;
  g_script.fail_from_call = 1;
  ASSERT_EQ(allocate_phot_buffer(1), -1);  // index 0 at 32 MiB, then both at the fallback

  g_script = ReallocScript{};
  // Any request above zero bytes is now refused, while both indices still hold the 1 MiB blocks of
  // the call before. Those must go as well, since phot_buf_size ends at 0.
  g_script.fail_above = 0;  // now nothing can be had, not even the fallback of index 1
  set_ph_buf_kb(512);
  fifo_autosave = 1;  // photon files without a limit: the small setting stands
  EXPECT_EQ(allocate_phot_buffer(1), -1);
  expect_reports(reports, {{"NOT_ALLOC", {"phot_buf"}, "", 0, 0}});
  EXPECT_TRUE(with_buffer().empty()) << "no block is left without a valid size";
  EXPECT_EQ(phot_buf_size, 0u);
  EXPECT_EQ(ph_buf_kb(), 512) << "nothing is written back";

  // A failed fallback after a larger size: one warning, then the report.
  reports.reports.clear();
  responder = plat::ui::ScriptedResponder{};
  // Without photon files the 512 kB setting is raised to 32 MiB again, so this time the refused
  // size lies above the fallback and the warning comes before the report.
  fifo_autosave = 0;
  EXPECT_EQ(allocate_phot_buffer(1), -1);
  EXPECT_EQ(warnings().size(), 1u);
  expect_reports(reports, {{"NOT_ALLOC", {"phot_buf"}, "", 0, 0}});
  EXPECT_TRUE(with_buffer().empty());
  EXPECT_EQ(phot_buf_size, 0u);
}

// Freeing counts as success and returns 0. Each row starts by allocating indices 0 and 4 and then
// changes the settings; in the first two rows the module is no longer EVT, yet index 4 must be
// freed too, so the release cannot go by the indices currently in use.
TEST_F(PhotBufTest, FreedByZeroOutsideTheFifoModesAndWithHardwareHistograms) {
  struct Case {
    const char* name;
    int alloc;
    int16_t fifo;
    int16_t evt;
    int16_t hard_hist;
  };
  const Case cases[] = {
      {"alloc 0", 0, 1, 0, 0},
      {"no FIFO mode on a TPX module", 1, 0, 0, 0},
      {"EVT module histogramming in hardware", 1, 1, 121, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fifo_mode = 1;
    evt_module = 121;
    evt_hard_hist = 0;
    ASSERT_EQ(allocate_phot_buffer(1), 0);
    ASSERT_EQ(with_buffer(), (std::vector<int>{0, 4}));
    fifo_mode = c.fifo;
    evt_module = c.evt;
    evt_hard_hist = c.hard_hist;
    EXPECT_EQ(allocate_phot_buffer(c.alloc), 0);
    EXPECT_TRUE(with_buffer().empty());
    EXPECT_EQ(phot_buf_size, 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Display buffers.

int g_calloc_calls = 0;
// The counter starts at 0 and goes up, so -1 matches no request and nothing is refused.
int g_calloc_fail_at = -1;
// Refuses exactly one display-buffer request, the one whose 0-based number is g_calloc_fail_at;
// requests after it would be granted. Other sites are neither counted nor refused.
bool counted_refusal(std::string_view site, size_t) {
  if (site != "display buffer") return false;
  return g_calloc_calls++ == g_calloc_fail_at;
}

class DispBufTest : public PhotonBuffersTest {
  qd_test::RefuseAlloc refuse_{counted_refusal};

 protected:
  // Runs again for each row of a table, so the counters and the shown trace are set back here.
  // Modules 0 and 1 are active and 2 and 3 are not, which lets the tests check that inactive
  // modules get no buffers.
  void start_case() override {
    PhotonBuffersTest::start_case();
    g_calloc_calls = 0;
    g_calloc_fail_at = -1;
    fifo_module = 1;
    fifo_mode = 1;
    max_fifo_rchan = 16;
    mod_active = {1, 1, 0, 0};
    max_curve = 16;  // the curves a trace may show
    mark_shown_trace();
  }
  // An active decay trace of channel 2 of module 1: the traces are re-pointed at the buffers
  // when it is to be read again and its curve lies in module 1's decay buffer.
  static void mark_shown_trace() {
    trace_2d& t = traces[0];
    t.active = 1;
    t.valid = 1;
    t.module = 1;
    t.channel = 2;
    // Starting from a null pointer and valid = 1 makes both effects of re-pointing visible: the
    // pointer gets set and valid drops to 0.
    t.curve_data = nullptr;
  }
  // Each curve takes block_length + 2 entries, so channel 2 starts one such stride into the
  // buffer. The points begin one entry after the start of the curve.
  static bool traces_repointed() {
    const trace_2d& t = traces[0];
    return t.valid == 0 && fifo_disp_buffer[1] != nullptr &&
           t.curve_data == fifo_disp_buffer[1] + (block_length + 2) &&
           t.point_data == t.curve_data + 1;
  }
};

// With 16 routing channels a partner module takes 16 * 16 pairs * 2 slots = 512, and four partner
// modules make 2048. disp_buf_size is in bytes: 0x1002 four-byte entries for each of 16 channels,
// or 0x10002 with an EVT module.
TEST_F(DispBufTest, SizesFromTheRoutingChannels) {
  ASSERT_EQ(allocate_disp_buffers(), 0);
  EXPECT_EQ(fcs_mod_offs, 512);
  EXPECT_EQ(fcs_size, 2048);
  EXPECT_EQ(fida_mod_offs, 16);
  EXPECT_EQ(disp_buf_size, 0x1002u * 16 * 4);
  EXPECT_TRUE(traces_repointed());
  for (size_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const bool active = m < 2;
    for (const void* p :
         {static_cast<void*>(fifo_disp_buffer[m]), static_cast<void*>(fcs_disp_buffer[m]),
          static_cast<void*>(fit_disp_buffer[m]), static_cast<void*>(used_fcs[m]),
          static_cast<void*>(fida_disp_buffer[m]), static_cast<void*>(filda_disp_buffer[m]),
          static_cast<void*>(mt_disp_buffer[m]), static_cast<void*>(mcs_disp_buffer[m]),
          static_cast<void*>(used_fida[m]), static_cast<void*>(used_filda[m]),
          static_cast<void*>(used_mt[m]), static_cast<void*>(used_msc[m]),
          static_cast<void*>(used_tcspc[m]), static_cast<void*>(used_msc_img[m])})
      EXPECT_EQ(p != nullptr, active);
  }
  // zeroed, to their last entries
  EXPECT_EQ(fifo_disp_buffer[1][disp_buf_size / 4 - 1], 0u);
  EXPECT_EQ(fcs_disp_buffer[1][2047], nullptr);
  // The last of 1024 entries: two FCS slots belong to one channel pair, so the per-pair array is
  // half as long as fcs_size.
  EXPECT_EQ(used_fcs[1][1023], 0);

  free_disp_buffers();
  evt_module = 121;
  ASSERT_EQ(allocate_disp_buffers(), 0);
  EXPECT_EQ(disp_buf_size, 0x10002u * 16 * 4);
}

// The curves the analysis puts into the slots go with their arrays: at a second allocation
// (after max_fifo_rchan changed, too) and at exit; nothing leaks.
TEST_F(DispBufTest, TheCurvesOfTheSlotsGoWithTheirArrays) {
  // Fills every slot with a curve of its own from calloc, because the release frees what the slots
  // point to. The loop bounds are read at the time of the call, so the second fill follows the
  // smaller layout.
  const auto fill = [] {
    for (size_t m = 0; m < 2; ++m) {
      for (int32_t i = 0; i < fcs_size; ++i)
        fcs_disp_buffer[m][i] = static_cast<double*>(std::calloc(4, sizeof(double)));
      fit_disp_buffer[m][3] = static_cast<double*>(std::calloc(4, sizeof(double)));
      for (int c = 0; c < fida_mod_offs; ++c) {
        fida_disp_buffer[m][c] = static_cast<double*>(std::calloc(4, sizeof(double)));
        filda_disp_buffer[m][c] = static_cast<double*>(std::calloc(4, sizeof(double)));
        mt_disp_buffer[m][c] = static_cast<uint32_t*>(std::calloc(4, sizeof(uint32_t)));
        mcs_disp_buffer[m][c] = static_cast<uint32_t*>(std::calloc(4, sizeof(uint32_t)));
      }
    }
  };
  ASSERT_EQ(allocate_disp_buffers(), 0);
  fill();
  // Fewer channels mean fewer slots in the new arrays. Freeing the old ones by the new count would
  // miss the curves in their upper slots.
  max_fifo_rchan = 4;  // the old arrays keep the slots they were made with
  ASSERT_EQ(allocate_disp_buffers(), 0);
  EXPECT_EQ(fcs_disp_buffer[1][0], nullptr);
  EXPECT_EQ(fida_disp_buffer[1][0], nullptr);
  fill();
  free_disp_buffers();
  EXPECT_EQ(fcs_disp_buffer[1], nullptr);
}

// Without a FIFO module the call succeeds without a single request and leaves the shown trace as
// it was.
TEST_F(DispBufTest, NothingWithoutFifoModes) {
  fifo_module = 0;
  EXPECT_EQ(allocate_disp_buffers(), 0);
  EXPECT_EQ(fifo_disp_buffer[0], nullptr);
  EXPECT_EQ(g_calloc_calls, 0);
  EXPECT_EQ(traces[0].valid, 1);
}

// Fourteen requests per module put module 1's decay buffer at number 14 and its FCS buffer at 15.
// A refusal ends the loop, so what was allocated before it stays and nothing after it is made.
TEST_F(DispBufTest, AFailedDecayOrFcsBufferStopsTheAllocation) {
  // calls per module: decay, FCS, then twelve more
  struct Case {
    int fail_at;
    const char* name;
    bool module0_complete;
    bool module1_decay;
  };
  for (const Case c : {Case{0, "fifo_disp_buffer", false, false},
                       Case{1, "fcs_disp_buffer", false, false},
                       Case{14, "fifo_disp_buffer", true, false},
                       Case{15, "fcs_disp_buffer", true, true}}) {
    SCOPED_TRACE(c.fail_at);
    FreshProgram fresh;
    start_case();
    reports.reports.clear();
    g_calloc_fail_at = c.fail_at;
    EXPECT_EQ(allocate_disp_buffers(), -1);
    expect_reports(reports, {{"NOT_ALLOC", {c.name}, "", 0, 0}});
    // Just the size that belongs to the refused buffer is zeroed; the other keeps its value, even
    // where module 0 already has a complete set.
    const bool decay_failed = std::string(c.name) == "fifo_disp_buffer";
    EXPECT_EQ(disp_buf_size == 0, decay_failed);
    EXPECT_EQ(fcs_size == 0, !decay_failed);
    EXPECT_EQ(used_msc_img[0] != nullptr, c.module0_complete);
    EXPECT_EQ(fifo_disp_buffer[1] != nullptr, c.module1_decay);
    EXPECT_EQ(fcs_disp_buffer[1], nullptr);
    EXPECT_EQ(fit_disp_buffer[1], nullptr);
    // The traces are re-pointed after a complete allocation, so a stopped one must leave them
    // alone.
    EXPECT_EQ(traces[0].valid, 1);
  }
}

TEST_F(DispBufTest, FcsSlotOfAChannelPairAndPartnerModule) {
  ASSERT_EQ(allocate_disp_buffers(), 0);
  trace_2d& t = traces[16 + 3];
  t.module = 1;
  t.module2 = 1;
  t.channel = 2;
  t.channel2 = 3;
  // Partner module 1 starts at 512, and channels 2 and 3 add ((2 - 1) * 16 + (3 - 1)) * 2 = 36,
  // giving 548. The trace's own module picks the array, not the slot.
  EXPECT_EQ(get_fcs_buf_idx(3), 548);
  // A kind has eight traces, so 8 and -1 lie just outside the valid indices 0 to 7.
  EXPECT_EQ(get_fcs_buf_idx(8), -1);
  EXPECT_EQ(get_fcs_buf_idx(-1), -1);

  double fcs[4], companion[4], fit[4];
  fcs_disp_buffer[1][548] = fcs;
  fcs_disp_buffer[1][549] = companion;
  fit_disp_buffer[1][274] = fit;
  // Kind 2, index 3 is traces[2 * 8 + 3]. The FCS curve comes from the even slot, its companion
  // from the next one, and the fit from half the slot number, 548 / 2 = 274.
  set_trace_hst_buffers(2, 3);
  EXPECT_EQ(t.fcs_data, fcs);
  EXPECT_EQ(t.hist_data, companion);
  EXPECT_EQ(t.fit_data, fit);
  // the curves are the test's own: the slots give them back before the buffers are freed
  fcs_disp_buffer[1][548] = fcs_disp_buffer[1][549] = nullptr;
  fit_disp_buffer[1][274] = nullptr;
}

// Every kind gets a different address, so a mix-up between two buffers would show. Kinds 3, 4, 8
// and 9 hold doubles and go to hist_data; 5, 6 and 7 hold counts and go to point_data.
TEST_F(DispBufTest, HistogramAndMomentTracesByKind) {
  ASSERT_EQ(allocate_disp_buffers(), 0);
  double values[8];
  uint32_t counts[8];
  fida_disp_buffer[1][1] = &values[3];
  filda_disp_buffer[1][1] = &values[4];
  mt_disp_buffer[1][1] = &counts[5];
  mcs_disp_buffer[1][1] = &counts[6];
  m0_disp_buffer[1][20] = &counts[7];
  m1_disp_buffer[1][1] = &values[1];
  m2_disp_buffer[1][1] = &values[2];
  struct Case {
    int kind;
    double* hist;
    uint32_t* points;
  };
  const Case cases[] = {{3, &values[3], nullptr}, {4, &values[4], nullptr},
                        {5, nullptr, &counts[5]}, {6, nullptr, &counts[6]},
                        {7, nullptr, &counts[7]}, {8, &values[1], nullptr},
                        {9, &values[2], nullptr}};
  double old_fcs = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    trace_2d& t = traces[static_cast<size_t>(c.kind * 8 + 2)];
    t.module = 1;
    t.channel = 2;
    t.sub_index = 5;  // moment 0: channel 2, sub-curve 5 is slot 20
    // Moment 0 has 16 sub-curves per channel, both counted from 1: (2 - 1) * 16 + (5 - 1) = 20.
    // The other kinds use channel - 1, here slot 1.
    t.fcs_data = t.fit_data = &old_fcs;
    set_trace_hst_buffers(c.kind, 2);
    EXPECT_EQ(t.hist_data, c.hist);
    EXPECT_EQ(t.point_data, c.points);
    EXPECT_EQ(t.fcs_data, nullptr);
    EXPECT_EQ(t.fit_data, nullptr);
  }
  // the moment slots are the moment analysis's to free, the others' curves the test's own
  m0_disp_buffer[1][20] = nullptr;
  m1_disp_buffer[1][1] = m2_disp_buffer[1][1] = nullptr;
  fida_disp_buffer[1][1] = filda_disp_buffer[1][1] = nullptr;
  mt_disp_buffer[1][1] = mcs_disp_buffer[1][1] = nullptr;
}

// The slot must be checked before any pointer of the trace is written. All four pointers start at
// known addresses, so a trace that was half updated or cleared would fail too.
TEST_F(DispBufTest, ASlotOutsideItsBufferLeavesTheTraceUnchanged) {
  ASSERT_EQ(allocate_disp_buffers(), 0);
  double sentinel = 0.0;
  uint32_t count = 0;
  struct Case {
    int kind;
    int module, module2, channel, channel2, sub;
  };
  // The first FCS row gives ((1 - 1) * 16 + (0 - 1)) * 2 = -2, the second 4 * 512 = 2048, one past
  // the end. For moment 0, channel 9 gives 8 * 16 = 128, and sub-curve 0 of channel 1 gives -1.
  const Case cases[] = {
      {2, 0, 0, 1, 0, 1},   // slot -2
      {2, 0, 4, 1, 1, 1},   // slot 2048: beyond the four partner modules
      {3, 0, 0, 0, 0, 1},   // channel 0
      {4, 0, 0, 17, 0, 1},  // beyond the routing channels
      {5, 0, 0, 17, 0, 1},
      {7, 0, 0, 9, 0, 1},   // moment 0 beyond its 128 slots
      {7, 0, 0, 1, 0, 0},   // sub-curve 0
      {9, 0, 0, 17, 0, 1},
      {3, 5, 0, 1, 0, 1},   // no such module
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    trace_2d& t = traces[static_cast<size_t>(c.kind * 8)];
    t.module = c.module;
    t.module2 = c.module2;
    t.channel = c.channel;
    t.channel2 = c.channel2;
    t.sub_index = static_cast<int16_t>(c.sub);
    t.fcs_data = t.hist_data = t.fit_data = &sentinel;
    t.point_data = &count;
    set_trace_hst_buffers(c.kind, 0);
    EXPECT_EQ(t.fcs_data, &sentinel);
    EXPECT_EQ(t.hist_data, &sentinel);
    EXPECT_EQ(t.fit_data, &sentinel);
    EXPECT_EQ(t.point_data, &count);
  }
}

TEST_F(DispBufTest, DecayTracesCountInTheDecayBufferInFifoModes) {
  ASSERT_EQ(allocate_disp_buffers(), 0);
  block_length = 256;
  bank_offset = 1000;
  blocks_per_page = 64;
  max_curve = 16;
  uint32_t page_curve[300];
  trace_2d& t = traces[1];
  t.module = 1;
  t.channel = 3;
  t.page = 2;
  t.curve = 2;
  t.page_data = page_curve;

  // Kinds 0 and 1 both work on the first eight traces, so this call and the later ones with kind 0
  // change the same traces[1].
  set_trace_hst_buffers(1, 1);
  EXPECT_EQ(t.curve_data, fifo_disp_buffer[1] + 2 * 258);
  EXPECT_EQ(t.point_data, t.curve_data + 1);
  // Bank offset 1000, one full page of 64 blocks before page 2, and channel 3 counted from 0.
  // Curve 2 adds nothing in this mode.
  EXPECT_EQ(t.block_no, 1000 + 64 + 2);

  scan_rout_mode = 1;  // curves count in the block number
  fifo_image_mode = 1;  // the FIFO image mode shows page memory
  set_trace_hst_buffers(0, 1);
  EXPECT_EQ(t.curve_data, page_curve);
  EXPECT_EQ(t.point_data, page_curve + 1);
  // The 16 is the share of curve 2, which now counts; page and channel contribute as before.
  EXPECT_EQ(t.block_no, 1000 + 64 + 16 + 2);

  fifo_image_mode = 0;
  scan_rout_mode = 0;
  meas_mode = 12;
  t.channel = 17;  // no curve of its own in the decay buffer
  set_trace_hst_buffers(0, 1);
  EXPECT_EQ(t.curve_data, page_curve);
  // Curve 2 adds 16 again although scan_rout_mode is off, here under measurement mode 12, and
  // channel 17 adds the other 16.
  EXPECT_EQ(t.block_no, 1000 + 64 + 16 + 16);

  // Channel 3 has a curve in the decay buffer, but outside the FIFO modes the trace must read page
  // memory all the same.
  fifo_mode = 0;
  t.channel = 3;
  set_trace_hst_buffers(0, 1);
  EXPECT_EQ(t.curve_data, page_curve);
}

// ---------------------------------------------------------------------------------------------
// Channel buffers at shutdown.

void* block() { return std::malloc(16); }

TEST_F(PhotonBuffersTest, ChannelBuffersAndPortionsAreFreedAndCleared) {
  channels(4);
  fcs_module_state& mod = FCSmod[0];
  // Three cascades go with carry arrays of five entries below, two more than the count, so the
  // release has to reach entries 3 and 4 as well.
  mod.no_of_cascades = 3;
  chan_list_rec& ch = mod.chan[1];
  ASSERT_EQ(plat::threads::lock_new(&ch.lock), plat::threads::kOk);
  // The release zeroes ch.lock, so the handle is kept here to ask the lock table afterwards
  // whether the lock itself is gone.
  const int lock = ch.lock;
  ch.diff_list = static_cast<uint32_t*>(block());
  ch.adc_list = static_cast<uint16_t*>(block());
  ch.diff_file = static_cast<char*>(block());
  ch.adc_file = static_cast<char*>(block());
  ch.fcs_buf = static_cast<double*>(block());
  ch.cross_buf = static_cast<uint32_t*>(block());
  ch.fida_hist = static_cast<double*>(block());
  ch.filda_hist = static_cast<double*>(block());
  ch.mcs_trace = static_cast<uint32_t*>(block());
  ch.decay_carry = block();
  ch.conv_ring = block();
  for (void** p : {&ch.mt_gaps, &ch.mt_weights, &ch.mt_rem, &ch.mt_rebin_pos, &ch.mt_gaps_b,
                   &ch.mt_weights_b, &ch.mt_rem_b, &ch.mt_b_skip, &ch.mt_b_skip_copy, &ch.mt_lag,
                   &ch.mt_wa, &ch.mt_pend_a})
    *p = block();
  for (void*** arr : {&ch.mt_carry_b_gaps, &ch.mt_carry_b_weights, &ch.mt_carry_a_gaps,
                      &ch.mt_carry_a_weights}) {
    *arr = static_cast<void**>(std::calloc(5, sizeof(void*)));
    for (int k = 0; k < 5; ++k)
      if (k != 2) (*arr)[k] = block();  // an empty cascade entry is passed over
  }
  free_chan_buffers(&mod, &ch);
  EXPECT_EQ(ch.lock, 0);
  EXPECT_EQ(plat::threads::lock_get(lock), plat::threads::kErrBadLock);
  for (const void* p : {static_cast<void*>(ch.diff_list), static_cast<void*>(ch.adc_list),
                        static_cast<void*>(ch.diff_file), static_cast<void*>(ch.adc_file),
                        static_cast<void*>(ch.fcs_buf), static_cast<void*>(ch.cross_buf),
                        static_cast<void*>(ch.fida_hist), static_cast<void*>(ch.filda_hist),
                        static_cast<void*>(ch.mcs_trace), ch.decay_carry, ch.conv_ring, ch.mt_gaps,
                        ch.mt_weights, ch.mt_rem, ch.mt_rebin_pos, ch.mt_gaps_b, ch.mt_weights_b,
                        ch.mt_rem_b, ch.mt_b_skip, ch.mt_b_skip_copy, ch.mt_lag, ch.mt_wa,
                        ch.mt_pend_a, static_cast<void*>(ch.mt_carry_b_gaps),
                        static_cast<void*>(ch.mt_carry_b_weights),
                        static_cast<void*>(ch.mt_carry_a_gaps),
                        static_cast<void*>(ch.mt_carry_a_weights)})
    EXPECT_EQ(p, nullptr);
  // This works because the first release set every pointer and the lock to zero. A null module or
  // channel is accepted and ignored.
  free_chan_buffers(&mod, &ch);  // a second release finds nothing to free
  free_chan_buffers(nullptr, &ch);
  free_chan_buffers(&mod, nullptr);

  for (int c = 0; c < 4; ++c)
    if (c != 2)
      mod.chan[c].portions =
          static_cast<chan_portion_rec*>(std::calloc(4, sizeof(chan_portion_rec)));
  mod.portions = static_cast<portion_rec*>(std::calloc(4, sizeof(portion_rec)));
  // Channel 2 has no portions, so the loop over the channels must pass a null entry and still free
  // those of channel 3 and the module's own array.
  free_portions(&mod);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(mod.chan[c].portions, nullptr);
  EXPECT_EQ(mod.portions, nullptr);
  free_portions(nullptr);
  plat::threads::lock_reset();
}

}  // namespace
}  // namespace tpxm_test
