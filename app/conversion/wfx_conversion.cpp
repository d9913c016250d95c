// The data-file conversion tool's choice of source files and the current source.
#include "app/conversion/wfx_conversion.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/conversion/photon_file_streams.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/klist.h"
#include "app/datafiles/load_panel.h"
#include "app/datafiles/panel_shared_state.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "app/shell/startup.h"
#include "common/alloc.h"
#include "common/app_settings.h"
#include "common/balloon_help.h"
#include "common/paths.h"
#include "common/qd_file.h"
#include "platform/fs/fs.h"

namespace tpxm {

// Turns a chosen source file into the state a conversion starts from: its block count, destination
// name and block selection. The choice lives in parallel vectors indexed by cur_sel_file.
// update_conv_file_list moves the popup's list in as a new choice; select_conv_source_file then
// reads wfx_fname, derives d_fname from it and aims sel_block at the selection in force. The file
// is read first, because the selection is sized by its block count. State is updated even without
// an open panel; only the control writes depend on conv_panel.
std::vector<std::optional<std::string>> sel_file_names;
int32_t no_of_sel_files = 0;
int32_t cur_sel_file = 0;
std::vector<std::string> popup_file_names;
int32_t no_of_popup_files = 0;
std::vector<std::optional<std::string>> sel_dest_names;
int32_t multi_file = 0;
int32_t conv_help = 0;
int32_t ctotal = 0;
int32_t zip_total = 0;
// Owns nothing: it points at single_sel_block or into an entry of multi_sel_block, so it must be
// set to null or aimed anew whenever those are cleared.
std::vector<int32_t>* sel_block = nullptr;
std::vector<std::optional<std::vector<int32_t>>> multi_sel_block;
std::string conv_ident;
int32_t conv_wfx_adc_res = 0;

namespace {

constexpr int32_t kListedBlocks = 1024;  // larger files switch to the range selector

std::unique_ptr<qd::control_help> help;
std::vector<int32_t> single_sel_block;  // the selection of a single chosen file

// The copy of `text` into a name buffer, cut to fit.
void put_name(char* buf, const std::string& text) {
  const size_t n = std::min(text.size(), size_t(qd::kFileNameSize - 1));
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// d_fname equal to the source: "_uz" goes in front of the last occurrence of the extension in
// the file-name part; false when the extension does not occur there.
bool insert_uz() {
  std::string name(d_fname);
  const size_t slash = name.find_last_of("/\\");
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (d_fname_ext.empty()) return false;
  const size_t at = name.rfind(d_fname_ext);
  // A match that lies only in a folder name does not count.
  if (at == std::string::npos || at < base) return false;
  // With ".wfx", "/data/a.wfx" has its name part at 6 and the match at 7, and becomes
  // "/data/a_uz.wfx".
  name = name.substr(0, at) + "_uz" + d_fname_ext;
  if (name.size() >= size_t(qd::kFileNameSize)) return false;
  put_name(d_fname, name);
  return true;
}

void set_destination() {
  const bool own = no_of_sel_files > 1 && cur_sel_file >= 0 && size_t(cur_sel_file) < sel_dest_names.size() &&
                   sel_dest_names[size_t(cur_sel_file)].has_value();
  // A name the extension would make too long keeps the source's name: no destination then.
  bool named = true;
  if (own) {
    put_name(d_fname, *sel_dest_names[size_t(cur_sel_file)]);
  } else {
    std::memcpy(d_fname, wfx_fname, sizeof d_fname);
    d_fname[sizeof d_fname - 1] = '\0';
    named = set_extension(d_fname, d_fname_ext.c_str());
  }
  char path[qd::kPathBuf], dir[qd::kPathBuf] = {};
  std::memcpy(path, d_fname, sizeof path);
  qd::get_dir(path, dir, nullptr);
  dfile_dir = dir;
  dfile_valid = named ? 1 : 0;
  // insert_uz is reached only for the decompressed format with both names equal, as the copy
  // cannot replace its own source. It changes only the file-name part, so dfile_dir set above
  // stays right.
  if (file_format == kConvFormatDecompressed && std::strcmp(d_fname, wfx_fname) == 0 && !insert_uz())
    dfile_valid = 0;
}

// The block selection of the current file: true when it is new and wants its preselection.
bool take_selection(int keep_selection) {
  const size_t n = size_t(c_file_total);
  if (no_of_sel_files > 1 && cur_sel_file >= 0 && size_t(cur_sel_file) < multi_sel_block.size()) {
    auto& entry = multi_sel_block[size_t(cur_sel_file)];
    // An entry without a value marks a file not visited yet; a later visit finds the operator's
    // selection and leaves it alone.
    const bool fresh = !entry.has_value();
    if (fresh) {
      entry.emplace();
      if (!qd::try_resize(*entry, n, "sel_block")) {
        // Emptied again, so that the next visit counts as new and retries the allocation.
        entry.reset();
        sel_block = nullptr;
        return false;
      }
    }
    sel_block = &*entry;
    return fresh;
  }
  // The old selection is kept only if it has one entry per block of this source; another block
  // count forces a new one.
  if (keep_selection != 0 && sel_block == &single_sel_block && single_sel_block.size() == n) return false;
  single_sel_block.clear();
  if (!qd::try_resize(single_sel_block, n, "sel_block")) {
    sel_block = nullptr;
    return false;
  }
  sel_block = &single_sel_block;
  return true;
}

void preselect() {
  std::vector<int32_t>& sel = *sel_block;
  // Without a newest block, each block whose modified mark is 0 is chosen; a block beyond the end
  // of file_bl_modified is not. Needs sel_block set, which a true result of take_selection
  // ensures.
  if (newest_idx < 0) {
    ctotal = 0;
    for (size_t i = 0; i < sel.size(); ++i) {
      const bool usable = i < file_bl_modified.size() && file_bl_modified[i] == 0;
      sel[i] = usable ? 1 : 0;
      if (usable) ++ctotal;
    }
  } else {
    std::fill(sel.begin(), sel.end(), 0);
    if (size_t(newest_idx) < sel.size()) sel[size_t(newest_idx)] = 1;
    ctotal = 1;
  }
}

// Recounts a kept selection; 0 when sel_block is null after a failed allocation.
int32_t selected_blocks() {
  int32_t n = 0;
  if (sel_block != nullptr)
    for (int32_t v : *sel_block) n += v == 1 ? 1 : 0;
  return n;
}

}  // namespace

void init_conv_file_help() {
  if (conv_help != 0) return;
  std::vector<std::string> texts = {"Select one file", "Select more files", "File selection history"};
  if (qd::ControlHelp_New(conv_panel, {kCwSelectOne, kCwSelectMore, kCwHistory}, std::move(texts), &help, 0) == 0 &&
      help != nullptr)
    conv_help = 1;
  if (conv_panel > 0) PanelWriter(conv_panel).show(kCwProgress, false);
}

void show_conv_file_count() {
  // Set before the panel check, so it is right without a panel too.
  multi_file = no_of_sel_files > 1 ? 1 : 0;
  if (conv_panel <= 0) return;
  const PanelWriter w(conv_panel);
  w.value(kCwFileCount, no_of_sel_files);
  w.show(kCwFileList, multi_file != 0);
  w.dim(kCwSourceName, multi_file != 0);
}

void update_conv_file_list(int free_only) {
  sel_file_names.clear();
  no_of_sel_files = 0;
  multi_sel_block.clear();
  single_sel_block.clear();
  // Its target has just been cleared above.
  sel_block = nullptr;
  sel_dest_names.clear();
  if (free_only != 0 || no_of_popup_files <= 0) return;
  const size_t n = std::min(size_t(no_of_popup_files), popup_file_names.size());
  // All three vectors get the same length or none is kept: after a failure no_of_sel_files stays
  // 0, and the popup's list is dropped as well.
  if (!qd::try_resize(sel_file_names, n, "sel_file_names") || !qd::try_resize(multi_sel_block, n, "multi_sel_block") ||
      !qd::try_resize(sel_dest_names, n, "sel_dest_names")) {
    sel_file_names.clear();
    multi_sel_block.clear();
    sel_dest_names.clear();
  } else {
    for (size_t i = 0; i < n; ++i) sel_file_names[i] = std::move(popup_file_names[i]);
    no_of_sel_files = int32_t(n);
  }
  popup_file_names.clear();
  no_of_popup_files = 0;
}

void select_conv_source_file(int keep_selection) {
  // Cleared before the read, so that counts of the previous source cannot pass the test below.
  c_file_total = 0;
  wfxfile_valid = 0;
  last_info_panel = get_file_info(2, 0, wfx_fname, conv_panel, kCwFileInfo, &wfxfile_valid);
  // A missing identification is kept as an empty string, which the decompression turns back into a
  // null argument.
  conv_ident = file_identifier != nullptr ? file_identifier : "";
  conv_wfx_adc_res = file_adc_res;
  set_destination();

  const bool panel = conv_panel > 0;
  const PanelWriter w(conv_panel);
  if (panel) {
    w.value(kCwDestName, std::string(d_fname));
    (void)qd::update_filehistlist(qd_app_type, conv_panel, kCwDestHistory, d_fname_ext.c_str(), d_fname, 1);
    w.show(kCwDestExists, plat::fs::exists(d_fname));
  }
  // Lasts only for an unusable source; otherwise the selection below replaces it.
  ctotal = c_file_total;
  zip_total = 0;
  if (wfxfile_valid != 0 && c_file_total > 0) {
    // 1024 blocks are still listed one by one; 1025 bring up the range selector.
    display_block_no = c_file_total > kListedBlocks ? 0 : 1;
    if (panel) {
      w.dim({kCwBlockList, kCwRange}, display_block_no == 0);
      w.show(kCwRange, display_block_no == 0);
      w.show(kCwListSwitch, display_block_no == 0);
      (void)create_klist(c_file_total, conv_panel, kCwRange, &conv_act_kb);
      w.value(kCwListSwitch, display_block_no);
      w.dim({kCwConvert1, kCwConvert2}, false);
    }
    if (take_selection(keep_selection))
      preselect();
    else
      ctotal = selected_blocks();
    // A zip_total left at 0 makes decompress_wfx_file return without writing.
    if (long_bl_in_file != 0)
      for (int32_t i = 0; i < c_file_total && size_t(i) < file_bl_type.size(); ++i)
        if ((file_bl_type[size_t(i)] & qd::kQdCompressed) != 0) ++zip_total;
    // Comes after the selection is made, since the list shows it.
    if (display_block_no == 1)
      fill_conv_block_list();
    else if (panel)
      w.clear_items(kCwBlockList);
  } else {
    if (panel) {
      w.dim({kCwConvert1, kCwConvert2, kCwConvert3}, true);
      w.show({kCwListSwitch, kCwRange}, false);
      w.clear_items(kCwBlockList);
    }
    c_file_total = 0;
  }
  if (panel) w.value(kCwBlockCount, ctotal);
}

void wfx_conversion_reset() {
  update_conv_file_list(1);
  // Cleared here because update_conv_file_list leaves the popup's list alone when it only frees.
  popup_file_names.clear();
  no_of_popup_files = 0;
  cur_sel_file = 0;
  multi_file = 0;
  (void)qd::ControlHelp_Discard(&help);
  // Lets init_conv_file_help build the help again.
  conv_help = 0;
  ctotal = zip_total = 0;
  conv_ident.clear();
  conv_wfx_adc_res = 0;
}

}  // namespace tpxm
