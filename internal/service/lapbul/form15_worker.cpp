// Form 15: written-off loans still pursued, per office and loan product.
#include <algorithm>
#include <cmath>

#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

// Used twice: the task's loop flushes when it holds this many rows, and the same number goes to
// InsertRows. Cancellation is looked at only after such a full flush.
constexpr size_t kForm15Batch = 1000;

// The defaults, an empty date and zero amounts, are what a loan's row gets when the account has no
// transaction of code 800.
struct HapusBukuData {
  std::string tglTrans;
  double pokok = 0, bunga = 0;
};
using HapusBukuMap = std::map<std::string, HapusBukuData>;

// One row per account for the whole bank, from code 800 alone. Several write-offs of an account
// are added up and the latest date is kept: 600 on one day and 400 on a later one give a principal
// of 1000 dated the later day.
Result<HapusBukuMap> LoadHapusBuku(database::Executor& db, const report::DbContext& ctx, const std::string& date) {
  HapusBukuMap out;
  Status st = db.QueryEach(
      "SELECT no_rekening, MAX(tgl_trans) AS tgl, SUM(pokok) AS pokok, SUM(bunga) AS bunga FROM " +
          detail::Core(ctx, "kretrans") + " WHERE my_kode_trans = 800 AND tgl_trans <= ? GROUP BY no_rekening",
      [&](const database::Row& r) {
        std::string rek = r["no_rekening"].Text();
        if (!rek.empty()) out[rek] = {DigitsDate(r["tgl"].Text()), r["pokok"].AsDouble(), r["bunga"].AsDouble()};
        return true;
      },
      date);
  if (!st) return Fail(fmt::Errorf("baca hapus buku Form 15: %w", st.error()));
  return out;
}

// The defaults are reported as they stand for an account without a collateral item.
struct Agunan15 {
  std::string kode = "299", alamat = "-";
  double nilai = 0;
};
using Agunan15Map = std::map<std::string, Agunan15>;

// What every task of a run reads alike: the parameters, the bank's columns.
struct Form15Run {
  // These two choose in LoadAgunanForm15 how an account's collateral is found.
  std::string variant, versi;
  // Whether the report table has the column of that name. KolomForm15 and BarisForm15 must be
  // given the same value, or the columns and values of a row no longer match in number.
  bool nilai_agunan = false;
  // Kept as text because building it probes the loan table's columns; each task binds its own
  // date, office and product to it.
  std::string hapus_buku_sql;
};

// The accounts with a write-off up to the month's end: the only ones a task reports.
std::string HapusBukuAccounts(const report::DbContext& ctx) {
  // Any code from 800 to 899 counts here. DISTINCT gives one row per account, so an account
  // written off in several transactions does not multiply the rows of the joins. The `?` is the
  // only one in either collateral query, so the date is their only argument.
  return "(SELECT DISTINCT t.no_rekening FROM " + detail::Core(ctx, "kretrans") +
         " t WHERE FLOOR(t.my_kode_trans/100) = 8 AND t.tgl_trans <= ?) h";
}

