// The report registry status_pelaporan, the core tables of the main database and
// the start-up check that creates them.
#pragma once

#include <string>
#include <vector>

#include "internal/service/patch_result.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
class Executor;
}  // namespace tarvik::database

namespace tarvik::service {

// The registry's one definition: CREATE TABLE IF NOT EXISTS of `table`, which the
// caller passes already quoted (`status_pelaporan` or `db`.`status_pelaporan`).
// Every step that creates a registry uses it.
std::string StatusPelaporanDDL(const std::string& table);

// The 18 core statements in order: the reporting database, eleven core tables
// and two views of the main connection's default database, and both registries.
// `reporting_db` is the checked name of the reporting database.
// defaults: the reporting database's character set and collation clause
// (database::DefaultsOf the core database), empty for the server's.
std::vector<std::string> CoreStatements(const std::string& reporting_db, const std::string& defaults = "");

// Brings the registry of database `db` (a checked name) to its current form: a
// periode narrower than 20 is widened, the old unique key uk_laporan_periode is
// dropped and uk_laporan_prefix added when missing. Appends one result per
// statement run; runs nothing when the registry is current.
void PatchStatusPelaporanIndex(database::Executor& conn, const std::string& db, std::vector<PatchResult>& results);

// The start-up check. Skipped (with a log line, no error) when the main database
// is not configured or its reporting database already has a registry; otherwise
// runs the core statements (30 ms apart, errors ignored), the registry migration
// on both databases and, with a system connection and name, the system database
// step. Fails only with "koneksi database utama belum aktif" or an invalid
// configured name. Safe to run beside a patch run: every statement is idempotent.
Status EnsureCoreTables(database::DBPool& pool, const config::Manager& cfg);

}  // namespace tarvik::service
