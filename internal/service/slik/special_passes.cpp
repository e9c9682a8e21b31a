// The special-loan passes of the segment computation: charged-off and
// written-off loans, loans paid off this month or in a paid-off report's range,
// merged facilities and restructured contract numbers.
#include <set>

#include "internal/service/report/table_access.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/keyed_update.h"
#include "internal/service/slik/perhitungan_worker.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/sys_param_service.h"
#include "pkg/utils/calendar.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::slik {
namespace {

// Reads a setting as a switch: "YA" in any letter case, with or without surrounding blanks, is on;
// an empty value or other text is off.
bool On(const std::string& v) { return text::ToUpper(std::string(utils::TrimSpace(v))) == "YA"; }

// Zero-padded year-month-day, the form in which the queries below bind their date limits.
std::string DateText(const utils::DateTime& d) { return fmt::Sprintf("%04d-%02d-%02d", d.year, d.month, d.day); }

database::Value TextValue(const std::string& s) { return database::Value::Of(database::Value::Type::Text, s); }

// The row with one column's value replaced.
database::Row WithValue(const database::Row& r, const char* col, const std::string& v) {
  // The copy gets its own column list and values, so the row passed in stays as it was. If the
  // column is not in the row, the copy is returned with nothing replaced.
  auto cols = std::make_shared<database::Columns>();
  cols->names = r.ColumnNames();
  auto vals = r.Values();
  if (auto i = cols->Find(col)) vals[*i] = TextValue(v);
  return database::Row(cols, std::move(vals));
}

}  // namespace

// Gives the schema-qualified name of one of this report's tables, built from prefix_. When work_
// is set and lists that name, the table it maps to is used instead, so a statement must take its
// name from here to follow the redirection. The map is looked up by the full prefixed name, such
// as 202401_0_slik_f01, not by the bare one.
std::string PerhitunganWorker::T(const std::string& P, const char* name) const {
  (void)P;
  const std::string table = prefix_ + "_" + name;
  if (work_)
    if (auto it = work_->find(table); it != work_->end()) return database::Qualified(db_pelaporan_, it->second);
  return database::Qualified(db_pelaporan_, table);
}

// Takes the plain schema and table name, not the qualified text that T returns. A failed query
// reads as "not there", so the passes below skip their work in that case.
bool PerhitunganWorker::tableExists(const std::string& schema, const std::string& table) {
  auto r =
      db_->QueryRow("SELECT COUNT(*) AS n FROM information_schema.tables WHERE table_schema = ? AND table_name = ?",
                    schema, database::TableName(schema, table));
  return r && *r && (**r)["n"].AsInt() > 0;
}

// Writes the segment rows of one loan, and is the common end of the written-off and paid-off
// passes. The debtor comes first, then the facility, then P01 and A01. The balance and the lunas
// flag are taken from the caller as they are; nothing is recalculated here.
void PerhitunganWorker::buildAll(const database::Row& row, const std::string& P, const utils::DateTime& D,
                                 const std::string& status, const std::string& segment, bool lunas, double balance,
                                 bool m01, const std::string& varian, const std::string& f06, bool f01_always) {
  // Type "1" takes the K01 and D02 route, with M01 added when m01 is set. Any other value, an
  // empty one included, is written as D01.
  if (utils::GetString(row, "jenis_debitur") == "1") {
    fs_.InsertDataK01(row, P, D, balance);
    fs_.InsertDataD02(row, P, D, balance, lunas);
    // A failed owner read is counted by the job's statement watch.
    if (m01) (void)fs_.InsertDataM01(row, P, D, balance);
  } else {
    fs_.InsertDataD01(row, P, varian, lunas, balance, D);
  }
  // f01_always overrides the segment for the facility row alone; InsertDataA01 below still
  // receives the segment the caller chose.
  if (f01_always || segment == "F01") {
    fs_.InsertDataF01(row, status, P, lunas, balance, f06, D);
  } else {
    fs_.InsertDataF06(row, status, P, lunas, balance, f06, D);
  }
  fs_.InsertDataP01(row, P, D, balance);
  fs_.InsertDataA01(row, status, segment, lunas, balance, P, D);
}