// The first collateral item of every written-off account, read once for the
// run: one look-up per loan scanned the whole collateral table each time (the
// bank's kre_agunan_relasi often has no index on the account).
Result<Agunan15Map> LoadAgunanForm15(database::Executor& db, const report::DbContext& ctx, const std::string& date,
                                     const std::string& variant, const std::string& versi) {
  Agunan15Map out;
  const std::string jenis =
      " LEFT JOIN " + detail::Core(ctx, "kre_kode_jenis_agunan") + " j ON g.jenis_agunan_detail = j.kode_jenis_agunan";
  // Either setting is enough, in any letter case. By link the joins to the item are inner ones, so
  // an account without a link gets no entry in the map; by the loan's own item they are left joins
  // and the entry holds defaults.
  const bool by_link = text::EqualFold(variant, "PQA Gen 2") || text::EqualFold(versi, "Dengan Transaksi");
  // By link, an account's item with the lowest id; else the one its loan names.
  const std::string sql =
      by_link ? "SELECT h.no_rekening, j.sandi_ojk, g.alamat_agunan, g.nilai_pasar_detail FROM " +
                    HapusBukuAccounts(ctx) + " JOIN " + detail::Core(ctx, "kre_agunan_relasi") +
                    " r ON r.no_rekening = h.no_rekening JOIN " + detail::Core(ctx, "kre_agunan") +
                    " g ON g.agunan_id = r.agunan_id" + jenis + " ORDER BY h.no_rekening, g.agunan_id"
              : "SELECT h.no_rekening, k.agunan_id1, j.sandi_ojk, g.alamat_agunan, g.nilai_pasar_detail FROM " +
                    HapusBukuAccounts(ctx) + " JOIN " + detail::Core(ctx, "kredit") +
                    " k ON k.no_rekening = h.no_rekening LEFT JOIN " + detail::Core(ctx, "kre_agunan") +
                    " g ON g.agunan_id = k.agunan_id1" + jenis;
  Status st = db.QueryEach(
      sql,
      [&](const database::Row& r) {
        const std::string rek = r["no_rekening"].Text();
        // The first row of an account wins, which gives the lowest id only because the linked
        // query is ordered: with items 7 and 12, 7 is kept and 12 skipped.
        if (out.count(rek)) return true;
        // `by_link` is tested first below because the linked query does not select agunan_id1.
        Agunan15 a;
        // A loan without an item, or naming one the table lacks, keeps the defaults.
        if (by_link || !r["agunan_id1"].Text().empty()) {
          // Each text falls back by itself: an item with an address but no code keeps "299" beside
          // its real address.
          if (!r["sandi_ojk"].Text().empty()) a.kode = r["sandi_ojk"].Text();
          if (!r["alamat_agunan"].Text().empty()) a.alamat = r["alamat_agunan"].Text();
          a.nilai = std::round(r["nilai_pasar_detail"].AsDouble());
        }
        out[rek] = a;
        return true;
      },
      date);
  if (!st) return Fail(fmt::Errorf("baca agunan Form 15: %w", st.error()));
  return out;
}

// Each row must hold its values in the order of `columns`. The task's last flush may pass no rows.
Status FlushBatchForm15(database::Executor& db, const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<std::vector<database::Param>>& rows) {
  return detail::InsertRows(db, "lbi_2018_15", table, columns, rows, kForm15Batch);
}

// The written-off loans of an office and product still owing principal or interest.
std::string SqlHapusBuku15(database::Executor& db, const report::DbContext& ctx) {
  auto has = [&](const char* c) { return database::ColumnExists(db, ctx.main_name, "kredit", c); };
  // The first column that exists is taken, else a constant; all three get the same alias, so
  // BarisForm15 reads one name whatever the bank's table has.
  std::string gol = has("bi_gol_debitur") ? "IFNULL(b.bi_gol_debitur, '875')"
                    : has("gol_debitur")  ? "IFNULL(b.gol_debitur, '875')"
                                          : "'875'";
  std::string hub = has("kode_keterkaitan") ? "IFNULL(b.kode_keterkaitan, '20')"
                    : has("keterkaitan")    ? "IFNULL(b.keterkaitan, '20')"
                                            : "'20'";
  // Codes 800-899 add principal and 900-999 take it off, but interest owed counts only 800 and 900
  // exactly. Written off 1000 with 200 interest, then collected 300 with 50 by code 900: 700
  // principal and 150 interest are owed. With all 1000 collected the loan still stays, for its
  // interest. The condition on c.sandi_cabang drops loans without a matching office despite the
  // left join. The placeholders are date, office, product, in that order.
  return "SELECT a.no_rekening, "
         "SUM(CASE WHEN FLOOR(a.my_kode_trans/100) = 8 THEN a.pokok ELSE 0 END) - "
         "SUM(CASE WHEN FLOOR(a.my_kode_trans/100) = 9 THEN a.pokok ELSE 0 END) AS saldo_debius, "
         "SUM(CASE WHEN FLOOR(a.my_kode_trans/100) = 9 THEN a.pokok ELSE 0 END) AS angs_pokok, "
         "SUM(CASE WHEN FLOOR(a.my_kode_trans/100) = 9 THEN a.bunga ELSE 0 END) AS angs_bunga, "
         "SUM(CASE WHEN a.my_kode_trans = 800 THEN a.bunga ELSE 0 END) - "
         "SUM(CASE WHEN a.my_kode_trans = 900 THEN a.bunga ELSE 0 END) AS tunggakan_bunga, "
         "b.nasabah_id, " +
         gol + " AS bi_gol_debitur, " + hub + " AS kode_keterkaitan, c.sandi_cabang FROM " +
         detail::Core(ctx, "kretrans") + " a JOIN " + detail::Core(ctx, "kredit") +
         " b ON a.no_rekening = b.no_rekening LEFT JOIN " + detail::Core(ctx, "app_kode_kantor") +
         " c ON b.kode_kantor = c.kode_kantor WHERE a.tgl_trans <= ? AND c.sandi_cabang = ? AND b.kode_produk = ? "
         "GROUP BY a.no_rekening HAVING saldo_debius > 0 OR (saldo_debius = 0 AND tunggakan_bunga > 0) "
         "ORDER BY a.no_rekening";
}

