// The report templates of the demo bank's core-banking database: the tables from
// which each monthly (LAPBUL) and SLIK report copies its own tables.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Creates, in `main` (its default database), every LAPBUL template lbi_2018_*
// (auto-increment `id` key, the columns of its regulator file layout, and the
// ledger columns of the ledger forms), the SLIK segment templates slik_*, and a
// few position rows of the ledger templates (Forms 01 and 02, in the demo chart
// of accounts). Idempotent: existing tables and rows are kept.
Status CreateTemplates(database::Executor& main);

// SQL type of a layout's type word. Texts stay short enough that the widest
// layouts fit MySQL's row size in utf8.
std::string LayoutSqlType(const std::string& word);

}  // namespace tarvik::demobank
