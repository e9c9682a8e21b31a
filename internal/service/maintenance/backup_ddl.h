// The only definitions a full restore runs: CREATE TABLE or CREATE VIEW of the
// member itself, in the reporting database.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace tarvik::service {

struct CheckedDdl {
  std::string sql;  // the definition with its DEFINER clause removed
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

}  // namespace tarvik::service
