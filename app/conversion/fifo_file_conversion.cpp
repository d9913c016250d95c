// The FIFO file conversion engine: setup exchange, parameters and buffers of the result, the call
// of one photon decoder and the writing of the flow, FCS or FIFO image data file.
#include "app/conversion/fifo_file_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/analysis/evt_conversion.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conv_markers.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_pass_driver.h"
#include "app/conversion/conversion_passes.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/photon_decoders.h"
#include "app/conversion/photon_file_streams.h"
#include "app/conversion/scale_limits.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/info_lines.h"
#include "app/datafiles/meas_info.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/fit_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/settings_defaults.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/setup_text_writer.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/panel_handles.h"
#include "app/shell/progress_dialog.h"
#include "common/alloc.h"
#include "common/app_ident.h"
#include "common/byte_codec.h"
#include "common/qd_file.h"
#include "common/save_temp.h"
#include "platform/fs/fs.h"

namespace tpxm {

// These globals hold the working state of one conversion. The initial values here are the ones
// fifo_file_conversion_reset puts back, so a changed default has to be changed in both places.
int32_t r_chan = 1, curve_size = 0, no_of_cu = 1;
double curve_time = 0.0;
int32_t conv_meas_mode = 0, conv_adc_div = 1, conv_img_kinds = 1;
std::array<double, kConvHistEntries> conv_hist_max{};
int32_t conv_photon_total = 0, conv_block_length = 0;
uint64_t start_rbytes = 0;
std::vector<uint16_t> curve_buf;
std::vector<uint32_t> lcurve_buf;
std::vector<double> fcs_time_buf, fcs_data_buf, fida_data_buf, filda_data_buf;
std::vector<uint32_t> img_mcs_size;
std::vector<uint8_t> conv_minfo_buf;
std::array<int32_t, 2> conv_tdc_corr{};

namespace {

uint64_t g_memory_limit = 0;  // 0: a quarter of the physical memory
// Set wherever a failure has been shown, so that the destructor of ResultFile does not add a
// second message for the same conversion. convert_fifo_file clears it before each run.
bool g_failure_shown = false;  // a failure of the running conversion has been reported
// Target of the reference that conv_hist_max_of returns for a row outside the table. It is shared,
// so a value written for one such row is read back for the next.
double g_scratch_max = 0.0;

// Kind bits of FCSconv's mask and the kind numbers of the block types.
constexpr uint32_t kBitDecay = 1u << 0, kBitFcs = 1u << 1, kBitFida = 1u << 2,
                   kBitFilda = 1u << 3, kBitMcs = 1u << 4, kBitImage = 1u << 5,
                   kBitMcsta = 1u << 6, kBitMcsImage = 1u << 7;
// Kind 1 has no name here and gets no block; write_histogram_file steps over it. Kinds from 2 up
// sit one above their mask bit, which kind_bit takes into account.
constexpr int kKindDecay = 0, kKindFcs = 2, kKindFida = 3, kKindFilda = 4, kKindMcs = 5,
              kKindImage = 6, kKindMcsta = 7, kKindMcsImage = 8;
constexpr int kNoOfKinds = 9;

constexpr int kMetaRecords = 16;   // descriptions allocated before the decoder
constexpr uint16_t kTypeDoubles = 0x200, kTypeLongCounts = 0x100;
constexpr int kFlowMode = 9, kFcsMode = 10, kFcsModeLong = 11, kImageMode = 13;

const char* const kResultNames[] = {"Flow / F(t,T) mode", "FCS data file", "FIFO_IMAGE data file"};

// Negative values become 0 before the cast. Without this a channel or length of -1 would turn into
// a huge unsigned number and the bounds checks built on it would be meaningless.
size_t sz(int64_t v) { return static_cast<size_t>(std::max<int64_t>(v, 0)); }

// ---- Buffers ----

// `v` as `n` zeroed elements, the size checked in 64 bits against the conversion's limit first.
// Reported ("NOT_ALLOC" with the buffer's name) when it cannot be had.
template <class T>
bool take_buffer(std::vector<T>* v, uint64_t n, const char* name) {
  // The old storage is given back before the new one is requested, so the two never occupy memory
  // together. On failure the vector is left empty as well.
  std::vector<T>().swap(*v);
  const uint64_t limit = conversion_memory_limit();
  // The limit is divided instead of multiplying n, because n * sizeof(T) could wrap. With a limit
  // of 1 GiB and doubles, up to 134217728 elements pass. The limit holds for each buffer by
  // itself, not for their sum.
  if (n > limit / sizeof(T) || !qd::try_resize(*v, static_cast<size_t>(n), name)) {
    std::vector<T>().swap(*v);
    (void)error("NOT_ALLOC", name);
    g_failure_shown = true;
    return false;
  }
  return true;
}

// Swapping with an empty vector frees the memory at once, whereas clear() would keep the capacity.
// Pointers from block_data lead into several of these buffers, so this must run only after the
// result has been written.
void release_buffers() {
  std::vector<uint16_t>().swap(curve_buf);
  std::vector<uint32_t>().swap(lcurve_buf);
  std::vector<double>().swap(fcs_time_buf);
  std::vector<double>().swap(fcs_data_buf);
  std::vector<double>().swap(fida_data_buf);
  std::vector<double>().swap(filda_data_buf);
  std::vector<uint16_t>().swap(img_data_buf);
  std::vector<std::vector<uint16_t>>().swap(img_mcs_data_buf);
  std::vector<uint32_t>().swap(img_mcs_size);
  std::vector<uint8_t>().swap(conv_minfo_buf);
}

// ---- Parameters ----

parameter_value value_of(int16_t id, double v) {
  return sp_value_of_type(parameter_type(syst_params, id), v);
}
// Goes through the system setter, which can change other state with it: the routing fields in the
// description have to be written again after such calls in prepare_parameters. store_sp writes to
// the parameter table directly and suits values that need no such follow-up.
void set_sp(int16_t id, double v) { (void)set_system_parameter(id, value_of(id, v)); }
void store_sp(int16_t id, double v) { (void)set_parameter(syst_params, id, value_of(id, v)); }
double sp(int16_t id) { return read_parameter_number(syst_params, id); }
void store_di(int16_t id, double v) {
  (void)set_parameter(disp_params, id, sp_value_of_type(parameter_type(disp_params, id), v));
}

// Returns the live description of the active module, not a copy, so fields put through it are the
// ones write_flow_start later writes to the file. The result is null when act_mod lies outside the
// slots.
meas_info_block* description() {
  return act_mod >= 0 && act_mod < kMeasInfoSlots ? m_cur_meas_info[static_cast<size_t>(act_mod)] : nullptr;
}

// ---- The operator's setup, kept while the photon file's setup is the program's ----

// The folder of the temporary setup: the user's runtime folder, else the temporary folder.
std::string private_folder() {
  // The variables are tried in this order, and a value counts only if it is an absolute path to an
  // existing folder. An empty variable fails the test of its first character and the next one is
  // tried.
  for (const char* env : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* d = std::getenv(env);
    if (d != nullptr && d[0] == '/' && plat::fs::is_dir(d)) return d;
  }
  return "/tmp";
}

// Returns false when the file cannot be opened or a read fails; after a failed read the output
// still holds the part read so far, so callers must look at the result first. An empty file is a
// success with no bytes.
bool read_whole(const std::string& path, std::vector<uint8_t>* out) {
  const int fd = plat::fs::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  out->clear();
  uint8_t piece[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = plat::fs::ops().read(fd, piece, sizeof piece);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out->insert(out->end(), piece, piece + n);
  }
  (void)plat::fs::ops().close(fd);
  return ok;
}

// The loop carries on after a short write until the whole content is out. The mode 0600 takes
// effect only when the file is created here; an existing file is cut to zero length and keeps its
// mode.
bool write_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = plat::fs::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = plat::fs::ops().write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The close comes first in the condition so that the descriptor is released even after an
  // incomplete write. A close that fails counts as a failed write, since delayed errors can show
  // up there.
  return plat::fs::ops().close(fd) == 0 && done == bytes.size();
}

// The operator's setup (its file bytes and setup_name) from before the exchange; put back when
// the object goes, on every path. The temporary file is private to the user and removed at the
// end; the program's restore reads the kept bytes, so a file changed meanwhile does not matter.
class KeptSetup {
 public:
  KeptSetup() = default;
  // Copying is barred because two objects would each load the kept setup and remove the same
  // temporary file.
  KeptSetup(const KeptSetup&) = delete;
  KeptSetup& operator=(const KeptSetup&) = delete;
  ~KeptSetup() { restore(); }

