/*
 * Sends HTTP requests to the setting, reference and audit handlers over temporary databases and
 * checks statuses, reply bodies and what was stored. The fixture builds the chain in one
 * direction: databases, then config and pool, then services, then handlers, then the server that
 * mounts their routes. Tests that touch settings call SysParams() first, because the settings
 * table does not exist before that; the reference tests create their own tables. Some tests also
 * use the service objects directly, and since the handlers hold the same instances, cached values
 * and audit rows are shared between both ways in.
 */
#include <gtest/gtest.h>

#include "config/manager.h"
#include "internal/delivery/http/audit_handler.h"
#include "internal/delivery/http/parameter_handler.h"
#include "internal/delivery/http/reference_handler.h"
#include "internal/repository/mysql/parameter_repository.h"
#include "internal/repository/mysql/reference_repository.h"
#include "internal/service/audit_service.h"
#include "internal/service/parameter_service.h"
#include "internal/service/reference_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/pool.h"
#include "tests/support/httptest.h"
#include "tests/support/testdb.h"

namespace tarvik {
namespace {

using nlohmann::json;
using testsupport::TestServer;

// A failed ASSERT in a helper leaves only the helper, so the calling test is marked as failed but
// goes on with its next line.
void Exec(database::DB& db, const std::string& sql) {
  auto r = db.Exec(sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().Message();
}

// Every handler of the area over real databases, behind the real middleware.
class ParamsHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVIK_REQUIRE_DB();
    dbs_ = std::make_unique<testsupport::TempDatabases>();
    // A fatal failure in SetUp() keeps GoogleTest from running the test body, so the tests need
    // not check the databases again.
    ASSERT_TRUE(dbs_->ok());
    cfg_ = std::make_shared<config::Manager>("", dbs_->Config());
    // The main database fills both the first and the third slot, so tables made through dbs_->main
    // are seen through either of them.
    pool_ = std::make_shared<database::DBPool>(dbs_->main, dbs_->sys, dbs_->main);
    // Kept as a member because RefreshReadsChangedValues asks this same instance for values that
    // the handler's refresh route is meant to clear.
    sys_param_ = std::make_shared<service::SysParamService>(cfg_, pool_);
    params_ = std::make_shared<http::ParameterHandler>(
        std::make_shared<service::ParameterService>(cfg_, std::make_shared<repository::ParameterRepository>(pool_)),
        sys_param_);
    refs_ = std::make_shared<http::ReferenceHandler>(
        std::make_shared<service::ReferenceService>(std::make_shared<repository::ReferenceRepository>(pool_)));
    // The second database is named after the main one, with its own suffix, and exists before the
    // audit service is given the main name.
    Exec(*dbs_->server, "CREATE DATABASE " + database::Quote(dbs_->main_name + "_pelaporan"));
    audit_svc_ = std::make_shared<service::AuditService>(dbs_->main, dbs_->main_name);
    // The table has to be there before AuditPagesOnEveryPath writes its batch through LogBatch().
    ASSERT_TRUE(audit_svc_->EnsureTable());
    audit_ = std::make_shared<http::AuditHandler>(audit_svc_);
    // The callback uses the handler members through this, so the handlers must be built before the
    // server. All routes go on the first group, whose paths the tests reach under /api.
    srv_ = std::make_unique<TestServer>([this](http::Routes& api, http::Routes&) {
      params_->RegisterRoutes(api);
      refs_->RegisterRoutes(api);
      audit_->RegisterRoutes(api);
    });
    // The tokens come from the server, so the headers can only be made once it exists.
    admin_ = TestServer::Auth(srv_->AdminToken());
    user_ = TestServer::Auth(srv_->UserToken(2));
  }
  void SysParams() {
    Exec(*dbs_->sys,
         "CREATE TABLE sys_mysysid (KEYNAME VARCHAR(100) NOT NULL PRIMARY KEY, keyvalue TEXT, keyvalue1 TEXT, "
         "keyvalue2 TEXT, KETERANGAN TEXT)");
    // The rows differ on purpose: LBI_A has both keyvalue and keyvalue2, LBI_BLANK has only spaces
    // in keyvalue2, and ZZZ has a prefix that the list leaves out.
    Exec(*dbs_->sys,
         "INSERT INTO sys_mysysid VALUES ('SYS_INDEX_MY_ID','2',NULL,NULL,NULL),('LBI_A','a0',NULL,'a2','ket'),"
         "('LBI_BLANK','dasar',NULL,'  ',NULL),('ZZZ','z',NULL,NULL,NULL)");
  }

