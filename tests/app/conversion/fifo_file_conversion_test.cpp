// The FIFO conversion engine: the result files it writes (read back through the independent
// container checker), the setup exchange around it and its failure paths. The photon decoders
// are doubles whose script leaves what a decoder would leave.
#include "app/conversion/fifo_file_conversion.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_pass_driver.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/photon_file_streams.h"
#include "app/conversion/scale_limits.h"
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
      // the rows are as long as the set-up made them; the curves of kFcsPoints points
      FCSconv.fcs_points = kFcsPoints;
      const size_t row = static_cast<size_t>(FCSconv.curve_alloc);
      if (!fcs_time_buf.empty())
        for (size_t p = 0; p < kFcsPoints; ++p) {
          fcs_time_buf[static_cast<size_t>(c) * row + p] = 1.0 + static_cast<double>(p);
          fcs_data_buf[static_cast<size_t>(c) * row + p] = c + 0.5;
        }
    }
    if (conv_minfo_buf.size() < photons.size() * kMeasInfoLength)
      conv_minfo_buf.resize(photons.size() * kMeasInfoLength);
    for (size_t i = 0; i < photons.size(); ++i)
      qd::store_le16(conv_minfo_buf.data() + i * kMeasInfoLength + mi::kHistChannel,
                     static_cast<uint16_t>(photons[i].first));
    conv_minfo_count = static_cast<int32_t>(photons.size());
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

  // Any popup shown since `from` whose text holds `part`.
  bool shown_with(size_t from, const std::string& part) const {
    for (size_t i = from; i < responder.shown().size(); ++i)
      if (responder.shown()[i].text.find(part) != std::string::npos) return true;
    return false;
  }
  // A flow decoder: appends `sets` curve sets of `curve_size` bytes, set k holding k + 1 in every
  // point of every curve; then returns `rc`.
  static std::function<int()> flow_decoder(int sets, int rc) {
    return [sets, rc] {
      for (int k = 0; k < sets; ++k) {
        std::fill(curve_buf.begin(), curve_buf.end(), static_cast<uint16_t>(k + 1));
        if (qd::write_file(&spec_file, curve_buf.data(), static_cast<uint32_t>(curve_size)) != curve_size) return -1;
      }
      return rc;
    };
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


// The CONTENTS text: the module line only when the setup file's INFO names one, the note on the
// whole file only for an interval over the whole file.
TEST_F(FifoConversion, ContentsNamesModuleAndWholeFileOnlyWhenTheyApply) {
  const struct {
    const char* name;
    const char* module_line;
    double start, length;
    const char* want;
  } kCases[] = {
      {"whole file", "TPX-112 module", 0.0, 2.0,
       "\n   from file  photons.tpx\r\n created TPX-112 module\r\nStart time = 0.000 sec  Time interval = 2.000 sec"
       " - whole file converted\r\n"},
      {"no module line", "", 0.0, 2.0,
       "\n   from file  photons.tpx\r\nStart time = 0.000 sec  Time interval = 2.000 sec - whole file converted\r\n"},
      {"part of the file", "TPX-112 module", 0.5, 1.0,
       "\n   from file  photons.tpx\r\n created TPX-112 module\r\nStart time = 0.500 sec  Time interval = 1.000 sec\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mod_no_info_text = c.module_line;
    ftime = c.start;
    c_time = c.length;
    decoder_script = [this] {
      fill_channels({{0, 5}});
      return 0;
    };
    convert_fifo_file();
    const wfx_check::Report r = check(f_fname);
    EXPECT_NE(r.info.find(c.want), std::string::npos) << testing::PrintToString(r.info);
    expect_restored();
  }
}

// A flow result: the identification, one description with the slices as steps, one block of
// all curve sets that the decoder appended, no SETUP section.
TEST_F(FifoConversion, FlowResultHoldsTheCurveSetsTheDecoderAppended) {
  create_fcs_file = kConvFlowFile;
  decoder_script = flow_decoder(4, 0);
  convert_fifo_file();
  const wfx_check::Report r = check(f_fname);
  EXPECT_NE(r.info.find("TPX Flow Data File"), std::string::npos);
  EXPECT_TRUE(r.setup.empty());
  ASSERT_EQ(r.blocks.size(), 1u);
  const auto& b = r.blocks[0];
  EXPECT_EQ(b.short_no, 1);
  EXPECT_EQ(b.long_no, 1u);
  EXPECT_EQ(b.type, 2);
  EXPECT_EQ(b.length, static_cast<uint32_t>(4 * curve_size));
  EXPECT_EQ(r_chan, 4);
  EXPECT_EQ(curve_size, block_length * 2 * no_of_rout_chan);
  EXPECT_EQ(static_cast<uint8_t>(b.data[b.data.size() - 1]), 0);
  EXPECT_EQ(static_cast<uint8_t>(b.data[b.data.size() - 2]), 4);  // the last set
  const auto* d = reinterpret_cast<const uint8_t*>(r.descriptions.data());
  EXPECT_EQ(qd::load_le16(d + mi::kSteps), 4);
  EXPECT_EQ(qd::load_le16(d + mi::kMode), 9);
  EXPECT_EQ(qd::load_le16(d + mi::kRoutingX), 4);
  expect_restored();
}

// A flow decoder that appends fewer slices than asked, stopped early or ending normally (a start
// behind the last photon): the file says how many it holds.
TEST_F(FifoConversion, FlowResultIsCutToTheSlicesAppended) {
  const struct {
    int sets, rc;
  } kRows[] = {{2, -1}, {1, 0}, {0, 0}};
  for (const auto& c : kRows) {
    SCOPED_TRACE(std::to_string(c.sets) + " sets, rc " + std::to_string(c.rc));
    create_fcs_file = kConvFlowFile;
    decoder_script = flow_decoder(c.sets, c.rc);
    convert_fifo_file();
    const wfx_check::Report r = check(f_fname);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].length, static_cast<uint32_t>(c.sets * curve_size));
    EXPECT_EQ(qd::load_le16(reinterpret_cast<const uint8_t*>(r.descriptions.data()) + mi::kSteps), c.sets);
    expect_restored();
  }
}

