// The only definitions a full restore runs: CREATE TABLE or CREATE VIEW of the
// member itself, in the reporting database.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::service {

struct CheckedDdl {
  // The definition with its DEFINER and SQL SECURITY clauses removed; a view's
  // runs with its reader's rights (SQL SECURITY INVOKER).
  std::string sql;
  bool is_view = false;
  std::string head, rest;  // sql before and after the object's name

  // The definition creating the object under another (quoted) name.
  std::string Named(std::string_view quoted_name) const { return head + " " + std::string(quoted_name) + rest; }
};

// Accepts `CREATE [ALGORITHM=..] [DEFINER=..] [SQL SECURITY ..] TABLE|VIEW name ...`
// where name is `member` (backticked or bare, no database qualifier), with no
// second statement, and for a table no DATA DIRECTORY or INDEX DIRECTORY. Anything
// else fails with "definisi objek '<member>' ditolak: ...".
Result<CheckedDdl> CheckDdl(std::string_view member, std::string_view ddl);

// Whether the database server reads two names as one database (its case
// folding, Unicode included, where it folds names).
using SameDatabaseName = std::function<bool(std::string_view a, std::string_view b)>;

// A checked definition creates only what a backup of this bank holds: it reads
// from and names no database but `own` (the reporting database it is restored
// into). Refused with "definisi objek '<member>' ditolak: ..." naming why:
// an executable comment or a control byte; a file on the database host
// (RefusedConstruct: DATA/INDEX DIRECTORY, LOAD_FILE ...); for a view, a name
// qualified by one of `databases` (the server's databases) other than `own`,
// or by one of the server's own schemas, each compared by `same`; for a table,
// a name qualified by any database but `own`, rows from a query (AS SELECT) or
// another table's shape (LIKE), and an engine, quoted or not, that reaches
// files or other servers (any but InnoDB, MyISAM, Aria and MEMORY; CONNECTION,
// UNION).
Status CheckDdlStaysHome(std::string_view member, const CheckedDdl& d, std::string_view own,
                         const std::vector<std::string>& databases, const SameDatabaseName& same);

}  // namespace tarvik::service
