// The folder of what restores replaced: only this server's databases' files are
// listed and served, the keep rule removes the oldest of each group, and backup
// times are WIB whether or not an earlier name or record says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "internal/service/maintenance/saved_backups.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

TEST(BackupTimes, NamesAndRecordsAreReadAsWib) {
  struct Case {
    std::string text;
    bool is_name;
    std::string want;
  };
  // clang-format off
  for (const Case& c : std::vector<Case>{
           {"2024-02-15 10:30:00 WIB",                           false, "2024-02-15 10:30:00 WIB"},
           {"2024-02-15 10:30:00",                               false, "2024-02-15 10:30:00 WIB"},
           {"2024-02-15T10:30:00",                               false, ""},
           {"kemarin",                                           false, ""},
           {"scv-202401_0-20240215-103000WIB.kx9backup",         true,  "2024-02-15 10:30:00 WIB"},
           {"scv-202401_0-20240215-103000WIB-2.kx9backup",       true,  "2024-02-15 10:30:00 WIB"},
           {"scv-202401_0-20240215-103000.kx9backup",            true,  "2024-02-15 10:30:00 WIB"},
           {"mapping-20240215-103000.kx9backup",                 true,  "2024-02-15 10:30:00 WIB"},
           {"dbpelaporan-full-20240215-103000WIB.kx9backup",     true,  "2024-02-15 10:30:00 WIB"},
           {"scv-backup-1707967800000.kx9backup",                true,  ""},
       }) {
    // clang-format on
    EXPECT_EQ(c.is_name ? service::BackupTimeOfName(c.text) : service::BackupTimeWib(c.text), c.want) << c.text;
  }
  EXPECT_TRUE(std::regex_match(service::BackupStampNow(), std::regex(R"(\d{8}-\d{6}WIB)")))
      << service::BackupStampNow();
  EXPECT_TRUE(std::regex_match(service::BackupTimeNow(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d WIB)")))
      << service::BackupTimeNow();
  // The stamp and the record's time are the same clock, in Jakarta.
  EXPECT_EQ(service::BackupTimeOfName("x-" + service::BackupStampNow() + ".kx9backup").substr(0, 13),
            service::BackupTimeNow().substr(0, 13));
}

class SavedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarvik-saved-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A saved file as a restore writes it: the record first, then the tables.
  void Write(const std::string& name, const std::string& type, const std::string& module, const std::string& prefix,
             const std::string& waktu, const std::string& database = "bpr") {
    service::BackupRecord r{service::kBackupFormat,  module, type, prefix, "202401", database,
                            database + "_pelaporan", waktu,  "1.0"};
    nlohmann::json j = nlohmann::json::object();
    if (type == "dbpelaporan")
      j["_backup"] = {{"record", service::ToJson(r)}};
    else
      j["_backup"] = nlohmann::json::array({service::ToJson(r)});
    std::ofstream(dir_ / name) << j.dump();
  }
  std::set<std::string> Names(const service::SavedBackups& s) {
    std::set<std::string> out;
    for (const auto& e : s.List("bpr", "bpr_pelaporan")) out.insert(e.name);
    return out;
  }

  fs::path dir_;
};

TEST_F(SavedFolder, OnlyThisServersDatabasesAreListedAndServed) {
  Write("scv-202401_0-20240215-103000WIB.kx9backup", "scv", "SCV", "202401_0", "2024-02-15 10:30:00 WIB");
  Write("scv-202401_0-20240215-103001WIB.kx9backup", "scv", "SCV", "202401_0", "2024-02-15 10:30:01 WIB", "bank_lain");
  Write("dbpelaporan-full-20240214-090000WIB.kx9backup", "dbpelaporan", "", "", "2024-02-14 09:00:00 WIB");
  std::ofstream(dir_ / "lama.kx9backup") << R"({"scv_nasabah":[{"id":1}]})";  // no record: nobody's
  std::ofstream(dir_ / "catatan.txt") << "x";
  service::SavedBackups saved(dir_.string(), nullptr);

  auto list = saved.List("bpr", "bpr_pelaporan");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "scv-202401_0-20240215-103000WIB.kx9backup");  // newest first
  EXPECT_EQ(list[0].waktu, "2024-02-15 10:30:00 WIB");
  EXPECT_EQ(list[0].record.module, "SCV");
  EXPECT_EQ(list[1].record.type, "dbpelaporan");
  EXPECT_TRUE(list[0].size > 0);

  EXPECT_TRUE(saved.Find("scv-202401_0-20240215-103000WIB.kx9backup", "bpr", "bpr_pelaporan"));
  for (const std::string name : {"scv-202401_0-20240215-103001WIB.kx9backup", "lama.kx9backup", "catatan.txt",
                                 "../saved/x.kx9backup", "tidak-ada.kx9backup", ""})
    EXPECT_FALSE(saved.Find(name, "bpr", "bpr_pelaporan")) << name;
  // The other bank's file is its own, under its own databases.
  EXPECT_TRUE(saved.Find("scv-202401_0-20240215-103001WIB.kx9backup", "bank_lain", "bank_lain_pelaporan"));
  // A record naming the bank but another reporting database is not this server's either.
  EXPECT_TRUE(saved.List("bpr", "lain_pelaporan").empty());
}

