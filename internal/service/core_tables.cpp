/*
 * Builds the DDL of the core tables and runs it at start-up over the main connection.
 * EnsureCoreTables first decides whether there is anything to do, then executes CoreStatements in
 * list order, then lets PatchStatusPelaporanIndex alter registries that were already there and
 * that CREATE TABLE IF NOT EXISTS left as they were. The registry is built from one definition for
 * both the main and the reporting database. A failing statement does not stop the run; the
 * migration step collects its outcomes in a list, which start-up discards.
 */
#include "internal/service/core_tables.h"

#include <chrono>
#include <thread>

#include "config/config.h"
#include "config/manager.h"
#include "internal/repository/mysql/access_names.h"
#include "internal/service/patch_sys.h"
#include "pkg/database/database.h"
#include "pkg/database/pool.h"
#include "pkg/database/schema_defaults.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/logger/logger.h"

namespace tarvik::service {

using database::Quote;

// The table name goes into the SQL text unchanged, so quoting is the caller's duty. The unique key
// covers code and prefix together: one kode_laporan may appear once under each prefix_table, and
// since MySQL treats NULLs as distinct, rows with a NULL prefix never collide. A column or key
// changed here reaches new tables only; existing ones need a matching step in
// PatchStatusPelaporanIndex.
std::string StatusPelaporanDDL(const std::string& table) {
  return "CREATE TABLE IF NOT EXISTS " + table +
         " (`id` INT(11) NOT NULL AUTO_INCREMENT, `kode_laporan` VARCHAR(20) NOT NULL, "
         "`nama_laporan` VARCHAR(100) NOT NULL, `periode` VARCHAR(20) NOT NULL, `tahun` CHAR(4) DEFAULT NULL, "
         "`bulan` CHAR(2) DEFAULT NULL, `tanggal` CHAR(2) DEFAULT NULL, "
         "`status_lapor` ENUM('Sudah Lapor','Belum Lapor','Draft') DEFAULT 'Draft', "
         "`tanggal_dibuat` DATETIME DEFAULT NULL, `tanggal_update` DATETIME DEFAULT NULL, "
         "`dibuat_oleh` VARCHAR(50) DEFAULT NULL, `keterangan` TEXT, `jenis_pelaporan` VARCHAR(50) DEFAULT NULL, "
         "`periode_pengiriman` VARCHAR(50) DEFAULT NULL, `no_surat` TEXT, `prefix_table` VARCHAR(100) DEFAULT NULL, "
         "`tgl_lunas_mulai` DATE DEFAULT NULL, `tgl_lunas_selesai` DATE DEFAULT NULL, "
         "`duplikasi_data` VARCHAR(10) DEFAULT 'tidak', PRIMARY KEY (`id`), "
         "UNIQUE KEY `uk_laporan_prefix` (`kode_laporan`, `prefix_table`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
}

namespace {

// Gives menu_master and report_master the same columns. Both carry an index called
// idx_report_master_kode, which works because MySQL index names are scoped to their table. That
// index is not unique, so the database accepts a repeated kode. The name is placed between
// backticks without escaping, so pass literals only.
std::string MasterTable(const char* name) {
  return std::string("CREATE TABLE IF NOT EXISTS `") + name +
         "` (`id` BIGINT(20) NOT NULL AUTO_INCREMENT, `kode` VARCHAR(100) NOT NULL, `nama` VARCHAR(200) NOT NULL, "
         "`kategori` VARCHAR(100) DEFAULT NULL, `deskripsi` TEXT, `aktif` TINYINT(4) DEFAULT 1, "
         "`created_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, `updated_at` TIMESTAMP NULL, "
         "PRIMARY KEY (`id`), KEY `idx_report_master_kode` (`kode`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
}

// The two process tables differ only in the type of auto_time, which is spliced in as raw SQL and
// must therefore be a literal column type: TIME for eom_process, VARCHAR(255) for daily_process.
std::string ProcessTable(const char* name, const char* auto_time) {
  return std::string("CREATE TABLE IF NOT EXISTS `") + name +
         "` (`id` INT NOT NULL AUTO_INCREMENT, `name` VARCHAR(100) NOT NULL, `description` VARCHAR(255) NOT NULL, "
         "`jenis` VARCHAR(100), `enabled` TINYINT(1) NOT NULL DEFAULT 1, `config_schema` LONGTEXT, "
         "`is_auto` TINYINT(1) DEFAULT 0, `auto_time` " +
         auto_time + " DEFAULT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
}

}  // namespace

// The order is part of the contract. The reporting database is created first because the last
// statement puts a registry into it, and each view follows the tables it selects from, since MySQL
// refuses a view on a missing table. The views are dropped and created again, so a changed
// definition takes effect on the next run. Their LEFT JOIN keeps a layout whose master row is
// gone, with NULL in the master columns.
std::vector<std::string> CoreStatements(const std::string& reporting_db, const std::string& defaults) {
  return {
      "CREATE DATABASE IF NOT EXISTS " + Quote(reporting_db) + defaults,
      "CREATE TABLE IF NOT EXISTS `report_render_job` (`id` VARCHAR(36) NOT NULL, `status` VARCHAR(20), "
      "`type` VARCHAR(20), `result_path` VARCHAR(255), `error` TEXT, "
      "`created_at` TIMESTAMP DEFAULT CURRENT_TIMESTAMP, `updated_at` TIMESTAMP NULL, PRIMARY KEY (`id`)) "
      "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      MasterTable("menu_master"),
      "CREATE TABLE IF NOT EXISTS `menu_layout` (`id` BIGINT(20) NOT NULL AUTO_INCREMENT, "
      "`menu_id` BIGINT(20) NOT NULL, `layout_json` LONGTEXT NOT NULL, `sql_konten` LONGTEXT, `param_json` LONGTEXT, "
      "`ddl_json` LONGTEXT, `created_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, `updated_at` TIMESTAMP NULL, "
      "PRIMARY KEY (`id`), KEY `idx_menu_layout_menu_id` (`menu_id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      MasterTable("report_master"),
      "CREATE TABLE IF NOT EXISTS `report_layout` (`id` BIGINT(20) NOT NULL AUTO_INCREMENT, "
      "`report_id` BIGINT(20) NOT NULL, `layout_json` LONGTEXT NOT NULL, `sql_konten` LONGTEXT, "
      "`param_json` LONGTEXT, `created_at` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "`updated_at` TIMESTAMP NULL, PRIMARY KEY (`id`), KEY `idx_report_layout_report_id` (`report_id`)) "
      "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS `eoy_process_log` (`job_id` VARCHAR(64) NOT NULL, "
      "`kode_perkiraan` VARCHAR(64) NOT NULL, `type` VARCHAR(20), `tanggal` DATE NOT NULL, "
      "`status` VARCHAR(16) NOT NULL, `start_time` DATETIME NOT NULL, `end_time` DATETIME, `error` TEXT, "
      "PRIMARY KEY (`job_id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS `eoy_config` (`kode_perkiraan` VARCHAR(64) NOT NULL, "
      "`is_auto` TINYINT(1) NOT NULL DEFAULT 0, `auto_time` VARCHAR(8), PRIMARY KEY (`kode_perkiraan`)) "
      "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      "CREATE TABLE IF NOT EXISTS `eom_process_log` (`job_id` VARCHAR(64) NOT NULL, `eom_id` VARCHAR(64) NOT NULL, "
      "`name` VARCHAR(128) NOT NULL, `type` VARCHAR(32) NOT NULL, `tanggal` DATE NOT NULL, "
      "`status` VARCHAR(16) NOT NULL, `start_time` DATETIME NOT NULL, `end_time` DATETIME, `error` TEXT, "
      "PRIMARY KEY (`job_id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      ProcessTable("eom_process", "TIME"),
      "CREATE TABLE IF NOT EXISTS `daily_process_log` (`job_id` VARCHAR(64) NOT NULL, "
      "`eom_id` VARCHAR(64) NOT NULL, `name` VARCHAR(128) NOT NULL, `type` VARCHAR(32) NOT NULL, "
      "`tanggal` DATE NOT NULL, `tanggal_awal` DATE NOT NULL, `tanggal_akhi` DATE NOT NULL, "
      "`status` VARCHAR(16) NOT NULL, `start_time` DATETIME NOT NULL, `end_time` DATETIME, `error` TEXT, "
      "PRIMARY KEY (`job_id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
      ProcessTable("daily_process", "VARCHAR(255)"),
      "DROP VIEW IF EXISTS report_template_view",
      "CREATE VIEW `report_template_view` AS SELECT rl.id AS layout_id, rl.report_id AS report_id, "
      "rm.kode AS report_kode, rm.nama AS report_nama, rm.kategori AS report_kategori, "
      "rm.deskripsi AS report_deskripsi, rl.layout_json, rl.sql_konten, rl.param_json, rl.created_at, rl.updated_at "
      "FROM `report_layout` rl LEFT JOIN `report_master` rm ON rm.id = rl.report_id",
      "DROP VIEW IF EXISTS menu_template_view",
      "CREATE VIEW `menu_template_view` AS SELECT rl.id AS layout_id, rl.menu_id AS menu_id, "
      "rm.kode AS menu_kode, rm.nama AS menu_nama, rm.kategori AS menu_kategori, "
      "rm.deskripsi AS menu_deskripsi, rl.layout_json, rl.sql_konten, rl.param_json, rl.ddl_json, rl.created_at, "
      "rl.updated_at FROM `menu_layout` rl LEFT JOIN `menu_master` rm ON rm.id = rl.menu_id",
      StatusPelaporanDDL("`status_pelaporan`"),
      StatusPelaporanDDL(database::Qualified(reporting_db, "status_pelaporan")),
  };
}

// The width and the two indexes are looked up in information_schema and handled separately, so a
// half-migrated registry gets just the statements it still lacks.
void PatchStatusPelaporanIndex(database::Executor& conn, const std::string& db, std::vector<PatchResult>& results) {
  std::string table = database::Qualified(db, "status_pelaporan");
  // Runs one statement and appends its outcome. A failure is stored with its message and not
  // thrown or returned, so the steps after it still run; the info text is kept for successes only.
  auto record = [&](const std::string& stmt, const std::string& info) {
    auto r = conn.Exec(stmt);
    if (r) logger::Printf("➕ [DB] %s", stmt);
    if (r)
      results.push_back({stmt, true, "", info});
    else
      results.push_back({stmt, false, r.error().Message(), ""});
  };

  auto len = conn.QueryRow(
      "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.columns WHERE table_schema = ? "
      "AND table_name = 'status_pelaporan' AND column_name = 'periode'",
      db);
  // The query may fail, find no such column, or return NULL, which is what a column that is not a
  // character type reports. In each case the width is unknown and the column is left alone.
  if (len && *len && !(**len)[0].IsNull()) {
    int64_t old = (**len)[0].AsInt();
    // A width of 7 gives 7 < 20 and is widened; 20 or more is kept, so a wider column is never cut
    // down.
    if (old < 20) {
      record("ALTER TABLE " + table + " MODIFY COLUMN periode VARCHAR(20)",
             fmt::Sprintf("Perlebar status_pelaporan.periode -> VARCHAR(20) (sebelumnya %d)", old));
    }
  }

  // The statistics view holds one row per indexed column, so the two-column uk_laporan_prefix
  // would come back twice without the GROUP BY.
  auto idx = conn.Query(
      "SELECT index_name FROM information_schema.statistics WHERE table_schema = ? AND table_name = 'status_pelaporan' "
      "AND index_name IN ('uk_laporan_periode', 'uk_laporan_prefix') GROUP BY index_name",
      db);
  // Without this answer both flags would stay false and the key would be added blindly.
  if (!idx) return;
  bool has_periode = false, has_prefix = false;
  for (const auto& row : *idx) {
    const std::string& name = row[0].Text();
    if (name == "uk_laporan_periode") has_periode = true;
    if (name == "uk_laporan_prefix") has_prefix = true;
  }
  // With only the old key present both statements run; with both keys present only the drop does;
  // with only the new key neither does.
  if (has_periode) record("ALTER TABLE " + table + " DROP INDEX uk_laporan_periode", "");
  if (!has_prefix)
    record("ALTER TABLE " + table + " ADD UNIQUE KEY uk_laporan_prefix (kode_laporan, prefix_table)", "");
}

Status EnsureCoreTables(database::DBPool& pool, const config::Manager& cfg) {
  auto names = repository::ReadDatabaseNames(cfg);
  if (!names) return Fail(names.error());
  // An unconfigured database counts as success, so a first start can go on without it.
  if (names->main.empty()) {
    logger::Print("ℹ️ Database utama belum dikonfigurasi, lewati EnsureCoreTables pada startup.");
    return {};
  }
  std::string reporting = config::ReportingDatabaseName(names->main);
  // The name is checked before it is built into any DDL, because identifiers cannot be bound as
  // parameters.
  if (!config::IsValidDatabaseName(reporting)) return Fail(fmt::Sprintf("nama database tidak valid: %q", reporting));
  auto main = pool.GetMain();
  if (!main) return Fail("koneksi database utama belum aktif");

  auto count = main->QueryRow(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ? AND table_name = 'status_pelaporan'",
      reporting);
  // The reporting registry is the last of the core statements, so a run cut short before it is
  // repeated at the next start. A failed count also falls through to the full run instead of
  // skipping it.
  if (count && *count && (**count)[0].AsInt() > 0) {
    logger::Printf("⚡ [STARTUP] Tabel inti `%s.status_pelaporan` sudah siap. Melewati eksekusi auto-patch DDL startup.",
                   reporting);
    return {};
  }

  // The reporting database takes its character set and collation from the main one.
  for (const auto& stmt : CoreStatements(reporting, database::DefaultsOf(*main, names->main))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Start-up's patch is best effort and may fail harmlessly (a right the account lacks, a table
    // already there): the administrator's database patch runs the same statements and reports each.
    (void)main->Exec(stmt);
  }
  std::vector<PatchResult> discarded;
  // Runs after the creation loop, so a registry made a moment ago already has its final form and
  // only older ones are altered.
  PatchStatusPelaporanIndex(*main, names->main, discarded);
  PatchStatusPelaporanIndex(*main, reporting, discarded);

  // The system database has its own connection and is optional: without a connection or a name
  // this step is skipped and start-up still succeeds.
  if (auto sys = pool.GetSys(); sys && !names->sys.empty()) {
    PatchSysDatabase(*sys, names->sys, AdminUsers(cfg), discarded);
  }
  return {};
}

}  // namespace tarvik::service
