#include "internal/repository/mysql/main_handle.h"

#include "pkg/database/pool.h"

namespace tarvik::repository {

Result<database::Handle> MainHandle(const std::shared_ptr<database::DBPool>& pool) {
  auto h = pool ? pool->GetMain() : nullptr;
  if (!h) return Fail("database utama belum terhubung");
  return h;
}

}  // namespace tarvik::repository
