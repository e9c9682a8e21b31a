// The "Asia/Jakarta" zone, with or without a zone database on the machine.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::osx {

// The offset from UTC of Asia/Jakarta at instant t: from the zone database
// where the machine has one (Linux), else by the zone's rule since 1964 (UTC+7
// all year). nullopt for an earlier instant without a database.
std::optional<std::chrono::seconds> JakartaOffset(std::chrono::system_clock::time_point t);
// The rule alone, as a machine without a zone database (Windows) applies it.
std::optional<std::chrono::seconds> JakartaOffsetByRule(std::chrono::system_clock::time_point t);

// The zone's name as a clerk reads it beside a time.
inline constexpr std::string_view kJakartaZone = "WIB";

// Instant t on Jakarta's wall clock, written by strftime's format (whatever the
// machine's own zone; UTC+7 where neither the database nor the rule knows t).
std::string FormatJakarta(std::chrono::system_clock::time_point t, const char* format);
// Now, likewise: every time the system shows or puts in a file name.
std::string FormatJakartaNow(const char* format);

}  // namespace tarvik::osx
