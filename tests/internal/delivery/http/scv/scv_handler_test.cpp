/*
 * Drives the SCV report routes and the SCV settings routes over HTTP against throwaway MariaDB
 * databases, then checks each outcome twice: in the JSON answer and, where data matters, with a
 * direct SQL count. Most tests first create the January 2024 report, which registers the prefix
 * 202401_0 and makes its four tables, because the segment and raw routes reach data only through a
 * registered prefix. Bulk rows are then put straight into those tables and read, changed or
 * deleted through the routes. One test needs no database and runs the same handlers on null
 * connections.
 */
#include <map>
#include <thread>

#include "tests/internal/delivery/http/scv/scv_fixture.h"
#include "tests/support/client_leaves.h"

namespace tarvik::testsupport {
namespace {

using nlohmann::json;

// Follows one report from creation through correction and sending to deletion, with a LAPBUL row
// of the same prefix placed beside it. Every route that takes an id has to look at kode_laporan as
// well, or that neighbour would be changed or dropped.
TEST_F(ScvFixture, CreateRefusesASecondReportAndDeleteTouchesOnlyScvRows) {
  // The creator is the signed-in user, not what the body claims.
  auto r = Post("/create-laporan",
                {{"tahun", "2024"}, {"bulan", "1"}, {"periode_pengiriman", "M"}, {"dibuat_oleh", "ADMIN"}});
  // Fatal on failure, because the id read from this answer further down drives the update and
  // delete calls.
  ASSERT_EQ(r["responseCode"], "00") << r.dump();
  EXPECT_EQ(r["responseMessage"], "Laporan baru berhasil dibuat");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'SCV' AND dibuat_oleh = 'user'"), 1);
  EXPECT_EQ(r["responseData"]["nama_laporan"], "Pelaporan Rutin Periode Bulanan Januari 2024");
  EXPECT_EQ(r["responseData"]["periode"], "202401");
  // The table prefix is the period, an underscore and the report type. Year 2024, month 1 and no
  // jenis_pelaporan give 202401_0, so the type falls back to 0.
  for (const char* t : {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"})
    EXPECT_TRUE(TableExists(std::string("202401_0_") + t)) << t;
  // The month is stored as typed without padding, '1', while periode holds the padded 202401.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'SCV' AND bulan = '1'"), 1);

  // Month "01" has to meet the report made with month "1". Both come to period 202401, so
  // comparing the raw text of the month would let a second report through.
  auto again = Post("/create-laporan", {{"tahun", "2024"}, {"bulan", "01"}, {"periode_pengiriman", "M"}}, 400);
  EXPECT_EQ(again["responseMessage"], "Laporan dengan periode 202401 dan jenis pelaporan 0 sudah ada.");

  // A monthly report of the same prefix, with a table of its own.
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table) "
                      "VALUES ('LAPBUL', 'x', '202401', '202401_0')"));
  int64_t lapbul = Scalar("SELECT id FROM status_pelaporan WHERE kode_laporan = 'LAPBUL'");
  // The table carries the prefix of the SCV report but is not one of its four. A delete that
  // dropped everything starting with 202401_0 would take it too.
  ASSERT_TRUE(dbs->main->Exec("CREATE TABLE " + Table("202401_0", "lbi_2018_01") + " (id INT)"));
  // One body serves all three routes: each finds the id and the fields it needs in it, so a
  // refusal comes from the row's kode_laporan and not from a missing field.
  for (const char* path : {"/delete-laporan", "/update-laporan", "/update-status-laporan"}) {
    auto d = Post(path, {{"id", std::to_string(lapbul)}, {"jenis_pelaporan", "1"}, {"status_lapor", "Sudah Lapor"}});
    EXPECT_EQ(d, (json{{"responseCode", "01"}, {"responseMessage", "Laporan tidak ditemukan"}})) << path;
  }
  EXPECT_TRUE(TableExists("202401_0_lbi_2018_01"));
  // The insert named neither column, so NULL and Draft are the table's own defaults. Had either
  // update route gone through, jenis_pelaporan would be '1' or status_lapor 'Sudah Lapor'.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE kode_laporan = 'LAPBUL' AND jenis_pelaporan IS NULL "
                   "AND status_lapor = 'Draft'"),
            1);

  int64_t id = r["responseData"]["id"].get<int64_t>();
  // The correction changes jenis_pelaporan to 1 but does not rename anything: the delete below
  // still knows the report and its tables as 202401_0.
  EXPECT_EQ(Post("/update-laporan", {{"id", id}, {"jenis_pelaporan", "1"}, {"nomor_surat", "S-1"}})["responseMessage"],
            "Laporan berhasil diperbarui untuk koreksi");
  EXPECT_EQ(Post("/update-status-laporan", {{"id", id}, {"status_lapor", "Sudah Lapor"}})["responseCode"], "00");
  // A status outside the accepted values is refused before it is written; the count below still
  // finds 'Sudah Lapor'.
  EXPECT_EQ(Post("/update-status-laporan", {{"id", id}, {"status_lapor", "Selesai"}}, 400)["responseMessage"],
            "Status lapor tidak valid: Selesai");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE id = " + std::to_string(id) +
                   " AND jenis_pelaporan = '1' AND no_surat = 'S-1' AND status_lapor = 'Sudah Lapor'"),
            1);
  // Marked sent: the delete asks first, naming the report, and deletes nothing.
  auto asked = Post("/delete-laporan", {{"id", id}}, 409);
  // The 409 answer hands back the prefix, and the client confirms by repeating that prefix in the
  // query string. The confirmation is thus tied to one named report.
  EXPECT_EQ(asked["konfirmasiLapor"], "202401_0");
  EXPECT_TRUE(TableExists("202401_0_scv_nasabah"));
  auto del = Post("/delete-laporan?konfirmasiLapor=202401_0", {{"id", id}});
  EXPECT_EQ(del["responseMessage"], "Laporan dan tabel terkait berhasil dihapus");
  EXPECT_FALSE(TableExists("202401_0_scv_nasabah"));
  EXPECT_TRUE(TableExists("202401_0_lbi_2018_01"));
}

