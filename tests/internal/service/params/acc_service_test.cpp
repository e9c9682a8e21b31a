/*
 * Checks how account balances are read from three kinds of source: a history table, daily snapshot
 * tables and the journal. The fixture fills a small ledger, writes two system parameters that
 * choose the source, and hands out a service that shares the parameter object. A test needs the
 * ledger first, then the source, then a new service, so that nothing loaded earlier can answer.
 * Later tests cover snapshots shared between callers and threads, failed and empty loads, and
 * movements taken from the journal. The last one compares all the sources on a generated demo
 * bank.
 */
#include "internal/service/acc_service.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "internal/service/sys_param_service.h"
#include "tests/internal/service/params/env.h"
#include "tools/demobank/demobank.h"
#include "tools/demobank/ledger.h"

namespace tarvik {
namespace {

using testparams::Env;

// Both members are built anew for each test. params_ is shared with the services made here, so
// clearing its cache also reaches them.
class AccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    env_ = std::make_unique<Env>();
    ASSERT_TRUE(env_->dbs.ok());
    params_ = std::make_shared<service::SysParamService>(env_->cfg, env_->pool);
  }
  void Exec(database::DB& db, const std::string& sql) { env_->Exec(db, sql); }
  database::DB& Main() { return *env_->dbs.main; }
  // This only builds the name; the database itself is created in SmallLedger or by the demo bank's
  // snapshot step.
  std::string Re() { return env_->dbs.main_name + "_re"; }

  // Can be called repeatedly within one test: the table is created only when absent, and REPLACE
  // overwrites the row with the same KEYNAME.
  void SetSource(const std::string& varian, const std::string& metode) {
    auto& sys = *env_->dbs.sys;
    Exec(sys,
         "CREATE TABLE IF NOT EXISTS sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, "
         "keyvalue1 TEXT, keyvalue2 TEXT, KETERANGAN TEXT)");
    for (auto [k, v] : {std::pair{"LBI_VARIAN_PQA", varian}, std::pair{"LBI_METODE_PERHITUNGAN", metode}}) {
      auto r = sys.Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", k, v);
      ASSERT_TRUE(r) << r.error().Message();
    }
    // Must come after both rows are written, otherwise values cached for an earlier case could
    // still choose the source.
    ASSERT_TRUE(params_->ClearCache());
  }
  // A new service holds no balances loaded under an earlier source, which matters when a test
  // changes the parameters in a loop.
  std::shared_ptr<service::AccService> NewService() {
    return std::make_shared<service::AccService>(env_->cfg, env_->pool, params_);
  }

  // Offices 001 (branch code 001), 002 (101) and 003 (no branch code); balances
  // that differ per source so a test can tell which one was read.
  void SmallLedger() {
    // On 2024-01-31 account 1101 totals 100 + 50 + 7 = 157 in the history and 40 + 10 = 50 in the
    // journal, while the snapshot in the main database says 111. Changing any of these amounts
    // changes the expected values in several tests.
    for (const char* s : {
             "CREATE TABLE app_kode_kantor (kode_kantor VARCHAR(5) PRIMARY KEY, sandi_cabang VARCHAR(5))",
             "INSERT INTO app_kode_kantor VALUES ('001','001'),('002','101'),('003','')",
             "CREATE TABLE perkiraan (kode_perk VARCHAR(20) PRIMARY KEY, d_or_k CHAR(1), type_perk VARCHAR(20))",
             "INSERT INTO perkiraan VALUES ('1101','D',''),('2101','K',''),('10101','D',''),"
             "('40101','K','PENDAPATAN'),('30101','K','')",
             "CREATE TABLE acc_history (kode_kantor VARCHAR(5), kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2), "
             "tanggal DATE)",
             "INSERT INTO acc_history VALUES ('001','1101',100,'2024-01-31'),('002','1101',50,'2024-01-31'),"
             "('003','1101',7,'2024-01-31'),('002','2101',30,'2024-01-31'),('001','1101',200,'2024-02-29')",
             "CREATE TABLE acc_240131 (kode_kantor VARCHAR(5), kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2))",
             "INSERT INTO acc_240131 VALUES ('001','1101',111)",
             "CREATE TABLE transaksi_master (trans_id BIGINT PRIMARY KEY, kode_kantor VARCHAR(5), tgl_trans DATE, "
             "kode_jurnal VARCHAR(10))",
             "CREATE TABLE transaksi_detail (master_id BIGINT, kode_perk VARCHAR(20), debet DECIMAL(20,2), "
             "kredit DECIMAL(20,2))",
             "INSERT INTO transaksi_master VALUES (1,'001','2024-01-15','UMUM'),(2,'002','2024-01-20','UMUM'),"
             "(3,'002','2024-02-10','UMUM')",
             "INSERT INTO transaksi_detail VALUES (1,'1101',40,0),(2,'1101',10,0),(3,'1101',5,0),(2,'2101',0,4)",
         }) {
      Exec(Main(), s);
    }
    // The second snapshot lives in a database of its own, so it is created through the server
    // connection and addressed by qualified name.
    Exec(*env_->dbs.server, "CREATE DATABASE " + database::Quote(Re()));
    Exec(*env_->dbs.server, "CREATE TABLE " + database::Qualified(Re(), "acc_240131") +
                                " (kode_kantor VARCHAR(5), kode_perk VARCHAR(20), saldo_akhir DECIMAL(20,2))");
    // 222 against 111 in the main database shows which of the two acc_240131 tables was read.
    Exec(*env_->dbs.server, "INSERT INTO " + database::Qualified(Re(), "acc_240131") + " VALUES ('001','1101',222)");
  }

