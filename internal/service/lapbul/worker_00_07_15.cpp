// Forms 00.07 and 00.15: borrowings of the borrowing module (abp/abptrans) by
// kind. One plan describes how the two differ.
#include <vector>

#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/interbank_common.h"
#include "internal/service/lapbul/interbank_rules.h"
#include "internal/service/lapbul/interbank_workers.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_service.h"
#include "pkg/database/column_probe.h"

namespace tarvik::service::lapbul {
namespace {

using database::Param;
using database::Qualified;

// Names the column lists and target columns that SourceQuery and RunBorrowings splice into their
// SQL as plain text, so each string must be valid SQL as it stands. A changed column name must
// exist in the template table of the same plan.
struct BorrowingPlan {
  const char* form;  // template table
  // Comma-separated codes placed verbatim inside `b.jenis IN (...)`; an empty list would make the
  // query invalid.
  const char* kinds;
  const char* first_msg;
  const char* final_msg;
  // Read twice: SourceQuery selects the collateral columns only when it is set, and RunBorrowings
  // reads them back under the same condition. The two places must change together.
  bool collateral;  // 00.07 carries the collateral kind and value
  // Where the row's figures go. Form 00.07 holds them under the names of its
  // regulator layout, which the update phase reads too (its office as
  // `kode_kantor`); Form 00.15's layout has a code and an amount, the
  // borrowing's kind and balance.
  const char* office;
  const char* ceiling;
  const char* balance;
  // Receives a constant 0 in each row, whatever the source holds.
  const char* discount;
  const char* kind_code;  // a second column holding the kind, or nullptr
};

const BorrowingPlan kForm0007{"lbi_2018_00_7",
                              "50,55,59,99",
                              "Menyiapkan tabel Form 00.07...",
                              "✅ Form 00.07 selesai dihitung.",
                              true,
                              "kode_kantor",
                              "plafond",
                              "baki_debet",
                              "diskonto_belum_diamortisasi",
                              nullptr};
// The kind is written twice here, to `jenis` like the other form and again to `sandi` through
// kind_code.
const BorrowingPlan kForm0015{"lbi_2018_00_15",
                              "60, 65, 69",
                              "Menyiapkan Form 00.15...",
                              "✅ Form 00.15 selesai dihitung.",
                              false,
                              "sandi_kantor",
                              "nominal_plafon",
                              "nominal",
                              "diskonto_blm_diamortisasi",
                              "sandi"};

// One row to write, its values by column name; every row of a run names the
// same columns in the same order, so the first row's names are the statement's.
using NamedRow = std::vector<std::pair<std::string, Param>>;

// Picks the select expression for a column whose name differs between banks' abp tables. The
// probes run in order and the first existing column wins: without gol_kreditur but with
// kode_gol_kreditur, the latter is returned aliased as gol_kreditur. Each alternative must yield
// the same result name, because the row callback reads by that name.
std::string Choose(database::Executor& db, const std::string& m,
                   std::initializer_list<std::pair<const char*, const char*>> probes, const char* otherwise) {
  for (const auto& [col, expr] : probes)
    if (database::ColumnExists(db, m, "abp", col)) return expr;
  // The constant carries the alias too, so a bank with none of the columns still gives a readable,
  // empty or zero field.
  return otherwise;
}

// Builds one grouped statement giving one row per account, with a single placeholder for the
// cut-off date. It queries the catalogue through Choose, so it needs a live connection.
std::string SourceQuery(database::Executor& db, const report::DbContext& ctx, const BorrowingPlan& plan) {
  const std::string& m = ctx.main_name;
  // The balance comes from the hundreds digit of my_kode_trans: 1xx adds kre_pokok, 2xx subtracts
  // it, other codes count as 0. With 500 under code 100 and 200 under code 210, baki_debet is 300.
  std::string sql =
      "SELECT a.no_rekening, SUM(CASE WHEN FLOOR(a.my_kode_trans/100)=1 THEN a.kre_pokok ELSE 0 END) - SUM(CASE WHEN "
      "FLOOR(a.my_kode_trans/100)=2 THEN a.kre_pokok ELSE 0 END) AS baki_debet, " +
      Choose(db, m, {{"gol_kreditur", "b.gol_kreditur"}, {"kode_gol_kreditur", "b.kode_gol_kreditur AS gol_kreditur"}},
             "'' AS gol_kreditur") +
      ", b.sandi_bank, b.lokasi_bank, b.sandi_bpr, b.jenis, " +
      Choose(db, m,
             {{"keterkaitan", "b.keterkaitan AS hub_dgn_bank"},
              {"hub_dgn_bank", "b.hub_dgn_bank"},
              {"kode_keterkaitan", "b.kode_keterkaitan AS hub_dgn_bank"}},
             "'' AS hub_dgn_bank") +
      ", b.tgl_mulai, b.tgl_jt, b.suku_bunga, " +
      Choose(db, m, {{"suku_bunga_cara", "b.suku_bunga_cara"}}, "'' AS suku_bunga_cara") + ", b.jml_pinjaman";
  if (plan.collateral) {
    sql += ", " + Choose(db, m, {{"jenis_agunan", "b.jenis_agunan"}}, "'' AS jenis_agunan") + ", " +
           Choose(db, m,
                  {{"nilai_dijaminkan", "b.nilai_dijaminkan AS nominal_agunan"},
                   {"nilai_agunan", "b.nilai_agunan AS nominal_agunan"}},
                  "0 AS nominal_agunan") +
           ", '0' AS diskonto_blm_diamor";
  }
  // The filter on b.jenis drops transactions without an abp row despite the LEFT JOIN, while an
  // account whose office is not in app_kode_kantor stays, with a NULL kode_kantor. Transactions on
  // the cut-off date count, and accounts with a zero or negative balance are left out.
  sql += ", c.sandi_cabang AS kode_kantor FROM " + Qualified(m, "abptrans") + " a LEFT JOIN " + Qualified(m, "abp") +
         " b ON a.no_rekening=b.no_rekening LEFT JOIN " + Qualified(m, "app_kode_kantor") +
         " c ON b.kode_kantor=c.kode_kantor WHERE b.jenis IN (" + plan.kinds +
         ") AND a.tgl_trans<=? GROUP BY a.no_rekening HAVING baki_debet>0";
  return sql;
}

// Truncates the form's table, reads all borrowings into memory, then inserts them in one
// transaction. Cancellation is tested after the truncate, on each row and after the read, but not
// once inserting has begun.
Status RunBorrowings(report::Job& job, const report::DbContext& ctx, const report::Period& period,
                     const std::string& prefix, const BorrowingPlan& plan) {
  // Opened before anything is changed, so a failure here leaves the form's previous rows in place.
  auto run = ledger::OpenRun(ctx, prefix, plan.form);
  if (!run) return Fail(run.error());
  auto& db = *run->db;
  report::JobWrites writes;
  job.Update("processing", 10, plan.first_msg);
  // The truncate is outside the later transaction and cannot be rolled back: a run that stops or
  // fails after it leaves the form empty, not with its old rows.
  writes.Exec(db, "kosongkan tabel", "TRUNCATE TABLE " + run->table);
  if (job.Cancelled()) return ledger::Stopped();

  std::vector<std::string> cols;
  std::vector<std::vector<Param>> rows;
  Status read = db.QueryEach(
      SourceQuery(db, ctx, plan),
      [&](const database::Row& r) {
        // Returning false ends the read early; the test after the query then reports the stop.
        if (job.Cancelled()) return false;
        auto t = [&](const char* col) { return r[col].Text(); };
        auto n = [&](const char* col) { return r[col].AsDouble(); };
        const std::string no_rekening = t("no_rekening");
        double baki = n("baki_debet");
        // The ceiling is never written below the balance: a loan of 100 with 120 outstanding gives
        // 120.
        double plafon = std::max(n("jml_pinjaman"), baki);
        NamedRow row = {{"flag_detail", "D01"},
                        {plan.office, t("kode_kantor")},
                        {"nomor_cif", lapbul::CleanTextNum(no_rekening)},
                        {"gol_kreditur", t("gol_kreditur")},
                        {"sandi_bank", antarbank::BankCode(t("sandi_bank"), t("sandi_bpr"))},
                        {"lokasi_kreditur", t("lokasi_bank")},
                        {"jenis", t("jenis")},
                        {"hub_dengan_bank", t("hub_dgn_bank")},
                        {"tanggal_mulai", DigitsDate(t("tgl_mulai"))},
                        {"tanggal_jatuh_tempo", DigitsDate(t("tgl_jt"))},
                        {"suku_bunga", n("suku_bunga")},
                        {"suku_bunga_cara", t("suku_bunga_cara")},
                        {plan.ceiling, RoundHalfAway(plafon)},
                        {plan.balance, RoundHalfAway(baki)},
                        {plan.discount, int64_t{0}}};
        // These optional columns depend on the plan alone, never on the row's data; otherwise rows
        // would differ in width from the column list taken from the first one.
        if (plan.collateral) {
          row.emplace_back("jenis_agunan_dijaminkan", t("jenis_agunan"));
          row.emplace_back("nominal_agunan_dijaminkan", RoundHalfAway(n("nominal_agunan")));
        }
        if (plan.kind_code) row.emplace_back(plan.kind_code, t("jenis"));
        // Keeps the account number as stored, beside the CleanTextNum form in nomor_cif.
        row.emplace_back("no_rekening_internal", no_rekening);
        if (cols.empty())
          for (const auto& [name, unused] : row) cols.push_back(name);
        // Values are moved out in the row's own order, which is what matches them to cols; the
        // names are not checked again.
        std::vector<Param> values;
        values.reserve(row.size());
        for (auto& [unused, value] : row) values.push_back(std::move(value));
        rows.push_back(std::move(values));
        return true;
      },
      period.iso);
  // Tested before the read's status, so a cancelled job returns as stopped whatever the
  // interrupted query reported.
  if (job.Cancelled()) return ledger::Stopped();
  if (!read) {
    job.Update("error", 100, read.error().Message());
    return Fail(read.error());
  }

  // All rows or none: the slices stay under the placeholder cap and commit together.
  if (!rows.empty()) {
    // Skipped when no borrowing qualifies; the run then still ends as done, with an empty form.
    auto tx = db.Begin();
    if (!writes.Check("mulai transaksi", tx)) return writes.Result();
    std::string head = "INSERT INTO " + run->table + " (" + antarbank::JoinColumns(cols) + ") VALUES ";
    const DateColumns dates(plan.form, cols);
    // Commit is reached only when InsertRows reports success for the slices, so a failed slice
    // leaves the transaction uncommitted.
    if (antarbank::InsertRows(**tx, writes, "simpan baris", head, "", cols.size(), rows,
                              antarbank::MaxRows(cols.size()), &dates))
      writes.Check("simpan transaksi", (*tx)->Commit());
  }
  // Write errors gathered along the way surface here, before the job can be marked done.
  if (auto st = writes.Result(); !st) return st;
  job.Update("done", 100, plan.final_msg);
  return {};
}

}  // namespace

// The unnamed WorkerService& is there to match the function pointer type that
// RegisterInterbankWorkers binds.
Status HitungForm0007Task(WorkerService&, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                          const std::string& prefix) {
  return RunBorrowings(job, ctx, period, prefix, kForm0007);
}

Status HitungForm0015Task(WorkerService&, report::Job& job, const report::DbContext& ctx, const report::Period& period,
                          const std::string& prefix) {
  return RunBorrowings(job, ctx, period, prefix, kForm0015);
}

}  // namespace tarvik::service::lapbul