// Rebuilds charged-off balances from the loan transactions up to D instead of reading them from a
// work table. Codes 800 to 899 add and 900 to 999 subtract, because the code is divided by 100 and
// rounded down: 1,000 under code 800 and 400 under code 900 leave 600. Only a facility row is
// written per loan, without going through buildAll.
void PerhitunganWorker::processDebius(const std::string& P, const utils::DateTime& D, const std::string& f06) {
  // Optional start date. When it is blank, the lower limit is left out of both the SQL and the
  // bound values, and all earlier transactions count.
  const std::string from = std::string(utils::TrimSpace(param("SYS_SETTING_PERHITUNGAN_SLIK_DEBIUS_DARI_TANGGAL")));
  auto sum_of = [&](const char* col) -> std::string {
    // A kretrans table without this column gets the constant 0 in its place, so the query stays
    // valid and the amount reads as zero.
    if (!database::ColumnExists(*db_, db_utama_, "kretrans", col)) return "0";
    return fmt::Sprintf(
        "SUM(CASE WHEN FLOOR(t.my_kode_trans / 100) = 8 THEN t.%s ELSE 0 END) - SUM(CASE WHEN FLOOR(t.my_kode_trans / "
        "100) = 9 THEN t.%s ELSE 0 END)",
        col, col);
  };
  std::string sql = "SELECT k.no_rekening, MAX(t.tgl_trans) AS tgl_trans, " + sum_of("pokok") + " AS saldo_deb, " +
                    sum_of("bunga") + " AS saldo_bunga_deb, " + sum_of("denda") +
                    " AS saldo_denda_deb, SUM(CASE WHEN FLOOR(t.my_kode_trans / 100) = 8 THEN t.pokok ELSE 0 END) AS "
                    "jml_deb, SUM(CASE WHEN FLOOR(t.my_kode_trans / 100) = 9 THEN t.pokok ELSE 0 END) AS angs_deb "
                    "FROM " +
                    database::Qualified(db_utama_, "kredit") + " k JOIN " + database::Qualified(db_utama_, "kretrans") +
                    " t ON t.no_rekening = k.no_rekening WHERE t.tgl_trans <= ? AND k.no_rekening <> '' AND "
                    "FLOOR(t.my_kode_trans / 100) IN (8, 9)";
  if (!from.empty()) sql += " AND t.tgl_trans >= ?";
  sql += " GROUP BY k.no_rekening ORDER BY k.no_rekening";
  // The bound values must match the number and order of the placeholders: D first, then the start
  // date if its condition was added above.
  auto rows = from.empty() ? db_->Query(sql, DateText(D)) : db_->Query(sql, DateText(D), from);
  if (!rows) return;
  auto cols = std::make_shared<database::Columns>();
  cols->names = {"no_rekening",     "baki_debet",     "tunggakan_pokok",
                 "tunggakan_bunga", "kolektibilitas", "tgl_mulai_macet"};
  for (const auto& r : *rows) {
    const double saldo = r["saldo_deb"].AsDouble();
    // Loans repaid in full, or by more than was charged, have nothing left to report.
    if (saldo <= 0) continue;
    // The values follow the order of cols->names. The remaining principal serves as both the
    // balance and the principal in arrears. The date is the loan's latest transaction in either
    // code group, cut to its first ten characters to drop a time part.
    database::Row row(cols, {r["no_rekening"], database::Value::Double(saldo), database::Value::Double(saldo),
                             database::Value::Double(r["saldo_bunga_deb"].AsDouble()), TextValue("5"),
                             TextValue(r["tgl_trans"].Text().substr(0, 10))});
    fs_.InsertDataF01(row, "DEBIUS", P, false, saldo, f06, D);
  }
}

