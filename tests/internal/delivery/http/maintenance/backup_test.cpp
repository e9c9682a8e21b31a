// Backup and restore through a real socket: files of a report's SCV tables moved
// into another report, the full reporting database, and files that must change
// nothing.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "internal/delivery/http/maintenance/backup_handler.h"
#include "internal/service/core_tables.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/service/modules/report_modules.h"
#include "internal/service/maintenance/own_connection.h"
#include "internal/service/maintenance/reporting_account.h"
#include "internal/service/report/database_hold.h"
#include "internal/service/report/job_runner.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

constexpr const char* kFullRestore = "/api/backup/dbpelaporan-full-restore";
constexpr const char* kScv[] = {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"};

struct Backups {
  testsupport::TempDatabases dbs;
  std::string rep;
  database::Handle db;  // the service's main handle
  std::string saved_dir;
  std::shared_ptr<service::BackupService> svc;
  std::shared_ptr<http::BackupHandler> handler;
  std::unique_ptr<testsupport::TestServer> srv;
  http::Headers admin;

  // one_connection: the service's handle pools a single connection, so whatever
  // a backup left on it the next statement meets.
  explicit Backups(http::ServerOptions opts = {}, uint64_t max_restore = http::BackupHandler::kMaxRestoreBytes,
                   bool one_connection = false, service::KeepRule keep = {}) {
    if (!dbs.ok()) return;
    db = dbs.main;
    if (one_connection) {
      auto h = service::OpenOwnConnection(*dbs.main, dbs.main_name);
      EXPECT_TRUE(h) << h.error().Message();
      if (h) db = *h;
    }
    // The server's own backup folder, one per fixture (its databases are its own too).
    static int serial = 0;
    saved_dir = (std::filesystem::temp_directory_path() /
                 ("tarvik-backup-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)) / "backups")
                    .string();
    rep = dbs.main_name + "_pelaporan";
    EXPECT_TRUE(dbs.server->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(rep)));
    for (const char* p : {"202401_0", "202402_0"}) {
      for (const char* t : kScv) {
        EXPECT_TRUE(dbs.server->Exec("CREATE TABLE " + database::Qualified(rep, std::string(p) + "_" + t) +
                                     " (id INT PRIMARY KEY, no_rekening VARCHAR(20), saldo DECIMAL(15,2), "
                                     "tgl DATE, waktu DATETIME, catatan TEXT)"));
      }
    }
    // The two prefixes are SCV reports; a by-type backup or restore names registered reports only.
    EXPECT_TRUE(dbs.main->Exec(service::StatusPelaporanDDL("`status_pelaporan`")));
    for (const char* p : {"202401_0", "202402_0"}) Register("SCV", p);
    svc = std::make_shared<service::BackupService>(db, dbs.main_name, service::ReportModules(), nullptr,
                                                   service::SavedBackups(saved_dir, [keep] { return keep; }));
    handler = std::make_shared<http::BackupHandler>(svc, std::chrono::milliseconds(500), max_restore);
    srv = std::make_unique<testsupport::TestServer>(
        [this](http::Routes&, http::Routes& root) { handler->RegisterRoutes(root); }, std::move(opts));
    admin = testsupport::TestServer::Auth(srv->AdminToken());
  }
  ~Backups() {
    if (dbs.ok()) testsupport::DropUserOnEveryHost(*dbs.server, service::ReportingAccountUser(rep));
    std::error_code ec;
    if (!saved_dir.empty()) std::filesystem::remove_all(std::filesystem::path(saved_dir).parent_path(), ec);
  }
  std::string T(const std::string& prefix, const std::string& t) { return database::Qualified(rep, prefix + "_" + t); }
  void Register(const std::string& kode, const std::string& prefix) {
    auto r = dbs.main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, prefix_table) VALUES (?, ?, LEFT(?, 6), ?)",
        kode, kode, prefix, prefix);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  }
  // A restore confirmed as the administrator confirms it: naming the target
  // report (the route's prefixTable) and, where the file says, its source.
  testsupport::Reply Restore(const std::string& route, const std::string& file) {
    if (route == kFullRestore) return srv->PostMultipart(route, FullConfirmed(file), admin);
    std::string prefix;
    if (size_t q = route.find("prefixTable="); q != std::string::npos) prefix = route.substr(q + 12);
    return srv->PostMultipart(route, Confirmed(file, prefix), admin);
  }
  static std::vector<testsupport::Part> Confirmed(const std::string& file, const std::string& prefix) {
    std::vector<testsupport::Part> parts = {{"file", file, "f.kx9backup", ""}, {"prefixTable", prefix}};
    parts.push_back({"konfirmasiPrefix", prefix});
    auto j = nlohmann::json::parse(file, nullptr, false);
    if (j.is_object() && j.contains("_backup") && j["_backup"].is_array() && !j["_backup"].empty()) {
      const auto& r = j["_backup"][0];
      std::string from = r.value("prefix", "");
      parts.push_back({"konfirmasiSumber", (from.empty() ? "template" : from) + "@" + r.value("database", "")});
    }
    return parts;
  }
  // A full restore confirmed naming the reporting database.
  std::vector<testsupport::Part> FullConfirmed(const std::string& file) const {
    return {{"file", file, "f.kx9backup", ""}, {"konfirmasiPrefix", rep}};
  }
  int64_t Objects() {
    auto n = dbs.server->QueryRow("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ?", rep);
    return n && *n ? (**n)[0].AsInt() : -1;
  }
  // Every column of every row, NULL told apart from every text.
  std::string Exact(const std::string& table) {
    auto cols = dbs.server->Query(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
        "ORDER BY ORDINAL_POSITION",
        rep, table);
    if (!cols || cols->empty()) return "error";
    std::string sel;
    for (const auto& c : *cols) {
      std::string q = database::Quote(c[0].Text());
      sel += (sel.empty() ? "" : ",") + ("IF(" + q + " IS NULL, 'NULL', CONCAT('[', " + q + ", ']'))");
    }
    auto rows = dbs.server->Query("SELECT " + sel + " FROM " + database::Qualified(rep, table) + " ORDER BY 1");
    if (!rows) return "error: " + rows.error().Message();
    std::string out;
    for (const auto& r : *rows) {
      for (const auto& v : r.Values()) out += v.Text() + "|";
      out += "\n";
    }
    return out;
  }
  // The files left in the backup folder, downloads not yet gone included.
  size_t FilesLeft() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(saved_dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) ++n;
    return n;
  }
  std::string Dump(const std::string& table) {
    auto rows =
        dbs.server->Query("SELECT id, no_rekening, saldo, CAST(tgl AS CHAR), CAST(waktu AS CHAR), catatan FROM " +
                          table + " ORDER BY id");
    std::string out;
    if (!rows) return "error";
    for (const auto& r : *rows) {
      for (const auto& v : r.Values()) out += (v.IsNull() ? "NULL" : v.Text()) + "|";
      out += "\n";
    }
    return out;
  }
};

TEST(Backup, ScvReportMovesIntoAnotherPrefixWithTimesAndZeroDates) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", "scv_kewajiban") +
                                 " VALUES (1,'001',1500.25,'2024-01-31','2024-01-31 10:20:30','a <b> & c'),"
                                 "(2,'002',NULL,'0000-00-00','0000-00-00 00:00:00',''),(3,'003',0,NULL,NULL,NULL)"));
  ASSERT_TRUE(
      b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", "scv_nasabah") + " (id, no_rekening) VALUES (7,'x')"));
  ASSERT_TRUE(
      b.dbs.server->Exec("INSERT INTO " + b.T("202402_0", "scv_nasabah") + " (id, no_rekening) VALUES (99,'old')"));

  auto file = b.srv->Get("/api/backup/scv-backup-file?prefixTable=202401_0", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(file.Header("Content-Type"), "application/octet-stream");
  // The name says which report the file holds and when it was taken.
  EXPECT_TRUE(file.Header("Content-Disposition").starts_with("attachment; filename=\"scv-202401_0-20"))
      << file.Header("Content-Disposition");
  EXPECT_EQ(file.body.find('<'), std::string::npos);
  EXPECT_NE(file.body.find("\\u003cb\\u003e \\u0026"), std::string::npos);
  EXPECT_NE(file.body.back(), '\n');
  auto j = nlohmann::ordered_json::parse(file.body);
  std::vector<std::string> members;
  for (auto& [k, _] : j.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"_backup", "scv_kewajiban", "scv_nasabah", "scv_simpanan",
                                               "scv_simpanan_joint"}));
  EXPECT_EQ(j["_backup"][0]["module"], "SCV");
  EXPECT_EQ(j["_backup"][0]["prefix"], "202401_0");
  EXPECT_EQ(j["_backup"][0]["periode"], "202401");
  EXPECT_EQ(j["_backup"][0]["database"], b.dbs.main_name);
  EXPECT_EQ(j["_backup"][0]["database_pelaporan"], b.rep);
  EXPECT_EQ(j["_backup"][0]["format"], service::kBackupFormat);
  EXPECT_EQ(j["_backup"][0]["waktu"].get<std::string>().substr(19), " WIB");
  EXPECT_EQ(j["scv_simpanan"], nlohmann::json::array());  // empty, and a restore empties it
  EXPECT_EQ(j["scv_kewajiban"][0]["tgl"], "20240131");
  EXPECT_EQ(j["scv_kewajiban"][0]["waktu"], "2024-01-31 10:20:30");
  EXPECT_EQ(j["scv_kewajiban"][0]["saldo"], "1500.25");
  EXPECT_EQ(j["scv_kewajiban"][0]["id"], 1);

  auto restored = b.Restore("/api/backup/scv-restore-file?prefixTable=202402_0", file.body);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_TRUE(restored.Json()["message"].get<std::string>().starts_with(
      "Restore berhasil: 4 tabel, 4 baris dipulihkan. Isi sebelumnya disimpan di scv-202402_0-"))
      << restored.body;
  EXPECT_EQ(b.Dump(b.T("202402_0", "scv_kewajiban")),
            "1|001|1500.25|2024-01-31|2024-01-31 10:20:30|a <b> & c|\n"
            "2|002|NULL|0000-00-00|0000-00-00 00:00:00||\n"
            "3|003|0.00|NULL|NULL|NULL|\n");
  EXPECT_EQ(b.Dump(b.T("202402_0", "scv_nasabah")), "7|x|NULL|NULL|NULL|NULL|\n");
}

