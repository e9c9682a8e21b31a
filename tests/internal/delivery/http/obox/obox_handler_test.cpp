/*
 * Checks the OBOX module from its route table up to stored rows. The first three tests need no
 * database: they record the registered routes and call two conversion helpers directly. The others
 * run on the fixture, whose setup opens a demo bank per test, so the ids and counts they expect
 * start from that bank's own rows. Tests that need a report call CreateJanuary first, which makes
 * the tables prefixed 20250131_0, then send requests and compare both the reply and what SQL finds
 * afterwards. Form jobs run apart from the request that starts them, so their end state is read
 * only after WaitIdle.
 */
#include <future>
#include <map>

#include "internal/service/obox/form_registry.h"
#include "internal/service/report/job_runner.h"
#include "tests/internal/delivery/http/obox/obox_fixture.h"
#include "tests/support/client_leaves.h"
#include "tests/support/route_recorder.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;

// The comparison is on an ordered list, so moving a registration fails the test even when the set
// of routes is unchanged. The order matters because a one-segment path such as GET
// /api/obox/mapping also fits GET /api/obox/{formCode}, with "mapping" taken as the form code.
TEST(OboxRoutes, FixedPathsComeBeforeTheFormCode) {
  auto ctx = std::make_shared<service::report::ContextHolder>(nullptr, "");
  // The services can be null because the recorder only collects method and path; no request
  // reaches a handler method.
  http::obox::OboxHandler h(nullptr, ctx, nullptr);
  std::vector<std::string> got;
  RouteRecorder root("", &got);
  // The two sub-handlers register through the same call, so their hitung and uns paths land in the
  // one list ahead of the {formCode} patterns.
  h.RegisterRoutes(root, std::make_shared<http::obox::OboxHitungHandler>(nullptr),
                   std::make_shared<http::obox::OboxUnstructuredHandler>(nullptr));
  // clang-format off
  const std::vector<std::string> want = {
      "POST /api/obox/create-laporan",         "POST /api/obox/delete-laporan",
      "POST /api/obox/update-status-laporan",  "GET /api/obox/mapping",
      "POST /api/obox/mapping",                "GET /api/obox/raw-select",
      "POST /api/obox/raw-bulk-insert",        "POST /api/obox/raw-insert",
      "POST /api/obox/raw-update",             "POST /api/obox/raw-delete",
      "POST /api/obox/raw-delete-all",         "POST /api/obox/generate-excel-folder",
      "POST /api/obox/import-excel-folder",    "POST /api/obox/generate-txt-folder",      "GET /api/obox/status-hasil",
      "GET /api/obox/hitung/forms",            "POST /api/obox/hitung/{kode}/hitung",   "GET /api/obox/hitung/{kode}/progress",
      "POST /api/obox/hitung/{kode}/stop",     "GET /api/obox/hitung/runs",             "POST /api/obox/hitung/runs/end",
      "POST /api/obox/uns/upload",
      "POST /api/obox/uns/delete",             "GET /api/obox/uns/list",
      "GET /api/obox/{formCode}/distinct",     "GET /api/obox/{formCode}",
      "POST /api/obox/{formCode}",             "DELETE /api/obox/{formCode}",
  };
  // clang-format on
  EXPECT_EQ(got, want);
}

// Eight digits and the dashed form name a day; six digits name a month and stand for its last day.
// So "202502" gives 20250228 and "202402" gives 20240229, the leap day.
TEST(OboxNames, ParsePeriodeDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"20250131", "20250131"},
      {"2025-01-31", "20250131"},
      {"202502", "20250228"},
      {"202402", "20240229"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(service::obox::ParsePeriodeDate(in).ymd, want) << in;
  // Empty input sets the fallback day, and unusable input must give that same day instead of an
  // error. "20250230" has the right length but is no calendar day, so it falls back too, and is
  // not moved to a day near the end of February.
  std::string today = service::obox::ParsePeriodeDate("").ymd;
  for (const char* in : {"31/01/2025", "2025", "abc", "20250230"})
    EXPECT_EQ(service::obox::ParsePeriodeDate(in).ymd, today) << in;
}