// Works in three steps: collect one claim per loan from the transactions into a work table, join
// the claims to loan and customer data, then write the segments through buildAll. Claims still
// open are reported at their remaining balance; claims repaid in full are reported as "Lunas" in
// the month of the repayment and not again later.
void PerhitunganWorker::processHapusTagih(const std::string& P, const utils::DateTime& D, const std::string& varian,
                                          const std::string& f06, bool m01) {
  const std::string work = T(P, "slik_temp_hapus_tagih");
  // A work table left by an earlier run would make the CREATE below fail, so it is dropped first.
  // If either statement fails, the pass ends before any segment row is written.
  if (!writes_->Exec(*db_, "", "DROP TABLE IF EXISTS " + work)) return;
  if (!writes_->Exec(
          *db_, "",
          "CREATE TABLE " + work +
              " (`no_rekening` VARCHAR(30) NOT NULL, `tgl_hapus_tagih` DATE, `saldo_hapus_tagih` DECIMAL(18,2) NOT "
              "NULL DEFAULT 0, `jml_hapus_tagih` DECIMAL(18,2) NOT NULL DEFAULT 0, `angs_hapus_tagih` "
              "DECIMAL(18,2) NOT NULL DEFAULT 0, `is_lunas` TINYINT(1) NOT NULL DEFAULT 0, PRIMARY KEY "
              "(`no_rekening`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"))
    return;
  // Picks the transactions that build the claim. Repayments are the rows with my_kode_trans = 93;
  // 93 / 100 rounds down to 0, not 9, so no transaction can count on both sides.
  const std::string ht = "FLOOR(t.my_kode_trans / 100) = 9 AND t.kode_trans = '930'";
  auto src = db_->Query(
      "SELECT k.no_rekening, SUM(CASE WHEN " + ht +
          " THEN t.pokok ELSE 0 END) AS jml, SUM(CASE WHEN "
          "t.my_kode_trans = 93 THEN t.pokok ELSE 0 END) AS angs, MAX(CASE WHEN " +
          ht +
          " THEN t.tgl_trans END) AS "
          "tgl_ht, MAX(CASE WHEN t.my_kode_trans = 93 THEN t.tgl_trans END) AS tgl_angs FROM " +
          database::Qualified(db_utama_, "kredit") + " k JOIN " + database::Qualified(db_utama_, "kretrans") +
          " t ON t.no_rekening = k.no_rekening WHERE t.tgl_trans <= ? AND k.no_rekening <> '' AND (t.my_kode_trans = "
          "93 OR (" +
          ht + ")) GROUP BY k.no_rekening",
      DateText(D));
  if (!src) return;
  // The claims go in by bulk insert, not one statement each.
  std::vector<std::vector<database::Param>> claims;
  for (const auto& r : *src) {
    const double jml = r["jml"].AsDouble(), angs = r["angs"].AsDouble(), saldo = jml - angs;
    // Claimed 5,000 and repaid 2,000 leaves 3,000: the claim goes in as open, dated by its latest
    // claim transaction, or by D if that date is empty.
    if (saldo > 0) {
      std::string tgl = r["tgl_ht"].Text().substr(0, 10);
      if (tgl.empty()) tgl = DateText(D);
      claims.push_back({r["no_rekening"].Text(), tgl, saldo, jml, angs, int64_t{0}});
      continue;
    }
    // Nothing is left of this claim, so the last repayment dates it, with the claim's own date as
    // a fallback.
    std::string tgl = r["tgl_angs"].Text();
    if (tgl.empty()) tgl = r["tgl_ht"].Text();
    // A date that cannot be read drops the claim, just like one outside D's month.
    auto d = utils::ParseFlexibleDate(tgl);
    if (!d || d->year != D.year || d->month != D.month) continue;  // repaid in another month
    claims.push_back({r["no_rekening"].Text(), d->DateText(), 0.0, jml, angs, int64_t{1}});
  }
  writes_->Check("", InsertBatched(*db_,
                                   "INSERT INTO " + work +
                                       " (no_rekening, tgl_hapus_tagih, saldo_hapus_tagih, jml_hapus_tagih, "
                                       "angs_hapus_tagih, is_lunas) VALUES ",
                                   claims));
  // Without the register there is nothing to report yet.
  if (!tableExists(db_pelaporan_, "slik_hapus_tagih_registered")) {
    // This early exit has to drop the work table itself, since the drop at the end of the method
    // is not reached.
    exec("DROP TABLE IF EXISTS " + work);
    return;
  }
  // Both condition codes are forced to '04' by replacing text inside BlockA's column list. The
  // search strings must match BlockA exactly, down to the comma and blank; if its wording changes,
  // the replacement silently does nothing and the loan's own codes come through.
  std::string a = text::ReplaceAll(text::ReplaceAll(BlockA(), "k.kondisi, ", "'04' AS kondisi, "),
                                   "k.slik_kode_kondisi, ", "'04' AS slik_kode_kondisi, ");
  const std::string c =
      "n.go_public, n.rating_debitur, n.slik_kode_lembaga_pemeringkat, n.tanggal_pemeringkat, n.nama_group_debitur, "
      "IF(t.is_lunas = 1, '1', '5') AS kolektibilitas, t.saldo_hapus_tagih AS baki_debet, 0 AS tunggakan_pokok, 0 AS "
      "tunggakan_bunga, 0 AS lama_tunggakan, t.tgl_hapus_tagih AS tanggal_kondisi, k.jml_pinjaman AS plafond, "
      "k.type_kredit, k.debius, t.tgl_hapus_tagih AS tgl_mulai_macet, k.slik_kode_jenis_suku_bunga, t.is_lunas";
  // The few written-off claims find their loans by the loan table's key.
  const report::TableRef loans{db_utama_, "kredit"};
  // The register is a LEFT JOIN with a default of 1: a loan it does not list is reported, and one
  // it lists is left out when is_registered holds a value other than 1.
  auto rows = db_->Query("SELECT " + a + ", " + c + " FROM " + loans.Qualified() + " k JOIN " +
                         database::Qualified(db_utama_, "nasabah") + " n ON n.nasabah_id = k.nasabah_id JOIN " + work +
                         " t ON k.no_rekening = " + report::InKeySet(*db_, loans, "no_rekening", "t.no_rekening") +
                         " LEFT JOIN " + database::Qualified(db_pelaporan_, "slik_hapus_tagih_registered") +
                         " r ON r.no_rekening = k.no_rekening WHERE (k.kode_chanelling IS NULL OR k.kode_chanelling IN "
                         "('', '000')) AND COALESCE(r.is_registered, 1) = 1 ORDER BY n.nasabah_id");
  if (rows) {
    for (const auto& r0 : *rows) {
      const double B = r0["baki_debet"].AsDouble();
      // Written as !(B > 0), so a zero or negative balance counts as settled even if is_lunas is
      // not set.
      const bool F = r0["is_lunas"].AsInt() == 1 || !(B > 0);
      database::Row r = F ? WithValue(r0, "slik_kode_kondisi", "04") : r0;
      // With the f06 setting on, every loan goes to F01. With it off, credit type P01 is marked
      // F06 and the rest F01. As buildAll is called with f01_always here, the facility row goes to
      // F01 in both cases and the choice reaches InsertDataA01 only.
      const std::string seg =
          On(f06) ? "F01" : (utils::GetString(r, "slik_kode_jenis_kredit") == "P01" ? "F06" : "F01");
      buildAll(r, P, D, F ? "Lunas" : "HAPUSTAGIH", seg, F, B, m01, varian, f06, true);
    }
  }
  exec("DROP TABLE IF EXISTS " + work);
}

