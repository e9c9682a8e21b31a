// Dates and times read from MySQL are the machine's local time; replies write
// them in RFC 3339 with the machine's offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::repository {

// "2026-01-31 01:30:05" → "2026-01-31T01:30:05+07:00" (a date alone gives
// midnight; fractions are dropped; "Z" when the offset is zero). nullopt when
// the text is not a date.
std::optional<std::string> LocalRFC3339(std::string_view datetime);

// Seconds since 1970-01-01 UTC (as MySQL's UNIX_TIMESTAMP gives them, read in
// the session's time zone) as "2026-01-31T01:30:05Z".
std::string UTCRFC3339(int64_t unix_seconds);

}  // namespace tarvik::repository
