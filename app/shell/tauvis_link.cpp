// Sending the measurement on screen to Tauvis, taking over what arrived at the program's server,
// and the hand-over of results to Lumora.
#include "app/shell/tauvis_link.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <variant>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/measure_para.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/stop_info.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/display/trace_display.h"
#include "app/display/traces.h"
#include "app/display/window_intervals.h"
#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/measure/cycle_results.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_clearing.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/measure/reinit_after_change.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_setter.h"
#include "app/shell/data_hand_over.h"
#include "app/shell/dde_links.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "common/app_settings.h"
#include "common/panel_utils.h"
#include "common/utilities.h"
#include "platform/clock/clock.h"
#include "platform/dde/dde.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;
namespace proc = plat::process;
namespace reg = plat::registry;

namespace {

constexpr const char* kPanelFile = "tpx_meas.uir";
constexpr int kTauvisApp = 10;
constexpr const char* kNoData = "No valid data to send";
constexpr const char* kDdeWarning = "DDE_Warning";
constexpr std::string_view kLumoraKey = "Software\\QD\\Lumora";
constexpr double kTauvisStartWait = 60.0;   // seconds a started Tauvis has to answer
constexpr int32_t kKind16 = 256, kKind32 = 258;
constexpr int kMainTraces = 8;

void no_data() { (void)ui::message_popup("", kNoData); }

// Entry n (from 1) of an axis's windows; an out-of-range number names no points.
window_interval window_entry(const window_intervals& axis, int n) {
  if (n < 1 || n > static_cast<int>(axis.win.size())) return {0, 0};
  return axis.win[static_cast<size_t>(n - 1)];
}

// The MCS image's own time windows.
window_intervals mcs_time_windows() {
  window_intervals w{};
  static_assert(sizeof(w) == sizeof(MIMGpar.window_intervals));
  std::memcpy(&w, MIMGpar.window_intervals, sizeof(w));
  return w;
}

bool shows_mcs_image(const graph_window* w) {
  return w != nullptr && w->trace3d != nullptr && w->trace3d->mcs_source > 0;
}

// The routing-X window that the window's 3D trace is chosen over.
window_interval routing_x_window(const graph_window* w) {
  if (w == nullptr || w->style3d == nullptr) return {0, 0};
  return window_entry(wind[0], w->style3d->xwin);
}

// The pages a 3D trace along pages runs over: one curve per page.
int64_t trace_pages(const trace3d* t) { return t != nullptr ? int64_t{t->total_curves} : 0; }

size_t module_slot(int module) {
  return static_cast<size_t>(std::clamp(module, 0, kModuleSlots - 1));
}

// The words [offset, offset + count) of a module's data buffer, or null outside it.
const uint16_t* module_words(int module, int64_t offset, int64_t count) {
  if (module < 0 || module >= kModuleSlots || offset < 0 || count < 0) return nullptr;
  const auto& buf = tpx_buf[static_cast<size_t>(module)];
  if (offset + count > static_cast<int64_t>(buf.size())) return nullptr;
  return buf.data() + offset;
}

// The largest image a module may hold: its data buffer, or its largest MCS image.
int64_t largest_image_words(int module) {
  const size_t m = module_slot(module);
  auto words = static_cast<int64_t>(tpx_buf[m].size());
  // the analysis task sizes the MCS images under the result lock
  const std::lock_guard<std::mutex> hold(fcs_result_lock);
  for (const auto& img : mcs_img_buffer[m]) words = std::max(words, static_cast<int64_t>(img.size()));
  return words;
}

// A cell of an image the analysis task may be counting into while it is summed (the photons
// of a FIFO image run and the EVT decay count into the data buffer, MCS-TA into the MCS images,
// all through relaxed atomic references): read with a relaxed atomic load.
uint16_t image_cell(const uint16_t* image, uint32_t i) {
  return std::atomic_ref<uint16_t>(*const_cast<uint16_t*>(image + i)).load(std::memory_order_relaxed);
}

// Four cells from i on (i a multiple of 4, the image 8-byte aligned) in one relaxed atomic load:
// each cell still comes whole from one moment, and one load in place of four keeps the pass
// near the speed of a plain summing pass.
using quad_cells = uint64_t __attribute__((may_alias));
uint64_t image_quad(const uint16_t* image, uint32_t i) {
  return __atomic_load_n(reinterpret_cast<const quad_cells*>(image + i), __ATOMIC_RELAXED);
}

// sum + v, a wrapped sum staying at the top of 32 bits
uint32_t add_saturated(uint32_t sum, uint32_t v) {
  const uint32_t s = sum + v;
  return s < v ? UINT32_MAX : s;
}

#if defined(__SSE2__)
// The same for four sums and the four cells of a quad.
__m128i add_saturated4(__m128i sums, uint64_t quad) {
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i v =
      _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(quad)), _mm_setzero_si128());
  const __m128i s = _mm_add_epi32(sums, v);
  // wrapped where s < v, unsigned: compared with the sign bits flipped
  return _mm_or_si128(s, _mm_cmpgt_epi32(_mm_xor_si128(v, bias), _mm_xor_si128(s, bias)));
}
#endif

