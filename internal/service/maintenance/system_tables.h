// The system database's own tables: who may sign in and with what rights, what
// was done, how the server is set up. The SQL console never reaches them: its
// database account holds no grant on them, and the console refuses a statement
// that names one. Every list of them is this one.
#pragma once

#include <span>
#include <string_view>

namespace tarvik::service {

// In lower case. Users (their password hashes), roles and menus, the audits,
// the configuration (system parameters, schedules). Sessions live in the
// server's memory, never in a table.
std::span<const std::string_view> SystemOwnTables();

// Whether `name` (any letter case) is one of SystemOwnTables.
bool IsSystemOwnTable(std::string_view name);

}  // namespace tarvik::service