TEST(Backup, RefusalsChangeNothing) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(
      b.dbs.server->Exec("INSERT INTO " + b.T("202402_0", "scv_nasabah") + " (id, no_rekening) VALUES (1,'keep')"));
  const std::string before = b.Dump(b.T("202402_0", "scv_nasabah"));

  // An unknown type is the request's fault, named in the reply, both ways.
  auto foo = b.srv->Get("/api/backup/foo-backup-file", b.admin);
  EXPECT_EQ(foo.status, 400);
  EXPECT_EQ(foo.Json()["message"], "Gagal backup: tipe backup tidak dikenal: foo");
  foo = b.srv->PostMultipart("/api/backup/foo-restore-file?prefixTable=202402_0",
                             {{"file", R"j({"scv_nasabah":[]})j", "x.kx9backup", ""}}, b.admin);
  EXPECT_EQ(foo.status, 400);
  EXPECT_EQ(foo.Json()["message"], "Gagal restore: tipe backup tidak dikenal: foo");

  auto user = b.srv->PostMultipart("/api/backup/scv-restore-file", {{"file", "{}", "x.kx9backup", ""}},
                                   testsupport::TestServer::Auth(b.srv->UserToken(2)));
  EXPECT_EQ(user.status, 403);
  EXPECT_EQ(user.Json()["responseMessage"], "Akses ditolak: hanya administrator");

  struct Case {
    const char* name;
    const char* route;
    std::string file;
    const char* message_start;
  };
  const std::string dup = R"j({"scv_nasabah":[{"id":5,"no_rekening":"a"},{"id":5,"no_rekening":"b"}]})j";
  for (const Case& c : std::vector<Case>{
           {"duplicate key", "/api/backup/scv-restore-file?prefixTable=202402_0", dup,
            "Gagal restore: restore tabel 202402_0_scv_nasabah gagal: 1 dari 2 baris gagal"},
           {"full file into a type", "/api/backup/scv-restore-file?prefixTable=202402_0",
            R"j({"scv_nasabah":{"ddl":"CREATE TABLE x (a INT)","rows":null}})j",
            "Gagal restore: format backup tidak valid"},
           {"broken JSON", "/api/backup/scv-restore-file?prefixTable=202402_0", R"j({"scv_nasabah":[{"id":1)j",
            "Gagal restore: format backup tidak valid"},
           {"drop database", "/api/backup/dbpelaporan-full-restore",
            R"j({"a":{"ddl":"CREATE TABLE a (x INT)","rows":null},"b":{"ddl":"DROP DATABASE )j" + b.rep + R"j("}})j",
            "Gagal restore database pelaporan: definisi objek 'b' ditolak"},
           {"other database", "/api/backup/dbpelaporan-full-restore",
            R"j({"202402_0_scv_nasabah":{"ddl":"CREATE TABLE mysql.`202402_0_scv_nasabah` (x INT)"}})j",
            "Gagal restore database pelaporan: definisi objek"},
           {"qualified name", "/api/backup/dbpelaporan-full-restore",
            R"j({"t":{"ddl":"CREATE TABLE `t`.`x` (x INT)"}})j",
            "Gagal restore database pelaporan: definisi objek 't'"},
           {"second statement", "/api/backup/dbpelaporan-full-restore",
            R"j({"t":{"ddl":"CREATE TABLE t (x INT); DROP TABLE y"}})j", "Gagal restore database pelaporan: definisi"},
           {"no object", "/api/backup/dbpelaporan-full-restore", "{}",
            "Gagal restore database pelaporan: tidak ada objek yang dipulihkan"},
       }) {
    auto r = b.Restore(c.route, c.file);
    EXPECT_EQ(r.status, 500) << c.name;
    EXPECT_TRUE(r.Json()["message"].get<std::string>().starts_with(c.message_start))
        << c.name << ": " << r.Json()["message"];
    EXPECT_EQ(b.Dump(b.T("202402_0", "scv_nasabah")), before) << c.name;
  }
  auto tables = b.dbs.server->QueryRow("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ?", b.rep);
  ASSERT_TRUE(tables && *tables);
  EXPECT_EQ((**tables)[0].AsInt(), 8);
}

TEST(Backup, FullReportingDatabaseRoundTripsTablesAndViews) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", "scv_nasabah") +
                                 " VALUES (1,'001',2.5,'2024-02-29','2024-02-29 23:59:59','x')"));
  ASSERT_TRUE(b.dbs.server->Exec("CREATE VIEW " + database::Qualified(b.rep, "v_nasabah") + " AS SELECT id FROM " +
                                 b.T("202401_0", "scv_nasabah")));
  auto file = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  auto j = nlohmann::json::parse(file.body);
  EXPECT_EQ(j.size(), 11u);  // eight tables, the view, the record and the registry
  EXPECT_EQ(j["_registry"]["rows"].size(), 2u);
  EXPECT_EQ(j["_backup"]["record"]["type"], "dbpelaporan");
  EXPECT_EQ(j["_backup"]["record"]["database"], b.dbs.main_name);
  EXPECT_EQ(j["_backup"]["record"]["database_pelaporan"], b.rep);
  EXPECT_FALSE(j["v_nasabah"].contains("rows"));
  EXPECT_EQ(j["202401_0_scv_simpanan"]["rows"], nlohmann::json::array());

  ASSERT_TRUE(b.dbs.server->Exec("DROP VIEW " + database::Qualified(b.rep, "v_nasabah")));
  ASSERT_TRUE(b.dbs.server->Exec("DELETE FROM " + b.T("202401_0", "scv_nasabah")));
  ASSERT_TRUE(b.dbs.server->Exec("ALTER TABLE " + b.T("202401_0", "scv_kewajiban") + " ADD COLUMN extra INT"));

  auto r = b.Restore(kFullRestore, file.body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(
      r.Json()["message"].get<std::string>().starts_with("Restore database pelaporan berhasil: 9 tabel dan view"))
      << r.body;
  EXPECT_EQ(b.Dump(b.T("202401_0", "scv_nasabah")), "1|001|2.50|2024-02-29|2024-02-29 23:59:59|x|\n");
  auto view = b.dbs.server->QueryRow("SELECT COUNT(*) FROM " + database::Qualified(b.rep, "v_nasabah"));
  ASSERT_TRUE(view && *view);
  EXPECT_EQ((**view)[0].AsInt(), 1);
  auto extra = b.dbs.server->QueryRow(
      "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = ? AND column_name = 'extra'", b.rep);
  EXPECT_EQ((**extra)[0].AsInt(), 0);
}

