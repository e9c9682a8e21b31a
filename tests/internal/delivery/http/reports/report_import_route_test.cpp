// The workbook imports of every report module, through the composed server: an
// import that fills no table is refused, naming the workbook's sheets, and
// changes nothing; one that passes sheets over names them in its reply.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/internal/delivery/http/reports/composed_server.h"
#include "tests/support/workbook_bytes.h"

namespace tarvik {
namespace {

using nlohmann::json;
using Rows = testsupport::WorkbookRows;
using Sheets = testsupport::WorkbookSheets;

class ReportImportRoutes : public testsupport::ComposedServer {
 protected:
  std::string Table(const std::string& prefix, const std::string& table) {
    return database::Qualified(Pelaporan(), prefix + "_" + table);
  }

  std::string Dump(const std::string& qualified) {
    auto r = dbs_->main->QueryRow(
        "SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('|', id, nama) ORDER BY id SEPARATOR ';'), '') "
        "FROM " +
        qualified);
    return r && *r ? (**r)[0].Text() : std::string("error");
  }
};

TEST_F(ReportImportRoutes, AnImportThatFillsNoTableIsRefusedAndSkippedSheetsAreNamed) {
  ASSERT_TRUE(dbs_->main->Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(Pelaporan())));
  struct Module {
    const char* kode;
    const char* periode;
    const char* prefix;
    const char* table;
    const char* path;
    int refused_status;  // HTTP status of a refused import
    const char* failed;  // the head of the module's failure message
    const char* done;    // the module's success message
  };
  // clang-format off
  const std::vector<Module> modules = {
      {"LAPBUL", "202401", "202401_0", "lbi_2018_05", "/api/lapbul/import-excel-folder", 200, "Import excel gagal: ",
       "Import excel berhasil"},
      {"SLIK", "202401", "202401_0", "slik_f01", "/api/slik/import-excel-folder", 200, "Import excel gagal: ",
       "Import excel selesai"},
      {"SCV", "202401", "202401_0", "scv_nasabah", "/api/scv/import-excel-folder", 400, "Import Excel gagal: ",
       "Import Excel berhasil."},
      {"OBOX", "20240131", "20240131_0", "obx_cr_006", "/api/obox/import-excel-folder", 400, "Import Excel gagal: ",
       "Import Excel berhasil."},
      {"LTBPR", "202412", "202412_0", "ltbpr_E0100", "/api/ltbpr/import-excel-folder", 400, "Import Excel gagal: ",
       "Import Excel berhasil."},
  };
  // clang-format on
  for (const auto& m : modules) {
    Register(m.kode, m.periode, m.prefix);
    ASSERT_TRUE(
        dbs_->main->Exec("CREATE TABLE " + Table(m.prefix, m.table) + " (id INT PRIMARY KEY, nama VARCHAR(20))"));
    ASSERT_TRUE(dbs_->main->Exec("INSERT INTO " + Table(m.prefix, m.table) + " VALUES (1, 'LAMA')"));
  }
  const Rows rows = {{"id", "nama"}, {"7", "BARU"}};
  auto message = [](const testsupport::Reply& r) {
    json j = r.Json();
    return j.contains("responseMessage") ? j["responseMessage"].get<std::string>() : j.value("message", "");
  };

  for (size_t i = 0; i < modules.size(); ++i) {
    const Module& m = modules[i];
    // A table of another module whose report has the same prefix is no table of this one.
    const std::string foreign = modules[(i + 1) % modules.size()].table;
    auto import = [&](const Sheets& sheets) {
      return srv_->PostMultipart(
          m.path, {{"file", testsupport::WorkbookBytes(sheets), "book.xlsx", ""}, {"prefixTable", m.prefix, "", ""}},
          auth_);
    };
    struct Refusal {
      const char* name;
      Sheets sheets;
      std::string why;
    };
    // clang-format off
    const std::vector<Refusal> refusals = {
        {"no sheet names a table of the report",
         {{"Sheet1", rows}, {foreign, rows}},
         "tidak ada sheet yang cocok dengan tabel laporan; sheet dalam berkas: Sheet1 (bukan tabel laporan), " +
             foreign + " (bukan tabel laporan)"},
        {"the table's sheet holds no data row",
         {{m.table, {{"id", "nama"}}}, {"Catatan", rows}},
         std::string("tidak ada baris yang diimpor: sheet ") + m.table +
             " tidak memuat baris data; sheet dilewati: Catatan (bukan tabel laporan)"},
    };
    // clang-format on
    for (const auto& c : refusals) {
      const std::string registry = Registry();
      auto r = import(c.sheets);
      EXPECT_EQ(r.status, m.refused_status) << m.kode << ", " << c.name << ": " << r.body;
      EXPECT_EQ(r.Json().value("responseCode", ""), "99") << m.kode << ", " << c.name;
      EXPECT_EQ(message(r), m.failed + c.why) << m.kode << ", " << c.name;
      EXPECT_EQ(Dump(Table(m.prefix, m.table)), "1|LAMA") << m.kode << ", " << c.name;
      EXPECT_EQ(Registry(), registry) << m.kode << ", " << c.name;
    }

    auto r = import({{"Sheet1", rows}, {m.table, rows}});
    EXPECT_EQ(r.status, 200) << m.kode << ": " << r.body;
    std::string done = m.done;
    if (done.back() == '.') done.pop_back();
    EXPECT_EQ(message(r), done + " untuk 1 sheet; 1 sheet dilewati: Sheet1 (bukan tabel laporan)") << m.kode;
    // Every module's import replaces the table's rows.
    EXPECT_EQ(Dump(Table(m.prefix, m.table)), "7|BARU") << m.kode;

    // A workbook of the report's tables alone answers as it always has.
    auto whole = import({{m.table, {{"id", "nama"}, {"8", "LAGI"}}}});
    EXPECT_EQ(whole.status, 200) << m.kode << ": " << whole.body;
    EXPECT_EQ(message(whole), m.done) << m.kode;
  }
}

}  // namespace
}  // namespace tarvik
