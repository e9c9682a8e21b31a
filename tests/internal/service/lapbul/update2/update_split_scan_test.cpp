// A large form's per-office figures read in parts on parallel connections
// must equal those of one scan to the last digit, and whatever the parts
// cannot merge exactly is left to one scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/service/lapbul/update_carried.h"
#include "internal/service/lapbul/update_split_scan.h"
#include "internal/service/lapbul/update_step_sql.h"
#include "tests/internal/service/lapbul/update2/update_steps_fixture.h"

namespace tarvik::service::lapbul {
namespace {

using database::Value;
using T = Value::Type;

// Takes the amount as text so that digits a double cannot hold, as in 99999999999999999999.99,
// reach the merge unrounded.
Value Dec(const char* t) { return Value::Of(T::Decimal, t); }

// Flattens a result for comparison: cells are joined by a slash and each row is closed by a
// semicolon, as in "001/-0.30/5;". A refused merge reads "none", which keeps it apart from a
// result with no rows, the empty string.
std::string Show(const std::optional<updstep::FigureRows>& rows) {
  if (!rows) return "none";
  std::string out;
  for (const auto& r : *rows) {
    for (size_t i = 0; i < r.size(); ++i) {
      out += (i ? "/" : "") + (r[i].IsNull() ? std::string("null") : r[i].Text());
    }
    out += ";";
  }
  return out;
}

// In the first case office 001 gets null + -0.30 = -0.30 and 2 + 3 = 5 rows, and office 002 gets
// 0.10 + 0.20, exactly 0.30 in cents where doubles would leave a tail. Distinct counts cannot be
// added, because the same value may occur in two parts. Floating-point sums depend on the order of
// addition, so they are refused as well.
TEST(MergeFigureRows, CombinesPartsExactlyOrLeavesThemToOneScan) {
  struct Case {
    const char* name;
    std::vector<std::string> exprs;
    // One entry per part. A row starts with the office and then holds one value per expression, in
    // the order of exprs.
    std::vector<updstep::FigureRows> parts;
    const char* want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"sums in whole cents, a null part adds nothing, offices in order",
       {"SUM(a)", "COUNT(*)"},
       {{{Dec("002"), Dec("0.10"), Value::Int(1)}, {Dec("001"), Value::Null(), Value::Int(2)}},
        {{Dec("001"), Dec("-0.30"), Value::Int(3)}, {Dec("002"), Dec("0.20"), Value::Int(4)}}},
       "001/-0.30/5;002/0.30/5;"},
      {"a null office first; a sum no part has stays null",
       {"SUM(a)"},
       {{{Dec("001"), Value::Null()}}, {{Value::Null(), Dec("99999999999999999999.99")}},
        {{Value::Null(), Dec("0.01")}}},
       "null/100000000000000000000.00;001/null;"},
      {"largest and smallest by value, not by text",
       {"MAX(a)", "MIN(a)", "MAX(CASE WHEN a < b THEN a END)"},
       {{{Dec("001"), Dec("9.00"), Dec("-10.00"), Value::Null()}},
        {{Dec("001"), Dec("10.00"), Dec("-9.00"), Dec("5.50")}}},
       "001/10.00/-10.00/5.50;"},
      {"the shorter code first", {"COUNT(*)"}, {{{Dec("10"), Value::Int(1)}}, {{Dec("1"), Value::Int(1)}}},
       "1/1;10/1;"},
      {"no one aggregate", {"SUM(a) - SUM(b)"}, {{{Dec("001"), Dec("1")}}}, "none"},
      {"distinct values", {"COUNT(DISTINCT a)"}, {{{Dec("001"), Value::Int(1)}}}, "none"},
      {"an office with letters", {"COUNT(*)"}, {{{Dec("A1"), Value::Int(1)}}}, "none"},
      {"a floating-point sum", {"SUM(a)"}, {{{Dec("001"), Value::Double(0.1)}}}, "none"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Show(updstep::MergeFigureRows(c.exprs, c.parts)), c.want) << c.name;
  }
}

// The same figures are read twice, once in a single scan and once in parts, and compared cell by
// cell. The data matters only for its variety; no expected amounts are written down.
TEST_F(UpdateStepsTest, LoanFiguresReadInPartsEqualOneScan) {
  // Offices with loans in every part, one in a single part, a null and an
  // empty office; amounts with cents, negatives and nulls.
  std::string values;
  for (int i = 0; i < 40; ++i) {
    // Rows 0, 13, 26 and 39 have a null office and 11, 22 and 33 an empty one. Rows 1 to 7 go to
    // 007, which keeps that office in one short run of ids, and the rest alternate between 001 and
    // 002.
    const std::string office = i % 13 == 0 ? "NULL" : i % 11 == 0 ? "''" : i < 8 ? "'007'" : i % 2 ? "'001'" : "'002'";
    // The text is an SQL expression that the server evaluates: i = 3 gives 3037.13* -1, a negative
    // amount with cents.
    const std::string amount = std::to_string(i * 1000 + 37) + "." + std::to_string(10 + i) + (i % 3 ? "" : "* -1");
    values += std::string(values.empty() ? "" : ", ") + "(" + office + ", 'R" + std::to_string(i) + "', " +
              std::to_string(1 + i % 5) + ", " + (i % 4 ? amount : "NULL") + ", " + std::to_string(i % 2 ? 5000 : 0) +
              ", " + (i % 6 ? "NULL" : "12.34") + ", " + std::to_string(i % 9) + ".01, " + (i % 5 ? "7" : "NULL") +
              ", " + (i % 7 ? "'000'" : "'874'") + ", " + (i % 7 ? "NULL" : "0") + ")";
  }
  Exec("INSERT INTO " + T("06") +
       " (sandi_kantor, no_rekening, kualitas, baki_debet, plafond_awal, cad_kerugian_restruk,"
       " provisi_belum_diamor, pbyad, gol_penjamin, bagian_dijamin) VALUES " +
       values);
  // The real figure lists of the steps follow below, so an expression added to one of them is
  // checked here without a change to this test.
  std::vector<std::string> exprs = {"SUM(longgar_tarik)", "COUNT(*)", "MIN(baki_debet)"};
  for (const auto& more :
       {updstep::CleanupFigures("06"), updstep::LoanReconFigures(ctx), updstep::NominalFigures("06")}) {
    exprs.insert(exprs.end(), more.begin(), more.end());
  }
  // Far more than the 40 rows seeded, so this read stays one scan. The threshold of 1 further down
  // forces the split.
  ctx.split_scan_rows = 1'000'000'000;
  auto whole = updstep::ReadFigures(ctx, "06", "sandi_kantor", exprs, false);
  ASSERT_TRUE(whole);
  ctx.split_scan_rows = 1;
  // Guards the comparison: if the table were not split, both reads would be single scans and would
  // agree whatever the merge does.
  ASSERT_EQ(updstep::ReadInParts(ctx, "06", "id", "", "", false, [](int, const database::Row&) { return true; }),
            updstep::kMaxParts);
  auto parted = updstep::ReadFigures(ctx, "06", "sandi_kantor", exprs, false);
  ASSERT_TRUE(parted);
  ASSERT_FALSE(ctx.db.Writes().Failed()) << ctx.db.Writes().Summary();
  ASSERT_EQ(whole->exprs, parted->exprs);
  // 001, 002, 007, the null office and the empty office. Null and empty must remain two groups.
  ASSERT_EQ(whole->rows.size(), 5u);
  ASSERT_EQ(parted->rows.size(), whole->rows.size());
  for (size_t r = 0; r < whole->rows.size(); ++r) {
    for (size_t i = 0; i < whole->rows[r].size(); ++i) {
      const auto &a = whole->rows[r][i], &b = parted->rows[r][i];
      // Column 0 holds the office, so the expression for column i is found at i - 1.
      const std::string what = (i ? whole->exprs[i - 1] : "office") + " of office " + whole->rows[r][0].Text();
      EXPECT_EQ(a.IsNull(), b.IsNull()) << what;
      EXPECT_EQ(a.Text(), b.Text()) << what;
      // Equal text is not enough: a merged value must also keep the type that the single scan
      // returns.
      EXPECT_EQ(a.type(), b.type()) << what;
    }
  }
}

// The expected text is built beside the rows. A10, for example, has no plafond and takes its
// balance of 1000.00; its collateral adds up to 10 + 0.5 = 10.50 and null + 2 = 2.00, which gives
// "A10/1000.00/10.50/2.00".
TEST_F(UpdateStepsTest, CollateralCheckReadInPartsFindsEveryLoanToRewrite) {
  // Loans in every part: even ones gain collateral rows (one spelled in
  // lower case with a trailing space), A7's rows already agree, A9 matches a
  // collateral row only as the server folds accents; every fifth has no plafond.
  std::string loans, collateral = "('A7', 1, 1)";
  std::string want;
  for (int i = 1; i <= 20; ++i) {
    const std::string a = "A" + std::to_string(i);
    loans += std::string(loans.empty() ? "" : ", ") + "('" + a + "', " + std::to_string(100 * i) + ", " +
             (i % 5 ? "5000" : "0") + ", 1, 1)";
    // The two rows of a loan are spelled differently and must still be added together. Odd loans
    // other than A7 and A9 have no collateral row and keep their 1.00/1.00.
    if (i % 2 == 0)
      collateral += ", ('a" + std::to_string(i) + " ', " + std::to_string(i) + ", NULL), ('" + a + "', 0.5, 2)";
    const std::string values = i % 2 == 0 ? std::to_string(i) + ".50/2.00" : i == 9 ? "4.00/6.00" : "1.00/1.00";
    want +=
        std::string(want.empty() ? "" : ",") + a + "/" + (i % 5 ? "5000" : std::to_string(100 * i)) + ".00/" + values;
  }
  // Comparing account numbers byte by byte would miss this row and leave A9 at 1.00/1.00 instead
  // of 4.00/6.00.
  collateral += ", ('Ä9', 4, 6)";  // in the last part
  Exec("INSERT INTO " + T("06") +
       " (no_rekening, baki_debet, plafond_awal, nilai_agun_liquid, nilai_agun_non_liquid) VALUES " + loans);
  Exec("INSERT INTO " + T("06_1") + " (no_rekening, nilai_yg_diperhtngkan_liq, nilai_yg_dperhtngkan_non_liq) VALUES " +
       collateral);
  ctx.split_scan_rows = 1;
  ASSERT_EQ(updstep::ReadInParts(ctx, "06_1", "id", "", "", false, [](int, const database::Row&) { return true; }),
            updstep::kMaxParts);
  auto& db = *bank->dbs.main;
  // The second run starts from the values the first one wrote and must end with the same ones, so
  // the step has to set the sums and not add to them.
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(PerbaikanDataSelisih(ctx));
    ASSERT_FALSE(ctx.db.Writes().Failed()) << ctx.db.Writes().Summary();
    // Ordered by id because want was built in insertion order; without the order the server may
    // join the rows in any sequence.
    auto row = db.QueryRow(
        "SELECT GROUP_CONCAT(CONCAT_WS('/', no_rekening, plafond_awal, nilai_agun_liquid, "
        "nilai_agun_non_liquid) ORDER BY id) FROM " +
        T("06"));
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((**row)[0].Text(), want) << "run " << run;
  }
}