std::vector<std::string> KolomForm15(bool nilai_agunan) {
  // BarisForm15 fills these by position, so a column added or moved here must change there too.
  std::vector<std::string> columns = {"id",
                                      "flag_detail",
                                      "sandi_kantor",
                                      "nomor_cif",
                                      "no_rekening",
                                      "jenis",
                                      "gol_debitur",
                                      "hub_dengan_bank",
                                      "tgl_hapus_buku",
                                      "saldo_pokok_hapus_buku",
                                      "saldo_pokok_akum_tertagih",
                                      "saldo_pokok",
                                      "tgk_bunga_hapus_buku",
                                      "tgk_bunga_akum_tertagih",
                                      "tgk_bunga_akum_tamb_bunga",
                                      "tgk_bunga",
                                      "agunan_jenis",
                                      "agunan_alamat"};
  // Last, so that the optional column shifts no other.
  if (nilai_agunan) columns.push_back("nilai_agunan");
  return columns;
}

// One written-off loan's row: the amounts at write-off, collected since, and still owed.
std::vector<database::Param> BarisForm15(const database::Row& r, const std::string& rek, const HapusBukuData& hb,
                                         const Agunan15& ag, int64_t id, bool nilai_agunan) {
  const double p = std::round(hb.pokok);
  double i = std::round(hb.bunga);
  const double sisa_pokok = std::max(0.0, std::round(r["saldo_debius"].AsDouble()));
  // More interest can be collected than was written off while principal is still owed: 50 less 80
  // gives -30, reported as 0.
  double sisa_bunga = std::max(0.0, std::round(r["tunggakan_bunga"].AsDouble()));
  const double tagih_pokok = std::round(r["angs_pokok"].AsDouble());
  double tagih_bunga = std::round(r["angs_bunga"].AsDouble());
  // Without interest at write-off, collected interest has nothing to be set against, so all three
  // amounts become zero: 0 written off and 40 collected is reported as 0, 0 and 0.
  if (i <= 0 && tagih_bunga > 0) i = tagih_bunga = sisa_bunga = 0;
  std::string gol_debitur = r["bi_gol_debitur"].Text();
  // IFNULL in the query replaces only NULL; an empty text arrives here and gets the same default.
  if (gol_debitur.empty()) gol_debitur = "875";
  std::vector<database::Param> row = {id,
                                      "D01",
                                      r["sandi_cabang"].Text(),
                                      CleanTextNum(r["nasabah_id"].Text()),
                                      CleanTextNum(rek),
                                      "10",
                                      gol_debitur,
                                      HubDenganBank(r["kode_keterkaitan"].Text()),
                                      hb.tglTrans,
                                      p,
                                      tagih_pokok,
                                      sisa_pokok,
                                      i,
                                      tagih_bunga,
                                      0.0,
                                      sisa_bunga,
                                      ag.kode,
                                      ag.alamat};
  if (nilai_agunan) row.emplace_back(ag.nilai);
  return row;
}

}  // namespace

