// January and February 2024 on the whole demo bank, every form computed as the
// web UI runs them: February fills what January fills, the loan form holds the
// month-end loans, the cross-form checks compare real figures and the summaries
// read them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/service/lapbul/resume_service.h"
#include "internal/service/lapbul/validasi_komparasi_service.h"
#include "tests/internal/service/lapbul/lapbul_form_bank.h"
#include "tools/demobank/whole_bank.h"

namespace tarvik::service::lapbul {
namespace {

const std::vector<std::string> kJobs = {"01", "011",  "02", "03",   "04",   "05",   "06",   "061",  "07",  "08",
                                        "09", "09_1", "10", "11",   "12",   "13",   "14",   "14_1", "15",  "16",
                                        "17", "18",   "19", "0007", "0008", "0015", "0016", "0017", "0018"};

class DemoBank : public testsupport::LapbulFormBank {
 public:
  DemoBank() {
    if (!dbs.ok()) return;
    auto& db = *dbs.main;
    if (auto r = db.Exec("CREATE DATABASE " + database::Quote(dbs.main_name + "_re")); !r)
      ADD_FAILURE() << r.error().Message();
    // The demo road's size.
    demobank::WholeBankOptions opts;
    opts.core.customers = 20;
    opts.core.offices = 2;
    opts.core.days = 20;
    Open({demobank::CreateWholeBank(db, *dbs.sys, dbs.main_name, opts)});
    acc = std::make_shared<AccService>(cfg, pool, params);
    NewWorker(acc);
  }

  // Creates the month's report and runs every job of the web UI's order on it,
  // the update-data phase after `before_update`.
  void Compute(int bulan, const std::function<void()>& before_update = nullptr) {
    CreateReport(2024, bulan);
    const std::string periode = Periode(bulan), prefix = periode + "_0";
    for (const auto& code : kJobs) EXPECT_EQ(RunAs(code, "", periode, prefix).status, "done") << periode << " " << code;
    if (before_update) before_update();
    EXPECT_EQ(RunAs("updateData", "", periode, prefix).status, "done") << periode;
  }

  static std::string Periode(int bulan) { return "2024" + std::string(bulan < 10 ? "0" : "") + std::to_string(bulan); }

  // Computed rows of each form table of the report: rows of an office where the
  // table has offices (the ledger templates' position rows have none), else all.
  std::map<std::string, int64_t> FilledForms(const std::string& prefix) {
    std::map<std::string, int64_t> out;
    auto tables = dbs.main->Query(
        "SELECT t.TABLE_NAME, (SELECT COUNT(*) FROM information_schema.COLUMNS c WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA "
        "AND c.TABLE_NAME = t.TABLE_NAME AND c.COLUMN_NAME = 'sandi_kantor') FROM information_schema.TABLES t WHERE "
        "t.TABLE_SCHEMA = ? AND t.TABLE_NAME LIKE ?",
        dbs.main_name + "_pelaporan", prefix + "\\_lbi\\_%");
    if (!tables) {
      ADD_FAILURE() << tables.error().Message();
      return out;
    }
    for (const auto& t : *tables) {
      const std::string name = t[0].Text();
      std::string sql = "SELECT COUNT(*) FROM " + database::Qualified(dbs.main_name + "_pelaporan", name);
      if (t[1].AsInt() > 0) sql += " WHERE COALESCE(sandi_kantor, '') <> ''";
      out[name.substr(prefix.size() + 1)] = Count(sql);
    }
    return out;
  }

  // The loans a reader finds in the core's month-end loan rows: a balance above
  // 0 and a product the bank lists (a loan of another product is never
  // reported), as account -> whole balance.
  std::map<std::string, double> LoanSnapshot(const std::string& tanggal) {
    return Amounts(
        "SELECT h.no_rekening, ROUND(h.baki_debet) FROM kredit_history h JOIN kredit k ON k.no_rekening = "
        "h.no_rekening JOIN kre_produk p ON p.kode_produk = k.kode_produk WHERE h.tanggal = '" +
        tanggal + "' AND h.baki_debet > 0");
  }
  std::map<std::string, double> Form06(const std::string& prefix) {
    return Amounts("SELECT no_rekening_cbs, baki_debet FROM " + Table("lbi_2018_06", prefix));
  }

