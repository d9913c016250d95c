// The dispatch of the data-file exports, the block reader, the ASCII table with its block
// layouts, and what the per-block exporters share.
#include "app/conversion/data_file_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "app/conversion/ascii_values.h"
#include "app/conversion/block_labels.h"
#include "app/conversion/conversion_internal.h"
#include "app/conversion/ei_export.h"
#include "app/conversion/fcs_correlogram.h"
#include "app/conversion/fcs_export.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/block_storers.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/meas_info.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "common/alloc.h"
#include "common/qd_file.h"
#include "common/save_temp.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Turns the chosen blocks of a measurement file into an ASCII table, and gives the other exporters
// the block reading, labels and prompts they share. convert_file picks the exporter by
// file_format. The ASCII path opens the source through ExportSource, writes the information lines,
// then reads each chosen block, plans its layout and formats its values into an ExportTextFile
// that replaces the destination at commit. Much of the state passes through globals:
// get_data_block_from_file leaves a block's description in conv_m_info, which plan_block and
// put_fcs_part use afterwards, so a block has to be read before it is converted.
uint16_t columns = 1;
// One object serves whichever export runs; ExportSource unlinks it when constructed and again when
// destroyed, so two sources cannot be open side by side.
qd::file_class data_file{};

namespace {

// A block longer than this cannot stand in the container, whose lengths are 32-bit.
constexpr uint64_t kMaxBlockBytes = UINT32_MAX;
// The calculation flags' mark of a block whose FCS was calculated.
constexpr uint16_t kFcsCalculated = 0x2;
// The block-type bit of blocks of unsigned 32-bit values.
constexpr uint16_t kWideValues = 0x100;
// Module type codes of the EVT modules, whose FCS times carry ten decimals.
constexpr uint16_t kEvtTypes[] = {121, 136};
// Kinds of blocks (bits 20-23 of an entry).
constexpr uint32_t kKindDecay = 0, kKindFcs = 2, kKindFida = 3, kKindMcs = 5, kKindImage = 6,
                   kKindMcsta = 7;
// Plain values are formatted this many at a time (rounded down to whole lines).
constexpr size_t kValuesPerPiece = 65536;

// The ASCII table being written, while convert_to_ascii runs.
ExportTextFile* ascii_out = nullptr;

constexpr char kEol[] = "\r\n";

// The lines of a section as the container gives them: NUL-terminated, ended by an empty line
// or by the end of the bytes. `f` returns false to stop.
template <class F>
void for_each_line(std::span<const char> s, F f) {
  // The bytes "a\0b\0\0c" give the lines "a" and "b"; the empty line then ends the walk and "c" is
  // not seen.
  size_t at = 0;
  while (at < s.size()) {
    const char* begin = s.data() + at;
    const void* nul = std::memchr(begin, '\0', s.size() - at);
    // When no NUL is left, the last line runs to the end of the bytes, so text without a
    // terminator is not read past its span.
    const size_t n = nul != nullptr ? size_t(static_cast<const char*>(nul) - begin) : s.size() - at;
    if (n == 0 || !f(std::string_view(begin, n))) return;
    at += n + 1;
  }
}

// A section (get_info or get_body) read whole into `text`: its bytes, 0 when the file has
// none, or -1 after "NOT_ALLOC" or "BFILE_READ".
template <class Get>
int64_t read_section(std::vector<char>* text, Get get) {
  // The first call, with no buffer, asks how much room the section needs; the second one fills the
  // buffer.
  const int32_t room = get(nullptr, 0);
  if (room > 0 && !qd::try_resize(*text, size_t(room), "conversion data buffer")) {
    (void)error("NOT_ALLOC", "conversion data buffer");
    return -1;
  }
  const int32_t got = room > 0 ? get(text->data(), text->size()) : 0;
  // (an old text-format file's header is marked bad: its sections are searched as text)
  if (data_file.error != 0 && old_tpx_file == 0) {
    (void)error("BFILE_READ", wfx_fname);
    return -1;
  }
  // Capped at the room because callers lay a span of this length over `text`.
  return got > 0 ? std::min<int64_t>(got, room) : 0;
}

// The block's layout in the ASCII table: the curve, then the histogram or FCS part.
struct BlockLayout {
  bool curve = false;
  AsciiValues curve_kind = AsciiValues::kU16;
  uint64_t curve_values = 0;
  // kFcsCombined pairs stand behind a curve in the same block. kFcsSeparate pairs and a histogram
  // fill the block from offset 0, without a curve.
  enum class Part { kNone, kFcsCombined, kFcsSeparate, kHistogram } part = Part::kNone;
  AsciiValues part_kind = AsciiValues::kU32;
  // The offset is in bytes from the start of the block; the count is in pairs for an FCS part and
  // in values for a histogram.
  uint64_t part_offset = 0, part_count = 0;
};

bool evt_type(uint16_t type) {
  return std::find(std::begin(kEvtTypes), std::end(kEvtTypes), type) != std::end(kEvtTypes);
}

// The layout of block `index` with `bytes` of data; false when a count of its description
// does not fit the data.
bool plan_block(int32_t index, uint64_t bytes, BlockLayout* out) {
  // Layout 1 gives a curve with FCS pairs behind it, and layout 2 gives a block that is wholly
  // pairs or a histogram unless its kind is decay. Images, and files without long blocks, are
  // plain curves whatever the layout. The counts come from conv_m_info, so the block must have
  // been read just before.
  BlockLayout& p = *out;
  const uint32_t kind = conv_internal::block_kind(index);
  const int16_t layout = c_fcs_data_file;
  const bool fcs_layout = long_bl_in_file != 0 && layout != 0 && kind != kKindImage;
  const bool histogram_only = fcs_layout && layout == 2 && kind != kKindDecay;
  const bool fcs_values = fcs_layout && (layout == 1 || kind == kKindFcs);
  const bool wide = conv_internal::block_is_wide(index);
  if (!histogram_only) {
    p.curve = true;
    p.curve_kind = wide ? AsciiValues::kU32 : AsciiValues::kU16;
    // 4096 bytes make 2048 values of 16 bits or 1024 of 32 bits.
    p.curve_values = bytes / (wide ? 4 : 2);
    // A combined block holds one curve of the file's points, its FCS part behind it.
    if (fcs_layout && layout == 1 && conv_wfx_adc_res > 0)
      p.curve_values = std::min<uint64_t>(p.curve_values, uint64_t(conv_wfx_adc_res));
  }
  if (!fcs_layout || !(histogram_only || layout == 1)) return true;
  const meas_info_block& d = conv_m_info;
  // A combined block without the calculated mark keeps its curve and gets no FCS part, so the
  // bytes behind the curve are not printed as pairs.
  if (layout == 1 && (get_meas_info_u16(&d, mi::kCalcFlags) & kFcsCalculated) == 0) return true;
  // A 16-bit curve of 256 points puts the pairs at byte 512; without a curve the part starts at 0.
  p.part_offset = p.curve ? p.curve_values * (wide ? 4 : 2) : 0;
  int64_t count = 0;
  uint64_t width = 0;
  if (fcs_values) {
    p.part = layout == 1 ? BlockLayout::Part::kFcsCombined : BlockLayout::Part::kFcsSeparate;
    p.part_kind = evt_type(get_meas_info_u16(&d, mi::kModuleType)) ? AsciiValues::kFcsPairsEvt
                                                                     : AsciiValues::kFcsPairs;
    count = get_meas_info_i32(&d, mi::kFcsPoints);
    // A pair is 16 bytes, time and value together.
    width = 16;
  } else {
    p.part = BlockLayout::Part::kHistogram;
    switch (kind) {
      case kKindMcs:
        p.part_kind = AsciiValues::kU32;
        count = get_meas_info_i32(&d, mi::kMcsPoints);
        break;
      case kKindMcsta:
        p.part_kind = AsciiValues::kU32;
        count = get_meas_info_u16(&d, mi::kMcstaPoints);
        break;
      case kKindFida:
        p.part_kind = AsciiValues::kDouble;
        count = get_meas_info_i32(&d, mi::kFidaPoints);
        break;
      // Kinds not named above are printed as doubles, with the count taken from kFildaPoints.
      default:
        p.part_kind = AsciiValues::kDouble;
        count = get_meas_info_i32(&d, mi::kFildaPoints);
        break;
    }
    width = ascii_value_bytes(p.part_kind);
  }
  // The offset is tested before it is subtracted, because the unsigned difference would wrap, and
  // the room is divided rather than the count multiplied, which could overflow. With 4608 bytes
  // and the pairs at 512 there is room for 4096 / 16 = 256 pairs; a count of 257 is refused.
  if (count < 0 || p.part_offset > bytes || uint64_t(count) > (bytes - p.part_offset) / width)
    return false;
  p.part_count = uint64_t(count);
  return true;
}

// Plain values into the table, a piece of whole lines at a time; false when a write failed.
bool put_values(ExportTextFile* out, AsciiValues kind, std::span<const uint8_t> data,
                uint64_t count) {
  // A columns value of 0 counts as one value per line, which also keeps the division below from
  // dividing by zero.
  const size_t per_line = columns > 1 ? columns : 1;
  // With 3 columns a piece is 65536 / 3 * 3 = 65535 values, so it ends with a full line and the
  // next piece begins a new one.
  const size_t piece = std::max(per_line, kValuesPerPiece / per_line * per_line);
  const size_t width = ascii_value_bytes(kind);
  for (uint64_t done = 0; done < count;) {
    const size_t n = size_t(std::min<uint64_t>(piece, count - done));
    append_ascii_values(&out->text(), kind, data.subspan(size_t(done) * width, n * width), n,
                        columns, ascii_separator);
    // Flushing between pieces bounds the text held in memory, however long the block is.
    if (!out->flush_if_full()) return false;
    done += n;
  }
  return true;
}

// std::to_chars does not depend on the locale, so the decimal sign is a point on any system. The
// longest result has a sign, 309 digits, the point and 10 decimals, 321 characters in all.
void put_fixed10(std::string* out, std::string_view before, double v, std::string_view after) {
  char number[400];   // the widest double in fixed notation with 10 decimals fits
  const auto r = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 10);
  out->append(before).append(number, r.ptr).append(after);
}

