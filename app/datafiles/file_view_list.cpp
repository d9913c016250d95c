// The file view's list: the path table and the tree, adding files, list files, and the
// editing commands.
#include "app/datafiles/file_view_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/datafiles/file_info.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/startup.h"
#include "common/param_file.h"
#include "common/paths.h"
#include "common/save_temp.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace file_view_detail {

FileViewState g_fv;

int P() { return fview_panel; }

int tree_count() {
  int n = 0;
  if (P() <= 0 || ui::get_num_list_items(P(), FVIEW_TREE, &n) != ui::kOk) return 0;
  return n;
}

const std::string* path_at(int pos) {
  if (pos < 0 || pos >= tree_count()) return nullptr;
  ui::Value v;
  if (ui::get_value_from_index(P(), FVIEW_TREE, pos, &v) != ui::kOk) return nullptr;
  const int* index = std::get_if<int>(&v);
  if (index == nullptr || *index < 0 || *index >= static_cast<int>(g_fv.paths.size())) return nullptr;
  const auto& entry = g_fv.paths[static_cast<size_t>(*index)];
  return entry ? &*entry : nullptr;
}

std::string label_of(const std::string& path) {
  if (AppAttr.fview_full_path != 0) return path;
  char name[qd::kNameBuf] = {};
  char ext[qd::kExtBuf] = {};
  (void)qd::fnsplit(path.c_str(), nullptr, nullptr, name, ext);
  return std::string(name) + ext;
}

void append_entry(const std::string& path, int color) {
  g_fv.paths.emplace_back(path);
  ++g_fv.file_count;
  if (P() > 0)
    (void)ui::insert_tree_item(P(), FVIEW_TREE, -1, label_of(path),
                               static_cast<int>(g_fv.paths.size()) - 1, color);
}

void set_count_label() {
  if (P() <= 0) return;
  char text[32] = {};
  if (g_fv.file_count >= 2)
    std::snprintf(text, sizeof text, "( %d files )", g_fv.file_count);
  else if (g_fv.file_count == 1)
    std::snprintf(text, sizeof text, "( 1 file )");
  (void)ui::set_ctrl_val(P(), FVIEW_COUNT, std::string(text));
}

void active_item_info(bool show) {
  int active = -1;
  if (P() <= 0 || ui::get_ctrl_index(P(), FVIEW_TREE, &active) != ui::kOk) return;
  const std::string* path = path_at(active);
  if (path == nullptr) return;
  char p[qd::kPathBuf] = {};
  char dir[qd::kPathBuf] = {};
  std::snprintf(p, sizeof p, "%s", path->c_str());
  std::snprintf(dir, sizeof dir, "%s", data_dir.c_str());
  qd::get_dir(p, dir, nullptr);
  if (dir[0] != '\0') data_dir = dir;
  if (show) (void)get_file_info(2, 0, path->c_str(), P(), FVIEW_INFO, &g_fv.info_status);
}

void dim_list_controls(bool dim) {
  if (P() <= 0) return;
  for (const int ctrl : {FVIEW_START, FVIEW_ADD, FVIEW_REMOVE, FVIEW_CLEAR, FVIEW_UP, FVIEW_DOWN,
                         FVIEW_LOAD_LIST, FVIEW_SAVE_LIST})
    (void)ui::set_ctrl_attr(P(), ctrl, ui::kAttrDimmed, dim ? 1 : 0);
}

}  // namespace file_view_detail

using namespace file_view_detail;

namespace {

// The last item becomes the active one and the label follows the count. The active file's
// directory becomes the data directory when its information is shown, or `dir_always`.
void after_append(int added, bool dir_always) {
  if (added <= 0) return;
  const int n = tree_count();
  if (n > 0) (void)ui::set_ctrl_index(P(), FVIEW_TREE, n - 1);
  set_count_label();
  if (AppAttr.fview_info_box != 0 || dir_always) active_item_info(AppAttr.fview_info_box != 0);
}

// A data file's path: fnsplit's extension is ".wfx" and it is the whole extension (fnsplit
// cuts longer ones to their first characters, and "x.wfxyz" is no data file).
bool is_wfx_line(const char* line) {
  char ext[qd::kExtBuf] = {};
  (void)qd::fnsplit(line, nullptr, nullptr, nullptr, ext);
  const size_t n = std::strlen(line);
  return std::strcmp(ext, ".wfx") == 0 && n >= 4 && std::strcmp(line + n - 4, ".wfx") == 0;
}

struct FileCloser {
  void operator()(FILE* f) const { (void)std::fclose(f); }
};

}  // namespace

void update_file_list(int count, const std::vector<std::string>& names) {
  if (count == 0 || names.empty()) return;
  size_t n = names.size();
  if (count < 0)
    n = static_cast<size_t>(std::find_if(names.begin(), names.end(), [](const std::string& s) {
                              return s.empty();
                            }) - names.begin());
  else
    n = std::min(n, static_cast<size_t>(count));
  int added = 0;
  for (size_t i = 0; i < n; ++i) {
    // A longer name does not fit a path entry; cutting it would list another file. Only data
    // files are listed, as a list file keeps them.
    if (names[i].empty() || names[i].size() > static_cast<size_t>(kFviewPathMax) ||
        !is_wfx_line(names[i].c_str()))
      continue;
    append_entry(names[i], -1);
    ++added;
  }
  after_append(added, false);
}

int read_fileview_list(const char* path) {
  if (path == nullptr) return -1;
  std::unique_ptr<FILE, FileCloser> file(plat::fs::open_stream(path, "rb"));
  if (!file) {
    (void)error("BFILE_OPEN", path);
    return -1;
  }
  std::vector<std::string> lines;
  char line[kFviewLineMax + 1];
  // Reading ends at the end of the file and at a line longer than kFviewLineMax.
  while (qd::read_string(file.get(), line, kFviewLineMax) > 0) {
    if (std::strlen(line) > static_cast<size_t>(kFviewPathMax) || !is_wfx_line(line)) continue;
    lines.emplace_back(line);
  }
  file.reset();
  for (const std::string& l : lines)
    append_entry(l, plat::fs::exists(l.c_str()) ? -1 : kFviewMissingColor);
  after_append(static_cast<int>(lines.size()), true);
  return 0;
}

int write_fileview_list(const char* path) {
  if (path == nullptr) return -1;
  const std::string dest = plat::fs::os_path(path);
  qd::SaveTemp temp("fview_list", ".TMP");
  bool ok = temp.create(dest);
  if (ok) {
    std::unique_ptr<FILE, FileCloser> file(plat::fs::open_stream(temp.path().c_str(), "wb"));
    ok = file != nullptr;
    for (int pos = 0; ok && pos < tree_count(); ++pos) {
      const std::string* p = path_at(pos);
      if (p != nullptr) ok = std::fprintf(file.get(), "%s\r\n", p->c_str()) >= 0;
    }
    // The close flushes: its failure is lost data too.
    if (file) ok = std::fclose(file.release()) == 0 && ok;
    ok = ok && temp.sync() && temp.publish();
  }
  if (!ok) {
    (void)error("BFILE_OPEN", path);
    return -1;
  }
  return 0;
}

int fileview_file_count() { return g_fv.file_count; }

std::string fileview_path_at(int pos) {
  const std::string* p = path_at(pos);
  return p != nullptr ? *p : std::string();
}

int fileview_position() { return g_fv.position; }

const std::string& fileview_default_list() { return g_fv.default_list; }

}  // namespace tpxm
