// What both kinds of restore (one report's, the whole reporting database's)
// do alike: passes over the file, and the saved file that keeps what the
// restore replaced.
#pragma once

#include <cstddef>
#include <string>

#include "internal/service/maintenance/backup_file.h"
#include "internal/service/maintenance/saved_backups.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// Events that take a pass over the file and change nothing.
BackupEvents NoEvents();

// One pass over the file from its start.
Status Pass(const BackupOpener& open, bool full, const BackupEvents& events);

// The file that keeps what a restore replaced, so the restore can be undone:
// it goes again when the restore changed nothing, older saved files go by the
// folder's rule once it is kept, and the error of a restore that stopped
// part-way names it.
class SavedBefore {
 public:
  // `written`: the backup of the target written into the folder before the
  // first change; its error fails the restore with nothing changed.
  static Result<SavedBefore> Of(Result<std::string> written, const SavedBackups& folder, std::string main,
                                std::string pelaporan);

  const std::string& Path() const { return path_; }
  // Nothing was restored: the file goes.
  void Forget() const;
  // The restore is done: older files go by the rule.
  void Keep() const;
  // The restore stopped after `restored` tables: with none the file goes and
  // the error stays as it is; otherwise it is kept and the error names it.
  Error Stopped(const Error& e, size_t restored) const;

 private:
  SavedBefore(std::string path, const SavedBackups& folder, std::string main, std::string pelaporan)
      : path_(std::move(path)), folder_(&folder), main_(std::move(main)), pelaporan_(std::move(pelaporan)) {}

  std::string path_;
  const SavedBackups* folder_;
  std::string main_, pelaporan_;
};

}  // namespace tarvik::service
