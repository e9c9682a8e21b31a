// The statements of the console's audit trail, sys_console_audit of the system
// database: who ran what through the SQL console, when, and how it ended, and
// who emptied the system log. Kept apart from the log file, which an
// administrator can empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::database {
class DB;
class DBPool;
}  // namespace tarvik::database

namespace tarvik::repository {

struct ConsoleAuditEntry {
  std::string user_name;
  std::string address;    // the connection's peer
  std::string route;      // "raw-query", "raw-query-sys", "raw-query-scv", "system-log"
  std::string statement;  // as typed, or the request line of the log route
  std::string outcome;    // "berjalan", "berhasil", "gagal", "ditolak", "dihentikan"
  std::string detail;     // rows, changed rows, the error or the refusal; while
                          // "berjalan", the tag of the process running it
};

// Holds no state besides the pool; safe for concurrent use. Every operation takes
// the system database name (checked when the configuration was loaded) and the
// pool's system handle of that moment, and fails with "database sys belum
// terhubung" without one. A missing table fails with the database's error 1146.
class ConsoleAuditRepository {
 public:
  explicit ConsoleAuditRepository(std::shared_ptr<database::DBPool> pool);

  // Creates the table when it does not exist.
  Status EnsureTable(const std::string& sys_db);
  // Adds the entry stamped with the database server's time; returns its id.
  Result<int64_t> Insert(const std::string& sys_db, const ConsoleAuditEntry& e);
  // The same two on a given system connection instead of the pool's (the one a
  // saved configuration is about to leave).
  static Status EnsureTableOn(database::DB& db, const std::string& sys_db);
  static Result<int64_t> InsertOn(database::DB& db, const std::string& sys_db, const ConsoleAuditEntry& e);
  // Sets the outcome and detail of entry `id` and stamps its end; false when no
  // entry has that id any more.
  Result<bool> Finish(const std::string& sys_db, int64_t id, const std::string& outcome, const std::string& detail);
  // The pool's system handle ("database sys belum terhubung" without one).
  Result<std::shared_ptr<database::DB>> Sys() const;
  // The distinct details of the entries still "berjalan".
  Result<std::vector<std::string>> RunningDetails(const std::string& sys_db);
  // Ends every entry still "berjalan" whose detail is `detail`: outcome
  // "dihentikan", detail `why`, stamped now. The number ended.
  Result<int64_t> EndRunning(const std::string& sys_db, const std::string& detail, const std::string& why);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