// Finds the loans that had a balance last month and have none now, and only reads;
// processLaporanBulananLunas writes them. When last month's table is missing or the main query
// fails, rows stays unset, which the writer takes as nothing to do.
PerhitunganWorker::BulananLunas PerhitunganWorker::readLaporanBulananLunas(const std::string& prev_nomi,
                                                                           const std::string& nomi,
                                                                           const utils::DateTime& D, int deed) {
  BulananLunas out;
  if (!tableExists(db_pelaporan_, utils::PreviousPeriod(period_.text) + "_0_slik_nomi")) return out;
  // Collects one condition per paid-off report registered for this month, so that loans already
  // listed there are not reported a second time. If the register cannot be read, the text stays
  // empty and no loan is excluded.
  std::string exclude;
  const std::string ym = fmt::Sprintf("%04d%02d", D.year, D.month);
  if (auto reg = db_->Query("SELECT prefix_table FROM " + database::Qualified(db_utama_, "status_pelaporan") +
                                " WHERE kode_laporan = 'SLIK_LUNAS' AND periode = ?",
                            ym);
      reg) {
    for (const auto& r : *reg) {
      const std::string px = r["prefix_table"].Text();
      // Only a well-formed paid-off prefix names a table here.
      if (px.empty() || !SlikLunasLifecycle().PrefixWellFormed(px)) continue;
      if (!tableExists(db_pelaporan_, px + "_slik_f01")) continue;
      // Where the segment table has no_rekening_cbs, that column is compared with the loan number;
      // otherwise no_rekening is.
      const char* col = database::ColumnExists(*db_, db_pelaporan_, px + "_slik_f01", "no_rekening_cbs")
                            ? "no_rekening_cbs"
                            : "no_rekening";
      // The IS NOT NULL filter is essential: in SQL, NOT IN against a list that contains a NULL is
      // not true for any row, so one empty account number would remove all loans from the result.
      exclude += " AND k.no_rekening NOT IN (SELECT " +
                 report::InKeySet(*db_, {db_utama_, "kredit"}, "no_rekening", "x." + database::Quote(col)) + " FROM " +
                 database::Qualified(db_pelaporan_, px + "_slik_f01") + " x WHERE x." + database::Quote(col) +
                 " IS NOT NULL)";
    }
  }
  // Takes the branch from the loan instead of the customer. This is a text replacement in BlockA,
  // so it depends on that exact wording.
  const std::string a =
      text::ReplaceAll(BlockA(), "n.kode_kantor AS kode_kantor_nasabah", "k.kode_kantor AS kode_kantor_nasabah");
  // A loan paid off this month (it had a balance last month) is reported with
  // its own month-end figures (0), not with last month's balance. Last month's
  // list also holds open second-generation facilities of type 5xx standing at 0
  // (t.baki_debet = 0); this month's stream reports them as active, and marking
  // them "Lunas" would close a facility that is still open: only loans that had
  // a balance last month count (t.baki_debet > 0).
  const std::string c =
      "n.go_public, n.slik_kode_gol_debitur, n.rating_debitur, n.slik_kode_lembaga_pemeringkat, n.tanggal_pemeringkat, "
      "n.nama_group_debitur, '1' AS a, t.kolektibilitas, COALESCE(l.baki_debet, 0) AS baki_debet, "
      "COALESCE(l.tunggakan_pokok, 0) AS tunggakan_pokok, COALESCE(l.tunggakan_bunga, 0) AS tunggakan_bunga, "
      "COALESCE(l.lama_tunggakan, 0) AS lama_tunggakan, COALESCE(l.ft_pokok, 0) AS ft_pokok, COALESCE(l.ft_bunga, 0) "
      "AS ft_bunga, COALESCE(l.ft_jt, 0) AS ft_jt, k.tanggal_kondisi, t.plafond, k.type_kredit, k.debius, "
      "t.tgl_mulai_macet, k.slik_kode_jenis_suku_bunga";
  // Last month's list leads, in its key's order (the rows' order, and so their
  // ids), and this month's drops the loans still open before the loan and its
  // customer are looked up.
  auto rows = db_->Query(
      "SELECT STRAIGHT_JOIN " + a + ", " + DeedBlock(deed) + ", " + c + " FROM " + prev_nomi + " t LEFT JOIN " + nomi +
      " l " + kNomiByKey + " ON l.no_rekening = t.no_rekening JOIN " + database::Qualified(db_utama_, "kredit") +
      " k ON k.no_rekening = " + report::InKeySet(*db_, {db_utama_, "kredit"}, "no_rekening", "t.no_rekening") +
      " JOIN " + database::Qualified(db_utama_, "nasabah") +
      " n ON n.nasabah_id = k.nasabah_id WHERE t.baki_debet > 0 AND (l.no_rekening IS NULL OR "
      "COALESCE(l.baki_debet, 0) = 0)" +
      exclude);
  if (!rows) {
    logger::Printf("❌ [SLIK Bulanan Lunas] Query error: %v", rows.error());
    return out;
  }
  out.rows = std::move(*rows);
  // Remembers the loans with a code 800 transaction between the first of the month and D. If this
  // query fails, the set stays empty and no loan is held back for that reason.
  if (auto w = db_->Query("SELECT DISTINCT no_rekening FROM " + database::Qualified(db_utama_, "kretrans") +
                              " WHERE my_kode_trans = 800 AND tgl_trans BETWEEN ? AND ?",
                          fmt::Sprintf("%04d-%02d-01", D.year, D.month), DateText(D));
      w) {
    for (const auto& r : *w) out.written_off.insert(r["no_rekening"].Text());
  }
  return out;
}