// Adds the cells of image a and of image b (when given) to the sums, a sum stopping at the top
// of 32 bits. Two images in one pass halve the passes over the sums.
void add_image_pair(const uint16_t* a, const uint16_t* b, uint32_t count, uint32_t* sums) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const auto aligned = [](const uint16_t* p) {
    return p == nullptr || reinterpret_cast<uintptr_t>(p) % alignof(uint64_t) == 0;
  };
  if (aligned(a) && aligned(b) && std::endian::native == std::endian::little) {
    for (; i + 4 <= count; i += 4) {
      auto* at = reinterpret_cast<__m128i*>(sums + i);
      __m128i v = add_saturated4(_mm_loadu_si128(at), image_quad(a, i));
      if (b != nullptr) v = add_saturated4(v, image_quad(b, i));
      _mm_storeu_si128(at, v);
    }
  }
#endif
  for (; i < count; ++i) {
    sums[i] = add_saturated(sums[i], image_cell(a, i));
    if (b != nullptr) sums[i] = add_saturated(sums[i], image_cell(b, i));
  }
}

int warning_popup(const char* text) {
  return ui::generic_message_popup(kDdeWarning, text, "Locate exe file", "Cancel", "", 2, 2, 2);
}

// The measurement shown, as the menu command picks it.
struct SendChoice {
  int64_t first = 0, count = 0, curve = 0, points = 0, bytes = 0;
  int trace = -1;                       // the chosen 2D trace
  const meas_info_block* info = nullptr;
};

// The 2D trace to send: the only active one, or the operator's choice; -1 none.
int choose_trace() {
  int first_active = -1;
  int active = 0;
  for (int i = 0; i < kMainTraces; ++i)
    if (traces[static_cast<size_t>(i)].active != 0) {
      if (first_active < 0) first_active = i;
      ++active;
    }
  if (active <= 1) return first_active;
  const int panel = qd::LoadPanel55(meas_panel, kPanelFile, TRCHOICE);
  if (panel < 0) return -1;
  fill_trace_choice(panel);
  int chosen = -1;
  if (ui::install_popup(panel) >= 0) {
    for (;;) {
      int p = 0, ctrl = 0;
      if (ui::get_user_event(true, &p, &ctrl) != 1) break;
      if (p != panel) continue;
      if (ctrl == TRCHOICE_OK) {
        int index = -1;
        ui::Value v;
        if (ui::get_ctrl_index(panel, TRCHOICE_TREE, &index) >= 0 && index >= 0 &&
            ui::get_value_from_index(panel, TRCHOICE_TREE, index, &v) >= 0 &&
            std::holds_alternative<int>(v) && std::get<int>(v) >= 0 && std::get<int>(v) < kMainTraces)
          chosen = std::get<int>(v);
        break;
      }
      if (ctrl == TRCHOICE_CANCEL) break;
    }
    (void)ui::remove_popup(panel);
  }
  (void)ui::discard_panel(panel);
  return chosen;
}

