/*
 * Covers the annual report's routes from creating a report to deleting it, mostly through a served
 * bank and then directly in the database. Two tests need no database: one records the registered
 * routes, one checks form names and month lengths. Most others first create the 2024 report, which
 * needs a December monthly report, and then read, save or delete on its tables. A stub run store
 * feeds canned monthly runs to the test about reports that are not final. Refusals are usually
 * checked twice, by the answer and by the tables being unchanged.
 */
#include <chrono>
#include <map>

#include "internal/service/lapbul/form_registry.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/report/job_runner.h"
#include "tests/internal/delivery/http/ltbpr/ltbpr_fixture.h"
#include "tests/support/client_leaves.h"
#include "tests/support/route_recorder.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;

// Registers on a recorder instead of a server, so no service is needed and null will do. The lists
// are compared in order: "kode-referensi" also fits the pattern {formName}, and a router that
// takes the first match would treat it as a form if the pattern came earlier.
TEST(LtbprRoutes, FixedPathsComeBeforeTheFormName) {
  http::ltbpr::LtbprHandler h(nullptr, std::make_shared<service::report::ContextHolder>(nullptr, ""));
  std::vector<std::string> got;
  RouteRecorder root("", &got);
  h.RegisterRoutes(root);
  // clang-format off
  const std::vector<std::string> want = {
      "POST /api/ltbpr/create-laporan",
      "POST /api/ltbpr/delete-laporan",
      "POST /api/ltbpr/update-laporan",
      "POST /api/ltbpr/update-status-laporan",
      "GET /api/ltbpr/raw-select",
      "POST /api/ltbpr/raw-bulk-insert",
      "POST /api/ltbpr/raw-insert",
      "POST /api/ltbpr/raw-update",
      "POST /api/ltbpr/raw-delete",
      "POST /api/ltbpr/raw-delete-all",
      "POST /api/ltbpr/generate-excel-folder",
      "POST /api/ltbpr/import-excel-folder",
      "POST /api/ltbpr/generate-txt-folder",
      "GET /api/ltbpr/kode-referensi",
      "GET /api/ltbpr/{formName}",
      "POST /api/ltbpr/{formName}",
      "DELETE /api/ltbpr/{formName}",
  };
  // clang-format on
  EXPECT_EQ(got, want);
}

// A form id is "form" plus the table's code in either case, so "forma0301" and "FORMA0301" both
// lead to ltbpr_A0301. What does not lead to a table gives an empty text.
TEST(LtbprNames, FormIdsAndMonthLengths) {
  using service::ltbpr::FormTable;
  EXPECT_EQ(service::ltbpr::LtbprTables().size(), 29u);
  EXPECT_EQ(FormTable("forma0301"), "ltbpr_A0301");
  EXPECT_EQ(FormTable("FORMA05072"), "ltbpr_A05072");
  EXPECT_EQ(FormTable("formf0000"), "ltbpr_F0000");
  // Well formed, but no such table is on the list: the name is looked up, not just put together.
  EXPECT_EQ(FormTable("forma0302"), "");
  // The code without the leading "form" is not accepted.
  EXPECT_EQ(FormTable("a0301"), "");
  using service::ltbpr::DaysInMonth;
  // The month may lie outside 1 to 12 and then runs over into the neighbouring year, so callers
  // can add or subtract months without adjusting the year.
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2024, 13), 31);  // January 2025
  EXPECT_EQ(DaysInMonth(2024, 0), 31);   // December 2023
}

