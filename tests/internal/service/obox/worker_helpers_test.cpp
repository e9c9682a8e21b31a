// The helpers the OBOX workers share.
#include "internal/service/obox/worker_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkg/database/column_probe.h"
#include "tests/support/testdb.h"

namespace tarvik::service::obox {
namespace {

using database::Value;

TEST(OboxHelpers, ValuesAndCodes) {
  // Characters other than digits are dropped before the length limit applies, so dots, dash and
  // slash leave eleven digits here.
  EXPECT_EQ(CleanIDNumber("12.345.678-9/01"), "12345678901");
  // Thirty digits come back as the first 25, so an overlong number is cut rather than refused.
  EXPECT_EQ(CleanIDNumber(std::string(30, '7')), std::string(25, '7'));
  // Blanks around the code are trimmed but its case counts: " DPK " gives "2", while "dpk" matches
  // no code and gets "0".
  EXPECT_EQ(MapKolekToNum(" DPK "), "2");
  EXPECT_EQ(MapKolekToNum("dpk"), "0");
  EXPECT_EQ(MapKolekToNum("M"), "5");
  // Exponent form only from a decimal exponent of 6, or below -4.
  for (auto [d, want] : std::vector<std::pair<double, std::string>>{{10, "10"},
                                                                    {100000, "100000"},
                                                                    {2.5, "2.5"},
                                                                    {1500000, "1.5e+06"},
                                                                    {1e6, "1e+06"},
                                                                    {-123456.75, "-123456.75"},
                                                                    {0.0001, "0.0001"},
                                                                    {0.00001, "1e-05"},
                                                                    {0.1 + 0.2, "0.30000000000000004"},
                                                                    {0, "0"}})
    EXPECT_EQ(StrVal(Value::Double(d)), want) << want;
  // Decimal text passes through with its trailing zeros. The same amount as a double would come
  // out in exponent form, so the value's type decides the spelling.
  EXPECT_EQ(StrVal(Value::Of(Value::Type::Decimal, "1500000.00")), "1500000.00");
  EXPECT_EQ(StrVal(Value::Of(Value::Type::DateTime, "2025-01-31 10:00:00")), "2025-01-31");
  // Parsing stops at the first character that cannot continue a number. "1,500.00" therefore gives
  // 1, not 1500, " -2.5e1x" gives -25, and text with no leading number gives 0.
  EXPECT_EQ(FloatVal(Value::Of(Value::Type::Text, "1,500.00")), 1);
  EXPECT_EQ(FloatVal(Value::Of(Value::Type::Text, " -2.5e1x")), -25);
  EXPECT_EQ(FloatVal(Value::Of(Value::Type::Text, "abc")), 0);
  EXPECT_EQ(RoundHalfAway(2.5), 3);
  // Halves move away from zero on both sides; rounding half up would give -2 here.
  EXPECT_EQ(RoundHalfAway(-2.5), -3);
  // The second argument can change the answer: "11" with "004" becomes "12", while "21" with "001"
  // stays as it is.
  EXPECT_EQ(SukuBungaCara("11", "004"), "12");
  EXPECT_EQ(SukuBungaCara("21", "001"), "21");
}

TEST(OboxHelpers, Dates) {
  struct Case {
    const char* in;
    const char* iso;
  } cases[] = {
      {"20250131", "2025-01-31"}, {"2025-01-31", "2025-01-31"}, {"202502", "2025-02-28"}, {"202402", "2024-02-29"}};
  // A six-digit period stands for the last day of its month, leap years included: 202502 ends on
  // the 28th and 202402 on the 29th.
  for (const auto& c : cases) EXPECT_EQ(ParsePeriodeDate(c.in).iso, c.iso) << c.in;
  auto d = ParsePeriodeDate("20250131");
  EXPECT_EQ(AddDays(d, -13).iso, "2025-01-18");
  // One day after January 31st has to roll over into the next month.
  EXPECT_EQ(AddDays(d, 1).iso, "2025-02-01");
  EXPECT_EQ(Yymmdd(d), "250131");
  EXPECT_TRUE(ParseDateAny(Value::Of(Value::Type::Text, "2025-01-15 08:00:00")));
  // A fraction of a second is accepted after the time and does not reach the iso date, but it must
  // be digits: ".x" below fails the whole value.
  auto frac = ParseDateAny(Value::Of(Value::Type::Text, "2025-01-15 08:00:00.250000"));
  ASSERT_TRUE(frac);
  EXPECT_EQ(frac->iso, "2025-01-15");
  EXPECT_TRUE(ParseDateAny(Value::Of(Value::Type::DateTime, "2025-01-15 08:00:00.5")));
  EXPECT_FALSE(ParseDateAny(Value::Of(Value::Type::Text, "2025-01-15 08:00:00.x")));
  EXPECT_FALSE(ParseDateAny(Value::Of(Value::Type::Text, "2025/01/15")));
  // An integer is refused even when its digits spell a date; the cases accepted above are text and
  // DateTime values.
  EXPECT_FALSE(ParseDateAny(Value::Int(20250115)));
}

TEST(OboxHelpers, ProbesBranchCodesAndSnapshots) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(db.Exec("CREATE TABLE app_kode_kantor (kode_kantor VARCHAR(5), sandi_cabang VARCHAR(5)) CHARSET latin1"));
  // The rows cover a padded branch code, an empty one, a NULL and an office code with a letter, so
  // trimming, fallback and caseless lookup each have a row.
  ASSERT_TRUE(
      db.Exec("INSERT INTO app_kode_kantor VALUES ('002', ' 123 '), ('003', ''), ('004', NULL), ('0a1', '77')"));
  // A blank office code answers "000". An office without a usable branch code answers with its own
  // code, whether the code is empty ('003'), NULL ('004') or the row does not exist ('009').
  const OfficeCodes offices(db, dbs.main_name);
  // The codes as the core compares them: case and trailing blanks do not count.
  for (auto [kode, want] : std::vector<std::pair<std::string, std::string>>{{"  ", "000"},
                                                                            {"002", "123"},
                                                                            {"002 ", "123"},
                                                                            {"0A1", "77"},
                                                                            {"003", "003"},
                                                                            {"004", "004"},
                                                                            {"009", "009"}})
    EXPECT_EQ(offices.Of(kode), want) << kode;

