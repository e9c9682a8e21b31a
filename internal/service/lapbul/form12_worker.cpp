// Form 12: time deposits with a positive month-end balance, once for the bank.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <utility>

#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/batch_writer.h"
#include "internal/service/report/insert_lanes.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/task_turn.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/database/column_probe.h"

namespace tarvik::service::lapbul {
namespace {

constexpr size_t kForm12Batch = 1000;
const std::string kForm12Key = "12";
// The month is read in this many id ranges on kReaders12 connections at once,
// and written on kWriters12.
constexpr int kReadParts12 = 16;
constexpr int kReaders12 = 3;
constexpr size_t kReadsAhead12 = 2;
constexpr int kWriters12 = 3;

// The month-end balances joined to their deposit, customer and office; with
// `by_id` each balance's id too, which orders them (the server would sort the
// wide joined rows in a temporary table).
std::string SqlDeposito12(database::Executor& db, const report::DbContext& ctx, const CustomerColumns& cc, bool gen2,
                          const std::string& metode, const report::Period& eom, bool by_id) {
  const std::string& core = ctx.main_name;
  auto has = [&](const char* t, const char* c) { return database::ColumnExists(db, core, t, c); };
  std::string blokir = has("deposito", "nominal_blokir") ? "IFNULL(b.nominal_blokir, 0) AS saldo_blokir"
                       : has("deposito", "saldo_blokir") ? "IFNULL(b.saldo_blokir, 0) AS saldo_blokir"
                                                         : "0 AS saldo_blokir";
  std::string aktif = has("deposito", "status_aktif") ? "b.status_aktif" : "0 AS status_aktif";

  // The snapshot may lie in a database of another collation than the core's.
  const report::TableRef source = gen2
                                      ? report::TableRef{ctx.main_name, "deposito_history"}
                                      : report::TableRef{detail::SnapshotSchema(ctx, metode), "deposito_" + eom.yymmdd};
  return "SELECT " + std::string(by_id ? "a.id AS urutan_id, " : "") +
         "a.no_rekening, b.nasabah_id, b.kode_keterkaitan, c.no_id, c.npwp, " + cc.risk + ", " +
         (cc.pemegang ? "c.no_id_pemegang_usaha, " : "") + cc.owner + ", " + cc.kota +
         ", b.tgl_mulai, b.tgl_jt, b.suku_bunga, d.sandi_cabang, " + cc.cif_slik + ", " + cc.jenis + ", " + cc.gol +
         ", " + aktif + ", ROUND(a.saldo_akhir) AS nominal, " + blokir + " FROM " + source.Qualified() + " a JOIN " +
         detail::Core(ctx, "deposito") + " b ON b.no_rekening=" +
         report::InKeySetOf(db, {ctx.main_name, "deposito"}, "no_rekening", source, "no_rekening", "a.no_rekening") +
         " JOIN " + detail::Core(ctx, "nasabah") + " c ON b.nasabah_id=c.nasabah_id JOIN " +
         detail::Core(ctx, "app_kode_kantor") + " d ON b.kode_kantor=d.kode_kantor WHERE " +
         (gen2 ? "a.tanggal=? AND " : "") + "a.saldo_akhir>0 AND a.no_rekening<>''";
}

struct Blokir12 {
  double nominal = 0;
  std::string alasan;
};

// The blocked part of a deposit of nominal n: a pledge for a loan ("02") or any
// other block ("99"), never more than the deposit.
Blokir12 BlokirDeposito12(const std::map<std::string, AgunanDepData>& pledged, const std::string& rek, double n,
                          const database::Row& r) {
  Blokir12 b;
  const double blokir_read = r["saldo_blokir"].AsDouble();
  if (auto p = pledged.find(rek); p != pledged.end()) {
    const double pb = std::min(std::round(p->second.saldoBlokir), n);
    if (p->second.kodeTrans == "01" && p->second.bakiDebet > 0) {
      b.nominal = pb;
      b.alasan = "02";
    } else if (p->second.saldoBlokir > 0) {
      b.nominal = pb;
      b.alasan = "99";
    }
  } else if (r["status_aktif"].Text() == "3") {
    b.nominal = n;
    b.alasan = "99";
  } else if (blokir_read > 0) {
    b.nominal = std::min(std::round(blokir_read), n);
    b.alasan = "99";
  }
  if (n < b.nominal) b.nominal = n;
  return b;
}

// Rolled over after the month's end: report the term in force at the end.
// False when the deposit started after the month's end and is not among
// `rollovers`: its term is then looked up with its range's others.
bool JangkaAkhirBulan12(const report::Period& eom, const std::map<std::string, PerpanjanganDepData>& rollovers,
                        const std::string& rek, std::string& tgl_mulai, std::string& tgl_jt) {
  if (tgl_mulai.empty() || tgl_mulai <= eom.ymd) return true;
  auto it = rollovers.find(rek);
  if (it == rollovers.end()) return false;
  if (!it->second.tglMulai.empty()) tgl_mulai = it->second.tglMulai;
  if (!it->second.tglJt.empty()) tgl_jt = it->second.tglJt;
  return true;
}

struct Lookup12 {
  std::map<std::string, double> fees;
  std::map<std::string, AgunanDepData> pledged;
  std::map<std::string, PerpanjanganDepData> rollovers;
  std::map<std::string, std::string> lokasi;
  std::string lokasi_default;
};

// One deposit's row of the 18 columns every report table has; `term_pending`
// when its term in force is still to be looked up.
std::vector<database::Param> BarisDeposito12(const report::Period& eom, const Lookup12& lk, const database::Row& r,
                                             const std::string& rek, const CustomerFields& f, bool& term_pending) {
  const double n = std::round(r["nominal"].AsDouble());
  double fee = 0;
  if (auto it = lk.fees.find(rek); it != lk.fees.end()) fee = it->second;
  const Blokir12 b = BlokirDeposito12(lk.pledged, rek, n, r);

  std::string kota = r["kota_kab"].Text();
  std::string loc = lk.lokasi_default;
  if (!kota.empty()) {
    if (auto it = lk.lokasi.find(kota); it != lk.lokasi.end() && !it->second.empty()) loc = kota;
  }

  std::string tgl_mulai = DigitsDate(r["tgl_mulai"].Text());
  std::string tgl_jt = DigitsDate(r["tgl_jt"].Text());
  term_pending = !JangkaAkhirBulan12(eom, lk.rollovers, rek, tgl_mulai, tgl_jt);
  return {"D01",
          r["sandi_cabang"].Text(),
          f.nomor_cif,
          CleanTextNum(rek),
          f.hub_dengan_bank,
          f.gol_nasabah,
          loc,
          tgl_mulai,
          tgl_jt,
          r["suku_bunga"].AsDouble(),
          n,
          b.nominal,
          b.nominal != 0 ? b.alasan : std::string(),
          fee,
          n - fee,
          f.no_identitas,
          f.resiko_nasabah,
          "2"};
}

}  // namespace

Status HitungForm12Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                        const std::string& prefix) {
  auto task = OpenFormTask(ctx, prefix, "lbi_2018_12");
  if (!task) return Fail(task.error());
  auto& db = *task->db;
  const std::string& table = task->table;
  report::JobWrites writes;

  // The run's work copy of the table starts empty (SingleFormTables): emptying
  // it again was a schema change of 10 ms and more on a busy server.
  job.Update(kForm12Key, "processing", 5, "Inisialisasi tabel Form 12...");

  const std::string metode = detail::Param(ws, "LBI_METODE_PERHITUNGAN");
  CustomerSettings settings;
  settings.cif_slik = detail::On(ws, "LBI_SETTING_FORM_11_12_CIF_SLIK");
  settings.gol_dari_nasabah = detail::On(ws, "LBI_SETTING_GOL_DEBITUR_DARI_NASABAH");
  settings.zero_id = "0000000000000000";
  const bool gen2 = detail::IsGen2(ws, ctx);

  const CustomerColumns cc = ReadCustomerColumns(db, ctx.main_name, "deposito");
  // Read in id ranges on several connections, each range's rows put in id order
  // here: the rows keep the order of one scan of the balances.
  const std::vector<IdRange> ranges =
      gen2 ? HistoryIdRanges(db, ctx.main_name, "deposito_history", "a", period.iso, kReadParts12)
           : std::vector<IdRange>{
                 IdRange{"", {}, IdOrder(db, detail::SnapshotSchema(ctx, metode), "deposito_" + period.yymmdd, "a")}};
  const bool by_id = !ranges.front().order.empty();
  const std::string sql = SqlDeposito12(db, ctx, cc, gen2, metode, period, by_id);
  std::vector<database::Param> args;
  if (gen2) args.emplace_back(period.iso);

  job.Update(kForm12Key, "processing", 15, "Preload biaya, agunan, perpanjangan, dan referensi Form 12...");
  Lookup12 lk;
  lk.fees = LoadBiayaDeposito(db, ctx, period.iso);
  lk.pledged = LoadAgunanDeposito(db, ctx, period.iso, period.yymmdd,
                                  gen2 ? std::string("PQA Gen 2") : detail::Param(ws, "LBI_VARIAN_PQA"), metode);
  lk.rollovers = LoadPerpanjanganMap(db, ctx, period.iso);
  lk.lokasi = LoadLokasiMap(db, ctx);
  lk.lokasi_default = GetLokasiDefault(db, ctx, prefix);
  if (job.Cancelled()) return ledger::Stopped();

  job.Update(kForm12Key, "processing", 20, "Membaca data deposito aktif...");
  const bool status_data = database::ColumnExists(db, ctx.pelaporan_name, prefix + "_lbi_2018_12", "status_data");
  const bool rek_cbs = database::ColumnExists(db, ctx.pelaporan_name, prefix + "_lbi_2018_12", "no_rekening_cbs");
  // clang-format off
  std::vector<std::string> columns = {
      "id",
      "flag_detail",    "sandi_kantor", "nomor_cif",       "no_rekening",     "hub_dengan_bank", "gol_nasabah",
      "lokasi_nasabah", "tgl_mulai",    "tgl_jatuh_tempo", "suku_bunga",      "nominal",         "nominal_yg_diblokir",
      "alasan_diblokir", "biaya_transaksi", "jumlah",       "no_identitas",    "resiko_nasabah",  "jenis_pep"};
  // clang-format on
  if (status_data) columns.push_back("status_data");
  if (rek_cbs) columns.push_back("no_rekening_cbs");
  const auto at = [&](const char* name) {
    return static_cast<size_t>(std::ranges::find(columns, name) - columns.begin());
  };
  const size_t at_mulai = at("tgl_mulai"), at_jt = at("tgl_jatuh_tempo");
  auto last = report::LastId(db, table);
  if (!last) return Fail(last.error());
  int64_t next = *last;

  // A range's rows, each with the balance's id (0 without one) and its id to come first.
  using Rows12 = std::vector<std::pair<int64_t, std::vector<database::Param>>>;
  using TermsDue12 = std::vector<std::pair<size_t, std::string>>;  // row and account whose term is looked up
  // A balance's row into `into`; none for a balance without account.
  const auto make_row = [&](const database::Row& r, Rows12& into, TermsDue12& due) {
    std::string rek = r["no_rekening"].Text();
    if (rek.empty()) return;
    CustomerFields f = MakeCustomerFields(ReadCustomer(r, cc.pemegang), settings);
    bool term_pending = false;
    std::vector<database::Param> row = BarisDeposito12(period, lk, r, rek, f, term_pending);
    row.insert(row.begin(), database::Param(int64_t{0}));
    if (status_data) row.emplace_back("2");
    if (rek_cbs) row.emplace_back(rek);
    if (term_pending) due.emplace_back(into.size(), rek);
    into.emplace_back(by_id ? r["urutan_id"].AsInt() : 0, std::move(row));
  };
  const auto look_up_terms = [&](Rows12& into, const TermsDue12& due) {
    if (due.empty()) return;
    std::vector<std::string> accounts;
    for (const auto& p : due) accounts.push_back(p.second);
    const auto terms = LoadPerpanjanganAccounts(db, ctx, accounts, period.iso);
    for (const auto& [row_at, rek] : due) {
      auto term = terms.find(CollationKey(rek));
      if (term == terms.end()) continue;
      auto& row = into[row_at].second;
      if (!term->second.tglMulai.empty()) row[at_mulai] = term->second.tglMulai;
      if (!term->second.tglJt.empty()) row[at_jt] = term->second.tglJt;
    }
  };
  const auto range_args = [&](const IdRange& range) {
    std::vector<database::Param> all = args;
    all.insert(all.end(), range.bounds.begin(), range.bounds.end());
    return all;
  };
  std::vector<std::function<Status(Rows12&, const std::atomic<bool>&)>> reads;
  for (const auto& range : ranges)
    reads.push_back([&, range](Rows12& into, const std::atomic<bool>& halt) {
      TermsDue12 due;
      Status st = db.QueryEachV(sql + range.condition, range_args(range), [&](const database::Row& r) {
        if (halt || job.Cancelled()) return false;
        make_row(r, into, due);
        return true;
      });
      if (st) look_up_terms(into, due);
      if (st && by_id)
        std::stable_sort(into.begin(), into.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      return st;
    });

  // Each writer's insert prepared once for the run, not once per batch.
  report::InsertLanes lanes(db, kWriters12);
  report::BatchWriter writer(job, kWriters12);
  std::string head = "INSERT INTO " + table + " (";
  for (size_t i = 0; i < columns.size(); ++i) head += (i ? ", " : "") + database::Quote(columns[i]);
  head += ") VALUES ";
  std::vector<std::vector<database::Param>> pending;
  const DateColumns dates("lbi_2018_12", columns);
  auto put = [&] {
    dates.NullMissing(pending);
    writer.Put([&lanes, &head, rows = std::move(pending)]() -> Status {
      if (auto st = lanes.Insert(head, rows); !st) return Fail(fmt::Errorf("insert Form 12: %w", st.error()));
      return {};
    });
    pending = {};
  };
  const auto take = [&](Rows12& rows) {
    for (auto& [order, row] : rows) {
      row[0] = database::Param(++next);
      pending.push_back(std::move(row));
      if (pending.size() >= kForm12Batch) {
        if (job.Cancelled() || writer.Failed()) return false;
        put();
      }
    }
    return !job.Cancelled() && !writer.Failed();
  };
  Status read;
  if (ranges.size() == 1 && !by_id) {
    // One scan in the server's order (a first generation's snapshot, keyed by
    // nothing): its rows go to the writers as they come, so the inserts run
    // beside the read instead of after it.
    Rows12 part;
    TermsDue12 due;
    const auto pass_on = [&] {
      look_up_terms(part, due);
      const bool go_on = take(part);
      part.clear();
      due.clear();
      return go_on;
    };
    read = db.QueryEachV(sql + ranges.front().condition, range_args(ranges.front()), [&](const database::Row& r) {
      if (job.Cancelled() || writer.Failed()) return false;
      make_row(r, part, due);
      return part.size() < kForm12Batch || pass_on();
    });
    if (read && !part.empty()) pass_on();
  } else {
    read = ReadInOrder<Rows12>(reads, kReaders12, kReadsAhead12, take);
  }
  if (read && !pending.empty() && !job.Cancelled()) put();
  writes.Check("insert Form 12", writer.Finish());
  if (!read) {
    job.Update(kForm12Key, "error", 100, read.error().Message());
    return Fail(read.error());
  }
  if (job.Cancelled()) return ledger::Stopped();
  if (auto res = writes.Result(); !res) return res;
  job.Update(kForm12Key, "done", 100, "✅ Form 12 (Deposito) selesai dihitung dan disimpan.");
  return {};
}

}  // namespace tarvik::service::lapbul
