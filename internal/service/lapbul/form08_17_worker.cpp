// Forms 08 (fixed assets per office and kind) and 17 (property items), from the
// inventory master, its kinds and its transactions.
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

// Fills two report tables from the inventory master and its transactions, each in its own task
// that empties the table before refilling it. The Form 08 task first inserts a frame of zero rows
// per office, kind and status, then sums item values in memory and adds them to those rows by
// update. The frame has to come first, and its key expressions must agree with the keys built in
// memory, because an update that matches no row stores nothing. The Form 17 task keeps no frame:
// it turns each qualifying purchase transaction into a finished row and inserts them together.
struct InvMasterInfo {
  std::string sandiOjk;
  std::string status;
  double nilaiPerolehan = 0;
  std::string sandiCabang;
};
// kodeJenis, sumberPerolehan, statusAset, sandiCabang
using AggKey = std::tuple<std::string, std::string, std::string, std::string>;
// The zero defaults matter: Agregasi08 creates an entry through operator[] the first time a key
// appears and adds to it at once.
struct AggVal {
  double biayaPerolehan = 0, akumPenyusutan = 0, nilaiTercatat = 0;
};

// Items of an office missing from app_kode_kantor stay in the report under the
// head office (the lowest branch code; "001" without offices) instead of
// dropping out of every row.
std::string HeadOffice(database::Executor& db, const report::DbContext& ctx) {
  // MIN over an empty table still gives one row, holding NULL, so the text is tested as well as
  // the row. A failed query also ends in "001"; the caller gets no error from here.
  auto row = db.QueryRow("SELECT MIN(sandi_cabang) FROM " + detail::Core(ctx, "app_kode_kantor") +
                         " WHERE sandi_cabang IS NOT NULL AND sandi_cabang <> ''");
  if (row && *row && !(**row)[0].Text().empty()) return (**row)[0].Text();
  return "001";
}

// The items disposed of by the month's end.
Result<std::set<std::string>> InventarisTerhapus08(database::Executor& db, const report::DbContext& ctx,
                                                   const report::Period& eom) {
  std::set<std::string> removed;
  // Class 3 covers codes 300 to 399, as FLOOR(350/100) = 3. One such transaction on or before the
  // month's end is enough to put the item in the set, whatever was posted afterwards.
  if (auto st = db.QueryEach(
          "SELECT DISTINCT inventaris_id FROM " + detail::Core(ctx, "invtrans") +
              " WHERE FLOOR(my_kode_trans/100) = 3 AND tgl_trans <= ?",
          [&](const database::Row& r) {
            removed.insert(r["inventaris_id"].Text());
            return true;
          },
          eom.iso);
      !st)
    return Fail(st.error());
  return removed;
}

// The office comes from the same expression as in the frame insert, so the keys built from this
// map match the frame's rows. An item whose kind has no sandi_ojk is still loaded, but the frame
// has no row for it and its sums land nowhere.
Result<std::map<std::string, InvMasterInfo>> MasterInventaris08(database::Executor& db, const std::string& from,
                                                                const std::string& office, const std::string& head) {
  std::map<std::string, InvMasterInfo> master;
  if (auto st = db.QueryEach(
          "SELECT b.inventaris_id, c.sandi_ojk, b.status, b.nilai_perolehan, " + office + " AS sandi_cabang" + from +
              " WHERE b.status <> 3 AND b.kode_jenis IS NOT NULL AND b.kode_jenis <> ''",
          [&](const database::Row& r) {
            // Assignment by id means an item that the joins return more than once is kept once,
            // with the last row read, and so is not counted twice.
            master[r["inventaris_id"].Text()] = {r["sandi_ojk"].Text(), r["status"].Text(),
                                                 r["nilai_perolehan"].AsDouble(), r["sandi_cabang"].Text()};
            return true;
          },
          head);
      !st)
    return Fail(st.error());
  return master;
}