// What is on screen; bytes 0 when nothing can be sent.
SendChoice pick_measurement() {
  SendChoice c;
  c.points = block_length;
  const graph_window* w = active_gr;
  const trace3d* geom = w->trace3d;
  if (disp3d != 0) {
    if (fifo_image_mode != 0) {
      const window_interval xw = routing_x_window(w);
      c.first = xw.first;
      if (evt_module == 0) {
        c.curve = c.first;
        if (shows_mcs_image(w)) c.points = MIMGpar.time_bins;
      } else {
        c.curve = 0;
        for (uint32_t k = xw.first; k <= xw.last && k < kEvtInputSlots; ++k)
          if (evt_inp_frame[k] >= 0) {
            c.curve = evt_inp_frame[k];
            c.first = k;
            break;
          }
      }
      c.count = max_curve;
    } else {
      c.first = c.curve = int64_t{w->disp_page - 1} * blocks_per_page + bank_offset;
      c.count = blocks_per_page;
    }
    if (geom != nullptr && geom->x_source == 3) c.count *= trace_pages(geom);
  } else {
    c.trace = choose_trace();
    if (c.trace < 0) return c;
    const trace_2d& t = traces[static_cast<size_t>(c.trace)];
    c.first = c.curve = fifo_mode != 0 ? int64_t{t.curve} - 1 : int64_t{t.block_no};
    c.count = 1;
  }
  if (c.count <= 0 || c.points <= 0 || c.first < 0) return c;
  const int module = fifo_mode != 0 && fifo_image_mode == 0 ? act_mod : w->module;
  if (module < 0 || module >= kModuleSlots) return c;
  const auto m = static_cast<size_t>(module);
  const int index = get_block_meas_info_no(module, static_cast<unsigned>(c.first),
                                           static_cast<unsigned>(c.count));
  if (index < 0) return c;
  if (fifo_mode != 0) {
    const auto i = static_cast<size_t>(std::max(index - 1, 0));
    if (i < m_fcs_meas_info[m].size()) c.info = m_fcs_meas_info[m][i].get();
  } else if (m_meas_info[m] != nullptr && index < kMaxMeasInfoBlocks) {
    c.info = m_meas_info[m][index];
  }
  if (c.info != nullptr) c.bytes = c.count * c.points * 2;
  return c;
}

// The data to send: the curve, the page or the summed image. False with the operator told when
// there is none; the sum array, when one is needed, goes to *sums.
bool pick_data(const SendChoice& c, std::unique_ptr<uint32_t[]>* sums, const uint8_t** data,
               int64_t* bytes) {
  *bytes = c.bytes;
  const graph_window* w = active_gr;
  if (disp3d == 0) {
    const trace_2d& t = traces[static_cast<size_t>(c.trace)];
    if (ulong_2Ddisp != 0) {
      *bytes = c.bytes * 2;
      *data = reinterpret_cast<const uint8_t*>(t.data32);
    } else {
      *data = reinterpret_cast<const uint8_t*>(t.data16);
    }
  } else if (fifo_image_mode != 0) {
    const int64_t words = c.bytes / 2;
    // No image can be larger than where images are kept.
    if (words > largest_image_words(w->module)) return false;
    sums->reset(new (std::nothrow) uint32_t[static_cast<size_t>(words)]());
    if (*sums == nullptr) {
      (void)error("NOT_ALLOC", "the image sum");
      return false;
    }
    sum_image_channels(w, static_cast<uint32_t>(words), sums->get());
    *data = reinterpret_cast<const uint8_t*>(sums->get());
  } else {
    *data = reinterpret_cast<const uint8_t*>(module_words(w->module, c.curve * c.points, c.bytes / 2));
  }
  if (*data == nullptr) {
    no_data();
    return false;
  }
  return true;
}

// Connects to Tauvis, starting it when its server does not answer. False when not connected.
bool connect_tauvis() {
  if (ActivateClient(kTauvisService) == 0) return true;
  char path[qd::kPathBuf] = "Tauvis.exe";
  int32_t locate = 0;
  char text[2 * qd::kPathBuf + 64];
  for (;;) {
    if (qd::find_qd_app(kTauvisApp, path, locate) < 0) return false;
    ui::set_mouse_cursor(ui::kMouseBusy);
    proc::Handle handle = proc::kNoHandle;
    if (proc::start({path}, proc::kWindowMinimized, &handle) != proc::kOk) {
      ui::set_mouse_cursor(ui::kMouseNormal);
      std::snprintf(text, sizeof text, "Can't start Tauvis - File path:\n  %s", path);
      if (warning_popup(text) != 1) return false;
      locate = 1;
      continue;
    }
    const double started = plat::clock::now();
    int rc = ActivateClient(kTauvisService);
    while (rc != 0 && plat::clock::now() - started <= kTauvisStartWait) {
      qd::QDDelay(1.0);
      (void)ui::process_system_events();
      rc = ActivateClient(kTauvisService);
    }
    if (rc == 0) {
      (void)proc::release(handle);   // the program runs on by itself
      return true;
    }
    ui::set_mouse_cursor(ui::kMouseNormal);
    std::snprintf(text, sizeof text, "%s\n File path:  %s",
                  std::string(plat::dde::error_text(rc)).c_str(), path);
    const int answer = warning_popup(text);
    if (proc::running(handle) == 1) (void)proc::terminate(handle);
    (void)proc::release(handle);
    if (answer != 1) return false;
    locate = 1;
  }
}

