// One report's restore (or the templates'): its file's kind, its confirmation,
// what it would replace, and the pass that makes each table what the file holds.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/maintenance/backup_reports.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/service/maintenance/restore_common.h"
#include "internal/service/maintenance/table_fill.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "internal/service/report/report_title.h"
#include "internal/service/report/sent_report.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

using json = nlohmann::json;
using database::Qualified;

// Why a member of a by-type file goes nowhere.
constexpr const char* kTableMissing = "tabel tidak ada";
constexpr const char* kColumnsDiffer = "kolom tidak cocok dengan tabel";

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

// A report as messages name it: the templates, or "laporan SCV Januari 2024",
// told apart from `beside` (of module `beside_kode`), the report named next to it.
std::string ReportText(const std::string& kode, const std::string& prefix, const std::string& beside_kode = "",
                       const std::string& beside = "") {
  if (prefix.empty()) return "tabel template";
  // A record of an earlier version may leave its module out.
  if (kode.empty()) return "laporan " + report::PeriodName(prefix.substr(0, prefix.find('_')));
  std::vector<std::string> others;
  if (!beside.empty() && beside_kode == kode) others.push_back(beside);
  return "laporan " + report::ReportTitleAmong(kode, prefix, others);
}

// A backup type as the backup page's picker names it.
std::string TypeName(std::string_view type) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"full", "Laporan Bulanan BPR (LAPBUL)"}, {"slik", "SLIK OJK"},   {"scv", "SCV LPS"},
      {"ltbpr", "Laporan Tahunan BPR"},          {"obox", "OBOX"},       {"mapping", "Tabel mapping"},
      {"pokok", "Data pokok core banking"},      {"dbpelaporan", "Seluruh database pelaporan"}};
  auto it = names.find(text::ToLower(type));
  return it == names.end() ? std::string(type) : it->second;
}

// What a record says the file holds, for messages.
std::string HeldBy(const BackupRecord& r) {
  return "backup " + TypeName(r.type) + " " + ReportText(r.module, r.prefix);
}

