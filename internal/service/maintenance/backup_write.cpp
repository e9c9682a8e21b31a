// Writing a backup file: by type (a report's tables or the templates) and of
// the whole reporting database, for a download or to keep what a restore
// replaces.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/backup_reports.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/service/maintenance/own_connection.h"
#include "internal/service/maintenance/table_fill.h"
#include "internal/service/maintenance/updater_service.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/work_copy.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"

namespace tarvik::service {

namespace {

using json = nlohmann::json;
using database::Qualified;
using database::Quote;

// Dates keep their calendar day as eight digits; date-times keep their time, and
// zero dates stay zero so a restore gives back exactly what was there.
json ToFileValue(const database::Value& v) { return json(report::GridValue(v, report::DateForm::kStored)); }

Status StreamRows(database::DB& db, const std::string& qualified, const std::function<void(json&&)>& each) {
  return db.QueryEach("SELECT * FROM " + qualified, [&](const database::Row& row) {
    json obj = json::object();
    const auto& names = row.ColumnNames();
    for (size_t i = 0; i < row.size() && i < names.size(); ++i) obj[names[i]] = ToFileValue(row[i]);
    each(std::move(obj));
    return true;
  });
}

// Opens a new file "<stem>.kx9backup" in `dir` ("<stem>-2..." when one of that
// name is there). The folder is the owner's alone (0700, not a link, owned by
// this process's user) and each file 0600, created anew: a backup holds the
// bank's reports.
Result<std::pair<std::string, std::FILE*>> CreateBackupFile(const SavedBackups& saved, const std::string& dir,
                                                            const std::string& stem) {
  if (dir != saved.Dir())
    if (auto st = saved.Ensure(saved.Dir()); !st) return Fail(st.error());
  if (auto st = saved.Ensure(dir); !st) return Fail(st.error());
  std::string path;
  for (int n = 1; n <= 100; ++n) {
    std::string name = stem + (n > 1 ? "-" + std::to_string(n) : "") + ".kx9backup";
    path = osx::PathText(osx::Path(dir) / osx::Path(name));
    // The name is claimed by its creation: two backups in one second both
    // get a file, the later one the next name.
    if (std::FILE* f = osx::CreatePrivateFile(path)) return std::make_pair(path, f);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(osx::Path(path), ec))) break;
  }
  return Fail("gagal membuat file backup: " + path);
}

// A backup file being written: removed unless Keep is reached.
class OpenBackup {
 public:
  OpenBackup(std::string path, std::FILE* f) : path_(std::move(path)), f_(f) {}
  ~OpenBackup() {
    if (f_) std::fclose(f_);
    std::error_code ec;
    if (!kept_) std::filesystem::remove(osx::Path(path_), ec);
  }
  std::FILE* file() const { return f_; }
  const std::string& path() const { return path_; }
  // Closes the file; true when everything reached the disk.
  bool Keep(bool write_failed) {
    bool ok = !write_failed && std::fclose(f_) == 0;
    f_ = nullptr;
    kept_ = ok;
    return ok;
  }

 private:
  std::string path_;
  std::FILE* f_;
  bool kept_ = false;
};

}  // namespace

Result<std::string> BackupService::BackupByType(const std::string& type, const std::string& prefix) {
  auto r = TakeReport(type, prefix, "BACKUP", "Backup");
  if (!r) return Fail(r.error());
  return WriteByType(r->t, saved_.DownloadDir(), type, prefix, r->report.periode, r->report.kode_laporan);
}

Result<BackupService::ReportTarget> BackupService::TakeReport(const std::string& type, const std::string& prefix,
                                                              const char* tag, const char* action) const {
  auto list = BackupTablesOf(*modules_, type);
  if (!list) return Fail(list.error());
  auto t = Take();
  if (!t) return Fail(t.error());
  auto report = FindBackupReport(*modules_, *t->db, type, prefix);
  if (!report) {
    logger::Printf("❌ [%s] %s modul '%s' ditolak: %v", tag, action, type, report.error());
    return Fail(report.error());
  }
  return ReportTarget{std::move(*list), std::move(*t), std::move(*report)};
}

Result<std::string> BackupService::WriteByType(const Target& t, const std::string& dir, const std::string& type,
                                               const std::string& prefix, const std::string& periode,
                                               const std::string& module) {
  auto list = BackupTablesOf(*modules_, type);
  if (!list) return Fail(list.error());
  logger::Printf("💾 [BACKUP] Memulai backup modul '%s' (prefix: '%s', total: %d tabel)...", type, prefix, list->size());
  std::vector<std::string> tables(list->begin(), list->end());
  std::sort(tables.begin(), tables.end());

  // The name and the record say which report and month the file holds.
  auto file = CreateBackupFile(saved_, dir, type + "-" + (prefix.empty() ? "" : prefix + "-") + BackupStampNow());
  if (!file) {
    logger::Printf("❌ [BACKUP] Gagal menyimpan file backup modul '%s': %v", type, file.error().Message());
    return Fail(file.error());
  }
  OpenBackup out(file->first, file->second);
  BackupWriter w(out.file());
  BackupRecord record{kBackupFormat, module,          type,
                      prefix,        periode,         t.main,
                      t.pelaporan,   BackupTimeNow(), UpdaterService::GetCurrentVersion()};
  w.BeginList(kBackupRecordMember);
  w.Row(ToJson(record));
  w.EndList();
  const size_t n = tables.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = tables[i];
    progress_->Update("Backup", name, "Backup " + name, static_cast<int64_t>(i * 100 / n));
    std::string schema = prefix.empty() ? t.main : t.pelaporan;
    std::string table = prefix.empty() ? name : prefix + "_" + name;
    // A table that cannot be read ends the backup: a file without its rows
    // would restore as if the table had none.
    auto cols = LoadColumnTypes(*t.db, schema, table);
    if (!cols) {
      logger::Printf("❌ [BACKUP] Gagal membaca tabel %s: %v", table, cols.error().Message());
      return Fail("gagal membaca tabel " + table + ": " + cols.error().Message());
    }
    if (cols->empty()) continue;  // not there: the file says nothing of it, and a restore leaves the target as it is
    w.BeginList(name);
    Status st = StreamRows(*t.db, Qualified(schema, table), [&](json&& row) { w.Row(row); });
    if (!st) {
      logger::Printf("❌ [BACKUP] Gagal membaca tabel %s: %v", table, st.error().Message());
      return Fail("gagal membaca tabel " + table + ": " + st.error().Message());
    }
    w.EndList();
  }
  w.Finish();
  if (!out.Keep(w.Failed())) {
    logger::Printf("❌ [BACKUP] Gagal menyimpan file backup modul '%s': %v", type, "penulisan gagal");
    return Fail("gagal menyimpan file backup: " + out.path());
  }
  progress_->Update("Backup", "", "Backup selesai", 100);
  logger::Printf("✅ [BACKUP] Berhasil backup modul '%s' ke: %s (%d tabel tersimpan)", type, out.path(), n);
  return out.path();
}