// Routing channels of the result.
TEST_F(FifoConversion, RoutingChannelsOfTheResult) {
  const struct {
    const char* name;
    int ignore, rout, first, want;
  } kCases[] = {{"ignore routing", 1, 4, 2, 1}, {"from the first", 0, 4, 0, 4}, {"first channel added", 0, 4, 2, 6}};
  create_fcs_file = kConvFlowFile;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ignore_routing = c.ignore;
    rout_chan = c.rout;
    first_rout_chan = c.first;
    decoder_script = flow_decoder(4, 0);
    convert_fifo_file();
    EXPECT_EQ(r_chan, c.want);
    EXPECT_EQ(curve_size, block_length * 2 * (c.ignore != 0 ? 1 : no_of_rout_chan));
    const wfx_check::Report r = check(f_fname);
    EXPECT_EQ(qd::load_le16(reinterpret_cast<const uint8_t*>(r.descriptions.data()) + mi::kRoutingX), c.want);
  }
}

// Traces and scales of an FCS result: the first eight used channels get traces, every used
// channel its blocks; no photons at all: no FCS blocks, the decay blocks stay.
TEST_F(FifoConversion, FcsResultTracesScalesAndBlocksPerChannel) {
  const struct {
    const char* name;
    int channels;
    uint32_t photons;
    size_t decay_blocks, fcs_blocks;
    int active;
  } kCases[] = {{"ten channels", 10, 7, 10, 10, 8}, {"no photons", 3, 0, 3, 0, 3}};
  AppAttr.conv_fit.fit_on = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    decoder_script = [this, c] {
      std::vector<std::pair<int, uint32_t>> ch;
      for (int i = 0; i < c.channels; ++i) ch.emplace_back(i, c.photons);
      fill_channels(ch);
      if (c.photons == 0) conv_hist_max_of(kConvHistFcs) = 0.0;
      return 0;
    };
    convert_fifo_file();
    const wfx_check::Report r = check(f_fname);
    size_t decay = 0, fcs = 0;
    for (const auto& b : r.blocks) {
      decay += (b.type & 0xF0) == 0x00 ? 1 : 0;
      fcs += (b.type & 0xF0) == 0x20 ? 1 : 0;
    }
    EXPECT_EQ(decay, c.decay_blocks);
    EXPECT_EQ(fcs, c.fcs_blocks);
    // the result's setup carries the traces and scales: the number of decay traces, the scale
    EXPECT_NE(r.setup.find("[DI_2DTRNO,I," + std::to_string(c.active) + "]"), std::string::npos);
    EXPECT_NE(r.setup.find("[DI_MAXCNT,L,40]"), std::string::npos);
    expect_restored();
  }
}

