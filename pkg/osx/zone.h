// The "Asia/Jakarta" zone, with or without a zone database on the machine.
#pragma once

#include <chrono>
#include <optional>

namespace tarvik::osx {

// The offset from UTC of Asia/Jakarta at instant t: from the zone database
// where the machine has one (Linux), else by the zone's rule since 1964 (UTC+7
// all year). nullopt for an earlier instant without a database.
std::optional<std::chrono::seconds> JakartaOffset(std::chrono::system_clock::time_point t);
// The rule alone, as a machine without a zone database (Windows) applies it.
std::optional<std::chrono::seconds> JakartaOffsetByRule(std::chrono::system_clock::time_point t);

}  // namespace tarvik::osx
