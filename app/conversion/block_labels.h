// The names of a data file's blocks as the block list of the data-file conversion panel shows
// them and the exports take them over: from the block's entry in the file information (module,
// kind and number; in FCS data files the two modules and channels) and a few facts of the file.
#pragma once

#include <cstdint>
#include <string>

namespace tpxm {

// What the names depend on of the file (app/datafiles/file_info.h).
struct BlockLabelFacts {
  int32_t modules = 1;        // file_mod_no: modules with data in the file
  int16_t fcs_data_file = 0;  // c_fcs_data_file: 0 none, 1 combined layout, 2 separate layout
  int16_t mom_data_file = 0;  // c_mom_data_file: non-zero for a moments data file
};

// The label of the block whose file_block entry is `entry`. A kind without a name gives the
// number alone.
std::string block_label(const BlockLabelFacts& facts, uint32_t entry);

}  // namespace tpxm
