// The photon time-difference file of the FIFO conversion panel: for every photon record of a
// 32-bit photon file (FIFO types 3, 4 and 5) the time since the previous one, as headerless
// little-endian doubles in seconds.
#pragma once

namespace tpxm {

// Reads the single photon file s_fname (file_fifo_mode, mt_resolution and ov_time describe it)
// and writes the differences into `dt_file`, then shows "Total %d entries, Min delta = %.9f s,
// Max delta = %.9f s ". The output is written beside `dt_file` and put in its place only when
// whole. 0 (also for a file of another type, which is left alone), or -1: the photon file is
// missing (no message) or cannot be opened or read, the output cannot be opened or written
// ("BFILE_OPEN", "BFILE_READ", "BFILE_WRITE" with the file's name), or the read buffer cannot
// be had (no message); no output then, and no summary.
int create_dt_file(const char* dt_file);

}  // namespace tpxm
