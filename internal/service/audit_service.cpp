/*
 * Stores, lists and deletes audit records of data adjustments in one table of the reporting
 * database. The operations take a copy of the connection and table name from Target, so SetDB and
 * SetDBName can change them while statements run. A missing table is expected: LogAdjustment and
 * LogBatch create it and try again, while the clearing methods and ListByTipe create it and report
 * that there was nothing. LogBatchIn writes through the caller's executor and leaves a missing
 * table to the caller as an error. GetAdjustments falls back to a table of the same name in the
 * connection's own database and answers failures with an empty page.
 */
#include "internal/service/audit_service.h"

#include <algorithm>
#include <cctype>

#include "config/config.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service {
namespace {

// Used for both the reporting table and the fallback, so their columns agree. The statements say
// IF NOT EXISTS, so an edit here does not reach tables that already exist.
const char* kDefinition =
    "(id BIGINT AUTO_INCREMENT PRIMARY KEY, "
    "modul VARCHAR(20) NOT NULL, "
    "periode VARCHAR(10) NOT NULL, "
    "prefix_table VARCHAR(50) DEFAULT '', "
    "form_code VARCHAR(50) NOT NULL, "
    "table_name VARCHAR(100) NOT NULL, "
    "record_id VARCHAR(100) DEFAULT '', "
    "field_name VARCHAR(50) NOT NULL, "
    "tipe_penyesuaian VARCHAR(50) NOT NULL, "
    "nilai_awal TEXT, "
    "nilai_baru TEXT, "
    "keterangan TEXT, "
    "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "INDEX idx_modul_periode (modul, periode), "
    "INDEX idx_table_record (table_name, record_id), "
    "INDEX idx_prefix (prefix_table)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8";

// Bind, kRow and this list must stay in step: eleven columns in the same order. A swap would store
// texts in the wrong columns, in most cases without an error. The id and created_at are left out
// because the server fills them.
const char* kColumns =
    " (modul, periode, prefix_table, form_code, table_name, record_id, field_name, tipe_penyesuaian, "
    "nilai_awal, nilai_baru, keterangan)";
const char* kRow = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Without a database name, this resolves to the connection's default database.
const char* kPlain = "`sys_audit_adjustment`";

// Statements are sent with their values written in; stay well below the smallest
// max_allowed_packet in use (4 MiB on older MySQL) after escaping doubles them.
constexpr size_t kMaxBatchBytes = 1 << 20;

const char* kNoConnection = "koneksi database audit belum tersedia";

void Bind(std::vector<database::Param>& args, const AuditAdjustmentEntry& e) {
  for (const std::string* s : {&e.Modul, &e.Periode, &e.PrefixTable, &e.FormCode, &e.TableName, &e.RecordID,
                               &e.FieldName, &e.TipePenyesuaian, &e.NilaiAwal, &e.NilaiBaru, &e.Keterangan}) {
    args.emplace_back(*s);
  }
}

// Estimates the size of one row: the length of its texts plus four bytes for each of the eleven
// values, so an entry of empty strings still counts 44.
size_t EntryBytes(const AuditAdjustmentEntry& e) {
  return e.Modul.size() + e.Periode.size() + e.PrefixTable.size() + e.FormCode.size() + e.TableName.size() +
         e.RecordID.size() + e.FieldName.size() + e.TipePenyesuaian.size() + e.NilaiAwal.size() + e.NilaiBaru.size() +
         e.Keterangan.size() + 11 * 4;
}

// Pads to at least two characters: 1 becomes 01, 12 stays, and an empty text becomes 00.
std::string PadTwo(const std::string& s) { return s.size() >= 2 ? s : std::string(2 - s.size(), '0') + s; }
// Turns 01 into 1; a text of zeros alone becomes empty.
std::string TrimZeros(const std::string& s) {
  size_t i = s.find_first_not_of('0');
  return i == std::string::npos ? "" : s.substr(i);
}
// Keeps empty pieces, so a text that contains the separator always gives at least two parts.
// WidenFormCode relies on this when it reads parts[1].
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// The DELETE of a module's period, narrowed to one report when prefix_table is set.
std::string DeleteScope(const std::string& table, const std::string& modul, const std::string& periode,
                        const std::string& prefix_table, std::vector<database::Param>& args) {
  std::string sql = "DELETE FROM " + table + " WHERE modul=? AND periode=?";
  // Replaces whatever args held, so values for further conditions must be appended after this
  // call, as ClearByTipe does.
  args = {modul, periode};
  if (!prefix_table.empty()) {
    sql += " AND prefix_table=?";
    args.emplace_back(prefix_table);
  }
  return sql;
}

}  // namespace

