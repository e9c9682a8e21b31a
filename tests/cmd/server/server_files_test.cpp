// The server program under a low open-file limit: a burst of workbooks waits
// its turn instead of taking every handle, every workbook and the exports after
// it succeed, and the process holds as many files afterwards as before.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "tests/internal/service/lapbul/ledger/ledger_bank.h"
#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/server_child.h"
#include "tests/support/zip_entries.h"

namespace fs = std::filesystem;

namespace tarvik {
namespace {

// The files (not sockets, pipes or event handles) the process holds open.
std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    auto target = fs::read_symlink(e.path(), ec);
    if (ec) continue;
    const std::string t = target.string();
    if (t.rfind("socket:", 0) == 0 || t.rfind("pipe:", 0) == 0 || t.rfind("anon_inode:", 0) == 0) continue;
    out.push_back(t);
  }
  return out;
}

TEST(ServerFiles, BurstOfWorkbooksUnderALowFileLimitLeavesEveryExportWorking) {
  TARVIK_REQUIRE_DB();
  testsupport::LedgerBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  const fs::path home = fs::temp_directory_path() / ("tarvik-files-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  auto cfg = config::ConfigToJSON(bank.dbs.Config());
  cfg["server"]["port"] = testsupport::FreePort();
  testsupport::ServerChild server(TARVIK_SERVER_BIN, home, cfg, 256);
  ASSERT_TRUE(server.Started()) << server.Log();
  // The start-up patch is done once the write-rights lines come.
  bool patched = false;
  for (int i = 0; i < 1200 && !(patched = server.Log().find("Hak akses: ") != std::string::npos); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(patched) << server.Log();

  testsupport::Client client("127.0.0.1", server.Port());
  auto login =
      client.Post("/api/auth/login",
                  nlohmann::json{{"username", demobank::kDemoUser}, {"password", demobank::kDemoPasswordSha1}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const auto auth = testsupport::TestServer::Auth(login.Json()["responseData"][0]["token"]);
  const std::string prefix = testsupport::kPrefix;
  // The demo report's forms never ran here: every export confirms that, as the clerk's page does.
  const std::string path = "/api/lapbul/generate-excel-folder?prefixTable=" + prefix + "&periode=202401";
  std::string confirm;
  if (auto asked = client.Post(path, "", auth); asked.status == 409)
    confirm = asked.Json()["konfirmasiBelumFinal"].get<std::string>();
  auto workbook = [&] {
    return testsupport::Client("127.0.0.1", server.Port()).Post(path + "&konfirmasiBelumFinal=" + confirm, "", auth);
  };
  auto text_zip = [&] {
    return client.Post(
        "/api/lapbul/generate-txt-folder",
        nlohmann::json{{"prefixTable", prefix}, {"periode", "202401"}, {"konfirmasiBelumFinal", confirm}}.dump(), auth);
  };
  auto backup = [&] { return client.Get("/api/backup/full-backup-file?prefixTable=" + prefix, auth); };

  // Each export once, so that what the process opens for good (its log) is open.
  auto one = workbook();
  ASSERT_EQ(one.status, 200) << one.body;
  ASSERT_EQ(text_zip().status, 200);
  ASSERT_EQ(backup().status, 200);
  const auto before = OpenFiles(server.Pid());

  std::vector<std::future<testsupport::Reply>> burst;
  for (int i = 0; i < 20; ++i) burst.push_back(std::async(std::launch::async, workbook));
  // Every workbook whole: the same sheets as the first, holding the same rows.
  auto sheets = [&](const std::string& bytes) {
    auto entries = testsupport::ZipFiles(bytes);
    std::map<std::string, std::string> out;
    for (auto& [name, content] : entries)
      if (name.rfind("xl/worksheets/", 0) == 0) out.emplace(name, std::move(content));
    return out;
  };
  const auto first = sheets(one.body);
  ASSERT_GT(first.size(), 20u);
  for (auto& f : burst) {
    auto r = f.get();
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_TRUE(sheets(r.body) == first);
  }
  auto zip = text_zip();
  EXPECT_EQ(zip.status, 200) << zip.body.substr(0, 300);
  EXPECT_EQ(zip.Header("Content-Type"), "application/zip");
  auto saved = backup();
  EXPECT_EQ(saved.status, 200) << saved.body.substr(0, 300);

  // The replies' files go once sent; give the last one a moment.
  std::vector<std::string> after;
  for (int i = 0; i < 100; ++i) {
    after = OpenFiles(server.Pid());
    if (after.size() <= before.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string held;
  for (const auto& f : after) held += f + "\n";
  EXPECT_LE(after.size(), before.size()) << held;
  fs::remove_all(home);
}

}  // namespace
}  // namespace tarvik
