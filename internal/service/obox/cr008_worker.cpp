// Form CR008: the loans whose balance fell through principal repayments in the
// 14 days up to the report date, with the cause.
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/exact_decimal.h"

namespace tarvik::service::obox {
namespace {

// A loan's figures, each selected under its name and read by it (besides the
// balances kBakiSebelum and kBakiSesudah).
// Billed (2xx) less repaid (3xx): up to the window's first day, and up to the
// report date without adjustments (below zero: the balance fell).
constexpr std::string_view kTagihanAwal = "tagihan_awal";
constexpr std::string_view kTagihan = "tagihan";
constexpr std::string_view kAngsuranTerakhir = "angsuran_terakhir";  // "<day>|<text>" of the last repayment

// One account's repayments of the window, summed.
struct Repaid {
  database::Value no_rekening, tgl_trans;
  utils::ExactSum total;
  std::string key;  // the account as the database compares it
};

using FigureMap = std::unordered_map<std::string, database::Row>;

// The figures of a loan whose balance fell; null for any other.
const database::Row* Decreased(const FigureMap& figures, const std::string& key) {
  auto f = figures.find(key);
  return f != figures.end() && !f->second[kTagihan].IsNull() && FloatVal(f->second[kTagihan]) < 0 ? &f->second
                                                                                                  : nullptr;
}

class Cr008Worker : public StoppableTask {
 public:
  explicit Cr008Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    report::JobWrites writes;
    // Counts up to 999 fit.
    const CrStart start = StartCrForm(
        tc_, job, writes, {"jml_rek_sebelum decimal(5,2) DEFAULT 0.00", "jml_rek decimal(5,2) DEFAULT 0.00"});
    const auto& [target, twin] = start.tables;
    const auto opt = GetCrFallbackColumns(db, tc_.db.main_name);
    auto repaid = ReadRepaid(job, start.d);
    if (!repaid) return Fail(repaid.error());
    auto rows = Candidates(job, *repaid, start, opt);
    if (!rows) return Fail(rows.error());
    job.Update("processing", 30, fmt::Sprintf("🔄 Memproses %d rekening...", rows->size()));
    const Figures figures = ReadFigures(*rows, start.d);
    if (auto st = WriteRows(job, writes, twin, *rows, figures, start.d); !st) return st;
    CopyToForm(db, writes, target, twin, start.cfg.n);
    job.Update("processing", 88, "🔄 Memperbarui jumlah rekening per CIF...");
    UpdateJmlRek(db, writes, target, start.d);
    if (auto res = writes.Result(); !res) return res;
    job.Update("processing", 100, "✅ " + tc_.Name() + " selesai.");
    return {};
  }

