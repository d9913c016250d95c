// The confocal box of a scan-controller module over the card's box bus.
#include "app/scanner/confocal_box.h"

#include <cstring>

#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_hardware.h"
#include "common/utilities.h"

namespace tpxm {
namespace {

// The three long texts and the short one, with two control bytes between them, fill 64 bytes: 3 *
// 16 + 2 + 14. The offsets below must agree with these widths, since the copies in both directions
// use the same pairs.
constexpr int kTextBytes = 16;
constexpr int kShortTextBytes = 14;
// Where the record's fields sit in the box image.
constexpr int kTypeAt = 0, kSerialAt = 16, kDateAt = 32, kCtrlAt = 48, kTextAt = 50;
// Selects what the EEPROM load and save calls transfer: 1 just the two control bytes, 0 the
// section as a whole.
constexpr int16_t kControlOnly = 1;
constexpr int16_t kWholeSection = 0;

bool simulated() { return rsx_lib.rsx_hardware != kRsxHardware; }
int16_t status_of(int16_t mod_no) { return rsx_lib.rsx_priv[mod_no].cfx_status; }
uint8_t* image_of(int16_t mod_no) { return rsx_lib.cfx_eep_buffer[mod_no].data(); }

// The common checks; `need_box` refuses a box that cannot be used.
int16_t check_box(int16_t mod_no, bool need_box) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  // Statuses grow more negative from -1 down, so one comparison sorts them: 0 and -1 pass, -2 to
  // -7 are refused with -24. A new status must be placed on the right side of -1.
  if (need_box && status_of(mod_no) < kCfxBadChecksum) return rsx_fail(kRsxErrCfxNotActive);
  return 0;
}

// Copies field by field through the image offsets, so the image layout does not depend on how the
// compiler lays out the record.
void record_from_image(const uint8_t* image, CFX_EEP_Data* d) {
  std::memcpy(d->module_type, image + kTypeAt, kTextBytes);
  std::memcpy(d->serial_no, image + kSerialAt, kTextBytes);
  std::memcpy(d->date, image + kDateAt, kTextBytes);
  d->ctrl0 = image[kCtrlAt];
  d->ctrl1 = image[kCtrlAt + 1];
  std::memcpy(d->text, image + kTextAt, kShortTextBytes);
}

void record_into_image(const CFX_EEP_Data& d, uint8_t* image) {
  std::memcpy(image + kTypeAt, d.module_type, kTextBytes);
  std::memcpy(image + kSerialAt, d.serial_no, kTextBytes);
  std::memcpy(image + kDateAt, d.date, kTextBytes);
  image[kCtrlAt] = d.ctrl0;
  image[kCtrlAt + 1] = d.ctrl1;
  std::memcpy(image + kTextAt, d.text, kShortTextBytes);
}

// A text field of `width` bytes, NUL-terminated even when it fills its width.
void text_field(char* dest, const char* src, size_t width) {
  const size_t n = strnlen(src, width);
  std::memcpy(dest, src, n);
  // Zeroes the rest of the field so that nothing of its earlier content stays behind the text:
  // "CFX-BOX-380" takes 11 bytes and 5 zeros follow.
  std::memset(dest + n, 0, width - n);
}

// The control bytes into the registers and `cfx`; with `save` also into the EEPROM copy.
int16_t write_control(int16_t mod_no, CFXdata* data, bool save) {
  // Changes the caller's record too, so registers, `cfx` and EEPROM copy all carry the same value:
  // 0x3E becomes 0xBE.
  data->ctrl1 = static_cast<uint8_t>(data->ctrl1 | kCfxCtrl1Always);
  uint8_t* image = image_of(mod_no);
  const uint8_t bytes[2] = {data->ctrl0, data->ctrl1};
  // The registers go first. If this write fails, `cfx`, the image and the EEPROM are still as they
  // were.
  if (write_cfx_eep(mod_no, 0, kCfxRegControl, 2, bytes) != 0) return rsx_fail(kRsxErrCfxWrite);
  rsx_lib.cfx[mod_no] = *data;
  if (!save) return 0;
  image[kCtrlAt] = data->ctrl0;
  image[kCtrlAt + 1] = data->ctrl1;
  const int16_t rc = CFX_save_adjust_para_in_eeprom(mod_no, image, kControlOnly);
  // `cfx_adj` stands for what the EEPROM holds, so it follows only a successful save, while `cfx`
  // already follows the register write.
  if (rc == 0) rsx_lib.cfx_adj[mod_no] = *data;
  return rc;
}

}  // namespace

