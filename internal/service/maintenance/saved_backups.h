// What a restore replaced stays in the server's own backup folder (under its
// data folder, never a folder other installations share), so the restore can be
// undone: the files are listed and served only when their record names this
// server's databases, and kept by a stated rule. The folder is read at each
// call; safe to share between threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/maintenance/backup_file.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// How many saved files stay: the newest per_report of each report (a module's
// templates count as one report) and the newest `full` of the whole reporting
// database. Values below 1 are read as 1.
struct KeepRule {
  int per_report = 10;
  int full = 3;
};
// The rule in the words the Backup page shows.
std::string KeepRuleText(const KeepRule& rule);

// Backup names and times are in Asia/Jakarta and say so: "<yyyymmdd-hhmmss>WIB"
// in a file name, "YYYY-MM-DD HH:MM:SS WIB" in a record.
std::string BackupStampNow();
std::string BackupTimeNow();
// A record's time as the pages show it, "YYYY-MM-DD HH:MM:SS WIB": a time
// without a zone (files of earlier versions, written in the bank's local time)
// is read as WIB. Empty when it is no such time.
std::string BackupTimeWib(std::string_view waktu);
// The time a backup file's name carries ("...-20240215-103000WIB.kx9backup", or
// without "WIB" in earlier names, read as WIB), as BackupTimeWib gives it.
std::string BackupTimeOfName(std::string_view name);

class SavedBackups {
 public:
  // `dir` holds the saved files (the owner's alone); `rule` is asked at each prune.
  SavedBackups(std::string dir, std::function<KeepRule()> rule);

  const std::string& Dir() const { return dir_; }
  // Where a backup for download waits until it is sent: "<dir>/unduhan".
  std::string DownloadDir() const;
  KeepRule Rule() const;

  // Makes the folder (and its parents) when missing, the owner's alone. Errors
  // name the folder.
  Status Ensure(const std::string& dir) const;

  struct Entry {
    std::string name;  // the file's name in Dir()
    BackupRecord record;
    std::string waktu;  // BackupTimeWib of the record's time, else the name's
    uint64_t size = 0;
  };
  // The saved files whose record names `main` and `pelaporan` as its databases,
  // newest first. Files of another installation or bank, and files without a
  // record, are never listed.
  std::vector<Entry> List(const std::string& main, const std::string& pelaporan) const;
  // The path of `name` when List gives it; nullopt for anything else (another
  // installation's file, a name that is no plain file name, a file gone).
  std::optional<std::string> Find(const std::string& name, const std::string& main, const std::string& pelaporan) const;
  // Removes, of the files List gives, those beyond the rule in their group (one
  // report, or the whole database), oldest first; gives the names removed.
  std::vector<std::string> Prune(const std::string& main, const std::string& pelaporan) const;
  // Removes what downloads left unsent (a process that ended while sending); at
  // start, when no download is under way.
  void RemoveUnsentDownloads() const;

 private:
  std::string dir_;
  std::function<KeepRule()> rule_;
};

}  // namespace tarvik::service