  std::unique_ptr<Env> env_;
  std::shared_ptr<service::SysParamService> params_;
};

// The variant is looked at first: "PQA Gen 2", trimmed and in any case, reads the history.
// Otherwise the method decides: "RE Gabung" takes the snapshot in the main database, "RE Folder"
// the one in the _re database, and "History" or an empty method sums the journal.
TEST_F(AccTest, SourceAndOfficeRules) {
  SmallLedger();
  struct Case {
    const char* name;
    // The office means different things per source. History goes by branch code, so "101" finds
    // office 002 with 50, while "002" is no branch code and gets the whole bank's 157. The journal
    // goes by internal code, so "002" gives 10 there.
    std::string varian, metode, tanggal, kode, kantor;
    // Journal balances follow the account's normal side and run up to the date: 2101 is a credit
    // account and gives 4, and 1101 for office 002 grows from 10 to 15 once the entry of February
    // 10th is included.
    double want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"history office", "PQA Gen 2", "RE Gabung", "2024-01-31", "1101", "001", 100},
      {"history branch code", "PQA Gen 2", "", "20240131", "1101", "101", 50},
      {"history whole bank counts the office without code once", "PQA Gen 2", "", "2024/01/31", "1101", "", 157},
      {"history internal code is not an office", "PQA Gen 2", "", "2024-01-31", "1101", "002", 157},
      {"office without the account gets the whole bank", "PQA Gen 2", "", "2024-01-31", "2101", "001", 30},
      {"account nobody has", "PQA Gen 2", "", "2024-01-31", "9999", "001", 0},
      {"history other date", "PQA Gen 2", "", "2024-02-29", "1101", "", 200},
      {"variant with blanks and small letters", " pqa gen 2 ", "", "2024-01-31", "1101", "001", 100},
      {"date with a time part", "PQA Gen 2", "", "2024-01-31 00:00:00", "1101", "001", 100},
      {"longer variant is not the history", "PQA Gen 2 Plus", "RE Gabung", "2024-01-31", "1101", "001", 111},
      {"snapshot in main", "PQA Gen 1", "RE Gabung", "2024-01-31", "1101", "001", 111},
      {"snapshot small letters", "", "re gabung", "2024-01-31", "1101", "001", 111},
      {"snapshot with time part", "", "re gabung", "2024-01-31 00:00:00", "1101", "001", 111},
      {"snapshot database", "", "RE Folder", "2024-01-31", "1101", "001", 222},
      {"snapshot short date", "", "RE Folder", "2401", "1101", "001", 0},
      {"missing snapshot table", "", "RE Gabung", "2024-02-29", "1101", "001", 0},
      {"journal up to the date", "", "History", "2024-01-31", "1101", "", 50},
      {"journal internal office code", "", "", "2024-01-31", "1101", "002", 10},
      {"journal credit side", "", "", "2024-01-31", "2101", "002", 4},
      {"journal later date", "", "", "2024-02-29", "1101", "002", 15},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetSource(c.varian, c.metode);
    auto svc = NewService();
    // GetSaldo takes the account before the date, unlike the order of the fields in Case. All
    // three arguments are strings, so a swap would still compile.
    EXPECT_DOUBLE_EQ(svc->GetSaldo(c.kode, c.tanggal, c.kantor), c.want);
  }
}

