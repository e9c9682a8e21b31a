/*
 * Keeps reports through their life: a report is a row in status_pelaporan plus a set of tables
 * whose names start with its prefix. Creation refuses a taken prefix, inserts the row, builds the
 * tables from the module's table set, and takes both back if the building fails. Deletion goes the
 * other way: it holds the report against its jobs, drops the tables, then removes the row.
 * Registry reads and writes are tied to the module's own code, or to its owner codes when prefix
 * ownership is tested. Table names go into the SQL as text, so the prefix must pass the format
 * check before a table is made or dropped.
 */
#include "internal/service/report/lifecycle.h"

#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "internal/service/report/report_title.h"
#include "pkg/database/schema_defaults.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

using database::Param;
using database::Quote;

namespace {

std::unexpected<Error> PrefixMalformed(std::string_view prefix) {
  return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", prefix), ErrorKind::Invalid);
}
// CheckRequestPrefix recognises this case by its NotFound kind, so the kind is part of the
// contract and not just a label.
std::unexpected<Error> PrefixUnregistered(std::string_view prefix) {
  return Fail(fmt::Sprintf("prefix laporan %s tidak terdaftar", prefix), ErrorKind::NotFound);
}

}  // namespace

// Turns a context without a main handle into an error, so callers may write `**conn` once the
// result has been tested.
Result<database::Handle> Connection(const DbContext& ctx) {
  if (!ctx.db) return Fail("koneksi database utama tidak tersedia");
  return ctx.db;
}

// The pattern is read from spec_, not from the argument, which has been moved from by then. This
// needs spec_ declared ahead of prefix_re_ in the class. A pattern that does not compile makes the
// constructor throw std::regex_error.
Lifecycle::Lifecycle(ModuleSpec spec)
    : spec_(std::move(spec)), prefix_re_(spec_.prefix_pattern, std::regex::ECMAScript) {}

// The whole prefix must match the pattern, not just a part of it. Empty text is refused first,
// even under a pattern that would accept it.
bool Lifecycle::PrefixWellFormed(std::string_view prefix) const {
  if (prefix.empty()) return false;
  // Identifier quoting characters never pass, whatever a pattern allows.
  if (prefix.find_first_of("`'\"\\") != std::string_view::npos) return false;
  return std::regex_match(prefix.begin(), prefix.end(), prefix_re_);
}

// Three outcomes a caller can tell apart: Invalid for a malformed prefix (no query is run), the
// database's error when the read fails, and NotFound when no row of this module has the prefix.
Status Lifecycle::CheckPrefix(database::Executor& db, std::string_view prefix) const {
  if (!PrefixWellFormed(prefix)) return PrefixMalformed(prefix);
  auto row = db.QueryRow("SELECT COUNT(*) AS n FROM status_pelaporan WHERE kode_laporan = ? AND prefix_table = ?",
                         spec_.kode_laporan, prefix);
  if (!row) return Fail(row.error());
  // COUNT(*) yields a row even when nothing matches, so the number has to be tested as well as the
  // row.
  if (!*row || (**row)["n"].AsInt() == 0) return PrefixUnregistered(prefix);
  return {};
}

// Same check for a prefix that came with a request: an unregistered one is bad input there, so
// NotFound becomes Invalid with the same message. Other errors pass unchanged.
Status Lifecycle::CheckRequestPrefix(database::Executor& db, std::string_view prefix) const {
  auto st = CheckPrefix(db, prefix);
  if (!st && st.error().Is(ErrorKind::NotFound)) return Fail(st.error().Message(), ErrorKind::Invalid);
  return st;
}

