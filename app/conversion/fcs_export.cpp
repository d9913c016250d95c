// The FCS block's correlogram, its file and its file name.
#include "app/conversion/fcs_export.h"

#include <cstdio>
#include <cstring>

#include "app/conversion/conversion_internal.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/measure/measure_state.h"
#include "common/byte_codec.h"
#include "common/paths.h"
#include "common/utilities.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"

namespace tpxm {

meas_info_block conv_m_info{};

namespace {

// The calculation flags' mark of a block whose FCS was calculated.
constexpr uint16_t kFcsCalculated = 0x2;

// Two digits for each part, so five past nine reads "09:05:00".
std::string time_of_day() {
  const plat::clock::LocalTime t = plat::clock::local_time();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

}  // namespace

bool fcs_block_curve(const meas_info_block& d, std::span<const uint8_t> data, bool evt,
                     FcsBlockCurve* out) {
  const int32_t n = get_meas_info_i32(&d, mi::kFcsPoints);
  // Each point takes 16 bytes, a time and a value of 8 each, so 100 points need 1600 bytes. The
  // sign is tested before the cast, which would turn a negative count into a huge one.
  if (n < 0 || data.size() / 16 < static_cast<size_t>(n)) return false;
  const auto points = static_cast<size_t>(n);
  out->times_us.resize(points);
  out->values.resize(points);
  for (size_t i = 0; i < points; ++i) {
    out->times_us[i] = qd::load_le_f64(data.data() + 8 * i);
    // The values start behind all the times: with 100 points the first value is at byte 800.
    out->values[i] = qd::load_le_f64(data.data() + 8 * (points + i));
  }
  CorrelogramRecord& r = out->record;
  r = CorrelogramRecord{};
  // The description numbers channels and modules from 0, the record from 1.
  r.channel = get_meas_info_u16(&d, mi::kHistChannel) + 1;
  r.partner_channel = get_meas_info_u16(&d, mi::kCrossChannel) + 1;
  r.module = get_meas_info_u16(&d, mi::kModuleNo) + 1;
  r.partner_module = get_meas_info_u16(&d, mi::kCrossModule) + 1;
  r.measurement = CorrelogramMeasurement{
      get_meas_info_f32(&d, mi::kLastPhotonTime),
      static_cast<uint32_t>(get_meas_info_i32(&d, mi::kCalcPhotons)),
      static_cast<uint32_t>(get_meas_info_i32(&d, mi::kCrossPhotons))};
  r.title_end = CorrelogramTitleEnd::kBare;
  r.evt = evt;
  // The spans point into the vectors of out, so the vectors must not be resized afterwards. A copy
  // of the whole struct would still refer to the vectors of the one it was copied from.
  r.times_us = out->times_us;
  r.values = out->values;
  return true;
}

int write_zeiss_fcs_file(const char* path, std::span<const uint8_t> data) {
  // The flag is looked at only for this kind of file; for others the data size alone decides.
  if (c_fcs_data_file == 1 &&
      (get_meas_info_u16(&conv_m_info, mi::kCalcFlags) & kFcsCalculated) == 0)
    return kFcsExportNoFcs;
  FcsBlockCurve curve;
  if (!fcs_block_curve(conv_m_info, data, evt_module != 0, &curve)) return kFcsExportShortData;
  curve.record.date = qd::MyDateStr1();
  // This is the time of the export, not of the measurement.
  curve.record.time = time_of_day();
  return save_export_file(path, correlogram_text(curve.record));
}

std::string fcs_file_name(std::string_view dir, const char* dest, std::string_view label) {
  // The first " Fcs" counts, and the label is cut before its blank: "12 Fcs" leaves "12".
  const size_t at = label.find(" Fcs");
  if (at == std::string_view::npos) return "";
  char name[qd::kNameBuf], ext[qd::kExtBuf];
  (void)qd::fnsplit(dest, nullptr, nullptr, name, ext);
  std::string out(dir);
  return out.append(name).append("_").append(label.substr(0, at)).append(ext);
}

int convert_to_zeiss() {
  using namespace conv_internal;
  if (!plat::fs::exists(wfx_fname)) return 0;
  ExportSource source;
  if (!source.allocate() || !source.open()) return 0;
  bool all = false;
  int files = 0, handled = 0;
  int64_t pos = 0;
  for (int32_t i = 0; i < c_file_total && size_t(i) < file_block.size(); ++i) {
    // A block that is not chosen gets an empty label, so the search below fails and it is passed
    // over on the same path as a block without FCS.
    const std::string label = chosen(i) ? label_of(i) : std::string();
    const size_t at = label.find(" Fcs");
    if (at == std::string::npos) {
      source.pass_over(i, &pos);
      continue;
    }
    const std::string_view cut = std::string_view(label).substr(0, at);
    std::span<const uint8_t> data;
    if (!source.read(i, &pos, &data)) continue;
    const int32_t points = get_meas_info_i32(&conv_m_info, mi::kFcsPoints);
    // The same test as in fcs_block_curve, made before the file name is put to may_write, so a
    // short block is reported without a question about its file. It does not count as handled.
    if (points < 0 || data.size() / 16 < size_t(points)) {
      report_not_found(i);
      continue;
    }
    const std::string name = fcs_file_name(dfile_dir, d_fname, label);
    const Answer may = may_write(name, &all);
    if (may == Answer::kStop) break;
    if (may == Answer::kGoOn) {
      // Each result other than 0 leads to the same prompt, including a block without calculated
      // FCS.
      if (write_zeiss_fcs_file(name.c_str(), data) == 0)
        ++files;
      else if (write_error_prompt(cut) == Answer::kStop)
        break;
    }
    // A block counts here even if its file was declined or could not be written.
    if (++handled >= ctotal) break;
  }
  return files;
}

void fcs_export_reset() { conv_m_info = meas_info_block{}; }

}  // namespace tpxm
