/*
 * Checks that parseRFC3339 turns a timestamp into seconds since the Unix epoch, or nothing when
 * invalid, and that utcMinute writes such a count as "YYYY-MM-DD HH:MM" in UTC.
 */
#include "rfc3339.h"

#include <gtest/gtest.h>

TEST(parseRFC3339, acceptsValidTimesOnly) {
  EXPECT_EQ(parseRFC3339("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(parseRFC3339("2025-01-31T19:04:59+01:00"), parseRFC3339("2025-01-31T18:04:59Z"));
  EXPECT_EQ(parseRFC3339("2025-01-31T18:04:59.123456789Z"), parseRFC3339("2025-01-31T18:04:59Z"));
  // Refused: no time, a space for "T", no zone, text after it, a "." without digits, February 30
  // and hour 24.
  for (auto bad : {"", "2025-01-31", "2025-01-31 18:04:59Z", "2025-02-30T00:00:00Z", "2025-01-31T24:00:00Z",
                   "2025-01-31T18:04:59", "2025-01-31T18:04:59Zx", "2025-01-31T18:04:59.Z", "soon"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseRFC3339(bad));
  }
}

TEST(utcMinute, writesTheCalendarMinute) {
  struct row {
    long long t;
    std::string want;
  };
  // -1 gives 1969-12-31 23:59, so times before the epoch fall to the earlier minute.
  for (const auto& r : {row{0, "1970-01-01 00:00"}, row{*parseRFC3339("2025-01-31T19:04:59+01:00"), "2025-01-31 18:04"},
                        row{*parseRFC3339("2024-02-29T23:59:59Z"), "2024-02-29 23:59"},
                        row{*parseRFC3339("2000-03-01T00:00:00Z"), "2000-03-01 00:00"}, row{-1, "1969-12-31 23:59"},
                        row{*parseRFC3339("9999-12-31T23:59:59Z"), "9999-12-31 23:59"}}) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(utcMinute(r.t), r.want);
  }
}
