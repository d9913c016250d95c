// The INFO lines of the program's files and the old block record.
#include "app/datafiles/info_lines.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/setup_text_writer.h"
#include "app/params/system_setter.h"
#include "common/paths.h"
#include "common/utilities.h"
#include "platform/clock/clock.h"

namespace tpxm {

// Builds the eight labelled header lines of a file and appends old-style binary block records.
// fillfilehdr first lays down every key and records where its value starts; set_value relies on
// that offset, so it may run only afterwards. Values come from the caller's texts or from the
// measurement globals, which must still describe the run being saved when the call is made.
// put_old_data_block shares only the formatting helper with this and opens and closes the file
// itself.
const char setup_identifier[32] = "\x04TPX Setup Script File\x04";
const char data_identifier[32] = "\x04TPX Setup & Data File\x04";
const char fcs_data_identifier[32] = "\x04TPX FCS Data File\x04";
const char flow_data_identifier[32] = "\x04TPX Flow Data File\x04";
const char dll_data_identifier[32] = "\x04TPX DLL Data File\x04";

namespace {

// These values index both kKeys and the caller's line array, so the order here and the order of
// the keys must change together.
enum Line { kTitle, kVersion, kRevision, kDate, kTime, kAuthor, kCompany, kContents };
constexpr std::array<const char*, kInfoLines> kKeys{"TITLE : ",   "VERSION : ", "REVISION : ",
                                                    "DATE : ",    "TIME : ",    "AUTHOR : ",
                                                    "COMPANY : ", "CONTENTS : "};
// One less than the 128-byte text field, which leaves room for the terminating NUL.
constexpr size_t kLineMax = 127;

// The first snprintf only measures; the string then gets one extra byte for the NUL, which the
// last resize removes. A negative result from the measuring pass yields an empty string.
std::string format(const char* fmt, auto... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string s(static_cast<size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(s.data(), s.size(), fmt, args...);
  s.resize(static_cast<size_t>(std::max(n, 0)));
  return s;
}

// The value at the line's value position, cut so that the whole line keeps 127 characters.
void set_value(info_line* line, const std::string& value) {
  const size_t pos = static_cast<size_t>(line->value_pos);
  // "TITLE : " takes 8 characters, so at most 119 characters of a title are kept.
  const size_t n = std::min(value.size(), kLineMax - pos);
  std::memcpy(line->text + pos, value.data(), n);
  line->text[pos + n] = '\0';
}

std::string entry(char** info_lines, int i) {
  return info_lines != nullptr && info_lines[i] != nullptr ? std::string(info_lines[i]) : "";
}

std::string time_text() {
  const plat::clock::LocalTime t = plat::clock::local_time();
  return format("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

std::string serial_of(int16_t module) {
  if (module < 0 || module >= kModuleSlots) return "";
  const auto& s = module_serial_no[static_cast<size_t>(module)];
  // The length is bounded by the field, so a serial number that fills it without a NUL is not read
  // past its end.
  return std::string(s.data(), strnlen(s.data(), s.size()));
}

// The CONTENTS value of a file written without description texts.
std::string contents_of_kind(int16_t module, int kind) {
  if (kind == 0) return "Autoconfiguration setup file made by system on exit";
  if (kind < 0) return "";
  if (kind == 11) return "Data sent to Lumora from TPXM";
  // The cycle number is the total less the cycles counter: with no_of_cycles 5 and cycles 3 the
  // text says "cycle 2 of 5".
  const std::string base =
      no_of_cycles > 1 ? format("Autosaved results for cycle %u of %u",
                                no_of_cycles - static_cast<uint32_t>(cycles), no_of_cycles)
                       : std::string("Autosaved results");
  // Tested before the kind, so kinds 2 and 3 also get the autosave wording, or nothing, in this
  // mode.
  if (meas_mode == kModeScanSyncIn) return scan_module != 0 ? base + " from Scan_Sync_In mode" : "";
  if (fifo_mode == 0) {
    if (meas_mode == kModeScanSyncOut && scan_module != 0) return base + " from Scan_Sync_Out mode";
    if (meas_mode == kModeScanXyOut) return base + " from Scan_XY_Out mode";
    return base + " from multi-step measurement mode";
  }
  const char* type = module_type_text != nullptr ? module_type_text : "";
  const std::string serial = serial_of(module);
  if (kind == 2)
    return format("Setup file made by system at the end of FIFO measurement\n with module %s (Ser.No. %s)",
                  type, serial.c_str());
  if (kind == 3)
    return fifo_image_mode != 0
               ? format("Setup file made by system at the end of FIFO_IMAGE measurement\n with "
                        "module %s (Ser.No. %s)",
                        type, serial.c_str())
               : "";
  if (autosave == 0) return "";
  return base + (fifo_image_mode != 0 ? " from FIFO_IMAGE measurement" : " from FIFO measurement");
}

// The file's name without drive, folder and extension.
std::string title_of(const char* file_name) {
  // Zero-filled so that a null file name gives an empty title.
  char name[qd::kFileNameSize] = {};
  if (file_name != nullptr) (void)qd::fnsplit(file_name, nullptr, nullptr, name, nullptr);
  return name;
}

}  // namespace

void fillfilehdr(int16_t module, const char* file_name, info_line* lines, char** info_lines,
                 int contents_kind) {
  if (lines == nullptr) return;
  for (int i = 0; i < kInfoLines; ++i) {
    info_line& l = lines[i];
    std::memset(l.text, ' ', sizeof l.text);
    const size_t n = std::strlen(kKeys[static_cast<size_t>(i)]);
    // Copying n + 1 bytes takes the key's NUL along, so the line is a valid string before its
    // value is set.
    std::memcpy(l.text, kKeys[static_cast<size_t>(i)], n + 1);
    l.value_pos = static_cast<int32_t>(n);
  }
  const bool given = info_lines != nullptr;
  set_value(&lines[kTitle], title_of(file_name));
  set_value(&lines[kTime], time_text());
  set_value(&lines[kDate], qd::MyDateStr());
  const std::string author = entry(info_lines, 5);
  // Without a text array the author is "System"; an array with an empty author entry gives
  // "Unknown". The company makes no such difference.
  set_value(&lines[kAuthor], !given ? "System" : author.empty() ? "Unknown" : author);
  const std::string company = entry(info_lines, 6);
  set_value(&lines[kCompany], company.empty() ? "Unknown" : company);
  const std::string version = entry(info_lines, 1);
  const char* kind = fifo_image_mode != 0 ? "3" : fifo_mode != 0 ? "2" : "1";
  // FIFO image mode is tested before fifo_mode, so "3" wins when both are set.
  set_value(&lines[kVersion], !version.empty() ? version : format("%s  %d M", kind, int{kSetupSoftRevision}));
  set_value(&lines[kRevision], format("%d bits ADC", no_of_adc_bits));
  // Once texts are given contents_kind is ignored, and an empty contents entry stays empty.
  set_value(&lines[kContents], given ? entry(info_lines, 7) : contents_of_kind(module, contents_kind));
}

// The whole record is assembled in memory first, so it goes out in a single write; `data` must
// hold block_length points.
int put_old_data_block(qd::file_class* file, int block_no, const uint16_t* data) {
  if (file == nullptr || data == nullptr) return 0;
  const size_t points = static_cast<size_t>(std::max(block_length, 0));
  std::string record = format("*BLOCK%d\r\n", block_no);
  const size_t head = record.size();
  record.resize(head + 2 * points);
  for (size_t i = 0; i < points; ++i) {
    // Splitting by hand fixes the byte order whatever the host: 0x1234 is stored as 34 12.
    record[head + 2 * i] = static_cast<char>(data[i] & 0xFF);
    record[head + 2 * i + 1] = static_cast<char>(data[i] >> 8);
  }
  record += "*END\r\n";
  if (qd::reopen_file(file) < 0) return 0;
  // Writing depends on reaching the end of the file, since a write elsewhere could overwrite
  // earlier records; the file is closed either way.
  if (qd::end_file(file) >= 0)
    (void)qd::write_file64(file, record.data(), static_cast<int64_t>(record.size()));
  (void)qd::close_file(file);
  return 0;
}

}  // namespace tpxm
