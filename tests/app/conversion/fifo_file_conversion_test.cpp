// The FIFO conversion engine: the result files it writes (read back through the independent
// container checker), the setup exchange around it and its failure paths. The photon decoders
// are doubles whose script leaves what a decoder would leave.
#include "app/conversion/fifo_file_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/file_info.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_tables.h"
#include "app/params/setup_text_writer.h"
#include "common/byte_codec.h"
#include "common/file_class.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "tests/app/doubles/photon_decoder_doubles.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/support/dir_listing.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/scoped_env.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

constexpr int kChannels = 256;
constexpr int kFcsPoints = 4;
constexpr int kFcsRow = 8;

// Hist flags: the kind bits in the high byte.
constexpr int16_t kinds(uint32_t bits) { return static_cast<int16_t>(bits << 8); }

class FifoConversion : public WriterTest {
 protected:
  void start_case() override {
    WriterTest::start_case();
    attach_simulated_library();
    attached_ = true;
    {
      const std::string ini = dir.file("tpxm.ini");
      qd_test::write_bytes(ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 112\r\nPCI_CARD_NO = 0\r\n[TPX_MODULE]\r\n");
      std::string p = ini;
      ASSERT_EQ(TPX_init(p.data()), 0);
      ASSERT_EQ(TPX_get_module_info(0, &mod_info[0]), 0);
    }
    parameter_value adc{};
    adc.i = 64;
    (void)set_system_parameter(SP_ADC_RE, adc);
    reset_decoder_doubles();
    run_dir_ = dir.file("run");
    ASSERT_EQ(plat::fs::make_dir(run_dir_.c_str()), 0);
    runtime_.emplace("XDG_RUNTIME_DIR", run_dir_);
    chans_.assign(kChannels, chan_list_rec{});
    used_.assign(kChannels, 0);
    FCSconv.chan = chans_.data();
    FCSconv.used_chan = used_.data();
    FCSconv.fcs_points = kFcsPoints;
    FCSconv.curve_alloc = kFcsRow;
    fifo_mode = 5;
    file_fifo_mode = 5;
    file_module_type = module_type;
    conv_adc_res = static_cast<int32_t>(read_parameter(syst_params, SP_ADC_RE).i);
    mt_resolution = 25e-9;
    no_of_rout_chan = 16;
    init_hst_par_defaults();
    // the measurement's setup: its collection time tells it from the operator's
    set_collect_time(7.5f);
    std::snprintf(set_fname, sizeof set_fname, "%s", dir.file("meas.set").c_str());
    ASSERT_EQ(save(-1, 1, kSaveSetupFile, set_fname, nullptr, 0), 0);
    // the operator's state is one a setup load made: saved and loaded once
    set_collect_time(3.25f);
    const std::string op = dir.file("operator.set");
    ASSERT_EQ(save(-1, 1, kSaveSetupFile, op.c_str(), nullptr, 0), 0);
    ASSERT_EQ(load(kSaveSetupFile, op.c_str(), 3, 1), 0);
    setup_name = "operator.set";
    std::snprintf(s_fname, sizeof s_fname, "%s", "photons.tpx");
    std::snprintf(f_fname, sizeof f_fname, "%s", dir.file("result.wfx").c_str());
    mod_no_info_text = "TPX-112 module";
    create_fcs_file = kConvFcsFile;
    ftime = 0.0;
    c_time = 2.0;
    mtime = 2.0;
    curves = 4;
    rout_chan = 4;
    first_rout_chan = 0;
    AppAttr.conv_hist_flags = kinds(0x01 | 0x02);
    AppAttr.conv_fcs_time = 1.0;
    AppAttr.save_options = 0;
    operator_setup_ = setup_text();
  }
  void withdraw() override {
    WriterTest::withdraw();
    FCSconv.chan = nullptr;
    FCSconv.used_chan = nullptr;
  }
  void TearDown() override {
    reset_decoder_doubles();
    WriterTest::TearDown();
    program_state_reset();  // the program's tasks end before the library goes
    if (attached_) detach_simulated_library();
  }

  static void set_collect_time(float t) {
    parameter_value v{};
    v.f = t;
    (void)set_system_parameter(SP_COL_T, v);
  }
  static float collect_time() { return read_parameter(syst_params, SP_COL_T).f; }

  static std::string setup_text() {
    prepare_qd_bin_hdr();
    const int32_t n = store_setup(act_mod, nullptr);
    std::string text(static_cast<size_t>(std::max(n, 0)) + 100, '\0');
    const int32_t m = store_setup(act_mod, text.data(), text.size());
    text.resize(static_cast<size_t>(std::max(m, 0)));
    return text;
  }

  // What a decoder leaves for a histogram result: channel c gets photons[c] photons, its decay
  // curve point p holds c * 100 + p, its FCS row times 1.0 .. and values c + 0.5.
  void fill_channels(const std::vector<std::pair<int, uint32_t>>& photons) {
    const size_t bl = static_cast<size_t>(block_length);
    for (const auto& [c, n] : photons) {
      chans_[static_cast<size_t>(c)].photon_cnt = n;
      used_[static_cast<size_t>(FCSconv.no_of_used_chan++)] = c;
      conv_photon_total += static_cast<int32_t>(n);
      if (!lcurve_buf.empty())
        for (size_t p = 0; p < bl; ++p) lcurve_buf[static_cast<size_t>(c) * bl + p] = static_cast<uint32_t>(c * 100 + p);
      if (!fcs_time_buf.empty())
        for (int p = 0; p < kFcsPoints; ++p) {
          fcs_time_buf[static_cast<size_t>(c * kFcsRow + p)] = 1.0 + p;
          fcs_data_buf[static_cast<size_t>(c * kFcsRow + p)] = c + 0.5;
        }
    }
    if (conv_minfo_buf.size() < photons.size() * kMeasInfoLength)
      conv_minfo_buf.resize(photons.size() * kMeasInfoLength);
    for (size_t i = 0; i < photons.size(); ++i)
      qd::store_le16(conv_minfo_buf.data() + i * kMeasInfoLength + mi::kHistChannel,
                     static_cast<uint16_t>(photons[i].first));
    conv_block_length = static_cast<int32_t>(bl * 4);
    conv_hist_max_of(kConvHistDecay) = 39.0;
    conv_hist_max_of(kConvHistFcs) = n_photons_total(photons) > 0 ? 0.0251 : 0.0;
  }
  static uint32_t n_photons_total(const std::vector<std::pair<int, uint32_t>>& photons) {
    uint32_t n = 0;
    for (const auto& p : photons) n += p.second;
    return n;
  }

  // The operator's state is back and nothing of the conversion is left.
  void expect_restored() {
    EXPECT_FLOAT_EQ(collect_time(), 3.25f);
    EXPECT_EQ(setup_name, "operator.set");
    const std::string now = setup_text();
    EXPECT_EQ(now.size(), operator_setup_.size());
    for (size_t i = 0, line = 0; i < std::min(now.size(), operator_setup_.size()); ++i) {
      if (now[i] != operator_setup_[i]) {
        ADD_FAILURE() << "setup differs at byte " << i << " bin at " << now.find("BIN_PARA_BEGIN:") << " (line start " << line << "): "
                      << now.substr(line, 60).c_str() << " / " << operator_setup_.substr(line, 60).c_str();
        break;
      }
      if (now[i] == '\0') line = i + 1;
    }
    EXPECT_EQ(qd_test::listing(run_dir_), std::set<std::string>{});
    EXPECT_TRUE(curve_buf.empty() && lcurve_buf.empty() && fcs_time_buf.empty() && fida_data_buf.empty() &&
                img_data_buf.empty() && conv_minfo_buf.empty());
    EXPECT_EQ(spec_file.state, qd::kFileEmpty);
    // no temporary file beside the result
    for (const std::string& name : qd_test::listing(dir.path()))
      EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
  }

  std::string run_dir_;
  std::optional<qd_test::ScopedEnv> runtime_;
  std::vector<chan_list_rec> chans_;
  std::vector<int32_t> used_;
  std::string operator_setup_;
  bool attached_ = false;
};

// Two channels with decay and FCS: the descriptions, the blocks kind by kind and channel by
// channel with their numbers, types and lengths, the INFO text and the restored setup.
TEST_F(FifoConversion, FcsResultHoldsItsBlocksInKindAndChannelOrder) {
  decoder_script = [this] {
    fill_channels({{3, 50}, {0, 20}});
    return 0;
  };
  convert_fifo_file();
  EXPECT_EQ(decoders_called, "convert_photons112");
  const wfx_check::Report r = check(f_fname);
  EXPECT_EQ(info_value(r, "Contents"), "Fifo mode data converted to FCS data file");
  EXPECT_NE(r.info.find("\n   from file  photons.tpx\r\n created TPX-112 module\r\n"
                        "Start time = 0.000 sec  Time interval = 2.000 sec - whole file converted\r\n"),
            std::string::npos)
      << testing::PrintToString(r.info);
  EXPECT_NE(r.info.find("TPX FCS Data File"), std::string::npos);
  EXPECT_EQ(r.descriptions.size(), 2u * kMeasInfoLength);
  EXPECT_EQ(qd::load_le16(reinterpret_cast<const uint8_t*>(r.descriptions.data()) + kMeasInfoLength + mi::kHistChannel), 0);
  // the result's setup is the measurement's
  EXPECT_NE(r.setup.find("SP_COL_T,F,7.5"), std::string::npos);
  struct Want {
    uint16_t short_no, type;
    int16_t desc;
    uint32_t long_no, length;
  };
  const uint32_t bl = static_cast<uint32_t>(block_length);
  const Want want[] = {
      {4, 0x109, 0, 4, bl * 4},
      {1, 0x109, 1, 1, bl * 4},
      {4, 0x229, 0, (2u << 20) | (3u << 8) | 4, kFcsPoints * 16},
      {1, 0x229, 1, (2u << 20) | 1, kFcsPoints * 16},
  };
  ASSERT_EQ(r.blocks.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.blocks[i].short_no, want[i].short_no);
    EXPECT_EQ(r.blocks[i].type, want[i].type);
    EXPECT_EQ(r.blocks[i].desc, want[i].desc);
    EXPECT_EQ(r.blocks[i].long_no, want[i].long_no);
    EXPECT_EQ(r.blocks[i].length, want[i].length);
  }
  // decay of channel 3: point p holds 300 + p
  for (uint32_t p = 0; p < bl; ++p)
    EXPECT_EQ(qd::load_le32(reinterpret_cast<const uint8_t*>(r.blocks[0].data.data()) + 4 * p), 300 + p);
  // FCS of channel 3: the times, then the values
  const auto* fcs = reinterpret_cast<const uint8_t*>(r.blocks[2].data.data());
  EXPECT_EQ(qd::load_le_f64(fcs), 1.0);
  EXPECT_EQ(qd::load_le_f64(fcs + 8 * kFcsPoints), 3.5);
  expect_restored();
}

}  // namespace
}  // namespace tpxm_test