// Cuts the entries into consecutive half-open ranges that cover each entry once, in order. Sizes
// 40, 70, 30 with a limit of 100 bytes give (0,1) and (1,3): 40 + 70 is too much, while 70 + 30
// just fits. max_rows must be at least 1.
std::vector<std::pair<size_t, size_t>> AuditBatches(const std::vector<size_t>& entry_bytes, size_t max_rows,
                                                    size_t max_bytes) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t begin = 0, bytes = 0;
  for (size_t i = 0; i < entry_bytes.size(); ++i) {
    // The test i > begin keeps an entry that is larger than max_bytes on its own from producing an
    // empty range; it gets a batch to itself.
    bool full = i - begin == max_rows || (i > begin && bytes + entry_bytes[i] > max_bytes);
    if (full) {
      out.emplace_back(begin, i);
      begin = i;
      bytes = 0;
    }
    bytes += entry_bytes[i];
  }
  // Closes the last range, which the loop leaves open; no entries give no ranges.
  if (begin < entry_bytes.size()) out.emplace_back(begin, entry_bytes.size());
  return out;
}

// Collects the spellings under which one form may have been stored, so that a search by any of
// them finds the rest. The set drops duplicates, such as a code that is already in lower case.
std::set<std::string> WidenFormCode(const std::string& form_code) {
  std::string code = text::Trim(form_code);
  std::set<std::string> v{code, text::ToLower(code), text::ToUpper(code)};
  std::string up = text::ToUpper(code);
  if (!up.empty() && up[0] == 'F') {
    std::string rest = up.substr(1);
    if (rest.find('.') == std::string::npos) {
      std::string p = PadTwo(rest);
      // F1 adds form0100, 0100 and lbi_2018_01.
      v.insert({"form" + p + "00", p + "00", "lbi_2018_" + p});
    } else {
      auto parts = Split(rest, '.');
      std::string p = PadTwo(parts[0]), s = parts[1];
      // F1.2 adds form0102, form012, lbi_2018_01_2 and 0102.
      v.insert({"form" + p + "0" + s, "form" + p + s, "lbi_2018_" + p + "_" + s, p + "0" + s});
    }
  }
  const std::string lbi = "lbi_2018_";
  if (code.rfind(lbi, 0) == 0) {
    std::string rest = code.substr(lbi.size());
    if (rest.find('_') == std::string::npos) {
      // The reverse direction: lbi_2018_01 adds form0100, 0100 and F1.
      v.insert({"form" + rest + "00", rest + "00", "F" + TrimZeros(rest)});
    } else {
      auto parts = Split(rest, '_');
      // For lbi_2018_01_2 this adds form0102, form012 and F1.2. Parts after the second are
      // ignored.
      v.insert({"form" + parts[0] + "0" + parts[1], "form" + parts[0] + parts[1],
                "F" + TrimZeros(parts[0]) + "." + parts[1]});
    }
  }
  return v;
}

namespace {

// The table is missing (a new installation whose reporting database came after
// the start): the write makes it and is tried once more.
bool MissingTable(const Error& e) { return database::IsMissingTable(e); }

// The first try of a statement that may find the table missing: a job's watch
// does not count it (any other failure is returned to the caller).
template <class F>
auto FirstTry(F f) {
  // Lives until f has returned, so it covers this one attempt and not the retry that may follow.
  database::ExpectFailures missing_table_is_made;
  return f();
}

}  // namespace

AuditService::AuditService(database::Handle db, const std::string& main_name)
    : db_(std::move(db)),
      table_(database::Qualified(config::ReportingDatabaseName(main_name), "sys_audit_adjustment")) {}

void AuditService::SetDB(database::Handle db) {
  // A null handle is ignored and the previous connection stays in use.
  if (!db) return;
  std::lock_guard lock(mu_);
  db_ = std::move(db);
}

void AuditService::SetDBName(const std::string& main_name) {
  if (main_name.empty()) return;
  std::lock_guard lock(mu_);
  table_ = database::Qualified(config::ReportingDatabaseName(main_name), "sys_audit_adjustment");
}

