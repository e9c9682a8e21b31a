// Form 07: collateral taken over from defaulted borrowers and still held at the
// month's end, one row per collateral item linked to a foreclosed loan.
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

const std::string kKey = "07";
constexpr size_t kForm07Batch = 1000;

struct RowAYDA {
  std::string noRekening;
  double pokok = 0;  // the account's listed foreclosures together
  std::string tglTrans;
  std::string sandiCabang;
  database::Value ayda;  // all its foreclosures up to the month's end
  double angsuran = 0;   // and what was repaid on them
};

struct AgunanRel {
  std::string agunanID, alamatAgunan, slikAlamat, deskripsi, sandiAydaOJK;
  double nilaiAyda = 0;
};

const std::vector<std::string>& Form07Columns() {
  static const std::vector<std::string> cols = {"flag_detail",
                                                "sandi_kantor",
                                                "jenis_agunan",
                                                "alamat_agunan",
                                                "tanggal_pengambilalihan",
                                                "nilai_pengakuan_awal",
                                                "akumulasi_kerugian",
                                                "jumlah",
                                                "nilai_bersih_yg_direalisasikan",
                                                "no_rekening_internal",
                                                "agunan_id_internal"};
  return cols;
}

// All given rows in one multi-row insert.
Status FlushBatchForm07(database::Executor& db, const std::string& table,
                        const std::vector<std::vector<database::Param>>& rows) {
  return detail::InsertRows(db, "lbi_2018_07", table, Form07Columns(), rows, rows.size());
}

// The foreclosures up to the month's end. An account foreclosed twice is one
// holding: it is reported once, from its first foreclosure, so its remaining
// value is never counted twice.
Result<std::vector<RowAYDA>> BacaAyda07(database::Executor& db, const std::string& sql, const report::Period& eom) {
  std::vector<RowAYDA> items;
  std::map<std::string, size_t> index;
  if (auto st = db.QueryEach(
          sql,
          [&](const database::Row& r) {
            std::string rek = r["no_rekening"].Text();
            double pokok = r["pokok"].AsDouble();
            if (auto it = index.find(rek); it != index.end()) {
              items[it->second].pokok += pokok;
              return true;
            }
            index[rek] = items.size();
            items.push_back({rek, pokok, DigitsDate(r["tgl_trans"].Text()), r["sandi_cabang"].Text(), r["ayda"],
                             r["angsuran"].AsDouble()});
            return true;
          },
          eom.iso, eom.iso);
      !st)
    return Fail(st.error());
  return items;
}

// The collateral items of each foreclosed loan account (`foreclosed`, a
// subquery of kretrans), in account and item order: the bank's other links are
// left in the database, which sorted them all before.
Result<std::map<std::string, std::vector<AgunanRel>>> BacaRelasiAgunan07(database::Executor& db,
                                                                         const report::DbContext& ctx,
                                                                         const std::string& foreclosed,
                                                                         const report::Period& eom) {
  std::map<std::string, std::vector<AgunanRel>> links;
  if (auto st = db.QueryEach(
          "SELECT r.no_rekening, a.agunan_id, a.alamat_agunan, a.slik_alamat_agunan, a.deskripsi_ringkas, "
          "b.sandi_ayda_ojk, a.nilai_ayda_detail FROM " +
              detail::Core(ctx, "kre_agunan_relasi") + " r JOIN " + detail::Core(ctx, "kre_agunan") +
              " a ON r.agunan_id = a.agunan_id LEFT JOIN " + detail::Core(ctx, "kre_kode_ikatan_hukum_agunan") +
              " b ON a.ikatan_agunan_detail = b.kode_ikatan_hukum WHERE r.no_rekening IN (" + foreclosed +
              ") ORDER BY r.no_rekening, a.agunan_id",
          [&](const database::Row& r) {
            std::string rek = r["no_rekening"].Text();
            if (rek.empty()) return true;
            links[rek].push_back({r["agunan_id"].Text(), r["alamat_agunan"].Text(), r["slik_alamat_agunan"].Text(),
                                  r["deskripsi_ringkas"].Text(), r["sandi_ayda_ojk"].Text(),
                                  r["nilai_ayda_detail"].AsDouble()});
            return true;
          },
          eom.iso);
      !st)
    return Fail(st.error());
  return links;
}

struct Setting07 {
  bool ayda_master = false, alamat_slik = false, awal_transaksi = false;
};

// One row per collateral item of a holding with a remaining value `sisa`.
void BarisAyda07(const RowAYDA& item, const std::vector<AgunanRel>& links, double sisa, const Setting07& s,
                 std::vector<std::vector<database::Param>>& batch) {
  const double awal = s.awal_transaksi ? std::round(item.pokok) : sisa;
  for (const auto& l : links) {
    std::string alamat = l.alamatAgunan;
    if (s.alamat_slik && !l.slikAlamat.empty()) alamat = l.slikAlamat;
    if (alamat.empty()) alamat = l.deskripsi;
    double jumlah = s.ayda_master && l.nilaiAyda > 0 ? std::round(l.nilaiAyda) : sisa;
    batch.push_back({"D01", item.sandiCabang, l.sandiAydaOJK.empty() ? "02" : l.sandiAydaOJK, alamat, item.tglTrans,
                     awal, awal - jumlah, jumlah, jumlah, item.noRekening, l.agunanID});
  }
}

}  // namespace

