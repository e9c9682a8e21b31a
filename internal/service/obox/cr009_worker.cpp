// Form CR009: the loans whose quality on the report date differs from 14 days
// earlier, largest outstanding first.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/service/obox/form_row.h"
#include "internal/service/obox/form_run.h"
#include "internal/service/obox/form_workers.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/table_index.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// A whole number text, else 0.
int64_t WholeOrZero(const std::string& s) {
  std::string t(text::Trim(s));
  if (t.empty()) return 0;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return 0;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return 0;
  return std::strtoll(t.c_str(), nullptr, 10);
}

std::string JenisPenggunaan(const std::string& bi_sifat) {
  if (bi_sifat.size() == 1 && bi_sifat[0] >= '1' && bi_sifat[0] <= '6') return "0" + bi_sifat;
  return "99";
}

std::string KategoriUsaha(const std::string& gol) {
  if (gol == "10" || gol == "40" || gol == "70") return "1";
  if (gol == "20" || gol == "50" || gol == "80") return "2";
  if (gol == "30" || gol == "60" || gol == "90") return "3";
  return "4";
}

// What the days before the report date read of a loan's quality: a day not
// read counts as no row.
struct QualityDay {
  bool read = false;
  std::optional<std::string> quality;  // trimmed; nullopt: NULL
};
constexpr int kBack = 13;
using QualityDays = std::unordered_map<std::string, std::array<QualityDay, kBack>>;

// The changed loans walked back: each account once, as first read (a loan may
// show in two rows), and the current qualities of its rows by CollationKey.
struct QualityWalks {
  std::vector<std::string> accounts;
  std::unordered_map<std::string, std::vector<std::string>> currents;
};

// How many accounts one read of the days before names.
constexpr size_t kAccountsPerRead = 2000;

// The placeholders of "no_rekening IN (...)" for the accounts from `at`, at
// most kAccountsPerRead, their arguments appended to `args`.
std::string AccountList(const std::vector<std::string>& accounts, size_t at, std::vector<database::Param>& args) {
  const size_t n = std::min(kAccountsPerRead, accounts.size() - at);
  for (size_t i = 0; i < n; ++i) args.emplace_back(accounts[at + i]);
  return database::Placeholders(n);
}

// Keeps column `at` of a read's row (its account first) as the quality of day
// `back`, unless the loan is not walked or that day of it is read already.
void KeepQuality(QualityDays& days, const database::Row& r, int64_t back, size_t at) {
  if (r[0].IsNull() || back < 1 || back > kBack) return;
  auto it = days.find(CollationKey(r[0].Text()));
  if (it == days.end() || it->second[back - 1].read) return;
  it->second[back - 1] = {true, r[at].IsNull() ? std::nullopt : std::optional(std::string(text::Trim(StrVal(r[at]))))};
}

// The accounts whose quality read on day `back` is still one of their current
// ones: their walk goes on to the day before.
std::vector<std::string> WalksGoingOn(const std::vector<std::string>& accounts, const QualityWalks& walks,
                                      const QualityDays& days, int back) {
  std::vector<std::string> next;
  for (const auto& rek : accounts) {
    const std::string key = CollationKey(rek);
    const auto& q = days.at(key)[back - 1].quality;
    const auto& curs = walks.currents.at(key);
    if (q && std::find(curs.begin(), curs.end(), *q) != curs.end()) next.push_back(rek);
  }
  return next;
}

// A change is an improvement when the quality number fell.
bool Improved(const database::Row& r) {
  std::string current = StrVal(r["kolektibilitas"]), previous = StrVal(r["kolek_lalu"]);
  if (previous.empty() || text::Trim(current) == text::Trim(previous)) return false;
  std::string before_text = StrVal(r["my_kolek_number_lalu"]);
  return WholeOrZero(before_text.empty() ? StrVal(r["my_kolek_number"]) : before_text) >
         WholeOrZero(StrVal(r["my_kolek_number"]));
}

// The candidates' statement, and what the earlier day's data allow.
struct Candidates {
  std::string sql;
  bool readable = true;           // both days carry the loans' quality
  bool tanpa_pembanding = false;  // the earlier day has no data at all
};