// Copies both values under the lock so that callers run their statements without holding it, on a
// handle that a concurrent SetDB cannot swap in mid-call.
std::pair<database::Handle, std::string> AuditService::Target() {
  std::lock_guard lock(mu_);
  return {db_, table_};
}

Status AuditService::EnsureTable() {
  auto [db, table] = Target();
  // Without a connection there is nothing to create, and this counts as success; callers that need
  // a connection test for it themselves.
  if (!db) return {};
  auto r = db->Exec("CREATE TABLE IF NOT EXISTS " + table + " " + kDefinition);
  {
    // The copy in the connection's own database is only the readers' fallback:
    // without a default database it cannot be made, and the reporting table above
    // is what counts.
    database::ExpectFailures fallback_only;
    // May fail harmlessly (no default database); the reporting table's result is returned below.
    (void)db->Exec(std::string("CREATE TABLE IF NOT EXISTS ") + kPlain + " " + kDefinition);
  }
  // Reports the first statement only, whatever became of the fallback table.
  if (!r) return Fail(r.error());
  return {};
}

Status AuditService::LogAdjustment(const AuditAdjustmentEntry& e) {
  auto [db, table] = Target();
  // Preset so that a missing connection and a failed insert share the logging and return at the
  // end.
  Error err(kNoConnection);
  if (db) {
    std::vector<database::Param> args;
    Bind(args, e);
    const std::string sql = "INSERT INTO " + table + kColumns + " VALUES " + kRow;
    auto r = FirstTry([&] { return db->ExecV(sql, args); });
    // Tried again only when the table was missing and could be made. If making it fails, r keeps
    // the first error, and that is what gets logged.
    if (!r && MissingTable(r.error()) && EnsureTable()) r = db->ExecV(sql, args);
    if (r) return {};
    err = r.error();
  }
  logger::Printf("❌ [AUDIT] Gagal menyimpan log adjustment (%s %s %s): %v", e.Modul, e.FormCode, e.RecordID, err);
  return Fail(err);
}

namespace {

// One multi-row insert per batch of entries; the first failure ends the write.
template <class Exec>
Status InsertBatches(const std::string& table, const std::vector<AuditAdjustmentEntry>& entries, Exec exec) {
  std::vector<size_t> sizes;
  sizes.reserve(entries.size());
  for (const auto& e : entries) sizes.push_back(EntryBytes(e));
  // A batch ends at whichever limit comes first, the number of rows or the estimated bytes.
  for (auto [begin, end] : AuditBatches(sizes, kAuditBatchRows, kMaxBatchBytes)) {
    std::string sql = "INSERT INTO " + table + kColumns + " VALUES ";
    std::vector<database::Param> args;
    args.reserve((end - begin) * 11);
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) sql += ",";
      sql += kRow;
      Bind(args, entries[i]);
    }
    if (auto st = exec(sql, args); !st) return st;
  }
  return {};
}

}  // namespace

Status AuditService::LogBatch(const std::vector<AuditAdjustmentEntry>& entries) {
  if (entries.empty()) return {};
  auto [db, table] = Target();
  auto failed = [&](const Error& err) -> Status {
    logger::Printf("❌ [AUDIT] Gagal menyimpan %d batch log adjustment: %v", entries.size(), err);
    return Fail(err);
  };
  if (!db) return failed(Error(kNoConnection));
  auto st =
      InsertBatches(table, entries, [&](const std::string& sql, const std::vector<database::Param>& args) -> Status {
        auto r = FirstTry([&] { return db->ExecV(sql, args); });
        // The retry applies to a single batch, so rows already written by earlier batches are not
        // sent twice.
        if (!r && MissingTable(r.error()) && EnsureTable()) r = db->ExecV(sql, args);
        if (!r) return Fail(r.error());
        return {};
      });
  if (!st) return failed(st.error());
  // Reading entries[0] relies on the early return for an empty list.
  logger::Printf("📝 [AUDIT] Berhasil mencatat %d penyesuaian data (%s %s)", entries.size(), entries[0].Modul,
                 entries[0].FormCode);
  return {};
}

