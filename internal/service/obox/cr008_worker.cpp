// Form CR008: the loans whose balance fell through principal repayments in the
// 14 days up to the report date, with the cause.
#include <algorithm>

#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

class Cr008Worker : public StoppableTask {
 public:
  explicit Cr008Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    report::JobWrites writes;
    // Counts up to 999 fit.
    auto [tables, d, cfg, chanelling] =
        StartCrForm(tc_, job, writes, "obx_cr_008",
                    {"jml_rek_sebelum decimal(5,2) DEFAULT 0.00", "jml_rek decimal(5,2) DEFAULT 0.00"});
    const auto& [target, twin] = tables;
    const PeriodeDate s = AddDays(d, -13);
    auto opt = GetCrFallbackColumns(db, tc_.db.main_name);

    std::string sql = "SELECT b.kode_kantor, c.nama_nasabah, a.tgl_trans, " + opt[6] + ", " + opt[5] + ", " + opt[4] +
                      ", c.nasabah_id, " + opt[0] + ", c.no_id, a.no_rekening, " + opt[1] +
                      ", b.jml_pinjaman, b.bi_gol_debitur, a.keterangan, b.tgl_jatuh_tempo";
    if (cfg.gen2)
      sql += " FROM kretrans a, kredit b, nasabah c WHERE a.no_rekening = b.no_rekening AND b.nasabah_id = c.nasabah_id";
    else
      sql += " FROM kretrans a LEFT JOIN kredit b ON a.no_rekening = b.no_rekening LEFT JOIN nasabah c ON "
             "b.nasabah_id = c.nasabah_id WHERE 1 = 1";
    sql += " AND a.tgl_trans BETWEEN '" + s.iso + "' AND '" + d.iso + "' AND a.my_kode_trans = 300 AND a.pokok > 0";
    if (chanelling) sql += " AND b.kode_chanelling = '000'";
    sql += " GROUP BY a.no_rekening ORDER BY SUM(a.pokok) DESC LIMIT " + std::to_string(std::max<int64_t>(cfg.n + 30, 130));

    auto read = ReadRows(db, job, sql, "query cr_008 failed: %w");
    if (!read) return Fail(read.error());
    const std::vector<database::Row>& rows = *read;

    job.Update("processing", 30, fmt::Sprintf("🔄 Memproses %d rekening...", rows.size()));
    auto kelompok = LoadKelompokDebitur(db);
    const std::string insert =
        "INSERT INTO " + twin +
        " (flag_detail, sandi_kantor, nama_debitur, no_cif, no_id, kode_kelompok_kredit, no_rekening, jenis_debitur, "
        "plafon_sebelum, plafon_sesudah, selisih_plafon, baki_debet_sebelum, baki_debet_sesudah, selisih_baki_debet, "
        "jml_rek_sebelum, jml_rek, penyebab_penurunan) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    const std::string figures =
        "SELECT SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 AND tgl_trans < ? THEN pokok ELSE 0 END) - "
        "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 3 AND tgl_trans < ? THEN pokok ELSE 0 END), "
        "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 THEN pokok ELSE 0 END) - "
        "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 3 THEN pokok ELSE 0 END), "
        "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 AND tgl_trans <= ? THEN pokok ELSE 0 END) - "
        "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 3 AND tgl_trans <= ? THEN pokok ELSE 0 END), "
        "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 AND keterangan NOT LIKE '%nyesuai%' THEN pokok ELSE 0 END) - "
        "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 3 AND keterangan NOT LIKE '%nyesuai%' THEN pokok ELSE 0 END) "
        "FROM kretrans WHERE no_rekening = ? AND tgl_trans <= ?";
    for (size_t i = 0; i < rows.size(); ++i) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      auto progress = [&] {
        if ((i + 1) % 25 == 0 || i + 1 == rows.size())
          job.Update("processing", Step(30, 45, i + 1, rows.size()),
                     fmt::Sprintf("🔄 Memproses rekening... (%d/%d)", i + 1, rows.size()));
      };
      const std::string rek = StrVal(r["no_rekening"]);
      auto pd = ParseDateAny(r["tgl_trans"]);
      const std::string row_date = pd ? pd->iso : StrVal(r["tgl_trans"]);
      auto f = db.QueryRow(figures, row_date, row_date, row_date, row_date, rek, d.iso);
      if (!f || !*f || (**f)[3].IsNull() || FloatVal((**f)[3]) >= 0) {
        progress();
        continue;
      }
      const auto& fr = **f;
      double p2 = RoundHalfAway(FloatVal(fr[1]));
      double p3 = FloatVal(fr[2]);
      DebtorTexts t = ReadDebtorTexts(r, kelompok);