// A full restore replaces every report of the reporting database: without the
// confirmation naming it, or naming another bank's file, nothing changes; once
// confirmed, what it replaced is kept in a file that puts it back exactly.
TEST(Backup, FullRestoreAsksFirstAndKeepsWhatItReplaced) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", "scv_nasabah") +
                                 " VALUES (1,'001',2.5,'2024-02-29','2024-02-29 23:59:59','x'),"
                                 " (2,'002',NULL,NULL,'0000-00-00 00:00:00','')"));
  auto file = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  // The clerk's later work, which the restore would replace.
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", "scv_nasabah") +
                                 " VALUES (3,'003',7.25,'2024-03-31','2024-03-31 08:00:00','baru')"));
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202402_0", "scv_simpanan") +
                                 " VALUES (9,'009',1.00,'2024-02-01',NULL,NULL)"));
  auto checksums = [&] {
    std::string out;
    for (const char* p : {"202401_0", "202402_0"})
      for (const char* t : kScv) {
        auto c = b.dbs.server->QueryRow("CHECKSUM TABLE " + b.T(p, t));
        out += std::string(p) + "_" + t + "=" + (c && *c ? (**c)[1].Text() : "error") + "\n";
      }
    return out;
  };
  const std::string clerks = checksums();

  auto other_bank = nlohmann::json::parse(file.body);
  other_bank["_backup"]["record"]["database"] = "bank_lain";
  auto old_file = nlohmann::json::parse(file.body);
  old_file.erase("_backup");
  using Parts = std::vector<testsupport::Part>;
  struct Refusal {
    const char* name;
    Parts parts;
  };
  for (const auto& c : std::vector<Refusal>{
           {"no confirmation", {{"file", file.body, "f.kx9backup", ""}}},
           {"another database named", {{"file", file.body, "f.kx9backup", ""}, {"konfirmasiPrefix", b.dbs.main_name}}},
           {"older file, no confirmation", {{"file", old_file.dump(), "f.kx9backup", ""}}},
           {"another bank, target only", b.FullConfirmed(other_bank.dump())},
           {"another bank, wrong source",
            {{"file", other_bank.dump(), "f.kx9backup", ""},
             {"konfirmasiPrefix", b.rep},
             {"konfirmasiSumber", b.rep + "@" + b.dbs.main_name}}},
       }) {
    const size_t files = b.FilesLeft();
    auto r = b.srv->PostMultipart(kFullRestore, c.parts, b.admin);
    EXPECT_EQ(r.status, 409) << c.name << ": " << r.body;
    EXPECT_NE(r.Json()["message"].get<std::string>().find("konfirmasiPrefix=" + b.rep), std::string::npos)
        << c.name << ": " << r.body;
    EXPECT_EQ(checksums(), clerks) << c.name;
    EXPECT_EQ(b.FilesLeft(), files) << c.name << ": a refused restore keeps no file";
  }

  // What the page reads first names what the confirmation must say.
  auto preview = b.srv->PostMultipart("/api/backup/dbpelaporan-restore-preview",
                                      {{"file", other_bank.dump(), "f.kx9backup", ""}}, b.admin);
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.Json()["konfirmasiPrefix"], b.rep);
  EXPECT_EQ(preview.Json()["konfirmasiSumber"], b.rep + "@bank_lain");
  EXPECT_EQ(preview.Json()["samaBank"], false);
  EXPECT_EQ(preview.Json()["berkas"]["objek"], 8);

  auto done = b.Restore(kFullRestore, file.body);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.Json()["baris"], 2);
  EXPECT_EQ(done.Json()["tabel"].size(), 8u);
  EXPECT_NE(checksums(), clerks);
  const std::string saved = done.Json()["backupSebelum"];
  EXPECT_TRUE(saved.starts_with("dbpelaporan-full-")) << saved;
  auto kept = b.srv->Get("/api/backup/saved/" + saved, b.admin);
  ASSERT_EQ(kept.status, 200) << kept.body;

  // The undo: the kept file, confirmed, gives the clerk's tables back exactly.
  auto undo = b.Restore(kFullRestore, kept.body);
  ASSERT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(undo.Json()["baris"], 4);
  EXPECT_EQ(checksums(), clerks);

  // Another bank's file goes once confirmed naming both; an older file without
  // a record needs only the target named.
  Parts both = b.FullConfirmed(other_bank.dump());
  both.push_back({"konfirmasiSumber", b.rep + "@bank_lain"});
  EXPECT_EQ(b.srv->PostMultipart(kFullRestore, both, b.admin).status, 200);
  auto older = b.Restore(kFullRestore, old_file.dump());
  EXPECT_EQ(older.status, 200) << older.body;
  EXPECT_EQ(older.Json()["baris"], 2);
}

// A full restore killed mid-way leaves its spare tables (empty or half
// filled) and a parked old one: the next backup does not carry them, and the
// start-up clean removes exactly them, nothing that merely looks alike. Nor
// does a backup carry a running computation's work copies (a computation's own
// start-up clean removes those).
TEST(Backup, LeftoversOfACutRestoreAreNeitherBackedUpNorKept) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  const std::vector<std::string> spares = {"tvk_new_1734300000000_1", "tvk_old_1734300000000_2", "tvk_new_1_3"};
  const std::vector<std::string> kept = {"tvk_new_x_1", "tvk_newest_1_2", "tvk_new_1", "tvk_catatan",
                                         "202401_0_lbi_2018_06__works"};
  const std::vector<std::string> computing = {"202401_0_lbi_2018_06__work", "202401_0_lbi_2018_06__old"};
  for (const auto& t : computing)
    ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + database::Qualified(b.rep, t) + " (id INT)"));
  for (const auto& t : spares)
    ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + database::Qualified(b.rep, t) + " (id INT)"));
  ASSERT_TRUE(b.dbs.server->Exec("CREATE VIEW " + database::Qualified(b.rep, "tvk_new_1734300000000_4") +
                                 " AS SELECT 1 AS id"));
  for (const auto& t : kept)
    ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + database::Qualified(b.rep, t) + " (id INT)"));
  const int64_t before = b.Objects();

  auto file = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  auto j = nlohmann::json::parse(file.body);
  for (const auto& t : spares) EXPECT_FALSE(j.contains(t)) << t;
  for (const auto& t : computing) EXPECT_FALSE(j.contains(t)) << t;
  EXPECT_FALSE(j.contains("tvk_new_1734300000000_4"));
  for (const auto& t : kept) EXPECT_TRUE(j.contains(t)) << t;

  auto removed = b.svc->RemoveLeftoverSpares();
  ASSERT_TRUE(removed) << removed.error().Message();
  EXPECT_EQ(*removed, 4);
  EXPECT_EQ(b.Objects(), before - 4);
  for (const auto& t : kept) EXPECT_TRUE(b.dbs.server->Query("SELECT 1 FROM " + database::Qualified(b.rep, t))) << t;
  auto again = b.svc->RemoveLeftoverSpares();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

// A restore file above the in-memory threshold is spooled to disk and read from
// there as a stream: every definition is checked before anything changes, the
// rows come back, and the temporary file is gone afterwards. Above the restore
// cap the file is refused before it is read.
TEST(Backup, LargeRestoreFilesGoThroughTheSpool) {
  TARVIK_REQUIRE_DB();
  const auto spool = std::filesystem::temp_directory_path() / ("tarvik-restore-spool-" + std::to_string(::getpid()));
  std::filesystem::remove_all(spool);
  http::ServerOptions opts;
  opts.spool_threshold = 4096;
  opts.spool_dir = spool.string();
  Backups b(opts, 2 << 20);
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.server->Exec(
      "INSERT INTO " + b.T("202401_0", "scv_kewajiban") +
      " SELECT seq, LPAD(seq, 12, '0'), seq * 1.5, '2024-03-01', '2024-03-01 07:08:09', 'catatan panjang' FROM " +
      database::Quote(b.dbs.main_name) + ".seq_1_to_3000"));
  const std::string table = b.T("202401_0", "scv_kewajiban");
  const std::string full = b.Dump(table);
  auto file = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  ASSERT_GT(file.body.size(), 100u * opts.spool_threshold);
  ASSERT_TRUE(b.dbs.server->Exec("DELETE FROM " + table + " WHERE id > 10"));
  const std::string cut = b.Dump(table);
  // Spooled bodies only: the server keeps its own folder there, with its lock, while it runs.
  auto spool_files = [&] {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(spool, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file() && it->path().filename() != ".server.lock") ++n;
    return n;
  };

  // A refused definition at the very end of the file still changes nothing.
  std::string refused = file.body.substr(0, file.body.rfind('}')) + ",\n  \"zz\": {\"ddl\": \"DROP DATABASE x\"}\n}";
  auto no =
      b.srv->PostMultipart("/api/backup/dbpelaporan-full-restore", {{"file", refused, "f.kx9backup", ""}}, b.admin);
  EXPECT_EQ(no.status, 500);
  EXPECT_TRUE(no.Json()["message"].get<std::string>().starts_with(
      "Gagal restore database pelaporan: definisi objek 'zz' ditolak"))
      << no.body;
  EXPECT_EQ(b.Dump(table), cut);

  auto r = b.Restore(kFullRestore, file.body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Json()["message"].get<std::string>().starts_with("Restore database pelaporan berhasil: ")) << r.body;
  EXPECT_EQ(b.Dump(table), full);
  EXPECT_EQ(spool_files(), 0u);

  auto big = b.srv->PostMultipart("/api/backup/dbpelaporan-full-restore",
                                  {{"file", std::string(3 << 20, ' '), "f.kx9backup", ""}}, b.admin);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.Json()["responseMessage"], "Ukuran request terlalu besar");
  EXPECT_EQ(spool_files(), 0u);
  std::filesystem::remove_all(spool);
}

// The stream sends the tracker's state on every tick, also after an operation ended.
TEST(Backup, ProgressStreamKeepsSendingTheLastState) {
  auto svc = std::make_shared<service::BackupService>(nullptr, "bpr", service::ReportModules(), nullptr);
  http::BackupHandler h(svc, std::chrono::milliseconds(20));
  testsupport::TestServer srv([&](http::Routes&, http::Routes& root) { h.RegisterRoutes(root); });
  svc->Progress().Update("Backup", "", "Backup selesai", 100);

  httplib::Client cli("127.0.0.1", srv.Port());
  std::string token = srv.AdminToken();
  std::string got;
  std::string content_type;
  auto res = cli.Get(
      "/api/backup/progress", httplib::Headers{{"Authorization", "Bearer " + token}},
      [&](const httplib::Response& r) {
        content_type = r.get_header_value("Content-Type");
        return true;
      },
      [&](const char* data, size_t n) {
        got.append(data, n);
        return got.size() < 3 * 90;  // a few frames, then hang up
      });
  EXPECT_TRUE(content_type.starts_with("text/event-stream")) << content_type;
  const std::string frame =
      "data: {\"phase\":\"Backup\",\"table\":\"\",\"percent\":100,\"message\":\"Backup selesai\"}\n\n";
  ASSERT_GE(got.size(), 2 * frame.size());
  EXPECT_EQ(got.substr(0, frame.size()), frame);
  EXPECT_EQ(got.substr(frame.size(), frame.size()), frame);

  auto no_conn = srv.Get("/api/backup/dbpelaporan-full-backup", testsupport::TestServer::Auth(token));
  EXPECT_EQ(no_conn.status, 500);
  EXPECT_EQ(no_conn.Json()["message"], "Gagal full backup pelaporan: koneksi database utama belum aktif");
}

