// Backup and restore of report tables to .kx9backup files: by type (a group of
// BackupTablesOf, a report's copies by prefix or the core-banking templates)
// and of the whole reporting database. Files are written and read row by row,
// in the server's own backup folder (SavedBackups): a download's file until it
// is sent, and what each restore replaced, kept by the folder's rule.
// Everything runs in the caller's thread; the service is safe to share, and the
// reconnect listener may swap its connection and names while operations run
// (an operation keeps what it took at its start).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/backup_file.h"
#include "internal/service/maintenance/backup_progress.h"
#include "internal/service/maintenance/backup_reports.h"
#include "internal/service/maintenance/saved_backups.h"
#include "internal/service/report/module_registry.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// The value bound for a restored cell of a column whose COLUMN_TYPE (lower case)
// is `type`: null gives NULL; "" stays "" in a text column and gives NULL in any
// other; in date and time columns eight digits and 13-digit epoch milliseconds
// give the local day, and "YYYY-MM-DD..." text keeps only the day in a DATE
// column and its time in DATETIME and TIMESTAMP columns; anything else is bound
// as it is.
database::Param NormalizeValueForInsert(const nlohmann::json& v, const std::string& type);

class BackupService {
 public:
  // `modules`: the report modules whose backup groups and reports a by-type
  // backup names (it outlives the service). `saved`: the server's own backup
  // folder and its keep rule; without one, the folder "backups" of
  // config::DataDir("") with the default rule.
  BackupService(database::Handle db, std::string main_name, const report::ModuleRegistry& modules,
                std::shared_ptr<BackupProgressTracker> progress, std::optional<SavedBackups> saved = std::nullopt);

  // A new main connection; a non-empty name also replaces the two database names.
  void Reconnect(database::Handle db, const std::string& main_name);

  // Writes "<type>-<prefix>-<yyyymmdd-hhmmss>WIB.kx9backup" ("<type>-<stamp>"
  // without a prefix; Asia/Jakarta time) into the download folder, opening
  // with the record of what it holds, and returns its path. Every table of the
  // type that exists is written, an empty one as [] (a restore empties it); a
  // table that does not exist is left out (a restore leaves it as it is). A
  // prefix must name a registered report of the type's module
  // (CheckBackupPrefix). Errors: "tipe backup tidak dikenal: <type>", the
  // prefix's refusal, no connection, a write failure, or "gagal membaca tabel
  // <t>: ..." for a table that exists and cannot be read (no file is left then).
  Result<std::string> BackupByType(const std::string& type, const std::string& prefix);

  // A table of the file whose rows went nowhere, and why.
  struct SkippedTable {
    std::string table;   // the target table (the prefix's copy, or the template)
    std::string reason;  // "tabel tidak ada", "kolom tidak cocok dengan tabel", ...
  };
  struct TableCount {
    std::string table;
    int64_t rows = 0;
  };
  struct RestoreOutcome {
    size_t restored = 0;              // tables made exactly what the file holds (refilled or emptied)
    int64_t rows = 0;                 // rows now in them
    std::vector<TableCount> tables;   // each with the rows now in it
    std::vector<TableCount> emptied;  // tables the file holds empty that had rows: the rows removed
    std::vector<SkippedTable> skipped;
    std::string saved;  // the file that holds what the restore replaced
  };

  // What a by-type file holds: its record (none in files of older versions)
  // and each member with its rows (-1: the member leaves its table as it is,
  // see RestoreByType).
  struct FileSummary {
    std::optional<BackupRecord> record;
    std::vector<TableCount> tables;
  };
  // What a restore would replace and with what.
  struct RestorePreview {
    std::string type, module, prefix, periode, database;  // the target
    std::vector<TableCount> target;                       // the type's tables there now (-1: not there)
    std::vector<TableCount> emptied;                      // of them, those with rows the file holds empty
    FileSummary file;
    bool same_periode = true, same_bank = true;  // true where the file does not say
    // What konfirmasiSumber must name for this file ("<prefix>@<database>");
    // empty when the file matches the target or does not say.
    std::string confirm_source;
  };
  // Reads the whole file (its shape and kind checked as a restore checks them)
  // and counts the target's rows; changes nothing. Errors as RestoreByType's
  // checks, before any question is asked.
  Result<RestorePreview> PreviewRestore(const std::string& type, const BackupOpener& open, const std::string& prefix);

