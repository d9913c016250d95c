// The writer's list and the offered names.
#include "app/datafiles/data_file_writer.h"

namespace tpxm {

std::vector<uint32_t> file_info_blocks;
uint16_t no_of_file_info_blocks = 0;
std::string setup_name;
std::string data_name;

void data_file_writer_reset() {
  file_info_blocks.clear();
  no_of_file_info_blocks = 0;
  setup_name.clear();
  data_name.clear();
}

}  // namespace tpxm
