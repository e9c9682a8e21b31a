// DS: the report's savings and time deposits with their guarantee-rate
// category, accrued interest and rollovers, and the joint owners' shares.
#include <atomic>
#include <optional>
#include <set>
#include <tuple>

#include "internal/service/scv/batch_writer.h"
#include "internal/service/scv/deposito_helper.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/task_rows.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"

namespace tarvik::service::scv {
namespace {

// Brings ISO and compact dates to one form, so that comparing text compares dates: "2024-01-31"
// becomes "20240131".
std::string Digits8(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '-') out += c;
  return out;
}

// Blank text takes the fallback whatever the parser makes of it.
std::string ParseSafe(std::string_view t, const std::string& fallback) {
  auto d = ParseTanggalFlexible(t);
  return d && !text::Trim(t).empty() ? *d : fallback;
}

// A column the record lacks reads as empty text. The record itself must not be null; Process
// checks that before using it.
std::string Field(const RolloverPtr& r, const char* k) {
  auto it = r->find(k);
  return it == r->end() ? "" : std::string(text::Trim(it->second));
}

using SimpananBatch = std::vector<std::vector<database::Param>>;

// Run loads the supporting data, chooses the queries and passes them to WriteAccounts, which calls
// Process for each account and queues the finished batches for the writers.
class SimpananTask : public StoppableTask {
 public:
  explicit SimpananTask(TaskEnv env) : env_(std::move(env)) {}

  Status Run(report::Job& job) override {
    auto& db = *env_.db.db;
    // The same period in two forms: P_ goes to the lookups, P8_ is compared with dates stripped by
    // Digits8.
    P_ = env_.period.iso;
    P8_ = env_.period.ymd;
    const std::string& p6 = env_.period.yymmdd;
    job.Update("processing", 3, "🔄 Memuat referensi suku bunga LPS & data pendukung...");
    auto& dep = *env_.deposito;
    // Fallback figures (no rates, no interest) must not pass for real ones.
    if (auto st = dep.Preload(P_); !st) return Fail("Error memuat data pendukung simpanan: " + st.error().Message());
    if (job.Cancelled()) return {};
    const std::string& m = env_.db.main_name;
    std::vector<std::string> reads;
    // The two core-banking layouts need different queries. For the older one, the "RE Folder"
    // method takes its second source from the database named with the suffix "_re".
    if (IsPQAGen2(env_.db.db, m, env_.cfg.get())) {
      reads = env_.query->BuildGen2QuerySimpanan(m, P_, env_.kantor);
    } else {
      std::string metode = env_.cfg ? env_.cfg->Get("LBI_METODE_PERHITUNGAN") : "";
      reads = env_.query->BuildGen1QuerySimpanan(m, metode == "RE Folder" ? m + "_re" : m, p6, env_.kantor);
    }
    job.Update("processing", 10, "🔄 Mulai membaca data simpanan...");
    pre_tab_ = env_.cfg ? env_.cfg->Get("SCV_PREFIX_REKENING_TAB") : "";
    pre_dep_ = env_.cfg ? env_.cfg->Get("SCV_PREFIX_REKENING_DEP") : "";
    // Looked up once, after Preload, because accounts whose status is not "B" all use the rate of
    // the period.
    r0_ = dep.GetSukuBungaLPS(P_);
    return WriteAccounts(job, db, dep, reads);
  }

