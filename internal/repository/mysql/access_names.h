// The database names that the access-control statements qualify their tables
// with: the user, role and menu tables live in the system database but are read
// over the main connection.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}

namespace tarvik::repository {

// The failure of every access statement while the main database is not
// connected (a first start before its setup, a stopped database server).
inline constexpr const char* kMsgMainUnavailable =
    "database utama (core banking) belum terhubung: atur koneksinya di halaman Pengaturan database pada komputer "
    "server";

struct DatabaseNames {
  std::string main;  // core-banking database
  std::string sys;   // system database
};

// The names of the current configuration, trimmed. Fails when one is not a
// valid database name (they are formatted into statements).
Result<DatabaseNames> ReadDatabaseNames(const config::Manager& cfg);

// `db`.`table`, or `table` alone while the database name is empty (the main
// connection's own database then).
std::string TableIn(std::string_view db, std::string_view table);

}  // namespace tarvik::repository