// The type name, not the value's own type, picks the format: the text "7.5" becomes "7.50" as
// decimal and "7,50" as decimalkoma. NULL and an unreadable date both give an empty field. In
// strings, slash and pipe turn into spaces, runs of spaces shrink to one and the ends are trimmed.
// A string that reads "100.00" also loses its zero decimals.
TEST(OboxNames, FormatOboxVal) {
  using database::Value;
  // The value goes in as a database value because formatting has to tell NULL from text; the first
  // case holds the NULL.
  struct Case {
    Value v;
    const char* type;
    const char* want;
  };
  // clang-format off
  const Case cases[] = {
      {Value(), "string", ""},
      {Value::Of(Value::Type::Text, "1500000.00"), "number", "1500000"},
      {Value::Of(Value::Type::Text, "7.5"), "decimal", "7.50"},
      {Value::Of(Value::Type::Text, "7.5"), "decimalkoma", "7,50"},
      {Value::Of(Value::Type::Text, "2025-01-31"), "date", "20250131"},
      {Value::Of(Value::Type::Text, "31/01/25"), "date", ""},
      {Value::Of(Value::Type::Text, "  PT  Maju/Jaya |  Abadi "), "string", "PT Maju Jaya Abadi"},
      {Value::Of(Value::Type::Text, "100.00"), "string", "100"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(service::obox::FormatOboxVal(c.v, c.type), c.want) << c.type;
}

using OboxHttp = OboxFixture;

// Follows one report from the reply to its registry row and tables, then tries the same period
// again with the same and with another jenis_pelaporan.
TEST_F(OboxHttp, CreateRegistersTheReportWithItsTwelveTables) {
  // The creator is the signed-in user, not what the body claims.
  auto r = Post(
      "/create-laporan",
      {{"tahun", "2025"}, {"bulan", "1"}, {"tanggal", "31"}, {"kode_laporan", "LAPBUL"}, {"dibuat_oleh", "ADMIN"}});
  EXPECT_EQ(r["responseCode"], "00");
  EXPECT_EQ(r["responseMessage"], "Laporan baru berhasil dibuat");
  EXPECT_EQ(r["responseData"]["periode"], "20250131");
  EXPECT_EQ(r["responseData"]["nama_laporan"], "Pelaporan 31 Januari 2025");
  // The body sends LAPBUL, yet the report is filed under OBOX: the module sets its own code and
  // takes none from the client.
  EXPECT_EQ(r["responseData"]["kode_laporan"], "OBOX");
  // The count is compared with the service's own table set, so adding a table there needs no
  // change here.
  EXPECT_EQ(TableNames("20250131_0").size(), service::obox::ReportTableSet().size());
  // The request left out jenis_pelaporan, so this row also shows its default "0", which gives the
  // prefix 20250131_0, and the starting status Draft.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'OBOX' AND prefix_table = '20250131_0' "
                   "AND status_lapor = 'Draft' AND dibuat_oleh = 'user' AND jenis_pelaporan = '0'"),
            1);

  // A report is identified by period and jenis_pelaporan together. The same pair again is refused
  // with 400 and code "99".
  auto again = Post("/create-laporan", {{"tahun", "2025"}, {"bulan", "1"}, {"tanggal", "31"}}, 400);
  EXPECT_EQ(again["responseCode"], "99");
  EXPECT_EQ(again["responseMessage"], "Laporan dengan periode 20250131 dan jenis pelaporan 0 sudah ada.");
  // Jenis 1 for the same day is a separate report with its own tables under 20250131_1. The date
  // parts come as JSON numbers here and as strings above; both are accepted.
  auto koreksi = Post("/create-laporan", {{"tahun", 2025}, {"bulan", 1}, {"tanggal", 31}, {"jenis_pelaporan", "1"}});
  EXPECT_EQ(koreksi["responseCode"], "00");
  EXPECT_EQ(TableNames("20250131_1").size(), service::obox::ReportTableSet().size());
}