 private:
  // The window's repayments read once and summed per account here, then the
  // loans and customers of the largest looked up by key until the form has
  // its candidates (Candidates): no join or grouping runs over every
  // repayment. An account's row date is its first repayment of the window.
  Result<std::vector<Repaid>> ReadRepaid(report::Job& job, const PeriodeDate& d) {
    auto& db = *tc_.db.db;
    const PeriodeDate s = AddDays(d, -13);
    std::vector<Repaid> repaid;
    {
      std::unordered_map<std::string, size_t> at_key;
      bool stopped = false;
      auto st = db.QueryEach("SELECT a.no_rekening, a.tgl_trans, a.pokok FROM " + tc_.Core("kretrans") +
                                 " a WHERE a.tgl_trans BETWEEN '" + s.iso + "' AND '" + d.iso +
                                 "' AND a.my_kode_trans = 300 AND a.pokok > 0",
                             [&](const database::Row& r) {
                               const auto &no = r["no_rekening"], &tgl = r["tgl_trans"];
                               if (job.Cancelled()) return !(stopped = true);
                               auto [it, fresh] = at_key.try_emplace(CollationKey(StrVal(no)), repaid.size());
                               if (fresh) repaid.push_back({no, tgl, {}, it->first});
                               Repaid& p = repaid[it->second];
                               // One account written in several ways: the same text whatever the read's order.
                               if (no.Text() < p.no_rekening.Text()) p.no_rekening = no;
                               if (!tgl.IsNull() && (p.tgl_trans.IsNull() || tgl.Text() < p.tgl_trans.Text()))
                                 p.tgl_trans = tgl;
                               p.total.Add(r["pokok"]);
                               return true;
                             });
      if (stopped || job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      if (!st) return Fail(fmt::Errorf("query cr_008 failed: %w", st.error()));
    }
    // The largest sums first, equal ones in account order: the work rows are
    // numbered in this order, whatever order the repayments were read in.
    std::sort(repaid.begin(), repaid.end(), [](const Repaid& x, const Repaid& y) {
      const int scale = std::max(x.total.Sum().scale, y.total.Sum().scale);
      const auto a = utils::RescaleUnits(x.total.Sum(), scale), b = utils::RescaleUnits(y.total.Sum(), scale);
      return a != b ? a > b : x.key < y.key;
    });
    return repaid;
  }

  // The candidate rows as the joined read gave them: the account and its row
  // date beside its loan's and customer's columns, the largest sums first.
  Result<std::vector<database::Row>> Candidates(report::Job& job, const std::vector<Repaid>& repaid,
                                                const CrStart& start, const std::vector<std::string>& opt) {
    auto& db = *tc_.db.db;
    const auto& cfg = start.cfg;
    const bool chanelling = start.chanelling;
    const size_t limit = static_cast<size_t>(std::max<int64_t>(cfg.n + 30, 130));
    std::string cols = "b.no_rekening AS kredit_no_rekening, b.kode_kantor, c.nama_nasabah, " + opt[6] + ", " + opt[5] +
                       ", " + opt[4] + ", c.nasabah_id, " + opt[0] + ", c.no_id, " + opt[1] +
                       ", b.jml_pinjaman, b.bi_gol_debitur, b.tgl_jatuh_tempo";
    std::string from = " FROM " + tc_.Core("kredit") + (cfg.gen2 ? " b JOIN " : " b LEFT JOIN ") + tc_.Core("nasabah") +
                       " c ON b.nasabah_id = c.nasabah_id";
    // Each chosen account with its loan's row (none: a first-generation
    // account without a loan, kept by its left join unless channelled loans
    // stay out).
    std::vector<std::pair<const Repaid*, std::optional<database::Row>>> chosen;
    const bool without_loan = !cfg.gen2 && !chanelling;
    constexpr size_t kChunk = 500;
    for (size_t at = 0; at < repaid.size() && chosen.size() < limit; at += kChunk) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const size_t n = std::min(kChunk, repaid.size() - at);
      std::string sql = "SELECT " + cols + from + " WHERE b.no_rekening IN (";
      std::vector<database::Param> args;
      sql += database::Placeholders(n);
      for (size_t i = 0; i < n; ++i) args.emplace_back(StrVal(repaid[at + i].no_rekening));
      sql += ")";
      if (chanelling) sql += " AND b.kode_chanelling = '000'";
      std::unordered_map<std::string, database::Row> loan_of;
      auto st = db.QueryEachV(sql, args, [&](const database::Row& r) {
        loan_of.emplace(CollationKey(StrVal(r["kredit_no_rekening"])), r);
        return true;
      });
      if (!st) return Fail(fmt::Errorf("query cr_008 failed: %w", st.error()));
      for (size_t i = 0; i < n && chosen.size() < limit; ++i) {
        const Repaid& a = repaid[at + i];
        auto k = loan_of.find(CollationKey(StrVal(a.no_rekening)));
        if (k != loan_of.end())
          chosen.emplace_back(&a, k->second);
        else if (without_loan)
          chosen.emplace_back(&a, std::nullopt);
      }
    }
    auto names = std::make_shared<database::Columns>();
    names->names = {"no_rekening", "tgl_trans"};
    for (const auto& [a, k] : chosen)
      if (k) {
        for (const auto& c : k->ColumnNames()) names->names.push_back(c);
        break;
      }
    std::vector<database::Row> rows;
    for (const auto& [a, k] : chosen) {
      std::vector<database::Value> v = {a->no_rekening, a->tgl_trans};
      for (size_t c = 2; c < names->names.size(); ++c) v.push_back(k ? (*k)[c - 2] : database::Value::Null());
      rows.emplace_back(names, std::move(v));
    }
    return rows;
  }