// The display preparation itself, seen before the setup is put back: traces, fit channels,
// scale limits.
TEST_F(FifoConversion, DisplayScalesComeFromTheMaxima) {
  AppAttr.conv_fit.fit_on = 1;
  AppAttr.conv_hist_flags = kinds(0x01 | 0x02 | 0x04);
  std::string setup_seen;
  decoder_script = [this] {
    fill_channels({{2, 9}, {5, 9}});
    conv_hist_max_of(kConvHistFida) = 251.0;
    conv_fida_max_pts = 2600.7;
    return 0;
  };
  convert_fifo_file();
  const wfx_check::Report r = check(f_fname);
  // the decay maximum 39 gives 40, the FCS maximum 0.0251 gives 0.03 (in the FCS summary and
  // block of the binary part); two active decay traces
  EXPECT_NE(r.setup.find("[DI_MAXCNT,L,40]"), std::string::npos);
  EXPECT_NE(r.setup.find("[DI_2DTRNO,I,2]"), std::string::npos);
  const size_t bin = r.setup.find("BIN_PARA_BEGIN:");
  ASSERT_NE(bin, std::string::npos);
  // payload: text, NUL, length; the FCS block's scale maximum sits 32 bytes into the block
  const auto* payload = reinterpret_cast<const uint8_t*>(r.setup.data()) + bin + 16 + 4;
  EXPECT_DOUBLE_EQ(qd::load_le_f64(payload + 794 + 32), 0.03);
  EXPECT_DOUBLE_EQ(qd::load_le_f64(payload + 794 + 284 + 32), 300.0);  // FIDA
  EXPECT_DOUBLE_EQ(qd::load_le_f64(payload + 794 + 284 + 108), find_scale_limit(2600.7));  // its X maximum
  // FCS auto maximum with the fit on
  EXPECT_EQ(qd::load_le16(payload + 794 + 32 + 66), 1);
  expect_restored();
}

// The blocks name the description of their channel, and a channel the passes did not describe
// (an EVT image run's scan clock) has none; a FILDA block holds the points the pass made.
TEST_F(FifoConversion, BlocksNameTheirChannelsDescription) {
  AppAttr.conv_hist_flags = kinds(0x01 | 0x08);
  ASSERT_NE(active_gr, nullptr);
  decoder_script = [this] {
    active_gr->points = 40;
    fill_channels({{0, 3}, {1, 3}, {2, 3}});
    qd::store_le16(conv_minfo_buf.data() + kMeasInfoLength + mi::kHistChannel, 2);
    conv_minfo_count = 2;
    return 0;
  };
  convert_fifo_file();
  const wfx_check::Report r = check(f_fname);
  EXPECT_EQ(r.descriptions.size(), 2u * kMeasInfoLength);
  std::vector<std::pair<uint16_t, int16_t>> named;  // block number, description
  for (const auto& b : r.blocks) {
    named.emplace_back(b.short_no, b.desc);
    if ((b.type & 0xF0) == 0x40) {
      EXPECT_EQ(b.length, 40u * 8) << b.short_no;  // the main graph's 40 points
    }
  }
  const std::vector<std::pair<uint16_t, int16_t>> want = {{1, 0}, {3, 1}, {1, 0}, {3, 1}};
  EXPECT_EQ(named, want);
}

// Image blocks are compressed unless the option is off; the data read back are the image.
TEST_F(FifoConversion, ImageBlocksAreCompressedUnlessTheOptionIsOff) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    create_fcs_file = kConvImageFile;
    AppAttr.conv_hist_flags = kinds(0x20);
    AppAttr.save_options = plain ? 0x1000 : 0;
    conv_adc_res = 1024;  // an image that compresses
    size_t points = 0;
    decoder_script = [this, &points] {
      fill_channels({{0, 9}});
      points = static_cast<size_t>(max_curve) * static_cast<size_t>(block_length);
      for (size_t i = 0; i < points && i < img_data_buf.size(); ++i) img_data_buf[i] = static_cast<uint16_t>(i % 7);
      conv_block_length = static_cast<int32_t>(points * 2);
      return 0;
    };
    convert_fifo_file();
    const wfx_check::Report r = check(f_fname);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].type, plain ? 0x69 : 0x1069);
    EXPECT_EQ(r.blocks[0].long_no, (6u << 20) | 1);
    ASSERT_EQ(r.blocks[0].data.size(), points * 2);
    EXPECT_EQ(static_cast<uint8_t>(r.blocks[0].data[2 * 5]), 5);
    expect_restored();
  }
}