// The fixture makes no monthly report, so the bare request must be refused. Create2024 cannot be
// used here because it makes one first.
TEST_F(LtbprFixture, CreateNeedsTheDecemberMonthlyReport) {
  auto r = Post("/create-laporan", {{"tahun", 2024}, {"bulan", 12}}, 400);
  EXPECT_EQ(r["responseCode"], "99");
  EXPECT_EQ(r["responseMessage"],
            "Laporan Tahunan untuk periode 202412 tidak dapat dibuat karena laporan bulanan bulan 12-2024 belum ada. "
            "Harap lakukan proses laporan bulanan terlebih dahulu.");
  // The refusal comes without a registry row left for the report.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'LTBPR'"), 0);
  // A month of 0 counts as not filled in, while a year sent as text fails earlier, when the
  // payload is decoded.
  EXPECT_EQ(Post("/create-laporan", {{"tahun", 2024}, {"bulan", 0}}, 400)["responseMessage"],
            "Tahun dan bulan wajib diisi");
  EXPECT_EQ(Post("/create-laporan", {{"tahun", "2024"}, {"bulan", 12}}, 400)["responseMessage"],
            "Payload JSON tidak valid");
}

TEST_F(LtbprFixture, CreateSeedsFromTheSeedTablesAndTheOfficials) {
  int64_t id = Create2024();
  auto row = dbs->main->QueryRow(
      "SELECT nama_laporan, periode, prefix_table, jenis_pelaporan, dibuat_oleh, status_lapor FROM status_pelaporan "
      "WHERE id = ?",
      id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row)["nama_laporan"].Text(), "Pelaporan 2024");
  EXPECT_EQ((**row)["periode"].Text(), "202412");
  EXPECT_EQ((**row)["prefix_table"].Text(), "202412_0");
  // The request held only year and month, so type "0", creator "System" and status "Draft" are the
  // defaults.
  EXPECT_EQ((**row)["jenis_pelaporan"].Text(), "0");
  EXPECT_EQ((**row)["dibuat_oleh"].Text(), "System");
  EXPECT_EQ((**row)["status_lapor"].Text(), "Draft");
  // One table for each name on the module's list, which the names test above also counts as 29.
  EXPECT_EQ(ReportTables("202412_0"), 29);
  // Not every table gets rows: ltbpr_A0301 is made but starts empty, which the tests below use to
  // recognise rows of their own.
  const std::pair<const char*, int> counts[] = {{"ltbpr_A0304", 2}, {"ltbpr_E0500", 13}, {"ltbpr_E0600", 5},
                                                {"ltbpr_E0800", 5}, {"ltbpr_E0900", 3},  {"ltbpr_E0201", 2},
                                                {"ltbpr_E0202", 2}, {"ltbpr_E0204", 5},  {"ltbpr_A0301", 0}};
  for (const auto& [t, n] : counts) EXPECT_EQ(Count("202412_0", t), n) << t;
  // The official without name and independence mark gets the fixed texts.
  auto e = dbs->main->QueryRow("SELECT nama, pihak_independent, komite_audit, jenis FROM " +
                               Table("202412_0", "ltbpr_E0204") + " WHERE nik = '3201010505800005'");
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((**e)["nama"].Text(), "00");
  EXPECT_EQ((**e)["pihak_independent"].Text(), "1");
  EXPECT_EQ((**e)["komite_audit"].Text(), "00");
  EXPECT_EQ((**e)["jenis"].Text(), "0");

  // A second report of the period, of any type, is refused before anything is touched.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202412_0", "ltbpr_A0301") + " (no_akta_pendirian) VALUES ('1')"));
  // Type "1" differs from the existing report's type "0" and is refused all the same; the message
  // repeats the type that was asked for.
  for (const char* jenis : {"0", "1"}) {
    auto r = Post("/create-laporan", {{"tahun", 2024}, {"bulan", 12}, {"jenis_pelaporan", jenis}}, 400);
    EXPECT_EQ(r["responseMessage"],
              std::string("Laporan dengan periode 202412 dan jenis pelaporan ") + jenis + " sudah ada.");
  }
  // The table is seeded empty, so this one row is the marker inserted above. Had the refused
  // request rebuilt the tables, the count would be 0.
  EXPECT_EQ(Count("202412_0", "ltbpr_A0301"), 1);
}