  // Saves the setup of the active modules. False, reported, with nothing changed.
  bool save_operator_setup() {
    // Taken before save() runs, because both the failure path below and restore() put this name
    // back.
    kept_name_ = setup_name;
    const std::string folder = private_folder();
    static uint32_t serial = 0;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::string p = folder + "/qd-conv-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".set";
      // O_EXCL makes the creation fail when the name exists, so a foreign file is never opened.
      // Process 4711 starts with qd-conv-4711-1.set and goes on to -2 only on EEXIST; another
      // error ends the search. The file is closed at once, as this step merely reserves the name
      // that save() then writes to.
      const int fd = plat::fs::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        (void)plat::fs::ops().close(fd);
        path_ = p;
      } else if (plat::fs::last_error() != EEXIST) {
        break;
      }
    }
    if (path_.empty()) {
      (void)error("BFILE_CREATE", (folder + "/qd-conv.set").c_str());
      return false;
    }
    // The setup is kept twice, in the file and in bytes_. An empty file is treated as a failed
    // save, because restore() would otherwise have nothing to load from.
    if (save(-1, std::max<int16_t>(no_of_active_tpx, 1), kSaveSetupFile, path_.c_str(), nullptr, 0) != 0 ||
        !read_whole(path_, &bytes_) || bytes_.empty()) {
      (void)error("BFILE_CREATE", path_.c_str());
      remove_file();
      setup_name = kept_name_;
      return false;
    }
    saved_ = true;
    return true;
  }

  // Two flags steer this: saved_ decides whether the setup is loaded again, armed_ whether the
  // name is put back. Both are cleared and path_ is emptied, so a second call does nothing.
  void restore() {
    if (saved_) {
      saved_ = false;
      // The file is written again only when it no longer holds the kept bytes; a write that
      // fails once is tried a second time, since the operator's setup depends on it.
      std::vector<uint8_t> now;
      if (!read_whole(path_, &now) || now != bytes_) {
        if (!write_whole(path_, bytes_)) (void)write_whole(path_, bytes_);
      }
      // A failed load is answered by writing the kept bytes once more and loading a second time.
      // The result of that second attempt is not reported, since a destructor can be the caller.
      if (load(kSaveSetupFile, path_.c_str(), 3, 1) != 0) {
        if (!write_whole(path_, bytes_)) (void)write_whole(path_, bytes_);
        (void)load(kSaveSetupFile, path_.c_str(), 3, 1);
      }
    }
    // The file may go only now, because the loads above read it by its path. The name follows
    // last, so whatever loading did to setup_name is overwritten.
    remove_file();
    if (armed_) setup_name = kept_name_;
    armed_ = false;
  }

  // Called right after a successful save and before the photon file's setup is loaded. Without it
  // restore() would load the operator's setup but leave setup_name as the loads set it.
  void arm() { armed_ = true; }

 private:
  void remove_file() {
    if (!path_.empty()) (void)plat::fs::ops().unlink(path_.c_str());
    path_.clear();
  }
  std::string kept_name_, path_;
  std::vector<uint8_t> bytes_;
  bool saved_ = false, armed_ = false;
};

// ---- The result file ----

// The result under a temporary name beside f_fname (the program's data-file object spec_file
// holds it), put in f_fname's place only when it is consistent; otherwise removed, so an
// existing f_fname stays as it was.
class ResultFile {
 public:
  ResultFile() : temp_("fconv", ".TMP") {}
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  // A result that was begun and not put in place is reported once, unless its failure was.
  ~ResultFile() {
    (void)qd::unlink_qdfile(&spec_file);
    if (created_ && !finished_ && !g_failure_shown) (void)error("NOT_SAVED", f_fname, "it cannot be written");
  }

  bool create() {
    (void)qd::unlink_qdfile(&spec_file);
    qd::create_empty_file(&spec_file);
    // The temporary file is made first and spec_file is then opened on its path, so f_fname itself
    // is not touched here. A failure of either step ends in the report below.
    if (temp_.create(plat::fs::os_path(f_fname)) &&
        qd::create_qdfile(&spec_file, temp_.path().c_str(), nullptr) == 1) {
      // From here on the destructor reports a result that was not put in place. A failure before
      // this point is reported by this method itself.
      created_ = true;
      return true;
    }
    g_failure_shown = true;
    // The error number of the file class selects the message text. When it recorded none, or one
    // outside the table, the plain creation error is shown instead.
    const size_t e = spec_file.error > 0 ? static_cast<size_t>(spec_file.error) : size_t{qd::BFILE_CREATE};
    (void)error(e < qd::bfile_error_strings.size() ? qd::bfile_error_strings[e] : "BFILE_CREATE", f_fname);
    return false;
  }

  // Closes and publishes the file. False, reported, when it could not be put in place.
  bool finish() {
    bool ok = true;
    // The file has to be closed before it is synced and published, and a failed close stops both.
    // Publishing an incompletely written file would replace a good older result.
    if (spec_file.state == qd::kFileOpen && qd::close_file(&spec_file) != 0) ok = false;
    if (ok && (!temp_.sync() || !temp_.publish())) ok = false;
    if (!ok) {
      (void)error("NOT_SAVED", f_fname, "its new file cannot take the old one's place: " +
                                             plat::fs::error_text(plat::fs::last_error()));
      g_failure_shown = true;
    }
    // After a failure this stays false, yet the destructor remains silent because g_failure_shown
    // was set with the message.
    finished_ = ok;
    return ok;
  }
  // The conversion ends without a result and without a failure to report.
  void abandon() { finished_ = true; }

 private:
  qd::SaveTemp temp_;
  bool created_ = false, finished_ = false;
};

// A write error recorded by the file class: shown once; true when there was one.
bool write_failed() {
  if (Check_GenWrFileErr() != 0) {
    g_failure_shown = true;
    return true;
  }
  // A file that is no longer open also counts as failed, but nothing is shown here and
  // g_failure_shown stays as it was. The destructor of ResultFile then gives the message.
  return spec_file.state != qd::kFileOpen;
}

bool rewrite_header() {
  qd::qdfile_header* h = spec_file.header;
  if (h == nullptr) return false;
  // The checksum is worked out from the current fields, so each change to the header must be made
  // before this call. The callers that go on appending seek to the end of the file afterwards.
  qd::prepare_hdr_chksum(h);
  uint8_t raw[qd::kQdHeaderSize];
  qd::encode_qdfile_header(*h, raw);
  return qd::write_file_at(&spec_file, raw, qd::kQdHeaderSize, 0) == qd::kQdHeaderSize;
}

struct BlockHeader {
  int16_t block_no;
  uint32_t data_offset, next_offset;
  uint16_t type;
  int16_t desc_no;
  uint32_t long_no, length;
};