// The items still held with a book value, summed per kind, source, status and office.
std::map<AggKey, AggVal> Agregasi08(const database::Rows& balances, const std::set<std::string>& removed,
                                    const std::map<std::string, InvMasterInfo>& master, bool saldo_nol,
                                    bool status_master) {
  std::map<AggKey, AggVal> agg;
  for (const auto& r : balances) {
    const std::string id = r["inventaris_id"].Text();
    // The frame is built without looking at disposals, so a row whose items have all been disposed
    // of stays in the form with zeros.
    if (removed.count(id)) continue;
    const double nilai = r["nilai_buku"].AsDouble();
    // With saldo_nol a fully depreciated item is kept, since 0 < 0 is false, and just negative
    // values drop out; without it, 0 drops out too.
    if (saldo_nol ? nilai < 0 : nilai <= 0) continue;
    auto m = master.find(id);
    // The balances cover every item with transactions, while the master leaves out those with
    // status 3 or no kind, so a miss here is normal.
    if (m == master.end()) continue;
    // With the status taken from the master, each item adds to the row of its own status.
    AggVal& v = agg[{m->second.sandiOjk, "99", status_master ? m->second.status : "2", m->second.sandiCabang}];
    // Each item is rounded before it is added, so totals are sums of whole amounts: 10.4 and 10.4
    // give 20, not 21. The cost is taken from the master, the other two figures from the
    // transactions.
    v.biayaPerolehan += std::round(m->second.nilaiPerolehan);
    v.akumPenyusutan += std::round(r["penyusutan"].AsDouble());
    v.nilaiTercatat += std::round(nilai);
  }
  return agg;
}

// The sums added to the frame's rows in one transaction.
void SimpanAgregasi08(database::DB& db, report::JobWrites& writes, const std::string& table,
                      const std::map<AggKey, AggVal>& agg) {
  // Nothing to add leaves the frame's zero rows as the month's result.
  if (agg.empty()) return;
  auto tx = db.Begin();
  if (!writes.Check("transaksi Form 08", tx)) return;
  for (const auto& [k, v] : agg) {
    // The update adds to what is stored, so it depends on the zeros of a fresh frame; a second
    // pass over the same frame would double the figures. The last four arguments follow the order
    // of AggKey: kind, source, status, office.
    writes.Exec(**tx, "update Form 08",
                "UPDATE " + table +
                    " SET biaya_perolehan = biaya_perolehan + ?, akum_penyusutan = akum_penyusutan + ?, "
                    "akum_kerugian_penurunan_nilai = 0, nilai_tercatat = nilai_tercatat + ? WHERE jenis_aset = ? "
                    "AND sumber_perolehan = ? AND status_aset = ? AND sandi_kantor = ?",
                v.biayaPerolehan, v.akumPenyusutan, v.nilaiTercatat, std::get<0>(k), std::get<1>(k), std::get<2>(k),
                std::get<3>(k));
  }
  // The loop does not stop at a failed update; the decision is made once here for the whole set,
  // so the form gets all the sums or none of them.
  if (writes.Failed()) {
    (void)(*tx)->Rollback();  // the job ends "error" below with the failures counted
  } else {
    writes.Check("commit Form 08", (*tx)->Commit());
  }
}

}  // namespace

std::string KoordinatBank(WorkerService& ws) {
  // Trimming makes a setting of blanks count as unset, so callers get the zero pair instead of
  // empty text.
  std::string v(text::Trim(detail::Param(ws, "APP_KOORDINAT_BANK")));
  return v.empty() ? "0.0000, 0.0000" : v;
}

