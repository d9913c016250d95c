// The EVT firmware update over JTAG: checks, the XSVF play, the strobe and the version read.
#include "app/shell/evt_firmware.h"

#include <zlib.h>

#include <cstdint>

#include "app/shell/firmware_services.h"
#include "app/shell/large_file.h"
#include "app/shell/progress_dialog.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "platform/pci/pci.h"
#include "platform/ui/ui.h"
#include "tpxlib/evt_jtag.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/module_hardware.h"
#include "tpxlib/tpx_library.h"

namespace tpxm {

// Set to 1 by update_evt_firmware when tpx_hardware is 0. Only then is the bridge register read
// and written; with 0 the player is given repeat_always_ignores instead.
int jtag_hardware = 0;
int16_t jtag_mod = 0;
qd::PlxHandle jtag_hndl54 = 0;
std::vector<uint8_t> jtag_data_buf;
FILE* logfile = nullptr;
plat::jtag::XsvfCounters xsvf_counters;
int xsvf_iDebugLevel = 0;

namespace {

constexpr uint32_t kBridgeCntrl = 0x6C;    // control register of the 9054 bridge, space 0
constexpr uint32_t kUserOut = 0x10000;     // USERO
constexpr uint32_t kUserIn = 0x20000;      // USERI: 0 while a programming cable is attached

// The port is written as a whole byte, while setPort changes one line at a time, so the other bits
// are remembered here.
struct PortShadow {
  uint8_t value = 0;
  bool initialised = false;
} g_shadow;

// Uses fputs so that a '%' in the player's text prints as it stands; the flush keeps everything
// logged so far if the program dies during programming.
void log_text(const char* text) {
  if (logfile == nullptr) return;
  std::fputs(text, logfile);
  std::fflush(logfile);
}

template <typename... Args>
void log_line(const char* format, Args... args) {
  if (logfile == nullptr) return;
  std::fprintf(logfile, format, args...);
  std::fflush(logfile);
}

void write_register(uint32_t value) { tpx::write_jtag_port(jtag_mod, value); }

// The result of the read is ignored: if `v` stays 0, load_xilinx sees the cable bit as 0 and
// refuses to start.
uint32_t read_cntrl() {
  uint32_t v = 0;
  (void)plat::pci::space_read(jtag_hndl54, 0, kBridgeCntrl, 4, &v);
  return v;
}

void write_cntrl(uint32_t v) { (void)plat::pci::space_write(jtag_hndl54, 0, kBridgeCntrl, 4, v); }

void refuse_file(const char* file) {
  char text[600];
  std::snprintf(text, sizeof text, "Firmware file %s is not a valid update for this module\n", file);
  (void)plat::ui::message_popup("Firmware Update", text);
}

// The whole file into jtag_data_buf (size + 16 zero bytes): 0, or 1 after logging why not.
int read_xsvf_file(const char* file) {
  // A file that does not exist passes this test and fails at the open below, which is logged
  // without a popup.
  if (plat::fs::exists(file) && !plat::fs::regular_file(file)) {
    log_line("ERROR:  %s is not a regular file\n", file);
    refuse_file(file);
    return kFwFileError;
  }
  const long long size = plat::fs::file_size(file);
  // Checked before the buffer is allocated and before the size is narrowed to 32 bits for the read
  // and the CRC.
  if (size > kMaxXsvfFileBytes) {
    log_line("ERROR:  File %s has %lld bytes, more than %lld\n", file, size, kMaxXsvfFileBytes);
    refuse_file(file);
    return kFwFileError;
  }
  const int h = OpenLargeFile(file, 1, 0);
  if (h < 0) {
    log_line("ERROR:  Cannot open file %s\n", file);
    return kFwFileError;
  }
  log_text("\nXilinx programming started\n");
  if (size < 0) {
    (void)CloseLargeFile(h);
    log_line("Wrong number of bytes read from file %s\n", file);
    return kFwFileError;
  }
  // The 16 extra zero bytes are padding behind the data; load_xilinx takes them off again when it
  // forms the stream.
  jtag_data_buf.assign(static_cast<size_t>(size) + 16, 0);
  const int64_t got = ReadLargeFile(h, jtag_data_buf.data(), static_cast<uint32_t>(size));
  (void)CloseLargeFile(h);
  if (got != size) {
    log_line("Wrong number of bytes read from file %s\n", file);
    jtag_data_buf.clear();
    return kFwFileError;
  }
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), jtag_data_buf.data(), static_cast<uInt>(size));
  log_line("XSVF file size = %lld bytes, CRC-32 = %08lX\n", size, static_cast<unsigned long>(crc));
  return 0;
}