// Reports one office and product. The parameters, write-off summary and collateral are shared
// through `run`; the task then reads its own loans, takes ids for them in its turn and inserts
// them in batches.
Status HitungForm15PerKantorProduk(WorkerService& ws, DetailRunCache& run, report::Job& job,
                                   const report::DbContext& ctx, const report::Period& period,
                                   const std::string& prefix, const std::string& office, const std::string& product,
                                   report::TaskTurn& turn) {
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const std::string table = LapbulLifecycle().ReportTable(ctx, prefix, "lbi_2018_15");
  // The key has no period because nothing built here depends on it, unlike the two maps below.
  auto setup = run.Get<Form15Run>("form15_run", [&] {
    Form15Run r;
    r.versi = detail::Param(ws, "LBI_VERSI_AGUNAN");
    // A second generation core thereby always finds collateral by link, whatever LBI_VERSI_AGUNAN
    // says.
    r.variant = detail::IsGen2(ws, ctx) ? std::string("PQA Gen 2") : detail::Param(ws, "LBI_VARIAN_PQA");
    r.nilai_agunan = database::ColumnExists(db, ctx.pelaporan_name, prefix + "_lbi_2018_15", "nilai_agunan");
    r.hapus_buku_sql = SqlHapusBuku15(db, ctx);
    return r;
  });

  // Every task of the run needs the same write-off summary of the whole bank.
  auto summary = run.Get<Result<HapusBukuMap>>("form15_hapus_buku:" + period.iso,
                                               [&] { return LoadHapusBuku(db, ctx, period.iso); });
  // The cached value is itself a Result, so a failed load must be checked here before the map is
  // used.
  if (!*summary) return Fail(summary->error());
  auto agunan = run.Get<Result<Agunan15Map>>("form15_agunan:" + period.iso, [&] {
    return LoadAgunanForm15(db, ctx, period.iso, setup->variant, setup->versi);
  });
  if (!*agunan) return Fail(agunan->error());

  // Read whole before any insert, since the number of rows must be known to reserve their ids.
  auto rows = db.Query(setup->hapus_buku_sql, period.iso, office, product);
  if (!rows) return Fail(rows.error());
  // The task's rows are numbered in its turn.
  auto next = turn.Take(db, table, [&] {
    // Must count just the rows the loop below keeps: of 250 rows with 2 lacking an account, 248
    // ids are asked for. A looser test in the loop would run past the reserved ids.
    return static_cast<int64_t>(std::count_if(rows->begin(), rows->end(),
                                              [](const database::Row& r) { return !r["no_rekening"].Text().empty(); }));
  });
  if (!next) return Fail(fmt::Errorf("nomor baris Form 15: %w", next.error()));

  const bool nilai_agunan = setup->nilai_agunan;
  const std::vector<std::string> columns = KolomForm15(nilai_agunan);

  report::JobWrites writes;
  std::vector<std::vector<database::Param>> batch;
  // The batch is emptied whether or not the insert succeeded; `writes` carries the outcome to the
  // end of the task.
  auto flush = [&] {
    writes.Check("insert Form 15", FlushBatchForm15(db, table, columns, batch));
    batch.clear();
  };
  for (const auto& r : *rows) {
    std::string rek = r["no_rekening"].Text();
    if (rek.empty()) continue;
    // Stays at its defaults for a loan written off only under codes 801 to 899, which the query
    // accepts but the summary leaves out.
    HapusBukuData hb;
    if (auto it = (*summary)->find(rek); it != (*summary)->end()) hb = it->second;
    Agunan15 ag;
    if (auto it = (*agunan)->find(rek); it != (*agunan)->end()) ag = it->second;
    batch.push_back(BarisForm15(r, rek, hb, ag, (*next)++, nilai_agunan));
    if (batch.size() >= kForm15Batch) {
      flush();
      if (job.Cancelled()) return ledger::Stopped();
    }
  }
  // The remainder: 2500 rows are flushed at 1000 and 2000, and the last 500 here.
  flush();
  return writes.Result();
}

}  // namespace tarvik::service::lapbul
