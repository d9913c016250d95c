// The FCS correlogram text: whole files byte for byte, the title of each kind of pair with its
// endings, the decimals of the time for TPX and EVT modules (the bytes of the C locale's
// printf), and the mean count rate.
#include "app/conversion/fcs_correlogram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tpxm;

// The fixed date and time make whole-text comparisons repeatable. The pair, title ending, evt
// flag, measurement and fit keep their defaults, which the fit test below shows as an auto
// correlation of Ch1.
CorrelogramRecord record(const std::vector<double>& t, const std::vector<double>& v) {
  CorrelogramRecord r;
  r.date = "26/12/28";
  r.time = "17:05:09";
  r.times_us = t;
  r.values = v;
  return r;
}

// The lines of a text, each without its CR LF; a line without CR LF fails the test.
std::vector<std::string> lines(const std::string& text) {
  // A text that ends in CR LF adds no empty last element, while an empty line inside it counts:
  // "a", CR LF, CR LF gives "a" and "". The line counts asserted below rely on this.
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF: " << text.substr(at);
    // EXPECT_NE does not stop the loop, so the break is needed: npos + 2 wraps to 1 and the scan
    // would start over near the front of the text.
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

TEST(FcsCorrelogram, DataFileExportOfACrossCorrelationAcrossModules) {
  // Times are in microseconds and appear in milliseconds, so 1.5 becomes 0.001500000. The second
  // value is one unit of the tenth decimal, the smallest step the text can show.
  const std::vector<double> t{1.5, 100.0}, v{1.25, 0.0000000001};
  CorrelogramRecord r = record(t, v);
  r.module = 1;
  r.channel = 3;
  r.partner_module = 2;
  r.partner_channel = 4;
  // A cross correlation shows the mean of both channels: (100000 + 300000) / 2 photons in 2 s are
  // 100000 per second, or 100 kHz.
  r.measurement = CorrelogramMeasurement{2.0, 100000, 300000};
  EXPECT_EQ(correlogram_text(r),
            "##DATE=26/12/28\r\n"
            "##TIME=17:05:09\r\n"
            "##DATA TYPE=FCS Correlogram\r\n"
            "Comment =  Cross correlation M1 Ch3 - M2 Ch4\r\n"
            "Comment = Measurement time [s] : 2.0000000000\r\n"
            "Comment = Mean countrate [kHz] : 100.0000000000\r\n"
            "\r\n"
            "##NPOINTS=2\r\n"
            "##XYPOINTS=(XY..XY)\r\n"
            "0.001500000, 1.2500000000\r\n"
            "0.100000000, 0.0000000001\r\n"
            "##DATA TYPE=FCS Count Rates\r\n"
            "##XYPOINTS=(XY..XY)\r\n");
}

// A pair is an auto correlation only if module and channel both match, so Ch5 of modules 1 and 4
// is a cross correlation. The M numbers appear only when the modules differ.
TEST(FcsCorrelogram, TitleNamesThePairAndEndsAsTheWriterAsks) {
  const struct Case {
    const char* name;
    int32_t m, c, pm, pc;
    CorrelogramTitleEnd end;
    const char* want;
  } kCases[] = {
      {"auto", 1, 3, 1, 3, CorrelogramTitleEnd::kBare, "Comment =  Auto correlation Ch3"},
      {"auto_trace", 1, 3, 1, 3, CorrelogramTitleEnd::kBlank, "Comment =  Auto correlation Ch3 "},
      {"auto_fit", 1, 3, 1, 3, CorrelogramTitleEnd::kAfterFitting,
       "Comment =  Auto correlation Ch3 after fitting"},
      {"cross_in_module", 2, 1, 2, 2, CorrelogramTitleEnd::kBare,
       "Comment =  Cross correlation Ch1 - Ch2"},
      {"cross_modules", 1, 2, 2, 1, CorrelogramTitleEnd::kBare,
       "Comment =  Cross correlation M1 Ch2 - M2 Ch1"},
      {"same_channel_other_module", 1, 5, 4, 5, CorrelogramTitleEnd::kBlank,
       "Comment =  Cross correlation M1 Ch5 - M4 Ch5 "},
      {"evt_channel_numbers", 1, 12, 1, 21, CorrelogramTitleEnd::kBare,
       "Comment =  Cross correlation Ch12 - Ch21"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CorrelogramRecord r = record({}, {});
    r.module = c.m;
    r.channel = c.c;
    r.partner_module = c.pm;
    r.partner_channel = c.pc;
    r.title_end = c.end;
    const auto l = lines(correlogram_text(r));
    // Without description, fit and points there are eight lines: date, time, data type, title, the
    // two point headers and the two count rate lines. The assert also guards the indexing that
    // follows.
    ASSERT_EQ(l.size(), 8u);
    // Only CR LF is cut from a line, so the blank that kBlank puts after the title takes part in
    // this comparison.
    EXPECT_EQ(l[3], c.want);
    EXPECT_EQ(l[4], "##NPOINTS=0");   // no description, no fit: the points follow the title
  }
}

// Only the time changes with evt, from nine decimals to thirteen; the value has ten in both. The
// row with -0.00000000005 sits at half the last decimal and expects -0.0000000001, sign kept.
TEST(FcsCorrelogram, TimeDecimalsFollowTheModules) {
  const struct Case {
    bool evt;
    double t_us, v;
    const char* want;
  } kCases[] = {
      {false, 1.5, 0.5, "0.001500000, 0.5000000000"},
      {true, 1.5, 0.5, "0.0015000000000, 0.5000000000"},
      {false, 0.0004, -0.00000000005, "0.000000400, -0.0000000001"},
      {true, 0.0004, 2.0, "0.0000004000000, 2.0000000000"},
      {false, 1e9, 12345.678901234, "1000000.000000000, 12345.6789012340"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    const std::vector<double> t{c.t_us}, v{c.v};
    CorrelogramRecord r = record(t, v);
    r.evt = c.evt;
    const auto l = lines(correlogram_text(r));
    ASSERT_EQ(l.size(), 9u);
    // The eight fixed lines plus one point make nine, and the point comes at index 6, after
    // ##NPOINTS and ##XYPOINTS.
    EXPECT_EQ(l[6], c.want);
    // the bytes of the C locale's printf
    char printed[128];
    std::snprintf(printed, sizeof printed, c.evt ? "%.13f, %.10f" : "%.9f, %.10f", 0.001 * c.t_us,
                  c.v);
    EXPECT_EQ(l[6], printed);
  }
}

// The rate is photons / seconds / 1000. A cross pair averages both counts, but a partner count of
// 0 leaves the first count alone: 1000 photons in 2 s give 0.5, not 0.25. A time of 0 gives 0
// instead of a division by zero.
TEST(FcsCorrelogram, MeanCountRate) {
  const struct Case {
    const char* name;
    bool cross;
    uint32_t count, partner;
    double seconds, want;
  } kCases[] = {
      {"auto", false, 1000, 0, 2.0, 0.5},
      {"auto_ignores_partner", false, 1000, 5000, 2.0, 0.5},
      {"cross", true, 1000, 3000, 2.0, 1.0},
      {"cross_without_partner_photons", true, 1000, 0, 2.0, 0.5},
      {"cross_sum_beyond_32_bits", true, 4000000000u, 4000000000u, 1.0, 4000000.0},
      {"time_0", false, 1000, 0, 0.0, 0.0},
      {"cross_time_0", true, 1000, 1000, 0.0, 0.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // In the 32-bit row the sum is 8000000000, halved to 4000000 kHz; a sum kept in 32 bits would
    // wrap to 3705032704 and give about 1852516.
    EXPECT_DOUBLE_EQ(fcs_mean_count_rate(c.cross, c.count, c.partner, c.seconds), c.want);
  }
}

TEST(FcsCorrelogram, FitLinesOnlyForTheFitCurve) {
  CorrelogramRecord r = record({}, {});
  // The distinct numbers show which field lands where: in order F, N, tau_trip, y_1, tau_1, tau_2,
  // s and chi_square, which the text puts first. N has no decimals, so 12.5 appears as 12.
  r.fit = CorrelogramFit{0.5, 12.5, 0.25, 0.125, 1.5, 2.5, 3.0, 0.001};
  r.measurement = CorrelogramMeasurement{1.0, 1000, 0};
  r.title_end = CorrelogramTitleEnd::kAfterFitting;
  EXPECT_EQ(correlogram_text(r),
            "##DATE=26/12/28\r\n"
            "##TIME=17:05:09\r\n"
            "##DATA TYPE=FCS Correlogram\r\n"
            "Comment =  Auto correlation Ch1 after fitting\r\n"
            "Comment = Measurement time [s] : 1.0000000000\r\n"
            "Comment = Mean countrate [kHz] : 1.0000000000\r\n"
            "\r\n"
            "Comment = Fitting results:\r\n"
            "Comment = chi_square = 0.001000, F = 0.500000, N = 12, tau_trip = 0.250000\r\n"
            "Comment = y_1 = 0.125000, tau_1 = 1.500000, tau_2 = 2.500000, s = 3.000000\r\n"
            "\r\n"
            "##NPOINTS=0\r\n"
            "##XYPOINTS=(XY..XY)\r\n"
            "##DATA TYPE=FCS Count Rates\r\n"
            "##XYPOINTS=(XY..XY)\r\n");
  // The record still holds its fit, so the title ending alone decides whether the fit lines
  // appear. What remains is the eight fixed lines plus time, rate and an empty line, which puts
  // ##NPOINTS at index 7.
  r.title_end = CorrelogramTitleEnd::kBlank;   // the measured curve of a fitted trace
  const auto l = lines(correlogram_text(r));
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[7], "##NPOINTS=0");
}

// Three times and two values give two points. The count in ##NPOINTS must agree with the rows
// written, and the count rate header right after the second row shows that the time 3.0 was
// dropped.
TEST(FcsCorrelogram, PointsUpToTheShorterArray) {
  const std::vector<double> t{1.0, 2.0, 3.0}, v{0.5, 0.25};
  const auto l = lines(correlogram_text(record(t, v)));
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[4], "##NPOINTS=2");
  EXPECT_EQ(l[7], "0.002000000, 0.2500000000");
  EXPECT_EQ(l[8], "##DATA TYPE=FCS Count Rates");
}

}  // namespace