  // Members are destroyed in reverse order of declaration: the server goes before the handlers,
  // services and pool behind it, and the temporary databases go last. Keep that order when adding
  // a member.
  std::unique_ptr<testsupport::TempDatabases> dbs_;
  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<service::SysParamService> sys_param_;
  std::shared_ptr<service::AuditService> audit_svc_;
  std::shared_ptr<http::ParameterHandler> params_;
  std::shared_ptr<http::ReferenceHandler> refs_;
  std::shared_ptr<http::AuditHandler> audit_;
  std::unique_ptr<TestServer> srv_;
  http::Headers admin_, user_;
};

TEST_F(ParamsHttpTest, ListAndGetKeepFieldOrder) {
  SysParams();
  auto list = srv_->Get("/api/setting-parameter", user_);
  ASSERT_EQ(list.status, 200) << list.body;
  // The raw text is searched because parsing would sort the keys and hide the field order. The row
  // holds '2' in keyvalue and null in keyvalue2, and KEYVALUE shows the latter.
  EXPECT_NE(list.body.find(R"({"KEYNAME":"SYS_INDEX_MY_ID","KEYVALUE":null,"KETERANGAN":null})"), std::string::npos)
      << list.body;
  auto j = list.Json();
  EXPECT_EQ(j["responseMessage"], "Daftar setting parameter");
  ASSERT_EQ(j["responseData"].size(), 3u);            // ZZZ has no listed prefix
  EXPECT_EQ(j["responseData"][1]["KEYVALUE"], "  ");  // the editor shows the column, not the fallback

  // A key that the list leaves out can still be fetched by name, and the slik path reads the same
  // table.
  auto one = srv_->Get("/api/setting-parameter-slik/ZZZ", user_);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.Json()["responseData"]["KEYNAME"], "ZZZ");
  auto none = srv_->Get("/api/setting-parameter/NOPE", user_);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.Json()["responseMessage"], "Data tidak ditemukan");
}

