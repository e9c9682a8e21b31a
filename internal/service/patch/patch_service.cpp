/*
 * Carries out one patch run over live databases as a fixed sequence of SQL steps. A run first
 * claims an atomic flag, checks the configured names and takes its connections; then come the core
 * statements, the master statements, the default relaxation, the system database and the engine
 * conversion. One results vector is passed by reference through these steps, and each appends to
 * it, while the progress store is moved forward alongside. A failed statement becomes an entry and
 * the next one still runs, whereas a cancellation is noticed between statements and leads to a
 * common closing routine. The free functions in the patch namespace work on text or a given
 * connection and know nothing of the progress store.
 */
#include "internal/service/patch/patch_service.h"

#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <thread>

#include "config/config.h"
#include "config/manager.h"
#include "internal/service/core_tables.h"
#include "internal/service/patch/statements.h"
#include "internal/service/patch_sys.h"
#include "pkg/database/database.h"
#include "pkg/database/pool.h"
#include "pkg/database/schema_defaults.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/progress/progress.h"
#include "pkg/text/text.h"

namespace tarvik::service {
namespace {

using text::Trim;

constexpr const char* kSkippedDrop = "Skipped DROP TABLE to preserve data";
constexpr const char* kStoppedQuery = "Patch dihentikan";
constexpr const char* kStoppedError = "permintaan dibatalkan sebelum patch selesai";

void Pause(std::chrono::milliseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

// An empty std::function throws when called, so it is tested first; a caller that passes no
// callback can never be cancelled.
bool IsCancelled(const std::function<bool()>& cancelled) { return cancelled && cancelled(); }

// The first n characters of a UTF-8 text, never splitting one.
std::string CutChars(const std::string& s, size_t n, bool* cut) {
  // Both sizes are in bytes, so a shorter result means that something was cut off, whatever the
  // width of the characters.
  auto kept = text::CutToChars(s, n);
  *cut = kept.size() < s.size();
  return std::string(kept);
}

// A column, index or key the statement adds to the bank's tables.
bool AddsToTable(const std::string& stmt) {
  // Matching is done on an upper-cased copy, so the statement that is run and logged keeps its own
  // case. The answer only decides whether a log line is written.
  std::string upper = stmt;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("ALTER TABLE") != std::string::npos && upper.find(" ADD ") != std::string::npos;
}

// Runs one statement and appends one entry, filled by position: statement, success, error text,
// message. The error goes into the entry and is not returned, which is why the loops that call
// this carry on after a failure.
void Record(database::Executor& conn, const std::string& stmt, std::vector<PatchResult>& results) {
  auto r = conn.Exec(stmt);
  if (r && AddsToTable(stmt)) logger::Printf("➕ [PATCH] %s", stmt);
  if (r)
    results.push_back({stmt, true, "", ""});
  else
    results.push_back({stmt, false, r.error().Message(), ""});
}

// Searching backwards from position 0 can only match at the very start, so the rest of a long
// statement is not scanned.
bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

namespace patch {

bool TableExists(database::Executor& conn, const std::string& schema, const std::string& table) {
  auto row = conn.QueryRow("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ? AND table_name = ?",
                           schema, table);
  // The order of the tests matters: the query must have succeeded, then a row must be present, and
  // only then may the count be read.
  return row && *row && (**row)[0].AsInt() > 0;
}

std::string DisplayText(const std::string& stmt) {
  std::string out;
  out.reserve(stmt.size());
  bool in_space = false;
  for (char c : stmt) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      in_space = true;
      continue;
    }
    // The blank is held back until another visible character arrives, which drops leading and
    // trailing white space without a second pass. For example, "  drop  table\n x " becomes "DROP
    // TABLE X". Literals are upper-cased too, so this text is for showing and matching and must
    // not be executed.
    if (in_space && !out.empty()) out.push_back(' ');
    in_space = false;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

bool IsProtectedDrop(const std::string& display) {
  // The prefixes are compared with the display text, so a new entry has to be upper case with
  // single blanks or it will never match.
  for (std::string_view p :
       {"DROP TABLE IF EXISTS OBX_", "DROP TABLE OBX_", "DROP TABLE IF EXISTS SCV_REF_", "DROP TABLE SCV_REF_"}) {
    if (StartsWith(display, p)) return true;
  }
  return false;
}

std::string Rewrite(const std::string& stmt, const std::string& display) {
  // Compiled once and kept, since this function is called for each master statement that is run.
  static const std::regex create_table(R"(CREATE\s+TABLE)", std::regex::icase);
  static const std::regex myisam(R"(ENGINE\s*=\s*MyISAM)", std::regex::icase);
  std::string out = stmt;
  // The decision is taken on the normalised display text but the edit is made on the original, so
  // names and literals keep their case. "create table obx_a (" becomes "CREATE TABLE IF NOT EXISTS
  // obx_a (", while a statement that already has the clause is left alone here.
  if ((StartsWith(display, "CREATE TABLE OBX_") || StartsWith(display, "CREATE TABLE SCV_REF_")) &&
      display.find("IF NOT EXISTS") == std::string::npos) {
    out = std::regex_replace(out, create_table, "CREATE TABLE IF NOT EXISTS");
  }
  out = std::regex_replace(out, myisam, "ENGINE=InnoDB");
  out = text::ReplaceAll(std::move(out), "DEFAULT CHARSET=latin1", "DEFAULT CHARSET=utf8");
  out = text::ReplaceAll(std::move(out), "DEFAULT CHARSET=utf8mb4", "DEFAULT CHARSET=utf8");
  return out;
}

void RunDynamicAlterDefaultNull(database::Executor& conn, const std::string& schema, std::vector<PatchResult>& results,
                                const PatchPauses& pauses, const std::function<bool()>& cancelled) {
  // MySQL reports a literal default as it stands, MariaDB in quotes; both forms count.
  auto rows = conn.Query(
      "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE FROM information_schema.columns "
      "WHERE TABLE_SCHEMA = ? AND TABLE_NAME LIKE 'lbi_2018%' AND COLUMN_DEFAULT IS NOT NULL "
      "AND COLUMN_DEFAULT IN ('', '0', '0.00', '''''', '''0''', '''0.00''') "
      "ORDER BY TABLE_NAME, ORDINAL_POSITION",
      schema);
  if (!rows) {
    results.push_back({fmt::Sprintf("Generate ALTER DEFAULT NULL (%s)", schema), false, rows.error().Message(), ""});
    return;
  }
  struct Column {
    std::string name, type;
    bool not_null;
  };
  // Remembers tables in the order the query returned them; the map only groups the columns and
  // would impose its own sorting.
  std::vector<std::string> order;
  std::map<std::string, std::vector<Column>> by_table;
  size_t columns = 0;
  for (const auto& row : *rows) {
    std::string table = row[0].Text(), column = row[1].Text();
    if (table.empty() || column.empty()) continue;
    auto [it, added] = by_table.try_emplace(table);
    if (added) order.push_back(table);
    it->second.push_back({column, row[2].Text(), row[3].Text() == "NO"});
    ++columns;
  }
  // Recorded even when nothing was found; the counts are then 0 and the loop below does nothing.
  results.push_back({fmt::Sprintf("Scan ALTER DEFAULT NULL (%s)", schema), true, "",
                     fmt::Sprintf("Ditemukan %d kolom pada %d tabel untuk %s", columns, order.size(), schema)});

  for (const auto& table : order) {
    Pause(pauses.relax_table);
    const auto& cols = by_table[table];
    // Ten columns give batches of 4, 4 and 2. With the default pauses such a table waits 50 + 3 *
    // 40 = 170 ms in total.
    for (size_t i = 0; i < cols.size(); i += 4) {
      // Returns without reporting the cancellation, so the caller has to ask again afterwards.
      // Batches already altered stay altered.
      if (IsCancelled(cancelled)) return;
      std::string clauses;
      size_t n = std::min<size_t>(4, cols.size() - i);
      for (size_t k = i; k < i + n; ++k) {
        if (!clauses.empty()) clauses += ", ";
        // MODIFY restates the column definition, so the type read from information_schema has to
        // be repeated. A NOT NULL int column yields "int DEFAULT NULL NULL", the last word stating
        // that it now accepts NULL.
        clauses += fmt::Sprintf("MODIFY %s %s DEFAULT NULL%s", database::Quote(cols[k].name), cols[k].type,
                                cols[k].not_null ? " NULL" : "");
      }
      Pause(pauses.relax_alter);
      // The columns of a batch share one statement, so they succeed or fail together; a failure
      // does not hold back the next batch.
      auto r = conn.Exec("ALTER TABLE " + database::Qualified(schema, table) + " " + clauses);
      std::string label = fmt::Sprintf("ALTER TABLE %s.%s (%d kolom)", schema, table, n);
      if (r)
        results.push_back({label, true, "", ""});
      else
        results.push_back({label, false, r.error().Message(), ""});
    }
  }
}

void ConvertAllTablesToInnoDB(database::Executor& conn, const std::string& schema, std::vector<PatchResult>& results,
                              const PatchPauses& pauses, const std::function<bool()>& cancelled) {
  auto rows = conn.Query(
      "SELECT TABLE_NAME FROM information_schema.tables WHERE TABLE_SCHEMA = ? AND ENGINE = 'MyISAM' "
      "ORDER BY TABLE_NAME",
      schema);
  if (!rows) return;
  // The names are collected before the first ALTER, so the list being worked through does not
  // shift as tables change engine.
  std::vector<std::string> tables;
  for (const auto& row : *rows) {
    if (!row[0].Text().empty()) tables.push_back(row[0].Text());
  }
  if (tables.empty()) return;
  logger::Printf("🔄 [PATCH] Mengonversi %d tabel MyISAM menjadi InnoDB pada skema `%s`...", tables.size(), schema);
  for (const auto& table : tables) {
    if (IsCancelled(cancelled)) return;
    Pause(pauses.convert);
    std::string stmt = "ALTER TABLE " + database::Qualified(schema, table) + " ENGINE=InnoDB";
    auto r = conn.Exec(stmt);
    if (r)
      results.push_back({stmt, true, "", fmt::Sprintf("Konversi %s.%s: MyISAM -> InnoDB berhasil", schema, table)});
    else
      results.push_back({stmt, false, r.error().Message(), ""});
  }
}

}  // namespace patch

// Either pointer may be null: a run then finds no usable name or no connection and ends with a
// recorded failure.
PatchService::PatchService(std::shared_ptr<database::DBPool> pool, std::shared_ptr<config::Manager> cfg,
                           progress::Store& store)
    : pool_(std::move(pool)), cfg_(std::move(cfg)), store_(store) {}

Result<std::vector<PatchResult>> PatchService::RunPatch(const std::function<bool()>& cancelled) {
  bool expected = false;
  // Test and set happen in one atomic step, so of two simultaneous callers exactly one gets
  // through and the other is refused at once instead of waiting.
  if (!running_.compare_exchange_strong(expected, true)) {
    return Fail("Patch sedang berjalan, tunggu hingga selesai.", ErrorKind::Conflict);
  }
  // Clears the flag on every way out, exceptions included. It is declared only after the flag was
  // won, so a refused caller cannot release another caller's run.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{running_};
  return Run(cancelled);
}

std::vector<PatchResult> PatchService::Run(const std::function<bool()>& cancelled) {
  const std::string key = kPatchProgressKey;
  std::vector<PatchResult> results;

  auto cfg = cfg_ ? cfg_->GetConfig() : nullptr;
  // A missing configuration leaves both names empty, and the check below then refuses the run.
  // Past that check cfg_ is known to be non-null, which the later dereference for the admin users
  // relies on.
  std::string main_name = cfg ? Trim(cfg->database_main.name) : "";
  std::string sys_name = cfg ? Trim(cfg->database_sys.name) : "";
  if (!MainNameUsable(main_name, results)) return results;
  const std::string reporting = config::ReportingDatabaseName(main_name);

  store_.Init(key, fmt::Sprintf("Memulai pembaruan skema & struktur database: %s dan %s...", main_name, reporting));
  results.push_back(
      {fmt::Sprintf("Memulai pembaruan skema & struktur database: `%s` dan `%s`...", main_name, reporting), true, "",
       ""});

  database::Handle main = pool_ ? pool_->GetMain() : nullptr;
  database::Handle sys = pool_ ? pool_->GetSys() : nullptr;
  // The main connection is required, but a missing system connection merely skips the system step.
  if (!main) {
    store_.Error(key, "Koneksi database utama belum aktif");
    results.push_back({"Koneksi Database Utama", false, "Koneksi database utama belum aktif", ""});
    return results;
  }

  if (!RunCore(*main, main_name, reporting, results, cancelled)) return Stopped(results);
  if (!RunMaster(*main, main_name, results, cancelled)) return Stopped(results);

  if (IsCancelled(cancelled)) return Stopped(results);
  store_.Update(key, "processing", 88, "Sinkronisasi struktur dan default value kolom...");
  patch::RunDynamicAlterDefaultNull(*main, reporting, results, pauses_, cancelled);

  // An unusable system name costs only that step: the failure is recorded and the run goes on to
  // the engine conversion.
  if (sys && !config::IsValidDatabaseName(sys_name)) {
    results.push_back(
        {"Validasi Nama Database Sistem", false, fmt::Sprintf("Nama database sistem tidak valid: %q", sys_name), ""});
  } else if (sys) {
    if (IsCancelled(cancelled)) return Stopped(results);
    store_.Update(key, "processing", 93, "Memperbarui skema sistem & konfigurasi...");
    PatchSysDatabase(*sys, sys_name, AdminUsers(*cfg_), results);
  }

  if (IsCancelled(cancelled)) return Stopped(results);
  store_.Update(key, "processing", 97, "Optimalisasi engine tabel ke InnoDB...");
  patch::ConvertAllTablesToInnoDB(*main, reporting, results, pauses_, cancelled);
  // Asked again because the conversion may have returned early; without this a cancelled run would
  // be published as done.
  if (IsCancelled(cancelled)) return Stopped(results);

  store_.Done(key, fmt::Sprintf("Patch master selesai (%d query diproses)", results.size()));
  logger::Printf("✅ Patch master selesai dieksekusi: %d query dijalankan.", results.size());
  return results;
}

bool PatchService::MainNameUsable(const std::string& main_name, std::vector<PatchResult>& results) {
  const std::string key = kPatchProgressKey;
  if (main_name.empty()) {
    store_.Error(key, "Database utama belum dikonfigurasi (DatabaseMain.Name kosong).");
    results.push_back({"Validasi Nama Database Utama", false,
                       "Database utama belum dikonfigurasi (DatabaseMain.Name kosong). Konfigurasikan database "
                       "terlebih dahulu di menu Pengaturan.",
                       ""});
    return false;
  }
  // The names are formatted into statements; a saved configuration is checked,
  // a hand-edited file may not be.
  if (!config::IsValidDatabaseName(main_name)) {
    std::string msg = fmt::Sprintf("Nama database utama tidak valid: %q", main_name);
    store_.Error(key, msg);
    results.push_back({"Validasi Nama Database Utama", false, msg, ""});
    return false;
  }
  return true;
}

// Shared end of the cancelled paths, so that the result list and the progress record both close as
// stopped.
std::vector<PatchResult> PatchService::Stopped(std::vector<PatchResult>& results) {
  const std::string key = kPatchProgressKey;
  results.push_back({kStoppedQuery, false, kStoppedError, ""});
  store_.Stop(key, fmt::Sprintf("Patch dihentikan (%d query diproses)", results.size()));
  logger::Printf("🛑 [PATCH] Patch dihentikan setelah %d query.", results.size());
  return results;
}

bool PatchService::RunCore(database::Executor& main, const std::string& main_name, const std::string& reporting,
                           std::vector<PatchResult>& results, const std::function<bool()>& cancelled) {
  const std::string key = kPatchProgressKey;
  auto core = CoreStatements(reporting, database::DefaultsOf(main, main_name));
  const int core_n = static_cast<int>(core.size());
  for (int k = 1; k <= core_n; ++k) {
    if (IsCancelled(cancelled)) return false;
    if (k % 5 == 0 || k == core_n) {
      // This phase fills 0 to 15 percent. With 12 statements, updates come at 5, 10 and 12 and
      // show 6, 12 and 15, as integer division rounds down.
      store_.Update(key, "processing", 15 * k / core_n,
                    fmt::Sprintf("Inisialisasi skema pelaporan (%d/%d)...", k, core_n));
    }
    Pause(pauses_.core);
    Record(main, core[k - 1], results);
  }

  PatchStatusPelaporanIndex(main, main_name, results);
  PatchStatusPelaporanIndex(main, reporting, results);
  return true;
}

bool PatchService::RunMaster(database::Executor& main, const std::string& main_name, std::vector<PatchResult>& results,
                             const std::function<bool()>& cancelled) {
  const std::string key = kPatchProgressKey;
  // Looked up once, after the core statements have run, because the answers shape the statement
  // list. A failed lookup counts as an absent table.
  bool has_entry_buku = patch::TableExists(main, main_name, "obx_entry_buku");
  bool has_mapping = patch::TableExists(main, main_name, "obx_mapping");
  auto master = patch::MasterStatements(main_name, has_entry_buku, has_mapping);
  const size_t n = master.size();
  logger::Printf("⏳ [PATCH] Memulai eksekusi %d master query secara bertahap & aman...", n);
  store_.Update(key, "processing", 15, fmt::Sprintf("Memulai eksekusi %d master query skema pelaporan...", n));

  for (size_t j = 1; j <= n; ++j) {
    std::string stmt = Trim(master[j - 1]);
    // Blank entries are not run or recorded but keep their place in the count, so j and n refer to
    // the whole list.
    if (stmt.empty()) continue;
    if (IsCancelled(cancelled)) return false;
    Pause(pauses_.master);
    std::string display = patch::DisplayText(stmt);
    if (j % 10 == 0 || j == n) {
      double pct = 100.0 * static_cast<double>(j) / static_cast<double>(n);
      logger::Printf("⏳ [PATCH] Progres master query %d/%d (%.1f%%)...", j, n, pct);
      bool cut = false;
      std::string shown = CutChars(display, 55, &cut);
      if (cut) shown += "...";
      // Maps this phase onto 15 to 85 percent, multiplying before dividing so the integer fraction
      // is not lost. At 50 of 200 the text says 25% while the bar stands at 15 + 17 = 32.
      store_.Update(key, "processing", static_cast<int64_t>(15 + 70 * j / n),
                    fmt::Sprintf("Query %d/%d (%.0f%%): %s", j, n, std::round(pct), shown));
    }
    // Tested before anything is executed. The skipped statement still gets a successful entry with
    // an explanatory message, so the list shows what was left out.
    if (patch::IsProtectedDrop(display)) {
      results.push_back({stmt, true, "", kSkippedDrop});
      continue;
    }
    // The rewritten text is what gets recorded, so the entry shows the statement as it was really
    // sent.
    Record(main, patch::Rewrite(stmt, display), results);
  }
  return true;
}

}  // namespace tarvik::service
