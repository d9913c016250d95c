// What the file view's files share: the path table, the tree that orders it, the show's
// position and the seams.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/datafiles/file_view_panel.h"

namespace tpxm::file_view_detail {

struct FileViewState {
  // The path table: tree items hold indices into it. A removed file leaves an empty entry;
  // the table shrinks only when the list is cleared.
  std::vector<std::optional<std::string>> paths;
  int file_count = 0;
  int position = 0;            // tree position of the file the show shows or loads next
  std::string default_list;    // built at the first opening
  bool first_use_done = false;
  int info_status = 0;         // get_file_info's status of the file shown in the box
  FviewCallHook call_hook = nullptr;
  FviewStepHook step_hook = nullptr;
  FviewLoader loader = nullptr;
};
extern FileViewState g_fv;

int P();                                 // fview_panel
int tree_count();                        // 0 without a panel
const std::string* path_at(int pos);     // the path of tree position `pos`, nullptr if none
// The label of a path: the name with extension, or the whole path with fview_full_path.
std::string label_of(const std::string& path);
// Adds `path` at the end of the table and its item at the end of the tree.
void append_entry(const std::string& path, int color);
// "( %d files )", "( 1 file )" or empty.
void set_count_label();
// The active item's directory becomes data_dir; its information is shown when `show`.
void active_item_info(bool show);
// Dims or undims the list-editing controls and Start.
void dim_list_controls(bool dim);

}  // namespace tpxm::file_view_detail
