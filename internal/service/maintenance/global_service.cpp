#include "internal/service/maintenance/global_service.h"

#include "internal/service/maintenance/own_connection.h"
#include "internal/service/maintenance/sql_tokens.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"

namespace tarvik::service {

GlobalService::GlobalService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
                             std::shared_ptr<repository::RawQueryRepository> repo)
    : cfg_(std::move(cfg)), pool_(std::move(pool)), repo_(std::move(repo)) {}

Result<repository::RawQueryResult> GlobalService::RawQueryMain(std::string_view sql, const std::string& user) {
  return Run("raw-query", false, sql, user);
}
Result<repository::RawQueryResult> GlobalService::RawQuerySys(std::string_view sql, const std::string& user) {
  return Run("raw-query-sys", true, sql, user);
}
Result<repository::RawQueryResult> GlobalService::RawQueryScv(std::string_view sql, const std::string& user) {
  return Run("raw-query-scv", false, sql, user);
}

Result<repository::RawQueryResult> GlobalService::Run(const char* route, bool sys, std::string_view sql,
                                                      const std::string& user) {
  database::Handle db;
  if (pool_) db = sys ? pool_->GetSys() : pool_->GetMain();
  if (!db) return Fail("koneksi database belum aktif");
  if (std::string refused = RefusedConstruct(sql); !refused.empty()) {
    logger::Printf("⛔ [SQL Console] %s menolak %s dari %s", route, refused, user);
    return Fail(refused + " tidak diizinkan di konsol SQL");
  }
  const bool change = !repository::IsQueryStatement(sql);
  // Typed SQL may change its session (SET autocommit=0, USE, variables, an open
  // transaction): it runs on a connection of its own, closed afterwards, so no
  // pooled connection carries the change to another user's work.
  auto own = OpenOwnConnection(*db, db->Name());
  if (!own) return Fail(own.error());
  auto r = repo_->ExecuteQuery(*own, sql);
  if (change) {
    if (r)
      logger::Printf("📝 [SQL Console] %s oleh %s: %s (%d baris berubah)", route, user, std::string(sql), r->update_count);
    else
      logger::Printf("📝 [SQL Console] %s oleh %s gagal: %s (%s)", route, user, std::string(sql), r.error().Message());
  }
  return r;
}

}  // namespace tarvik::service