// A 48-bit file converted on a module other than 164 and 166: the result's setup stores FIFO
// type 1 and its descriptions the FIFO-frame flag.
TEST_F(FifoConversion, FortyEightBitFileMarksFifoFrames) {
  file_fifo_mode = 2;
  decoder_script = [this] {
    fill_channels({{0, 3}, {1, 3}});
    return 0;
  };
  convert_fifo_file();
  EXPECT_EQ(decoders_called, "convert_photons");
  const wfx_check::Report r = check(f_fname);
  EXPECT_NE(r.setup.find("[SP_FIF_TYP,I,1]"), std::string::npos);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(qd::load_le16(reinterpret_cast<const uint8_t*>(r.descriptions.data()) + i * kMeasInfoLength + mi::kFifoType), 1);
  expect_restored();
}

// The decoder stops early: what it collected is written, consistent, with the interval read.
TEST_F(FifoConversion, CancelledHistogramResultHoldsWhatWasRead) {
  decoder_script = [this] {
    // the channels hold photons, the used-channel list was not built yet
    fill_channels({{1, 4}, {6, 2}});
    FCSconv.no_of_used_chan = 0;
    conv_minfo_count = 0;
    conv_hist_max_of(kConvHistDecay) = 0.0;
    FCSconv.last_phot_time = 0.75;
    return -1;
  };
  convert_fifo_file();
  const wfx_check::Report r = check(f_fname);
  EXPECT_NE(r.info.find("Time interval = 0.750 sec\r\n"), std::string::npos) << testing::PrintToString(r.info);
  EXPECT_EQ(r.info.find("whole file"), std::string::npos);
  EXPECT_EQ(FCSconv.no_of_used_chan, 2);
  EXPECT_EQ(conv_photon_total, 6);
  // the decay maximum found from the curves: channel 6 reaches 600 + block_length - 1
  EXPECT_EQ(conv_hist_max[kConvHistDecay], 600.0 + block_length - 1);
  // one description per channel, which its blocks name
  ASSERT_EQ(r.descriptions.size(), 2u * kMeasInfoLength);
  const auto* d = reinterpret_cast<const uint8_t*>(r.descriptions.data());
  EXPECT_EQ(qd::load_le16(d + mi::kHistChannel), 1);
  EXPECT_EQ(qd::load_le16(d + kMeasInfoLength + mi::kHistChannel), 6);
  EXPECT_EQ(r.blocks.size(), 4u);
  for (const auto& b : r.blocks) EXPECT_EQ(b.desc, b.short_no == 2 ? 0 : 1) << b.short_no;
  expect_restored();
}

// Failures of the decoder or the time base: nothing is written, an existing result is kept.
TEST_F(FifoConversion, FailedConversionKeepsTheOldResult) {
  const struct {
    const char* name;
    int rc;
    double mt;
    const char* popup;
  } kCases[] = {{"memory of the histograms", -3, 25e-9, "Cannot allocate enough memory to convert file"},
                {"no macro-time unit", 0, 0.0, nullptr}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    qd_test::write_bytes(f_fname, "the older file");
    mt_resolution = c.mt;
    mtime = 2.0;
    max_time_known = 1;
    sfile_valid = 0;
    decoder_script = [this, c] {
      fill_channels({{0, 1}});
      return c.rc;
    };
    const size_t shown = responder.shown().size();
    convert_fifo_file();
    EXPECT_EQ(qd_test::read_bytes(f_fname), "the older file");
    if (c.popup != nullptr) {
      ASSERT_GT(responder.shown().size(), shown);
      EXPECT_EQ(responder.shown().back().title, "Fatal error");
      EXPECT_EQ(responder.shown().back().text, c.popup);
    } else {
      EXPECT_EQ(decoders_called, "");
      EXPECT_EQ(mtime, 0.0);
      EXPECT_EQ(sfile_valid, 1);
      EXPECT_EQ(max_time_known, 0);
    }
    EXPECT_FLOAT_EQ(collect_time(), 3.25f);
    EXPECT_EQ(qd_test::listing(run_dir_), std::set<std::string>{});
    mt_resolution = 25e-9;
    decoders_called.clear();
  }
}

// A buffer that cannot be had: reported with its name, nothing written, the old result kept.
TEST_F(FifoConversion, BufferThatCannotBeHadIsNamedAndKeepsTheOldResult) {
  AppAttr.conv_hist_flags = kinds(0x01 | 0x02 | 0x04 | 0x08);
  for (const char* site : {"fcs_time_buf", "fcs_data_buf", "fida_data_buf", "filda_data_buf", "conv_minfo_buf",
                           "curve_buf", "lcurve_buf", "setup"}) {
    SCOPED_TRACE(site);
    qd_test::write_bytes(f_fname, "the older file");
    decoder_script = [this] {
      fill_channels({{0, 1}});
      return 0;
    };
    const size_t shown = responder.shown().size();
    {
      qd_test::RefuseAlloc refuse([site](std::string_view at, size_t) { return at == site; });
      convert_fifo_file();
      EXPECT_EQ(refuse.fired(), 1);
    }
    EXPECT_TRUE(shown_with(shown, site));
    EXPECT_EQ(qd_test::read_bytes(f_fname), "the older file");
    expect_restored();
  }
  // a size beyond the conversion's memory limit is refused the same way
  set_conversion_memory_limit(1000);
  qd_test::write_bytes(f_fname, "the older file");
  const size_t shown = responder.shown().size();
  convert_fifo_file();
  EXPECT_TRUE(shown_with(shown, "fcs_time_buf"));
  EXPECT_EQ(qd_test::read_bytes(f_fname), "the older file");
}