// Failures are handled in two ways. A failed read returns at once, with the frame already written;
// a failed write is gathered in `writes` and returned after the updates were tried.
Status HitungForm08Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  const std::string key = "08";
  auto task = OpenFormTask(ctx, prefix, "lbi_2018_08");
  if (!task) return Fail(task.error());
  auto& db = *task->db;
  const std::string& table = task->table;
  report::JobWrites writes;

  job.Update(key, "processing", 5, "Inisialisasi tabel Form 08...");
  // Rows of an earlier run must go, because the updates further down add to whatever the table
  // holds.
  writes.Exec(db, "truncate Form 08", "TRUNCATE TABLE " + table);
  const bool saldo_nol = detail::On(ws, "APP_SETTING_INV_SALDO_NOL_MUNCUL");
  const bool status_master = detail::On(ws, "APP_SETTING_INV_STATUS_MENGACU_DATA_MASTER");
  const std::string head = HeadOffice(db, ctx);

  job.Update(key, "processing", 15, "Membuat kerangka master inventaris...");
  const std::string from = " FROM " + detail::Core(ctx, "inventaris") + " b LEFT JOIN " +
                           detail::Core(ctx, "inv_kode_jenis") + " c ON b.kode_jenis = c.kode_jenis LEFT JOIN " +
                           detail::Core(ctx, "app_kode_kantor") + " d ON b.kode_kantor = d.kode_kantor";
  // The expression holds one placeholder, so each use in a statement needs its own `head`
  // argument: the frame insert uses it twice, in SELECT and GROUP BY, the master read once.
  const std::string office = "IF(d.sandi_cabang IS NULL OR d.sandi_cabang = '', ?, d.sandi_cabang)";
  // Kinds that share a sandi_ojk fall into one row. With status_master off, items of different
  // status share the row marked '2', the same constant Agregasi08 puts in its key; '99' is matched
  // the same way.
  writes.Exec(db, "kerangka Form 08",
              "INSERT INTO " + table +
                  " (flag_detail, sandi_kantor, jenis_aset, sumber_perolehan, status_aset, biaya_perolehan, "
                  "akum_penyusutan, akum_kerugian_penurunan_nilai, nilai_tercatat, inventaris_id_internal, "
                  "metode_pengukuran) SELECT 'D01', " +
                  office + ", c.sandi_ojk, '99', " + (status_master ? "CAST(b.status AS CHAR)" : "'2'") +
                  ", 0, 0, 0, 0, MIN(b.inventaris_id), '2'" + from +
                  " WHERE b.status <> 3 AND c.sandi_ojk IS NOT NULL AND c.sandi_ojk <> '' GROUP BY " + office +
                  ", c.sandi_ojk" + (status_master ? ", b.status" : ""),
              head, head);

  job.Update(key, "processing", 25, "Memeriksa status inventaris terhapus...");
  auto removed = InventarisTerhapus08(db, ctx, period);
  if (!removed) return Fail(removed.error());

  job.Update(key, "processing", 35, "Memuat data master inventaris...");
  auto master = MasterInventaris08(db, from, office, head);
  if (!master) return Fail(master.error());

  job.Update(key, "processing", 50, "Menghitung akumulasi saldo transaksi inventaris...");
  // Book value is class 1 less class 2 over the whole history up to the month's end: postings of
  // 1,000 and 300 give nilai_buku 700 and penyusutan 300. Other classes count in neither figure.
  auto balances = db.Query(
      "SELECT inventaris_id, "
      "IFNULL(SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 THEN pokok ELSE 0 END), 0) - "
      "IFNULL(SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 THEN pokok ELSE 0 END), 0) AS nilai_buku, "
      "IFNULL(SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 THEN pokok ELSE 0 END), 0) AS penyusutan FROM " +
          detail::Core(ctx, "invtrans") + " WHERE tgl_trans <= ? GROUP BY inventaris_id",
      period.iso);
  if (!balances) {
    job.Update(key, "error", 100, balances.error().Message());
    return Fail(balances.error());
  }
  const auto agg = Agregasi08(*balances, *removed, *master, saldo_nol, status_master);

  job.Update(key, "processing", 85, "Menyimpan agregasi aset ke database...");
  SimpanAgregasi08(db, writes, table, agg);
  if (auto res = writes.Result(); !res) return res;
  // This task looks at cancellation after the save, so a cancelled run can leave its figures in
  // the table without being marked done.
  if (job.Cancelled()) return ledger::Stopped();
  job.Update(key, "done", 100, "✅ Form 08 selesai dihitung dan disimpan.");
  return {};
}

namespace {

// One property's row of Form 17: none for a purchase with a missing value or
// one fully depreciated.
std::optional<std::vector<database::Param>> Row17(const database::Row& r, const std::map<std::string, double>& susut,
                                                  const std::string& koordinat) {
  // The query supplies defaults for sandi_ojk and alamat, so in practice this drops rows lacking
  // an office code, date or amount.
  for (const auto& v : r.Values())
    if (v.IsNull()) return std::nullopt;
  const std::string id = r["inventaris_id"].Text();
  double dep = 0;
  if (auto it = susut.find(id); it != susut.end()) dep = it->second;
  const double pokok = r["pokok"].AsDouble();
  // The test runs before rounding: 1,000 less 400 leaves 600, 1,000 less 1,000 gives no row, and
  // 1,000 less 999.7 still gives a row whose amount rounds to 0.
  const double sisa = pokok - dep;
  if (sisa <= 0) return std::nullopt;
  std::string jenis = r["sandi_ojk"].Text();
  if (jenis == "101") jenis = "3";
  std::string alamat(text::Trim(r["alamat"].Text()));
  // The literal is exactly what the query's CONCAT yields when village, district and regency are
  // all empty. Changing the wording there means changing it here, or empty addresses would be
  // reported as they stand.
  if (alamat.empty() || alamat == "Desa/Kel.  Kec. Kab/Kota.") alamat = "Alamat";
  // The query's LEFT counts characters and this cut counts bytes, so an address with multi-byte
  // letters may be shortened again.
  alamat = std::string(text::CutToBytes(alamat, 50));
  // The values stand in the order of the column list in Insert17; a column added in one place must
  // be added in the other.
  return std::vector<database::Param>{"D01",
                                      r["sandi_cabang"].Text(),
                                      CleanTextNum(id),
                                      jenis,
                                      alamat,
                                      koordinat,
                                      IsoDate(DigitsDate(r["tgl_trans"].Text())),
                                      std::round(pokok),
                                      std::round(dep),
                                      std::round(sisa),
                                      int64_t{1}};
}

// Rows beyond one statement's placeholders go in several inserts: one
// transaction keeps a failure from leaving part of the form behind.
Status Insert17(database::DB& db, const std::string& table, std::vector<std::vector<database::Param>>& out) {
  // A month without properties is a success and leaves the table empty after the truncate.
  if (out.empty()) return {};
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  if (auto st = detail::InsertRows(
          **tx, "lbi_2018_17", table,
          {"flag_detail", "sandi_kantor", "no_register", "jenis_properti", "alamat_properti", "koordinat",
           "tgl_penetapan", "nilai_perolehan", "akumulasi_penyusutan", "jumlah", "metode_pengukuran"},
          out, out.size());
      !st)
    return st;
  return (*tx)->Commit();
}

}  // namespace

