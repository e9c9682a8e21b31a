// Dates and times read from MySQL, written in replies as RFC 3339: values the
// bank keyed as the machine's local time, the server's own NOW() times as the
// instants they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/database/database.h"

namespace tarvik::repository {

// "2026-01-31 01:30:05" → "2026-01-31T01:30:05+07:00" (a date alone gives
// midnight; fractions are dropped; "Z" when the offset is zero). nullopt when
// the text is not a date.
std::optional<std::string> LocalRFC3339(std::string_view datetime);

// Seconds since 1970-01-01 UTC (as MySQL's UNIX_TIMESTAMP gives them, read in
// the session's time zone) as "2026-01-31T01:30:05Z".
std::string UTCRFC3339(int64_t unix_seconds);

// The server's own times (NOW() of the session that wrote them) carry no zone:
// read as UNIX_TIMESTAMP(column), they are instants whatever the machines'
// zones. `local` is the column as written, answered when it has no instant
// (a zero or out-of-range time gives 0 or null), as LocalRFC3339 gives it.
std::optional<std::string> ServerTimeRFC3339(const database::Value& instant, const database::Value& local);

}  // namespace tarvik::repository
