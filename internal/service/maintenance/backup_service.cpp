#include "internal/service/maintenance/backup_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "internal/service/maintenance/backup_ddl.h"
#include "internal/service/maintenance/backup_file.h"
#include "internal/service/maintenance/backup_reports.h"
#include "internal/service/maintenance/own_connection.h"
#include "internal/service/maintenance/updater_service.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/work_copy.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service {

namespace {

using json = nlohmann::json;
using database::Qualified;
using database::Quote;

struct Column {
  std::string name;
  std::string type;  // COLUMN_TYPE in lower case
};
// Lower-cased name → column; empty when the table does not exist.
using ColumnMap = std::map<std::string, Column>;

Result<ColumnMap> LoadColumnTypes(database::DB& db, const std::string& schema, const std::string& table) {
  auto rows = db.Query(
      "SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
      schema, table);
  if (!rows) return Fail(rows.error());
  ColumnMap out;
  for (const auto& r : *rows) {
    if (r[0].Text().empty()) continue;
    out[text::ToLower(r[0].Text())] = Column{r[0].Text(), text::ToLower(r[1].Text())};
  }
  return out;
}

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

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidDate(int y, int m, int d) { return y >= 1 && d >= 1 && d <= utils::DaysInMonth(y, m); }

bool IsTextType(std::string_view type) {
  for (std::string_view w : {"char", "text", "blob", "binary", "json"})
    if (type.find(w) != std::string_view::npos) return true;
  return type.starts_with("enum") || type.starts_with("set");
}

database::Param AsParam(const json& v) {
  if (v.is_null()) return nullptr;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

database::Param NormalizeValueForInsert(const json& v, const std::string& type) {
  if (v.is_null()) return nullptr;
  // An empty text stays empty where a column can hold it; a date or number
  // column would turn it into a zero silently, so there it is NULL.
  if (v.is_string() && v.get<std::string>().empty()) return IsTextType(type) ? database::Param(std::string()) : nullptr;
  if (!type.starts_with("date") && !type.starts_with("time")) return AsParam(v);  // DATE, DATETIME, TIME, TIMESTAMP
  std::string s = v.is_string() ? v.get<std::string>() : v.dump();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  s = s.substr(b);
  auto hyphenated = [](int y, int m, int d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf);
  };
  if (s.size() == 13 && AllDigits(s)) {
    std::time_t t = static_cast<std::time_t>(std::stoll(s) / 1000);
    std::tm tm = osx::LocalTime(t);
    return hyphenated(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }
  if (s.size() == 8 && AllDigits(s)) {
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
    if (ValidDate(y, m, d)) return hyphenated(y, m, d);
    return AsParam(v);
  }
  auto digits = [&](size_t from, size_t n) { return AllDigits(std::string_view(s).substr(from, n)); };
  if (s.size() >= 10 && digits(0, 4) && s[4] == '-' && digits(5, 2) && s[7] == '-' && digits(8, 2)) {
    // A DATE column takes the day; DATETIME and TIMESTAMP keep their time.
    if (type.starts_with("date") && type.find("datetime") == std::string::npos) return s.substr(0, 10);
    return s;
  }
  return AsParam(v);
}

namespace {

// One table being refilled: one transaction, multi-row inserts within the
// placeholder and packet limits, and after a failed batch row by row so the
// reply can say how many rows failed.
class TableFill {
 public:
  TableFill(std::string label, std::string target, ColumnMap cols)
      : label_(std::move(label)), target_(std::move(target)), cols_(std::move(cols)) {}

  // Starts on the first row: false (skip the member) when a name of the row is not
  // a column of the target.
  Result<bool> Start(database::DB& db, const json& first, bool empty_first) {
    for (const auto& [k, _] : first.items()) {
      auto it = cols_.find(text::ToLower(k));
      if (it == cols_.end()) return false;
      names_.push_back(k);
      types_.push_back(it->second.type);
    }
    if (names_.empty()) return false;
    auto tx = db.Begin();
    if (!tx) return Fail(tx.error());
    tx_ = std::move(*tx);
    if (empty_first) {
      if (auto r = tx_->Exec("DELETE FROM " + target_); !r) return Fail(r.error());
    }
    head_ = "INSERT INTO " + target_ + " (";
    for (size_t i = 0; i < names_.size(); ++i) head_ += (i ? "," : "") + Quote(names_[i]);
    head_ += ") VALUES ";
    row_marks_ = "(";
    for (size_t i = 0; i < names_.size(); ++i) row_marks_ += i ? ",?" : "?";
    row_marks_ += ")";
    return true;
  }

  Status Add(const json& row) {
    for (size_t i = 0; i < names_.size(); ++i) {
      auto it = row.find(names_[i]);
      database::Param p = it == row.end() ? database::Param(nullptr) : NormalizeValueForInsert(*it, types_[i]);
      if (auto* s = std::get_if<std::string>(&p.v)) bytes_ += s->size();
      params_.push_back(std::move(p));
    }
    bytes_ += names_.size() * 4;
    ++rows_;
    ++total_;
    if (params_.size() + names_.size() > 60000 || bytes_ > (4u << 20)) return Flush();
    return {};
  }

  Status Flush() {
    if (rows_ == 0) return {};
    std::string sql = head_;
    for (size_t r = 0; r < rows_; ++r) sql += (r ? "," : "") + row_marks_;
    auto res = failed_ ? Result<database::ExecResult>(Fail("per baris")) : tx_->ExecV(sql, params_);
    if (!res) {
      std::string one = head_ + row_marks_;
      for (size_t r = 0; r < rows_; ++r) {
        std::vector<database::Param> args(params_.begin() + r * names_.size(),
                                          params_.begin() + (r + 1) * names_.size());
        auto single = tx_->ExecV(one, args);
        if (!single) {
          if (failed_ == 0) first_error_ = single.error().Message();
          ++failed_;
        }
      }
    }
    params_.clear();
    rows_ = 0;
    bytes_ = 0;
    return {};
  }

  // Commits when every row went in; otherwise rolls the whole table back.
  Status Finish() {
    if (!tx_) return {};
    if (auto st = Flush(); !st) return st;
    if (failed_ > 0) {
      // The failure is answered below; a failed rollback closes the connection, which undoes the rows too.
      (void)tx_->Rollback();
      return Fail(fmt("restore tabel %s gagal: %d dari %d baris gagal, kesalahan pertama: %s"));
    }
    // The reply counts what the table holds, not what the file listed.
    auto now = tx_->QueryRow("SELECT COUNT(*) FROM " + target_);
    if (!now || !*now) {
      (void)tx_->Rollback();  // as above
      return Fail("restore tabel " + label_ +
                  " gagal: " + (now ? "jumlah baris tidak terbaca" : now.error().Message()));
    }
    rows_now_ = (**now)[0].AsInt();
    if (auto st = tx_->Commit(); !st) return Fail("restore tabel " + label_ + " gagal: " + st.error().Message());
    return {};
  }

  size_t Total() const { return total_; }
  // The rows the table holds once Finish has committed.
  int64_t RowsNow() const { return rows_now_; }

 private:
  std::string fmt(const char*) const {
    return "restore tabel " + label_ + " gagal: " + std::to_string(failed_) + " dari " + std::to_string(total_) +
           " baris gagal, kesalahan pertama: " + first_error_;
  }

  std::string label_, target_;
  ColumnMap cols_;
  std::vector<std::string> names_, types_;
  std::unique_ptr<database::Tx> tx_;
  std::string head_, row_marks_;
  std::vector<database::Param> params_;
  size_t rows_ = 0, bytes_ = 0, total_ = 0, failed_ = 0;
  int64_t rows_now_ = 0;
  std::string first_error_;
};

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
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
    std::error_code ec;
    if (std::filesystem::exists(osx::Path(path), ec)) continue;
    std::FILE* f = osx::CreatePrivateFile(path);
    if (!f) break;
    return std::make_pair(path, f);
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

BackupService::BackupService(database::Handle db, std::string main_name,
                             std::shared_ptr<BackupProgressTracker> progress, std::optional<SavedBackups> saved)
    : progress_(progress ? std::move(progress) : std::make_shared<BackupProgressTracker>()),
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

namespace {

// A full restore builds each object under "tvk_new_<ms>_<n>" and parks the one
// it replaces as "tvk_old_<ms>_<n>" for the moment of the swap.
constexpr std::string_view kSpareHead = "tvk_";
// The group name of the whole reporting database, in its files' names and records.
constexpr std::string_view kFullType = kFullBackupType;

std::string SpareName(std::string_view kind, std::string_view stamp, size_t serial) {
  return std::string(kSpareHead) + std::string(kind) + "_" + std::string(stamp) + "_" + std::to_string(serial);
}

}  // namespace

bool IsRestoreSpare(std::string_view name) {
  if (!name.starts_with(kSpareHead)) return false;
  name.remove_prefix(kSpareHead.size());
  if (!name.starts_with("new_") && !name.starts_with("old_")) return false;
  name.remove_prefix(4);
  size_t cut = name.find('_');
  return cut != std::string_view::npos && AllDigits(name.substr(0, cut)) && AllDigits(name.substr(cut + 1));
}

Result<int64_t> BackupService::RemoveLeftoverSpares() {
  auto t = Take();
  if (!t) return Fail(t.error());
  auto objects = t->db->Query(
      "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.tables WHERE table_schema = ? AND TABLE_NAME LIKE 'tvk\\_%'",
      t->pelaporan);
  if (!objects) return Fail(objects.error());
  int64_t removed = 0;
  for (const auto& r : *objects) {
    const std::string name = r[0].Text();
    if (!IsRestoreSpare(name)) continue;
    const bool view = r[1].Text() == "VIEW";
    auto dropped = t->db->Exec(std::string(view ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ") +
                               Qualified(t->pelaporan, name));
    if (!dropped) return Fail(fmt::Errorf("gagal menghapus sisa restore %s: %w", name, dropped.error()));
    ++removed;
  }
  if (removed > 0) logger::Printf("🧹 [RESTORE] %d tabel sisa restore yang terhenti dihapus", removed);
  return removed;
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

Result<std::string> BackupService::BackupByType(const std::string& type, const std::string& prefix) {
  auto list = BackupTablesOf(type);
  if (!list) return Fail(list.error());
  auto t = Take();
  if (!t) return Fail(t.error());
  // Only a registered report of the type's module is read: another prefix would
  // give a file of another report's tables, or of none.
  auto report = FindBackupReport(*t->db, type, prefix);
  if (!report) {
    logger::Printf("❌ [BACKUP] Backup modul '%s' ditolak: %v", type, report.error());
    return Fail(report.error());
  }
  return WriteByType(*t, saved_.DownloadDir(), type, prefix, report->periode, report->kode_laporan);
}

Result<std::string> BackupService::WriteByType(const Target& target, const std::string& dir, const std::string& type,
                                               const std::string& prefix, const std::string& periode,
                                               const std::string& module) {
  const Target* t = &target;
  auto list = BackupTablesOf(type);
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
                      prefix,        periode,         t->main,
                      t->pelaporan,  BackupTimeNow(), UpdaterService::GetCurrentVersion()};
  w.BeginList(kBackupRecordMember);
  w.Row(ToJson(record));
  w.EndList();
  const size_t n = tables.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = tables[i];
    progress_->Update("Backup", name, "Backup " + name, static_cast<int64_t>(i * 100 / n));
    std::string schema = prefix.empty() ? t->main : t->pelaporan;
    std::string table = prefix.empty() ? name : prefix + "_" + name;
    // A table that cannot be read ends the backup: a file without its rows
    // would restore as if the table had none.
    auto cols = LoadColumnTypes(*t->db, schema, table);
    if (!cols) {
      logger::Printf("❌ [BACKUP] Gagal membaca tabel %s: %v", table, cols.error().Message());
      return Fail("gagal membaca tabel " + table + ": " + cols.error().Message());
    }
    if (cols->empty()) continue;  // not there: the file says nothing of it, and a restore leaves the target as it is
    w.BeginList(name);
    Status st = StreamRows(*t->db, Qualified(schema, table), [&](json&& row) { w.Row(row); });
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

namespace {

// Why a member of a by-type file goes nowhere.
constexpr const char* kTableMissing = "tabel tidak ada";
constexpr const char* kColumnsDiffer = "kolom tidak cocok dengan tabel";

// Events that take a pass over the file and change nothing.
BackupEvents NoEvents() {
  BackupEvents e;
  e.begin = [](const std::string&, bool) -> Status { return {}; };
  e.ddl = [](const std::string&, const std::string&) -> Status { return {}; };
  e.row = [](const std::string&, json&&) -> Status { return {}; };
  e.end = [](const std::string&) -> Status { return {}; };
  return e;
}

// One pass over the file from its start.
Status Pass(const BackupOpener& open, bool full, const BackupEvents& events) {
  auto in = open();
  if (!in) return Fail(in.error());
  return ReadBackup(**in, full, events);
}

// The file that keeps what a restore replaced: it goes again when the restore
// changed nothing, and the error of one that stopped part-way names it.
class SavedFirst {
 public:
  explicit SavedFirst(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  void Forget() const {
    std::error_code ec;
    std::filesystem::remove(osx::Path(path_), ec);
  }
  Error Stopped(const Error& e, size_t restored) const {
    if (restored == 0) {
      Forget();
      return e;
    }
    return fmt::Errorf("%w (isi sebelum restore tersimpan di %s)", e, osx::PathText(osx::Path(path_).filename()));
  }

 private:
  std::string path_;
};

// Why a restore restored no table, for a reply the administrator can act on.
// `none_there`: no table of the type exists under the target (a report not yet
// created, or templates the patch has not made).
std::string NothingRestored(const std::string& type, const std::string& prefix,
                            const std::vector<BackupService::SkippedTable>& skipped, bool none_there,
                            const char* missing, const char* foreign) {
  const std::string head = "tidak ada tabel yang dipulihkan: ";
  if (skipped.empty()) return head + "berkas tidak memuat baris untuk tabel backup " + type;
  auto all = [&](const char* reason) {
    return std::all_of(skipped.begin(), skipped.end(), [&](const auto& s) { return s.reason == reason; });
  };
  const std::string count = " (" + std::to_string(skipped.size()) + " tabel dilewati)";
  if (all(missing) && none_there && !prefix.empty())
    return head + "tabel laporan dengan prefix " + prefix + " belum ada" + count +
           ". Buat laporannya terlebih dahulu, atau restore ke prefix laporan asal berkas ini";
  if (all(missing) && none_there)
    return head + "tabel " + type + " belum ada di database utama" + count +
           ". Jalankan patch database terlebih dahulu";
  if (all(foreign)) return head + "berkas ini bukan backup " + type + count;
  std::string msg = head + "semua tabel dilewati:";
  for (size_t i = 0; i < skipped.size(); ++i)
    msg += (i ? ", " : " ") + skipped[i].table + " (" + skipped[i].reason + ")";
  return msg;
}

// How a file's members are matched to a type's tables: by lower-case name, so
// a member written in another case (the annual report's tables were once
// listed in lower case) finds its table under the name the type gives it.
using TypeTables = std::map<std::string, std::string>;

TypeTables TablesByLowerName(const std::vector<std::string>& list) {
  TypeTables out;
  for (const auto& name : list) out.emplace(text::ToLower(name), name);
  return out;
}

// A member of a by-type file as the first pass reads it.
struct FileMember {
  std::string name;
  int64_t rows = 0;
  bool is_null = false;
};
struct FileMembers {
  std::optional<BackupRecord> record;
  std::vector<FileMember> members;  // the record left out
};

// Whether a member without rows empties its table. A file of this format
// names every table that existed, an empty one as []. Earlier files wrote an
// empty table as null and a missing or unreadable one as []: there null
// empties its table when the file names every table of its type (a whole
// backup, as every version wrote one), and [] leaves it as it is; a file that
// names only some tables (not written by a backup) keeps the old reading, null
// leaving its table as it is.
struct EmptyRule {
  bool current = false;
  bool whole = false;
  bool Empties(const FileMember& m) const { return m.rows == 0 && (current || (whole && m.is_null)); }
};

EmptyRule EmptyRuleOf(const FileMembers& f, const TypeTables& tables) {
  EmptyRule rule;
  rule.current = f.record && f.record->format >= kBackupFormat;
  std::set<std::string> named;
  for (const auto& m : f.members)
    if (auto it = tables.find(text::ToLower(m.name)); it != tables.end()) named.insert(it->first);
  rule.whole = !tables.empty() && named.size() == tables.size();
  return rule;
}

// What a record says the file holds, for messages.
std::string HeldBy(const BackupRecord& r) {
  return "backup " + r.type + (r.module.empty() ? "" : " (" + r.module + ")") + " " +
         (r.prefix.empty() ? "tabel template" : "laporan " + r.prefix + " periode " + r.periode);
}

// The kind of a restore is the file's: the type its record names, or, in a
// file without one, the type every member is a table of.
Status CheckKind(const std::string& type, const TypeTables& tables, const FileMembers& f) {
  if (f.record && !f.record->type.empty()) {
    if (text::ToLower(f.record->type) == text::ToLower(type)) return {};
    return Fail(fmt::Sprintf("berkas ini berisi %s, bukan backup %s; pilih jenis backup %s untuk berkas ini",
                             HeldBy(*f.record), type, f.record->type),
                ErrorKind::Invalid);
  }
  std::string foreign;
  size_t n = 0;
  for (const auto& m : f.members)
    if (!tables.contains(text::ToLower(m.name))) foreign += (n++ ? ", " : "") + m.name;
  if (n == 0) return {};
  return Fail(fmt::Sprintf("berkas ini bukan backup %s: %d anggota bukan tabel backup %s (%s)", type, n, type, foreign),
              ErrorKind::Invalid);
}

// The second pass of a by-type restore: each member with rows refills its
// table of the type in one transaction, a member without rows that the rule
// empties empties it; a member that goes nowhere is named once its first row
// shows.
class TypeRestore {
 public:
  TypeRestore(database::DB& db, BackupProgressTracker& progress, std::string prefix, std::string schema,
              TypeTables tables, EmptyRule empties, std::string foreign, size_t members)
      : db_(db),
        progress_(progress),
        prefix_(std::move(prefix)),
        schema_(std::move(schema)),
        tables_(std::move(tables)),
        empty_rule_(empties),
        foreign_(std::move(foreign)),
        members_(members) {}

  BackupEvents Events() {
    BackupEvents apply = NoEvents();
    apply.begin = [this](const std::string& member, bool has_value) { return Begin(member, has_value); };
    apply.row = [this](const std::string&, json&& row) { return Row(std::move(row)); };
    apply.end = [this](const std::string&) { return End(); };
    return apply;
  }
  const BackupService::RestoreOutcome& Outcome() const { return outcome_; }

 private:
  Status Begin(const std::string& member, bool has_value) {
    progress_.Update("Restore", member, "Restore " + member, static_cast<int64_t>(position_ * 100 / members_));
    ++position_;
    fill_.reset();
    first_ = true;
    empties_ = false;
    why_skipped_.clear();
    table_ = member;
    // The record was read by the first pass; it names no table.
    skip_ = member == kBackupRecordMember;
    if (skip_) return {};
    auto it = tables_.find(text::ToLower(member));
    if (it == tables_.end()) {
      why_skipped_ = foreign_;
      skip_ = true;
      return {};
    }
    table_ = prefix_.empty() ? it->second : prefix_ + "_" + it->second;
    empties_ = empty_rule_.Empties({member, 0, !has_value});
    auto c = LoadColumnTypes(db_, schema_, table_);
    if (!c) return Fail(c.error());
    cols_ = std::move(*c);
    if (cols_.empty()) {
      why_skipped_ = kTableMissing;
      skip_ = true;
    }
    return {};
  }

  Status Row(json&& row) {
    if (skip_) {
      if (first_ && !why_skipped_.empty()) Skipped(why_skipped_);
      first_ = false;
      return {};
    }
    if (first_) {
      first_ = false;
      fill_.emplace(table_, Qualified(schema_, table_), cols_);
      auto started = fill_->Start(db_, row, true);
      if (!started) return Fail("restore tabel " + table_ + " gagal: " + started.error().Message());
      if (!*started) {
        Skipped(kColumnsDiffer);
        fill_.reset();
        skip_ = true;
        return {};
      }
    }
    return fill_->Add(row);
  }

  Status End() {
    if (fill_) {
      Status st = fill_->Finish();
      const int64_t rows = fill_->RowsNow();
      fill_.reset();
      if (!st) return st;
      Restored(rows);
      return {};
    }
    if (skip_ || !first_ || !empties_) return {};
    // The file holds the table empty, and so it becomes.
    auto emptied = db_.Exec("DELETE FROM " + Qualified(schema_, table_));
    if (!emptied) return Fail("restore tabel " + table_ + " gagal: " + emptied.error().Message());
    Restored(0);
    if (emptied->affected > 0) outcome_.emptied.push_back({table_, static_cast<int64_t>(emptied->affected)});
    return {};
  }

  void Restored(int64_t rows) {
    ++outcome_.restored;
    outcome_.rows += rows;
    outcome_.tables.push_back({table_, rows});
  }

  void Skipped(const std::string& reason) {
    logger::Printf("⚠️ [RESTORE] Tabel %s dilewati: %s", table_, reason);
    outcome_.skipped.push_back({table_, reason});
  }

  database::DB& db_;
  BackupProgressTracker& progress_;
  const std::string prefix_, schema_;
  const TypeTables tables_;
  const EmptyRule empty_rule_;
  const std::string foreign_;
  const size_t members_;
  BackupService::RestoreOutcome outcome_;
  size_t position_ = 0;
  std::optional<TableFill> fill_;
  bool skip_ = true, first_ = true, empties_ = false;
  std::string why_skipped_;
  ColumnMap cols_;
  std::string table_;
};

// Whether the target holds no table of the type: that tells a report not yet
// created from one that lacks a few tables.
Result<bool> NoTableThere(database::DB& db, const std::string& schema, const std::vector<std::string>& list,
                          const std::string& prefix) {
  std::vector<database::Param> names;
  names.emplace_back(schema);
  std::string marks;
  for (const auto& name : list) {
    marks += marks.empty() ? "?" : ",?";
    names.emplace_back(prefix.empty() ? name : prefix + "_" + name);
  }
  auto there = db.QueryRowV(
      "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME IN (" + marks + ")", names);
  if (!there) return Fail(there.error());
  return !*there || (**there)[0].AsInt() == 0;
}

}  // namespace

namespace {

// The first pass of a by-type restore: the shape of the whole file, its record
// and its members' rows, before anything changes. A member named twice (in any
// letter case) is refused: its table would be filled twice.
Result<FileMembers> ReadMembers(const BackupOpener& open) {
  FileMembers f;
  std::set<std::string> seen;
  BackupEvents count = NoEvents();
  count.begin = [&](const std::string& member, bool has_value) -> Status {
    if (!seen.insert(text::ToLower(member)).second)
      return Fail("berkas backup tidak valid: tabel " + member + " disebut dua kali", ErrorKind::Invalid);
    if (member != kBackupRecordMember) f.members.push_back({member, 0, !has_value});
    return {};
  };
  count.row = [&](const std::string& member, json&& row) -> Status {
    if (member == kBackupRecordMember) {
      if (!f.record) f.record = RecordFromJson(row);
    } else {
      ++f.members.back().rows;
    }
    return {};
  };
  if (auto st = Pass(open, false, count); !st) return Fail(st.error());
  return f;
}

// The report and bank a file's record names, as a confirmation must name them.
std::string SourceOf(const BackupRecord& r) { return (r.prefix.empty() ? "template" : r.prefix) + "@" + r.database; }

}  // namespace

Result<BackupService::RestorePreview> BackupService::PreviewRestore(const std::string& type, const BackupOpener& open,
                                                                    const std::string& prefix) {
  auto list = BackupTablesOf(type);
  if (!list) return Fail(list.error());
  auto t = Take();
  if (!t) return Fail(t.error());
  auto report = FindBackupReport(*t->db, type, prefix);
  if (!report) return Fail(report.error());
  auto file = ReadMembers(open);
  if (!file) return Fail(file.error());
  const TypeTables tables = TablesByLowerName(*list);
  if (auto st = CheckKind(type, tables, *file); !st) return Fail(st.error());
  const EmptyRule empties = EmptyRuleOf(*file, tables);
  RestorePreview p;
  p.type = type;
  p.module = report->kode_laporan;
  p.prefix = prefix;
  p.periode = report->periode;
  p.database = t->main;
  p.file.record = file->record;
  std::map<std::string, int64_t> file_rows;  // lower-case table name → what the file makes of it
  for (const auto& m : file->members) {
    const int64_t rows = m.rows > 0 || empties.Empties(m) ? m.rows : -1;
    p.file.tables.push_back({m.name, rows});
    if (auto it = tables.find(text::ToLower(m.name)); it != tables.end()) file_rows[it->first] = rows;
  }
  const std::string schema = prefix.empty() ? t->main : t->pelaporan;
  for (const auto& name : *list) {
    const std::string table = prefix.empty() ? name : prefix + "_" + name;
    auto cols = LoadColumnTypes(*t->db, schema, table);
    if (!cols) return Fail(cols.error());
    int64_t rows = -1;
    if (!cols->empty()) {
      // The name is a table of the type's list under a registered prefix.
      auto n = t->db->QueryRow("SELECT COUNT(*) FROM " + Qualified(schema, table));
      if (!n) return Fail(n.error());
      rows = *n ? (**n)[0].AsInt() : 0;
    }
    p.target.push_back({table, rows});
    if (auto f = file_rows.find(text::ToLower(name)); rows > 0 && f != file_rows.end() && f->second == 0)
      p.emptied.push_back({table, rows});
  }
  if (const auto& r = p.file.record) {
    p.same_periode = r->periode == p.periode && r->prefix.empty() == prefix.empty();
    p.same_bank = r->database == p.database;
    if (!p.same_periode || !p.same_bank) p.confirm_source = SourceOf(*r);
  }
  return p;
}

Result<BackupService::RestoreOutcome> BackupService::RestoreByType(const std::string& type, const BackupOpener& open,
                                                                   const std::string& prefix,
                                                                   const RestoreConfirm& confirm) {
  const std::string foreign = "bukan tabel backup " + type;

  auto list = BackupTablesOf(type);
  if (!list) return Fail(list.error());
  auto t = Take();
  if (!t) return Fail(t.error());
  // Only into a registered report of the type's module: tables that merely exist
  // under another prefix belong to no report of it.
  auto report = FindBackupReport(*t->db, type, prefix);
  if (!report) {
    logger::Printf("❌ [RESTORE] Restore modul '%s' ditolak: %v", type, report.error());
    return Fail(report.error());
  }
  // One restore per report, and none beside a run, a start or a delete of it:
  // each would write tables the other is filling.
  std::optional<report::ReportBusy> busy;
  auto hold = report::HoldReportForRestore(report->runs_module, prefix, &busy);
  if (!hold) {
    std::string why = hold.error().Message();
    if (busy)
      why = fmt::Sprintf(
          "%s. Laporan %s tidak dapat direstore: tunggu hingga proses itu berakhir atau hentikan proses itu terlebih "
          "dahulu",
          busy->text, prefix);
    logger::Printf("❌ [RESTORE] Restore modul '%s' ditolak: %s", type, why);
    return Fail(why, ErrorKind::Conflict);
  }

  auto file = ReadMembers(open);
  if (!file) return Fail(file.error());
  const TypeTables tables = TablesByLowerName(*list);
  if (auto st = CheckKind(type, tables, *file); !st) {
    logger::Printf("❌ [RESTORE] Restore modul '%s' ditolak: %s", type, st.error().Message());
    return Fail(st.error());
  }
  const size_t members = file->members.size() + (file->record ? 1 : 0);

  // A restore replaces what a clerk finished: it goes ahead only when the
  // request names the report it replaces, and the file's own report and bank
  // where they are not the target's.
  if (!prefix.empty() && confirm.prefix != prefix) {
    std::string why =
        fmt::Sprintf("restore mengganti isi laporan %s %s periode %s; konfirmasi dengan konfirmasiPrefix=%s",
                     report->kode_laporan, prefix, report->periode, prefix);
    logger::Printf("❌ [RESTORE] Restore modul '%s' ditolak: %s", type, why);
    return Fail(why, ErrorKind::Conflict);
  }
  if (const auto& r = file->record) {
    const bool same_periode = r->periode == report->periode && r->prefix.empty() == prefix.empty();
    const bool same_bank = r->database == t->main;
    if ((!same_periode || !same_bank) && confirm.source != SourceOf(*r)) {
      std::string target = prefix.empty() ? "tabel template" : "laporan " + prefix + " periode " + report->periode;
      std::string held = r->prefix.empty() ? "tabel template" : "laporan " + r->prefix + " periode " + r->periode;
      std::string why = fmt::Sprintf(
          "berkas backup berisi %s dari database %s, bukan %s database %s; konfirmasi dengan konfirmasiPrefix=%s dan "
          "konfirmasiSumber=%s",
          held, r->database, target, t->main, prefix, SourceOf(*r));
      logger::Printf("❌ [RESTORE] Restore modul '%s' ditolak: %s", type, why);
      return Fail(why, ErrorKind::Conflict);
    }
  }

  // What is there now is kept first, so a wrong restore can be undone.
  auto written = WriteByType(*t, saved_.Dir(), type, prefix, report->periode, report->kode_laporan);
  if (!written)
    return Fail(fmt::Errorf("gagal menyimpan isi sebelum restore, tidak ada yang diubah: %w", written.error()));
  const SavedFirst saved(*written);
  // Older saved files go by the folder's rule once this one is kept.
  auto keep_by_rule = [&] { (void)saved_.Prune(t->main, t->pelaporan); };  // logs what it removes

  logger::Printf("📥 [RESTORE] Memulai restore modul '%s' (prefix: '%s', total: %d tabel)...", type, prefix, members);

  std::string schema = prefix.empty() ? t->main : t->pelaporan;
  TypeRestore restore(*t->db, *progress_, prefix, schema, tables, EmptyRuleOf(*file, tables), foreign,
                      std::max<size_t>(members, 1));
  if (auto st = Pass(open, false, restore.Events()); !st) {
    logger::Printf("❌ [RESTORE] Restore modul '%s' gagal: %s", type, st.error().Message());
    Error stopped = saved.Stopped(st.error(), restore.Outcome().restored);
    if (restore.Outcome().restored > 0) keep_by_rule();
    return Fail(stopped);
  }
  RestoreOutcome outcome = restore.Outcome();
  if (outcome.restored == 0) {
    saved.Forget();
    auto none_there = NoTableThere(*t->db, schema, *list, prefix);
    if (!none_there) return Fail(none_there.error());
    std::string why = NothingRestored(type, prefix, outcome.skipped, *none_there, kTableMissing, foreign.c_str());
    logger::Printf("❌ [RESTORE] Restore modul '%s' gagal: %s", type, why);
    return Fail(why, ErrorKind::Invalid);
  }
  outcome.saved = saved.Path();
  keep_by_rule();
  progress_->Update("Restore", "", "Restore selesai", 100);
  logger::Printf(
      "✅ [RESTORE] Berhasil restore modul '%s' (%d tabel, %d baris, %d dikosongkan, %d dilewati; isi sebelumnya: %s)",
      type, outcome.restored, outcome.rows, outcome.emptied.size(), outcome.skipped.size(), outcome.saved);
  return outcome;
}

Result<std::string> BackupService::BackupFullPelaporan() {
  auto t = Take();
  if (!t) return Fail(t.error());
  return WriteFull(*t, saved_.DownloadDir());
}

Result<std::string> BackupService::WriteFull(const Target& target, const std::string& dir) {
  const Target* t = &target;
  // A connection of its own whose default database is the reporting one, so the
  // definitions name their objects without a database and restore into whatever
  // reporting database receives them; no pooled connection changes database.
  auto db = OpenOwnConnection(*t->db, t->pelaporan, 2);
  if (!db) return Fail("gagal membuka database pelaporan: " + db.error().Message());
  auto objects =
      (*db)->Query("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.tables WHERE table_schema=?", t->pelaporan);
  if (!objects) return Fail(objects.error());
  std::vector<std::pair<std::string, std::string>> list;
  // What a restore or a running computation builds or parks for its swap is no
  // part of the reports.
  for (const auto& r : *objects)
    if (!IsRestoreSpare(r[0].Text()) && !report::IsWorkOrOldCopy(r[0].Text()))
      list.emplace_back(r[0].Text(), r[1].Text());
  std::sort(list.begin(), list.end());

  // Named and recorded as a by-type file is: which bank's reports, and when.
  auto file = CreateBackupFile(saved_, dir, std::string(kFullType) + "-full-" + BackupStampNow());
  if (!file) {
    logger::Printf("❌ [BACKUP FULL] Gagal menyimpan file backup: %v", file.error().Message());
    return Fail(file.error());
  }
  OpenBackup out(file->first, file->second);
  BackupWriter w(out.file());
  BackupRecord record;
  record.format = kBackupFormat;
  record.type = std::string(kFullType);
  record.database = t->main;
  record.database_pelaporan = t->pelaporan;
  record.waktu = BackupTimeNow();
  record.versi = UpdaterService::GetCurrentVersion();
  w.FullRecord(ToJson(record));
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
      Status st = StreamRows(**db, Qualified(t->pelaporan, name), [&](json&& row) { w.Row(row); });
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

namespace {

// The first pass of a full restore: the shape and every definition, before
// anything changes.
Status CheckFullBackup(const BackupOpener& open, std::map<std::string, CheckedDdl>& ddls, size_t& members,
                       std::optional<BackupRecord>& record) {
  BackupEvents check = NoEvents();
  std::set<std::string> seen;
  check.begin = [&](const std::string& member, bool) -> Status {
    // A second object of one name would replace the first one's table.
    if (!seen.insert(text::ToLower(member)).second)
      return Fail("berkas backup tidak valid: objek " + member + " disebut dua kali", ErrorKind::Invalid);
    if (member != kBackupRecordMember) ++members;
    return {};
  };
  check.row = [&](const std::string& member, json&& row) -> Status {
    if (member == kBackupRecordMember && !record) record = RecordFromJson(row);
    return {};
  };
  check.ddl = [&](const std::string& member, const std::string& ddl) -> Status {
    if (ddl.empty()) return {};
    auto c = CheckDdl(member, ddl);
    if (!c) return Fail(c.error());
    ddls[member] = std::move(*c);
    return {};
  };
  return Pass(open, true, check);
}

// The second pass of a full restore, and its views. A table or view with a
// definition is built complete under a spare name and only then takes the
// place of the old one, so a failure leaves the old one exactly as it was. A
// member that fails is named and the restore goes on with the next.
class FullRestore {
 public:
  FullRestore(database::DB& db, std::string rep, BackupProgressTracker& progress,
              const std::map<std::string, CheckedDdl>& ddls, size_t members)
      : db_(db),
        rep_(std::move(rep)),
        progress_(progress),
        ddls_(ddls),
        members_(members),
        stamp_(std::to_string(NowMillis())) {}

  BackupEvents Events() {
    BackupEvents apply = NoEvents();
    apply.begin = [this](const std::string& member, bool) { return Begin(member); };
    apply.row = [this](const std::string& member, json&& row) { return Row(member, std::move(row)); };
    apply.end = [this](const std::string& member) { return End(member); };
    return apply;
  }

  // Views last, so the tables they read exist.
  void RestoreViews() {
    for (const auto& [name, d] : ddls_) {
      if (!d.is_view) continue;
      auto made = Create(name, d);
      if (!made) {
        Failed(made.error().Message());
        continue;
      }
      if (auto sw = SwapIn(name, *made); !sw) {
        Failed(sw.error().Message());
        Discard(*made, true);
        continue;
      }
      ++outcome_.restored;
    }
  }

  const BackupService::RestoreOutcome& Outcome() const { return outcome_; }

  // Every failure in one message, the first leading.
  Status Failures() const {
    if (failures_.empty()) return {};
    std::string msg = failures_.front();
    if (failures_.size() > 1) {
      msg += "; juga gagal:";
      for (size_t i = 1; i < failures_.size(); ++i) msg += (i > 1 ? "; " : " ") + failures_[i];
    }
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan selesai dengan %d objek gagal", failures_.size());
    return Fail(msg);
  }

 private:
  std::string NextSpare(const char* kind) { return SpareName(kind, stamp_, ++serial_); }

  Result<std::string> Create(const std::string& name, const CheckedDdl& d) {
    std::string spare = NextSpare("new");
    if (auto r = db_.ExecV(d.Named(Qualified(rep_, spare)), {}); !r)
      return Fail("gagal membuat " + std::string(d.is_view ? "view " : "tabel ") + name + ": " + r.error().Message());
    return spare;
  }

  void Discard(const std::string& spare, bool is_view) {
    database::ExpectFailures cleanup;
    // May fail harmlessly: the spare was never made, or a later start removes what is left.
    (void)db_.Exec(std::string(is_view ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ") + Qualified(rep_, spare));
  }

  Status SwapIn(const std::string& name, const std::string& spare) {
    auto present = db_.QueryRow(
        "SELECT TABLE_TYPE FROM information_schema.tables WHERE table_schema=? AND table_name=?", rep_, name);
    if (!present) return Fail("gagal mengganti " + name + ": " + present.error().Message());
    if (!*present) {
      if (auto r = db_.Exec("RENAME TABLE " + Qualified(rep_, spare) + " TO " + Qualified(rep_, name)); !r)
        return Fail("gagal mengganti " + name + ": " + r.error().Message());
      return {};
    }
    const bool old_view = (**present)[0].Text() == "VIEW";
    std::string old = NextSpare("old");
    // One statement: nobody sees the name without an object behind it.
    if (auto r = db_.Exec("RENAME TABLE " + Qualified(rep_, name) + " TO " + Qualified(rep_, old) + ", " +
                          Qualified(rep_, spare) + " TO " + Qualified(rep_, name));
        !r)
      return Fail("gagal mengganti " + name + ": " + r.error().Message());
    if (auto r = db_.Exec(std::string(old_view ? "DROP VIEW " : "DROP TABLE ") + Qualified(rep_, old)); !r)
      logger::Printf("⚠️ [RESTORE FULL] %s yang lama tersisa sebagai %s: %v", name, old, r.error().Message());
    return {};
  }

  void Failed(const std::string& message) {
    logger::Printf("❌ [RESTORE FULL] %s", message);
    failures_.push_back(message);
  }

  Status Begin(const std::string& member) {
    fill_.reset();
    spare_.clear();
    if (member == kBackupRecordMember) {  // read by the first pass
      skip_ = true;
      return {};
    }
    progress_.Update("Restore", member, "Restore " + member, static_cast<int64_t>(position_ * 100 / members_));
    ++position_;
    fill_.reset();
    first_ = true;
    skip_ = false;
    target_ = member;
    spare_.clear();
    auto it = ddls_.find(member);
    if (it == ddls_.end()) return {};  // rows only: added to the table that is there
    if (it->second.is_view) {
      skip_ = true;  // views come last
      return {};
    }
    auto made = Create(member, it->second);
    if (!made) {
      Failed(made.error().Message());
      skip_ = true;
      return {};
    }
    spare_ = target_ = *made;
    return {};
  }

  Status Row(const std::string& member, json&& row) {
    if (skip_) return {};
    if (first_) {
      first_ = false;
      auto cols = LoadColumnTypes(db_, rep_, target_);
      if (!cols) return Refuse(member, cols.error().Message());
      if (cols->empty()) return Refuse(member, "tabel tidak ada");
      fill_.emplace(member, Qualified(rep_, target_), std::move(*cols));
      auto started = fill_->Start(db_, row, false);
      if (!started) return Refuse(member, started.error().Message());
      if (!*started) return Refuse(member, "kolom baris pertama tidak cocok dengan tabel");
    }
    return fill_->Add(row);
  }

  Status Refuse(const std::string& member, const std::string& why) {
    Failed("restore tabel " + member + " gagal: " + why);
    skip_ = true;
    fill_.reset();
    return {};
  }

  Status End(const std::string& member) {
    Status st = fill_ ? fill_->Finish() : Status();
    const auto rows = fill_ ? fill_->RowsNow() : 0;
    const bool filled = fill_.has_value();
    fill_.reset();
    if (!st) {
      Failed(st.error().Message());
      skip_ = true;
    }
    if (spare_.empty()) {
      if (filled && !skip_) Restored(member, rows);
      return {};
    }
    if (!skip_) {
      auto sw = SwapIn(member, spare_);
      if (sw) {
        Restored(member, rows);
        return {};
      }
      Failed(sw.error().Message());
    }
    Discard(spare_, false);
    return {};
  }

  void Restored(const std::string& table, int64_t rows) {
    ++outcome_.restored;
    outcome_.rows += rows;
    outcome_.tables.push_back({table, rows});
  }

  database::DB& db_;
  const std::string rep_;
  BackupProgressTracker& progress_;
  const std::map<std::string, CheckedDdl>& ddls_;
  const size_t members_;
  const std::string stamp_;
  size_t serial_ = 0;
  std::vector<std::string> failures_;
  size_t position_ = 0;
  std::optional<TableFill> fill_;
  bool first_ = true, skip_ = false;
  std::string target_, spare_;  // where the rows go; the spare name when the table is rebuilt
  BackupService::RestoreOutcome outcome_;
};

// The reporting database and bank a full file's record names, as a confirmation must name them.
std::string FullSourceOf(const BackupRecord& r) { return r.database_pelaporan + "@" + r.database; }

// Every checked definition against the databases of the server it is restored
// on (CheckDdlStaysHome): a member that reaches past the reporting database
// refuses the whole file before anything changes.
Status CheckDefinitionsStayHome(database::DB& db, const std::string& reporting,
                                const std::map<std::string, CheckedDdl>& ddls) {
  std::vector<std::string> databases;
  auto st = db.QueryEach("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA", [&](const database::Row& r) {
    databases.push_back(r[0].Text());
    return true;
  });
  if (!st) return Fail("gagal membaca daftar database: " + st.error().Message());
  for (const auto& [member, d] : ddls)
    if (auto home = CheckDdlStaysHome(member, d, reporting, databases); !home) return home;
  return {};
}

}  // namespace

Result<BackupService::FullPreview> BackupService::PreviewFullRestore(const BackupOpener& open) {
  std::map<std::string, CheckedDdl> ddls;
  FullPreview p;
  if (auto st = CheckFullBackup(open, ddls, p.objects, p.record); !st) return Fail(st.error());
  auto t = Take();
  if (!t) return Fail(t.error());
  if (auto st = CheckDefinitionsStayHome(*t->db, t->pelaporan, ddls); !st) return Fail(st.error());
  p.database = t->main;
  p.database_pelaporan = t->pelaporan;
  p.confirm_prefix = t->pelaporan;
  if (p.record) {
    p.same_bank = p.record->database == t->main;
    if (!p.same_bank) p.confirm_source = FullSourceOf(*p.record);
  }
  return p;
}

Result<BackupService::RestoreOutcome> BackupService::RestoreFullPelaporan(const BackupOpener& open,
                                                                          const RestoreConfirm& confirm) {
  std::map<std::string, CheckedDdl> ddls;
  size_t members = 0;
  std::optional<BackupRecord> record;
  if (auto st = CheckFullBackup(open, ddls, members, record); !st) return Fail(st.error());
  // A file without a table or view would answer success for a restore that changed nothing.
  if (members == 0) return Fail("tidak ada objek yang dipulihkan: berkas backup tidak memuat tabel atau view");

  auto t = Take();
  if (!t) return Fail(t.error());
  if (auto home = CheckDefinitionsStayHome(*t->db, t->pelaporan, ddls); !home) {
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %v", home.error());
    return Fail(home.error());
  }
  // It replaces every report the file holds: it goes ahead only when the request
  // names the reporting database, and the file's own bank where it is another.
  if (confirm.prefix != t->pelaporan) {
    std::string why = fmt::Sprintf(
        "restore mengganti isi database pelaporan %s (%d tabel dan view dari berkas); konfirmasi dengan "
        "konfirmasiPrefix=%s",
        t->pelaporan, members, t->pelaporan);
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %s", why);
    return Fail(why, ErrorKind::Conflict);
  }
  if (record && record->database != t->main && confirm.source != FullSourceOf(*record)) {
    std::string why = fmt::Sprintf(
        "berkas backup berisi database pelaporan %s dari database %s, bukan database pelaporan %s database %s; "
        "konfirmasi dengan konfirmasiPrefix=%s dan konfirmasiSumber=%s",
        record->database_pelaporan, record->database, t->pelaporan, t->main, t->pelaporan, FullSourceOf(*record));
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %s", why);
    return Fail(why, ErrorKind::Conflict);
  }

  // One full restore at a time: two would swap the same tables in turn.
  auto hold = report::HoldReportForRestore(kFullType, "", nullptr);
  if (!hold) {
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %s", hold.error().Message());
    return Fail("database pelaporan sedang direstore oleh permintaan lain: tunggu hingga restore itu selesai",
                ErrorKind::Conflict);
  }

  // What is there now is kept first, so a wrong restore can be undone.
  auto written = WriteFull(*t, saved_.Dir());
  if (!written)
    return Fail(fmt::Errorf("gagal menyimpan isi sebelum restore, tidak ada yang diubah: %w", written.error()));
  const SavedFirst saved(*written);
  // Older saved files go by the folder's rule once this one is kept.
  auto keep_by_rule = [&] { (void)saved_.Prune(t->main, t->pelaporan); };  // logs what it removes

  // Views are created on this connection, so their unqualified tables are the
  // reporting database's; no pooled connection changes database.
  auto own = OpenOwnConnection(*t->db, t->pelaporan, 2);
  if (!own) {
    saved.Forget();
    return Fail("gagal membuka database pelaporan: " + own.error().Message());
  }
  FullRestore restore(**own, t->pelaporan, *progress_, ddls, members);
  Status st = Pass(open, true, restore.Events());
  if (st) {
    restore.RestoreViews();
    st = restore.Failures();
  }
  if (!st) {
    Error stopped = saved.Stopped(st.error(), restore.Outcome().restored);
    if (restore.Outcome().restored > 0) keep_by_rule();
    return Fail(stopped);
  }
  RestoreOutcome outcome = restore.Outcome();
  if (outcome.restored == 0) {
    saved.Forget();
    return Fail("tidak ada objek yang dipulihkan: berkas backup tidak memuat definisi atau baris", ErrorKind::Invalid);
  }
  outcome.saved = saved.Path();
  keep_by_rule();
  progress_->Update("Restore", "", "Restore selesai", 100);
  logger::Printf("✅ [RESTORE FULL] Berhasil restore database pelaporan (%d objek, %d baris; isi sebelumnya: %s)",
                 outcome.restored, outcome.rows, outcome.saved);
  return outcome;
}

}  // namespace tarvik::service
