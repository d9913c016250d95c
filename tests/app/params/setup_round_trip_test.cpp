// Round trips of the SETUP text: randomised states of all four parameter sets, the traces and
// the windows are stored, the state is put back to its defaults, the text is read again and
// stored once more; both texts must be equal. Once straight from the block, once through the
// SETUP section of a real setup file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/window_intervals.h"
#include "app/params/setter_cases_scan.h"
#include "app/params/setup_records.h"
#include "app/params/setup_text_reader.h"

#include "app/measure/state_machine.h"
#include "app/params/setup_text_writer.h"
#include "common/qd_file.h"
#include "tests/app/params/setup_block_decoder.h"
#include "tests/app/support/system_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Every system id only stores its value: the round trip is about the text, not about what the
// cases derive from the values. The flyback ids keep the requested value, as their cases do.
void store_case(SetterCall& c) {
  if (c.id == SP_FLB_X) flbx_orig = c.value.i;
  if (c.id == SP_FLB_Y) flby_orig = c.value.i;
  sp_store(c, static_cast<int16_t>(c.id), c.value);
}

class SetupRoundTripTest : public SystemTest {
 protected:
  void start_case() override {
    SystemTest::start_case();
    for (int id = 0; id < kNoOfSystParameters; ++id) set_setter_case(id, &store_case);
    use_slots(184, {0, 1});
    set_type_properties(184);
    common_settings = 0;
    file_soft_revision = kSetupSoftRevision;
    prepare_qd_bin_hdr();
    max_curve = 16;
    max_page = 4;
    max_frame = 8;
    ncx = 64;
    ncy = 32;
    scan_x = 128;
    scan_y = 96;
  }
  void TearDown() override {
    SystemTest::TearDown();
  }

  // A text without ']', ';' and runs of blanks, which the container would change.
  std::string random_text(size_t max_len) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/";
    std::string s;
    const size_t n = std::uniform_int_distribution<size_t>(1, max_len)(rng_);
    for (size_t i = 0; i < n; ++i)
      s += kChars[std::uniform_int_distribution<size_t>(0, sizeof kChars - 2)(rng_)];
    return s;
  }
  int64_t random_int(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
  }
  // A float of the record's range whose 8-digit text reads back as the same float.
  float random_float(float lo, float hi) {
    for (;;) {
      const float v = lo + (hi - lo) * std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_);
      char text[32];
      std::snprintf(text, sizeof text, "%.8g", static_cast<double>(v));
      if (v >= lo && v <= hi && std::strtof(text, nullptr) == v) return v;
    }
  }
  // A random value within the record's limits or list.
  parameter_value random_value(const parameter_set* set, int16_t id) {
    const parameter_record& r = *set->records[id];
    parameter_value v{};
    if (r.list != nullptr) {
      const par_slot& e = r.list[random_int(r.min.i, r.max.i)];
      switch (r.type) {
        case 'C': v.c = e.c; break;
        case 'F': v.f = e.f; break;
        default: v.i = e.i; break;
      }
      return v;
    }
    switch (r.type) {
      case 'F': v.f = random_float(r.min.f, r.max.f); break;
      case 'U': v.u = static_cast<uint32_t>(random_int(r.min.u, r.max.u)); break;
      case 'S': {
        const std::string t = random_text(60);
        std::snprintf(v.s, sizeof v.s, "%s", t.c_str());
        break;
      }
      default: v.i = static_cast<int32_t>(random_int(r.min.i, r.max.i)); break;
    }
    return v;
  }
  static bool colour_id(int16_t id) {
    return id == DI_GCOL_F || id == DI_GCOL_B || id == DI_BOD_C || id == DI_3DCOL;
  }

  void randomise() {
    for (int16_t id = 0; id < kNoOfSystParameters; ++id)
      ASSERT_EQ(set_system_parameter(id, random_value(syst_params, id)), 0);
    for (int16_t id = PR_PDEV; id < kNoOfProgParameters; ++id)
      ASSERT_EQ(set_parameter(prog_params, id, random_value(prog_params, id)), 0);
    ASSERT_EQ(set_parameter(prog_params, PR_PDEV, value_of(int32_t(random_int(0, 1)))), 0);
    ASSERT_EQ(set_parameter(prog_params, PR_SAVE_T, value_of(int32_t{0})), 0);  // the load clears it
    for (int16_t id = 0; id < kNoOfDispParameters; ++id) {
      parameter_value v = random_value(disp_params, id);
      if (colour_id(id) && v.i >= 1 && v.i <= 15) v.i += 16;  // old colour indices are converted
      ASSERT_EQ(set_parameter(disp_params, id, v), 0);
    }
    // the module lines go through the module setter: the sets hold what the modules took
    for (int m = 0; m < 2; ++m)
      for (int16_t id = 0; id < kNoOfModParameters; ++id)
        (void)set_module_parameter(static_cast<int16_t>(m), id, random_value(mod_par[m], id));
    common_settings = read_parameter(prog_params, PR_PDEV).i;

    const int32_t win[5] = {read_parameter(syst_params, SP_XWIN_N).i,
                            read_parameter(syst_params, SP_YWIN_N).i,
                            read_parameter(syst_params, SP_TWIN_N).i,
                            read_parameter(syst_params, SP_SXWIN_N).i,
                            read_parameter(syst_params, SP_SYWIN_N).i};
    int active = 0;
    for (int i = 0; i < kTracesPerKind; ++i) {
      trace_2d& t = traces[i];
      trace_2d& f = traces[2 * kTracesPerKind + i];
      t.active = static_cast<int16_t>(random_int(0, 1));
      active += t.active;
      t.colour = static_cast<int32_t>(random_int(16, 0xFFFFFF));
      t.curve = static_cast<int32_t>(random_int(1, max_curve));
      t.page = static_cast<int32_t>(random_int(1, max_page));
      t.frame = static_cast<int32_t>(random_int(1, 65536));
      t.x_win = static_cast<int16_t>(random_int(1, win[0]));
      t.y_win = static_cast<int16_t>(random_int(1, win[1]));
      t.t_win = static_cast<int16_t>(random_int(1, win[2]));
      t.sx_win = static_cast<int16_t>(random_int(1, win[3]));
      t.sy_win = static_cast<int16_t>(random_int(1, win[4]));
      t.module = static_cast<int32_t>(random_int(0, 1));
      f.cross_chan = static_cast<int32_t>(random_int(1, max_curve));
      f.cross_module = static_cast<int32_t>(random_int(0, 1));
    }
    no_of_active_traces = active;
    ASSERT_EQ(set_parameter(disp_params, DI_2DTRNO, value_of(int32_t{active})), 0);

    const int64_t lengths[5] = {ncx, ncy, read_parameter(syst_params, SP_ADC_RE).i, scan_x, scan_y};
    for (int a = 0; a < 5; ++a) {
      wind[a].count = static_cast<int16_t>(random_int(1, 8));
      wind[a].length = static_cast<uint32_t>(lengths[a]);
      for (int k = 0; k < wind[a].count; ++k) {
        const int64_t top = std::max<int64_t>(lengths[a] - 1, 0);
        const int64_t first = random_int(0, top);
        wind[a].win[k] = {static_cast<uint32_t>(first), static_cast<uint32_t>(random_int(first, top))};
      }
    }
    init_grpara();  // the main window shows what the display parameters say
  }

  // Back to the defaults: fresh sets, cleared traces and window points (the window counts
  // follow their count parameters, not the lines, and stay).
  void defaults() {
    parameter_tables_reset();
    create_program_parameter_sets(0);
    give_module_sets();
    traces_reset();
    no_of_active_traces = 0;
    for (auto& w : wind)
      for (auto& p : w.win) p = {0, 0};
    common_settings = 0;
  }

  // The text part of a block, the binary part left out (its records are not read here).
  static std::vector<std::string> text_of(const std::vector<char>& block) {
    const DecodedSetup d = decode_setup(block);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.bin_length, kSetupBinLength);
    return d.lines;
  }
  static std::vector<char> store() {
    const int32_t n = store_setup(-1, nullptr);
    std::vector<char> b(static_cast<size_t>(n));
    EXPECT_EQ(store_setup(-1, b.data(), b.size()), n);
    return b;
  }
  static void load_all(const char* text, size_t size) {
    for (int part : {kSetupSysPara, kSetupTracePara, kSetupWindPara}) load_setup(text, size, part);
    init_grpara();  // no main-window record was taken
  }

  std::mt19937 rng_;
};

