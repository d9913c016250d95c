// Test support for the links to Tauvis, Lumora and the detector-control program: a private
// socket folder and registry, a fake "TPX_Image" server on the link layer that records what it
// is sent, scripted popups, the panel file, one module slot with a measurement description and
// its data, and the display state the sender reads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/analysis/mcsta_histograms.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/measure/memory_config.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/detector_link.h"
#include "app/shell/info_panel.h"
#include "app/shell/panel_handles.h"
#include "app/shell/tauvis_link.h"
#include "common/app_settings.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/load_command_record.h"
#include "tests/app/shell/dde_fixture.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {

namespace dde = plat::dde;
namespace ui = plat::ui;
namespace proc = plat::process;
namespace reg = plat::registry;

// What a fake server was sent: the item and its bytes.
struct Sent {
  std::string item, data;
};

// Answers every transaction; refuses the items named in `refuse`.
struct FakeServer {
  std::vector<Sent> sent;
  int connects = 0;
  std::vector<std::string> refuse;
  static int callback(dde::Conv, std::string_view, std::string_view item, int type, int,
                      uint32_t size, const uint8_t* data, void* user) {
    auto* s = static_cast<FakeServer*>(user);
    if (type == dde::kConnect) {
      ++s->connects;
      return 1;
    }
    if (type == dde::kDisconnect) return 1;
    s->sent.push_back({std::string(item), std::string(reinterpret_cast<const char*>(data), size)});
    for (const auto& r : s->refuse)
      if (r == item) return 0;
    return 1;
  }
  std::vector<std::string> items() const {
    std::vector<std::string> v;
    for (const auto& s : sent) v.push_back(s.item);
    return v;
  }
};

class TauvisTest : public DdeFixture {
 protected:
  void SetUp() override {
    DdeFixture::SetUp();
    start_case();
  }
  // What a case starts from beside the state after load: no server answers, no popup scripted,
  // the main panel and the 3D style and geometry of the active window. A row of a table that
  // needs the state after load takes a FreshProgram of its own and calls it.
  virtual void start_case() {
    (void)tpxm::set_measure_para_observer(&record_measure_para);  // a reset removes it
    reset_display_calls();
    record_load_commands();
    tauvis_ = FakeServer{};
    responder_ = ui::ScriptedResponder{};
    ui::set_responder(&responder_);
    const char* src = std::getenv("QD_TEST_SOURCE_DIR");
    ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
    tpxm::meas_panel = ui::new_panel(0, "Measurement", 0, 0, 700, 1000);
    tpxm::active_gr->style3d = &style_;
    tpxm::active_gr->trace3d = &geom_;
    tpxm::active_gr->disp_page = 1;
  }
  void TearDown() override {
    ui::set_responder(nullptr);
    DdeFixture::TearDown();
  }


 public:   // the helpers below are called from the cases' lambdas too
  // A histogram-mode module slot 0: curves of `points` points, pages of `per_page` curves,
  // description 1 covering the first `blocks` blocks, a buffer of `blocks` curves counting up.
  void histogram_module(int32_t points, int32_t per_page, int32_t blocks) {
    tpxm::block_length = points;
    tpxm::blocks_per_page = per_page;
    ASSERT_EQ(tpxm::allocate_meas_info(0), 0);
    tpxm::meas_info_block* d = tpxm::new_meas_info_block(0, 1);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < tpxm::kMeasInfoLength; ++i) d->bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    tpxm::m_minfo[0][1] = {0, 5, 0, 0, blocks};
    tpxm::no_of_meas_info_blocks = 2;
    auto& buf = tpxm::tpx_buf[0];
    buf.resize(static_cast<size_t>(points) * static_cast<size_t>(blocks));
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint16_t>(i);
  }
  static std::string description(int module, int no) {
    const auto* b = tpxm::m_meas_info[static_cast<size_t>(module)][no];
    return std::string(reinterpret_cast<const char*>(b->bytes), tpxm::kMeasInfoLength);
  }
  // FIFO descriptions of slot 0: one per routing channel, `curves` curves each.
  static void fifo_descriptions(std::vector<int> channels, int curves) {
    for (size_t i = 0; i < channels.size(); ++i) {
      tpxm::MinfoRecord r{};
      r.first_block = channels[i] << 8;
      r.no_of_blocks = curves;
      r.state = 5;
      tpxm::m_fcs_minfo[0].push_back(r);
      auto b = std::make_unique<tpxm::meas_info_block>();
      std::memset(b->bytes, static_cast<int>('a' + i), sizeof b->bytes);
      tpxm::m_fcs_meas_info[0].push_back(std::move(b));
    }
    tpxm::no_of_fcs_info_blocks[0] = static_cast<int32_t>(channels.size());
  }
  // Trace i active, with `points` curve words counting from `base`.
  void trace(int i, int32_t block, int32_t colour = 0xFF0000) {
    auto& t = tpxm::traces[static_cast<size_t>(i)];
    t.active = 1;
    t.block_no = block;
    t.curve = block + 1;
    t.colour = colour;
    auto& d16 = curves16_[static_cast<size_t>(i)];
    auto& d32 = curves32_[static_cast<size_t>(i)];
    d16.assign(static_cast<size_t>(tpxm::block_length), 0);
    d32.assign(static_cast<size_t>(tpxm::block_length), 0);
    for (size_t k = 0; k < d16.size(); ++k) {
      d16[k] = static_cast<uint16_t>(i * 1000 + k);
      d32[k] = static_cast<uint32_t>(i * 100000 + k);
    }
    t.data16 = d16.data();
    t.data32 = d32.data();
    ++tpxm::no_of_active_traces;
  }
  // Application `app` registered with a runnable program file of the name it demands.
  std::string register_program(int app, const char* file) {
    const std::string exe = dir_.file(file);
    qd_test::write_bytes(exe, "#!/bin/sh\n");
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    EXPECT_EQ(reg::set_string(reg::Hive::kUser, qd::qd_app_key(app), "FilePath", exe), 0);
    return exe;
  }
  std::string register_tauvis() { return register_program(10, "Tauvis.exe"); }
  void serve_tauvis() {
    ASSERT_EQ(dde::register_server("TPX_Image", FakeServer::callback, &tauvis_), dde::kOk);
  }
  static std::vector<int32_t> display_info(const std::string& bytes) {
    std::vector<int32_t> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
  }
  std::vector<std::string> popup_texts() const {
    std::vector<std::string> t;
    for (const auto& p : responder_.shown()) t.push_back(p.title + "|" + p.text);
    return t;
  }


 protected:
  qd_test::TempDir reg_dir_;
  qd_test::ScopedEnv user_hive_{"QD_REGISTRY_USER_DIR", reg_dir_.path()};
  qd_test::ScopedEnv machine_hive_{"QD_REGISTRY_MACHINE_DIR", reg_dir_.file("machine")};
  ui::ScriptedResponder responder_;
  tpxm::style3d_par style_{};
  tpxm::trace3d geom_{};
  FakeServer tauvis_;
  std::array<std::vector<uint16_t>, 8> curves16_;
  std::array<std::vector<uint32_t>, 8> curves32_;
};

}  // namespace tpxm_test
