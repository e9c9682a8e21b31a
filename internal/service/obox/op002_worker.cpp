// Form OP002: the placements at other banks with their 14-day movements; the
// three largest closing balances are reported.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/table_access.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// Takes each interbank placement with the sums of its transactions, writes one row per placement
// into a twin table, then copies at most three of those rows into the form's own table. The
// account list read first drives the rest: its internal numbers select the transactions in chunks,
// and the resulting map of sums is looked up again while the rows are written. The twin must be
// complete before the copy, because the ranking and the account filter run on it in SQL. Account
// numbers are reformatted last, and only in the form, so the twin keeps them as they were read.
class Op002Worker : public StoppableTask {
 public:
  explicit Op002Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    report::JobWrites writes;
    // The rows of every account go to the twin; the target receives only what CopyTop3 selects.
    const auto [target, twin] = ClearFormTables(tc_, job, writes);

    job.Update("processing", 20, "🔄 Mengambil data ABA...");
    const std::string accounts_sql = AccountsSql();
    const PeriodeDate d = tc_.date;
    // Both ends count, so 13 days back gives 14 days: a report date of 14 March opens the window
    // on 1 March.
    const PeriodeDate s = AddDays(d, -13);
    auto read = ReadRows(db, job, accounts_sql, "query op_002 failed: %w");
    if (!read) return Fail(read.error());
    const std::vector<database::Row>& rows = *read;

    job.Update("processing", 35, fmt::Sprintf("🔄 Menghitung mutasi ABA (%d rekening)...", rows.size()));
    auto sums = ReadSums(job, rows, s, d);
    if (!sums) return Fail(sums.error());
    if (auto st = WriteRows(job, writes, twin, rows, *sums); !st) return st;

