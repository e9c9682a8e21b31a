// Form CR006: the loans newly disbursed in the 14 days up to the report date,
// largest plafond first.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/table_index.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// YYYYMMDD of a date value, else the text's digits cut to eight; empty stays
// empty and is stored NULL (a zero date would be wrong, strict mode would drop the row).
database::Param DateText(const database::Value& v) {
  std::string out;
  // The text is cut to its date part first, so a time of day adds no digits: 2024-03-05 10:20:00
  // gives 20240305.
  if (v.type() == database::Value::Type::Date || v.type() == database::Value::Type::DateTime) {
    for (char c : v.Text().substr(0, 10))
      if (c >= '0' && c <= '9') out.push_back(c);
  } else {
    for (char c : StrVal(v))
      if (c >= '0' && c <= '9') out.push_back(c);
    // Drops the digits of a time that follows the date: "2024-03-05 10:20" yields 202403051020,
    // then 20240305. Fewer than eight digits are kept as they are.
    if (out.size() > 8) out.resize(8);
  }
  if (out.empty()) return nullptr;
  return out;
}

// The cast drops a fraction before the comparison, and every value other than 1 and 3 falls to
// "05".
std::string Jenis(const database::Value& bi_sifat) {
  auto n = static_cast<int64_t>(FloatVal(bi_sifat));
  if (n == 1) return "01";
  if (n == 3) return "03";
  return "05";
}