TEST_F(AccTest, DateSpellingsShareOneLoad) {
  SmallLedger();
  SetSource("PQA Gen 2", "");
  auto svc = NewService();
  // The snapshot stays held in a while the other spellings load, so they have something to share.
  auto a = svc->Load("2024-01-31");
  ASSERT_TRUE(a);
  auto b = svc->Load("20240131");
  auto c = svc->Load("2024/01/31");
  ASSERT_TRUE(b && c);
  // Comparing the pointers proves that one object is shared; equal balances alone would also fit a
  // second load.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(a->get(), c->get());
  // Whatever spelling was asked for, the snapshot reports its date in dashed form.
  EXPECT_EQ((*a)->Tanggal(), "2024-01-31");
  // The map carries the whole-bank key beside the sum over all rows.
  auto m = svc->GetSaldoMap();
  // Keys are the branch code, an underscore and the account. 157 is 100 + 50 + 7, so office 003 is
  // in the total although it has no branch code.
  EXPECT_DOUBLE_EQ(m["000_1101"], 157);
  EXPECT_DOUBLE_EQ(m["_1101"], 157);
  // Office 002 appears under its branch code 101, not under its internal code.
  EXPECT_DOUBLE_EQ(m["101_2101"], 30);
}

TEST_F(AccTest, HeldSnapshotKeepsItsDateWhileOthersLoad) {
  SmallLedger();
  SetSource("PQA Gen 2", "");
  auto svc = NewService();
  auto jan = svc->Load("2024-01-31");
  ASSERT_TRUE(jan);
  // This loads February on the same service while the January snapshot is still held.
  EXPECT_DOUBLE_EQ(svc->GetSaldo("1101", "2024-02-29", "001"), 200);
  // A held snapshot is not changed by later loads, so January still answers 100 and not February's
  // 200.
  EXPECT_DOUBLE_EQ((*jan)->GetSaldo("1101", "001"), 100);
  // Still held, so asking for January again shares it instead of reloading.
  auto again = svc->Load("20240131");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), jan->get());
}