// The grids' pickers: each code once, in order, with its description.
TEST_F(ScvFixture, CodeListsComeFromTheCodeTables) {
  // A code listed again for another core-banking value, without a description.
  ASSERT_TRUE(
      dbs->main->Exec("INSERT INTO scv_ref_kolektibilitas (kode, deskripsi, value_pqa) VALUES ('2', NULL, '7')"));
  // The extra row gives code 2 two entries, one of them with a NULL description. The list must
  // fold them into one and keep the description that is filled, whichever row is read first.
  auto lists = Get("/kode-referensi");
  EXPECT_EQ(lists.size(), 17u);
  EXPECT_FALSE(lists.contains("scv_ref_tingkat_bunga_lps"));  // rates, no codes
  // Compared as a whole array, so order counts as well as content: digits come first and the
  // letter h last.
  EXPECT_EQ(lists["scv_ref_kolektibilitas"], json::parse(R"([{"kode":"1","deskripsi":"Lancar"},
      {"kode":"2","deskripsi":"Dalam Perhatian khusus"},{"kode":"3","deskripsi":"Kurang lancar"},
      {"kode":"4","deskripsi":"Diragukan"},{"kode":"5","deskripsi":"Macet"},{"kode":"h","deskripsi":"Hapus Buku"}])"));
  EXPECT_EQ(lists["scv_ref_jenis_identitas"][0], (json{{"kode", "KTP"}, {"deskripsi", "Kartu Tanda Penduduk"}}));

  // Before the patch has made a code table the others are still answered.
  ASSERT_TRUE(dbs->main->Exec("DROP TABLE `" + dbs->main_name + "`.`scv_ref_fraud`"));
  // A missing table costs just its own entry, 17 lists becoming 16, instead of failing the whole
  // answer.
  auto rest = Get("/kode-referensi");
  EXPECT_EQ(rest.size(), 16u);
  EXPECT_FALSE(rest.contains("scv_ref_fraud"));
}

