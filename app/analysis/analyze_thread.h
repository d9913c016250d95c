// The photon-analysis task of one analysis slot.
#pragma once

namespace tpxm {

// Analyses the next part of the photon buffer of the slot whose number (0..7) the int at `mod`
// holds; the run's kind comes from the slot's Cmt_mod_no entry: the slot number for a pool
// run (from rec_analysed towards rec_read), -1 an inline run up to rec_read, -2 an inline run
// up to rec_buf_start. Sets AnalyzeThreadBusy of the slot to 1 at its start, 2 when decoding
// is done, 0 at its end, and advances rec_analysed, rec_calculated and buf_offset. Returns 0,
// -3 after an analysis error, or another calculator's result. The shape of a pool function.
int AnalyzeThreadFunc(void* mod);

}  // namespace tpxm