  // Each candidate's figures (by its CollationKey), and for the decreases
  // topped up before, the balances before the last top-up day and on it.
  struct Figures {
    std::vector<LoanCuts> loans;  // the candidates', in their order
    FigureMap figures, plafons;
  };
  Figures ReadFigures(const std::vector<database::Row>& rows, const PeriodeDate& d) {
    auto& db = *tc_.db.db;
    Figures out;
    // Each candidate's figures from one read of the loans' transactions: the
    // sums up to the report date, its last top-up day and its last repayment.
    auto& loans = out.loans;
    for (const auto& r : rows) {
      auto pd = ParseDateAny(r["tgl_trans"]);
      loans.push_back({StrVal(r["no_rekening"]), {pd ? pd->iso : StrVal(r["tgl_trans"]), d.iso}});
    }
    // The sums read the transactions up to the report date only.
    auto upto = [](const std::string& e) { return "SUM(CASE WHEN t.tgl_trans <= t.cut1 THEN " + e + " END)"; };
    const std::string three = "CASE WHEN FLOOR(t.my_kode_trans/100) = 3";
    const std::string two = "CASE WHEN FLOOR(t.my_kode_trans/100) = 2";
    const std::string ket_cond =
        "t.tgl_trans <= t.cut1 AND t.my_kode_trans = '300' AND t.keterangan NOT LIKE '%nyesuai%'";
    // The balance before the first repayment of the window (cut0) and on the
    // report date (cut1).
    NamedList named{{kBakiSebelum, OutstandingPrincipal(Upto{0, false}, Upto{0, false})},
                    {kBakiSesudah, OutstandingPrincipal(Upto{1, true}, Upto{1, true})}};
    named.insert(
        named.end(),
        {
            {kTagihanAwal, upto(two + " AND t.tgl_trans <= t.cut0 THEN t.pokok ELSE 0 END") + " - " +
                               upto(three + " AND t.tgl_trans <= t.cut0 THEN t.pokok ELSE 0 END")},
            {kTagihan, upto(two + " AND t.keterangan NOT LIKE '%nyesuai%' THEN t.pokok ELSE 0 END") + " - " +
                           upto(three + " AND t.keterangan NOT LIKE '%nyesuai%' THEN t.pokok ELSE 0 END")},
            {kTambahTerakhir,
             "MAX(CASE WHEN t.kode_trans IN ('060', '061', '062', '069', '080') THEN t.tgl_trans END)"},
            {kAngsuranTerakhir, "MAX(CASE WHEN " + ket_cond + " THEN CONCAT_WS('|', t.tgl_trans, t.keterangan) END)"},
        });
    out.figures = LoanFigures(db, tc_.db.main_name, loans, NamedFigures(named), "", false);
    // Then, for the decreases topped up before, the balances up to the last top-up day.
    std::vector<LoanCuts> topped;
    for (const auto& l : loans)
      if (auto f = Decreased(out.figures, CollationKey(l.no_rekening)); f && !StrVal((*f)[kTambahTerakhir]).empty())
        topped.push_back({l.no_rekening, {StrVal((*f)[kTambahTerakhir])}});
    // The balances before the last top-up day (cut0) and on it.
    out.plafons = LoanFigures(db, tc_.db.main_name, topped,
                              NamedFigures({{kBakiSebelum, OutstandingPrincipal(Upto{0, false}, Upto{0, false})},
                                            {kBakiSesudah, OutstandingPrincipal(Upto{0, true}, Upto{0, true})}}),
                              "", false);
    return out;
  }

  // A row per candidate whose balance fell, with the cause of the fall, into the twin.
  Status WriteRows(report::Job& job, report::JobWrites& writes, const std::string& twin,
                   const std::vector<database::Row>& rows, const Figures& figs, const PeriodeDate& d) {
    auto& db = *tc_.db.db;
    auto kelompok = LoadKelompokDebitur(db, tc_.db.main_name);
    const OfficeCodes offices(db, tc_.db.main_name);
    const FormInsert insert(tc_.Code(), twin);
    FormBatch batch(insert, db, writes, "simpan rekening");
    const auto& loans = figs.loans;
    const auto& plafons = figs.plafons;
    // The text of the last repayment up to the report date (the largest of that day's).
    auto repayment_text = [](const database::Row& f) {
      const std::string v = StrVal(f[kAngsuranTerakhir]);
      const size_t bar = v.find('|');
      return bar == std::string::npos ? std::string() : v.substr(bar + 1);
    };
    for (size_t i = 0; i < rows.size(); ++i) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      auto progress = [&] {
        if ((i + 1) % 25 == 0 || i + 1 == rows.size())
          job.Update("processing", Step(30, 45, i + 1, rows.size()),
                     fmt::Sprintf("🔄 Memproses rekening... (%d/%d)", i + 1, rows.size()));
      };
      const std::string key = CollationKey(loans[i].no_rekening);
      const database::Row* f = Decreased(figs.figures, key);
      if (!f) {
        progress();
        continue;
      }
      const auto& fr = *f;
      double p2 = RoundHalfAway(FloatVal(fr[kBakiSesudah]));
      double p3 = FloatVal(fr[kTagihanAwal]);
      DebtorTexts t = ReadDebtorTexts(r, kelompok);

      double plafon_sebelum = FloatVal(r["jml_pinjaman"]), plafon_sesudah = plafon_sebelum;
      if (!StrVal(fr[kTambahTerakhir]).empty()) {
        auto pl = plafons.find(key);
        plafon_sebelum = pl != plafons.end() ? std::max(0.0, FloatVal(pl->second[kBakiSebelum])) : 0;
        plafon_sesudah = pl != plafons.end() ? std::max(0.0, FloatVal(pl->second[kBakiSesudah])) : 0;
      }
      const std::string ket = repayment_text(fr);
      std::string cause;
      auto jt = ParseDateAny(r["tgl_jatuh_tempo"]);
      if (ket.starts_with("Angsuran Pelunasan Sebagian") || ket.starts_with("Pelunasan Sebagian"))
        cause = "1";
      else if (p2 <= 0 && jt && jt->iso > d.iso)
        cause = "2";
      else if (p3 < 0)
        cause = "6";
      FormRow row = DebtorRow(insert, offices, r, t);
      row.Set("plafon_sebelum", plafon_sebelum)
          .Set("plafon_sesudah", plafon_sesudah)
          .Set("selisih_plafon", 0)
          .Set("baki_debet_sebelum", RoundHalfAway(FloatVal(fr[kBakiSebelum])))
          .Set("baki_debet_sesudah", p2)
          .Set("selisih_baki_debet", 0)
          .Set("jml_rek_sebelum", 0)
          .Set("jml_rek", 0)
          .Set("penyebab_penurunan", cause);
      if (auto st = batch.Add(row); !st) return st;
      progress();
    }
    batch.Flush();
    return {};
  }

