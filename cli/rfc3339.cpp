/*
 * Converts between RFC 3339 timestamps and seconds since 1970-01-01 UTC. The day-count arithmetic
 * uses a year that starts in March, so the leap day falls last. parseRFC3339 checks each field's
 * range and applies the offset, and utcMinute turns seconds back into a UTC date and minute.
 */
#include "rfc3339.h"

#include <cstdio>

namespace {

bool digits(std::string_view s, size_t at, size_t n, int& out) {
  // Fails when the n digits would run past the end.
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
long long daysFromCivil(long long y, int m, int d) {
  // January and February count as the previous year. For 1970-01-01 the steps give doy 306 and doe
  // 135080, and the result is 0.
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, long long& y, int& m, int& d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // m must be 1 to 12; the parser checks that before the call.
  return m == 2 && leap ? 29 : days[m - 1];
}

}  // namespace

std::optional<long long> parseRFC3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  // Second 60 is rejected, and February 29 passes only in a leap year.
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  size_t at = 19;
  // Fraction digits are skipped and do not change the result, but at least one is needed.
  if (at < s.size() && s[at] == '.') {
    size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  long long offset = 0;
  if (at < s.size() && s[at] == 'Z') {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    // The offset is subtracted, so 10:00+02:00 gives 08:00 UTC.
    offset = (oh * 60LL + om) * 60 * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Any text after the zone fails the parse.
  if (at != s.size()) return std::nullopt;
  return daysFromCivil(y, mo, d) * 86400 + h * 3600LL + mi * 60LL + sec - offset;
}

std::string utcMinute(long long t) {
  long long days = t / 86400, rest = t % 86400;
  // Division truncates toward zero, so t = -60 gives rest -60; the shift turns it into 1969-12-31
  // 23:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  long long y;
  int m, d;
  civilFromDays(days, y, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", y, m, d, static_cast<int>(rest / 3600),
                static_cast<int>(rest % 3600 / 60));
  return buf;
}