void send_warning(int rc) {
  // -1 is the client calls' "no conversation open".
  if (rc == -1)
    (void)ui::message_popup(kDdeWarning, plat::dde::error_text(plat::dde::kErrNoConversation));
  else if (rc < 0)
    (void)ui::message_popup(kDdeWarning, plat::dde::error_text(rc));
  else
    (void)ui::message_popup(kDdeWarning, "Wrong bytes number sent to server");
}

void send_measurement(const SendChoice& c, const uint8_t* data, int64_t bytes) {
  ui::set_mouse_cursor(ui::kMouseBusy);
  const int rc = ClientSendData(kTauvisService, "Data_Info", c.info->bytes, kMeasInfoBytes);
  if (rc != static_cast<int>(kMeasInfoBytes)) {
    send_warning(rc);
  } else {
    display_info_block d;
    fill_display_info(&d, c.trace);
    const auto disp = display_info_bytes(d);
    (void)ClientSendData(kTauvisService, "Disp_Info", disp.data(), kDisplayInfoBytes);
    int64_t done = 0;
    for (int part = 0; done < bytes; ++part) {
      const auto size = static_cast<uint32_t>(std::min<int64_t>(bytes - done, kDataPartBytes));
      char item[32];
      std::snprintf(item, sizeof item, "%s%d", "Data_Part", part);
      const int sent = ClientSendData(kTauvisService, item, data + done, size);
      if (sent != static_cast<int>(size)) {
        send_warning(sent);
        break;
      }
      done += size;
    }
  }
  (void)ClientSendData(kTauvisService, "Data_End", c.info->bytes, kMeasInfoBytes);
  ui::set_mouse_cursor(ui::kMouseNormal);
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i])
      return false;
  return true;
}

int unsaved_descriptions() {
  int n = 0;
  for (size_t m = 0; m < size_t{kModuleSlots}; ++m) n += m_total_minfo_not_saved[m] + m_total_fcs_minfo_not_saved[m];
  return n;
}

// Hardware mode: the module memory is cleared before a setup or data file that exists is
// loaded, after the operator agreed to lose unsaved results. False when the load is not to run.
bool clear_before_load() {
  const char* name = client_fname.c_str();
  if (!(ends_with_nocase(client_fname, ".set") || ends_with_nocase(client_fname, ".wfx")) ||
      !plat::fs::regular_file(name))
    return true;
  if (unsaved_descriptions() > 0) {
    std::string text = "Measurement results are not saved ! - Do You still want to load ";
    text += client_fname;
    text += " ?";
    if (ui::generic_message_popup("Warning", text, "Yes", "No", "", 2, 2, 2) != 1) return false;
  }
  clear_memory_banks();
  return true;
}

void take_file_name() {
  if (measure_in_progress != 0) return;
  if (hardware != 0 && !clear_before_load()) return;
  cmd_load_file = 1;   // a load by command, not one of the predefined-setups panel
  InitLoadCallback(0, 0, nullptr, 0);
  cmd_load_file = 0;
}

void take_data_end() {
  set_measure_para(reinterpret_cast<meas_info_block*>(srv_info.data()), kMeasInfoBytes, 0);
  measure_data3D_available = 1;
  if (measure_data_available == 0) {
    measure_data_available = 1;
    if (active_gr->cursors_on != 0 && disp_mode != 1) init_cur_panel();
  }
  if (hardware == 0) data3D_generated[module_slot(act_mod)][static_cast<size_t>(mem_bank & 1)] = 1;
  for (int axis = 0; axis < kNoOfDataAxes; ++axis) (void)update_window(axis);
  data_name.clear();
  changed_para_action(0);
}

}  // namespace