// Works in three steps that Run keeps in order: CandidatesSql picks more loans than the form
// holds, WriteRows puts them into the twin, and CopyToForm moves the largest into the form.
// CandidatesSql also sets substitutes_, so it has to run before ReportFinished reads it.
class Cr006Worker : public StoppableTask {
 public:
  explicit Cr006Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    report::JobWrites writes;
    const CrStart start = StartCrForm(tc_, job, writes);
    // Both names refer into start, which therefore has to live as long as they are used.
    const auto& [target, twin] = start.tables;
    job.Update("processing", 20, "🔄 Mengumpulkan data realisasi kredit...");
    auto sql = CandidatesSql(start);
    if (!sql) return Fail(fmt::Errorf("%s: %w", tc_.Name(), sql.error()));
    auto read = ReadRows(db, job, *sql, "gagal query cr_006: %w");
    if (!read) return Fail(read.error());
    const std::vector<database::Row>& rows = *read;
    job.Update("processing", 30, fmt::Sprintf("🔄 Memproses %d rekening...", rows.size()));
    if (auto st = WriteRows(job, writes, twin, rows, start.cfg); !st) return st;
    job.Update("processing", 88, "🔄 Menyimpan data ke tabel utama...");
    CopyToForm(db, writes, target, twin, start.cfg.n);
    // CopyToForm returns nothing, so the outcome of its statements is asked for here, after the
    // last of them. A failure returns before ReportFinished is called.
    if (auto r = writes.Result(); !r) return r;
    ReportFinished(tc_, job, substitutes_);
    return {};
  }

 private:
  // The loans disbursed in the 14 days up to the report date, the largest
  // plafond first, with their customer's columns and the day's figures: in
  // the first generation those of the day's loan snapshot, or, on a day
  // without one, of the business day before's (LoanSnapshots).
  Result<std::string> CandidatesSql(const CrStart& start) {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    const auto& d = start.d;
    const auto& cfg = start.cfg;
    const bool chanelling = start.chanelling;
    // Minus 13, not 14, because BETWEEN includes both ends: for 31 March the window runs from 18
    // to 31 March, 14 days.
    const PeriodeDate s = AddDays(d, -13);
    const bool type500 = IsOn(params, "OBX_TYPE_500_MASUK_CR006");
    const bool hanya_realisasi = IsOn(params, "OBX_CR006_HANYA_REALISASI_AWAL");
    auto opt = GetCrFallbackColumns(db, tc_.db.main_name);

    // The pieces of opt are picked by index, with 6 ahead of 4 and 5. WriteRows reads its columns
    // by name, so their order in the select does not matter to it.
    std::string sel = "SELECT b.kode_kantor, c.nama_nasabah, c.nasabah_id, " + opt[0] + ", c.no_id, a.no_rekening, " +
                      opt[1] + ", b.bi_sifat, b.tgl_realisasi, b.tgl_jatuh_tempo, b.bi_gol_debitur, " + opt[2] +
                      ", b.sektor_ekonomi, b.gol_kredit, " + opt[3] +
                      ", b.suku_bunga_per_tahun, b.type_kredit, b.jml_pinjaman, d.baki_debet, d.plafond, " + opt[6] +
                      ", " + opt[4] + ", " + opt[5] +
                      ", e.sandi_ojk AS suku_bunga_cara, b.type_kolek, a.kode_trans, d.jaminan_diperhitungkan, "
                      "b.kode_jenis_usaha";
    std::string sql;
    // These are inner joins: a loan is a candidate only if it has a kredit_history row dated
    // exactly the report date, and its customer and credit type are found.
    if (cfg.gen2) {
      sql = sel + " FROM " + tc_.Core("kretrans") + " a, " + tc_.Core("kredit") + " b, " + tc_.Core("nasabah") +
            " c, " + tc_.Core("kredit_history") + " d, " + tc_.Core("kre_kode_type") +
            " e WHERE a.no_rekening = "
            "b.no_rekening AND b.nasabah_id = c.nasabah_id AND b.no_rekening = d.no_rekening AND b.type_kredit = "
            "e.kode_type_kredit AND a.tgl_trans BETWEEN '" +
            s.iso + "' AND '" + d.iso + "' AND a.my_kode_trans = 100 AND a.pokok > 0 AND d.tanggal = '" + d.iso + "'";
    } else {
      const LoanSnapshots snapshots(db, tc_.db.main_name, cfg.metode, d, d);
      const auto snap = snapshots.For(d);
      if (!snap) return Fail(snap.error());
      // Set in this branch alone; with gen2 the text stays empty.
      substitutes_ = snapshots.Substitutes({d});
      // Each loan's figures of the day are looked up in the snapshot by account.
      report::EnsureAccountIndex(db, *snap, "OBOX", "CR006");
      const std::string snapshot = snap->Qualified();
      // The snapshot may lie in another database, in another collation.
      const std::string snap_key =
          report::InKeySetOf(db, {tc_.db.main_name, "kredit"}, "no_rekening", *snap, "no_rekening", "d.no_rekening");
      // Left joins starting from the transactions: a loan without a row in the snapshot stays a
      // candidate, with the columns of d NULL.
      sql = sel + " FROM " + tc_.Core("kretrans") + " a LEFT JOIN " + tc_.Core("kredit") +
            " b ON a.no_rekening = b.no_rekening LEFT JOIN " + tc_.Core("nasabah") +
            " c ON b.nasabah_id = c.nasabah_id LEFT JOIN " + snapshot + " d ON b.no_rekening = " + snap_key +
            " LEFT JOIN " + tc_.Core("kre_kode_type") +
            " e ON b.type_kredit = e.kode_type_kredit "
            "WHERE a.tgl_trans BETWEEN '" +
            s.iso + "' AND '" + d.iso + "' AND a.my_kode_trans = 100 AND a.pokok > 0";
    }
    // Leaves out types 500 to 599: 512 / 100 is 5.12, floored to 5, while 600 gives 6 and stays.
    // Both branches above end inside a WHERE clause, which is why this and the following
    // conditions can be appended with AND.
    if (!type500) sql += " AND FLOOR(b.type_kredit/100) <> 5";
    sql += " AND a.kode_trans <> '140' AND a.keterangan NOT LIKE '%nyesuai%'";
    // The window above is on the transaction's date. This one is on the loan's own date, so a loan
    // first disbursed earlier and drawn on again within the window is left out.
    if (hanya_realisasi) sql += " AND b.tgl_realisasi BETWEEN '" + s.iso + "' AND '" + d.iso + "'";
    if (chanelling) sql += " AND b.kode_chanelling = '000'";
    // Equal loans in account order: the work rows are numbered as read.
    sql += " GROUP BY b.no_rekening ORDER BY b.jml_pinjaman DESC, b.no_rekening LIMIT " +
           std::to_string(std::max<int64_t>(3 * cfg.n, 300));

    return sql;
  }

  // A row per candidate, with its collateral, into the twin.
  Status WriteRows(report::Job& job, report::JobWrites& writes, const std::string& twin,
                   const std::vector<database::Row>& rows, const CrSettings& cfg) {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    const bool nilai_slik = IsOn(params, "OBX_SETTING_NILAI_AGUNAN_DARI_NILAI_NJOP_HAL_SLIK");
    const bool jenis5_213 = IsOn(params, "APP_SETTING_JENIS_AGUNAN_5_TANPA_IKATAN_213");
    auto kelompok = LoadKelompokDebitur(db, tc_.db.main_name);
    const OfficeCodes offices(db, tc_.db.main_name);
    std::vector<std::string> accounts;
    // Kept parallel to rows: accounts[i] is the account of rows[i], which the loop relies on. The
    // collateral of all accounts is read in one call before the loop.
    for (const auto& r : rows) accounts.push_back(StrVal(r["no_rekening"]));
    const auto agunan = AgunanSource(db, tc_.db.main_name, cfg.varian, cfg.versi_agunan).Read(db, accounts);
    const FormInsert insert(tc_.Code(), twin);
    FormBatch batch(insert, db, writes, "simpan rekening");
    for (size_t i = 0; i < rows.size(); ++i) {
      // Asked before each row, so a cancelled job stops within one loan. Run then returns without
      // reaching CopyToForm.
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      DebtorTexts t = ReadDebtorTexts(r, kelompok);
      // The SLIK sector code goes first; the loan's own sektor_ekonomi is used only when that is
      // empty.
      std::string sektor = StrVal(r["slik_kode_sektor_ekonomi"]);
      if (sektor.empty()) sektor = StrVal(r["sektor_ekonomi"]);
      // Fills both plafond columns below. It is also the figure the candidates were sorted by, so
      // CopyToForm's order on plafon_efektif agrees with the order of reading.
      double plafon = FloatVal(r["jml_pinjaman"]);
      // Looked up by collation key, not by the raw account text. A loan without collateral is not
      // in the map and is classified with a null pointer.
      const auto held = agunan.find(CollationKey(accounts[i]));
      Agunan ag = ClassifyAgunan(held == agunan.end() ? nullptr : &held->second, FloatVal(r["jaminan_diperhitungkan"]),
                                 nilai_slik, jenis5_213);
      database::Param nilai = ag.nilai;
      // A zero without a collateral code means there is no collateral and is stored NULL; a zero
      // with a code stays 0.
      if (ag.nilai == 0 && text::Trim(ag.kode).empty()) nilai = nullptr;
      FormRow row = DebtorRow(insert, offices, r, t);
      row.Set("jenis", Jenis(r["bi_sifat"]))
          .Set("tgl_mulai", DateText(r["tgl_realisasi"]))
          .Set("tgl_jt", DateText(r["tgl_jatuh_tempo"]))
          .Set("sektor_ekonomi", sektor)
          .Set("kategori_usaha", StrVal(r["kode_jenis_usaha"]))
          .Set("persen_suku_bunga", FloatVal(r["suku_bunga_per_tahun"]))
          .Set("perhitungan_suku_bunga", SukuBungaCara(StrVal(r["suku_bunga_cara"]), StrVal(r["type_kolek"])))
          .Set("plafon_awal", plafon)
          .Set("plafon_efektif", plafon)
          .Set("baki_debet", RoundHalfAway(FloatVal(r["baki_debet"])))
          .Set("jenis_agunan", ag.kode)
          .Set("nilai_agunan", nilai);
      if (auto st = batch.Add(row); !st) return st;
      // Progress is reported at every 50th row and at the last: 120 rows report at 50, 100 and
      // 120.
      if ((i + 1) % 50 == 0 || i + 1 == rows.size())
        job.Update("processing", Step(30, 55, i + 1, rows.size()),
                   fmt::Sprintf("🔄 Memproses rekening... (%d/%d)", i + 1, rows.size()));
    }
    // Sends the rows still held in the batch, since CopyToForm reads the twin next.
    batch.Flush();
    return {};
  }

  // The largest loans of the form's size from the twin into the form.
  void CopyToForm(database::Executor& db, report::JobWrites& writes, const std::string& target, const std::string& twin,
                  int64_t n) {
    // Has to come before the copy, which takes the twin's values as they stand. It covers a
    // missing collateral code as well as an empty one.
    writes.Exec(db, "kosongkan nilai agunan",
                "UPDATE " + twin +
                    " SET nilai_agunan = NULL WHERE nilai_agunan = 0 AND (jenis_agunan = '' OR jenis_agunan IS NULL)");
    // SELECT * pairs columns by position, so the twin and the form need the same columns in the
    // same order. Equal plafonds are decided by id, which keeps the choice at the limit the same
    // from run to run for the same twin rows.
    writes.Exec(db, "salin ke tabel utama",
                "INSERT INTO " + target + " SELECT * FROM " + twin + " ORDER BY plafon_efektif DESC, id LIMIT " +
                    std::to_string(n));
  }

  TaskContext tc_;
  std::string substitutes_;  // the days read in another's place (SnapshotDays::Substitutes)
};

}  // namespace

std::unique_ptr<StoppableTask> NewCr006Worker(const TaskContext& tc) { return std::make_unique<Cr006Worker>(tc); }

}  // namespace tarvik::service::obox