Status HitungForm17Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  const std::string key = "17";
  auto task = OpenFormTask(ctx, prefix, "lbi_2018_17");
  if (!task) return Fail(task.error());
  auto& db = *task->db;
  const std::string& table = task->table;
  report::JobWrites writes;

  job.Update(key, "processing", 10, "Menyiapkan Form 17...");
  writes.Exec(db, "truncate Form 17", "TRUNCATE TABLE " + table);

  std::map<std::string, double> susut;
  // Exact codes are used in this form, 500 for depreciation and 400 for the purchase, not the
  // hundreds classes of Form 08. Items without a 500 posting are absent from the map, and Row17
  // takes 0 for them.
  if (auto st = db.QueryEach(
          "SELECT inventaris_id, SUM(pokok) AS s FROM " + detail::Core(ctx, "invtrans") +
              " WHERE my_kode_trans = 500 AND tgl_trans <= ? GROUP BY inventaris_id",
          [&](const database::Row& r) {
            susut[r["inventaris_id"].Text()] = r["s"].AsDouble();
            return true;
          },
          period.iso);
      !st)
    return Fail(st.error());

  // The office is joined with an inner join, so an item whose office is missing from
  // app_kode_kantor drops out instead of moving to the head office as in Form 08. A missing kind
  // keeps the item, with '02'.
  auto rows = db.Query(
      "SELECT i.inventaris_id, k.sandi_cabang, IFNULL(r.sandi_ojk, '02') AS sandi_ojk, "
      "LEFT(CONCAT('Desa/Kel. ', IFNULL(m.tanah_desa, ''), ' Kec.', IFNULL(m.tanah_kecamatan, ''), ' Kab/Kota.', "
      "IFNULL(m.tanah_kabupaten, '')), 50) AS alamat, i.tgl_trans, i.pokok FROM " +
          detail::Core(ctx, "invtrans") + " i JOIN " + detail::Core(ctx, "inventaris") +
          " m ON i.inventaris_id = m.inventaris_id JOIN " + detail::Core(ctx, "app_kode_kantor") +
          " k ON k.kode_kantor = m.kode_kantor LEFT JOIN " + detail::Core(ctx, "inv_kode_jenis") +
          " r ON r.kode_jenis = m.kode_jenis WHERE i.my_kode_trans = 400 AND i.tgl_trans <= ? "
          "ORDER BY i.inventaris_id, i.tgl_trans",
      period.iso);
  if (!rows) {
    job.Update(key, "error", 100, rows.error().Message());
    return Fail(rows.error());
  }
  const std::string koordinat = KoordinatBank(ws);
  std::vector<std::vector<database::Param>> out;
  for (const auto& r : *rows)
    if (auto row = Row17(r, susut, koordinat)) out.push_back(std::move(*row));
  if (auto st = Insert17(db, table, out); !st) {
    job.Update(key, "error", 100, st.error().Message());
    return Fail(fmt::Errorf("insert form 17: %w", st.error()));
  }
  // The truncate is the one write recorded in `writes`; its failure surfaces here and keeps the
  // job from being marked done.
  if (auto res = writes.Result(); !res) return res;
  job.Update(key, "done", 100, fmt::Sprintf("✅ Form 17 selesai dihitung (%d baris).", out.size()));
  return {};
}

}  // namespace tarvik::service::lapbul
