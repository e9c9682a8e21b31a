// Values gathered by office and position and written by set: exactly the
// listed rows change, and the statements do not grow with the offices.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "internal/service/lapbul/update_position_writes.h"
#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

class PositionWritesTest : public UpdateStepsTest {
 protected:
  // UPDATE statements this session has run so far.
  int64_t Updates() {
    auto row = bank->dbs.main->QueryRow("SHOW SESSION STATUS LIKE 'Com_update'");
    if (!row || !*row) {
      ADD_FAILURE() << "no Com_update";
      return 0;
    }
    return (**row)[1].AsInt();
  }
};

TEST_F(PositionWritesTest, SetsExactlyTheListedRows) {
  Ledger("01", "001", "1100000000", 1);
  Ledger("01", "001", "1200000000", 2);
  Ledger("01", "002", "1100000000", 3);
  Ledger("01", "002", "1100000000", 4);  // a position held twice
  Ledger("01", "002", "1200000000", 5);
  Ledger("01", "003", "1200000000", std::nullopt);

  updstep::PositionWrites w(ctx, T("01"));
  w.Set("001", "1100000000", 10);
  w.Set("002", "1100000000", 20);
  w.Set("003", "1200000000", 1.5);
  w.Set("004", "1100000000", 30);  // no such office: nothing written
  w.Set("001", "1300000000", 40);  // no such position
  w.Set("001", "1100000000", 11);  // a later value replaces the earlier
  ASSERT_TRUE(w.Flush());

  struct Case {
    const char* office;
    const char* pos;
    double want_sum;
    int64_t rows;
  };
  const Case cases[] = {
      {"001", "1100000000", 11, 1},
      // Office and position both listed, but not as a pair: kept.
      {"001", "1200000000", 2, 1},
      {"002", "1100000000", 40, 2},
      {"002", "1200000000", 5, 1},
      {"003", "1200000000", 1.5, 1},
      {"004", "1100000000", 0, 0},
      {"001", "1300000000", 0, 0},
  };
  for (const auto& c : cases) {
    auto row = bank->dbs.main->QueryRow(
        "SELECT COALESCE(SUM(jumlah), 0), COUNT(*) FROM " + T("01") + " WHERE sandi_kantor = ? AND sandi_pos = ?",
        c.office, c.pos);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((**row)[0].AsDouble(), c.want_sum) << c.office << " " << c.pos;
    EXPECT_EQ((**row)[1].AsInt(), c.rows) << c.office << " " << c.pos;
  }
  // Nothing gathered after a flush: a second one writes nothing.
  const int64_t before = Updates();
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(Updates(), before);
}

// More pairs than one statement takes: every row still gets its own value.
TEST_F(PositionWritesTest, ManyPairsEachGetTheirOwnValue) {
  std::vector<std::string> rows;
  for (int k = 100; k < 600; ++k)
    rows.push_back("('" + std::to_string(k) + "', '1100000000', 0), ('" + std::to_string(k) + "', '1200000000', 0)");
  std::string values;
  for (const auto& r : rows) values += (values.empty() ? "" : ", ") + r;
  Exec("INSERT INTO " + T("02") + " (sandi_kantor, sandi_pos, jumlah) VALUES " + values);

  updstep::PositionWrites w(ctx, T("02"), {"jumlah", "saldo_nomin"});
  for (int k = 100; k < 600; ++k) {
    w.Set(std::to_string(k), "1100000000", k * 10 + 1);
    w.Set(std::to_string(k), "1200000000", k * 10 + 2);
  }
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(Text(*bank->dbs.main, "SELECT COUNT(*) FROM " + T("02") +
                                      " WHERE jumlah = CAST(sandi_kantor AS UNSIGNED) * 10 + IF(sandi_pos = "
                                      "'1100000000', 1, 2) AND saldo_nomin = jumlah"),
            "1000");
}

// The roll-ups over the offices write by set: a bank with ten times the
// offices takes no more UPDATE statements.
TEST_F(PositionWritesTest, RollUpsDoNotWriteOfficeByOffice) {
  auto seed = [&](int offices) {
    Exec("DELETE FROM " + T("01"));
    Exec("DELETE FROM " + T("02"));
    for (int k = 0; k <= offices; ++k) {
      char office[8];
      std::snprintf(office, sizeof office, "%03d", k);
      PLTargets(office);
      Ledger("02", office, "4101010100", 100 + k);
      Ledger("02", office, "5106060000", 10);
      Ledger("01", office, "1000000000", 0, "Aset");
      Ledger("01", office, "1100000000", 50 + k, "Kas");
      Ledger("01", office, "2000000000", 0, "Liabilitas");
      Ledger("01", office, "3000000000", 0, "Ekuitas");
    }
    ReadOffices();
  };
  struct Step {
    const char* name;
    std::function<Status()> run;
  };
  const Step steps[] = {
      {"head groups", [&] { return RekapHeadGroup123(ctx); }},
      {"office roll-up", [&] { return Lbi201802ComplexRekapAll(ctx); }},
      {"consolidation", [&] { return RekapKonsolidasiLbi02(ctx); }},
      {"fixed assets", [&] { return UpdateAsetTetap(ctx); }},
      {"other liabilities", [&] { return EliminasiLainnya(ctx); }},
  };
  for (const auto& step : steps) {
    std::vector<int64_t> counts;
    for (int offices : {3, 30}) {
      seed(offices);
      const int64_t before = Updates();
      ASSERT_TRUE(step.run()) << step.name;
      counts.push_back(Updates() - before);
    }
    EXPECT_EQ(counts[0], counts[1]) << step.name;
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