  // The two tables hold only some of the probed columns, so the expressions checked below must
  // come from the fallbacks.
  ASSERT_TRUE(db.Exec("CREATE TABLE nasabah (nasabah_id VARCHAR(20), npwp VARCHAR(20))"));
  ASSERT_TRUE(db.Exec("CREATE TABLE kredit (no_rekening VARCHAR(20), kode_kelompok_debitur VARCHAR(10))"));
  auto cols = GetCrFallbackColumns(db, dbs.main_name);
  // nasabah has no no_cif_slik yet, so nasabah_id stands in under that alias. The alias keeps the
  // result column's name the same whichever source is used.
  EXPECT_EQ(cols[0], "c.nasabah_id AS no_cif_slik");
  EXPECT_EQ(cols[4], "c.npwp AS slik_npwp");
  // With no column to read, the fallback is a constant, still under the expected name.
  EXPECT_EQ(cols[5], "'0' AS jenis_debitur");
  EXPECT_EQ(cols[6], "b.kode_kelompok_debitur AS kode_kelompok_kredit");
  // A column the bank adds later is read by the next job, without a restart.
  ASSERT_TRUE(db.Exec("ALTER TABLE nasabah ADD COLUMN jenis_debitur VARCHAR(2)"));
  // Once the real column exists it is selected bare, since its own name already is the one wanted.
  EXPECT_EQ(GetCrFallbackColumns(db, dbs.main_name)[5], "c.jenis_debitur");

