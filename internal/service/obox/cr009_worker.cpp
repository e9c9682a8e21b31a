// Form CR009: the loans whose quality on the report date differs from 14 days
// earlier, largest outstanding first.
#include <algorithm>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// A whole number text, else 0.
int64_t WholeOrZero(const std::string& s) {
  std::string t(text::Trim(s));
  if (t.empty()) return 0;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return 0;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return 0;
  return std::strtoll(t.c_str(), nullptr, 10);
}

std::string JenisPenggunaan(const std::string& bi_sifat) {
  if (bi_sifat.size() == 1 && bi_sifat[0] >= '1' && bi_sifat[0] <= '6') return "0" + bi_sifat;
  return "99";
}

std::string KategoriUsaha(const std::string& gol) {
  if (gol == "10" || gol == "40" || gol == "70") return "1";
  if (gol == "20" || gol == "50" || gol == "80") return "2";
  if (gol == "30" || gol == "60" || gol == "90") return "3";
  return "4";
}

class Cr009Worker : public StoppableTask {
 public:
  explicit Cr009Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    report::JobWrites writes;
    // Reports made before the template held whole counts get the wider column too.
    auto [tables, d, cfg, chanelling] =
        StartCrForm(tc_, job, writes, "obx_cr_009", {"jml_rekening decimal(5,2) DEFAULT 0.00"});
    const auto& [target, twin] = tables;
    const PeriodeDate p = AddDays(d, -14);
    const bool penggunaan_bi_sifat = IsOn(params, "OBX_SETTING_JENIS_PENGGUNAAN_DARI_BI_SIFAT");
    const bool nilai_slik = IsOn(params, "OBX_SETTING_NILAI_AGUNAN_DARI_NILAI_NJOP_HAL_SLIK");
    const bool jenis5_213 = IsOn(params, "APP_SETTING_JENIS_AGUNAN_5_TANPA_IKATAN_213");
    auto opt = GetCrFallbackColumns(db, tc_.db.main_name);

    std::string sql =
        "SELECT b.kode_kantor, c.nama_nasabah, a.kolektibilitas, " + opt[5] + ", " + opt[4] +
        ", b.bi_sifat, c.nasabah_id, " + opt[0] + ", c.no_id, a.no_rekening, " + opt[1] + ", " + opt[3] +
        ", b.bi_gol_debitur, " + opt[2] + ", b.sektor_ekonomi, " + opt[6] +
        ", b.suku_bunga_per_tahun, b.type_kredit, b.gol_kredit, d.sandi_ojk AS suku_bunga_cara, b.type_kolek, "
        "a.my_kolek_number, a.baki_debet, b.jml_pinjaman, a.jaminan_diperhitungkan, prev.kolektibilitas "
        "AS kolek_lalu, prev.my_kolek_number AS my_kolek_number_lalu";
    bool readable = true;
    if (cfg.gen2) {
      sql += " FROM " + tc_.Core("kredit_history") + " a JOIN " + tc_.Core("kredit_history") +
             " prev ON a.no_rekening = prev.no_rekening AND prev.tanggal = '" + p.iso + "' JOIN " + tc_.Core("kredit") +
             " b ON a.no_rekening = b.no_rekening JOIN " + tc_.Core("nasabah") +
             " c ON b.nasabah_id = c.nasabah_id LEFT JOIN " + tc_.Core("kre_kode_type") +
             " d ON b.type_kredit = d.kode_type_kredit WHERE a.tanggal = '" + d.iso +
             "' AND a.kolektibilitas <> prev.kolektibilitas";
    } else {
      // Both snapshots may lie in another database than the loans, in another collation.
      const auto now = ResolveKreRERef(db, tc_.db.main_name, cfg.metode, Yymmdd(d));
      const auto before = ResolveKreRERef(db, tc_.db.main_name, cfg.metode, Yymmdd(p));
      // A day without its snapshot (a holiday) reads the live loan table, which
      // may carry no quality: then that day's quality cannot be read, and no
      // loan is found to have changed against it.
      for (const auto& side : {now, before})
        readable = readable && database::ColumnExists(db, side.schema, side.table, "kolektibilitas") &&
                   database::ColumnExists(db, side.schema, side.table, "my_kolek_number");
      sql +=
          " FROM " + now.Qualified() + " a JOIN " + before.Qualified() + " prev ON a.no_rekening = " +
          report::InKeySetOf(db, now, "no_rekening", before, "no_rekening", "prev.no_rekening") + " LEFT JOIN " +
          tc_.Core("kredit") + " b ON b.no_rekening = " +
          report::InKeySetOf(db, {tc_.db.main_name, "kredit"}, "no_rekening", now, "no_rekening", "a.no_rekening") +
          " LEFT JOIN " + tc_.Core("nasabah") + " c ON b.nasabah_id = c.nasabah_id LEFT JOIN " +
          tc_.Core("kre_kode_type") +
          " d ON b.type_kredit = d.kode_type_kredit WHERE a.no_rekening <> '' AND a.kolektibilitas <> prev.kolektibilitas";
    }
    if (chanelling) sql += " AND b.kode_chanelling = '000'";
    // Equal balances in account order: the work rows are numbered as read.
    sql += " ORDER BY a.baki_debet DESC, a.no_rekening LIMIT " + std::to_string(std::max<int64_t>(cfg.n + 30, 130));