// The cases share one table and run in order: ZZZ is saved again, then deleted, and only then is a
// second delete answered with 404. PUT takes the old key from the path and the new one from the
// body, so LBI_A becomes LBI_B; when the path's key does not exist, the body's key is inserted
// instead.
TEST_F(ParamsHttpTest, WritesAnswerTheStatedReplies) {
  SysParams();
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
    std::string message;
    // A nullptr here becomes JSON null, which is what refused requests carry as responseData.
    json data;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"rename", "PUT", "/api/setting-parameter/LBI_A", R"({"keyname":"LBI_B","keyvalue":"v","keterangan":"k"})", 200,
       "✅ Berhasil update setting parameter", json{{"id", "LBI_A"}, {"mode", "update"}, {"param_key", "LBI_B"}}},
      {"insert", "PUT", "/api/setting-parameter-slik/NOPE", R"({"keyname":"SLIK_NEW","keyvalue":null})", 200,
       "🆕 Parameter baru berhasil ditambahkan", json{{"mode", "insert"}, {"param_key", "SLIK_NEW"}}},
      {"create existing", "POST", "/api/setting-parameter", R"({"keyname":"ZZZ","keyvalue":"baru","extra":1})", 200,
       "Berhasil simpan setting parameter", json{{"param_key", "ZZZ"}}},
      {"create without key", "POST", "/api/setting-parameter-slik", R"({"keyvalue":"x"})", 400,
       "Gagal simpan: keyname wajib diisi", nullptr},
      {"blank key", "PUT", "/api/setting-parameter/ZZZ", R"({"keyname":"  "})", 400,
       "Gagal update atau insert: keyname wajib diisi", nullptr},
      {"not json", "POST", "/api/setting-parameter", "{keyname", 400, "Format request tidak valid", nullptr},
      {"delete", "DELETE", "/api/setting-parameter/ZZZ", "", 200, "Berhasil hapus", json{{"deleted", {{"id", "ZZZ"}}}}},
      {"delete missing", "DELETE", "/api/setting-parameter/ZZZ", "", 404, "Data tidak ditemukan", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = srv_->Request(c.method, c.path, c.body, admin_);
    EXPECT_EQ(r.status, c.status) << r.body;
    auto j = r.Json();
    EXPECT_EQ(j["responseMessage"], c.message);
    // The whole value is compared, so an additional field in the reply fails the case too.
    EXPECT_EQ(j["responseData"], c.data);
  }
  // Reading back under the new key shows that the rename reached the table and was not just
  // reported.
  auto renamed = srv_->Get("/api/setting-parameter/LBI_B", user_).Json()["responseData"];
  EXPECT_EQ(renamed, (json{{"KEYNAME", "LBI_B"}, {"KEYVALUE", "v"}, {"KETERANGAN", "k"}}));
  EXPECT_EQ(srv_->Get("/api/setting-parameter/SLIK_NEW", user_).Json()["responseData"]["KEYVALUE"], nullptr);
}

// A typo in the balance method would silently select the journal: keys with a
// known set take one of its values (in the offered spelling) and refuse others.
TEST_F(ParamsHttpTest, KnownValueSetsAreOfferedAndEnforced) {
  SysParams();
  auto choices = srv_->Get("/api/setting-parameter-pilihan", user_);
  ASSERT_EQ(choices.status, 200) << choices.body;
  // If the key is not among the choices, method stays null and the comparison below fails. The
  // order of the offered values counts as well, since JSON arrays compare element by element.
  json method, all = choices.Json()["responseData"];
  for (const auto& c : all)
    if (c["KEYNAME"] == "LBI_METODE_PERHITUNGAN") method = c;
  EXPECT_EQ(method["pilihan"], (json{"RE Folder", "RE Gabung", "History"}));

  // Input is matched without regard to case or outer spaces, then stored as offered: " re folder "
  // becomes "RE Folder" and "ya" becomes "YA". An empty value is accepted for a key with a known
  // set, and LBI_SANDI_BANK, which has none, keeps its text as sent.
  struct Case {
    const char* name;
    std::string key, value;
    int status;
    std::string stored;  // "" when refused
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"typo refused", "LBI_METODE_PERHITUNGAN", "Histori salah ketik", 400, ""},
      {"any case, offered spelling", "LBI_METODE_PERHITUNGAN", " re folder ", 200, "RE Folder"},
      {"journal", "LBI_METODE_PERHITUNGAN", "HISTORY", 200, "History"},
      {"generation", "LBI_VARIAN_PQA", "pqa gen 2", 200, "PQA Gen 2"},
      {"generation typo", "OBX_VARIAN_PQA", "Gen 3", 400, ""},
      {"switch", "SLIK_INSERT_M01", "ya", 200, "YA"},
      {"switch other text", "LBI_MANIPULASI_NILAI_AGUNAN", "1", 400, ""},
      {"empty is unset", "SLIK_INSERT_M01", "", 200, ""},
      {"free text elsewhere", "LBI_SANDI_BANK", "600999", 200, "600999"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Path and body carry the same key, so no case is a rename. None of these keys is in the
    // seeded rows, so the first accepted PUT for a key inserts it.
    json body = {{"keyname", c.key}, {"keyvalue", c.value}, {"keterangan", ""}};
    auto r = srv_->Request("PUT", "/api/setting-parameter/" + c.key, body.dump(), admin_);
    EXPECT_EQ(r.status, c.status) << r.body;
    // Refused cases stop here, because a key that was never accepted has no row to read back.
    if (c.status != 200) {
      EXPECT_NE(r.Json()["responseMessage"].get<std::string>().find("tidak dikenal untuk " + c.key), std::string::npos);
      continue;
    }
    auto got = srv_->Get("/api/setting-parameter/" + c.key, user_).Json()["responseData"]["KEYVALUE"];
    EXPECT_EQ(got, c.stored);
  }
}

