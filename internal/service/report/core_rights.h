// The writes to the core-banking database that some jobs make, and whether the
// account the program signs in with may make them. A bank may give the
// reporting tool SELECT alone on its core: the start-up reads the grants once
// and says which of those jobs will end "error", before anyone starts them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// One write to a core table and the job (or start-up step) that makes it.
struct CoreWrite {
  const char* job;                     // as the log names it, e.g. "LAPBUL Form 05"
  const char* right;                   // UPDATE, ALTER
  const char* table;                   // core table, as the core names it in lower case
  bool optional;                       // the job runs on without it (an index that only saves time)
  const char* added_column = nullptr;  // made only while the table lacks this column
};

// Every write to a core table a job or the start-up makes, in the README's order.
const std::vector<CoreWrite>& CoreWrites();

// The rights an account holds, from the lines of SHOW GRANTS. Roles granted to
// the account are not followed (their rights are not counted).
class Grants {
 public:
  static Grants Parse(const std::vector<std::string>& lines);
  // True when `right` (upper case, e.g. "UPDATE") is granted on schema.table
  // globally, on the database (a name or a LIKE pattern) or on the table.
  bool Allows(std::string_view right, std::string_view schema, std::string_view table) const;

 private:
  struct Entry {
    std::string schema, table;        // "*" for any; schema may be a LIKE pattern
    std::vector<std::string> rights;  // upper case; "ALL" for ALL PRIVILEGES
  };
  std::vector<Entry> entries_;
};

// One job's verdict on the account's grants.
struct WriteVerdict {
  CoreWrite write;
  bool needed = true;  // false: the column it adds is there already
  bool allowed = false;
};

// Reads the account's grants (SHOW GRANTS) once and judges every core write
// against `main_schema`.
Result<std::vector<WriteVerdict>> CheckCoreWrites(database::Executor& db, const std::string& main_schema);

// CheckCoreWrites, logged one line per write; a failed read of the grants is logged too.
void LogCoreWriteRights(database::Executor& db, const std::string& main_schema);

// The error a job ends with when its write to a core table fails: it names the
// job's step, the right and the table, with the database's own text.
Error CoreWriteFailed(std::string_view step, std::string_view right, const std::string& table, const Error& cause);

}  // namespace tarvik::service::report
