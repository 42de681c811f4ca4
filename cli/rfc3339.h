#pragma once
// Times as the service sends them (RFC 3339) and as the report shows them, by calendar
// arithmetic alone: no time zone database and no system call is involved.

#include <optional>
#include <string>
#include <string_view>

/// Seconds since the epoch of an RFC 3339 time, or nothing when it does not parse. Fractional
/// seconds are accepted and dropped.
std::optional<long long> parseRFC3339(std::string_view s);

/// "YYYY-MM-DD hh:mm" in UTC for seconds since the epoch; the seconds are dropped.
std::string utcMinute(long long t);
