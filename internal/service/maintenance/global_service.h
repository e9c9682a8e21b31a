// The SQL console: one typed statement on the core-banking or the system
// connection, for administrators (the routes check the role).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/repository/mysql/raw_query_repository.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}

namespace tarvik::service {

// Safe to share: each call opens a connection of its own on the server of the
// pool's current handle, with that handle's database, and closes it afterwards.
class GlobalService {
 public:
  GlobalService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
                std::shared_ptr<repository::RawQueryRepository> repo);

  // Runs the statement on the core-banking connection (RawQueryMain, RawQueryScv)
  // or the system connection (RawQuerySys). A statement that RefusedConstruct
  // names (file access on the database host, SQL built at run time) is refused
  // before it is sent: "<construct> tidak diizinkan di konsol SQL". A change is
  // written to the system log with `user`. Errors: "koneksi database belum
  // aktif", the refusal, or the database's text.
  Result<repository::RawQueryResult> RawQueryMain(std::string_view sql, const std::string& user);
  Result<repository::RawQueryResult> RawQuerySys(std::string_view sql, const std::string& user);
  Result<repository::RawQueryResult> RawQueryScv(std::string_view sql, const std::string& user);

 private:
  Result<repository::RawQueryResult> Run(const char* route, bool sys, std::string_view sql, const std::string& user);

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<repository::RawQueryRepository> repo_;
};

}  // namespace tarvik::service