// The date parts and jenis_pelaporan become the table prefix, so they must be checked before
// anything is created. The cases cover a missing part, a month out of range or not numeric, 30
// February, a two-digit year, and a jenis that is out of range or carries a stray backtick.
TEST_F(OboxHttp, CreateRefusesWhatWouldNameNoReport) {
  struct Case {
    json body;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {{{"tahun", "2025"}, {"bulan", "1"}}, "Tahun, bulan, dan tanggal wajib diisi"},
      {{{"tahun", "2025"}, {"bulan", "13"}, {"tanggal", "1"}}, "Bulan tidak valid: 13"},
      {{{"tahun", "2025"}, {"bulan", "x"}, {"tanggal", "1"}}, "Bulan tidak valid: x"},
      {{{"tahun", "2025"}, {"bulan", "2"}, {"tanggal", "30"}}, "Tanggal laporan tidak valid: 2025-2-30"},
      {{{"tahun", "25"}, {"bulan", "2"}, {"tanggal", "3"}}, "Tanggal laporan tidak valid: 25-2-3"},
      {{{"tahun", "2025"}, {"bulan", "2"}, {"tanggal", "3"}, {"jenis_pelaporan", "4"}},
       "Jenis pelaporan tidak valid: 4"},
      {{{"tahun", "2025"}, {"bulan", "2"}, {"tanggal", "3"}, {"jenis_pelaporan", "0`"}},
       "Jenis pelaporan tidak valid: 0`"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Post("/create-laporan", c.body, 400);
    // The message repeats the value as sent, without padding or correction: year 25 reads
    // "25-2-3".
    EXPECT_EQ(r["responseMessage"], c.message) << c.body.dump();
  }
  // Call sends the body as raw text, which a body that is not JSON needs.
  auto bad = Call("POST", "/create-laporan", "not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json()["responseMessage"], "Payload JSON tidak valid");
  // Counted once after the whole run: a refusal that had still registered its report would show up
  // here.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan"), 0);
}

// Reports of several kinds share status_pelaporan, so an id alone does not prove that a row
// belongs to OBOX. The id is also tried as number, text, nonsense and missing.
TEST_F(OboxHttp, DeleteAndStatusActOnlyOnOboxReports) {
  int64_t id = CreateJanuary();
  // A work table of a form job goes with the report.
  ASSERT_TRUE(dbs->main->Exec("CREATE TABLE " + Table("20250131_0", "obx_cr_006_temp") + " LIKE obx_cr_006"));
  // Inserted by SQL because the create route would store the code OBOX. This gives a real id that
  // belongs to another kind of report.
  ASSERT_TRUE(dbs->main->Exec(
      "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, jenis_pelaporan, prefix_table) "
      "VALUES ('LAPBUL', 'x', '202501', '0', '202501_0')"));
  int64_t foreign = Scalar("SELECT id FROM status_pelaporan WHERE kode_laporan = 'LAPBUL'");

  // The id exists, but the reply is the one for an unknown id, and the count below shows the row
  // survived the delete.
  auto st = Post("/update-status-laporan", {{"id", foreign}, {"status_lapor", "Sudah Lapor"}});
  EXPECT_EQ(st["responseCode"], "01");
  EXPECT_EQ(st["responseMessage"], "Laporan tidak ditemukan");
  auto del = Post("/delete-laporan", {{"id", std::to_string(foreign)}});
  EXPECT_EQ(del["responseCode"], "01");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'LAPBUL'"), 1);

  auto ok = Post("/update-status-laporan", {{"id", std::to_string(id)}, {"status_lapor", "Belum Lapor"}});
  EXPECT_EQ(ok["responseMessage"], "Status Laporan berhasil diperbarui");
  // The status is checked against a fixed set: "Belum Lapor" passes just above, while "Selesai" is
  // refused by name.
  EXPECT_EQ(Post("/update-status-laporan", {{"id", id}, {"status_lapor", "Selesai"}}, 400)["responseMessage"],
            "Status lapor tidak valid: Selesai");
  EXPECT_EQ(Post("/update-status-laporan", {{"id", id}}, 400)["responseMessage"],
            "ID dan status_lapor pelaporan wajib diisi");
  EXPECT_EQ(Post("/delete-laporan", json::object(), 400)["responseMessage"], "ID laporan wajib diisi");
  // A missing id is a bad request, but an id that is no number counts as one that matches no
  // report, so it gets "not found" in place of a 400.
  EXPECT_EQ(Post("/delete-laporan", {{"id", "abc"}})["responseMessage"], "Laporan tidak ditemukan");

  // The real delete comes last, since the status checks above still need the January report.
  auto gone = Post("/delete-laporan", {{"id", id}});
  EXPECT_EQ(gone["responseCode"], "00");
  EXPECT_EQ(gone["responseMessage"], "Laporan dan tabel terkait berhasil dihapus");
  EXPECT_TRUE(TableNames("20250131_0").empty());
}

// The steps build on one another: the run list checked midway must hold exactly the jobs started
// before it, in start order. A job added earlier, or a refused start that left an entry, would
// break that check.
TEST_F(OboxHttp, JobRoutes) {
  CreateJanuary();
  // The run list is the registry's, update data last.
  auto forms = Get("/hitung/forms");
  // ASSERT and not EXPECT, because the first and last elements are read next.
  ASSERT_EQ(forms.size(), service::obox::Forms().size());
  EXPECT_EQ(forms[0], (json{{"code", "cr006"},
                            {"layout", "CR006-A"},
                            {"label", "Penyaluran Kredit Baru"},
                            {"table", "obx_cr_006"},
                            {"admin_only", false},
                            {"reads", json::array()}}));
  EXPECT_EQ(forms.back()["code"], "updatedata");
  EXPECT_EQ(forms.back()["table"], "");

  // An unknown code is reported inside the reply's own fields: start says success false, and
  // progress gives status "error" at 100, which a polling page can treat as an end.
  auto unknown = Post("/hitung/xx999/hitung?periode=20250131&prefixTable=20250131_0", json());
  EXPECT_EQ(unknown, (json{{"success", false}, {"message", "Form code 'xx999' tidak dikenali"}}));
  EXPECT_EQ(Get("/hitung/xx999/progress"),
            (json{{"status", "error"}, {"progress", 100}, {"message", "Form code 'xx999' tidak dikenali"}}));

  // Without the core-banking loan tables the form ends "error" naming the day's table it found in no day of the week.
  EXPECT_EQ(Post("/hitung/CR006/hitung?periode=20250131&prefixTable=20250131_0", json())["success"], true);
  // The start request only launches the job. Without this wait, the progress read could still find
  // it running.
  worker->Runner().WaitIdle();
  auto failed = Get("/hitung/cr006/progress");
  EXPECT_EQ(failed["status"], "error");
  // The day's table carries the date as six digits, so 31-01-2025 becomes kredit_250131. Only part
  // of the text is matched, because the message may hold more around it.
  EXPECT_NE(failed["message"].get<std::string>().find("kredit_250131 tanggal 31-01-2025 tidak ada"), std::string::npos)
      << failed.dump();
  // A job that has ended cannot be stopped, and asking does not disturb its entry: the run list
  // further down still shows cr006 as "error".
  auto not_running = Post("/hitung/cr006/stop", json());
  EXPECT_EQ(not_running, (json{{"success", false}, {"message", "❌ Tidak ada proses berjalan untuk Form cr006."}}));

  // Each query breaks one rule: an empty prefix, a prefix of another day, jenis 4, a trailing
  // backtick (%60 once decoded), and a periode of the 30th against a prefix of the 31st.
  for (const char* query : {"periode=20250131&prefixTable=", "periode=20250131&prefixTable=20250228_0",
                            "periode=20250131&prefixTable=20250131_4", "periode=20250131&prefixTable=20250131_0%60",
                            "periode=20250130&prefixTable=20250131_0"}) {
    auto r = Post(std::string("/hitung/op002/hitung?") + query, json());
    EXPECT_EQ(r["success"], false) << query;
  }
  // Still idle, so none of the five refused requests left a run or an error entry behind.
  EXPECT_EQ(Get("/hitung/op002/progress"), (json{{"status", "idle"}, {"progress", 0}, {"message", "Idle"}}));

  // A worker's own error is the entry's text; a finished job keeps "done" after a stop.
  struct Fixed : service::obox::StoppableTask {
    Status result;
    Status Run(service::report::Job& job) override {
      // Leaves the entry at 50, so the 100 expected below must come from the end of the job and
      // not from the task.
      job.Update("processing", 50, "⏳ separuh");
      return result;
    }
  };
  PutStandIn("lq005", [](const service::obox::TaskContext&) {
    auto t = std::make_unique<Fixed>();
    t->result = Fail("gagal query lq_005: tabel tidak ada");
    return t;
  });
  PutStandIn("op001", [](const service::obox::TaskContext&) { return std::make_unique<Fixed>(); });
  Post("/hitung/lq005/hitung?periode=20250131&prefixTable=20250131_0", json());
  Post("/hitung/Op001/hitung?periode=20250131&prefixTable=20250131_0", json());
  worker->Runner().WaitIdle();
  // The failed job also ends at 100: progress tells that the run is over, and status tells how.
  EXPECT_EQ(Get("/hitung/lq005/progress"),
            (json{{"status", "error"}, {"progress", 100}, {"message", "gagal query lq_005: tabel tidak ada"}}));
  EXPECT_EQ(Get("/hitung/op001/progress"),
            (json{{"status", "done"}, {"progress", 100}, {"message", "✅ Form OP001 selesai dihitung dan disimpan."}}));
  // The refused stop must not turn "done" into "stopped", which the next line checks.
  EXPECT_EQ(Post("/hitung/op001/stop", json())["success"], false);
  EXPECT_EQ(Get("/hitung/op001/progress")["status"], "done");
  // Asked for a report, the state is that report's: another report's page sees it idle.
  EXPECT_EQ(Get("/hitung/OP001/progress?prefixTable=20250131_0")["status"], "done");
  // The same finished job is hidden when the prefix is another report's. Without a prefix, as
  // above, the latest state is given whatever its report.
  EXPECT_EQ(Get("/hitung/op001/progress?prefixTable=20250228_0"),
            (json{{"status", "idle"}, {"progress", 0}, {"message", "Idle"}}));
  // The report's runs, in the order they started, with who started them; none for another report.
  auto runs = Get("/hitung/runs?prefixTable=20250131_0")["runs"];
  // Flattened to "kode:status" so that one comparison checks membership, order and outcome
  // together.
  std::vector<std::string> seen;
  for (const auto& r : runs) seen.push_back(r["kode"].get<std::string>() + ":" + r["status"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::string>{"cr006:error", "lq005:error", "op001:done"}));
  for (const auto& r : runs) {
    EXPECT_EQ(r["startedBy"], "user") << r.dump();
    EXPECT_EQ(r["running"], false) << r.dump();
  }
  EXPECT_EQ(Get("/hitung/runs?prefixTable=20250228_0")["runs"], json::array());

  // Two signals make the stop deterministic without sleeping: `entered` tells the test that the
  // worker is inside Run, and `release` holds the worker there until the second start and the stop
  // have been answered.
  std::promise<void> entered;
  std::promise<void> release;
  // Shared, because the task takes its own copy of the future and a plain std::future cannot be
  // copied.
  auto gate = release.get_future().share();
  struct Blocking : service::obox::StoppableTask {
    std::promise<void>* entered;
    std::shared_future<void> gate;
    Status Run(service::report::Job& job) override {
      job.Update("processing", 40, "⏳ menghitung");
      entered->set_value();
      gate.wait();
      // Written on purpose after the stop: this late "processing" at 90 must not replace the
      // stopped entry.
      job.Update("processing", 90, "⏳ masih menghitung");
      // Cancellation is cooperative: the stop only marks the job, and the task ends when it looks
      // at the mark.
      if (job.Cancelled()) return Fail(service::obox::kDibatalkan);
      return {};
    }
  };
  // The code is stored in lower case, so "updateData" meets the registry's "updatedata". Capturing
  // by reference is fine because WaitIdle at the end keeps these locals alive until the job is
  // over.
  PutStandIn("updateData", [&](const service::obox::TaskContext& tc) {
    EXPECT_EQ(tc.prefix, "20250131_0");
    auto t = std::make_unique<Blocking>();
    t->entered = &entered;
    t->gate = gate;
    return t;
  });
  auto started = Post("/hitung/updateData/hitung?periode=20250131&prefixTable=20250131_0", json());
  EXPECT_EQ(started["success"], true);
  EXPECT_EQ(started["message"], "Worker Form updatedata dimulai.");
  // Without this wait, the next requests could arrive before the task has entered Run, and the
  // stop would not be tested on a job in mid-work.
  entered.get_future().wait();
  // A form already running is not started twice, and letter case does not get round that.
  EXPECT_EQ(Post("/hitung/UPDATEDATA/hitung?periode=20250131&prefixTable=20250131_0", json()),
            (json{{"success", false}, {"message", "⚠️ Form updatedata sedang berjalan."}}));
  EXPECT_EQ(Post("/hitung/updatedata/stop", json()),
            (json{{"success", true}, {"message", "Proses Form updatedata dihentikan."}}));
  // Must come before WaitIdle: the worker waits on the gate, so the reverse order would hang the
  // test.
  release.set_value();
  worker->Runner().WaitIdle();
  // The stop's entry stays final: the worker's late write and its end change nothing.
  EXPECT_EQ(Get("/hitung/updatedata/progress"),
            (json{{"status", "stopped"},
                  {"progress", 100},
                  {"message", "🛑 Proses Form UPDATEDATA dihentikan oleh pengguna user."}}));
}

// Mapping rows of several forms share one table, and a tab shows and changes only those of its own
// form. Reading is open to the ordinary user, saving needs the admin.
TEST_F(OboxHttp, MappingTabs) {
  auto m = Get("/mapping");
  EXPECT_EQ(m["lq006"].size(), 21u);
  EXPECT_EQ(m["op002"].size(), 2u);
  EXPECT_EQ(m["lq005"][1],
            (json{{"id", 3}, {"form", "LQ005"}, {"sandi_pos", "002"}, {"deskripsi", "Giro"}, {"kode_perk", "10501"}}));
  EXPECT_EQ(Call("POST", "/mapping", R"({"tab":"lq005","rows":[]})").status, 403);

  // Sent as admin so that the request gets past the rights check and reaches the check of the tab
  // name.
  auto bad = Call("POST", "/mapping", R"({"tab":"xx","rows":[]})", &admin);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json()["responseMessage"], "Tab 'xx' tidak dikenali");
  // Row 1 is OP001's: counted, but untouched through the lq005 tab.
  auto r = Call(
      "POST", "/mapping",
      R"({"tab":"lq005","rows":[{"id":"3","kode_perk":"10501;-10502"},{"id":1,"kode_perk":"999"},{"kode_perk":"x"}]})",
      &admin);
  // Two of the three rows count: ids 3 and 1 do, the row without an id is skipped. The count is of
  // rows handled, not of rows changed.
  EXPECT_EQ(r.Json(), (json{{"success", true}, {"message", "Berhasil update 2 baris pada lq005."}}));
  // The request gave no deskripsi for id 3, and the stored "Giro" became empty: a save writes the
  // whole row, so a client must send back the fields it wants to keep.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM obx_mapping WHERE id = 3 AND kode_perk = '10501;-10502' AND deskripsi = ''"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM obx_mapping WHERE id = 1 AND kode_perk = '101'"), 1);
}

// Walks the generic table routes in sequence on one table; later ids and counts depend on the rows
// written earlier.
TEST_F(OboxHttp, RawRoutes) {
  CreateJanuary();
  std::string t = Table("20250131_0", "obx_cr_006");
  // These two rows take ids 1 and 2, which is why the insert below must answer 3.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + t +
                              " (no_rekening, tgl_mulai, plafon_awal) VALUES "
                              "('R1', '2025-01-20', 1500000), ('R2', NULL, 2)"));
  auto sel = Get("/raw-select?table=obx_cr_006&prefixTable=20250131_0");
  EXPECT_EQ(sel["responseCode"], "00");
  EXPECT_EQ(sel["columns"].size(), 22u);
  ASSERT_EQ(sel["rows"].size(), 2u);
  EXPECT_EQ(sel["rows"][0]["no_rekening"], "R1");

  // Three refusals: a table these routes do not serve, a prefix with a six-digit period, and a
  // well-formed prefix for a report never created. The reply still carries an empty rows array, so
  // a grid can read it like a normal one.
  for (const char* q : {"/raw-select?table=sys_audit_adjustment", "/raw-select?table=obx_cr_006&prefixTable=202501_0",
                        "/raw-select?table=obx_cr_006&prefixTable=20250228_0"}) {
    auto r = Get(q);
    EXPECT_EQ(r["responseCode"], "99") << q;
    EXPECT_EQ(r["rows"], json::array()) << q;
  }
  EXPECT_EQ(Get("/raw-select")["responseMessage"], "Table required");
  // The mapping table belongs to no report, so it is read without a prefix.
  EXPECT_EQ(Get("/raw-select?table=obx_mapping")["rows"].size(), 28u);

  auto ins =
      Post("/raw-insert", {{"table", "obx_cr_006"}, {"prefixTable", "20250131_0"}, {"row", {{"no_rekening", "R3"}}}});
  EXPECT_EQ(ins["insertId"], 3);
  // A column the table lacks refuses the request.
  EXPECT_EQ(Post("/raw-insert", {{"table", "obx_cr_006"}, {"prefixTable", "20250131_0"}, {"row", {{"nope", 1}}}},
                 400)["responseCode"],
            "99");
  // A table outside the served ones answers 500 here, while an unknown column above answers 400;
  // both carry code "99".
  EXPECT_EQ(Post("/raw-insert", {{"table", "sys_audit_adjustment"}, {"row", {{"a", 1}}}}, 500)["responseCode"], "99");
  // Update takes two shapes: `row` with an id changes that row, while `set` with `where` changes
  // the rows that match.
  Post("/raw-update",
       {{"table", "obx_cr_006"}, {"prefixTable", "20250131_0"}, {"row", {{"id", 3}, {"nama_debitur", "X"}}}});
  // An empty string in `where` also matches a column that was never filled: R2 was inserted
  // without sektor_ekonomi and is still found.
  Post("/raw-update", {{"table", "obx_cr_006"},
                       {"prefixTable", "20250131_0"},
                       {"set", {{"jenis", "K"}}},
                       {"where", {{"no_rekening", "R2"}, {"sektor_ekonomi", ""}}}});
  // An empty `where` would address the whole table, so it is refused and not read as "no
  // condition".
  EXPECT_EQ(Post("/raw-update",
                 {{"table", "obx_cr_006"},
                  {"prefixTable", "20250131_0"},
                  {"set", {{"jenis", "K"}}},
                  {"where", json::object()}},
                 400)["responseMessage"],
            "Invalid payload for update");
  // One row must satisfy each half, so 2 means that both shapes of update took effect.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE (id = 3 AND nama_debitur = 'X') OR (id = 2 AND jenis = 'K')"),
            2);
  // Id 99 does not exist, yet the answer is "OK": this delete does not report whether a row was
  // there. The form route's DELETE answers 404 in that case.
  EXPECT_EQ(
      Post("/raw-delete", {{"table", "obx_cr_006"}, {"prefixTable", "20250131_0"}, {"id", 99}})["responseMessage"],
      "OK");
  // The rows need not share the same keys. B2 has no jenis and must be stored with NULL, not with
  // B1's value.
  auto bulk = Post("/raw-bulk-insert", {{"table", "obx_cr_006"},
                                        {"prefixTable", "20250131_0"},
                                        {"rows", {{{"no_rekening", "B1"}, {"jenis", "A"}}, {{"no_rekening", "B2"}}}}});
  EXPECT_EQ(bulk["affectedRows"], 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE no_rekening = 'B2' AND jenis IS NULL"), 1);
  // A row that is no object refuses the request before any row is written.
  EXPECT_EQ(Post("/raw-bulk-insert",
                 {{"table", "obx_cr_006"},
                  {"prefixTable", "20250131_0"},
                  {"rows", json::array({json{{"no_rekening", "B3"}}, 5})}},
                 400)["responseMessage"],
            "Table & rows required");
  // B3 stood before the bad element, so finding none shows that the list was checked as a whole
  // before writing.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE no_rekening = 'B3'"), 0);
  // Names come trimmed, as every body text.
  EXPECT_EQ(
      Post("/raw-delete", {{"table", " obx_cr_006"}, {"prefixTable", "20250131_0 "}, {"id", 99}})["responseMessage"],
      "OK");
  EXPECT_EQ(Post("/raw-delete-all", {{"table", "obx_cr_006"}, {"prefixTable", "20250131_0"}})["responseMessage"],
            "All rows deleted");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), 0);
}