void cfx_set_status(int16_t mod_no, int16_t status) {
  rsx_lib.rsx_priv[mod_no].cfx_status = status;
  rsx_lib.rsx_priv_orig[mod_no].cfx_status = status;
}

int16_t CFX_init(int16_t mod_no) {
  if (const int16_t rc = check_box(mod_no, false); rc != 0) return rc;
  // The simulated version 264 lies above the limit of 262, so a simulated card passes the test
  // below; a real card with exactly 262 is refused.
  const uint16_t version = simulated() ? 264 : rsx_lib.rsx_version[mod_no];
  if (version <= kCfxLastOldCardVersion) {
    cfx_set_status(mod_no, kCfxOldCard);
    return rsx_fail(kRsxErrCfxInit);
  }
  if (!simulated()) {
    if (const int16_t rc = test_CFX_FPGA_access(mod_no); rc != 0) {
      // The bus test's result is itself a box status and is kept as the reason; the caller just
      // gets -20.
      cfx_set_status(mod_no, rc);
      return rsx_fail(kRsxErrCfxInit);
    }
  }
  uint8_t* image = image_of(mod_no);
  const int16_t load = CFX_load_adjust_para_from_eeprom(mod_no, image, kWholeSection);
  // A wrong check byte does not end the initialisation: the box stays usable at status -1 and its
  // registers are still written below. Any other load error ends it here.
  if (load == kRsxErrCfxChecksum) {
    cfx_set_status(mod_no, kCfxBadChecksum);
  } else if (load != 0) {
    cfx_set_status(mod_no, kCfxEepromFailed);
    return rsx_fail(load);
  }
  const int16_t status = status_of(mod_no);
  // A sound load lifts only -2 or -1 to connected; another earlier status stays and is refused by
  // the next check. After a checksum error `load` is not 0, so a real box keeps its -1. Simulation
  // always ends up connected.
  if ((load == 0 && (status == kCfxNotConnected || status == kCfxBadChecksum)) || simulated())
    cfx_set_status(mod_no, kCfxConnected);
  if (status_of(mod_no) < kCfxBadChecksum) return rsx_fail(kRsxErrCfxNotActive);

  // The INI bytes go to the registers; the EEPROM copy is rewritten only when it differs and
  // the section is sound, so an initialisation neither wears the EEPROM nor seals a damaged
  // section with a fresh check byte.
  CFXdata& ini = rsx_lib.cfx_orig[mod_no];
  // The bit is set before the comparison because the stored byte carries it as well. An INI value
  // of 0x3E compared with a stored 0xBE would otherwise differ at every start and cause a rewrite
  // each time.
  ini.ctrl1 = static_cast<uint8_t>(ini.ctrl1 | kCfxCtrl1Always);
  const bool differs = image[kCtrlAt] != ini.ctrl0 || image[kCtrlAt + 1] != ini.ctrl1;
  const bool save = differs && status_of(mod_no) == kCfxConnected;
  const int16_t rc = write_control(mod_no, &ini, save);
  // A failed register write or save turns a connected box into -7, which later calls refuse. A box
  // at -1 keeps that status.
  if (rc != 0 && status_of(mod_no) == kCfxConnected) cfx_set_status(mod_no, kCfxWriteFailed);
  return rc;
}

int16_t CFX_get_version(int16_t mod_no, uint8_t* version) {
  if (const int16_t rc = check_box(mod_no, true); rc != 0) return rc;
  if (version == nullptr) return rsx_fail(kRsxErrParValue);
  if (simulated()) {
    *version = kCfxSimVersion;
    return 0;
  }
  if (read_cfx_eep(mod_no, 0, kCfxRegVersion, 1, version) != 0) return rsx_fail(kRsxErrCfxRead);
  return 0;
}

int16_t CFX_get_init_status(int16_t mod_no, int16_t* status) {
  // Asks for no usable box, so that the reason for a failed initialisation can still be read.
  if (const int16_t rc = check_box(mod_no, false); rc != 0) return rc;
  if (status != nullptr) *status = status_of(mod_no);
  return 0;
}

