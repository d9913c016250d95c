// Selection of the clock back end and the calls through it.
#include "platform/clock/clock.h"

#include <atomic>

namespace plat::clock {
namespace {
// Forwards each clock call to the back end held in an atomic pointer, and converts calendar dates
// to seconds without consulting that back end.
std::atomic<const Backend*> g_backend{&kSteadyBackend};
}  // namespace

double now() { return g_backend.load()->now(); }
void sleep(double seconds) { g_backend.load()->sleep(seconds); }
Date today() { return g_backend.load()->today(); }
LocalTime local_time() { return g_backend.load()->local_time(); }

const Backend* set_backend(const Backend* b) { return g_backend.exchange(b ? b : &kSteadyBackend); }
const Backend* backend() { return g_backend.load(); }

namespace {

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
long long days_from_civil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // March has month index 0, so 1 April gives (153 + 2) / 5 + 0 = 31 days.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 has era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

}  // namespace

bool calendar_seconds(const LocalTime& t, long long* seconds) {
  const Date& d = t.date;
  // The month must be tested before days_in_month, which indexes its table with m - 1.
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > days_in_month(d.year, d.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 60)
    return false;
  if (seconds != nullptr)
    *seconds = days_from_civil(d.year, d.month, d.day) * 86400LL + t.hour * 3600LL +
               t.minute * 60LL + t.second;
  return true;
}

}  // namespace plat::clock
