// The system-parameter table sys_mysysid: where it lives, and which of its value
// columns holds this installation's values.
#pragma once

#include <string>
#include <string_view>

namespace tarvik::database {
class DB;
}

namespace tarvik::repository {

// `sys_db`.`sys_mysysid`, or `sys_mysysid` alone while sys_db is empty.
std::string SysIdTable(std::string_view sys_db);

// keyvalue<N> for the whole number N > 0 in SYS_INDEX_MY_ID, else keyvalue.
std::string InstallationColumn(std::string_view index_text);

// InstallationColumn of the SYS_INDEX_MY_ID row of table (keyvalue when it is
// missing). The row is read from keyvalue itself, whatever column it selects.
std::string ReadInstallationColumn(database::DB& sys, const std::string& table);

}  // namespace tarvik::repository