// A signed-in user who is no administrator gets 403 on each write route, while a request without a
// token gets 401 even for reading.
TEST_F(ParamsHttpTest, WritesAreForAdministratorsOnly) {
  SysParams();
  for (auto [method, path] :
       {std::pair{"POST", "/api/setting-parameter"}, std::pair{"PUT", "/api/setting-parameter/ZZZ"},
        std::pair{"DELETE", "/api/setting-parameter-slik/ZZZ"}}) {
    // The body names a valid key, so the refusal can only come from the caller's role and not from
    // the input check.
    auto r = srv_->Request(method, path, R"({"keyname":"ZZZ"})", user_);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.Json()["responseMessage"], "Akses ditolak: hanya administrator");
  }
  EXPECT_EQ(srv_->Get("/api/setting-parameter-slik/ZZZ").status, 401);
  EXPECT_EQ(srv_->Get("/api/setting-parameter/ZZZ", user_).Json()["responseData"]["KEYVALUE"], nullptr);
}

TEST_F(ParamsHttpTest, RefreshReadsChangedValues) {
  SysParams();
  // keyvalue2 wins over keyvalue, so the answer is "a2" and not "a0". This first read also puts
  // the value in the cache, which the check after the PUT depends on.
  EXPECT_EQ(sys_param_->GetVal("LBI_A"), "a2");
  // The two spaces in keyvalue2 count as blank, so the value falls back to keyvalue.
  EXPECT_EQ(sys_param_->GetVal("LBI_BLANK"), "dasar");
  auto put = srv_->Put("/api/setting-parameter/LBI_A", R"({"keyname":"LBI_A","keyvalue":"a3"})", admin_);
  ASSERT_EQ(put.status, 200);
  EXPECT_EQ(sys_param_->GetVal("LBI_A"), "a2");  // the editor leaves the cache alone
  // This route is called with the plain user's headers, and its reply is bare text, not JSON.
  auto r = srv_->Post("/api/admin/refresh-sysparam", "", user_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "SysParam & CkpnParam cache cleared");
  EXPECT_EQ(sys_param_->GetVal("LBI_A"), "a3");
}

// Only the form code and record id vary between entries. The angle brackets in NilaiBaru are there
// for the escaping check, and the description is left unset so that it shows up as an empty
// string.
service::AuditAdjustmentEntry Entry(const std::string& form, int i) {
  service::AuditAdjustmentEntry e;
  e.Modul = "LAPBUL";
  e.Periode = "202410";
  e.PrefixTable = "202410_0";
  e.FormCode = form;
  e.TableName = "lbi_2018_05";
  e.RecordID = std::to_string(i);
  e.FieldName = "kualitas";
  e.TipePenyesuaian = "KODE_DEFAULT";
  e.NilaiBaru = "<1>";
  return e;
}