Status AuditService::LogBatchIn(database::Executor& tx, const std::vector<AuditAdjustmentEntry>& entries) {
  if (entries.empty()) return {};
  // Only the table name is taken; the statements go through tx, so the audit rows share the fate
  // of the caller's other changes.
  const std::string table = Target().second;
  auto st =
      InsertBatches(table, entries, [&](const std::string& sql, const std::vector<database::Param>& args) -> Status {
        auto r = tx.ExecV(sql, args);
        if (!r) return Fail(r.error());
        return {};
      });
  if (!st) {
    logger::Printf("❌ [AUDIT] Gagal menyimpan %d batch log adjustment: %v", entries.size(), st.error());
    return st;
  }
  logger::Printf("📝 [AUDIT] Berhasil mencatat %d penyesuaian data (%s %s)", entries.size(), entries[0].Modul,
                 entries[0].FormCode);
  return {};
}

Status AuditService::ClearByPeriode(const std::string& modul, const std::string& periode,
                                    const std::string& prefix_table) {
  auto [db, table] = Target();
  if (!db) return Fail(kNoConnection);
  std::vector<database::Param> args;
  std::string sql = DeleteScope(table, modul, periode, prefix_table, args);
  auto r = FirstTry([&] { return db->ExecV(sql, args); });
  // A table made just now has no rows, so creating it completes the clearing.
  if (!r && MissingTable(r.error())) return EnsureTable();  // nothing to clear
  if (!r) return Fail(r.error());
  return {};
}

Status AuditService::ClearByTipe(const std::string& modul, const std::string& periode, const std::string& prefix_table,
                                 const std::vector<std::string>& tipes) {
  // An empty list deletes nothing. It must not reach the statement below, since IN () is not valid
  // in MySQL.
  if (tipes.empty()) return {};
  auto [db, table] = Target();
  if (!db) return Fail(kNoConnection);
  std::vector<database::Param> args;
  std::string sql = DeleteScope(table, modul, periode, prefix_table, args);
  sql += " AND tipe_penyesuaian IN (";
  for (size_t i = 0; i < tipes.size(); ++i) {
    // Writes one placeholder per type, so two types give IN (?,?), with their values following
    // those of DeleteScope.
    sql += i ? ",?" : "?";
    args.emplace_back(tipes[i]);
  }
  sql += ")";
  auto r = FirstTry([&] { return db->ExecV(sql, args); });
  if (!r && MissingTable(r.error())) return EnsureTable();  // nothing to clear
  if (!r) return Fail(r.error());
  return {};
}

Result<std::vector<AuditAdjustmentEntry>> AuditService::ListByTipe(const std::string& modul, const std::string& periode,
                                                                   const std::string& prefix_table,
                                                                   const std::string& tipe) {
  auto [db, table] = Target();
  if (!db) return Fail(kNoConnection);
  // The prefix is always compared here, so an empty one finds only rows stored with an empty
  // prefix. In DeleteScope an empty prefix means no restriction.
  auto rows = FirstTry([&] {
    return db->Query("SELECT id, form_code, table_name, record_id, field_name FROM " + table +
                         " WHERE modul=? AND periode=? AND prefix_table=? AND tipe_penyesuaian=? ORDER BY id",
                     modul, periode, prefix_table, tipe);
  });
  if (!rows && MissingTable(rows.error())) {
    if (auto st = EnsureTable(); !st) return Fail(st.error());
    return std::vector<AuditAdjustmentEntry>{};
  }
  if (!rows) return Fail(rows.error());
  std::vector<AuditAdjustmentEntry> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    // The old and new values, the note and the creation time are not selected and keep their
    // defaults. The fields known from the arguments are copied from them.
    AuditAdjustmentEntry e;
    e.ID = r["id"].AsInt();
    e.Modul = modul;
    e.Periode = periode;
    e.PrefixTable = prefix_table;
    e.FormCode = r["form_code"].Text();
    e.TableName = r["table_name"].Text();
    e.RecordID = r["record_id"].Text();
    e.FieldName = r["field_name"].Text();
    e.TipePenyesuaian = tipe;
    out.push_back(std::move(e));
  }
  return out;
}

Status AuditService::DeleteByIDs(const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  auto [db, table] = Target();
  if (!db) return Fail(kNoConnection);
  // Numbers only, written in, in statements of a bounded size.
  constexpr size_t kChunk = 1000;
  // Sends 2500 ids as statements of 1000, 1000 and 500. The first failure ends the loop, and
  // chunks already deleted are not restored here.
  for (size_t i = 0; i < ids.size(); i += kChunk) {
    std::string sql = "DELETE FROM " + table + " WHERE id IN (";
    for (size_t j = i; j < std::min(ids.size(), i + kChunk); ++j) sql += (j > i ? "," : "") + std::to_string(ids[j]);
    sql += ")";
    if (auto r = db->Exec(sql); !r) return Fail(r.error());
  }
  return {};
}

