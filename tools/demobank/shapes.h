// The demo bank reshaped the ways real banks' databases differ from it.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "tools/demobank/calendar.h"

namespace tarvik::demobank {

// Converts every table of database `schema` (the core-banking database, or its
// snapshot database) and the database's default to latin1, as a legacy server
// keeps them. Characters outside latin1 become '?'. The reporting database is
// left alone. Safe to run again.
Status ConvertCoreToLatin1(database::Executor& db, const std::string& schema);

}  // namespace tarvik::demobank

namespace tarvik::demobank {

// A bank without a CKPN database: drops `<main_name>_ckpn`.
Status DropCkpnDatabase(database::Executor& db, const std::string& main_name);

// A bank without the optional tables the reports fall back from: the newer
// debtor-group table, the restructuring and deposit-fee accruals, the
// collateral transactions and the regency reference.
Status DropOptionalTables(database::Executor& main);

// A first-generation core bank: every day of the daily history tables
// (kredit, tabung, deposito, acc) becomes a dated table `<base>_<yymmdd>` in
// the snapshot database `<main_name>_re`, and the dated tables of the core
// database move there, except on `holiday` (YYYY-MM-DD), which has none; then
// the history tables go and the parameters name the first generation read
// from the snapshot database ("RE Folder").
inline constexpr const char* kFirstGenerationHoliday = kHoliday;  // the calendar's holiday
Status MakeFirstGeneration(database::Executor& main, database::Executor& sys, const std::string& main_name,
                           const std::string& holiday);

}  // namespace tarvik::demobank

namespace tarvik::demobank {

// A bank whose core tables carry more columns than the reports read: every
// core-banking table of `<main_name>` and of its snapshot and CKPN databases
// (report templates, `status_pelaporan` and `slik_keuangan`, whose columns
// choose the statement form, left alone) gains, as nullable columns, every
// column name another of those tables carries and it lacks, except the pairs
// the reports probe to choose a column (they would change the choice).
Status WidenCoreTables(database::Executor& main, const std::string& main_name);

}  // namespace tarvik::demobank

namespace tarvik::demobank {

// The program's own tables in the core database (report templates, the
// reporting registry), as a regular expression over lower-case table names.
const char* ProgramTablesPattern();

// A bank that gives the reporting tool SELECT alone on its core: the account
// `user` at any host and at localhost (password `password`) may read the core database and its snapshot
// and CKPN databases, and do anything on the system and reporting databases and
// on the program's own tables in the core database.
Status MakeReadOnlyCoreAccount(database::Executor& server, const std::string& main_name, const std::string& sys_name,
                               const std::string& user, const std::string& password);

}  // namespace tarvik::demobank

namespace tarvik::demobank {

// A core application that names its tables in capitals, on a server that
// compares table names by case: every core table of `<main_name>` and of its
// snapshot and CKPN databases (the program's own left alone) is renamed, a
// one-word name with a capital (`Nasabah`), a longer one all in capitals
// (`APP_KODE_KANTOR`). On a server that ignores case the names do not change.
Status RenameCoreTablesToOtherCase(database::Executor& main, const std::string& main_name);

}  // namespace tarvik::demobank