std::array<uint8_t, kDisplayInfoBytes> display_info_bytes(const display_info_block& block) {
  std::array<uint8_t, kDisplayInfoBytes> out{};
  for (size_t i = 0; i < block.v.size(); ++i) {
    const auto u = static_cast<uint32_t>(block.v[i]);
    for (size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(u >> (8 * b));
  }
  return out;
}

void fill_display_info(display_info_block* block, int trace) {
  if (block == nullptr) return;
  const graph_window* w = active_gr;
  const style3d_par* par = w->style3d;
  int32_t kind = ulong_2Ddisp != 0 ? kKind32 : kKind16;
  if (disp3d != 0) kind = w->trace3d != nullptr ? w->trace3d->x_source : 0;
  int x = 0, y = 0, sx = 0, sy = 0;
  if (kind == kKind32 && trace >= 0 && trace < kMainTraces) {
    const trace_2d& t = traces[static_cast<size_t>(trace)];
    x = t.x_win;
    y = t.y_win;
    sx = t.sx_win;
    sy = t.sy_win;
  } else if (par != nullptr) {
    x = par->xwin;
    y = par->ywin;
    sx = par->sxwin;
    sy = par->sywin;
  }
  const int tw = par != nullptr ? par->twin : 0;
  const bool mcs = shows_mcs_image(w);
  const window_interval rx = window_entry(wind[0], x), ry = window_entry(wind[1], y);
  const window_interval wsx = window_entry(wind[3], sx), wsy = window_entry(wind[4], sy);
  const window_interval wt = window_entry(mcs ? mcs_time_windows() : wind[kTimeAxis], tw);
  auto& v = block->v;
  v[0] = kind;
  v[1] = fifo_image_mode != 0 ? 0 : static_cast<int32_t>(rx.first);
  v[2] = fifo_image_mode != 0 ? 0 : static_cast<int32_t>(rx.last);
  v[3] = static_cast<int32_t>(ry.first);
  v[4] = static_cast<int32_t>(ry.last);
  v[5] = static_cast<int32_t>(wsx.first);
  v[6] = static_cast<int32_t>(wsx.last);
  v[7] = static_cast<int32_t>(wsy.first);
  v[8] = static_cast<int32_t>(wsy.last);
  v[9] = static_cast<int32_t>(wt.first);
  v[10] = static_cast<int32_t>(wt.last);
  v[11] = mcs ? 1 : 0;
}

void fill_trace_choice(int panel) {
  (void)ui::clear_list_ctrl(panel, TRCHOICE_TREE);
  for (int i = 0; i < kMainTraces; ++i) {
    const trace_2d& t = traces[static_cast<size_t>(i)];
    if (t.active == 0) continue;
    char label[24];
    std::snprintf(label, sizeof label, "Trace %d", i + 1);
    (void)ui::insert_tree_item(panel, TRCHOICE_TREE, -1, label, i, t.colour);
  }
  const int lines = std::max(no_of_active_traces, 1);
  int top = 0, height = 0;
  (void)ui::get_ctrl_attr(panel, TRCHOICE_TREE, ui::kAttrTop, &top);
  (void)ui::get_ctrl_attr(panel, TRCHOICE_TREE, ui::kAttrHeight, &height);
  if (height < lines * kTraceChoiceLineHeight) {
    height = lines * kTraceChoiceLineHeight;
    (void)ui::set_ctrl_attr(panel, TRCHOICE_TREE, ui::kAttrHeight, height);
  }
  const int buttons = top + height + 15;
  (void)ui::set_ctrl_attr(panel, TRCHOICE_OK, ui::kAttrTop, buttons);
  (void)ui::set_ctrl_attr(panel, TRCHOICE_CANCEL, ui::kAttrTop, buttons);
  (void)ui::set_panel_attr(panel, ui::kAttrHeight, buttons + 40);
}

void sum_image_channels(const graph_window* window, uint32_t count, uint32_t* sums) {
  if (window == nullptr || sums == nullptr || count == 0) return;
  const window_interval xw = routing_x_window(window);
  const bool mcs = shows_mcs_image(window);
  const int module = window->module;
  const auto& channel_images = mcs_img_buffer[module_slot(module)];
  // the MCS images keep their storage while the result lock is held
  std::unique_lock<std::mutex> hold(fcs_result_lock, std::defer_lock);
  if (mcs) hold.lock();
  const uint16_t* pending = nullptr;  // an image waiting for a second one to be added with
  for (uint64_t k = xw.first; k <= xw.last; ++k) {
    const uint16_t* image = nullptr;
    if (evt_module != 0) {
      if (k >= kEvtInputSlots || evt_inp_frame[k] < 0) continue;
      image = module_words(module, int64_t{count} * evt_inp_frame[k], count);
    } else if (mcs) {
      if (k < channel_images.size() && channel_images[k].size() >= count)
        image = channel_images[k].data();
    } else {
      image = module_words(module, int64_t{count} * static_cast<int64_t>(k), count);
    }
    if (image == nullptr) continue;
    if (pending == nullptr) {
      pending = image;
      continue;
    }
    add_image_pair(pending, image, count, sums);
    pending = nullptr;
  }
  if (pending != nullptr) add_image_pair(pending, nullptr, count, sums);
  // Entry i of 16 bits lies in bytes 2i..2i+1, which no later 32-bit entry uses.
  auto* packed = reinterpret_cast<unsigned char*>(sums);
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint16_t>(std::min<uint32_t>(sums[i], 65535));
    std::memcpy(packed + 2 * size_t{i}, &v, sizeof v);
  }
}