// Packs the fields without padding in little-endian order: 2 + 4 + 4 + 2 + 2 + 4 + 4 = 22 bytes.
// finish_flow_file overwrites next_offset at byte 6 and length at byte 18 directly, so a change of
// this layout must be made there too.
void encode(const BlockHeader& b, uint8_t out[qd::kQdBlockHeaderSize]) {
  qd::store_le16(out + 0, static_cast<uint16_t>(b.block_no));
  qd::store_le32(out + 2, b.data_offset);
  qd::store_le32(out + 6, b.next_offset);
  qd::store_le16(out + 10, b.type);
  qd::store_le16(out + 12, static_cast<uint16_t>(b.desc_no));
  qd::store_le32(out + 14, b.long_no);
  qd::store_le32(out + 18, b.length);
}

// Appends a block header and its data at the end of the file; a compressed block gets its real
// next-block offset once the archive is written. False when a write failed or the block would
// end beyond the 32-bit offsets of the format.
bool append_block(BlockHeader b, const void* data, bool compress) {
  const int64_t at = qd::seek_file64(&spec_file, 0, 2);
  if (at < 0) return false;
  // The end of the block is computed in 64 bits and compared before the narrowing casts. Otherwise
  // a file growing past 4 GiB would get offsets that wrap to its beginning.
  const uint64_t data_at = static_cast<uint64_t>(at) + qd::kQdBlockHeaderSize;
  if (data_at + b.length > UINT32_MAX) {
    (void)error("BFILE_OVERFLOW", f_fname);
    g_failure_shown = true;
    return false;
  }
  b.data_offset = static_cast<uint32_t>(data_at);
  b.next_offset = static_cast<uint32_t>(data_at + b.length);
  uint8_t raw[qd::kQdBlockHeaderSize];
  encode(b, raw);
  if (qd::write_file(&spec_file, raw, qd::kQdBlockHeaderSize) != qd::kQdBlockHeaderSize) return false;
  if (!compress) return qd::write_file64(&spec_file, data, b.length) == static_cast<int64_t>(b.length);
  qd::set_zip_progress_hook(nullptr);
  const int32_t rc = qd::compress_buf_and_write_to_file(&spec_file, data, b.length);
  if (rc != 0) {
    // Nothing written: the archive could not be built within the plain length (the ZIP layer
    // then answers -1 like a failed write), and the block is stored plain.
    if (qd::tell_file64(&spec_file) != static_cast<int64_t>(data_at) || qd::GenWrFileErr.load() != 0) return false;
    // Without the flag the block is read as plain data, which is what is now stored. The header on
    // disk still says compressed at this moment and is corrected by the rewrite below.
    b.type = static_cast<uint16_t>(b.type & ~qd::kQdCompressed);
    if (qd::write_file64(&spec_file, data, b.length) != static_cast<int64_t>(b.length)) return false;
  }
  const int64_t end = qd::tell_file64(&spec_file);
  if (end < 0 || static_cast<uint64_t>(end) > UINT32_MAX) return false;
  // Only the next-block offset follows the size on disk; b.length stays the uncompressed length.
  // The header is written again at its old position, and the file position is then moved back to
  // the end for the next block.
  b.next_offset = static_cast<uint32_t>(end);
  encode(b, raw);
  return qd::write_file_at(&spec_file, raw, qd::kQdBlockHeaderSize, at) == qd::kQdBlockHeaderSize &&
         qd::seek_file64(&spec_file, 0, 2) >= 0;
}

void count_block() {
  qd::qdfile_header* h = spec_file.header;
  h->ext_no_of_data_blocks += 1;
  // The 16-bit count stops at 32767 while the extended count goes on. After 40000 blocks the
  // fields read 32767 and 40000. Callers count a block only once it has been written successfully.
  if (h->no_of_data_blocks < 0x7FFF) h->no_of_data_blocks = static_cast<int16_t>(h->no_of_data_blocks + 1);
}

// ---- INFO ----

std::string contents_line(double interval, bool whole) {
  char text[1400];
  // The clamp keeps the index inside the three names when create_fcs_file holds another value: -1
  // gives the first name, 7 the last.
  const char* result = kResultNames[std::clamp(create_fcs_file, 0, 2)];
  if (!mod_no_info_text.empty())
    std::snprintf(text, sizeof text,
                  "CONTENTS : Fifo mode data converted to %s\n   from file  %s\n created %s\nStart time = %.3f sec  Time interval = %.3f sec",
                  result, s_fname, mod_no_info_text.c_str(), ftime, interval);
  else
    std::snprintf(text, sizeof text,
                  "CONTENTS : Fifo mode data converted to %s\n   from file  %s\nStart time = %.3f sec  Time interval = %.3f sec",
                  result, s_fname, ftime, interval);
  return std::string(text) + (whole ? " - whole file converted\r\n" : "\r\n");
}

bool write_info(const char* ident, int32_t app_module_type, double interval, bool whole) {
  std::array<info_line, kInfoLines> lines{};
  fillfilehdr(act_mod, f_fname, lines.data(), nullptr, 1);
  std::string items;
  // The last line of the header is left out because contents_line supplies its replacement. Each
  // text ends in a zero byte and one further zero byte closes the list, so the reader knows where
  // it stops.
  for (int i = 0; i < kInfoLines - 1; ++i) {
    items += lines[static_cast<size_t>(i)].text;
    items += '\0';
  }
  items += contents_line(interval, whole);
  items += '\0';
  items += '\0';
  // The identifier is moved up by four bits and cut to 16 bits, which leaves the low four bits
  // zero. An identifier of 0x28 becomes 0x280.
  const uint16_t revision = static_cast<uint16_t>(qd::get_app_ident(1, app_module_type) << 4);
  return qd::put_info(&spec_file, ident, revision, items.data()) == 0;
}

// ---- Steps ----

// The routing fields of the result in the description: points X and Y of a flow or FCS
// result, the scan and image routing of a FIFO image result.
void put_routing_fields(meas_info_block* d) {
  if (create_fcs_file != kConvImageFile) {
    put_meas_info_i16(d, mi::kRoutingX, static_cast<int16_t>(r_chan));
    put_meas_info_i16(d, mi::kRoutingY, 1);
  } else {
    put_meas_info_i32(d, mi::kScanRoutX, r_chan);
    put_meas_info_i32(d, mi::kImgRoutX, r_chan);
    put_meas_info_i32(d, mi::kScanRoutY, 1);
    put_meas_info_i32(d, mi::kImgRoutY, 1);
  }
}

