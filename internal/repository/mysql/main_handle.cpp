/*
 * Asks the pool for its current handle on each call, treating a null pool like a missing
 * connection, and builds system table names, which are quoted here because an identifier cannot be
 * a bound parameter.
 */
#include "internal/repository/mysql/main_handle.h"

#include "pkg/database/pool.h"

namespace tarvik::repository {

Result<database::Handle> MainHandle(const std::shared_ptr<database::DBPool>& pool) {
  auto h = pool ? pool->GetMain() : nullptr;
  if (!h) return Fail("database utama belum terhubung");
  return h;
}

Result<database::Handle> SysHandle(const std::shared_ptr<database::DBPool>& pool) {
  auto h = pool ? pool->GetSys() : nullptr;
  if (!h) return Fail("database sys belum terhubung");
  return h;
}

std::string SysTable(const std::string& sys_db, std::string_view table) {
  return sys_db.empty() ? database::Quote(table) : database::Qualified(sys_db, table);
}

}  // namespace tarvik::repository
