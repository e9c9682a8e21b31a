// The main (core-banking) and system connections as the repositories that read
// them ask for them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// The pool's main connection; fails with "database utama belum terhubung" while
// it is unreachable (or without a pool).
Result<database::Handle> MainHandle(const std::shared_ptr<database::DBPool>& pool);

// The pool's system connection; fails with "database sys belum terhubung" while
// it is unreachable (or without a pool).
Result<database::Handle> SysHandle(const std::shared_ptr<database::DBPool>& pool);
// `sys_db`.`table`, or `table` alone when the system database's name is empty.
std::string SysTable(const std::string& sys_db, std::string_view table);

}  // namespace tarvik::repository