  std::map<std::string, double> Amounts(const std::string& sql) {
    std::map<std::string, double> out;
    auto rows = dbs.main->Query(sql);
    if (!rows) {
      ADD_FAILURE() << sql << ": " << rows.error().Message();
      return out;
    }
    for (const auto& r : *rows) out[r[0].Text()] += r[1].AsDouble();
    return out;
  }

  std::shared_ptr<AccService> acc;
};

double TotalOf(const std::map<std::string, double>& m) {
  double s = 0;
  for (const auto& [k, v] : m) s += v;
  return s;
}

std::map<std::string, double> FigureMap(const ResumeFigures& f) { return {f.begin(), f.end()}; }

class DemoMonth : public ::testing::Test {
 protected:
  // One bank for the suite: the cases below only read it.
  static void SetUpTestSuite() {
    if (!testsupport::ServerOptions()) return;
    bank_ = new DemoBank();
    if (!bank_->dbs.ok()) return;
    bank_->Compute(1);
    bank_->Compute(2, [] { form06_before_update_ = new std::map<std::string, double>(bank_->Form06("202402_0")); });
    // A report whose forms are never computed.
    bank_->CreateReport(2024, 3);
  }
  static void TearDownTestSuite() {
    delete bank_;
    delete form06_before_update_;
    bank_ = nullptr;
    form06_before_update_ = nullptr;
  }
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    ASSERT_NE(bank_, nullptr);
    ASSERT_TRUE(bank_->dbs.ok());
  }