TEST_F(SavedFolder, TheRuleKeepsTheNewestOfEachReportAndOfTheWholeDatabase) {
  // Four copies of one report (one with an earlier, zone-less time), two of
  // another (of two types, one report), the templates, three whole-database
  // copies, and another bank's.
  Write("scv-202401_0-20240215-100000WIB.kx9backup", "scv", "SCV", "202401_0", "2024-02-15 10:00:00 WIB");
  Write("scv-202401_0-20240215-110000WIB.kx9backup", "scv", "SCV", "202401_0", "2024-02-15 11:00:00 WIB");
  Write("scv-202401_0-20240214-120000.kx9backup", "scv", "SCV", "202401_0", "2024-02-14 12:00:00");
  Write("scv-202401_0-20240215-120000WIB.kx9backup", "scv", "SCV", "202401_0", "2024-02-15 12:00:00 WIB");
  Write("full-202401_0-20240210-100000WIB.kx9backup", "full", "LAPBUL", "202401_0", "2024-02-10 10:00:00 WIB");
  Write("pokok-202401_0-20240211-100000WIB.kx9backup", "pokok", "LAPBUL", "202401_0", "2024-02-11 10:00:00 WIB");
  Write("mapping-20240201-100000WIB.kx9backup", "mapping", "LAPBUL", "", "2024-02-01 10:00:00 WIB");
  for (const char* t : {"20240101-100000", "20240102-100000", "20240103-100000"})
    Write(std::string("dbpelaporan-full-") + t + "WIB.kx9backup", "dbpelaporan", "", "",
          service::BackupTimeOfName(std::string("x-") + t + ".kx9backup"));
  Write("scv-202401_0-20240101-000000WIB.kx9backup", "scv", "SCV", "202401_0", "2024-01-01 00:00:00 WIB", "bank_lain");

  service::SavedBackups saved(dir_.string(), [] { return service::KeepRule{2, 1}; });
  EXPECT_EQ(saved.Rule().per_report, 2);
  auto removed = saved.Prune("bpr", "bpr_pelaporan");
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
            (std::set<std::string>{
                "scv-202401_0-20240215-100000WIB.kx9backup", "scv-202401_0-20240214-120000.kx9backup",
                "dbpelaporan-full-20240101-100000WIB.kx9backup", "dbpelaporan-full-20240102-100000WIB.kx9backup"}));
  EXPECT_EQ(Names(saved),
            (std::set<std::string>{
                "scv-202401_0-20240215-110000WIB.kx9backup", "scv-202401_0-20240215-120000WIB.kx9backup",
                "full-202401_0-20240210-100000WIB.kx9backup", "pokok-202401_0-20240211-100000WIB.kx9backup",
                "mapping-20240201-100000WIB.kx9backup", "dbpelaporan-full-20240103-100000WIB.kx9backup"}));
  EXPECT_TRUE(fs::exists(dir_ / "scv-202401_0-20240101-000000WIB.kx9backup"));  // not this bank's to judge

  // A rule below one still keeps the newest, the copy a restore just made.
  service::SavedBackups none(dir_.string(), [] { return service::KeepRule{0, -3}; });
  EXPECT_EQ(none.Rule().per_report, 1);
  EXPECT_EQ(none.Rule().full, 1);
  (void)none.Prune("bpr", "bpr_pelaporan");
  EXPECT_EQ(Names(none).size(), 4u);
  EXPECT_NE(service::KeepRuleText({10, 3}).find("10 berkas terakhir per laporan"), std::string::npos);
}

TEST_F(SavedFolder, UnsentDownloadsGoAtStart) {
  service::SavedBackups saved(dir_.string(), nullptr);
  ASSERT_TRUE(saved.Ensure(saved.DownloadDir()));
  std::ofstream(fs::path(saved.DownloadDir()) / "scv-202401_0-20240215-103000WIB.kx9backup") << "{}";
  Write("scv-202401_0-20240215-103000WIB.kx9backup", "scv", "SCV", "202401_0", "2024-02-15 10:30:00 WIB");
  saved.RemoveUnsentDownloads();
  EXPECT_TRUE(fs::is_empty(saved.DownloadDir()));
  EXPECT_EQ(Names(saved).size(), 1u);
}

}  // namespace
}  // namespace tarvik