  // The confirmation a restore needs: `prefix` names the target report (needed
  // for any restore into a report), `source` the file's report and bank as
  // PreviewRestore names them (needed when their period or bank differs).
  struct RestoreConfirm {
    std::string prefix, source;
    std::string sent;  // konfirmasiLapor: the prefix of a target marked sent (report::CheckSentChange)
    // Who restores and the file's name as uploaded: the report's pages say its
    // tables came from that backup.
    std::string user, file;
  };
  // Makes each table of the file exactly what the file holds, each in one
  // transaction of its own: a member with rows empties and refills its table,
  // a member without rows empties it. Files of earlier versions are read as
  // they meant it: null was a table without rows, and empties its table when
  // the file names every table of its type (a whole backup); [] was a table
  // missing or unreadable, and leaves its table as it is, as does null in a
  // file that names only some tables. Members are matched to the type's
  // tables without regard to case.
  // The kind comes from the file: a file whose record names another type, or
  // (without a record) holds a member that is no table of the type, is refused
  // (Invalid), as is a file naming a table twice. A prefix must name a
  // registered report of the type's module (CheckBackupPrefix, checked before
  // the file is read); one restore per report at a time, none while a job of
  // the report runs (report::HoldReportForRestore, Conflict). The confirmation
  // must name the target (and the file's source when that is another period or
  // bank): otherwise Conflict and nothing changes. Before the first table
  // changes, what the type's tables hold is written to a saved file
  // (`saved`, kept by the folder's rule), so the restore can be undone.
  // A member with rows whose target does not exist, whose first row names a
  // column the target lacks, or that is no table of the type is skipped and
  // named in the outcome. Errors: "format backup tidak valid: ...", "tipe backup
  // tidak dikenal", a table whose rows failed ("restore tabel <t> gagal: <n>
  // baris gagal, ...", rolled back; tables before it stay restored and the
  // message names the saved file), and Invalid "tidak ada tabel yang
  // dipulihkan: <why>" when no table was restored (nothing changed then).
  Result<RestoreOutcome> RestoreByType(const std::string& type, const BackupOpener& open, const std::string& prefix,
                                       const RestoreConfirm& confirm);
  Result<RestoreOutcome> RestoreByType(const std::string& type, std::string_view bytes, const std::string& prefix,
                                       const RestoreConfirm& confirm) {
    return RestoreByType(type, BytesOpener(bytes), prefix, confirm);
  }
  // Every table and view of the reporting database with its definition, named
  // "dbpelaporan-full-<yyyymmdd-hhmmss>WIB.kx9backup" and opening with its record
  // (type "dbpelaporan", the two database names, time, version). An object
  // whose definition or rows cannot be read ends it with an error naming the
  // object, and no file is left.
  Result<std::string> BackupFullPelaporan();

  // What a full restore would replace (the reporting database) and what the
  // file holds; changes nothing. Errors as RestoreFullPelaporan's checks.
  struct FullPreview {
    std::string database, database_pelaporan;  // the target
    std::optional<BackupRecord> record;        // none in files of older versions
    size_t objects = 0;                        // tables and views of the file
    bool same_bank = true;                     // true where the file does not say
    // What konfirmasiPrefix and konfirmasiSumber must name; the source is
    // "<reporting database>@<database>" of the file, empty when the file
    // matches or does not say.
    std::string confirm_prefix, confirm_source;
  };
  Result<FullPreview> PreviewFullRestore(const BackupOpener& open);

  // Checks every definition first (CheckDdl): one refused definition, or a
  // member named twice, changes nothing. One full restore at a time (Conflict).
  // The confirmation must name the reporting database (`prefix`) and,
  // for a file of another bank, its source as PreviewFullRestore names it:
  // otherwise Conflict and nothing changes. Before the first object changes,
  // the whole reporting database is written to a backup file of its own
  // (`saved`). A table with a definition is built and filled under a spare
  // name and then takes the old one's name; views follow the same way after
  // the tables. Rows without a definition are added to the table there, in one
  // transaction. A table that fails keeps exactly what it had; the others are
  // still restored, and the error names every one that failed (and the saved
  // file when something was restored). The outcome counts the objects restored
  // and each table's rows.
  Result<RestoreOutcome> RestoreFullPelaporan(const BackupOpener& open, const RestoreConfirm& confirm);
  Result<RestoreOutcome> RestoreFullPelaporan(std::string_view bytes, const RestoreConfirm& confirm) {
    return RestoreFullPelaporan(BytesOpener(bytes), confirm);
  }
  // Drops what a full restore that was cut off (the process killed) left under
  // its spare names in the reporting database; the server calls it at start,
  // when no restore can be running. Gives how many objects went.
  Result<int64_t> RemoveLeftoverSpares();

  BackupProgressTracker& Progress() { return *progress_; }

  // The saved files of this server's databases, newest first (SavedBackups::List).
  std::vector<SavedBackups::Entry> ListSaved() const;
  // The path of a saved file of this server's databases; nullopt otherwise.
  std::optional<std::string> FindSaved(const std::string& name) const;
  const SavedBackups& Saved() const { return saved_; }
  // At start: removes what unsent downloads left and applies the keep rule.
  void TidySavedFolder() const;

 private:
  struct Target {
    database::Handle db;
    std::string main, pelaporan;
  };
  Result<Target> Take() const;
  // What a backup or a restore of one report acts on: the type's tables, the
  // connection and the registered report of the type's module that `prefix`
  // names. Another prefix would reach another report's tables, or none: it is
  // refused and logged under `tag` ("BACKUP", "RESTORE") and `action`.
  struct ReportTarget {
    std::vector<std::string> tables;
    Target t;
    BackupReport report;
  };
  Result<ReportTarget> TakeReport(const std::string& type, const std::string& prefix, const char* tag,
                                  const char* action) const;
  // The database names, with or without a connection.
  std::pair<std::string, std::string> Names() const;
  Result<std::string> WriteFull(const Target& t, const std::string& dir);
  Result<std::string> WriteByType(const Target& t, const std::string& dir, const std::string& type,
                                  const std::string& prefix, const std::string& periode, const std::string& module);

  const report::ModuleRegistry* modules_;
  mutable std::mutex mu_;
  Target target_;
  std::shared_ptr<BackupProgressTracker> progress_;
  SavedBackups saved_;
};

// A name a full restore gives the objects it builds or parks ("tvk_new_<ms>_<n>",
// "tvk_old_<ms>_<n>"); the full backup leaves such objects out.
bool IsRestoreSpare(std::string_view name);

}  // namespace tarvik::service