// A table that exists and cannot be read (a merge table whose base is gone) ends
// either backup with an error naming it, and no file is left behind.
TEST(Backup, AnUnreadableTableEndsTheBackupNamingIt) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  const std::string base = database::Qualified(b.rep, "merge_base");
  ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + base + " (id INT) ENGINE=MyISAM"));
  ASSERT_TRUE(b.dbs.server->Exec("DROP TABLE " + b.T("202401_0", "scv_simpanan")));
  ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + b.T("202401_0", "scv_simpanan") + " (id INT) ENGINE=MERGE UNION=(" +
                                 base + ")"));
  ASSERT_TRUE(b.dbs.server->Exec("DROP TABLE " + base));
  const size_t before = b.FilesLeft();

  struct Case {
    const char* route;
    const char* message_start;
  };
  for (const Case& c : std::vector<Case>{
           {"/api/backup/scv-backup-file?prefixTable=202401_0",
            "Gagal backup: gagal membaca tabel 202401_0_scv_simpanan: "},
           {"/api/backup/dbpelaporan-full-backup",
            "Gagal full backup pelaporan: gagal membaca definisi 202401_0_scv_simpanan: "},
       }) {
    auto r = b.srv->Get(c.route, b.admin);
    EXPECT_EQ(r.status, 500) << c.route << ": " << r.body.substr(0, 200);
    EXPECT_TRUE(r.Json()["message"].get<std::string>().starts_with(c.message_start)) << r.body;
    EXPECT_EQ(b.FilesLeft(), before) << c.route;
  }
  // A report without the table still backs up: the file says nothing of it, and a restore leaves it as it is.
  b.Register("SCV", "209912_0");
  auto other = b.srv->Get("/api/backup/scv-backup-file?prefixTable=209912_0", b.admin);
  ASSERT_EQ(other.status, 200) << other.body;
  EXPECT_FALSE(nlohmann::json::parse(other.body).contains("scv_nasabah"));
}

// A full restore whose rows break one table part-way: that table keeps exactly
// the rows it had, the reply names it, and the other tables are restored.
TEST(Backup, AFailedTableOfAFullRestoreKeepsItsRows) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  const std::string kew = b.T("202401_0", "scv_kewajiban"), nas = b.T("202401_0", "scv_nasabah");
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + kew + " (id, no_rekening) VALUES (1,'a'),(2,'b'),(3,'c')"));
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + nas + " (id, no_rekening) VALUES (1,'n1')"));
  auto file = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  // The file's kewajiban rows end with a second id 2: the definition refuses it
  // after three good rows.
  auto j = nlohmann::ordered_json::parse(file.body);
  j["202401_0_scv_kewajiban"]["rows"].push_back({{"id", 2}, {"no_rekening", "dup"}});
  const std::string broken = j.dump(2);

  ASSERT_TRUE(b.dbs.server->Exec("UPDATE " + kew + " SET no_rekening = 'changed' WHERE id = 1"));
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + kew + " (id, no_rekening) VALUES (9,'new')"));
  ASSERT_TRUE(b.dbs.server->Exec("UPDATE " + nas + " SET no_rekening = 'changed'"));
  const std::string kew_now = b.Dump(kew);
  const int64_t objects = b.Objects();

  auto r = b.Restore("/api/backup/dbpelaporan-full-restore", broken);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.Json()["message"].get<std::string>().starts_with(
      "Gagal restore database pelaporan: restore tabel 202401_0_scv_kewajiban gagal: 1 dari 4 baris gagal"))
      << r.body;
  EXPECT_EQ(b.Dump(kew), kew_now);
  EXPECT_EQ(b.Dump(nas), "1|n1|NULL|NULL|NULL|NULL|\n");
  EXPECT_EQ(b.Objects(), objects);  // no spare table left behind
}

// Backup, change the rows, restore: every value is back as it was, by type and
// through the full backup.
TEST(Backup, ARoundTripGivesBackEveryValue) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  const std::string name = "202401_0_scv_simpanan";
  const std::string table = database::Qualified(b.rep, name);
  ASSERT_TRUE(b.dbs.server->Exec("DROP TABLE " + table));
  ASSERT_TRUE(b.dbs.server->Exec(
      "CREATE TABLE " + table +
      " (id INT PRIMARY KEY, teks VARCHAR(20), isi TEXT, pilihan ENUM('a','b',''), tgl DATE, waktu DATETIME, "
      "detik DATETIME(6), cap TIMESTAMP NULL, jam TIME, thn YEAR, nominal DECIMAL(18,2), rasio DOUBLE, "
      "kecil FLOAT, besar BIGINT UNSIGNED)"));
  ASSERT_TRUE(b.dbs.server->Exec(
      "INSERT INTO " + table +
      " VALUES "
      "(1,'', '', '', '2024-01-31','2024-01-31 10:20:30','2024-01-31 10:20:30.123456','2024-01-31 10:20:30',"
      "'10:20:30',2024,'1500.25',0.1,1.5,18446744073709551615),"
      "(2,NULL,NULL,NULL,'0000-00-00','0000-00-00 00:00:00','0000-00-00 00:00:00.000000',NULL,"
      "'-838:59:59',NULL,NULL,NULL,NULL,NULL),"
      "(3,' a ','<b> & \\'q\\'','b','0001-01-01','9999-12-31 23:59:59','2024-02-29 00:00:00.5',"
      "'2024-02-29 00:00:00','838:59:59',1901,'-0.01',-1e300,0,0),"
      "(4,'x', NULL, 'a', '2024-02-29', NULL, NULL, NULL, '00:00:00', 0, '0.00', 0, -2.25, 1)"));
  const std::string want = b.Exact(name);
  ASSERT_NE(want.find("[]|[]|[]|"), std::string::npos) << want;
  auto change = [&] {
    ASSERT_TRUE(b.dbs.server->Exec("UPDATE " + table +
                                   " SET teks = IF(teks IS NULL, '', NULL), isi = 'diubah', tgl = '2020-01-01', "
                                   "waktu = NOW(), jam = '01:02:03', nominal = 7"));
    ASSERT_TRUE(b.dbs.server->Exec("DELETE FROM " + table + " WHERE id = 4"));
    ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + table + " (id) VALUES (5)"));
    ASSERT_NE(b.Exact(name), want);
  };

  auto by_type = b.srv->Get("/api/backup/scv-backup-file?prefixTable=202401_0", b.admin);
  ASSERT_EQ(by_type.status, 200) << by_type.body;
  change();
  auto r = b.Restore("/api/backup/scv-restore-file?prefixTable=202401_0", by_type.body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(b.Exact(name), want);

  auto full = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(full.status, 200) << full.body;
  change();
  r = b.Restore("/api/backup/dbpelaporan-full-restore", full.body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(b.Exact(name), want);
}

// A restore says what it restored. Into a prefix whose tables do not exist (a
// report not yet created) nothing is restored: that is refused, naming why, and
// nothing changes. A partial restore names every table whose rows went nowhere.
TEST(Backup, ARestoreSaysWhichTablesItRestoredAndRefusesToRestoreNothing) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  for (const char* t : kScv)
    ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", t) + " (id, no_rekening) VALUES (1,'a'),(2,'b')"));
  auto file = b.srv->Get("/api/backup/scv-backup-file?prefixTable=202401_0", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  // 202402_0 lacks one table and has another of a different shape.
  ASSERT_TRUE(b.dbs.server->Exec("DROP TABLE " + b.T("202402_0", "scv_simpanan_joint")));
  ASSERT_TRUE(b.dbs.server->Exec("DROP TABLE " + b.T("202402_0", "scv_simpanan")));
  ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + b.T("202402_0", "scv_simpanan") + " (id INT PRIMARY KEY)"));
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202402_0", "scv_simpanan") + " VALUES (9)"));
  auto state = [&] {
    std::string out;
    for (const char* t : kScv) out += std::string(t) + ":" + b.Exact("202402_0_" + std::string(t)) + ";";
    return out + std::to_string(b.Objects());
  };
  const auto scv_only = [](const char* member) {
    return R"j({")j" + std::string(member) + R"j(":[{"id":1}],"scv_nasabah":null})j";
  };

  struct Case {
    const char* name;
    std::string prefix;
    std::string file;
    const char* message;
  };
  b.Register("SCV", "202412_9");  // registered, its tables never made
  for (const Case& c : std::vector<Case>{
           {"a report whose tables were never made", "202412_9", file.body,
            "Gagal restore: tidak ada tabel yang dipulihkan: tabel laporan dengan prefix 202412_9 belum ada "
            "(4 tabel dilewati). Buat laporannya terlebih dahulu, atau restore ke prefix laporan asal berkas ini"},
           {"templates without the patch", "", file.body,
            "Gagal restore: tidak ada tabel yang dipulihkan: tabel scv belum ada di database utama (4 tabel "
            "dilewati). Jalankan patch database terlebih dahulu"},
           {"another type's file", "202402_0", R"j({"lbi_2018_01":[{"id":1}],"lbi_2018_02":[{"id":1}]})j",
            "Gagal restore: berkas ini bukan backup scv: 2 anggota bukan tabel backup scv (lbi_2018_01, lbi_2018_02)"},
           {"a file without rows", "202402_0", R"j({"scv_nasabah":null,"scv_kewajiban":[]})j",
            "Gagal restore: tidak ada tabel yang dipulihkan: berkas tidak memuat baris untuk tabel backup scv"},
           {"every table skipped, for different reasons", "202402_0",
            R"j({"_backup":[{"format":2,"module":"SCV","type":"scv","prefix":"202402_0","periode":"202402",)j"
            R"j("database":")j" +
                b.dbs.main_name +
                R"j("}],"scv_simpanan":[{"saldo":1}],"scv_simpanan_joint":[{"id":1}],"x":[{"id":1}]})j",
            "Gagal restore: tidak ada tabel yang dipulihkan: semua tabel dilewati: 202402_0_scv_simpanan (kolom "
            "tidak cocok dengan tabel), 202402_0_scv_simpanan_joint (tabel tidak ada), x (bukan tabel backup scv)"},
           {"the one table missing from a report", "202402_0", scv_only("scv_simpanan_joint"),
            "Gagal restore: tidak ada tabel yang dipulihkan: semua tabel dilewati: 202402_0_scv_simpanan_joint "
            "(tabel tidak ada)"},
       }) {
    const std::string before = state();
    auto r = b.srv->PostMultipart("/api/backup/scv-restore-file", Backups::Confirmed(c.file, c.prefix), b.admin);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    EXPECT_EQ(r.Json()["message"], c.message) << c.name;
    EXPECT_EQ(r.Json()["success"], false) << c.name;
    EXPECT_EQ(state(), before) << c.name;
  }

  auto partial = b.Restore("/api/backup/scv-restore-file?prefixTable=202402_0", file.body);
  ASSERT_EQ(partial.status, 200) << partial.body;
  auto reply = partial.Json();
  const std::string saved = reply["backupSebelum"];
  EXPECT_TRUE(saved.starts_with("scv-202402_0-")) << saved;
  EXPECT_EQ(reply["message"],
            "Restore berhasil: 2 tabel, 4 baris dipulihkan; 2 tabel dilewati: 202402_0_scv_simpanan (kolom tidak "
            "cocok dengan tabel), 202402_0_scv_simpanan_joint (tabel tidak ada). Isi sebelumnya disimpan di " +
                saved);
  EXPECT_EQ(reply["baris"], 4);
  EXPECT_EQ(reply["tabel"], nlohmann::json::parse(R"j([{"table":"202402_0_scv_kewajiban","rows":2},)j"
                                                  R"j({"table":"202402_0_scv_nasabah","rows":2}])j"));
  EXPECT_EQ(reply["skipped"],
            nlohmann::json::parse(R"j([{"table":"202402_0_scv_simpanan","reason":"kolom tidak cocok dengan tabel"},)j"
                                  R"j({"table":"202402_0_scv_simpanan_joint","reason":"tabel tidak ada"}])j"));
  EXPECT_EQ(b.Dump(b.T("202402_0", "scv_nasabah")), "1|a|NULL|NULL|NULL|NULL|\n2|b|NULL|NULL|NULL|NULL|\n");
  EXPECT_EQ(b.Dump(b.T("202402_0", "scv_kewajiban")), "1|a|NULL|NULL|NULL|NULL|\n2|b|NULL|NULL|NULL|NULL|\n");
  EXPECT_EQ(b.Exact("202402_0_scv_simpanan"), "[9]|\n");
}

