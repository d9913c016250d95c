// The frame of one EVT firmware update: the file, the log "xsvf_log.txt" with its header, the
// one-second timer that drives the progress dialog, the abort question, and the FPGA version
// text of a module line.
#include <cstdio>
#include <string>

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/shell/evt_firmware.h"
#include "app/shell/firmware_services.h"
#include "app/shell/info_panel.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_library.h"

namespace tpxm {

std::string xsvf_log_name;
double xstart_time = 0;

namespace {

constexpr const char* kDefaultFirmwareFile = "EEPROM121-V106.xsvf";
constexpr double kAssumedSeconds = 65.0;

// Needs an open logfile; the caller tests it first, because an update also runs when the log could
// not be opened.
void write_header(const char* file) {
  const plat::clock::LocalTime t = plat::clock::local_time();
  std::fprintf(logfile, "%s, debug level %d\n", kXsvfPlayerName, xsvf_iDebugLevel);
  std::fprintf(logfile, "XSVF file = %s\n", file);
  std::fprintf(logfile, "%02d-%02d-%04d %02d:%02d:%02d\n", t.date.month, t.date.day, t.date.year,
               t.hour, t.minute, t.second);
  std::fflush(logfile);
}

}  // namespace

// Ticks are ignored while no dialog is open. 13 s after xstart_time the share is 100 * 13 / 65 =
// 20; at 66 s it would be 101.5 and is shown as 0, so a long update does not stop the display.
// AskIfAbort acts only once user_abort is 1.
int XTimerCallback(int, int, int event, void*, int, int) {
  if (event != plat::ui::kEventTimerTick || prog_hndl <= 0) return 1;
  double percent = 100.0 * (plat::clock::now() - xstart_time) / kAssumedSeconds;
  if (percent > 100.0) percent = 0;
  if (UpdateProgressDlg(prog_hndl, static_cast<int>(percent), 1) == 1) AskIfAbort();
  return 1;
}

int update_firmware(int16_t mod_no, const char* file) {
  namespace ui = plat::ui;
  // The default name is appended without a separator, so pdata_dir has to end with one.
  const std::string path = file != nullptr ? std::string(file) : pdata_dir + kDefaultFirmwareFile;
  int result = kFwFileError;
  if (!plat::fs::exists(path.c_str())) {
    char text[600];
    std::snprintf(text, sizeof text, "Firmware file %s does not exist\n", path.c_str());
    (void)ui::message_popup("Firmware Update", text);
    return result;   // the module keeps its old firmware: it must not be taken into use
  }
  if (xsvf_log_name.empty()) xsvf_log_name = pdata_dir + "xsvf_log.txt";
  logfile = plat::fs::open_stream(xsvf_log_name.c_str(), "a");
  if (logfile != nullptr) write_header(path.c_str());

  // The timer only feeds the dialog. When it cannot be created the update still runs, and each
  // later timer step is skipped.
  const int timer = ui::new_ctrl(info_panel, ui::ControlType::kTimer, "", 0, 0);
  if (timer > 0) {
    (void)ui::set_ctrl_attr(info_panel, timer, ui::kAttrInterval, 1.0);
    (void)ui::install_ctrl_callback(info_panel, timer, XTimerCallback, nullptr);
  }
  prog_hndl = CreateProgressDlg(info_panel, "Programming Xilinx devices", "", 1, 0, nullptr);
  if (timer > 0) {
    (void)ui::set_ctrl_attr(info_panel, timer, ui::kAttrEnabled, 1);
    (void)ui::reset_timer(info_panel, timer);
  }
  // Taken after the dialog is up, so the time spent creating it does not count as progress.
  xstart_time = plat::clock::now();

  result = update_evt_firmware(mod_no, path.c_str());

  if (timer > 0) {
    (void)ui::set_ctrl_attr(info_panel, timer, ui::kAttrEnabled, 0);
    (void)ui::discard_ctrl(info_panel, timer);
  }
  if (result == kFwHardwareChange && logfile != nullptr) {
    std::fputs("Firmware cannot be updated becuase the module requires hardware changes\n"
               "                Please contact Quandora GmbH\n",
               logfile);
  }
  // prog_hndl and logfile are cleared once released: XTimerCallback tests the first, and a later
  // update starts with neither left over.
  if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
  prog_hndl = 0;
  if (logfile != nullptr) std::fclose(logfile);
  logfile = nullptr;
  return result;
}

void AskIfAbort() {
  if (user_abort != 1) return;
  const double asked = plat::clock::now();
  const int b = plat::ui::generic_message_popup(
      "", "Do You really want to abort programming ( Xilinx contents will be undefined )?", "Yes",
      "No", "", 2, 2, 2);
  user_abort = b == 1 ? 2 : 0;
  // Moves the start by the time the question was open, so the share does not jump. Asked 20 s into
  // the update and answered 10 s later, the dialog goes on from 20 s, about 30 %.
  xstart_time += plat::clock::now() - asked;
}

// Bits 8 to 11 give the letter, counted from 0x40, and the low byte the number. 0x0112 gives "-
// A12" for an EVT module, whose two digits are hexadecimal, and "- A18" for others. The longest
// text, "- A255", fills the 7 characters with its terminator.
void get_fpga_version_text(int16_t mod_no, char* text) {
  uint16_t v = 0;
  if (info_library()->get_version(mod_no, &v) < 0 || v == 0xFFFF) {
    std::snprintf(text, 7, "- ??");
    return;
  }
  const char letter = static_cast<char>(0x40 + (v >> 8 & 0xF));
  const int low = v & 0xFF;
  // The program keeps the module information of its four slots; the library numbers eight.
  int type = 0;
  if (mod_no >= 0 && static_cast<size_t>(mod_no) < mod_info.size()) {
    type = mod_info[static_cast<size_t>(mod_no)].module_type;
  } else {
    // For a slot outside mod_info the library is asked; if that fails the type stays 0.
    TPXModInfo info{};
    if (info_library()->get_module_info(mod_no, &info) == 0) type = info.module_type;
  }
  if (is_evt_type(type))
    std::snprintf(text, 7, "- %c%x%x", letter, low >> 4, low & 0xF);
  else
    std::snprintf(text, 7, "- %c%d", letter, low);
}

void firmware_update_reset() {
  xsvf_log_name.clear();
  xstart_time = 0;
}

}  // namespace tpxm