void PerhitunganWorker::processLaporanBulananLunas(const BulananLunas& lunas, const std::string& P,
                                                   const utils::DateTime& D, bool m01, const std::string& varian,
                                                   const std::string& f06) {
  if (!lunas.rows) return;
  int handled = 0;
  for (const auto& r : *lunas.rows) {
    // A code 800 transaction this month means the balance did not reach zero through repayment
    // alone, and processDebius counts that code group. Such a loan must not appear here as
    // "Lunas".
    if (lunas.written_off.count(utils::GetString(r, "no_rekening"))) continue;
    // Facility type 0600 goes to F06 unless the f06 setting sends every loan to F01.
    const std::string seg = On(f06) ? "F01" : (utils::GetString(r, "jenis_fasilitas") == "0600" ? "F06" : "F01");
    // The status text is "Lunas" but the lunas flag is false, unlike in processLunasSaja, which
    // passes true. Keep the two calls apart when changing either.
    buildAll(r, P, D, "Lunas", seg, false, 0, m01, varian, f06, false);
    ++handled;
  }
  logger::Printf("✅ [SLIK Bulanan Lunas] Sukses memproses %d rekening lunas", handled);
}

// The kind selects which rows are merged: "DEBIUS" those with condition code 03, any other text
// the remaining ones.
void PerhitunganWorker::prosesPenggabunganEcommerce(const std::string& P, const std::string& kind) {
  if (!database::ColumnExists(*db_, db_pelaporan_, prefix_ + "_slik_f01", "kode_gabung"))
    return;  // no merge groups kept
  MergeGroups(*db_, *writes_, T(P, "slik_f01"), kind);
}