// Fails the n-th creation of a file (an open with O_CREAT), and only that one.
class FailNthCreate {
 public:
  explicit FailNthCreate(int n) {
    g_left = n;
    g_fired = 0;
    previous_ = plat::fs::ops();
    g_previous = previous_;
    plat::fs::Ops ops = previous_;
    ops.open = [](const char* path, int flags, mode_t mode) {
      if ((flags & O_CREAT) != 0 && g_left-- == 0) {
        ++g_fired;
        errno = EIO;
        return -1;
      }
      return g_previous.open(path, flags, mode);
    };
    (void)plat::fs::set_ops(ops);
  }
  ~FailNthCreate() { (void)plat::fs::set_ops(previous_); }
  FailNthCreate(const FailNthCreate&) = delete;
  FailNthCreate& operator=(const FailNthCreate&) = delete;
  int fired() const { return g_fired; }

 private:
  static inline int g_left = 0, g_fired = 0;
  static inline plat::fs::Ops g_previous{};
  plat::fs::Ops previous_{};
};

// Every failing creation and every failing write, sync or rename, one at a time: each run
// either writes a sound result or keeps the old one, and the operator's setup is back every time.
TEST_F(FifoConversion, FileSystemFailuresKeepTheOldResultAndTheSetup) {
  const uint32_t kKinds[] = {0, plat::fs_test::kWrite | plat::fs_test::kSync | plat::fs_test::kRename};
  for (const uint32_t kind : kKinds) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " call " << n);
      qd_test::write_bytes(f_fname, "the older file");
      decoder_script = [this] {
        fill_channels({{0, 3}, {2, 3}});
        return 0;
      };
      int fired = 0;
      const size_t shown = responder.shown().size();
      if (kind == 0) {
        FailNthCreate fail(n);
        convert_fifo_file();
        fired = fail.fired();
      } else {
        plat::fs_test::FailNth fail(n, kind);
        convert_fifo_file();
        fired = fail.fired();
      }
      Clear_GenWrFileErr();
      const std::string now = qd_test::read_bytes(f_fname);
      if (now != "the older file") check(f_fname);
      else EXPECT_GT(responder.shown().size(), shown) << "a failure nobody was told of";
      expect_restored();
      if (fired == 0) {
        EXPECT_NE(now, "the older file");
        break;
      }
      ASSERT_LT(n, 400);
    }
  }
}

// An EVT file with a reference channel: the channel has no decay block and an inactive decay
// trace, its other blocks are written; a borrowed MCS_TA reference is dropped after the decay
// block of its channel.
TEST_F(FifoConversion, EvtReferenceChannelHasNoDecayBlock) {
  AppAttr.conv_hist_flags = kinds(0x01 | 0x02);
  std::vector<uint32_t> lent(4, 0);
  decoder_script = [this, &lent] {
    evt_module = 121;
    evt_mode = 0x21;
    file_raw_data = 0;
    FCSconv.ref_chan = 1;
    fill_channels({{0, 5}, {1, 5}, {2, 5}});
    chans_[2].mcsta_hist = lent.data();
    chans_[2].mcsta_borrowed = 1;
    return 0;
  };
  convert_fifo_file();
  const wfx_check::Report r = check(f_fname);
  std::vector<uint32_t> decay, fcs;
  for (const auto& b : r.blocks) {
    if ((b.type & 0xF0) == 0x00) decay.push_back(b.short_no);
    if ((b.type & 0xF0) == 0x20) fcs.push_back(b.short_no);
  }
  EXPECT_EQ(decay, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(fcs, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_NE(r.setup.find("[DI_2DTRNO,I,2]"), std::string::npos);
  EXPECT_EQ(chans_[2].mcsta_hist, nullptr);
  EXPECT_EQ(chans_[2].mcsta_borrowed, 0);
}

}  // namespace
}  // namespace tpxm_test
