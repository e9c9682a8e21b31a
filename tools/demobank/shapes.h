// The demo bank reshaped the ways real banks' databases differ from it.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Converts every table of database `schema` (the core-banking database, or its
// snapshot database) and the database's default to latin1, as a legacy server
// keeps them. Characters outside latin1 become '?'. The reporting database is
// left alone. Safe to run again.
Status ConvertCoreToLatin1(database::Executor& db, const std::string& schema);

}  // namespace tarvik::demobank
