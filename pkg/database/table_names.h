// Table names as a core-banking database spells them. On a server that compares
// table names by case (lower_case_table_names=0) a core application may have made
// `APP_KODE_KANTOR` or `Nasabah`; the reports name them in lower case. The names
// of a connection set's core databases are read once from the catalogue, and
// `Qualified` writes every table of those databases as the catalogue spells it.
// Safe for concurrent use: loads replace a database's names whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::database {

class Executor;

// Reads the tables of `schemas` in one catalogue read and keeps their spelling
// for `TableName`. On a server that ignores the case of names nothing is kept
// (and names kept before for these databases are dropped). Two tables of one
// database whose names differ only in case cannot be told apart: both are left
// as the statements spell them, the error names every such pair, and a job
// (a thread with a statement watch) that names one of them fails naming it.
Status LoadTableNames(Executor& db, const std::vector<std::string>& schemas);

// The spelling of `table` in `schema` that the last load found, compared
// without regard to case; `table` itself when none was found or loaded.
std::string TableName(std::string_view schema, std::string_view table);

}  // namespace tarvik::database