// Groups F01 rows by cif, kode_jenis_penggunaan and kode_gabung, and writes the totals to the row
// with the smallest no_rekening. With A1 at 100 and A2 at 250, A1 becomes 350 and A2 keeps 250. A
// second run on the same rows would add A2 again and give 600, so it must run once per filled
// table. The <=> joins let groups with a NULL cif or usage code find their row, which a plain =
// would miss.
void PerhitunganWorker::MergeGroups(database::Executor& db, report::JobWrites& writes, const std::string& f01,
                                    const std::string& kind) {
  auto cond = [&](const char* a) {
    const std::string k = std::string(a) + "kode_kondisi";
    // The null-safe <=> keeps rows without a condition code in the second case; NOT (NULL = '03')
    // would be NULL and drop them. The same condition is applied to the summed rows and to the
    // updated row, so the two kinds do not mix.
    return kind == "DEBIUS" ? k + " = '03'" : "NOT (" + k + " <=> '03')";
  };
  // The group's sum goes to its kept row only; other condition codes stay as
  // they were. One statement for every group.
  writes.Exec(db, "",
              "UPDATE " + f01 +
                  " x JOIN (SELECT cif, kode_jenis_penggunaan, kode_gabung, SUM(baki_debet) AS baki, SUM(plafon_awal) "
                  "AS plafon, MIN(no_rekening) AS kept FROM " +
                  f01 + " WHERE kode_gabung IS NOT NULL AND kode_gabung <> '' AND " + cond("") +
                  " GROUP BY cif, kode_jenis_penggunaan, kode_gabung HAVING SUM(baki_debet) > 0) g ON x.no_rekening = "
                  "g.kept AND x.cif <=> g.cif AND x.kode_jenis_penggunaan <=> g.kode_jenis_penggunaan AND "
                  "x.kode_gabung = g.kode_gabung SET x.baki_debet = g.baki, x.plafon = g.plafon WHERE " +
                  cond("x."));
}