TEST_F(SetupRoundTripTest, RandomStatesReadBackFromTheBlock) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng_.seed(seed);
    randomise();
    const std::vector<char> first = store();
    defaults();
    ReportRecorder rec;
    load_all(first.data(), first.size());
    EXPECT_TRUE(rec.reports.empty()) << ::testing::PrintToString(rec.ids());
    EXPECT_EQ(file_module_map_count, 2);
    const std::vector<std::string> want = text_of(first), got = text_of(store());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
  }
}

TEST_F(SetupRoundTripTest, RandomStatesReadBackThroughASetupFile) {
  for (unsigned seed = 11; seed <= 13; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng_.seed(seed);
    randomise();
    const std::vector<char> first = store();
    const std::string path = dir_.file("round" + std::to_string(seed) + ".set");
    qd::file_class f{};
    ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
    const std::string items = std::string("TITLE : round trip") + '\0' + '\0';
    ASSERT_EQ(qd::put_info(&f, "TPX Setup File", 0x0E, items.c_str()), 0);
    ASSERT_EQ(qd::put_body(&f, first.data()), 0);
    ASSERT_EQ(qd::unlink_qdfile(&f), 0);

    defaults();
    qd::file_class g{};
    ASSERT_EQ(qd::open_qdfile(&g, path.c_str(), nullptr), 1);
    const int32_t room = qd::get_body(&g, nullptr);
    std::vector<char> body(static_cast<size_t>(std::max(room, 0)));
    const int32_t read = qd::get_body(&g, body.data(), body.size());
    ASSERT_EQ(qd::unlink_qdfile(&g), 0);
    ASSERT_GT(read, 0);
    ASSERT_LE(read, room);
    body.resize(static_cast<size_t>(read));
    EXPECT_EQ(qd::bin_para_found & 0xFFFF, kSetupSoftRevision);

    ReportRecorder rec;
    load_all(body.data(), body.size());
    EXPECT_TRUE(rec.reports.empty()) << ::testing::PrintToString(rec.ids());
    const std::vector<std::string> want = text_of(first), got = text_of(store());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
  }
}

}  // namespace
}  // namespace tpxm_test
