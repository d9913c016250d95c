// The photon-analysis task of one analysis slot.
#pragma once

namespace tpxm {

// One run of the analysis of the slot whose number (0..7) the int at `mod` holds; the run's
// kind comes from the slot's Cmt_mod_no entry at entry: the slot number for a pool run (a
// portion from rec_analysed towards rec_read, calculations only while a module is armed), -1 an
// inline run up to rec_read, -2 an inline catch-up run up to rec_buf_start. Decodes the portion
// into the channel lists, rebuilds the module's used-channel list and calls the calculators of
// every used channel a trace or graph window shows. AnalyzeThreadBusy of the slot is 1 while the
// portion is decoded, 2 while the calculators run, 0 at its end. Only inline runs process
// events or touch the progress dialog. Returns 0, -1 after a Cancel or a stopped read-out at
// the end of the portion, -3 after a calculator's memory or list failure, a failed decoding's
// or pair decoding's result, or the last calculator's result. The shape of a pool function.
int AnalyzeThreadFunc(void* mod);

// An inline run of slot `slot` (0..7) is under way on the calling thread: the events it
// processes are running. What they reach must not renew the state the run works on.
bool inline_run_under_way(int slot);

}  // namespace tpxm