// A restore over a report asks first: February's backup into January changes
// nothing until the request names January and the file's February; then
// January holds February's rows, and what January held is in the file the
// reply names, which gives January back exactly.
TEST(Backup, ARestoreOverAnotherMonthAsksFirstAndCanBeUndone) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  for (const char* t : kScv) {
    ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", t) +
                                   " VALUES (1,'jan-1',10.5,'2024-01-31','2024-01-31 08:00:00','januari'),"
                                   "(2,'jan-2',NULL,NULL,NULL,'')"));
    ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202402_0", t) +
                                   " VALUES (7,'feb-7',99,'2024-02-29','2024-02-29 09:00:00','februari')"));
  }
  auto checksums = [&](const std::string& prefix) {
    std::string out;
    for (const char* t : kScv) {
      auto r = b.dbs.server->QueryRow("CHECKSUM TABLE " + b.T(prefix, t));
      out += (r && *r ? (**r)[1].Text() : "error") + ";";
    }
    return out;
  };
  const std::string january = checksums("202401_0"), february = checksums("202402_0");
  ASSERT_NE(january, february);
  auto feb = b.srv->Get("/api/backup/scv-backup-file?prefixTable=202402_0", b.admin);
  ASSERT_EQ(feb.status, 200) << feb.body;
  const std::string source = "202402_0@" + b.dbs.main_name;
  auto other_bank = nlohmann::json::parse(feb.body);
  other_bank["_backup"][0]["database"] = "bank_lain";
  other_bank["_backup"][0]["periode"] = "202401";
  other_bank["_backup"][0]["prefix"] = "202401_0";

  // What the page shows before asking: the target now and what the file holds.
  auto preview = b.srv->PostMultipart("/api/backup/scv-restore-preview",
                                      {{"file", feb.body, "f.kx9backup", ""}, {"prefixTable", "202401_0"}}, b.admin);
  ASSERT_EQ(preview.status, 200) << preview.body;
  auto p = preview.Json();
  EXPECT_EQ(p["target"]["module"], "SCV");
  EXPECT_EQ(p["target"]["periode"], "202401");
  EXPECT_EQ(p["target"]["tables"][0]["rows"], 2);
  EXPECT_EQ(p["berkas"]["keterangan"], true);
  EXPECT_EQ(p["berkas"]["periode"], "202402");
  EXPECT_EQ(p["berkas"]["tables"][0]["rows"], 1);
  EXPECT_EQ(p["samaPeriode"], false);
  EXPECT_EQ(p["samaBank"], true);
  EXPECT_EQ(p["konfirmasiPrefix"], "202401_0");
  EXPECT_EQ(p["konfirmasiSumber"], source);
  EXPECT_EQ(checksums("202401_0"), january);

  struct Case {
    const char* name;
    std::string file, confirm_prefix, confirm_source, says;
  };
  const size_t files = b.FilesLeft();
  for (const Case& c : std::vector<Case>{
           {"no confirmation", feb.body, "", "", "konfirmasiPrefix=202401_0"},
           {"the target alone", feb.body, "202401_0", "",
            "berisi laporan SCV Februari 2024 dari database " + b.dbs.main_name + ", bukan laporan SCV Januari 2024 "
            "database"},
           {"another target named", feb.body, "202402_0", source, "konfirmasiPrefix=202401_0"},
           {"another source named", feb.body, "202401_0", "202403_0@" + b.dbs.main_name, "konfirmasiSumber=" + source},
           {"another bank", other_bank.dump(), "202401_0", "", "dari database bank_lain"},
       }) {
    auto r = b.srv->PostMultipart("/api/backup/scv-restore-file",
                                  {{"file", c.file, "f.kx9backup", ""},
                                   {"prefixTable", "202401_0"},
                                   {"konfirmasiPrefix", c.confirm_prefix},
                                   {"konfirmasiSumber", c.confirm_source}},
                                  b.admin);
    EXPECT_EQ(r.status, 409) << c.name << ": " << r.body;
    EXPECT_NE(r.Json()["message"].get<std::string>().find(c.says), std::string::npos) << c.name << ": " << r.body;
    EXPECT_EQ(checksums("202401_0"), january) << c.name;
    EXPECT_EQ(b.FilesLeft(), files) << c.name;
  }

  auto done = b.srv->PostMultipart("/api/backup/scv-restore-file",
                                   {{"file", feb.body, "f.kx9backup", ""},
                                    {"prefixTable", "202401_0"},
                                    {"konfirmasiPrefix", "202401_0"},
                                    {"konfirmasiSumber", source}},
                                   b.admin);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(checksums("202401_0"), february);
  EXPECT_EQ(checksums("202402_0"), february);
  EXPECT_EQ(done.Json()["baris"], 4);
  const std::string saved = done.Json()["backupSebelum"];
  EXPECT_NE(done.Json()["message"].get<std::string>().find("4 tabel, 4 baris dipulihkan"), std::string::npos);

  // The kept file comes back from the server, and puts January back exactly.
  auto kept = b.srv->Get("/api/backup/saved/" + saved, b.admin);
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(b.srv->Get("/api/backup/saved/..%2F" + saved, b.admin).status, 404);
  EXPECT_EQ(b.srv->Get("/api/backup/saved/" + saved, testsupport::TestServer::Auth(b.srv->UserToken(2))).status, 403);
  auto undo = b.Restore("/api/backup/scv-restore-file?prefixTable=202401_0", kept.body);
  ASSERT_EQ(undo.status, 200) << undo.body;
  EXPECT_EQ(checksums("202401_0"), january);
}

