// Form rows are set by column name against the registry's definition: a wrong
// or missing name fails naming it and the form, before anything is written.
#include "internal/service/obox/form_row.h"

#include <map>
#include <vector>

#include "tests/internal/service/obox/obox_worker_fixture.h"

namespace tarvik::testsupport {
namespace {

using service::obox::FormInsert;
using service::obox::FormRow;

// An OP001 row with every column set, but `skip`, and `extra` set too when given.
FormRow CashRow(const FormInsert& insert, const std::string& skip = "", const std::string& extra = "") {
  FormRow row = insert.Row();
  const std::vector<std::pair<std::string, database::Param>> values = {
      {"flag_detail", "D"}, {"sandi_kantor", "001"}, {"tanggal", "2025-01-31"}, {"saldo_awal_hari", 1000},
      {"debit", 300},       {"kredit", 200},         {"saldo_akhir_hari", 1100}};
  for (const auto& [name, value] : values)
    if (name != skip) row.Set(name, value);
  if (!extra.empty()) row.Set(extra, 1);
  return row;
}

class FormRows : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs = std::make_unique<TempDatabases>();
    ASSERT_TRUE(dbs->ok());
    ASSERT_TRUE(demobank::CreateOboxTemplates(*dbs->main));
    ASSERT_TRUE(dbs->main->Exec("CREATE TABLE cash LIKE obx_op_001"));
  }
  std::unique_ptr<TempDatabases> dbs;
};

TEST_F(FormRows, AWrongOrMissingColumnFailsNamingItAndTheFormAndWritesNothing) {
  const FormInsert insert("op001", "`" + dbs->main_name + "`.`cash`");
  struct Case {
    std::string what, skip, extra, error;  // error empty: written
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"missing column",      "kredit", "",      "kolom kredit di Form OP001 tidak diisi"},
      {"unknown column",      "",       "debet", "kolom debet tidak dikenal di Form OP001"},
      {"unknown and missing", "debit",  "debet", "kolom debet tidak dikenal di Form OP001"},
      {"complete",            "",       "",      ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dbs->main->Exec("TRUNCATE TABLE cash"));
    service::report::JobWrites writes;
    FormRow row = CashRow(insert, c.skip, c.extra);
    auto st = insert.Insert(*dbs->main, writes, "simpan", row);
    EXPECT_FALSE(writes.Failed()) << writes.Summary();
    auto count = dbs->main->QueryRow("SELECT COUNT(*) FROM cash");
    ASSERT_TRUE(count && *count);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
      EXPECT_EQ((**count)[0].AsInt(), 1);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.error);
      EXPECT_EQ((**count)[0].AsInt(), 0);
    }
  }
}

// The same two numbers set in either order land in their own columns.
TEST_F(FormRows, EachValueGoesToItsNamedColumnWhateverTheOrderSet) {
  const FormInsert insert("op001", "`" + dbs->main_name + "`.`cash`");
  service::report::JobWrites writes;
  FormRow row = insert.Row();
  row.Set("saldo_akhir_hari", 1100)
      .Set("kredit", 200)
      .Set("debit", 300)
      .Set("saldo_awal_hari", 1000)
      .Set("tanggal", "2025-01-31")
      .Set("sandi_kantor", "001")
      .Set("flag_detail", "D");
  ASSERT_TRUE(insert.Insert(*dbs->main, writes, "simpan", row));
  ASSERT_FALSE(writes.Failed()) << writes.Summary();
  auto r = dbs->main->QueryRow("SELECT saldo_awal_hari, debit, kredit, saldo_akhir_hari, tanggal FROM cash");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((**r)[0].Text(), "1000.00");
  EXPECT_EQ((**r)[1].Text(), "300.00");
  EXPECT_EQ((**r)[2].Text(), "200.00");
  EXPECT_EQ((**r)[3].Text(), "1100.00");
  EXPECT_EQ((**r)[4].Text(), "2025-01-31");
}

