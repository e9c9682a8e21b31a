// The SQL console: one typed statement on the core-banking or the system
// connection, for administrators (the routes check the role).
#pragma once

#include <map>
#include <memory>
#include <mutex>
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

class ConsoleAuditService;
class ConsoleAccount;
struct ConsoleAccountState;

// Who typed the statement: the session's user and the connection's peer.
struct ConsoleCaller {
  std::string user_name;
  std::string address;
};

// Safe to share: each call opens a connection of its own as the console's
// database account (ConsoleAccount), on the server of the pool's current
// handle, with that handle's database, and closes it afterwards.
class GlobalService {
 public:
  GlobalService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
                std::shared_ptr<repository::RawQueryRepository> repo, std::shared_ptr<ConsoleAuditService> audit,
                std::shared_ptr<ConsoleAccount> account);

  // Runs the statement on the core-banking connection (RawQueryMain, RawQueryScv)
  // or the system connection (RawQuerySys). A statement that ConsoleRefusal
  // refuses (a kind the console does not run, file access on the database host,
  // SQL built at run time, the system's own audit, user, role and menu tables)
  // is refused before it is sent, with its message; so is a statement of an
  // administrator who already has RawQueryLimits::running_per_user running.
  // The guard's reading is how it runs (ReadConsoleStatement). Every
  // statement, refused ones included, goes to the audit trail with the caller,
  // the time and the outcome (recorded before it runs, finished after); when the
  // trail cannot be written the statement still runs and goes to the system log
  // instead. The trail is written with the server's own account, in a table the
  // console's account cannot reach. A change is also written to the system log.
  // Errors: "koneksi database belum aktif", the refusal, why the console's
  // account cannot be used (nothing runs then), or the database's text.
  Result<repository::RawQueryResult> RawQueryMain(std::string_view sql, const ConsoleCaller& caller);
  Result<repository::RawQueryResult> RawQuerySys(std::string_view sql, const ConsoleCaller& caller);
  Result<repository::RawQueryResult> RawQueryScv(std::string_view sql, const ConsoleCaller& caller);
  // The byte cap of a result.
  size_t MaxBytes() const { return repo_->Limits().max_bytes; }
  // The console's database account as its page shows it.
  ConsoleAccountState AccountState();

 private:
  Result<repository::RawQueryResult> Run(const char* route, bool sys, std::string_view sql,
                                         const ConsoleCaller& caller);

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<repository::RawQueryRepository> repo_;
  std::shared_ptr<ConsoleAuditService> audit_;
  std::shared_ptr<ConsoleAccount> account_;
  struct Running;
  std::mutex running_mu_;
  std::map<std::string, int> running_;  // statements running, by user name
};

}  // namespace tarvik::service
