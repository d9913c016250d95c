// Data and setup containers: validation, both sections, descriptions, the block listings and
// every block, read from the file and from a memory image of it.
#include <cstdint>
#include <vector>

#include "common/qd_file.h"
#include "fuzz/fuzz_support.h"

namespace {

// The hex escape ends at T, which is no hex digit, so the byte 4 and the text stay separate
// characters.
constexpr char kIdent[] = "\x04TPX DLL Data File\x04";
// Reads of sections and blocks are bounded; the fuzzer cannot ask for more than this.
constexpr size_t kMaxRead = size_t{1} << 24;
// Capacity of each listing array. It also caps the block loop, since the file's own block count
// may be larger: 100 listed blocks give 64 reads.
constexpr size_t kMaxBlocks = 64;

// Reads a section in two calls: the first, without a buffer, yields the size needed; the second
// fills a buffer of exactly that size. A result of zero or below, or one above kMaxRead, ends
// before anything is allocated.
void read_section(qd::file_class* f, int32_t (*reader)(qd::file_class*, char*, size_t)) {
  const int32_t need = reader(f, nullptr, qd::kQdUnbounded);
  if (need <= 0 || size_t(need) > kMaxRead) return;
  std::vector<char> buf(static_cast<size_t>(need));
  reader(f, buf.data(), buf.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  qd::file_class f{};
  qd::create_empty_file(&f);
  // An input refused here also skips the memory-image reads below.
  if (qd::open_qdfile(&f, in.path(), nullptr) != 1) return 0;

  uint16_t app = 0;
  qd::valid_qdfile_ext(&f, kIdent, &app);
  qd::valid_lkn_file(&f, "LKN");
  // The lambdas give readers with different parameters the one signature read_section takes;
  // without captures they convert to plain function pointers.
  read_section(&f, [](qd::file_class* r, char* b, size_t c) { return qd::get_info(r, b, kIdent, c); });
  read_section(&f, [](qd::file_class* r, char* b, size_t c) { return qd::get_body(r, b, c); });
  read_section(&f, [](qd::file_class* r, char* b, size_t c) { return qd::get_bin_body(r, b, c); });

  int16_t count = 0, length = 0;
  const int32_t desc = qd::get_measure_info(&f, nullptr, &count, &length);
  if (desc > 0 && size_t(desc) <= kMaxRead) {
    std::vector<uint8_t> buf(static_cast<size_t>(desc));
    qd::get_measure_info(&f, buf.data(), &count, &length, buf.size());
  }

  int32_t blocks = 0, flags = 0;
  uint32_t block_length = 0;
  std::vector<int32_t> numbers(kMaxBlocks);
  std::vector<uint32_t> lengths(kMaxBlocks);
  std::vector<int16_t> infos(kMaxBlocks);
  std::vector<uint16_t> types(kMaxBlocks);
  qd::get_data_info(&f, &blocks, &block_length, numbers.data(), &flags, kMaxBlocks);
  // Refills the block count and numbers from the call above, so the loop runs on this listing and
  // only when it succeeds.
  if (qd::get_extended_data_info(&f, &blocks, &block_length, numbers.data(), lengths.data(), &flags,
                                 infos.data(), types.data(), kMaxBlocks) == 1) {
    std::vector<uint8_t> dest(4096), ext(64);
    for (int32_t i = 0; i < blocks && size_t(i) < kMaxBlocks; ++i) {
      uint16_t type = 0;
      int16_t info = 0;
      qd::get_data_block(&f, numbers[i], 0, &type, &info, dest.data(), dest.size());
      qd::get_extended_data_block(&f, numbers[i], 0, &type, &info, dest.data(), ext.data(),
                                  dest.size(), ext.size());
    }
  }
  // The header decoder gets no length, so the input must hold a whole header first.
  if (size >= size_t(qd::kQdHeaderSize)) {
    qd::qdfile_header h{};
    qd::decode_qdfile_header(data, &h);
    std::vector<uint8_t> dest(4096);
    uint16_t type = 0;
    int16_t info = 0;
    // These numbers are fixed, not taken from the listing, so blocks the input may not have are
    // asked for too.
    for (int32_t no : {0, 1, 5, 40000})
      qd::get_data_block_from_buffer(data, int64_t(size), &h, no, 0, &type, &info, dest.data(),
                                     dest.size());
  }
  qd::unlink_qdfile(&f);
  return 0;
}
