// FCS correlogram files of FCS data blocks: the correlated pair, the measurement time and the
// photon counts from the block's measurement description, the points from the block's data,
// written through the correlogram text writer into a file that replaces its name whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion/export_file.h"
#include "app/conversion/fcs_correlogram.h"
#include "app/datafiles/meas_info.h"

namespace tpxm {

// The measurement description of the block read last.
extern meas_info_block conv_m_info;

// Results of write_zeiss_fcs_file besides 0.
inline constexpr int kFcsExportNoFcs = -1;       // a combined-layout block without FCS
inline constexpr int kFcsExportShortData = -2;   // fewer data than the description's points
inline constexpr int kFcsExportNotCreated = kExportNotCreated;
inline constexpr int kFcsExportNotWritten = kExportNotWritten;

// The correlogram of an FCS data block: the record and the points it refers to.
struct FcsBlockCurve {
  CorrelogramRecord record;
  std::vector<double> times_us, values;
};

// Fills `out` from the description and the block's data: n = FCS points correlation times in
// microseconds, then n values, as doubles. False when the data hold fewer than 2n doubles or
// the count is negative. Date and time are left empty.
bool fcs_block_curve(const meas_info_block& description, std::span<const uint8_t> data, bool evt,
                     FcsBlockCurve* out);

// Writes the correlogram file of the FCS block whose description is conv_m_info and whose data
// are `data`: 0, or one of the results above.
int write_zeiss_fcs_file(const char* path, std::span<const uint8_t> data);

// The FCS correlogram file of a block labelled `label`: `dir`, the name part of `dest`, "_",
// the label up to its " Fcs", the extension part of `dest`; empty for a label without " Fcs".
std::string fcs_file_name(std::string_view dir, const char* dest, std::string_view label);

// Writes the FCS correlogram files of the chosen FCS blocks of wfx_fname (those labelled
// " Fcs") beside d_fname in dfile_dir: the number of files written.
int convert_to_zeiss();

// conv_m_info back to zeros.
void fcs_export_reset();

}  // namespace tpxm