// Year, month and type become part of table names, which cannot be bound as statement parameters.
// They must therefore be checked as text before any SQL is built from them.
TEST_F(ScvFixture, CreateChecksYearMonthAndTypeBeforeNamingTables) {
  // Each body is wrong in one way, so its message shows which check stopped it. The backtick in
  // the last type would end a quoted table name early.
  struct Case {
    json body;
    std::string message;
  } cases[] = {
      {{{"tahun", "2024"}}, "Tahun dan bulan wajib diisi"},
      {{{"tahun", "24"}, {"bulan", "1"}}, "Tahun tidak valid: 24"},
      {{{"tahun", "2024"}, {"bulan", "13"}}, "Bulan tidak valid: 13"},
      {{{"tahun", "2024"}, {"bulan", "1;DROP"}}, "Bulan tidak valid: 1;DROP"},
      {{{"tahun", "2024"}, {"bulan", "1"}, {"jenis_pelaporan", "0`x"}}, "Jenis pelaporan tidak valid: 0`x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Post("/create-laporan", c.body, 400)["responseMessage"], c.message) << c.body;
  // Valid JSON that is not an object has no fields to read and must be answered with 400 too.
  EXPECT_EQ(Call("POST", "/create-laporan", "[1]").status, 400);
  // A refused request must not leave a registry row behind, since the registry decides which
  // prefixes exist.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan"), 0);
}

// Covers the copy in both outcomes. The source for January 2024 is the routine report of December
// 2023, prefix 202312_0, so stepping back a month has to cross the year.
TEST_F(ScvFixture, CreateCopiesThePreviousRoutineReportOrLeavesNothing) {
  // The second number is the count of scv_simpanan rows and the fourth that of scv_simpanan_joint,
  // which is why 8 and 2 are expected in the copy.
  ASSERT_TRUE(demobank::CreateScvReport(*dbs->main, dbs->main_name, "202312", {5, 8, 3, 2}));
  auto r = Post("/create-laporan", {{"tahun", "2024"},
                                    {"bulan", "1"},
                                    {"jenis_pelaporan", "1"},
                                    {"periode_pengiriman", "M"},
                                    {"duplikasi_data", "YA"}});
  ASSERT_EQ(r["responseCode"], "00") << r.dump();
  // Type 1 makes the new report a first correction, yet its rows still come from the type 0 report
  // of the month before.
  EXPECT_EQ(r["responseData"]["nama_laporan"], "Koreksi Pertama Periode Bulanan Januari 2024");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_1", "scv_simpanan")), 8);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_1", "scv_simpanan_joint")), 2);

  // A copy that cannot be made: no registry row and no table of the report stay.
  ASSERT_TRUE(dbs->main->Exec("ALTER TABLE " + Table("202312_0", "scv_simpanan") + " DROP COLUMN cashback"));
  // Lower-case "ya" must ask for the copy as "YA" does: without a copy the missing column would
  // not matter and the call would succeed. The type is left out, so the new prefix is 202401_0.
  auto bad = Post("/create-laporan", {{"tahun", "2024"}, {"bulan", "1"}, {"duplikasi_data", "ya"}}, 500);
  EXPECT_EQ(bad["responseCode"], "99");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM status_pelaporan WHERE prefix_table = '202401_0'"), 0);
  // MariaDB commits implicitly on CREATE TABLE, so rolling back a transaction does not remove
  // tables already made. They have to be dropped explicitly.
  for (const char* t : {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"})
    EXPECT_FALSE(TableExists(std::string("202401_0_") + t)) << t;
}

// Reads 5200 savings rows through paging, filters and sorting, and also sends a page back through
// the raw routes to show that what is displayed can be stored again.
TEST_F(ScvFixture, SegmentReadsPageFromZeroAndCapTheLimit) {
  CreateJanuary();
  ASSERT_TRUE(demobank::FillScvTables(*dbs->main, Pelaporan(), "202401_0", {20, 5200, 3, 4}));
  auto p = Get("/simpanan?prefixTable=202401_0&page=2&limit=50");
  ASSERT_EQ(p["rows"].size(), 50u) << p.dump().substr(0, 300);
  // Pages count from zero, so page 2 with limit 50 skips 100 rows and begins at the 101st account.
  EXPECT_EQ(p["rows"][0]["no_rekening"], "S0000101");
  EXPECT_EQ(p["rows"][49]["no_rekening"], "S0000150");
  EXPECT_EQ(p["rows"][0]["tgl_mulai"], "20230101");
  EXPECT_EQ(p["rows"][0]["saldo"], "101000");
  // The total counts all matching rows, not the 50 on the page; the grid needs it to know how many
  // pages there are.
  EXPECT_EQ(p["total"], 5200);
  EXPECT_EQ(p["page"], 2);
  EXPECT_EQ(p["table"], Pelaporan() + ".202401_0_scv_simpanan");
  EXPECT_EQ(p["columns"][0], (json{{"type", "string"}, {"name", "detail"}, {"key", "detail"}, {"label", "DETAIL"}}));
  // Typed from the table, so the grid shows amounts and dates in the bank's formats.
  std::map<std::string, std::string> types;
  for (const auto& c : p["columns"]) types[c["name"].get<std::string>()] = c["type"].get<std::string>();
  EXPECT_EQ(types["saldo"], "decimal");
  EXPECT_EQ(types["tgl_mulai"], "date");
  EXPECT_EQ(types["no_rekening"], "string");

  // Rows as the grid shows them (dates as eight digits) go back unchanged,
  // through raw-update and through raw-bulk-insert.
  std::string sim = Table("202401_0", "scv_simpanan");
  // Counts rows of this page that hold a real date in the column. Account numbers are padded with
  // zeros to equal length, so the text range covers exactly numbers 101 to 150.
  auto dates = [&] {
    return Scalar("SELECT COUNT(*) FROM " + sim +
                  " WHERE tgl_mulai = '2023-01-01' AND no_rekening BETWEEN "
                  "'S0000101' AND 'S0000150'");
  };
  const int64_t dated = dates();
  // With a count of zero, the comparison after the round trip would hold even if every date had
  // been lost.
  ASSERT_GT(dated, 0);
  // Here the route gets a complete row in place of the set and where pair used elsewhere.
  auto back = Post("/raw-update", {{"table", "scv_simpanan"}, {"prefixTable", "202401_0"}, {"row", p["rows"][0]}});
  EXPECT_EQ(back["responseCode"], "00") << back.dump();
  // The page is removed first so that the insert puts the rows back instead of adding second
  // copies.
  ASSERT_TRUE(dbs->main->Exec("DELETE FROM " + sim + " WHERE no_rekening BETWEEN 'S0000101' AND 'S0000150'"));
  auto again = Post("/raw-bulk-insert", {{"table", "scv_simpanan"}, {"prefixTable", "202401_0"}, {"rows", p["rows"]}});
  EXPECT_EQ(again["affectedRows"], 50) << again.dump();
  EXPECT_EQ(dates(), dated);
  EXPECT_EQ(Get("/simpanan?prefixTable=202401_0&page=2&limit=50")["rows"], p["rows"]);
  // A page number near the largest integer is a page past the end, not the first.
  auto far = Get("/simpanan?prefixTable=202401_0&page=9223372036854775807&limit=50");
  EXPECT_EQ(far["rows"], json::array());
  far = Get("/simpanan?prefixTable=202401_0&page=92233720368547758070&limit=50");
  EXPECT_EQ(far["rows"], json::array());

  // The cap limits the rows returned to 5000, while limit in the answer still repeats the 10000
  // that was asked for.
  auto cap = Get("/simpanan?prefixTable=202401_0&limit=10000");
  EXPECT_EQ(cap["count"], 5000);
  EXPECT_EQ(cap["limit"], 10000);

  // Prefix 202401_1 is not registered, so the report is found by its period. The semicolon is
  // stripped from sortBy, leaving a usable column name. The accounts rotate over 20 customers:
  // C0000003 has numbers 3, 23, up to 5183, which makes 260 rows with S0005183 first in descending
  // order.
  auto f = Get("/simpanan?periode=202401&prefixTable=202401_1&cif=C0000003&sortBy=no_rek;ening&sortDir=desc");
  ASSERT_TRUE(f.is_object()) << f.dump().substr(0, 200);
  EXPECT_EQ(f["message"], "Berhasil mengambil 260 data dari " + Pelaporan() + ".202401_0_scv_simpanan");
  EXPECT_EQ(f["rows"][0]["no_rekening"], "S0005183");

  // Without a usable limit the answer changes shape: a bare array of all rows, not an object with
  // rows, total and columns.
  auto whole = Get("/simpananjoint?prefixTable=202401_0&limit=abc");
  ASSERT_TRUE(whole.is_array());
  EXPECT_EQ(whole.size(), 4u);
  // A single-row read with no match is a 404, whereas a list read with no match is an empty array.
  EXPECT_EQ(Call("GET", "/nasabah?prefixTable=202401_0&single=true&cif=nobody").status, 404);
  // An unregistered prefix reads nothing.
  EXPECT_EQ(Get("/nasabah?prefixTable=202402_0"), json::array());

  auto d = Get("/kewajiban/distinct?prefixTable=202401_0&column=kolek");
  EXPECT_EQ(d["values"].size(), 3u);
  EXPECT_EQ(Get("/kewajiban/distinct?prefixTable=202401_0", 400)["error"], "Parameter column wajib disertakan");
}

// The save route decides by key between update, insert and skip, and the delete route insists on
// the full key. All bodies carry prefixTable, which picks the report and is not itself data.
TEST_F(ScvFixture, SegmentSaveAndDeleteWorkByKey) {
  CreateJanuary();
  ASSERT_TRUE(demobank::FillScvTables(*dbs->main, Pelaporan(), "202401_0", {3, 5, 1, 2}));
  std::string nas = Table("202401_0", "scv_nasabah");
  // Customer C0000002 exists, so the save is an update. The empty date must be stored as NULL, and
  // foo, which is no column of the table, is ignored instead of failing the statement.
  auto up = Post("/nasabah",
                 {{"prefixTable", "202401_0"}, {"cif", "C0000002"}, {"nama", "Baru"}, {"tgl_lahir", ""}, {"foo", 1}});
  EXPECT_EQ(up["responseMessage"], "Berhasil update data");
  EXPECT_EQ(up["success"], true);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas + " WHERE cif = 'C0000002' AND nama = 'Baru' AND tgl_lahir IS NULL"),
            1);
  // With only the key of an existing row there is nothing to set, and the route reports skip. An
  // UPDATE with an empty SET list would be a syntax error.
  EXPECT_EQ(Post("/nasabah", {{"prefixTable", "202401_0"}, {"cif", "C0000002"}})["responseData"]["mode"], "skip");
  auto ins = Post("/nasabah", {{"prefixTable", "202401_0"}, {"cif", "C9"}, {"nama", "N"}});
  EXPECT_EQ(ins["responseData"]["mode"], "insert");
  EXPECT_EQ(Post("/nasabah", {{"prefixTable", "202401_0"}}, 400)["responseMessage"], "Tidak ada data untuk disimpan");
  // The templates are the administrator's.
  EXPECT_EQ(Call("POST", "/nasabah", json{{"cif", "C1"}, {"nama", "x"}}.dump()).status, 403);

  // Joint accounts are keyed by cif and no_rekening together. Deleting on cif alone could remove
  // several accounts of one customer, so a partial key is refused and the missing field named.
  auto miss = server->Request("DELETE", "/api/scv/simpananjoint",
                              json{{"prefixTable", "202401_0"}, {"body", {{"cif", "C0000002"}}}}.dump(), auth);
  EXPECT_EQ(miss.status, 400);
  EXPECT_EQ(miss.Json()["responseMessage"], "Field PK no_rekening harus disertakan");
  json key{{"prefixTable", "202401_0"}, {"body", {{"cif", "C0000002"}, {"no_rekening", "S0000005"}}}};
  auto del = server->Request("DELETE", "/api/scv/simpananjoint", key.dump(), auth);
  EXPECT_EQ(del.status, 200) << del.body;
  EXPECT_EQ(del.Json()["responseData"]["deleted"]["no_rekening"], "S0000005");
  // The same delete sent again finds no row, which also confirms that the first one took effect.
  EXPECT_EQ(server->Request("DELETE", "/api/scv/simpananjoint", key.dump(), auth).status, 404);
}

