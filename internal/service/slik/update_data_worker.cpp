#include "internal/service/report/table_access.h"
#include "internal/service/slik/update_data_worker.h"

#include <cmath>
#include <map>
#include <set>

#include "internal/service/audit_service.h"
#include "internal/service/report/period.h"
#include "internal/service/slik/keyed_update.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/sys_param_service.h"
#include "pkg/utils/calendar.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"
#include "pkg/database/column_probe.h"

namespace tarvik::service::slik {
namespace {

// One of the row-by-row corrections of a table: where `where` holds, each
// column gets its new value.
struct RowFix {
  std::string where;
  std::vector<std::pair<std::string, std::string>> set;  // column, new value
};

// Corrections that each look at one row only, made in order in one pass over
// the table instead of one pass each (a pass over a wide table is what they
// cost). The database assigns left to right, each assignment seeing the new
// values of those before it, so a step's condition reads what the steps
// before it left, as in its own statement. A row that no condition selects as
// it stands is left alone by all of them: a step that changes it was selected.
// A step's condition must not read a column the step itself sets before its
// last assignment.
std::string OnePass(const std::string& table, const std::vector<RowFix>& steps) {
  std::string set, where;
  for (const auto& s : steps) {
    for (const auto& [column, value] : s.set) {
      const std::string c = database::Quote(column);
      set += (set.empty() ? "" : ", ") + c + " = IF(" + s.where + ", " + value + ", " + c + ")";
    }
    where += (where.empty() ? "(" : " OR (") + s.where + ")";
  }
  return "UPDATE " + table + " SET " + set + " WHERE " + where;
}

// One facility's share of a collateral it shares, by register code.
struct ParipasuShare {
  std::string reg, rek;
  int share;
};

// Writes one chunk's shares by code and account (a later pair of the same
// code and account, as the column compares them, wins) and marks the chunk's
// codes shared.
Status WriteParipasuShares(database::Executor& tx, const std::string& a01, const KeyedUpdate& shares,
                           const std::vector<ParipasuShare>& out, const std::vector<database::Param>& where) {
  auto mark = tx.ExecV("UPDATE " + a01 + " SET status_paripasu = 'Y' WHERE kode_register_agunan IN " +
                           InList(where.size()) + " AND no_rekening IS NOT NULL",
                       where);
  if (!mark) return Fail(mark.error());
  std::vector<std::vector<database::Param>> rows;
  for (const auto& o : out) rows.push_back({o.reg, o.rek, int64_t{o.share}});
  return shares.Apply(tx, rows);
}

// The restructuring transactions of kretrans under the statement's alias for it.
std::string RestrukWhere(const std::string& a) {
  return " WHERE FLOOR(" + a + ".my_kode_trans / 10) IN (6, 8) AND " + a + ".kode_trans <> '069' AND " + a +
         ".tgl_trans IS NOT NULL";
}

}  // namespace

UpdateDataWorker::UpdateDataWorker(const report::DbContext& ctx, report::Period period, std::string prefix,
                                   std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                   std::shared_ptr<AuditService> audit, report::Job& job)
    : UpdateWorkerBase(ctx, std::move(period), std::move(prefix), std::move(sys_param), std::move(audit), job,
                       "UpdateData") {}

std::string UpdateDataWorker::T(const std::string& name) const {
  const std::string table = prefix_ + "_" + name;
  if (work_tables_)
    if (auto it = work_tables_->find(table); it != work_tables_->end())
      return database::Qualified(db_pelaporan_, it->second);
  return database::Qualified(db_pelaporan_, table);
}

AuditAdjustmentEntry UpdateDataWorker::entry(const char* tipe, const char* form, const char* table,
                                             const char* field) const {
  AuditAdjustmentEntry e;
  e.Modul = "SLIK";
  e.Periode = period_.text;
  e.PrefixTable = prefix_;
  e.TipePenyesuaian = tipe;
  e.FormCode = form;
  e.TableName = table;
  e.FieldName = field;
  return e;
}

bool UpdateDataWorker::chunks(const ChunkStep& step) {
  if (job_.Cancelled()) return false;
  if (auto st = RunAuditedChunks(*db_, audit_.get(), job_, step); !st) {
    // The failed chunk was rolled back; what follows it stays as it was.
    writes_.Record("", st.error());
    logger::Printf("⚠️ [SLIK UpdateData] perubahan beraudit gagal: %v", st.error());
    return false;
  }
  return !job_.Cancelled();
}

bool UpdateDataWorker::keyChunks(const std::vector<std::string>& keys, const KeysStep& step) {
  if (job_.Cancelled()) return false;
  if (auto st = RunKeyChunks(*db_, audit_.get(), job_, keys, chunk_, step); !st) {
    writes_.Record("", st.error());
    logger::Printf("⚠️ [SLIK UpdateData] perubahan beraudit gagal: %v", st.error());
    return false;
  }
  return !job_.Cancelled();
}

bool UpdateDataWorker::audited(const std::string& key, const std::string& from_where, const std::string& columns,
                               const std::string& change,
                               const std::function<std::optional<AuditAdjustmentEntry>(const database::Row&)>& make) {
  if (!audit_) return true;  // nothing to audit: the rule's own statement changes every row
  if (job_.Cancelled()) return false;
  KeyedChange c;
  c.key = key;
  c.from_where = from_where;
  c.columns = columns;
  c.change = change;
  c.entry = make;
  if (auto st = RunKeyedChange(*db_, *audit_, job_, c, chunk_); !st) {
    writes_.Record("", st.error());
    logger::Printf("⚠️ [SLIK UpdateData] perubahan beraudit gagal: %v", st.error());
    return false;
  }
  return !job_.Cancelled();
}

std::string UpdateDataWorker::unkeyed(const std::string& key) const {
  // After an audited change the rows with a key have been changed chunk by
  // chunk; its own statement is left the rows the key search passed over,
  // found by the key's index instead of another pass over the table.
  return audit_ ? " AND (" + key + " IS NULL OR " + key + " <= '')" : "";
}

void UpdateDataWorker::ensureIndexes() {
  // Nearly every step finds rows by account or customer number; where a
  // segment table has no index on those columns, each such read is a scan.
  // clang-format off
  static const std::pair<const char*, const char*> wanted[] = {
      {"slik_f01", "no_rekening"}, {"slik_f01", "cif"},          {"slik_f06", "no_rekening"},
      {"slik_f06", "cif"},         {"slik_d01", "cif"},          {"slik_d02", "cif"},
      {"slik_a01", "no_rekening"}, {"slik_a01", "kode_register_agunan"}, {"slik_p01", "no_rekening"},
      {"slik_m01", "cif"},         {"slik_k01", "cif"}};
  std::vector<database::Param> names = {db_pelaporan_};
  for (const char* t : {"slik_f01", "slik_f06", "slik_d01", "slik_d02", "slik_a01", "slik_p01", "slik_m01", "slik_k01"})
    names.emplace_back(text::ToLower(prefix_ + "_" + t));
  const std::string in = InList(names.size() - 1);
  std::set<std::string> columns, indexed;
  if (auto r = db_->QueryV("SELECT LOWER(table_name) AS t, LOWER(column_name) AS c FROM information_schema.columns "
                           "WHERE table_schema = ? AND LOWER(table_name) IN " + in, names);
      r)
    for (const auto& row : *r) columns.insert(row["t"].Text() + "." + row["c"].Text());
  if (auto r = db_->QueryV("SELECT LOWER(table_name) AS t, LOWER(column_name) AS c FROM information_schema.statistics "
                           "WHERE table_schema = ? AND seq_in_index = 1 AND LOWER(table_name) IN " + in, names);
      r)
    for (const auto& row : *r) indexed.insert(row["t"].Text() + "." + row["c"].Text());
  for (const auto& [t, c] : wanted) {
    const std::string tc = text::ToLower(prefix_ + "_" + t) + "." + c;
    if (!columns.count(tc)) continue;
    if (indexed.count(tc)) {
      indexed_.insert(std::string(t) + "." + c);
      continue;
    }
    // Only the speed depends on it: a table that cannot take the index (no
    // right to alter it, a column type without one) is read as it is.
    database::ExpectFailures optional_index;
    if (auto r = db_->Exec("ALTER TABLE " + T(t) + " ADD INDEX " + database::Quote(std::string("idx_upd_") + c) + " (" +
                           database::Quote(c) + ")");
        !r)
      logger::Printf("⚠️ [SLIK UpdateData] indeks %s.%s tidak dibuat: %v", t, c, r.error());
    else
      indexed_.insert(std::string(t) + "." + c);
  }
  // clang-format on
}

std::string UpdateDataWorker::keySet(const std::string& table, const std::string& column) {
  // The column's values trimmed once, keyed: probing it with a trimmed key is
  // the comparison TRIM(p.col) = TRIM(x.col), served by the key. Where the
  // column is indexed, a value that is its own trim is found by that index
  // (noParent), so the set holds only the padded values: mostly none, where a
  // copy of every value cost a write per row.
  const std::string tc = table + "." + column;
  if (auto made = keys_.find(tc); made != keys_.end()) return made->second;
  const std::string col = database::Quote(column);
  const bool indexed = indexed_.count(tc) > 0;
  const std::string padded = indexed ? " AND " + col + " <> TRIM(" + col + ")" : "";
  if (indexed) {
    auto any = db_->QueryRow("SELECT 1 FROM " + T(table) + " WHERE " + col + " IS NOT NULL" + padded + " LIMIT 1");
    if (any && !*any) return keys_[tc] = "";  // no padded value: no set to make
  }
  const std::string name =
      database::Qualified(db_pelaporan_, prefix_ + "_updkunci_" + table.substr(table.find('_') + 1) + "_" + column);
  writes_.Exec(*db_, "", "DROP TABLE IF EXISTS " + name);
  // Made empty first, keyed, with the trimmed column's own type and collation,
  // then filled: on MariaDB 10.11 a key table made and filled in one statement
  // with IGNORE drops keys that repeat in the source. The distinct values come from the column's
  // index; spellings that trim alike meet at the key.
  writes_.Exec(
      *db_, "",
      "CREATE TABLE " + name + " (PRIMARY KEY (`k`)) SELECT TRIM(" + col + ") AS `k` FROM " + T(table) + " LIMIT 0");
  work_.push_back(name);
  writes_.Exec(*db_, "",
               "INSERT IGNORE INTO " + name + " (`k`) SELECT TRIM(x.`c`) FROM (SELECT DISTINCT " + col +
                   " AS `c` FROM " + T(table) + " WHERE " + col + " IS NOT NULL" + padded + ") x");
  return keys_[tc] = name;
}

std::string UpdateDataWorker::noParent(const std::string& table, const std::string& column, const std::string& key,
                                       const std::string& alias, std::string& where) {
  // A parent key that is its own trim equals TRIM(key) exactly when its trim
  // does (the collation's equality is an equivalence); the others are in the
  // set. Joined, not NOT EXISTS: the server turns that into a copy of every
  // parent key, for each statement.
  const std::string set = keySet(table, column);
  std::string joins;
  auto no = [&](const std::string& from, const std::string& a, const std::string& c) {
    joins += " LEFT JOIN " + from + " " + a + " ON " + a + "." + c + " = TRIM(" + key + ")";
    where += (where.empty() ? "" : " AND ") + a + "." + c + " IS NULL";
  };
  if (indexed_.count(table + "." + column)) no(T(table), alias, database::Quote(column));
  if (!set.empty()) no(set, alias + "k", "`k`");
  return joins;
}

void UpdateDataWorker::dropWorkTables() {
  for (const auto& t : work_) writes_.Exec(*db_, "", "DROP TABLE IF EXISTS " + t);
  work_.clear();
  keys_.clear();
}

bool UpdateDataWorker::tableExists(const std::string& schema, const std::string& table) {
  auto r = db_->QueryRow(
      "SELECT COUNT(*) AS n FROM information_schema.tables WHERE table_schema = ? AND table_name = ?", schema, table);
  return r && *r && (**r)["n"].AsInt() > 0;
}

std::vector<int> UpdateDataWorker::ParipasuShares(const std::vector<double>& balances) {
  std::vector<int> out;
  if (balances.empty()) return out;
  double sum = 0;
  for (double b : balances) sum += b;
  const double n = static_cast<double>(balances.size());
  int total = 0;
  for (double b : balances) {
    double share = sum > 0 ? b / sum * 100.0 : 100.0 / n;
    out.push_back(static_cast<int>(std::round(share)));  // halves away from zero
    total += out.back();
  }
  if (total != 100) {
    size_t big = 0;
    for (size_t i = 1; i < out.size(); ++i)
      if (out[i] > out[big]) big = i;
    out[big] += 100 - total;
  }
  return out;
}

Status UpdateDataWorker::Run() {
  if (!db_) return Fail("koneksi database utama belum aktif");
  const std::string& D = period_.iso;
  const std::string M = fmt::Sprintf("%04d-%02d-01", period_.year, period_.month);
  auto& db = *db_;
  const std::string d01 = T("slik_d01"), f01 = T("slik_f01");
  // Entries are written inside the changes' transactions, where the table
  // cannot be made.
  if (audit_) writes_.Check("tabel audit", audit_->EnsureTable());

  progress(5, "🔄 Memproses tanggal lahir pasangan...");
  ensureIndexes();

  progress(10, "🔄 Memproses frekuensi tunggakan...");
  // Arrears frequency and days, then the condition code and its date.
  writes_.Exec(
      db, "",
      OnePass(f01, {{"frekuensi_tunggakan = 0 AND (tunggakan_pokok > 0 OR tunggakan_bunga > 0)",
                     {{"frekuensi_tunggakan", "1"}}},
                    {"jumlah_hari_tunggakan = 0 AND frekuensi_tunggakan = 1", {{"jumlah_hari_tunggakan", "1"}}},
                    {"kode_kondisi = '0'", {{"kode_kondisi", "'00'"}}},
                    {"kode_kondisi = '00'", {{"tanggal_kondisi", "NULL"}}}}));

  progress(15, "🔄 Memproses kode kondisi...");

  progress(20, "🔄 Memproses operasi data debitur baru...");
  updateOperasiDataDebiturBaru(D, M);

  progress(30, "🔄 Memproses kode kantor cabang...");
  updateKodeKantor(SegmentTables());

  progress(50, "🔄 Memproses tanggal macet...");
  updateTanggalMacet(D);

  progress(60, "🔄 Memproses persentase agunan paripasu...");
  updateProsentaseParipasu();

  progress(70, "🔄 Menerapkan aturan pelaporan pada seluruh segmen...");
  batchUpdates();

  progress(80, "🔄 Memproses operasi data debitur lunas...");
  updateOpDarDebiturLunas();

  progress(85, "🔄 Melakukan pembersihan integritas relasional...");
  performRelationalCleanup();

  progress(95, "🔄 Memproses deteksi perubahan data demografis...");
  checkDemographicNoChange();

  progress(100, "✅ Pembaruan data hasil perhitungan selesai.");
  dropWorkTables();
  if (job_.Cancelled()) return Fail("dihentikan");
  return writes_.Result();
}

void UpdateDataWorker::updateOperasiDataDebiturBaru(const std::string& D, const std::string& M) {
  const std::string h = T("slik_history_debitur");
  if (!writes_.Exec(*db_, "",
                    "CREATE TABLE IF NOT EXISTS " + h +
                        " (`cif` VARCHAR(20) NOT NULL, `nik` VARCHAR(25) DEFAULT NULL, `nama_identitas` "
                        "VARCHAR(150) DEFAULT NULL, `tempat_lahir_ktp` VARCHAR(50) DEFAULT NULL, "
                        "`tanggal_lahir` DATE DEFAULT NULL, `alamat` VARCHAR(300) DEFAULT NULL, "
                        "`kode_kantor_cabang` CHAR(3) DEFAULT NULL, `bulan_data` CHAR(6) DEFAULT NULL, "
                        "`segmen` VARCHAR(3) DEFAULT NULL, PRIMARY KEY (`cif`), KEY `cif_idx` (`cif`)) "
                        "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"))
    return;
  // The history table is made here, the facilities like the core's template:
  // their collations differ when the core's does.
  const report::TableRef history{db_pelaporan_, prefix_ + "_slik_history_debitur"};
  const std::string f_cif =
      report::InKeySetOf(*db_, history, "cif", {db_pelaporan_, prefix_ + "_slik_f01"}, "cif", "f.cif");
  const std::string fresh = "(SELECT DISTINCT f.cif FROM " + T("slik_f01") + " f LEFT JOIN " + h +
                            " h ON h.cif = " + f_cif +
                            " WHERE f.tanggal_akad_awal BETWEEN ? AND ? AND h.cif IS NULL AND "
                            "f.cif <> '') n";
  for (const char* seg : {"slik_d01", "slik_d02"})
    writes_.Exec(*db_, "",
                 "UPDATE " + T(seg) + " d JOIN " + fresh + " ON d.cif = " +
                     report::InKeySetOf(*db_, {db_pelaporan_, prefix_ + "_" + seg}, "cif",
                                        {db_pelaporan_, prefix_ + "_slik_f01"}, "cif", "n.cif") +
                     " SET d.operasi_data = 'C'",
                 M, D);
}

// Which of a report's tables already carry branch codes since they were last
// filled: a code that is another office's code must not be translated again.
std::string UpdateDataWorker::KodeKantorMarksTable(const std::string& prefix) { return prefix + "_slik_kode_cabang"; }

Status UpdateDataWorker::EnsureKodeKantorMarks(database::Executor& db, const std::string& db_pelaporan,
                                               const std::string& prefix) {
  if (auto r = db.Exec("CREATE TABLE IF NOT EXISTS " + database::Qualified(db_pelaporan, KodeKantorMarksTable(prefix)) +
                       " (`tabel` VARCHAR(64) NOT NULL, `diterjemahkan` DATETIME DEFAULT NULL, PRIMARY KEY (`tabel`)) "
                       "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
      !r)
    return Fail(r.error());
  return {};
}

void UpdateDataWorker::updateKodeKantor(const std::vector<std::string>& tables) {
  // Each table is translated once after it was filled: its translation and its
  // mark commit together, so a second run (or a stop between them) never
  // translates a branch code that is also an office code a second time.
  if (!writes_.Check("", EnsureKodeKantorMarks(*db_, db_pelaporan_, prefix_))) return;
  const std::string marks = T("slik_kode_cabang");
  auto done = db_->Query("SELECT tabel FROM " + marks);
  if (!done) return;
  std::set<std::string> marked;
  for (const auto& r : *done) marked.insert(r["tabel"].Text());
  std::vector<std::string> todo;
  for (const auto& t : tables)
    if (!marked.count(t)) todo.push_back(t);
  if (todo.empty()) return;
  const report::TableRef offices{db_utama_, "app_kode_kantor"};
  const std::string k = offices.Qualified();
  // Each row finds its office by the office table's key, whatever its character set.
  const std::string row_office = "t.kode_kantor_cabang";
  const std::string office = report::InKeySet(*db_, offices, "kode_kantor", row_office);
  // The offices whose branch code differs from their code, read once (a few
  // rows) and set on each table by the code compared in the office table's
  // collation, where a join per table read the office table again for every
  // row. Where that collation is not known, each table joins as before.
  std::string set = " t JOIN " + k + " k ON k.kode_kantor = " + office +
                    " SET t.kode_kantor_cabang = k.sandi_cabang WHERE k.kode_kantor <> k.sandi_cabang";
  std::vector<database::Param> args;
  if (office != row_office) {
    auto moved = db_->Query("SELECT k.kode_kantor AS kode, k.sandi_cabang AS sandi FROM " + k +
                            " k WHERE k.kode_kantor <> k.sandi_cabang");
    if (!moved) return;  // counted by the job's handle
    std::vector<database::Param> codes;
    set = " t SET t.kode_kantor_cabang = CASE " + office;
    for (const auto& r : *moved) {
      set += " WHEN ? THEN ?";
      args.emplace_back(r["kode"].Text());
      args.emplace_back(r["sandi"].Text());
      codes.emplace_back(r["kode"].Text());
    }
    set += " ELSE t.kode_kantor_cabang END WHERE " + office + " IN " + InList(codes.size());
    args.insert(args.end(), codes.begin(), codes.end());
    if (codes.empty()) set.clear();  // no office to translate
  }
  // All tables and their marks in one transaction: a stop or a failure leaves
  // every one of them as it was, to be translated by the next run.
  auto tx = db_->Begin();
  if (!tx) return;  // counted by the job's handle
  auto& x = **tx;
  std::vector<database::Param> names;
  std::string rows;
  for (const auto& t : todo) {
    if (job_.Cancelled()) return;  // rolled back
    if (!set.empty() && !writes_.Check("", x.ExecV("UPDATE " + T(t) + set, args))) return;
    names.emplace_back(t);
    rows += rows.empty() ? "(?, NOW())" : ", (?, NOW())";
  }
  if (!writes_.Check("", x.ExecV("INSERT INTO " + marks + " (tabel, diterjemahkan) VALUES " + rows, names))) return;
  writes_.Check("", x.Commit());
}

void UpdateDataWorker::updateTanggalMacet(const std::string& D) {
  const std::string f01 = T("slik_f01");
  const std::string cols = "SELECT no_rekening, cif, tanggal_macet, tanggal_kondisi FROM " + f01;
  std::vector<std::string> accounts;
  bool unkeyed_late = false;  // late rows without an account number
  if (auto r = db_->Query(
          "SELECT no_rekening, no_rekening > '' AS keyed FROM " + f01 + " WHERE tanggal_macet > ? ORDER BY no_rekening",
          D);
      r) {
    for (const auto& row : *r)
      if (row["keyed"].AsInt() == 1)
        accounts.push_back(row["no_rekening"].Text());
      else
        unkeyed_late = true;
  } else {
    return;  // counted by the job's handle
  }
  // A month without late dates needs no work table.
  if (accounts.empty() && !unkeyed_late) return;
  // A chunk's new dates are set in one joined statement, not one per account.
  const KeyedUpdate dates(f01, database::Qualified(db_pelaporan_, prefix_ + "_updkunci_macet"), {"no_rekening"},
                          {"tanggal_macet"});
  if (!writes_.Check("", dates.Prepare(*db_))) return;
  work_.push_back(database::Qualified(db_pelaporan_, prefix_ + "_updkunci_macet"));
  const bool all = keyChunks(
      accounts,
      [&](database::Executor& tx, const std::vector<std::string>& part) -> Result<std::vector<AuditAdjustmentEntry>> {
        std::vector<database::Param> keys;
        for (const auto& k : part) keys.emplace_back(k);
        std::vector<database::Param> args = {D};
        args.insert(args.end(), keys.begin(), keys.end());
        const std::string in = "IN " + InList(keys.size());
        auto late = tx.QueryV(cols + " WHERE tanggal_macet > ? AND no_rekening " + in + " ORDER BY no_rekening", args);
        if (!late) return Fail(late.error());
        return koreksiTanggalMacet(tx, *late, in, keys, D, dates);
      });
  if (!all || !unkeyed_late) {
    dropWorkTables();
    return;
  }
  // Rows without an account number, the last ones in account order.
  chunks([&](database::Executor& tx, const std::string&) -> Result<ChunkDone> {
    ChunkDone out;
    auto late = tx.Query(cols + " WHERE tanggal_macet > ? AND (no_rekening IS NULL OR no_rekening <= '')", D);
    if (!late) return Fail(late.error());
    if (late->size() == 0) return out;
    std::vector<database::Param> keys;
    for (const auto& r : *late) keys.emplace_back(r["no_rekening"].Text());
    auto entries = koreksiTanggalMacet(tx, *late, "IN " + InList(keys.size()), keys, D, dates);
    if (!entries) return Fail(entries.error());
    for (auto& e : *entries)
      if (!e.RecordID.empty()) out.entries.push_back(std::move(e));
    return out;
  });
  dropWorkTables();
}

// Accounts are corrected one after the other in account order, so an account
// corrected earlier lends its new date to a later one of the same debtor.
Result<std::vector<AuditAdjustmentEntry>> UpdateDataWorker::koreksiTanggalMacet(
    database::Executor& tx, const database::Rows& late, const std::string& in, const std::vector<database::Param>& keys,
    const std::string& D, const KeyedUpdate& dates) {
  const std::string f01 = T("slik_f01");
  std::vector<AuditAdjustmentEntry> entries;
  std::vector<std::vector<database::Param>> values;
  // Per late account, the other accounts of its debtor: those not later than
  // D, and the late ones of this chunk, which take their turn before it.
  std::vector<database::Param> args = {D};
  args.insert(args.end(), keys.begin(), keys.end());
  args.emplace_back(D);
  args.insert(args.end(), keys.begin(), keys.end());
  auto pairs = tx.QueryV("SELECT l.no_rekening AS rek, o.no_rekening AS other, o.tanggal_macet AS tgl FROM " + f01 +
                             " l JOIN " + f01 +
                             " o ON o.cif = l.cif AND o.no_rekening <> l.no_rekening WHERE "
                             "l.tanggal_macet > ? AND l.no_rekening " +
                             in +
                             " AND (o.tanggal_macet <= ? OR "
                             "o.no_rekening " +
                             in + ")",
                         args);
  if (!pairs) return Fail(pairs.error());
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> others;
  for (const auto& r : *pairs) others[r["rek"].Text()].emplace_back(r["other"].Text(), r["tgl"].Text());
  std::set<std::string> in_chunk;
  for (const auto& r : late) in_chunk.insert(r["no_rekening"].Text());
  std::map<std::string, std::string> corrected;
  for (const auto& r : late) {
    const std::string rek = r["no_rekening"].Text();
    std::string baru;
    for (const auto& [other, tgl] : others[rek]) {
      if (!in_chunk.count(other)) {
        baru = tgl;
      } else if (auto c = corrected.find(other); c != corrected.end()) {
        baru = c->second;
      } else {
        continue;  // still later than D: not its turn yet
      }
      break;
    }
    if (baru.empty()) baru = r["tanggal_kondisi"].Text();
    if (baru.empty()) baru = D;
    baru = baru.substr(0, 10);
    values.push_back({rek, baru});
    corrected[rek] = baru;
    auto e = entry("KOREKSI_TANGGAL_MACET", "F01", "slik_f01", "tanggal_macet");
    e.RecordID = rek;
    e.NilaiAwal = r["tanggal_macet"].Text();
    e.NilaiBaru = baru;
    e.Keterangan = fmt::Sprintf("Penyesuaian tanggal macet melebihi tanggal laporan untuk rekening %s", rek);
    entries.push_back(std::move(e));
  }
  if (auto st = dates.Apply(tx, values); !st) return Fail(st.error());
  return entries;
}

void UpdateDataWorker::updateProsentaseParipasu() {
  const std::string a01 = T("slik_a01");
  writes_.Exec(*db_, "",
               "UPDATE " + a01 +
                   " SET kode_register_agunan = REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(kode_register_agunan, "
                   "'.', ''), '-', ''), '/', ''), ' ', ''), '_', '')");
  // The shared register codes found once; per chunk of codes, their rows'
  // shares with their entries.
  std::vector<std::string> shared;
  std::map<std::string, std::string> weight;            // code -> weight
  if (!kodeAgunanBersama(a01, shared, weight)) return;  // counted by the job's handle
  // Each chunk's shares go through a keyed work table with the register's own
  // column types and comparison; a CASE over every pair was tried row after
  // row for every row.
  const KeyedUpdate shares(a01, database::Qualified(db_pelaporan_, prefix_ + "_updkunci_paripasu"),
                           {"kode_register_agunan", "no_rekening"}, {"prosentase_paripasu"});
  if (!writes_.Check("", shares.Prepare(*db_))) return;
  work_.push_back(database::Qualified(db_pelaporan_, prefix_ + "_updkunci_paripasu"));
  const bool all = keyChunks(
      shared,
      [&](database::Executor& tx, const std::vector<std::string>& codes) -> Result<std::vector<AuditAdjustmentEntry>> {
        return bagiParipasu(tx, codes, weight, shares);
      });
  dropWorkTables();
  if (!all) return;
  koreksiParipasuLebih(a01);
}

bool UpdateDataWorker::kodeAgunanBersama(const std::string& a01, std::vector<std::string>& shared,
                                         std::map<std::string, std::string>& weight) {
  // Codes equal to the database (case aside) are one code: rows are grouped by
  // the collation's weight of their code.
  auto r = db_->Query("SELECT kode_register_agunan AS k, HEX(WEIGHT_STRING(kode_register_agunan)) AS w FROM " + a01 +
                      " WHERE TRIM(COALESCE(kode_register_agunan, '')) <> '' GROUP BY kode_register_agunan HAVING "
                      "COUNT(*) > 1 ORDER BY kode_register_agunan");
  if (!r) return false;
  for (const auto& row : *r) {
    shared.push_back(row["k"].Text());
    weight[row["k"].Text()] = row["w"].Text();
  }
  return true;
}

Result<std::vector<AuditAdjustmentEntry>> UpdateDataWorker::bagiParipasu(
    database::Executor& tx, const std::vector<std::string>& codes, const std::map<std::string, std::string>& weight,
    const KeyedUpdate& shares) {
  const std::string a01 = T("slik_a01"), f01 = T("slik_f01"), f06 = T("slik_f06");
  std::vector<AuditAdjustmentEntry> entries;
  std::vector<database::Param> in;
  for (const auto& c : codes) in.emplace_back(c);
  // Each code's rows in the order the database reads them, with the balance
  // of their facility.
  auto rows = tx.QueryV(
      "SELECT HEX(WEIGHT_STRING(a.kode_register_agunan)) AS w, a.no_rekening AS rek, "
      "COALESCE((SELECT f.baki_debet FROM " +
          f01 +
          " f WHERE f.no_rekening = a.no_rekening LIMIT "
          "1), (SELECT g.baki_debet FROM " +
          f06 +
          " g WHERE g.no_rekening = a.no_rekening LIMIT 1), "
          "0) AS b FROM " +
          a01 + " a WHERE a.kode_register_agunan IN " + InList(in.size()),
      in);
  if (!rows) return Fail(rows.error());
  std::map<std::string, std::vector<std::pair<std::string, double>>> by_code;
  for (const auto& r : *rows) {
    if (r["rek"].IsNull()) continue;  // a row without its account cannot be shared out
    by_code[r["w"].Text()].emplace_back(r["rek"].Text(), r["b"].AsDouble());
  }
  std::vector<ParipasuShare> out;
  std::vector<database::Param> where;
  for (const auto& reg : codes) {
    const auto& group = by_code[weight.at(reg)];
    if (group.size() < 2) continue;
    std::vector<double> bal;
    for (const auto& g : group) bal.push_back(g.second);
    auto shares = ParipasuShares(bal);
    for (size_t i = 0; i < group.size(); ++i) {
      out.push_back({reg, group[i].first, shares[i]});
      auto e = entry("AUTO_BALANCE_PARIPASU", "A01", "slik_a01", "prosentase_paripasu");
      e.RecordID = group[i].first;
      e.NilaiBaru = std::to_string(shares[i]);
      e.Keterangan = fmt::Sprintf("Distribusi paripasu agunan %s rekening %s (%d%%)", reg, group[i].first, shares[i]);
      entries.push_back(std::move(e));
    }
    where.emplace_back(reg);
  }
  if (where.empty()) return entries;
  if (auto st = WriteParipasuShares(tx, a01, shares, out, where); !st) return Fail(st.error());
  return entries;
}

void UpdateDataWorker::koreksiParipasuLebih(const std::string& a01) {
  // Per code over 100, its largest share (the first row holding it) with the
  // excess; every such code in one read and one joined write.
  auto over = db_->Query(
      "SELECT MIN(a.id) AS id, m.m - (m.s - 100) AS share FROM " + a01 +
      " a JOIN (SELECT kode_register_agunan AS reg, SUM(prosentase_paripasu) AS s, MAX(prosentase_paripasu) AS m FROM " +
      a01 +
      " WHERE status_paripasu = 'Y' GROUP BY kode_register_agunan HAVING SUM(prosentase_paripasu) > 100 AND "
      "MAX(prosentase_paripasu) > SUM(prosentase_paripasu) - 100) m ON a.kode_register_agunan = m.reg AND "
      "a.prosentase_paripasu = m.m WHERE a.status_paripasu = 'Y' GROUP BY m.reg, m.m, m.s");
  if (!over) return;  // counted by the job's handle
  std::vector<std::vector<database::Param>> values;
  for (const auto& o : *over) values.push_back({o["id"], o["share"]});
  if (values.empty()) return;
  const std::string w = database::Qualified(db_pelaporan_, prefix_ + "_updkunci_paripasu_lebih");
  const KeyedUpdate shares(a01, w, {"id"}, {"prosentase_paripasu"});
  if (writes_.Check("", shares.Prepare(*db_))) writes_.Check("", shares.Apply(*db_, values));
  writes_.Check("", shares.Drop(*db_));
}

void UpdateDataWorker::batchUpdates() {
  auto& db = *db_;
  const std::string d01 = T("slik_d01"), d02 = T("slik_d02"), f01 = T("slik_f01"), f06 = T("slik_f06"),
                    m01 = T("slik_m01");
  auto run = [&](const std::string& sql) { writes_.Exec(db, "", sql); };
  kosongkanPasanganNonMenikah(d01);
  run("UPDATE " + d02 + " SET tanggal_pemeringkat = NULL WHERE YEAR(tanggal_pemeringkat) < 1900");
  // Joins on the customer number, each row changed once however many rows
  // it matches (an IN subquery of a single-table UPDATE is run again for
  // every row); both sides are indexed on it, so the plan starts from the
  // smaller side.
  for (const auto& t : {d01, d02, m01})
    run("UPDATE " + t + " x JOIN " + f01 +
        " u ON u.cif = x.cif AND u.operasi_data = 'U' SET x.operasi_data = 'U' "
        "WHERE x.operasi_data = 'C'");
  run("UPDATE " + f01 + " f JOIN " + d01 +
      " d ON d.cif = f.cif AND d.operasi_data = 'C' SET f.operasi_data = 'C' "
      "WHERE f.operasi_data <> 'C'");

  takeoverTanpaAsal(f01);
  hapusFasilitasTanpaDebitur(f01);
  restructuring();
  koreksiFasilitas(f01, f06);
}

void UpdateDataWorker::kosongkanPasanganNonMenikah(const std::string& d01) {
  // The spouse fields are audited before the one pass below gives an empty or
  // missing marital status '1': such a debtor counts as married already.
  const std::string unmarried = " WHERE x.status_perkawinan_debitur <> '1' AND x.status_perkawinan_debitur <> ''";
  const std::string clear_spouse = "UPDATE " + d01 +
                                   " x SET x.nama_pasangan = '', x.nik_pasangan = '', "
                                   "x.tanggal_lahir_pasangan = NULL" +
                                   unmarried;
  const bool cleared =
      audited("x.`cif`",
              " FROM " + d01 + " x" + unmarried +
                  " AND (TRIM(COALESCE(x.nik_pasangan, '')) <> '' OR "
                  "TRIM(COALESCE(x.nama_pasangan, '')) <> '')",
              "x.`cif` AS cif, COALESCE(x.nik_pasangan, '') AS nik, COALESCE(x.nama_pasangan, '') AS nama",
              clear_spouse, [&](const database::Row& r) -> std::optional<AuditAdjustmentEntry> {
                const std::string cif = r["cif"].Text();
                if (cif.empty()) return std::nullopt;
                auto e = entry("OJK_ERROR_4037_CLEANUP", "D01", "slik_d01", "data_pasangan");
                e.RecordID = cif;
                e.NilaiAwal = fmt::Sprintf("NIK:%s, Nama:%s", r["nik"].Text(), r["nama"].Text());
                e.NilaiBaru = "Dikosongkan";
                e.Keterangan = fmt::Sprintf("Pembersihan data pasangan untuk debitur non-menikah CIF %s", cif);
                return e;
              });
  // The rest of the debtor corrections in one pass, in the order they were
  // made one statement after the other: the birth date before 1900, the
  // marital status, the spouse fields of the unmarried (those without spouse
  // data to audit, or without a key), the placeholder birth date of married
  // debtors' spouses, then the spouse fields of debtors without a spouse NIK.
  std::vector<RowFix> fix = {
      {"YEAR(tanggal_lahir_pasangan) < 1900", {{"tanggal_lahir_pasangan", "'1900-01-01'"}}},
      {"status_perkawinan_debitur = '' OR status_perkawinan_debitur IS NULL", {{"status_perkawinan_debitur", "'1'"}}}};
  if (cleared)
    fix.push_back({"status_perkawinan_debitur <> '1'",
                   {{"nama_pasangan", "''"}, {"nik_pasangan", "''"}, {"tanggal_lahir_pasangan", "NULL"}}});
  fix.push_back(
      {"status_perkawinan_debitur = '1' AND (tanggal_lahir_pasangan IS NULL OR "
       "YEAR(tanggal_lahir_pasangan) < 1900)",
       {{"tanggal_lahir_pasangan", "'1900-01-01'"}}});
  fix.push_back({"TRIM(COALESCE(nik_pasangan, '')) = ''",
                 {{"nama_pasangan", "''"}, {"perjanjian_pisah_harta", "''"}, {"tanggal_lahir_pasangan", "NULL"}}});
  writes_.Exec(*db_, "", OnePass(d01, fix));
}

void UpdateDataWorker::takeoverTanpaAsal(const std::string& f01) {
  const std::string takeover = " WHERE x.kode_sifat_kredit = '2' AND TRIM(COALESCE(x.take_over_dari, '')) = ''";
  const std::string to9 = "UPDATE " + f01 + " x SET x.kode_sifat_kredit = '9'" + takeover;
  if (audited("x.`no_rekening`", " FROM " + f01 + " x" + takeover, "x.`no_rekening` AS rek", to9,
              [&](const database::Row& r) -> std::optional<AuditAdjustmentEntry> {
                const std::string rek = r["rek"].Text();
                if (rek.empty()) return std::nullopt;
                auto e = entry("REGULASI_OJK_TAKEOVER", "F01", "slik_f01", "kode_sifat_kredit");
                e.RecordID = rek;
                e.NilaiAwal = "2";
                e.NilaiBaru = "9";
                e.Keterangan =
                    fmt::Sprintf("Penyesuaian sifat kredit 2->9 rekening %s karena bank asal takeover kosong", rek);
                return e;
              }))
    writes_.Exec(*db_, "", to9 + unkeyed("x.`no_rekening`"));
}

void UpdateDataWorker::hapusFasilitasTanpaDebitur(const std::string& f01) {
  // Debtors found by their customer numbers, compared trimmed.
  std::string none;
  const std::string joins =
      noParent("slik_d01", "cif", "x.`cif`", "d", none) + noParent("slik_d02", "cif", "x.`cif`", "e", none);
  const std::string no_debtor = " FROM " + f01 + " x" + joins + " WHERE x.baki_debet = 0 AND " + none;
  if (audited("x.`no_rekening`", no_debtor, "x.`no_rekening` AS rek, COALESCE(x.cif, '') AS cif",
              "DELETE x" + no_debtor, [&](const database::Row& r) -> std::optional<AuditAdjustmentEntry> {
                const std::string rek = r["rek"].Text();
                if (rek.empty()) return std::nullopt;
                auto e = entry("CLEANUP_FASILITAS_TANPA_DEBITUR", "F01", "slik_f01", "no_rekening");
                e.RecordID = rek;
                e.NilaiAwal = fmt::Sprintf("CIF:%s, BakiDebet:0", r["cif"].Text());
                e.NilaiBaru = "Dihapus";
                e.Keterangan =
                    fmt::Sprintf("Penghapusan fasilitas kredit tanpa debitur dan baki debet 0 untuk rekening %s", rek);
                return e;
              }))
    writes_.Exec(*db_, "", "DELETE x" + no_debtor + unkeyed("x.`no_rekening`"));
}

void UpdateDataWorker::koreksiFasilitas(const std::string& f01, const std::string& f06) {
  // The condition codes and dates, the restructuring fields, the bad-debt
  // fields and the plafond, in one pass over each facility table. The first
  // steps were made before the takeover, deletion and restructuring steps;
  // none of those reads what they write, and the restructuring gives '02' to
  // a method that trims to '' or '00' whether or not it was first made ''.
  std::vector<RowFix> fix = {
      {"baki_debet > 0 AND kode_kondisi NOT IN ('02', '03', '04') AND keterangan <> '01'", {{"kode_kondisi", "'00'"}}},
      {"baki_debet > 0 AND kode_kondisi = '02'", {{"kode_kondisi", "'00'"}}},
      {"cara_restrukturisasi = '00'", {{"cara_restrukturisasi", "''"}}},
      {"YEAR(tanggal_kondisi) < 1900", {{"tanggal_kondisi", "NULL"}}},
      {"tanggal_kondisi < tanggal_akad_awal AND tanggal_akad_awal IS NOT NULL",
       {{"tanggal_kondisi", "tanggal_akad_awal"}}},
      {"kode_sifat_kredit = '1' AND (frekuensi_restrukturisasi IS NULL OR "
       "frekuensi_restrukturisasi = 0) AND tanggal_restrukturisasi_awal IS NOT NULL",
       {{"frekuensi_restrukturisasi", "1"}}}};
  if (text::ToUpper(std::string(utils::TrimSpace(param("SLIK_F01_KODE_SIFAT_MENGIKUTI_HISTORY_KREDIT_RESTRUK")))) !=
      "YA")
    fix.push_back({"frekuensi_restrukturisasi = 0 AND kode_sifat_kredit = '1'", {{"kode_sifat_kredit", "'9'"}}});
  fix.push_back({"frekuensi_restrukturisasi > 0 AND cara_restrukturisasi = '02' AND kode_kondisi IN ('03', '02')",
                 {{"kode_sifat_kredit", "'1'"}}});
  fix.push_back(
      {"frekuensi_restrukturisasi > 0 AND cara_restrukturisasi = '02' AND tanggal_jatuh_tempo < "
       "tanggal_akad_akhir",
       {{"tanggal_jatuh_tempo", "tanggal_akad_akhir"}}});
  fix.push_back({"TRIM(kode_jenis_kredit) IN ('N01', 'N02')", {{"kode_jenis_kredit", "'P99'"}}});
  const RowFix no_condition = {"kode_kondisi IS NULL OR TRIM(kode_kondisi) = ''", {{"kode_kondisi", "'00'"}}};
  const RowFix sound = {"TRIM(kode_kondisi) = '00'", {{"tanggal_kondisi", "NULL"}}};
  const RowFix not_bad = {"kode_kolektibilitas <> '5'", {{"tanggal_macet", "NULL"}, {"kode_sebab_macet", "''"}}};
  fix.insert(fix.end(), {no_condition, sound});
  fix.push_back({"TRIM(kode_sifat_kredit) IN ('9', '09')", {{"frekuensi_restrukturisasi", "0"}}});
  fix.push_back({"frekuensi_restrukturisasi = 0",
                 {{"tanggal_restrukturisasi_awal", "NULL"},
                  {"tanggal_restrukturisasi_akhir", "NULL"},
                  {"cara_restrukturisasi", "''"}}});
  fix.push_back(not_bad);
  // The plafond was set last of all; nothing after this pass reads or writes
  // it or the balances it comes from.
  const std::string v = param("SLK_SETTING_PALFOND");
  if (v == "BAKI_DEBET") fix.push_back({"1 = 1", {{"plafon", "baki_debet"}}});
  if (v == "JML_PINJAMAN") fix.push_back({"1 = 1", {{"plafon", "plafon_awal"}}});
  writes_.Exec(*db_, "", OnePass(f01, fix));
  writes_.Exec(*db_, "", OnePass(f06, {no_condition, sound, not_bad}));
}

void UpdateDataWorker::restructuring() {
  auto& db = *db_;
  const std::string f01 = T("slik_f01");
  // The core account number where the report keeps it beside the SLIK one.
  const std::string J = database::ColumnExists(*db_, db_pelaporan_, prefix_ + "_slik_f01", "no_rekening_cbs")
                            ? "no_rekening_cbs"
                            : "no_rekening";
  const std::string kretrans = database::Qualified(db_utama_, "kretrans");
  // The report's account numbers in the core columns' set: the grouped
  // transactions and the work table below keep the core's set and key.
  const std::string J_in_trans = report::InKeySet(db, {db_utama_, "kretrans"}, "no_rekening", "f." + J);
  writes_.Exec(db, "",
               "UPDATE " + f01 +
                   " f JOIN (SELECT x.no_rekening, MIN(x.tgl_trans) AS awal, MAX(x.tgl_trans) AS "
                   "akhir FROM " +
                   kretrans + " x" + RestrukWhere("x") + " GROUP BY x.no_rekening) r ON r.no_rekening = " + J_in_trans +
                   " SET f.tanggal_restrukturisasi_awal = r.awal, "
                   "f.tanggal_restrukturisasi_akhir = r.akhir, f.cara_restrukturisasi = CASE WHEN "
                   "TRIM(COALESCE(f.cara_restrukturisasi, '')) IN ('', '00') THEN '02' ELSE "
                   "f.cara_restrukturisasi END WHERE f.kode_sifat_kredit = '1' AND "
                   "f.tanggal_restrukturisasi_awal IS NULL");

  std::string J_in_src = J_in_trans;
  const std::string src = sumberSpkBaru(J, J_in_src);
  sinkronNoAkadAkhir(f01, src, J_in_src);
}

std::string UpdateDataWorker::sumberSpkBaru(const std::string& J, std::string& J_in_src) {
  auto& db = *db_;
  const std::string kretrans = database::Qualified(db_utama_, "kretrans");
  std::string src;
  if (tableExists(db_utama_, "kretrans_restruk") &&
      database::ColumnExists(*db_, db_utama_, "kretrans_restruk", "no_spk_baru")) {
    J_in_src = report::InKeySet(db, {db_utama_, "kretrans_restruk"}, "no_rekening", "f." + J);
    const std::string kr = database::Qualified(db_utama_, "kretrans_restruk");
    src = "(SELECT r.no_rekening, r.no_spk_baru AS baru FROM " + kr +
          " r JOIN (SELECT x.no_rekening, MAX(x.tgl_trans) "
          "AS t FROM " +
          kr +
          " x WHERE TRIM(COALESCE(x.no_spk_baru, '')) <> '' GROUP BY x.no_rekening) m ON "
          "m.no_rekening = r.no_rekening AND m.t = r.tgl_trans WHERE TRIM(COALESCE(r.no_spk_baru, '')) <> '')";
  } else if (database::ColumnExists(*db_, db_utama_, "kretrans", "no_spk_akhir")) {
    auto has = [](const std::string& a) { return " AND TRIM(COALESCE(" + a + ".no_spk_akhir, '')) <> ''"; };
    src = "(SELECT r.no_rekening, r.no_spk_akhir AS baru FROM " + kretrans +
          " r JOIN (SELECT x.no_rekening, "
          "MAX(x.tgl_trans) AS t FROM " +
          kretrans + " x" + RestrukWhere("x") + has("x") +
          " GROUP BY x.no_rekening) m ON "
          "m.no_rekening = r.no_rekening AND m.t = r.tgl_trans" +
          text::ReplaceAll(RestrukWhere("r"), " WHERE ", " AND ") + has("r") + ")";
  }
  return src;  // empty: no source
}

void UpdateDataWorker::sinkronNoAkadAkhir(const std::string& f01, const std::string& src, const std::string& J_in_src) {
  auto& db = *db_;
  const std::string same =
      "(TRIM(COALESCE(f.no_akad_akhir, '')) = TRIM(COALESCE(f.no_akad_awal, '')) OR "
      "TRIM(COALESCE(f.no_akad_akhir, '')) = '')";
  if (src.empty()) {
    // No new numbers anywhere: nothing to audit, and every such number is cleared.
    writes_.Exec(db, "", "UPDATE " + f01 + " f SET f.no_akad_akhir = '' WHERE f.kode_sifat_kredit = '1' AND " + same);
    return;
  }
  // The source read once into a work table, not again for every chunk.
  const std::string spk = database::Qualified(db_pelaporan_, prefix_ + "_updkunci_spk");
  writes_.Exec(db, "", "DROP TABLE IF EXISTS " + spk);
  writes_.Exec(db, "",
               "CREATE TABLE " + spk + " (KEY (`no_rekening`)) SELECT x.no_rekening, x.baru FROM " + src + " x");
  work_.push_back(spk);
  // The new number comes from the core, the old one from the report: compared in the report's collation.
  const std::string baru = report::InKeySetOf(db, {db_pelaporan_, prefix_ + "_slik_f01"}, "no_akad_awal",
                                              {db_pelaporan_, prefix_ + "_updkunci_spk"}, "baru", "TRIM(s.baru)");
  const std::string usable =
      "s.baru IS NOT NULL AND TRIM(s.baru) <> '' AND " + baru + " <> TRIM(COALESCE(f.no_akad_awal, ''))";
  const std::string sync = "UPDATE " + f01 + " f LEFT JOIN " + spk + " s ON s.no_rekening = " + J_in_src +
                           " SET "
                           "f.no_akad_akhir = CASE WHEN " +
                           usable +
                           " THEN LEFT(s.baru, 50) ELSE '' END WHERE "
                           "f.kode_sifat_kredit = '1' AND " +
                           same;
  if (audited("f.`no_rekening`",
              " FROM " + f01 + " f JOIN " + spk + " s ON s.no_rekening = " + J_in_src +
                  " WHERE "
                  "f.kode_sifat_kredit = '1' AND " +
                  usable + " AND " + same,
              "f.no_rekening AS rek, COALESCE(f.no_akad_awal, '') AS awal, s.baru", sync,
              [&](const database::Row& r) -> std::optional<AuditAdjustmentEntry> {
                const std::string rek = r["rek"].Text();
                if (rek.empty()) return std::nullopt;
                auto e = entry("RESTRUKTURISASI_NO_SPK", "F01", "slik_f01", "no_akad_akhir");
                e.RecordID = rek;
                e.NilaiAwal = r["awal"].Text();
                e.NilaiBaru = std::string(text::CutToChars(r["baru"].Text(), 50));
                e.Keterangan =
                    fmt::Sprintf("Sinkronisasi no akad akhir SPK baru untuk rekening restrukturisasi %s", rek);
                return e;
              }))
    writes_.Exec(db, "", sync);
  // Only its own table: the debtors' key sets are kept for the orphan checks.
  writes_.Exec(db, "", "DROP TABLE IF EXISTS " + spk);
  std::erase(work_, spk);
}

void UpdateDataWorker::updateOpDarDebiturLunas() {
  for (const char* seg : {"slik_a01", "slik_p01"})
    writes_.Exec(*db_, "",
                 "UPDATE " + T(seg) + " x JOIN " + T("slik_f01") +
                     " f ON f.no_rekening = x.no_rekening SET x.operasi_data = 'D' WHERE f.baki_debet = 0");
}

bool UpdateDataWorker::logOrphanAudit(const char* form, const char* table, const char* field,
                                      const std::string& from_where, const char* tipe, const char* note) {
  // The orphans are found once per chunk: the rows audited are the rows deleted.
  const std::string key = "x." + database::Quote(field);
  if (audited(key, from_where, key + " AS k", "DELETE x" + from_where,
              [&](const database::Row& r) -> std::optional<AuditAdjustmentEntry> {
                const std::string k = r["k"].Text();
                if (k.empty()) return std::nullopt;
                auto e = entry(tipe, form, table, field);
                e.RecordID = k;
                e.NilaiAwal = k;
                e.NilaiBaru = "Dihapus";
                e.Keterangan = fmt::Sprintf(note, k);
                return e;
              }))
    return writes_.Exec(*db_, "", "DELETE x" + from_where + unkeyed(key));  // the rest: rows without a key
  return false;
}

void UpdateDataWorker::performRelationalCleanup() {
  struct Orphan {
    const char *form, *table, *key, *parent1, *parent2, *note;
    // clang-format off
  } orphans[] = {
      {"A01", "slik_a01", "no_rekening", "slik_f01", "slik_f06", "Pembersihan agunan A01 tanpa rekening kredit (%s)"},
      {"P01", "slik_p01", "no_rekening", "slik_f01", "slik_f06", "Pembersihan penjamin P01 tanpa rekening kredit (%s)"},
      {"D01", "slik_d01", "cif", "slik_f01", "slik_f06", "Pembersihan debitur D01 tanpa fasilitas kredit (CIF %s)"},
      {"D02", "slik_d02", "cif", "slik_f01", "slik_f06", "Pembersihan badan usaha D02 tanpa fasilitas kredit (CIF %s)"},
      {"M01", "slik_m01", "cif", "slik_d01", "slik_d02", "Pembersihan pengurus M01 tanpa debitur (CIF %s)"},
      {"K01", "slik_k01", "cif", "slik_d01", "slik_d02", "Pembersihan keuangan K01 tanpa debitur (CIF %s)"},
  };
  // clang-format on
  // Parents' padded keys trimmed once into keyed work tables, each made when
  // first needed. The debtors' sets were made for the facilities without a debtor,
  // and D01 and D02 have not changed since; when their orphans are gone, the
  // sets lose the keys of exactly those rows (those neither facility table
  // holds) before M01 and K01 are checked against them.
  for (const auto& o : orphans) {
    // FROM and WHERE of the rows of `from` (aliased `a`) that no parent has.
    auto orphan = [&](const std::string& from, const std::string& a, const std::string& key) {
      std::string none;
      const std::string joins =
          noParent(o.parent1, o.key, a + "." + key, "p", none) + noParent(o.parent2, o.key, a + "." + key, "q", none);
      return " FROM " + from + " " + a + joins + " WHERE " + none;
    };
    const bool gone = logOrphanAudit(o.form, o.table, o.key, orphan(T(o.table), "x", database::Quote(o.key)),
                                     "CLEANUP_ORPHAN", o.note);
    const std::string parent_of = std::string(o.table) + "." + o.key;
    auto made = keys_.find(parent_of);
    if (made == keys_.end() || made->second.empty()) continue;
    if (!gone || !writes_.Exec(*db_, "", "DELETE s" + orphan(made->second, "s", "`k`")))
      keys_.erase(made);  // made again from the table when next needed
  }
  dropWorkTables();
}

void UpdateDataWorker::checkDemographicNoChange() {
  const std::string prev = utils::PreviousPeriod(period_.text) + "_0";
  // A debtor none of whose tracked fields changed since last month's report is
  // marked 'N'. A field that report's table does not have yet (the regulator
  // added it since) counts as empty there.
  auto mark = [&](const char* code) {
    const tablemap::SlikSegment* seg = tablemap::FindSlikSegment(code);
    const std::string prev_table = prev + "_" + seg->Table;
    if (!tableExists(db_pelaporan_, prev_table)) return;
    auto have =
        db_->Query("SELECT COLUMN_NAME AS c FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                   db_pelaporan_, prev_table);
    if (!have) {
      writes_.Record("", have.error());
      return;
    }
    std::set<std::string> prev_columns;
    for (const auto& r : *have) prev_columns.insert(text::ToLower(r["c"].Text()));
    std::string same;
    for (const auto& c : seg->TrackedColumns()) {
      const std::string q = database::Quote(c);
      same += prev_columns.count(text::ToLower(c)) ? " AND c." + q + " <=> p." + q
                                                   : " AND COALESCE(c." + q + ", '') <=> ''";
    }
    writes_.Exec(*db_, "",
                 "UPDATE " + T(seg->Table) + " c JOIN " + database::Qualified(db_pelaporan_, prev_table) +
                     " p ON p.cif = c.cif SET c.operasi_data = 'N' WHERE 1 = 1" + same);
  };
  mark("D01");
  mark("D02");
}

}  // namespace tarvik::service::slik