void Image_Callback(int, int, void*, int) {
  const SendChoice c = pick_measurement();
  if (c.bytes == 0 || disp_mode == 1) {
    no_data();
    return;
  }
  std::unique_ptr<uint32_t[]> sums;
  const uint8_t* data = nullptr;
  int64_t bytes = 0;
  if (!pick_data(c, &sums, &data, &bytes)) return;
  // The conversation can have ended before its end was heard of: connect again then.
  if (client_conv(kTauvisService) == plat::dde::kNoConversation) client_active = 0;
  if (client_active == 0) {
    if (!connect_tauvis()) return;
    client_active = 1;
  }
  send_measurement(c, data, bytes);
}

void update_server(std::string_view item) {
  if (item == "File_Name") take_file_name();
  else if (item == "Data_End") take_data_end();
}

int lumora_started() {
  if (lumora_installed == 0) return 0;
  std::string started;
  if (reg::get_string(reg::Hive::kUser, kLumoraKey, "Started", &started) != reg::kOk) return 0;
  std::transform(started.begin(), started.end(), started.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return started == "true" ? 1 : 0;
}

void Lumora_Callback(int, int, void*, int) {
  if (save_curr_results(-1, lumora_data_fname.c_str()) != 0) {
    no_data();
    return;
  }
  if (lumora_started() == 1) return;
  if (lumora_path.empty()) {
    (void)ui::message_popup("", "Can't start Lumora - Unknown file path");
    return;
  }
  if (proc::start({lumora_path}, proc::kWindowNormal, nullptr) != proc::kOk) {
    std::string text = "Can't start Lumora - File path:\n  " + lumora_path;
    (void)ui::message_popup("", text);
  }
}

void init_lumora_paths() {
  lumora_installed = 0;
  lumora_path.clear();
  lumora_data_fname.clear();
  std::string file_path, data_path;
  if (reg::get_string(reg::Hive::kUser, kLumoraKey, "FilePath", &file_path) != reg::kOk ||
      file_path.size() >= static_cast<size_t>(qd::kPathBuf))
    return;
  if (!plat::fs::regular_file(file_path.c_str())) return;
  lumora_path = file_path;
  if (reg::get_string(reg::Hive::kUser, kLumoraKey, "DataPath", &data_path) != reg::kOk ||
      data_path.size() >= static_cast<size_t>(qd::kPathBuf))
    return;
  lumora_installed = 1;
  lumora_data_fname = data_path;
  const std::filesystem::path dir =
      std::filesystem::path(plat::fs::os_path(data_path)).parent_path();
  std::error_code ec;
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) std::filesystem::create_directories(dir, ec);
}

void register_tauvis_link_callbacks() {
  ui::register_menu_callback("Image_Callback", Image_Callback);
  ui::register_menu_callback("Lumora_Callback", Lumora_Callback);
}

void tauvis_link_reset() {
  image_installed = lumora_installed = 0;
  lumora_path.clear();
  lumora_data_fname.clear();
}

}  // namespace tpxm