// The grid's save checks each value against its column as the raw insert does:
// the lenient session would store a text id as 0 and cut a long text silently.
TEST_F(ScvFixture, SegmentSaveRefusesValuesItsColumnsCannotHold) {
  CreateJanuary();
  const std::string nas = Table("202401_0", "scv_nasabah");
  // The width is read from the created table, so the test keeps working if the template's column
  // is made wider or narrower.
  const int64_t width =
      Scalar("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + Pelaporan() +
             "' AND TABLE_NAME = '202401_0_scv_nasabah' AND COLUMN_NAME = 'nama'");
  ASSERT_GT(width, 0);
  const std::string too_long(static_cast<size_t>(width) + 1, 'N');
  struct Case {
    json body;
    std::string message;
  };
  // The values arrive as JSON text and as a JSON number, and both must be checked. For the long
  // name the message quotes only the first 40 characters and an ellipsis, with the full length
  // given as a number.
  const std::vector<Case> cases = {
      {{{"cif", "C8"}, {"id", "x"}, {"nama", "N"}}, "nilai kolom id tidak valid: 'x' bukan angka (titik pemisah ribuan, koma desimal; contoh: 1.500.000,25)"},
      {{{"cif", "C8"}, {"id", 1.5}}, "nilai kolom id tidak valid: '1.5' bukan bilangan bulat"},
      {{{"cif", "C8"}, {"nama", too_long}},
       "Nama paling banyak " + std::to_string(width) + " karakter di berkas SCV, terisi " +
           std::to_string(width + 1) + ": '" + std::string(40, 'N') + "…'"},
  };
  for (const auto& c : cases) {
    json body = c.body;
    body["prefixTable"] = "202401_0";
    EXPECT_EQ(Post("/nasabah", body, 400)["responseMessage"], c.message) << body.dump();
  }
  // No demo rows were loaded here, so any row found would come from a refused save.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas), 0);
  // Exactly as wide as the column is taken.
  auto full = Post("/nasabah", {{"prefixTable", "202401_0"}, {"cif", "C8"}, {"nama", too_long.substr(1)}});
  EXPECT_EQ(full["responseData"]["mode"], "insert") << full.dump();
}