    std::vector<database::Row> rows;
    if (readable) {
      auto read = ReadRows(db, job, sql, "query cr_009 failed: %w");
      if (!read) return Fail(read.error());
      rows = std::move(*read);
    }

    job.Update("processing", 30, fmt::Sprintf("🔄 Memproses %d rekening...", rows.size()));
    auto kelompok = LoadKelompokDebitur(db, tc_.db.main_name);
    const std::string agunan_sql = GetAgunanQuery(db, tc_.db.main_name, cfg.varian, cfg.versi_agunan);
    const std::string re_db = text::EqualFold(cfg.metode, "RE Gabung") ? tc_.db.main_name : tc_.db.main_name + "_re";
    const FormInsert insert("cr009", twin);
    // A change is an improvement when the quality number fell.
    auto improved = [](const database::Row& r) {
      std::string current = StrVal(r["kolektibilitas"]), previous = StrVal(r["kolek_lalu"]);
      if (previous.empty() || text::Trim(current) == text::Trim(previous)) return false;
      std::string before_text = StrVal(r["my_kolek_number_lalu"]);
      return WholeOrZero(before_text.empty() ? StrVal(r["my_kolek_number"]) : before_text) >
             WholeOrZero(StrVal(r["my_kolek_number"]));
    };
    // Which improved candidates were restructured in the window, from one read of their transactions.
    std::vector<LoanCuts> loans;
    for (const auto& r : rows)
      if (improved(r)) loans.push_back({StrVal(r["no_rekening"]), {p.iso, d.iso}});
    const auto restructured =
        LoanFigures(db, tc_.db.main_name, loans, "t.no_rekening",
                    "t.my_kode_trans = 60 AND t.tgl_trans > t.cut0 AND t.tgl_trans <= t.cut1", false);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      const std::string rek = StrVal(r["no_rekening"]);
      std::string current = StrVal(r["kolektibilitas"]);
      std::string previous = StrVal(r["kolek_lalu"]);
      if (previous.empty()) previous = current;
      std::string baru = MapKolekToNum(current), lama = MapKolekToNum(previous);
      std::string perubahan, penyebab, tgl = d.iso;
      if (text::Trim(current) != text::Trim(previous)) {
        if (improved(r)) {
          perubahan = "01";
          penyebab = restructured.count(CollationKey(rek)) ? "10" : "11";
        } else {
          perubahan = "02";
          penyebab = "20";
        }
        // Walk back while the quality read on each earlier day is still the current one.
        std::string cur = text::Trim(current);
        for (int back = 1; back <= 13; ++back) {
          PeriodeDate day = AddDays(d, -back);
          Result<std::optional<database::Row>> q;
          if (cfg.gen2)
            q = db.QueryRow("SELECT kolektibilitas FROM " + tc_.Core("kredit_history") +
                                " WHERE tanggal = ? AND no_rekening = ? LIMIT 1",
                            day.iso, rek);
          else {
            // A holiday has no dated snapshot: the walk stops there.
            database::ExpectFailures day_table_may_be_missing;
            q = db.QueryRow("SELECT kolektibilitas FROM " + database::Qualified(re_db, "kredit_" + Yymmdd(day)) +
                                " WHERE no_rekening = ? LIMIT 1",
                            rek);
          }
          if (!q || !*q || (**q)[0].IsNull() || text::Trim(StrVal((**q)[0])) != cur) break;
          tgl = day.iso;
        }
      }
      DebtorTexts t = ReadDebtorTexts(r, kelompok);
      std::string sektor = StrVal(r["slik_kode_sektor_ekonomi"]);
      if (sektor.empty()) sektor = StrVal(r["sektor_ekonomi"]);
      std::string bi_sifat = StrVal(r["bi_sifat"]);
      Agunan ag = GetAgunan(db, agunan_sql, rek, FloatVal(r["jaminan_diperhitungkan"]), nilai_slik, jenis5_213);
      database::Param nilai = ag.nilai;
      if (ag.nilai == 0 && text::Trim(ag.kode).empty()) nilai = nullptr;
      FormRow row = DebtorRow(insert, db, tc_.db.main_name, r, t);
      row.Set("jenis_penggunaan", penggunaan_bi_sifat ? bi_sifat : JenisPenggunaan(bi_sifat))
          .Set("sektor_ekonomi", sektor)
          .Set("kategori_usaha", KategoriUsaha(StrVal(r["gol_kredit"])))
          .Set("suku_bunga", FloatVal(r["suku_bunga_per_tahun"]))
          .Set("perhitungan_suku_bunga", SukuBungaCara(StrVal(r["suku_bunga_cara"]), StrVal(r["type_kolek"])))
          .Set("jml_rekening", 0)
          .Set("perubahan_kualitas", perubahan)
          .Set("tgl_perubahan_kualitas", tgl)
          .Set("kualitas_lama", lama)
          .Set("kualitas_baru", baru)
          .Set("penyebab_perubahan_kualitas", penyebab)
          .Set("plafon", FloatVal(r["jml_pinjaman"]))
          .Set("baki_debet", RoundHalfAway(FloatVal(r["baki_debet"])))
          .Set("jenis_agunan", ag.kode)
          .Set("nilai_agunan", nilai);
      if (auto st = insert.Insert(db, writes, "simpan rekening", row); !st) return st;
      if ((i + 1) % 50 == 0 || i + 1 == rows.size())
        job.Update("processing", Step(30, 45, i + 1, rows.size()),
                   fmt::Sprintf("🔄 Memproses rekening... (%d/%d)", i + 1, rows.size()));
    }

    writes.Exec(db, "kosongkan nilai agunan",
                "UPDATE " + twin +
                    " SET nilai_agunan = NULL WHERE nilai_agunan = 0 AND (jenis_agunan = '' OR jenis_agunan IS NULL)");
    writes.Exec(db, "salin ke tabel utama",
                "INSERT INTO " + target + " SELECT * FROM " + twin +
                    " WHERE perubahan_kualitas <> '' AND kualitas_lama <> '0' ORDER BY baki_debet DESC, id LIMIT " +
                    std::to_string(cfg.n));
    job.Update("processing", 88, "🔄 Update jumlah rekening per CIF...");
    UpdateJmlRekening(db, writes, target, d);
    if (auto res = writes.Result(); !res) return res;
    job.Update("processing", 100, "✅ Form CR009 selesai.");
    return {};
  }

 private:
  // The debtor's loans with principal outstanding at the report date.
  void UpdateJmlRekening(database::Executor& db, report::JobWrites& writes, const std::string& target,
                         const PeriodeDate& d) {
    auto rows = db.Query("SELECT DISTINCT no_cif FROM " + target);
    if (!rows) return;
    std::vector<std::string> cifs;
    for (const auto& c : *rows) cifs.push_back(StrVal(c[0]));
    const auto loans_of = LoansOfCustomers(db, tc_.db.main_name, cifs, "");
    std::vector<LoanCuts> loans;
    for (const auto& cif : cifs)
      for (const auto& l : loans_of.at(cif)) loans.push_back({l, {d.iso}});
    const auto figures = LoanFigures(
        db, tc_.db.main_name, loans,
        "t.no_rekening, IFNULL(SUM(CASE WHEN FLOOR(t.my_kode_trans/100) = 1 THEN t.pokok ELSE 0 END), 0) - "
        "IFNULL(SUM(CASE WHEN FLOOR(t.my_kode_trans/100) = 3 AND t.tgl_trans <= t.cut0 THEN t.pokok ELSE 0 END), 0)",
        "", true);
    for (const auto& cif : cifs) {
      for (const auto& l : loans_of.at(cif)) {
        auto f = figures.find(CollationKey(l));
        if (f != figures.end() && FloatVal(f->second[1]) > 0)
          writes.Exec(db, "jumlah rekening",
                      "UPDATE " + target + " SET jml_rekening = IFNULL(jml_rekening, 0) + 1 WHERE no_cif = ?", cif);
      }
    }
  }

  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewCr009Worker(const TaskContext& tc) { return std::make_unique<Cr009Worker>(tc); }

}  // namespace tarvik::service::obox
