// The code lists of reference tables, for the grids' and dialogs' pickers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// Each of `tables` (fixed names, with `kode` and `deskripsi` columns) in
// `schema` as {table: [{kode, deskripsi}, …]}: codes in order, trimmed, each
// once (its first non-empty description). A table the patch has not made yet
// is left out; a failed read of one that exists fails.
Result<nlohmann::json> CodeLists(database::Executor& db, std::string_view schema,
                                 const std::vector<std::string>& tables);

}  // namespace tarvik::service::report