// A value the SCV text file cannot hold is refused where it is entered, by the
// grid's save and by the raw routes, naming the field: a fraction in a field
// the file writes whole (though its column keeps decimals), more decimals than
// the file writes, an impossible date. Nothing is written.
TEST_F(ScvFixture, EntryRefusesValuesTheScvFileCannotHold) {
  CreateJanuary();
  // Each row goes through both entry paths, so it needs the segment's route for the save and the
  // table name for the raw insert.
  struct Case {
    std::string segment, table;
    json row;
    std::string message;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"/nasabah", "scv_nasabah", {{"cif", "C8"}, {"nama", "N"}, {"tgl_lahir", "2024-02-30"}},
       "Tgl lahir bukan tanggal yang benar: '2024-02-30'; tulis tahun-bulan-tanggal, misalnya 2024-12-31, atau "
       "kosongkan"},
      {"/kewajiban", "scv_kewajiban", {{"cif", "C8"}, {"no_rekening", "K8"}, {"plafon", "1.500.000,25"}},
       "Plafon ditulis tanpa desimal di berkas SCV: '1.500.000,25'"},
      {"/simpanan", "scv_simpanan", {{"cif", "C8"}, {"no_rekening", "S8"}, {"detail", "D"}, {"cashback", 1.5}},
       "Cashback ditulis tanpa desimal di berkas SCV: '1.5'"},
      {"/simpanan", "scv_simpanan", {{"cif", "C8"}, {"no_rekening", "S8"}, {"detail", "D"}, {"tingkat_bunga", "7,1255"}},
       "Tingkat bunga ditulis dengan paling banyak 2 desimal di berkas SCV: '7,1255'"},
      {"/simpananjoint", "scv_simpanan_joint", {{"cif", "C8"}, {"no_rekening", "S8"}, {"detail", "D"},
                                                {"persen_kepemilikan", "33,5"}},
       "Persen kepemilikan ditulis tanpa desimal di berkas SCV: '33,5'"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment + " " + c.row.dump());
    json body = c.row;
    body["prefixTable"] = "202401_0";
    EXPECT_EQ(Post(c.segment, body, 400)["responseMessage"], c.message);
    auto raw = Post("/raw-insert", {{"table", c.table}, {"prefixTable", "202401_0"}, {"row", c.row}}, 400);
    // Looks for the message inside the raw route's answer instead of comparing the whole, so that
    // route may add words around it.
    EXPECT_NE(raw.value("responseMessage", "").find(c.message), std::string::npos) << raw.dump();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", c.table)), 0);
  }
  // What the file holds is taken: whole amounts as the grid shows them, two decimals of a rate.
  auto ok = Post("/simpanan", {{"prefixTable", "202401_0"},
                               {"cif", "C8"},
                               {"no_rekening", "S8"},
                               {"detail", "D"},
                               {"saldo", "1.500.000"},
                               {"tingkat_bunga", "7,25"},
                               {"tgl_mulai", "2024-02-29"}});
  // Dots separate thousands and the comma marks decimals, so "1.500.000" is stored as 1500000 and
  // "7,25" as 7.25. 29 February is a real date in 2024, a leap year, unlike the 30th refused
  // above.
  EXPECT_EQ(ok["responseData"]["mode"], "insert") << ok.dump();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + Table("202401_0", "scv_simpanan") +
                   " WHERE saldo = 1500000 AND tingkat_bunga = 7.25 AND tgl_mulai = '2024-02-29'"),
            1);
}