Result<std::string> BackupService::BackupFullPelaporan() {
  auto t = Take();
  if (!t) return Fail(t.error());
  return WriteFull(*t, saved_.DownloadDir());
}

Result<std::string> BackupService::WriteFull(const Target& t, const std::string& dir) {
  // A connection of its own whose default database is the reporting one, so the
  // definitions name their objects without a database and restore into whatever
  // reporting database receives them; no pooled connection changes database.
  auto db = OpenOwnConnection(*t.db, t.pelaporan, 2);
  if (!db) return Fail("gagal membuka database pelaporan: " + db.error().Message());
  auto objects =
      (*db)->Query("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.tables WHERE table_schema=?", t.pelaporan);
  if (!objects) return Fail(objects.error());
  std::vector<std::pair<std::string, std::string>> list;
  // What a restore or a running computation builds or parks for its swap is no
  // part of the reports.
  for (const auto& r : *objects)
    if (!IsRestoreSpare(r[0].Text()) && !report::IsWorkOrOldCopy(r[0].Text()))
      list.emplace_back(r[0].Text(), r[1].Text());
  std::sort(list.begin(), list.end());

  // Named and recorded as a by-type file is: which bank's reports, and when.
  auto file = CreateBackupFile(saved_, dir, std::string(kFullBackupType) + "-full-" + BackupStampNow());
  if (!file) {
    logger::Printf("❌ [BACKUP FULL] Gagal menyimpan file backup: %v", file.error().Message());
    return Fail(file.error());
  }
  OpenBackup out(file->first, file->second);
  BackupWriter w(out.file());
  BackupRecord record;
  record.format = kBackupFormat;
  record.type = std::string(kFullBackupType);
  record.database = t.main;
  record.database_pelaporan = t.pelaporan;
  record.waktu = BackupTimeNow();
  record.versi = UpdaterService::GetCurrentVersion();
  w.FullRecord(ToJson(record));
  // The registry rows go with the tables, so a restore lists their reports again.
  auto registry = t.db->QueryRow(
      "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'status_pelaporan'",
      t.main);
  if (!registry) return Fail("gagal membaca daftar laporan: " + registry.error().Message());
  if (*registry && (**registry)[0].AsInt() > 0) {
    w.BeginObject(kRegistryMember, nullptr, true);
    Status st = StreamRows(*t.db, Qualified(t.main, "status_pelaporan"), [&](json&& row) { w.Row(row); });
    if (!st) {
      logger::Printf("❌ [BACKUP FULL] Gagal membaca daftar laporan: %v", st.error().Message());
      return Fail("gagal membaca daftar laporan: " + st.error().Message());
    }
    w.EndObject();
  }
  const size_t n = list.size();
  for (size_t j = 0; j < n; ++j) {
    const auto& [name, kind] = list[j];
    progress_->Update("Backup", name, "Backup " + name, static_cast<int64_t>(j * 100 / n));
    const bool view = kind == "VIEW";
    // An object whose definition or rows cannot be read ends the backup, naming
    // it: the file would not give it back.
    auto def = (*db)->QueryRow(std::string("SHOW CREATE ") + (view ? "VIEW " : "TABLE ") + Quote(name));
    if (!def || !*def || (**def).size() < 2) {
      std::string why = def ? "definisi kosong" : def.error().Message();
      logger::Printf("❌ [BACKUP FULL] Gagal membaca definisi %s: %v", name, why);
      return Fail("gagal membaca definisi " + name + ": " + why);
    }
    const std::string ddl = (**def)[1].Text();
    w.BeginObject(name, &ddl, !view);
    if (!view) {
      Status st = StreamRows(**db, Qualified(t.pelaporan, name), [&](json&& row) { w.Row(row); });
      if (!st) {
        logger::Printf("❌ [BACKUP FULL] Gagal membaca tabel %s: %v", name, st.error().Message());
        return Fail("gagal membaca tabel " + name + ": " + st.error().Message());
      }
    }
    w.EndObject();
  }
  w.Finish();
  if (!out.Keep(w.Failed())) {
    logger::Printf("❌ [BACKUP FULL] Gagal menyimpan file backup: %v", "penulisan gagal");
    return Fail("gagal menyimpan file backup: " + out.path());
  }
  progress_->Update("Backup", "", "Backup selesai", 100);
  logger::Printf("✅ [BACKUP FULL] Berhasil full backup database pelaporan: %s (%d tabel)", out.path(), n);
  return out.path();
}

}  // namespace tarvik::service
