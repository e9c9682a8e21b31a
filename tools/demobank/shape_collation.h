// The demo bank's core database in another character set or collation than
// the program's own databases, as installers and DBAs leave banks' servers.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Converts every table of database `schema`, and the database's default, to
// `charset` with `collation` (both checked names). Characters the set lacks
// become '?'. Other databases are left alone. Safe to run again.
Status ConvertCoreCollation(database::Executor& db, const std::string& schema, const std::string& charset,
                            const std::string& collation);

// The core database in utf8mb4_unicode_ci (the default of many installers and
// of MySQL 8's tools) while the system and reporting databases keep
// utf8mb4_general_ci; the snapshot and CKPN databases stay as they are, so
// every pair of databases meets in two collations.
Status ConvertCoreToUnicodeCollation(database::Executor& db, const std::string& main_name);

}  // namespace tarvik::demobank