// A by-type backup or restore names a registered report of its type's module:
// tables that merely exist under a prefix, a report of another module under it,
// or another module's prefix are refused, and nothing changes (no row, no file).
TEST(Backup, APrefixMustNameARegisteredReportOfTheTypesModule) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  // Under 202401_0 (an SCV report) a table of each other group; under 202403_0
  // (a LAPBUL report) the SCV tables; 20240131_0 is an OBOX report.
  const std::vector<std::pair<std::string, std::string>> made = {
      {"202401_0", "lbi_2018_01"}, {"202401_0", "slik_d01"},    {"202401_0", "ltbpr_A0301"},
      {"202401_0", "obx_cr_006"},  {"202403_0", "scv_nasabah"}, {"202401_LUNAS", "slik_d01"}};
  for (const auto& [prefix, table] : made) {
    ASSERT_TRUE(
        b.dbs.server->Exec("CREATE TABLE " + b.T(prefix, table) + " (id INT PRIMARY KEY, no_rekening VARCHAR(20))"));
    ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T(prefix, table) + " VALUES (1, 'keep')"));
  }
  b.Register("LAPBUL", "202403_0");
  b.Register("OBOX", "20240131_0");
  auto state = [&] {
    std::string out;
    for (const auto& [prefix, table] : made) out += b.Exact(prefix + "_" + table) + ";";
    return out + std::to_string(b.Objects()) + ";" + std::to_string(b.FilesLeft());
  };

  struct Case {
    const char* type;
    const char* prefix;
    const char* member;  // a table of the type that exists under the prefix (or would)
    const char* refusal;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"scv", "202403_0", "scv_nasabah", "prefix 202403_0 bukan laporan SCV yang terdaftar"},
      {"scv", "20240131_0", "scv_nasabah", "prefix 20240131_0 bukan laporan SCV yang terdaftar"},
      {"scv", "202401_0'--", "scv_nasabah", "prefix 202401_0'-- bukan laporan SCV yang terdaftar"},
      {"full", "202401_0", "lbi_2018_01", "prefix 202401_0 bukan laporan LAPBUL yang terdaftar"},
      {"mapping", "202401_0", "lbi_2018_01", "prefix 202401_0 bukan laporan LAPBUL yang terdaftar"},
      {"slik", "202401_0", "slik_d01", "prefix 202401_0 bukan laporan SLIK atau SLIK_LUNAS yang terdaftar"},
      {"slik", "202401_LUNAS", "slik_d01", "prefix 202401_LUNAS bukan laporan SLIK atau SLIK_LUNAS yang terdaftar"},
      {"ltbpr", "202401_0", "ltbpr_A0301", "prefix 202401_0 bukan laporan LTBPR yang terdaftar"},
      {"obox", "202401_0", "obx_cr_006", "prefix 202401_0 bukan laporan OBOX yang terdaftar"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string name = std::string(c.type) + " " + c.prefix;
    const std::string before = state();
    auto backup = b.srv->Get(std::string("/api/backup/") + c.type + "-backup-file?prefixTable=" + c.prefix, b.admin);
    EXPECT_EQ(backup.status, 400) << name << ": " << backup.body;
    EXPECT_EQ(backup.Json()["message"], std::string("Gagal backup: ") + c.refusal) << name;
    const std::string file = std::string(R"j({")j") + c.member + R"j(":[{"id":2,"no_rekening":"new"}]})j";
    auto restore = b.srv->PostMultipart(std::string("/api/backup/") + c.type + "-restore-file",
                                        {{"file", file, "f.kx9backup", ""}, {"prefixTable", c.prefix}}, b.admin);
    EXPECT_EQ(restore.status, 400) << name << ": " << restore.body;
    EXPECT_EQ(restore.Json()["message"], std::string("Gagal restore: ") + c.refusal) << name;
    EXPECT_EQ(state(), before) << name;
  }

  // Registered for the type's module, the same prefixes are taken; SLIK's
  // paid-off reports count as SLIK's.
  b.Register("SLIK_LUNAS", "202401_LUNAS");
  b.Register("LAPBUL", "202401_0");
  for (const auto& [type, prefix, member] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"slik", "202401_LUNAS", "slik_d01"}, {"full", "202401_0", "lbi_2018_01"}}) {
    auto backup = b.srv->Get("/api/backup/" + type + "-backup-file?prefixTable=" + prefix, b.admin);
    ASSERT_EQ(backup.status, 200) << type << ": " << backup.body;
    EXPECT_EQ(nlohmann::json::parse(backup.body)[member][0]["no_rekening"], "keep") << type;
    const std::string file = R"j({")j" + member + R"j(":[{"id":2,"no_rekening":"new"}]})j";
    auto restore =
        b.srv->PostMultipart("/api/backup/" + type + "-restore-file", Backups::Confirmed(file, prefix), b.admin);
    EXPECT_EQ(restore.status, 200) << type << ": " << restore.body;
    EXPECT_TRUE(restore.Json()["message"].get<std::string>().starts_with("Restore berhasil: 1 tabel, 1 baris")) << type;
    EXPECT_EQ(b.Exact(prefix + "_" + member), "[2]|[new]|\n") << type;
  }
}

// Backups and restores name their databases: the service's pooled connection
// keeps the core-banking database, so an unqualified read of status_pelaporan
// (as an SCV job start makes) still reads the core-banking copy.
TEST(Backup, PooledConnectionKeepsItsDatabase) {
  TARVIK_REQUIRE_DB();
  Backups b({}, http::BackupHandler::kMaxRestoreBytes, /*one_connection=*/true);
  ASSERT_TRUE(b.dbs.ok());
  // The core-banking registry holds the fixture's two reports; the reporting database gets a copy of its own.
  ASSERT_TRUE(b.dbs.server->Exec("CREATE TABLE " + database::Qualified(b.rep, "status_pelaporan") +
                                 " (prefix_table VARCHAR(20))"));
  ASSERT_TRUE(
      b.dbs.server->Exec("INSERT INTO " + database::Qualified(b.rep, "status_pelaporan") + " VALUES ('pelaporan')"));
  auto check = [&](const char* after) {
    auto cur = b.db->QueryRow(
        "SELECT DATABASE(), (SELECT GROUP_CONCAT(prefix_table ORDER BY prefix_table) FROM status_pelaporan)");
    ASSERT_TRUE(cur && *cur) << after;
    EXPECT_EQ((**cur)[0].Text(), b.dbs.main_name) << after;
    EXPECT_EQ((**cur)[1].Text(), "202401_0,202402_0") << after;
  };
  auto full = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(full.status, 200) << full.body;
  check("full backup");
  ASSERT_EQ(b.Restore("/api/backup/dbpelaporan-full-restore", full.body).status, 200);
  check("full restore");
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", "scv_nasabah") + " (id) VALUES (1)"));
  auto scv = b.srv->Get("/api/backup/scv-backup-file?prefixTable=202401_0", b.admin);
  ASSERT_EQ(scv.status, 200);
  ASSERT_EQ(b.Restore("/api/backup/scv-restore-file?prefixTable=202402_0", scv.body).status, 200);
  check("by-type backup and restore");
}

// The kind of a restore is the file's: a file of another type (by its record,
// or, without one, by its tables) and a file naming a table twice are refused
// before any question, and nothing changes.
TEST(Backup, TheKindComesFromTheFileAndEachTableOnce) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202401_0", "scv_nasabah") + " (id) VALUES (1),(2)"));
  const std::string lapbul_record = R"j({"_backup":[{"format":2,"module":"LAPBUL","type":"full","prefix":"202402_0",)j"
                                    R"j("periode":"202402","database":")j" +
                                    b.dbs.main_name + R"j("}],"lbi_2018_01":[{"id":1}]})j";
  struct Case {
    const char* name;
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"another type by its record", lapbul_record,
       "berkas ini berisi backup Laporan Bulanan BPR (LAPBUL) laporan LAPBUL Februari 2024, bukan backup SCV LPS; "
       "pilih jenis backup \"Laporan Bulanan BPR (LAPBUL)\" untuk berkas ini"},
      {"another type by its tables", R"j({"lbi_2018_01":[{"id":1}],"scv_nasabah":[{"id":1}]})j",
       "berkas ini bukan backup scv: 1 anggota bukan tabel backup scv (lbi_2018_01)"},
      {"a table twice", R"j({"scv_nasabah":[{"id":7}],"scv_nasabah":[{"id":8}]})j",
       "berkas backup tidak valid: tabel scv_nasabah disebut dua kali"},
      {"a table twice in another case", R"j({"scv_nasabah":[{"id":7}],"SCV_NASABAH":[{"id":8}]})j",
       "berkas backup tidak valid: tabel SCV_NASABAH disebut dua kali"},
  };
  const std::string before = b.Exact("202401_0_scv_nasabah");
  for (const auto& c : cases) {
    auto preview = b.srv->PostMultipart("/api/backup/scv-restore-preview",
                                        {{"file", c.file, "f.kx9backup", ""}, {"prefixTable", "202401_0"}}, b.admin);
    EXPECT_EQ(preview.status, 400) << c.name << ": " << preview.body;
    EXPECT_EQ(preview.Json()["message"], "Gagal membaca berkas backup: " + c.message) << c.name;
    auto r = b.Restore("/api/backup/scv-restore-file?prefixTable=202401_0", c.file);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
    EXPECT_EQ(r.Json()["message"], "Gagal restore: " + c.message) << c.name;
    EXPECT_EQ(b.Exact("202401_0_scv_nasabah"), before) << c.name;
    EXPECT_EQ(b.FilesLeft(), 0u) << c.name;
  }
}