// The kind of a restore is the file's: the type its record names, or, in a
// file without one, the type every member is a table of.
Status CheckKind(const std::string& type, const TypeTables& tables, const FileMembers& f) {
  if (f.record && !f.record->type.empty()) {
    if (text::ToLower(f.record->type) == text::ToLower(type)) return {};
    return Fail(fmt::Sprintf("berkas ini berisi %s, bukan backup %s; pilih jenis backup \"%s\" untuk berkas ini",
                             HeldBy(*f.record), TypeName(type), TypeName(f.record->type)),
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

// A restore replaces what a clerk finished: it goes ahead only when the request
// names the report it replaces, and the file's own report and bank where they
// are not the target's. The preview says what is needed; the restore checks it.
struct ReportConfirmation {
  std::string prefix;  // the target, and its registry row
  BackupReport report;
  std::string database;
  std::optional<BackupRecord> file;
  bool same_periode = true, same_bank = true;  // true where the file does not say
  BackupService::RestoreConfirm needed;

  // The file's module; a record of an earlier version names none: the target's.
  const std::string& FileKode() const { return file->module.empty() ? report.kode_laporan : file->module; }

  // Conflict naming what the request must confirm.
  Status Check(const BackupService::RestoreConfirm& given) const {
    if (!needed.prefix.empty() && given.prefix != needed.prefix)
      return Fail(fmt::Sprintf("restore mengganti isi laporan %s; konfirmasi dengan konfirmasiPrefix=%s",
                               report::BankReportTitle(report.kode_laporan, prefix), prefix),
                  ErrorKind::Conflict);
    if (!needed.source.empty() && given.source != needed.source)
      return Fail(fmt::Sprintf("berkas backup berisi %s dari database %s, bukan %s database %s; konfirmasi dengan "
                               "konfirmasiPrefix=%s dan konfirmasiSumber=%s",
                               ReportText(FileKode(), file->prefix, report.kode_laporan, prefix), file->database,
                               ReportText(report.kode_laporan, prefix, FileKode(), file->prefix), database, prefix,
                               needed.source),
                  ErrorKind::Conflict);
    return {};
  }
};

ReportConfirmation ConfirmationOf(const std::string& prefix, const BackupReport& report, const std::string& database,
                                  const std::optional<BackupRecord>& file) {
  ReportConfirmation c{prefix, report, database, file};
  c.needed.prefix = prefix;  // empty for the templates: nothing to name
  if (file) {
    c.same_periode = file->periode == report.periode && file->prefix.empty() == prefix.empty();
    c.same_bank = file->database == database;
    if (!c.same_periode || !c.same_bank) c.needed.source = SourceOf(*file);
  }
  return c;
}

// One restore per report, and none beside a run, a start or a delete of it:
// each would write tables the other is filling.
Result<report::ReportHold> HoldForRestore(const BackupReport& found, const std::string& type,
                                          const std::string& prefix) {
  std::optional<report::ReportBusy> busy;
  auto hold = report::HoldReportForRestore(found.runs_module, prefix, &busy);
  if (hold) return hold;
  std::string why = hold.error().Message();
  if (busy)
    why = fmt::Sprintf(
        "%s. Laporan %s tidak dapat direstore: tunggu hingga proses itu berakhir atau hentikan proses itu terlebih "
        "dahulu",
        busy->text, report::BankReportTitle(found.kode_laporan, prefix));
  logger::Printf("❌ [RESTORE] Restore modul '%s' prefix %s ditolak: %s", type, prefix, why);
  return Fail(why, ErrorKind::Conflict);
}

}  // namespace

Result<BackupService::RestorePreview> BackupService::PreviewRestore(const std::string& type, const BackupOpener& open,
                                                                    const std::string& prefix) {
  auto list = BackupTablesOf(*modules_, type);
  if (!list) return Fail(list.error());
  auto t = Take();
  if (!t) return Fail(t.error());
  auto report = FindBackupReport(*modules_, *t->db, type, prefix);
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
  const ReportConfirmation confirmation = ConfirmationOf(prefix, *report, t->main, file->record);
  p.same_periode = confirmation.same_periode;
  p.same_bank = confirmation.same_bank;
  p.confirm_source = confirmation.needed.source;
  return p;
}

Result<BackupService::RestoreOutcome> BackupService::RestoreByType(const std::string& type, const BackupOpener& open,
                                                                   const std::string& prefix,
                                                                   const RestoreConfirm& confirm) {
  // Only into a registered report of the type's module: tables that merely exist
  // under another prefix belong to no report of it.
  auto taken = TakeReport(type, prefix, "RESTORE", "Restore");
  if (!taken) return Fail(taken.error());
  const auto* list = &taken->tables;
  const auto* t = &taken->t;
  const auto* report = &taken->report;
  auto hold = HoldForRestore(*report, type, prefix);
  if (!hold) return Fail(hold.error());
  auto file = ReadMembers(open);
  if (!file) return Fail(file.error());
  const TypeTables tables = TablesByLowerName(*list);
  Status refused = CheckKind(type, tables, *file);
  if (refused) refused = ConfirmationOf(prefix, *report, t->main, file->record).Check(confirm);
  if (refused && !prefix.empty())
    refused = report::CheckSentChange(*t->db, {{report->kode_laporan}, prefix}, confirm.sent, "Restore", confirm.user);
  if (!refused) {
    logger::Printf("❌ [RESTORE] Restore modul '%s' ditolak: %s", type, refused.error().Message());
    return Fail(refused.error());
  }

  // What is there now is kept first, so a wrong restore can be undone.
  auto saved = SavedBefore::Of(WriteByType(*t, saved_.Dir(), type, prefix, report->periode, report->kode_laporan),
                               saved_, t->main, t->pelaporan);
  if (!saved) return Fail(saved.error());
  const size_t members = file->members.size() + (file->record ? 1 : 0);
  logger::Printf("📥 [RESTORE] Memulai restore modul '%s' (prefix: '%s', total: %d tabel)...", type, prefix, members);

  const std::string schema = prefix.empty() ? t->main : t->pelaporan;
  const std::string foreign = "bukan tabel backup " + type;
  TypeRestore restore(*t->db, *progress_, prefix, schema, tables, EmptyRuleOf(*file, tables), foreign,
                      std::max<size_t>(members, 1));
  if (auto st = Pass(open, false, restore.Events()); !st) {
    logger::Printf("❌ [RESTORE] Restore modul '%s' gagal: %s", type, st.error().Message());
    return Fail(saved->Stopped(st.error(), restore.Outcome().restored));
  }
  RestoreOutcome outcome = restore.Outcome();
  if (outcome.restored == 0) {
    saved->Forget();
    auto none_there = NoTableThere(*t->db, schema, *list, prefix);
    if (!none_there) return Fail(none_there.error());
    std::string why = NothingRestored(type, prefix, outcome.skipped, *none_there, kTableMissing, foreign.c_str());
    logger::Printf("❌ [RESTORE] Restore modul '%s' gagal: %s", type, why);
    return Fail(why, ErrorKind::Invalid);
  }
  outcome.saved = saved->Path();
  saved->Keep();
  // The report's runs were of the tables now replaced: its pages say where the tables came from instead.
  if (!prefix.empty())
    report::MarkReportRestored(report->runs_module, prefix,
                               {confirm.file, file->record ? file->record->periode : "", confirm.user,
                                std::chrono::system_clock::now()});
  progress_->Update("Restore", "", "Restore selesai", 100);
  logger::Printf(
      "✅ [RESTORE] Berhasil restore modul '%s' (%d tabel, %d baris, %d dikosongkan, %d dilewati; isi sebelumnya: %s)",
      type, outcome.restored, outcome.rows, outcome.emptied.size(), outcome.skipped.size(), outcome.saved);
  return outcome;
}

}  // namespace tarvik::service
