// Spill files of the channel lists: "<pdata_dir>$$diff_M<slot>_C<channel>_<app_time in hex>"
// holds the difference entries 0 .. list_base - 1 (W x 4 bytes each), "...$$adc_M..." their
// micro times (2 bytes each), in the host's byte order without header. The exit sweep of the
// data directory finds them by their "$$" prefix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

inline constexpr size_t kSpillNameSize = 260;

// Formats the spill-file name of `kind` ("diff" or "adc") into out (kSpillNameSize bytes).
// False when the name does not fit (out then holds the shortened name).
bool format_spill_name(char* out, const char* kind, int mod_no, int chan);

// Writes the list_cnt entries in memory behind the spill files (created when list_base is 0,
// else appended at entry list_base), then list_base += list_cnt and list_cnt = 0. A failure
// shows the large-file error in the popup "IO Error" (when one was recorded), reports
// "BFILE_OPEN" or "BFILE_WRITE" with the file's name, cuts both files back to list_base
// entries and returns -3 with the lists unchanged. The caller holds the channel's lock.
int spill_lists(int mod_no, int chan, chan_list_rec* rec, int with_adc, int words);

// Reads entries back: `which` 0 one-word difference entries (dest of uint32_t), non-zero micro
// times (dest of uint16_t); `count` entries from global index `first` (at most list_base), the
// file part followed by the memory part from list_base on. The entries delivered, or -1 (first
// beyond list_base, no dest, no name, the file cannot be opened or positioned, or it holds
// fewer entries than it must).
int fill_diff_list(chan_list_rec* rec, int which, void* dest, uint32_t first, uint32_t count);
// The same for difference entries of `words` words.
int fill_word_list(chan_list_rec* rec, int words, uint32_t* dest, uint32_t first, uint32_t count);

// Rewrites word 0 of the difference entry of global index `index` (below list_base) of
// `words`-word entries in the spill file. 0, or -1 when the file cannot be opened or written.
int write_spilled_word0(chan_list_rec* rec, int words, uint32_t index, uint32_t word0);
// Empties and removes the record's spill files (names kept for reuse).
void remove_spill_files(chan_list_rec* rec);

}  // namespace tpxm