// One restore per report at a time: while one holds it, a second restore, a
// delete and a start of a job of it are refused, and the other way round.
TEST(Backup, OneRestorePerReportAtATime) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  const std::string file = R"j({"scv_nasabah":[{"id":1}]})j";
  {
    auto held = service::report::HoldReportForRestore("SCV", "202401_0", nullptr);
    ASSERT_TRUE(held) << held.error().Message();
    auto second = b.Restore("/api/backup/scv-restore-file?prefixTable=202401_0", file);
    EXPECT_EQ(second.status, 409) << second.body;
    EXPECT_EQ(second.Json()["message"],
              "Gagal restore: Laporan SCV Januari 2024 sedang direstore oleh permintaan lain: tunggu hingga restore itu "
              "selesai");
    EXPECT_EQ(b.Exact("202401_0_scv_nasabah"), "");
    // Another report of the module, and the same prefix of another module, are not held.
    EXPECT_EQ(b.Restore("/api/backup/scv-restore-file?prefixTable=202402_0", file).status, 200);
    EXPECT_TRUE(service::report::HoldReportForRestore("LAPBUL", "202401_0", nullptr));
    auto del = service::report::HoldReportForDelete("SCV", "202401_0", nullptr);
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error().Message(),
              "Laporan SCV Januari 2024 tidak dapat dihapus: laporan ini sedang direstore. Coba lagi setelah restore "
              "selesai");
    auto start = service::report::HoldReportForStart("SCV", "202401_0");
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().Message(), "Laporan SCV Januari 2024 sedang direstore: proses tidak dapat dimulai");
  }
  {
    auto deleting = service::report::HoldReportForDelete("SCV", "202401_0", nullptr);
    ASSERT_TRUE(deleting);
    auto r = b.Restore("/api/backup/scv-restore-file?prefixTable=202401_0", file);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.Json()["message"], "Gagal restore: Laporan SCV Januari 2024 sedang dihapus: restore tidak dapat dijalankan");
  }
  auto done = b.Restore("/api/backup/scv-restore-file?prefixTable=202401_0", file);
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(b.Exact("202401_0_scv_nasabah"), "[1]|NULL|NULL|NULL|NULL|NULL|\n");
}

// A report's hold is the bank's too: another installation on the bank (here a
// connection of its own holding the report's named lock) keeps this one's
// delete, start and whole-database restore out, naming the report, and this
// one's holds keep the other installation's out.
TEST(Backup, ReportHoldsAreKeptByTheBanksDatabase) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  auto registration = service::report::UseHoldServer([&] {
    return service::report::HoldServer{b.dbs.main, b.dbs.main_name};
  });
  auto file = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  auto other = service::OpenOwnConnection(*b.dbs.main, "", 1);  // the other installation
  ASSERT_TRUE(other);
  auto lock_of = [&](const char* report) {
    return service::report::HoldLockName(b.dbs.main_name, "SCV", report);
  };
  auto take = [&](const char* report) {
    auto r = (*other)->QueryRow("SELECT GET_LOCK(?, 0)", lock_of(report));
    return r && *r && (**r)[0].AsInt() == 1;
  };
  auto give = [&](const char* report) { (void)(*other)->QueryRow("SELECT RELEASE_LOCK(?)", lock_of(report)); };
  const std::string before = b.Exact("202402_0_scv_nasabah");

  ASSERT_TRUE(take("202402_0"));
  const std::string elsewhere = "sedang diproses, dihapus atau direstore oleh server lain pada bank ini";
  auto del = service::report::HoldReportForDelete("SCV", "202402_0", nullptr);
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Message(), "Laporan SCV Februari 2024 tidak dapat dihapus: laporan ini " + elsewhere);
  auto start = service::report::HoldReportForStart("SCV", "202402_0");
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().Message(), "Laporan SCV Februari 2024 " + elsewhere + ": proses tidak dapat dimulai");
  auto full = b.Restore(kFullRestore, file.body);
  EXPECT_EQ(full.status, 409) << full.body;
  EXPECT_NE(full.body.find("Laporan SCV Februari 2024 " + elsewhere), std::string::npos) << full.body;
  EXPECT_EQ(b.Exact("202402_0_scv_nasabah"), before);
  // The refused restore gave back the holds it took before the one it met.
  EXPECT_TRUE(take("202401_0"));
  give("202401_0");
  // Another report is not held by it.
  EXPECT_TRUE(service::report::HoldReportForStart("SCV", "202401_0"));
  give("202402_0");

  // This installation's holds keep the other's out while they live, and no longer.
  for (int kind = 0; kind < 3; ++kind) {
    auto hold = kind == 0   ? service::report::HoldReportForStart("SCV", "202402_0")
                : kind == 1 ? service::report::HoldReportForDelete("SCV", "202402_0", nullptr)
                            : service::report::HoldReportForRestore("SCV", "202402_0", nullptr);
    ASSERT_TRUE(hold) << kind << ": " << hold.error().Message();
    EXPECT_FALSE(take("202402_0")) << kind;
    hold = service::report::ReportHold();
    EXPECT_TRUE(take("202402_0")) << kind;
    give("202402_0");
  }

  // A run going on here refuses the whole-database restore, naming its report.
  {
    auto run = service::report::HoldReportForStart("SCV", "202401_0");
    ASSERT_TRUE(run);
    auto r = b.Restore(kFullRestore, file.body);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_NE(r.body.find("Laporan SCV Januari 2024"), std::string::npos) << r.body;
  }

  // While a whole-database restore runs (held up by a table it reads), no job
  // of any report starts, here or on the other installation.
  auto blocker = service::OpenOwnConnection(*b.dbs.main, "", 1);
  ASSERT_TRUE(blocker);
  ASSERT_TRUE((*blocker)->Exec("LOCK TABLES " + b.T("202402_0", "scv_nasabah") + " WRITE"));
  testsupport::Reply during;
  std::thread restoring([&] { during = b.Restore(kFullRestore, file.body); });
  EXPECT_TRUE(testsupport::StatementSeen(*b.dbs.server, "202402_0_scv_nasabah"));
  for (auto [report, name] : {std::pair{"202401_0", "SCV Januari 2024"}, std::pair{"202402_0", "SCV Februari 2024"}}) {
    auto s = service::report::HoldReportForStart("SCV", report);
    ASSERT_FALSE(s) << report;
    EXPECT_EQ(s.error().Message(), "Laporan " + std::string(name) + " sedang direstore: proses tidak dapat dimulai");
    EXPECT_FALSE(take(report)) << report;
  }
  ASSERT_TRUE((*blocker)->Exec("UNLOCK TABLES"));
  restoring.join();
  EXPECT_EQ(during.status, 200) << during.body;
  EXPECT_TRUE(service::report::HoldReportForStart("SCV", "202402_0"));
  EXPECT_TRUE(take("202402_0"));
  give("202402_0");
}

// A whole-database restore brings a report's registry row back with its
// tables: a report deleted since the backup is listed again, never left as
// tables alone; a report still registered keeps its one row.
TEST(Backup, FullRestoreListsAgainTheReportsWhoseTablesItBringsBack) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202402_0", "scv_nasabah") + " (id) VALUES (5)"));
  ASSERT_TRUE(b.dbs.main->Exec("UPDATE status_pelaporan SET status_lapor = 'Sudah Lapor' WHERE prefix_table = ?",
                               std::string("202402_0")));
  auto registry = [&] {
    std::string out;
    auto st = b.dbs.main->QueryEach(
        "SELECT s.kode_laporan, s.prefix_table, s.periode, s.status_lapor FROM status_pelaporan s ORDER BY 2, 1",
        [&](const database::Row& r) {
          for (const auto& v : r.Values()) out += (v.IsNull() ? "NULL" : v.Text()) + "|";
          out += "\n";
          return true;
        });
    EXPECT_TRUE(st) << st.error().Message();
    return out;
  };
  const std::string listed = registry();
  auto file = b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin);
  ASSERT_EQ(file.status, 200) << file.body;
  // The report is deleted: its registry row and its tables go.
  ASSERT_TRUE(b.dbs.main->Exec("DELETE FROM status_pelaporan WHERE prefix_table = ?", std::string("202402_0")));
  for (const char* t : kScv) ASSERT_TRUE(b.dbs.server->Exec("DROP TABLE " + b.T("202402_0", t)));

  auto r = b.Restore(kFullRestore, file.body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(b.Exact("202402_0_scv_nasabah"), "[5]|NULL|NULL|NULL|NULL|NULL|\n");
  EXPECT_EQ(registry(), listed);
}