// What the rows are written with beside the candidates themselves.
struct Lookups {
  std::map<std::string, std::string> kelompok;
  OfficeCodes offices;
  std::unordered_map<std::string, database::Row> agunan;
  QualityDays days;
  std::unordered_map<std::string, database::Row> restructured;  // the improved ones restructured in the window
};

// What the form says of a candidate's quality: the new and old numbers, which
// way it went, why, and since which day.
struct Change {
  std::string baru, lama, perubahan, penyebab, tgl;
};

Change ReadChange(const database::Row& r, const PeriodeDate& d, const Lookups& l) {
  const std::string rek = StrVal(r["no_rekening"]);
  std::string current = StrVal(r["kolektibilitas"]);
  std::string previous = StrVal(r["kolek_lalu"]);
  if (previous.empty()) previous = current;
  Change c{MapKolekToNum(current), MapKolekToNum(previous), "", "", d.iso};
  if (text::Trim(current) != text::Trim(previous)) {
    if (Improved(r)) {
      c.perubahan = "01";
      c.penyebab = l.restructured.count(CollationKey(rek)) ? "10" : "11";
    } else {
      c.perubahan = "02";
      c.penyebab = "20";
    }
    // Walk back while the quality read on each earlier day is still the current one.
    const std::string cur(text::Trim(current));
    if (auto it = l.days.find(CollationKey(rek)); it != l.days.end())
      for (int back = 1; back <= kBack; ++back) {
        const auto& q = it->second[back - 1].quality;
        if (!q || *q != cur) break;
        c.tgl = AddDays(d, -back).iso;
      }
  }
  return c;
}

class Cr009Worker : public StoppableTask {
 public:
  explicit Cr009Worker(const TaskContext& tc) : tc_(tc) {}

  Status Run(report::Job& job) override {
    auto& db = *tc_.db.db;
    report::JobWrites writes;
    // Reports made before the template held whole counts get the wider column too.
    const CrStart start = StartCrForm(tc_, job, writes, {"jml_rekening decimal(5,2) DEFAULT 0.00"});
    const auto& [target, twin] = start.tables;
    const PeriodeDate p = AddDays(start.d, -14);
    if (!start.cfg.gen2) snapshots_.emplace(db, tc_.db.main_name, start.cfg.metode, p, start.d);
    const auto candidates = CandidatesSql(start, p);
    if (!candidates) return Fail(fmt::Errorf("%s: %w", tc_.Name(), candidates.error()));
    const Candidates& cand = *candidates;
    std::vector<database::Row> rows;
    if (cand.readable && !cand.tanpa_pembanding) {
      auto read = ReadRows(db, job, cand.sql, "query cr_009 failed: %w");
      if (!read) return Fail(read.error());
      rows = std::move(*read);
    }
    job.Update("processing", 30, fmt::Sprintf("🔄 Memproses %d rekening...", rows.size()));
    const auto lookups = ReadLookups(rows, start, p);
    if (!lookups) return Fail(lookups.error());
    if (auto st = WriteRows(job, writes, twin, rows, start.d, *lookups); !st) return st;
    CopyToForm(db, writes, target, twin, start.cfg.n);
    job.Update("processing", 88, "🔄 Memperbarui jumlah rekening per CIF...");
    UpdateJmlRekening(db, writes, target, start.d);
    if (auto res = writes.Result(); !res) return res;
    Finish(job, cand, p, start.d, start.cfg.gen2);
    return {};
  }