// The FCS part's heading and pairs.
bool put_fcs_part(ExportTextFile* out, const BlockLayout& p, std::string_view label,
                  std::span<const uint8_t> data) {
  // A combined part gets a heading with the block's label. A separate one gets the measurement
  // time and mean count rate instead, since no curve stands before it. The pairs are then
  // formatted in one go, and the span is within the data because plan_block has checked the count.
  std::string& t = out->text();
  const meas_info_block& d = conv_m_info;
  if (p.part == BlockLayout::Part::kFcsCombined) {
    t.append("\r\nFCS data of block ").append(label).append("  ( Time[\xC2\xB5s]  FCS_value )\r\n\r\n");
  } else {
    const double seconds = get_meas_info_f32(&d, mi::kLastPhotonTime);
    // The block counts as a cross-correlation when its second module or its second channel differs
    // from the first; fcs_mean_count_rate is told which case holds.
    const bool cross = get_meas_info_u16(&d, mi::kModuleNo) != get_meas_info_u16(&d, mi::kCrossModule) ||
                       get_meas_info_u16(&d, mi::kHistChannel) != get_meas_info_u16(&d, mi::kCrossChannel);
    const double rate = fcs_mean_count_rate(cross, get_meas_info_u32(&d, mi::kCalcPhotons),
                                            get_meas_info_u32(&d, mi::kCrossPhotons), seconds);
    put_fixed10(&t, "Measurement time [s] : ", seconds, kEol);
    put_fixed10(&t, "Mean countrate [kHz] : ", rate, "\r\n\r\n");
    t.append("( Time[\xC2\xB5s]  FCS_value )\r\n");
  }
  append_ascii_values(&t, p.part_kind, data.subspan(size_t(p.part_offset), size_t(p.part_count) * 16),
                      size_t(p.part_count), columns, ascii_separator);
  return out->flush_if_full();
}

}  // namespace

