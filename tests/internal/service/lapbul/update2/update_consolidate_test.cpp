// The whole-number consolidation, the balance check and the difference columns.
#include <gtest/gtest.h>

#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

// Profit is taken from rounded totals: office 002 books 1000.50 and 400.25, which become 1001 and
// 400, so its profit is 601. Rounding only the raw difference of 600.25 would give 600, and the
// case table would fail.
TEST_F(UpdateStepsTest, KonsolidasiRoundsEveryTotalAndPusatSumsTheBranches) {
  PLTargets("002");
  Ledger("02", "002", "4101010100", 1000.50);
  Ledger("02", "002", "5106060000", 400.25);
  PLTargets("003");
  // A negative half rounds away from zero, so -10.5 must become -11, not -10.
  Ledger("02", "003", "4101010100", -10.5);
  // The 99 is expected to turn into 0: an office without profit and loss rows has its Form 01
  // profit overwritten, not kept.
  Ledger("01", "004", "3105020000", 99);  // no Form 02 rows
  PLTargets("000");
  ReadOffices();
  // The expected "000" figures are built from the branches' finished ones, so its place at the end
  // of the list is pinned before the step runs.
  ASSERT_EQ(ctx.offices.back(), "000");
  ASSERT_TRUE(RekapKonsolidasiLbi02(ctx));

  struct Case {
    const char* form;
    const char* office;
    const char* pos;
    double want;
  };
  const Case cases[] = {
      {"02", "002", "4100000000", 1001}, {"02", "002", "5100000000", 400}, {"02", "002", "3104040100", 601},
      {"02", "002", "3104040400", 601},  {"01", "002", "3105020000", 601}, {"02", "003", "4100000000", -11},
      {"02", "003", "3104040100", -11},  {"01", "004", "3105020000", 0},   {"02", "000", "3104040400", 590},
      {"02", "000", "3104040600", 590},  {"01", "000", "3105020000", 590},  // branches' Form 01 profit: 601 - 11 + 0
  };
  for (const auto& c : cases) EXPECT_EQ(Jumlah(c.form, c.office, c.pos), c.want) << c.office << " " << c.pos;
  // The profit reaches the nominal balance of Form 01 as well as its jumlah.
  EXPECT_EQ(Nomin("002", "3105020000"), 601);
}

// Cancelling before the call means the step has to notice it before it writes its first office.
// The total of 002 therefore stays 0; a 5 would mean that the office was still processed.
TEST_F(UpdateStepsTest, KonsolidasiStopsBeforeTheNextOffice) {
  PLTargets("002");
  Ledger("02", "002", "4101010100", 5);
  ReadOffices();
  ctx.cancel.Cancel();
  auto st = RekapKonsolidasiLbi02(ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrorKind::Cancelled));
  EXPECT_EQ(Jumlah("02", "002", "4100000000"), 0);
}

TEST_F(UpdateStepsTest, BalanceCheckBooksTheDifferenceToProfitAndAuditsIt) {
  struct Office {
    const char* code;
    std::optional<double> aset, liab, ekuitas;
    std::optional<double> booked_before;
    std::optional<double> want;  // 4102990000 afterwards
  };
  // The booked amount is assets minus liabilities and equity: 10000 - (6000 + 3999.50) = 0.50 for
  // 002, and 0 - (100 + 50) = -150 for 004, where the absent assets count as 0. In 003 the
  // difference is 0, so the 7 already there must survive rather than be reset.
  const Office offices[] = {
      {"002", 10000, 6000, 3999.50, 0, 0.50},
      {"003", 10000, 6000, 4000, 7, 7},                    // balanced: untouched
      {"004", std::nullopt, 100, 50, std::nullopt, -150},  // no assets row; a null amount still takes the booking
  };
  for (const auto& o : offices) {
    // Leaving the row out, instead of storing a null or a 0, is what tests the missing assets
    // position.
    if (o.aset) Ledger("01", o.code, "1000000000", *o.aset, "ASET");
    Ledger("01", o.code, "2000000000", *o.liab, "LIABILITAS");
    Ledger("01", o.code, "3000000000", *o.ekuitas, "EKUITAS");
    Ledger("02", o.code, "4102990000", o.booked_before);
  }
  ASSERT_TRUE(CekSelisihNeraca(ctx));
  for (const auto& o : offices) EXPECT_EQ(Jumlah("02", o.code, "4102990000"), o.want) << o.code;

  auto page = audit->GetAdjustments("LAPBUL", "202610", kPrefix, "", 100, 0);
  // The record ID holds both position and office, so entries can be looked up without relying on
  // the order of the page.
  std::map<std::string, AuditAdjustmentEntry> by_record;
  for (const auto& e : page.entries) by_record[e.RecordID] = e;
  EXPECT_FALSE(by_record.count("pos:4102990000, ktr:003"));
  ASSERT_TRUE(by_record.count("pos:4102990000, ktr:002"));
  const auto& e = by_record["pos:4102990000, ktr:002"];
  EXPECT_EQ(e.TipePenyesuaian, "PENYESUAIAN_SELISIH");
  EXPECT_EQ(e.FormCode, "form0200");
  EXPECT_EQ(e.TableName, "lbi_2018_02");
  EXPECT_EQ(e.FieldName, "jumlah");
  // Amounts are logged as text with two decimals, so these comparisons depend on the format as
  // well as the value.
  EXPECT_EQ(e.NilaiAwal, "0.00");
  EXPECT_EQ(e.NilaiBaru, "0.50");
  // The description carries the signed difference, with an explicit plus when assets are the
  // larger side.
  EXPECT_EQ(e.Keterangan,
            "Penyesuaian Selisih Neraca Aset vs (Liabilitas+Ekuitas) pada Laba Rugi Pos 4102990000 (+0.50)");
  ASSERT_TRUE(by_record.count("pos:4102990000, ktr:004"));
  EXPECT_EQ(by_record["pos:4102990000, ktr:004"].NilaiBaru, "-150.00");
}