 private:
  // The loans whose quality on the report date differs from the one on `p`,
  // the largest balance first, with their customer's columns. Without the
  // loans' quality of the earlier day no change can be stated: the form ends
  // empty and says so. A first-generation day without its snapshot reads the
  // one of the business day before it (LoanSnapshots).
  Result<Candidates> CandidatesSql(const CrStart& start, const PeriodeDate& p) {
    auto& db = *tc_.db.db;
    const auto& cfg = start.cfg;
    const auto opt = GetCrFallbackColumns(db, tc_.db.main_name);
    Candidates out;
    out.sql = "SELECT b.kode_kantor, c.nama_nasabah, a.kolektibilitas, " + opt[5] + ", " + opt[4] +
              ", b.bi_sifat, c.nasabah_id, " + opt[0] + ", c.no_id, a.no_rekening, " + opt[1] + ", " + opt[3] +
              ", b.bi_gol_debitur, " + opt[2] + ", b.sektor_ekonomi, " + opt[6] +
              ", b.suku_bunga_per_tahun, b.type_kredit, b.gol_kredit, d.sandi_ojk AS suku_bunga_cara, b.type_kolek, "
              "a.my_kolek_number, a.baki_debet, b.jml_pinjaman, a.jaminan_diperhitungkan, prev.kolektibilitas "
              "AS kolek_lalu, prev.my_kolek_number AS my_kolek_number_lalu";
    if (cfg.gen2)
      FromHistory(out, start.d, p);
    else if (auto st = FromSnapshots(out, start.d, p); !st)
      return Fail(st.error());
    if (start.chanelling) out.sql += " AND b.kode_chanelling = '000'";
    // Equal balances in account order: the work rows are numbered as read.
    out.sql += " ORDER BY a.baki_debet DESC, a.no_rekening LIMIT " + std::to_string(std::max<int64_t>(cfg.n + 30, 130));
    return out;
  }

  // Second generation: both days from the loans' history.
  void FromHistory(Candidates& out, const PeriodeDate& d, const PeriodeDate& p) {
    auto& db = *tc_.db.db;
    auto any = db.QueryRow(
        "SELECT COUNT(*) FROM (SELECT 1 FROM " + tc_.Core("kredit_history") + " WHERE tanggal = ? LIMIT 1) t", p.iso);
    out.tanpa_pembanding = !any || !*any || (**any)[0].AsInt() == 0;
    out.sql += " FROM " + tc_.Core("kredit_history") + " a JOIN " + tc_.Core("kredit_history") +
               " prev ON a.no_rekening = prev.no_rekening AND prev.tanggal = '" + p.iso + "' JOIN " +
               tc_.Core("kredit") + " b ON a.no_rekening = b.no_rekening JOIN " + tc_.Core("nasabah") +
               " c ON b.nasabah_id = c.nasabah_id LEFT JOIN " + tc_.Core("kre_kode_type") +
               " d ON b.type_kredit = d.kode_type_kredit WHERE a.tanggal = '" + d.iso +
               "' AND a.kolektibilitas <> prev.kolektibilitas";
  }

  // First generation: the two days' snapshots (LoanSnapshots), which may lie
  // in another database than the loans, in another collation. The report
  // date without one fails the job; the earlier day without one leaves the
  // form without a day to compare with.
  Status FromSnapshots(Candidates& out, const PeriodeDate& d, const PeriodeDate& p) {
    auto& db = *tc_.db.db;
    auto now_day = snapshots_->For(d);
    if (!now_day) return Fail(now_day.error());
    const report::TableRef now = *now_day;
    const auto before_day = snapshots_->For(p);
    out.tanpa_pembanding = !before_day;
    const report::TableRef before = before_day ? *before_day : report::TableRef{tc_.db.main_name, "kredit"};
    // The day's loans are looked up in the earlier day's snapshot by account.
    for (const auto& side : {now, before}) report::EnsureAccountIndex(db, side, "OBOX", "CR009");
    // A snapshot may carry no quality: then that day's quality cannot be
    // read, and no loan is found to have changed against it.
    for (const auto& side : {now, before})
      out.readable = out.readable && database::ColumnExists(db, side.schema, side.table, "kolektibilitas") &&
                     database::ColumnExists(db, side.schema, side.table, "my_kolek_number");
    out.sql +=
        " FROM " + now.Qualified() + " a JOIN " + before.Qualified() + " prev ON a.no_rekening = " +
        report::InKeySetOf(db, now, "no_rekening", before, "no_rekening", "prev.no_rekening") + " LEFT JOIN " +
        tc_.Core("kredit") + " b ON b.no_rekening = " +
        report::InKeySetOf(db, {tc_.db.main_name, "kredit"}, "no_rekening", now, "no_rekening", "a.no_rekening") +
        " LEFT JOIN " + tc_.Core("nasabah") + " c ON b.nasabah_id = c.nasabah_id LEFT JOIN " +
        tc_.Core("kre_kode_type") +
        " d ON b.type_kredit = d.kode_type_kredit WHERE a.no_rekening <> '' AND a.kolektibilitas <> prev.kolektibilitas";
    return {};
  }