// Makes the 2023 report first, puts a row into a table that seeding leaves empty, and then asks
// for 2024 with copying on.
TEST_F(LtbprFixture, CreateCopiesLastYearsRowsOnRequest) {
  ASSERT_TRUE(demobank::CreateLapbulDecember(*dbs->main, dbs->main_name, 2023));
  ASSERT_EQ(Post("/create-laporan", {{"tahun", 2023}, {"bulan", 12}})["responseCode"], "00");
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + Table("202312_0", "ltbpr_A0301") +
                              " (no_akta_pendirian, tgl_akta_pendirian) VALUES ('AKTA-7', '1990-05-01')"));
  Create2024({{"duplikasi_data", "YA"}});
  // Seeding would give 0 here, so the row can only have come from last year's table.
  EXPECT_EQ(Count("202412_0", "ltbpr_A0301"), 1);
  // 13 and not 26: the copy takes the place of the seeding and is not added to it.
  EXPECT_EQ(Count("202412_0", "ltbpr_E0500"), 13);  // last year's seeded rows
  EXPECT_EQ(Count("202412_0", "ltbpr_E0100"), 0);
}

// The monthly reports' runs as their run table would give them.
class MonthlyRuns : public service::report::RunStore {
 public:
  explicit MonthlyRuns(std::map<std::string, std::vector<service::report::RunRecord>> runs) : runs_(std::move(runs)) {}
  void Save(const std::string&, const service::report::RunRecord&) override {}
  std::optional<std::vector<service::report::RunRecord>> Load(const std::string& report) override {
    auto it = runs_.find(report);
    // An unknown report gives an empty list, not an empty optional: the store answered, and there
    // were no runs.
    return it == runs_.end() ? std::vector<service::report::RunRecord>{} : it->second;
  }
  void Forget(const std::string&) override {}
  // Answers for the monthly reports' module, not the annual one, because the runs looked up are
  // those of the December report.
  std::string Module() const override { return service::lapbul::OutputRule().module; }

 private:
  std::map<std::string, std::vector<service::report::RunRecord>> runs_;
};

// Every form of the monthly report done, then Update Data; `failed` ended "error".
std::vector<service::report::RunRecord> MonthlyRunsDone(const std::string& failed = "") {
  std::vector<service::report::RunRecord> out;
  // Seconds after the clock's epoch, moved on at both ends of a run: the first code runs from 1 to
  // 2, the second from 3 to 4. No runs overlap, and their order in time is that of RunCodes.
  int at = 1;
  for (const auto& code : service::lapbul::RunCodes()) {
    service::report::RunRecord r;
    r.code = code;
    r.started = std::chrono::system_clock::time_point{} + std::chrono::seconds(at++);
    r.ended = std::chrono::system_clock::time_point{} + std::chrono::seconds(at++);
    // The default empty `failed` equals no form's code, so every run ends "done".
    r.state.status = code == failed ? "error" : "done";
    out.push_back(r);
  }
  return out;
}

