/*
 * Names the sys_mysysid table and picks its value column, falling back to keyvalue when the index
 * row cannot be read or is no positive number.
 */
#include "internal/repository/mysql/sys_mysysid.h"

#include <charconv>

#include "internal/repository/mysql/access_names.h"
#include "pkg/database/database.h"
#include "pkg/text/text.h"

namespace tarvik::repository {

std::string SysIdTable(std::string_view sys_db) { return TableIn(sys_db, "sys_mysysid"); }

// from_chars takes no leading plus, hence its removal: "+07" gives keyvalue7, while "0", "-3" and
// "2a" give keyvalue.
std::string InstallationColumn(std::string_view index_text) {
  std::string_view t = text::Trim(index_text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0) return "keyvalue";
  return "keyvalue" + std::to_string(n);
}

std::string ReadInstallationColumn(database::DB& sys, const std::string& table) {
  auto row = sys.QueryRow("SELECT keyvalue FROM " + table + " WHERE keyname='SYS_INDEX_MY_ID' LIMIT 1");
  if (!row || !*row) return "keyvalue";
  return InstallationColumn((**row)[0].Text());
}

}  // namespace tarvik::repository
