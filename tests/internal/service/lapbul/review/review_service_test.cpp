/*
 * Checks the cross-form validation, the month-on-month comparison and the summary figures against
 * a seeded demo bank, with expected amounts that can be worked out from the seed. Where a case
 * edits the data, the loop builds a fresh bank, applies the SQL edits with their table
 * placeholders filled in, and then calls the service; the summary cases share one bank. The bank
 * and its job runner are the shared state, and NewBank replaces them together. A service must
 * therefore be constructed after NewBank, on the new bank's context.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "internal/service/lapbul/resume_service.h"
#include "internal/service/lapbul/validasi_komparasi_service.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/run_store.h"
#include "tests/internal/service/lapbul/review/review_fixture.h"
#include "tools/demobank/demobank.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::ReviewBank;

// Replaces {cur}, {prev} with the seeded reports' table names: {cur:lbi_2018_06}.
std::string Sql(const ReviewBank& bank, std::string s) {
  // One pass per tag, so a statement may name tables of both reports, as an INSERT from {prev:...}
  // into {cur:...} does.
  for (const auto& [tag, prefix] : {std::pair{std::string("{cur:"), std::string(demobank::kReviewPrefixIni)},
                                    std::pair{std::string("{prev:"), std::string(demobank::kReviewPrefixLalu)}}) {
    // The search restarts at the beginning after a replacement. It ends because the inserted table
    // name no longer holds the tag.
    for (size_t at; (at = s.find(tag)) != std::string::npos;) {
      // A placeholder must be closed by a brace, since its end marks where the table name stops.
      size_t end = s.find('}', at);
      // For {cur:lbi_2018_06} the tag takes 5 characters and the closing brace is 16 after the
      // start, so 17 characters are replaced and the 11 of lbi_2018_06 become the base name. The
      // result is the qualified 202402_0_lbi_2018_06 in the reporting database.
      s.replace(at, end - at + 1, bank.Table(prefix, s.substr(at + tag.size(), end - at - tag.size())));
    }
  }
  // Statements without a placeholder come back unchanged, such as the UPDATE of status_pelaporan,
  // which lives in the main database.
  return s;
}

// Gives lookup by name and comparison regardless of order. Repeated names would collapse into one
// entry, so a check on the number of figures has to use the original result, as the core summary
// test does.
std::map<std::string, double> AsMap(const ResumeFigures& f) { return {f.begin(), f.end()}; }

// Owns one bank at a time together with the runner that holds its run records. Tests start on the
// bank from SetUp and call NewBank again when they need unedited data.
class ReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    NewBank();
    ASSERT_TRUE(bank_->dbs.ok());
    // The bank's constructor reports failed seeding through ADD_FAILURE, which does not stop
    // anything by itself. This assertion turns such a failure into a fatal one, so the test body
    // does not run on a half-seeded bank.
    ASSERT_FALSE(HasFailure());
  }
  // A fresh bank whose seeded reports' Update Data ran, as a clerk's would
  // before the checks: their balance-sheet totals are the ones Update Data wrote.
  void NewBank() {
    // The runner goes first because its run store was created on the old bank's context.
    runs_.reset();
    // The new bank is fully built before the assignment destroys the old one, so two sets of
    // temporary databases exist for a moment.
    bank_ = std::make_unique<ReviewBank>();
    // Without databases the runner stays null, and SetUp's assertion on dbs.ok() ends the test.
    if (!bank_->dbs.ok()) return;
    runs_ = std::make_unique<report::JobRunner>(report::RunnerConfig{});
    // Both reports get a finished "updatedata" record, the previous month included, because the
    // comparison tests read the two side by side.
    runs_->SetRunStore(bank_->UpdateDataRan({demobank::kReviewPrefixIni, demobank::kReviewPrefixLalu}));
  }
  // Runs the edits in the given order on the main connection. A failing statement is recorded as a
  // test failure and the next ones still run, so a mistyped edit shows up beside the wrong figures
  // it causes.
  void Apply(const std::vector<std::string>& sqls) {
    for (const auto& s : sqls) bank_->Exec(Sql(*bank_, s));
  }
  // Declared before the runner so that it is destroyed after it, the same order NewBank keeps.
  std::unique_ptr<ReviewBank> bank_;
  std::unique_ptr<report::JobRunner> runs_;
};

// The cases pin down three outcomes of a rule: match, difference, and no data. A difference of 10
// still matches while 10.01 does not. Two missing figures count as no data, but an empty detail
// form against a balance-sheet amount of 40,000 is a difference of 40,000, and zeros on both sides
// of present sources match.
TEST_F(ReviewTest, ValidasiSilangRules) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::string prefix;
    // Empty and "000" both mean the consolidated bank, and surrounding blanks are dropped, so "
    // 002 " reads office 002.
    std::string kantor;
    // PASS needs all 12 rules to match; a single difference or a single rule without data already
    // gives WARNING.
    std::string status;
    // Number of matching rules. The expected number of differences is derived from it, so a case
    // states just this and tanpa_data.
    int lolos;
    // One item to look at: its id, outcome, difference and a text it must hold.
    std::string id;
    bool match = true;
    // Checked even when the item matches: the edit of 10 expects a match that still reports its
    // difference of 10.
    double selisih = 0;
    // Looked for in the item's explanation and its advice; left empty, the wording is not checked.
    std::string text = "";
    int tanpa_data = 0;  // rules that compared two missing figures
  };
  const std::string cur = demobank::kReviewPrefixIni;
  // clang-format off
  const std::vector<Case> cases = {
      {"balanced consolidated", {}, cur, "", "PASS", 12, "VAL-11", true, 0,
       "Kewajiban lain-lain di Form 1400 harus sama"},
      {"balanced head office", {}, cur, "001", "PASS", 12, "VAL-03"},
      {"balanced branch", {}, cur, " 002 ", "PASS", 12, "VAL-09"},
      {"previous report", {}, demobank::kReviewPrefixLalu, "000", "PASS", 12, "VAL-01"},
      {"detail 10.01 away fails",
       {"UPDATE {cur:lbi_2018_06} SET baki_debet = baki_debet + 10.01 WHERE no_rekening = 'KRD001'"}, cur, "",
       "WARNING", 11, "VAL-03", false, 10.01},
      {"detail 10 away still matches",
       {"UPDATE {cur:lbi_2018_06} SET baki_debet = baki_debet + 10 WHERE no_rekening = 'KRD001'"}, cur, "", "PASS",
       12, "VAL-03", true, 10},
      {"other office's detail rows do not count",
       {"UPDATE {cur:lbi_2018_11} SET nominal = nominal + 500 WHERE sandi_kantor = '001'"}, cur, "002", "PASS", 12,
       "VAL-05", true, 0},
      {"zero asset total rebuilt with deductions subtracted",
       {"UPDATE {cur:lbi_2018_01} SET jumlah = 0 WHERE sandi_pos = '1000000000'"}, cur, "", "PASS", 12, "VAL-01",
       true, 0},
      {"profit and loss not computed",
       {"UPDATE {cur:lbi_2018_02} SET jumlah = 0"}, cur, "", "WARNING", 11, "VAL-02", false, 100000,
       "Form 0200 belum dihitung untuk periode ini."},
      {"profit differs",
       {"UPDATE {cur:lbi_2018_02} SET jumlah = jumlah + 50 WHERE sandi_kantor = '000'"}, cur, "", "WARNING", 11,
       "VAL-02", false, 50, "Jalankan ulang 'Hitung Form 0100 & 0200'"},
      {"other liabilities kept at the head office",
       {"UPDATE {cur:lbi_2018_01} SET jumlah = 0 WHERE sandi_pos = '2299000000' AND sandi_kantor = '000'"}, cur, "",
       "PASS", 12, "VAL-11", true, 0, "Form 1400 diadministrasikan di Kantor Pusat (001)"},
      {"other liabilities missing at the head office too",
       {"UPDATE {cur:lbi_2018_01} SET jumlah = 0 WHERE sandi_pos = '2299000000' AND sandi_kantor IN ('000', '001')"},
       cur, "", "WARNING", 11, "VAL-11", false, 30000, "Kewajiban lain-lain di Form 1400 harus sama"},
      {"inventory assets are no fixed assets",
       {"UPDATE {cur:lbi_2018_08} SET biaya_perolehan = biaya_perolehan + 999 WHERE jenis_aset = '250'"}, cur, "",
       "PASS", 12, "VAL-09"},
      {"prefix of no report compares nothing", {}, "209912_0", "", "WARNING", 0, "VAL-03", false, 0, "", 12},
      {"report of another module is not read",
       {"UPDATE status_pelaporan SET kode_laporan = 'SLIK' WHERE prefix_table = '202402_0'",
        "UPDATE {cur:lbi_2018_06} SET baki_debet = baki_debet + 99999"},
       cur, "", "WARNING", 0, "VAL-03", false, 0, "", 12},
      {"office without a balance sheet compares nothing", {}, cur, "003", "WARNING", 0, "VAL-01", false, 0, "", 12},
      {"empty detail form and a zero position compare nothing",
       {"DELETE FROM {cur:lbi_2018_07}", "UPDATE {cur:lbi_2018_01} SET jumlah = 0 WHERE sandi_pos = '1201000000'"},
       cur, "", "WARNING", 11, "VAL-08", false, 0, "", 1},
      {"missing detail table and a zero position compare nothing",
       {"DROP TABLE {cur:lbi_2018_05}", "UPDATE {cur:lbi_2018_01} SET jumlah = 0 WHERE sandi_pos = '1103010000'"},
       cur, "", "WARNING", 11, "VAL-07", false, 0, "", 1},
      {"profit and loss form empty with no profit compares nothing",
       {"DELETE FROM {cur:lbi_2018_02}", "UPDATE {cur:lbi_2018_01} SET jumlah = 0 WHERE sandi_pos = '3105020000'"},
       cur, "", "WARNING", 11, "VAL-02", false, 0, "", 1},
      {"empty detail form against a balance-sheet amount is a difference", {"DELETE FROM {cur:lbi_2018_07}"}, cur, "",
       "WARNING", 11, "VAL-08", false, 40000},
      {"zero on both sides of present sources matches",
       {"UPDATE {cur:lbi_2018_07} SET jumlah = 0", "UPDATE {cur:lbi_2018_01} SET jumlah = 0 WHERE sandi_pos = "
        "'1201000000'"},
       cur, "", "PASS", 12, "VAL-08"},
      {"an office with no rows of a detail form reads zero there", {}, cur, "002", "PASS", 12, "VAL-08"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Edits here delete rows and even drop a table, so a case must not inherit the bank of the one
    // before.
    NewBank();
    Apply(c.setup);
    ValidasiKomparasiService svc(bank_->ctx);
    auto r = svc.GetValidasiSilang(c.prefix, c.kantor);
    EXPECT_EQ(r.StatusKeseluruhan, c.status);
    EXPECT_EQ(r.TotalLolos, c.lolos);
    // What is neither matched nor without data must differ: 11 matches with one rule lacking data
    // leave 0 differences, 11 matches alone leave 1.
    EXPECT_EQ(r.TotalSelisih, 12 - c.lolos - c.tanpa_data);
    EXPECT_EQ(r.TotalTidakAdaData, c.tanpa_data);
    EXPECT_EQ(r.TotalAturan, 12);
    ASSERT_EQ(r.Items.size(), 12u);
    const ValidasiItem* item = nullptr;
    for (const auto& it : r.Items)
      if (it.ID == c.id) item = &it;
    // Stops before the pointer is used if the id is not among the items.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->IsMatch, c.match);
    // In a case with tanpa_data above zero, the item looked at must be one of the rules without
    // data, because a non-matching item is then expected to carry that status.
    EXPECT_EQ(item->Status, c.match ? kStatusLolos : c.tanpa_data > 0 ? kStatusTidakAdaData : kStatusSelisih);
    // A tolerance is needed as amounts like 10.01 have no exact binary form.
    EXPECT_NEAR(item->Selisih, c.selisih, 1e-6);
    if (!c.text.empty()) {
      // The separator keeps a text from matching across the end of one field and the start of the
      // other.
      EXPECT_NE((item->Keterangan + "|" + item->Saran).find(c.text), std::string::npos)
          << item->Keterangan << " | " << item->Saran;
    }
  }
}

// Items come in rule order, so index 0 is VAL-01, 8 is VAL-09 and 10 is VAL-11. Callers may rely
// on that position.
TEST_F(ReviewTest, ValidasiSilangFigures) {
  ValidasiKomparasiService svc(bank_->ctx);
  auto r = svc.GetValidasiSilang(demobank::kReviewPrefixIni, "");
  // The empty office is reported back as the consolidated code.
  EXPECT_EQ(r.SandiKantor, "000");
  EXPECT_EQ(r.PrefixTable, demobank::kReviewPrefixIni);
  // VAL-01: assets against liabilities plus equity; VAL-11 leaves out the row without a position.
  EXPECT_DOUBLE_EQ(r.Items[0].NilaiInduk, 1250000);
  // Liabilities of 805,000 plus equity of 445,000 give the same 1,250,000 as the assets.
  EXPECT_DOUBLE_EQ(r.Items[0].NilaiRincian, 1250000);
  EXPECT_DOUBLE_EQ(r.Items[10].NilaiRincian, 30000);
  EXPECT_DOUBLE_EQ(r.Items[8].NilaiRincian, 100000);
  auto json = ToJSON(r);
  // The key "items" would sort before "periode", so this also shows that the JSON object keeps
  // insertion order instead of sorting its keys.
  EXPECT_EQ(json.begin().key(), "periode");
  EXPECT_EQ(json["items"][2]["form_rincian"], "Form 0600: Total Baki Debet");
  EXPECT_EQ(json["items"][2]["status"], "lolos");
  EXPECT_EQ(json["total_tidak_ada_data"], 0);
}

// Covers the change, its direction and the warning. Rises of 12.5 and 15 percent pass quietly
// while 20.3 percent warns. The NPL ratio is stricter: going from 55,000 of 665,000 to 56,000 of
// 666,000 is a rise of 1.67 percent and warns, though the NPL amount itself, up 1.82 percent, does
// not.
TEST_F(ReviewTest, KomparasiHeadlines) {
  struct Want {
    const char* label;
    // The percentage is relative to the previous figure, so total assets from 1,000,000 to
    // 1,250,000 give 25. With a previous figure of zero it is 0, although the status is still
    // "up".
    double lalu, ini, pct;
    const char* status;
    bool warning;
  };
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::string prefix_lalu;
    std::string kantor;
    // Lists just the headlines a case is about; the others are not compared.
    std::vector<Want> want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"consolidated",
       {},
       demobank::kReviewPrefixLalu,
       "",
       {{"Total Aset", 1000000, 1250000, 25, "up", true},
        {"Total Baki Debet Kredit", 665000, 800000, 20.3, "up", true},
        {"Total Simpanan Tabungan", 400000, 450000, 12.5, "up", false},
        {"Total DPK (Tabungan + Deposito)", 670000, 750000, 11.94, "up", false},
        {"Laba Bersih Tahun Berjalan", 50000, 100000, 100, "up", true},
        {"Nominal Kredit NPL (Kol 3,4,5)", 55000, 200000, 263.64, "up", true}}},
      {"branch office",
       {},
       demobank::kReviewPrefixLalu,
       "002",
       {{"Total Aset", 250000, 360000, 44, "up", true}, {"Total Baki Debet Kredit", 205000, 250000, 21.95, "up", true}}},
      {"a 15 percent rise is no warning",
       {"UPDATE {cur:lbi_2018_01} SET jumlah = 1150000 WHERE sandi_pos = '1000000000' AND sandi_kantor = '000'"},
       demobank::kReviewPrefixLalu,
       "",
       {{"Total Aset", 1000000, 1150000, 15, "up", false}}},
      {"same report is flat", {}, demobank::kReviewPrefixIni, "", {{"Total Aset", 1250000, 1250000, 0, "flat", false}}},
      {"missing previous report",
       {},
       "209912_0",
       "",
       {{"Total Aset", 0, 1250000, 0, "up", false}, {"Rasio NPL Gross (%)", 0, 25, 0, "up", true}}},
      {"any rise of the NPL ratio warns",
       {"DELETE FROM {cur:lbi_2018_06}", "INSERT INTO {cur:lbi_2018_06} SELECT * FROM {prev:lbi_2018_06}",
        "UPDATE {cur:lbi_2018_06} SET baki_debet = 56000 WHERE no_rekening = 'KRD004'"},
       demobank::kReviewPrefixLalu,
       "",
       {{"Nominal Kredit NPL (Kol 3,4,5)", 55000, 56000, 1.82, "up", false},
        {"Rasio NPL Gross (%)", 55000.0 / 665000 * 100, 56000.0 / 666000 * 100, 1.67, "up", true}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewBank();
    Apply(c.setup);
    ValidasiKomparasiService svc(bank_->ctx);
    auto r = svc.GetKomparasi(demobank::kReviewPrefixIni, c.prefix_lalu, "202402", "202401", c.kantor);
    // Ten headlines are expected even when the previous report does not exist.
    ASSERT_EQ(r.Ringkasan.size(), 10u);
    for (const auto& w : c.want) {
      SCOPED_TRACE(w.label);
      const MetricKomparasi* m = nullptr;
      for (const auto& x : r.Ringkasan)
        if (x.Label == w.label) m = &x;
      ASSERT_NE(m, nullptr);
      EXPECT_NEAR(m->NilaiLalu, w.lalu, 1e-6);
      EXPECT_NEAR(m->NilaiIni, w.ini, 1e-6);
      EXPECT_NEAR(m->Delta, w.ini - w.lalu, 1e-6);
      // Compared without a tolerance of its own, so the service has to round to two decimals:
      // 80,000 of 670,000 is 11.9403 and must arrive as 11.94.
      EXPECT_DOUBLE_EQ(m->PctChange, w.pct);
      EXPECT_EQ(m->Status, w.status);
      EXPECT_EQ(m->Warning, w.warning);
    }
  }
}

// The loop checks which loans and positions are listed; the part after it checks the contents of
// one downgrade and the five collectibility rows.
TEST_F(ReviewTest, KomparasiMatrixAndLists) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::string prefix_lalu;
    std::string kantor;
    std::vector<std::string> downgrades;  // no_rekening in order
    // The limit applies to the change, not the amount. Cash rises by exactly 50,000,000 and is
    // listed, total assets rise by 50,250,000 and are listed, and position 3101000000 rises by
    // 49,999,999 and is not. The 90,000,000 at office 001 adds nothing, because the consolidated
    // view reads the rows of office 000.
    std::vector<std::string> moves;       // sandi_pos in order
  };
  // Cash of the consolidated office is 77,100 before and 191,000 now.
  // clang-format off
  const std::vector<Case> cases = {
      {"consolidated", {}, demobank::kReviewPrefixLalu, "", {"KRD002"}, {}},
      {"branch without downgrade", {}, demobank::kReviewPrefixLalu, "002", {}, {}},
      {"moves of at least 50,000,000",
       {"UPDATE {cur:lbi_2018_01} SET jumlah = 77100 + 50000000 WHERE sandi_pos = '1101000000' AND sandi_kantor = '000'",
        "UPDATE {cur:lbi_2018_01} SET jumlah = 50000000 + 1250000 WHERE sandi_pos = '1000000000' AND sandi_kantor = '000'",
        "UPDATE {cur:lbi_2018_01} SET jumlah = 49999999 + 100000 WHERE sandi_pos = '3101000000' AND sandi_kantor = '000'",
        "UPDATE {prev:lbi_2018_01} SET jumlah = 100000 WHERE sandi_pos = '3101000000' AND sandi_kantor = '000'",
        "UPDATE {cur:lbi_2018_01} SET jumlah = 90000000 WHERE sandi_pos = '1101000000' AND sandi_kantor = '001'"},
       demobank::kReviewPrefixLalu,
       "",
       {"KRD002"},
       {"1000000000", "1101000000"}},
      {"missing previous report", {}, "209912_0", "", {}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewBank();
    Apply(c.setup);
    ValidasiKomparasiService svc(bank_->ctx);
    auto r = svc.GetKomparasi(demobank::kReviewPrefixIni, c.prefix_lalu, "202402", "202401", c.kantor);
    std::vector<std::string> got;
    for (const auto& d : r.DowngradeAlert) got.push_back(d.NoRekening);
    // Comparing whole vectors checks the order and rules out extra entries.
    EXPECT_EQ(got, c.downgrades);
    got.clear();
    for (const auto& p : r.PosFluktuatif) got.push_back(p.SandiPos);
    EXPECT_EQ(got, c.moves);
    auto json = ToJSON(r);
    // An empty list is written as null, not as an empty array, so readers of the JSON must accept
    // null.
    EXPECT_EQ(json["downgrade_alert"].is_null(), c.downgrades.empty());
    EXPECT_EQ(json["pos_fluktuatif"].is_null(), c.moves.empty());
  }

  // Starts from the plain seed again, so the figures below do not depend on which case ran last.
  NewBank();
  ValidasiKomparasiService svc(bank_->ctx);
  // The period texts are empty here, yet the figures are complete: the two reports are found by
  // their prefixes.
  auto r = svc.GetKomparasi(demobank::kReviewPrefixIni, demobank::kReviewPrefixLalu, "", "", "");
  ASSERT_EQ(r.DowngradeAlert.size(), 1u);
  const auto& d = r.DowngradeAlert[0];
  EXPECT_EQ(d.NamaDebitur, "Debitur CIF002");
  EXPECT_EQ(d.KolLalu, "2");
  EXPECT_EQ(d.KolIni, "3");
  EXPECT_DOUBLE_EQ(d.BakiDebetLalu, 160000);
  EXPECT_DOUBLE_EQ(d.BakiDebetIni, 150000);
  struct Kol {
    double lalu, ini, pct;
  };
  // One row per collectibility 1 to 5. The columns add up to the loan totals, 665,000 before and
  // 800,000 now, and rows 3 to 5 to the NPL amounts of 55,000 and 200,000. Row 4 goes from 0 to
  // 50,000 and shows 0 percent, as there is nothing to divide by.
  const Kol want[] = {{450000, 600000, 33.33}, {160000, 0, -100}, {55000, 150000, 172.73}, {0, 50000, 0}, {0, 0, 0}};
  ASSERT_EQ(r.MatriksKredit.size(), 5u);
  for (int g = 0; g < 5; ++g) {
    SCOPED_TRACE(g + 1);
    EXPECT_EQ(r.MatriksKredit[g].Kolektibilitas, std::to_string(g + 1));
    EXPECT_DOUBLE_EQ(r.MatriksKredit[g].SaldoLalu, want[g].lalu);
    EXPECT_DOUBLE_EQ(r.MatriksKredit[g].SaldoIni, want[g].ini);
    EXPECT_DOUBLE_EQ(r.MatriksKredit[g].PctChange, want[g].pct);
  }
  EXPECT_EQ(r.MatriksKredit[2].NamaKol, "Kolek 3 - Kurang Lancar (NPL)");
}

// Offices 001 and 002 add up to the consolidated assets: 890,000 and 360,000 make 1,250,000. A
// well-formed prefix of no report gives zeros rather than an error.
TEST_F(ReviewTest, ResumeFromReportTables) {
  struct Case {
    std::string prefix, kantor;
    std::map<std::string, double> want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {demobank::kReviewPrefixIni,
       "",
       {{"total_aset", 1250000}, {"total_liabilitas", 805000}, {"total_ekuitas", 445000}, {"laba_rugi", 100000},
        {"total_pendapatan", 100000}, {"kredit", 800000}, {"ckpn", 46000}, {"pyad", 2200}, {"tabungan", 450000},
        {"deposito", 300000}}},
      {demobank::kReviewPrefixIni,
       "001",
       {{"total_aset", 890000}, {"total_liabilitas", 550000}, {"total_ekuitas", 340000}, {"laba_rugi", 55000},
        {"total_pendapatan", 55000}, {"kredit", 550000}, {"ckpn", 19000}, {"pyad", 1500}, {"tabungan", 300000},
        {"deposito", 200000}}},
      {"209912_0",
       "",
       {{"total_aset", 0}, {"total_liabilitas", 0}, {"total_ekuitas", 0}, {"laba_rugi", 0}, {"total_pendapatan", 0},
        {"kredit", 0}, {"ckpn", 0}, {"pyad", 0}, {"tabungan", 0}, {"deposito", 0}}},
  };
  // clang-format on
  LapbulResumeService svc(bank_->ctx, bank_->params, bank_->acc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix + "/" + c.kantor);
    auto r = svc.GetResume(c.prefix, c.kantor);
    ASSERT_TRUE(r) << r.error().Message();
    // Compares the complete set of figures, so a missing or additional name fails as well as a
    // wrong amount.
    EXPECT_EQ(AsMap(*r), c.want);
  }
  // A prefix becomes part of a table name, which SQL cannot take as a bound parameter. Characters
  // such as a hyphen, backtick or semicolon are therefore refused with an Invalid error.
  for (const char* bad : {"a-b", "202402_0`", "202402_0;x"}) {
    auto r = svc.GetResume(bad, "");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Kind(), ErrorKind::Invalid);
  }
}

TEST_F(ReviewTest, ResumeCoreFromBalancesAndCoreData) {
  // Also sets the variant "PQA Gen 2", for which the loan sums come from the history tables, and
  // the account codes the inter-office figures need.
  bank_->LedgerBalances();
  struct Case {
    // Accepted as a date with or without dashes, or as year and month; 202402 stands for
    // 2024-02-29. A bare year matches no day, so the core sums are 0.
    std::string periode, kantor;
    // The empty office removes inter-office balances: assets 1000 + 500 - 30 = 1470, liabilities
    // 600 + 200 - 20 = 780. Office "000" keeps them, giving 1500 and 800. Profit is 210.004 - 70 -
    // 5, rounded to 135, and equity replaces the booked profit of 40 by it: 350 - 40 + 135 = 445.
    std::map<std::string, double> want;  // figures to check
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"2024-02-29",
       "",
       {{"total_aset", 1470}, {"total_aka", 30}, {"total_pend_aka", 9}, {"total_biaya_aka", 7}, {"total_akp", 20},
        {"total_liabilitas", 780}, {"total_ekuitas", 445}, {"laba_rugi", 135}, {"kredit", 800000}, {"ckpn", 46000},
        {"pyad", 2200}, {"tabungan", 450000}, {"deposito", 300000}}},
      {"2024-02-29", "000", {{"total_aset", 1500}, {"total_liabilitas", 800}, {"laba_rugi", 135}}},
      {"20240229",
       "001",
       {{"total_aset", 1000}, {"total_liabilitas", 600}, {"total_ekuitas", 310}, {"laba_rugi", 100},
        {"kredit", 550000}, {"ckpn", 19000}, {"pyad", 1500}, {"tabungan", 300000}, {"deposito", 200000}}},
      // An office without its own balance of an account reads the whole bank's.
      {"2024-02-29", "002", {{"total_aset", 500}, {"total_aka", 30}, {"total_ekuitas", 95}, {"laba_rugi", 35}}},
      // A period stands for its last day, for the balances as for the core sums.
      {"202402", "", {{"total_aset", 1470}, {"total_liabilitas", 780}, {"laba_rugi", 135}, {"kredit", 800000}}},
      {"202402", "001", {{"total_aset", 1000}, {"laba_rugi", 100}, {"tabungan", 300000}}},
      {"2024", "", {{"kredit", 0}, {"tabungan", 0}}},
  };
  // clang-format on
  LapbulResumeService svc(bank_->ctx, bank_->params, bank_->acc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.periode + "/" + c.kantor);
    auto r = svc.GetResumeCore(c.periode, c.kantor);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 13u);
    auto got = AsMap(*r);
    // The narrow tolerance makes rounding visible: an unrounded profit of 135.004 would fail.
    for (const auto& [k, v] : c.want) EXPECT_NEAR(got[k], v, 1e-9) << k;
  }
}

TEST_F(ReviewTest, ResumeCoreSourceFollowsVariant) {
  // The three sources disagree on purpose: history 800,000, main snapshot
  // 800,004, snapshot database 800,008.
  bank_->Exec("UPDATE kredit_240229 SET saldo_bank = saldo_bank + 1");
  // Adding 2 per loan here and 1 per loan in the main database moves the totals by 8 and 4 over
  // the four loans, so the sum alone tells which source was read.
  bank_->Exec("UPDATE " + database::Qualified(bank_->Re(), "kredit_240229") + " SET saldo_bank = saldo_bank + 2");
  struct Case {
    // Upper and lower case do not matter, but the blank does: "pqa gen 2" reads the history
    // whatever the method, while "PQA Gen2" reads a snapshot. For a snapshot, the method "RE
    // Folder" picks the separate database, and "RE Gabung" or an empty method the main one.
    std::string varian, metode;
    double kredit;
  };
  const std::vector<Case> cases = {
      {"", "", 800000},
      {"pqa gen 2", "RE Folder", 800000},
      {"PQA Gen2", "", 800004},
      {"PQA Umum", "RE Gabung", 800004},
      {"PQA Umum", "re folder", 800008},
  };
  LapbulResumeService svc(bank_->ctx, bank_->params, bank_->acc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.varian + "/" + c.metode);
    // SetParams also empties the cache of the parameter service that svc shares, so one svc can
    // serve cases with different settings.
    bank_->SetParams({{"LBI_VARIAN_PQA", c.varian}, {"LBI_METODE_PERHITUNGAN", c.metode}});
    auto r = svc.GetResumeCore("2024-02-29", "");
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(AsMap(*r)["kredit"], c.kredit);
  }
}

// The seed runs again over its own data, and over the core generator's narrower
// history tables, with the same figures.
TEST_F(ReviewTest, DemoBankSeedIsRepeatable) {
  // A second, independent bank filled by the core generator, whose history tables the review seed
  // then has to extend.
  testsupport::TempDatabases fresh;
  ASSERT_TRUE(fresh.ok());
  demobank::Options opts;
  opts.days = 3;
  opts.customers = 5;
  ASSERT_TRUE(demobank::Create(*fresh.main, *fresh.sys, opts));
  auto& db = *bank_->dbs.main;
  for (auto* target : {&db, fresh.main.get()}) {
    // Run twice per database: on the generated bank the first run meets the generator's tables and
    // the second its own rows. Rows added again instead of replaced would push the loan total past
    // the 800,000 checked below.
    ASSERT_TRUE(demobank::CreateReviewCore(*target, ""));
    ASSERT_TRUE(demobank::CreateReviewCore(*target, ""));
  }
  ASSERT_TRUE(demobank::CreateReviewReports(db));
  LapbulResumeService svc(bank_->ctx, bank_->params, bank_->acc);
  auto report = svc.GetResume(demobank::kReviewPrefixIni, "");
  ASSERT_TRUE(report);
  EXPECT_DOUBLE_EQ(AsMap(*report)["total_aset"], 1250000);
  EXPECT_DOUBLE_EQ(AsMap(*report)["kredit"], 800000);
  auto core = svc.GetResumeCore(demobank::kReviewTanggalIni, "");
  ASSERT_TRUE(core);
  EXPECT_DOUBLE_EQ(AsMap(*core)["kredit"], 800000);
  EXPECT_DOUBLE_EQ(AsMap(*core)["deposito"], 300000);

  // The local variable named report does not get in the way, because a name before :: is looked up
  // among namespaces and types.
  auto ctx = std::make_shared<report::ContextHolder>(fresh.main, fresh.main_name);
  // Works without parameter and account services; the loan and savings sums come from the core
  // tables alone.
  LapbulResumeService other(ctx, nullptr, nullptr);
  auto lalu = other.GetResumeCore(demobank::kReviewTanggalLalu, "");
  ASSERT_TRUE(lalu);
  // The generated bank gives the same 665,000 of loans as the previous month's seeded report, so
  // the generator's own customers do not leak into the sum.
  EXPECT_DOUBLE_EQ(AsMap(*lalu)["kredit"], 665000);
  EXPECT_DOUBLE_EQ(AsMap(*lalu)["tabungan"], 400000);
}

}  // namespace
}  // namespace tarvik::service::lapbul
