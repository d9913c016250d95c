// Application attributes: the stored form against a decoder of the test's own, the first-start
// defaults and the checks of a loaded record.
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include "common/app_settings.h"
#include "tests/app/shell/panel_fixture.h"

namespace {

using namespace tpxm;
using shell_test::PanelTest;

// A value at a byte offset of the stored form, read plainly (the test machine is
// little-endian).
template <class T>
T at(const app_attr_bytes& b, size_t off) {
  // Many offsets, such as 82 or 165, are not aligned for their type, so the bytes are copied and
  // not read through a cast pointer. Nothing checks the range: `off` plus the size of T must stay
  // within the array.
  T v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}
template <class T>
void put(app_attr_bytes* b, size_t off, T v) {
  // The counterpart of at(). T fixes the number of bytes written, so callers name it explicitly; a
  // plain literal would be deduced as int and could overwrite the next field.
  std::memcpy(b->data() + off, &v, sizeof v);
}

// Every byte different from its neighbours, so that a field read one byte off shows.
app_attr_bytes golden() {
  app_attr_bytes b{};
  // Neighbours differ by 37 modulo 256: the bytes run 11, 48, 85 and so on. As 37 is odd, a value
  // comes back only after 256 bytes.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  return b;
}

// Turns a value into the unsigned integer with the same bits. The golden bytes may decode to a
// NaN, which is unequal even to itself, so floating fields have to be compared by pattern.
template <class T>
auto bits(T v) {
  // The branches return different types, which `auto` allows only because `if constexpr` discards
  // those not taken.
  if constexpr (sizeof(T) == 8) return std::bit_cast<uint64_t>(v);
  else if constexpr (sizeof(T) == 4) return std::bit_cast<uint32_t>(v);
  else if constexpr (sizeof(T) == 2) return std::bit_cast<uint16_t>(v);
  else return std::bit_cast<uint8_t>(v);
}

// Expects locals named `r` (the decoded record) and `g` (the golden bytes). The width to read
// comes from the field's own type, so a field declared with another size shows up as a mismatch.
#define EXPECT_FIELD(field, off) EXPECT_EQ(bits(r.field), bits(at<std::remove_cvref_t<decltype(r.field)>>(g, off))) << #field

TEST(AppAttrForm, GoldenValueDecodesFieldByFieldAndEncodesBack) {
  const app_attr_bytes g = golden();
  app_attributes r{};
  // Decodes a form in which no field holds a sensible value. This works because decoding only
  // moves bytes, while the checks of the values are made by check_app_attr().
  decode_app_attr(g.data(), g.size(), &r);
  EXPECT_FIELD(main_disp_style, 0);
  EXPECT_FIELD(print_attr.color_mode, 4);
  EXPECT_FIELD(print_attr.orientation, 20);
  EXPECT_FIELD(print_attr.spare, 40);
  EXPECT_FIELD(spare[3], 47);
  EXPECT_FIELD(cursor_on_mask, 48);
  EXPECT_FIELD(cursor_panel_mask, 50);
  EXPECT_FIELD(dp_cur.mode, 52);
  EXPECT_FIELD(dp_cur.style, 56);
  EXPECT_FIELD(dp_cur.color, 60);
  EXPECT_FIELD(misc_flags, 64);
  EXPECT_FIELD(default_size, 68);
  EXPECT_FIELD(scale_on_resize, 72);
  EXPECT_FIELD(conv_file_format, 76);
  EXPECT_FIELD(extract_mt_form, 78);
  EXPECT_FIELD(conv_flags, 80);
  EXPECT_FIELD(conv_fcs_time, 82);
  EXPECT_FIELD(conv_hist_flags, 90);
  EXPECT_FIELD(conv_fida_time, 92);
  EXPECT_FIELD(conv_filda_time, 96);
  EXPECT_FIELD(conv_mcs_time, 100);
  EXPECT_FIELD(conv_fcs_points, 104);
  EXPECT_FIELD(sleep_policy, 106);
  EXPECT_FIELD(fview_full_path, 110);
  EXPECT_FIELD(fview_step_on_click, 122);
  EXPECT_FIELD(fview_delay, 126);
  EXPECT_FIELD(fview_direction, 134);
  EXPECT_FIELD(fview_show_selected, 146);
  EXPECT_FIELD(ascii_sep_kind, 150);
  EXPECT_FIELD(ascii_sep_count, 152);
  // The separator text is an array and does not fit bits(), so its 11 bytes are compared directly.
  // They end at 154 + 11 = 165, where the fit settings start.
  EXPECT_EQ(std::memcmp(r.ascii_sep_text, g.data() + 154, 11), 0);
  EXPECT_FIELD(conv_fit.fit_on, 165);
  EXPECT_FIELD(conv_fit.trace_mask, 169);
  EXPECT_FIELD(conv_fit.fix_mask, 171);
  EXPECT_FIELD(conv_fit.fit_range, 173);
  // The parameters start 16 bytes into the fit settings: 165 + 16 = 181. They are doubles, so
  // par[6] lies at 181 + 6 * 8 = 229. Checking elements far apart also checks the spacing.
  EXPECT_FIELD(conv_fit.par[0], 181);
  EXPECT_FIELD(conv_fit.par[6], 229);
  EXPECT_FIELD(conv_fit.par[7], 237);
  EXPECT_FIELD(conv_fit.further[11], 256);
  EXPECT_FIELD(start_options, 257);
  EXPECT_FIELD(main_panel_groups, 261);
  EXPECT_FIELD(scanner_options, 265);
  EXPECT_FIELD(setup_keep_options, 269);
  EXPECT_FIELD(save_options, 273);
  EXPECT_FIELD(conv_mcsta_flags, 277);
  EXPECT_FIELD(conv_mcsta_count, 279);
  EXPECT_FIELD(conv_mcsta_offset, 283);
  app_attr_bytes back{};
  encode_app_attr(r, &back);
  // Comparing the whole array also covers the bytes that have no line of their own above, the
  // spare ones included.
  EXPECT_EQ(back, g);
}

// Drives stored records through the load and the check that follow each other at program start.
// Cases write bytes at known offsets and look at AppAttr and the program variables filled from it.
class AppAttrCheck : public PanelTest {
 protected:
  // Stores `bytes` as the registry value, then loads and checks it as the program start does.
  int start_with(const void* bytes, size_t size) {
    // A null pointer stores nothing, which stands for a first start without a registry value.
    if (bytes != nullptr) {
      EXPECT_EQ(qd::SaveAppSettings(kAppAttrApp, static_cast<int32_t>(size), kAppAttrValue, bytes), 0);
    }
    // The result handed back is that of the load alone. The check runs after a failed load too,
    // since it is what fills in the defaults.
    const int rc = load_app_attr();
    check_app_attr();
    return rc;
  }
  int start_with(const app_attr_bytes& b) { return start_with(b.data(), b.size()); }
  // A stored record of all zeros but the fields the case sets.
  static app_attr_bytes zeros() { return app_attr_bytes{}; }
};

TEST_F(AppAttrCheck, FirstStartGivesEveryDefault) {
  EXPECT_EQ(start_with(nullptr, 0), -1);
  const app_attributes& a = AppAttr;
  EXPECT_EQ(a.sleep_policy, 9);
  // The policy has to reach the program parameters as well as the record.
  EXPECT_EQ(read_parameter(prog_params, PR_SLEEP).i, 9);
  EXPECT_EQ(a.misc_flags, 2);
  EXPECT_EQ(a.main_panel_groups, 0x8007);
  // The expected print settings come from the library's own default function, so they are not
  // repeated here as numbers.
  qd::print_attr want{};
  qd::DefaultPrintAttr(&want);
  EXPECT_EQ(std::memcmp(&a.print_attr, &want, sizeof want), 0);
  EXPECT_EQ(a.dp_cur.mode, 2);
  EXPECT_EQ(a.dp_cur.style, 4);
  EXPECT_EQ(a.dp_cur.color, 0x00FFFF);
  // dp_cur must point into AppAttr and not at a copy, so that a change made through it is saved
  // with the record.
  EXPECT_EQ(dp_cur, &AppAttr.dp_cur);
  EXPECT_EQ(a.conv_file_format, 2);
  EXPECT_EQ(a.extract_mt_form, 1);
  EXPECT_EQ(a.conv_flags, 255);
  EXPECT_EQ(a.conv_fcs_time, 1.0);
  EXPECT_EQ(a.conv_fida_time, 1.0f);
  EXPECT_EQ(a.conv_filda_time, 1.0f);
  EXPECT_EQ(a.conv_mcs_time, 1.0f);
  EXPECT_EQ(a.conv_hist_flags, 0x300);
  // The default point count suits the factor of 3, being 5 * 3. With a factor of 4 it is 16, as a
  // case of the next test shows.
  EXPECT_EQ(a.conv_fcs_points, 15);
  EXPECT_EQ(a.fview_info_box, 1);
  EXPECT_EQ(a.fview_timed_step, 1);
  EXPECT_EQ(a.fview_step_on_click, 1);
  EXPECT_EQ(a.fview_direction, 1);
  EXPECT_EQ(a.fview_no_warnings, 1);
  EXPECT_STREQ(a.ascii_sep_text, " ");
  EXPECT_EQ(a.ascii_sep_kind, 0);
  EXPECT_EQ(a.ascii_sep_count, 1);
  EXPECT_EQ(ascii_separator, " ");
  EXPECT_EQ(a.conv_mcsta_flags, 38);
  EXPECT_EQ(a.conv_mcsta_count, 1);
  FitSettings fit{};
  default_FITset(&fit);
  EXPECT_EQ(a.conv_fit.par[6], fit.par[6]);
  // 76 is 64 + 8 + 4, so bits 2, 3 and 6 are set.
  EXPECT_EQ(a.conv_fit.fix_mask, 76);
}

TEST_F(AppAttrCheck, ChecksOfAStoredRecord) {
  namespace o = app_attr_offset;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int tau, evt;
    std::function<void(app_attr_bytes*)> store;
    std::function<void(const app_attributes&)> expect;
  };
  // Bit 15 of the point count marks a value set by the operator. 0x8010 is a marked 16: with
  // factor 3 it rises to 18, giving 0x8012, and with factor 4 it stays. Without the mark the
  // default replaces it. 0xFFFF is a marked 32767, whose next multiple of 3, 32769, would run into
  // the mark, so it goes down to 3 * 10922 = 32766.
  const Case kCases[] = {
      {"points_unset_by_operator_become_15", 3, 0, [](auto* b) { put<uint16_t>(b, o::conv_fcs_points, 0x0010); },
       [](const auto& a) { EXPECT_EQ(a.conv_fcs_points, 15); }},
      {"points_set_go_to_next_multiple", 3, 0, [](auto* b) { put<uint16_t>(b, o::conv_fcs_points, 0x8010); },
       [](const auto& a) { EXPECT_EQ(a.conv_fcs_points, 0x8012); }},
      {"points_set_multiple_of_4_stay", 4, 0, [](auto* b) { put<uint16_t>(b, o::conv_fcs_points, 0x8010); },
       [](const auto& a) { EXPECT_EQ(a.conv_fcs_points, 0x8010); }},
      {"points_unset_with_factor_4_become_16", 4, 0, [](auto* b) { put<uint16_t>(b, o::conv_fcs_points, 0x0010); },
       [](const auto& a) { EXPECT_EQ(a.conv_fcs_points, 16); }},
      {"largest_count_stays_within_15_bits", 3, 0, [](auto* b) { put<uint16_t>(b, o::conv_fcs_points, 0xFFFF); },
       [](const auto& a) { EXPECT_EQ(a.conv_fcs_points, 0x8000 | 32766); }},
      {"filda_cleared_with_evt", 3, 121, [](auto* b) { put<int16_t>(b, o::conv_hist_flags, 0x0F00); },
       [](const auto& a) { EXPECT_EQ(a.conv_hist_flags, 0x0700); }},
      {"filda_kept_with_tpx", 3, 0, [](auto* b) { put<int16_t>(b, o::conv_hist_flags, 0x0F00); },
       [](const auto& a) { EXPECT_EQ(a.conv_hist_flags, 0x0F00); }},
      {"separator_count_11_becomes_1", 3, 0, [](auto* b) {
         // Only the count is out of range here. The kind and the text must come through unchanged,
         // so one bad field does not reset its neighbours.
         put<uint16_t>(b, o::ascii_sep_count, 11);
         put<uint16_t>(b, o::ascii_sep_kind, 1);
         // Two bytes: the semicolon and its terminating zero.
         std::memcpy(b->data() + o::ascii_sep_text, ";", 2);
       },
       [](const auto& a) { EXPECT_EQ(a.ascii_sep_count, 1); EXPECT_EQ(a.ascii_sep_kind, 1); EXPECT_STREQ(a.ascii_sep_text, ";"); }},
      {"separator_kind_3_becomes_0", 3, 0, [](auto* b) {
         put<uint16_t>(b, o::ascii_sep_count, 2);
         // An unlisted kind falls back to 0 and the text becomes a single blank, while the count
         // of 2 is kept.
         put<uint16_t>(b, o::ascii_sep_kind, 3);
       },
       [](const auto& a) { EXPECT_EQ(a.ascii_sep_kind, 0); EXPECT_EQ(a.ascii_sep_count, 2); EXPECT_STREQ(a.ascii_sep_text, " "); }},
      {"unterminated_text_cut_to_10", 3, 0, [](auto* b) {
         put<uint16_t>(b, o::ascii_sep_count, 1);
         put<uint16_t>(b, o::ascii_sep_kind, 2);
         // Eleven letters fill the field and leave no room for a terminator. The check has to cut
         // the text to ten, or reading it as a string would run on into the fit settings.
         std::memcpy(b->data() + o::ascii_sep_text, "ABCDEFGHIJK", 11);
       },
       [](const auto& a) { EXPECT_STREQ(a.ascii_sep_text, "ABCDEFGHIJ"); EXPECT_EQ(ascii_separator, "ABCDEFGHIJ"); }},
      {"nan_and_infinite_times_take_1", 3, 0, [=](auto* b) {
         // A NaN fails ordinary range comparisons in either direction, so it is tried next to both
         // infinities and in both float widths.
         put<double>(b, o::conv_fcs_time, nan);
         put<float>(b, o::conv_fida_time, float(inf));
         put<float>(b, o::conv_filda_time, -float(inf));
         put<float>(b, o::conv_mcs_time, float(nan));
       },
       [](const auto& a) {
         EXPECT_EQ(a.conv_fcs_time, 1.0);
         EXPECT_EQ(a.conv_fida_time, 1.0f);
         EXPECT_EQ(a.conv_filda_time, 1.0f);
         EXPECT_EQ(a.conv_mcs_time, 1.0f);
       }},
      {"tiny_mcs_time_takes_1_others_kept", 3, 0, [](auto* b) {
         put<double>(b, o::conv_fcs_time, 2.5);
         // This value is finite but too small to use, so a test for finiteness alone would let it
         // through.
         put<float>(b, o::conv_mcs_time, 1e-12f);
       },
       [](const auto& a) { EXPECT_EQ(a.conv_fcs_time, 2.5); EXPECT_EQ(a.conv_mcs_time, 1.0f); }},
      {"infinite_fit_parameter_takes_defaults", 3, 0, [=](auto* b) {
         // Offset 16 + 6 * 8 within the fit is par[6], and offset 6 is fix_mask, as in the golden
         // test (165 + 6 = 171).
         put<double>(b, o::conv_fit + 16 + 6 * 8, 5.0);
         // One infinite parameter discards the fit settings as a set: the stored fix_mask of 1
         // turns into the default 76 although it was valid itself.
         put<double>(b, o::conv_fit + 16 + 2 * 8, inf);
         put<int16_t>(b, o::conv_fit + 6, 1);
       },
       [](const auto& a) { EXPECT_EQ(a.conv_fit.fix_mask, 76); EXPECT_TRUE(std::isfinite(a.conv_fit.par[2])); }},
      {"finite_fit_kept", 3, 0, [](auto* b) {
         put<double>(b, o::conv_fit + 16 + 6 * 8, 5.0);
         put<int16_t>(b, o::conv_fit + 6, 1);
       },
       [](const auto& a) { EXPECT_EQ(a.conv_fit.fix_mask, 1); EXPECT_EQ(a.conv_fit.par[6], 5.0); }},
      {"saved_sleep_policy_clamped_into_parameter", 3, 0, [](auto* b) { put<int32_t>(b, o::sleep_policy, 20); },
       [](const auto& a) { EXPECT_EQ(a.sleep_policy, 20); EXPECT_EQ(read_parameter(prog_params, PR_SLEEP).i, 15); EXPECT_EQ(a.misc_flags, 0); }},
      {"flags_copied_to_program", 3, 0, [](auto* b) {
         put<int32_t>(b, o::default_size, 1);
         put<int32_t>(b, o::scale_on_resize, 1);
         put<int32_t>(b, o::main_disp_style, 3);
       },
       [](const auto& a) { EXPECT_EQ(default_size, 1); EXPECT_EQ(scale_on_resize, 1); EXPECT_EQ(a.print_attr.color_mode, 1); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both globals steer the check, so they are set before the record is loaded: tau_bin is the
    // factor for the point count, and evt_module 121 clears bit 11 of the histogram flags (0x0F00
    // becomes 0x0700).
    tau_bin = c.tau;
    evt_module = static_cast<int16_t>(c.evt);
    // Without this, values from the case before could stay in AppAttr and hide a field that was
    // not loaded.
    app_attr_reset();
    app_attr_bytes b = zeros();
    c.store(&b);
    EXPECT_EQ(start_with(b), 0);
    c.expect(AppAttr);
  }
}

TEST_F(AppAttrCheck, StoredSizesThatLoadAndThatDoNot) {
  // 100 bytes fill the first fields only; the rest takes its defaults.
  app_attr_bytes b = zeros();
  put<int32_t>(&b, app_attr_offset::misc_flags, 5);
  put<int32_t>(&b, app_attr_offset::sleep_policy, 13);   // beyond the 100 bytes
  EXPECT_EQ(start_with(b.data(), 100), 0);
  EXPECT_EQ(AppAttr.misc_flags, 2);   // no saved sleep policy: first-start flags
  EXPECT_EQ(AppAttr.sleep_policy, 9);
  app_attr_reset();
  // The policy occupies bytes 106 to 109, so a length of 108 ends in the middle of it. Such a
  // length must still load.
  put<int32_t>(&b, app_attr_offset::sleep_policy, 0);
  EXPECT_EQ(start_with(b.data(), 108), 0);
  app_attr_reset();
  put<int32_t>(&b, app_attr_offset::sleep_policy, 13);
  EXPECT_EQ(start_with(b.data(), b.size()), 0);
  EXPECT_EQ(AppAttr.misc_flags, 5);
  EXPECT_EQ(AppAttr.sleep_policy, 13);
  // 288 bytes are not loaded at all.
  app_attr_reset();
  // The same valid record with zeros behind it. Only its length makes the load refuse it, so the
  // defaults below prove that none of its fields was taken.
  std::array<uint8_t, 288> big{};
  std::memcpy(big.data(), b.data(), b.size());
  EXPECT_EQ(start_with(big.data(), big.size()), -1);
  EXPECT_EQ(AppAttr.misc_flags, 2);
  EXPECT_EQ(AppAttr.sleep_policy, 9);
  // What the program saves it reads back byte for byte.
  app_attr_reset();
  EXPECT_EQ(start_with(b), 0);
  app_attr_bytes saved{};
  // Taken after the check, so the comparison is with the corrected values and not with the bytes
  // first stored.
  encode_app_attr(AppAttr, &saved);
  ASSERT_EQ(save_app_attr(), 0);
  app_attr_reset();
  // No check follows this load. A difference could otherwise be hidden by a correction.
  ASSERT_EQ(load_app_attr(), 0);
  app_attr_bytes again{};
  encode_app_attr(AppAttr, &again);
  EXPECT_EQ(again, saved);
}

}  // namespace

namespace {

TEST_F(AppAttrCheck, UpdateBeforeSavingMirrorsTheWindows) {
  style3d_par style{};
  // Set to something other than size_style, so that a mix-up of the two would give 1 in
  // main_disp_style where 2 is expected.
  style.style = 1;  // the display style is not the size style
  scale_par scale{};
  scale.size_style = 2;
  grdata[kMainGraph].style3d = &style;
  grdata[kMainGraph].scale = &scale;
  grdata[kMainGraph].cursors_on = 1;
  // The cursor panel is on but the cursors are off, so this window may appear in one mask only.
  graph_window& w3 = grdata[graph_window_record(2)];   // W3: bit 2
  w3.open = 1;
  w3.cursor_panel_on = 1;
  graph_window& w5 = grdata[graph_window_record(4)];   // W5: bit 4, closed
  w5.cursors_on = 1;
  grdata[graph_window_record(6)].open = 1;              // W7: bit 6, open, no flags
  // With options 0 the masks follow each window's flags: bit 0 for the main graph's cursors and
  // bit 2 for W3's panel. With 0x20 both masks name the open windows whatever their flags: 0x01 |
  // 0x04 | 0x40 = 0x45. W5 is closed and appears in neither, despite its cursors.
  const struct {
    int start_options;
    int16_t on, values;
  } kCases[] = {{0, 0x01, 0x04}, {0x20, 0x01 | 0x04 | 0x40, 0x01 | 0x04 | 0x40}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.start_options);
    AppAttr.start_options = c.start_options;
    update_app_attr();
    EXPECT_EQ(AppAttr.cursor_on_mask, c.on);
    EXPECT_EQ(AppAttr.cursor_panel_mask, c.values);
    EXPECT_EQ(AppAttr.main_disp_style, 2);
  }
}

}  // namespace