// Files of earlier versions are read as they meant it: null was a table
// without rows and empties it when the file is a whole backup of its type; []
// was a table missing or unreadable and leaves it; a file naming only some
// tables keeps the old reading. Files of this version empty every table they
// hold empty. Members find their tables in any letter case, and the reply
// counts the rows each table holds afterwards.
TEST(Backup, EmptyTablesAreReadAsEachVersionMeantThem) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  const std::string main = b.dbs.main_name;
  auto record = [&](int format) {
    std::string r = R"j("_backup":[{)j";
    if (format) r += R"j("format":)j" + std::to_string(format) + ",";
    return r + R"j("module":"SCV","type":"scv","prefix":"202402_0","periode":"202402","database":")j" + main +
           R"j("}],)j";
  };
  const std::string rows = R"j("scv_nasabah":[{"id":5,"no_rekening":"baru"}])j";
  const std::string olds = R"j("scv_kewajiban":null,"scv_simpanan":[],"scv_simpanan_joint":null)j";
  struct Case {
    const char* name;
    std::string file;
    std::string kept;     // tables (by template) that keep their rows, the others are emptied
    std::string emptied;  // the reply's dikosongkan
  };
  const std::vector<Case> cases = {
      {"no record, whole", "{" + rows + "," + olds + "}", "scv_simpanan",
       "202402_0_scv_kewajiban:3,202402_0_scv_simpanan_joint:3,"},
      {"no record, some tables", R"j({"scv_nasabah":[{"id":5,"no_rekening":"baru"}],"scv_kewajiban":null})j",
       "scv_kewajiban,scv_simpanan,scv_simpanan_joint", ""},
      {"record without format, whole", "{" + record(0) + rows + "," + olds + "}", "scv_simpanan",
       "202402_0_scv_kewajiban:3,202402_0_scv_simpanan_joint:3,"},
      {"this version", "{" + record(2) + rows + "," + olds + "}", "",
       "202402_0_scv_kewajiban:3,202402_0_scv_simpanan:3,202402_0_scv_simpanan_joint:3,"},
      {"this version, names in capitals", "{" + record(2) + R"j("SCV_NASABAH":[{"id":5,"no_rekening":"baru"}]})j",
       "scv_kewajiban,scv_simpanan,scv_simpanan_joint", ""},
  };
  for (const auto& c : cases) {
    for (const char* t : kScv) {
      ASSERT_TRUE(b.dbs.server->Exec("DELETE FROM " + b.T("202402_0", t)));
      ASSERT_TRUE(b.dbs.server->Exec("INSERT INTO " + b.T("202402_0", t) + " (id) VALUES (1),(2),(3)"));
    }
    auto r = b.Restore("/api/backup/scv-restore-file?prefixTable=202402_0", c.file);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    auto j = r.Json();
    std::string emptied;
    for (const auto& e : j["dikosongkan"]) emptied += e["table"].get<std::string>() + ":" + e["rows"].dump() + ",";
    EXPECT_EQ(emptied, c.emptied) << c.name;
    EXPECT_EQ(b.Exact("202402_0_scv_nasabah"), "[5]|[baru]|NULL|NULL|NULL|NULL|\n") << c.name;
    for (const char* t : {"scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"}) {
      const bool kept = c.kept.find(t) != std::string::npos;
      EXPECT_EQ(b.Exact("202402_0_" + std::string(t)).empty(), !kept) << c.name << ": " << t;
    }
    // Each table the reply names holds what the reply says.
    int64_t sum = 0;
    for (const auto& e : j["tabel"]) {
      auto n =
          b.dbs.server->QueryRow("SELECT COUNT(*) FROM " + database::Qualified(b.rep, e["table"].get<std::string>()));
      ASSERT_TRUE(n && *n) << c.name;
      EXPECT_EQ(e["rows"], (**n)[0].AsInt()) << c.name << ": " << e["table"];
      sum += e["rows"].get<int64_t>();
    }
    EXPECT_EQ(j["baris"], sum) << c.name;
    if (!c.emptied.empty())
      EXPECT_NE(j["message"].get<std::string>().find("tabel dikosongkan: 202402_0_scv_kewajiban (3 baris)"),
                std::string::npos)
          << c.name << ": " << j["message"];
  }
}

// Saved files are listed newest first, with the rule that keeps them, and the
// rule removes the oldest of a report once a restore has kept a new one.
TEST(Backup, SavedFilesAreListedAndKeptByTheRule) {
  TARVIK_REQUIRE_DB();
  Backups b({}, http::BackupHandler::kMaxRestoreBytes, false, service::KeepRule{2, 1});
  ASSERT_TRUE(b.dbs.ok());
  const std::string file = R"j({"scv_nasabah":[{"id":1}]})j";
  std::vector<std::string> saved;
  for (const char* prefix : {"202401_0", "202401_0", "202402_0", "202401_0"}) {
    auto r = b.Restore(std::string("/api/backup/scv-restore-file?prefixTable=") + prefix, file);
    ASSERT_EQ(r.status, 200) << r.body;
    saved.push_back(r.Json()["backupSebelum"]);
  }
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(b.Restore(kFullRestore, b.srv->Get("/api/backup/dbpelaporan-full-backup", b.admin).body).status, 200);
  auto list = b.srv->Get("/api/backup/saved", b.admin);
  ASSERT_EQ(list.status, 200) << list.body;
  auto j = list.Json();
  EXPECT_EQ(j["simpanPerLaporan"], 2);
  EXPECT_EQ(j["simpanDatabase"], 1);
  EXPECT_NE(j["aturan"].get<std::string>().find("2 berkas terakhir per laporan"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& f : j["berkas"]) {
    names.push_back(f["name"]);
    EXPECT_EQ(f["waktu"].get<std::string>().substr(19), " WIB");
  }
  // 202401_0 keeps its two newest, 202402_0 its one, the whole database its newest.
  ASSERT_EQ(names.size(), 4u) << list.body;
  EXPECT_TRUE(names[0].starts_with("dbpelaporan-full-")) << names[0];
  EXPECT_EQ(std::set<std::string>(names.begin() + 1, names.end()),
            (std::set<std::string>{saved[1], saved[2], saved[3]}));
  EXPECT_EQ(b.srv->Get("/api/backup/saved/" + saved[0], b.admin).status, 404);
  EXPECT_EQ(b.srv->Get("/api/backup/saved/" + saved[3], b.admin).status, 200);
  EXPECT_EQ(b.srv->Get("/api/backup/saved", testsupport::TestServer::Auth(b.srv->UserToken(2))).status, 403);
}

// Backup files are the owner's alone and gone once sent; the full backup of the
// reporting database is an administrator's action.
TEST(Backup, FilesAreOwnerOnlyAndGoneOnceSent) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  auto path = b.svc->BackupByType("scv", "202401_0");
  ASSERT_TRUE(path) << path.error().Message();
  // Under the server's own folder, never the system's temporary one.
  EXPECT_TRUE(path->starts_with(b.svc->Saved().DownloadDir() + "/")) << *path;
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& dir : {b.svc->Saved().Dir(), b.svc->Saved().DownloadDir()}) {
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  std::filesystem::remove(*path);

  auto staf = testsupport::TestServer::Auth(b.srv->UserToken(2));
  auto refused = b.srv->Get("/api/backup/dbpelaporan-full-backup", staf);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Json()["responseMessage"], "Akses ditolak: hanya administrator");
  for (const auto& [route, who] :
       std::vector<std::pair<std::string, http::Headers>>{{"/api/backup/scv-backup-file?prefixTable=202401_0", staf},
                                                          {"/api/backup/dbpelaporan-full-backup", b.admin}}) {
    auto r = b.srv->Get(route, who);
    ASSERT_EQ(r.status, 200) << route << ": " << r.body;
    EXPECT_TRUE(nlohmann::json::parse(r.body, nullptr, false).is_object()) << route;
    size_t left = 1;
    for (int i = 0; i < 200 && (left = b.FilesLeft()) > 0; ++i)  // removed once the reply is out
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(left, 0u) << route;
  }
}

// Backups started in one second share a name's stem: each gets a file of its
// own, none is refused for the name another claimed first.
TEST(Backup, BackupsStartedTogetherEachGetTheirOwnFile) {
  TARVIK_REQUIRE_DB();
  Backups b;
  ASSERT_TRUE(b.dbs.ok());
  constexpr int kEach = 6;
  std::vector<Result<std::string>> paths(2 * kEach, Fail("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kEach; ++i)
    threads.emplace_back([&, i] {
      paths[i] = i < kEach ? b.svc->BackupFullPelaporan() : b.svc->BackupByType("scv", "202401_0");
    });
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (const auto& p : paths) {
    ASSERT_TRUE(p) << p.error().Message();
    names.insert(*p);
  }
  EXPECT_EQ(names.size(), paths.size());
  EXPECT_EQ(b.FilesLeft(), paths.size());
}

}  // namespace
}  // namespace tarvik
