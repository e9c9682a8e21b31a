// The main (core-banking) connection as the repositories that read it ask for it.
#pragma once

#include <memory>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// The pool's main connection; fails with "database utama belum terhubung" while
// it is unreachable (or without a pool).
Result<database::Handle> MainHandle(const std::shared_ptr<database::DBPool>& pool);

}  // namespace tarvik::repository
