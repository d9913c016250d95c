// The small operations that go with saving: the overwrite question, the description of a block,
// the compression progress of image saves, the description lines and numbered file names of
// the save and load panels.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/data_file_writer_internal.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/meas_info_index.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "common/panel_utils.h"
#include "common/qd_file.h"
#include "common/utilities.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Asks before an existing file is replaced, finds the description number that belongs to a memory
// block, reports compression progress, and edits description lines and file names. These helpers
// are independent of each other except for the progress functions, which share the bar callback,
// the last percentage shown and the time of the last event processing. tools_reset clears those
// together with the block counter that the percentage is computed from.
double zipping_last_shown = 0.0;

namespace {

constexpr const char* kPanelFile = "tpx_meas.uir";
constexpr size_t kNameMax = 259;       // longest path a file record holds
constexpr size_t kLineBytes = 128;     // one description line with its NUL

ZippingProgressBar g_bar = nullptr;
// The hugely negative start makes the first progress update process events at once instead of
// waiting a second.
double g_last_events = -1e300;         // QDTimer time of the last event processing

}  // namespace

namespace writer {
void tools_reset() {
  progress_index = 0;
  zipping_last_shown = 0.0;
  g_bar = nullptr;
  g_last_events = -1e300;
}
}  // namespace writer

// Gives 1 only when the overwrite button is pressed; a panel that cannot be loaded or shown counts
// as a refusal.
int overwrite_file(int parent_panel, const char* file_name) {
  const int panel = qd::LoadPanel55(parent_panel, kPanelFile, OVER);
  if (panel < 0) {
    (void)error("LOAD_PANEL", "OVER");
    return 0;
  }
  // top and left first receive the dialog's own height and width, then serve to centre it: a
  // parent 400 high and a dialog 100 high give a top of 150. A dialog larger than its parent is
  // placed at 0.
  int height = 0, width = 0, top = 0, left = 0;
  if (parent_panel > 0 && ui::get_panel_attr(parent_panel, ui::kAttrHeight, &height) >= 0 &&
      ui::get_panel_attr(parent_panel, ui::kAttrWidth, &width) >= 0 &&
      ui::get_panel_attr(panel, ui::kAttrHeight, &top) >= 0 &&
      ui::get_panel_attr(panel, ui::kAttrWidth, &left) >= 0) {
    (void)ui::set_panel_attr(panel, ui::kAttrTop, std::max(0, (height - top) / 2));
    (void)ui::set_panel_attr(panel, ui::kAttrLeft, std::max(0, (width - left) / 2));
  }
  char text[300];
  std::snprintf(text, sizeof text, "File  %s exists", file_name != nullptr ? file_name : "");
  (void)ui::set_ctrl_val(panel, OVER_TEXT, text);
  int result = 0;
  if (ui::install_popup(panel) >= 0) {
    for (;;) {
      int p = 0, ctrl = 0;
      // no answer can come any more: the file is kept
      if (ui::get_user_event(true, &p, &ctrl) != 1) break;
      if (p != panel) continue;
      if (ctrl == OVER_OVERWRITE) {
        result = 1;
        break;
      }
      if (ctrl == OVER_CANCEL) break;
    }
    (void)ui::remove_popup(panel);
  }
  (void)ui::discard_panel(panel);
  if (parent_panel > 0) (void)ui::set_active_panel(parent_panel);
  return result;
}

