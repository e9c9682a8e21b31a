// Keys of a core table in another character set than the reporting database.
#include "internal/service/report/table_access.h"

#include <gtest/gtest.h>

#include "internal/service/report/grid_engine.h"
#include "pkg/database/table_names.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"

namespace tarvik::service::report {
namespace {

// One conversion of a database value for every grid and raw read; the replies
// differ only in the form of their dates.
TEST(GridValue, ConvertsOnceAndWritesDatesInTheAskedForm) {
  using database::Value;
  using T = Value::Type;
  struct Case {
    Value v;
    DateForm form;
    nlohmann::ordered_json want;
  };
  // clang-format off
  const Case cases[] = {
      {Value::Null(), DateForm::kCompact, nullptr},
      {Value::Int(-5), DateForm::kCompact, -5},
      {Value::Double(1.5), DateForm::kDay, 1.5},
      {Value::Of(T::Decimal, "1500000.00"), DateForm::kCompact, "1500000.00"},
      {Value::Of(T::Text, " a "), DateForm::kRfc3339, " a "},
      {Value::Of(T::Date, "2024-02-29"), DateForm::kCompact, "20240229"},
      {Value::Of(T::DateTime, "2024-02-29 14:05:00"), DateForm::kCompact, "20240229"},
      {Value::Of(T::DateTime, "2024-02-29 14:05:00"), DateForm::kDay, "2024-02-29"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(GridValue(c.v, c.form), c.want) << c.want.dump();
  std::string stamp = GridValue(Value::Of(T::Date, "2024-02-29"), DateForm::kRfc3339).get<std::string>();
  EXPECT_TRUE(stamp.starts_with("2024-02-29T00:00:00")) << stamp;
  EXPECT_EQ(ValueJSON(Value::Of(T::Date, "2024-02-29")), stamp);
}

// A latin1 core: the report's utf8mb4 key is turned into the column's set, so
// the join reads the customer by its key (and still finds it); a utf8mb4 core
// is compared as it is.
TEST(InKeySet, ComparesInTheCoreColumnsSetAndKeepsTheIndex) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  ASSERT_TRUE(
      db.Exec("CREATE TABLE nasabah (nasabah_id VARCHAR(20) PRIMARY KEY, nama_nasabah VARCHAR(50), "
              "no_cif_slik VARCHAR(20), KEY (no_cif_slik)) CHARSET latin1"));
  ASSERT_TRUE(
      db.Exec("CREATE TABLE kredit (no_rekening VARCHAR(20) PRIMARY KEY, nasabah_id VARCHAR(20)) CHARSET utf8mb4"));
  ASSERT_TRUE(
      db.Exec("CREATE TABLE form (id INT AUTO_INCREMENT PRIMARY KEY, nomor_cif VARCHAR(20), "
              "no_rekening_cbs VARCHAR(20)) CHARSET utf8mb4"));
  ASSERT_TRUE(db.Exec(
      "INSERT INTO nasabah SELECT CONCAT('N', seq), CONCAT('Nama ', seq), CONCAT('S', seq) FROM seq_1_to_2000"));
  ASSERT_TRUE(db.Exec("INSERT INTO kredit VALUES ('K1', 'N7')"));
  ASSERT_TRUE(db.Exec("INSERT INTO form (nomor_cif, no_rekening_cbs) VALUES ('n5 ', ''), ('S9', ''), ('X', 'K1')"));
  ASSERT_TRUE(db.Exec("ANALYZE TABLE nasabah"));

  const TableRef customers{dbs.main_name, "nasabah"}, loans{dbs.main_name, "kredit"};
  EXPECT_EQ(InKeySet(db, customers, "nasabah_id", "t.`nomor_cif`"),
            "CONVERT(t.`nomor_cif` USING latin1) COLLATE latin1_swedish_ci");
  // Within utf8mb4 the collation is still stated: another database may keep another one.
  EXPECT_EQ(InKeySet(db, loans, "no_rekening", "t.`no_rekening_cbs`"),
            "CONVERT(t.`no_rekening_cbs` USING utf8mb4) COLLATE utf8mb4_general_ci");
  EXPECT_EQ(InKeySet(db, {dbs.main_name, "missing"}, "x", "t.`x`"), "t.`x`");
  // A table converted later is seen once the connection set is new.
  ASSERT_TRUE(db.Exec("ALTER TABLE kredit CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"));
  EXPECT_EQ(InKeySet(db, loans, "no_rekening", "t.`x`"), "CONVERT(t.`x` USING utf8mb4) COLLATE utf8mb4_general_ci");
  ForgetKeyCollations();
  EXPECT_EQ(InKeySet(db, loans, "no_rekening", "t.`x`"), "CONVERT(t.`x` USING utf8mb4) COLLATE utf8mb4_unicode_ci");

  auto plan = db.Query("EXPLAIN SELECT n.nama_nasabah FROM form t LEFT JOIN nasabah n ON n.nasabah_id = " +
                       InKeySet(db, customers, "nasabah_id", "t.`nomor_cif`"));
  ASSERT_TRUE(plan) << plan.error().Message();
  std::string customer_access;
  for (const auto& r : *plan)
    if (r["table"].Text() == "n") customer_access = r["type"].Text();
  EXPECT_EQ(customer_access, "eq_ref");

  // The name join of the grid finds each way to a customer.
  GridQuery q;
  q.order_by = {"id"};
  q.page = 1;
  q.limit = 10;
  q.join = NameJoin{dbs.main_name, "kredit", false};
  TableRef form{dbs.main_name, "form"};
  auto live = LiveColumns(db, form);
  ASSERT_TRUE(live);
  auto got = ReadGrid(db, form, *live, q);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->rows.size(), 3u);
  EXPECT_EQ(got->rows[0]["nama_nasabah"], "Nama 5");
  EXPECT_EQ(got->rows[1]["nama_nasabah"], "Nama 9");
  EXPECT_EQ(got->rows[2]["nama_nasabah"], "Nama 7");
}

// A core table in any character set and collation, a report table of another
// database in utf8mb4_general_ci: the join finds the same rows (padded keys and
// a letter outside ASCII included) and never fails with a mix of collations.
TEST(InKeySet, JoinsAcrossDatabasesWhateverTheirCollations) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto& db = *dbs.main;
  const std::string form = database::Qualified(dbs.sys_name, "form");
  ASSERT_TRUE(db.Exec("CREATE TABLE " + form +
                      " (id INT PRIMARY KEY, k VARCHAR(20)) CHARSET utf8mb4 COLLATE "
                      "utf8mb4_general_ci"));
  ASSERT_TRUE(db.Exec("INSERT INTO " + form + " VALUES (1, 'A1'), (2, 'B2 '), (3, 'Ö3'), (4, 'none'), (5, NULL)"));
  const TableRef report_form{dbs.sys_name, "form"};
  for (const char* collation : {"latin1 COLLATE latin1_swedish_ci", "utf8mb3 COLLATE utf8mb3_general_ci",
                                "utf8mb4 COLLATE utf8mb4_general_ci", "utf8mb4 COLLATE utf8mb4_unicode_ci",
                                "utf8mb4 COLLATE utf8mb4_unicode_520_ci", "utf8mb4 COLLATE utf8mb4_bin"}) {
    SCOPED_TRACE(collation);
    // A new table per case: the probe's answer is kept per column.
    const std::string name = "core_" + std::to_string(std::hash<std::string>{}(collation) % 100000);
    ASSERT_TRUE(db.Exec("CREATE TABLE " + name + " (k VARCHAR(20) PRIMARY KEY, v INT) CHARSET " + collation));
    ASSERT_TRUE(db.Exec("INSERT INTO " + name + " VALUES ('A1', 1), ('B2', 2), ('Ö3', 3), ('C4', 4)"));
    const TableRef core{dbs.main_name, name};
    for (const auto& key : {InKeySet(db, core, "k", "t.k"), InKeySetOf(db, core, "k", report_form, "k", "t.k")}) {
      auto got = db.Query("SELECT t.id, c.v FROM " + form + " t JOIN " + core.Qualified() + " c ON c.k = " + key +
                          " ORDER BY t.id");
      ASSERT_TRUE(got) << got.error().Message();
      std::vector<int64_t> values;
      for (const auto& r : *got) values.push_back(r["v"].AsInt());
      EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 3}));
    }
  }
  // Two columns of one collation compare as written.
  EXPECT_EQ(InKeySetOf(db, report_form, "k", report_form, "k", "x.k"), "x.k");
}

}  // namespace
}  // namespace tarvik::service::report

