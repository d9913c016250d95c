// Large-file access: photon files and spill files of 2 GiB and more, through the file seam with
// 64-bit positions. Each thread keeps the error of its own last failing call and the name of
// that operation, so that a caller shows one readable message about its own failure.
#pragma once

#include <cstdint>

namespace tpxm {

// Opens `path`. Mode 0: read and write, 1 (and any other value): read only, the file must exist,
// 2: write only; modes 0 and 2 create a missing file and take a whole-file write lock, so that
// others may read the file but no second writer can open it. For modes 0 and 2, position 1
// goes to the end (append) and position 0 empties the file; otherwise the position is the start.
// Returns the handle, or -1 with the error recorded for "OpenLargeFile".
int OpenLargeFile(const char* path, int mode, int position);
// 0, or -1 when the close failed (no error recorded). The lock goes with the handle.
int CloseLargeFile(int handle);
// Reads or writes all `count` bytes (a read stops early only at the end of the file). The bytes
// moved, or -1 with the error recorded for "ReadLargeFile" / "WriteLargeFile".
int64_t ReadLargeFile(int handle, void* buffer, uint32_t count);
int64_t WriteLargeFile(int handle, const void* buffer, uint32_t count);
// Moves the position by unit × count bytes from the start (origin 0), the current position (1)
// or the end (2). 0, or -1 with the error recorded for "SetFilePtr64".
int SetFilePtr64(int handle, uint32_t count, int32_t unit, int origin);

// This thread's last error (an errno value, 0 none; "already exists" counts as none).
int GetLastLargeFileErr();
// "<operation> failed with error <last error>: <system text of code>", "" for code 0. The text
// lives in a buffer of the calling thread until its next call.
const char* GetLargeFileErrorString(int code);
// Shows this thread's last error in the popup "File Access Error" and clears it. Returns the
// last error afterwards (0).
int CheckLastLargeFileErr();
// Clears this thread's last error and operation (tests).
void large_file_reset();

// The beep of the main timer; the user interface gives one beep whatever the frequency (Hz)
// and duration (ms). Returns 1.
int SDK_Beep(int frequency, int duration);

}  // namespace tpxm