// Rows gathered in batches land in the order added, numbered in that order, a
// statement per batch; a row left incomplete is refused without taking the
// batch's other rows with it.
TEST_F(FormRows, ABatchWritesItsRowsInOrderAStatementPerBatch) {
  const FormInsert insert("op001", "`" + dbs->main_name + "`.`cash`");
  auto conn = dbs->main->Acquire();
  ASSERT_TRUE(conn);
  auto inserts = [&] {
    auto r = (*conn)->QueryRow("SHOW SESSION STATUS LIKE 'Com_insert'");
    return r && *r ? (**r)[1].AsInt() : -1;
  };
  const size_t rows = 2 * FormInsert::kBatchRows + 7;
  service::report::JobWrites writes;
  const int64_t before = inserts();
  service::obox::FormBatch batch(insert, **conn, writes, "simpan");
  for (size_t i = 0; i < rows; ++i) {
    FormRow row = CashRow(insert);
    row.Set("debit", static_cast<int64_t>(i));
    ASSERT_TRUE(batch.Add(row));
    if (i == 3) {
      FormRow bad = CashRow(insert, "kredit");
      auto st = batch.Add(bad);
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), "kolom kredit di Form OP001 tidak diisi");
    }
  }
  EXPECT_EQ(inserts() - before, 2);  // the last part waits for its flush
  batch.Flush();
  batch.Flush();  // nothing left: no statement
  ASSERT_FALSE(writes.Failed()) << writes.Summary();
  EXPECT_EQ(inserts() - before, 3);
  auto read = dbs->main->Query("SELECT debit FROM cash ORDER BY id");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), rows);
  for (size_t i = 0; i < rows; ++i) ASSERT_EQ(read->rows[i][0].AsDouble(), static_cast<double>(i)) << i;
}

using FormRowJobs = OboxWorkerFixture;

// A worker whose row lacks a column ends its job "error" naming the column and
// the form, and the report keeps the rows of its last done run.
TEST_F(FormRowJobs, AnIncompleteRowEndsTheJobInErrorAndKeepsThePreviousRows) {
  ASSERT_EQ(Run("op001").status, "done");
  const std::string before = TableSnapshot(*dbs->main, Table("obx_op_001"));
  ASSERT_GT(Scalar("SELECT COUNT(*) FROM " + Table("obx_op_001")), 0);

  struct HalfRow : service::obox::StoppableTask {
    service::obox::TaskContext tc;
    Status Run(service::report::Job&) override {
      const FormInsert insert(tc.Code(), tc.Target());
      service::report::JobWrites writes;
      FormRow good = CashRow(insert);
      if (auto st = insert.Insert(*tc.db.db, writes, "simpan", good); !st) return st;
      FormRow bad = CashRow(insert, "kredit");
      if (auto st = insert.Insert(*tc.db.db, writes, "simpan", bad); !st) return st;
      return writes.Result();
    }
  };
  service::obox::TaskTable tasks{{"op001", [](const service::obox::TaskContext& tc) {
                                    auto t = std::make_unique<HalfRow>();
                                    t->tc = tc;
                                    return t;
                                  }}};
  worker = std::make_shared<service::obox::WorkerService>(ctx, params, acc, std::move(tasks));
  ASSERT_TRUE(worker->Start("op001", "20250131", kPrefix));
  worker->Runner().WaitIdle();
  auto p = worker->GetProgress("op001");
  EXPECT_EQ(p.status, "error");
  EXPECT_EQ(p.message, "kolom kredit di Form OP001 tidak diisi");
  EXPECT_EQ(TableSnapshot(*dbs->main, Table("obx_op_001")), before);
}

// A worker takes its table from its context: a run of one form leaves every
// other form's table as it was, whether filled by an earlier run or still empty.
TEST_F(FormRowJobs, EachFormWritesOnlyItsOwnTable) {
  std::vector<const service::obox::FormSpec*> forms;
  for (const auto& f : service::obox::Forms())
    if (!f.table.empty()) forms.push_back(&f);
  auto snapshots = [&](const service::obox::FormSpec* except) {
    std::map<std::string, std::string> out;
    for (const auto* f : forms)
      if (f != except) out[f->table] = TableSnapshot(*dbs->main, Table(f->table));
    return out;
  };
  for (const auto* f : forms) {
    const auto before = snapshots(f);
    ASSERT_EQ(Run(f->code).status, "done") << f->code;
    const auto after = snapshots(f);
    for (const auto& [table, rows] : before) EXPECT_EQ(after.at(table), rows) << f->code << " wrote " << table;
  }
}

// OP003 carries six counts of one type: each lands in its own column.
TEST_F(FormRowJobs, Op003WritesEachCountToItsOwnColumn) {
  Exec(
      "INSERT INTO obx_entry_buku (jenis, sandi_kantor, tanggal, jml_stok_awal, tambahan_stok, jml_digunakan, "
      "jml_rusak, jml_hilang, jml_stok_akhir) VALUES ('9', '001', '2025-01-30', 100, 20, 15, 4, 3, 98)");
  ASSERT_EQ(Run("op003").status, "done");
  auto row = Row("obx_op_003", "jenis = '9'");
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"tanggal", "2025-01-30"}, {"jml_stok_awal", "100.00"}, {"tambahan_stok", "20.00"}, {"jml_digunakan", "15.00"},
      {"jml_rusak", "4.00"},     {"jml_hilang", "3.00"},      {"jml_stok_akhir", "98.00"}, {"flag_detail", "D"},
  };
  // clang-format on
  for (const auto& [column, value] : expected) EXPECT_EQ(row[column], value) << column;
}

}  // namespace
}  // namespace tarvik::testsupport
