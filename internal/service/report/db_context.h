// The main connection and database names a report module works on, swapped as a
// whole when the configuration is saved.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pkg/database/database.h"

namespace tarvik::service::report {

// Immutable once made: a request or job that took one keeps a consistent handle
// and pair of names for its whole run, whatever a reconnect does meanwhile.
struct DbContext {
  database::Handle db;         // null while the core-banking database is unreachable
  std::string main_name;       // core-banking database
  std::string pelaporan_name;  // reporting database: main_name + "_pelaporan"
  // The report tables a job's run fills as work copies (see work_copy.h): the
  // table's name -> its work copy's name, both in pelaporan_name. Set on the
  // run's own copy of the context only.
  std::shared_ptr<const std::map<std::string, std::string, std::less<>>> work;

  // `pelaporan_name`.`table`, or its work copy's name while the run fills one.
  std::string ReportTable(std::string_view table) const;
};

// The main name as the report modules use it: "bpr_db" when none is configured.
std::string MainNameOrDefault(std::string_view configured);

// One holder shared by every object of a module (service, handler, runner), so a
// reconnect replaces handle and names for all of them at once. Safe for
// concurrent use; readers get a snapshot.
class ContextHolder {
 public:
  ContextHolder(database::Handle db, std::string_view configured_main_name);

  std::shared_ptr<const DbContext> Get() const;

  // Takes the new handle; a non-empty trimmed name also replaces both names.
  void Reconnect(database::Handle db, std::string_view main_name);
  void SetDB(database::Handle db);
  // An empty name (after trimming) leaves the names as they are.
  void SetDBName(std::string_view main_name);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const DbContext> cur_;
};

}  // namespace tarvik::service::report
