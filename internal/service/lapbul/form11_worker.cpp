// Form 11: savings accounts with a positive month-end balance, per office and
// savings product; and the customer-field rules Form 12 shares.
#include <atomic>
#include <cmath>
#include <functional>

#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/deposit_asset_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/batch_writer.h"
#include "internal/service/report/table_access.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/database/column_probe.h"

namespace tarvik::service::lapbul {
namespace {

constexpr size_t kForm11Batch = 500;
// A wide month is read in this many id ranges, on kReaders11 connections at once,
// and written on kWriters11.
constexpr int kReadParts11 = 16;
constexpr int kReaders11 = 4;
constexpr size_t kReadsAhead11 = 2;
constexpr int kWriters11 = 4;

const std::vector<std::string>& Form11Columns() {
  static const std::vector<std::string> cols = {
      "flag_detail",     "sandi_kantor", "nomor_cif",           "no_rekening",     "jenis",
      "hub_dengan_bank", "gol_nasabah",  "lokasi_nasabah",      "tgl_mulai",       "tgl_jatuh_tempo",
      "suku_bunga",      "nominal",      "nominal_yg_diblokir", "alasan_diblokir", "biaya_transaksi",
      "jumlah",          "no_identitas", "resiko_nasabah",      "jenis_pep",       "status_data"};
  return cols;
}

// Sum per account of class 1 less class 2 of `column`, up to the date.
template <class Fn>
Status SumByClass(database::Executor& db, const std::string& table, const std::string& column, const std::string& date,
                  Fn each) {
  std::string col = database::Quote(column);
  return db.QueryEach(
      "SELECT no_rekening, SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 THEN " + col +
          " ELSE 0 END) - SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 THEN " + col +
          " ELSE 0 END) AS biaya_trans FROM " + table + " WHERE tgl_trans <= ? GROUP BY no_rekening",
      [&](const database::Row& r) {
        std::string rek = r["no_rekening"].Text();
        if (!rek.empty()) each(rek, std::round(r["biaya_trans"].AsDouble()));
        return true;
      },
      date);
}

std::string Form11PartKey(const std::string& office, const std::string& product) {
  return CollationKey(office) + '\0' + CollationKey(product);
}

// One insert of a batch of rows: the id the run gave each, then 19 columns, 20
// with status_data. The rows go in binary where the server takes them so: the
// server's parsing of value text was most of this form's time.
Status FlushBatchForm11(database::Executor& db, const std::string& table, bool status_data,
                        std::vector<std::vector<database::Param>>& rows) {
  const size_t width = 1 + Form11Columns().size() - (status_data ? 0 : 1);
  std::string head = "INSERT INTO " + table + " (`id`";
  for (size_t i = 0; i + 1 < width; ++i) head += ", " + database::Quote(Form11Columns()[i]);
  head += ") VALUES ";
  const DateColumns dates("lbi_2018_11", Form11Columns(), 1);
  for (auto& row : rows) {
    row.resize(width);
    dates.NullMissing(row);
  }
  if (auto r = db.InsertRows(head, rows); !r) return Fail(r.error());
  return {};
}

}  // namespace

std::string HubDenganBank(const std::string& k) {
  if (k == "1" || k == "12") return "12";
  if (k == "3") return "11";
  return "20";
}

CustomerFields MakeCustomerFields(const CustomerInput& in, const CustomerSettings& s) {
  CustomerFields f;
  f.nomor_cif = CleanTextNum(in.nasabah_id);
  if (s.cif_slik && !in.no_cif_slik.empty()) f.nomor_cif = CleanTextNum(in.no_cif_slik);

  f.no_identitas = CleanTextNum(in.no_id);
  if (in.jenis_debitur == "1" && !in.npwp.empty()) f.no_identitas = CleanTextNum(in.npwp);
  if (in.jenis_debitur != "0" && in.has_pemegang_usaha && !in.pemegang_usaha.empty())
    f.no_identitas = CleanTextNum(in.pemegang_usaha);
  if (f.no_identitas.empty()) f.no_identitas = s.zero_id;

  f.hub_dengan_bank = HubDenganBank(in.kode_keterkaitan);

  f.gol_nasabah = in.kode_bi_pemilik;
  if (s.gol_dari_nasabah && !in.gol_debitur_nasabah.empty()) f.gol_nasabah = in.gol_debitur_nasabah;
  if (f.gol_nasabah.empty()) f.gol_nasabah = "875";
  if (f.gol_nasabah == "871") f.gol_nasabah = "870";

  if (in.risiko.empty() || text::EqualFold(in.risiko, "RENDAH")) {
    f.resiko_nasabah = "1";
  } else if (text::EqualFold(in.risiko, "SEDANG")) {
    f.resiko_nasabah = "2";
  } else if (text::EqualFold(in.risiko, "TINGGI")) {
    f.resiko_nasabah = "3";
  } else {
    f.resiko_nasabah = in.risiko;
  }
  return f;
}

CustomerColumns ReadCustomerColumns(database::Executor& db, const std::string& core, const std::string& account) {
  auto has = [&](const std::string& table, const char* column) {
    return database::ColumnExists(db, core, table, column);
  };
  CustomerColumns c;
  c.pemegang = has("nasabah", "no_id_pemegang_usaha");
  c.risk = has("nasabah", "kode_tingkat_resiko") ? "c.kode_tingkat_resiko" : "'' AS kode_tingkat_resiko";
  c.owner = has(account, "kode_bi_pemilik")     ? "b.kode_bi_pemilik"
            : has("nasabah", "kode_bi_pemilik") ? "c.kode_bi_pemilik"
                                                : "'' AS kode_bi_pemilik";
  c.kota = has("nasabah", "kota_kab")             ? "c.kota_kab"
           : has("nasabah", "slik_kode_kota_kab") ? "c.slik_kode_kota_kab AS kota_kab"
                                                  : "'' AS kota_kab";
  c.cif_slik = has("nasabah", "no_cif_slik") ? "c.no_cif_slik" : "'' AS no_cif_slik";
  c.jenis = has("nasabah", "jenis_debitur") ? "c.jenis_debitur" : "'0' AS jenis_debitur";
  c.gol = has("nasabah", "gol_debitur")             ? "c.gol_debitur AS gol_debitur_nasabah"
          : has("nasabah", "slik_kode_gol_debitur") ? "c.slik_kode_gol_debitur AS gol_debitur_nasabah"
          : has("nasabah", "kode_gol_debitur")      ? "c.kode_gol_debitur AS gol_debitur_nasabah"
                                                    : "'' AS gol_debitur_nasabah";
  return c;
}

CustomerInput ReadCustomer(const database::Row& r, bool pemegang) {
  CustomerInput in;
  in.nasabah_id = r["nasabah_id"].Text();
  in.no_cif_slik = r["no_cif_slik"].Text();
  in.no_id = r["no_id"].Text();
  in.npwp = r["npwp"].Text();
  in.jenis_debitur = r["jenis_debitur"].Text();
  in.has_pemegang_usaha = pemegang;
  if (pemegang) in.pemegang_usaha = r["no_id_pemegang_usaha"].Text();
  in.kode_keterkaitan = r["kode_keterkaitan"].Text();
  in.kode_bi_pemilik = r["kode_bi_pemilik"].Text();
  in.gol_debitur_nasabah = r["gol_debitur_nasabah"].Text();
  in.risiko = r["kode_tingkat_resiko"].Text();
  return in;
}

Result<std::map<std::string, double>> LoadBiayaTabungan(database::Executor& db, const report::DbContext& ctx,
                                                        const std::string& date) {
  std::map<std::string, double> out;
  if (CheckTableExists(db, ctx.main_name, "tab_amortisasi_premi"))
    if (Status st = SumByClass(db, detail::Core(ctx, "tab_amortisasi_premi"), "biaya", date,
                               [&](const std::string& rek, double v) { out[rek] = v; });
        !st)
      return Fail(fmt::Errorf("baca biaya tabungan: %w", st.error()));
  if (CheckTableExists(db, ctx.main_name, "tab_biaya_trans"))
    if (Status st = SumByClass(db, detail::Core(ctx, "tab_biaya_trans"), "jml_biaya", date,
                               [&](const std::string& rek, double v) { out[rek] += v; });
        !st)
      return Fail(fmt::Errorf("baca biaya transaksi tabungan: %w", st.error()));
  return out;
}

namespace {

// What the run's single pass gives every task of the run.
struct Form11Outcome {
  Status result;
  bool stopped = false;
};

// The month's positive savings balances joined to their account, customer and
// office, with the office and product the run's plan places them under.
std::string SqlTabungan11(database::Executor& db, const report::DbContext& ctx, const CustomerColumns& cc, bool gen2,
                          const std::string& metode, const report::Period& eom) {
  auto has = [&](const char* table, const char* column) {
    return database::ColumnExists(db, ctx.main_name, table, column);
  };
  std::string blokir = has("tabung", "saldo_blokir")     ? "IFNULL(b.saldo_blokir, 0) AS saldo_blokir"
                       : has("tabung", "nominal_blokir") ? "IFNULL(b.nominal_blokir, 0) AS saldo_blokir"
                                                         : "0 AS saldo_blokir";
  // The snapshot may lie in a database of another collation than the core's.
  const report::TableRef source = gen2 ? report::TableRef{ctx.main_name, "tabung_history"}
                                       : report::TableRef{detail::SnapshotSchema(ctx, metode), "tabung_" + eom.yymmdd};
  return "SELECT a.no_rekening, b.nasabah_id, b.kode_jenis, b.kode_keterkaitan, c.no_id, c.npwp, " + cc.risk + ", " +
         (cc.pemegang ? "c.no_id_pemegang_usaha, " : "") + cc.owner + ", " + cc.kota +
         ", b.tgl_register, b.tgl_jt, b.suku_bunga, " + cc.cif_slik + ", " + cc.jenis + ", " + cc.gol +
         ", ROUND(a.saldo_akhir) AS nominal, " + blokir +
         ", d.sandi_cabang AS part_office, b.kode_produk AS part_product FROM " + source.Qualified() + " a LEFT JOIN " +
         detail::Core(ctx, "tabung") + " b ON b.no_rekening=" +
         report::InKeySetOf(db, {ctx.main_name, "tabung"}, "no_rekening", source, "no_rekening", "a.no_rekening") +
         " LEFT JOIN " + detail::Core(ctx, "nasabah") + " c ON b.nasabah_id=c.nasabah_id LEFT JOIN " +
         detail::Core(ctx, "app_kode_kantor") + " d ON b.kode_kantor=d.kode_kantor WHERE " +
         (gen2 ? "a.tanggal=? AND " : "") + "a.saldo_akhir>0 AND a.no_rekening<>''";
}

// One account's row under its office of the run, its id to come first.
std::vector<database::Param> BarisTabungan11(const database::Row& r, const std::string& rek, const std::string& office,
                                             const CustomerFields& f, const std::map<std::string, double>& biaya) {
  std::string jenis_rek = r["kode_jenis"].Text();
  if (jenis_rek.empty()) jenis_rek = "10";
  double nominal = std::round(r["nominal"].AsDouble());
  double blokir_read = r["saldo_blokir"].AsDouble();
  double cost = 0;
  if (auto it = biaya.find(rek); it != biaya.end()) cost = it->second;
  return {nullptr,
          "D01",
          office,
          f.nomor_cif,
          CleanTextNum(rek),
          jenis_rek,
          f.hub_dengan_bank,
          f.gol_nasabah,
          r["kota_kab"].Text(),
          DigitsDate(r["tgl_register"].Text()),
          DigitsDate(r["tgl_jt"].Text()),
          r["suku_bunga"].AsDouble(),
          nominal,
          std::round(blokir_read),
          blokir_read > 0 ? "99" : "",
          cost,
          nominal,
          f.no_identitas,
          f.resiko_nasabah,
          "2",
          "2"};
}

// The month's rows of every office and product of the run, read once (a
// statement per office and product scans the whole month each time) in id
// ranges on several connections, numbered in the order of one scan of the
// history and written on writer connections while the later ranges are read.
// An office's rows keep that order, and their ids follow it.
Form11Outcome WriteForm11(WorkerService& ws, report::Job& job, database::Executor& db, const report::DbContext& ctx,
                          const report::Period& eom, const std::string& prefix, const Form11Plan& plan) {
  Form11Outcome out;
  const std::string metode = detail::Param(ws, "LBI_METODE_PERHITUNGAN");
  CustomerSettings settings;
  settings.cif_slik = detail::On(ws, "LBI_SETTING_FORM_11_11_CIF_SLIK");
  settings.gol_dari_nasabah = detail::On(ws, "LBI_SETTING_GOL_DEBITUR_DARI_NASABAH");
  const bool gen2 = detail::IsGen2(ws, ctx);

  const std::string& core = ctx.main_name;
  const CustomerColumns cc = ReadCustomerColumns(db, core, "tabung");
  const std::string sql = SqlTabungan11(db, ctx, cc, gen2, metode, eom);
  std::vector<database::Param> args;
  if (gen2) args.emplace_back(eom.iso);

  const auto costs = LoadBiayaTabungan(db, ctx, eom.iso);
  if (!costs) {
    out.result = Fail(costs.error());
    return out;
  }
  const auto& biaya = *costs;
  const std::string table = LapbulLifecycle().ReportTable(ctx, prefix, "lbi_2018_11");
  const bool status_data = database::ColumnExists(db, ctx.pelaporan_name, prefix + "_lbi_2018_11", "status_data");
  auto last = report::LastId(db, table);
  if (!last) {
    out.result = Fail(last.error());
    return out;
  }
  int64_t next = *last;

  // A read's rows in batches, each row with its office in place and its id to come.
  using Batches = std::vector<PackedRows>;
  const std::vector<IdRange> ranges =
      gen2 ? HistoryIdRanges(db, core, "tabung_history", "a", eom.iso, kReadParts11)
           : std::vector<IdRange>{
                 IdRange{"", {}, IdOrder(db, detail::SnapshotSchema(ctx, metode), "tabung_" + eom.yymmdd, "a")}};
  const auto range_args = [&](const IdRange& range) {
    std::vector<database::Param> all = args;
    all.insert(all.end(), range.bounds.begin(), range.bounds.end());
    return all;
  };
  // A balance's row into `into`; none for a balance without account or outside the run's offices and products.
  const auto add_row = [&](const database::Row& r, PackedRows& into) {
    std::string rek = r["no_rekening"].Text();
    if (rek.empty() || r["part_office"].IsNull() || r["part_product"].IsNull()) return;
    auto office = plan.office_of.find(Form11PartKey(r["part_office"].Text(), r["part_product"].Text()));
    if (office == plan.office_of.end()) return;
    CustomerFields f = MakeCustomerFields(ReadCustomer(r, cc.pemegang), settings);
    into.Add(BarisTabungan11(r, rek, office->second, f, biaya));
  };
  std::vector<std::function<Status(Batches&, const std::atomic<bool>&)>> reads;
  for (const auto& range : ranges)
    reads.push_back([&, range](Batches& into, const std::atomic<bool>& halt) {
      return db.QueryEachV(sql + range.condition + range.order, range_args(range), [&](const database::Row& r) {
        if (halt || job.Cancelled()) return false;
        if (into.empty() || into.back().size() >= kForm11Batch) into.emplace_back();
        add_row(r, into.back());
        return true;
      });
    });

  // Each batch is numbered here and unpacked and written by a writer.
  report::BatchWriter writer(job, kWriters11);
  const auto put = [&](PackedRows& packed) {
    const int64_t first = next + 1;
    next += static_cast<int64_t>(packed.size());
    writer.Put([&db, &table, status_data, first, packed = std::move(packed)]() -> Status {
      std::vector<std::vector<database::Param>> rows;
      rows.reserve(packed.size());
      packed.ForEach([&](std::vector<database::Param>& row) {
        row[0] = first + static_cast<int64_t>(rows.size());
        rows.push_back(std::move(row));
        return true;
      });
      if (Status st = FlushBatchForm11(db, table, status_data, rows); !st)
        return Fail(fmt::Errorf("insert Form 11: %w", st.error()));
      return {};
    });
  };
  Status read;
  if (ranges.size() == 1) {
    // One read (a first generation's snapshot): each batch goes to the writers
    // as soon as it is full, so the inserts run beside the read instead of after it.
    PackedRows part;
    const IdRange& range = ranges.front();
    read = db.QueryEachV(sql + range.condition + range.order, range_args(range), [&](const database::Row& r) {
      if (job.Cancelled() || writer.Failed()) return false;
      add_row(r, part);
      if (part.size() < kForm11Batch) return true;
      put(part);
      part = PackedRows();
      return true;
    });
    if (read && part.size() > 0 && !job.Cancelled()) put(part);
  } else {
    read = ReadInOrder<Batches>(reads, kReaders11, kReadsAhead11, [&](Batches& batches) {
      for (auto& packed : batches) {
        if (job.Cancelled() || writer.Failed()) return false;
        put(packed);
      }
      return !job.Cancelled() && !writer.Failed();
    });
  }
  Status written = writer.Finish();
  out.stopped = job.Cancelled();
  out.result = !read ? read : written;
  return out;
}

}  // namespace

Form11Plan NewForm11Plan(const std::vector<std::string>& offices, const std::vector<std::string>& products) {
  Form11Plan plan;
  for (const auto& office : offices)
    for (const auto& product : products) plan.office_of.try_emplace(Form11PartKey(office, product), office);
  return plan;
}

Status HitungForm11PerKantorProduk(WorkerService& ws, DetailRunCache& run, report::Job& job,
                                   const report::DbContext& ctx, const report::Period& period,
                                   const std::string& prefix, const std::string&, const std::string&) {
  auto plan = run.Get<Form11Plan>(kForm11PlanKey, [] { return Form11Plan{}; });
  if (plan->office_of.empty()) return Fail("daftar kantor dan produk Form 11 belum disiapkan");
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  // The first task of the run writes every office's and product's rows; the
  // others share its outcome.
  auto outcome = run.Get<Form11Outcome>("form11_rows:" + period.iso,
                                        [&] { return WriteForm11(ws, job, **conn, ctx, period, prefix, *plan); });
  if (outcome->stopped || job.Cancelled()) return ledger::Stopped();
  return outcome->result;
}

}  // namespace tarvik::service::lapbul
