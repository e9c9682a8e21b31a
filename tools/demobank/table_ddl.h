// Several parts of the demo bank create the same core-banking table, each with
// the columns it needs; whichever runs first must not decide the table's shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Runs `ddl`. For "CREATE TABLE IF NOT EXISTS t (...)" it then adds every column
// of the list that `t` lacks (keys and indexes of the list are left out), so a
// table made earlier by another part gains this part's columns. Other statements
// run as they are.
Status CreateOrExtend(database::Executor& db, std::string_view ddl);

// Runs one statement of the demo bank's build as it is.
Status Run(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args = {});
// "head VALUES (?,…),…" for every `width` values, in statements of at most 500 rows.
Status InsertValues(database::Executor& db, const std::string& head, size_t width,
                    const std::vector<database::Param>& values);
// As Run, but a statement without arguments goes through CreateOrExtend.
Status RunExtending(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args = {});

}  // namespace tarvik::demobank
