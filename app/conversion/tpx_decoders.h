// The photon decoders of the TPX record types of the FIFO conversion: one streaming loop over
// the photon file or numbered sequence (stream, fhndl) that finds the start of the converted
// window, cuts the photons into consecutive curves and either histograms each photon's micro
// time per routing channel into decay curves written to spec_file, or hands it to the photon
// feed (add_conv_photon) and, at the end, runs the pass driver; with progress, Cancel and the
// macro-time order warnings. convert_photons144, convert_photons112 and convert_photons
// (photon_decoders.h) are this loop on their record types.
#pragma once

#include <cstdint>

namespace tpxm {

// The record types the loop reads.
enum class TpxRecords {
  k17Bit,  // FIFO type 3: 32-bit words, 17-bit macro time, 8-bit micro time
  k12Bit,  // FIFO types 4, 5, 6, 9: 32-bit words, 12-bit macro and micro time, markers
  k48Bit,  // FIFO type 2 (and any other type): three 16-bit words, 24-bit macro time
};

// Converts the conversion's photon file with records of `kind`, from the globals the
// conversion driver set (s_fname, stream, start_cnt, ftime, curve_time, no_of_cu, curves,
// create_fcs_file, the routing channels, block_length, conv_adc_div, curve_buf, lcurve_buf,
// curve_size, spec_file, mt_warning). 0 at the end of the data, after the last curve, and
// after the operator stopped at an order warning (what was converted is kept); -1 for a file
// that does not exist (no message) or cannot be opened ("BFILE_OPEN"), a read buffer that
// cannot be had, a time base that would divide by zero ("Invalid time base of file %s" in
// conv_message), a failed curve write, a Cancel in the progress dialog (then at once, with the
// file left open for the caller and nothing written), and a failed read (after the converted
// part was written; "Cannot read file %s" in conv_message); -3 when a photon list cannot grow
// (the pass driver is not run); else the negative result of the pass driver. Photons whose
// curve point lies at or beyond block_length are not counted in a curve; their number is
// shown once at the end ("%u photons beyond the curve length").
int convert_tpx_photons(TpxRecords kind);

// The macro-time order warnings: "New macro time not greater than the old one" (types 2, 3),
// "New macro time less than the old one" and "New macro time equal the old one" (12-bit
// types), with the file offset of the record at `pos` of a buffer whose last read made
// `file_bytes` bytes of the current file and filled `portion_len` bytes, and the file's name
// when a sequence of several files is converted. Shown only with mt_warning set (and, but for
// the "less" warning, while the previous record may be compared); the equal warning also not
// in the image conversion, nor when `record` and `previous` differ in the marker flag or the
// top routing bit. 0 go on, -1 the operator chose Cancel.
int wrong_mt_warning(int64_t pos, int64_t file_bytes, uint32_t portion_len);
int wrong_mt_warning1(int64_t pos, int64_t file_bytes, uint32_t portion_len);
int equal_mt_warning(uint32_t record, uint32_t previous, int64_t pos, int64_t file_bytes,
                     uint32_t portion_len);

// Photons of the last conversion whose curve point lay at or beyond block_length.
uint64_t tpx_photons_beyond_curve();

// Back to the state after load.
void tpx_decoders_reset();

}  // namespace tpxm