// The raw routes take table and column names from the client, so both the table and the prefix
// have to be matched against what SCV owns before a statement is built.
TEST_F(ScvFixture, RawRoutesReachOnlyScvTablesOfRegisteredReports) {
  CreateJanuary();
  std::string nas = Table("202401_0", "scv_nasabah");
  // The three rows name different columns. The insert must use the union of them and fill the gaps
  // with NULL; taking the columns of the first row would lose alamat of row B.
  auto bulk = Post("/raw-bulk-insert", {{"table", "scv_nasabah"},
                                        {"prefixTable", "202401_0"},
                                        {"rows", json::array({{{"cif", "A"}, {"nama", "a"}, {"kota_kab", "0191"}},
                                                              {{"cif", "B"}, {"nama", "b"}, {"alamat", "x"}},
                                                              {{"cif", "C"}, {"nama", "c"}}})}});
  EXPECT_EQ(bulk["affectedRows"], 3);
  // A column that only a later row names is kept.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas + " WHERE kota_kab IS NULL AND alamat IS NULL"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas + " WHERE cif = 'B' AND alamat = 'x'"), 1);
  // One element that is not an object rejects the whole batch. Row D is not kept either: the
  // update of all rows further down touches three, not four.
  EXPECT_EQ(
      Post("/raw-bulk-insert",
           {{"table", "scv_nasabah"}, {"prefixTable", "202401_0"}, {"rows", json::array({json{{"cif", "D"}}, 5})}},
           400)["responseMessage"],
      "Invalid row structure");
  EXPECT_EQ(Post("/raw-insert", {{"table", "lbi_2018_01"}, {"prefixTable", "202401_0"}, {"row", json::object()}},
                 400)["responseMessage"],
            "Table & row required");
  // A prefix no SCV report owns fails as it does in the other modules' raw routes.
  EXPECT_EQ(Post("/raw-delete-all", {{"table", "scv_nasabah"}, {"prefixTable", "209901_0"}}, 500)["responseCode"],
            "99");
  EXPECT_EQ(Call("POST", "/raw-delete-all", json{{"table", "scv_nasabah"}}.dump()).status, 403);

  // An empty value in where also matches NULL. Rows B and C have no kota_kab and are changed,
  // while row A with 0191 is not, hence a count of 2.
  EXPECT_EQ(Post("/raw-update", {{"table", "scv_nasabah"},
                                 {"prefixTable", "202401_0"},
                                 {"set", {{"alamat", "Z"}}},
                                 {"where", {{"kota_kab", ""}}}})["responseCode"],
            "00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas + " WHERE alamat = 'Z'"), 2);
  // Leaving out where is refused, but an explicit empty object is accepted and means every row.
  // The distinction keeps a forgotten condition from changing the whole table.
  EXPECT_EQ(Post("/raw-update", {{"table", "scv_nasabah"}, {"prefixTable", "202401_0"}, {"set", {{"flag_fraud", "1"}}}},
                 400)["responseMessage"],
            "Invalid payload for update");
  Post("/raw-update", {{"table", "scv_nasabah"},
                       {"prefixTable", "202401_0"},
                       {"set", {{"flag_fraud", "1"}}},
                       {"where", json::object()}});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas + " WHERE flag_fraud = '1'"), 3);
  // The UI's bulk update names the report table in full.
  EXPECT_EQ(Post("/raw-update", {{"table", "202401_0_scv_nasabah"},
                                 {"db", "pelaporan"},
                                 {"set", {{"no_telp", "1"}}},
                                 {"where", {{"cif", "A"}}}})["responseCode"],
            "00");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas + " WHERE no_telp = '1'"), 1);
  // A full table name is held to the same rule as a separate prefix: 202402_0 belongs to no
  // registered report, so the call fails.
  EXPECT_EQ(Post("/raw-update",
                 {{"table", "202402_0_scv_nasabah"},
                  {"db", "pelaporan"},
                  {"set", {{"no_telp", "1"}}},
                  {"where", {{"cif", "A"}}}},
                 500)["responseCode"],
            "99");
  EXPECT_EQ(Post("/raw-delete-all", {{"table", "scv_nasabah"}, {"prefixTable", "202401_0"}})["responseMessage"],
            "All rows deleted");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + nas), 0);
}