  // The debtor groups, the branch codes, the candidates' collateral, the
  // qualities of the days before, and which improved candidates were
  // restructured in the window (one read of their transactions).
  Result<Lookups> ReadLookups(const std::vector<database::Row>& rows, const CrStart& start, const PeriodeDate& p) {
    auto& db = *tc_.db.db;
    const auto& cfg = start.cfg;
    const auto& d = start.d;
    std::vector<std::string> accounts;
    std::vector<std::pair<std::string, std::string>> walks;
    for (const auto& r : rows) {
      accounts.push_back(StrVal(r["no_rekening"]));
      const std::string previous = StrVal(r["kolek_lalu"]);
      const std::string current(text::Trim(StrVal(r["kolektibilitas"])));
      if (!previous.empty() && current != text::Trim(previous)) walks.emplace_back(accounts.back(), current);
    }
    std::vector<LoanCuts> loans;
    for (const auto& r : rows)
      if (Improved(r)) loans.push_back({StrVal(r["no_rekening"]), {p.iso, d.iso}});
    auto kelompok = LoadKelompokDebitur(db, tc_.db.main_name);
    OfficeCodes offices(db, tc_.db.main_name);
    auto agunan = AgunanSource(db, tc_.db.main_name, cfg.varian, cfg.versi_agunan).Read(db, accounts);
    auto before = QualitiesBefore(db, cfg, d, walks);
    if (!before) return Fail(before.error());
    return Lookups{std::move(kelompok), std::move(offices), std::move(agunan), std::move(*before),
                   LoanFigures(db, tc_.db.main_name, loans, "t.no_rekening",
                               "t.my_kode_trans = 60 AND t.tgl_trans > t.cut0 AND t.tgl_trans <= t.cut1", false)};
  }