// Description-block mode and the routing of the result. The pending-mode word.
int prepare_parameters() {
  // The description must already come from the photon file's setup, so this runs after the loads
  // in run_conversion. The returned word holds changes that must wait until decoding is over: a
  // mode in the low byte and the FIFO frame flag in 0x100.
  meas_info_block* d = description();
  put_meas_info_text(d, mi::kTime, mi::kTimeLength, file_time.c_str());
  put_meas_info_text(d, mi::kDate, mi::kDateLength, file_date.c_str());
  const bool evt = evt_module != 0;
  if (create_fcs_file == kConvFlowFile) {
    // The measurement time is spread over the curves: 10 s in 5 curves gives 2 s each. The lower
    // bound of 1 avoids a division by zero when no curves are set.
    set_sp(SP_COL_T, static_cast<float>(c_time / std::max(curves, 1)));
    set_sp(SP_REP_T, static_cast<float>(c_time / std::max(curves, 1)));
    put_meas_info_i16(d, mi::kMode, kFlowMode);
    set_sp(SP_MEM_BANK, 0);
    put_meas_info_i16(d, mi::kMemBank, 0);
  } else if (create_fcs_file == kConvFcsFile && !evt) {
    const int t = file_module_type;
    const bool long_mode = t >= 184 || t == 113 || t == 114 || t == 116 || t == 118;
    put_meas_info_i16(d, mi::kMode, static_cast<int16_t>(long_mode ? kFcsModeLong : kFcsMode));
  } else if (create_fcs_file == kConvImageFile && !evt) {
    put_meas_info_i16(d, mi::kMode, kImageMode);
  }
  // Read back from the description rather than taken from the branches above, because an EVT file
  // converted to an FCS or image result keeps the mode its setup brought along.
  conv_meas_mode = get_meas_info_u16(d, mi::kMode);

  // The count reaches up to the highest channel used, not just the number selected. With first
  // channel 2 and 4 channels it is 6, or 5 for an EVT file. With routing ignored, or a sum below
  // 1, it is 1.
  r_chan = ignore_routing != 0 ? 1 : rout_chan + first_rout_chan - (evt ? 1 : 0);
  r_chan = std::max(r_chan, 1);
  if (create_fcs_file != kConvImageFile) {
    put_routing_fields(d);
    store_sp(SP_NCX, r_chan);
    store_sp(SP_NCY, 1);
  } else if (!evt) {
    put_meas_info_i32(d, mi::kScanRoutY, 1);
    put_meas_info_i32(d, mi::kImgRoutY, 1);
    store_sp(SP_SCAN_RY, 1);
    store_sp(SP_IMG_RY, 1);
    store_sp(SP_NCY, 1);
    // The image routing is first set through the setter, and max_frame is then compared afresh.
    // Only if the channels still do not fit are they cut: with r_chan 8, max_frame 4 and
    // first_rout_chan 5 the result is 4 channels and a first channel of 3.
    if (r_chan > max_frame) {
      set_sp(SP_IMG_RY, 1);
      set_sp(SP_IMG_RX, r_chan);
      if (r_chan > max_frame) {
        r_chan = std::max(max_frame, 1);
        if (first_rout_chan >= r_chan) first_rout_chan = r_chan - 1;
      }
    }
    put_routing_fields(d);
    store_sp(SP_SCAN_RX, r_chan);
    store_sp(SP_IMG_RX, r_chan);
  } else {
    set_sp(SP_IMG_RX, r_chan);
  }

  int pending = 0;
  if (conv_adc_res != static_cast<int32_t>(sp(SP_ADC_RE)) || file_fifo_mode != fifo_mode) {
    const bool file48 = file_fifo_mode == 2;
    set_sp(SP_FIF_TYP, file48 ? 1 : 0);
    if (file48 && module_type != 164 && module_type != 166) pending |= 0x100;
    if (file_module_type != module_type) {
      set_sp(SP_MODE, conv_meas_mode);
      const bool t164 = file_module_type == 164 || file_module_type == 166 || module_type == 164 || module_type == 166;
      if (fifo_mode != 0 && create_fcs_file != kConvFlowFile &&
          static_cast<int32_t>(sp(SP_ADC_RE)) != conv_adc_res && t164) {
        // The wanted mode is remembered in the low byte and the module is switched to mode 0
        // before SP_ADC_RE is set below. write_histogram_file puts the remembered mode into the
        // parameters and the descriptions after decoding.
        pending |= conv_meas_mode & 0xFF;
        set_sp(SP_MODE, 0);
      }
    }
    set_sp(SP_ADC_RE, conv_adc_res);
    // the setters copy their own routing counts into the description: the result's go back
    if (create_fcs_file != kConvImageFile || !evt) put_routing_fields(d);
  }
  if (create_fcs_file == kConvFlowFile) {
    put_meas_info_u16(d, mi::kSteps, static_cast<uint16_t>(curves));
    store_sp(SP_STEPS, curves);
  }
  // Bytes of one curve set at 2 bytes per point: block_length 256 with 3 routing channels gives
  // 1536. The product is formed in 64 bits and limited to the largest 32-bit value, so it cannot
  // turn negative.
  const int64_t size = int64_t{block_length} * 2 * (ignore_routing != 0 ? 1 : no_of_rout_chan);
  curve_size = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  return pending;
}

// The histogram parameters of the result from the conversion settings (step 10).
void prepare_histogram_parameters() {
  // The kinds lie in the second byte of the flags and use the same bits as the mask of FCSconv.
  // Flags of 0x1300 give 0x13, which selects decay, FCS and MCS.
  const uint32_t kinds = static_cast<uint32_t>(AppAttr.conv_hist_flags) >> 8 & 0xFF;
  hst_par_block& fcs = HSTpar[kHstFcs];
  // The mask 0x23 lets the decay, FCS and image bits through, so this one field carries three
  // kinds. The other kinds have an enable field of their own.
  fcs.enable = static_cast<int32_t>(kinds & 0x23);
  fcs.time_par = static_cast<float>(AppAttr.conv_fcs_time);
  fcs.disp.x_last.set_value(1000.0 * AppAttr.conv_fcs_time);
  // Fewer than 3 points in the low 15 bits are replaced by 15 while the top bit is kept, so 0x8002
  // becomes 0x800F. The corrected value is stored in the settings themselves and outlasts this
  // conversion.
  if ((AppAttr.conv_fcs_points & 0x7FFF) < 3)
    AppAttr.conv_fcs_points = static_cast<uint16_t>((AppAttr.conv_fcs_points & 0x8000) | 15);
  fcs.mode = AppAttr.conv_fcs_points;
  HSTpar[kHstFida].enable = static_cast<int32_t>(kinds & kBitFida);
  HSTpar[kHstFida].time_par = AppAttr.conv_fida_time;
  HSTpar[kHstFilda].enable = static_cast<int32_t>(kinds & kBitFilda);
  HSTpar[kHstFilda].time_par = AppAttr.conv_filda_time;
  HSTpar[kHstMcs].enable = static_cast<int32_t>(kinds & kBitMcs);
  HSTpar[kHstMcs].time_par = AppAttr.conv_mcs_time;
  if (active_gr != nullptr)
    HSTpar[kHstFilda].disp.x_last.set_value(active_gr->x_last * active_gr->x_mult);
  hst_par_block& ta = HSTpar[kHstMcsta];
  ta.enable = file_MCSTA_possible != 0 ? static_cast<int32_t>(kinds & kBitMcsta) : 0;
  const uint32_t range = static_cast<uint32_t>(AppAttr.conv_mcsta_count);
  // The 24-bit count is split over two fields: bits 16 to 23 go to the high byte of mode, the low
  // 16 bits to mode_ext. A count of 0x012345 with flags 0x09 gives mode 0x0109 and mode_ext
  // 0x2345; higher bits of the count are dropped.
  ta.mode = static_cast<uint16_t>((AppAttr.conv_mcsta_flags & 0xFF) | ((range >> 16 & 0xFF) << 8));
  ta.mode_ext = static_cast<uint16_t>(range & 0xFFFF);
  qd::store_le_f32(ta.unused272 + 8, AppAttr.conv_mcsta_offset);
  if (create_fcs_file == kConvImageFile) {
    if (kinds & kBitImage) fcs.enable |= static_cast<int32_t>(kBitImage);
    if ((kinds & kBitMcsImage) != 0 && file_MCSTA_possible != 0) {
      MIMGpar.mcs_image_on = 1;
      MIMGpar.display_options = AppAttr.conv_mcsta_flags;
      // Bits 3 to 5 of the flags give an exponent that is doubled, so the bin count is a power of
      // four. Flags of 0x18 hold 3 and give 64 bins; the largest value, 7, gives 16384, which
      // still fits the 16-bit field.
      const uint32_t bins = 1u << (2 * ((AppAttr.conv_mcsta_flags >> 3) & 7));
      MIMGpar.time_bins = static_cast<uint16_t>(bins);
      MIMGpar.bin_clocks = range;
      MIMGpar.reserved = AppAttr.conv_mcsta_offset;
      MIMGpar.bin_width = static_cast<float>(1000.0 * range * mt_resolution);
    }
  }
}