AuditPage AuditService::GetAdjustments(const std::string& modul, const std::string& periode,
                                       const std::string& prefix_table, const std::string& form_code, int64_t limit,
                                       int64_t offset) {
  // Keeps the WHERE clause valid when no filter is given.
  std::vector<std::string> conds{"1=1"};
  std::vector<database::Param> args;
  // The column conditions are fixed texts and only the values are bound. An empty filter value
  // means no restriction.
  for (auto [column, value] : {std::pair{"modul = ?", &modul}, std::pair{"periode = ?", &periode},
                               std::pair{"prefix_table = ?", &prefix_table}}) {
    if (value->empty()) continue;
    conds.emplace_back(column);
    args.emplace_back(*value);
  }
  if (!form_code.empty()) {
    std::string any;
    for (const auto& v : WidenFormCode(form_code)) {
      any += any.empty() ? "" : " OR ";
      // Each spelling is compared with two columns and so bound twice: F1 has five spellings and
      // adds ten values.
      any += "form_code = ? OR table_name = ?";
      args.emplace_back(v);
      args.emplace_back(v);
    }
    // The parentheses hold the OR chain together; without them, rows of other modules or periods
    // would match.
    conds.push_back("(" + any + ")");
  }
  AuditPage page;
  auto [db, table] = Target();
  if (!db) return page;
  std::string where;
  for (const auto& c : conds) where += (where.empty() ? "" : " AND ") + c;

  auto count = db->QueryRowV("SELECT COUNT(*) FROM " + table + " WHERE " + where, args);
  // The fallback is used when the first statement fails, not when it counts zero. If both fail,
  // total keeps its default.
  if (!count) count = db->QueryRowV(std::string("SELECT COUNT(*) FROM ") + kPlain + " WHERE " + where, args);
  if (count && *count) page.total = (**count)[0].AsInt();

  // A limit below 1 becomes 100 and one of 5000 becomes 1000; a negative offset becomes 0. These
  // numbers are written into the statement and not bound, so they are bounded first.
  if (limit < 1) limit = 100;
  if (limit > 1000) limit = 1000;
  if (offset < 0) offset = 0;
  // UNIX_TIMESTAMP gives the instant whatever the session's time zone is.
  auto select = [&](const std::string& from) {
    // The rows are read by position further down, so the column order here must match the texts
    // array. Newest entries come first, by descending id.
    return db->QueryV(
        "SELECT id, modul, periode, prefix_table, form_code, table_name, "
        "record_id, field_name, tipe_penyesuaian, COALESCE(nilai_awal, ''), COALESCE(nilai_baru, ''), "
        "COALESCE(keterangan, ''), UNIX_TIMESTAMP(created_at) FROM " +
            from + " WHERE " + where + fmt::Sprintf(" ORDER BY id DESC LIMIT %d OFFSET %d", limit, offset),
        args);
  };
  auto rows = select(table);
  if (!rows) rows = select(kPlain);
  if (!rows) {
    // The page is empty either way; a table that cannot be made is tried again at the next read.
    (void)EnsureTable();
    // A fresh page is returned so that a total counted earlier does not appear beside missing
    // entries.
    return AuditPage{};
  }
  for (const auto& r : *rows) {
    AuditAdjustmentEntry e;
    e.ID = r[0].AsInt();
    // Lists the eleven text fields in the order of columns 1 to 11; column 0 is the id and column
    // 12 the creation time.
    std::string* texts[] = {&e.Modul,     &e.Periode,         &e.PrefixTable, &e.FormCode,  &e.TableName, &e.RecordID,
                            &e.FieldName, &e.TipePenyesuaian, &e.NilaiAwal,   &e.NilaiBaru, &e.Keterangan};
    for (size_t i = 0; i < 11; ++i) *texts[i] = r[i + 1].Text();
    // A null time leaves CreatedAt at its default.
    if (!r[12].IsNull()) e.CreatedAt = std::chrono::system_clock::time_point(std::chrono::seconds(r[12].AsInt()));
    page.entries.push_back(std::move(e));
  }
  return page;
}

}  // namespace tarvik::service
