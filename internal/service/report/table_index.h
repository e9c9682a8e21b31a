// Indexes the program adds where a statement needs one: on a bank's tables
// (each addition logged) and on its own work tables.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/table_access.h"
#include "pkg/database/database.h"

namespace tarvik::service::report {

// An index a statement reads by: its name and its columns, in order.
struct WantedIndex {
  std::string name;
  std::vector<std::string> columns;
};

// Adds each wanted index `t` lacks: one that neither an index of that name nor
// an index whose leading columns are these serves, on columns the table has
// (one read of its columns and one of its indexes; a missing table gets
// none). A bank may deny ALTER: the statement is an expected failure and the
// read runs without the index. With a `tag` ("SLIK") each addition is logged in
// a line that starts with ➕ and names the table, the index and `purpose`, and
// each refusal with ⚠️; without one the indexes are added silently (the
// program's own work tables). Gives the names of the wanted indexes that serve
// now, by their own index or another.
std::set<std::string> EnsureIndexes(database::Executor& db, const TableRef& t, const std::vector<WantedIndex>& wanted,
                                    std::string_view tag = {}, std::string_view purpose = {});

// A bank's dated snapshot (`kredit_<yymmdd>` …) that a form looks loans up in
// by account: its index on no_rekening where none leads with it, added by the
// first reader and logged under `module` ("LAPBUL") for `reader` ("Form
// 06.1"). Without it every block of looked-up rows reads the whole snapshot
// again. A table that already has one (a live table's key) is left as it is.
void EnsureAccountIndex(database::Executor& db, const TableRef& snapshot, std::string_view module,
                        std::string_view reader);

}  // namespace tarvik::service::report
