// Measurement file names: the autosave data file, and in the FIFO modes per module the photon
// file (an EVT module's raw TDC file and the photon file converted from it) and the setup file
// stored beside it, all derived from one base name and kept ready for their writers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tpxm {

inline constexpr int kNameSlots = 8;  // slots 0..3 the modules, 4..7 an EVT module's 2nd half

extern std::string base_spec_fname;  // path and file name as the operator gave them
extern std::array<std::string, kNameSlots> spec_fname;     // autosave data file per slot
extern std::string spec_filename;                          // autosave data file of act_mod
extern std::array<std::string, kNameSlots> fifo_tpx_name;  // photon file (EVT: raw TDC file)
extern std::array<std::string, kNameSlots> fifo_set_name;  // setup file of the photon file
extern std::array<std::string, kNameSlots> evt_tpx_name;   // EVT: the converted photon file
// 1 when the last call prepared the names of a single photon file (a FIFO mode with the size
// limit on and one photon file), else 0.
extern int32_t single_phot_file;
// Bit 0: the file number the operation mode hands out for the first files (modes 9 and above).
extern unsigned char first_file_no;
// The photon-file numbers, two per module slot m, at m and 4 + m.
extern std::array<int32_t, kNameSlots> phot_file_no;

// Prepares the names of every active module slot (`module` negative) or of one slot, with file
// number `file_no`: 0..3 a module (an EVT module then gets only its first half), 4..7 the
// second half of an EVT module. A call for every slot begins the photon files' sequences and
// names the setup stored beside each; a call for one slot names its next photon file and keeps
// the setup name. Names keep the case of the base name and have no length limit; nothing here
// tests whether a file exists.
void prepare_spec_filename(int16_t module, uint32_t file_no);

// Back to the state after load: every name empty, single_phot_file 0, first_file_no 0 and
// the photon-file numbers 1.
void measurement_file_names_reset();

}  // namespace tpxm