int16_t CFX_read_status(int16_t mod_no, int16_t* status) {
  if (const int16_t rc = check_box(mod_no, true); rc != 0) return rc;
  if (status == nullptr) return rsx_fail(kRsxErrParValue);
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  if (!simulated()) {
    uint8_t b = 0;
    if (read_cfx_eep(mod_no, 0, kCfxRegStatus, 1, &b) != 0) return rsx_fail(kRsxErrCfxRead);
    // The byte is taken as signed: 0xFF is stored as -1. The stored value is also what simulation
    // returns.
    priv.cfx_last_status = static_cast<int8_t>(b);
  }
  *status = priv.cfx_last_status;
  return 0;
}

int16_t CFX_get_parameters(int16_t mod_no, int16_t source, CFXdata* data) {
  if (const int16_t rc = check_box(mod_no, true); rc != 0) return rc;
  // The range test relies on the three sources being the consecutive values 0, 1 and 2.
  if (source < kCfxFromRegisters || source > kCfxFromEeprom || data == nullptr)
    return rsx_fail(kRsxErrParValue);
  if (simulated()) {
    // Asking for the defaults in simulation also makes them the current bytes, so a later read
    // from any source returns 0x33/0x3E until the next write.
    if (source == kCfxFromDefaults) rsx_lib.cfx[mod_no] = kCfxSimDefaults;
    *data = rsx_lib.cfx[mod_no];
    return 0;
  }
  if (source == kCfxFromEeprom) {
    uint8_t* image = image_of(mod_no);
    // Goes through the module's shared image, whose control bytes are refreshed by it.
    if (const int16_t rc = CFX_load_adjust_para_from_eeprom(mod_no, image, kControlOnly); rc != 0) return rc;
    *data = CFXdata{image[kCtrlAt], image[kCtrlAt + 1]};
    return 0;
  }
  uint8_t bytes[2] = {};
  // Both register pairs have the same order, ctrl0 and then ctrl1, so one two-byte read serves
  // either source.
  const uint16_t reg = source == kCfxFromRegisters ? kCfxRegControl : kCfxRegDefaults;
  if (read_cfx_eep(mod_no, 0, reg, 2, bytes) != 0) return rsx_fail(kRsxErrCfxRead);
  *data = CFXdata{bytes[0], bytes[1]};
  return 0;
}

int16_t CFX_set_parameters(int16_t mod_no, CFXdata* data) {
  if (const int16_t rc = check_box(mod_no, true); rc != 0) return rc;
  if (data == nullptr) return rsx_fail(kRsxErrParValue);
  // Decides whether the EEPROM is written at all: at status -1 the registers and `cfx` take the
  // new bytes, but the call still ends with -23.
  const bool sound = status_of(mod_no) == kCfxConnected;
  const int16_t rc = write_control(mod_no, data, sound);
  // A failure of the write itself is reported before the checksum error.
  if (rc != 0 || sound) return rc;
  // the section's check byte is wrong: a partial save would seal whatever the section holds
  return rsx_fail(kRsxErrCfxChecksum);
}

int16_t CFX_get_eeprom_data(int16_t mod_no, CFX_EEP_Data* eep_data) {
  if (const int16_t rc = check_box(mod_no, true); rc != 0) return rc;
  if (eep_data == nullptr) return 0;
  if (simulated()) {
    // Only these three texts are filled in simulation; the control bytes and `text` keep what the
    // caller passed.
    text_field(eep_data->module_type, "CFX-BOX-380", kTextBytes);
    text_field(eep_data->serial_no, "B30001", kTextBytes);
    text_field(eep_data->date, "18.03.2010", kTextBytes);
    return 0;
  }
  uint8_t* image = image_of(mod_no);
  // Loads into the image first, so a failed load returns before the record is touched.
  if (const int16_t rc = CFX_load_adjust_para_from_eeprom(mod_no, image, kWholeSection); rc != 0) return rc;
  record_from_image(image, eep_data);
  return 0;
}