TEST_F(ParamsHttpTest, AuditPagesOnEveryPath) {
  std::vector<service::AuditAdjustmentEntry> entries;
  // Record ids run from 1 to 70 in insertion order, which lets the paging check tell from an id
  // which row it got.
  for (int i = 1; i <= 70; ++i) entries.push_back(Entry("F05", i));
  ASSERT_TRUE(audit_svc_->LogBatch(entries));
  for (const char* path :
       {"/api/audit/adjustments", "/api/audit", "/api/audit/", "/api/adjustments", "/api/api/audit/adjustments",
        "/api/api/audit", "/api/api/api/audit/adjustments", "/api/api/api/audit"}) {
    // The lower-case f05 must match the stored F05. Entries come newest first, so with 20 per page
    // the first two pages hold ids 70 to 31 and page 3 starts at 30.
    auto r = srv_->Get(std::string(path) + "?formCode=f05&page=3&limit=20", user_);
    ASSERT_EQ(r.status, 200) << path;
    auto j = r.Json();
    EXPECT_EQ(j["total"], 70) << path;
    EXPECT_EQ(j["page"], 3);
    EXPECT_EQ(j["limit"], 20);
    ASSERT_EQ(j["data"].size(), 20u);
    EXPECT_EQ(j["data"][0]["record_id"], "30");
  }
  // A limit of 5000 is kept as given, while a page that is not a number becomes 1.
  auto r = srv_->Get("/api/audit/adjustments?limit=5000&page=x", user_);
  EXPECT_EQ(r.body.rfind(R"({"data":[{"id":)", 0), 0u) << r.body.substr(0, 80);
  EXPECT_NE(r.body.find(R"("nilai_baru":"\u003c1\u003e","keterangan":"","created_at":")"), std::string::npos);
  EXPECT_TRUE(r.body.ends_with(R"("limit":5000,"page":1,"success":true,"total":70})"
                               "\n"));
  // Zero and negative numbers fall back to the defaults, 50 rows and page 1.
  auto defaults = srv_->Get("/api/audit?limit=0&page=-2", user_).Json();
  EXPECT_EQ(defaults["limit"], 50);
  EXPECT_EQ(defaults["page"], 1);
  EXPECT_EQ(defaults["data"].size(), 50u);
  std::string created = defaults["data"][0]["created_at"];
  EXPECT_TRUE(created.ends_with("+07:00")) << created;
}

TEST_F(ParamsHttpTest, ReferenceRepliesAndFailures) {
  Exec(*dbs_->main,
       "CREATE TABLE perkiraan (kode_perk VARCHAR(20), kode_induk VARCHAR(20), nama_perk VARCHAR(100), "
       "type_perk VARCHAR(20), g_or_d CHAR(1))");
  // An empty table must give an empty array, not null.
  auto empty = srv_->Get("/api/perkiraan", user_);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]\n");
  Exec(*dbs_->main, "INSERT INTO perkiraan VALUES ('101','1','KAS & SETARA',NULL,'G'),('1',NULL,'AKTIVA',NULL,'G')");
  auto list = srv_->Get("/api/perkiraan", user_);
  EXPECT_EQ(list.body,
            R"([{"kode_perk":"1","kode_induk":null,"nama_perk":"AKTIVA","type_perk":null,"g_or_d":"G"},)"
            R"({"kode_perk":"101","kode_induk":"1","nama_perk":"KAS \u0026 SETARA","type_perk":null,"g_or_d":"G"}])"
            "\n");

  // No aba table was created in this test, so the query fails and the reply is a 500 with a fixed
  // message.
  auto missing = srv_->Get("/api/aba", user_);
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.Json()["error"], "Gagal mengambil data aba");
  Exec(*dbs_->main,
       "CREATE TABLE nasabah (nasabah_id VARCHAR(20), nama_nasabah VARCHAR(100), alamat VARCHAR(200), "
       "jenis_debitur VARCHAR(5))");
  // The second customer has no name. That one row fails the whole request, and the detail must
  // name the column.
  Exec(*dbs_->main, "INSERT INTO nasabah VALUES ('1','Budi',NULL,'1'),('2',NULL,NULL,NULL)");
  auto bad = srv_->Get("/api/nasabah", user_);
  EXPECT_EQ(bad.status, 500);
  auto j = bad.Json();
  EXPECT_EQ(j["error"], "Gagal mengambil data nasabah");
  EXPECT_NE(j["detail"].get<std::string>().find("nama_nasabah"), std::string::npos);
}

