// Reports are named by module and month, with their type, and last their
// prefix, only where two would otherwise read the same; the holds' refusals
// name them so from the bank's registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/service/report/database_hold.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/report_title.h"
#include "tests/support/testdb.h"

namespace tarvik::service::report {
namespace {

// Titles are checked at three depths: from a list of sibling prefixes written by hand, from a
// registry table in a temporary database, and inside the messages of refused holds. The first
// needs no database, so it carries the many cases of wording; the later ones show that the
// siblings are found by module and month. The database tests each build their own Registry and
// must check that its databases came up before using it. In the last test the hold server has to
// be registered first, and each delete hold must still stand when the refused call is made.
TEST(ReportTitle, NamesAReportByModuleAndMonthAddingTypeAndPrefixOnlyWhereTwoReadTheSame) {
  struct Case {
    const char* what;
    const char* kode;
    const char* prefix;
    // Prefixes to tell the report apart from. The list may hold the report itself or other months,
    // and neither lengthens the title.
    std::vector<std::string> others;
    const char* want;
  };
  // The type is added only if it separates something: 202401_11 beside 202401_1 and 202401_0 needs
  // the type against the 0 and the prefix against the 1, while beside 202401_1 alone it would be
  // the same type twice, so only the prefix is added. Month 13 does not exist, so 202413 is
  // printed as a bare period.
  const std::vector<Case> cases = {
      {"a month", "LAPBUL", "202401_0", {}, "LAPBUL Januari 2024"},
      {"a day", "OBOX", "20250131_0", {}, "OBOX 31 Januari 2025"},
      {"a correction alone in its month", "LAPBUL", "202401_1", {"202402_0"}, "LAPBUL Januari 2024"},
      {"itself among the others", "SCV", "202401_0", {"202401_0"}, "SCV Januari 2024"},
      {"routine beside a correction", "LAPBUL", "202401_0", {"202401_1"}, "LAPBUL Januari 2024 Pelaporan Rutin"},
      {"a correction beside the routine", "LAPBUL", "202401_1", {"202401_0", "202402_1"},
       "LAPBUL Januari 2024 Koreksi atas Inisiatif BPR"},
      {"SCV counts its corrections", "SCV", "202401_2", {"202401_0"}, "SCV Januari 2024 Koreksi Kedua"},
      {"OBOX days apart", "OBOX", "20250131_0", {"20250130_1"}, "OBOX 31 Januari 2025"},
      {"the same type twice", "LAPBUL", "202401_1", {"202401_11"}, "LAPBUL Januari 2024 (202401_1)"},
      {"the same type twice beside another", "LAPBUL", "202401_11", {"202401_1", "202401_0"},
       "LAPBUL Januari 2024 Koreksi atas Inisiatif BPR (202401_11)"},
      {"a type without a name", "LAPBUL", "202401_7", {"202401_0"}, "LAPBUL Januari 2024 (202401_7)"},
      {"the family's kind", "SLIK", "202412_LUNAS", {"202412_0"}, "SLIK LUNAS Desember 2024"},
      {"the kind in the code", "SLIK_LUNAS", "20241201_20241231_LUNAS", {}, "SLIK LUNAS 1 Desember 2024"},
      {"no month", "SCV", "202413_0", {}, "SCV periode 202413"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportTitleAmong(c.kode, c.prefix, c.others), c.want) << c.what;
}

// A type's name depends on the module, so SCV's "1" is a first correction. A type without a name
// gives an empty string, and "10" is not read as "1".
TEST(ReportTitle, TypesAreNamedAsTheCreateDialogsOfferThem) {
  EXPECT_EQ(JenisName("LAPBUL", "0"), "Pelaporan Rutin");
  EXPECT_EQ(JenisName("OBOX", "3"), "Koreksi atas Permintaan KAP");
  EXPECT_EQ(JenisName("SCV", "1"), "Koreksi Pertama");
  EXPECT_EQ(JenisName("LAPBUL", "4"), "");
  EXPECT_EQ(JenisName("LAPBUL", "10"), "");
}

// The bank's registry: a routine LAPBUL report of January 2024, its correction,
// February's report, and SLIK's January report of the same prefix.
struct Registry {
  testsupport::TempDatabases dbs;
  Registry() {
    // Without databases the constructor stops here and no table exists, so a test must assert
    // dbs.ok() before any query.
    if (!dbs.ok()) return;
    EXPECT_TRUE(dbs.main->Exec(
        "CREATE TABLE status_pelaporan (id INT AUTO_INCREMENT PRIMARY KEY, kode_laporan VARCHAR(20), "
        "periode CHAR(8), prefix_table VARCHAR(100))"));
    // SCV has no row of its own, only the similar SCVX, so its title also shows that an
    // unregistered report is still named.
    EXPECT_TRUE(dbs.main->Exec(
        "INSERT INTO status_pelaporan (kode_laporan, periode, prefix_table) VALUES ('LAPBUL', '202401', '202401_0'), "
        "('LAPBUL', '202401', '202401_1'), ('LAPBUL', '202402', '202402_0'), ('SLIK', '202401', '202401_0'), "
        "('SLIK_LUNAS', '202401', '202401_LUNAS'), ('SCVX', '202401', '202401_1')"));
  }
};

TEST(ReportTitle, TheRegistryTellsAReportApartFromItsModulesOthersOfTheMonth) {
  TARVIK_REQUIRE_DB();
  Registry r;
  ASSERT_TRUE(r.dbs.ok());
  struct Case {
    const char* kode;
    const char* prefix;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"LAPBUL", "202401_0", "LAPBUL Januari 2024 Pelaporan Rutin"},
           {"LAPBUL", "202401_1", "LAPBUL Januari 2024 Koreksi atas Inisiatif BPR"},
           {"LAPBUL", "202402_0", "LAPBUL Februari 2024"},
           // Another module's report of the month is no sibling, nor is a code that merely starts alike.
           {"SLIK", "202401_0", "SLIK Januari 2024"},
           {"SLIK", "202401_LUNAS", "SLIK LUNAS Januari 2024"},
           {"SCV", "202401_0", "SCV Januari 2024"},
       })
    EXPECT_EQ(RegisteredReportTitle(*r.dbs.main, r.dbs.main_name, c.kode, c.prefix), c.want) << c.kode << c.prefix;
  // A registry that cannot be read still names the report by module and month.
  EXPECT_EQ(RegisteredReportTitle(*r.dbs.main, r.dbs.main_name + "_none", "LAPBUL", "202401_1"),
            "LAPBUL Januari 2024");
}

// A hold refused names the report as the clerk knows it, never its prefix.
TEST(ReportTitle, AHoldsRefusalNamesTheReportByMonthAndType) {
  TARVIK_REQUIRE_DB();
  Registry r;
  ASSERT_TRUE(r.dbs.ok());
  // The lambda refers to r, so r must outlive the registration; being declared earlier, it is
  // destroyed later.
  auto registration = UseHoldServer([&] { return HoldServer{r.dbs.main, r.dbs.main_name}; });
  // Kept in a local so that the hold still stands during the start and restore attempts below.
  auto deleting = HoldReportForDelete("LAPBUL", "202401_1", nullptr);
  ASSERT_TRUE(deleting) << deleting.error().Message();
  auto start = HoldReportForStart("LAPBUL", "202401_1");
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().Kind(), ErrorKind::Conflict);
  EXPECT_EQ(start.error().Message(),
            "Laporan LAPBUL Januari 2024 Koreksi atas Inisiatif BPR sedang dihapus: proses tidak dapat dimulai");
  auto restore = HoldReportForRestore("LAPBUL", "202401_1", nullptr);
  ASSERT_FALSE(restore);
  EXPECT_EQ(restore.error().Message(),
            "Laporan LAPBUL Januari 2024 Koreksi atas Inisiatif BPR sedang dihapus: restore tidak dapat dijalankan");
  // Succeeds while January's hold still stands, because a hold covers one report and not the whole
  // module.
  auto again = HoldReportForDelete("LAPBUL", "202402_0", nullptr);
  ASSERT_TRUE(again) << again.error().Message();
  auto february = HoldReportForStart("LAPBUL", "202402_0");
  ASSERT_FALSE(february);
  // February has no sibling in the registry, so the message carries no type.
  EXPECT_EQ(february.error().Message(), "Laporan LAPBUL Februari 2024 sedang dihapus: proses tidak dapat dimulai");
}

}  // namespace
}  // namespace tarvik::service::report
