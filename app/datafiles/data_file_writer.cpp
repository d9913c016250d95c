// The data and setup file writer: the INFO and SETUP sections, the descriptions, the reduced
// memory layout around the data blocks, and the safe replacement of the destination.
#include "app/datafiles/data_file_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "app/datafiles/data_file_writer_internal.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/stop_info.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setup_text_writer.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/error_report.h"
#include "common/app_ident.h"
#include "common/qd_file.h"
#include "common/save_temp.h"
#include "platform/fs/fs.h"

namespace tpxm {

std::vector<uint32_t> file_info_blocks;
uint32_t no_of_file_info_blocks = 0;
const uint32_t* smem_block = nullptr;
int save_in_progress = 0;
int save_finished = 0;
std::string setup_name;
std::string data_name;

namespace writer {

namespace {
SaveAllocHook g_alloc_hook = nullptr;
SaveObserver g_observer = nullptr;

template <class Buffer>
bool allocate_buffer(const char* name, size_t bytes, Buffer* buf) {
  if (g_alloc_hook != nullptr && g_alloc_hook(name, bytes)) return false;
  try {
    buf->assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}
}  // namespace

bool allocate(const char* name, size_t bytes, std::vector<char>* buf) {
  return allocate_buffer(name, bytes, buf);
}
bool allocate(const char* name, size_t bytes, std::vector<uint8_t>* buf) {
  return allocate_buffer(name, bytes, buf);
}

bool reserve_text(SaveRun* run, size_t bytes) {
  if (run->text.size() >= bytes) return true;
  std::vector<char> grown;
  if (!allocate("data", bytes + 100, &grown)) return false;
  run->text.swap(grown);
  return true;
}

}  // namespace writer

namespace {

using writer::SaveRun;

constexpr std::string_view kTempPrefix = ".wfx";
constexpr std::string_view kTempSuffix = ".TMP";
constexpr uint32_t kModuleMask = 0x030FFFFF;  // grouping key: module bits 24, 25 and the index

// The INFO text: the eight lines, then description entries 8 onward up to the first null one,
// each NUL-terminated, then one more NUL (an empty entry therefore ends the list).
std::string info_text(const info_line* lines, char** info_lines) {
  std::string text;
  for (int i = 0; i < kInfoLines; ++i) {
    text += lines[i].text;
    text += '\0';
  }
  if (info_lines != nullptr)
    for (int i = 8; i < kDescriptionLines && info_lines[i] != nullptr; ++i) {
      text += info_lines[i];
      text += '\0';
    }
  text += '\0';
  return text;
}

uint16_t revision_word() {
  return static_cast<uint16_t>(qd::get_app_ident(1, module_type) << 4 | (mod_version & 0xF) << 12);
}

// The one report of a save that failed: which file was not saved, and why ("it cannot be
// written: No space left on device"). The destination is untouched by a failed save.
void report_not_saved(const char* file_name, const char* what, int system_error) {
  std::string why = what;
  if (system_error != 0) why += ": " + plat::fs::error_text(system_error);
  (void)error("NOT_SAVED", file_name, why);
}

// The file under construction: the container record on a temporary file beside the
// destination, which takes the destination's place only when it is whole.
class Output {
 public:
  Output() : temp_(kTempPrefix, kTempSuffix) { qd::create_empty_file(&f_); }
  ~Output() { (void)qd::unlink_qdfile(&f_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  qd::file_class* file() { return &f_; }
  // The temporary file and its container record; reported on failure.
  bool create(const char* file_name) {
    const std::string dest = plat::fs::os_path(file_name);
    if (temp_.create(dest) && qd::create_qdfile(&f_, temp_.path().c_str(), nullptr) == 1) return true;
    report_not_saved(file_name, "its new file cannot be made beside it", plat::fs::last_error());
    return false;
  }
  // Closes, syncs and renames; reported on failure.
  bool finish(const char* file_name) {
    if (f_.state == qd::kFileOpen && qd::close_file(&f_) != 0) {
      report_not_saved(file_name, "its new file cannot be closed", plat::fs::last_error());
      return false;
    }
    if (!temp_.sync()) {
      report_not_saved(file_name, "its new file cannot be written to the disk", plat::fs::last_error());
      return false;
    }
    if (!temp_.publish()) {
      report_not_saved(file_name, "its new file cannot take the old one's place", plat::fs::last_error());
      return false;
    }
    return true;
  }

 private:
  qd::file_class f_{};
  qd::SaveTemp temp_;
};

// A failed write is reported once, naming the file that was not saved and the system's reason
// (the recorded write error is taken into that report); without a failure a recorded error is
// shown as it stands. True when nothing failed.
bool check_written(SaveRun* run) {
  if (!run->failed) {
    (void)Check_GenWrFileErr();
    return true;
  }
  const std::string recorded = qd::GenWrFileErr.load() != 0 ? qd::GenWrFileErrStr : "";
  Clear_GenWrFileErr();
  if (!run->reported) {
    std::string why = run->file_error == qd::BFILE_CREATE ? "it cannot be created" : "it cannot be written";
    if (!recorded.empty()) why += ": " + recorded;
    (void)error("NOT_SAVED", run->name.c_str(), why);
    run->reported = true;
  }
  return false;
}

// INFO and SETUP sections through the text buffer, which must hold the INFO text.
void write_sections(SaveRun* run, const std::string& info, const char* ident, int16_t setup_module) {
  std::memcpy(run->text.data(), info.data(), info.size());
  if (!run->ok(qd::put_info(run->file, ident, revision_word(), run->text.data()) == 0)) return;
  if (!run->ok(qd::end_file(run->file) >= 0)) return;
  if (store_setup(setup_module, run->text.data(), run->text.size()) < 0) {
    // the fill pass came out longer than the length pass and its slack: once more, measured anew
    const int32_t n = store_setup(setup_module, nullptr);
    std::vector<char> grown;
    if (n < 0 || !writer::allocate("setup", static_cast<size_t>(n) + 100, &grown) ||
        store_setup(setup_module, grown.data(), grown.size()) < 0) {
      (void)error("NOT_ALLOC", "setup");
      run->fail_reported();
      return;
    }
    run->text.swap(grown);
  }
  (void)run->ok(qd::put_body(run->file, run->text.data()) == 0);
}

int16_t save_setup_file(int16_t module, int16_t no_of_modules, const char* file_name,
                        char** info_lines) {
  Output out;
  if (!out.create(file_name)) return -1;
  if (module < 0) module = act_mod;
  int kind = 0;
  if (fifo_mode != 0 && module >= 0 && module < kNameSlots &&
      fifo_set_name[static_cast<size_t>(module)] == file_name)
    kind = fifo_image_mode != 0 ? 3 : 2;
  std::array<info_line, kInfoLines> lines{};
  fillfilehdr(module, file_name, lines.data(), info_lines, kind);
  const int16_t setup_module = kind == 0 && no_of_modules >= 2 ? int16_t{-1} : module;
  prepare_qd_bin_hdr();
  const int32_t n = store_setup(setup_module, nullptr);
  const std::string info = info_text(lines.data(), info_lines);
  SaveRun run;
  run.file = out.file();
  run.name = file_name;
  if (!writer::allocate("setup", std::max(static_cast<size_t>(std::max(n, 0)) + 100, info.size()), &run.text)) {
    (void)error("NOT_ALLOC", "setup");
    return -1;
  }
  write_sections(&run, info, setup_identifier, setup_module);
  if (!check_written(&run)) return -1;
  return out.finish(file_name) ? 0 : -1;
}

// The descriptions of the file-information entries, in entry order, into `out`; their count.
int16_t collect_descriptions(std::vector<uint8_t>* out) {
  const uint32_t entries = std::min<uint32_t>(no_of_file_info_blocks, static_cast<uint32_t>(file_info_blocks.size()));
  const bool grouped = moments_mode != 0 || fifo_mode != 0;
  out->clear();
  out->reserve(size_t{entries} * kMeasInfoLength);
  uint32_t previous = 0;
  int32_t count = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t e = file_info_blocks[i];
    if (grouped && i > 0 && (e & kModuleMask) == previous) continue;
    previous = e & kModuleMask;
    const uint32_t m = e >> 24;
    const meas_info_block* d = nullptr;
    if (m < kMeasInfoSlots) {
      if (fifo_mode != 0) {
        const uint32_t x = e & 0xFFFFF;
        const auto& list = m_fcs_meas_info[m];
        if (x >= 1 && x <= list.size()) d = list[x - 1].get();
      } else {
        const uint32_t x = e & (moments_mode != 0 ? 0xFFFFFu : 0xFFFFFFu);
        if (m_meas_info[m] != nullptr && x < static_cast<uint32_t>(kMaxMeasInfoBlocks)) d = m_meas_info[m][x];
      }
    }
    const size_t at = out->size();
    out->resize(at + kMeasInfoLength);  // a missing description is stored as zeros
    if (d != nullptr) std::memcpy(out->data() + at, d->bytes, kMeasInfoLength);
    ++count;
  }
  return static_cast<int16_t>(std::min<int32_t>(count, INT16_MAX));
}

// The memory layout reduced to one block per page for the block reads, and set back.
class ReducedLayout {
 public:
  ReducedLayout() : ncx_(ncx), ncy_(ncy) {
    if (scan_mode != 0) {
      kind_ = Kind::kScan;
      x_ = scan_x;
      y_ = scan_y;
      flb_x_ = static_cast<int32_t>(sp_number(SP_FLB_X));
      flb_y_ = static_cast<int32_t>(sp_number(SP_FLB_Y));
      one_unless(SP_SCAN_X, x_);
      one_unless(SP_SCAN_Y, y_);
      one_unless(SP_SCAN_RX, ncx_);
      one_unless(SP_SCAN_RY, ncy_);
    } else if (meas_mode == 12 || fifo_image_mode != 0) {
      kind_ = Kind::kImage;
      const int32_t mask = fimg_rout_mask;
      x_ = img_x;
      y_ = img_y;
      one_unless(SP_IMG_X, x_);
      one_unless(SP_IMG_Y, y_);
      one_unless(SP_IMG_RX, ncx_);
      one_unless(SP_IMG_RY, ncy_);
      fimg_rout_mask = mask;
    } else if (fifo_mode == 0) {
      kind_ = Kind::kRouting;
      one_unless(SP_NCX, ncx_);
      one_unless(SP_NCY, ncy_);
    }
  }
  ~ReducedLayout() {
    switch (kind_) {
      case Kind::kScan:
        back(SP_SCAN_X, x_);
        back(SP_SCAN_Y, y_);
        back(SP_SCAN_RX, ncx_);
        back(SP_SCAN_RY, ncy_);
        set(SP_FLB_X, flb_x_);
        set(SP_FLB_Y, flb_y_);
        break;
      case Kind::kImage:
        back(SP_IMG_X, x_);
        back(SP_IMG_Y, y_);
        back(SP_IMG_RX, ncx_);
        back(SP_IMG_RY, ncy_);
        break;
      case Kind::kRouting:
        back(SP_NCX, ncx_);
        back(SP_NCY, ncy_);
        break;
      case Kind::kNone: break;
    }
  }
  ReducedLayout(const ReducedLayout&) = delete;
  ReducedLayout& operator=(const ReducedLayout&) = delete;