      double plafon_sebelum = FloatVal(r["jml_pinjaman"]), plafon_sesudah = plafon_sebelum;
      auto lr = db.QueryRow(
          "SELECT MAX(tgl_trans) FROM kretrans WHERE no_rekening = ? AND kode_trans IN ('060', '061', '062', '069', '080')",
          rek);
      if (lr && *lr && !StrVal((**lr)[0]).empty()) {
        std::string last = StrVal((**lr)[0]);
        auto pl = db.QueryRow(
            "SELECT SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 AND tgl_trans < ? THEN pokok ELSE 0 END) - "
            "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 3 AND tgl_trans < ? THEN pokok ELSE 0 END), "
            "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 THEN pokok ELSE 0 END) - "
            "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 3 THEN pokok ELSE 0 END) "
            "FROM kretrans WHERE no_rekening = ? AND tgl_trans <= ?",
            last, last, rek, last);
        plafon_sebelum = pl && *pl ? std::max(0.0, FloatVal((**pl)[0])) : 0;
        plafon_sesudah = pl && *pl ? std::max(0.0, FloatVal((**pl)[1])) : 0;
      }
      std::string ket;
      if (auto kr = db.QueryRow("SELECT keterangan FROM kretrans WHERE no_rekening = ? AND tgl_trans <= ? AND "
                                "my_kode_trans = '300' AND keterangan NOT LIKE '%nyesuai%' ORDER BY tgl_trans DESC LIMIT 1",
                                rek, d.iso);
          kr && *kr)
        ket = StrVal((**kr)[0]);
      std::string cause;
      auto jt = ParseDateAny(r["tgl_jatuh_tempo"]);
      if (ket.starts_with("Angsuran Pelunasan Sebagian") || ket.starts_with("Pelunasan Sebagian"))
        cause = "1";
      else if (p2 <= 0 && jt && jt->iso > d.iso)
        cause = "2";
      else if (p3 < 0)
        cause = "6";
      writes.Exec(db, "simpan rekening", insert, "D", GetSandiCabang(db, StrVal(r["kode_kantor"])),
                  StrVal(r["nama_nasabah"]), t.no_cif, t.no_id, t.kelompok, t.no_rekening, StrVal(r["bi_gol_debitur"]),
                  plafon_sebelum, plafon_sesudah, 0, RoundHalfAway(FloatVal(fr[0])), p2, 0, 0, 0, cause);
      progress();
    }

    writes.Exec(db, "hitung selisih",
                "UPDATE " + twin +
                    " SET selisih_plafon = plafon_sebelum - plafon_sesudah, selisih_baki_debet = baki_debet_sebelum - "
                    "baki_debet_sesudah");
    writes.Exec(db, "salin ke tabel utama",
                "INSERT INTO " + target + " SELECT * FROM " + twin +
                    " WHERE penyebab_penurunan <> '' AND selisih_baki_debet > 0 ORDER BY selisih_baki_debet DESC, "
                    "baki_debet_sebelum DESC LIMIT " +
                    std::to_string(cfg.n));
    job.Update("processing", 88, "🔄 Update jumlah rekening per CIF...");
    UpdateJmlRek(db, writes, target, d);
    if (auto res = writes.Result(); !res) return res;
    job.Update("processing", 100, "✅ Form CR008 selesai.");
    return {};
  }

 private:
  // Every loan of the customer realised by the report date, in the form or not.
  static void UpdateJmlRek(database::Executor& db, report::JobWrites& writes, const std::string& target,
                           const PeriodeDate& d) {
    auto rows = db.Query("SELECT DISTINCT no_cif FROM " + target);
    if (!rows) return;
    std::vector<std::string> cifs;
    for (const auto& c : *rows) cifs.push_back(StrVal(c[0]));
    const auto loans_of = LoansOfCustomers(db, cifs, d.iso);
    const PeriodeDate before = AddDays(d, -14);
    for (const auto& cif : cifs) {
      const auto& loans = loans_of.at(cif);
      for (const auto& l : loans) {
        auto f = db.QueryRow(
            "SELECT SUM(CASE WHEN FLOOR(a.my_kode_trans/100) = 1 THEN a.pokok ELSE 0 END) - SUM(CASE WHEN "
            "FLOOR(a.my_kode_trans/100) = 3 AND a.tgl_trans < ? THEN a.pokok ELSE 0 END), SUM(CASE WHEN "
            "FLOOR(a.my_kode_trans/100) = 1 THEN a.pokok ELSE 0 END) - SUM(CASE WHEN FLOOR(a.my_kode_trans/100) = 3 "
            "AND a.tgl_trans <= ? THEN a.pokok ELSE 0 END) FROM kretrans a JOIN kredit b ON a.no_rekening = "
            "b.no_rekening WHERE b.no_rekening = ?",
            before.iso, d.iso, l);
        if (f && *f && FloatVal((**f)[0]) > 0)
          writes.Exec(db, "jumlah rekening",
                      "UPDATE " + target + " SET jml_rek_sebelum = IFNULL(jml_rek_sebelum, 0) + 1 WHERE no_cif = ?", cif);
        if (f && *f && FloatVal((**f)[1]) > 0)
          writes.Exec(db, "jumlah rekening", "UPDATE " + target + " SET jml_rek = IFNULL(jml_rek, 0) + 1 WHERE no_cif = ?",
                      cif);
      }
    }
  }

  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewCr008Worker(const TaskContext& tc) { return std::make_unique<Cr008Worker>(tc); }

}  // namespace tarvik::service::obox
