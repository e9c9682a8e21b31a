/*
 * Runs the ledger form jobs against a demo bank and compares the report tables they write with
 * sums taken directly from the ledger history. The first test needs no database and checks the
 * balance arithmetic on a small snapshot. The others build on a fixture that creates a bank for
 * each test, starts a job through the worker, waits for it and reads state and rows back. A change
 * of balance source takes two steps in order: set the parameters, then make a new worker. The last
 * tests hold a table lock from a second session to catch a job in the middle of a statement.
 */
#include "internal/service/lapbul/ledger_workers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "pkg/tablemap/tablemap.h"
#include "tests/internal/service/lapbul/ledger/ledger_bank.h"

namespace tarvik::service::lapbul {
namespace {

using testsupport::LedgerBank;

TEST(HitungSaldoMultipleAcc, ListsSignsOfficesAndRounding) {
  // Keys are office and account joined by an underscore. Office "000" carries the whole bank's
  // balances, which is why an empty office and "002", which has no key here, both give 5000 - 300
  // = 4700 for accounts 101 and 102.
  SaldoSnapshot saldo("2024-01-31", {{"001_101", 1000.4},
                                     {"000_101", 5000},
                                     {"000_102", 300},
                                     {"001_102", 100.1},
                                     {"000_103", 2.5},
                                     {"000_104", -2.5},
                                     {"000_105", -1500.4}});
  struct Case {
    const char* list;
    const char* office;
    double want;
  };
  // clang-format off
  const Case cases[] = {
      {"101; -102;;", "001", 900},     // 1000.4 - 100.1 = 900.3
      {" 101 ;  - 102 ", "001", 900},  // blanks around codes and the sign
      {"101; -102;;", "002", 4700},    // an office without balances gets the whole bank's
      {"101;-102", "", 4700},          // no office is the whole bank
      {"", "001", 0},
      {"  ;; ", "001", 0},
      {"103", "000", 3},  // halves away from zero
      {"104", "000", -3},
      {"105", "000", -1500},
      {"999", "001", 0},  // an account nobody has
      {"1", "001", 0},    // group codes match only themselves
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(HitungSaldoMultipleAcc(saldo, c.list, c.office), c.want) << c.list << "@" << c.office;
  // The fourth argument divides the result: 5000 / 1000 = 5.
  EXPECT_EQ(HitungSaldoMultipleAcc(saldo, "101", "000", 1000), 5);
}

class LedgerForms : public ::testing::Test {
 protected:
  // The bank is made here and not in a constructor, so that the database check comes first. A
  // failed assertion in SetUp also keeps the test body from running on a null or half-built bank.
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    bank = std::make_unique<LedgerBank>();
    ASSERT_TRUE(bank->dbs.ok());
  }

  // Balance of an account list on the date summed from the ledger history, at one
  // office or ("") the whole bank.
  double History(const std::vector<std::pair<std::string, int>>& accounts, const std::string& date,
                 const std::string& office) {
    // The sum is built without the code under test: one query per account, each multiplied by its
    // sign of 1 or -1. An account without rows on that date adds 0, so a wrong date gives 0 and
    // not an error.
    double total = 0;
    for (const auto& [kode, sign] : accounts) {
      std::string sql = "SELECT COALESCE(SUM(saldo_akhir), 0) FROM acc_history WHERE kode_perk = '" + kode +
                        "' AND tanggal = '" + date + "'";
      if (!office.empty()) sql += " AND kode_kantor = '" + office + "'";
      total += sign * bank->Number(sql);
    }
    return total;
  }

  // (office, position) -> (jumlah, saldo_real)
  std::map<std::pair<std::string, std::string>, std::pair<double, double>> Amounts(const std::string& tmpl) {
    // Rows come ordered by office, position and id, so if a pair occurs twice the row with the
    // highest id wins and the double goes unseen. Tests that care about doubles compare multisets
    // or counts instead.
    std::map<std::pair<std::string, std::string>, std::pair<double, double>> out;
    for (const auto& [id, k, pos, jumlah, real] : bank->Rows(tmpl)) out[{k, pos}] = {jumlah, real};
    return out;
  }

  std::unique_ptr<LedgerBank> bank;
};

// In the forms "000" stands for the whole bank, so its amounts are compared with a history sum
// over every office, not with rows of an office "000".
const std::vector<std::string> kOffices = {"000", "001", "002", "003"};

TEST_F(LedgerForms, Form01BalancesPerOfficeWithDeductionsAndSubtractions) {
  auto p = bank->Run("01", "01");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 01 (Neraca) selesai dihitung.");

  auto rows = Amounts("lbi_2018_01");
  // Rows with an empty office are the template's positions. Collecting them first gives the list
  // that every office must then have in full.
  std::set<std::string> positions;
  for (const auto& [key, v] : rows)
    if (key.first.empty()) positions.insert(key.second);
  ASSERT_EQ(positions.size(), 15u);
  for (const auto& office : kOffices) {
    double assets = 0, claims = 0;
    for (const auto& pos : positions) {
      auto it = rows.find({office, pos});
      ASSERT_NE(it, rows.end()) << office << " " << pos;
      double j = it->second.first;
      // These two positions are deductions from assets. Their jumlah is stored positive and their
      // saldo_real negative, so jumlah has to be subtracted here; adding it would put the two
      // sides apart by twice the deductions.
      if (pos == "1310000000" || pos == "1320000000") {
        EXPECT_GT(j, 0) << office << " " << pos;
        EXPECT_EQ(it->second.second, -j) << office << " " << pos;
        assets -= j;
      } else if (pos[0] == '1') {
        assets += j;
      } else {
        claims += j;
      }
    }
    // The sums are doubles, so a small tolerance absorbs their representation error. A missing or
    // wrongly signed position would differ by far more.
    EXPECT_NEAR(assets, claims, 0.001) << office;
  }

  // "40101; 40102;; -50101; -50201" at the month end, whole numbers.
  std::vector<std::pair<std::string, int>> laba = {{"40101", 1}, {"40102", 1}, {"50101", -1}, {"50201", -1}};
  // A missing key would be inserted and read as 0 by the map's operator[]. The loop above has
  // already asserted that the row exists for each office.
  auto laba01 = [&](const std::string& office) {
    return rows[std::pair<std::string, std::string>(office, "3300000000")].first;
  };
  EXPECT_EQ(laba01("002"), History(laba, "2024-01-31", "002"));
  EXPECT_EQ(laba01("000"), History(laba, "2024-01-31", ""));
  // Two offices must differ, otherwise a form that gave every office the same figure could pass
  // unnoticed.
  EXPECT_NE(laba01("002"), laba01("003"));

  // The profit and loss agrees with the balance sheet's profit of the year.
  auto q = bank->Run("02", "02");
  ASSERT_EQ(q.status, "done") << q.message;
  EXPECT_EQ(q.message, "✅ Form 02 (Laba Rugi) selesai dihitung.");
  auto pl = Amounts("lbi_2018_02");
  for (const auto& office : kOffices) {
    auto at = [&](const char* pos) { return pl[std::pair<std::string, std::string>(office, pos)].first; };
    double income = at("4100000000") + at("4200000000");
    double expense = at("5100000000") + at("5200000000");
    // Both checks are needed: the first ties the profit line to the form's own income and expense,
    // the second ties it to position 3300000000 of Form 01, which was computed by a separate job.
    EXPECT_EQ(at("3104040100"), income - expense) << office;
    EXPECT_EQ(at("3104040100"), laba01(office)) << office;
  }
}

// Reruns must not double the copied rows nor lose position rows, whatever ids
// the template gave its positions.
class LedgerRerun : public LedgerForms, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(LedgerRerun, SecondRunGivesTheSameRows) {
  auto [code, tmpl] = GetParam();
  const std::string c(code);
  // These forms keep their positions under an empty office and add rows for the offices. The
  // others keep theirs under office "001". The id shift below runs from the highest id down, so
  // that a moved row cannot hit an id still in use.
  const bool per_office = c == "01" || c == "02" || c == "011";
  // Position ids far above the usual numbering (the head-office forms update
  // their rows by template id, so theirs stay).
  if (per_office) bank->Exec("UPDATE " + bank->Table(tmpl) + " SET id = id + 1000 ORDER BY id DESC");
  // Ids are dropped because a rerun may insert its rows anew under other ids. A multiset keeps
  // equal rows apart, so a row written twice makes the comparison fail.
  auto strip = [](const std::vector<LedgerBank::LedgerRowT>& rows) {
    std::multiset<std::tuple<std::string, std::string, double, double>> out;
    for (const auto& [id, k, pos, j, r] : rows) out.insert({k, pos, j, r});
    return out;
  };
  auto before = strip(bank->Rows(tmpl));
  auto p1 = bank->Run(code, code);
  ASSERT_EQ(p1.status, "done") << p1.message;
  auto first = strip(bank->Rows(tmpl));
  auto p2 = bank->Run(code, code);
  ASSERT_EQ(p2.status, "done") << p2.message;
  EXPECT_EQ(strip(bank->Rows(tmpl)), first);
  // The run must have added rows. Without this check, a job that did nothing would also give the
  // same rows twice.
  EXPECT_GT(first.size(), before.size());
  // Every position row is still there after both runs.
  std::multiset<std::pair<std::string, std::string>> kept_before, kept_after;
  // Only office and position are compared, since the job may fill in the amounts. From the result,
  // just the rows under the template's office are taken, so the copies for other offices do not
  // count as kept positions.
  for (const auto& [k, pos, j, r] : before) kept_before.insert({k, pos});
  for (const auto& [k, pos, j, r] : first)
    if (k.empty() || (!per_office && k == "001")) kept_after.insert({k, pos});
  EXPECT_EQ(kept_after, kept_before);
}

// The suffix of each test name is the form code alone, as in Form011, which stays within the
// letters and digits that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Forms, LedgerRerun,
                         ::testing::Values(std::pair{"01", "lbi_2018_01"}, std::pair{"02", "lbi_2018_02"},
                                           std::pair{"011", "lbi_2018_01_1"}, std::pair{"09", "lbi_2018_09"},
                                           std::pair{"10", "lbi_2018_10"}, std::pair{"14", "lbi_2018_14"}),
                         [](const auto& info) { return std::string("Form") + info.param.first; });

TEST_F(LedgerForms, ThreeBalanceSourcesGiveTheSameForm01) {
  struct Source {
    const char* name;
    const char* varian;
    const char* metode;
  };
  // The first source is the reference; the other three must reproduce its jumlah and saldo_real
  // exactly for every office and position.
  const Source sources[] = {
      {"history", "PQA Gen 2", "History"},
      {"snapshot in the main database", "PQA Gen 1", "RE Gabung"},
      {"snapshot database", "PQA Gen 1", "RE Folder"},
      {"journal", "PQA Gen 1", "Jurnal"},
  };
  std::map<std::pair<std::string, std::string>, std::pair<double, double>> want;
  for (const auto& s : sources) {
    // Both parameters must be set before NewWorker, because a balance service that has already
    // loaded could go on serving the former source and the comparison would prove nothing.
    bank->SetParam("LBI_VARIAN_PQA", s.varian);
    bank->SetParam("LBI_METODE_PERHITUNGAN", s.metode);
    bank->NewWorker();
    auto p = bank->Run("01", "01");
    ASSERT_EQ(p.status, "done") << s.name << ": " << p.message;
    auto got = Amounts("lbi_2018_01");
    // The map is empty only in the first round. The cash position of office "001" must not be 0
    // there, since four sources that all failed to load would otherwise agree on zeros.
    if (want.empty()) {
      want = got;
      double kas = want[std::pair<std::string, std::string>("001", "1100000000")].first;
      ASSERT_NE(kas, 0);
    } else {
      EXPECT_EQ(got, want) << s.name;
    }
  }
}

TEST_F(LedgerForms, FailedBalanceLoadEndsInErrorAndKeepsTheRows) {
  // Both forms are computed once while the balances are readable, so there are real results that a
  // failed run could damage.
  for (const char* code : {"01", "14"}) ASSERT_EQ(bank->Run(code, code).status, "done");
  auto f01 = bank->Rows("lbi_2018_01");
  auto f14 = bank->Rows("lbi_2018_14", false);

  // The snapshot database lacks the day's table; the history has no June yet.
  bank->Exec("DROP TABLE `" + bank->dbs.main_name + "_re`.`acc_240131`");
  struct Case {
    const char* varian;
    const char* metode;
    const char* periode;
    const char* message;
  };
  const Case cases[] = {
      {"PQA Gen 1", "RE Folder", "202401", "Gagal memuat saldo buku besar tanggal 20240131: "},
      {"PQA Gen 2", "History", "202406",
       "Gagal memuat saldo buku besar tanggal 20240630: tidak ada saldo pada sumber data untuk tanggal tersebut"},
  };
  // June gets its own report, so that the job gets as far as loading balances and fails there, not
  // on a missing report.
  bank->CreateReport(2024, 6);
  for (const auto& c : cases) {
    bank->SetParam("LBI_VARIAN_PQA", c.varian);
    bank->SetParam("LBI_METODE_PERHITUNGAN", c.metode);
    bank->NewWorker();
    for (const char* code : {"01", "14"}) {
      auto p = bank->RunAs(code, code, c.periode, std::string(c.periode) + "_0");
      EXPECT_EQ(p.status, "error") << code << " " << c.periode;
      // rfind with position 0 returns 0 only when the text starts with the given message. Whatever
      // follows, such as the database's own error in the first case, is left open.
      EXPECT_EQ(p.message.rfind(c.message, 0), 0u) << p.message;
    }
    // Ids are part of these rows, so deleting and inserting equal rows under new ids would also
    // count as a change.
    EXPECT_EQ(bank->Rows("lbi_2018_01"), f01) << c.periode;
    EXPECT_EQ(bank->Rows("lbi_2018_14", false), f14) << c.periode;
  }
}

TEST_F(LedgerForms, PeriodOtherThanTheReportsIsRefusedAtStart) {
  for (const char* code : {"01", "02", "011", "09", "10", "14", "0008", "0018"}) {
    // The month is right but written with a dash, unlike the report's 202401. Either an error or a
    // plain false counts as refusal, and the progress must not be left on "processing", as no job
    // would ever end it.
    auto r = bank->worker->StartHitung(code, "2024-01", testsupport::kPrefix);
    EXPECT_FALSE(r && *r) << code;
    EXPECT_NE(bank->worker->GetProgress(code).status, "processing") << code;
  }
}

TEST_F(LedgerForms, Form09And091CopyTheHeadOfficeAndBreakDownTheRemainder) {
  // The ids are compared before and after the run: the head-office rows have to be updated in
  // place, not replaced.
  auto head_ids = [&] {
    std::vector<int64_t> ids;
    for (const auto& [id, k, pos, j, r] : bank->Rows("lbi_2018_09", false))
      if (k == "001") ids.push_back(id);
    return ids;
  };
  auto ids = head_ids();
  ASSERT_EQ(ids.size(), 3u);

  // A parallel start is refused while the job runs: the job waits on a row lock.
  auto conn = bank->dbs.main->Begin();
  ASSERT_TRUE(conn);
  ASSERT_TRUE((*conn)->Query("SELECT id FROM " + bank->Table("lbi_2018_09") + " FOR UPDATE"));
  ASSERT_TRUE(*bank->worker->StartHitung("09_1", "202401", testsupport::kPrefix));
  // The three codes name one job. It was started as "09_1", yet every spelling is refused while it
  // runs, and its state is read under "09" below.
  for (const char* code : {"09", "09_1", "091"})
    EXPECT_FALSE(*bank->worker->StartHitung(code, "202401", testsupport::kPrefix)) << code;
  // The row locks go before the wait. In the other order WaitIdle would sit behind a job that is
  // itself waiting for this transaction.
  ASSERT_TRUE((*conn)->Rollback());
  bank->worker->Runner().WaitIdle();
  auto p = bank->worker->GetProgress("09");
  EXPECT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 09 & 09.1 selesai dihitung dan disimpan.");
  EXPECT_EQ(head_ids(), ids);

  std::map<std::string, double> remainder;
  for (const auto& [id, k, pos, j, r] : bank->Rows("lbi_2018_09", false))
    if (pos == "1299990000") remainder[k] = j;
  ASSERT_EQ(remainder.size(), 3u);
  // The remainder position must equal the balance of account 10601 at each office on the last day
  // of the month.
  for (const auto& [office, j] : remainder) EXPECT_EQ(j, History({{"10601", 1}}, "2024-01-31", office)) << office;

  auto detail = [&] {
    std::map<std::string, std::pair<std::string, double>> out;
    auto rows = bank->dbs.main->Query("SELECT sandi_kantor, uraian, jumlah FROM " + bank->Table("lbi_2018_09_1"));
    EXPECT_TRUE(rows);
    for (const auto& r : *rows) out[r["sandi_kantor"].Text()] = {r["uraian"].Text(), r["jumlah"].AsDouble()};
    return out;
  };
  auto off = detail();
  ASSERT_EQ(off.size(), 3u);
  // With the setting off, each office gets one line with the fixed text "Lainnya", carrying the
  // remainder of the main form.
  for (const auto& [office, v] : off) EXPECT_EQ(v, (std::pair<std::string, double>{"Lainnya", remainder[office]}));

  // The blanks and lower case are deliberate: the value must still switch the breakdown on, and
  // the text then changes to the account's name while the amount stays the same.
  bank->SetParam("APP_SETTING_DAFTAR_ASET_LAINNYA_RINCI", " ya ");
  ASSERT_EQ(bank->Run("09", "09").status, "done");
  auto on = detail();
  ASSERT_EQ(on.size(), 3u);
  for (const auto& [office, v] : on)
    EXPECT_EQ(v, (std::pair<std::string, double>{"Aset Lain-lain", remainder[office]})) << office;
}

TEST_F(LedgerForms, Form14ListsItsRemainderByAccountName) {
  bank->SetParam("APP_SETTING_LIABILITAS_LAINNYA_RINCI", "YA");
  // The job is started as "14_1", but its progress is kept under "14", the key given second.
  auto p = bank->Run("14_1", "14");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 14 & 14.1 selesai dihitung.");
  auto rows = bank->dbs.main->Query("SELECT sandi_kantor, uraian, jumlah FROM " + bank->Table("lbi_2018_14_1") +
                                    " ORDER BY sandi_kantor");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  for (const auto& r : *rows) {
    EXPECT_EQ(r["uraian"].Text(), "Titipan Nasabah");
    EXPECT_EQ(r["jumlah"].AsDouble(), History({{"20302", 1}}, "2024-01-31", r["sandi_kantor"].Text()));
  }
}

// This year's amount is read from the amount column of the regulator's line,
// so the file carries what the form computed.
TEST_F(LedgerForms, Form0018TakesTheMonthEndAndThePreviousYearEnd) {
  auto p = bank->Run("0018", "0018");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 00.18 (Arus Kas) selesai dihitung.");
  const auto* layout = tablemap::LapbulTableDefs().Find("lbi_2018_00_18");
  ASSERT_TRUE(layout && !layout->Columns.empty());
  // The amount column is the last one in the layout. Taking its name from there keeps the test on
  // the column that the layout names, whatever it is called.
  const std::string amount = layout->Columns.back().Name;
  auto rows = bank->dbs.main->Query("SELECT sandi_pos, " + database::Quote(amount) +
                                    " AS now, jumlah_tahun_sebelumnya AS last FROM " + bank->Table("lbi_2018_00_18"));
  ASSERT_TRUE(rows);
  std::map<std::string, std::pair<double, double>> got;
  for (const auto& r : *rows) got[r["sandi_pos"].Text()] = {r["now"].AsDouble(), r["last"].AsDouble()};
  std::vector<std::pair<std::string, int>> laba = {{"40101", 1}, {"40102", 1}, {"50101", -1}, {"50201", -1}};
  // For period 202401 the two dates are 2024-01-31 and 2023-12-31. Position 100 is income less
  // expense, position 200 the balance of account 10101.
  EXPECT_EQ(got["100"], (std::pair{History(laba, "2024-01-31", ""), History(laba, "2023-12-31", "")}));
  EXPECT_EQ(got["200"],
            (std::pair{History({{"10101", 1}}, "2024-01-31", ""), History({{"10101", 1}}, "2023-12-31", "")}));
  // The two dates must give different amounts, otherwise a form that used one date for both
  // columns would pass.
  EXPECT_NE(got["200"].first, got["200"].second);
  EXPECT_EQ(got["300"], (std::pair{0.0, 0.0}));
}

TEST_F(LedgerForms, Form0008CopiesTheRatiosOfTheMonthEnd) {
  // Each ratio starts at 9, a value that no expected result has. Position 0103 must therefore be
  // written as 0 and not just left alone.
  bank->Exec("UPDATE " + bank->Table("lbi_2018_00_8") + " SET nilai_rasio = 9");
  auto p = bank->Run("0008", "0008");
  ASSERT_EQ(p.status, "done") << p.message;
  EXPECT_EQ(p.message, "✅ Form 00.08 (Rasio Keuangan) selesai dihitung.");
  auto rows = bank->dbs.main->Query("SELECT sandi_pos, nilai_rasio FROM " + bank->Table("lbi_2018_00_8"));
  ASSERT_TRUE(rows);
  std::map<std::string, double> got;
  for (const auto& r : *rows) got[r["sandi_pos"].Text()] = r["nilai_rasio"].AsDouble();
  EXPECT_EQ(got, (std::map<std::string, double>{{"0101", 26.5}, {"0102", 2.5}, {"0103", 0}}));
}

TEST_F(LedgerForms, FlagAndPlaceholderForms) {
  // One row each with a NULL, an empty and a filled flag. The job gives "D01" to the first two
  // only, so the count is 2 and the "D02" row is not overwritten.
  bank->Exec("INSERT INTO " + bank->Table("lbi_2018_06_2") +
             " (flag_detail, no_rekening) VALUES (NULL, 'A'), ('', 'B'), ('D02', 'C')");
  auto p = bank->Run("06_2", "062");
  EXPECT_EQ(p.status, "done");
  EXPECT_EQ(p.message, "✅ Form 06.2 selesai");
  EXPECT_EQ(bank->Number("SELECT COUNT(*) FROM " + bank->Table("lbi_2018_06_2") + " WHERE flag_detail = 'D01'"), 2);

  // Never a green tick or "[OK]": these forms are not computed, and their table is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"03", "Form 03 (Kas Valas) tidak dihitung pada versi ini; tabelnya tidak diubah."},
      {"04", "Form 04 (Surat Berharga) tidak dihitung pada versi ini; tabelnya tidak diubah."},
      {"16", "Form 16 (Penyertaan Modal) tidak dihitung pada versi ini; tabelnya tidak diubah."},
      {"0017", "Form 00.17 (Laporan Perubahan Ekuitas) tidak dihitung pada versi ini; tabelnya tidak diubah."},
      {"18", "Form 18 (Aset Keuangan Lainnya) tidak dihitung pada versi ini; tabelnya tidak diubah."},
      {"19", "Form 19 (Perbedaan Kualitas Aset Produktif) tidak dihitung pada versi ini; tabelnya tidak diubah."},
  };
  for (const auto& [code, msg] : cases) {
    auto q = bank->Run(code, code);
    EXPECT_EQ(q.status, "done") << code;
    EXPECT_EQ(q.message, msg) << code;
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul

namespace tarvik::service::lapbul {
namespace {

// Statements of a running Form 01 waiting on a lock another session holds.
class LedgerStops : public LedgerForms {
 protected:
  // Waits until a statement of the job on the report's Form 01 waits.
  bool WaitForBlockedStatement() {
    // Polls 400 times with 50 ms between, so it gives up after roughly 20 seconds. The query
    // leaves out its own connection, whose text could also contain the table name.
    for (int i = 0; i < 400; ++i) {
      auto row = bank->dbs.main->QueryRow(
          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND ID <> CONNECTION_ID() "
          "AND INSTR(INFO, ?) > 0 AND STATE LIKE 'Waiting for table%'",
          bank->Table("lbi_2018_01"));
      if (row && *row && (**row)[0].AsInt() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // (office, position) pairs and how often each occurs.
  std::map<std::pair<std::string, std::string>, int> RowSets() {
    // Counts occurrences, so a position written twice for an office shows as 2, where Amounts
    // would hide it.
    std::map<std::pair<std::string, std::string>, int> out;
    for (const auto& [id, k, pos, j, r] : bank->Rows("lbi_2018_01")) ++out[{k, pos}];
    return out;
  }
};

TEST_F(LedgerStops, KilledStatementEndsTheFormJobInError) {
  auto holder = bank->dbs.main->Acquire();
  ASSERT_TRUE(holder);
  // A table lock belongs to its session, so the same connection has to be kept and used again for
  // UNLOCK TABLES.
  ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + bank->Table("lbi_2018_01") + " WRITE"));
  ASSERT_TRUE(*bank->worker->StartHitung("01", "202401", testsupport::kPrefix));
  auto killed = testsupport::KillQueryMatching(*bank->dbs.main, bank->Table("lbi_2018_01"), "Waiting for table");
  // The lock is released before the result of the kill is asserted. If the kill failed, the early
  // return would otherwise leave the job waiting on the lock while the bank is torn down.
  ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
  ASSERT_TRUE(killed);
  bank->worker->Runner().WaitIdle();
  auto p = bank->worker->GetProgress("01");
  EXPECT_EQ(p.status, "error");
  EXPECT_NE(p.message.find("interrupted"), std::string::npos) << p.message;
}

// A stop kills the run's waiting statement, so the run ends while the lock is
// still held; until then the form is not started again, and a later run
// leaves one row per office and position.
TEST_F(LedgerStops, StopThenStartRunsOneJobOnTheTable) {
  ASSERT_EQ(bank->Run("01", "01").status, "done");
  // The result of an undisturbed run is the measure for the later ones.
  const auto want = RowSets();
  ASSERT_FALSE(want.empty());

  auto holder = bank->dbs.main->Acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + bank->Table("lbi_2018_01") + " WRITE"));
  ASSERT_TRUE(*bank->worker->StartHitung("01", "202401", testsupport::kPrefix));
  // The stop must meet a statement that is already waiting. Sent earlier, it could end the run
  // between statements and the kill would not be tested.
  ASSERT_TRUE(WaitForBlockedStatement());
  bank->worker->Stop("01");
  bank->worker->Runner().WaitIdle();  // ends with the lock still held
  EXPECT_EQ(bank->worker->GetProgress("01").status, "stopped");
  ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));

  // Stop and start at once: the start is refused while the stopped run winds
  // down, or runs alone after it.
  ASSERT_TRUE(*bank->worker->StartHitung("01", "202401", testsupport::kPrefix));
  bank->worker->Stop("01");
  auto again = bank->worker->StartHitung("01", "202401", testsupport::kPrefix);
  // Only an error fails here. Whether the start was accepted depends on how fast the stopped run
  // ends, so both answers are allowed and the state is checked only if a new run began.
  ASSERT_TRUE(again);
  bank->worker->Runner().WaitIdle();
  if (*again) {
    EXPECT_EQ(bank->worker->GetProgress("01").status, "done");
    EXPECT_EQ(RowSets(), want);
  }
  // Whatever the stopped run left behind, a full run must bring back the same rows, with none lost
  // or doubled.
  ASSERT_EQ(bank->Run("01", "01").status, "done");
  EXPECT_EQ(RowSets(), want);
}

}  // namespace
}  // namespace tarvik::service::lapbul