// The buffers of the histogram kinds (step 13.3). False when one cannot be had.
bool take_histogram_buffers() {
  // The mask comes from FCSconv, so run_conversion calls this after init_FCSconv. The FCS, FIDA
  // and FILDA buffers get one row of fixed length per possible channel, and block_data finds
  // channel c at c times that length.
  const uint32_t mask = FCSconv.calc_flags;
  const uint64_t rows = kConvChannels;
  const uint64_t fcs_row = static_cast<uint64_t>(conv_fcs_row());
  if ((mask & kBitFcs) != 0 &&
      (!take_buffer(&fcs_time_buf, rows * fcs_row, "fcs_time_buf") ||
       !take_buffer(&fcs_data_buf, rows * fcs_row, "fcs_data_buf")))
    return false;
  if ((mask & kBitFida) != 0 && !take_buffer(&fida_data_buf, rows * kConvFidaPoints, "fida_data_buf")) return false;
  if ((mask & kBitFilda) != 0 && !take_buffer(&filda_data_buf, rows * kConvFildaPoints, "filda_data_buf")) return false;
  if ((mask & kBitImage) != 0) {
    const uint64_t n = static_cast<uint64_t>(std::max(max_ncx, 0)) * static_cast<uint64_t>(std::max(conv_adc_res, 0)) *
                       static_cast<uint64_t>(std::max(max_imgx, 0)) * static_cast<uint64_t>(std::max(max_imgy, 0));
    if (!take_buffer(&img_data_buf, n, "img_data_buf")) return false;
  }
  if ((mask & kBitMcsImage) != 0) {
    // Only the outer vector is sized here; the images in it start empty. block_data writes no
    // block for a channel whose image is still empty or too short.
    const uint64_t n = static_cast<uint64_t>(std::max(max_fifo_rchan, 1));
    if (!take_buffer(&img_mcs_data_buf, n, "img_mcs_data_buf") || !take_buffer(&img_mcs_size, n, "img_mcs_size"))
      return false;
  }
  return true;
}

using Decoder = int (*)();

// The curve buffers and the decoder of the file's record type (step 14). Null when a buffer
// cannot be had.
Decoder take_curve_buffers() {
  const bool image = create_fcs_file == kConvImageFile;
  const uint64_t bl = static_cast<uint64_t>(std::max(block_length, 0));
  // The record type of the file decides both the decoder and the number of curves reserved, so the
  // two must be changed together. In the branches that test image, an image result skips the curve
  // buffers, while the others take them for each result type.
  switch (file_fifo_mode) {
    case 3:
      if (!take_buffer(&curve_buf, 8 * bl, "curve_buf") || !take_buffer(&lcurve_buf, 8 * bl, "lcurve_buf"))
        return nullptr;
      return &convert_photons144;
    case 4:
    case 5:
    case 6:
    case 9:
      if (!image && (!take_buffer(&curve_buf, 16 * bl, "curve_buf") || !take_buffer(&lcurve_buf, 16 * bl, "lcurve_buf")))
        return nullptr;
      return &convert_photons112;
    case 8:
      if (!image && !take_buffer(&lcurve_buf, 20 * bl, "lcurve_buf")) return nullptr;
      return file_raw_data != 0 ? &convert_photons_evt_raw : &convert_photons_evt;
    default:
      if (!take_buffer(&curve_buf, 256 * bl, "curve_buf") || !take_buffer(&lcurve_buf, 256 * bl, "lcurve_buf"))
        return nullptr;
      return &convert_photons;
  }
}

constexpr int kConvChanRecords = 256;  // channel records of FCSconv

// The EVT reference channel of the result, -1 when there is none.
// It is the channel the decay pass took as its reference.
int reference_channel() {
  // Without a reference -1 is returned, which equals no channel number, so callers can compare
  // with it directly. The answer depends on the decay pass and is asked for after the decoder has
  // run.
  if (evt_mode <= 0x20 || file_raw_data != 0) return -1;
  return conv_decay_reference();
}

// Traces and display scales of an FCS result (step 17).
void prepare_fcs_display(int ref) {
  constexpr int kRows[] = {0, 2, 3, 4, 5, 6};
  const int used = FCSconv.no_of_used_chan;
  const bool fit = AppAttr.conv_fit.fit_on != 0;
  int active_decay = 0;
  for (int i = 0; i < kTracesPerKind; ++i) {
    for (int row : kRows) {
      // The trace table is laid out in rows of kTracesPerKind entries, one row per kind. Entry i
      // of each row stands for the same used channel, and entries beyond the used channels are
      // switched off before used_chan is read.
      trace_2d& t = traces[static_cast<size_t>(row * kTracesPerKind + i)];
      if (i >= used) {
        t.active = 0;
        continue;
      }
      const int c = FCSconv.used_chan[i];
      t.module = t.cross_module = act_mod;
      t.curve = t.cross_chan = c + 1;
      // The reference channel is hidden in the decay row only. Trace and channel numbers shown to
      // the user start at 1, hence the c + 1 above.
      t.active = row == 0 && c == ref ? 0 : 1;
      t.colour = traces[static_cast<size_t>(i)].colour;
      if (row == 0 && t.active != 0) ++active_decay;
      // Bit i belongs to trace i, not to channel c. The mask was set to zero in run_conversion
      // before decoding, so only traces of this result are in it.
      if (row == 2 && fit) FITset.trace_mask = static_cast<int16_t>(FITset.trace_mask | (1 << i));
    }
  }
  store_di(DI_2DTRNO, active_decay);
  no_of_active_traces = active_decay;

  const uint32_t mask = FCSconv.calc_flags;
  auto limit = [](int row, double floor) { return std::max(find_scale_limit(conv_hist_max_of(row)), floor); };
  if ((mask & kBitDecay) != 0) {
    // The upper limit is applied while the value is still a double, because casting a larger one
    // to 32 bits is undefined. The floor of 2 keeps maxcnt - 2 below from wrapping round.
    const double top = std::min(limit(kConvHistDecay, 2.0), double{UINT32_MAX});
    const uint32_t maxcnt = static_cast<uint32_t>(top);
    scale_par& d = GRpar[0].disp1;
    d.maxcnt.set_count(maxcnt);
    store_di(DI_MAXCNT, maxcnt);
    // A baseline must stay at least 2 below the new maximum: with maxcnt 100, a baseline of 99 is
    // reset while 98 remains. The second baseline goes back to 1 instead of 0.
    if (maxcnt - 2 < d.bline.count()) {
      d.bline.set_count(0);
      store_di(DI_BLINE, 0);
    }
    if (maxcnt - 2 < d.lbline.count()) {
      d.lbline.set_count(1);
      store_di(DI_LBLINE, 1);
    }
  }
  if ((mask & kBitFcs) != 0) HSTpar[kHstFcs].disp.maxcnt.set_value(limit(kConvHistFcs, 0.002));
  if ((mask & kBitFida) != 0) {
    HSTpar[kHstFida].disp.maxcnt.set_value(limit(kConvHistFida, 0.002));
    set_conv_fida_xlimit();
  }
  if ((mask & kBitFilda) != 0) HSTpar[kHstFilda].disp.maxcnt.set_value(limit(kConvHistFilda, 0.002));
  if ((mask & kBitMcs) != 0)
    HSTpar[kHstMcs].disp.maxcnt.set_count(static_cast<uint32_t>(std::min(limit(kConvHistMcs, 2.0), double{UINT32_MAX})));
  if ((mask & kBitMcsta) != 0)
    HSTpar[kHstMcsta].disp.maxcnt.set_count(
        static_cast<uint32_t>(std::min(limit(kConvHistMcsta, 2.0), double{UINT32_MAX})));
  if ((mask & kBitFcs) != 0 && fit) HSTpar[kHstFcs].disp.auto_max = 1;
}