// A report whose monthly source is not final is still created; the answer only adds a
// "peringatan". The three sources are all forms done for 2021, form 06 ended in error for 2022,
// and no entry at all for 2023.
TEST_F(LtbprFixture, CreateSaysWhenTheDecemberReportIsNotFinal) {
  // The runner is not handed to the service or the handler, yet the warnings depend on its runs,
  // so it must live through all the requests.
  service::report::JobRunner runner(service::report::RunnerConfig{});
  runner.SetRunStore(std::make_shared<MonthlyRuns>(std::map<std::string, std::vector<service::report::RunRecord>>{
      {"202112_0", MonthlyRunsDone()}, {"202212_0", MonthlyRunsDone("06")}}));
  struct Case {
    const char* name;
    int year;
    json extra;
    std::string warning;  // empty: none
    bool whole;           // the warning is all of it, not how it begins
  };
  // The order counts: the 2024 case copies last year's report, which the 2023 case has just
  // created. Each case has its own year because a period takes only one annual report.
  const std::vector<Case> cases = {
      {"every form final", 2021, json::object(), "", true},
      {"a form failed", 2022, json::object(),
       "Laporan dibuat dari LAPBUL Desember 2022 yang belum final: Form 06 gagal", true},
      {"never run", 2023, json::object(),
       "Laporan dibuat dari LAPBUL Desember 2023 yang belum final: Form 01 belum dijalankan; Form 01.1 belum "
       "dijalankan;",
       false},
      // Copied from last year's report: nothing came from the monthly report.
      {"copied from last year", 2024, {{"duplikasi_data", "ya"}}, "", true},
  };
  // The request value "ya" here and "YA" in the copying test both switch copying on.
  for (const auto& c : cases) {
    ASSERT_TRUE(demobank::CreateLapbulDecember(*dbs->main, dbs->main_name, c.year)) << c.name;
    json body = {{"tahun", c.year}, {"bulan", 12}};
    body.update(c.extra);
    auto r = Post("/create-laporan", body);
    ASSERT_EQ(r["responseCode"], "00") << c.name << r.dump();
    const json& data = r["responseData"];
    // No warning means that the key is absent, not that it holds an empty text.
    if (c.warning.empty()) {
      EXPECT_FALSE(data.contains("peringatan")) << c.name << r.dump();
      continue;
    }
    ASSERT_TRUE(data.contains("peringatan")) << c.name;
    const std::string got = data["peringatan"].get<std::string>();
    // A report never run lists every form in its warning, so for that case only the beginning is
    // compared.
    if (c.whole)
      EXPECT_EQ(got, c.warning) << c.name;
    else
      EXPECT_TRUE(got.starts_with(c.warning)) << c.name << "\n" << got;
  }
}

// With one template gone, creation fails while the tables are being made. The message names the
// missing template, and neither a registry row nor any table already made may remain, or the next
// attempt would meet leftovers.
TEST_F(LtbprFixture, FailedCreateLeavesNothingBehind) {
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE `ltbpr_E1100`"));
  ASSERT_TRUE(demobank::CreateLapbulDecember(*dbs->main, dbs->main_name, 2024));
  auto r = Post("/create-laporan", {{"tahun", 2024}, {"bulan", 12}}, 400);
  EXPECT_NE(r["responseMessage"].get<std::string>().find("ltbpr_E1100"), std::string::npos) << r.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'LTBPR'"), 0);
  EXPECT_EQ(ReportTables("202412_0"), 0);
}

