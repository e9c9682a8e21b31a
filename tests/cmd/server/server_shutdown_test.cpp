// The server program stopped by a signal while a report job runs: the job's
// waiting statement is killed, the job's end is logged as stopped by the
// shutdown, and the process ends within the 10 s the stop allows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

TEST(ServerShutdown, SignalDuringAFormJobStopsItAndEndsWithinTenSeconds) {
  TARVIK_REQUIRE_DB();
  testsupport::LedgerBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  const fs::path home = fs::temp_directory_path() / ("tarvik-shutdown-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".tarvik-backend");
  const int port = testsupport::FreePort();
  auto cfg = config::ConfigToJSON(bank.dbs.Config());
  cfg["server"]["port"] = port;
  std::ofstream(home / ".tarvik-backend" / "config.json") << cfg.dump(2);

  const fs::path out = home / "out.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(127);
    setenv("HOME", home.c_str(), 1);
    setenv("HEADLESS", "1", 1);
    if (chdir(home.c_str()) != 0) _exit(127);
    execl(TARVIK_SERVER_BIN, TARVIK_SERVER_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      if (ReadAll(out).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(wait_for("berhasil berjalan di port")) << ReadAll(out);
  // The start-up patch creates the reporting database in the background; its
  // CREATE DATABASE waits behind the table lock below and holds every later
  // statement on that schema (the run record the start writes among them).
  // The write-rights lines come once it is done.
  ASSERT_TRUE(wait_for("Hak akses: ")) << ReadAll(out);

  testsupport::Client client("127.0.0.1", port);
  auto login =
      client.Post("/api/auth/login",
                  nlohmann::json{{"username", demobank::kDemoUser}, {"password", demobank::kDemoPasswordSha1}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string token = login.Json()["responseData"][0]["token"];

  // The job's first write to Form 01 waits on this lock until it is killed.
  auto holder = bank.dbs.main->Acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + bank.Table("lbi_2018_01") + " WRITE"));
  auto start =
      client.Post("/api/lapbul/hitung/01/hitung?periode=202401&prefixTable=" + std::string(testsupport::kPrefix), "",
                  testsupport::TestServer::Auth(token));
  ASSERT_EQ(start.status, 200) << start.body;
  ASSERT_EQ(start.Json()["success"], true) << start.body;
  bool waiting = false;
  for (int i = 0; i < 400 && !waiting; ++i) {
    // Whichever statement reaches the table first (the work copy's creation, its
    // fill, a catalogue read) waits on the lock; its text names the table bare,
    // quoted or as a value. Behind a CREATE DATABASE of the reporting database
    // waiting on the same lock, it waits on the schema's lock instead.
    auto row = bank.dbs.main->QueryRow(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND ID <> CONNECTION_ID() "
        "AND (STATE LIKE 'Waiting for table%' OR STATE = 'Waiting for schema metadata lock') AND INSTR(INFO, ?) > 0",
        std::string(testsupport::kPrefix) + "_lbi_2018_01");
    waiting = row && *row && (**row)[0].AsInt() > 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!waiting) {
    // What the server's connections were doing instead, for whoever reads the failure.
    auto all = bank.dbs.main->Query("SELECT ID, COMMAND, STATE, LEFT(INFO, 200) FROM information_schema.PROCESSLIST");
    if (all)
      for (const auto& r : *all)
        std::fprintf(stderr, "processlist %s | %s | %s | %s\n", r[0].Text().c_str(), r[1].Text().c_str(),
                     r[2].Text().c_str(), r[3].Text().c_str());
  }
  ASSERT_TRUE(waiting) << ReadAll(out);

  const auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = -1;
  while (std::chrono::steady_clock::now() - signalled < std::chrono::seconds(10)) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    status = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Only releases the lock the test held; the checks below read the server's log.
  (void)(*holder)->Exec("UNLOCK TABLES");
  const std::string log = ReadAll(out);
  ASSERT_NE(status, -1) << "still running 10 s after the signal\n" << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_NE(log.find("[LAPBUL Form 01] Perhitungan dihentikan karena server dimatikan"), std::string::npos) << log;
  EXPECT_EQ(log.find("Perhitungan dihentikan pengguna"), std::string::npos) << log;
  fs::remove_all(home);
}

}  // namespace
}  // namespace tarvik
