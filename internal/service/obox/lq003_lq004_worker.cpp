// Forms LQ003 and LQ004: the ten depositors with the largest fund inflows
// (outflows) over savings, time deposits and interbank liabilities in the 14
// days up to the report date. Amounts are summed per depositor across all three
// sources before the ten are chosen, so nobody is cut out by a per-source limit.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/exact_decimal.h"

namespace tarvik::service::obox {
namespace {

// What tells the inflow form from the outflow form.
struct FlowForm {
  const char* msg_tab;
  const char* msg_dep;
  const char* msg_abp;
  int my_kode;               // savings and deposits: 100 or 200
  const char* tab_kode;      // kode_trans, transfer setting off
  const char* tab_kode_aba;  // kode_trans, transfer setting on
  const char* dep_kode;
  const char* dep_kode_aba;
  bool outflow;
};

const FlowForm kLq003{"🔄 Memproses tabungan...",
                      "🔄 Memproses deposito...",
                      "🔄 Memproses ABP...",
                      100,
                      "'100'",
                      "'100', '115'",
                      "'100'",
                      "'100', '115'",
                      false};
const FlowForm kLq004{"🔄 Memproses penarikan tabungan...",
                      "🔄 Memproses penarikan deposito...",
                      "🔄 Memproses penarikan ABP...",
                      200,
                      "'200', '203'",
                      "'200', '203', '215'",
                      "'200'",
                      "'200', '215'",
                      true};

// A customer number cleaned as the database's LEFT(TRIM(REPLACE(...)), 25)
// does it: only blanks trimmed, 25 characters (not bytes) kept; NULL is empty.
std::string CleanNumber(const database::Value& v) {
  std::string out;
  out.reserve(v.Text().size());
  for (char c : v.Text())
    if (c != ',' && c != '.' && c != '-' && c != '/') out.push_back(c);
  const size_t from = out.find_first_not_of(' ');
  if (from == std::string::npos) return {};
  out.erase(out.find_last_not_of(' ') + 1);
  out.erase(0, from);
  out.resize(text::CutToChars(out, 25).size());
  return out;
}

// One candidate row of the work twin, as it is written there.
struct Candidate {
  std::string no_cif;
  database::Value nama;
  std::string no_id;
  const char* jenis;
  utils::ExactDecimal nominal;
};

// The window's flows of both sources (savings 0, deposits 1) per depositor
// (per account for the outflows), each with its source account's nasabah_id,
// and each customer's flows of each source, linked in the order read.
struct Flows {
  struct Flow {
    database::Value nid;  // the account's, as read
    utils::ExactSum total;
    int64_t next = -1;
  };
  struct Customer {
    int64_t first[2] = {-1, -1}, last[2] = {-1, -1};
  };
  std::vector<Flow> flows[2];
  std::unordered_map<std::string, Customer> customers;  // by CollationKey(nid)
};

// The form's columns, whose widths the twin keeps: a number is grouped as stored.
constexpr size_t kNoCifChars = 20;
constexpr int kNominalScale = 2;

// A depositor number's total over its positive candidates, with the first
// such candidate (whose texts the form shows) and the largest (whose kind of
// funds contributed most); numbers and amounts as the twin stores them.
struct Total {
  size_t first = 0, largest = 0;
  __int128 cents = 0, largest_cents = 0;
  bool positive = false;
};

// Each number's Total, in the order the numbers are first met.
std::vector<Total> Totals(const std::vector<Candidate>& candidates) {
  std::vector<Total> totals;
  std::unordered_map<std::string, size_t> total_of;
  total_of.reserve(candidates.size());
  std::string key;  // reused: no allocation per candidate
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    const __int128 cents = utils::RoundUnits(c.nominal, kNominalScale);
    CollationKeyInto(text::CutToChars(c.no_cif, kNoCifChars), key);
    auto [it, fresh] = total_of.try_emplace(key, totals.size());
    if (fresh) totals.push_back({i, i, 0, cents, false});
    Total& t = totals[it->second];
    if (cents > t.largest_cents) {
      t.largest = i;
      t.largest_cents = cents;
    }
    if (cents <= 0) continue;
    if (!t.positive) t.first = i;
    t.positive = true;
    t.cents += cents;
  }
  return totals;
}

// The places in `totals` of the ten largest positive totals, largest first;
// equal totals in the order met.
std::vector<size_t> TopTen(const std::vector<Total>& totals) {
  std::vector<size_t> order;
  for (size_t t = 0; t < totals.size(); ++t)
    if (totals[t].positive) order.push_back(t);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return totals[x].cents > totals[y].cents; });
  if (order.size() > 10) order.resize(10);
  return order;
}