    job.Update("processing", 85, "🔄 Menentukan filter rekening ABA...");
    const std::string filter = ReadFilter();
    job.Update("processing", 90, "🔄 Menyimpan top 3 rekening...");
    CopyTop3(db, writes, target, twin, filter);
    job.Update("processing", 95, "🔄 Membersihkan format rekening...");
    // Has to follow CopyTop3: that step matches the twin's numbers against aba as they are stored
    // there, and the form's rows to reformat come from it.
    CleanNumbers(db, writes, target);
    // The outcomes of the single writes are not looked at where they are made, so this check must
    // stay ahead of the final "selesai" update.
    if (auto r = writes.Result(); !r) return r;
    job.Update("processing", 100, "✅ " + tc_.Name() + " selesai.");
    return {};
  }

 private:
  using SumMap = std::unordered_map<std::string, database::Row>;

  // The interbank placements (jenis under 50), with the number the bank
  // reports each under.
  std::string AccountsSql() {
    auto& db = *tc_.db.db;
    // With the setting on, no_alternatif is passed over even where it exists. Without a usable
    // column the literal '' stays, so the query still runs and each account gets an empty reported
    // number.
    const bool qavi = IsOn(*tc_.sys_param, "OBX_SETTING_NO_REKENING_ABA_QAVI");
    std::string col = "''";
    if (!qavi && database::ColumnExists(db, tc_.db.main_name, "aba", "no_alternatif"))
      col = "no_alternatif";
    else if (database::ColumnExists(db, tc_.db.main_name, "aba", "no_rekening"))
      col = "no_rekening";
    // Two numbers per account: no_rekening_bank is the one reported, no_rekening the internal one
    // that ReadSums and WriteRows use to find the transactions. They may hold the same value.
    return "SELECT sandi_bank, kode_kantor, sandi_bpr, lokasi_bank, " + col +
           " AS no_rekening_bank, jenis, no_rekening FROM " + tc_.Core("aba") +
           " WHERE jenis < 50 ORDER BY no_rekening";
  }

  // Per account (by CollationKey), four sums per product: opening, closing,
  // debits and credits of the window [s, d].
  Result<SumMap> ReadSums(report::Job& job, const std::vector<database::Row>& rows, const PeriodeDate& s,
                          const PeriodeDate& d) {
    auto& db = *tc_.db.db;
    std::string sums;
    // The order of the products fixes the column positions: WriteRows addresses them as 0, 1 and
    // 2.
    for (const char* x : {"giro_pokok", "tab_pokok", "dep_pokok"}) {
      std::string c(x);
      // Transaction codes 100 to 199 add and 200 to 299 subtract. The opening stops before s, the
      // closing includes d. With 1000 under code 110 before s and 300 under code 210 inside the
      // window, the four sums are 1000, 700, 0 and 300.
      sums += "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 AND tgl_trans < ? THEN " + c +
              " ELSE 0 END) - SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 AND tgl_trans < ? THEN " + c +
              " ELSE 0 END), " + "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 AND tgl_trans <= ? THEN " + c +
              " ELSE 0 END) - SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 AND tgl_trans <= ? THEN " + c +
              " ELSE 0 END), " + "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 1 AND tgl_trans BETWEEN ? AND ? THEN " + c +
              " ELSE 0 END), " + "SUM(CASE WHEN FLOOR(my_kode_trans/100) = 2 AND tgl_trans BETWEEN ? AND ? THEN " + c +
              " ELSE 0 END), ";
    }
    // Every account's sums in one grouped read per 500 accounts, by the account
    // as the core compares numbers.
    std::unordered_map<std::string, database::Row> sums_of;
    constexpr size_t kChunk = 500;
    for (size_t at = 0; at < rows.size(); at += kChunk) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      // The last chunk may be short: 1200 accounts are read as 500, 500 and 200.
      const size_t n = std::min(kChunk, rows.size() - at);
      std::vector<database::Param> args;
      // Eight dates per product, in the order of the placeholders: s twice for the opening, d
      // twice for the closing, then s and d for the debits and again for the credits. The 24 dates
      // must precede the account numbers, as the IN list comes last in the statement.
      for (int k = 0; k < 3; ++k)
        for (const auto& a : {s.iso, s.iso, d.iso, d.iso, s.iso, d.iso, s.iso, d.iso}) args.emplace_back(a);
      std::string in;
      in += database::Placeholders(n);
      for (size_t i = 0; i < n; ++i) args.emplace_back(StrVal(rows[at + i]["no_rekening"]));
      // A failed read is counted by the job's connection: the job ends "error" and its
      // work copy is dropped, so nothing computed from a short read is kept.
      (void)db.QueryEachV("SELECT no_rekening, " + sums.substr(0, sums.size() - 2) + " FROM " + tc_.Core("abatrans") +
                              " WHERE no_rekening IN (" + in + ") GROUP BY no_rekening",
                          args, [&](const database::Row& r) {
                            // Should two groups share a key, the first one read stays.
                            if (!r[0].IsNull()) sums_of.try_emplace(CollationKey(r[0].Text()), r);
                            return true;
                          });
    }
    return sums_of;
  }

  // A row per account into the twin.
  Status WriteRows(report::Job& job, report::JobWrites& writes, const std::string& twin,
                   const std::vector<database::Row>& rows, const SumMap& sums_of) {
    auto& db = *tc_.db.db;
    const FormInsert insert(tc_.Code(), twin);
    FormBatch batch(insert, db, writes, "simpan rekening ABA");
    for (size_t i = 0; i < rows.size(); ++i) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      std::string sandi = StrVal(r["sandi_bank"]);
      // Fallback to the first six characters of sandi_bpr: "600123001" gives "600123", while a
      // text of five or fewer gives an empty code.
      if (sandi.empty()) {
        std::string bpr = StrVal(r["sandi_bpr"]);
        sandi = bpr.size() > 5 ? bpr.substr(0, 6) : "";
      }
      std::string jenis = StrVal(r["jenis"]);
      // Must use the same key function as ReadSums. An account without transactions is not found
      // and keeps its zeros.
      const auto sum = sums_of.find(CollationKey(StrVal(r["no_rekening"])));
      // A jenis outside these lists gets -1: its row is still written, with zero amounts.
      int product = jenis == "10"                                       ? 0
                    : (jenis == "20" || jenis == "25")                  ? 1
                    : (jenis == "30" || jenis == "35" || jenis == "40") ? 2
                                                                        : -1;
      double f[4] = {0, 0, 0, 0};  // opening, debits, credits, closing
      if (product >= 0 && sum != sums_of.end()) {
        // The account first, then four sums per product.
        const auto& v = sum->second;
        // The sums are read as opening, closing, debits, credits, but f holds the closing last,
        // hence the crossed indexes. For product 1 the columns are 5, 6, 7 and 8, going to f[0],
        // f[3], f[1] and f[2].
        f[0] = FloatVal(v[1 + product * 4]);
        f[3] = FloatVal(v[1 + product * 4 + 1]);
        f[1] = FloatVal(v[1 + product * 4 + 2]);
        f[2] = FloatVal(v[1 + product * 4 + 3]);
      }
      FormRow row = insert.Row();
      row.Set("flag_detail", "D")
          .Set("no_cif", sandi)
          .Set("sandi_bank", sandi)
          .Set("lokasi_bank", StrVal(r["lokasi_bank"]))
          .Set("no_rekening", StrVal(r["no_rekening_bank"]))
          .Set("jenis", jenis)
          .Set("saldo_awal", RoundHalfAway(f[0]))
          .Set("debit", RoundHalfAway(f[1]))
          .Set("kredit", RoundHalfAway(f[2]))
          .Set("saldo_akhir", RoundHalfAway(f[3]));
      if (auto st = batch.Add(row); !st) return st;
      if ((i + 1) % 10 == 0 || i + 1 == rows.size())
        job.Update("processing", Step(35, 50, i + 1, rows.size()),
                   fmt::Sprintf("🔄 Memproses ABA %d/%d...", i + 1, rows.size()));
    }
    // Rows still held by the batch must reach the twin before CopyTop3 ranks it.
    batch.Flush();
    return {};
  }

  // The accounts the form keeps, ";"-joined as the mapping names them; empty: any.
  std::string ReadFilter() {
    auto& db = *tc_.db.db;
    const bool non_modul = IsOn(*tc_.sys_param, "OBX_SETTING_ABA_ABP_NON_MODUL");
    std::string filter;
    if (non_modul) {
      // Here the mapping names ledger codes, not accounts: an lbi_antarbank account is taken when
      // its kode_perk occurs in the mapped text. Accounts 123 and 456 give ";123;456"; the leading
      // ";" does not matter to a LIKE that looks inside the text.
      auto m =
          db.QueryRow("SELECT kode_perk FROM " + tc_.Core("obx_mapping") +
                      " WHERE kode_group = 'OP002' AND kode_perk <> '' AND deskripsi LIKE '%Lain Non Modul%' LIMIT 1");
      std::string mapped = m && *m ? std::string(text::Trim(StrVal((**m)[0]))) : "";
      if (!mapped.empty())
        if (auto accs = db.Query("SELECT no_rekening_bank FROM " + tc_.Core("lbi_antarbank") +
                                     " WHERE ? LIKE CONCAT('%', kode_perk, '%') AND "
                                     "no_rekening_bank <> '' AND kode_perk <> '' AND jenis < 50",
                                 mapped))
          for (const auto& a : *accs)
            if (!StrVal(a[0]).empty()) filter += ";" + StrVal(a[0]);
    } else if (auto m = db.QueryRow(
                   "SELECT kode_perk FROM " + tc_.Core("obx_mapping") +
                   " WHERE kode_group = 'OP002' AND kode_perk <> '' AND deskripsi LIKE '%Lain Modul%' LIMIT 1");
               m && *m) {
      // In this case the mapping's text is itself the account list and is used as it stands.
      filter = text::Trim(StrVal((**m)[0]));
    }

    return filter;
  }

  // The three largest closing balances among the filter's accounts, from the twin into the form.
  void CopyTop3(database::Executor& db, report::JobWrites& writes, const std::string& target, const std::string& twin,
                const std::string& filter) {
    // The twin's number may come from either aba column, depending on AccountsSql, so both are
    // compared. Equal balances are settled by the lower id, which keeps the choice repeatable.
    // Both branches copy whole rows by position, so the twin and the form need the same columns in
    // the same order.
    if (!filter.empty())
      writes.Exec(
          db, "salin top 3",
          "INSERT INTO " + target + " SELECT t.* FROM " + twin +
              " t WHERE t.no_rekening <> '' AND EXISTS (SELECT 1 FROM " + tc_.Core("aba") +
              " a WHERE (a.no_alternatif = " +
              report::InKeySet(db, {tc_.db.main_name, "aba"}, "no_alternatif", "t.no_rekening") +
              " OR a.no_rekening = " + report::InKeySet(db, {tc_.db.main_name, "aba"}, "no_rekening", "t.no_rekening") +
              ") AND (? LIKE CONCAT('%', a.no_rekening, '%') OR ? LIKE "
              "CONCAT('%', a.no_alternatif, '%'))) ORDER BY t.saldo_akhir DESC, t.id LIMIT 3",
          filter, filter);
    else
      writes.Exec(db, "salin top 3",
                  "INSERT INTO " + target + " SELECT * FROM " + twin + " ORDER BY saldo_akhir DESC, id LIMIT 3");
  }

  // The form's account numbers as the regulator takes them.
  void CleanNumbers(database::Executor& db, report::JobWrites& writes, const std::string& target) {
    if (auto recs = db.Query("SELECT DISTINCT no_rekening FROM " + target))
      for (const auto& r : *recs) {
        // One update covers all rows with the same old number, and numbers already in the wanted
        // form cause no write.
        std::string old = StrVal(r[0]), clean = CleanIDNumber(old);
        if (clean != old)
          writes.Exec(db, "format rekening", "UPDATE " + target + " SET no_rekening = ? WHERE no_rekening = ?", clean,
                      old);
      }
  }

  // Its db.db and sys_param are dereferenced without a null check, so both must be set and outlive
  // the run.
  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewOp002Worker(const TaskContext& tc) { return std::make_unique<Op002Worker>(tc); }

}  // namespace tarvik::service::obox