// Kind 2 maps to bit 1 and kind 8 to bit 7. Kind 1 would share bit 0 with the decay kind, which is
// why the block loop skips it explicitly.
constexpr uint32_t kind_bit(int kind) { return kind == 0 ? 1u : 1u << (kind - 1); }

// What one block of a histogram result holds: its data and length; null data: no block.
struct BlockData {
  const void* data = nullptr;
  uint64_t length = 0;
  // For FCS the data pointer leads into this vector. Moving the struct keeps that pointer valid,
  // while a copy would still point into the storage of the original. For the other kinds data
  // points into buffers owned elsewhere.
  std::vector<double> joined;  // FCS: times then values
};

BlockData block_data(int kind, int c) {
  BlockData b;
  const chan_list_rec* ch = FCSconv.chan != nullptr ? &FCSconv.chan[c] : nullptr;
  const size_t bl = sz(block_length);
  const size_t frame_points = sz(max_curve) * bl;
  switch (kind) {
    case kKindDecay:
      // The whole row of the channel has to lie inside the buffer; otherwise data stays null and
      // the caller writes no block. The other buffer kinds are checked in the same way.
      if ((sz(c) + 1) * bl <= lcurve_buf.size()) {
        b.data = lcurve_buf.data() + sz(c) * bl;
        b.length = bl * 4;
      }
      break;
    case kKindFcs: {
      const size_t row = sz(conv_fcs_row());
      const size_t n = std::min(sz(conv_fcs_points()), row);
      if ((sz(c) + 1) * row <= fcs_time_buf.size() && (sz(c) + 1) * row <= fcs_data_buf.size()) {
        // Times and values lie in separate buffers but form one block, first n times and then n
        // values. At 8 bytes each, 100 points make 1600 bytes. The points are limited to the row
        // so the copy cannot run into the next channel.
        b.joined.assign(fcs_time_buf.begin() + static_cast<ptrdiff_t>(sz(c) * row),
                        fcs_time_buf.begin() + static_cast<ptrdiff_t>(sz(c) * row + n));
        b.joined.insert(b.joined.end(), fcs_data_buf.begin() + static_cast<ptrdiff_t>(sz(c) * row),
                        fcs_data_buf.begin() + static_cast<ptrdiff_t>(sz(c) * row + n));
        b.data = b.joined.data();
        b.length = n * 16;
      }
      break;
    }
    case kKindFida:
      if (ch != nullptr && (sz(c) + 1) * kConvFidaPoints <= fida_data_buf.size()) {
        b.data = fida_data_buf.data() + sz(c) * kConvFidaPoints;
        b.length = std::min<uint64_t>(ch->fida_used, kConvFidaPoints) * 8;
      }
      break;
    case kKindFilda:
      // the FILDA pass fills conv_filda_bins() points of the channel's row
      if ((sz(c) + 1) * kConvFildaPoints <= filda_data_buf.size()) {
        b.data = filda_data_buf.data() + sz(c) * kConvFildaPoints;
        b.length = uint64_t{conv_filda_bins()} * 8;
      }
      break;
    case kKindMcs:
      if (ch != nullptr && ch->mcs_trace != nullptr) {
        b.data = ch->mcs_trace;
        b.length = uint64_t{std::min(ch->mcs_bins, ch->mcs_len)} * 4;
      }
      break;
    case kKindImage: {
      // An EVT channel finds its image frame through a table, where a negative entry or a channel
      // beyond the table means no image. For other files the frame is the channel number under the
      // routing mask.
      const int frame = evt_module != 0 ? (c < static_cast<int>(evt_inp_frame.size()) ? evt_inp_frame[sz(c)] : -1)
                                        : (c & fimg_rout_mask);
      if (frame >= 0 && (sz(frame) + 1) * frame_points <= img_data_buf.size()) {
        b.data = img_data_buf.data() + sz(frame) * frame_points;
        b.length = frame_points * 2;
      }
      break;
    }
    case kKindMcsta:
      if (ch != nullptr && ch->mcsta_hist != nullptr) {
        b.data = ch->mcsta_hist;
        b.length = sz(FCSconv.mcsta_points) * 4;
      }
      break;
    case kKindMcsImage:
      if (sz(c) < img_mcs_data_buf.size()) {
        const std::vector<uint16_t>& img = img_mcs_data_buf[sz(c)];
        const size_t n = sz(max_curve) * MIMGpar.time_bins;
        if (!img.empty() && img.size() >= n) {
          b.data = img.data();
          b.length = n * 2;
        }
      }
      break;
    default: break;
  }
  return b;
}