// Carries restructurings into F01: entries per loan in slik_rest are counted, and their first and
// last dates are written with a new contract number. Without a slik_rest table the pass does
// nothing.
void PerhitunganWorker::prosesPerpanjanganF01(const std::string& P) {
  if (!tableExists(db_pelaporan_, prefix_ + "_slik_rest")) return;
  const report::TableRef loans{db_utama_, "kredit"};
  // The inner join to the loans drops slik_rest entries whose account is not in the loan table.
  // Grouping yields one row per account, which the keyed update relies on.
  auto rows = db_->Query(
      "SELECT r.no_rekening, COUNT(*) AS n, MIN(r.tgl_trans) AS awal, MAX(r.tgl_trans) AS akhir, "
      "MIN(f.no_spk) AS no_spk FROM " +
      T(P, "slik_rest") + " r JOIN " + loans.Qualified() + " f ON f.no_rekening = " +
      report::InKeySet(*db_, loans, "no_rekening", "r.no_rekening") + " GROUP BY r.no_rekening");
  if (!rows) return;
  // A bank restructures thousands of loans: their fields are set in one joined
  // statement, not one UPDATE per account.
  std::vector<std::vector<database::Param>> values;
  for (const auto& r : *rows) {
    std::string spk = r["no_spk"].Text();
    if (spk.size() >= 45) spk = std::string(text::CutToBytes(spk, 44));
    // The contract number gets the count as a suffix, so "SPK/01" with three entries becomes
    // "SPK/01 Rest 3". The result is limited to 50 bytes.
    const std::string akad = std::string(text::CutToBytes(spk + " Rest " + std::to_string(r["n"].AsInt()), 50));
    // The key comes first, then the values in the order of the column list given to KeyedUpdate
    // below. The last date appears twice because it fills both tanggal_restrukturisasi_akhir and
    // tanggal_akad_akhir.
    values.push_back({r["no_rekening"].Text(), r["n"].AsInt(), r["awal"], r["akhir"], r["akhir"], "02", akad});
  }
  if (values.empty()) return;
  const KeyedUpdate rest(T(P, "slik_f01"), T(P, "slik_temp_rest"), {"no_rekening"},
                         {"frekuensi_restrukturisasi", "tanggal_restrukturisasi_awal", "tanggal_restrukturisasi_akhir",
                          "tanggal_akad_akhir", "cara_restrukturisasi", "no_akad_akhir"});
  // Apply runs only if Prepare succeeded, while Drop follows in either case, so a failed update
  // still gets its helper table removed.
  if (writes_->Check("", rest.Prepare(*db_))) writes_->Check("", rest.Apply(*db_, values));
  writes_->Check("", rest.Drop(*db_));
}

