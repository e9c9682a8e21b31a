// The report lifecycle shared by the report modules: registry rows of one module
// and the set of tables a report owns in the reporting database. A module passes
// what differs (its code, table set, prefix pattern) and composes its own messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/sent_report.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

struct ModuleSpec {
  std::string kode_laporan;            // registry code of the module, e.g. "LAPBUL"
  std::vector<std::string> table_set;  // template names, in creation order
  std::string prefix_pattern;          // regular expression the whole prefix must match
  // Registry codes whose reports name their tables like this module's (a family
  // such as SLIK and SLIK_LUNAS). Their prefixes cannot be reused; reports of
  // other modules share a prefix freely, since their table names never meet.
  // Empty: the module's own code.
  std::vector<std::string> prefix_owner_codes;
};

// One column of a registry row. Column names come from the code, never a request.
struct RegistryValue {
  std::string column;
  database::Param value;
};

// The text the database client gives when a row is missing; callers put it after
// their own "not found" wording, as the replies always have.
inline constexpr const char* kNoRows = "sql: no rows in result set";

// What a page of a report says once the report is gone (deleted while the page
// was open): its prefix is well formed but no longer registered.
inline constexpr const char* kMsgReportDeleted = "Laporan ini telah dihapus";

// The registry column status_lapor takes "Draft", "Belum Lapor" and "Sudah
// Lapor" only; another text fails Invalid "Status lapor tidak valid: %s".
Status CheckStatusLapor(std::string_view status_lapor);

// Fails with "koneksi database utama tidak tersedia" when the context has no handle.
Result<database::Handle> Connection(const DbContext& ctx);

// Whether a period a request names agrees with the report's registered
// `periode` (Lifecycle::ExportPeriode): empty, the same, or a month asked of a
// daily report whose last day it is. Invalid "periode <requested> berbeda
// dengan periode laporan <prefix> (<periode>)" otherwise.
Status CheckRequestedPeriode(std::string_view prefix, std::string_view periode, std::string_view requested);

// Stateless apart from its ModuleSpec; safe to share between threads.
class Lifecycle {
 public:
  explicit Lifecycle(ModuleSpec spec);
  const ModuleSpec& Spec() const { return spec_; }
  // The module under which runs of its reports are kept: a family's first code
  // (SLIK_LUNAS reports' runs are SLIK's), else the module's own.
  const std::string& RunsModule() const;

  // The prefix matches the module's pattern. Runs no SQL.
  bool PrefixWellFormed(std::string_view prefix) const;
  // Well formed and registered for this module. Fails Invalid with
  // "prefix laporan tidak valid: %s" before any SQL, or NotFound with
  // "prefix laporan %s tidak terdaftar".
  Status CheckPrefix(database::Executor& db, std::string_view prefix) const;
  // CheckPrefix for a prefix a request names: one not registered is the
  // request's fault, so NotFound becomes Invalid with the same message.
  Status CheckRequestPrefix(database::Executor& db, std::string_view prefix) const;
  // CheckPrefix, and the period is the registered report's: a job computes the
  // report of its prefix for that report's period only. Fails Invalid with
  // "periode %s bukan periode laporan %s" otherwise.
  Status CheckJobReport(database::Executor& db, std::string_view prefix, std::string_view periode) const;
  // The registered report's period: an export takes it from the report, never
  // from the request alone. CheckRequestPrefix's failures; a `requested` period
  // that is given and is another (a month asked of a daily report stands for
  // its last day) fails Invalid with "periode <requested> berbeda dengan
  // periode laporan <prefix> (<periode>)".
  Result<std::string> ExportPeriode(database::Executor& db, std::string_view prefix,
                                    std::string_view requested) const;
  // Whether a registered report whose tables would meet this module's owns the prefix.
  Result<bool> PrefixOwned(database::Executor& db, std::string_view prefix) const;
  // This module's rows with the period and report type.
  Result<int64_t> CountReports(database::Executor& db, std::string_view periode, std::string_view jenis) const;

  // This module's row with the id, reading `columns` (a fixed list from the
  // caller's code); nullopt when no row of this module has the id.
  Result<std::optional<database::Row>> FindReport(database::Executor& db, int64_t id, std::string_view columns) const;
  // Inserts a row of this module (kode_laporan is the module's, whatever `row`
  // says) with tanggal_dibuat set to the database's time. Gives the new id.
  Result<int64_t> InsertReport(database::Executor& db, const std::vector<RegistryValue>& row) const;
  // Sets the columns and tanggal_update on this module's row with the id; gives
  // 1 when the module has that row (also when it held these values already), 0
  // when the id names no report of the module.
  Result<uint64_t> UpdateReport(database::Executor& db, int64_t id, const std::vector<RegistryValue>& set) const;
  // Deletes this module's row with the id; gives the rows deleted.
  Result<uint64_t> DeleteReport(database::Executor& db, int64_t id) const;

