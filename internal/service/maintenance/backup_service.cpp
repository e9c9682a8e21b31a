// The service's connection and names and its saved-backups folder; the kinds
// of work live beside it: backup_write.cpp (writing files),
// report_restore.cpp (one report's restore) and database_restore.cpp (the
// whole reporting database's).
#include "internal/service/maintenance/backup_service.h"

#include "config/config.h"
#include "pkg/osx/files.h"

namespace tarvik::service {

BackupService::BackupService(database::Handle db, std::string main_name, const report::ModuleRegistry& modules,
                             std::shared_ptr<BackupProgressTracker> progress, std::optional<SavedBackups> saved)
    : modules_(&modules),
      progress_(progress ? std::move(progress) : std::make_shared<BackupProgressTracker>()),
      saved_(saved ? std::move(*saved)
                   : SavedBackups(osx::PathText(osx::Path(config::DataDir("")) / "backups"), nullptr)) {
  target_.db = std::move(db);
  target_.main = main_name;
  target_.pelaporan = config::ReportingDatabaseName(main_name);
}

void BackupService::Reconnect(database::Handle db, const std::string& main_name) {
  std::lock_guard lock(mu_);
  if (db) target_.db = std::move(db);
  if (!main_name.empty()) {
    target_.main = main_name;
    target_.pelaporan = config::ReportingDatabaseName(main_name);
  }
}

Result<BackupService::Target> BackupService::Take() const {
  std::lock_guard lock(mu_);
  if (!target_.db) return Fail("koneksi database utama belum aktif");
  return target_;
}

std::pair<std::string, std::string> BackupService::Names() const {
  std::lock_guard lock(mu_);
  return {target_.main, target_.pelaporan};
}

std::vector<SavedBackups::Entry> BackupService::ListSaved() const {
  auto [main, pelaporan] = Names();
  return saved_.List(main, pelaporan);
}

std::optional<std::string> BackupService::FindSaved(const std::string& name) const {
  auto [main, pelaporan] = Names();
  return saved_.Find(name, main, pelaporan);
}

void BackupService::TidySavedFolder() const {
  saved_.RemoveUnsentDownloads();
  auto [main, pelaporan] = Names();
  (void)saved_.Prune(main, pelaporan);  // logs each file it removes; nothing else to answer at start
}

}  // namespace tarvik::service