// Reports loans with a principal payment between S and E that now stand at zero. It reads this
// report's own slik_nomi, which must therefore be filled before the call.
void PerhitunganWorker::processLunasSaja(const std::string& P, const utils::DateTime& D, const std::string& S,
                                         const std::string& E, bool m01, const std::string& varian,
                                         const std::string& f06, int deed) {
  const std::string nomi = T(P, "slik_nomi");
  logger::Printf("[SLIK Lunas Saja] Executing query for %s sd %s (nomi: %s)", S, E, P + "slik_nomi");
  const std::string a =
      text::ReplaceAll(BlockA(), "n.kode_kantor AS kode_kantor_nasabah", "k.kode_kantor AS kode_kantor_nasabah");
  // Installations without the loan's own quality column keep the work table's.
  const report::TableRef loans{db_utama_, "kredit"};
  const std::string kol =
      database::ColumnExists(*db_, db_utama_, "kredit", "kolektibilitas") ? "k.kolektibilitas" : "l.kolektibilitas";
  // The amounts are constant zeros because the join below admits only loans without a balance; the
  // plafond comes from the loan itself.
  const std::string c =
      "n.go_public, n.slik_kode_gol_debitur, n.rating_debitur, n.slik_kode_lembaga_pemeringkat, n.tanggal_pemeringkat, "
      "n.nama_group_debitur, '1' AS a, " +
      kol +
      " AS kolektibilitas, 0 AS baki_debet, 0 AS tunggakan_pokok, 0 AS "
      "tunggakan_bunga, 0 AS lama_tunggakan, 0 AS ft_pokok, 0 AS ft_bunga, 0 AS ft_jt, k.tanggal_kondisi, "
      "k.jml_pinjaman AS plafond, k.type_kredit, k.debius, NULL AS tgl_mulai_macet, k.slik_kode_jenis_suku_bunga";
  // A loan with several payments in the range joins once per payment, and DISTINCT folds these
  // into one row since no transaction column is selected. Loans listed in slik_debius are removed
  // by the LEFT JOIN with its IS NULL test, so a charged-off loan is not reported as paid off.
  auto rows = db_->Query(
      "SELECT DISTINCT " + a + ", " + DeedBlock(deed) + ", " + c + " FROM " + database::Qualified(db_utama_, "kredit") +
          " k JOIN " + database::Qualified(db_utama_, "nasabah") + " n ON n.nasabah_id = k.nasabah_id JOIN " +
          database::Qualified(db_utama_, "kretrans") + " t ON t.no_rekening = k.no_rekening JOIN " + nomi +
          " l ON k.no_rekening = " + report::InKeySet(*db_, loans, "no_rekening", "l.no_rekening") +
          " AND COALESCE(l.baki_debet, 0) = 0 LEFT JOIN " + T(P, "slik_debius") +
          " deb ON k.no_rekening = " + report::InKeySet(*db_, loans, "no_rekening", "deb.no_rekening") +
          " WHERE FLOOR(t.my_kode_trans "
          "/ 100) IN (3, 9) AND t.tgl_trans BETWEEN ? AND ? AND t.pokok > 0 AND deb.no_rekening IS "
          "NULL",
      S, E);
  // A failed query is logged and ends the pass before any segment row is written.
  if (!rows) {
    logger::Printf("❌ [SLIK Lunas Saja] Query error: %v", rows.error());
    return;
  }
  int handled = 0;
  for (const auto& r : *rows) {
    const std::string seg = On(f06) ? "F01" : (utils::GetString(r, "jenis_fasilitas") == "0600" ? "F06" : "F01");
    // The lunas flag is true and the balance 0. f01_always is false, so the segment chosen above
    // decides between F01 and F06.
    buildAll(r, P, D, "Lunas", seg, true, 0, m01, varian, f06, false);
    ++handled;
  }
  logger::Printf("✅ [SLIK Lunas Saja] Sukses memproses %d rekening lunas", handled);
}

}  // namespace tarvik::service::slik