Status HitungForm07Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  auto task = OpenFormTask(ctx, prefix, "lbi_2018_07");
  if (!task) return Fail(task.error());
  auto& db = *task->db;
  const std::string& table = task->table;
  report::JobWrites writes;

  // The run's work copy of the table starts empty (SingleFormTables): emptying
  // it again was a schema change of 10 ms and more on a busy server.
  job.Update(kKey, "processing", 5, "Inisialisasi tabel Form 07...");

  Setting07 s;
  s.ayda_master = detail::On(ws, "APP_SETTING_NILAI_AYDA_MENGACU_DATA_MASTER_AGUNAN");
  s.alamat_slik = detail::On(ws, "APP_ALAMAT_AGUNAN_DARI_FIELD_SLIK");
  s.awal_transaksi = detail::On(ws, "APP_NILAI_PENGAKUAN_AWAL_DARI_TRANSAKSI");
  const bool gen2 = detail::IsGen2(ws, ctx);

  job.Update(kKey, "processing", 15, "Menyiapkan query data AYDA...");
  const std::string kretrans = detail::Core(ctx, "kretrans");
  // A foreclosure's codes, each column under the alias of its table: a bank's
  // other tables may have columns of the same names.
  auto listed = [gen2](const std::string& a) {
    return a + "my_kode_trans = 700" + (gen2 ? " AND " + a + "kode_trans = 700" : "");
  };
  // Items are written as met: one day's foreclosures in account order. Each
  // carries its account's taken-over and repaid amounts, grouped by the
  // database in the same statement.
  std::string sql =
      "SELECT t.no_rekening, t.pokok, t.tgl_trans, d.sandi_cabang, s.ayda, s.angsuran FROM " + kretrans +
      " t JOIN (SELECT no_rekening, SUM(CASE WHEN my_kode_trans = 700 THEN pokok ELSE 0 END) AS ayda, "
      "SUM(CASE WHEN kode_trans BETWEEN 701 AND 799 OR my_kode_trans BETWEEN 701 AND 799 THEN pokok ELSE 0 END) "
      "AS angsuran FROM " +
      kretrans + " WHERE tgl_trans <= ? GROUP BY no_rekening) s ON s.no_rekening = t.no_rekening LEFT JOIN " +
      detail::Core(ctx, "app_kode_kantor") + " d ON t.kode_kantor = d.kode_kantor WHERE " + listed("t.") +
      " AND t.tgl_trans <= ? ORDER BY t.tgl_trans, t.no_rekening";

  job.Update(kKey, "processing", 20, "Membaca data AYDA...");
  auto items = BacaAyda07(db, sql, period);
  if (!items) return Fail(items.error());

  job.Update(kKey, "processing", 25, "Membaca relasi agunan AYDA...");
  auto links = BacaRelasiAgunan07(
      db, ctx, "SELECT no_rekening FROM " + kretrans + " WHERE " + listed("") + " AND tgl_trans <= ?", period);
  if (!links) return Fail(links.error());

  job.Update(kKey, "processing", 35, "Memproses dan menyimpan Form 07...");
  std::vector<std::vector<database::Param>> batch;
  const size_t n = items->size();
  for (size_t j = 1; j <= n; ++j) {
    if (job.Cancelled()) return ledger::Stopped();
    const RowAYDA& item = (*items)[j - 1];
    double sisa = std::round(item.pokok);
    if (!item.ayda.IsNull()) sisa = std::round(item.ayda.AsDouble() - item.angsuran);
    if (auto it = links->find(item.noRekening); sisa > 0 && it != links->end())
      BarisAyda07(item, it->second, sisa, s, batch);
    if (batch.size() >= kForm07Batch || j == n) {
      // The batch goes whole: its last item's links may take it past 1,000 rows.
      writes.Check("insert Form 07", FlushBatchForm07(db, table, batch));
      batch.clear();
      job.Update(kKey, "processing", 35 + std::llround(static_cast<double>(j) * 60.0 / static_cast<double>(n)),
                 fmt::Sprintf("Proses Form 07: %d%%", 35 + std::llround(static_cast<double>(j) * 60.0 / n)));
      if (job.Cancelled()) return ledger::Stopped();
    }
  }
  if (auto res = writes.Result(); !res) return res;
  job.Update(kKey, "done", 100, "✅ Form 07 selesai dihitung dan disimpan.");
  return {};
}

}  // namespace tarvik::service::lapbul
