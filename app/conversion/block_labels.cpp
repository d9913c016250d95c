// Block labels: the entry's fields, one pattern per kind of file and per number of modules.
#include "app/conversion/block_labels.h"

#include <cstdio>
#include <iterator>

namespace tpxm {
namespace {

constexpr const char* kKindNames[] = {" Decay", "Fcs_Dec", " Fcs", " Fida", " Filda",
                                      " Mcs", " Image PS", " Mcs_TA", " Image MCS"};
constexpr const char* kMomentKindNames[] = {" Decay", " Moments"};
constexpr uint32_t kFcsKind = 2;

// An index past the table gives an empty name, so the label keeps its number alone.
const char* name_of(const char* const* names, size_t count, uint32_t index) {
  return index < count ? names[index] : "";
}

}  // namespace

std::string block_label(const BlockLabelFacts& facts, uint32_t entry) {
  // Modules and the first channel are stored from 0, while the low byte is used as it stands.
  // Entry 0x01210304 gives m1 2, kind 2, m2 2, c1 4 and c2 4, which in a separate-layout file of
  // several modules reads "2_4 Fcs".
  const unsigned m1 = (entry >> 24) + 1;
  const unsigned m2 = ((entry >> 16) & 0x3) + 1;
  const unsigned c1 = ((entry >> 8) & 0xFF) + 1;
  const unsigned c2 = entry & 0xFF;
  const uint32_t kind = (entry >> 20) & 0xF;
  const bool several = facts.modules > 1;
  char text[64];
  if (facts.fcs_data_file == 1 || (facts.fcs_data_file == 2 && kind == kFcsKind)) {
    const char* suffix = facts.fcs_data_file == 1 ? kKindNames[1] : kKindNames[kFcsKind];
    // With one module the module fields are not compared, since the label does not show them.
    const bool same = c1 == c2 && (!several || m1 == m2);
    if (same && !several) {
      std::snprintf(text, sizeof text, "%u%s", c1, suffix);
    } else if (same) {
      std::snprintf(text, sizeof text, "%u_%u%s", m1, c1, suffix);
    } else if (!several) {
      std::snprintf(text, sizeof text, "%u-%u%s", c1, c2, suffix);
    } else {
      std::snprintf(text, sizeof text, "%u_%u-%u_%u%s", m1, c1, m2, c2, suffix);
    }
  } else if (facts.fcs_data_file == 2) {
    // The other kinds belong to one channel, numbered by the low byte; c1 and m2 play no part.
    const char* name = name_of(kKindNames, std::size(kKindNames), kind);
    if (several) {
      std::snprintf(text, sizeof text, "%u_%u%s", m1, c2, name);
    } else {
      std::snprintf(text, sizeof text, "%u%s", c2, name);
    }
  } else if (facts.mom_data_file != 0) {
    const unsigned number = entry & 0xFFFFF;
    // Moments kinds count from 1. Kind 0 wraps to the largest unsigned value, which name_of
    // answers with an empty name.
    const char* name = name_of(kMomentKindNames, std::size(kMomentKindNames), kind - 1);
    if (several) {
      std::snprintf(text, sizeof text, "%u_%u%s", m1, number, name);
    } else {
      std::snprintf(text, sizeof text, "%u%s", number, name);
    }
  } else {
    // No kind is read here, so its four bits belong to the number.
    const unsigned number = entry & 0xFFFFFF;
    if (several) {
      std::snprintf(text, sizeof text, "%u_%u", m1, number);
    } else {
      std::snprintf(text, sizeof text, "%u", number);
    }
  }
  return text;
}

}  // namespace tpxm
