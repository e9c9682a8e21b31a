// The console's audit trail in the system database: every statement typed into
// the SQL console and every emptying of the system log, with the user, the
// time and the outcome. Only the console itself reads it (administrators), and
// emptying the log leaves it as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/repository/mysql/console_audit_repository.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DB;
}

namespace tarvik::service {

using repository::ConsoleAuditEntry;

// Safe to share between request threads. Each call reads the system database's
// name from the current configuration.
class ConsoleAuditService {
 public:
  ConsoleAuditService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<repository::ConsoleAuditRepository> repo);

  // Creates the table when it does not exist (at start, like the system's other
  // own tables).
  Status EnsureTable();
  // Records the entry as it stands (outcome "berjalan" for work about to start)
  // and returns its id; a missing table is created first. Errors: no system
  // database, or the database's text.
  Result<int64_t> Record(const ConsoleAuditEntry& e);
  // Records a finished entry in the system database `sys_db` on connection
  // `sys` (the one a saved configuration leaves or reaches), creating the table
  // when it is missing. Errors: the database's text.
  static Result<int64_t> RecordOn(database::DB& sys, const std::string& sys_db, const ConsoleAuditEntry& e);
  // Sets the outcome of entry `id`. When the work removed the entry or its table
  // (the console can reach both), `e` is recorded again whole, so the work that
  // did it stays on record.
  Status Finish(int64_t id, const ConsoleAuditEntry& e);
  // At start: ends the entries still "berjalan" that a process which has
  // ended left (ProcessMark), "dihentikan" with "dihentikan: server berhenti";
  // the entries of a process still running, here or in another installation,
  // stay. The number ended. Errors: the database's text.
  Result<int64_t> EndAbandoned();

 private:
  std::string SysDB() const;

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<repository::ConsoleAuditRepository> repo_;
};

}  // namespace tarvik::service