namespace tarvik::service::report {
namespace {

// On a server that compares table names by case, the probes and the statements
// find a core table the core spelled in capitals once its names are loaded.
TEST(LiveColumns, FindsACoreTableUnderTheCoresSpelling) {
  TARVIK_REQUIRE_DB();
  testsupport::PrivateMariaDB srv("lctn0", /*case_sensitive_names=*/true);
  ASSERT_TRUE(srv.started()) << srv.Log();
  database::ConnectOptions o = *testsupport::ServerOptions();
  o.host = "127.0.0.1";
  o.port = srv.port();
  o.user = "root";
  o.password = "";
  auto db = database::DB::Open(o);
  ASSERT_TRUE(db) << db.error().Message();
  for (const char* sql : {"CREATE DATABASE core_case",
                          "CREATE TABLE core_case.Nasabah (nasabah_id VARCHAR(20), "
                          "no_cif_slik VARCHAR(20)) CHARSET latin1"})
    ASSERT_TRUE((*db)->Exec(sql)) << sql;
  const TableRef customers{"core_case", "nasabah"};
  ASSERT_TRUE(database::LoadTableNames(**db, {"core_case"}));
  auto cols = LiveColumns(**db, customers);
  ASSERT_TRUE(cols) << cols.error().Message();
  EXPECT_EQ(cols->size(), 2u);
  EXPECT_EQ(InKeySet(**db, customers, "nasabah_id", "t.`cif`"),
            "CONVERT(t.`cif` USING latin1) COLLATE latin1_swedish_ci");
  EXPECT_TRUE((*db)->Query("SELECT COUNT(*) FROM " + customers.Qualified()));
}

}  // namespace
}  // namespace tarvik::service::report
