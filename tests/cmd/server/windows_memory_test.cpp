// The Windows package's server under Wine gives its memory back after a burst
// of large requests, as the Linux one does: a bank's machine runs it for
// months, and what one large month keeps would stay for good.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "pkg/database/database.h"
#include "tests/internal/service/lapbul/ledger/ledger_bank.h"
#include "tests/support/httptest.h"
#include "tests/support/windows_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tarvik {
namespace {

// A line of /proc/<pid>/status in MiB ("VmRSS", "VmHWM"); nullopt when gone.
std::optional<long> StatusMiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  long kib = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) != 0) continue;
    std::istringstream(line.substr(key.size() + 1)) >> kib;
    return kib / 1024;
  }
  return std::nullopt;
}

std::string CommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// Form 06 of the report filled with `rows` rows, every column by its type
// (texts to their width up to 40 characters), so that a read of it is large.
void FillForm06(database::Executor& db, const std::string& schema, const std::string& table, int rows) {
  auto exprs = db.QueryRow(
      "SELECT GROUP_CONCAT(CASE WHEN c.COLUMN_NAME = 'id' THEN 's.seq' "
      "WHEN c.DATA_TYPE IN ('varchar','char','text','mediumtext','longtext') THEN "
      "CONCAT('LEFT(CONCAT(', QUOTE(c.COLUMN_NAME), ', '' '', s.seq, '' ', REPEAT('x', 40), '''), ', "
      "LEAST(COALESCE(c.CHARACTER_MAXIMUM_LENGTH, 40), 40), ')') "
      "WHEN c.DATA_TYPE IN ('date','datetime','timestamp') THEN '''2024-01-31''' "
      "WHEN c.DATA_TYPE IN ('int','bigint','smallint','tinyint','mediumint') THEN 's.seq % 100' "
      "WHEN c.DATA_TYPE IN ('decimal','double','float') THEN 's.seq * 1000.25' ELSE 'NULL' END "
      "ORDER BY c.ORDINAL_POSITION SEPARATOR ', ') "
      "FROM information_schema.COLUMNS c WHERE c.TABLE_SCHEMA = ? AND c.TABLE_NAME = ?",
      schema, table);
  ASSERT_TRUE(exprs && *exprs) << (exprs ? "no columns" : exprs.error().Message());
  const std::string qualified = database::Quote(schema) + "." + database::Quote(table);
  ASSERT_TRUE(db.Exec("SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION'"));
  ASSERT_TRUE(db.Exec("DELETE FROM " + qualified));
  auto st = db.Exec("INSERT INTO " + qualified + " SELECT " + (**exprs)[0].Text() + " FROM seq_1_to_" +
                    std::to_string(rows) + " s");
  ASSERT_TRUE(st) << st.error().Message();
}

TEST(WindowsMemory, ABurstOfLargeReadsAndBackupsGivesItsMemoryBack) {
  TARVIK_REQUIRE_DB();
  if (!testsupport::WindowsBuild())
    GTEST_SKIP() << "TARVIK_WINDOWS_BUILD names no Windows build (the test command sets it)";
  testsupport::LedgerBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  FillForm06(*bank.dbs.main, bank.dbs.main_name + "_pelaporan", "202401_0_lbi_2018_06", 30000);
  if (HasFatalFailure()) return;

  const fs::path root = fs::temp_directory_path() / ("tarvik-winmem-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  {
    testsupport::WindowsServer win(*testsupport::WindowsBuild(), root / "wine",
                                   config::ConfigToJSON(bank.dbs.Config()), testsupport::kConsoleServer);
    ASSERT_TRUE(win.started()) << win.Log() << win.Output();
    ASSERT_NE(CommandLine(win.Pid()).find(".exe"), std::string::npos) << CommandLine(win.Pid());
    const auto auth = testsupport::TestServer::Auth(win.Login(demobank::kDemoUser, demobank::kDemoPasswordSha1));
    const std::string read = "/api/lapbul/raw-select?table=lbi_2018_06&prefixTable=202401_0";
    const std::string backup = "/api/backup/dbpelaporan-full-backup";

    // What stays for good (pooled connections, caches, the first workbook's
    // tables) is made by a first round.
    size_t wire = 0;
    for (const auto& route : {read, backup}) {
      auto r = testsupport::Client("127.0.0.1", win.port()).Get(route, auth);
      ASSERT_EQ(r.status, 200) << route << ": " << r.body.substr(0, 300);
      if (route == read) wire = r.body.size();
    }
    EXPECT_GT(wire, size_t{60} << 20) << "the read is not the large one this measures";
    std::this_thread::sleep_for(2s);
    const long before = StatusMiB(win.Pid(), "VmRSS").value_or(-1);
    ASSERT_GT(before, 0);

    // Four large reads and two full backups at once, twice.
    for (int round = 0; round < 2; ++round) {
      std::vector<std::thread> burst;
      std::vector<int> status(6, 0);
      for (size_t i = 0; i < status.size(); ++i)
        burst.emplace_back([&, i] {
          status[i] = testsupport::Client("127.0.0.1", win.port()).Get(i < 4 ? read : backup, auth).status;
        });
      for (auto& t : burst) t.join();
      for (size_t i = 0; i < status.size(); ++i) EXPECT_EQ(status[i], 200) << "round " << round << ", request " << i;
    }
    const long peak = StatusMiB(win.Pid(), "VmHWM").value_or(-1);
    long after = -1;
    for (int i = 0; i < 30; ++i) {  // the heap is compacted once the requests have ended
      after = StatusMiB(win.Pid(), "VmRSS").value_or(-1);
      if (after >= 0 && after - before <= 40) break;
      std::this_thread::sleep_for(500ms);
    }
    ::testing::Test::RecordProperty("resident_mib", std::to_string(before) + " -> " + std::to_string(after) +
                                                        " (peak " + std::to_string(peak) + ")");
    std::cout << "resident " << before << " MiB before, peak " << peak << " MiB, " << after << " MiB after; "
              << (wire >> 20) << " MiB per read\n";
    EXPECT_LE(after - before, 40) << "resident " << before << " MiB before the burst, " << after << " MiB after (peak "
                                  << peak << " MiB)";
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarvik
