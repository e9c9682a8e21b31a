/*
 * Turns account lists into rounded amounts, writes the resulting form rows in bulk and holds the
 * steps that the ledger workers share. A run starts with OpenRun for the connection and table
 * names and with LoadSaldo for the balances. HitungSaldoMultipleAcc reads amounts from that
 * snapshot, and the two flush functions send finished rows through one slicing template.
 * RegisterLedgerWorkers ties form codes to the worker functions. Failures travel back as Status or
 * Result values.
 */
#include "internal/service/lapbul/ledger_workers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

// One multi-row INSERT per slice of 1000 rows.
template <class RowT>
Status FlushSlices(database::Executor& db, const std::string& head, const std::string& tail, size_t width,
                   const std::vector<RowT>& rows,
                   const std::function<void(const RowT&, std::vector<database::Param>&)>& bind) {
  // 2,500 rows become three statements of 1,000, 1,000 and 500 rows. With no rows the loop never
  // runs, so the call succeeds without reaching the database.
  constexpr size_t kSlice = 1000;
  std::string tuple = "(";
  // A width of 3 gives "(?,?,?)"; width must equal the number of columns named in head.
  for (size_t i = 0; i < width; ++i) tuple += i ? ",?" : "?";
  tuple += ")";
  for (size_t start = 0; start < rows.size(); start += kSlice) {
    size_t n = std::min(kSlice, rows.size() - start);
    std::string sql = head;
    sql.reserve(head.size() + n * (tuple.size() + 1) + tail.size());
    std::vector<database::Param> args;
    args.reserve(n * width);
    for (size_t i = 0; i < n; ++i) {
      sql += i ? "," : "";
      sql += tuple;
      // Must append exactly width values in the column order of head, because placeholders are
      // matched to values by position alone.
      bind(rows[start + i], args);
    }
    sql += tail;
    // The first failing slice ends the call, so the slices after it are never sent.
    if (auto r = db.ExecV(sql, args); !r) return Fail(r.error());
  }
  return {};
}

}  // namespace

// Signs are applied per term, and rounding happens once, after the division, so the terms lose no
// fractions on the way. With 700 on 101 and 200 on 102, "101;-102" and divisor 1000 give 500 /
// 1000 = 0.5 before rounding.
double HitungSaldoMultipleAcc(const SaldoSnapshot& saldo, std::string_view list, std::string_view office,
                              double divisor) {
  double total = 0;
  for (const auto& t : AccountTerms(list)) {
    double v = saldo.GetSaldo(t.kode, office);
    total += t.minus ? -v : v;
  }
  if (divisor != 0) total /= divisor;
  return RoundHalfAway(total);
}

// When a key already exists, only jumlah and saldo_real are replaced; the codes, the description
// and saldo_nomin of the stored row stay as they were.
Status FlushBatchForm01_02(database::Executor& db, const std::string& table, const std::vector<LedgerRow>& rows) {
  return FlushSlices<LedgerRow>(
      db,
      "INSERT INTO " + table +
          " (id, flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah, saldo_nomin, saldo_real) VALUES ",
      " ON DUPLICATE KEY UPDATE jumlah = VALUES(jumlah), saldo_real = VALUES(saldo_real)", 8, rows,
      [](const LedgerRow& r, std::vector<database::Param>& a) {
        // An id of 0 or below is bound as NULL, so the table assigns the number.
        database::Param id = r.id > 0 ? database::Param(r.id) : database::Param(nullptr);
        a.insert(a.end(), {id, "D01", r.sandi_kantor, r.sandi_pos, r.deskripsi, r.jumlah, 0.0, r.saldo_real});
      });
}

// Binds jumlah twice, the second time for saldo_nomin, and refreshes both on a duplicate key so
// that they stay equal. The stored kode_perk is not changed by a duplicate.
Status FlushBatchForm09_10(database::Executor& db, const std::string& table, const std::vector<CopiedRow>& rows) {
  return FlushSlices<CopiedRow>(
      db,
      "INSERT INTO " + table +
          " (flag_detail, sandi_kantor, sandi_pos, deskripsi, kode_perk, jumlah, saldo_nomin) VALUES ",
      " ON DUPLICATE KEY UPDATE jumlah = VALUES(jumlah), saldo_nomin = VALUES(saldo_nomin)", 7, rows,
      [](const CopiedRow& r, std::vector<database::Param>& a) {
        a.insert(a.end(), {"D01", r.sandi_kantor, r.sandi_pos, r.deskripsi, r.kode_perk, r.jumlah, r.jumlah});
      });
}

namespace ledger {

Result<std::vector<std::string>> BranchList(database::Executor& db, const report::DbContext& ctx) {
  auto rows =
      db.Query("SELECT DISTINCT sandi_cabang AS v FROM " + database::Qualified(ctx.main_name, "app_kode_kantor") +
               " WHERE sandi_cabang IS NOT NULL AND sandi_cabang <> '' ORDER BY sandi_cabang");
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const auto& r : *rows) {
    // Trimming can leave nothing of a value that passed the SQL filter, hence the second test for
    // emptiness.
    std::string v(text::Trim(r["v"].Text()));
    if (!v.empty()) out.push_back(std::move(v));
  }
  return out;
}

Result<SaldoSnapshotPtr> LoadSaldo(report::Job& job, const std::string& key, AccService* acc,
                                   const std::string& tanggal, bool allow_empty) {
  // Stands for the missing service and is replaced below when a load was tried, so all three
  // failures share one wrapping and one job update.
  Error err("layanan saldo buku besar tidak tersedia");
  if (acc) {
    auto snap = acc->Load(tanggal);
    // A closed month always has balances: none at all means the source has no
    // data for the date yet, which zeros would hide.
    if (snap && (allow_empty || !(*snap)->Empty())) return *snap;
    // A successful snap reaches this line only when it is empty and allow_empty is false.
    err = snap ? Error("tidak ada saldo pada sumber data untuk tanggal tersebut") : snap.error();
  }
  Error wrapped = fmt::Errorf("Gagal memuat saldo buku besar tanggal %s: %w", tanggal, err);
  job.Update(key, "error", 100, wrapped.Message());
  return Fail(wrapped);
}

// The prefix is checked before it is used to build a table name and before a connection is asked
// for.
Result<FormRun> OpenRun(const report::DbContext& ctx, const std::string& prefix, const std::string& form) {
  const auto& lc = LapbulLifecycle();
  if (!lc.PrefixWellFormed(prefix)) return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", prefix));
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  return FormRun{std::move(*conn), lc.ReportTable(ctx, prefix, form), lc.TemplateTable(ctx, form)};
}

// The Cancelled kind lets callers tell a user's stop from a real failure.
Status Stopped() { return Fail("proses dihentikan pengguna", ErrorKind::Cancelled); }

bool IsDeduction(std::string_view deskripsi) { return deskripsi.find("-/-") != std::string_view::npos; }

}  // namespace ledger

void RegisterLedgerWorkers(WorkerService& ws) {
  using Fn =
      Status (*)(WorkerService&, report::Job&, const report::DbContext&, const report::Period&, const std::string&);
  auto bind = [&ws](Fn fn) {
    // The returned callable outlives this function, so it keeps a copied pointer and not the local
    // reference. The service must therefore stay at the same address for as long as its workers
    // can run.
    WorkerService* self = &ws;
    return [self, fn](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                      const std::string& prefix) { return fn(*self, job, ctx, period, prefix); };
  };
  ws.RegisterSingle({"01"}, bind(&HitungForm01Task));
  ws.RegisterSingle({"02"}, bind(&HitungForm02Task));
  ws.RegisterSingle({"011"}, bind(&HitungForm011Task));
  // Several spellings of a code share one worker, and the code itself is not among the arguments
  // the worker receives.
  ws.RegisterSingle({"09", "091", "0901", "09_1"}, bind(&HitungForm09Task));
  ws.RegisterSingle({"10"}, bind(&HitungForm10Task));
  ws.RegisterSingle({"14", "141", "1401", "14_1"}, bind(&HitungForm14Task));
  ws.RegisterSingle({"0008"}, bind(&HitungForm0008Task));
  ws.RegisterSingle({"0018"}, bind(&HitungForm0018Task));
  ws.RegisterSingle({"062", "06_2"}, bind(&HitungForm062Task));
  RegisterPlaceholderWorkers(ws);
}

}  // namespace tarvik::service::lapbul