 private:
  // Reads the accounts and writes their rows and their joint owners' shares
  // into the work copies the runner handed over, fresh and empty.
  Status WriteAccounts(report::Job& job, database::DB& db, DepositoHelper& dep, const std::vector<std::string>& reads) {
    std::string ts = env_.Target("scv_simpanan"), tj = env_.Target("scv_simpanan_joint");
    const std::string hs = InsertHead("scv_simpanan", ts), hj = InsertHead("scv_simpanan_joint", tj);

    // The rows are numbered here: written by several writers, they keep the
    // read's order.
    auto last_s = LastId(db, ts);
    if (!last_s) return Fail("Error insert batch simpanan: " + last_s.error().Message());
    auto last_j = LastId(db, tj);
    if (!last_j) return Fail("Error insert batch joint: " + last_j.error().Message());
    // These hold the last number used and are raised before use: a last id of 0 numbers the first
    // row 1.
    int64_t next_s = *last_s, next_j = *last_j;
    SimpananBatch sb, jb;
    std::vector<ScvRow> srows, jrows;
    std::atomic<int64_t> written{0};
    // The row callback can only return a bool, so the binding error is kept here for the report
    // after the read.
    std::optional<Error> bad_row;
    InsertLanes lanes(db);
    // Queued batches use the lanes, the counter and the insert heads by reference. Those are
    // declared earlier, and Finish is called on every path once a batch may be queued.
    BatchWriter writer(job, kNumberedWriters);
    // Moves the pending savings and joint rows into one job, so the rows of an account travel
    // together. `last` is captured by value because the parameter is gone by the time a writer
    // runs the job.
    auto write = [&](bool last) {
      writer.Put([&, last, s = std::move(sb), j = std::move(jb)]() -> Status {
        return lanes.Run([&](database::PreparedInserts& ins) -> Status {
          if (auto st = InsertBatch(ins, hs, s); !st)
            return Fail((last ? "Error insert sisa batch simpanan: " : "Error insert batch simpanan: ") +
                        st.error().Message());
          // fetch_add returns the count before the addition, so the batch size is added again:
          // 2000 written plus a batch of 1000 reports 3000.
          int64_t now = written.fetch_add(static_cast<int64_t>(s.size())) + static_cast<int64_t>(s.size());
          // An empty joint batch writes nothing.
          if (auto st = InsertBatch(ins, hj, j); !st)
            return Fail((last ? "Error insert sisa batch joint: " : "Error insert batch joint: ") +
                        st.error().Message());
          if (!last) job.Update("processing", 50, fmt::Sprintf("Diproses: %d simpanan...", now));
          return {};
        });
      });
      // A moved-from vector has unspecified contents, so both are made empty again before the next
      // row.
      sb = SimpananBatch();
      jb = SimpananBatch();
    };
    auto each = [&](const database::Row& row) {
      if (job.Cancelled() || writer.Failed()) return false;
      srows.clear();
      jrows.clear();
      Process(row, dep, &srows, &jrows);
      // Each table numbers its rows from its own counter.
      for (auto [rows, batch, next] : {std::tuple(&srows, &sb, &next_s), std::tuple(&jrows, &jb, &next_j)})
        for (auto& r : *rows)
          if (auto bound = AppendRow(++*next, r, *batch); !bound) {
            bad_row = bound.error();
            return false;
          }
      // Only the savings rows decide when a batch is full. The joint batch goes along at whatever
      // size it has, since one account can add several rows to it.
      if (sb.size() >= kBatchRows) write(false);
      return true;
    };
    Status st;
    for (const auto& sql : reads)
      if (st = db.QueryEach(sql, each); !st || bad_row || job.Cancelled() || writer.Failed()) break;
    // The remainder is written only after a clean read; a stopped or failed run drops it.
    if (st && !bad_row && !job.Cancelled() && !writer.Failed() && (!sb.empty() || !jb.empty())) write(true);
    // Finish comes first, so a write error is reported ahead of a bad row. The stop is checked
    // before the read's status, so a read cut short by the user does not count as a failure.
    if (Status w = writer.Finish(); !w) return Fail(w.error().Message());
    if (bad_row) return Fail("Error insert batch simpanan: " + bad_row->Message());
    if (job.Cancelled()) return {};
    // A read that breaks off mid-stream is a failure, not a shorter result.
    if (!st) return Fail("Error query simpanan: " + st.error().Message());
    if (job.Cancelled()) return {};
    // Joint owners without a customer row stay: updateData adds their customers
    // from the core-banking records, whichever of DN and DS ran first.
    job.Update("done", 100, fmt::Sprintf("✅ Selesai! %d simpanan disimpan.", written.load()));
    return {};
  }