  // A row per candidate into the twin.
  Status WriteRows(report::Job& job, report::JobWrites& writes, const std::string& twin,
                   const std::vector<database::Row>& rows, const PeriodeDate& d, const Lookups& l) {
    auto& db = *tc_.db.db;
    auto& params = *tc_.sys_param;
    const bool penggunaan_bi_sifat = IsOn(params, "OBX_SETTING_JENIS_PENGGUNAAN_DARI_BI_SIFAT");
    const bool nilai_slik = IsOn(params, "OBX_SETTING_NILAI_AGUNAN_DARI_NILAI_NJOP_HAL_SLIK");
    const bool jenis5_213 = IsOn(params, "APP_SETTING_JENIS_AGUNAN_5_TANPA_IKATAN_213");
    const FormInsert insert(tc_.Code(), twin);
    FormBatch batch(insert, db, writes, "simpan rekening");
    for (size_t i = 0; i < rows.size(); ++i) {
      if (job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
      const auto& r = rows[i];
      const Change c = ReadChange(r, d, l);
      DebtorTexts t = ReadDebtorTexts(r, l.kelompok);
      std::string sektor = StrVal(r["slik_kode_sektor_ekonomi"]);
      if (sektor.empty()) sektor = StrVal(r["sektor_ekonomi"]);
      std::string bi_sifat = StrVal(r["bi_sifat"]);
      const auto held = l.agunan.find(CollationKey(StrVal(r["no_rekening"])));
      Agunan ag = ClassifyAgunan(held == l.agunan.end() ? nullptr : &held->second,
                                 FloatVal(r["jaminan_diperhitungkan"]), nilai_slik, jenis5_213);
      database::Param nilai = ag.nilai;
      if (ag.nilai == 0 && text::Trim(ag.kode).empty()) nilai = nullptr;
      FormRow row = DebtorRow(insert, l.offices, r, t);
      row.Set("jenis_penggunaan", penggunaan_bi_sifat ? bi_sifat : JenisPenggunaan(bi_sifat))
          .Set("sektor_ekonomi", sektor)
          .Set("kategori_usaha", KategoriUsaha(StrVal(r["gol_kredit"])))
          .Set("suku_bunga", FloatVal(r["suku_bunga_per_tahun"]))
          .Set("perhitungan_suku_bunga", SukuBungaCara(StrVal(r["suku_bunga_cara"]), StrVal(r["type_kolek"])))
          .Set("jml_rekening", 0)
          .Set("perubahan_kualitas", c.perubahan)
          .Set("tgl_perubahan_kualitas", c.tgl)
          .Set("kualitas_lama", c.lama)
          .Set("kualitas_baru", c.baru)
          .Set("penyebab_perubahan_kualitas", c.penyebab)
          .Set("plafon", FloatVal(r["jml_pinjaman"]))
          .Set("baki_debet", RoundHalfAway(FloatVal(r["baki_debet"])))
          .Set("jenis_agunan", ag.kode)
          .Set("nilai_agunan", nilai);
      if (auto st = batch.Add(row); !st) return st;
      if ((i + 1) % 50 == 0 || i + 1 == rows.size())
        job.Update("processing", Step(30, 45, i + 1, rows.size()),
                   fmt::Sprintf("🔄 Memproses rekening... (%d/%d)", i + 1, rows.size()));
    }
    batch.Flush();
    return {};
  }

  // The largest changes of the form's size, from the twin into the form.
  void CopyToForm(database::Executor& db, report::JobWrites& writes, const std::string& target, const std::string& twin,
                  int64_t n) {
    writes.Exec(db, "kosongkan nilai agunan",
                "UPDATE " + twin +
                    " SET nilai_agunan = NULL WHERE nilai_agunan = 0 AND (jenis_agunan = '' OR jenis_agunan IS NULL)");
    writes.Exec(db, "salin ke tabel utama",
                "INSERT INTO " + target + " SELECT * FROM " + twin +
                    " WHERE perubahan_kualitas <> '' AND kualitas_lama <> '0' ORDER BY baki_debet DESC, id LIMIT " +
                    std::to_string(n));
  }

  // The last entry: without the earlier day's data, or with another day's in
  // the place of the report date's, a day of the walk back's or the earlier
  // day's, the job says so.
  void Finish(report::Job& job, const Candidates& cand, const PeriodeDate& p, const PeriodeDate& d, bool gen2) {
    if (cand.tanpa_pembanding)
      job.Update("done", 100,
                 "⚠️ " + tc_.Name() + " selesai tanpa data pembanding: tidak ada data kualitas kredit tanggal " +
                     DayText(p) +
                     (gen2 ? std::string()
                           : fmt::Sprintf(" maupun %d hari sebelumnya", static_cast<int64_t>(kSnapshotDaysBack))) +
                     ", tidak ada perubahan kualitas yang dapat dinyatakan.");
    else if (snapshots_) {
      std::vector<PeriodeDate> read{d};
      read.insert(read.end(), walked_.begin(), walked_.end());
      read.push_back(p);
      ReportFinished(tc_, job, snapshots_->Substitutes(read));
    } else {
      ReportFinished(tc_, job, "");
    }
  }

  // The debtor's loans with principal outstanding at the report date.
  void UpdateJmlRekening(database::Executor& db, report::JobWrites& writes, const std::string& target,
                         const PeriodeDate& d) {
    auto rows = db.Query("SELECT DISTINCT no_cif FROM " + target);
    if (!rows) return;
    std::vector<std::string> cifs;
    for (const auto& c : *rows) cifs.push_back(StrVal(c[0]));
    const auto loans_of = LoansOfCustomers(db, tc_.db.main_name, cifs, "");
    std::vector<LoanCuts> loans;
    for (const auto& cif : cifs)
      for (const auto& l : loans_of.at(cif)) loans.push_back({l, {d.iso}});
    // Every disbursement, less the repayments up to the report date (cut0).
    const auto figures = LoanFigures(db, tc_.db.main_name, loans,
                                     NamedFigures({{kBakiSesudah, OutstandingPrincipal(std::nullopt, Upto{0, true})}}),
                                     "", true);
    std::vector<std::pair<std::string, int64_t>> counts;
    for (const auto& cif : cifs) {
      int64_t n = 0;
      for (const auto& l : loans_of.at(cif)) {
        auto f = figures.find(CollationKey(l));
        n += f != figures.end() && FloatVal(f->second[kBakiSesudah]) > 0;
      }
      counts.emplace_back(cif, n);
    }
    AddCifCounts(db, writes, target, "jml_rekening", counts);
  }

  // The quality read on each of the kBack days before the report date (index
  // back - 1) for each changed loan of `walks` (its account and its current
  // quality, trimmed), by CollationKey of the account: what one read of that
  // day and loan would give (its first row; nullopt for no row, a NULL quality
  // or, first generation, a day without its snapshot table, as a holiday has
  // none). A day is read only for the loans whose walk back reaches it.
  Result<QualityDays> QualitiesBefore(database::Executor& db, const CrSettings& cfg, const PeriodeDate& d,
                                      const std::vector<std::pair<std::string, std::string>>& walks) {
    QualityDays out;
    QualityWalks walked;
    for (const auto& [rek, cur] : walks) {
      auto [it, fresh] = walked.currents.try_emplace(CollationKey(rek));
      if (fresh) walked.accounts.push_back(rek);
      it->second.push_back(cur);
      out.try_emplace(it->first);
    }
    if (cfg.gen2) {
      if (Status st = QualitiesFromHistory(db, d, walked.accounts, out); !st) return Fail(st.error());
    } else {
      QualitiesFromSnapshots(db, d, walked, out);
    }
    return out;
  }

  // Second generation: every day of every loan in one read, each row's day by
  // the same comparison as the filter's.
  Status QualitiesFromHistory(database::Executor& db, const PeriodeDate& d, const std::vector<std::string>& accounts,
                              QualityDays& out) {
    std::vector<PeriodeDate> days;
    for (int back = 1; back <= kBack; ++back) days.push_back(AddDays(d, -back));
    for (size_t at = 0; at < accounts.size(); at += kAccountsPerRead) {
      std::vector<database::Param> args;
      const std::string which = DayNumbers(days, 1, args);
      const std::string in_days = DayList(days, args);
      const std::string in = AccountList(accounts, at, args);
      Status st = db.QueryEachV("SELECT no_rekening, " + which + ", kolektibilitas FROM " + tc_.Core("kredit_history") +
                                    " WHERE tanggal IN (" + in_days + ") AND no_rekening IN (" + in + ")",
                                args, [&](const database::Row& r) {
                                  KeepQuality(out, r, r[1].AsInt(), 2);
                                  return true;
                                });
      if (!st) return Fail(fmt::Errorf("baca kolektibilitas hari sebelumnya: %w", st.error()));
    }
    return {};
  }

  // First generation: each day's snapshot in turn, for the loans whose walk
  // reaches it; a holiday reads the business day before's (LoanSnapshots). A
  // day without any within the week stops every walk there.
  void QualitiesFromSnapshots(database::Executor& db, const PeriodeDate& d, const QualityWalks& walks,
                              QualityDays& out) {
    std::vector<std::string> accounts = walks.accounts;
    for (int back = 1; back <= kBack && !accounts.empty(); ++back) {
      const PeriodeDate day = AddDays(d, -back);
      const auto table = snapshots_->For(day);
      if (table) walked_.push_back(day);
      if (!table || !DayQualities(db, table->Qualified(), back, accounts, out)) {
        for (auto& [key, days] : out) days[back - 1] = {};
        break;
      }
      accounts = WalksGoingOn(accounts, walks, out, back);
    }
  }

  // The qualities of day `back` read from its snapshot `table`; false when the
  // table cannot be read.
  bool DayQualities(database::Executor& db, const std::string& table, int back,
                    const std::vector<std::string>& accounts, QualityDays& out) {
    for (size_t at = 0; at < accounts.size(); at += kAccountsPerRead) {
      std::vector<database::Param> args;
      const std::string in = AccountList(accounts, at, args);
      database::ExpectFailures day_table_may_be_missing;
      if (!db.QueryEachV("SELECT no_rekening, kolektibilitas FROM " + table + " WHERE no_rekening IN (" + in + ")",
                         args, [&](const database::Row& r) {
                           KeepQuality(out, r, back, 1);
                           return true;
                         }))
        return false;
    }
    return true;
  }

  TaskContext tc_;
  std::optional<LoanSnapshots> snapshots_;  // first generation: the loan snapshots of the days read
  std::vector<PeriodeDate> walked_;         // the days the walk back read, latest first
};

}  // namespace

std::unique_ptr<StoppableTask> NewCr009Worker(const TaskContext& tc) { return std::make_unique<Cr009Worker>(tc); }

}  // namespace tarvik::service::obox
