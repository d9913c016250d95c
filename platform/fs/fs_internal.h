// Between the files of the file-system layer: what the in-memory back end answers outside the
// table of operations.
#pragma once

#include <string>
#include <vector>

namespace plat::fs::detail {

// The names of the regular files in the memory folder `folder`: 1 when it was listed, 0 when it
// cannot be (the error kept), -1 when `folder` is not a memory path.
int memory_list(const std::string& folder, std::vector<std::string>* names);
// Total and free bytes of the memory file system at `path`: 1 when answered, 0 when the path
// names nothing (the error kept), -1 when `path` is not a memory path.
int memory_space(const std::string& path, long long* total, long long* free_bytes);

}  // namespace plat::fs::detail
