// EI headers and file bytes, curves of a block as floats, and the header values from the setup
// text of an old text-format data file.
#include "app/conversion/ei_export.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/conversion/export_file.h"
#include "app/conversion/conversion_internal.h"
#include "app/conversion/data_file_export.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/params/system_setter.h"
#include "common/byte_codec.h"
#include "common/paths.h"
#include "common/param_file.h"
#include "platform/fs/fs.h"

namespace tpxm {

// Shared by the whole export: ei_start_headers clears both records, fill_header_from_setup puts
// the time and the channel width into rhdr, and copy_header_and_data writes whatever stands in
// them at that moment.
int16_t ihdr[8]{};
float rhdr[8]{};

namespace {

// Lines of the setup text are read this long; the rest of a longer line reads as the next.
constexpr int32_t kSetupLineMax = 80;
// The identification search reads at most this many lines.
constexpr int kIdentLines = 101;

// The number behind `key` in `line`, when the key stands in it.
const char* behind(const char* line, const char* key) {
  // The result points just past the key, so strtof or strtol can start on it directly.
  const char* at = std::strstr(line, key);
  return at != nullptr ? at + std::strlen(key) : nullptr;
}

}  // namespace

void ei_start_headers(int32_t points) {
  std::fill(std::begin(ihdr), std::end(ihdr), int16_t{0});
  std::fill(std::begin(rhdr), std::end(rhdr), 0.0f);
  // 4096 points give 4095. For 65536 points, 65535 wraps to -1 in the signed word, but the file
  // still gets the bytes FF FF because ei_file_bytes stores it as unsigned.
  ihdr[7] = static_cast<int16_t>(points - 1);
}

std::string ei_file_bytes(std::span<const int16_t, 8> words, std::span<const float, 8> values,
                          std::span<const float> counts) {
  // The words take bytes 0 to 15, the floats 16 to 47, and the counts start at 48; 4096 counts
  // make a file of 16432 bytes.
  std::string out(kEiHeaderBytes + 4 * counts.size(), '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  for (size_t i = 0; i < 8; ++i) qd::store_le16(p + 2 * i, static_cast<uint16_t>(words[i]));
  for (size_t i = 0; i < 8; ++i) qd::store_le_f32(p + 16 + 4 * i, values[i]);
  for (size_t i = 0; i < counts.size(); ++i) qd::store_le_f32(p + kEiHeaderBytes + 4 * i, counts[i]);
  return out;
}

int copy_header_and_data(const char* path, std::span<const float> counts) {
  return save_export_file(path, ei_file_bytes(ihdr, rhdr, counts)) == 0 ? 0 : -1;
}

bool ei_curve(std::span<const uint8_t> data, bool wide, size_t k, size_t n,
              std::vector<float>* out) {
  out->clear();
  const size_t width = wide ? 4 : 2;
  const size_t values = data.size() / width;
  // Comparing with whole curves keeps k * n from overflowing, and n is tested first because it
  // divides. With 10000 bytes of 16-bit data and n = 4096, 5000 / 4096 = 1, so only curve 0
  // exists.
  if (n == 0 || k >= values / n) return false;
  out->resize(n);
  const uint8_t* p = data.data() + k * n * width;
  for (size_t i = 0; i < n; ++i) {
    (*out)[i] = wide ? static_cast<float>(qd::load_le32(p + 4 * i))
                     : static_cast<float>(qd::load_le16(p + 2 * i));
  }
  return true;
}

int fill_header_from_setup(const char* path, std::string_view ident) {
  FILE* f = plat::fs::open_stream(path, "rb");
  if (f == nullptr) return -1;
  char line[kSetupLineMax + 1];
  // a line that reads as a line: an over-long one gives its first part, a failed read ends
  const auto next = [&]() {
    const int32_t r = qd::read_string(f, line, kSetupLineMax);
    return r > 0 || (r < 0 && !std::ferror(f));
  };
  bool found = false;
  bool in_ident = false;
  // The found test stands before next(), so no line is read after the match and the key search
  // below goes on with the line right behind it. The *IDENTIFICATION line and those before it
  // count towards the limit too.
  for (int n = 0; n < kIdentLines && !found && next(); ++n) {
    if (!in_ident) {
      in_ident = std::strcmp(line, "*IDENTIFICATION") == 0;
    } else if (!ident.empty()) {
      // The match must reach the end of the line: with the ident "ABC", "ID : ABC" fits and "ABC
      // 2" does not. An empty ident is never found, so rhdr then stays as it was.
      const char* at = std::strstr(line, std::string(ident).c_str());
      found = at != nullptr && std::string_view(at) == ident;
    }
  }
  if (!found) {
    std::fclose(f);
    return 0;
  }
  enum Key { kRevision, kTacRange, kTacGain, kCollectionTime, kBlock, kDone };
  // The keys are taken strictly in this order, and each line is tested for the current key only,
  // so a key standing before its predecessor is passed by. If the text ends early, the values not
  // reached keep what they had and the result is still 1.
  int key = kRevision;
  float tac_range = 0.0f;
  while (key != kDone && next()) {
    // The keys are matched in upper case, unlike the identification above. The cast is needed
    // because toupper is undefined for negative char values.
    for (char* c = line; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    const char* v = nullptr;
    switch (key) {
      case kRevision:
        if (std::strstr(line, "REVISION  :") != nullptr) key = kTacRange;
        break;
      case kTacRange:
        if ((v = behind(line, "SP_TAC_R,F,")) != nullptr) {
          tac_range = std::strtof(v, nullptr);
          key = kTacGain;
        }
        break;
      case kTacGain: {
        long gain = 0;
        if ((v = behind(line, "SP_TAC_G,I,")) != nullptr) {
          gain = std::strtol(v, nullptr, 10);
        } else if ((v = behind(line, "SP_TAC_G,X,")) != nullptr) {
          // An index counts from 0, so index 3 means gain 4.
          gain = std::strtol(v, nullptr, 10) + 1;   // a gain index
        } else {
          break;
        }
        const double g = gain != 0 ? static_cast<double>(gain) : 1.0;
        const double points = conv_wfx_adc_res != 0 ? static_cast<double>(conv_wfx_adc_res) : 1.0;
        // The range is in seconds, and 1e9 turns it into ns. A range of 5e-8 s with gain 4, 4096
        // channels and zoom 1 gives 50 / 4 / 4096, about 0.00305 ns per channel.
        rhdr[1] = static_cast<float>(1e9 * tac_range / g / points / zoom_factor);
        key = kCollectionTime;
        break;
      }
      case kCollectionTime:
        if ((v = behind(line, "SP_COL_T,F,")) != nullptr) {
          rhdr[0] = std::strtof(v, nullptr);
          key = kBlock;
        }
        break;
      case kBlock:
        if (std::strncmp(line, "*BLOCK", 6) == 0) key = kDone;
        break;
      default: break;
    }
  }
  std::fclose(f);
  return 1;
}

bool ei_block_number(std::string_view label, bool several_modules, uint32_t* number) {
  // In a file of several modules "M112" gives 12, because the first two characters are skipped.
  // from_chars takes neither a sign nor leading blanks, and text behind the digits is ignored.
  const size_t from = several_modules ? 2 : 0;
  if (label.size() <= from) return false;
  const char* first = label.data() + from;
  const auto r = std::from_chars(first, label.data() + label.size(), *number);
  return r.ec == std::errc{} && r.ptr != first;
}

std::string ei_file_name(std::string_view dir, const char* dest, std::string_view label,
                         bool several_modules, uint32_t number) {
  char name[qd::kNameBuf], ext[qd::kExtBuf];
  (void)qd::fnsplit(dest, nullptr, nullptr, name, ext);
  // The directory is joined as it stands, so it must already end with its separator.
  std::string out(dir);
  out.append(name).append("_");
  if (several_modules) out.append(label.substr(0, 2));
  out.append(std::to_string(number)).append(ext);
  return out;
}

// Blocks are walked in file order with pos as the running place in the source, so each one must go
// through read or pass_over exactly once, even when it yields no file. The headers are started
// before the first read, because starting them later would wipe the values that belong to the
// block.
int convert_to_ei() {
  using namespace conv_internal;
  if (!plat::fs::exists(wfx_fname)) return 0;
  ExportSource source;
  if (!source.allocate() || !source.open()) return 0;
  const int32_t points = conv_wfx_adc_res;
  ei_start_headers(points);
  // The result may be ignored: without a matching identification the header values simply stay 0.
  if (old_tpx_file != 0) (void)fill_header_from_setup(wfx_fname, conv_ident);
  const bool several = several_modules();
  const size_t n = points > 0 ? size_t(points) : 0;
  std::vector<float> counts;
  bool all = false, stop = false;
  int files = 0, handled = 0;
  int64_t pos = 0;
  for (int32_t i = 0; !stop && i < c_file_total && size_t(i) < file_block.size(); ++i) {
    if (!chosen(i)) {
      source.pass_over(i, &pos);
      continue;
    }
    const uint32_t kind = block_kind(i);
    if (c_fcs_data_file == 2 && kind >= 2 && kind <= 4) {   // FCS, FIDA, FILDA: doubles
      source.pass_over(i, &pos);
      continue;
    }
    const std::string label = label_of(i);
    uint32_t number = 0;
    if (!ei_block_number(label, several, &number)) {
      // The block is passed over even when the answer is to stop; the loop condition then ends the
      // export.
      stop = label_prompt(label) == Answer::kStop;
      source.pass_over(i, &pos);
      continue;
    }
    std::span<const uint8_t> data;
    if (!source.read(i, &pos, &data)) continue;
    const bool wide = block_is_wide(i);
    // A long block holds several curves in a row: 81920 bytes of 16-bit data with 4096 points make
    // 10. Other blocks give one curve, and n > 0 guards the division.
    const size_t curves = long_bl_in_file != 0 && c_fcs_data_file == 0 && n > 0
                              ? data.size() / (wide ? 4 : 2) / n : 1;
    // Curves are numbered on from the label, so a block labelled 5 with three curves gives files
    // 5, 6 and 7. A block too short for its curve ends the loop without a file.
    for (size_t k = 0; k < curves && ei_curve(data, wide, k, n, &counts); ++k) {
      const std::string name = ei_file_name(dfile_dir, d_fname, label, several, number + uint32_t(k));
      const Answer may = may_write(name, &all);
      // An answer other than going on drops the remaining curves of this block too; only kStop
      // ends the whole export.
      if (may != Answer::kGoOn) {
        stop = may == Answer::kStop;
        break;
      }
      if (copy_header_and_data(name.c_str(), counts) == 0) {
        ++files;
        continue;
      }
      stop = write_error_prompt(label) == Answer::kStop;
      break;
    }
    // Counts blocks that were read, not files, so a block whose files were declined or failed
    // counts as well. Once all chosen blocks are done, the rest of the file need not be walked.
    if (++handled >= ctotal) break;
  }
  return files;
}

void ei_export_reset() {
  std::fill(std::begin(ihdr), std::end(ihdr), int16_t{0});
  std::fill(std::begin(rhdr), std::end(rhdr), 0.0f);
}

}  // namespace tpxm