TEST_F(AccTest, ConcurrentLoadsOfDifferentDatesSeeOnlyTheirOwn) {
  SmallLedger();
  SetSource("PQA Gen 2", "");
  auto svc = NewService();
  // Worker threads only count mismatches here, and the single check is made after they have all
  // finished.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      bool jan = t % 2 == 0;
      for (int i = 0; i < 25; ++i) {
        // Even threads ask for January and odd ones for February on the same service, so a balance
        // from the other date shows up as 200 in place of 100, or the reverse.
        double got = svc->GetSaldo("1101", jan ? "2024-01-31" : "2024-02-29", "001");
        if (got != (jan ? 100 : 200)) ++wrong;
        // The undashed spelling is used here, so both spellings of a date are in use at the same
        // time.
        auto snap = svc->Load(jan ? "20240131" : "20240229");
        if (!snap || (*snap)->Tanggal() != (jan ? "2024-01-31" : "2024-02-29")) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(AccTest, EmptyResultIsLoadedAgain) {
  SmallLedger();
  SetSource("PQA Gen 2", "");
  auto svc = NewService();
  // The date has no rows yet, so the load finds nothing and the balance is 0.
  EXPECT_DOUBLE_EQ(svc->GetSaldo("1101", "2024-03-31", "001"), 0);
  Exec(Main(), "INSERT INTO acc_history VALUES ('001','1101',300,'2024-03-31')");
  // The same service is asked again; had it kept the empty result, the new row would stay unseen
  // and this would still be 0.
  EXPECT_DOUBLE_EQ(svc->GetSaldo("1101", "2024-03-31", "001"), 300);
}

TEST_F(AccTest, FailedLoadIsReportedAndAnswersZero) {
  SmallLedger();
  SetSource("", "RE Gabung");
  auto svc = NewService();
  EXPECT_FALSE(svc->PreloadSaldo("2024-02-29"));  // no acc_240229 table
  // After a failed load the map is empty rather than holding balances of some other date.
  EXPECT_TRUE(svc->GetSaldoMap().empty());

  auto cfg = std::make_shared<config::Manager>("", config::DefaultConfig());
  // Only the ledger connection is missing here: params_ is the working one, so the source can
  // still be looked up.
  service::AccService offline(cfg, Env::Disconnected(), params_);
  EXPECT_FALSE(offline.PreloadSaldo("2024-01-31"));
  // A balance of 0 looks the same for a failed load and an empty account; of the calls here,
  // PreloadSaldo is the one that tells them apart.
  EXPECT_DOUBLE_EQ(offline.GetSaldo("1101", "2024-01-31", ""), 0);
  EXPECT_DOUBLE_EQ(offline.GetSaldoKas("1101", "202401", ""), 0);
}

// Cash movement counts an entry only when its journal also has a cash row. In February account
// 2101 gets 70 from journal 10 and 3 from journal 12, together 73; the 500 of journal 13 has no
// 10101 row beside it and stays out.
TEST_F(AccTest, CashMovementAndClosingJournal) {
  SmallLedger();
  for (const char* s : {
           // February 2024 ends on the 29th: the 29th counts, March 1st does not.
           "INSERT INTO transaksi_master VALUES (10,'001','2024-02-29','UMUM'),(11,'001','2024-03-01','UMUM'),"
           "(12,'002','2024-02-05','UMUM'),(13,'001','2024-02-06','UMUM'),"
           "(20,'001','2024-01-31','CLS'),(21,'002','2024-01-31','CLS')",
           "INSERT INTO transaksi_detail VALUES (10,'2101',0,70),(10,'10101',70,0),(11,'2101',0,9),(11,'10101',9,0),"
           "(12,'2101',0,3),(12,'10101',3,0),(13,'2101',0,500),"
           "(20,'40101',8,1),(21,'40101',2,0),(20,'30101',6,1),(20,'2101',1,5)",
       }) {
    // The CLS journals feed the closing figures. Revenue 40101 gives its debits, 8 + 2 = 10,
    // equity 30101 gives debit less credit, 6 - 1 = 5, and 2101 gives its credits, 5, without
    // taking off the debit of 1.
    Exec(Main(), s);
  }
  auto svc = NewService();
  struct Case {
    const char* name;
    // got is filled while the table is being built, so every call has already run before the first
    // value is compared.
    double got, want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"kas whole bank", svc->GetSaldoKas("2101", "2024-02", ""), 73},
      {"kas star office", svc->GetSaldoKas("2101", "202402", "*"), 73},
      {"kas one office", svc->GetSaldoKas("2101", "202402", "002"), 3},
      {"kas debit side", svc->GetSaldoKas("10101", "202402", ""), 73},
      {"kas short period", svc->GetSaldoKas("2101", "20242", ""), 0},
      {"cls revenue gives debits", svc->GetSaldoCLS("40101", "20240131", ""), 10},
      {"cls revenue one office", svc->GetSaldoCLS("40101", "2024-01-31", "001"), 8},
      {"cls equity", svc->GetSaldoCLS("30101", "2024-01-31", ""), 5},
      {"cls other gives credits", svc->GetSaldoCLS("2101", "2024-01-31", ""), 5},
      {"cls no rows", svc->GetSaldoCLS("2101", "2024-02-29", ""), 0},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.name;
}

// The three sources agree on the demo bank at both month ends: history and
// snapshot tables by branch code, the journal by internal office code.
TEST_F(AccTest, SourcesAgreeOnDemoBank) {
  demobank::Options o;
  ASSERT_TRUE(demobank::Create(Main(), *env_->dbs.sys, o));
  // The dates must match the ones looped over below, since the snapshot sources need a table for
  // each day.
  ASSERT_TRUE(demobank::CreateSnapshotTables(Main(), Re(), {"2026-09-30", "2026-10-31"}));
  auto offices = Main().Query("SELECT kode_kantor, sandi_cabang FROM app_kode_kantor");
  ASSERT_TRUE(offices);
  auto accounts = Main().Query("SELECT DISTINCT kode_perk FROM acc_history");
  // Guards against a comparison that passes only because there are hardly any accounts to compare.
  ASSERT_TRUE(accounts && accounts->size() > 5);

  for (const char* date : {"2026-10-31", "20260930"}) {
    SCOPED_TRACE(date);
    // The order of loading matters: places 0 to 2 are history and the two snapshot sources, and
    // place 3 is the journal, which the others are measured against.
    std::vector<service::SaldoSnapshotPtr> snaps;
    for (auto [varian, metode] : {std::pair{"PQA Gen 2", ""}, std::pair{"PQA Gen 1", "RE Gabung"},
                                  std::pair{"PQA Gen 1", "RE Folder"}, std::pair{"PQA Gen 1", "History"}}) {
      SetSource(varian, metode);
      // The service is a temporary and gone after this line; the snapshots are used further down
      // and must live on without it.
      auto snap = NewService()->Load(date);
      ASSERT_TRUE(snap) << snap.error().Message();
      // Sources that all came back empty would agree on 0 everywhere, so an empty one is ruled out
      // first.
      ASSERT_FALSE((*snap)->Empty()) << metode;
      snaps.push_back(*snap);
    }
    for (const auto& a : *accounts) {
      std::string kode = a[0].Text();
      for (const auto& off : *offices) {
        std::string kode_kantor = off[0].Text(), sandi = off[1].Text();
        // The journal is asked by internal office code and the other three by branch code, so both
        // codes of an office row are needed.
        double journal = snaps[3]->GetSaldo(kode, kode_kantor);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(snaps[i]->GetSaldo(kode, sandi), journal, 0.005) << kode << " " << i;
      }
      // An empty office asks for the whole bank, which is compared as well; 0.005 is half of the
      // smallest amount two decimals can hold.
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(snaps[i]->GetSaldo(kode, ""), snaps[3]->GetSaldo(kode, ""), 0.005);
    }
  }
}

}  // namespace
}  // namespace tarvik