  // A credit form's loan snapshot: the day's in the snapshot database of the
  // method, else the business day before's within the week, else none.
  const std::string re = dbs.main_name + "_re";
  const auto d = ParsePeriodeDate("20250131");
  const auto after = ParsePeriodeDate("20250201");
  // Neither the _re database nor a kredit_250131 table exists at this point, so even the day
  // itself has no snapshot.
  EXPECT_FALSE(LoanSnapshots(db, dbs.main_name, "", d, d).For(d));
  ASSERT_TRUE(db.Exec("CREATE DATABASE `" + re + "`"));
  ASSERT_TRUE(db.Exec("CREATE TABLE `" + re + "`.kredit_250131 (no_rekening VARCHAR(20))"));
  // The same table name now exists in both databases, so only the schema in the qualified name
  // shows which one was picked.
  ASSERT_TRUE(db.Exec("CREATE TABLE kredit_250131 (no_rekening VARCHAR(20))"));
  struct Case {
    std::string metode, schema;
  };
  // The method is matched without regard to case. "re gabung" reads the main database, while "RE
  // Folder" and an empty method both read the _re database.
  for (const auto& c : std::vector<Case>{{"RE Folder", re}, {"re gabung", dbs.main_name}, {"", re}}) {
    const LoanSnapshots snapshots(db, dbs.main_name, c.metode, d, after);
    auto own = snapshots.For(d);
    ASSERT_TRUE(own) << c.metode;
    EXPECT_EQ(own->Qualified(), "`" + c.schema + "`.`kredit_250131`") << c.metode;
    // There is no kredit_250201, so February 1st has to borrow the table of January 31st.
    auto holiday = snapshots.For(after);
    ASSERT_TRUE(holiday) << c.metode;
    EXPECT_EQ(holiday->Qualified(), "`" + c.schema + "`.`kredit_250131`") << c.metode;
    // Both days are passed in, but only the one that borrowed a table is mentioned; January 31st
    // has its own and adds nothing to the text.
    EXPECT_EQ(snapshots.Substitutes({after, d}), "; tanggal 01-02-2025 tanpa tabel harian (hari libur), memakai data 31-01-2025")
        << c.metode;
  }
  // Seven days before February 8th is February 1st, one day past the only snapshot, so this date
  // lies just outside the search window.
  const auto far = ParsePeriodeDate("20250208");
  auto none = LoanSnapshots(db, dbs.main_name, "RE Folder", far, far).For(far);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "tabel harian kredit_250208 tanggal 08-02-2025 tidak ada, juga pada 7 hari sebelumnya");
}

// Counts per customer number land as one `+ 1` update per counted loan would
// leave them: numbers the collation holds equal add up, a count of 0 leaves
// the row as it was, and a long list still costs a statement per 1,000.
TEST(OboxHelpers, CifCountsAddAsOneUpdatePerLoanWould) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  // DECIMAL(5,2) tops out at 999.99, which the E5 row relies on, and jml may be NULL, which B2 and
  // D4 rely on.
  ASSERT_TRUE(
      db.Exec("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, no_cif VARCHAR(20), jml DECIMAL(5,2) DEFAULT 0.00)"));
  ASSERT_TRUE(db.Exec(
      "INSERT INTO t (no_cif, jml) VALUES ('A1', 0), ('a1 ', 0), ('B2', NULL), ('C3', 0), ('D4', NULL), ('E5', 998)"));
  const std::string table = "`" + dbs.main_name + "`.`t`";
  service::report::JobWrites writes;
  // "A1" with 2 and "a1" with 1 are one number to the collation, so both of its rows get 3. B2
  // counts up from NULL as from 0, D4 keeps its NULL because its count is 0, and Z9 has no row to
  // update. E5 would reach 1002 and stops at 999.99.
  AddCifCounts(db, writes, table, "jml", {{"A1", 2}, {"B2", 1}, {"a1", 1}, {"C3", 0}, {"D4", 0}, {"Z9", 3}, {"E5", 4}});
  ASSERT_FALSE(writes.Failed()) << writes.Summary();
  struct Case {
    const char* cif;
    std::optional<std::string> jml;
  } cases[] = {{"A1", "3.00"}, {"a1 ", "3.00"}, {"B2", "1.00"}, {"C3", "0.00"}, {"D4", std::nullopt}, {"E5", "999.99"}};
  for (const auto& c : cases) {
    // BINARY compares bytes, so 'A1' and 'a1 ' are fetched as two separate rows; under the
    // collation either text would match both.
    auto r = db.QueryRow("SELECT jml FROM t WHERE BINARY no_cif = ?", std::string(c.cif));
    ASSERT_TRUE(r && *r) << c.cif;
    if (c.jml)
      EXPECT_EQ((**r)[0].Text(), *c.jml) << c.cif;
    else
      EXPECT_TRUE((**r)[0].IsNull()) << c.cif;
  }

  ASSERT_TRUE(db.Exec("TRUNCATE TABLE t"));
  std::vector<std::pair<std::string, int64_t>> many;
  // The counts cycle through 1, 2 and 3, so N0 gets 1, N1 gets 2, N2 gets 3 and N3 gets 1 again.
  // An amount added to the wrong row therefore mostly shows.
  for (int i = 0; i < 2500; ++i) many.emplace_back("N" + std::to_string(i), 1 + i % 3);
  // The inner loop runs to at + 500 without checking the end of the list, so the 2500 entries must
  // stay a multiple of 500.
  for (size_t at = 0; at < many.size(); at += 500) {
    std::string values;
    for (size_t i = at; i < at + 500; ++i) values += std::string(i > at ? ", " : "") + "('" + many[i].first + "', 0)";
    ASSERT_TRUE(db.Exec("INSERT INTO t (no_cif, jml) VALUES " + values));
  }
  // Com_update is counted per session, so the counter has to be read on the very connection that
  // AddCifCounts runs its updates on.
  auto conn = db.Acquire();
  ASSERT_TRUE(conn);
  auto updates = [&] {
    auto r = (*conn)->QueryRow("SHOW SESSION STATUS LIKE 'Com_update'");
    return r && *r ? (**r)[1].AsInt() : -1;
  };
  const int64_t before = updates();
  AddCifCounts(**conn, writes, table, "jml", many);
  ASSERT_FALSE(writes.Failed()) << writes.Summary();
  // 2500 numbers at 1,000 per statement make 1000 + 1000 + 500, which is three updates. A failed
  // status read gives -1 and cannot pass unnoticed unless the difference still came to 3.
  EXPECT_EQ(updates() - before, 3);
  // The second sum counts the rows whose amount equals the one recomputed from the digits after
  // the N, so it reaches 2500 only when every row is right.
  auto sum = db.QueryRow("SELECT SUM(jml), SUM(jml = 1 + CAST(SUBSTRING(no_cif, 2) AS UNSIGNED) % 3) FROM t");
  ASSERT_TRUE(sum && *sum);
  EXPECT_EQ((**sum)[1].AsInt(), 2500);
}

