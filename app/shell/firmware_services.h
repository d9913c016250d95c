// Services of the firmware update that the information panel and the update itself call:
// starting an update with its log and progress dialog, the abort question, the FPGA version
// text of a module line.
#pragma once

#include <cstdint>

namespace tpxm {

// Runs the update of module `mod_no` from `file` (null: the default file in the data
// directory) with the log "xsvf_log.txt" and the progress dialog. The result of
// update_evt_firmware; 0 when the file does not exist.
int update_firmware(int16_t mod_no, const char* file);
// With user_abort at 1, asks whether the operator really wants to abort programming: "No"
// sets user_abort to 0, "Yes" to 2.
void AskIfAbort();
// "- %c%x%x" for EVT modules, "- %c%d" otherwise, "- ??" when unreadable, into `text`
// (at least 16 characters).
void get_fpga_version_text(int16_t mod_no, char* text);

}  // namespace tpxm
