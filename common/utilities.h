// Small utilities: date texts, file size, powers of two, the system's time base and waits,
// copies between plain texts and counted-string handles, and a byte scrambler for files.
#pragma once

#include <cstdint>

#include "platform/lvstr/lvstr.h"

namespace qd {

// Today's date as "YYYY-MM-DD". The text lives in a buffer of the calling thread that the
// next date request of that thread overwrites.
char* MyDateStr();
// Today's date as "YY/MM/DD", in the same buffer as MyDateStr.
char* MyDateStr1();

// Stores the size in bytes of the existing file at `path` in `*size` (zeroed first).
// 0, or -1 when the file cannot be opened for reading or measured.
int GetFileSize64(const char* path, int64_t* size);

// The smallest power of two not below `n` (1 for 0 and 1); 0 when `n` is above 2^31, where no
// 32-bit power of two is large enough.
uint32_t NextPowerOfTwo(uint32_t n);

// Seconds of the system's monotonic clock, from an arbitrary start; every timeout, elapsed time
// and rate interval is a difference of two readings.
double QDTimer();
// Blocks the calling thread for `seconds` (nothing for 0 or less).
void QDDelay(double seconds);

// Sets the handle's string to `text` (null counts as empty), resizing the handle when the
// length differs; no terminator is stored. 0, or the handle layer's error unchanged (then
// nothing is copied).
int32_t CopyCStringToLVString(plat::lvstr::LStrHandle handle, const char* text);
// Copies at most `size` - 1 characters of the handle's string (never more than its count) into
// `text` and terminates it. Nothing when `text` is null or `size` is below 1; an empty text for
// a null handle.
void CopyLVStringToCString(char* text, plat::lvstr::LStrHandle handle, int32_t size);

// Writes `dest` as `source` with every byte XOR-ed with a fixed pseudo-random sequence; the same
// call on the result gives back the original. 0 on success; -1 when a file cannot be opened or
// read, or the destination cannot be written or closed (a message on standard output says
// which).
int scramble_file(const char* source, const char* dest);

}  // namespace qd