// The comparison inside SUM gives 1 or 0 per row, so of_periode counts the rows of that period.
// With two rows under the prefix and one of them in the period, n is 2 and of_periode is 1, which
// passes. SUM over no rows is NULL, hence the COALESCE. The period is bound first because its
// placeholder stands in the select list.
Status Lifecycle::CheckJobReport(database::Executor& db, std::string_view prefix, std::string_view periode) const {
  if (!PrefixWellFormed(prefix)) return PrefixMalformed(prefix);
  // Registered, and of that period: one read at every job's start.
  auto row = db.QueryRow(
      "SELECT COUNT(*) AS n, COALESCE(SUM(periode = ?), 0) AS of_periode FROM status_pelaporan "
      "WHERE kode_laporan = ? AND prefix_table = ?",
      periode, spec_.kode_laporan, prefix);
  if (!row) return Fail(row.error());
  // Tested before the period: an unregistered prefix also has of_periode 0 and would otherwise be
  // reported as a wrong period.
  if (!*row || (**row)["n"].AsInt() == 0) return PrefixUnregistered(prefix);
  if ((**row)["of_periode"].AsInt() == 0)
    return Fail(fmt::Sprintf("periode %s bukan periode laporan %s", periode, prefix), ErrorKind::Invalid);
  return {};
}

// The period returned is the one stored with the report; the requested one is merely compared with
// it. An unregistered prefix is Invalid here, not NotFound as in CheckPrefix.
Result<std::string> Lifecycle::ExportPeriode(database::Executor& db, std::string_view prefix,
                                             std::string_view requested) const {
  if (!PrefixWellFormed(prefix)) return PrefixMalformed(prefix);
  auto row = db.QueryRow(
      "SELECT s.periode FROM status_pelaporan s WHERE s.kode_laporan = ? AND s.prefix_table = ? LIMIT 1",
      spec_.kode_laporan, prefix);
  if (!row) return Fail(row.error());
  if (!*row) return Fail(fmt::Sprintf("prefix laporan %s tidak terdaftar", prefix), ErrorKind::Invalid);
  std::string periode = (**row)[0].Text();
  if (auto st = CheckRequestedPeriode(prefix, periode, requested); !st) return std::unexpected(st.error());
  return periode;
}

// An empty request accepts the report's own period. Otherwise the texts must be equal, or a
// six-character month must lead to the daily report's date: 202402 fits a report of 20240229 but
// not one of 20240228. The reverse, a day asked of a monthly report, is refused.
Status CheckRequestedPeriode(std::string_view prefix, std::string_view periode, std::string_view requested) {
  if (requested.empty() || requested == periode) return {};
  // A month asked of a daily report stands for its last day, as a daily export reads it.
  auto day = Period::Day(requested);
  // A request that Period::Day cannot read leaves `day` false and ends in the refusal below, not
  // in an error of its own.
  if (periode.size() == 8 && requested.size() == 6 && day && day->ymd == periode) return {};
  return Fail(fmt::Sprintf("periode %s berbeda dengan periode laporan %s (%s)", requested, prefix, periode),
              ErrorKind::Invalid);
}

// Tells whether a row under one of the owner codes already has the prefix. Modules that share
// owner codes thus see each other's reports, while the other lookups here go by kode_laporan
// alone.
Result<bool> Lifecycle::PrefixOwned(database::Executor& db, std::string_view prefix) const {
  std::vector<database::Param> args{std::string(prefix)};
  // Falling back to the module's own code keeps the IN list from being empty, which would be a
  // syntax error. The conditional yields a temporary vector, kept alive by the const reference.
  const auto& codes =
      spec_.prefix_owner_codes.empty() ? std::vector<std::string>{spec_.kode_laporan} : spec_.prefix_owner_codes;
  std::string in;
  for (const auto& c : codes) {
    in += in.empty() ? "?" : ",?";
    // Placeholders and arguments grow together, after the prefix at the front: two codes give
    // "?,?" and three arguments.
    args.emplace_back(c);
  }
  auto row = db.QueryRowV(
      "SELECT COUNT(*) AS n FROM status_pelaporan WHERE prefix_table = ? AND kode_laporan IN (" + in + ")", args);
  if (!row) return Fail(row.error());
  return *row && (**row)["n"].AsInt() > 0;
}

Result<int64_t> Lifecycle::CountReports(database::Executor& db, std::string_view periode,
                                        std::string_view jenis) const {
  auto row = db.QueryRow(
      "SELECT COUNT(*) AS n FROM status_pelaporan WHERE kode_laporan = ? AND periode = ? AND jenis_pelaporan = ?",
      spec_.kode_laporan, periode, jenis);
  if (!row) return Fail(row.error());
  return *row ? (**row)["n"].AsInt() : 0;
}

