/*
 * Keeps one fixed list of table names and answers lookups in it; the input is lower-cased and
 * compared whole, so the entries must stay in lower case and a name with a schema prefix does not
 * match.
 */
#include "internal/service/maintenance/system_tables.h"

#include <algorithm>

#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

constexpr std::string_view kOwn[] = {
    "sys_daftar_user",  // users
    "sys_role",          "sys_role_menu",        "sys_role_report",
    "sys_ovra_menu",     "sys_ovra_role_menu",    // roles, menus
    "sys_console_audit", "sys_audit_adjustment",  // audits
    "sys_mysysid",       "sys_scheduler_config",  // configuration
};

}  // namespace

std::span<const std::string_view> SystemOwnTables() { return kOwn; }

bool IsSystemOwnTable(std::string_view name) {
  const std::string lower = text::ToLower(name);
  return std::find(std::begin(kOwn), std::end(kOwn), lower) != std::end(kOwn);
}

}  // namespace tarvik::service