TEST_F(UpdateStepsTest, RowRulesWrittenInPartsReachEveryRowOfEveryPart) {
  // Every third loan is guaranteed with no share; the first and the last rows
  // fall in the open-ended first and last parts.
  std::string loans, want;
  for (int i = 1; i <= 21; ++i) {
    loans += std::string(loans.empty() ? "" : ", ") + "('L" + std::to_string(i) + "', '" + (i % 2 ? "874" : "000") +
             "', " + (i % 3 == 1 ? "0" : "50") + ")";
    // L1, L7, L13 and L19 are guaranteed with a share of 0 and become 100. L4, L10 and L16 also
    // have 0 but carry '000', so they stay; all others keep 50.
    want += std::string(want.empty() ? "" : ",") + (i % 2 && i % 3 == 1 ? "100.00" : i % 3 == 1 ? "0.00" : "50.00");
  }
  Exec("INSERT INTO " + T("06") + " (no_rekening, gol_penjamin, bagian_dijamin) VALUES " + loans);
  ctx.split_scan_rows = 1;
  // Without a real split the writes below would pass without having tried the borders between
  // parts.
  ASSERT_EQ(updstep::ReadInParts(ctx, "06", "id", "", "", false, [](int, const database::Row&) { return true; }),
            updstep::kMaxParts);
  ASSERT_TRUE(updstep::WriteInParts(ctx, "06", "bagian_dijamin = 100", "gol_penjamin <> '000' AND bagian_dijamin = 0"));
  auto row = bank->dbs.main->QueryRow("SELECT GROUP_CONCAT(bagian_dijamin ORDER BY id) FROM " + T("06"));
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)[0].Text(), want);
  // The rows to change found in parts, then rewritten by id.
  ASSERT_TRUE(updstep::UpdateChanged(ctx, "06", "bagian_dijamin = 7", "gol_penjamin = '000' AND bagian_dijamin = 50"));
  row = bank->dbs.main->QueryRow("SELECT GROUP_CONCAT(no_rekening ORDER BY id) FROM " + T("06") +
                                 " WHERE bagian_dijamin = 7");
  ASSERT_TRUE(row && *row);
  // The even loans whose share was 50. L4, L10 and L16 are even too, but their share is 0, so the
  // condition leaves them out.
  EXPECT_EQ((**row)[0].Text(), "L2,L6,L8,L12,L14,L18,L20");
  EXPECT_FALSE(ctx.db.Writes().Failed()) << ctx.db.Writes().Summary();
}

}  // namespace
}  // namespace tarvik::service::lapbul
