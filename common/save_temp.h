// Temporary files of safe saves: a save writes "<prefix><pid>_<n><suffix>" beside its
// destination and renames it over the destination; a save killed in between leaves the file,
// and the next save into the folder removes what dead processes left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qd {

// The path of temporary file number `serial` of this process in `folder`.
std::string save_temp_path(const std::string& folder, std::string_view prefix, uint32_t serial,
                           std::string_view suffix);

// Removes from `folder` the regular files named exactly "<prefix><pid>_<n><suffix>" (pid and n
// decimal) whose writer is gone: nobody holds the file's lock and no process of that id runs.
// Files of this process, locked ones (a writer of another PID namespace too), those of running
// processes (also of other users), files that cannot be opened and every other name are kept. The number of files removed; a folder
// that cannot be read, or a removal that fails, is passed over: the save goes on either way.
int remove_stale_save_temps(const std::string& folder, std::string_view prefix,
                            std::string_view suffix);

// The folder part of an operating-system path ("." when it has none).
std::string folder_of(const std::string& path);

// A new file written beside its destination under a temporary name of this process and put in
// the destination's place only once it is whole and on the disk; a file that is never published
// is removed when the object goes. While the object has the file it holds a write lock on it
// (an open file description lock), which is how other processes see that it lives.
class SaveTemp {
 public:
  SaveTemp(std::string_view prefix, std::string_view suffix) : prefix_(prefix), suffix_(suffix) {}
  ~SaveTemp() { discard(); }
  SaveTemp(const SaveTemp&) = delete;
  SaveTemp& operator=(const SaveTemp&) = delete;

  // Removes what dead processes left in the folder of `dest` (an operating-system path) and
  // makes a new empty file there. False when none could be made.
  bool create(const std::string& dest);
  const std::string& path() const { return temp_; }
  // Forces the file to the disk through a descriptor of its own (the writer may have closed
  // its own). False when its contents may not all be there.
  bool sync() const;
  // Renames the file over the destination and syncs the folder. False when the rename fails
  // (the file stays under its temporary name until discard).
  bool publish();
  // Removes the unpublished file.
  void discard();

 private:
  void release_lock();
  std::string prefix_, suffix_;
  std::string temp_, dest_;
  int lock_fd_ = -1;  // holds the file's lock from create to publish or discard
};

}  // namespace qd
