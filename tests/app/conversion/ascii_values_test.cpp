// Value lines of the ASCII export: each kind alone and in columns against the C locale's
// printf, full and short last lines, the separator after every value in columns, and data
// that hold fewer values than asked.
#include "app/conversion/ascii_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tpxm;

// Copies the values' in-memory representation, so the bytes have the host's byte order. An empty
// vector skips the memcpy, since its data() may be null and memcpy must not get a null pointer
// even for zero bytes.
template <typename T>
std::vector<uint8_t> bytes_of(const std::vector<T>& v) {
  std::vector<uint8_t> out(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// Passes count separately from data, so a test can ask for more values than the bytes hold.
std::string lines_of(AsciiValues kind, const std::vector<uint8_t>& data, size_t count, int columns,
                     const char* sep = "\t") {
  std::string out;
  append_ascii_values(&out, kind, data, count, columns, sep);
  return out;
}

// Counts line ends rather than lines: text after the last CR LF would not be counted. Each search
// resumes 2 characters on, past the pair just found.
size_t line_count(const std::string& s) {
  size_t n = 0;
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2)) ++n;
  return n;
}

TEST(AsciiValues, EachKindAloneAndInColumns) {
  const auto u16 = bytes_of(std::vector<uint16_t>{0, 7, 65535});
  const auto u32 = bytes_of(std::vector<uint32_t>{0, 4294967295u, 12});
  const auto dbl = bytes_of(std::vector<double>{0.5, -1.25e-9, 12345.678901234});
  // All first members come before all second ones: pair 0 is 1.5 with 0.75, pair 1 is 250.0 with
  // 1e-11, which prints as zero at ten decimals.
  const auto fcs = bytes_of(std::vector<double>{1.5, 250.0, 0.75, 1e-11});   // 2 pairs
  const struct Case {
    const char* name;
    AsciiValues kind;
    const std::vector<uint8_t>* data;
    size_t count;
    int columns;
    const char* want;
  } kCases[] = {
      {"u16_alone", AsciiValues::kU16, &u16, 3, 1, "0\r\n7\r\n65535\r\n"},
      {"u16_columns", AsciiValues::kU16, &u16, 3, 2, "    0\t    7\t\r\n65535\t\r\n"},
      {"u32_alone", AsciiValues::kU32, &u32, 3, 1, "0\r\n4294967295\r\n12\r\n"},
      {"u32_columns", AsciiValues::kU32, &u32, 3, 3,
       "          0\t 4294967295\t         12\t\r\n"},
      {"doubles_alone", AsciiValues::kDouble, &dbl, 3, 1,
       "0.50000000\r\n-0.00000000\r\n12345.67890123\r\n"},
      {"doubles_columns", AsciiValues::kDouble, &dbl, 3, 8,
       "0.50000000\t-0.00000000\t12345.67890123\t\r\n"},
      {"fcs_alone", AsciiValues::kFcsPairs, &fcs, 2, 1,
       "1.500000\t0.7500000000\r\n250.000000\t0.0000000000\r\n"},
      {"fcs_evt_alone", AsciiValues::kFcsPairsEvt, &fcs, 2, 1,
       "1.5000000000\t0.7500000000\r\n250.0000000000\t0.0000000000\r\n"},
      {"fcs_columns", AsciiValues::kFcsPairs, &fcs, 2, 2,
       "1.500000\t0.7500000000\t250.000000\t0.0000000000\t\r\n"},
      {"columns_0_as_1", AsciiValues::kU16, &u16, 2, 0, "0\r\n7\r\n"},
      {"nothing", AsciiValues::kU16, &u16, 0, 4, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.kind, *c.data, c.count, c.columns), c.want);
  }
}

TEST(AsciiValues, SameBytesAsPrintf) {
  const std::vector<double> v{0.0, 1e-9, 0.123456785, 0.123456775, 1e15 + 0.5, -3.0, 2.5e-8};
  std::string printed;
  char buf[64];
  for (const double d : v) {
    std::snprintf(buf, sizeof buf, "%.8f;", d);
    printed += buf;
  }
  std::string out;
  // As many columns as values gives a single line, so the expected text is the printed fields,
  // each with its separator, and one line end.
  append_ascii_values(&out, AsciiValues::kDouble, bytes_of(v), v.size(), int32_t(v.size()), ";");
  EXPECT_EQ(out, printed + "\r\n");
}

TEST(AsciiValues, LinesOfColumns) {
  const struct Case {
    size_t values;
    int columns;
    size_t lines;
    size_t last_fields;
  } kCases[] = {{1000, 8, 125, 8}, {1001, 8, 126, 1}, {7, 8, 1, 7}, {16, 1, 16, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.values);
    const auto data = bytes_of(std::vector<uint16_t>(c.values, 3));
    const std::string out = lines_of(AsciiValues::kU16, data, c.values, c.columns, ",");
    EXPECT_EQ(line_count(out), c.lines);
    // The final CR LF starts at size - 2, so searching back from size - 3 skips it and finds the
    // end of the line before. With a single line there is none, and the whole text is taken.
    const size_t last = out.rfind("\r\n", out.size() - 3);
    const std::string last_line = out.substr(last == std::string::npos ? 0 : last + 2);
    const size_t fields = c.columns > 1 ? size_t(std::count(last_line.begin(), last_line.end(), ','))
                                        : 1;
    EXPECT_EQ(fields, c.last_fields) << last_line;
    if (c.columns == 1) {
      EXPECT_EQ(out.find(','), std::string::npos);   // no separator alone
    }
  }
}

TEST(AsciiValues, OnlyWhatTheDataHold) {
  const auto u16 = bytes_of(std::vector<uint16_t>{1, 2, 3});
  EXPECT_EQ(lines_of(AsciiValues::kU16, u16, 10, 1), "1\r\n2\r\n3\r\n");
  std::vector<uint8_t> odd = u16;
  // Five bytes hold two whole 16-bit values; the odd byte left over is not printed.
  odd.pop_back();
  EXPECT_EQ(lines_of(AsciiValues::kU16, odd, 3, 1), "1\r\n2\r\n");
  // pairs: 3 declared, 5 doubles: times at 0..2, values at 3..5; value 2 is missing
  const auto fcs = bytes_of(std::vector<double>{1.0, 2.0, 3.0, 0.5, 0.25});
  EXPECT_EQ(lines_of(AsciiValues::kFcsPairs, fcs, 3, 1, " "),
            "1.000000 0.5000000000\r\n2.000000 0.2500000000\r\n");
  // With 6 pairs declared the second members would start at double 6, beyond the 5 present, so no
  // pair is complete and nothing is written.
  EXPECT_EQ(lines_of(AsciiValues::kFcsPairs, fcs, 6, 1, " "), "");
}

}  // namespace
