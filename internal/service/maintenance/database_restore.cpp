// The whole reporting database's restore: every definition checked first, each
// object built under a spare name and swapped in, and what a restore that was
// cut off left under those names removed at start.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/backup_ddl.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/service/maintenance/reporting_account.h"
#include "internal/service/maintenance/restore_common.h"
#include "internal/service/maintenance/table_fill.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/lifecycle.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

using json = nlohmann::json;
using database::Qualified;

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A full restore builds each object under "tvk_new_<ms>_<n>" and parks the one
// it replaces as "tvk_old_<ms>_<n>" for the moment of the swap.
constexpr std::string_view kSpareHead = "tvk_";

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
  return cut != std::string_view::npos && text::AllDigits(name.substr(0, cut)) && text::AllDigits(name.substr(cut + 1));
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

namespace {

// The first pass of a full restore: the shape and every definition, before
// anything changes.
Status CheckFullBackup(const BackupOpener& open, std::map<std::string, CheckedDdl>& ddls, size_t& members,
                       std::optional<BackupRecord>& record, std::vector<json>* registry = nullptr) {
  BackupEvents check = NoEvents();
  std::set<std::string> seen;
  check.begin = [&](const std::string& member, bool) -> Status {
    // A second object of one name would replace the first one's table.
    if (!seen.insert(text::ToLower(member)).second)
      return Fail("berkas backup tidak valid: objek " + member + " disebut dua kali", ErrorKind::Invalid);
    if (member != kBackupRecordMember && member != kRegistryMember) ++members;
    return {};
  };
  check.row = [&](const std::string& member, json&& row) -> Status {
    if (member == kBackupRecordMember && !record) record = RecordFromJson(row);
    if (member == kRegistryMember && registry) registry->push_back(std::move(row));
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
    if (member == kBackupRecordMember || member == kRegistryMember) {  // read by the first pass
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

// It replaces every report the file holds: it goes ahead only when the request
// names the reporting database, and the file's own bank where it is another.
// The preview says what is needed; the restore checks it.
struct DatabaseConfirmation {
  std::string main, pelaporan;  // the target
  std::optional<BackupRecord> file;
  bool same_bank = true;  // true where the file does not say
  BackupService::RestoreConfirm needed;

  // Conflict naming what the request must confirm; `members`: the file's tables and views.
  Status Check(const BackupService::RestoreConfirm& given, size_t members) const {
    if (given.prefix != needed.prefix)
      return Fail(fmt::Sprintf("restore mengganti isi database pelaporan %s (%d tabel dan view dari berkas); "
                               "konfirmasi dengan konfirmasiPrefix=%s",
                               pelaporan, members, pelaporan),
                  ErrorKind::Conflict);
    if (!needed.source.empty() && given.source != needed.source)
      return Fail(fmt::Sprintf("berkas backup berisi database pelaporan %s dari database %s, bukan database "
                               "pelaporan %s database %s; konfirmasi dengan konfirmasiPrefix=%s dan "
                               "konfirmasiSumber=%s",
                               file->database_pelaporan, file->database, pelaporan, main, pelaporan, needed.source),
                  ErrorKind::Conflict);
    return {};
  }
};

DatabaseConfirmation DatabaseConfirmationOf(const std::string& main, const std::string& pelaporan,
                                            const std::optional<BackupRecord>& file) {
  DatabaseConfirmation c{main, pelaporan, file};
  c.needed.prefix = pelaporan;
  if (file) {
    c.same_bank = file->database == main;
    if (!c.same_bank) c.needed.source = FullSourceOf(*file);
  }
  return c;
}

// Database names as the server reads them: its lower- and upper-case folding
// (Unicode included: the Kelvin sign is a k, a dotted capital I an i, where the
// server folds names). Two names whose foldings meet either way are one.
class ServerNameFolding {
 public:
  explicit ServerNameFolding(database::Executor& db) : db_(db) {}

  bool Same(std::string_view a, std::string_view b) {
    if (text::EqualFold(a, b)) return true;
    const Folded& fa = Fold(a);
    const Folded& fb = Fold(b);
    return fa.lower == fb.lower || fa.upper == fb.upper;
  }
  // The first failed read: a name the server did not fold answers nothing safe.
  const std::string& Problem() const { return problem_; }

 private:
  struct Folded {
    std::string lower, upper;
  };
  const Folded& Fold(std::string_view name) {
    const std::string key(name);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    Folded f{text::ToLower(key), text::ToUpper(key)};
    auto r = db_.QueryRow(
        "SELECT LOWER(CONVERT(? USING utf8mb3) COLLATE utf8mb3_general_ci), "
        "UPPER(CONVERT(? USING utf8mb3) COLLATE utf8mb3_general_ci)",
        key, key);
    if (r && *r)
      f = {(**r)[0].Text(), (**r)[1].Text()};
    else if (problem_.empty())
      problem_ = r ? "tidak terbaca" : r.error().Message();
    return cache_.emplace(key, std::move(f)).first->second;
  }

  database::Executor& db_;
  std::map<std::string, Folded> cache_;
  std::string problem_;
};

// Every checked definition against the databases of the server it is restored
// on (CheckDdlStaysHome): a member that reaches past the reporting database
// refuses the whole file before anything changes. The database's own grants
// hold it too (OpenReportingAccount); this says which member and why first.
Status CheckDefinitionsStayHome(database::DB& db, const std::string& reporting,
                                const std::map<std::string, CheckedDdl>& ddls) {
  std::vector<std::string> databases;
  auto st = db.QueryEach("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA", [&](const database::Row& r) {
    databases.push_back(r[0].Text());
    return true;
  });
  if (!st) return Fail("gagal membaca daftar database: " + st.error().Message());
  ServerNameFolding folding(db);
  const SameDatabaseName same = [&](std::string_view a, std::string_view b) { return folding.Same(a, b); };
  for (const auto& [member, d] : ddls) {
    auto home = CheckDdlStaysHome(member, d, reporting, databases, same);
    if (!folding.Problem().empty())
      return Fail("gagal membaca nama database seperti server membacanya: " + folding.Problem());
    if (!home) return home;
  }
  return {};
}

// Every registered report of `main` as (its runs' module, prefix): a
// whole-database restore holds each. A bank without a registry has none.
Result<std::vector<std::pair<std::string, std::string>>> RegisteredReports(database::DB& db, const std::string& main,
                                                                           const report::ModuleRegistry& modules) {
  std::vector<std::pair<std::string, std::string>> out;
  auto present = db.QueryRow(
      "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'status_pelaporan'",
      main);
  if (!present) return Fail(present.error());
  if (!*present || (**present)[0].AsInt() == 0) return out;
  std::map<std::string, std::string> module_of;  // kode_laporan -> runs module
  for (const report::Lifecycle* lc : modules.Lifecycles()) module_of[lc->Spec().kode_laporan] = lc->RunsModule();
  std::set<std::pair<std::string, std::string>> seen;
  auto st = db.QueryEach(
      "SELECT DISTINCT s.kode_laporan, s.prefix_table FROM " + Qualified(main, "status_pelaporan") +
          " s WHERE s.prefix_table IS NOT NULL AND s.prefix_table <> '' ORDER BY 2",
      [&](const database::Row& r) {
        auto it = module_of.find(r[0].Text());
        if (it != module_of.end() && seen.emplace(it->second, r[1].Text()).second) out.emplace_back(it->second, r[1].Text());
        return true;
      });
  if (!st) return Fail(st.error());
  return out;
}

// The file's registry rows of reports the bank no longer registers (by
// kode_laporan and prefix_table), added in one transaction: a report deleted
// since the backup comes back with its tables, never as tables alone. Rows the
// bank still has stay as they are. Columns are the file's names that are
// columns of the bank's table, its id left to the table. Gives the rows added.
Result<int64_t> RestoreRegistryRows(database::DB& db, const std::string& main, const std::vector<json>& rows) {
  if (rows.empty()) return 0;
  auto cols = LoadColumnTypes(db, main, "status_pelaporan");
  if (!cols) return Fail(cols.error());
  if (cols->empty()) return Fail("tabel status_pelaporan tidak ada");
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  const std::string table = Qualified(main, "status_pelaporan");
  int64_t added = 0;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    auto kode = row.find("kode_laporan");
    auto prefix = row.find("prefix_table");
    if (kode == row.end() || prefix == row.end() || !kode->is_string() || !prefix->is_string()) continue;
    auto present = (*tx)->QueryRow(
        "SELECT COUNT(*) FROM " + table + " s WHERE s.kode_laporan = ? AND s.prefix_table = ?",
        kode->get<std::string>(), prefix->get<std::string>());
    if (!present) return Fail(present.error());
    if (*present && (**present)[0].AsInt() > 0) continue;
    std::string names, marks;
    std::vector<database::Param> values;
    for (const auto& [key, value] : row.items()) {
      const std::string lower = text::ToLower(key);
      auto col = cols->find(lower);
      if (lower == "id" || col == cols->end()) continue;
      names += (names.empty() ? "" : ", ") + database::Quote(col->second.name);
      marks += marks.empty() ? "?" : ", ?";
      values.push_back(NormalizeValueForInsert(value, col->second.type));
    }
    if (auto r = (*tx)->ExecV("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values); !r)
      return Fail(r.error());
    ++added;
  }
  if (auto st = (*tx)->Commit(); !st) return Fail(st.error());
  return added;
}

// Each registered report some of whose tables the restore brought back: its
// runs were of the tables replaced, so its pages say where they came from (the
// file's registry row gives the period it held) until a form of it runs again.
// A registry that cannot be read marks nothing and is logged: the tables are
// restored either way.
void MarkRestoredReports(database::DB& db, const std::string& main, const report::ModuleRegistry& modules,
                         const std::vector<BackupService::TableCount>& restored, const std::vector<json>& registry,
                         const BackupService::RestoreConfirm& confirm) {
  std::set<std::string> tables;
  for (const auto& t : restored) tables.insert(text::ToLower(t.table));
  std::map<std::pair<std::string, std::string>, std::string> file_periode;  // (kode, prefix) -> periode
  for (const auto& row : registry) {
    if (!row.is_object()) continue;
    auto kode = row.find("kode_laporan"), prefix = row.find("prefix_table"), periode = row.find("periode");
    if (kode == row.end() || prefix == row.end() || !kode->is_string() || !prefix->is_string()) continue;
    file_periode[{kode->get<std::string>(), prefix->get<std::string>()}] =
        periode != row.end() && periode->is_string() ? periode->get<std::string>() : "";
  }
  std::map<std::string, const report::Lifecycle*> lifecycle_of;
  for (const report::Lifecycle* lc : modules.Lifecycles()) lifecycle_of[lc->Spec().kode_laporan] = lc;
  std::vector<std::pair<std::string, std::string>> rows;  // (kode, prefix)
  auto st = db.QueryEach("SELECT DISTINCT s.kode_laporan, s.prefix_table FROM " + Qualified(main, "status_pelaporan") +
                             " s WHERE s.prefix_table IS NOT NULL AND s.prefix_table <> ''",
                         [&](const database::Row& r) {
                           rows.emplace_back(r[0].Text(), r[1].Text());
                           return true;
                         });
  if (!st) {
    logger::Printf("⚠️ [RESTORE FULL] Catatan restore laporan tidak ditulis: %s", st.error().Message());
    return;
  }
  const auto now = std::chrono::system_clock::now();
  for (const auto& [kode, prefix] : rows) {
    auto lc = lifecycle_of.find(kode);
    if (lc == lifecycle_of.end()) continue;
    const auto& set = lc->second->Spec().table_set;
    const bool brought_back = std::any_of(set.begin(), set.end(), [&](const std::string& t) {
      return tables.count(text::ToLower(prefix + "_" + t)) > 0;
    });
    if (!brought_back) continue;
    auto periode = file_periode.find({kode, prefix});
    report::MarkReportRestored(lc->second->RunsModule(), prefix,
                               {confirm.file, periode == file_periode.end() ? "" : periode->second, confirm.user, now});
  }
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
  const DatabaseConfirmation confirmation = DatabaseConfirmationOf(t->main, t->pelaporan, p.record);
  p.same_bank = confirmation.same_bank;
  p.confirm_prefix = confirmation.needed.prefix;
  p.confirm_source = confirmation.needed.source;
  return p;
}

Result<BackupService::RestoreOutcome> BackupService::RestoreFullPelaporan(const BackupOpener& open,
                                                                          const RestoreConfirm& confirm) {
  std::map<std::string, CheckedDdl> ddls;
  size_t members = 0;
  std::optional<BackupRecord> record;
  std::vector<json> registry;
  if (auto st = CheckFullBackup(open, ddls, members, record, &registry); !st) return Fail(st.error());
  // A file without a table or view would answer success for a restore that changed nothing.
  if (members == 0) return Fail("tidak ada objek yang dipulihkan: berkas backup tidak memuat tabel atau view");

  auto t = Take();
  if (!t) return Fail(t.error());
  if (auto home = CheckDefinitionsStayHome(*t->db, t->pelaporan, ddls); !home) {
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %v", home.error());
    return Fail(home.error());
  }
  if (auto refused = DatabaseConfirmationOf(t->main, t->pelaporan, record).Check(confirm, members); !refused) {
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %s", refused.error().Message());
    return Fail(refused.error());
  }

  // One full restore at a time: two would swap the same tables in turn.
  auto hold = report::HoldReportForRestore(kFullBackupType, "", nullptr);
  if (!hold) {
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %s", hold.error().Message());
    return Fail("database pelaporan sedang direstore oleh permintaan lain: tunggu hingga restore itu selesai",
                ErrorKind::Conflict);
  }

  // Every report's hold, here and in the bank's database: a run, delete or
  // restore of one going on refuses the restore, naming it, and none starts
  // until it has ended.
  auto reports = RegisteredReports(*t->db, t->main, *modules_);
  if (!reports) return Fail("gagal membaca daftar laporan: " + reports.error().Message());
  std::optional<report::ReportBusy> busy;
  auto report_holds = report::HoldReportsForRestore(*reports, &busy);
  if (!report_holds) {
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %s", report_holds.error().Message());
    return Fail("database pelaporan tidak dapat direstore: " + report_holds.error().Message(), ErrorKind::Conflict);
  }

  // What is there now is kept first, so a wrong restore can be undone.
  auto saved = SavedBefore::Of(WriteFull(*t, saved_.Dir()), saved_, t->main, t->pelaporan);
  if (!saved) return Fail(saved.error());

  // The members run on the reporting database's own account, whose default
  // database it is: their unqualified tables are the reporting database's, and
  // no name they spell reaches further than its grants.
  auto own = OpenReportingAccount(t->db, t->pelaporan, 2);
  if (!own) {
    saved->Forget();
    logger::Printf("❌ [RESTORE FULL] Restore database pelaporan ditolak: %s", own.error().Message());
    return Fail(own.error());
  }
  FullRestore restore(**own, t->pelaporan, *progress_, ddls, members);
  Status st = Pass(open, true, restore.Events());
  if (st) {
    restore.RestoreViews();
    st = restore.Failures();
  }
  int64_t listed = 0;
  if (st) {
    auto added = RestoreRegistryRows(*t->db, t->main, registry);
    if (added)
      listed = *added;
    else
      st = Fail("gagal memulihkan daftar laporan: " + added.error().Message());
  }
  if (!st) return Fail(saved->Stopped(st.error(), restore.Outcome().restored));
  RestoreOutcome outcome = restore.Outcome();
  if (outcome.restored == 0) {
    saved->Forget();
    return Fail("tidak ada objek yang dipulihkan: berkas backup tidak memuat definisi atau baris", ErrorKind::Invalid);
  }
  outcome.saved = saved->Path();
  saved->Keep();
  // A bank without a registry has no report to mark.
  if (!reports->empty() || listed > 0) MarkRestoredReports(*t->db, t->main, *modules_, outcome.tables, registry, confirm);
  progress_->Update("Restore", "", "Restore selesai", 100);
  logger::Printf(
      "✅ [RESTORE FULL] Berhasil restore database pelaporan (%d objek, %d baris, %d laporan didaftarkan kembali; isi "
      "sebelumnya: %s)",
      outcome.restored, outcome.rows, listed, outcome.saved);
  return outcome;
}

}  // namespace tarvik::service