// ---- The text output ----

struct ExportTextFile::Impl {
  // The destructor of ExportTextFile closes the stream in its body, before this member is
  // destroyed, so the temporary file is no longer open when its owner goes.
  qd::SaveTemp temp{"qdexport", ".TMP"};
  FILE* file = nullptr;
};

// Constructor and destructor are defined here because unique_ptr needs the complete Impl to delete
// it.
ExportTextFile::ExportTextFile() : impl_(std::make_unique<Impl>()) {}
ExportTextFile::~ExportTextFile() {
  if (impl_->file != nullptr) (void)std::fclose(impl_->file);
}

// The temporary file is made from the destination's path, and the destination itself is not
// opened.
bool ExportTextFile::create(const char* dest) {
  if (!impl_->temp.create(plat::fs::os_path(dest))) return false;
  impl_->file = plat::fs::open_stream(impl_->temp.path().c_str(), "wb");
  return impl_->file != nullptr;
}

// A failure is remembered: later calls write nothing and keep returning false, so a table with a
// hole in it cannot be committed. The text is dropped even then, which keeps it from growing after
// a failure.
bool ExportTextFile::flush() {
  if (impl_->file == nullptr) failed_ = true;
  if (!failed_ && !pending_.empty() &&
      std::fwrite(pending_.data(), 1, pending_.size(), impl_->file) != pending_.size())
    failed_ = true;
  pending_.clear();
  return !failed_;
}