TEST_F(UpdateStepsTest, DifferenceColumnsAndSaldoTemp) {
  Ledger("01", "001", "1104010100", 500, "Kredit", 800);
  // The row with a blank office counts as a branch in the head office nominal: 800 + 5 = 805.
  Ledger("01", "", "1104010100", 0, "Kredit", 5);
  // The old nominal of 1 is what the difference is measured against, |500 - 1| = 499. Rolling up
  // the branches first would give |500 - 805| = 305, so the order inside the step matters.
  Ledger("01", "000", "1104010100", 500, "Kredit", 1);
  // A null amount must give a null difference, not 5 or 0.
  Ledger("01", "001", "1201000000", std::nullopt, "Agunan", 5);
  Ledger("01", "001", "1000000000", 500, "ASET", 0);
  // The marker 7 shows that an exempt total is skipped altogether; a computed difference would be
  // |500 - 0| = 500.
  Exec("UPDATE " + T("01") + " SET selisih = 7 WHERE sandi_pos = '1000000000'");
  Ledger("01_1", "001", "6101010000", 10, "Exempt", 0);
  Ledger("01_1", "001", "6102000000", 10, "Rekening", 4);
  Ledger("02", "001", "4101010100", 70, "Bunga", 3);
  // Form 02 differs from the exempt totals of Form 01: its difference is reset, so the 9 must
  // become 0, and |70 - 3| = 67 must not appear either.
  Exec("UPDATE " + T("02") + " SET selisih = 9");
  Ledger("09", "001", "1299020000", 10, "Bunga", 3);
  // The nominal exceeds the amount here to show that the difference is absolute: |3 - 10| = 7. The
  // row before it, on 1299020000, is expected to show 0 in spite of its 10 against 3.
  Ledger("09", "001", "1299010000", 3, "Lain", 10);
  // The net balance takes off the unamortised provision and adds the transaction cost: 1000 - 10 +
  // 5 = 995.
  Exec("INSERT INTO " + T("06") +
       " (sandi_kantor, baki_debet, provisi_belum_diamor, biaya_trans_blm_diamor) VALUES ('001', 1000, 10, 5)");
  ASSERT_TRUE(UpdateSelisihSaldoTemp(ctx));

  struct Case {
    const char* form;
    const char* office;
    const char* pos;
    const char* col;
    std::optional<double> want;
  };
  // clang-format off
  const Case cases[] = {
      {"01", "001", "1104010100", "selisih", 300},
      {"01", "001", "1201000000", "selisih", std::nullopt},
      {"01", "001", "1000000000", "selisih", 7},  // exempt
      {"01", "000", "1104010100", "selisih", 499},  // against its nominal from before
      {"01", "000", "1104010100", "saldo_nomin", 805},
      {"01", "001", "1104010100", "saldo_temp", 500},
      {"01_1", "001", "6101010000", "selisih", 0},
      {"01_1", "001", "6102000000", "selisih", 6},
      {"02", "001", "4101010100", "selisih", 0},
      {"02", "001", "4101010100", "saldo_temp", 70},
      {"09", "001", "1299020000", "selisih", 0},
      {"09", "001", "1299010000", "selisih", 7},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Col(c.form, c.col, c.office, c.pos), c.want) << c.form << " " << c.office << " " << c.pos << " " << c.col;
  }
  auto netto = bank->dbs.main->QueryRow("SELECT baki_debet_netto FROM " + T("06"));
  EXPECT_DOUBLE_EQ((**netto)[0].AsDouble(), 995);
}

// Null and empty flags are both filled, while a flag already set, here D02, is kept. Both forms
// get the same three rows, so a step that handled only one of them would fail.
TEST_F(UpdateStepsTest, EmptyDetailFlagsBecomeD01) {
  for (const char* f : {"06_2", "19"}) {
    Exec("INSERT INTO " + T(f) + " (sandi_kantor, flag_detail) VALUES ('1', NULL), ('2', ''), ('3', 'D02')");
  }
  ASSERT_TRUE(EnsureFlagDetailD01(ctx));
  for (const char* f : {"06_2", "19"}) {
    auto rows = bank->dbs.main->Query("SELECT flag_detail FROM " + T(f) + " ORDER BY sandi_kantor");
    ASSERT_TRUE(rows);
    std::vector<std::string> got;
    for (const auto& r : *rows) got.push_back(r[0].Text());
    EXPECT_EQ(got, (std::vector<std::string>{"D01", "D01", "D02"})) << f;
  }
}

}  // namespace
}  // namespace tarvik::service::lapbul