// Covers reading, saving and deleting through the form code, where values are typed per column and
// the reply's shape depends on the query.
TEST_F(OboxHttp, FormDataRoutes) {
  CreateJanuary();
  std::string t = Table("20250131_0", "obx_cr_006");
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + t +
                              " (no_rekening, tgl_mulai, plafon_awal, persen_suku_bunga) VALUES "
                              "('R1', '2025-01-31', 1500000, 7.5)"));
  auto meta = Get("/CR006?prefixTable=20250131_0&withMeta=true");
  EXPECT_EQ(meta["success"], true);
  EXPECT_EQ(meta["count"], 1);
  // Dates come in the compact form used by the file, while the amount two lines down keeps its
  // stored decimals.
  EXPECT_EQ(meta["rows"][0]["tgl_mulai"], "20250131");
  EXPECT_EQ(meta["rows"][0]["id"], 1);
  EXPECT_EQ(meta["rows"][0]["plafon_awal"], "1500000.00");
  auto col = std::find_if(meta["columns"].begin(), meta["columns"].end(),
                          [](const json& c) { return c["name"] == "tgl_mulai"; });
  ASSERT_NE(col, meta["columns"].end());
  EXPECT_EQ((*col)["label"], "TGL MULAI");
  EXPECT_EQ(meta["columns"][1]["label"], "DETAIL");
  // Typed from the table: the grid formats amounts and dates, whole numbers stay as they are.
  std::map<std::string, std::string> types;
  // Collected by name so that the type checks do not depend on column order.
  for (const auto& c : meta["columns"]) types[c["name"].get<std::string>()] = c["type"].get<std::string>();
  EXPECT_EQ(types["tgl_mulai"], "date");
  EXPECT_EQ(types["plafon_awal"], "decimal");
  EXPECT_EQ(types["id"], "string");
  EXPECT_EQ(types["no_rekening"], "string");

  auto plain = Get("/cr006?prefixTable=20250131_0");
  EXPECT_TRUE(plain.is_array());
  // With a periode given, the prefix does not decide: 20250131_1 was never created, and the rows
  // still come from the 20250131_0 table named in the message.
  auto by_period = Get("/cr006?periode=20250131&prefixTable=20250131_1");
  EXPECT_EQ(by_period["message"], "Berhasil mengambil 1 data dari " + t);
  // A period without a report gives an empty result, not an error, unlike the unknown form code
  // below.
  auto missing = Get("/cr006?periode=20250228");
  EXPECT_EQ(missing["count"], 0);
  EXPECT_EQ(Get("/xx001?prefixTable=20250131_0", 400)["responseMessage"], "Form code 'xx001' tidak dikenali");

  // Id "0" means a new row. An empty date is stored as NULL, an empty amount as 0, and a key that
  // is no column is ignored, not refused as /raw-insert does.
  auto ins = Post("/cr006", {{"prefixTable", "20250131_0"},
                             {"id", "0"},
                             {"no_rekening", "R2"},
                             {"tgl_jt", ""},
                             {"plafon_efektif", ""},
                             {"unknown", 1}});
  EXPECT_EQ(ins["mode"], "insert");
  EXPECT_EQ(ins["insertedId"], 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE id = 2 AND tgl_jt IS NULL AND plafon_efektif = 0"), 1);
  auto upd = Post("/cr006", {{"prefixTable", "20250131_0"}, {"id", 1}, {"no_rekening", "R1"}});
  EXPECT_EQ(upd, (json{{"success", true}, {"mode", "update"}, {"affectedRows", 1}}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), 2);
  // The id and prefix only say where to save; with no other column left there is nothing to write.
  EXPECT_EQ(Post("/cr006", {{"prefixTable", "20250131_0"}, {"id", 1}}, 400)["responseMessage"],
            "Tidak ada kolom valid untuk disimpan");

  // The entry book: a row of the same office, kind and date is updated.
  auto e1 = Call("POST", "/entry-buku",
                 json{{"sandi_kantor", "001"}, {"jenis", "1"}, {"tanggal", "2025-01-31"}, {"jml_stok_awal", 5}}.dump(),
                 &admin);
  EXPECT_EQ(e1.Json()["mode"], "insert");
  // Only jml_stok_awal differs from the first post, so the reply must point to the same row, id 1,
  // as an update.
  auto e2 = Call("POST", "/entry-buku",
                 json{{"sandi_kantor", "001"}, {"jenis", "1"}, {"tanggal", "2025-01-31"}, {"jml_stok_awal", 7}}.dump(),
                 &admin);
  EXPECT_EQ(e2.Json(), (json{{"success", true}, {"mode", "update"}, {"affectedRows", 1}, {"id", 1}}));
  // Sent as the ordinary user: this form's save is for the admin, though the same user could save
  // cr006 above.
  EXPECT_EQ(Call("POST", "/entry-buku", json{{"jenis", "2"}}.dump()).status, 403);

  auto gone = Call("DELETE", "/cr006", json{{"id", 77}, {"prefixTable", "20250131_0"}}.dump());
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.Json()["responseMessage"], "Data tidak ditemukan");
  // Removes the row inserted above, with the id given as text. R1 is then the only row left for
  // the value list.
  auto del = Call("DELETE", "/cr006", json{{"id", "2"}, {"prefixTable", "20250131_0"}}.dump());
  EXPECT_EQ(del.Json(), (json{{"success", true}, {"deletedId", 2}}));

  // R1 never had a sektor_ekonomi, and the value list shows that as "(Blanks)".
  auto distinct = Get("/cr006/distinct?prefixTable=20250131_0&column=sektor_ekonomi");
  EXPECT_EQ(distinct["values"][0]["label"], "(Blanks)");
  EXPECT_EQ(Get("/cr006/distinct?prefixTable=20250131_0", 400)["error"], "Parameter column wajib disertakan");
}