// A bank's register runs to a million customers: it is answered a page at a
// time, and a picker finds a customer by its id's start or part of its name.
TEST_F(ParamsHttpTest, LargeCustomerTableIsReadAPageAtATime) {
  Exec(*dbs_->main,
       "CREATE TABLE nasabah (nasabah_id VARCHAR(20) PRIMARY KEY, nama_nasabah VARCHAR(100), "
       "alamat VARCHAR(200), jenis_debitur VARCHAR(5))");
  // Uses MariaDB's sequence tables to make the rows in one statement. Ids are padded to eight
  // digits so that text order equals number order, names contain quotes that JSON must escape, and
  // every third address is null.
  Exec(*dbs_->main,
       "INSERT INTO nasabah SELECT LPAD(seq, 8, '0'), CONCAT('Nasabah \"', seq, '\"'), "
       "IF(seq % 3 = 0, NULL, CONCAT('Jl. Demo No. ', seq, ' RT 01 RW 02 Desa Sejahtera')), '1' "
       "FROM seq_1_to_200000");
  // Ids starting with X sort after the digits, so these two land on the last page. Read as a
  // wildcard pattern, "100%_" would match both names; taken literally it matches only X1.
  Exec(*dbs_->main,
       "INSERT INTO nasabah VALUES ('X1', 'Sri 100%_Lunas', NULL, '2'), ('X2', 'Sri 1000 Lunas', NULL, '2')");
  // Returns the ids in reply order. It checks with EXPECT because ASSERT cannot be used in a
  // function that returns a value, and a body that is not a JSON array gives an empty list instead
  // of an exception.
  auto ids = [&](const std::string& query) {
    auto r = srv_->Get("/api/nasabah" + query, user_);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body.substr(0, 200);
    auto j = json::parse(r.body, nullptr, false);
    std::vector<std::string> out;
    if (!j.is_array()) return out;
    for (const auto& row : j) out.push_back(row["nasabah_id"]);
    return out;
  };
  // Page 3 with 50 rows skips 100 and starts at 101; page 2001 with 100 rows skips all 200000
  // numbered customers. The default limit is 100 and the highest 1000. The huge page number still
  // answers 200 with an empty list. The quotes around 12345 keep longer numbers such as 112345
  // from matching.
  struct Case {
    std::string query;
    size_t count;
    std::string first, last;
  };
  // clang-format off
  const Case cases[] = {
      {"", 100, "00000001", "00000100"},
      {"?page=3&limit=50", 50, "00000101", "00000150"},
      {"?page=2000&limit=100", 100, "00199901", "00200000"},
      {"?page=2001&limit=100", 2, "X1", "X2"},
      {"?page=999999999999999&limit=1000", 0, "", ""},
      {"?limit=999999", 1000, "00000001", "00001000"},
      {"?limit=-5&page=x", 100, "00000001", "00000100"},
      {"?search=0019999", 10, "00199990", "00199999"},
      {"?search=Nasabah%20%2212345%22", 1, "00012345", "00012345"},
      // A wildcard in the search is a character like any other.
      {"?search=100%25_", 1, "X1", "X1"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto got = ids(c.query);
    // Must be fatal: the calls to front() and back() below are undefined on an empty vector, which
    // is also why cases with no rows are skipped.
    ASSERT_EQ(got.size(), c.count) << c.query;
    if (c.count == 0) continue;
    EXPECT_EQ(got.front(), c.first) << c.query;
    EXPECT_EQ(got.back(), c.last) << c.query;
  }
  // Customer 3 is a multiple of three, so its address is null, and its name shows that the quotes
  // survive the round trip.
  auto r = srv_->Get("/api/nasabah?search=00000003", user_);
  EXPECT_EQ(
      json::parse(r.body)[0],
      (json{
          {"nasabah_id", "00000003"}, {"nama_nasabah", "Nasabah \"3\""}, {"alamat", nullptr}, {"jenis_debitur", "1"}}));
}

}  // namespace
}  // namespace tarvik