// `columns` is pasted into the statement, so it must be text fixed in the code, never input. The
// code in the condition makes another module's id come back as no row.
Result<std::optional<database::Row>> Lifecycle::FindReport(database::Executor& db, int64_t id,
                                                           std::string_view columns) const {
  return db.QueryRow("SELECT " + std::string(columns) + " FROM status_pelaporan WHERE id = ? AND kode_laporan = ?", id,
                     spec_.kode_laporan);
}

// The module's code is put in first and one given in `row` is skipped, so a caller can neither
// register a report under another code nor name the column twice. `row` must not hold
// tanggal_dibuat, which is added below.
Result<int64_t> Lifecycle::InsertReport(database::Executor& db, const std::vector<RegistryValue>& row) const {
  std::string cols = "kode_laporan";
  std::vector<Param> args{Param(spec_.kode_laporan)};
  for (const auto& v : row) {
    if (v.column == "kode_laporan") continue;
    cols += ", " + Quote(v.column);
    args.push_back(v.value);
  }
  cols += ", tanggal_dibuat";
  // NOW() is written out and has no argument: two values in `row` make three placeholders,
  // counting the code, for four columns.
  auto r = db.ExecV(
      "INSERT INTO status_pelaporan (" + cols + ") VALUES (" + database::Placeholders(args.size()) + ", NOW())", args);
  if (!r) return Fail(r.error());
  return static_cast<int64_t>(r->last_insert_id);
}

// Returns 0 only when the module has no such row; UpdateExisting relies on that to report a
// missing report.
Result<uint64_t> Lifecycle::UpdateReport(database::Executor& db, int64_t id,
                                         const std::vector<RegistryValue>& set) const {
  std::string sql = "UPDATE status_pelaporan SET ";
  std::vector<Param> args;
  for (const auto& v : set) {
    sql += Quote(v.column) + " = ?, ";
    args.push_back(v.value);
  }
  // The timestamp closes the list, so the comma left by the loop needs no trimming and an empty
  // `set` still gives a valid statement.
  sql += "tanggal_update = NOW() WHERE id = ? AND kode_laporan = ?";
  args.emplace_back(id);
  args.emplace_back(spec_.kode_laporan);
  auto r = db.ExecV(sql, args);
  if (!r) return Fail(r.error());
  if (r->affected > 0) return r->affected;
  // The server counts changed rows only: a row that already held these values
  // (a second click within the same second) is still there.
  auto row = FindReport(db, id, "id");
  if (!row) return Fail(row.error());
  return *row ? 1u : 0u;
}

// The code the job runs are kept under. HoldForDelete and DeleteReport must both use it, or the
// hold and the forgetting would concern different runs.
const std::string& Lifecycle::RunsModule() const {
  return spec_.prefix_owner_codes.empty() ? spec_.kode_laporan : spec_.prefix_owner_codes.front();
}

// The prefix is read first because it cannot be looked up once the row is gone. If that read fails
// the row is still deleted, and just the forgetting of its runs is left out.
Result<uint64_t> Lifecycle::DeleteReport(database::Executor& db, int64_t id) const {
  auto row = FindReport(db, id, "prefix_table");
  auto r = db.Exec("DELETE FROM status_pelaporan WHERE id = ? AND kode_laporan = ?", id, spec_.kode_laporan);
  if (!r) return Fail(r.error());
  // A report made again under the prefix starts with no runs.
  if (r->affected > 0 && row && *row && !(**row)["prefix_table"].IsNull())
    ForgetReportRuns(RunsModule(), (**row)["prefix_table"].Text());
  return r->affected;
}

// The name is prefix, underscore, template. ReportTableExists and DeleteWithTables build the same
// form by hand, so a change here must be made there too.
std::string Lifecycle::ReportTable(const DbContext& ctx, std::string_view prefix, std::string_view tmpl) const {
  return ctx.ReportTable(std::string(prefix) + "_" + std::string(tmpl));
}

std::string Lifecycle::TemplateTable(const DbContext& ctx, std::string_view tmpl) const {
  return Quote(ctx.main_name) + "." + Quote(tmpl);
}

