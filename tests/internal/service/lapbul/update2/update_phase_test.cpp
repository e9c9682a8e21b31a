// Steps 4 to 29 run together, as the phase runs them.
#include <gtest/gtest.h>

#include <map>

#include "internal/service/lapbul/worker_service.h"
#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

class UpdatePhaseTest : public UpdateStepsTest {
 protected:
  // One office of a small balance sheet and profit and loss.
  struct Kantor {
    std::string code;
    double kas, tabungan, modal, pendapatan, beban;
  };
  void Seed(const Kantor& k) {
    Ledger("01", k.code, "1000000000", 0, "ASET");
    Ledger("01", k.code, "1100000000", k.kas, "Kas");
    Ledger("01", k.code, "1104010100", k.kas / 2, "Baki debet");
    Ledger("01", k.code, "1104020000", k.kas / 2, "Cadangan -/-");
    Ledger("01", k.code, "2000000000", 0, "LIABILITAS");
    Ledger("01", k.code, "2102010100", k.tabungan, "Tabungan");
    Ledger("01", k.code, "3000000000", 0, "EKUITAS");
    Ledger("01", k.code, "3101010000", k.modal, "Modal");
    Ledger("01_1", k.code, "6101010000", k.kas, "Komitmen");
    PLTargets(k.code);
    Ledger("02", k.code, "4101010100", k.pendapatan, "Bunga");
    Ledger("02", k.code, "4102990000", 0, "Lainnya");
    Ledger("02", k.code, "5106060000", k.beban, "Beban");
  }

  // Every row of the tables the steps write, as text.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> out;
    for (const char* f : {"01", "01_1", "02", "09", "10", "14", "14_1", "06"}) {
      auto rows = bank->dbs.main->Query("SELECT * FROM " + T(f) + " ORDER BY id");
      EXPECT_TRUE(rows);
      if (!rows) continue;
      for (const auto& r : *rows) {
        std::string line;
        for (const auto& v : r.Values()) line += (v.IsNull() ? "NULL" : v.Text()) + "|";
        out[std::string(f) + "#" + r["id"].Text()] = line;
      }
    }
    return out;
  }

  std::vector<AuditAdjustmentEntry> Bookings() {
    return audit->GetAdjustments("LAPBUL", "202610", kPrefix, "", 100, 0).entries;
  }
};

TEST_F(UpdatePhaseTest, PhaseConsolidatesRoundsAndIsStable) {
  // 001 is out by 1 in its equity; 002 balances once its profit is rounded.
  Seed({"001", 5000, 3000, 1499, 800, 300});
  Seed({"002", 10000, 6000, 3399, 1000.50, 400.25});
  Seed({"000", 0, 0, 0, 0, 0});
  RunSteps4To29();

  struct Case {
    const char* form;
    const char* office;
    const char* pos;
    double want;
  };
  const Case cases[] = {
      {"02", "002", "4100000000", 1001}, {"02", "002", "3104040100", 601}, {"01", "002", "3105020000", 601},
      {"02", "001", "4102990000", 1},    {"01", "001", "3105020000", 501}, {"01", "001", "3000000000", 2000},
      {"01", "001", "1000000000", 5000},  // the "-/-" row counts against its group
  };
  for (const auto& c : cases) EXPECT_EQ(Jumlah(c.form, c.office, c.pos), c.want) << c.office << " " << c.pos;

  // "000" is the sum of the branches on what the steps consolidate.
  auto sums = bank->dbs.main->Query(
      "SELECT f, sandi_pos, SUM(CASE WHEN sandi_kantor = '000' THEN jumlah ELSE 0 END),"
      " SUM(CASE WHEN sandi_kantor <> '000' THEN jumlah ELSE 0 END) FROM ("
      " SELECT '01' AS f, sandi_kantor, sandi_pos, jumlah FROM " +
      T("01") + " UNION ALL SELECT '01_1', sandi_kantor, sandi_pos, jumlah FROM " + T("01_1") +
      " UNION ALL SELECT '02', sandi_kantor, sandi_pos, jumlah FROM " + T("02") +
      " WHERE sandi_pos IN ('4101010100', '4102990000', '5106060000', '3104040400')) x"
      " WHERE sandi_kantor <> '' GROUP BY f, sandi_pos");
  ASSERT_TRUE(sums);
  ASSERT_FALSE(sums->empty());
  for (const auto& r : *sums) {
    EXPECT_DOUBLE_EQ(r[2].AsDouble(), r[3].AsDouble()) << r[0].Text() << " " << r[1].Text();
  }

  // The differences of Form 01 branches are |jumlah − saldo_nomin| outside the exempt totals.
  auto diffs = bank->dbs.main->Query("SELECT sandi_kantor, sandi_pos, jumlah, saldo_nomin, selisih, saldo_temp FROM " +
                                     T("01") + " WHERE sandi_kantor <> '000'");
  ASSERT_TRUE(diffs);
  for (const auto& r : *diffs) {
    const std::string pos = r[1].Text();
    EXPECT_EQ(r[5].AsDouble(), r[2].AsDouble()) << pos;
    if (pos[1] == '0' || pos == "3105020000" || pos == "3101010000") continue;
    EXPECT_DOUBLE_EQ(r[4].AsDouble(), std::abs(r[2].AsDouble() - r[3].AsDouble())) << r[0].Text() << " " << pos;
  }

  const auto first = Snapshot();
  const auto booked = Bookings().size();
  RunSteps4To29();
  EXPECT_EQ(Snapshot(), first);
  EXPECT_EQ(Bookings().size(), booked);  // a balanced report books nothing more
}