// What the OBOX file cannot hold is refused where it is entered, naming the
// field; a text amount reads as the grid shows it.
TEST_F(OboxHttp, RowRoutesRefuseWhatTheFileCannotHold) {
  CreateJanuary();
  const std::string t = Table("20250131_0", "obx_cr_006");
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + t + " (no_rekening, plafon_awal) VALUES ('R1', 1500000)"));
  // The column's width is read from the schema, so the text built below is one character too long
  // whatever the template declares.
  const int64_t width = Scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                               Pelaporan() + "' AND TABLE_NAME = '20250131_0_obx_cr_006' AND COLUMN_NAME = 'nama_debitur'");
  ASSERT_GT(width, 0);
  const std::string too_long(static_cast<size_t>(width) + 1, 'x');
  // Turns the table into one text, ordered by id and with NULL written out, so that a change in
  // any column of any row shows in a single comparison.
  auto dump = [&] {
    auto rows = dbs->main->Query("SELECT * FROM " + t + " ORDER BY id");
    std::string out;
    if (rows)
      for (const auto& r : *rows) {
        for (const auto& v : r.Values()) out += (v.IsNull() ? "NULL" : v.Text()) + "|";
        out += "\n";
      }
    return out;
  };
  const std::string before = dump();
  const json where = {{"table", "obx_cr_006"}, {"prefixTable", "20250131_0"}};
  struct Case {
    std::string column;
    // Kept as JSON so that a case can send a real number, 175000000.5, as well as its written form
    // "175.000.000,50"; both have a fraction that the column cannot take.
    json value;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {"plafon_awal", "175.000.000,50", "Plafon awal ditulis tanpa desimal di berkas OBOX"},
      {"plafon_awal", 175000000.5, "Plafon awal ditulis tanpa desimal di berkas OBOX"},
      {"plafon_awal", "1.5", "Plafon awal diisi angka (titik pemisah ribuan, koma desimal"},
      {"persen_suku_bunga", "7,1255", "Persen suku bunga ditulis dengan paling banyak 2 desimal di berkas OBOX"},
      {"nama_debitur", too_long, "Nama debitur paling banyak " + std::to_string(width) + " karakter di berkas OBOX"},
      {"tgl_mulai", "0000-00-00", "Tgl mulai bukan tanggal yang benar: '0000-00-00'"},
      {"tgl_mulai", "00000000", "Tgl mulai bukan tanggal yang benar"},
      {"tgl_mulai", "2025-02-29", "Tgl mulai bukan tanggal yang benar"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Cut to 40 characters to keep the overlong name out of the failure text.
    const std::string what = c.column + " " + c.value.dump().substr(0, 40);
    // Matches part of the message, since some cases list only its beginning.
    auto names = [&](const json& reply) {
      const std::string m = reply.value("responseMessage", "");
      EXPECT_NE(m.find(c.message), std::string::npos) << what << ": " << m;
    };
    // Each bad value goes through five ways of writing: raw insert, update by id, update by
    // condition, bulk insert and the form route. A check missing from one of them would fail under
    // that case's label.
    json ins = where;
    ins["row"] = {{"no_rekening", "R9"}, {c.column, c.value}};
    names(Post("/raw-insert", ins, 400));
    json upd = where;
    upd["row"] = {{"id", 1}, {c.column, c.value}};
    names(Post("/raw-update", upd, 400));
    json set = where;
    set["set"] = {{c.column, c.value}};
    set["where"] = {{"no_rekening", "R1"}};
    names(Post("/raw-update", set, 400));
    json bulk = where;
    // The first row is valid, so the final comparison also proves that nothing of the batch was
    // stored before the second was refused.
    bulk["rows"] = json::array({{{"no_rekening", "R8"}}, {{"no_rekening", "R9"}, {c.column, c.value}}});
    names(Post("/raw-bulk-insert", bulk, 400));
    names(Post("/cr006", {{"prefixTable", "20250131_0"}, {"id", 1}, {c.column, c.value}}, 400));
  }
  EXPECT_EQ(dump(), before);

  // "1.500" is fifteen hundred, never one and a half; the grid's own display reads back.
  json upd = where;
  upd["row"] = {{"id", 1}, {"plafon_awal", "1.500"}, {"baki_debet", "673.600.000"}, {"tgl_mulai", ""}};
  EXPECT_EQ(Post("/raw-update", upd)["responseCode"], "00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t +
                   " WHERE id = 1 AND plafon_awal = 1500 AND baki_debet = 673600000 AND tgl_mulai IS NULL"),
            1);
  // The form route must read amounts by the same rule as the raw one: "2.500" is stored as 2500.
  EXPECT_EQ(Post("/cr006", {{"prefixTable", "20250131_0"}, {"id", 1}, {"plafon_awal", "2.500"}})["mode"], "update");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE id = 1 AND plafon_awal = 2500"), 1);
}

// A form read whose client goes away is stopped in MariaDB, not left to run:
// the streamed rows (with or without the period's envelope) and the value list.
TEST_F(OboxHttp, FormReadsStopWhenTheClientLeaves) {
  CreateJanuary();
  const std::string t = Table("20250131_0", "obx_cr_006");
  // The departing client connects by port instead of through the Get helper, so it is handed the
  // user's token.
  const std::string token = server->UserToken();
  for (const std::string path : {"/cr006?prefixTable=20250131_0", "/cr006?prefixTable=20250131_0&withMeta=true",
                                 "/cr006/distinct?prefixTable=20250131_0&column=no_rekening"}) {
    auto left = RequestLeftMidway(*dbs->main, t, server->Port(), token, "/api/obox" + path, "20250131_0_obx_cr_006");
    EXPECT_TRUE(left.seen) << path;
    EXPECT_TRUE(left.gone) << path;
  }
  // After the three abandoned reads, an ordinary one must still be answered in full.
  EXPECT_TRUE(Get("/cr006?prefixTable=20250131_0").is_array());
}

}  // namespace
}  // namespace tarvik::testsupport