  // Settles rate, category and dates from the row, lets a rollover replace them for time deposits,
  // then adds the owners and amounts.
  void Process(const database::Row& row, DepositoHelper& dep, std::vector<ScvRow>* sb, std::vector<ScvRow>* jb) {
    std::string n = CleanText(Cell(row, "no_rekening"));
    std::string status = CleanText(Cell(row, "status_dana"));
    std::string s = FormatDateNasabah(Cell(row, "tgl_register"));
    double r = Number(row, "suku_bunga");
    std::string k = Cell(row, "jenis_simpanan");
    // The prefixed number goes into the report and the joint rows. The rollover and accrual
    // lookups keep using the plain n.
    std::string rek = n;
    if (k == "TAB" && !pre_tab_.empty()) rek = pre_tab_ + n;
    if (k == "DEP" && !pre_dep_.empty()) rek = pre_dep_ + n;
    std::string mt;
    double l = 0;
    std::string kategori;
    // Status "B" is measured against the rate at the account's registration date, other accounts
    // against the period's rate. Only a rate strictly above the limit gives "2.B": 4.5 against
    // 4.25 does, 4.25 does not.
    if (status == "B") {
      mt = FormatDateNasabah(Cell(row, "tgl_jt"));
      l = dep.GetSukuBungaLPS(s);
      kategori = r > l ? "2.B" : "1";
    } else {
      l = r0_;
      kategori = r > r0_ ? "2.B" : "1";
    }
    // Accounts without status "B" arrive with mt empty and take the period's date.
    if (mt.empty() || mt == "null" || mt == "18991231") mt = P_;
    // A start after the period is cut back to it: 20240215 in a period of 20240131 becomes
    // 20240131.
    std::string t = Digits8(s) <= P8_ ? s : P8_;
    if (l <= 0) l = dep.GetSukuBungaLPS(t);
    int64_t accrual = 0;
    std::string tgl_accrual;
    if (k == "DEP") {
      // Replaces rate, maturity, start and limit with those of a rollover record; jt and reg name
      // the columns that hold the dates in force.
      auto apply = [&](const RolloverPtr& rec, const char* jt, const char* reg) {
        r = utils::ToFloat64(database::Value::Of(database::Value::Type::Text, Field(rec, "suku_bunga_lama")));
        mt = ParseSafe(Field(rec, jt), P_);
        // An unreadable registration date becomes 1900-01-01, which is then also the date used for
        // the rate lookup.
        std::string rr = ParseSafe(Field(rec, reg), "1900-01-01");
        t = Digits8(rr) <= Digits8(P_) ? rr : P8_;
        l = dep.GetSukuBungaLPS(t);
        if (r > l) kategori = "2.B";
      };
      // The last rollover supplies its new dates. Failing that, the following one supplies its old
      // dates, the terms that held before it. With neither, the row's own values stay.
      if (auto rec = dep.AmbilPerpanjanganTerakhir(n, P_))
        apply(rec, "tgl_jt_baru", "tgl_registrasi_baru");
      else if (auto nx = dep.AmbilPerpanjanganTerakhirBerikut(n, P_))
        apply(nx, "tgl_jt_lama", "tgl_registrasi_lama");
      accrual = dep.HitungSaldoBungaAccrual(n, P_);
      tgl_accrual = P_;
      // Accrual ends at maturity when that comes before the period: 20 January for a period of 31
      // January. If either date is unreadable, the period's date stays.
      auto pd = ParseTanggalFlexible(P_), md = ParseTanggalFlexible(mt);
      if (pd && md && *pd > *md) tgl_accrual = *md;
    }
    std::string c = CleanText(Cell(row, "nasabah_id"));
    // Done before AddOwners, so the savings row and the joint rows carry the same customer number.
    if (c.empty()) c = "1";
    int64_t owners = AddOwners(row, c, rek, jb);
    int64_t saldo = RoundInt(Number(row, "saldo_akhir"));
    // The blocked amount cannot exceed the balance: 800 blocked on a balance of 500 is reported as
    // 500.
    int64_t blokir = std::min(RoundInt(Number(row, "saldo_blokir")), saldo);
    sb->push_back(NewRow("scv_simpanan"));
    sb->back()
        .Set("detail", "D")
        .Set("klasifikasi_rekening", owners > 1 ? "J" : "R")
        .Set("jml_pemilik", owners)
        .Set("cif", c)
        .Set("jenis_simpanan", k)
        .Set("no_rekening", rek)
        .Set("status_dana", status)
        .Set("tgl_mulai", t)
        .Set("jenis_tingkat_bunga", Cell(row, "jenis_tingkat_bunga"))
        .Set("tingkat_bunga", r)
        .Set("cashback", RoundInt(Number(row, "cashback")))
        .Set("tingkat_bunga_lps", l)
        .Set("kategori_bunga_simpanan", kategori)
        .Set("saldo", saldo)
        .Set("nominal_blokir", blokir)
        .Set("alasan_blokir", Cell(row, "alasan_blokir"))
        .Set("bunga_accrual", accrual)
        // Savings accrue no interest date: NULL, never the zero date a lenient
        // server would store for an empty text.
        .Set("tgl_accrual_terakhir", tgl_accrual.empty() ? database::Param(nullptr) : database::Param(tgl_accrual))
        .Set("tgl_jt", mt);
  }

  // The account's owners: the holder first, then each other owner once. A
  // joint account's shares go to `jb`; the number of owners is returned.
  static int64_t AddOwners(const database::Row& row, const std::string& c, const std::string& rek,
                           std::vector<ScvRow>* jb) {
    std::vector<std::string> others;
    std::string joint = Cell(row, "joint_account");
    if (!joint.empty()) {
      std::set<std::string> seen;
      // Text before the first semicolon is skipped, and without a semicolon there are no other
      // owners. For holder A, "A;B;C;B" gives B and C.
      size_t start = joint.find(';');
      while (start != std::string::npos) {
        size_t next = joint.find(';', start + 1);
        std::string piece =
            CleanText(joint.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1));
        // The set drops repeats while the vector keeps the order of the text.
        if (!piece.empty() && piece != c && seen.insert(piece).second) others.push_back(piece);
        start = next;
      }
    }
    int64_t owners = 1 + static_cast<int64_t>(others.size());
    if (owners > 1) {
      // The holder takes what the division leaves over, so the shares add up to 100: three owners
      // get 34, 33 and 33.
      int64_t q = 100 / owners;
      auto share = [&](const std::string& cif, int64_t persen) {
        jb->push_back(NewRow("scv_simpanan_joint"));
        jb->back().Set("detail", "D").Set("cif", cif).Set("no_rekening", rek).Set("persen_kepemilikan", persen);
      };
      share(c, 100 - q * (owners - 1));
      for (const auto& o : others) share(o, q);
    }
    return owners;
  }

  TaskEnv env_;
  // Set in Run before the first account is processed and unchanged afterwards; the queued writes
  // do not read them.
  std::string P_, P8_, pre_tab_, pre_dep_;
  double r0_ = 0;
};

}  // namespace

std::unique_ptr<StoppableTask> NewSimpananTask(TaskEnv env) { return std::make_unique<SimpananTask>(std::move(env)); }

}  // namespace tarvik::service::scv