TEST_F(UpdatePhaseTest, PhaseBooksHalfUnitImbalanceOfABranch) {
  Seed({"002", 10000, 6000, 3999.50, 0, 0});
  Seed({"000", 0, 0, 0, 0, 0});
  RunSteps4To29();
  bool found = false;
  for (const auto& e : Bookings()) {
    if (e.RecordID != "pos:4102990000, ktr:002") continue;
    found = true;
    EXPECT_EQ(e.TipePenyesuaian, "PENYESUAIAN_SELISIH");
    EXPECT_TRUE(e.Keterangan.ends_with("(+0.50)")) << e.Keterangan;
  }
  EXPECT_TRUE(found);
}

TEST_F(UpdatePhaseTest, WholePhaseEndsDoneOnADemoBankReport) {
  auto& db = *bank->dbs.main;
  ASSERT_TRUE(
      db.Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table)"
              " VALUES ('LAPBUL', 'Pelaporan Rutin Oktober 2026', '202610', '0', ?)",
              std::string(kPrefix)));
  // The report's ledger forms as the demo bank's templates fill them.
  for (const char* f : {"01", "01_1", "02", "09", "10", "14"}) {
    ASSERT_TRUE(db.Exec("INSERT INTO " + T(f) + " SELECT * FROM lbi_2018_" + f));
  }
  WorkerService worker(bank->ctx, nullptr, nullptr);
  worker.SetAuditService(audit);
  RegisterUpdateDataWorker(worker);
  RegisterUpdateSteps4To29();
  std::map<std::string, std::string> after[2];
  for (auto& snapshot : after) {
    auto started = worker.StartHitung("updateData", "202610", kPrefix);
    ASSERT_TRUE(started) << started.error().Message();
    ASSERT_TRUE(*started);
    worker.Runner().WaitIdle();
    auto p = worker.GetProgress("updatedata");
    EXPECT_EQ(p.status, "done");
    EXPECT_EQ(p.message, "✅ Update Data selesai");
    snapshot = Snapshot();
  }
  EXPECT_EQ(after[1], after[0]);
}

// A statement killed from another connection (a lock time-out or a deadlock
// ends the same way) ends the phase "error" naming its step, never "done".
TEST_F(UpdatePhaseTest, KilledStatementEndsTheRunInErrorNamingItsStep) {
  auto& db = *bank->dbs.main;
  ASSERT_TRUE(
      db.Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table)"
              " VALUES ('LAPBUL', 'Pelaporan Rutin Oktober 2026', '202610', '0', ?)",
              std::string(kPrefix)));
  Seed({"001", 10000, 6000, 4000, 0, 0});
  Seed({"000", 0, 0, 0, 0, 0});
  WorkerService worker(bank->ctx, nullptr, nullptr);
  worker.SetAuditService(audit);
  RegisterUpdateDataWorker(worker);
  RegisterUpdateSteps4To29();

  EnsureUpdateDataIndexes(ctx);  // as an earlier run left them
  // Step 1 reads Form 06 first; a held write lock keeps that read waiting.
  auto holder = db.Acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + T("06") + " WRITE"));
  auto started = worker.StartHitung("updateData", "202610", kPrefix);
  ASSERT_TRUE(started && *started);
  // Other tests share the server: the fragment names this test's own table.
  auto killed = testsupport::KillQueryMatching(*bank->dbs.main, T("06"));
  ASSERT_TRUE((*holder)->Exec("UNLOCK TABLES"));
  ASSERT_TRUE(killed) << "no statement waited on Form 06";
  worker.Runner().WaitIdle();

  auto p = worker.GetProgress("updatedata");
  EXPECT_EQ(p.status, "error");
  EXPECT_TRUE(p.message.starts_with("❌ Langkah 1 (Saldo nominal Form 01.1 per kantor) gagal")) << p.message;
  EXPECT_NE(p.message.find("interrupted"), std::string::npos) << p.message;
}

}  // namespace
}  // namespace tarvik::service::lapbul