  static DemoBank* bank_;
  static std::map<std::string, double>* form06_before_update_;
};

DemoBank* DemoMonth::bank_ = nullptr;
std::map<std::string, double>* DemoMonth::form06_before_update_ = nullptr;

TEST_F(DemoMonth, FebruaryFillsEveryFormJanuaryFills) {
  const auto jan = bank_->FilledForms("202401_0"), feb = bank_->FilledForms("202402_0");
  ASSERT_FALSE(jan.empty());
  for (const auto& [form, rows] : jan) {
    SCOPED_TRACE(form);
    ASSERT_TRUE(feb.count(form));
    EXPECT_EQ(feb.at(form) > 0, rows > 0) << "January " << rows << ", February " << feb.at(form);
  }
  for (const char* form : {"lbi_2018_06", "lbi_2018_06_1", "lbi_2018_11", "lbi_2018_12", "lbi_2018_00_16"})
    EXPECT_GT(feb.at(form), 0) << form;
}

TEST_F(DemoMonth, LoanFormHoldsTheMonthEndLoans) {
  for (const auto& [prefix, tanggal] : {std::pair{"202401_0", "2024-01-31"}, std::pair{"202402_0", "2024-02-29"}}) {
    SCOPED_TRACE(prefix);
    const auto snapshot = bank_->LoanSnapshot(tanggal);
    EXPECT_GE(snapshot.size(), 3u);
    const auto form = bank_->Form06(prefix);
    EXPECT_EQ(form, snapshot);
    EXPECT_DOUBLE_EQ(TotalOf(form), TotalOf(snapshot));
  }
  // February's loans are January's a month on, and the update-data phase found
  // nothing to book into them: the ledger's loans are the loan book.
  EXPECT_EQ(bank_->LoanSnapshot("2024-01-31").size(), bank_->LoanSnapshot("2024-02-29").size());
  ASSERT_NE(form06_before_update_, nullptr);
  EXPECT_EQ(*form06_before_update_, bank_->Form06("202402_0"));
}

TEST_F(DemoMonth, CrossChecksCompareRealFigures) {
  ValidasiKomparasiService svc(bank_->ctx);
  const std::string f01 = bank_->Table("lbi_2018_01", "202402_0");
  auto position = [&](const char* sandi_pos) {
    return bank_->Number("SELECT COALESCE(SUM(jumlah), 0) FROM " + f01 +
                         " WHERE sandi_kantor = '000' AND sandi_pos = '" + sandi_pos + "'");
  };
  auto r = svc.GetValidasiSilang("202402_0", "");
  ASSERT_EQ(r.Items.size(), 12u);
  EXPECT_EQ(r.TotalTidakAdaData, 0);
  for (const auto& it : r.Items) {
    SCOPED_TRACE(it.ID);
    EXPECT_NE(it.Status, kStatusTidakAdaData);
    EXPECT_TRUE(it.NilaiInduk != 0 || it.NilaiRincian != 0);
    EXPECT_EQ(it.Status, it.Selisih <= kToleransiValidasi ? kStatusLolos : kStatusSelisih);
  }
  struct Want {
    const char* id;
    const char* sandi_pos;  // the balance-sheet line the rule reads
    double rincian;         // the detail form's total, read directly
  };
  const Want want[] = {
      {"VAL-03", "1104010100", TotalOf(bank_->Form06("202402_0"))},
      {"VAL-05", "2102010100", bank_->Number("SELECT SUM(nominal) FROM " + bank_->Table("lbi_2018_11", "202402_0"))},
      {"VAL-06", "2102020100", bank_->Number("SELECT SUM(nominal) FROM " + bank_->Table("lbi_2018_12", "202402_0"))},
      {"VAL-07", "1103010000", bank_->Number("SELECT SUM(jumlah) FROM " + bank_->Table("lbi_2018_05", "202402_0"))},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.id);
    const ValidasiItem* item = nullptr;
    for (const auto& it : r.Items)
      if (it.ID == w.id) item = &it;
    ASSERT_NE(item, nullptr);
    EXPECT_GT(item->NilaiInduk, 0);
    EXPECT_DOUBLE_EQ(item->NilaiInduk, position(w.sandi_pos));
    EXPECT_DOUBLE_EQ(item->NilaiRincian, w.rincian);
    // The demo's ledger carries its placement, loan, savings and deposit books.
    EXPECT_EQ(item->Status, kStatusLolos);
  }
  EXPECT_EQ(r.Items[1].Status, kStatusLolos) << "profit " << r.Items[1].NilaiInduk << " / " << r.Items[1].NilaiRincian;
  EXPECT_GT(r.Items[1].NilaiInduk, 0);
}

TEST_F(DemoMonth, MissingSourcesCompareNothing) {
  ValidasiKomparasiService svc(bank_->ctx);
  // An office the bank does not have: no balance sheet, no detail rows.
  auto r = svc.GetValidasiSilang("202402_0", "999");
  EXPECT_EQ(r.TotalTidakAdaData, 12);
  EXPECT_EQ(r.StatusKeseluruhan, "WARNING");
  for (const auto& it : r.Items) {
    EXPECT_EQ(it.Status, kStatusTidakAdaData) << it.ID;
    EXPECT_FALSE(it.IsMatch) << it.ID;
  }
  // A report never computed: its balance sheet holds no office's rows. Rules
  // whose detail form is empty compare nothing; a detail form carried over from
  // the month before differs from the missing balance sheet. None passes.
  r = svc.GetValidasiSilang("202403_0", "");
  EXPECT_EQ(r.TotalLolos, 0);
  EXPECT_GT(r.TotalTidakAdaData, 0);
  for (const auto& it : r.Items) {
    SCOPED_TRACE(it.ID);
    EXPECT_EQ(it.NilaiInduk, 0);
    EXPECT_EQ(it.Status, it.NilaiRincian == 0 ? kStatusTidakAdaData : kStatusSelisih);
  }
}

