// Services of the firmware update that the information panel and the update itself call:
// starting an update with its log and progress dialog, the abort question, the FPGA version
// text of a module line.
#pragma once

#include <cstdint>
#include <string>

namespace tpxm {

// The log's full name, fixed at the first update of the run ("" before it).
extern std::string xsvf_log_name;
// Start of the running update on the seconds clock, moved on by the time the abort question
// was open.
extern double xstart_time;

// Runs the update of module `mod_no` from `file` (null: the default file in the data
// directory) with the log "xsvf_log.txt" (appended to) and the progress dialog driven by a
// one-second timer on the information panel. The result of update_evt_firmware; 1 after the
// message "Firmware file %s does not exist" when the file does not exist.
int update_firmware(int16_t mod_no, const char* file);
// The one-second timer of the running update: the progress dialog shows the share of the
// assumed 65 s gone since xstart_time (0 beyond 100 %); a cancel request asks AskIfAbort.
int XTimerCallback(int panel, int control, int event, void* data, int e1, int e2);
// With user_abort at 1, asks whether the operator really wants to abort programming: "No"
// sets user_abort to 0, "Yes" to 2.
void AskIfAbort();
// "- %c%x%x" for EVT modules, "- %c%d" otherwise, "- ??" when unreadable, into `text`
// (at least 7 characters).
void get_fpga_version_text(int16_t mod_no, char* text);
// Back to the state of program start (no log name yet).
void firmware_update_reset();

}  // namespace tpxm