  // The decreases of the form's size, largest first, from the twin into the form.
  void CopyToForm(database::Executor& db, report::JobWrites& writes, const std::string& target, const std::string& twin,
                  int64_t n) {
    writes.Exec(db, "hitung selisih",
                "UPDATE " + twin +
                    " SET selisih_plafon = plafon_sebelum - plafon_sesudah, selisih_baki_debet = baki_debet_sebelum - "
                    "baki_debet_sesudah");
    writes.Exec(db, "salin ke tabel utama",
                "INSERT INTO " + target + " SELECT * FROM " + twin +
                    " WHERE penyebab_penurunan <> '' AND selisih_baki_debet > 0 ORDER BY selisih_baki_debet DESC, "
                    "baki_debet_sebelum DESC, id LIMIT " +
                    std::to_string(n));
  }

  // Every loan of the customer realised by the report date, in the form or not.
  void UpdateJmlRek(database::Executor& db, report::JobWrites& writes, const std::string& target,
                    const PeriodeDate& d) {
    auto rows = db.Query("SELECT DISTINCT no_cif FROM " + target);
    if (!rows) return;
    std::vector<std::string> cifs;
    for (const auto& c : *rows) cifs.push_back(StrVal(c[0]));
    const auto loans_of = LoansOfCustomers(db, tc_.db.main_name, cifs, d.iso);
    const PeriodeDate before = AddDays(d, -14);
    std::vector<LoanCuts> loans;
    for (const auto& cif : cifs)
      for (const auto& l : loans_of.at(cif)) loans.push_back({l, {before.iso, d.iso}});
    // Every disbursement, less the repayments before the window (cut0) and up
    // to the report date (cut1).
    const auto figures = LoanFigures(db, tc_.db.main_name, loans,
                                     NamedFigures({{kBakiSebelum, OutstandingPrincipal(std::nullopt, Upto{0, false})},
                                                   {kBakiSesudah, OutstandingPrincipal(std::nullopt, Upto{1, true})}}),
                                     "", true);
    std::vector<std::pair<std::string, int64_t>> had_before, has_now;
    for (const auto& cif : cifs) {
      int64_t had = 0, has = 0;
      for (const auto& l : loans_of.at(cif)) {
        auto f = figures.find(CollationKey(l));
        if (f == figures.end()) continue;
        had += FloatVal(f->second[kBakiSebelum]) > 0;
        has += FloatVal(f->second[kBakiSesudah]) > 0;
      }
      had_before.emplace_back(cif, had);
      has_now.emplace_back(cif, has);
    }
    AddCifCounts(db, writes, target, "jml_rek_sebelum", had_before);
    AddCifCounts(db, writes, target, "jml_rek", has_now);
  }

  TaskContext tc_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewCr008Worker(const TaskContext& tc) { return std::make_unique<Cr008Worker>(tc); }

}  // namespace tarvik::service::obox
