// Backup and restore of report tables to .kx9backup files: by type (a group of
// BackupTablesByType, a report's copies by prefix or the core-banking templates)
// and of the whole reporting database. Files are written and read row by row.
// Everything runs in the caller's thread; the service is safe to share, and the
// reconnect listener may swap its connection and names while operations run
// (an operation keeps what it took at its start).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/backup_file.h"
#include "internal/service/maintenance/backup_progress.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// The value bound for a restored cell of a column whose COLUMN_TYPE (lower case)
// is `type`: null and "" give NULL; in date and time columns eight digits and
// 13-digit epoch milliseconds give the local day, and "YYYY-MM-DD..." text keeps
// only the day in a DATE column and its time in DATETIME and TIMESTAMP columns;
// anything else is bound as it is.
database::Param NormalizeValueForInsert(const nlohmann::json& v, const std::string& type);

class BackupService {
 public:
  BackupService(database::Handle db, std::string main_name, std::shared_ptr<BackupProgressTracker> progress);

  // A new main connection; a non-empty name also replaces the two database names.
  void Reconnect(database::Handle db, const std::string& main_name);

  // Writes "<type>-backup-<ms>.kx9backup" into the backup folder and returns its
  // path. Errors: "tipe backup tidak dikenal: <type>", no connection, a write
  // failure, or a table read that failed after some of its rows were written.
  Result<std::string> BackupByType(const std::string& type, const std::string& prefix);
  // Empties and refills each listed table of the file in one transaction of its
  // own. Errors: "format backup tidak valid: ...", "tipe backup tidak dikenal",
  // and a table whose rows failed ("restore tabel <t> gagal: <n> baris gagal, ...",
  // rolled back).
  Status RestoreByType(const std::string& type, const BackupOpener& open, const std::string& prefix);
  Status RestoreByType(const std::string& type, std::string_view bytes, const std::string& prefix) {
    return RestoreByType(type, BytesOpener(bytes), prefix);
  }
  // Every table and view of the reporting database with its definition.
  Result<std::string> BackupFullPelaporan();
  // Checks every definition first (CheckDdl): one refused definition changes
  // nothing. Then recreates tables, fills them (one transaction each) and creates
  // the views last.
  Status RestoreFullPelaporan(const BackupOpener& open);
  Status RestoreFullPelaporan(std::string_view bytes) { return RestoreFullPelaporan(BytesOpener(bytes)); }

  BackupProgressTracker& Progress() { return *progress_; }
  // The folder "pqa_backups" of the system's temporary folder.
  static std::string BackupDir();

 private:
  struct Target {
    database::Handle db;
    std::string main, pelaporan;
  };
  Result<Target> Take() const;

  mutable std::mutex mu_;
  Target target_;
  std::shared_ptr<BackupProgressTracker> progress_;
};

}  // namespace tarvik::service