// Schema and table name are compared as values here, so they are bound bare, without identifier
// quotes.
Result<bool> Lifecycle::ReportTableExists(database::Executor& db, const DbContext& ctx, std::string_view prefix,
                                          std::string_view tmpl) const {
  auto row =
      db.QueryRow("SELECT COUNT(*) AS n FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                  ctx.pelaporan_name, std::string(prefix) + "_" + std::string(tmpl));
  if (!row) return Fail(row.error());
  return *row && (**row)["n"].AsInt() > 0;
}

Status Lifecycle::EnsureReportingDatabase(database::Executor& db, const DbContext& ctx) const {
  // The core's defaults: the report tables it makes without their own compare with the core's columns.
  auto r =
      db.Exec("CREATE DATABASE IF NOT EXISTS " + Quote(ctx.pelaporan_name) + database::DefaultsOf(db, ctx.main_name));
  if (!r) return Fail(r.error());
  return {};
}

// Builds the whole table set or leaves none of it, and returns the number of tables made. DDL
// commits implicitly in MySQL, so a transaction could not take the tables back; `undo` drops them
// by hand. If the third template fails, `made` holds two names, `undo` adds the third and drops
// all three.
Result<int> Lifecycle::BuildTables(database::Executor& db, const DbContext& ctx, std::string_view prefix,
                                   const TableMaker& make, const TableFiller& fill) const {
  if (!PrefixWellFormed(prefix)) return PrefixMalformed(prefix);
  std::vector<std::string> made;
  auto undo = [&](const std::string& target, const Error& err) -> Result<int> {
    made.push_back(target);  // the maker may have left it behind before it failed
    // A drop that fails is logged and the rest go on; the caller gets the error that started the
    // undo.
    for (const auto& t : made) {
      if (auto r = db.Exec("DROP TABLE IF EXISTS " + t); !r)
        logger::Printf("⚠️ [%s] Gagal menghapus tabel %s: %v", spec_.kode_laporan, t, r.error());
    }
    return Fail(err);
  };
  for (const auto& tmpl : spec_.table_set) {
    std::string target = ReportTable(ctx, prefix, tmpl);
    // Clears a leftover table of that name so the maker starts from nothing. This destroys data,
    // so the prefix must not belong to a living report: Create tests ownership before it comes
    // here.
    if (auto r = db.Exec("DROP TABLE IF EXISTS " + target); !r)
      return undo(target, fmt::Errorf("gagal menghapus tabel %s: %w", target, r.error()));
    if (auto st = make(tmpl, target); !st) return undo(target, st.error());
    // Done before the filling, so the filler's rows go into an InnoDB table.
    if (auto r = db.Exec("ALTER TABLE " + target + " ENGINE=InnoDB"); !r)
      return undo(target, fmt::Errorf("gagal mengubah engine tabel %s: %w", target, r.error()));
    if (fill) {
      if (auto st = fill(tmpl, target); !st) return undo(target, st.error());
    }
    // Added only when the table is finished; a failing one is added by `undo` instead, so no name
    // is listed twice.
    made.push_back(target);
  }
  return static_cast<int>(made.size());
}

void Lifecycle::DropTables(database::Executor& db, const DbContext& ctx, std::string_view prefix) const {
  if (!PrefixWellFormed(prefix)) return;
  // Clean-up after the failure the caller reports: a table that cannot be dropped stays, and a new
  // report under the prefix is then refused as existing rather than built on it.
  for (const auto& tmpl : spec_.table_set) (void)db.Exec("DROP TABLE IF EXISTS " + ReportTable(ctx, prefix, tmpl));
}

// The order matters: ownership is tested before anything is written, because BuildTables drops
// tables that stand under the prefix. The row then goes in ahead of the tables, so a failed insert
// leaves them untouched.
Result<int64_t> Lifecycle::Create(const DbContext& ctx, std::string_view prefix, const std::string& exists_message,
                                  const std::function<Result<int64_t>(database::Executor&)>& insert,
                                  const TableMaker& make, const TableFiller& fill) const {
  if (!PrefixWellFormed(prefix)) return PrefixMalformed(prefix);
  auto conn = Connection(ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  auto owned = PrefixOwned(db, prefix);
  if (!owned) return Fail(owned.error());
  if (*owned) return Fail(exists_message, ErrorKind::Conflict);

  auto id = insert(db);
  if (!id) return Fail(id.error());

  // Not fatal by itself: if the database is there, the tables can still be made; if it is missing,
  // BuildTables fails and the row is taken back.
  if (auto st = EnsureReportingDatabase(db, ctx); !st)
    logger::Printf("⚠️ [%s] Gagal create database pelaporan %s: %v", spec_.kode_laporan, ctx.pelaporan_name,
                   st.error());
  auto made = BuildTables(db, ctx, prefix, make, fill);
  // BuildTables has already undone its tables here, so the row is what remains to remove. If that
  // fails too, the message carries both errors and wraps the one from the deletion.
  if (!made) {
    // Without its tables the row would only block the next try.
    if (auto del = DeleteReport(db, *id); !del)
      return Fail(fmt::Errorf("%v; baris laporan %d tidak terhapus: %w", made.error(), *id, del.error()));
    return Fail(made.error());
  }
  return *id;
}

// Creates a report whose tables are copies of the template tables in the main database. A report
// is refused twice over with the same message: here by period and kind, then in Create by prefix.
Result<int64_t> Lifecycle::CreateFromTemplates(const DbContext& ctx, const TemplateReport& report) const {
  auto conn = Connection(ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const std::string& kode = spec_.kode_laporan;
  std::string exists =
      fmt::Sprintf("Laporan dengan periode %s dan jenis pelaporan %s sudah ada.", report.periode, report.jenis);
  if (auto n = CountReports(db, report.periode, report.jenis); n && *n > 0) return Fail(exists, ErrorKind::Conflict);

  // InsertReport adds the module's code itself. The extra columns in report.row must not repeat
  // the four set here, or the statement would name a column twice.
  auto insert = [&](database::Executor& ex) -> Result<int64_t> {
    std::vector<RegistryValue> row = {{"periode", report.periode},
                                      {"jenis_pelaporan", report.jenis},
                                      {"prefix_table", report.prefix},
                                      {"status_lapor", "Draft"}};
    row.insert(row.end(), report.row.begin(), report.row.end());
    auto id = InsertReport(ex, row);
    if (!id) {
      logger::Printf("❌ [%s] Gagal insert status_pelaporan: %v", kode, id.error());
      return Fail(id.error());
    }
    logger::Printf("✅ [%s] Laporan baru berhasil dibuat (ID: %d, Prefix: %s)", kode, *id, report.prefix);
    return *id;
  };
  // CREATE TABLE ... LIKE copies columns and indexes but no rows; rows the report needs from the
  // start are left to after_make, which may be empty.
  auto make = [&](const std::string& tmpl, const std::string& target) -> Status {
    if (auto r = db.Exec("CREATE TABLE " + target + " LIKE " + TemplateTable(ctx, tmpl)); !r) {
      // make_failed_log is a format string and must take target, template and error in this order.
      logger::Printf(report.make_failed_log, target, tmpl, r.error());
      return Fail(fmt::Errorf("gagal membuat tabel %s: %w", target, r.error()));
    }
    return report.after_make ? report.after_make(tmpl, target) : Status{};
  };
  return Create(ctx, report.prefix, exists, insert, make, nullptr);
}

// An empty prefix has no jobs to hold against and gets an empty hold. Otherwise the caller must
// keep the returned hold until the row is deleted.
Result<ReportHold> Lifecycle::HoldForDelete(std::string_view prefix) const {
  if (prefix.empty()) return ReportHold();
  std::optional<ReportBusy> busy;
  auto hold = HoldReportForDelete(RunsModule(), std::string(prefix), &busy);
  if (hold) return hold;
  // `busy` is filled when a process stands in the way. Left empty, the hold failed for another
  // reason, and that error is passed on instead of a Conflict.
  if (!busy) {
    logger::Printf("⚠️ [%s] %s", spec_.kode_laporan, hold.error().Message());
    return Fail(hold.error());
  }
  // Its job would go on writing into tables that are gone, its run would start
  // its next form on a report that no longer exists, and the clerk's page would
  // keep a report that no longer exists.
  std::string msg = fmt::Sprintf(
      "%s. Laporan %s tidak dapat dihapus sebelum proses itu berakhir: tunggu hingga selesai atau hentikan proses "
      "itu terlebih dahulu",
      busy->text, BankReportTitle(spec_.kode_laporan, prefix));
  logger::Printf("⚠️ [%s] %s (prefix %s)", spec_.kode_laporan, msg, prefix);
  return Fail(msg, ErrorKind::Conflict);
}

// Deletes the report after the confirmation check, which comes before the hold so that a refused
// deletion holds nothing. A table that cannot be dropped is logged and does not stop the deletion.
Status Lifecycle::DeleteWithTables(const DbContext& ctx, int64_t id, const Deletion& how,
                                   const SentConfirm& confirm) const {
  auto conn = Connection(ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const std::string& kode = spec_.kode_laporan;
  auto row = FindReport(db, id, "prefix_table");
  // With read_error_is_missing set, a failed read falls through to the next line and is answered
  // as a report not found.
  if (!row && !how.read_error_is_missing) return Fail(row.error());
  if (!row || !*row || (**row)["prefix_table"].IsNull()) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  std::string prefix = (**row)["prefix_table"].Text();
  if (auto st = CheckSentDelete(db, {kode}, id, confirm); !st) return st;
  // Held until the row is gone: no job of the report starts meanwhile.
  auto hold = HoldForDelete(prefix);
  if (!hold) return Fail(hold.error());
  logger::Printf("🗑️ [%s] Menghapus laporan ID=%d (prefix: %s)...", kode, id, prefix);
  if (PrefixWellFormed(prefix)) {
    // The report's tables and the work tables its jobs made, all named by the prefix.
    std::string head = prefix + "_" + how.table_head;
    // LEFT is used because the underscore is a wildcard in LIKE. With prefix "ab" and an empty
    // table_head, head is "ab_" of length 3: "ab_x" is taken, "abc_x" is not.
    auto tables = db.Query(
        "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND LEFT(TABLE_NAME, ?) = ?",
        ctx.pelaporan_name, static_cast<int64_t>(head.size()), head);
    if (tables) {
      for (const auto& t : *tables) {
        std::string name = t["t"].Text();
        // The server may compare by a collation that ignores case; this repeats the test byte for
        // byte before a table is dropped.
        if (name.rfind(head, 0) != 0) continue;
        if (auto r = db.Exec("DROP TABLE IF EXISTS " + database::Qualified(ctx.pelaporan_name, name)); !r)
          logger::Printf("⚠️ [%s] Gagal menghapus tabel %s: %v", kode, name, r.error());
      }
    }
  } else {
    logger::Printf("⚠️ [%s] Prefix laporan ID=%d tidak valid (%s): tabel tidak dihapus", kode, id, prefix);
  }
  // The row goes last: if the work stops earlier, the report can still be found and deleted again.
  auto del = DeleteReport(db, id);
  if (!del) {
    logger::Printf("❌ [%s] Gagal menghapus status_pelaporan ID=%d: %v", kode, id, del.error());
    return Fail(del.error());
  }
  // The row was there at the first read, so zero means it was removed in between.
  if (*del == 0) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  logger::Printf(how.done_log, id);
  return {};
}

Status Lifecycle::UpdateExisting(const DbContext& ctx, int64_t id, const std::vector<RegistryValue>& set) const {
  auto conn = Connection(ctx);
  if (!conn) return Fail(conn.error());
  auto r = UpdateReport(**conn, id, set);
  if (!r) return Fail(r.error());
  if (*r == 0) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  return {};
}

// The comparison is exact: "draft" in lower case is refused.
Status CheckStatusLapor(std::string_view status_lapor) {
  // Another text would be stored as an empty status and still succeed.
  if (status_lapor != "Draft" && status_lapor != "Belum Lapor" && status_lapor != "Sudah Lapor")
    return Fail(fmt::Sprintf("Status lapor tidak valid: %s", status_lapor), ErrorKind::Invalid);
  return {};
}

// The text is checked before a connection is asked for, so a bad status gives Invalid even without
// a database.
Status Lifecycle::UpdateStatus(const DbContext& ctx, int64_t id, const std::string& status_lapor) const {
  if (auto st = CheckStatusLapor(status_lapor); !st) return st;
  return UpdateExisting(ctx, id, {{"status_lapor", status_lapor}});
}

}  // namespace tarvik::service::report