// The monthly and the annual report share the prefix 202412_0, so the prefix alone cannot tell
// them apart. Each action must therefore check what kind of report the id belongs to.
TEST_F(LtbprFixture, LifecycleActsOnAnnualReportsOnly) {
  int64_t id = Create2024();
  int64_t lapbul = Scalar("SELECT id FROM status_pelaporan WHERE kode_laporan = 'LAPBUL'");
  // The monthly report's id shares the prefix but is not an annual report.
  auto r = Post("/delete-laporan", {{"id", lapbul}});
  EXPECT_EQ(r["responseCode"], "01");
  EXPECT_EQ(r["responseMessage"], "Laporan tidak ditemukan");
  // The refused delete was aimed at the shared prefix, so the annual tables are counted to see
  // that they survived.
  EXPECT_EQ(ReportTables("202412_0"), 29);
  EXPECT_EQ(Post("/update-status-laporan", {{"id", lapbul}, {"statusLapor", "Sudah Lapor"}})["responseCode"], "01");
  EXPECT_EQ(Post("/update-laporan", {{"id", lapbul}, {"jenisPelaporan", "1"}})["responseCode"], "01");

  // Here a text id does not decode at all, while 0 decodes and is then taken as missing. The
  // delete route below differs and accepts the id as text.
  EXPECT_EQ(Post("/update-laporan", {{"id", "1"}}, 400)["responseMessage"], "Payload JSON tidak valid");
  EXPECT_EQ(Post("/update-laporan", {{"id", 0}}, 500)["responseMessage"], "ID laporan wajib disertakan");
  auto u = Post("/update-laporan", {{"id", id}, {"jenis_pelaporan", "1"}, {"nomor_surat", "S-9"}});
  EXPECT_EQ(u["responseMessage"], "Laporan berhasil diperbarui untuk koreksi");
  // Exactly one row has the new type and letter number, so the monthly report's row was left
  // alone.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE jenis_pelaporan = '1' AND no_surat = 'S-9'"), 1);
  EXPECT_EQ(Post("/update-status-laporan", {{"id", id}, {"status_lapor", "Sudah Lapor"}})["responseCode"], "00");
  EXPECT_EQ(Post("/update-status-laporan", {{"id", id}, {"status_lapor", "Selesai"}}, 500)["responseMessage"],
            "Status lapor tidak valid: Selesai");
  // The unknown status "Selesai" was refused, and the status set just before still stands.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE status_lapor = 'Sudah Lapor'"), 1);

  // Text that is no number, zero, a boolean and no id at all get the same answer.
  for (const json& bad : {json{{"id", "abc"}}, json{{"id", 0}}, json{{"id", true}}, json::object()})
    EXPECT_EQ(Post("/delete-laporan", bad, 400)["responseMessage"], "ID laporan wajib disertakan");
  // Marked sent: the delete asks first, naming the report, and deletes nothing.
  auto asked = Post("/delete-laporan", {{"id", std::to_string(id)}}, 409);
  // The value returned is the one to send back in the query as konfirmasiLapor, which the second
  // delete does.
  EXPECT_EQ(asked["konfirmasiLapor"], "202412_0");
  EXPECT_EQ(ReportTables("202412_0"), 29);
  auto d = Post("/delete-laporan?konfirmasiLapor=202412_0", {{"id", std::to_string(id)}});
  EXPECT_EQ(d["responseMessage"], "Laporan dan tabel terkait berhasil dihapus");
  EXPECT_EQ(ReportTables("202412_0"), 0);
  // The monthly report keeps its registry row although its prefix was just deleted from the annual
  // side.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'LAPBUL'"), 1);
}

// The answer is one object keyed by code table, each holding its list of code and description.
TEST_F(LtbprFixture, CodeListsComeFromTheCodeTables) {
  auto lists = Get("/kode-referensi");
  EXPECT_EQ(lists.size(), 11u);
  ASSERT_EQ(lists["ltbpr_ref_komite"].size(), 5u);
  EXPECT_EQ(lists["ltbpr_ref_komite"][0], (json{{"kode", "01"}, {"deskripsi", "Komite Audit"}}));
  // Codes in order, blanks trimmed ("Produk dasar " is stored with one).
  auto produk = lists["ltbpr_ref_jenis_produk"];
  ASSERT_EQ(produk.size(), 8u);
  EXPECT_EQ(produk[1], (json{{"kode", "01"}, {"deskripsi", "Produk dasar"}}));
  EXPECT_EQ(produk[7]["kode"], "99");

  // Before the patch has made a code table the others are still answered.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE `" + dbs->main_name + "`.`ltbpr_ref_komite`"));
  auto rest = Get("/kode-referensi");
  EXPECT_EQ(rest.size(), 10u);
  // A missing code table is left out, not shown as an empty list, so 11 becomes 10 and the request
  // still succeeds.
  EXPECT_FALSE(rest.contains("ltbpr_ref_komite"));
}

