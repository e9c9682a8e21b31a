// The server program under a low open-file limit: a burst of workbooks waits
// its turn instead of taking every handle, every workbook and the exports after
// it succeed, and the process holds as many files afterwards as before.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "tests/internal/service/lapbul/ledger/ledger_bank.h"
#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"

namespace fs = std::filesystem;

namespace tarvik {
namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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

// The server program started with at most `files` open files.
class LimitedServer {
 public:
  LimitedServer(const fs::path& home, const nlohmann::json& cfg, rlim_t files) : out_(home / "out.txt") {
    fs::create_directories(home / ".tarvik-backend");
    port_ = cfg["server"]["port"];
    std::ofstream(home / ".tarvik-backend" / "config.json") << cfg.dump(2);
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(out_.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(127);
      rlimit lim{files, files};
      if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(126);
      setenv("HOME", home.c_str(), 1);
      setenv("HEADLESS", "1", 1);
      if (chdir(home.c_str()) != 0) _exit(127);
      execl(TARVIK_SERVER_BIN, TARVIK_SERVER_BIN, static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 400 && !Started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~LimitedServer() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return Log().find("berhasil berjalan di port") != std::string::npos; }
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 1200; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Log() const { return ReadAll(out_); }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(ServerFiles, BurstOfWorkbooksUnderALowFileLimitLeavesEveryExportWorking) {
  TARVIK_REQUIRE_DB();
  testsupport::LedgerBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  const fs::path home = fs::temp_directory_path() / ("tarvik-files-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  auto cfg = config::ConfigToJSON(bank.dbs.Config());
  cfg["server"]["port"] = testsupport::FreePort();
  LimitedServer server(home, cfg, 256);
  ASSERT_TRUE(server.Started()) << server.Log();
  ASSERT_TRUE(server.WaitFor("Hak akses: ")) << server.Log();

  testsupport::Client client("127.0.0.1", server.Port());
  auto login =
      client.Post("/api/auth/login",
                  nlohmann::json{{"username", demobank::kDemoUser}, {"password", demobank::kDemoPasswordSha1}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const auto auth = testsupport::TestServer::Auth(login.Json()["responseData"][0]["token"]);
  const std::string prefix = testsupport::kPrefix;
  auto workbook = [&] {
    return testsupport::Client("127.0.0.1", server.Port())
        .Post("/api/lapbul/generate-excel-folder?prefixTable=" + prefix + "&periode=202401", "", auth);
  };
  auto text_zip = [&] {
    return client.Post("/api/lapbul/generate-txt-folder",
                       nlohmann::json{{"prefixTable", prefix}, {"periode", "202401"}}.dump(), auth);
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
  for (auto& f : burst) {
    auto r = f.get();
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_EQ(r.body.size(), one.body.size());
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
