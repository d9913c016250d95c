// The FIFO conversion's setup check over any setup text and binary part, for any module type,
// measurement kind and ADC resolution: it reads nothing outside the text and its results stay
// in their ranges.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/conversion/setup_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr int32_t kTypes[] = {0,   112, 113, 114, 116, 118, 121, 136, 143, 144,
                                       147, 148, 164, 166, 184, 194, 999, 130};
  static constexpr int32_t kAdc[] = {4096, 1024, 256, 64, 0, 16};
  tpxm::SetupCheckInput in;
  in.reader_type = kTypes[data[0] % std::size(kTypes)];
  in.running_type = kTypes[data[1] % std::size(kTypes)];
  in.file_version = 1 + (data[0] >> 5) % 3;
  in.adc_res = kAdc[data[2] % std::size(kAdc)];
  in.evt_program = (data[2] & 0x40) != 0;
  in.raw_data = (data[2] >> 7) & 1;
  in.family_116 = (data[1] & 0x80) != 0;
  if ((data[1] & 0x40) != 0) in.mod_info_text = "Module TPX-184";
  // the text in a buffer of its own size, so that a read past it is seen
  const size_t n = size - 3;
  char* text = static_cast<char*>(std::malloc(n > 0 ? n : 1));
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(data[3 + i]);
  tpxm::SetupFacts f;
  tpxm::check_setup_type(in, &f);
  tpxm::check_setup_text(in, std::span<const char>(text, n), &f);
  if (f.rout_chan < 1 || f.rout_chan > 256 || f.syn_fd < INT32_MIN) std::abort();
  std::free(text);
  return 0;
}