// A form customer number names a customer by its id or its SLIK number; the
// core keeps latin1 tables, keys as the collation compares them.
TEST(OboxHelpers, LoansOfCustomers) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(
      db.Exec("CREATE TABLE nasabah (nasabah_id VARCHAR(20) PRIMARY KEY, no_cif_slik VARCHAR(20), "
              "KEY (no_cif_slik)) CHARSET latin1"));
  ASSERT_TRUE(
      db.Exec("CREATE TABLE kredit (no_rekening VARCHAR(20) PRIMARY KEY, nasabah_id VARCHAR(20), "
              "tgl_realisasi DATE) CHARSET latin1"));
  // The SLIK number of A2 equals the id of the first customer, so "A1" names two customers at
  // once. B1 and C1 have no SLIK number, one as an empty text and one as NULL.
  ASSERT_TRUE(db.Exec("INSERT INTO nasabah VALUES ('A1', 'S1'), ('A2', 'A1'), ('B1', ''), ('C1', NULL)"));
  // K2 spells its customer 'a2 ' and must still be found under A2. K3 is realised after January,
  // and K5 belongs to a customer that has no row.
  ASSERT_TRUE(
      db.Exec("INSERT INTO kredit VALUES ('K1', 'A1', '2025-01-02'), ('K2', 'a2 ', '2025-01-03'), "
              "('K3', 'A2', '2025-02-01'), ('K4', 'B1', '2025-01-01'), ('K5', 'Z9', '2025-01-01')"));
  struct Case {
    // An empty realised_by sets no date limit; "2025-01-31" leaves out K3, realised on February
    // 1st.
    std::string realised_by, cif;
    std::vector<std::string> loans;
  } cases[] = {
      {"2025-01-31", "A1", {"K1", "K2"}},  // its own loans and those of the customer whose SLIK number it is
      {"", "A1", {"K1", "K2", "K3"}},
      {"", "S1", {"K1"}},
      {"", "B1", {"K4"}},
      {"", "Z9", {}},  // a loan without its customer
  };
  for (const auto& c : cases) {
    // The number is passed twice on purpose: it must give one entry, with no loan listed twice.
    auto got = LoansOfCustomers(db, dbs.main_name, {c.cif, c.cif}, c.realised_by);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[c.cif], c.loans) << c.cif << " " << c.realised_by;
  }
  // Many numbers at once (read together) answer as each alone, a number the
  // core sees as another's (case, trailing blanks) included.
  const std::vector<std::string> all = {"A1", "S1", "B1", "Z9", "a1 ", "s1"};
  auto together = LoansOfCustomers(db, dbs.main_name, all, "");
  for (const auto& cif : all) EXPECT_EQ(together[cif], LoansOfCustomers(db, dbs.main_name, {cif}, "")[cif]) << cif;
  // The answer is keyed by the spelling that was asked for, so "a1 " has its own entry beside "A1"
  // with the same loans.
  EXPECT_EQ(together["a1 "], (std::vector<std::string>{"K1", "K2", "K3"}));
  EXPECT_EQ(together["s1"], (std::vector<std::string>{"K1"}));
}

}  // namespace
}  // namespace tarvik::service::obox