// Follows the form routes through one report; the steps build on each other, as the row counts
// further down depend on the rows saved and deleted before.
TEST_F(LtbprFixture, FormDataReadSaveAndDelete) {
  Create2024();
  // A single-record form not yet filled is an empty form, not a missing page.
  EXPECT_EQ(Get("/forma0301?prefixTable=202412_0"), nlohmann::json::array());
  EXPECT_EQ(Get("/forma9999", 400)["responseMessage"], "Form tidak dikenal: forma9999");

  // An empty id asks for a new row, and a field that is no column of the table, such as nama_bpr,
  // is dropped without an error.
  auto ins = Post("/forma0301", {{"prefixTable", "202412_0"},
                                 {"id", ""},
                                 {"no_akta_pendirian", "AKTA-1"},
                                 {"tgl_akta_pendirian", "2024-12-31"},
                                 {"nama_bpr", "ignored"}});
  EXPECT_EQ(ins["mode"], "insert");
  auto one = Get("/FORMA0301?prefixTable=202412_0");
  ASSERT_EQ(one.size(), 1u);
  // The date was sent as 2024-12-31 and is read back without dashes. The form name in upper case
  // reaches the same table.
  EXPECT_EQ(one[0]["tgl_akta_pendirian"], "20241231");
  EXPECT_EQ(one[0]["no_akta_pendirian"], "AKTA-1");

  // Empty texts are stored by the column's kind: the date becomes NULL and the number 0.
  auto meet = Post("/forme0701", {{"prefixTable", "202412_0"}, {"tgl_rapat", ""}, {"jml_peserta", ""}});
  EXPECT_EQ(meet["mode"], "insert");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202412_0", "ltbpr_E0701") +
                   " WHERE tgl_rapat IS NULL AND jml_peserta = 0"),
            1);

  auto upd = Post("/forme0500", {{"prefixTable", "202412_0"}, {"id", 1}, {"nom_direksi", ""}, {"jml_direksi", 3}});
  EXPECT_EQ(upd["mode"], "update");
  EXPECT_EQ(Scalar("SELECT jml_direksi FROM " + Table("202412_0", "ltbpr_E0500") + " WHERE id = 1"), 3);
  // An id without any field to change is an error, not an update that does nothing.
  EXPECT_EQ(Post("/forme0500", {{"prefixTable", "202412_0"}, {"id", 1}}, 500)["responseCode"], "99");
  // No row has id 999, so the save creates it under that id. With the 13 seeded rows that makes
  // the 14 counted below.
  EXPECT_EQ(Post("/forme0500", {{"prefixTable", "202412_0"}, {"id", 999}, {"deskripsi", "baru"}})["insertedId"], 999);
  // A field was sent but none is a column. The next request sends nothing except the prefix, which
  // does not count as data, and gets a different message.
  EXPECT_EQ(Post("/forme0500", {{"prefixTable", "202412_0"}, {"nama_bpr", "x"}}, 400)["responseMessage"],
            "Tidak ada kolom valid untuk disimpan");
  EXPECT_EQ(Post("/forme0500", {{"prefixTable", "202412_0"}}, 400)["responseMessage"], "Tidak ada data untuk disimpan");

  // Asked by period, the route wraps the rows in an object with count and success; asked by
  // prefixTable, it returns the bare array.
  auto env = Get("/forme0500?periode=202412");
  EXPECT_EQ(env["count"], 14);
  EXPECT_EQ(env["success"], true);

  // The id to delete is nested under "body". Repeating the call finds no row and gives 404, while
  // leaving the id out gives 400.
  auto del = Call("DELETE", "/forme0500", json{{"prefixTable", "202412_0"}, {"body", {{"id", 13}}}}.dump());
  EXPECT_EQ(del.status, 200) << del.body;
  auto again = Call("DELETE", "/forme0500", json{{"prefixTable", "202412_0"}, {"body", {{"id", 13}}}}.dump());
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(Call("DELETE", "/forme0500", json{{"prefixTable", "202412_0"}}.dump()).status, 400);

  // The templates live in the core-banking database: writes need role 1.
  EXPECT_EQ(Post("/forme0500", {{"deskripsi", "x"}}, 403)["responseCode"], "01");
  // Reading the templates needs no special role; the 2 rows are the seed rows that a new report's
  // ltbpr_A0304 receives.
  EXPECT_EQ(Get("/forma0304").size(), 2u);
  // Another module's prefix names no annual report.
  EXPECT_EQ(Get("/forme0500?prefixTable=209912_0", 400)["responseCode"], "99");
}

