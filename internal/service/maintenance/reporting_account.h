// The reporting database's own account. A whole-database restore runs the
// members of its file on it: its grants are the reporting database only (no
// other database, nothing server-wide, no grant option), so whatever name a
// member's text spells, the database lets it reach nothing else; and what it
// makes runs with its reader's rights. The server makes the account and sets
// its grants afresh at each use, with a password made for that use and kept
// nowhere.
#pragma once

#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// "tarvik_pulih_" and a short mark of the reporting database's name (any case).
std::string ReportingAccountUser(std::string_view reporting);

// Makes the account (or brings it up to date) with `server`'s own account, on
// the host that account connects from; then opens `connections` connections
// signed in as it, default database `reporting`, once the database says they
// are that account and it holds nothing but the reporting database. Errors say
// why, naming the account and never its password; where the server's own
// account may not make accounts, that it needs the right to.
Result<database::Handle> OpenReportingAccount(const database::Handle& server, std::string_view reporting,
                                              int connections);

}  // namespace tarvik::service
