// Sending the measurement on screen to Tauvis over the link layer: what is picked, the items
// with their bytes and order, the display information, the channel sum, the trace choice, and
// every failure path of the connection and the conversation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/app/shell/silent_peer.h"
#include "tests/app/shell/tauvis_fixture.h"

namespace tpxm_test {
namespace {

using tpxm::Image_Callback;

// Calls Image_Callback with the display state set by hand and reads back what a fake server
// registered as TPX_Image received. A complete send is Data_Info, Disp_Info, the data in one or
// more Data_Part items, and Data_End. The TauvisSend tests vary where the data comes from: a
// trace, a page of the 3D display, a FIFO or an MCS image. The TauvisConversation tests keep the
// data simple and vary the link. The server is registered before the callback where it should be
// found at once; a test that wants a clean state per row runs TearDown and SetUp itself.
constexpr const char* kNoData = "|No valid data to send";

class TauvisSend : public TauvisTest {};

// With a single active trace no panel opens. The 16-bit curve of 1024 points is 2048 bytes; with
// ulong_2Ddisp set the 32-bit curve goes out instead, 4096 bytes.
TEST_F(TauvisSend, OneActiveTraceIsSentWithoutTheChoice) {
  struct Case {
    int16_t ulong_2d;
    uint32_t bytes;
    int32_t kind;
  };
  for (const Case c : {Case{0, 2048, 256}, Case{1, 4096, 258}}) {
    SCOPED_TRACE(c.kind);
    serve_tauvis();
    histogram_module(1024, 128, 128);
    tpxm::ulong_2Ddisp = c.ulong_2d;
    trace(2, 5);
    auto& t = tpxm::traces[2];
    // Window numbers count from 1: the trace's x_win 2 is 4 to 7, the style's xwin 1 is 0 to 3.
    // Trace and style choose different windows, so the numbers received show whose choice was
    // used.
    t.x_win = 2;
    t.y_win = 1;
    style_.xwin = 1;
    style_.ywin = 2;
    style_.twin = 2;
    tpxm::wind[0].win = {{{0, 3}, {4, 7}}};
    tpxm::wind[1].win = {{{10, 11}, {12, 13}}};
    tpxm::wind[2].win = {{{0, 511}, {512, 1023}}};
    Image_Callback(0, 0, nullptr, 0);
    EXPECT_TRUE(responder_.shown().empty());
    ASSERT_EQ(tauvis_.items(),
              (std::vector<std::string>{"Data_Info", "Disp_Info", "Data_Part0", "Data_End"}));
    EXPECT_EQ(tauvis_.sent[0].data, description(0, 1));
    EXPECT_EQ(tauvis_.sent[3].data, description(0, 1));
    const std::string& curve = tauvis_.sent[2].data;
    ASSERT_EQ(curve.size(), c.bytes);
    const void* want = c.ulong_2d != 0 ? static_cast<const void*>(curves32_[2].data())
                                       : static_cast<const void*>(curves16_[2].data());
    EXPECT_EQ(std::memcmp(curve.data(), want, c.bytes), 0);
    const auto d = display_info(tauvis_.sent[1].data);
    ASSERT_EQ(d.size(), 12u);
    EXPECT_EQ(d[0], c.kind);
    // 32-bit curves take their windows from the trace, 16-bit ones from the 3D choice; the time
    // window always from the 3D choice.
    if (c.kind == 258) {
      EXPECT_EQ((std::vector<int32_t>(d.begin() + 1, d.begin() + 5)),
                (std::vector<int32_t>{4, 7, 10, 11}));
    } else {
      EXPECT_EQ((std::vector<int32_t>(d.begin() + 1, d.begin() + 5)),
                (std::vector<int32_t>{0, 3, 12, 13}));
    }
    EXPECT_EQ(d[9], 512);
    EXPECT_EQ(d[10], 1023);
    EXPECT_EQ(d[11], 0);
    EXPECT_EQ(tpxm::client_active, 1);
    // gtest runs this pair once per test, so the loop runs it for each row to start afresh. It
    // ends with SetUp because gtest still calls TearDown afterwards.
    TearDown();
    SetUp();
  }
}

// Two bytes per point: 1024 x 128 points are 262144 bytes, four full parts; 1024 x 32 are exactly
// one part with no empty one after it; 1000 x 50 are 100000 bytes, 65536 and a rest of 34464.
TEST_F(TauvisSend, ThePageOfThe3dDisplayGoesInPartsOf65536Bytes) {
  struct Case {
    int32_t points, per_page;
    std::vector<uint32_t> parts;
  };
  const std::vector<Case> cases = {{1024, 128, {65536, 65536, 65536, 65536}},
                                   {1024, 32, {65536}},
                                   {1000, 50, {65536, 34464}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per_page);
    serve_tauvis();
    histogram_module(c.points, c.per_page, c.per_page * 2);
    tpxm::disp3d = 1;
    tpxm::active_gr->disp_page = 2;   // the second page: blocks per_page .. 2 per_page - 1
    tpxm::m_minfo[0][1] = {0, 5, 0, c.per_page, c.per_page};
    geom_.x_source = 1;
    Image_Callback(0, 0, nullptr, 0);
    std::vector<std::string> want = {"Data_Info", "Disp_Info"};
    for (size_t p = 0; p < c.parts.size(); ++p) want.push_back("Data_Part" + std::to_string(p));
    want.emplace_back("Data_End");
    ASSERT_EQ(tauvis_.items(), want);
    std::string all;
    for (size_t p = 0; p < c.parts.size(); ++p) {
      EXPECT_EQ(tauvis_.sent[2 + p].data.size(), c.parts[p]);
      all += tauvis_.sent[2 + p].data;
    }
    const auto* page = reinterpret_cast<const char*>(tpxm::tpx_buf[0].data() +
                                                     size_t(c.per_page) * size_t(c.points));
    EXPECT_EQ(all, std::string(page, all.size()));
    EXPECT_EQ(display_info(tauvis_.sent[1].data)[0], 1);   // the X-axis source
    TearDown();
    SetUp();
  }
}

// Channels 1 to 3 are added cell by cell and cut off at 65535: cell 0 is 10 + 20 + 30 = 60, cell 3
// is 3 x 30000 = 90000 and becomes 65535.
TEST_F(TauvisSend, AFifoImageIsTheSaturatedSumOfItsChannels) {
  serve_tauvis();
  tpxm::fifo_mode = 1;
  tpxm::fifo_image_mode = 1;
  tpxm::disp3d = 1;
  tpxm::block_length = 4;
  tpxm::max_curve = 2;   // an image of 2 curves x 4 points = 8 words
  style_.xwin = 2;
  style_.twin = 1;
  tpxm::wind[0].win = {{{0, 0}, {1, 3}}};   // channels 1..3
  tpxm::wind[2].win = {{{5, 6}}};
  fifo_descriptions({1}, 2);
  auto& buf = tpxm::tpx_buf[0];
  buf.assign(8 * 5, 0);
  for (size_t k = 1; k <= 3; ++k)
    for (size_t i = 0; i < 8; ++i) buf[k * 8 + i] = static_cast<uint16_t>(i == 3 ? 30000 : k * 10 + i);
  buf[0] = 999;   // channel 0 lies outside the window
  Image_Callback(0, 0, nullptr, 0);
  ASSERT_EQ(tauvis_.items(),
            (std::vector<std::string>{"Data_Info", "Disp_Info", "Data_Part0", "Data_End"}));
  EXPECT_EQ(tauvis_.sent[0].data, std::string(512, 'a'));
  std::vector<uint16_t> got(8);
  ASSERT_EQ(tauvis_.sent[2].data.size(), 16u);
  std::memcpy(got.data(), tauvis_.sent[2].data.data(), 16);
  EXPECT_EQ(got, (std::vector<uint16_t>{60, 63, 66, 65535, 72, 75, 78, 81}));
  const auto d = display_info(tauvis_.sent[1].data);
  EXPECT_EQ(d[1], 0);   // no routing-X window in the FIFO-image mode
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[9], 5);
  EXPECT_EQ(d[10], 6);
  EXPECT_EQ(d[11], 0);
}

// With mcs_source set the image comes from mcs_img_buffer and has time_bins points per curve, not
// block_length: 1 curve x 3 points is 6 bytes. Channels 0 and 1 add up to 1 + 10 = 11 in the first
// cell.
TEST_F(TauvisSend, TheMcsImageTakesItsTimePointsAndWindows) {
  serve_tauvis();
  tpxm::fifo_mode = 1;
  tpxm::fifo_image_mode = 1;
  tpxm::disp3d = 1;
  tpxm::block_length = 4;
  tpxm::max_curve = 1;
  tpxm::MIMGpar.time_bins = 3;
  tpxm::window_intervals mw{};
  mw.win[0] = {1, 2};
  // The MCS window differs from wind[2], which holds 7 to 8, so 1 and 2 in the display information
  // show that the time window came from here. The struct is copied in as raw bytes.
  std::memcpy(tpxm::MIMGpar.window_intervals, &mw, sizeof mw);
  geom_.mcs_source = 1;
  style_.xwin = 1;
  style_.twin = 1;
  tpxm::wind[0].win[0] = {0, 1};
  tpxm::wind[2].win[0] = {7, 8};
  fifo_descriptions({0}, 1);
  tpxm::tpx_buf[0].assign(16, 0);
  tpxm::mcs_img_buffer[0] = {{1, 2, 3}, {10, 20, 30}};
  Image_Callback(0, 0, nullptr, 0);
  ASSERT_EQ(tauvis_.sent.size(), 4u);
  std::vector<uint16_t> got(3);
  ASSERT_EQ(tauvis_.sent[2].data.size(), 6u);
  std::memcpy(got.data(), tauvis_.sent[2].data.data(), 6);
  EXPECT_EQ(got, (std::vector<uint16_t>{11, 22, 33}));
  const auto d = display_info(tauvis_.sent[1].data);
  EXPECT_EQ(d[9], 1);
  EXPECT_EQ(d[10], 2);
  EXPECT_EQ(d[11], 1);
}

// evt_inp_frame gives the buffer frame of each channel, -1 for none. Three frames of 4 words count
// 1 to 12, so channel 3 in frame 2 yields 9 to 12, and channels 2 and 4 in frames 0 and 1 yield 1
// + 5 = 6 first. Frame 7 would start at word 28 of 12 and is left out.
TEST_F(TauvisSend, SumImageChannelsOnEvtModulesFollowsTheFrames) {
  tpxm::evt_module = 121;
  tpxm::active_gr->module = 0;
  style_.xwin = 1;
  tpxm::wind[0].win[0] = {2, 4};
  tpxm::tpx_buf[0].assign(3 * 4, 0);
  for (size_t i = 0; i < 12; ++i) tpxm::tpx_buf[0][i] = static_cast<uint16_t>(i + 1);
  struct Case {
    std::vector<std::pair<int, int16_t>> frames;   // channel, frame
    std::vector<uint16_t> want;
  };
  const std::vector<Case> cases = {
      {{}, {0, 0, 0, 0}},                                       // no channel has a frame
      {{{3, 2}}, {9, 10, 11, 12}},
      {{{2, 0}, {4, 1}, {5, 2}}, {1 + 5, 2 + 6, 3 + 7, 4 + 8}},   // channel 5 is outside
      {{{2, 7}}, {0, 0, 0, 0}},                                 // a frame outside the buffer
  };
  for (const Case& c : cases) {
    tpxm::evt_inp_frame.fill(-1);
    for (const auto& [ch, frame] : c.frames) tpxm::evt_inp_frame[static_cast<size_t>(ch)] = frame;
    std::vector<uint32_t> sums(4, 0);
    tpxm::sum_image_channels(tpxm::active_gr, 4, sums.data());
    std::vector<uint16_t> got(4);
    // The caller passes 32-bit sums but gets them back packed as 16-bit counts at the start of the
    // same array, so 4 cells are 8 bytes.
    std::memcpy(got.data(), sums.data(), 8);
    EXPECT_EQ(got, c.want);
  }
}

// Sums near the top of 32 bits stay there (a wrap would pack a small count), for channel images
// read four cells at a time (aligned, frame 0) and cell by cell (frame 1 of 9 cells starts on an
// odd 16-bit boundary), with two images per pass and a single one left over.
TEST_F(TauvisSend, SumImageChannelsStopAtTheTop) {
  tpxm::evt_module = 121;
  tpxm::active_gr->module = 0;
  style_.xwin = 1;
  constexpr uint32_t kCells = 9;
  tpxm::tpx_buf[0].assign(3 * kCells, 0);
  for (size_t i = 0; i < tpxm::tpx_buf[0].size(); ++i)
    tpxm::tpx_buf[0][i] = static_cast<uint16_t>(10 + i);
  struct Case {
    std::pair<uint64_t, uint64_t> window;                 // channels summed
    std::vector<std::pair<int, int16_t>> frames;          // channel, frame
  };
  const std::vector<Case> cases = {
      {{2, 2}, {{2, 0}}},                  // one aligned image
      {{2, 2}, {{2, 1}}},                  // one image off the 8-byte boundary
      {{2, 3}, {{2, 0}, {3, 2}}},          // a pair
      {{2, 4}, {{2, 1}, {3, 0}, {4, 2}}},  // a pair and one left over
  };
  for (const Case& c : cases) {
    tpxm::wind[0].win[0] = {static_cast<uint32_t>(c.window.first), static_cast<uint32_t>(c.window.second)};
    tpxm::evt_inp_frame.fill(-1);
    // The expected sum is kept in 64 bits, where it cannot wrap here, and is cut to 65535 only in
    // the comparison.
    std::vector<uint64_t> want(kCells, 0);
    std::vector<uint32_t> sums(kCells, 0);
    // Even cells begin 5 below the top, so adding 10 gives 4294967300, which would wrap to 4; odd
    // cells begin small and must keep their exact sum, such as 1 + 11 = 12 in cell 1 with frame 0.
    for (uint32_t i = 0; i < kCells; ++i) sums[i] = i % 2 == 0 ? UINT32_MAX - 5 : i;
    for (uint32_t i = 0; i < kCells; ++i) want[i] = sums[i];
    for (const auto& [ch, frame] : c.frames) {
      tpxm::evt_inp_frame[static_cast<size_t>(ch)] = frame;
      for (uint32_t i = 0; i < kCells; ++i) want[i] += tpxm::tpx_buf[0][size_t(frame) * kCells + i];
    }
    tpxm::sum_image_channels(tpxm::active_gr, kCells, sums.data());
    std::vector<uint16_t> got(kCells);
    std::memcpy(got.data(), sums.data(), sizeof(uint16_t) * kCells);
    for (uint32_t i = 0; i < kCells; ++i)
      EXPECT_EQ(got[i], std::min<uint64_t>(want[i], 65535)) << "cell " << i << ", window "
                                                            << c.window.first << "-" << c.window.second;
  }
}

// A FIFO trace finds its description by channel, which is its curve less one. An unmatched channel
// falls back to the first entry; with no entries the send ends in the no-data message.
TEST_F(TauvisSend, TheFifoLookupPicksTheDescription) {
  serve_tauvis();
  tpxm::fifo_mode = 1;
  tpxm::block_length = 8;
  tpxm::tpx_buf[0].assign(64, 0);
  trace(0, 6);   // channel 6 (curve 7)
  fifo_descriptions({2, 3}, 1);
  Image_Callback(0, 0, nullptr, 0);   // no entry of channel 6: the first description
  ASSERT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(tauvis_.sent[0].data, std::string(512, 'a'));
  tauvis_.sent.clear();
  tpxm::traces[0].curve = 4;          // channel 3: the second
  Image_Callback(0, 0, nullptr, 0);
  ASSERT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(tauvis_.sent[0].data, std::string(512, 'b'));
  tauvis_.sent.clear();
  tpxm::no_of_fcs_info_blocks[0] = 0;  // no entries at all
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_TRUE(tauvis_.sent.empty());
  EXPECT_EQ(popup_texts(), std::vector<std::string>{kNoData});
}

TEST_F(TauvisSend, NothingToSendIsSaid) {
  serve_tauvis();
  histogram_module(1024, 128, 128);
  struct Case {
    const char* name;
    void (*set)(TauvisSend*);
  };
  const std::vector<Case> cases = {
      {"no active trace", [](TauvisSend*) {}},
      {"no description covers the block", [](TauvisSend* t) { t->trace(0, 200); }},
      {"no curve display", [](TauvisSend* t) { t->trace(0, 3); tpxm::disp_mode = 1; }},
      {"a page beyond the buffer", [](TauvisSend*) {
         // Page 3 is blocks 256 to 383, but the buffer holds 128. The record is widened to 1000
         // blocks so that a description is found and just the buffer length stands in the way. It
         // is not narrowed again, so this row has to stay after the one with block 200, which the
         // widened record would cover.
         tpxm::disp3d = 1;
         tpxm::m_minfo[0][1] = {0, 5, 0, 0, 1000};
         tpxm::active_gr->disp_page = 3;
       }},
      {"a curve without data", [](TauvisSend* t) { t->trace(0, 3); tpxm::traces[0].data16 = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm::traces_reset();
    tpxm::no_of_active_traces = 0;
    tpxm::disp3d = 0;
    tpxm::disp_mode = 0;
    tpxm::active_gr->disp_page = 1;
    c.set(this);
    const size_t shown = responder_.shown().size();
    Image_Callback(0, 0, nullptr, 0);
    EXPECT_TRUE(tauvis_.sent.empty());
    ASSERT_EQ(responder_.shown().size(), shown + 1);
    EXPECT_EQ(popup_texts().back(), kNoData);
  }
}

// The list shows traces counted from 1 but stores the index from 0: Trace 4 carries the value 3.
// The layout follows from the number of lines.
TEST_F(TauvisSend, TheTraceChoiceListsTheActiveTraces) {
  histogram_module(1024, 128, 128);
  trace(0, 1, 0x00FF00);
  trace(3, 2, 0x0000FF);
  const int panel = ui::load_panel(tpxm::meas_panel, "tpx_meas.uir", TRCHOICE);
  ASSERT_GT(panel, 0);
  tpxm::fill_trace_choice(panel);
  int n = 0;
  ASSERT_EQ(ui::get_num_list_items(panel, TRCHOICE_TREE, &n), 0);
  ASSERT_EQ(n, 2);
  const std::vector<std::pair<std::string, int>> want = {{"Trace 1", 0x00FF00}, {"Trace 4", 0x0000FF}};
  for (int i = 0; i < 2; ++i) {
    std::string label;
    ui::Value v;
    int colour = 0;
    EXPECT_EQ(ui::get_label_from_index(panel, TRCHOICE_TREE, i, &label), 0);
    EXPECT_EQ(ui::get_value_from_index(panel, TRCHOICE_TREE, i, &v), 0);
    EXPECT_EQ(ui::get_tree_item_color(panel, TRCHOICE_TREE, i, &colour), 0);
    EXPECT_EQ(label, want[static_cast<size_t>(i)].first);
    EXPECT_EQ(std::get<int>(v), i == 0 ? 0 : 3);
    EXPECT_EQ(colour, want[static_cast<size_t>(i)].second);
  }
  const auto attr = [panel](int ctrl, int a) {
    int v = 0;
    EXPECT_EQ(ctrl != 0 ? ui::get_ctrl_attr(panel, ctrl, a, &v) : ui::get_panel_attr(panel, a, &v), 0);
    return v;
  };
  // Two lines fit into the list as the file makes it; five make it grow.
  const int top = attr(TRCHOICE_TREE, ui::kAttrTop);
  // With two lines the list keeps its height of 46; both buttons sit 15 below it and the panel
  // ends 40 below their top.
  EXPECT_EQ(attr(TRCHOICE_TREE, ui::kAttrHeight), 46);
  EXPECT_EQ(attr(TRCHOICE_OK, ui::kAttrTop), top + 46 + 15);
  EXPECT_EQ(attr(TRCHOICE_CANCEL, ui::kAttrTop), top + 46 + 15);
  EXPECT_EQ(attr(0, ui::kAttrHeight), top + 46 + 15 + 40);
  // Just the count is raised, two traces are still active. The height follows the count and the
  // lines follow the active flags, which is why n stays 2.
  tpxm::no_of_active_traces = 5;
  tpxm::fill_trace_choice(panel);
  const int h = 5 * tpxm::kTraceChoiceLineHeight;
  EXPECT_EQ(attr(TRCHOICE_TREE, ui::kAttrHeight), h);
  EXPECT_EQ(attr(TRCHOICE_OK, ui::kAttrTop), top + h + 15);
  EXPECT_EQ(attr(0, ui::kAttrHeight), top + h + 15 + 40);
  EXPECT_EQ(ui::get_num_list_items(panel, TRCHOICE_TREE, &n), 0);
  EXPECT_EQ(n, 2);   // refilled, not added to
}

// OK sends the chosen trace, Cancel sends nothing even with a line selected, and the popup is
// closed either way.
TEST_F(TauvisSend, TheOperatorChoosesAmongSeveralTraces) {
  serve_tauvis();
  histogram_module(1024, 128, 128);
  trace(0, 1);
  trace(3, 2);
  const auto choose = [](int ctrl, int index) {
    return [ctrl, index] {
      const int p = ui::top_popup();
      if (index >= 0) (void)ui::set_ctrl_index(p, TRCHOICE_TREE, index);
      (void)ui::operate_commit(p, ctrl);
    };
  };
  // Index 1 is a list position, not a trace number: the second line is trace 3, whose 1024 points
  // make the 2048 bytes compared.
  responder_.act(choose(TRCHOICE_OK, 1));
  Image_Callback(0, 0, nullptr, 0);
  ASSERT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(std::memcmp(tauvis_.sent[2].data.data(), curves16_[3].data(), 2048), 0);
  EXPECT_EQ(ui::top_popup(), 0);
  tauvis_.sent.clear();
  responder_.act(choose(TRCHOICE_CANCEL, 0));
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_TRUE(tauvis_.sent.empty());
  EXPECT_EQ(popup_texts(), std::vector<std::string>{kNoData});
  EXPECT_EQ(ui::top_popup(), 0);
  // A panel file without the panel: nothing is sent.
  ui::set_panel_dir(dir_.path());
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_TRUE(tauvis_.sent.empty());
  EXPECT_EQ(popup_texts().back(), kNoData);
}

// Starts with one trace that can be sent, so what goes wrong in a test comes from the link and not
// from the data.
class TauvisConversation : public TauvisTest {
 protected:
  void SetUp() override {
    TauvisTest::SetUp();
    histogram_module(1024, 128, 128);
    trace(0, 0);
  }
};

// A refused Data_Info skips the display information and the parts, but Data_End still goes out, so
// the receiver is told of the end.
TEST_F(TauvisConversation, AFailedDescriptionStillEndsTheTransfer) {
  // Refused: the other program took no bytes.
  serve_tauvis();
  tauvis_.refuse = {"Data_Info"};
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_EQ(tauvis_.items(), (std::vector<std::string>{"Data_Info", "Data_End"}));
  EXPECT_EQ(popup_texts(), std::vector<std::string>{"DDE_Warning|Wrong bytes number sent to server"});
  // A conversation that ended unheard of is connected again.
  ASSERT_EQ(tpxm::DeactivateClient(tpxm::kTauvisService), 0);
  // Closing the conversation directly leaves the flag at 1, so the next send starts out as if
  // connected, has to connect again and does so without a popup; connects goes to 2.
  ASSERT_EQ(tpxm::client_active, 1);
  tauvis_.sent.clear();
  tauvis_.refuse.clear();
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(tauvis_.connects, 2);
  EXPECT_EQ(responder_.shown().size(), 1u);
}

// The peer leaves the items unanswered, so both Data_Info and Data_End run into their time-out,
// yet the two failures show a single warning.
TEST_F(TauvisConversation, AnUnansweredDescriptionShowsTheLinkError) {
  std::string path;
  ASSERT_EQ(dde::socket_path("TPX_Image", &path), dde::kOk);
  SilentPeer peer(path);
  ASSERT_EQ(tpxm::ActivateClient(tpxm::kTauvisService), 0);   // on the real clock
  tpxm::client_active = 1;
  plat::clock::FakeClock clock(0.0, 0.01);
  Image_Callback(0, 0, nullptr, 0);
  // Data_Info and Data_End each waited out their time-out; nothing between them.
  EXPECT_GE(clock.time(), 2 * tpxm::kClientTimeoutMs / 1000.0);
  EXPECT_LT(clock.time(), 2 * tpxm::kClientTimeoutMs / 1000.0 + 2.0);
  EXPECT_EQ(popup_texts(),
            std::vector<std::string>{"DDE_Warning|" + std::string(dde::error_text(dde::kErrTimeout))});
  ASSERT_EQ(tpxm::DeactivateClient(tpxm::kTauvisService), 0);
}

// The 3D page gives four parts. After part 1 is refused, parts 2 and 3 are not tried, but Data_End
// closes the transfer, with a single warning.
TEST_F(TauvisConversation, AFailingPartStopsTheParts) {
  serve_tauvis();
  tpxm::disp3d = 1;
  tauvis_.refuse = {"Data_Part1"};
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_EQ(tauvis_.items(), (std::vector<std::string>{"Data_Info", "Disp_Info", "Data_Part0",
                                                      "Data_Part1", "Data_End"}));
  EXPECT_EQ(popup_texts(), std::vector<std::string>{"DDE_Warning|Wrong bytes number sent to server"});
}

// No program path is in the registry and no server is up, so the callback gives up without a popup
// or a start.
TEST_F(TauvisConversation, NotRegisteredNothingHappens) {
  proc::FakeProcesses fake;
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_TRUE(responder_.shown().empty());
  EXPECT_TRUE(fake.starts().empty());
  EXPECT_EQ(tpxm::client_active, 0);
}

TEST_F(TauvisConversation, AServerAlreadyUpIsNotStarted) {
  proc::FakeProcesses fake;
  register_tauvis();
  serve_tauvis();
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_TRUE(fake.starts().empty());
  EXPECT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(tauvis_.connects, 1);
}

// The failed start is reported first. Button 1 tries again with a path; that start succeeds, so
// the second popup comes from the wait for a server that never appears.
TEST_F(TauvisConversation, AFailingStartOffersToLocateTheProgram) {
  proc::FakeProcesses fake;
  plat::clock::FakeClock clock;   // the second start waits its minute on this clock
  const std::string exe = register_tauvis();
  fake.fail_next_start(proc::kErrStart);
  responder_.answer(1);   // locate: the registered path again, which fails once more
  Image_Callback(0, 0, nullptr, 0);
  ASSERT_EQ(responder_.shown().size(), 2u);
  const auto& p = responder_.shown()[0];
  EXPECT_EQ(p.title, "DDE_Warning");
  EXPECT_EQ(p.text, "Can't start Tauvis - File path:\n  " + exe);
  EXPECT_EQ(p.buttons, (std::vector<std::string>{"Locate exe file", "Cancel"}));
  EXPECT_EQ(p.enter_button, 2);
  EXPECT_EQ(p.escape_button, 2);
  // The second start succeeded but no server ever answered.
  ASSERT_EQ(fake.starts().size(), 2u);
  EXPECT_EQ(fake.starts()[0].argv, std::vector<std::string>{exe});
  EXPECT_EQ(fake.starts()[0].window_mode, proc::kWindowMinimized);
  EXPECT_EQ(tpxm::client_active, 0);
}

// Each start is followed by a wait of just over 60 s. Cancel ends after one; locating starts the
// program again and waits again, so the clock moves on by 120 to 124 s. The row with Cancel leaves
// the second scripted answer unused.
TEST_F(TauvisConversation, AProgramThatNeverAnswersIsEndedAfterAMinute) {
  for (const int answer : {1, 2}) {
    SCOPED_TRACE(answer);
    proc::FakeProcesses fake;
    plat::clock::FakeClock clock(100.0);
    const std::string exe = register_tauvis();
    responder_.answer(answer);
    responder_.answer(2);   // after a locate, the second wait ends with Cancel
    Image_Callback(0, 0, nullptr, 0);
    const size_t waits = answer == 1 ? 2 : 1;
    ASSERT_EQ(fake.starts().size(), waits);
    EXPECT_GT(clock.time() - 100.0, 60.0 * static_cast<double>(waits));
    EXPECT_LT(clock.time() - 100.0, 62.0 * static_cast<double>(waits));
    ASSERT_EQ(responder_.shown().size(), waits);
    EXPECT_EQ(responder_.shown()[0].text,
              std::string(dde::error_text(dde::kErrNoService)) + "\n File path:  " + exe);
    // Every started process is ended and let go, whichever button.
    EXPECT_EQ(fake.terminated().size(), waits);
    EXPECT_EQ(fake.released().size(), waits);
    EXPECT_EQ(fake.open_handles(), 0);
    EXPECT_EQ(tpxm::client_active, 0);
    TearDown();
    SetUp();
  }
}

// No server is up at first, so the program is started and one second passes before the events run.
// They bring the server up, and the next attempt connects at 101.0. The process handle is released
// but the process is not terminated.
TEST_F(TauvisConversation, AStartedProgramThatAnswersIsLetGo) {
  proc::FakeProcesses fake;
  plat::clock::FakeClock clock(100.0);
  register_tauvis();
  // The program's server comes up while the events run after the first wait.
  ui::post_deferred_call([](void* self) { static_cast<TauvisConversation*>(self)->serve_tauvis(); },
                         this);
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_TRUE(responder_.shown().empty());
  ASSERT_EQ(fake.starts().size(), 1u);
  EXPECT_TRUE(fake.starts()[0].with_handle);
  EXPECT_TRUE(fake.terminated().empty());
  EXPECT_EQ(fake.released().size(), 1u);
  EXPECT_DOUBLE_EQ(clock.time(), 101.0);
  EXPECT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(tpxm::client_active, 1);
}

// The client learns of the closed server by handling events, hence pump_until before the second
// send; client_active drops to 0 and the send connects anew.
TEST_F(TauvisConversation, TheServerClosingMakesTheNextSendConnectAgain) {
  serve_tauvis();
  Image_Callback(0, 0, nullptr, 0);
  ASSERT_EQ(tpxm::client_active, 1);
  ASSERT_EQ(dde::unregister_server("TPX_Image"), dde::kOk);
  ASSERT_TRUE(pump_until([] { return tpxm::client_active == 0; }));
  tauvis_.sent.clear();
  serve_tauvis();
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(tauvis_.connects, 2);
  EXPECT_EQ(tpxm::client_active, 1);
}

// The two services have their own conversations: probing and quitting the HVK-410 program must not
// close the one to Tauvis. Since connects stays at 1, the second send used the conversation opened
// by the first.
TEST_F(TauvisConversation, TheDetectorProbeLeavesTheTauvisConversationOpen) {
  serve_tauvis();
  Image_Callback(0, 0, nullptr, 0);
  FakeServer hvk;
  ASSERT_EQ(dde::register_server("HVK-410", FakeServer::callback, &hvk), dde::kOk);
  proc::FakeProcesses fake;
  tpxm::start_hvk_program();   // runs already: probed and closed
  EXPECT_TRUE(fake.starts().empty());
  tpxm::hvk_link_state = 1;
  tpxm::quit_hvk_program();
  ASSERT_TRUE(pump_until([&] { return hvk.sent.size() == 1; }));
  EXPECT_EQ(hvk.sent[0].data, "Quit");
  tauvis_.sent.clear();
  Image_Callback(0, 0, nullptr, 0);
  EXPECT_EQ(tauvis_.sent.size(), 4u);
  EXPECT_EQ(tauvis_.connects, 1);   // the open conversation
  EXPECT_TRUE(responder_.shown().empty());
}

}  // namespace
}  // namespace tpxm_test