 private:
  enum class Kind { kNone, kScan, kImage, kRouting };
  static void set(int id, int32_t v) {
    parameter_value p{};
    p.i = v;
    (void)set_system_parameter(id, p);
  }
  static void one_unless(int id, int32_t v) {
    if (v != 1) set(id, 1);
  }
  static void back(int id, int32_t v) {
    if (v != 1) set(id, v);
  }
  Kind kind_ = Kind::kNone;
  int32_t ncx_, ncy_, x_ = 1, y_ = 1, flb_x_ = 0, flb_y_ = 0;
};

int16_t save_data_file(int16_t module, int16_t no_of_modules, int16_t mode, const char* file_name,
                       char** info_lines, int16_t flag) {
  Output out;
  if (!out.create(file_name)) return -1;
  if (module < 0) module = act_mod;
  std::array<info_line, kInfoLines> lines{};
  fillfilehdr(module, file_name, lines.data(), info_lines, flag == 1 ? 11 : 1);
  const int16_t setup_module = no_of_modules < 2 ? module : int16_t{-1};
  prepare_qd_bin_hdr();
  const int32_t n = store_setup(setup_module, nullptr);
  const std::string info = info_text(lines.data(), info_lines);
  // the descriptions are collected apart, so the text buffer holds the setup text and curves
  const size_t s = std::max(static_cast<size_t>(std::max(n, 0)),
                            10 * static_cast<size_t>(std::max(block_length, 0)));
  SaveRun run;
  run.file = out.file();
  run.name = file_name;
  run.module = module;
  run.no_of_modules = no_of_modules;
  if (!writer::allocate("data", std::max(s + 100, info.size()), &run.text)) {
    (void)error("NOT_ALLOC", "data");
    return -1;
  }
  write_sections(&run, info, fifo_mode != 0 ? fcs_data_identifier : data_identifier, setup_module);
  if (!run.failed) {
    std::vector<uint8_t> descriptions;
    const int16_t count = collect_descriptions(&descriptions);
    (void)run.ok(qd::put_measure_info(run.file, descriptions.data(), count, kMeasInfoLength,
                                      2 * static_cast<uint32_t>(std::max(block_length, 0))) >= 0);
  }
  if (!check_written(&run)) return -1;
  {
    // The histograms of a FIFO run are read from their buffers, not from the modules: their
    // layout stays as it is, for the analysis of a FIFO image run may be counting with it.
    std::optional<ReducedLayout> reduced;
    if (fifo_mode == 0 || mode == kSaveMemoryBlocks) reduced.emplace();
    save_in_progress = 1;
    // the blocks are appended to a record kept open, not reopened for each
    if (run.ok(qd::reopen_file(run.file) >= 0)) {
      if (mode == kSaveMemoryBlocks) {
        (void)writer::write_memory_blocks(&run);
      } else if (fifo_mode != 0) {
        (void)writer::write_fifo_histograms(&run);
      } else {
        (void)writer::write_descriptions(&run);
      }
    }
    if (!check_written(&run)) return -1;
  }
  if (!out.finish(file_name)) return -1;
  for (const auto& clear : run.on_success) clear();
  return 0;
}

}  // namespace

int16_t save(int16_t module, int16_t no_of_modules, int16_t mode, const char* file_name,
             char** info_lines, int16_t flag) {
  if (writer::g_observer != nullptr)
    writer::g_observer({module, no_of_modules, mode, file_name, info_lines, flag});
  if (mode != kSaveSetupFile && mode != kSaveMemoryBlocks && mode != kSaveDataFile) return 0;
  if (file_name == nullptr || file_name[0] == '\0') {
    (void)error("BFILE_CREATE", "");
    return -1;
  }
  if (mode == kSaveSetupFile) return save_setup_file(module, no_of_modules, file_name, info_lines);
  const int16_t rc = save_data_file(module, no_of_modules, mode, file_name, info_lines, flag);
  if (save_in_progress != 0) {
    save_in_progress = 0;
    save_finished = 1;
  }
  return rc;
}

void set_save_alloc_hook(SaveAllocHook hook) { writer::g_alloc_hook = hook; }

void set_save_observer(SaveObserver observer) { writer::g_observer = observer; }

void data_file_writer_reset() {
  file_info_blocks.clear();
  no_of_file_info_blocks = 0;
  smem_block = nullptr;
  save_in_progress = 0;
  save_finished = 0;
  setup_name.clear();
  data_name.clear();
  writer::g_alloc_hook = nullptr;
  writer::g_observer = nullptr;
  writer::tools_reset();
}

}  // namespace tpxm
