// What the server's own database accounts share (the SQL console's, the
// reporting database's): how their statements spell an account, a password and
// a granted database, where they connect from, and the reading of what a
// signed-in account holds beyond what it may.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// A string literal of an account clause or a password.
std::string AccountLiteral(std::string_view s);

// A database name as a GRANT on `db`.* reads it: `_` and `%` would be patterns.
std::string GrantDatabase(std::string_view db);

// 32 characters from a secure source, one of each class a password policy may
// ask for; empty when the source fails.
std::string RandomPassword();

// Where the server's own connection to `server` comes from, as MariaDB names it
// (USER()'s host: an account for exactly that host is the one MariaDB matches
// first, before any pattern or any anonymous entry of the host), and the entry
// MariaDB matched for the server itself (CURRENT_USER()).
struct ServerSignIn {
  std::string host;
  std::string matched;
};
Result<ServerSignIn> ServerSignInOf(database::Executor& server);

// 'user'@'host' for `user` connecting from where the server's own connection
// to `server` comes from (ServerSignInOf's host).
Result<std::string> AccountNextToServer(database::Executor& server, std::string_view user);

// What an account may hold, asked for each grant it holds: `schema` for a
// database-wide privilege (the database as stored, unescaped; `pattern` when
// the stored name is a pattern), `table` for a table or column privilege.
struct AllowedGrants {
  std::function<bool(std::string_view db, bool pattern, std::string_view type)> schema;
  std::function<bool(std::string_view db, std::string_view table, std::string_view type)> table;
};

// The privileges the signed-in `account` holds beyond `allowed`: any global one,
// any grant option, any role, named and joined by "; ". Empty when none; a
// failed read of the catalogue is a reason too.
std::string AccountExcess(database::Executor& account, const AllowedGrants& allowed);

}  // namespace tarvik::service