plat::jtag::XsvfOptions player_options() {
  plat::jtag::XsvfOptions opt;
  opt.repeat_always_ignores = jtag_hardware == 0;
  opt.debug_level = xsvf_iDebugLevel;
  opt.log = [](void*, const char* text) { log_text(text); };
  return opt;
}

// Connects the player to the functions below. A delay above INT32_MAX is cut, since a negative one
// would make waitTime give a single clock pulse instead of a wait.
const plat::jtag::Port kPort{
    nullptr,
    [](void*, int line, int value) { setPort(static_cast<int16_t>(line), static_cast<int16_t>(value)); },
    [](void*) { return readTDOBit(); },
    [](void*, uint32_t us) { waitTime(static_cast<int32_t>(us > INT32_MAX ? INT32_MAX : us)); },
    [](void*) {
      (void)plat::ui::process_system_events();
      // System events are processed first so that a waiting abort click is noticed. The request is
      // cleared as it is reported, so it stops one play and not the next.
      if (user_abort == 0) return false;
      user_abort = 0;
      return true;
    }};

}  // namespace

void setPort(int16_t port, int16_t value) {
  if (!g_shadow.initialised) {
    g_shadow.value = static_cast<uint8_t>((g_shadow.value | tpx::kJtagPortOn) & ~tpx::kJtagTdo);
    g_shadow.initialised = true;
  }
  const auto set_bit = [&](uint32_t bit) {
    g_shadow.value = static_cast<uint8_t>((value & 1) != 0 ? g_shadow.value | bit : g_shadow.value & ~bit);
  };
  switch (port) {
    case plat::jtag::kTms: set_bit(tpx::kJtagTms); break;
    case plat::jtag::kTdi: set_bit(tpx::kJtagTdi); break;
    // Only a clock change reaches the hardware; TMS and TDI wait in the shadow until then. They
    // must therefore be set before pulseClock, whose two writes carry them with TCK at 0 and then
    // at 1.
    case plat::jtag::kTck:
      set_bit(tpx::kJtagTck);
      write_register(g_shadow.value);
      break;
    default: break;
  }
}

// Ends with the clock high; JTAG devices take in TMS and TDI on this rising edge.
void pulseClock() {
  setPort(plat::jtag::kTck, 0);
  setPort(plat::jtag::kTck, 1);
}

int readTDOBit() { return (tpx::read_jtag_port(jtag_mod) & tpx::kJtagTdo) != 0 ? 1 : 0; }

// Below 1000 the wait is made of clock pulses, one per microsecond asked for: 5 gives 1 + 4
// pulses, and 0 still gives one. From 1000 on there is one pulse and then a sleep.
void waitTime(int32_t microseconds) {
  pulseClock();
  if (microseconds < 1000) {
    for (int32_t i = 1; i < microseconds; ++i) pulseClock();
    return;
  }
  // Rounded up so that the wait is never too short: 1500 microseconds become 2 ms. The 64-bit sum
  // keeps the addition from overflowing.
  const int32_t ms = static_cast<int32_t>((int64_t(microseconds) + 999) / 1000);
  if (ms < 500 || prog_hndl <= 0) {
    plat::clock::sleep(ms / 1000.0);
    return;
  }
  double remaining = ms / 1000.0;
  // Sleeps in half-second pieces so that the dialog stays alive: 1.2 s becomes 0.5, 0.5 and the
  // rest. An abort ends the wait early and leaves user_abort set for the player's abort callback.
  while (remaining > 0 && user_abort == 0) {
    if (remaining > 0.5) {
      plat::clock::sleep(0.5);
      remaining -= 0.5;
      (void)plat::ui::process_system_events();
      AskIfAbort();
    } else {
      plat::clock::sleep(remaining);
      break;
    }
  }
}