TEST_F(DemoMonth, SummariesReadTheMonth) {
  LapbulResumeService svc(bank_->ctx, bank_->params, bank_->acc);
  auto report = svc.GetResume("202402_0", "");
  ASSERT_TRUE(report) << report.error().Message();
  auto laporan = FigureMap(*report);
  for (const auto& [key, value] : laporan) EXPECT_NE(value, 0) << key;

  // The web UI sends the period; the balances are those of its last day.
  auto by_period = svc.GetResumeCore("202402", "");
  auto by_date = svc.GetResumeCore("2024-02-29", "");
  ASSERT_TRUE(by_period && by_date);
  auto core = FigureMap(*by_period);
  EXPECT_EQ(core, FigureMap(*by_date));
  for (const char* key :
       {"total_aset", "total_liabilitas", "total_ekuitas", "laba_rugi", "kredit", "tabungan", "deposito"})
    EXPECT_NE(core[key], 0) << key;
  // The demo's balance sheet is its ledger.
  for (const char* key : {"total_aset", "total_liabilitas", "total_ekuitas", "laba_rugi"})
    EXPECT_DOUBLE_EQ(laporan[key], core[key]) << key;
}

// The demo bank agrees with itself: every loan with a balance is in Form 06
// and every savings account with one in Form 11, and where a summary line
// differs, each rupiah of it has its accounts' cause.
TEST_F(DemoMonth, SummaryDifferencesAreExplainedAccountByAccount) {
  LapbulResumeService svc(bank_->ctx, bank_->params, bank_->acc);
  for (const auto& [prefix, tanggal] :
       std::vector<std::pair<std::string, std::string>>{{"202401_0", "2024-01-31"}, {"202402_0", "2024-02-29"}}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(bank_->Count("SELECT COUNT(*) FROM kredit_history WHERE tanggal = '" + tanggal +
                           "' AND baki_debet > 0 AND no_rekening IN (SELECT no_rekening FROM kredit)"),
              bank_->Count("SELECT COUNT(*) FROM " + bank_->Table("lbi_2018_06", prefix)));
    EXPECT_EQ(bank_->Count("SELECT COUNT(*) FROM tabung_history WHERE tanggal = '" + tanggal +
                           "' AND saldo_akhir > 0 AND no_rekening IN (SELECT no_rekening FROM tabung)"),
              bank_->Count("SELECT COUNT(*) FROM " + bank_->Table("lbi_2018_11", prefix)));
    auto lines = svc.ExplainResumeDifference(prefix, tanggal, "");
    ASSERT_TRUE(lines) << lines.error().Message();
    auto report = svc.GetResume(prefix, "");
    auto core = svc.GetResumeCore(tanggal, "");
    ASSERT_TRUE(report && core);
    auto laporan = FigureMap(*report), inti = FigureMap(*core);
    ASSERT_EQ(lines->size(), 5u);
    for (const auto& l : *lines) {
      EXPECT_TRUE(l.sesuai) << l.key;
      EXPECT_FALSE(l.label.empty()) << l.key;
      // The account lines sum to the summaries' own figures.
      EXPECT_NEAR(l.laporan, laporan[l.key], 0.005) << l.key;
      EXPECT_NEAR(l.core, inti[l.key], 0.005) << l.key;
      double explained = 0;
      for (const auto& c : l.sebab) {
        EXPECT_NE(c.kode, "tidak_dijelaskan") << l.key << ": " << c.rekening << " accounts, " << c.nominal;
        explained += c.nominal;
      }
      EXPECT_NEAR(explained, l.selisih, 0.005) << l.key;
    }
  }
  // A prefix that is no LAPBUL report is refused.
  auto refused = svc.ExplainResumeDifference("209912_0", "2099-12-31", "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrorKind::Invalid));
}

}  // namespace
}  // namespace tarvik::service::lapbul