int16_t CFX_LV_get_eeprom_data(int16_t mod_no, CFX_LV_EEP_Data* eep_data) {
  if (const int16_t rc = check_box(mod_no, true); rc != 0) return rc;
  if (eep_data == nullptr) return 0;
  CFX_EEP_Data d{};
  // The local record starts with the caller's content because the simulated read leaves some
  // fields alone; those then go back unchanged instead of as zeros.
  qd::CopyLVStringToCString(d.module_type, eep_data->module_type, kTextBytes);
  qd::CopyLVStringToCString(d.serial_no, eep_data->serial_no, kTextBytes);
  qd::CopyLVStringToCString(d.date, eep_data->date, kTextBytes);
  qd::CopyLVStringToCString(d.text, eep_data->text, kShortTextBytes);
  d.ctrl0 = eep_data->ctrl0;
  d.ctrl1 = eep_data->ctrl1;
  if (const int16_t rc = CFX_get_eeprom_data(mod_no, &d); rc != 0) return rc;
  // a text that fills its field carries no terminator of its own
  const auto copy_back = [](plat::lvstr::LStrHandle h, const char* field, size_t width) {
    // One byte more than the widest field: 16 copied characters still leave a zero at the end.
    char text[kTextBytes + 1] = {};
    std::memcpy(text, field, width);
    return qd::CopyCStringToLVString(h, text);
  };
  const plat::lvstr::LStrHandle handles[] = {eep_data->module_type, eep_data->serial_no, eep_data->date};
  const char* fields[] = {d.module_type, d.serial_no, d.date};
  for (int i = 0; i < 3; ++i) {
    // The first failing copy ends the call, with the later strings and the control bytes not yet
    // handed back.
    if (const int32_t rc = copy_back(handles[i], fields[i], kTextBytes); rc != 0) return static_cast<int16_t>(rc);
  }
  // A failure here is returned only after the control bytes have been stored.
  const int32_t rc = copy_back(eep_data->text, d.text, kShortTextBytes);
  eep_data->ctrl0 = d.ctrl0;
  eep_data->ctrl1 = d.ctrl1;
  return static_cast<int16_t>(rc);
}

int16_t CFX_write_eeprom_data(int16_t mod_no, uint16_t write_enable, CFX_EEP_Data* eep_data) {
  if (const int16_t rc = check_box(mod_no, true); rc != 0) return rc;
  if (eep_data == nullptr) return 0;
  // Tested before the image is changed, so a refused call leaves it as it was.
  if (!rsx_write_enable_accepted(write_enable)) return rsx_fail(kRsxErrEepDenied);
  uint8_t* image = image_of(mod_no);
  record_into_image(*eep_data, image);
  const int16_t rc = CFX_save_adjust_para_in_eeprom(mod_no, image, kWholeSection);
  if (rc != 0) return rc;
  // The record is refilled from the image after the save, so the caller sees the image's content
  // and not just its own input.
  if (!simulated()) record_from_image(image, eep_data);
  // Only the EEPROM side is updated: the registers and `cfx` keep their control bytes until a call
  // writes them.
  rsx_lib.cfx_adj[mod_no] = CFXdata{image[kCtrlAt], image[kCtrlAt + 1]};
  // Writing the whole section replaces the damaged content together with its check byte, so -1 can
  // become 0 here, which a control-bytes-only save must not do.
  if (status_of(mod_no) == kCfxBadChecksum) cfx_set_status(mod_no, kCfxConnected);
  return 0;
}

// The twins add no checks of their own and pass each result through, so a change to the rules
// belongs in the CFX_ functions.
int16_t CFXstd_init(int16_t mod_no) { return CFX_init(mod_no); }
int16_t CFXstd_get_version(int16_t mod_no, uint8_t* version) { return CFX_get_version(mod_no, version); }
int16_t CFXstd_get_init_status(int16_t mod_no, int16_t* status) { return CFX_get_init_status(mod_no, status); }
int16_t CFXstd_read_status(int16_t mod_no, int16_t* status) { return CFX_read_status(mod_no, status); }
int16_t CFXstd_get_parameters(int16_t mod_no, int16_t source, CFXdata* data) {
  return CFX_get_parameters(mod_no, source, data);
}
int16_t CFXstd_set_parameters(int16_t mod_no, CFXdata* data) { return CFX_set_parameters(mod_no, data); }
int16_t CFXstd_get_eeprom_data(int16_t mod_no, CFX_EEP_Data* eep_data) {
  return CFX_get_eeprom_data(mod_no, eep_data);
}
int16_t CFXstd_write_eeprom_data(int16_t mod_no, uint16_t write_enable, CFX_EEP_Data* eep_data) {
  return CFX_write_eeprom_data(mod_no, write_enable, eep_data);
}

}  // namespace tpxm