// Writes the histogram file after the decoder (step 18). False when a write failed (shown).
bool write_histogram_file(int pending, int ref, double interval, bool whole) {
  meas_info_block* d = description();
  // The descriptions the passes filled are the ones written: they take the pending mode and
  // the FIFO-frame flag as the current description does.
  const size_t records = std::min(sz(conv_minfo_count), conv_minfo_buf.size() / kMeasInfoLength);
  if ((pending & 0xFF) != 0) {
    put_meas_info_i16(d, mi::kMode, static_cast<int16_t>(pending & 0xFF));
    store_sp(SP_MODE, pending & 0xFF);
    for (size_t i = 0; i < records; ++i)
      qd::store_le16(conv_minfo_buf.data() + i * kMeasInfoLength + mi::kMode, static_cast<uint16_t>(pending & 0xFF));
  }
  if ((pending & 0x100) != 0) {
    put_meas_info_i16(d, mi::kFifoType, 1);
    store_sp(SP_FIF_TYP, 1);
    for (size_t i = 0; i < records; ++i) qd::store_le16(conv_minfo_buf.data() + i * kMeasInfoLength + mi::kFifoType, 1);
  }
  if (!write_info(fcs_data_identifier, file_module_type, interval, whole) || write_failed()) return false;

  prepare_qd_bin_hdr();
  // The first call has no target and yields the length; the second fills a buffer of that size
  // plus 100 spare bytes. The pending mode must be stored before this, because the setup text is
  // made from the current parameters.
  const int32_t n = store_setup(act_mod, nullptr);
  std::vector<char> text;
  if (n < 0 || !take_buffer(&text, static_cast<uint64_t>(n) + 100, "setup")) return false;
  if (store_setup(act_mod, text.data(), text.size()) < 0) {
    (void)error("NOT_ALLOC", "setup");
    g_failure_shown = true;
    return false;
  }
  if (qd::put_body(&spec_file, text.data()) != 0 || write_failed()) return false;

  // The passes described the used channels but an EVT image run's scan clock or reference;
  // a block names the description of its channel.
  const int used = FCSconv.no_of_used_chan;
  const int described = conv_minfo_count;
  if (described < 0 || described > INT16_MAX || conv_minfo_buf.size() < sz(described) * kMeasInfoLength) {
    (void)error("NOT_ALLOC", "conv_minfo_buf");
    g_failure_shown = true;
    return false;
  }
  // Finds the record whose channel field equals c. A channel without a record gives -1 and its
  // blocks are left out, since a block header has to name a description.
  const auto description_of = [described](int c) {
    for (int k = 0; k < described; ++k)
      if (qd::load_le16(conv_minfo_buf.data() + sz(k) * kMeasInfoLength + mi::kHistChannel) == c) return k;
    return -1;
  };
  if (qd::put_measure_info(&spec_file, conv_minfo_buf.data(), static_cast<int16_t>(described), kMeasInfoLength,
                           static_cast<uint32_t>(std::max(conv_block_length, 0))) < 0 ||
      write_failed())
    return false;

  qd::qdfile_header* h = spec_file.header;
  // The counts start from zero and count_block raises them per block written, so they agree with
  // the file even when kinds or channels are skipped.
  h->no_of_data_blocks = 0;
  h->ext_no_of_data_blocks = 0;
  // the header's block length bounds every block, also one the passes did not announce
  uint32_t longest = h->data_block_length;
  const bool compress = (AppAttr.save_options & 0x1000) == 0;
  const uint32_t mask = FCSconv.calc_flags;
  for (int kind = 0; kind < kNoOfKinds; ++kind) {
    if (kind == 1 || (mask & kind_bit(kind)) == 0) continue;
    if (kind == kKindFcs && conv_hist_max_of(kConvHistFcs) == 0.0) continue;
    for (int i = 0; i < used; ++i) {
      const int c = FCSconv.used_chan[i];
      // The reference's curve gets no decay block, in step with its hidden decay trace. Its blocks
      // of other kinds are not affected by this test.
      if (kind == kKindDecay && c == ref) continue;
      if (kind == kKindImage && evt_module != 0 &&
          (c >= static_cast<int>(evt_inp_frame.size()) || evt_inp_frame[sz(c)] < 0))
        continue;
      const int desc = description_of(c);
      if (desc < 0) continue;
      BlockData data = block_data(kind, c);
      if (data.data == nullptr) continue;
      if (data.length > UINT32_MAX) {
        (void)error("NOT_ALLOC", "data block");
        g_failure_shown = true;
        return false;
      }
      // The kind fills the bits from 4 up and the low four bits are 9, to which the element flags
      // are added. A decay block gets 0x109, an FCS block 0x229, and an image block 0x69 before
      // the compression flag.
      uint16_t type = static_cast<uint16_t>(9 + 16 * kind);
      if (kind == kKindFcs || kind == kKindFida || kind == kKindFilda) type |= kTypeDoubles;
      if (kind == kKindDecay || kind == kKindMcs || kind == kKindMcsta) type |= kTypeLongCounts;
      const bool zip = (kind == kKindImage || kind == kKindMcsImage) && compress;
      if (zip) type |= qd::kQdCompressed;
      // Module, kind and channel + 1 are packed into one number; an FCS block also names the
      // module and channel of its second side. For module 1, channel 3 and kind FCS this gives
      // 0x01210304.
      uint32_t long_no = static_cast<uint32_t>(act_mod) << 24 | static_cast<uint32_t>(kind) << 20 |
                         static_cast<uint32_t>(c + 1);
      if (kind == kKindFcs) long_no |= static_cast<uint32_t>(act_mod) << 16 | static_cast<uint32_t>(c) << 8;
      const BlockHeader bh{static_cast<int16_t>(c + 1), 0, 0, type, static_cast<int16_t>(desc), long_no,
                           static_cast<uint32_t>(data.length)};
      if (!append_block(bh, data.data, zip) || write_failed()) return false;
      longest = std::max(longest, bh.length);
      // The MCSTA histogram pointer of such a channel is dropped once its decay block is out.
      // Kinds are written in rising order, so the later MCSTA round finds a null pointer and
      // writes no block for this channel.
      if (kind == kKindDecay && evt_module != 0 && FCSconv.chan != nullptr && FCSconv.chan[c].mcsta_borrowed != 0) {
        FCSconv.chan[c].mcsta_hist = nullptr;
        FCSconv.chan[c].mcsta_borrowed = 0;
      }
      count_block();
    }
  }
  h->data_block_length = longest;
  return rewrite_header() && qd::seek_file64(&spec_file, 0, 2) >= 0 && !write_failed();
}

// The flow file up to its block header (step 9). False when a write failed (shown).
int64_t g_flow_data_at = 0;
bool write_flow_start() {
  if (!write_info(flow_data_identifier, module_type, c_time, c_time - ftime >= mtime) || write_failed()) return false;
  // Both factors are widened before the product, so the comparison with the 32-bit limit sees the
  // true size of the requested curve sets.
  const uint64_t length = uint64_t{static_cast<uint32_t>(std::max(curve_size, 0))} * static_cast<uint64_t>(std::max(curves, 0));
  if (length > UINT32_MAX) {
    (void)error("NOT_ALLOC", "curve_buf");
    g_failure_shown = true;
    return false;
  }
  if (qd::put_measure_info(&spec_file, description(), 1, kMeasInfoLength, static_cast<uint32_t>(length)) < 0 ||
      write_failed())
    return false;
  const int64_t at = qd::seek_file64(&spec_file, 0, 2);
  if (at < 0) return false;
  // The header promises the full length before any photon is decoded, and the decoder's curve sets
  // follow it. If fewer sets arrive, finish_flow_file corrects the length and the next-block
  // offset.
  BlockHeader b{1, static_cast<uint32_t>(at + qd::kQdBlockHeaderSize),
                static_cast<uint32_t>(at + qd::kQdBlockHeaderSize + static_cast<int64_t>(length)), 2, 0, 1,
                static_cast<uint32_t>(length)};
  if (uint64_t(at) + qd::kQdBlockHeaderSize + length > UINT32_MAX) {
    (void)error("BFILE_OVERFLOW", f_fname);
    g_failure_shown = true;
    return false;
  }
  uint8_t raw[qd::kQdBlockHeaderSize];
  encode(b, raw);
  if (qd::write_file(&spec_file, raw, qd::kQdBlockHeaderSize) != qd::kQdBlockHeaderSize) return false;
  spec_file.header->no_of_data_blocks = 1;
  spec_file.header->ext_no_of_data_blocks = 1;
  // Kept for finish_flow_file, which derives the number of sets from the distance between this
  // offset and the end of the file, and finds the block header just in front of it.
  g_flow_data_at = at + qd::kQdBlockHeaderSize;
  return rewrite_header() && qd::seek_file64(&spec_file, 0, 2) >= 0 && !write_failed();
}

// After a flow decoder: when it appended fewer whole curve sets than asked, the file is cut to
// them and its description, step count and block lengths say so.
bool finish_flow_file() {
  if (spec_file.state != qd::kFileOpen && qd::reopen_file(&spec_file) < 0) return false;
  const int64_t end = qd::seek_file64(&spec_file, 0, 2);
  if (end < g_flow_data_at || curve_size <= 0) return false;
  // Only complete sets count, and never more than were asked for. With 2048 bytes per set and 7000
  // bytes appended, 3 sets of together 6144 bytes remain and the other 856 bytes are cut off.
  const int64_t sets = std::min<int64_t>((end - g_flow_data_at) / curve_size, curves);
  const int64_t length = sets * curve_size;
  if (sets == curves && end == g_flow_data_at + length) return true;
  if (plat::fs::ops().ftruncate(spec_file.handle, static_cast<off_t>(g_flow_data_at + length)) != 0) return false;
  qd::qdfile_header* h = spec_file.header;
  h->data_block_length = static_cast<uint32_t>(length);
  uint8_t raw[4];
  // The step count is changed only in the description inside the file; the one in memory is not
  // touched.
  qd::store_le16(raw, static_cast<uint16_t>(sets));
  if (qd::write_file_at(&spec_file, raw, 2, h->meas_info_offset + mi::kSteps) != 2) return false;
  qd::store_le32(raw, static_cast<uint32_t>(g_flow_data_at + length));
  if (qd::write_file_at(&spec_file, raw, 4, g_flow_data_at - qd::kQdBlockHeaderSize + 6) != 4) return false;
  qd::store_le32(raw, static_cast<uint32_t>(length));
  if (qd::write_file_at(&spec_file, raw, 4, g_flow_data_at - qd::kQdBlockHeaderSize + 18) != 4) return false;
  return rewrite_header() && !write_failed();
}

