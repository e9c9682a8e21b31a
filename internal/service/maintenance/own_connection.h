// A handle of its own for work that would otherwise leave a pooled connection
// changed: typed SQL of the console, and the full backup and restore, which need
// the reporting database as their default database for definitions that name no
// database. Nobody else uses its connections, and they are closed when the
// handle goes.
#pragma once

#include <string_view>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// Opens up to `connections` connections on the server of `like`, with `database`
// as their default database (empty: none), proved with a ping. Errors: the
// client's text.
Result<database::Handle> OpenOwnConnection(const database::DB& like, std::string_view database, int connections = 1);

}  // namespace tarvik::service
