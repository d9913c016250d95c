// The spill files of the photon analysis's channel lists: deleted with their names when the
// operator leaves, and old or empty ones swept from the data folder at program end.
#pragma once

namespace tpxm {

// Deletes the spill files of every active module's channel records (for EVT modules those of
// its second TDC too) and frees their names, only when the active modules have a FIFO mode;
// then those of the conversion record FCSconv.
// With `exit_flag` non-zero also sweeps pdata_dir: a spill-file name ("$$diff_M<m>_C<c>_<tag>"
// or "$$adc_M<m>_C<c>_<tag>") more than three days old is deleted, a younger empty one only
// when its tag is this instance's (app_time in hexadecimal). Other files are kept. Failures
// are not reported.
void delete_temp_list_files(int exit_flag);

}  // namespace tpxm