// A value the annual report's file cannot hold is the clerk's to mend: a 400
// naming the field by its label, the table as it was.
TEST_F(LtbprFixture, FormSaveRefusesWhatTheFileCannotHold) {
  Create2024();
  const std::string e0500 = Table("202412_0", "ltbpr_E0500");
  // Counted before the refusals, so the later comparison does not depend on how many rows are
  // seeded.
  const int64_t rows = Scalar("SELECT COUNT(*) FROM " + e0500);
  // Cases with an id aim at an existing row and those without at a new one, so both ways of saving
  // are covered. Text numbers use a comma for decimals and a dot for thousands: "1.500,125" is
  // 1500.125, with three decimals where two are allowed.
  struct Case {
    std::string form;
    json body;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {"/forme0500", {{"id", 1}, {"jml_direksi", "3,5"}}, "Jml direksi ditulis tanpa desimal di berkas LTBPR"},
      {"/forme0500", {{"jml_direksi", 3.5}}, "Jml direksi ditulis tanpa desimal di berkas LTBPR"},
      {"/forme0500", {{"id", 1}, {"nom_direksi", "1.500,125"}},
       "Nom direksi ditulis dengan paling banyak 2 desimal di berkas LTBPR"},
      {"/forme0701", {{"tgl_rapat", "0000-00-00"}}, "Tgl rapat bukan tanggal yang benar"},
      {"/forme0701", {{"tgl_rapat", "2024-02-30"}}, "Tgl rapat bukan tanggal yang benar"},
  };
  // clang-format on
  for (const auto& c : cases) {
    json body = c.body;
    body["prefixTable"] = "202412_0";
    const std::string m = Post(c.form, body, 400)["responseMessage"];
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
    // The clerk should see the field's label, so wording that speaks of a column's value must not
    // be in the message.
    EXPECT_EQ(m.find("nilai kolom"), std::string::npos) << m;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + e0500), rows);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202412_0", "ltbpr_E0701")), 0);

  // The raw routes answer the same refusal.
  auto raw = Post("/raw-insert", {{"table", "ltbpr_E0500"}, {"prefixTable", "202412_0"}, {"row", {{"jml_direksi", "2,5"}}}},
                  400);
  EXPECT_NE(raw["responseMessage"].get<std::string>().find("Jml direksi ditulis tanpa desimal di berkas LTBPR"),
            std::string::npos)
      << raw.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + e0500), rows);
  // "1.500" typed is fifteen hundred.
  EXPECT_EQ(Post("/forme0500", {{"prefixTable", "202412_0"}, {"id", 1}, {"nom_direksi", "1.500"}})["mode"], "update");
  // The dot was read as a thousands mark: taken as a decimal point it would have stored 1.5.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + e0500 + " WHERE id = 1 AND nom_direksi = 1500"), 1);
}

// A form read whose client goes away is stopped in MariaDB, not left to run.
TEST_F(LtbprFixture, FormReadStopsWhenTheClientLeaves) {
  Create2024();
  const std::string token = server->UserToken();
  // The two ways to ask for a form, by prefix and by period, are both tried, since their answers
  // are built differently.
  for (const std::string path : {"/forme0500?prefixTable=202412_0", "/forme0500?periode=202412"}) {
    auto left = RequestLeftMidway(*dbs->main, Table("202412_0", "ltbpr_E0500"), server->Port(), token,
                                  "/api/ltbpr" + path, "202412_0_ltbpr_E0500");
    // The query must have been seen running first; without that, finding it gone would prove
    // nothing.
    EXPECT_TRUE(left.seen) << path;
    EXPECT_TRUE(left.gone) << path;
  }
  // After two broken-off requests the same table is still served.
  EXPECT_TRUE(Get("/forme0500?prefixTable=202412_0").is_array());
}

}  // namespace
}  // namespace tarvik::testsupport
