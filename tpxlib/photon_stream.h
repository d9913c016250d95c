// Photon streams: up to eight photon files or numbered file sequences open at once, read
// photon by photon, and their state. Threads may open, read and close streams of their own at
// the same time; each stream is used by one thread at a time.         (namespace tpx)
#pragma once

#include <cstdint>

#include "platform/lvstr/lvstr.h"
#include "tpxlib/tpx_capi.h"

namespace tpx {

inline constexpr int kMaxStreams = 8;
inline constexpr int16_t kErrArg4 = -16;
inline constexpr int16_t kErrTooManyStreams = -39;

// stream_type bits.
inline constexpr int16_t kStreamHeader = 0x1;     // every file begins with a header record
inline constexpr int16_t kStreamTdc1 = 0x2;       // first half of an EVT module's channels
inline constexpr int16_t kStreamTdc2 = 0x4;       // second half
inline constexpr int16_t kStreamShift = 0x8;      // raw EVT: channel numbers shifted by 2
inline constexpr int16_t kStreamRefChan = 0x80;   // EVT: the file has a reference channel
                                                  // (looked at by the program build only)
inline constexpr int16_t kStreamMarkers = 0x200;  // the file holds markers
inline constexpr int16_t kStreamRaw = 0x400;      // raw overflow records / raw TDC data

// Opens the photon file `tpx_file` (and the numbered files that follow it; at most
// `files_to_use` when above 0) as a stream of `fifo_type` records. Opening a sequence that the
// calling thread already has open with the same type, header flag and what_to_read rewinds
// that stream and adds a user to it: each user closes it once, and it stays valid until the
// last close. Another thread's opening of the same sequence gets a stream of its own.
// The handle 0..7, or -28 before TPX_init, -13 bad type, -14 no name or no file, -39 eight
// streams open, -3 no memory, -1 / -4 the header cannot be opened / read.
[[nodiscard]] int16_t init_phot_stream(int16_t fifo_type, const char* tpx_file,
                                       int16_t files_to_use, int16_t stream_type,
                                       int16_t what_to_read);
// Copies the stream's state (sizes and counters beyond 32 bits cut to 0xFFFFFFFF).
// 0, -28, -13 bad handle, -14 null record.
[[nodiscard]] int16_t get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfo* info);
// The same with the names copied into the record's string handles; a failed copy returns
// the handle layer's error code.
[[nodiscard]] int16_t lv_get_phot_stream_info(int16_t stream_hndl, TPXPhotStreamInfoLV* info);
// Removes one user of the stream; the last one frees its slot. 0, -28, -13 bad handle.
int16_t close_phot_stream(int16_t stream_hndl);
// The next photon or marker of the stream into `phot_info`. 0 delivered; 2 end of the stream
// (repeats); -1 a file cannot be opened, -4 a file cannot be positioned or read, or a record
// is cut short at the end of a file (the stream goes on after it); -13 bad handle; -14 null
// record; -28 before TPX_init.
[[nodiscard]] int16_t get_photon(int16_t stream_hndl, TPXPhotInfo* phot_info);

// The 64-bit sizes of an open stream: total size at opening and bytes consumed. 0 or -13.
[[nodiscard]] int16_t get_phot_stream_bytes(int16_t stream_hndl, uint64_t* total_bytes,
                                            uint64_t* bytes_read);
// Number of open streams.
int open_phot_streams();
// Closes every stream (library load, tests).
void reset_phot_streams();

}  // namespace tpx