// The row SYS_INDEX_MY_ID tells which value column an installation uses. Here it is ' 2 ', which
// has to be trimmed before it selects keyvalue2.
TEST_F(ScvFixture, SettingsUseTheInstallationsValueColumnAndOnlyScvKeys) {
  ASSERT_TRUE(
      dbs->sys->Exec("INSERT INTO sys_mysysid (KEYNAME, keyvalue) VALUES ('SYS_INDEX_MY_ID', ' 2 '), "
                     "('LBI_SANDI_BANK', '1'), ('SCV_USE_REK_CHANNELING', '0')"));
  // The new value is trimmed and written to keyvalue2 alone. The count below requires keyvalue to
  // be still '0', as it belongs to another installation number.
  auto put =
      server->Put("/api/setting-parameter-scv/SCV_USE_REK_CHANNELING",
                  json{{"keyname", "SCV_USE_REK_CHANNELING"}, {"keyvalue", " 1 "}, {"keterangan", "k"}}.dump(), admin);
  ASSERT_EQ(put.status, 200);
  EXPECT_EQ(put.Json()["responseCode"], "00") << put.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys_mysysid WHERE KEYNAME = 'SCV_USE_REK_CHANNELING' AND keyvalue = '0' AND "
                   "keyvalue2 = '1'",
                   dbs->sys),
            1);
  // Two rows are left once keys without the SCV prefix are dropped: the participant code set up by
  // the fixture and the channelling switch. KEYVALUE in the answer carries the content of
  // keyvalue2.
  auto list = server->Get("/api/setting-parameter-scv", auth).Json();
  ASSERT_EQ(list["responseData"].size(), 2u) << list.dump();
  EXPECT_EQ(list["responseData"][0]["KEYNAME"], "SCV_USE_REK_CHANNELING");
  EXPECT_EQ(list["responseData"][0]["KEYVALUE"], "1");

  // Sent with the administrator's token, so the refusal comes from the key's name and not from
  // missing rights.
  auto outside = server->Put("/api/setting-parameter-scv/LBI_SANDI_BANK",
                             json{{"keyname", "LBI_SANDI_BANK"}, {"keyvalue", "9"}}.dump(), admin);
  EXPECT_EQ(outside.Json()["responseCode"], "99");
  EXPECT_EQ(server->Get("/api/setting-parameter-scv/LBI_SANDI_BANK", auth).Json()["responseCode"], "99");
  EXPECT_EQ(server->Post("/api/setting-parameter-scv", json{{"keyname", "SYS_X"}}.dump(), admin).Json()["responseCode"],
            "99");
  // Reading the settings is open to a normal user, as the list above shows, but deleting one takes
  // the administrator.
  EXPECT_EQ(server->Delete("/api/setting-parameter-scv/SCV_USE_REK_CHANNELING", "", auth).status, 403);
  EXPECT_EQ(server->Delete("/api/setting-parameter-scv/SCV_NONE", "", admin).Json()["responseMessage"],
            "Data tidak ditemukan");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys_mysysid WHERE KEYNAME = 'LBI_SANDI_BANK' AND keyvalue = '1'", dbs->sys),
            1);

  // The participant code names every SCV file: six digits or unset.
  struct Code {
    const char* typed;
    bool kept;
  };
  for (const Code& c : std::vector<Code>{{" 600123 ", true}, {"", true}, {"60012", false}, {"60012A", false},
                                         {"6001234", false}, {"BPR-01", false}}) {
    // Each round starts without the key. Otherwise the fixture's own row, or the one saved in the
    // round before, would be found by the count at the end.
    ASSERT_TRUE(dbs->sys->Exec("DELETE FROM sys_mysysid WHERE KEYNAME = 'SCV_KODE_KEPESERTAAN_LPS'"));
    auto saved = server->Post("/api/setting-parameter-scv",
                              json{{"keyname", "SCV_KODE_KEPESERTAAN_LPS"}, {"keyvalue", c.typed}}.dump(), admin);
    auto changed = server->Put("/api/setting-parameter-scv/SCV_KODE_KEPESERTAAN_LPS",
                               json{{"keyname", "SCV_KODE_KEPESERTAAN_LPS"}, {"keyvalue", c.typed}}.dump(), admin);
    EXPECT_EQ(saved.Json()["responseCode"], c.kept ? "00" : "99") << c.typed << saved.body;
    EXPECT_EQ(changed.Json()["responseCode"], c.kept ? "00" : "99") << c.typed << changed.body;
    if (!c.kept) {
      // The message quotes the value as it was typed, so the user can recognise it.
      EXPECT_EQ(saved.Json()["responseMessage"], "kode kepesertaan LPS (SCV_KODE_KEPESERTAAN_LPS) harus 6 digit angka, "
                                                 "bukan \"" + std::string(c.typed) + "\"");
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys_mysysid WHERE KEYNAME = 'SCV_KODE_KEPESERTAAN_LPS'", dbs->sys), 0);
    }
  }
}

// The routes must still be registered and answer when no database could be opened, instead of
// failing on a null pointer.
TEST(ScvNoConnection, RoutesAnswer500) {
  auto ctx = std::make_shared<service::report::ContextHolder>(nullptr, "");
  auto h = std::make_shared<http::scv::ScvHandler>(std::make_shared<service::scv::ScvService>(ctx, nullptr), ctx);
  auto s = std::make_shared<http::scv::SettingParameterScvHandler>(nullptr);
  TestServer server([&](http::Routes&, http::Routes& root) {
    h->RegisterRoutes(root);
    s->RegisterRoutes(root);
  });
  auto auth = TestServer::Auth(server.AdminToken());
  // An empty body would normally get 400 for its missing year and month, so 500 here means the
  // connection is checked before the body.
  EXPECT_EQ(server.Post("/api/scv/create-laporan", "{}", auth).status, 500);
  EXPECT_EQ(server.Get("/api/scv/nasabah", auth).status, 500);
  EXPECT_EQ(server.Get("/api/setting-parameter-scv", auth).status, 500);
}

// A grid read whose client goes away is stopped in MariaDB, not left to run:
// a deep page, a sorted filter, the first row and the value list alike.
TEST_F(ScvFixture, GridStatementsStopWhenTheClientLeaves) {
  CreateJanuary();
  ASSERT_TRUE(demobank::FillScvTables(*dbs->main, Pelaporan(), "202401_0", {20, 300, 3, 4}));
  const std::string token = server->UserToken();
  // All four paths read the same table, so the one table name passed below fits each of them. Page
  // 4 with limit 50 lies 200 rows into the 300.
  for (const std::string path : {"/simpanan?prefixTable=202401_0&page=4&limit=50",
                                 "/simpanan?prefixTable=202401_0&page=0&limit=50&cif=C00&sortBy=saldo&sortDir=desc",
                                 "/simpanan?prefixTable=202401_0&single=true&cif=C0000003",
                                 "/simpanan/distinct?prefixTable=202401_0&column=cif"}) {
    auto left = RequestLeftMidway(*dbs->main, Table("202401_0", "scv_simpanan"), server->Port(), token,
                                  "/api/scv" + path, "202401_0_scv_simpanan");
    EXPECT_TRUE(left.seen) << path;
    EXPECT_TRUE(left.gone) << path;
  }
  // After the abandoned reads, the same server must still give a normal answer with the full
  // total.
  EXPECT_EQ(Get("/simpanan?prefixTable=202401_0&page=0&limit=5")["total"], 300);
}