class FlowWorker : public StoppableTask {
 public:
  FlowWorker(const TaskContext& tc, const FlowForm& f) : tc_(tc), f_(f) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    report::JobWrites writes;
    const auto [target, twin] = ClearFormTables(tc_, job, writes);
    const PeriodeDate d = tc_.date;
    const PeriodeDate start = AddDays(d, -14);

    job.Update("processing", 15, "🔄 Membaca parameter sistem...");
    const bool non_modul = IsOn(params, "OBX_SETTING_ABA_ABP_NON_MODUL");
    const bool qavi = IsOn(params, "OBX_SETTING_NO_REKENING_ABA_QAVI");
    const bool via_aba = IsOn(params, "OBX_TRANSAKSI_VIA_ABA_MASUK_LQ003_LQ004");
    const bool id_no_id = IsOn(params, "OBX_ID_BADAN_USAHA_MENGACU_KE_NO_ID");
    auto lq = GetLqFallbackColumns(db, tc_.db.main_name);
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);

    auto read = ReadDepositors(job, writes, lq, via_aba, id_no_id, start, d);
    if (!read) return Fail(read.error());
    std::vector<Candidate>& candidates = *read;
    job.Update("processing", 65, f_.msg_abp);
    if (Status st = non_modul ? AbpLedger(db, candidates, start, d, qavi) : AbpModule(db, candidates, start, d, qavi);
        !st)
      return st;
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);

    job.Update("processing", 85, "🔄 Menyimpan data ke tabel utama...");
    WriteCandidates(db, job, writes, twin, FormInsert(tc_.Code(), twin, true), candidates);
    const std::vector<Total> totals = Totals(candidates);
    const std::vector<size_t> order = TopTen(totals);
    job.Update("processing", 95, "🔄 Memperbarui jenis DPK...");
    if (auto st = CopyTopTen(db, writes, target, candidates, totals, order); !st) return st;
    if (auto r = writes.Result(); !r) return r;
    job.Update("processing", 100, "✅ " + tc_.Name() + " selesai.");
    return {};
  }

 private:
  // Savings and deposits: every depositor (every account for the outflows)
  // is a candidate. The window's transactions, the accounts and the
  // customers are each read once and met here, so no grouping or join runs
  // in the database over the whole window.
  Result<std::vector<Candidate>> ReadDepositors(report::Job& job, report::JobWrites& writes,
                                                const std::vector<std::string>& lq, bool via_aba, bool id_no_id,
                                                const PeriodeDate& start, const PeriodeDate& d) {
    auto& db = *tc_.db.db;
    job.Update("processing", 25, f_.msg_tab);
    Flows flows;
    ReadFlows(db, writes, flows, 0, "tabung", "tabtrans", "pokok", via_aba ? f_.tab_kode_aba : f_.tab_kode, start, d,
              "kandidat 1");
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    job.Update("processing", 45, f_.msg_dep);
    ReadFlows(db, writes, flows, 1, "deposito", "deptrans", "pokok_trans", via_aba ? f_.dep_kode_aba : f_.dep_kode,
              start, d, "kandidat 2");
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    std::vector<Candidate> candidates = Depositors(db, writes, lq, id_no_id, flows);
    if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
    return candidates;
  }

  // The ten numbers of `order` into the form, each with its first positive
  // candidate's texts and its largest candidate's kind of funds.
  Status CopyTopTen(database::Executor& db, report::JobWrites& writes, const std::string& target,
                    const std::vector<Candidate>& candidates, const std::vector<Total>& totals,
                    const std::vector<size_t>& order) {
    const FormInsert insert(tc_.Code(), target);
    FormBatch batch(insert, db, writes, "salin ke tabel utama");
    for (size_t at : order) {
      const Total& t = totals[at];
      const Candidate& c = candidates[t.first];
      FormRow row = insert.Row();
      row.Set("flag_detail", "D")
          .Set("no_cif", c.no_cif)
          .Set("nama_nasabah", c.nama)
          .Set("no_id", c.no_id)
          .Set("jenis_dpk", candidates[t.largest].jenis)
          .Set("nominal", utils::FormatUnits(t.cents, kNominalScale));
      if (auto st = batch.Add(row); !st) return st;
    }
    batch.Flush();
    return {};
  }

  // The window's transactions of `trans` summed per account, met with the
  // accounts of `acc` (for the outflows only savings accounts that are no
  // interbank account): per depositor, or per account for the outflows.
  void ReadFlows(database::Executor& db, report::JobWrites& writes, Flows& out, int src, const std::string& acc,
                 const std::string& trans, const std::string& amount, const char* kode, const PeriodeDate& start,
                 const PeriodeDate& d, const char* step) {
    std::unordered_map<std::string, utils::ExactSum> of_account;
    std::string key;  // reused: no allocation per row
    writes.Check(step, db.QueryEach("SELECT " + trans + ".no_rekening, " + trans + "." + amount + " FROM " +
                                        tc_.Core(trans) + " " + trans + " WHERE " + trans + ".tgl_trans > '" +
                                        start.iso + "' AND " + trans + ".tgl_trans <= '" + d.iso + "' AND " + trans +
                                        ".my_kode_trans = " + std::to_string(f_.my_kode) + " AND " + trans +
                                        ".kode_trans IN (" + kode + ")",
                                    [&](const database::Row& r) {
                                      CollationKeyInto(r[0].Text(), key);
                                      auto it = of_account.find(key);
                                      if (it == of_account.end()) it = of_account.emplace(key, utils::ExactSum{}).first;
                                      it->second.Add(r[1]);
                                      return true;
                                    }));
    auto& flows = out.flows[src];
    std::string accounts = "SELECT " + acc + ".no_rekening, " + acc + ".nasabah_id FROM " + tc_.Core(acc) + " " + acc;
    if (f_.outflow && acc == "tabung") accounts += " WHERE (tabung.abp = 0 OR tabung.abp IS NULL)";
    // A customer's accounts in key order: the candidates are numbered as met.
    accounts += " ORDER BY " + acc + ".no_rekening";
    writes.Check(step, db.QueryEach(accounts, [&](const database::Row& r) {
      CollationKeyInto(r[0].Text(), key);
      auto a = of_account.find(key);
      // A NULL customer joins no customer.
      if (a == of_account.end() || r[1].IsNull()) return true;
      CollationKeyInto(r[1].Text(), key);
      auto& c = out.customers.try_emplace(key).first->second;
      if (f_.outflow || c.first[src] < 0) {
        const auto at = static_cast<int64_t>(flows.size());
        flows.push_back({r[1], {}, -1});
        (c.first[src] < 0 ? c.first[src] : flows[c.last[src]].next) = at;
        c.last[src] = at;
      }
      if (!a->second.IsNull()) flows[c.last[src]].total.Add(a->second.Sum());
      return true;
    }));
  }

  // The candidates of both sources in the customers' key order, savings
  // first. The database only chooses the texts; they are cleaned here.
  std::vector<Candidate> Depositors(database::Executor& db, report::JobWrites& writes,
                                    const std::vector<std::string>& lq, bool id_no_id, const Flows& flows) {
    std::vector<Candidate> savings, deposits;
    if (flows.customers.empty()) return savings;
    std::string id = id_no_id ? "x.nid_no" : "IF(IFNULL(x.jenis_debitur, '') <> '0', x.slik_npwp, x.nid_no)";
    const std::string sql = "SELECT x.nid, TRIM(IFNULL(x.no_cif_slik, '')) <> '', x.no_cif_slik, x.nama, " + id +
                            " FROM (SELECT nasabah.nasabah_id AS nid, " + lq[0] + ", " + lq[1] + ", " + lq[2] +
                            ", nasabah.nama_nasabah AS nama, nasabah.no_id AS nid_no FROM " + tc_.Core("nasabah") +
                            " nasabah) x ORDER BY x.nid";
    std::string key;  // reused: no allocation per row
    writes.Check("kandidat 1", db.QueryEach(sql, [&](const database::Row& r) {
      CollationKeyInto(r[0].Text(), key);
      auto c = flows.customers.find(key);
      if (c == flows.customers.end()) return true;
      const bool slik = r[1].AsInt() != 0;
      const std::string slik_no = slik ? CleanNumber(r[2]) : std::string(), no_id = CleanNumber(r[4]);
      for (int src = 0; src < 2; ++src)
        for (int64_t i = c->second.first[src]; i >= 0; i = flows.flows[src][i].next) {
          const auto& f = flows.flows[src][i];
          (src ? deposits : savings)
              .push_back({slik ? slik_no : CleanNumber(f.nid), r[3], no_id, src ? "2" : "1", f.total.Sum()});
        }
      return true;
    }));
    savings.insert(savings.end(), std::make_move_iterator(deposits.begin()), std::make_move_iterator(deposits.end()));
    return savings;
  }

  // Every candidate into the twin, numbered on from its last id, a thousand
  // rows a statement, in parts written side by side: the ids keep the order.
  static void WriteCandidates(database::Executor& db, report::Job& job, report::JobWrites& writes,
                              const std::string& twin, const FormInsert& insert,
                              const std::vector<Candidate>& candidates) {
    if (candidates.empty()) return;
    auto last = db.QueryRow("SELECT IFNULL(MAX(id), 0) FROM " + twin);
    if (!writes.Check("kandidat", last)) return;
    const int64_t base = *last ? (**last)[0].AsInt() : 0;
    auto write = [&](size_t from, size_t to) {
      constexpr size_t kChunk = 1000;
      for (size_t at = from; at < to && !job.Cancelled(); at += kChunk) {
        const size_t n = std::min(kChunk, to - at);
        std::vector<database::Param> args;
        args.reserve(n * 7);
        for (size_t i = 0; i < n; ++i) {
          const Candidate& c = candidates[at + i];
          FormRow row = insert.Row();
          row.Set("flag_detail", "D")
              .Set("no_cif", c.no_cif)
              .Set("nama_nasabah", c.nama)
              .Set("no_id", c.no_id)
              .Set("jenis_dpk", c.jenis)
              .Set("nominal", utils::FormatUnits(c.nominal.units, c.nominal.scale));
          if (!writes.Check("kandidat", insert.Bind(row, args, base + static_cast<int64_t>(at + i) + 1))) return;
        }
        writes.Check("kandidat", db.ExecV(insert.Statement(n), args));
      }
    };
    constexpr size_t kParts = 3, kPartRows = 20000;
    const size_t parts = std::clamp<size_t>(candidates.size() / kPartRows, 1, kParts);
    const size_t per = (candidates.size() + parts - 1) / parts;
    database::WatchedThreads others;
    for (size_t p = 1; p < parts; ++p)
      others.Add([&, p] { write(p * per, std::min(candidates.size(), (p + 1) * per)); });
    write(0, std::min(candidates.size(), per));
    others.Join();
  }

  static void Add(std::vector<Candidate>& candidates, const std::string& bank_no, const std::string& nama,
                  double nominal) {
    std::string no = CleanIDNumber(bank_no);
    if (nama.empty() && no.empty()) return;
    char amount[64];
    std::snprintf(amount, sizeof amount, "%.0f", nominal);
    candidates.push_back({no, database::Value::Of(database::Value::Type::Text, nama), no, "3",
                          utils::ParseExactDecimal(amount).value_or(utils::ExactDecimal{})});
  }

  Status AbpModule(database::Executor& db, std::vector<Candidate>& candidates, const PeriodeDate& start,
                   const PeriodeDate& d, bool qavi) {
    std::string col = "''";
    if (!qavi && database::ColumnExists(db, tc_.db.main_name, "abp", "no_alternatif"))
      col = "no_alternatif";
    else if (database::ColumnExists(db, tc_.db.main_name, "abp", "no_rekening"))
      col = "no_rekening";
    auto rows = db.Query("SELECT no_rekening, nama_bank, " + col + " AS bank_no, jenis FROM " + tc_.Core("abp") +
                         " WHERE jenis < 50 "
                         "ORDER BY no_rekening");
    if (!rows) return Fail(fmt::Errorf("baca antarbank pasiva: %w", rows.error()));
    const std::string kode = f_.outflow ? "kode_trans IN (200, 203)" : "kode_trans = 100";
    const int grp = f_.outflow ? 2 : 1;
    // Every account's window in one grouped read, by the account as the core compares numbers.
    std::unordered_map<std::string, database::Row> sums;
    Status read = db.QueryEach(
        "SELECT no_rekening, SUM(giro_pokok), SUM(tab_pokok), SUM(dep_pokok) FROM " + tc_.Core("abptrans") +
            " WHERE FLOOR(my_kode_trans/100) = ? AND tgl_trans > ? AND tgl_trans <= ? AND " + kode +
            " GROUP BY no_rekening",
        [&](const database::Row& s) {
          if (!s[0].IsNull()) sums.emplace(CollationKey(s[0].Text()), s);
          return true;
        },
        grp, start.iso, d.iso);
    if (!read) return Fail(fmt::Errorf("baca transaksi antarbank pasiva: %w", read.error()));
    for (const auto& r : *rows) {
      const auto s = sums.find(CollationKey(StrVal(r[0])));
      std::string jenis = StrVal(r[3]);
      double amount = 0;
      if (s != sums.end()) {
        if (jenis == "10")
          amount = FloatVal(s->second[1]);
        else if (jenis == "20" || jenis == "25")
          amount = FloatVal(s->second[2]);
        else if (jenis == "30" || jenis == "35" || jenis == "40")
          amount = FloatVal(s->second[3]);
      }
      Add(candidates, StrVal(r[2]), StrVal(r[1]), RoundHalfAway(amount));
    }
    return {};
  }

  Status AbpLedger(database::Executor& db, std::vector<Candidate>& candidates, const PeriodeDate& start,
                   const PeriodeDate& d, bool qavi) {
    std::string kas;
    auto tellers = db.Query("SELECT DISTINCT kode_perk_kas FROM " + tc_.Core("sys_daftar_user") +
                            " WHERE kode_perk_kas IS NOT NULL AND kode_perk_kas <> '' ORDER BY kode_perk_kas");
    if (!tellers) return Fail(fmt::Errorf("baca rekening kas: %w", tellers.error()));
    for (const auto& r : *tellers) kas += StrVal(r[0]) + "_";
    std::string col = "''";
    if (!qavi && database::ColumnExists(db, tc_.db.main_name, "lbi_antarbank", "no_rekening_bank"))
      col = "no_rekening_bank";
    else if (database::ColumnExists(db, tc_.db.main_name, "lbi_antarbank", "no_rekening"))
      col = "no_rekening";
    auto rows = db.Query(
        "SELECT " + col + " AS bank_no, nama_bank, kode_perk, jenis FROM " + tc_.Core("lbi_antarbank") +
        " WHERE aba_or_abp = 'ABP' AND jenis < 50 AND kode_perk IS NOT NULL AND kode_perk <> '' GROUP BY kode_perk");
    if (!rows) return Fail(fmt::Errorf("baca antarbank pasiva: %w", rows.error()));
    const std::string side = f_.outflow ? "debet" : "kredit";
    // Every ledger account's sum in one grouped read, by the account as the core compares codes.
    std::unordered_map<std::string, double> sums;
    if (!rows->empty()) {
      std::string in;
      std::vector<database::Param> args;
      in += database::Placeholders(rows->size());
      for (const auto& r : *rows) args.emplace_back(StrVal(r[2]));
      args.emplace_back(start.iso);
      args.emplace_back(d.iso);
      args.emplace_back(kas);
      Status read = db.QueryEachV("SELECT td.kode_perk, SUM(td." + side + ") FROM " + tc_.Core("transaksi_detail") +
                                      " td WHERE td.kode_perk IN (" + in +
                                      ") AND td.master_id IN (SELECT DISTINCT d2.master_id FROM " +
                                      tc_.Core("transaksi_detail") + " d2 JOIN " + tc_.Core("transaksi_master") +
                                      " m ON m.trans_id = d2.master_id WHERE m.tgl_trans > ? AND m.tgl_trans <= ? AND "
                                      "INSTR(?, d2.kode_perk) > 0) GROUP BY td.kode_perk",
                                  args, [&](const database::Row& s) {
                                    if (!s[0].IsNull()) sums.emplace(CollationKey(s[0].Text()), FloatVal(s[1]));
                                    return true;
                                  });
      if (!read) return Fail(fmt::Errorf("baca transaksi antarbank pasiva: %w", read.error()));
    }
    for (const auto& r : *rows) {
      const auto s = sums.find(CollationKey(StrVal(r[2])));
      Add(candidates, StrVal(r[0]), StrVal(r[1]), RoundHalfAway(s == sums.end() ? 0 : s->second));
    }
    return {};
  }

  TaskContext tc_;
  const FlowForm& f_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewLq003Worker(const TaskContext& tc) {
  return std::make_unique<FlowWorker>(tc, kLq003);
}
std::unique_ptr<StoppableTask> NewLq004Worker(const TaskContext& tc) {
  return std::make_unique<FlowWorker>(tc, kLq004);
}

}  // namespace tarvik::service::obox