  // `reporting`.`<prefix>_<template>`, or its work copy while the context's run
  // fills one (DbContext::ReportTable).
  std::string ReportTable(const DbContext& ctx, std::string_view prefix, std::string_view tmpl) const;
  // `main`.`<template>`.
  std::string TemplateTable(const DbContext& ctx, std::string_view tmpl) const;
  // Whether the reporting database holds the prefix's table of the template.
  Result<bool> ReportTableExists(database::Executor& db, const DbContext& ctx, std::string_view prefix,
                                 std::string_view tmpl) const;

  Status EnsureReportingDatabase(database::Executor& db, const DbContext& ctx) const;

  // Creates one table: `target` (qualified) does not exist when called. An
  // error means the table could not be made.
  using TableMaker = std::function<Status(const std::string& tmpl, const std::string& target)>;
  // Fills a table just made. An error means the report would be incomplete.
  using TableFiller = std::function<Status(const std::string& tmpl, const std::string& target)>;

  // Drops, creates, switches to InnoDB and fills every table of the set under a
  // well-formed prefix, in set order. On the first table that cannot be made or
  // filled the tables made so far are dropped again and the error returned, so
  // no half-made set remains. Gives the number of tables made (the whole set).
  Result<int> BuildTables(database::Executor& db, const DbContext& ctx, std::string_view prefix, const TableMaker& make,
                          const TableFiller& fill) const;

  // Drops the set's tables under a well-formed prefix where they exist; errors
  // are ignored. An ill-formed prefix drops nothing.
  void DropTables(database::Executor& db, const DbContext& ctx, std::string_view prefix) const;

  // A whole create: refuses a prefix any registered report owns (Conflict with
  // `exists_message`), inserts the row through `insert` (its errors returned
  // as they are), makes the reporting database and the table set. When the set
  // cannot be made or filled, the row is deleted again and the error returned,
  // so a new try is not blocked by a half-made report. Gives the new id.
  Result<int64_t> Create(const DbContext& ctx, std::string_view prefix, const std::string& exists_message,
                         const std::function<Result<int64_t>(database::Executor&)>& insert, const TableMaker& make,
                         const TableFiller& fill) const;

  // A report whose tables are made LIKE the templates of the main database.
  struct TemplateReport {
    std::string periode;
    std::string jenis;   // jenis_pelaporan
    std::string prefix;  // names the tables; the row holds it as prefix_table
    // The other registry columns; the row is inserted with periode,
    // jenis_pelaporan and prefix_table from above and status_lapor "Draft".
    std::vector<RegistryValue> row;
    // Logged with the table, the template and the error when a table cannot be made.
    std::string make_failed_log;
    // Runs on each table right after it is made (before the engine switch); may be empty.
    TableFiller after_make;
  };
  // Refuses a second report of the period and type (Conflict "Laporan dengan
  // periode %s dan jenis pelaporan %s sudah ada."), then Create: the row (logged
  // "❌ [<kode>] Gagal insert status_pelaporan: %v" or "✅ [<kode>] Laporan baru
  // berhasil dibuat (ID: %d, Prefix: %s)") and the set. Gives the new id.
  Result<int64_t> CreateFromTemplates(const DbContext& ctx, const TemplateReport& report) const;

  // How a module deletes a report with its tables.
  struct Deletion {
    std::string table_head;              // the tables dropped are named "<prefix>_<table_head>…"
    std::string done_log;                // logged with the id once the row is gone
    bool read_error_is_missing = false;  // a failed read of the row answers NotFound too
  };
  // Refuses (Conflict) while a job of the report runs or its run is between two
  // codes: "Laporan sedang diproses oleh <user>: Form 09.1 dari 29 form. Laporan
  // <prefix> tidak dapat dihapus ...", or while a job of it is being started
  // (HoldReportForDelete). Otherwise the hold a delete keeps
  // until the report's row is gone, so that no job of it starts meanwhile; an
  // empty prefix holds nothing.
  Result<ReportHold> HoldForDelete(std::string_view prefix) const;
  // Drops the tables of this module's report and deletes its row, unless one of
  // its jobs runs (HoldForDelete). NotFound
  // "Laporan tidak ditemukan" when no row of the module has the id (or its prefix
  // is NULL); a failed drop is logged and passed over; an ill-formed prefix drops nothing.
  // A report marked sent is deleted only as `confirm` confirms it (CheckSentChange).
  Status DeleteWithTables(const DbContext& ctx, int64_t id, const Deletion& how, const SentConfirm& confirm = {}) const;

  // UpdateReport over the context's connection; NotFound "Laporan tidak ditemukan"
  // when no row of the module has the id.
  Status UpdateExisting(const DbContext& ctx, int64_t id, const std::vector<RegistryValue>& set) const;
  // Sets status_lapor (CheckStatusLapor first) on this module's report:
  // NotFound "Laporan tidak ditemukan" when the module has no row with the id.
  Status UpdateStatus(const DbContext& ctx, int64_t id, const std::string& status_lapor) const;

 private:
  ModuleSpec spec_;
  std::regex prefix_re_;  // spec_.prefix_pattern, compiled once
};

}  // namespace tarvik::service::report