void clear_run_counters() {
  rbytes = total_file_rbytes = total_rbytes = 0;
  // The photon stream is wound back to its first file as well, so a conversion always starts at
  // the beginning of the recording whatever was read before.
  start_rbytes = progress_size = 0;
  stream.next_index = 0;
  stream.cur_no = stream.first_no;
  stream.files_read = 0;
  if (stream.files_to_use > 1) {
    char num[16];
    // The file number is padded to at least three digits, so first number 7 gives the base name
    // followed by 007.tpx.
    std::snprintf(num, sizeof num, "%03d", stream.first_no);
    const std::string name = std::string(stream.base_name) + num + ".tpx";
    // a name that does not fit stays as it was: the decoder then reports the file as missing
    if (name.size() < sizeof stream.name) std::memcpy(stream.name, name.c_str(), name.size() + 1);
  }
}

void run_conversion() {
  // Declared before the result so that it is destroyed after it: the result file is settled first,
  // then the operator's setup returns. Each early return below relies on this.
  KeptSetup kept;
  if (!kept.save_operator_setup()) return;
  kept.arm();
  if (evt_module != 0 && load(kSaveSetupFile, set_fname, 3, 6) != 0) return;
  if (load(kSaveSetupFile, set_fname, 3, 1) != 0) return;

  const bool flow = create_fcs_file == kConvFlowFile;
  const int pending = prepare_parameters();
  // A histogram result needs the macro-time unit; without it nothing is created.
  if (!flow && mt_resolution == 0.0) {
    // The validity and time fields are reset before leaving, and since no ResultFile exists yet,
    // an earlier f_fname stays untouched.
    mtime = 0.0;
    sfile_valid = 1;
    max_time_known = 0;
    return;
  }

  ResultFile result;
  if (!result.create()) return;
  if (flow) {
    if (!write_flow_start()) return;
  } else {
    FITset = AppAttr.conv_fit;
    FITset.trace_mask = 0;
    prepare_histogram_parameters();
  }

  clear_run_counters();
  const uint64_t total = static_cast<uint64_t>(std::max<int64_t>(stream.used_size, 0));
  if (ftime > 0.0 && mtime > 0.0) {
    // The photons before the start time are assumed to be spread evenly over the file. A start at
    // 20 s of 100 s in 1000000 bytes gives 200000 bytes for the progress display.
    progress_size = static_cast<uint64_t>(ftime / mtime * static_cast<double>(total));
    prog_hndl = CreateProgressDlg(fconv_panel, "Setting start position", "", 1, 0, "__Cancel");
  } else {
    progress_size = total;
    prog_hndl = 0;
  }

  const int32_t adc = std::max(static_cast<int32_t>(sp(SP_ADC_RE)), 1);
  // The ratio of 4096 to the ADC resolution: 1024 gives 4. The two lower bounds avoid a division
  // by zero and a factor of 0 for resolutions above 4096.
  conv_adc_div = std::max(4096 / adc, 1);
  if (!flow) {
    // Runs after prepare_histogram_parameters has filled the settings and before the buffers are
    // taken, because their choice depends on the mask in FCSconv.
    if (init_FCSconv(0) != 0) {
      // the set-up has said why the time base is not usable
      result.abandon();
      return;
    }
    conv_hist_max.fill(0.0);
    conv_fida_max_pts = 0.0;
    curve_time = c_time;
    FCSconv.no_of_used_chan = 0;
    conv_photon_total = 0;
    if (!take_histogram_buffers()) return;
    if (!take_buffer(&conv_minfo_buf, uint64_t{kMetaRecords} * kMeasInfoLength, "conv_minfo_buf")) return;
    no_of_cu = 1;
  } else {
    curve_time = c_time / std::max(curves, 1);
    no_of_cu = curves;
  }
  conv_img_kinds = MIMGpar.mcs_image_on != 0 && create_fcs_file == kConvImageFile ? 2 : 1;
  const Decoder decoder = take_curve_buffers();
  if (decoder == nullptr) return;

  const int rc = decoder();
  // A negative code does not discard the result by itself. Apart from -3, which means lack of
  // memory, what was decoded so far is still collected and written.
  if (rc < 0) {
    close_stream_file();
    // the channels as far as the decoder got, with their descriptions
    if (!flow && rc != -3 && collect_conv_channels() != 0) {
      g_failure_shown = true;
      return;
    }
    if (rc == -3) {
      show_message("Fatal error", "Cannot allocate enough memory to convert file");
      g_failure_shown = true;
      return;
    }
  }
  if (flow) {
    // a decoder may also end normally with fewer sets than asked (a start behind the last photon)
    if (!finish_flow_file() || write_failed()) return;
    (void)result.finish();
    return;
  }

  const int ref = reference_channel();
  if (create_fcs_file == kConvFcsFile) prepare_fcs_display(ref);
  double interval = c_time;
  bool whole = c_time - ftime >= mtime;
  if (rc < 0) {
    // After an early end the interval reaches only to the last photon: last photon at 12.5 s and
    // start at 10 s give 2.5 s of the 5 s asked for. The clamp covers an end before the start
    // time.
    interval = std::clamp(FCSconv.last_phot_time - ftime, 0.0, c_time);
    whole = false;
  }
  if (!write_histogram_file(pending, ref, interval, whole)) return;
  (void)result.finish();
}

}  // namespace

double& conv_hist_max_of(int row) {
  // The caller always gets a reference it may write to, so a wrong row cannot touch the table.
  if (row < 0 || row >= kConvHistEntries) return g_scratch_max;
  return conv_hist_max[static_cast<size_t>(row)];
}

void set_conversion_memory_limit(uint64_t bytes) { g_memory_limit = bytes; }

// A limit of 0 selects the default, a quarter of the physical memory, so 16 GiB allow 4 GiB for
// each buffer. If the system does not tell its memory size, 1 GiB is used.
uint64_t conversion_memory_limit() {
  if (g_memory_limit != 0) return g_memory_limit;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return uint64_t{1} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 4;
}

void convert_fifo_file() {
  // A write error left from an earlier action must be cleared first, since write_failed would
  // otherwise blame this conversion for it.
  Clear_GenWrFileErr();
  g_failure_shown = false;
  conv_markers_begin();
  run_conversion();
  // run_conversion has many early returns, so the buffers are released here, after each of them
  // and after its local objects are gone.
  release_buffers();
  report_conv_markers_lost();
}

// Puts the state owned here back to its starting values, including the memory limit. The temporary
// files and the setup are not handled, because their objects live only within run_conversion.
void fifo_file_conversion_reset() {
  r_chan = 1;
  curve_size = 0;
  no_of_cu = 1;
  curve_time = 0.0;
  conv_meas_mode = 0;
  conv_adc_div = 1;
  conv_img_kinds = 1;
  conv_hist_max.fill(0.0);
  g_scratch_max = 0.0;
  conv_photon_total = conv_block_length = 0;
  start_rbytes = 0;
  release_buffers();
  conv_tdc_corr = {};
  g_memory_limit = 0;
  g_flow_data_at = 0;
  g_failure_shown = false;
}

}  // namespace tpxm
