// The data-file exports' readers of block data over any description and any block bytes: the
// FCS block's correlogram, the ASCII value lines of every kind, the EI curves, the block
// labels, and the EI header values of any setup text. Nothing is read outside the data, the
// correlogram ends with its count-rate section, and the lines hold no more values than the
// data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/conversion/ascii_values.h"
#include "app/conversion/block_labels.h"
#include "app/conversion/ei_export.h"
#include "app/conversion/fcs_export.h"
#include "fuzz/fuzz_support.h"

namespace {

size_t count_of(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint8_t select = data[0];
  const auto columns = int32_t(data[1] % 12);
  uint32_t entry;
  std::memcpy(&entry, data + 2, 4);
  const auto count = size_t(data[6]) << 4 | data[7];
  data += 8;
  size -= 8;
  // the description, when the input holds one, then the block's data (copied to their exact
  // size, so that reads past them are seen)
  tpxm::meas_info_block d{};
  const size_t desc = std::min(size, size_t{tpxm::kMeasInfoLength});
  std::memcpy(d.bytes, data, desc);
  const std::vector<uint8_t> block(data + desc, data + size);

  tpxm::FcsBlockCurve curve;
  if (tpxm::fcs_block_curve(d, block, (select & 1) != 0, &curve)) {
    check(curve.times_us.size() * 16 <= block.size());
    const std::string text = tpxm::correlogram_text(curve.record);
    const std::string tail = "##DATA TYPE=FCS Count Rates\r\n##XYPOINTS=(XY..XY)\r\n";
    check(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    check(count_of(text, "\r\n") == 11 + curve.times_us.size());
  }

  for (const tpxm::AsciiValues kind :
       {tpxm::AsciiValues::kU16, tpxm::AsciiValues::kU32, tpxm::AsciiValues::kDouble,
        tpxm::AsciiValues::kFcsPairsEvt, tpxm::AsciiValues::kFcsPairs}) {
    std::string out;
    tpxm::append_ascii_values(&out, kind, block, count, columns, "\t");
    const size_t held = block.size() / tpxm::ascii_value_bytes(kind);
    check(count_of(out, "\r\n") <= std::min(count, held));
  }

  std::vector<float> floats;
  if (tpxm::ei_curve(block, (select & 2) != 0, select >> 4, count, &floats)) {
    check(floats.size() == count);
    check(tpxm::ei_file_bytes(tpxm::ihdr, tpxm::rhdr, floats).size() ==
          tpxm::kEiHeaderBytes + 4 * count);
  } else {
    check(floats.empty());
  }

  const tpxm::BlockLabelFacts facts{int32_t(select >> 5), int16_t((select >> 2) % 3),
                                    int16_t((select >> 4) & 1)};
  check(tpxm::block_label(facts, entry).size() < 64);

  qd_fuzz::Run run;
  qd_fuzz::InputFile setup(data, size);
  if (setup.ok()) check(tpxm::fill_header_from_setup(setup.path(), "TPX Data File") >= 0);
  return 0;
}