bool ExportTextFile::commit() {
  bool ok = flush();
  if (impl_->file != nullptr) {
    // The close flushes: its failure is lost text too.
    ok = std::fclose(impl_->file) == 0 && ok;
    // Cleared so that the destructor does not close the stream a second time.
    impl_->file = nullptr;
  }
  // The file is renamed into place after its text has been written, closed and synced without an
  // error; the && chain skips the later steps once one has failed.
  ok = ok && impl_->temp.sync() && impl_->temp.publish();
  failed_ = !ok;
  return ok;
}

// Device and inode are compared rather than the names, so a link or another spelling of the path
// is recognised too. When either name cannot be looked up the answer is false.
bool same_file(const char* a, const char* b) {
  struct stat sa {}, sb {};
  const std::string pa = plat::fs::os_path(a), pb = plat::fs::os_path(b);
  if (plat::fs::ops().stat(pa.c_str(), &sa) != 0 || plat::fs::ops().stat(pb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- What the exporters share ----

namespace conv_internal {

ExportSource::ExportSource() { (void)qd::unlink_qdfile(&data_file); }
ExportSource::~ExportSource() { (void)qd::unlink_qdfile(&data_file); }

// Sizes one buffer for the longest block of the file, so reading needs no further allocation. Its
// elements are two bytes wide, hence the halving, rounded up.
bool ExportSource::allocate() {
  uint64_t longest = file_block_length > 0 ? uint64_t(file_block_length) * 2 : 0;
  for (int32_t i = 0; i < c_file_total && size_t(i) < file_block.size(); ++i)
    longest = std::max(longest, block_data_bytes(i));
  if (longest > kMaxBlockBytes || !qd::try_resize(buffer_, size_t((longest + 1) / 2), "conversion data buffer")) {
    (void)error("NOT_ALLOC", "conversion data buffer");
    return false;
  }
  return true;
}

// Succeeds when the header could be read, or when the file is in the old text format, whose header
// is marked bad even if the file is usable.
bool ExportSource::open() {
  if (qd::open_qdfile(&data_file, wfx_fname, nullptr) != 1) {
    (void)error("BFILE_OPEN", wfx_fname);
    return false;
  }
  // The search reads the container's header, which the block reader walks from.
  (void)qd::get_info(&data_file, nullptr, conv_ident.empty() ? nullptr : conv_ident.c_str());
  if (data_file.error == 0 || old_tpx_file != 0) return true;
  (void)error("BFILE_READ", wfx_fname);
  return false;
}

// On success *pos moves behind the block and *data shows its bytes in the shared buffer, valid
// until the next read overwrites them. On failure the block is reported and *pos stays, so the
// search for the next block starts from the same offset.
bool ExportSource::read(int32_t index, int64_t* pos, std::span<const uint8_t>* data) {
  const std::span<uint8_t> room(reinterpret_cast<uint8_t*>(buffer_.data()), buffer_.size() * 2);
  const uint64_t bytes = block_data_bytes(index);
  const int64_t next = bytes <= room.size() ? get_data_block_from_file(file_block[size_t(index)], *pos, room) : -1;
  if (next < 0) {
    report_not_found(index);
    return false;
  }
  *pos = next;
  *data = room.first(size_t(bytes));
  return true;
}

// Steps over an unchosen block of an old-format file by reading it without a buffer. Container
// files need no step, since the next read searches forward from *pos by entry.
void ExportSource::pass_over(int32_t index, int64_t* pos) {
  if (old_tpx_file == 0) return;
  const int64_t next = get_data_block_from_file(file_block[size_t(index)], *pos, {});
  if (next >= 0) *pos = next;
}

// Lengths are kept as counts of 16-bit words, so a length of 4096 means 8192 bytes. Without a
// length of its own a block has the file's common one, and a common length that is not positive
// gives 0.
uint64_t block_data_bytes(int32_t index) {
  const auto i = size_t(index);
  if (long_bl_in_file != 0 && i < file_bl_length.size()) return uint64_t(file_bl_length[i]) * 2;
  return file_block_length > 0 ? uint64_t(file_block_length) * 2 : 0;
}

// An entry of 0x00500000 gives 5, the kind kKindMcs.
uint32_t block_kind(int32_t index) { return (file_block[size_t(index)] >> 20) & 0xF; }

bool block_is_wide(int32_t index) {
  const auto i = size_t(index);
  return long_bl_in_file != 0 && i < file_bl_type.size() && (file_bl_type[i] & kWideValues) != 0;
}

bool several_modules() { return file_mod_no > 1; }

std::string label_of(int32_t index) {
  return block_label({file_mod_no, c_fcs_data_file, c_mom_data_file}, file_block[size_t(index)]);
}

// A missing selection, or an index beyond its end, means that the block is not chosen.
bool chosen(int32_t index) {
  return sel_block != nullptr && size_t(index) < sel_block->size() && (*sel_block)[size_t(index)] != 0;
}

void report_not_found(int32_t index) { (void)error("BLOCK_N_FOUND", int32_t(file_block[size_t(index)])); }

namespace {

int ask(std::string_view title, const std::string& text, std::string_view b1, std::string_view b2,
        std::string_view b3, int focus, int escape) {
  // Shows the normal cursor for as long as the popup is open.
  const NormalCursor cursor;
  return plat::ui::generic_message_popup(title, text, b1, b2, b3, focus, focus, escape);
}

}  // namespace

// Closing the popup with Escape answers 3, which skips the block and leaves the existing file
// alone.
Answer overwrite_prompt(const std::string& name) {
  switch (ask("Warning", " File " + name + " exists", "Overwrite", "Overwrite All", "Skip Block", 1, 3)) {
    case 1: return Answer::kGoOn;
    case 2: return Answer::kAll;
    default: return Answer::kSkip;
  }
}

Answer label_prompt(std::string_view label) {
  const std::string text = "Can't get block number from the string - ' " + std::string(label) + " '";
  // Any answer but the first button stops the export.
  return ask("Warning", text, "Skip Block", "Stop Convertion", "", 2, 2) == 1 ? Answer::kSkip : Answer::kStop;
}

Answer write_error_prompt(std::string_view label) {
  const std::string text = "Error during creating file for block " + std::string(label);
  // Here the fallback is the other way round: any answer but the second button skips the block and
  // goes on.
  return ask("Error", text, "Skip Block", "Stop Convertion", "", 1, 1) == 2 ? Answer::kStop : Answer::kSkip;
}

Answer may_write(const std::string& name, bool* all) {
  // Tested before *all, so that even "Overwrite All" cannot write over the file being read.
  if (same_file(name.c_str(), wfx_fname)) {
    (void)error("BFILE_CREATE", name);
    return Answer::kSkip;
  }
  if (*all || !plat::fs::exists(name.c_str())) return Answer::kGoOn;
  switch (overwrite_prompt(name)) {
    // *all belongs to the caller, so one "Overwrite All" answers for the files that follow as
    // well.
    case Answer::kAll: *all = true; return Answer::kGoOn;
    case Answer::kGoOn: return Answer::kGoOn;
    default: return Answer::kSkip;
  }
}

}  // namespace conv_internal

// ---- The block reader ----

int64_t get_data_block_from_file(uint32_t entry, int64_t start, std::span<uint8_t> buffer) {
  if (old_tpx_file != 0) {
    // The old reader is given no room size, so the buffer is checked here against the file's block
    // length, counted in 16-bit words.
    if (!buffer.empty() && (file_block_length <= 0 || buffer.size() / 2 < size_t(file_block_length))) return -1;
    return get_old_data_block(&data_file, int32_t(entry), start,
                              buffer.empty() ? nullptr : reinterpret_cast<uint16_t*>(buffer.data()));
  }
  uint16_t type = 0;
  int16_t info_no = -1;
  const int64_t next = qd::get_data_block(&data_file, int32_t(entry), start, &type, &info_no,
                                          buffer.empty() ? nullptr : buffer.data(), buffer.size());
  // Plain ASCII output of a file that is not an FCS data file uses no description, so the copying
  // below is left out.
  if (next < 0 || (file_format == 0 && c_fcs_data_file == 0)) return next;
  // A block whose description number lies outside the table is still returned as read; conv_m_info
  // and rhdr are then left unchanged.
  if (no_of_meas_hdrs <= 0 || meas_hdr_length <= 0 || info_no < 0 || info_no >= no_of_meas_hdrs) return next;
  const size_t from = size_t(info_no) * size_t(meas_hdr_length);
  const size_t n = std::min<size_t>(size_t(meas_hdr_length), kMeasInfoLength);
  if (from + n > file_meas_info.size()) return next;
  // A shorter description (the module library's) replaces the start of the active module's
  // first one.
  meas_info_block d{};
  if (meas_hdr_length != kMeasInfoLength && meas_info != nullptr && meas_info[0] != nullptr) d = *meas_info[0];
  std::memcpy(d.bytes, file_meas_info.data() + from, n);
  conv_m_info = d;
  const int16_t gain = get_meas_info_i16(&d, mi::kTacGain);
  rhdr[0] = get_meas_info_f32(&d, mi::kCollectTime);
  // The range is scaled by 1e9, then divided by the gain and the number of channels: 5e-8 with
  // gain 4 and 256 channels gives 50 / 4 / 256, about 0.0488. A zero gain or channel count is
  // taken as 1.
  rhdr[1] = static_cast<float>(1e9 * double(get_meas_info_f32(&d, mi::kTacRange)) / (gain != 0 ? gain : 1) /
                               (conv_wfx_adc_res != 0 ? conv_wfx_adc_res : 1));
  return next;
}

// ---- The ASCII table ----

int convert_data_block(int32_t index, std::string_view label, std::span<const uint8_t> data) {
  ExportTextFile* out = ascii_out;
  if (out == nullptr) return kBlockNoOutput;
  BlockLayout p;
  // Planned before anything is appended, so a block that does not fit leaves no "*BLOCK" line
  // behind.
  if (!plan_block(index, data.size(), &p)) return kBlockNotFitting;
  out->text().append("*BLOCK ").append(label).append(kEol);
  bool ok = true;
  if (p.curve) ok = put_values(out, p.curve_kind, data, p.curve_values);
  if (ok && p.part == BlockLayout::Part::kHistogram)
    ok = put_values(out, p.part_kind, data.subspan(size_t(p.part_offset)), p.part_count);
  else if (ok && p.part != BlockLayout::Part::kNone)
    ok = put_fcs_part(out, p, label, data);
  if (ok) {
    out->text().append("*END\r\n");
    ok = out->flush_if_full();
  }
  return ok ? 0 : kBlockWriteFailed;
}

int convert_to_ascii() {
  using namespace conv_internal;
  // Failures return 0 from here on, and the order of steps matters: the source is opened and its
  // information read before the output is made, so an unreadable source leads to no temporary
  // file.
  if (!plat::fs::exists(wfx_fname)) return 0;
  // the run-time's write error shown at the end is this export's own
  plat::fs::set_last_error(0);
  ExportSource source;
  if (!source.allocate() || !source.open()) return 0;
  const char* ident = conv_ident.empty() ? nullptr : conv_ident.c_str();
  std::vector<char> text;
  const int64_t info = read_section(&text, [&](char* buf, size_t room) {
    // The size query has no buffer and therefore passes kQdUnbounded as its room.
    return qd::get_info(&data_file, buf, ident, buf != nullptr ? room : qd::kQdUnbounded);
  });
  if (info < 0) return 0;
  if (same_file(d_fname, wfx_fname)) {
    (void)error("BFILE_CREATE", d_fname);
    return 0;
  }
  ExportTextFile out;
  if (!out.create(d_fname)) {
    (void)error("BFILE_OPEN", d_fname);
    return 0;
  }
  for_each_line(std::span<const char>(text.data(), size_t(info)), [&](std::string_view line) {
    out.text().append("  ").append(line).append(kEol);
    return true;
  });
  if (file_format == kConvFormatAsciiSetup && c_flow_data_file == 0 && c_dll_data_file == 0) {
    const int64_t setup = read_section(&text, [&](char* buf, size_t room) {
      return qd::get_body(&data_file, buf, buf != nullptr ? room : qd::kQdUnbounded);
    });
    if (setup < 0) return 0;
    // The setup text is copied up to the line "BIN_PARA_BEGIN:", which is replaced by "*END"; what
    // follows it is not copied.
    for_each_line(std::span<const char>(text.data(), size_t(setup)), [&](std::string_view line) {
      if (line == "BIN_PARA_BEGIN:") {
        out.text().append("*END\r\n");
        return false;
      }
      out.text().append("  ").append(line).append(kEol);
      return true;
    });
  }
  // Gives convert_data_block its output and takes it away again on every way out, so ascii_out
  // cannot point to a destroyed `out`.
  struct Current {
    explicit Current(ExportTextFile* f) { ascii_out = f; }
    ~Current() { ascii_out = nullptr; }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
  } current(&out);
  int written = 0;
  bool ok = out.flush_if_full();
  int64_t pos = 0;
  for (int32_t i = 0; ok && i < c_file_total && size_t(i) < file_block.size(); ++i) {
    if (!chosen(i)) {
      // Keeps the file position in step with the index for old-format files.
      source.pass_over(i, &pos);
      continue;
    }
    std::span<const uint8_t> data;
    // An unreadable block has been reported already; the export goes on with the next one.
    if (!source.read(i, &pos, &data)) continue;
    const int r = convert_data_block(i, label_of(i), data);
    if (r == kBlockNotFitting) {
      report_not_found(i);
      continue;
    }
    ok = r == 0;
    // Once ctotal blocks are written the rest of the list is not searched. A failed write also
    // ends the loop, through ok.
    if (ok && ++written >= ctotal) break;
  }
  if (ok && out.commit()) return written;
  // The run-time's report of the failed write; the partial table goes with `out`.
  if (Check_WriteFileErr() == 0) (void)error("BFILE_WRITE", d_fname);
  return 0;
}

// ---- The dispatch ----

int convert_file() {
  // Formats without a case of their own, 0 and 1 among them, give the ASCII table.
  switch (file_format) {
    case kConvFormatEi: return convert_to_ei();
    case kConvFormatFcs: return convert_to_zeiss();
    case kConvFormatDecompressed: return decompress_wfx_file();
    default: return convert_to_ascii();
  }
}

// The source is unlinked before data_file is overwritten, so that what it holds is released first.
void data_file_export_reset() {
  columns = 1;
  ascii_out = nullptr;
  (void)qd::unlink_qdfile(&data_file);
  data_file = qd::file_class{};
}

}  // namespace tpxm