// Pages turned one after another start after the previous page's last key,
// and a page nearer the end is read from the end; they give exactly the rows
// one read of the whole order gives, whatever ties, nulls, decimals or
// direction the order meets, and a later change of the table shows on the
// next page.
TEST_F(ScvFixture, PagesInKeyOrderMatchTheWholeOrder) {
  CreateJanuary();
  ASSERT_TRUE(demobank::FillScvTables(*dbs->main, Pelaporan(), "202401_0", {20, 2400, 3, 4}));
  const std::string sim = Table("202401_0", "scv_simpanan");
  // Ties on the key across page ends, null dates and amounts, equal amounts.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + sim + " SET no_rekening = 'S0000030' WHERE id BETWEEN 25 AND 40"));
  // Another run of ties, close to the end. In key order page 302 with limit 7 starts at row 2114,
  // so a read from the end has to pass over all 21 of these rows.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + sim + " SET no_rekening = 'S0002300' WHERE id BETWEEN 2290 AND 2310"));
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + sim + " SET tgl_mulai = NULL, saldo = NULL WHERE id % 9 = 0"));
  // The amount has 21 digits, too many for a 64-bit integer or for an exact double, so a key kept
  // in either form would not find its place again. It also overwrites the NULL amount where the id
  // is divisible by 63.
  ASSERT_TRUE(dbs->main->Exec("UPDATE " + sim + " SET saldo = 123456789012345678901 WHERE id % 7 = 0"));
  // A table changed within the last two seconds is paged from its start.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // Sort values repeat, so only the ids show whether the same rows came back in the same sequence.
  auto ids = [](const json& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r["id"].get<int64_t>());
    return out;
  };
  for (const std::string order : {"", "&sortBy=saldo&sortDir=desc", "&sortBy=tgl_mulai", "&sortBy=tgl_mulai&sortDir=desc",
                                  "&sortBy=saldo&cif=C00000"}) {
    const std::string base = "/simpanan?prefixTable=202401_0" + order;
    // A limit of 5000 is within the cap and above the 2400 rows loaded, so this single read holds
    // the complete order and serves as the reference.
    auto whole = ids(Get(base + "&page=0&limit=5000")["rows"]);
    const int64_t n = static_cast<int64_t>(whole.size());
    // Keeps the page numbers below from going negative: with limit 9, last - 40 needs more than
    // 360 rows.
    ASSERT_GT(n, 1100) << order;
    // Both ends are clamped to n, so a page past the end gives an empty list and the short last
    // page gives just what remains.
    auto slice = [&](int64_t from, int64_t size) {
      from = std::min(from, n);
      return std::vector<int64_t>(whole.begin() + from, whole.begin() + std::min(n, from + size));
    };
    // Page 1 starts at row 7 for one size and at row 9 for the other, so a key remembered for one
    // size must not be used for the other.
    for (int64_t limit : {7, 9}) {
      // One page after another from the first.
      std::vector<int64_t> walked;
      for (int64_t page = 0; page < 12; ++page) {
        auto got = ids(Get(base + "&page=" + std::to_string(page) + "&limit=" + std::to_string(limit))["rows"]);
        walked.insert(walked.end(), got.begin(), got.end());
      }
      EXPECT_EQ(walked, slice(0, 12 * limit)) << order << " limit " << limit;
      // Pages far from any page read before, the last one (short) and past the end.
      const int64_t last = (n - 1) / limit;
      // With 2400 rows and limit 7, last is 2399 / 7 = 342, which starts at row 2394 and holds 6
      // rows. Page (1200 + 600) / 7 = 257 lies past the middle, nearer the end. Page 343 would
      // start at 2401 and must be empty.
      for (int64_t page : {last, last - 1, last - 40, (n / 2 + 600) / limit, last + 1, last + 5}) {
        auto got = ids(Get(base + "&page=" + std::to_string(page) + "&limit=" + std::to_string(limit))["rows"]);
        EXPECT_EQ(got, slice(page * limit, limit)) << order << " limit " << limit << " page " << page;
      }
    }
  }
  // A row inserted first in the order after the pages were turned moves the
  // next page by one, as it would have without them.
  const std::string base = "/simpanan?prefixTable=202401_0";
  auto before = ids(Get(base + "&page=5&limit=7")["rows"]);
  // The key A0 sorts before every account number starting with S, so all existing rows move down
  // by one.
  ASSERT_TRUE(dbs->main->Exec("INSERT INTO " + sim + " (detail, cif, no_rekening) VALUES ('D', 'C0000001', 'A0')"));
  // Waits out the two seconds again, so that the next read is not simply paged from the start
  // because of the fresh insert. Keys remembered before the insert must then be given up.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto after = ids(Get(base + "&page=5&limit=7")["rows"]);
  ASSERT_EQ(after.size(), 7u);
  // Page 5 now starts one row earlier in the old order: its first row is new to the page, the
  // other six are the first six seen before, and the old last row has moved to page 6.
  EXPECT_EQ(std::vector<int64_t>(after.begin() + 1, after.end()), std::vector<int64_t>(before.begin(), before.end() - 1));
  // The last page, read from the end, counts the new row too.
  auto whole = ids(Get(base + "&page=0&limit=5000")["rows"]);
  const int64_t last = (static_cast<int64_t>(whole.size()) - 1) / 7;
  // With 2401 rows the last page is still 2400 / 7 = 342, now filled with exactly 7 rows. Using
  // the old total would shift the rows read from the end by one.
  EXPECT_EQ(ids(Get(base + "&page=" + std::to_string(last) + "&limit=7")["rows"]),
            std::vector<int64_t>(whole.begin() + last * 7, whole.end()));
}

}  // namespace
}  // namespace tarvik::testsupport
