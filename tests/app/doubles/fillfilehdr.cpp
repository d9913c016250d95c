// Double of the INFO line maker: the keys at their value positions, fixed values for the lines
// the flow results do not set themselves, and an empty CONTENTS value for a negative kind.
#include <cstdio>
#include <cstring>

#include "app/datafiles/info_lines.h"

namespace tpxm {

const char flow_data_identifier[32] = "\x04TPX Flow Data File\x04";

void fillfilehdr(int16_t module, const char* file_name, info_line* lines, char** info_lines,
                 int contents_kind) {
  (void)module;
  (void)info_lines;
  static constexpr const char* kKeys[kInfoLines] = {"TITLE : ",  "VERSION : ", "REVISION : ",
                                                    "DATE : ",   "TIME : ",    "AUTHOR : ",
                                                    "COMPANY : ", "CONTENTS : "};
  const char* values[kInfoLines] = {file_name, "1  921 M", "12 bits ADC", "", "", "System",
                                    "Unknown", contents_kind < 0 ? "" : "Autosaved results"};
  for (int i = 0; i < kInfoLines; ++i) {
    std::memset(lines[i].text, ' ', sizeof lines[i].text);
    std::snprintf(lines[i].text, sizeof lines[i].text, "%s%s", kKeys[i], values[i]);
    lines[i].value_pos = static_cast<int32_t>(std::strlen(kKeys[i]));
  }
}

}  // namespace tpxm