int get_block_meas_info_no(int module, unsigned block, unsigned count) {
  if (module < 0 || module >= kModuleSlots) return -1;
  const auto mod = static_cast<size_t>(module);
  if (fifo_mode != 0) {
    const auto& recs = m_fcs_minfo[mod];
    const size_t n = std::min(recs.size(), static_cast<size_t>(std::max(no_of_fcs_info_blocks[mod], 0)));
    if (n == 0) return -1;
    for (size_t i = 0; i < n; ++i) {
      // Bits 8 to 15 of first_block hold the number compared, so 0x0300 matches block 3. The count
      // is compared only in image mode.
      if (static_cast<unsigned>((recs[i].first_block >> 8) & 0xFF) != block) continue;
      if (fifo_image_mode != 0 && static_cast<unsigned>(recs[i].no_of_blocks) != count) continue;
      return static_cast<int>(i + 1);
    }
    // FIFO results count from 1, so 0 means that records exist but none matches, while -1 above
    // means there are none.
    return 0;
  }
  if (can_use_binfo != 0) {
    const auto& used = m_block_used[mod];
    const auto& info = m_block_info[mod];
    if (block >= used.size() || block >= info.size() || info[block] == nullptr || used[block] <= 1) return -1;
    return info[block]->meas_info_no;
  }
  // The whole requested range must lie inside the record: first 10 with 4 blocks covers block 12
  // with count 2, but not with count 3.
  auto covers = [&](int d) {
    const MinfoRecord& r = m_minfo[mod][static_cast<size_t>(d)];
    const auto first = static_cast<unsigned>(r.first_block);
    const auto blocks = static_cast<unsigned>(r.no_of_blocks);
    return blocks != 0 && r.state >= 5 && first <= block && first + blocks >= block + count;
  };
  const int last = std::min(no_of_meas_info_blocks, kMaxMinfoRecords);
  // Record 0 is tried last, so a covering record with a higher number wins over it.
  for (int d = 1; d < last; ++d)
    if (covers(d)) return d;
  return covers(0) ? 0 : -1;
}

void update_zipping_progress() {
  // Guards the division below.
  if (no_of_file_info_blocks == 0) return;
  const double percent =
      100.0 * (qd::ZipPartDone.load() + writer::progress_index) / no_of_file_info_blocks;
  // Redraws only after a gain of a full point. A lower percentage draws nothing, so
  // zipping_last_shown must be back at 0 before another run starts.
  if (percent - zipping_last_shown >= 1.0) {
    if (g_bar != nullptr) g_bar(percent);
    zipping_last_shown = percent;
  }
  const double now = qd::QDTimer();
  if (now - g_last_events > 1.0) {
    (void)ui::process_system_events();
    g_last_events = now;
  }
}

void zipping_progress_hook(double /*part_done*/) { update_zipping_progress(); }

void set_zipping_progress_bar(ZippingProgressBar bar) { g_bar = bar; }

// Entries 0 to 4 stay untouched. Missing target lines are allocated with calloc and belong to the
// target array afterwards; text is cut to 127 characters, and a null source line empties an
// existing target line without freeing it.
void copy_description_lines(char** target, char* const* source) {
  if (target == nullptr || source == nullptr) return;
  for (int i = 5; i < kDescriptionLines; ++i) {
    if (source[i] != nullptr) {
      if (target[i] == nullptr) target[i] = static_cast<char*>(std::calloc(kLineBytes, 1));
      if (target[i] == nullptr) continue;
      std::snprintf(target[i], kLineBytes, "%s", source[i]);
    } else if (target[i] != nullptr) {
      target[i][0] = '\0';
    }
  }
}

int next_numbered_name(std::string* name, std::string_view extension) {
  if (name == nullptr || extension.empty() || extension.size() > name->size()) return -1;
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  // The last occurrence counts, whatever its case; anything behind it is dropped, and the
  // extension is written back as the caller spelled it.
  const size_t pos = lower(*name).rfind(lower(extension));
  if (pos == std::string::npos) return -1;
  const std::string& n = *name;
  size_t cut = pos;
  int number = 1;
  if (pos > 0 && std::isdigit(static_cast<unsigned char>(n[pos - 1])) != 0) {
    // The underscore must lie within four characters before the extension, which leaves room for
    // three digits: scan_007.dat becomes scan_008.dat, but scan_0012.dat becomes
    // scan_0012_001.dat.
    const size_t from = pos >= 4 ? pos - 4 : 0;
    const size_t u = n.rfind('_', pos - 1);
    if (u != std::string::npos && u >= from) {
      cut = u;
      int value = 0, digits = 0;
      for (size_t i = u + 1; i < pos && digits < 3 && std::isdigit(static_cast<unsigned char>(n[i])) != 0; ++i, ++digits)
        value = value * 10 + (n[i] - '0');
      number = digits > 0 ? value + 1 : 1;
    }
  }
  char tail[32];
  std::snprintf(tail, sizeof tail, "_%03d", number);
  std::string result = n.substr(0, cut) + tail + std::string(extension);
  // A name that would grow too long is refused before the caller's string is changed.
  if (result.size() > kNameMax) return -1;
  *name = std::move(result);
  return 0;
}

}  // namespace tpxm