int load_xilinx(const char* file) {
  // Starts with the cable bit set, so the check passes when there is no bridge to read.
  uint32_t cntrl = kUserIn;
  if (jtag_hardware == 1 && jtag_hndl54 != 0) cntrl = read_cntrl();
  if ((cntrl & kUserIn) == 0) {
    log_text("\n Cannot start - Remove Xilinx parallel cable\n");
    return kFwCableAttached;
  }
  if (int r = read_xsvf_file(file); r != 0) return r;
  const std::span<const uint8_t> stream(jtag_data_buf.data(), jtag_data_buf.size() - 16);
  // The configuration memory is undefined after a broken run: a stream that does not parse
  // whole, or that is meant for another device, is refused before anything is programmed.
  const plat::jtag::XsvfOptions opt = player_options();
  plat::jtag::XsvfOptions check = opt;
  check.first_compare_only = true;
  int r = plat::jtag::xsvf_check(stream, &check);
  if (r == plat::jtag::kXsvfOk) {
    log_text("Checking the device identity\n");
    write_register(tpx::kJtagPortOn);
    setPort(plat::jtag::kTms, 1);
    // The identity check counts into a scratch set, so xsvf_counters holds only the programming
    // play.
    plat::jtag::XsvfCounters scratch;
    r = plat::jtag::xsvf_execute(stream, &kPort, &check, &scratch);
    // Any failure, an abort included, switches the port off here; after success it stays on for
    // the play below.
    if (r != plat::jtag::kXsvfOk) write_register(0);
  }
  if (r == plat::jtag::kXsvfAborted) {   // the operator stopped the check: nothing programmed
    jtag_data_buf.clear();
    return r;
  }
  if (r != plat::jtag::kXsvfOk) {
    log_line("Firmware file %s refused before programming\n", file);
    refuse_file(file);
    jtag_data_buf.clear();
    return kFwFileError;
  }

  // the programming play starts from Test-Logic-Reset with the port still on
  const auto clock_ms = [] {
    return static_cast<uint32_t>(static_cast<uint64_t>(plat::clock::now() * 1000.0));
  };
  const uint32_t t0 = clock_ms();
  const int result = plat::jtag::xsvf_execute(stream, &kPort, &opt, &xsvf_counters);
  const uint32_t t1 = clock_ms();
  write_register(0);
  if (jtag_hardware == 1 && jtag_hndl54 != 0) {
    const uint32_t v = read_cntrl();
    // The USERO bit is taken low and the value read before is put back. This and the strobe below
    // also follow a play that failed.
    write_cntrl(v & ~kUserOut);
    write_cntrl(v);
  }
  write_register(tpx::kJtagStrobe);
  plat::clock::sleep(0.001);
  write_register(0);
  if (xsvf_counters.ignore_mismatch == 1 && xsvf_counters.mismatch_error_no > 0)
    log_line(" \n %d Mismatch errors occured\n ", xsvf_counters.mismatch_error_no);
  double elapsed = double(t1) - double(t0);
  // The millisecond count wraps at 2^32: from 4294967000 to 704 the difference is -4294966296,
  // which the correction turns into 1000 ms.
  if (elapsed < 0) elapsed += 4294967296.0;
  log_line("Execution Time = %.3f seconds\n", elapsed / 1000.0);
  jtag_data_buf.clear();
  jtag_data_buf.shrink_to_fit();
  return result;
}

// Both refusals come before any global is changed. The module number and handle must be set before
// load_xilinx, because the port and bridge functions take them from the globals.
int update_evt_firmware(int16_t mod_no, const char* file) {
  if (mod_no < 0 || mod_no >= tpx::kMaxModules) return kFwHardwareChange;
  if (tpx::check_evt_fw_version(mod_no) == -1) return kFwHardwareChange;
  jtag_hardware = tpx::tpx_hardware == 0 ? 1 : 0;
  jtag_mod = mod_no;
  jtag_hndl54 = jtag_hardware == 1 ? tpx::module_handle(mod_no) : 0;
  const int result = load_xilinx(file);
  plat::clock::sleep(2.0);
  // Read back after a failed update too, so the stored version follows what the module answers and
  // not what the file promised.
  tpx::FPGA_ver[static_cast<size_t>(mod_no)] =
      static_cast<int16_t>(tpx::read_fpga_version_word(mod_no));
  return result;
}

// The log file is only forgotten here, not closed.
void evt_firmware_reset() {
  g_shadow = PortShadow{};
  jtag_hardware = 0;
  jtag_mod = 0;
  jtag_hndl54 = 0;
  jtag_data_buf.clear();
  logfile = nullptr;
  xsvf_counters = plat::jtag::XsvfCounters{};
  xsvf_iDebugLevel = 0;
}

}  // namespace tpxm
