// The server errors callers act on, recognised by number (the message text
// varies with the server's language and version).
#pragma once

#include <mysqld_error.h>

#include "pkg/errors/error.h"

namespace tarvik::database {

inline bool IsMissingTable(const Error& e) { return e.ServerCode() == ER_NO_SUCH_TABLE; }
inline bool IsDuplicateKey(const Error& e) { return e.ServerCode() == ER_DUP_ENTRY; }
inline bool IsDeadlock(const Error& e) { return e.ServerCode() == ER_LOCK_DEADLOCK; }
// A right the account lacks on a database, table or column.
inline bool IsRightRefused(const Error& e) {
  const unsigned c = e.ServerCode();
  return c == ER_DBACCESS_DENIED_ERROR || c == ER_TABLEACCESS_DENIED_ERROR || c == ER_COLUMNACCESS_DENIED_ERROR;
}

}  // namespace tarvik::database
